/*
 * Shows the headphone endpoint's master volume and mute on a popup with a dial and a button. User
 * input is written straight to the endpoint volume interface, and changes from outside arrive as a
 * window message that makes Refresh read both values again. A drag flag shared by the dial and
 * notification handlers holds those refreshes back while the user turns the dial. The volume is
 * opened during dialog setup, since it needs the window handle for its messages.
 */
#include "console/leisure/headphone_endpoint_vol_screen.h"

#include <cstdio>

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/ep_volume.h"
#include "console/framework/thm_control_wp.h"
#include "console/leisure/leisure_event_contexts.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/ks/ks_guids.h"

namespace {

constexpr UINT kLabelText = 79;
constexpr UINT kVolumeIdChars = 260;
// Dial notification bits: a drag begins (either bit), a drag ends.
constexpr DWORD kVolumeDragBits = 0x50;
constexpr DWORD kVolumeDragEnd = 0x20;
// The tooltip record's text buffer: 160 bytes.
constexpr size_t kTooltipChars = 80;

}  // namespace

BEGIN_MESSAGE_MAP(CHeadphoneEndpointVolScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(kMuteButton, OnMuteButton)
    ON_REGISTERED_MESSAGE(g_msgKnobCtrlScroll, OnKnobScroll)
    ON_NOTIFY(TTN_GETDISPINFOW, 0, OnTooltip)
    ON_MESSAGE(WM_CEPVOLUME_NOTIFY, OnVolumeNotify)
END_MESSAGE_MAP()

CHeadphoneEndpointVolScreen::CHeadphoneEndpointVolScreen(CWnd* parent) : CHeadphoneVolumeScreenBase<296>(parent) {}

// Covers a panel destroyed without passing through OnDestroy.
CHeadphoneEndpointVolScreen::~CHeadphoneEndpointVolScreen() { ReleaseVolume(); }

BOOL CHeadphoneEndpointVolScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    m_theme.SetEngine(&m_engine);
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    if (!m_theme.ApplyTheme(this, kHeadphoneVolumeSkin, language, TRUE) || !InitVolume()) return FALSE;
    m_theme.SetLabelTextRes(kLabel, kLabelText, TRUE);
    ThmDialCtrlWP dial;
    if (m_theme.AttachDial(dial, kDial)) {
        dial.SetMode80(1);
        // The dial works in whole percent; Refresh and SetVolume convert to and from the
        // interface's 0.0 to 1.0 scalar.
        dial.SetRange(0, 100, FALSE);
    }
    Refresh();
    return TRUE;
}

LRESULT CHeadphoneEndpointVolScreen::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A click elsewhere closes the popup.
    if (message == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) ShowWindow(SW_HIDE);
    return CConsoleControlScreen::WindowProc(message, wParam, lParam);
}

void CHeadphoneEndpointVolScreen::OnDestroy()
{
    CDialog::OnDestroy();
    ReleaseVolume();
    m_theme.Detach();
}

BOOL CHeadphoneEndpointVolScreen::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        if (!m_controlsEnabled) EnableAllControls(FALSE);
        ShowWindow(SW_SHOW);
    } else {
        // Hidden as well as disabled: a disabled panel left on screen would serve nobody.
        EnableAllControls(TRUE);
        ShowWindow(SW_HIDE);
    }
    return TRUE;
}

// TRUE doesn't promise a volume: without core audio m_pVolume stays null, so each user of it
// checks first. With core audio, a missing headphone endpoint, id or volume makes the dialog's
// setup fail.
BOOL CHeadphoneEndpointVolScreen::InitVolume()
{
    // Without core audio the panel shows and moves nothing.
    if (!manager_ || !manager_->IsCoreAudioPresent()) return TRUE;
    WCHAR id[kVolumeIdChars] = {};
    IKVEndpoint* headphones = manager_->FindEndpointByType(KSNODETYPE_HEADPHONES);
    if (!headphones || !GetComObjectIdString(headphones, id, kVolumeIdChars)) return FALSE;
    m_pVolume = OpenEndpointVolume(id, kLeisureEventContext, 0, 0, m_hWnd, WM_CEPVOLUME_NOTIFY);
    if (!m_pVolume) return FALSE;
    return TRUE;
}

