#include "console/leisure/leisure_mode_wnd.h"

#include "console/framework/console_control_screen.h"
#include "console/framework/console_mgr_base.h"
#include "console/framework/mode_console.h"
#include "console/framework/text_utilities.h"
#include "console/leisure/leisure_mode.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/resources.h"

namespace {

constexpr UINT kSystemMenuDeviceItem = 32;
constexpr UINT kSystemMenuText = 104;
constexpr UINT kCaptionText = 1;
constexpr UINT kModeChangeText = 150;
constexpr UINT kCloseText = 135;

}  // namespace

UINT MapMixerScreenId(UINT id, CConsoleMgrBase* manager)
{
    if (id != kScreenMixerClassic) return id;
    if (manager && !manager->IsCoreAudioPresent()) return id;
    if (!manager) return kScreenMixerEndpoint;
    return manager->GetSpeakerEndpoint() ? kScreenMixerTopology : kScreenMixerEndpoint;
}

CLeisureModeWnd::~CLeisureModeWnd() { StopDeviceHooks(); }

BOOL CLeisureModeWnd::CreateConsole(CLeisureMode* mode, CConsoleMgrBase* manager, HWND host)
{
    m_pMode = mode;
    m_pManager = manager;
    m_hHostWnd = host;
    if (!Create(kTemplateId, nullptr)) return FALSE;
    ModifyStyle(0xC10000, 0xA0000);
    CenterWindow();
    if (CMenu* menu = GetSystemMenu(FALSE)) {
        WCHAR text[256] = {};
        if (LoadStringW(AfxGetResourceHandle(), kSystemMenuText, text, 256) > 0) {
            menu->AppendMenu(MF_SEPARATOR, 0, nullptr);
            menu->AppendMenu(MF_STRING, kSystemMenuDeviceItem, text);
        }
        menu->EnableMenuItem(SC_RESTORE, MF_BYCOMMAND | MF_GRAYED);
        menu->EnableMenuItem(SC_SIZE, MF_BYCOMMAND | MF_GRAYED);
        menu->EnableMenuItem(SC_MAXIMIZE, MF_BYCOMMAND | MF_GRAYED);
    }
    return TRUE;
}

BOOL CLeisureModeWnd::OnInitDialog()
{
    CDialog::OnInitDialog();
    return TRUE;
}

void CLeisureModeWnd::GoToScreen(UINT id, CConsoleMgrBase* manager)
{
    const UINT target = MapMixerScreenId(id, manager);
    // A busy screen drops the request; without a screen the id becomes the first screen.
    if (m_pCurrentScreen && m_pCurrentScreen->IsBusy()) return;
    m_pendingScreen = target;
}

void CLeisureModeWnd::StopDeviceHooks() { m_hooksStarted = FALSE; }

void CLeisureModeWnd::PauseIdleTimer(BOOL suspend)
{
    if (m_pCurrentScreen) m_pCurrentScreen->EnableIdleTimer(suspend ? FALSE : TRUE);
}

void CLeisureModeWnd::SuspendDeviceNotifications() { m_hooksStarted = FALSE; }

BOOL CLeisureModeWnd::ResumeDeviceNotifications()
{
    m_hooksStarted = TRUE;
    return FALSE;  // no speaker-configuration registration is held yet
}

BOOL CLeisureModeWnd::QueryHostRequest(BOOL ask, UINT command)
{
    if (ask) {
        SuspendDeviceNotifications();
    } else {
        m_pendingAction = kPendingClose;
        ResumeDeviceNotifications();
    }
    // Without a current screen the answer counts as yes.
    BOOL screenAgrees = TRUE;
    if (m_pCurrentScreen) screenAgrees = m_pCurrentScreen->ShowScreen(ask ? FALSE : TRUE);
    if (m_pendingAction == kPendingClose && ask && (!screenAgrees || m_aboutBoxOpen)) {
        const bool close = command == KVMODECMD_QUERY_CLOSE;
        ShowResourceMessageBox(kCaptionText, close ? kCloseText : kModeChangeText, MB_ICONEXCLAMATION, m_hWnd);
        if (close) {
            m_pendingAction = KVMODECB_CLOSE_READY;
        } else if (command == KVMODECMD_QUERY_MODECHANGE || command == KVMODECMD_DEVICECHANGE) {
            m_pendingAction = KVMODECB_MODECHANGE_READY;
        }
    }
    return m_pendingAction == kPendingClose ? TRUE : FALSE;
}

void CLeisureModeWnd::RunPendingAction()
{
    switch (m_pendingAction) {
    case kPendingClose:
        ::PostMessageW(m_hHostWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case KVMODECB_MODECHANGE_READY:
    case KVMODECB_CLOSE_READY:
        if (m_pMode) m_pMode->NotifyHost(m_pendingAction);
        break;
    default:
        break;
    }
}
