#pragma once
// The recording framework's loader library (Weftload), found and loaded at run time: beside the module that
// holds this wrapper, else in the maker's shared-files folder under the program-files folder. Its four
// entries are looked up at each call; the library stays loaded until the wrapper goes.
#include "platform/win32/win32_types.h"

class CWeftLoaderWrapper {
public:
    CWeftLoaderWrapper() = default;
    virtual ~CWeftLoaderWrapper();
    CWeftLoaderWrapper(const CWeftLoaderWrapper&) = delete;
    CWeftLoaderWrapper& operator=(const CWeftLoaderWrapper&) = delete;

    // Each: 0 on any failure, else the entry's result.
    unsigned char LoadWeftSystem();
    unsigned char UnloadWeftSystem();
    unsigned char LoadWeftComponent(const WCHAR* file);
    unsigned char UnloadWeftComponent(const WCHAR* file);

    // The file in the folder of the module that holds this wrapper; the module handle or null.
    static HMODULE LoadFromModuleFolder(const WCHAR* file);
    bool Loaded() const { return module_ != nullptr; }

private:
    bool Load();
    FARPROC Entry(const char* name) const;

    HMODULE module_ = nullptr;
};

// The folder's path (MAX_PATH characters) with CSIDL_FLAG_CREATE added; the call's result. Callers pass no
// window and the program-files folder.
HRESULT GetShellFolderPath(HWND window, int folder, WCHAR* path);