void CHeadphoneEndpointVolScreen::ReleaseVolume() { CloseEndpointVolume(m_pVolume); }

void CHeadphoneEndpointVolScreen::Refresh()
{
    if (!m_theme.HasEngine() || !m_pVolume) return;
    int position = 0;
    float scalar = 0.0f;
    // Adding 0.5 rounds to the nearest percent: a scalar of 0.456 gives 46.1 and so 46, where
    // plain truncation would give 45. If the read fails, the dial goes to 0.
    if (m_pVolume->endpointVolume && SUCCEEDED(m_pVolume->endpointVolume->GetMasterVolumeLevelScalar(&scalar)))
        position = static_cast<int>(scalar * 100.0f + 0.5f);
    m_theme.SetDialPos(kDial, position);
    BOOL muted = FALSE;
    if (m_pVolume->endpointVolume && SUCCEEDED(m_pVolume->endpointVolume->GetMute(&muted)))
        m_theme.SetButtonCheck(kMuteButton, muted);
}

void CHeadphoneEndpointVolScreen::SetVolume(int position)
{
    if (m_pVolume && m_pVolume->endpointVolume)
        m_pVolume->endpointVolume->SetMasterVolumeLevelScalar(static_cast<float>(position * 0.01), &kLeisureEventContext);
}

void CHeadphoneEndpointVolScreen::OnMuteButton()
{
    // The button has already toggled when the command arrives, so its check state is the wanted
    // mute state.
    if (m_pVolume && m_pVolume->endpointVolume)
        m_pVolume->endpointVolume->SetMute(m_theme.GetButtonCheck(kMuteButton) ? TRUE : FALSE, &kLeisureEventContext);
}

LRESULT CHeadphoneEndpointVolScreen::OnKnobScroll(WPARAM dial, LPARAM requestParam)
{
    const auto* request = reinterpret_cast<const ThmDialRequest*>(requestParam);
    if (!request) return 0;
    // The start bits are tested before the end bit, so a request carrying both leaves the drag
    // finished. The volume follows each request from the dial, including those in mid-drag.
    if (request->mask & kVolumeDragBits) m_notDragging = FALSE;
    if (request->mask & kVolumeDragEnd) m_notDragging = TRUE;
    if (dial == kDial) SetVolume(request->position);
    return 0;
}

void CHeadphoneEndpointVolScreen::OnTooltip(NMHDR* header, LRESULT* result)
{
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
    // With TTF_IDISHWND set, idFrom holds a window handle instead of a control id and has to be
    // translated before the comparison.
    const UINT id = (info->uFlags & TTF_IDISHWND) ? static_cast<UINT>(::GetDlgCtrlID(reinterpret_cast<HWND>(info->hdr.idFrom)))
                                                  : static_cast<UINT>(info->hdr.idFrom);
    ThmDialCtrlWP dial;
    if (id == kDial && m_theme.AttachDial(dial, kDial)) {
        char text[16];
        std::snprintf(text, sizeof text, "%d%%", dial.GetPos());
        WideCopyBounded(info->szText, kTooltipChars, Utf8ToUtf16Lossy(text).c_str());
        // A null instance tells the tooltip that the text is a plain string and not a string
        // resource.
        info->hinst = nullptr;
    }
    *result = 1;
}

LRESULT CHeadphoneEndpointVolScreen::OnVolumeNotify(WPARAM, LPARAM)
{
    // Refreshing in mid-drag would set the dial from the endpoint while the user is still moving
    // it.
    if (m_notDragging) Refresh();
    return 0;
}

// TRUE disables, as ShowScreen passes it on hiding; the stored flag has the opposite sense.
void CHeadphoneEndpointVolScreen::EnableAllControls(BOOL disable)
{
    m_controlsEnabled = !disable;
    for (UINT id : {kDial, kLabel, kMuteButton}) m_engine.EnableControl(!disable, id, FALSE);
    m_engine.Redraw();
}
