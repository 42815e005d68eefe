#pragma once
// Bitmaps: a device-independent bitmap kept in memory, released with DeleteObject. Resource and file
// loading makes them (resources.h); the drawing calls (gdi.h) draw into them.
#include <cstdint>
#include <vector>

#include "platform/win32/user32/user_types.h"

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

// A bitmap over those bits (rows from the bottom, info.bmWidthBytes apart); bmBits is set to them.
HBITMAP CreateBitmapFromBits(const BITMAP& info, std::vector<BYTE> bits);
// Frees a bitmap, or a font, pen or brush of gdi.h.
BOOL DeleteObject(HGDIOBJ object);
// Bitmaps made and not yet deleted, for tests that check a program frees what it loads.
int LiveBitmapCount();
// Fills a BITMAP for a bitmap handle; returns the bytes written, 0 for anything else.
int GetObjectW(HGDIOBJ object, int size, LPVOID out);
// A copy of a bitmap (IMAGE_BITMAP only, at its own size), freed with DeleteObject.
HANDLE CopyImage(HANDLE image, UINT type, int cx, int cy, UINT flags);

// For the drawing calls and pictures: a black 32-bit bitmap of that size; whether a handle is a live
// bitmap; a 24- or 32-bit bitmap's pixels as 0x00RRGGBB, rows top to bottom, read or written whole (false
// for anything else, or for a size that is not the bitmap's).
HBITMAP CreatePixelBitmap(int width, int height);
bool IsBitmapHandle(HGDIOBJ object);
bool ReadBitmapPixels(HGDIOBJ object, std::vector<std::uint32_t>* pixels, int* width, int* height);
bool WriteBitmapPixels(HGDIOBJ object, const std::uint32_t* pixels, int width, int height);
