/*
 * Sets up, updates and shows the system menu of console windows, and routes their system commands.
 * The item changes act on the window's own copy of the menu, so they last between calls. Both
 * popups first look up the skin button's corner and show nothing when it cannot be found.
 */
#include "console/framework/system_menu.h"

#include "console/framework/popup_menu_wp.h"
#include "console/framework/theme_util.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/resources.h"

void PrepareSystemMenu(CWnd* window, UINT itemId, UINT stringId)
{
    CMenu* menu = window->GetSystemMenu(FALSE);
    if (!menu) return;
    WCHAR text[256] = {};
    // A missing or empty string adds neither separator nor item. Each successful call appends both
    // again, so call this once per window.
    if (LoadStringW(AfxGetResourceHandle(), stringId, text, 256) > 0 && text[0]) {
        menu->AppendMenu(MF_SEPARATOR, 0, nullptr);
        menu->AppendMenu(MF_STRING, itemId, text);
    }
    menu->EnableMenuItem(SC_RESTORE, MF_BYCOMMAND | MF_GRAYED);
    menu->EnableMenuItem(SC_SIZE, MF_BYCOMMAND | MF_GRAYED);
    menu->EnableMenuItem(SC_MAXIMIZE, MF_BYCOMMAND | MF_GRAYED);
}

void ShowSystemMenuState(CWnd* window, BOOL minimized)
{
    CMenu* menu = window->GetSystemMenu(FALSE);
    if (!menu) return;
    menu->EnableMenuItem(SC_RESTORE, MF_BYCOMMAND | (minimized ? MF_ENABLED : MF_GRAYED));
    menu->EnableMenuItem(SC_MOVE, MF_BYCOMMAND | MF_ENABLED);
    menu->EnableMenuItem(SC_MINIMIZE, MF_BYCOMMAND | (minimized ? MF_GRAYED : MF_ENABLED));
}

namespace {

// The themed popup's place: the lower-left corner of the skin's button, in screen coordinates.
BOOL ButtonBottomLeft(ThemeEngineWP* engine, CWnd* window, UINT id, POINT* point)
{
    RECT button{};
    // On failure the point stays untouched, and the callers return before using it.
    if (!ThemeButtonScreenRect(engine, window, id, &button)) return FALSE;
    *point = {button.left, button.bottom};
    return TRUE;
}

}  // namespace

void TrackSystemMenuAtButton(ThemeEngineWP* engine, CWnd* window, UINT buttonId)
{
    POINT at{};
    if (!ButtonBottomLeft(engine, window, buttonId, &at)) return;
    // This menu belongs to the window, so it is not destroyed here, unlike the help popup's.
    HMENU menu = ::GetSystemMenu(window->m_hWnd, FALSE);
    if (!menu) return;
    PopupMenuWP popup;
    const LONG_PTR chosen = popup.TrackPopupMenu(menu, TPM_RETURNCMD, at.x, at.y, window->m_hWnd, 0);
    // TPM_RETURNCMD makes the choice the return value instead of a command sent to the window, so
    // Close has to be posted by hand.
    if (static_cast<UINT>(chosen) == SC_CLOSE) ::PostMessageW(window->m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void TrackHelpAboutMenuAtButton(ThemeEngineWP* engine, CWnd* window, UINT buttonId, UINT helpItem, UINT helpText,
                                UINT aboutItem, UINT aboutText)
{
    POINT at{};
    if (!ButtonBottomLeft(engine, window, buttonId, &at)) return;
    HMENU menu = ::CreatePopupMenu();
    if (!menu) return;
    WCHAR text[256] = {};
    LoadStringW(AfxGetResourceHandle(), helpText, text, 256);
    ::AppendMenuW(menu, MF_STRING, helpItem, text);
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // Cleared so that a failed load cannot leave the help text on the about item.
    text[0] = 0;
    LoadStringW(AfxGetResourceHandle(), aboutText, text, 256);
    ::AppendMenuW(menu, MF_STRING, aboutItem, text);
    PopupMenuWP popup;
    // Without TPM_RETURNCMD the choice goes to the window as a command. The menu was created here
    // and is destroyed once tracking ends.
    popup.TrackPopupMenu(menu, 0, at.x, at.y, window->m_hWnd, 0);
    ::DestroyMenu(menu);
}

BOOL RouteConsoleSysCommand(CWnd* window, HWND host, UINT command, UINT hostItem)
{
    // Windows uses the low four bits of a system command internally: 0xF063 masks to 0xF060,
    // SC_CLOSE. The host's item id must therefore have those bits clear, or it never matches.
    const UINT masked = command & 0xFFF0;
    if (masked == SC_CLOSE) {
        // The host decides whether the console goes.
        ::PostMessageW(host, WM_SYSCOMMAND, SC_CLOSE, 0);
        return FALSE;
    }
    if (masked == hostItem) ::PostMessageW(host, WM_SYSCOMMAND, hostItem, 0);
    if (masked == SC_MINIMIZE) ShowSystemMenuState(window, TRUE);
    if (masked == SC_RESTORE) ShowSystemMenuState(window, FALSE);
    return TRUE;
}
