#pragma once
// The system menu the console windows share: an extra item named by a string of the resource module, and
// the items a window that can only be minimised and restored offers in each state.
#include "platform/mfc/wnd.h"

// Appends a separator and the item (when the string is not empty), then greys restore, size and maximise.
void PrepareSystemMenu(CWnd* window, UINT itemId, UINT stringId);
// Minimised: restore and move on, minimise grey; restored: restore grey, move and minimise on.
void ShowSystemMenuState(CWnd* window, BOOL minimized);
