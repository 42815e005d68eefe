// The main window's volume dial and mute button: the endpoint's master volume with core audio, the mixer's
// master playback line without it.
#include "console/arcade/arcade_mode_wnd.h"
#include <vector>

#include "console/framework/console_control_screen.h"
#include "console/framework/console_mgr_base.h"
#include "console/framework/ep_volume.h"
#include "console/framework/master_volume_source.h"
#include "console/framework/mixer.h"

namespace {

// The event context of the window's own changes: the endpoint's notifications of them are dropped.
constexpr GUID kArcadeEventContext{0x64D396A6, 0xD0F1, 0x4035, {0x92, 0x25, 0x2A, 0x55, 0x7B, 0xD3, 0xF2, 0xF3}};
constexpr UINT kEndpointIdChars = 260;
constexpr UINT kFourthTab = 28002;
// The mixer is the manager's console control of the mixer screen's id.
constexpr UINT kMixerControlId = kArcadeScreenMixer;
// Dial notification bits: a drag begins (either bit), a drag ends.
constexpr DWORD kDialDragBits = 0x50;
constexpr DWORD kDialDragEnd = 0x20;
// What the mixer screen is told of a changed line or control; a changed recording selector is of kind 8.
constexpr UINT kMixerLineEvent = 976;
constexpr UINT kMixerControlEvent = 977;
constexpr UINT kMixerSelectorKind = 8;

}  // namespace

BOOL CArcadeModeWnd::StartVolumeHook()
{
    if (!m_pManager) return FALSE;
    if (m_bCoreAudio) {
        WCHAR id[kEndpointIdChars] = {};
        if (!m_pManager->GetEndpointId(0, id, kEndpointIdChars, 0)) return FALSE;
        m_pEPVolume = OpenEndpointVolume(id, kArcadeEventContext, 0, 0, m_hWnd, WM_ARCADE_VOLUME_EVENT);
        return m_pEPVolume ? TRUE : FALSE;
    }
    UINT index = 0;
    m_pMixer = dynamic_cast<CMixer*>(m_pManager->FindControl(kMixerControlId));
    if (!m_pMixer || !m_pManager->GetMixerDeviceIndex(0, &index) || !m_pMixer->OpenDevice(index, m_hWnd)) {
        m_pMixer = nullptr;
        m_engine.EnableControl(FALSE, kFourthTab, TRUE);
        return FALSE;
    }
    if (!m_pMixer->Refresh(kMixerMasterPlayback)) {
        m_pMixer = nullptr;
        return FALSE;
    }
    // Several channels: the master volume moves them together in their balance.
    const MixerLine* master = m_pMixer->GetItem(kMixerMasterPlayback, 0);
    if (master && master->info.channels > 2) m_masterVol.Open(index, m_hWnd);
    return TRUE;
}

void CArcadeModeWnd::StopVolumeHook()
{
    CloseEndpointVolume(m_pEPVolume);
    // The mixer is the manager's control: only its lists and the master line go.
    if (m_pMixer) {
        m_pMixer->ClearLists(kMixerMasterPlayback);
        m_masterVol.Close();
        m_pMixer = nullptr;
    }
}

void CArcadeModeWnd::RefreshVolumeDial(BOOL init)
{
    if (!m_bDialIdle || (!m_pEPVolume && !m_pMixer)) return;
    const MasterVolumeSource source = VolumeSource();
    int maximum = 0, position = 0;
    if (!MasterVolumeMaximum(source, &maximum) || !MasterVolumePosition(source, &position)) return;
    ThmDialCtrlWP dial;
    const BOOL haveDial = m_theme.AttachDial(dial, kArcadeVolumeDial);
    if (init && haveDial) {
        dial.SetRange(0, maximum, FALSE);
        dial.SetMode80(1);
    }
    if (!init && position == m_lastVolume) return;
    if (haveDial) dial.SetPos(position, FALSE);
    m_lastVolume = position;
}

void CArcadeModeWnd::RefreshMuteButton()
{
    BOOL muted = FALSE;
    if (MasterVolumeMuted(VolumeSource(), &muted)) m_theme.SetButtonCheck(kArcadeMuteButton, muted);
}

