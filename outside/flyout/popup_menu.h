#pragma once
// The library's menus: tracked through the window manager, so the test driver's scripted choice
// picks the item. Every call is kept for tests.
#include <map>
#include <mutex>

#include "outside/flyout/flyout_api.h"

class PopupMenu : public IFlyoutTest {
public:
    static PopupMenu& Instance();
    LONG_PTR Call(UINT operation, UINT_PTR first, LONG_PTR second);
    std::vector<TrackedPopup> TakePopups() override;
    std::vector<FlyoutCall> TakeCalls() override;
    WORD Language() override;

private:
    LONG_PTR Track(const PopupMenuRequest& request);
    // The check marks of menu and its submenus by command id, as they stand after the menu closed.
    void KeepChecks(HMENU menu);

    std::mutex mutex_;
    LONG_PTR minWidth_ = 0;
    WORD language_ = 0;
    std::map<UINT_PTR, bool> checks_;  // of the last tracked menu
    std::vector<TrackedPopup> popups_;
    std::vector<FlyoutCall> calls_;
};

extern "C" LONG_PTR CallPopupMenu(UINT operation, UINT_PTR first, LONG_PTR second);
extern "C" IFlyoutTest* FlyoutTestInterface();
