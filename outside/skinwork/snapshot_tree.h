#pragma once
// What a picture of a window shows, read in one walk: the window, its visible child windows with what
// each painted of itself, the engine's controls on each, the windows it owns and the message boxes and
// menus shown over it. The walk only reads (the window manager's views and the engine's side door;
// windows paint when their thread's queue is empty); the picture and the structural dump are both made
// from this tree, so they always agree.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "outside/skinwork/skinwork_test_api.h"
#include "platform/win32/user32/menu.h"
#include "platform/win32/user32/popup_layout.h"
#include "platform/win32/user32/standard_controls.h"

// A rectangle's size, 0 when it is empty or inverted.
inline int Width(const RECT& r) { return std::max<LONG>(0, r.right - r.left); }
inline int Height(const RECT& r) { return std::max<LONG>(0, r.bottom - r.top); }

// Pixels, rows top to bottom: a window's own painting (premultiplied ARGB) or a label's image (0x00RRGGBB).
struct SnapshotPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

struct SnapshotNode {
    enum class Kind { Window, Control, MessageBox, Menu };
    Kind kind = Kind::Window;
    RECT rect{};  // picture coordinates
    bool visible = true;
    bool enabled = true;
    std::u16string text;

    // Windows.
    std::u16string className;
    DWORD style = 0;
    LONG_PTR id = 0;
    bool dialog = false;  // of the dialog class
    SnapshotPixels painted;  // what the window painted of itself, when it did
    // The system's check boxes and radio buttons, list boxes and combo boxes.
    bool checkable = false;
    bool buttonChecked = false;
    bool listed = false;
    std::vector<ListItemView> listItems;

    // Engine controls, and windows that are the engine's window-based controls.
    bool skinned = false;
    SkinControlKind control = SkinControlKind::Area;
    bool checked = false;
    DWORD buttonState = 0;  // a button's state value (bit 0 selected, bit 1 its light)
    int position = 0;
    int minimum = 0;
    int maximum = 0;
    std::u16string secondaryText;
    std::u16string valueText;
    std::u16string bitmapPath;
    SnapshotPixels image;  // a label's bitmap given as a handle
    LPARAM frame = 0;
    LPARAM toolbarValue = 0;
    std::vector<SkinToolBarItem> toolbarItems;
    std::vector<SkinTabItem> tabs;
    int selected = -1;
    int mode = 0;
    size_t transitions = 0;

    // Message boxes.
    std::u16string caption;
    UINT boxType = 0;
    int answer = 0;

    // Menus.
    std::vector<TrackedMenuItem> items;
    UINT chosen = 0;

    std::vector<SnapshotNode> children;  // painted in order, the last on top
};

struct SnapshotTree {
    int width = 0;  // the window's size; the picture is at least 1 x 1
    int height = 0;
    SnapshotNode root;
    // Owned windows, then boxes and menus, back to front.
    std::vector<SnapshotNode> popups;
};

// engine may be null (no controls are read). Boxes and menus with a serial above popupsSince are
// shown over their owner (ownerless ones over the window).
SnapshotTree ReadSnapshotTree(HWND window, ISkinworkTest* engine, ULONGLONG popupsSince);
// The top-level window a window lies in (itself when it is one). A picture of a child window shows the
// windows its top-level window owns too: a modeless popup a child opens is owned there.
HWND TopLevelOf(HWND window);

// The tree as text: one line per window, control, box or menu item, indented by depth; rectangles in
// picture coordinates, texts quoted. Nothing that changes from run to run (handles) is written.
std::string DumpSnapshotTree(const SnapshotTree& tree);

// The name a message box's button shows (MessageBoxButtons gives them by the box's type).
const char* MessageBoxButtonName(int id);
