#include "console/arcade/arcade_screens.h"

namespace arcade {

BOOL CreateScreenDialog110(CConsoleControlScreen* screen, CWnd* parent) { return screen->Create(kScreenTemplate, parent); }

BOOL ShowScreenWindow(CConsoleControlScreen* screen, BOOL show)
{
    if (screen->GetSafeHwnd()) screen->ShowWindow(show ? SW_SHOW : SW_HIDE);
    return TRUE;
}

}  // namespace arcade
