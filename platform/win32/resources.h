#pragma once
// Resource calls over resource library modules (LoadLibraryW of a "*.crl"). Only integer names and
// types are stored; "#123" names the integer 123 as on Windows. Any other module has no resources.
#include "platform/win32/win32_types.h"

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);

// Copies string id into buffer (at most size - 1 characters, terminated) and returns the characters
// copied; 0 when the string does not exist. With size 0 the buffer receives a pointer to the read-only
// text (not terminated) and the result is its length.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size);

// Bitmaps: a device-independent bitmap kept in memory, released with DeleteObject.
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
BOOL DeleteObject(HGDIOBJ object);
// Fills a BITMAP for a bitmap handle; returns the bytes written, 0 for anything else.
int GetObjectW(HGDIOBJ object, int size, LPVOID out);
