/*
 * Keeps one dial in step with the two headphone values of a mixer-effects feature. Creating the
 * dialog applies the skin, subscribes and fills the dial; dial messages then write both values.
 * Feature events come back through a callback that only posts to the window, where the values are
 * read again. A nonzero m_cookie means subscribed, and showing, hiding and release go by it.
 * TogglePopupAtButton has to initialise a popup before creating its window, because the dialog's
 * setup needs the manager.
 */
#include "console/framework/headphone_vol_popup.h"

#include <cstdio>

#include "console/framework/console_mgr_base.h"
#include "console/framework/kiva_mixer.h"
#include "platform/base/wide_string.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/module_state.h"

namespace {

constexpr UINT kLabel = 55001;
constexpr UINT kDial = 55002;
constexpr UINT kButton = 24000;

} // namespace

BEGIN_MESSAGE_MAP(CHeadphoneVolPopup, CConsoleControlScreen)
ON_WM_DESTROY()
ON_REGISTERED_MESSAGE(g_msgKnobCtrlScroll, OnKnobScroll)
ON_NOTIFY(TTN_GETDISPINFOW, 0, OnToolTipText)
ON_MESSAGE(WM_SCREEN_MIXERFX_EVENT, OnVolumeEvent)
END_MESSAGE_MAP()

CHeadphoneVolPopup::CHeadphoneVolPopup(const HeadphoneVolStyle& style, CWnd* parent)
    : CConsoleControlScreen(style.templateId, parent), m_style(style)
{
}

CHeadphoneVolPopup::~CHeadphoneVolPopup() { ReleaseFeature(); }

// m_bShown is still TRUE after creation, when OnInitDialog has already subscribed, so a first show
// only displays the window. Subscribing again and enabling the controls happen only after an
// earlier hide.
BOOL CHeadphoneVolPopup::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        if (!m_bShown) {
            ResumeNotify();
            EnableControls(FALSE);
        }
        ShowWindow(SW_SHOW);
    } else {
        StopNotify();
        EnableControls(TRUE);
    }
    return TRUE;
}

HRESULT CHeadphoneVolPopup::OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* screen = static_cast<CHeadphoneVolPopup*>(context);
    if (screen && event == KIVASPI_EVENT_MIXERFX)
        ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_MIXERFX_EVENT, param1, param2);
    return 0;
}

BOOL CHeadphoneVolPopup::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_bShown = TRUE;
    // FALSE here only concerns the initial focus; the window stays, perhaps with no feature, which
    // is why later methods test m_pFeature.
    if (!ApplySkin() || !AttachFeature()) return FALSE;
    SetupControls();
    RefreshDial();
    return TRUE;
}

LRESULT CHeadphoneVolPopup::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Deactivation mutes the callback but keeps the cookie, so the next activation can switch the
    // same subscription on again.
    if (message == WM_ACTIVATE) {
        if (LOWORD(wParam) != WA_INACTIVE) {
            if (m_pFeature) m_pFeature->EnableNotify(TRUE, m_cookie);
        } else {
            ShowWindow(SW_HIDE);
            if (m_pFeature) m_pFeature->EnableNotify(FALSE, m_cookie);
        }
    }
    return CConsoleControlScreen::WindowProc(message, wParam, lParam);
}

void CHeadphoneVolPopup::OnDestroy()
{
    CDialog::OnDestroy();
    ReleaseFeature();
    m_theme.Detach();
}

BOOL CHeadphoneVolPopup::ApplySkin()
{
    m_theme.SetEngine(&m_engine);
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    if (m_theme.ApplyTheme(this, m_style.firstSkin, language, TRUE)) return TRUE;
    return m_theme.ApplyTheme(this, m_style.secondSkin, language, TRUE);
}

BOOL CHeadphoneVolPopup::AttachFeature()
{
    if (!manager_) return FALSE;
    IKVEndpoint* endpoint = nullptr;
    if (m_style.endpointZero) {
        endpoint = manager_->GetEndpoint(0);
    } else {
        endpoint = manager_->FindEndpointByType(KSNODETYPE_SPEAKER);
        if (!endpoint) endpoint = manager_->FindEndpointByType(KSNODETYPE_HEADPHONES);
    }
    auto* feature = new CKIVAMixerFx;
    // When neither endpoint type was found, endpoint is null and the result of Init decides. The
    // members are set only after Init and Advise both succeed, so a failure leaves nothing half
    // attached.
    if (!feature->Init(manager_->GetDeviceApi(), endpoint)) {
        delete feature;
        return FALSE;
    }
    const UINT cookie = feature->Advise(OnFeatureNotify, this);
    if (!cookie) {
        feature->Detach();
        delete feature;
        return FALSE;
    }
    m_pFeature = feature;
    m_cookie = cookie;
    return TRUE;
}

void CHeadphoneVolPopup::SetupControls()
{
    m_theme.SetLabelTextRes(kLabel, m_style.labelText, TRUE);
    if (m_style.leisureControls) m_theme.SetButtonFlag1(kButton, FALSE, TRUE);
    ThmDialCtrlWP dial;
    if (!m_theme.AttachDial(dial, kDial)) return;
    if (m_style.leisureControls) dial.SetMode80(1);
    // The dial's positions are the percentages shown in the tooltip and written unscaled by
    // SetVolume.
    dial.SetRange(0, 100, FALSE);
}

