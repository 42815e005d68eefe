#pragma once
// Flyout, the themed popup-menu library: one entry, "CallPopupMenu" (operation, 0, argument).
#include <vector>

#include "platform/win32/user32/user_types.h"

using CallPopupMenuProc = LONG_PTR (*)(UINT operation, UINT_PTR reserved, LONG_PTR argument);
constexpr UINT FLYOUT_TRACK = 1;      // argument: PopupMenuRequest*; the chosen command with TPM_RETURNCMD
constexpr UINT FLYOUT_MIN_WIDTH = 10;  // argument: the least width of the next menu

struct PopupMenuRequest {
    DWORD size;  // sizeof(PopupMenuRequest)
    HMENU menu;
    BYTE zero[16];
    DWORD flags;  // TrackPopupMenu flags
    LONG x;       // screen coordinates
    LONG y;
    HWND owner;
    LONG_PTR extra;
    DWORD zero2;
};

struct TrackedPopup {
    PopupMenuRequest request;
    LONG_PTR minWidth;  // the least width in force for this menu (0: none)
    LONG_PTR result;
};

class IFlyoutTest {
public:
    virtual std::vector<TrackedPopup> TakePopups() = 0;

protected:
    ~IFlyoutTest() = default;
};
using FlyoutTestInterfaceProc = IFlyoutTest* (*)();
