#include "outside/codecprobe/codecprobe_api.h"

#include <string>

#include "outside/weft/encoder_formats.h"

extern "C" DWORD KVGetSupportedMediaEncoderFormat(WCHAR* buffer, UINT length, UINT* needed)
{
    std::u16string list;
    for (const tavrin::EncoderFormat& format : tavrin::kEncoderFormats) {
        if (!list.empty()) list += u';';
        list += format.Extension;
    }
    const UINT size = static_cast<UINT>(list.size() + 1);
    if (needed) *needed = size;
    if (!buffer) return 0;
    if (length < size) return 1;
    list.copy(buffer, list.size());
    buffer[list.size()] = 0;
    return 0;
}
