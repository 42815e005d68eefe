/*
 * Serves the library's single entry from one shared object: it shows menus through TrackPopupMenu
 * and remembers the settings, the last menu's check marks and a log of calls. Call picks the
 * operation, Track shows the menu, and KeepChecks stores the marks that FLYOUT_IS_CHECKED answers
 * from later. One mutex guards all of that state, and it is never held while a menu is open.
 */
#include "outside/flyout/popup_menu.h"

#include <utility>

#include "platform/win32/user32/menu.h"

PopupMenu& PopupMenu::Instance()
{
    static PopupMenu menu;
    return menu;
}

namespace {

const PopupMenuRequest* RequestOf(LONG_PTR argument)
{
    const auto* request = reinterpret_cast<const PopupMenuRequest*>(argument);
    // A record of another size has a different layout, so it is treated like a null one: the call
    // yields 0 and nothing is copied from it.
    return request && request->size == sizeof(PopupMenuRequest) ? request : nullptr;
}

}  // namespace

LONG_PTR PopupMenu::Call(UINT operation, UINT_PTR first, LONG_PTR second)
{
    const bool carriesRequest = operation == FLYOUT_TRACK || operation == FLYOUT_REQUEST3;
    // For the other operations second may be a plain number, such as a width or a command id, and
    // must not be dereferenced.
    const PopupMenuRequest* request = carriesRequest ? RequestOf(second) : nullptr;
    LONG_PTR result = 0;
    switch (operation) {
    case FLYOUT_TRACK:
        // Tracked outside the lock: the owner's handlers may call back in.
        if (request) result = Track(*request);
        break;
    case FLYOUT_IS_CHECKED: {
        std::lock_guard lock(mutex_);
        const auto item = checks_.find(static_cast<UINT_PTR>(second));
        result = item != checks_.end() && item->second ? 1 : 0;
        break;
    }
    case FLYOUT_RESET: {
        std::lock_guard lock(mutex_);
        minWidth_ = 0;
        language_ = 0;
        checks_.clear();
        result = 1;
        break;
    }
    case FLYOUT_LANGUAGE: {
        std::lock_guard lock(mutex_);
        language_ = static_cast<WORD>(first);
        result = 1;
        break;
    }
    case FLYOUT_MIN_WIDTH: {
        std::lock_guard lock(mutex_);
        minWidth_ = second;
        result = 1;
        break;
    }
    case FLYOUT_REQUEST3:
        result = request ? 1 : 0;
        break;
    case FLYOUT_COMMAND2:
    case FLYOUT_COMMAND4:
    case FLYOUT_COMMAND5:
    case FLYOUT_COMMAND7:
    case FLYOUT_COMMAND8:
        result = 1;  // the library's own; kept only
        break;
    default:
        break;
    }
    // Taken only now because the cases and Track lock the same non-recursive mutex themselves.
    // Calls are logged as they finish, so one made from an owner's handler while a menu is open
    // comes before the call that opened it.
    std::lock_guard lock(mutex_);
    FlyoutCall call{operation, first, second, result, {}};
    if (request) call.request = *request;
    calls_.push_back(call);
    return result;
}

LONG_PTR PopupMenu::Track(const PopupMenuRequest& request)
{
    LONG_PTR width;
    {
        std::lock_guard lock(mutex_);
        // Cleared before the menu opens, so a menu tracked from within this one does not inherit
        // the width.
        width = std::exchange(minWidth_, 0);  // the least width holds for the next menu only
    }
    const LONG_PTR result = TrackPopupMenu(request.menu, request.flags, request.x, request.y, 0, request.owner, nullptr);
    std::lock_guard lock(mutex_);
    checks_.clear();
    if (request.menu) KeepChecks(request.menu);
    popups_.push_back(TrackedPopup{request, width, result});
    return result;
}

void PopupMenu::KeepChecks(HMENU menu)
{
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        if (HMENU sub = GetSubMenu(menu, i)) {
            // The map is flat: an item in a submenu is found by its command id alone, and if an id
            // occurs twice the one visited last counts.
            KeepChecks(sub);
            continue;
        }
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        if (state != static_cast<UINT>(-1)) checks_[GetMenuItemID(menu, i)] = (state & MF_CHECKED) != 0;
    }
}

std::vector<TrackedPopup> PopupMenu::TakePopups()
{
    std::lock_guard lock(mutex_);
    return std::exchange(popups_, {});
}

std::vector<FlyoutCall> PopupMenu::TakeCalls()
{
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
}

WORD PopupMenu::Language()
{
    std::lock_guard lock(mutex_);
    return language_;
}

extern "C" LONG_PTR CallPopupMenu(UINT operation, UINT_PTR first, LONG_PTR second)
{
    return PopupMenu::Instance().Call(operation, first, second);
}
extern "C" IFlyoutTest* FlyoutTestInterface() { return &PopupMenu::Instance(); }
