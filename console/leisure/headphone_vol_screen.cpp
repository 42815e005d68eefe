#include "console/leisure/headphone_vol_screen.h"

#include <cstdio>

#include "console/framework/console_mgr_base.h"
#include "console/framework/kiva_mixer.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "platform/base/wide_string.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/module_state.h"

namespace {

constexpr UINT kLabel = 55001;
constexpr UINT kDial = 55002;
constexpr UINT kButton = 24000;
constexpr UINT kStringLabel = 79;

} // namespace

BEGIN_MESSAGE_MAP(CHeadphoneVolScreen, CConsoleControlScreen)
ON_WM_DESTROY()
ON_REGISTERED_MESSAGE(g_msgKnobCtrlScroll, OnKnobScroll)
ON_NOTIFY(TTN_GETDISPINFOW, 0, OnToolTipText)
ON_MESSAGE(WM_SCREEN_MIXERFX_EVENT, OnVolumeEvent)
END_MESSAGE_MAP()

CHeadphoneVolScreen::CHeadphoneVolScreen(CWnd* parent) : CHeadphoneVolumeScreenBase(parent) {}

CHeadphoneVolScreen::~CHeadphoneVolScreen() { ReleaseFeature(); }

BOOL CHeadphoneVolScreen::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        if (!m_bShown) {
            ResumeNotify();
            EnableControls(FALSE);
        }
        ShowWindow(SW_SHOW);
    } else {
        ScreenUnadviseFeature(m_pFeature, m_cookie);
        EnableControls(TRUE);
    }
    return TRUE;
}

HRESULT CHeadphoneVolScreen::OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* screen = static_cast<CHeadphoneVolScreen*>(context);
    if (screen && event == KIVASPI_EVENT_MIXERFX)
        ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_MIXERFX_EVENT, param1, param2);
    return 0;
}

BOOL CHeadphoneVolScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_bShown = TRUE;
    if (!ApplySkin() || !AttachFeature()) return FALSE;
    SetupControls();
    RefreshDial();
    return TRUE;
}

LRESULT CHeadphoneVolScreen::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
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

void CHeadphoneVolScreen::OnDestroy()
{
    CDialog::OnDestroy();
    ReleaseFeature();
    m_theme.Detach();
}

BOOL CHeadphoneVolScreen::ApplySkin()
{
    m_theme.SetEngine(&m_engine);
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    if (m_theme.ApplyTheme(this, kHeadphoneVolumeSkin, language, TRUE)) return TRUE;
    return m_theme.ApplyTheme(this, u"HpVol", language, TRUE);
}

BOOL CHeadphoneVolScreen::AttachFeature()
{
    if (!manager_) return FALSE;
    IKVEndpoint* endpoint = manager_->FindEndpointByType(KSNODETYPE_SPEAKER);
    if (!endpoint) endpoint = manager_->FindEndpointByType(KSNODETYPE_HEADPHONES);
    auto* feature = new CKIVAMixerFx;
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

void CHeadphoneVolScreen::SetupControls()
{
    m_theme.SetLabelTextRes(kLabel, kStringLabel, TRUE);
    m_theme.SetButtonFlag1(kButton, FALSE, TRUE);
    ThmDialCtrlWP dial;
    if (!m_theme.AttachDial(dial, kDial)) return;
    dial.SetMode80(1);
    dial.SetRange(0, 100, FALSE);
}

void CHeadphoneVolScreen::RefreshDial()
{
    if (!m_theme.HasEngine() || !m_pFeature) return;
    DWORD first = 0, second = 0;
    if (FAILED(m_pFeature->CallFeature4x2(kMixerFxHeadphoneA, &first))) first = 0;
    if (FAILED(m_pFeature->CallFeature4x2(kMixerFxHeadphoneB, &second))) second = 0;
    ThmDialCtrlWP dial;
    if (m_theme.AttachDial(dial, kDial)) dial.SetPos(static_cast<int>(first > second ? first : second), FALSE);
}

void CHeadphoneVolScreen::SetVolume(int value)
{
    if (!m_pFeature) return;
    const DWORD volume = static_cast<DWORD>(value);
    if (FAILED(m_pFeature->CallFeature5x2(kMixerFxHeadphoneA, volume))) return;
    m_pFeature->CallFeature5x2(kMixerFxHeadphoneB, volume);
}

LRESULT CHeadphoneVolScreen::OnKnobScroll(WPARAM control, LPARAM recordParam)
{
    const auto* record = reinterpret_cast<const ThmDialRequest*>(recordParam);
    if (!record) return 0;
    if (record->mask & (DIAL_TRACK_START | DIAL_TRACK_DRAG)) m_bFollow = FALSE;
    if (record->mask & DIAL_TRACK_END) m_bFollow = TRUE;
    if (control == kDial) SetVolume(record->position);
    return 0;
}

void CHeadphoneVolScreen::OnToolTipText(NMHDR* header, LRESULT* result)
{
    *result = TRUE;
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
    if (!info) return;
    const UINT id = (info->uFlags & TTF_IDISHWND)
                        ? static_cast<UINT>(::GetDlgCtrlID(reinterpret_cast<HWND>(info->hdr.idFrom)))
                        : static_cast<UINT>(info->hdr.idFrom);
    if (id != kDial) return;
    info->hinst = nullptr;
    ThmDialCtrlWP dial;
    const int position = m_theme.AttachDial(dial, kDial) ? dial.GetPos() : 0;
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", position);
    WideCopyBounded(info->szText, 80, Utf8ToUtf16Lossy(text).c_str());
}

LRESULT CHeadphoneVolScreen::OnVolumeEvent(WPARAM, LPARAM)
{
    if (m_theme.HasEngine() && m_bFollow) RefreshDial();
    return 0;
}

BOOL CHeadphoneVolScreen::ResumeNotify()
{
    if (!m_cookie && m_pFeature) m_cookie = m_pFeature->Advise(OnFeatureNotify, this);
    return m_cookie != 0;
}

void CHeadphoneVolScreen::EnableControls(BOOL hidden)
{
    m_bShown = hidden ? FALSE : TRUE;
    m_engine.EnableControl(hidden ? FALSE : TRUE, kDial, FALSE);
    m_engine.EnableControl(hidden ? FALSE : TRUE, kLabel, FALSE);
    m_engine.Redraw();
}

void CHeadphoneVolScreen::ReleaseFeature()
{
    if (!m_pFeature) return;
    ScreenUnadviseFeature(m_pFeature, m_cookie);
    m_pFeature->Detach();
    delete m_pFeature;
    m_pFeature = nullptr;
}
