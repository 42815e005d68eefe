/*
 * Passes popup-menu requests to a themed menu library loaded on first use. The request methods
 * pack their arguments into a PopupMenuRequest or into the two spare parameters, and one exported
 * function receives them with an operation code. The module handle and the function pointer are
 * shared by all calls until the destructor frees the library.
 */
#include "console/framework/popup_menu_wp.h"

#include "console/framework/theme_library.h"
#include "platform/win32/module.h"

PopupMenuWP::~PopupMenuWP()
{
    if (module_) FreeLibrary(module_);
}

void PopupMenuWP::Load()
{
    // The module handle alone decides whether to load. A failed load is tried again on the next
    // call, but a library without the export stays loaded and every request gives 0.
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
    // The request lives in this stack frame, so its address is good only until the call returns.
    return callPopupMenu_(FLYOUT_TRACK, 0, reinterpret_cast<LONG_PTR>(&request));
}

LONG_PTR PopupMenuWP::Call(UINT operation, UINT_PTR first, LONG_PTR second)
{
    Load();
    return callPopupMenu_ ? callPopupMenu_(operation, first, second) : 0;
}

LONG_PTR PopupMenuWP::SendRequest(UINT operation, PopupMenuRequest& request)
{
    request.size = sizeof request;
    return Call(operation, 0, reinterpret_cast<LONG_PTR>(&request));
}

LONG_PTR PopupMenuWP::SetMinWidth(LONG_PTR width) { return Call(FLYOUT_MIN_WIDTH, 0, width); }

LONG_PTR PopupMenuWP::TrackMenuRecord(DWORD a, DWORD b, DWORD c, UINT flags, int x, int y, HWND owner, LONG_PTR extra)
{
    PopupMenuRequest request{};
    request.words[0] = a;
    request.words[1] = b;
    // The third value goes into words[3]; words[2] stays 0 from the initialiser.
    request.words[3] = c;
    request.flags = flags;
    request.x = x;
    request.y = y;
    request.owner = owner;
    request.extra = extra;
    return SendRequest(FLYOUT_TRACK, request);
}

LONG_PTR PopupMenuWP::TrackMenuRecord2(DWORD a, DWORD b, DWORD c, UINT flags, int x, int y, HWND owner, LONG_PTR extra)
{
    return TrackMenuRecord(a, b, c, flags, x, y, owner, extra);
}

LONG_PTR PopupMenuWP::Request3(DWORD a, DWORD b, DWORD c, UINT flags, int x)
{
    PopupMenuRequest request{};
    request.words[0] = a;
    request.words[1] = b;
    request.words[3] = c;
    request.flags = flags;
    request.x = x;
    return SendRequest(FLYOUT_REQUEST3, request);
}

LONG_PTR PopupMenuWP::Reset() { return Call(FLYOUT_RESET, 0, 0); }
LONG_PTR PopupMenuWP::Command2(LONG_PTR value) { return Call(FLYOUT_COMMAND2, 0, value); }

LONG_PTR PopupMenuWP::Command4(LONG_PTR value)
{
    // Load() is not called here, so this command cannot bring the library in by itself.
    return callPopupMenu_ ? callPopupMenu_(FLYOUT_COMMAND4, 0, value) : 0;
}

LONG_PTR PopupMenuWP::Command5(LONG_PTR pointer, UINT_PTR value) { return Call(FLYOUT_COMMAND5, value, pointer); }

// The low word carries a and the high word b: 1 and 2 give 0x00020001. Each is cut to 16 bits, so
// -1 travels as 0xFFFF.
LONG_PTR PopupMenuWP::Command7(int a, int b, UINT_PTR c) { return Call(FLYOUT_COMMAND7, c, MAKELPARAM(static_cast<WORD>(a), static_cast<WORD>(b))); }
LONG_PTR PopupMenuWP::Command8(int a, int b) { return Call(FLYOUT_COMMAND8, 0, MAKELPARAM(static_cast<WORD>(a), static_cast<WORD>(b))); }
LONG_PTR PopupMenuWP::IsItemChecked(UINT command) { return Call(FLYOUT_IS_CHECKED, 0, command); }
LONG_PTR PopupMenuWP::SetLanguage(LANGID language) { return Call(FLYOUT_LANGUAGE, language & 0xFFFF, 0); }
