#include "console/arcade/arcade_screens.h"

namespace arcade {

const HeadphoneVolStyle kHeadphoneVolStyle{kHeadphoneVolumeTemplate, u"HpVol", u"Arcade\\HpVol", TRUE, 48, FALSE};

const BassManagementStyle kBassManagementStyle{
    u"Arcade\\ArBass1", u"ArBass1", TRUE,
    32003, 32004, 15,          // on/off, its label and text
    32006, 32007, 32005, 16,   // crossover slider, value, heading and its text
    32008, 32000, 102, TRUE, TRUE,  // subwoofer gain switch and label, caption format, integer part, disabled
    0, 0, 0, 0,                // no subwoofer level
    0, 0,                      // no title
    32001,                     // the scroll bar hidden at set-up
    11, 20,                    // dB, Hz
};

const BassBoostStyle kBassBoostStyle{
    u"Arcade\\ArBass2", u"ArBass2", TRUE, TRUE,
    32010, 32011, 18,
    32012, 32013, 32017, 12, u":",
    32015, 32016, 32014, 19,
    0, 0,
    11, 20,
};

CHeadphoneEndpointVolScreen::CHeadphoneEndpointVolScreen(CWnd* parent) : CHeadphoneVolPopup(kHeadphoneVolStyle, parent) {}

LRESULT CHeadphoneEndpointVolScreen::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_ACTIVATE) return CHeadphoneVolPopup::WindowProc(message, wParam, lParam);
    if (LOWORD(wParam) != WA_INACTIVE) {
        m_bFollow = TRUE;
        RefreshDial();
    } else {
        m_bFollow = FALSE;
        ShowWindow(SW_HIDE);
    }
    // Past the popup's own handling, which would end the card's events.
    return CConsoleControlScreen::WindowProc(message, wParam, lParam);
}

BOOL CreateScreenDialog110(CConsoleControlScreen* screen, CWnd* parent) { return screen->Create(kScreenTemplate, parent); }

BOOL ShowScreenWindow(CConsoleControlScreen* screen, BOOL show)
{
    if (screen->GetSafeHwnd()) screen->ShowWindow(show ? SW_SHOW : SW_HIDE);
    return TRUE;
}

}  // namespace arcade
