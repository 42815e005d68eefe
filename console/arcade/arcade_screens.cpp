#include "console/arcade/arcade_screens.h"

namespace arcade {

const HeadphoneVolStyle kHeadphoneVolStyle{kHeadphoneVolumeTemplate, u"HpVol", u"Arcade\\HpVol", TRUE, 48, FALSE};

BOOL CreateScreenDialog110(CConsoleControlScreen* screen, CWnd* parent) { return screen->Create(kScreenTemplate, parent); }

BOOL ShowScreenWindow(CConsoleControlScreen* screen, BOOL show)
{
    if (screen->GetSafeHwnd()) screen->ShowWindow(show ? SW_SHOW : SW_HIDE);
    return TRUE;
}

}  // namespace arcade
