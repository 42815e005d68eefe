#pragma once
// Draws a snapshot tree with cairo (texts with Pango in DejaVu Sans) into an RGB picture: windows
// from their rectangles and styles, the engine's controls by kind and state, hidden things left out,
// owned windows, message boxes and menus over their owner.
#include <cstdint>
#include <string>
#include <vector>

#include "outside/skinwork/snapshot_tree.h"
#include "platform/win32/user32/display.h"

// The face and pixel height the painter writes texts in; the engine's controls report the same font, so a
// text measured in it (GetTextExtentPoint32W) is as wide as drawn.
inline constexpr char16_t kSnapshotFontFace[] = u"DejaVu Sans";
inline constexpr int kSnapshotTextPixels = 12;

struct SnapshotColour {
    std::uint8_t r;
    std::uint8_t g;
    std::uint8_t b;
    constexpr std::uint32_t Rgb() const { return (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b; }
};

// Every colour the painter uses, in one place, so tests can probe pixels by name.
struct SnapshotColours {
    SnapshotColour desktop{0x20, 0x20, 0x24};  // the picture outside any window
    SnapshotColour face{0xE4, 0xE4, 0xE4};     // windows and dialogs
    SnapshotColour frame{0x50, 0x50, 0x58};
    SnapshotColour text{0x10, 0x10, 0x10};
    SnapshotColour area{0xC8, 0xD0, 0xDC};
    SnapshotColour button{0xF6, 0xF6, 0xF6};
    SnapshotColour checked{0x2F, 0x6F, 0xD0};  // a checked button, the chosen menu item, the given answer
    SnapshotColour checkedText{0xFF, 0xFF, 0xFF};
    SnapshotColour disabled{0xB4, 0xB4, 0xB4};
    SnapshotColour disabledText{0x80, 0x80, 0x80};
    SnapshotColour track{0x70, 0x70, 0x78};
    SnapshotColour thumb{0x2F, 0x6F, 0xD0};
    SnapshotColour dial{0xF6, 0xF6, 0xF6};
    SnapshotColour pointer{0xB0, 0x28, 0x28};
    SnapshotColour picture{0xFF, 0xF0, 0xC8};
    SnapshotColour toolbar{0x40, 0x48, 0x58};
    SnapshotColour menu{0xFA, 0xFA, 0xFA};
    SnapshotColour caption{0x2F, 0x4F, 0x80};
    SnapshotColour field{0xFF, 0xFF, 0xFF};  // an edit's text field
};
inline constexpr SnapshotColours kSnapshotColours{};

// The picture: 0x00RRGGBB per pixel, rows top to bottom.
struct SnapshotImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] & 0xFFFFFF; }
};

// At least 1 x 1: a window of no size gives one pixel of the desktop.
SnapshotImage PaintSnapshot(const SnapshotTree& tree);
// The part of the picture inside region, drawn into pixels (width x height, 0x00RRGGBB rows top to
// bottom); the rest is left as it was. The same drawing as PaintSnapshot's.
void PaintSnapshotRegion(const SnapshotTree& tree, const RECT& region, std::uint32_t* pixels, int width, int height);

// While it lives, the window manager's display draws windows with this painter, reading the engine's
// controls through its side door (as pictures do), without the boxes and menus of actions gone by.
class ScreenPainterScope {
public:
    explicit ScreenPainterScope(ISkinworkTest* engine);
    ~ScreenPainterScope();
    ScreenPainterScope(const ScreenPainterScope&) = delete;
    ScreenPainterScope& operator=(const ScreenPainterScope&) = delete;

private:
    WindowPainter previous_ = nullptr;
};
// An 8-bit RGB PNG; false (and why in *error) when it cannot be written.
bool WriteSnapshotPng(const SnapshotImage& image, const std::string& path, std::string* error);
