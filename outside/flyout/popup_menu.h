#pragma once
// The library's menus: tracked through the window manager, so the test driver's scripted choice
// picks the item.
#include <mutex>

#include "outside/flyout/flyout_api.h"

class PopupMenu : public IFlyoutTest {
public:
    static PopupMenu& Instance();
    LONG_PTR Call(UINT operation, LONG_PTR argument);
    std::vector<TrackedPopup> TakePopups() override;

private:
    std::mutex mutex_;
    LONG_PTR minWidth_ = 0;
    std::vector<TrackedPopup> popups_;
};

extern "C" LONG_PTR CallPopupMenu(UINT operation, UINT_PTR reserved, LONG_PTR argument);
extern "C" IFlyoutTest* FlyoutTestInterface();
