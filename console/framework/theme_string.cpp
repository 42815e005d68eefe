#include "console/framework/theme_string.h"

#include "platform/base/wide_string.h"

std::u16string CThemeString::LoadString(UINT id)
{
    resources_.SetLanguage(language_);
    WCHAR buffer[SKINSTORE_BUFFER_CHARS] = {};
    resources_.GetResourceByID(id, 1, 2, buffer, 0, 0);
    buffer[SKINSTORE_BUFFER_CHARS - 1] = 0;  // whatever the library wrote, the text ends in the buffer
    return std::u16string(buffer, WideLength(buffer, SKINSTORE_BUFFER_CHARS));
}
