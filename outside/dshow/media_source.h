#pragma once
// What a file's source filter holds: each stream of the file, its audio decoded whole into frames of the
// format a voice pin takes. A WAV file is read as the tools read it; any other file through libavformat and
// libavcodec.
#include <filesystem>
#include <vector>

#include "outside/card/card_format.h"
#include "platform/base/hresult.h"

namespace dshow {

struct MediaStream {
    bool audio = false;  // else a stream there is no renderer for here (video, text, ...)
    CardFormat format{};  // audio
    std::vector<BYTE> frames;  // audio: whole frames of `format`

    uint64_t FrameCount() const { return format.BlockAlign() ? frames.size() / format.BlockAlign() : 0; }
};

// S_OK with the file's streams; VFW_E_NOT_FOUND when there is no such file, VFW_E_UNSUPPORTED_STREAM when
// nothing in it can be read.
HRESULT ReadMediaFile(const std::filesystem::path& path, std::vector<MediaStream>* streams);

} // namespace dshow
