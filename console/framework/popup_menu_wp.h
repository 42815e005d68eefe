#pragma once
// The client of the popup-menu library; a missing library makes every menu a dismissed one (0).
#include "outside/flyout/flyout_api.h"

class PopupMenuWP {
public:
    PopupMenuWP() = default;
    virtual ~PopupMenuWP();
    PopupMenuWP(const PopupMenuWP&) = delete;
    PopupMenuWP& operator=(const PopupMenuWP&) = delete;

    LONG_PTR TrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner, LONG_PTR extra);
    LONG_PTR SetMinWidth(LONG_PTR width);

    // The library's other request forms and codes, passed on as they are; 0 without the library.
    LONG_PTR TrackMenuRecord(DWORD a, DWORD b, DWORD c, UINT flags, int x, int y, HWND owner, LONG_PTR extra);
    LONG_PTR TrackMenuRecord2(DWORD a, DWORD b, DWORD c, UINT flags, int x, int y, HWND owner, LONG_PTR extra);
    LONG_PTR Request3(DWORD a, DWORD b, DWORD c, UINT flags, int x);
    LONG_PTR Reset();
    LONG_PTR Command2(LONG_PTR value);
    // Sent only while the library is already loaded.
    LONG_PTR Command4(LONG_PTR value);
    LONG_PTR Command5(LONG_PTR pointer, UINT_PTR value);
    LONG_PTR Command7(int a, int b, UINT_PTR c);
    LONG_PTR Command8(int a, int b);
    // The check mark of that command's item in the last tracked menu.
    LONG_PTR IsItemChecked(UINT command);
    // The language the next menus are shown in.
    LONG_PTR SetLanguage(LANGID language);

private:
    void Load();
    LONG_PTR Call(UINT operation, UINT_PTR first, LONG_PTR second);
    LONG_PTR SendRequest(UINT operation, PopupMenuRequest& request);

    HMODULE module_ = nullptr;
    CallPopupMenuProc callPopupMenu_ = nullptr;
};
