#pragma once
// Menus: popup menus, the per-window system menu and item state. Tracking a popup menu takes the
// choice a test scripted (QueueMenuChoice*) instead of a mouse; on a screen, with nothing scripted, the
// menu is drawn over its owner and the user chooses with the mouse or the keys.
#include <string>
#include <vector>

#include "platform/win32/user32/user_types.h"
#include "platform/win32/user32/window_constants.h"

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
// Previous MF_GRAYED/MF_DISABLED state, or -1 when the item does not exist.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
// Previous MF_CHECKED state, or (DWORD)-1 when the item does not exist.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int maxCount, UINT flags);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
// Sends WM_INITMENUPOPUP to the owner, then takes the next scripted choice (or the user's, on a screen). With TPM_RETURNCMD the
// chosen command is returned; otherwise it is posted to the owner as WM_COMMAND. No choice (or a
// choice of a missing or disabled item) dismisses the menu: 0.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);

// What the user will pick in the next tracked menu: a command id or the text of an item. The owner (a
// test's driver) tags the choice so that DropMenuChoices takes back what it left unused.
void QueueMenuChoice(UINT command, const void* owner = nullptr);
void QueueMenuChoiceByText(const std::u16string& text, const void* owner = nullptr);
// The next menu is dismissed without a choice.
void QueueMenuDismiss(const void* owner = nullptr);
// Removes the choices this owner queued; returns how many.
size_t DropMenuChoices(const void* owner);
// An item as it stood when its menu was tracked.
struct TrackedMenuItem {
    UINT flags;  // MF_* (MF_POPUP for an item that opens a submenu)
    UINT_PTR id;
    std::u16string text;
};
struct TrackedMenuRecord {
    HMENU menu;
    UINT flags;
    int x;
    int y;
    HWND owner;
    UINT result;
    ULONGLONG serial = 0;  // shared with message boxes (LatestPopupSerial)
    std::vector<TrackedMenuItem> items;
    bool open = false;  // on the screen, waiting for the user (result: the item under the pointer)
};
// Every tracked menu since the last call, oldest first.
std::vector<TrackedMenuRecord> TakeTrackedMenus();
// The latest tracked menus with a serial above since, oldest first, whether or not they were taken.
std::vector<TrackedMenuRecord> RecentTrackedMenus(ULONGLONG since);
