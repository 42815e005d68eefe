#include "console/framework/popup_menu_wp.h"

#include "console/framework/theme_library.h"
#include "platform/win32/module.h"

PopupMenuWP::~PopupMenuWP()
{
    if (module_) FreeLibrary(module_);
}

void PopupMenuWP::Load()
{
    if (module_) return;
    module_ = LoadThemeLibrary(u"Flyout.dll");
    if (module_) callPopupMenu_ = reinterpret_cast<CallPopupMenuProc>(GetProcAddress(module_, "CallPopupMenu"));
}

LONG_PTR PopupMenuWP::TrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner, LONG_PTR extra)
{
    Load();
    if (!callPopupMenu_) return 0;
    PopupMenuRequest request{};
    request.size = sizeof request;
    request.menu = menu;
    request.flags = flags;
    request.x = x;
    request.y = y;
    request.owner = owner;
    request.extra = extra;
    return callPopupMenu_(FLYOUT_TRACK, 0, reinterpret_cast<LONG_PTR>(&request));
}

LONG_PTR PopupMenuWP::SetMinWidth(LONG_PTR width)
{
    Load();
    return callPopupMenu_ ? callPopupMenu_(FLYOUT_MIN_WIDTH, 0, width) : 0;
}
