/*
 * Supplies the default behaviour of console screens, an idle timer that ends in a message to the
 * main window, and two helpers that tie a feature's notifications to a screen's visibility. The
 * timer fires once per start: OnTimer kills it before posting WM_SCREEN_IDLE, so a screen has to
 * start it again to be timed again. The registration cookie belongs to the caller and is passed by
 * reference, 0 meaning that nothing is registered.
 */
#include "console/framework/console_control_screen.h"

#include "console/framework/kiva_base.h"

BEGIN_MESSAGE_MAP(CConsoleControlScreen, CDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

CConsoleControlScreen::CConsoleControlScreen(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

BOOL CConsoleControlScreen::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The screen's window carries its screen id as its control id: pictures and dumps name the screen by it.
    ::SetWindowLongPtrW(m_hWnd, GWLP_ID, static_cast<LONG_PTR>(GetScreenId()));
    return TRUE;
}

BOOL CConsoleControlScreen::CreateScreen(CWnd*) { return FALSE; }
void CConsoleControlScreen::GetScreenName(CString&) {}
BOOL CConsoleControlScreen::ShowScreen(BOOL) { return TRUE; }

BOOL CConsoleControlScreen::Initialize(CConsoleMgrBase* manager)
{
    manager_ = manager;
    // A null manager is stored all the same; the FALSE is what makes the factory give the screen
    // up.
    return manager ? TRUE : FALSE;
}

BOOL CConsoleControlScreen::OnScreenSwitch(UINT, LPARAM, LPARAM) { return FALSE; }
void CConsoleControlScreen::OnScreenNotify(UINT, LPARAM, LPARAM, LPARAM) {}

void CConsoleControlScreen::StartIdleTimer() { SetTimer(kScreenIdleTimerId, kScreenIdleMilliseconds, nullptr); }
void CConsoleControlScreen::StopIdleTimer() { KillTimer(kScreenIdleTimerId); }

void CConsoleControlScreen::RestartIdleTimer() { RestartIdleTimer(kScreenIdleMilliseconds); }

void CConsoleControlScreen::RestartIdleTimer(UINT milliseconds)
{
    KillTimer(kScreenIdleTimerId);
    SetTimer(kScreenIdleTimerId, milliseconds, nullptr);
}

void CConsoleControlScreen::EnableIdleTimer(BOOL on)
{
    if (on) StartIdleTimer();
    else StopIdleTimer();
}

void CConsoleControlScreen::OnTimer(UINT_PTR id)
{
    if (id == kScreenIdleTimerId) {
        KillTimer(kScreenIdleTimerId);
        // The screen sits in the main window's screen frame: the main window is its grand-parent.
        HWND frame = ::GetParent(m_hWnd);
        HWND mainWindow = frame ? ::GetParent(frame) : nullptr;
        // Posted rather than sent, so this handler returns before the main window acts on the
        // screen.
        if (mainWindow) ::PostMessageW(mainWindow, WM_SCREEN_IDLE, 0, 0);
    }
    CDialog::OnTimer(id);
}

void ScreenUnadviseFeature(CKIVABase* feature, UINT& cookie)
{
    if (!cookie) return;
    if (feature) feature->Unadvise(cookie);
    // Cleared even without a feature, so a second call does nothing.
    cookie = 0;
}

BOOL ShowFeatureScreen(CConsoleControlScreen* screen, BOOL show, BOOL controlsEnabled, CKIVABase* feature, UINT& cookie,
                       NotifyCallback callback, void* context, const std::function<void(BOOL layDown)>& layDownControls)
{
    // Without a window nothing changes, the cookie included, and the call still succeeds.
    if (!screen->GetSafeHwnd()) return TRUE;
    if (show) {
        // Controls that are already enabled skip both steps, so showing a visible screen twice
        // neither registers again nor calls layDownControls.
        if (!controlsEnabled) {
            if (feature && !cookie) cookie = feature->Advise(callback, context);
            layDownControls(FALSE);
        }
        screen->ShowWindow(SW_SHOW);
    } else {
        ScreenUnadviseFeature(feature, cookie);
        layDownControls(TRUE);
    }
    return TRUE;
}