void CArcadeModeWnd::SetMasterVolume(int position)
{
    if (SetMasterVolumePosition(VolumeSource(), position, kArcadeEventContext)) m_lastVolume = position;
}

void CArcadeModeWnd::OnMuteButton()
{
    SetMasterVolumeMute(VolumeSource(), m_theme.GetButtonCheck(kArcadeMuteButton) ? TRUE : FALSE, kArcadeEventContext);
}

LRESULT CArcadeModeWnd::OnKnobScroll(WPARAM dial, LPARAM requestParam)
{
    const auto* request = reinterpret_cast<const ThmDialRequest*>(requestParam);
    if (!request) return 0;
    if (request->mask & kDialDragBits) m_bDialIdle = FALSE;
    if (request->mask & kDialDragEnd) m_bDialIdle = TRUE;
    if (dial == kArcadeVolumeDial) SetMasterVolume(request->position);
    return 0;
}

void CArcadeModeWnd::OnToolTipText(NMHDR* header, LRESULT* result)
{
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
    if (ToolTipControlId(info) == kArcadeVolumeDial) DialPercentToolTip(m_theme, kArcadeVolumeDial, info);
    *result = 1;
}

LRESULT CArcadeModeWnd::OnMasterVolumeChange(WPARAM, LPARAM)
{
    RefreshVolumeDial(FALSE);
    RefreshMuteButton();
    return 0;
}

LRESULT CArcadeModeWnd::OnMixerLineChange(WPARAM mixer, LPARAM line)
{
    if (m_bCoreAudio || !m_bHooksActive || !m_pMixer) return 0;
    UINT kind = 0, index = 0;
    MixerLine* stored = m_pMixer->StoreLineChange(static_cast<DWORD>(mixer), static_cast<DWORD>(line), &kind, &index);
    if (!stored) return 0;
    if (CConsoleControlScreen* screen = m_pManager->FindScreen(kArcadeScreenMixer))
        screen->OnScreenNotify(kMixerLineEvent, kind, index, reinterpret_cast<LPARAM>(&stored->info));
    return 0;
}

LRESULT CArcadeModeWnd::OnMixerControlChange(WPARAM mixer, LPARAM controlId)
{
    if (m_bCoreAudio || !m_bHooksActive || !m_pMixer || !m_engine.EngineContext()) return 0;
    // A burst of changes of this control: only its latest state counts. Others' changes keep their turn.
    MSG queued{};
    std::vector<MSG> others;
    while (::PeekMessageW(&queued, m_hWnd, MM_MIXM_CONTROL_CHANGE, MM_MIXM_CONTROL_CHANGE, PM_REMOVE))
        if (queued.wParam != mixer || queued.lParam != controlId) others.push_back(queued);
    for (const MSG& other : others) ::PostMessageW(m_hWnd, other.message, other.wParam, other.lParam);
    MixerCtrlInfo fresh{};
    // The library answers with an error code: 0 is success.
    if (m_pMixer->SetControlCallback(static_cast<DWORD>(controlId), &fresh) != FADER_OK) return 0;
    CConsoleControlScreen* mixerScreen = m_pManager->FindScreen(kArcadeScreenMixer);
    if (fresh.controlType == FADER_CTRL_SELECTOR) {
        UINT selected = 0;
        if (m_pMixer->GetSelectedInput(&selected) && mixerScreen)
            mixerScreen->OnScreenNotify(kMixerControlEvent, kMixerSelectorKind, selected, reinterpret_cast<LPARAM>(&fresh));
        return 0;
    }
    UINT kind = 0, line = 0;
    MixerCtrlInfo* stored = m_pMixer->StoreControlChange(fresh, &kind, &line);
    if (!stored) return 0;
    if (kind == kMixerMasterPlayback) {
        if (fresh.controlType == FADER_CTRL_VOLUME) RefreshVolumeDial(FALSE);
        if (fresh.controlType == FADER_CTRL_MUTE) RefreshMuteButton();
        if (m_settings.GetSafeHwnd()) m_settings.OnMixerControl(stored);
    } else if (mixerScreen) {
        mixerScreen->OnScreenNotify(kMixerControlEvent, kind, line, reinterpret_cast<LPARAM>(stored));
    }
    return 0;
}
