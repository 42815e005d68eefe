#pragma once
// A Studio component's persisted values in the framework's property store (object: the component's
// CLSID, property set GUID_NULL, client "KVSDMode"; read from the user's scope 1, else the machine's
// scope 0; written to scope 1), the programs found under "App Paths", and the removal of a
// component's key under "Component Installed". Results are the store's (0 = success).
#include "platform/base/guid.h"
#include "platform/mfc/string.h"
#include "platform/win32/win32_types.h"

inline constexpr WCHAR kStudioClientName[] = u"KVSDMode";
// DeleteInstalledKey's result when "Component Installed" cannot be opened.
constexpr int kInstalledKeyUnavailable = 13;

class CComponentSettings {
public:
    CComponentSettings() = default;
    virtual ~CComponentSettings() = default;

    // Callers put their default into *value first: it stays when neither scope has the value.
    int ReadDword(LPCWSTR name, DWORD* value, DWORD index = 0);
    // The text as stored, however long; empty when neither scope has it.
    int ReadString(LPCWSTR name, CString* out, DWORD index = 0);
    int SaveDword(LPCWSTR name, DWORD value);
    int SaveString(LPCWSTR name, LPCWSTR text);
    // Deletes HKEY_CURRENT_USER "Software\Tavrin Tech\Component Installed\<subKey>" with everything below.
    int DeleteInstalledKey(LPCWSTR subKey);

    // The path registered under "App Paths" for the program file name, empty when none.
    static CString GetAppPath(LPCWSTR program);
    // The module's folder, without a final backslash; empty when its path cannot be had.
    static CString GetModuleFolder(HMODULE module);
    // Starts the program (from its registered path, in its folder, else by its bare name); when that
    // fails, says so in a message box captioned with the program's name (strings 401 to 404 of the
    // resource module). TRUE when it started.
    static BOOL RunProgram(HWND owner, LPCWSTR program);

    CLSID clsid{};  // the component's: the creator fills it in

private:
    int Retrieve(DWORD scope, LPCWSTR name, DWORD index, DWORD type, void* data, DWORD size, DWORD* needed);
};
