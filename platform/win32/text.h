#pragma once
// Code-page conversions and the lstr* / Char* text functions. The ANSI code page (CP_ACP) is UTF-8 here.
#include "platform/win32/win32_types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

// Lengths of -1 count the source up to and including its terminator. A destination size of 0 asks
// for the size needed. Too small a destination gives 0 and ERROR_INSUFFICIENT_BUFFER.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR dest, int destSize);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR dest, int destSize,
                        LPCSTR defaultChar, LPBOOL usedDefault);

int lstrlenW(LPCWSTR text);
int lstrlenA(LPCSTR text);
// Ordinal comparisons; the -i forms fold letters A-Z. NULL sorts before any text.
int lstrcmpW(LPCWSTR a, LPCWSTR b);
int lstrcmpiW(LPCWSTR a, LPCWSTR b);
int lstrcmpA(LPCSTR a, LPCSTR b);
int lstrcmpiA(LPCSTR a, LPCSTR b);
// Copies at most max - 1 characters and terminates; returns dest (NULL when dest or max is 0).
LPWSTR lstrcpynW(LPWSTR dest, LPCWSTR source, int max);
LPSTR lstrcpynA(LPSTR dest, LPCSTR source, int max);
// The next character, stepping over a surrogate pair; stays on the terminator.
LPWSTR CharNextW(LPCWSTR text);
