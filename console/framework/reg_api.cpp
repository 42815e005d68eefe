/*
 * Reads and writes values below one root key; each value operation opens its subkey and closes it
 * before returning. QueryString and QueryDword go through QueryValue and turn its failure into a
 * default, while the setters open the key writable themselves. Callers see only FALSE or the
 * default, not the Windows error code.
 */
#include "console/framework/reg_api.h"

#include "platform/base/wide_string.h"

// The caller owns the returned key and must hand it to CloseKey. Only the writable path creates,
// so even a query with readOnly FALSE leaves a new subkey behind when it was missing.
HKEY CRegApi::OpenKey(HKEY root, LPCWSTR subKey, BOOL readOnly)
{
    HKEY key = nullptr;
    if (readOnly) return RegOpenKeyExW(root, subKey, 0, KEY_READ, &key) == ERROR_SUCCESS ? key : nullptr;
    if (RegOpenKeyExW(root, subKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) return key;
    WCHAR emptyClass[1] = {0};
    if (RegCreateKeyExW(root, subKey, 0, emptyClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
        ERROR_SUCCESS)
        return key;
    return nullptr;
}

void CRegApi::CloseKey(HKEY key)
{
    if (key) RegCloseKey(key);
}

BOOL CRegApi::QueryValue(LPCWSTR subKey, LPCWSTR valueName, void* buffer, DWORD size, BOOL readOnly) const
{
    HKEY key = OpenKey(m_root, subKey, readOnly);
    if (!key) return FALSE;
    DWORD bytes = size;
    // bytes goes in as the buffer's capacity; a longer value fails with ERROR_MORE_DATA, which
    // ends as FALSE.
    const LONG error = RegQueryValueExW(key, valueName, nullptr, nullptr, static_cast<BYTE*>(buffer), &bytes);
    CloseKey(key);
    return error == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL CRegApi::QueryString(LPCWSTR subKey, LPCWSTR valueName, LPCWSTR defaultText, LPWSTR buffer, DWORD size,
                          BOOL readOnly) const
{
    // Rounds down: 9 bytes give 4 characters, and fewer than 2 bytes leave no room for a
    // terminator.
    const size_t chars = size / sizeof(WCHAR);
    if (!buffer || chars == 0) return FALSE;
    const BOOL ok = QueryValue(subKey, valueName, buffer, size, readOnly);
    if (!ok) {
        WideCopyBounded(buffer, chars, defaultText ? defaultText : u"");
        return FALSE;
    }
    // A stored text without its terminator, or one that fills the buffer, still ends terminated here.
    if (WideLength(buffer, chars) == chars) buffer[chars - 1] = 0;
    return TRUE;
}

DWORD CRegApi::QueryDword(LPCWSTR subKey, LPCWSTR valueName, DWORD defaultValue, BOOL readOnly) const
{
    DWORD value = 0;  // a shorter value leaves the rest 0
    // A stored value longer than 4 bytes fails the query and so gives defaultValue.
    return QueryValue(subKey, valueName, &value, sizeof value, readOnly) ? value : defaultValue;
}

BOOL CRegApi::SetDword(LPCWSTR subKey, LPCWSTR valueName, DWORD value) const
{
    HKEY key = OpenKey(m_root, subKey, FALSE);
    if (!key) return FALSE;
    const LONG error = RegSetValueExW(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    CloseKey(key);
    return error == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL CRegApi::SetString(LPCWSTR subKey, LPCWSTR valueName, LPCWSTR text) const
{
    if (!text) return FALSE;
    HKEY key = OpenKey(m_root, subKey, FALSE);
    if (!key) return FALSE;
    // The terminator is stored too: "Hi" takes (2 + 1) * 2 = 6 bytes.
    const DWORD bytes = static_cast<DWORD>((WideLength(text) + 1) * sizeof(WCHAR));
    const LONG error = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
    CloseKey(key);
    return error == ERROR_SUCCESS ? TRUE : FALSE;
}
