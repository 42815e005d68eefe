/*
 * Supplies the handle, pointer and message types shared by the Win32 layer, with resource ids and
 * error codes.
 */
#pragma once
// User-mode Win32 types and constants, with their published values.
#include "platform/base/hresult.h"
#include "platform/base/windows_types.h"

// The handle structs are merely declared, so HINSTANCE, HWND and the like are distinct pointer
// types and mixing them up fails to compile.
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HWND__;
using HWND = HWND__*;
struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = void*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
using HGDIOBJ = void*;
using FARPROC = void (*)();
using LANGID = WORD;
using LCID = DWORD;
using REGSAM = DWORD;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPBOOL = BOOL*;
using UINT_PTR = std::uintptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

// Counts the terminating null, so 259 characters remain for the path.
constexpr DWORD MAX_PATH = 260;

// Integer resource names and types: the value rides in the pointer's low 16 bits.
inline LPCWSTR MAKEINTRESOURCEW(UINT id) { return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(id & 0xFFFFu)); }
// Must be asked before a name is read as a string. Null passes as well, being id 0.
inline bool IS_INTRESOURCE(LPCWSTR name) { return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0; }
// The primary language takes the low 10 bits, the sublanguage the 6 above: primary 9 with sub 1
// gives 0x0409, and PRIMARYLANGID turns that back into 9.
constexpr WORD MAKELANGID(WORD primary, WORD sub) { return static_cast<WORD>((sub << 10) | primary); }
constexpr WORD PRIMARYLANGID(WORD lang) { return lang & 0x3FF; }

// Resource types.
inline const LPCWSTR RT_BITMAP = MAKEINTRESOURCEW(2);
inline const LPCWSTR RT_ICON = MAKEINTRESOURCEW(3);
inline const LPCWSTR RT_DIALOG = MAKEINTRESOURCEW(5);
inline const LPCWSTR RT_STRING = MAKEINTRESOURCEW(6);
inline const LPCWSTR RT_RCDATA = MAKEINTRESOURCEW(10);
inline const LPCWSTR RT_GROUP_ICON = MAKEINTRESOURCEW(14);
inline const LPCWSTR RT_VERSION = MAKEINTRESOURCEW(16);

// Win32 error codes not in platform/base.
constexpr LONG ERROR_DLL_INIT_FAILED = 1114;
constexpr LONG ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr LONG ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr LONG ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr LONG ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr LONG ERROR_INVALID_FLAGS = 1004;
constexpr LONG ERROR_BAD_PATHNAME = 161;
constexpr LONG ERROR_INVALID_NAME = 123;
constexpr LONG ERROR_BAD_EXE_FORMAT = 193;

DWORD GetLastError();
void SetLastError(DWORD error);