// The dial takes the larger value, and a failed read counts as 0: 40 and 65 show 65, and 65 still
// shows if the first read fails.
void CHeadphoneVolPopup::RefreshDial()
{
    if (!m_theme.HasEngine() || !m_pFeature) return;
    DWORD first = 0, second = 0;
    if (FAILED(m_pFeature->CallFeature4x2(kMixerFxHeadphoneA, &first))) first = 0;
    if (FAILED(m_pFeature->CallFeature4x2(kMixerFxHeadphoneB, &second))) second = 0;
    ThmDialCtrlWP dial;
    if (m_theme.AttachDial(dial, kDial)) dial.SetPos(static_cast<int>(first > second ? first : second), FALSE);
}

// Makes both values equal even if they differed: 40 and 65 become 50 and 50 at position 50. If the
// first write fails, the second is not tried.
void CHeadphoneVolPopup::SetVolume(int value)
{
    if (!m_pFeature) return;
    const DWORD volume = static_cast<DWORD>(value);
    if (FAILED(m_pFeature->CallFeature5x2(kMixerFxHeadphoneA, volume))) return;
    m_pFeature->CallFeature5x2(kMixerFxHeadphoneB, volume);
}

LRESULT CHeadphoneVolPopup::OnKnobScroll(WPARAM control, LPARAM recordParam)
{
    const auto* record = reinterpret_cast<const ThmDialRequest*>(recordParam);
    if (!record) return 0;
    // Following stops before the write below, so an event caused by that write cannot pull the
    // dial from under the user. The end flag is tested last and wins if both are set.
    if (record->mask & (DIAL_TRACK_START | DIAL_TRACK_DRAG)) m_bFollow = FALSE;
    if (record->mask & DIAL_TRACK_END) m_bFollow = TRUE;
    if (control == kDial) SetVolume(record->position);
    return 0;
}

void CHeadphoneVolPopup::OnToolTipText(NMHDR* header, LRESULT* result)
{
    *result = TRUE;
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
    if (!info) return;
    const UINT id = (info->uFlags & TTF_IDISHWND)
                        ? static_cast<UINT>(::GetDlgCtrlID(reinterpret_cast<HWND>(info->hdr.idFrom)))
                        : static_cast<UINT>(info->hdr.idFrom);
    if (id != kDial) return;
    // A null hinst makes the tooltip take its text from szText, which holds 80 characters, instead
    // of a string resource.
    info->hinst = nullptr;
    ThmDialCtrlWP dial;
    const int position = m_theme.AttachDial(dial, kDial) ? dial.GetPos() : 0;
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", position);
    WideCopyBounded(info->szText, 80, Utf8ToUtf16Lossy(text).c_str());
}

LRESULT CHeadphoneVolPopup::OnVolumeEvent(WPARAM, LPARAM)
{
    if (m_theme.HasEngine() && m_bFollow) RefreshDial();
    return 0;
}

void CHeadphoneVolPopup::StopNotify()
{
    if (m_pFeature && m_cookie) m_pFeature->Unadvise(m_cookie);
    // Zero lets ResumeNotify subscribe again and makes a second stop harmless.
    m_cookie = 0;
}

BOOL CHeadphoneVolPopup::ResumeNotify()
{
    if (!m_cookie && m_pFeature) m_cookie = m_pFeature->Advise(OnFeatureNotify, this);
    return m_cookie != 0;
}

void CHeadphoneVolPopup::EnableControls(BOOL hidden)
{
    m_bShown = hidden ? FALSE : TRUE;
    m_engine.EnableControl(hidden ? FALSE : TRUE, kDial, FALSE);
    m_engine.EnableControl(hidden ? FALSE : TRUE, kLabel, FALSE);
    m_engine.Redraw();
}

void CHeadphoneVolPopup::ReleaseFeature()
{
    if (!m_pFeature) return;
    // The callback's context is this popup, so the subscription ends before the feature is
    // detached and deleted.
    StopNotify();
    m_pFeature->Detach();
    delete m_pFeature;
    m_pFeature = nullptr;
}

void TogglePopupAtButton(CConsoleControlScreen* popup, CConsoleMgrBase* manager, ThemeEngineWP* engine, CWnd* owner,
                         UINT buttonId)
{
    if (!popup->GetSafeHwnd()) {
        popup->Initialize(manager);
        if (!popup->CreateScreen(owner)) return;
    }
    if (popup->IsWindowVisible()) {
        popup->ShowScreen(FALSE);
        return;
    }
    RECT button{};
    if (!ThemeButtonScreenRect(engine, owner, buttonId, &button)) return;
    const int centreX = (button.left + button.right + 1) / 2;
    const int centreY = (button.top + button.bottom + 1) / 2;
    RECT own{};
    popup->GetWindowRect(&own);
    // With the centre at 300, 200 and a popup of 120 by 80, the top-left corner lands at 180, 120.
    popup->SetWindowPos(&CWnd::wndTopMost, centreX - (own.right - own.left), centreY - (own.bottom - own.top), 0, 0,
                        SWP_NOSIZE | SWP_SHOWWINDOW);
    popup->ShowScreen(TRUE);
}
