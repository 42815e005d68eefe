#pragma once
// A Studio component's resource library: loaded from the component's own folder (never through a search
// path or the current directory) and made its resource module, so its dialogs, strings and bitmaps come
// from it. Without it the component still starts, without them.
#include "platform/mfc/string.h"
#include "platform/win32/win32_types.h"

class CResModule {
public:
    CResModule() = default;
    virtual ~CResModule() = default;

    // The library "<folder of component>\<fileName>", now the resource module; null when it cannot be
    // loaded (the resource module stays as it was).
    HMODULE Load(LPCWSTR fileName, HMODULE component);
    // Gives the resource module back to previous (when not null) and frees the library (when not null).
    static void Free(HINSTANCE previous, HMODULE library);

    // The full path of the loaded library, empty until a load succeeded.
    const CString& Path() const { return path_; }

private:
    CString path_;
};
