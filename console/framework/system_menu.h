#pragma once
// The system menu the console windows share: an extra item named by a string of the resource module, and
// the items a window that can only be minimised and restored offers in each state.
#include "platform/mfc/wnd.h"

// Appends a separator and the item (when the string is not empty), then greys restore, size and maximise.
void PrepareSystemMenu(CWnd* window, UINT itemId, UINT stringId);
// Minimised: restore and move on, minimise grey; restored: restore grey, move and minimise on.
void ShowSystemMenuState(CWnd* window, BOOL minimized);

class ThemeEngineWP;

// The window's system menu as a themed popup at the lower-left corner of the skin's button: Close chosen
// posts WM_SYSCOMMAND SC_CLOSE to the window (the host decides), other choices do nothing.
void TrackSystemMenuAtButton(ThemeEngineWP* engine, CWnd* window, UINT buttonId);
// A themed popup of help, a separator and about, their texts from the resource module, at the button's
// lower-left corner; the window gets the command chosen.
void TrackHelpAboutMenuAtButton(ThemeEngineWP* engine, CWnd* window, UINT buttonId, UINT helpItem, UINT helpText,
                                UINT aboutItem, UINT aboutText);
// A system command of a console window shown for a host: Close goes to the host and ends there (FALSE), the
// host's own item goes to it too, minimise and restore set the menu's items; TRUE when the default handling
// follows.
BOOL RouteConsoleSysCommand(CWnd* window, HWND host, UINT command, UINT hostItem);
