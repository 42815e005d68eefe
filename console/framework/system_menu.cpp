#include "console/framework/system_menu.h"

#include "platform/mfc/menu.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/resources.h"

void PrepareSystemMenu(CWnd* window, UINT itemId, UINT stringId)
{
    CMenu* menu = window->GetSystemMenu(FALSE);
    if (!menu) return;
    WCHAR text[256] = {};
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
