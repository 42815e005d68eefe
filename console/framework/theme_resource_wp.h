#pragma once
// The client of the skin-resource library: strings of the skin by id and language.
#include "outside/skinstore/skinstore_api.h"

class ThemeResourceWP {
public:
    ThemeResourceWP() = default;
    virtual ~ThemeResourceWP();
    ThemeResourceWP(const ThemeResourceWP&) = delete;
    ThemeResourceWP& operator=(const ThemeResourceWP&) = delete;

    int GetResource(LPCWSTR name, UINT a, UINT b, UINT id, UINT c, UINT d);
    int GetResourceByID(UINT id, UINT a, UINT b, WCHAR* buffer, UINT c, UINT d);
    int SetLanguage(LANGID language);
    int SetModulePath(LPCWSTR path);

private:
    void Load();

    HMODULE module_ = nullptr;
    GetResourceProc getResource_ = nullptr;
    GetResourceByIDProc getResourceById_ = nullptr;
    CallFunctionProc callFunction_ = nullptr;
};
