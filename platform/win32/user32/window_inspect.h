#pragma once
// Read-only views of the window manager for pictures and dumps of windows: nothing here sends a
// message, calls a window procedure or changes a window, a menu or a record.
#include <string>
#include <vector>

#include "platform/win32/user32/user_types.h"

struct WindowView {
    HWND hwnd = nullptr;
    std::u16string className;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;  // child windows only
    HWND owner = nullptr;   // top-level windows only
    RECT rect{};            // as stored: parent client coordinates for children, screen coordinates otherwise
    POINT screenOrigin{};   // the window's top-left corner on the screen
    std::u16string text;    // the stored text, as DefWindowProcW keeps it
    LONG_PTR id = 0;
    std::vector<HWND> children;  // in creation order
};

// False when hwnd is not a window (or is being destroyed).
bool ViewWindow(HWND hwnd, WindowView* out);
// Top-level windows, the front of the z-order first.
std::vector<HWND> TopLevelWindows();
// The serial of the latest message box or tracked menu (0 before the first); records carry theirs.
ULONGLONG LatestPopupSerial();
// What a screen shows: the boxes and menus with a serial above this one are open there now (none are
// when it is the latest serial; a popup of an action gone by is not shown).
ULONGLONG ScreenPopupsSince();
