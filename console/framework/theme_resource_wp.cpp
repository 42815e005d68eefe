/*
 * Forwards skin-resource calls to functions exported by a library that is loaded on the first
 * call, not at construction. Each public call runs Load, then goes through its stored function
 * pointer or returns 0 when that is null. The destructor frees the module, so the pointers stay
 * usable for the object's life.
 */
#include "console/framework/theme_resource_wp.h"

#include "console/framework/theme_library.h"
#include "platform/win32/module.h"

ThemeResourceWP::~ThemeResourceWP()
{
    if (module_) FreeLibrary(module_);
}

void ThemeResourceWP::Load()
{
    // The handle doubles as the loaded mark, so a failed load is tried again on the next call.
    if (module_) return;
    module_ = LoadThemeLibrary(u"Skinstore.dll");
    if (!module_) return;
    // A missing export leaves its own pointer null, and calls through the others still work.
    getResource_ = reinterpret_cast<GetResourceProc>(GetProcAddress(module_, "GetResource"));
    getResourceById_ = reinterpret_cast<GetResourceByIDProc>(GetProcAddress(module_, "GetResourceByID"));
    callFunction_ = reinterpret_cast<CallFunctionProc>(GetProcAddress(module_, "CallFunction"));
}

int ThemeResourceWP::GetResource(LPCWSTR name, UINT a, UINT b, UINT id, UINT c, UINT d)
{
    Load();
    return getResource_ ? getResource_(name, a, b, id, c, d) : 0;
}

int ThemeResourceWP::GetResourceByID(UINT id, UINT a, UINT b, WCHAR* buffer, UINT c, UINT d)
{
    Load();
    return getResourceById_ ? getResourceById_(id, a, b, buffer, c, d) : 0;
}

int ThemeResourceWP::SetModulePath(LPCWSTR path)
{
    Load();
    return callFunction_ ? callFunction_(SKINSTORE_SET_MODULE_PATH, reinterpret_cast<UINT_PTR>(path), 0, 0) : 0;
}

int ThemeResourceWP::SetLanguage(LANGID language)
{
    Load();
    return callFunction_ ? callFunction_(SKINSTORE_SET_LANGUAGE, language, 0, 0) : 0;
}
