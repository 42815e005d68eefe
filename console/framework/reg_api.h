#pragma once
// The registry wrapper through which the consoles read and write their values: every operation opens
// its subkey, does its work and closes it again.
#include "platform/win32/registry_api.h"

class CRegApi {
public:
    explicit CRegApi(HKEY root) : m_root(root) {}
    virtual ~CRegApi() = default;

    // Read-only: KEY_READ; writable: KEY_ALL_ACCESS, creating the subkey when it is missing. NULL on failure.
    static HKEY OpenKey(HKEY root, LPCWSTR subKey, BOOL readOnly);
    static void CloseKey(HKEY key);

    // The named value into the buffer, whatever its type (size in bytes).
    BOOL QueryValue(LPCWSTR subKey, LPCWSTR valueName, void* buffer, DWORD size, BOOL readOnly) const;
    // The text, or the default text when the query fails (size in bytes); the buffer always ends terminated.
    BOOL QueryString(LPCWSTR subKey, LPCWSTR valueName, LPCWSTR defaultText, LPWSTR buffer, DWORD size,
                     BOOL readOnly) const;
    DWORD QueryDword(LPCWSTR subKey, LPCWSTR valueName, DWORD defaultValue, BOOL readOnly) const;
    BOOL SetDword(LPCWSTR subKey, LPCWSTR valueName, DWORD value) const;
    BOOL SetString(LPCWSTR subKey, LPCWSTR valueName, LPCWSTR text) const;

private:
    HKEY m_root;
};
