#pragma once
// Which file formats the machine's recording encoders write, asked of Codecprobe: loaded from the calling
// module's folder, else from the shared-files folder under the program-files folder, never by a search.
#include "platform/win32/win32_types.h"

class CEncoderFormatQuery {
public:
    CEncoderFormatQuery() = default;
    ~CEncoderFormatQuery() { Unload(); }
    CEncoderFormatQuery(const CEncoderFormatQuery&) = delete;
    CEncoderFormatQuery& operator=(const CEncoderFormatQuery&) = delete;

    // The list ("wav;mp3;wma"), kept until the next call or Unload; null on any failure.
    const WCHAR* GetSupportedFormats();
    void Unload();

private:
    HMODULE module_ = nullptr;
    WCHAR* formats_ = nullptr;
};

// 1 when the encoders write MP3 ("mp3" in the list, letter case as given).
BOOL IsMp3EncoderAvailable();
