/*
 * Builds the list of encoder extensions afresh on each call, minus those named in the environment
 * variable, then gives back its size, its text or both.
 */
#include "outside/codecprobe/codecprobe_api.h"

#include <cstdlib>
#include <string>

#include "outside/weft/encoder_formats.h"

extern "C" DWORD KVGetSupportedMediaEncoderFormat(WCHAR* buffer, UINT length, UINT* needed)
{
    const char* without = std::getenv(kCodecprobeWithoutVariable);
    const std::string left = std::string(";") + (without ? without : "") + ";";
    std::u16string list;
    for (const tavrin::EncoderFormat& format : tavrin::kEncoderFormats) {
        std::string extension;
        for (const char16_t c : format.Extension) extension += static_cast<char>(c);
        // With semicolons around both sides only whole names match: "mp" does not remove "mp3".
        if (left.find(";" + extension + ";") != std::string::npos) continue;
        if (!list.empty()) list += u';';
        list += format.Extension;
    }
    const UINT size = static_cast<UINT>(list.size() + 1);
    if (needed) *needed = size;
    if (!buffer) return 0;
    // A short buffer stays untouched; the size needed has already been reported.
    if (length < size) return 1;
    list.copy(buffer, list.size());
    buffer[list.size()] = 0;
    return 0;
}
