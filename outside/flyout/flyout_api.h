#pragma once
// Flyout, the themed popup-menu library: one entry, "CallPopupMenu" (operation, first, second).
#include <vector>

#include "platform/win32/user32/user_types.h"

using CallPopupMenuProc = LONG_PTR (*)(UINT operation, UINT_PTR first, LONG_PTR second);
constexpr UINT FLYOUT_RESET = 0;       // forgets the language, the width asked for and the last menu's checks
constexpr UINT FLYOUT_TRACK = 1;       // second: PopupMenuRequest*; the chosen command with TPM_RETURNCMD
constexpr UINT FLYOUT_COMMAND2 = 2;    // second: a value
constexpr UINT FLYOUT_REQUEST3 = 3;    // second: PopupMenuRequest*
constexpr UINT FLYOUT_COMMAND4 = 4;    // second: a value
constexpr UINT FLYOUT_COMMAND5 = 5;    // first: a value, second: a pointer
constexpr UINT FLYOUT_IS_CHECKED = 6;  // second: a command id; 1 when that item of the last tracked menu was checked
constexpr UINT FLYOUT_COMMAND7 = 7;    // first: a value, second: two 16-bit values
constexpr UINT FLYOUT_COMMAND8 = 8;    // second: two 16-bit values
constexpr UINT FLYOUT_LANGUAGE = 9;    // first: the language the menus are shown in
constexpr UINT FLYOUT_MIN_WIDTH = 10;  // second: the least width of the next menu

// The request of FLYOUT_TRACK and FLYOUT_REQUEST3. A menu of its own (menu, flags, place, owner, extra)
// leaves words empty; the library's other forms carry their first values in words[0], words[1] and
// words[3] and no menu.
struct PopupMenuRequest {
    DWORD size;  // sizeof(PopupMenuRequest)
    HMENU menu;
    DWORD words[4];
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

// A call of the entry as the library took it; request holds a copy of the record of FLYOUT_TRACK and
// FLYOUT_REQUEST3 (zero otherwise).
struct FlyoutCall {
    UINT operation;
    UINT_PTR first;
    LONG_PTR second;
    LONG_PTR result;
    PopupMenuRequest request;
};

class IFlyoutTest {
public:
    virtual std::vector<TrackedPopup> TakePopups() = 0;
    virtual std::vector<FlyoutCall> TakeCalls() = 0;
    virtual WORD Language() = 0;

protected:
    ~IFlyoutTest() = default;
};
using FlyoutTestInterfaceProc = IFlyoutTest* (*)();
