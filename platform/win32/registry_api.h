#pragma once
// The Reg* API over the one registry store. HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER are the machine and
// user hives; HKEY_CLASSES_ROOT is the machine's "Software\Classes". Every call uses the store named by
// SPX_REGISTRY_FILE at the time of the call (the default file without it), so every library of a
// process and every process of a test share one registry.
#include "platform/registry/registry_types.h"
#include "platform/win32/win32_types.h"

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u));
inline const HKEY HKEY_USERS = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u));

constexpr LONG ERROR_NOACCESS = 998;

struct SECURITY_ATTRIBUTES;

// Subkey names are relative ("Software\Tavrin Tech"); a trailing backslash is ignored, a leading one is
// ERROR_BAD_PATHNAME. A handle's access decides what it may do (ERROR_ACCESS_DENIED otherwise).
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                     const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
LONG RegCloseKey(HKEY key);
// A NULL or empty name is the key's default value. Data NULL asks only for the size; too small a buffer
// gives ERROR_MORE_DATA with the size needed. The bytes come back exactly as they were set.
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValueW(HKEY key, LPCWSTR valueName);
// Deletes a key that has no subkeys.
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Deletes the subkey with everything below it; with a NULL subkey, the key's own subkeys and values.
LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey);
// name capacity in characters (with the terminator) in, characters written out.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPWSTR keyClass,
                   LPDWORD classChars, void* lastWriteTime);
// Values in the order they were first set; name capacity in characters (with the terminator).
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPDWORD type, LPBYTE data,
                   LPDWORD size);
