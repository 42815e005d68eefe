#pragma once
// Icons: an image with its size, kept by the window manager. The formats an icon travels in live here
// too: the .ico file, the icon group of a resource library (RT_GROUP_ICON, whose entries name RT_ICON
// resources by id) and the image of one RT_ICON resource.
#include <optional>
#include <span>
#include <vector>

#include "platform/win32/user32/user_types.h"

constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT LR_DEFAULTCOLOR = 0x0000;
constexpr UINT LR_LOADFROMFILE = 0x0010;
constexpr UINT LR_DEFAULTSIZE = 0x0040;
constexpr UINT LR_SHARED = 0x8000;

// Makes an icon of cx x cy (0: the image's own size) from the image of one RT_ICON resource. With
// LR_SHARED the icon belongs to the resource: the same bits give the same handle again and DestroyIcon
// leaves it. NULL when the image is not one this layer reads.
HICON CreateIconFromResourceEx(const BYTE* bits, DWORD size, BOOL icon, DWORD version, int cx, int cy, UINT flags);
// Destroys an icon made without LR_SHARED; TRUE for a shared one, which stays; FALSE for anything else.
BOOL DestroyIcon(HICON icon);

// Read-only view of an icon, for tests and pictures: pixels 0xAARRGGBB, top row first.
struct IconView {
    int width = 0;
    int height = 0;
    std::vector<DWORD> pixels;
    bool shared = false;
};
bool ViewIcon(HICON icon, IconView* out);

// One image of an .ico file or icon group: its directory values and its RT_ICON data (a
// BITMAPINFOHEADER whose height counts the colour rows and the mask rows, the colour table, the colour
// rows and the 1-bit mask rows, bottom row first).
struct IconImage {
    int width = 0;   // 1 to 256
    int height = 0;  // 1 to 256
    WORD bitCount = 0;
    std::vector<BYTE> data;
};
// The images of an .ico file; nullopt when any entry lies outside the file or is not an image this
// layer reads.
std::optional<std::vector<IconImage>> ReadIcoFile(std::span<const BYTE> file);
std::vector<BYTE> WriteIcoFile(const std::vector<IconImage>& images);
// The picture of size x size in an .ico file, decoded; nullopt when the file holds none.
std::optional<IconView> IcoFilePicture(std::span<const BYTE> file, int size);
// The RT_GROUP_ICON directory of images stored as RT_ICON ids firstId, firstId + 1, ...
std::vector<BYTE> BuildIconGroup(const std::vector<IconImage>& images, WORD firstId);
// The RT_ICON id of the group's image nearest to cx x cy (the larger of two equally near, then the
// deeper colour); nullopt for a malformed or empty group.
std::optional<WORD> IconIdForSize(std::span<const BYTE> group, int cx, int cy);
// A 32-bit image from pixels 0xAARRGGBB, top row first; the mask is set where alpha is 0.
IconImage EncodeIconImage(int width, int height, std::span<const DWORD> pixels);
// The pixels of an image of 24 or 32 bits per pixel; a 32-bit image whose alpha is 0 throughout, and a
// 24-bit one, take their transparency from the mask. nullopt for anything else or anything short.
std::optional<IconView> DecodeIconImage(std::span<const BYTE> data);
