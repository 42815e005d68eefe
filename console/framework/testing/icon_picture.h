#pragma once
// A window's icon held against the picture it was made from: the .ico file of the source tree.
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/win32/user32/icon.h"

// The pixels of the icon; empty when it is no icon.
inline std::vector<DWORD> IconPixels(HICON icon, int* width = nullptr)
{
    IconView view;
    if (!ViewIcon(icon, &view)) return {};
    if (width) *width = view.width;
    return view.pixels;
}

// The pixels of the size x size picture of the .ico file; empty when it has none.
inline std::vector<DWORD> IcoFilePixels(const char* path, int size)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto picture = IcoFilePicture(bytes, size);
    return picture ? picture->pixels : std::vector<DWORD>{};
}
