#include "outside/flyout/popup_menu.h"

#include <utility>

#include "platform/win32/user32/menu.h"

PopupMenu& PopupMenu::Instance()
{
    static PopupMenu menu;
    return menu;
}

LONG_PTR PopupMenu::Call(UINT operation, LONG_PTR argument)
{
    if (operation == FLYOUT_MIN_WIDTH) {
        std::lock_guard lock(mutex_);
        minWidth_ = argument;
        return 1;
    }
    if (operation != FLYOUT_TRACK) return 0;
    const auto* request = reinterpret_cast<const PopupMenuRequest*>(argument);
    if (!request || request->size != sizeof(PopupMenuRequest)) return 0;
    LONG_PTR width;
    {
        std::lock_guard lock(mutex_);
        width = std::exchange(minWidth_, 0);  // the least width holds for the next menu only
    }
    const LONG_PTR result = TrackPopupMenu(request->menu, request->flags, request->x, request->y, 0, request->owner, nullptr);
    std::lock_guard lock(mutex_);
    popups_.push_back(TrackedPopup{*request, width, result});
    return result;
}

std::vector<TrackedPopup> PopupMenu::TakePopups()
{
    std::lock_guard lock(mutex_);
    return std::exchange(popups_, {});
}

extern "C" LONG_PTR CallPopupMenu(UINT operation, UINT_PTR, LONG_PTR argument) { return PopupMenu::Instance().Call(operation, argument); }
extern "C" IFlyoutTest* FlyoutTestInterface() { return &PopupMenu::Instance(); }
