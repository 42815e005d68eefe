#pragma once
// What the recording schema writes its files through: an encoder component of Weftenc, chosen by the output
// file's extension (encoder_formats.h), given the captured PCM as it comes.
#include <filesystem>

#include "platform/base/windows_types.h"

namespace tavrin {

// The PCM the encoder is given: interleaved integer frames.
struct PcmFormat {
    WORD Channels = 0;
    DWORD SampleRate = 0;
    WORD Bits = 0;  // 16, 24 or 32
    DWORD ChannelMask = 0;  // 0: none stated

    WORD BlockAlign() const { return static_cast<WORD>(Channels * (Bits / 8)); }
};

// The file the encoder makes: the encoder words of the writer-format message and its channel count.
struct EncoderSettings {
    bool QualityMode = false;        // word 1: MP3 quality instead of a bit rate
    unsigned long RateOrQuality = 0; // word 2: bits per second, or quality in percent
    unsigned long Option = 0;        // word 4: WMA option (nothing here takes it)
    WORD FileChannels = 0;           // the file's channels; 0: as the PCM
};

enum class EncoderResult { Ok, CannotWrite, FormatRefused, WriteFailed };

class IEncoder {
public:
    // Creates the file; nothing is created when the format is refused.
    virtual EncoderResult Open(const std::filesystem::path& file, const PcmFormat& format, const EncoderSettings& settings) = 0;
    virtual EncoderResult Write(const BYTE* frames, size_t count) = 0;
    // Finishes the file (what the encoder still holds, the headers); Ok when it is whole.
    virtual EncoderResult Close() = 0;

protected:
    ~IEncoder() = default;
};

} // namespace tavrin
