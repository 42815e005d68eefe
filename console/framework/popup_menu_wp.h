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

private:
    void Load();

    HMODULE module_ = nullptr;
    CallPopupMenuProc callPopupMenu_ = nullptr;
};
