#pragma once
// Resource calls over the resources a module carries: a resource library module (LoadLibraryW of a
// "*.crl") or a code module with resources in its image (module.h). Only integer names and types are
// stored, and the named types of resource_format.h ("TYPELIB"); "#123" names the integer 123 as on Windows.
// A NULL module is the program.
#include <span>
#include <vector>

#include "platform/win32/user32/bitmap.h"
#include "platform/win32/user32/icon.h"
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

// Bitmaps (user32/bitmap.h) from a module's resources.
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);

// Icons from a module's icon groups (RT_GROUP_ICON, naming RT_ICON images). LoadIconW gives the shared
// icon of the system's large size. LoadImageW takes IMAGE_ICON only: the image nearest cx x cy at that size
// (0: the image nearest the system's large size, at that size with LR_DEFAULTSIZE, else at its own), an
// icon the caller destroys unless LR_SHARED. IMAGE_BITMAP with LR_LOADFROMFILE reads name as the path of a
// .bmp file (uncompressed, 1 to 32 bits per pixel, rows stored from the bottom or, with a negative height,
// from the top): a bitmap freed with DeleteObject, NULL when the file is missing or malformed.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);

// The bytes of a .bmp file LoadImageW reads back: a 24-bit bitmap of width x height whose bits are its rows
// as stored, bottom row first, each padded to four bytes (empty when bits is not that size).
std::vector<BYTE> BitmapFileBytes(LONG width, LONG height, std::span<const BYTE> bits);
