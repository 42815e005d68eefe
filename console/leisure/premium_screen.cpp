#include "console/leisure/premium_screen.h"

#include "console/framework/console_mgr_base.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/thm_control_wp.h"
#include "platform/mfc/module_state.h"

namespace {

constexpr UINT kPreTitle = 32050;
constexpr UINT kPreSwitch = 32001;
constexpr UINT kPreSwitchLabel = 32002;
constexpr UINT kPreHeading = 28106;
constexpr UINT kPreLowLabel = 28102;
constexpr UINT kPreHighLabel = 28103;
constexpr UINT kPreAmountSlider = 28104;
constexpr UINT kPreCentreButton = 28105;

}  // namespace

BEGIN_MESSAGE_MAP(CVYRPremiumScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(kPreSwitch, OnEnableCheck)
    ON_COMMAND(kPreCentreButton, OnCentre)
    ON_COMMAND(kPreSwitchLabel, OnEnableLabel)
    ON_MESSAGE(WM_ZONSCROLL_B201, OnAmountChanging)
    ON_MESSAGE(WM_ZONSCROLL_B202, OnAmountChanged)
    ON_MESSAGE(WM_SCREEN_PDP_EVENT, OnFeatureEvent)
END_MESSAGE_MAP()

CVYRPremiumScreen::CVYRPremiumScreen(CWnd* parent) : CLeisureScreen<55>(parent) {}

CVYRPremiumScreen::~CVYRPremiumScreen() { ReleaseFeature(); }

HRESULT CVYRPremiumScreen::OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* screen = static_cast<CVYRPremiumScreen*>(context);
    if (screen && event == KIVASPI_EVENT_ACTIVITY_PDP)
        ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_PDP_EVENT, param1, param2);
    return S_OK;
}

BOOL CVYRPremiumScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    if (!ApplySkin() || !CreateFeature()) return FALSE;
    SetupLabels();
    RefreshControls(TRUE);
    StartIdleTimer();
    return TRUE;
}

BOOL CVYRPremiumScreen::ApplySkin()
{
    m_theme.SetEngine(&m_engine);
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    if (m_theme.ApplyTheme(this, u"Leisure\\LeiPre", language, FALSE)) return TRUE;
    return m_theme.ApplyTheme(this, u"LeiPre", language, FALSE);
}

BOOL CVYRPremiumScreen::CreateFeature()
{
    auto feature = std::make_unique<CKIVAPdp>();
    if (!ScreenAttachFeature(*feature, manager_, OnFeatureNotify, this, m_cookie)) return FALSE;
    m_pFeature = std::move(feature);
    return TRUE;
}

void CVYRPremiumScreen::ReleaseFeature()
{
    ScreenReleaseFeature(m_pFeature.get(), m_cookie);
    m_pFeature.reset();
}

void CVYRPremiumScreen::SetupLabels()
{
    m_theme.SetLabelTextRes(kPreTitle, 77, TRUE);
    m_theme.SetLabelTextRes(kPreHeading, 105, TRUE);
    m_theme.SetLabelTextRes(kPreSwitchLabel, 78, TRUE);
    m_theme.SetLabelTextRes(kPreLowLabel, 107, TRUE);
    m_theme.SetLabelTextRes(kPreHighLabel, 108, TRUE);
}

BOOL CVYRPremiumScreen::ShowState()
{
    DWORD state = 0;
    const BOOL read = SUCCEEDED(m_pFeature->CallFeature5(&state));
    if (!read) m_engine.EnableControl(FALSE, kPreSwitch, FALSE);
    m_theme.SetButtonCheck(kPreSwitch, state != 0);
    EnableAmountControls(state != 0);
    return read;
}

void CVYRPremiumScreen::RefreshControls(BOOL setRange)
{
    if (!m_theme.HasEngine() || !m_pFeature) return;
    if (!ShowState()) return;
    int minimum = 0, maximum = 100, position = 0;
    m_pFeature->GetRange(&minimum, &maximum);
    m_pFeature->GetLevel(&position);
    ZonScrollBarWP bar;
    const CString text = SliderPercentText(position);
    if (m_theme.AttachControl(bar, kPreAmountSlider)) {
        if (setRange) bar.SetRange(minimum, maximum);
        bar.SetPos(position);
        if (setRange) bar.SetStep(5);
        bar.SetValueText(text);
    }
    m_theme.SetButtonText30(kPreAmountSlider, text);
}

LRESULT CVYRPremiumScreen::OnFeatureEvent(WPARAM, LPARAM)
{
    RefreshControls(FALSE);
    return 0;
}

void CVYRPremiumScreen::EnableAmountControls(BOOL on)
{
    for (UINT id : {kPreLowLabel, kPreHighLabel, kPreAmountSlider, kPreCentreButton}) m_engine.EnableControl(on, id, FALSE);
    m_engine.Redraw();
}

void CVYRPremiumScreen::EnableControls(BOOL disable)
{
    m_controlsEnabled = !disable;
    for (UINT id : {kPreSwitch, kPreCentreButton, kPreAmountSlider, kPreTitle, kPreHeading, kPreSwitchLabel, kPreLowLabel, kPreHighLabel})
        m_engine.EnableControl(!disable, id, FALSE);
    m_engine.Redraw();
}

BOOL CVYRPremiumScreen::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        if (!m_controlsEnabled) {
            if (m_pFeature && !m_cookie) m_cookie = m_pFeature->Advise(OnFeatureNotify, this);
            EnableControls(FALSE);
        }
        ShowWindow(SW_SHOW);
    } else {
        ScreenUnadviseFeature(m_pFeature.get(), m_cookie);
        EnableControls(TRUE);
    }
    return TRUE;
}

void CVYRPremiumScreen::OnDestroy()
{
    CDialog::OnDestroy();
    KillTimer(kScreenIdleTimerId);
    ReleaseFeature();
    m_theme.Detach();
}

void CVYRPremiumScreen::OnEnableCheck()
{
    if (!m_pFeature) return;
    const BOOL on = m_theme.GetButtonCheck(kPreSwitch) ? TRUE : FALSE;
    // Refused: the switch shows what the feature holds.
    if (FAILED(m_pFeature->SetEnabled(on))) ShowState();
    else EnableAmountControls(on);
    RestartIdleTimer();
}

void CVYRPremiumScreen::OnEnableLabel()
{
    if (!m_pFeature) return;
    m_theme.SetButtonCheck(kPreSwitch, !m_theme.GetButtonCheck(kPreSwitch));
    OnEnableCheck();
}

void CVYRPremiumScreen::OnCentre()
{
    if (!m_pFeature) return;
    int minimum = 0, maximum = 100;
    m_pFeature->GetRange(&minimum, &maximum);
    const int middle = (minimum + maximum) / 2;
    m_pFeature->SetLevel(middle);
    ZonScrollBarWP bar;
    if (m_theme.AttachControl(bar, kPreAmountSlider)) bar.SetPos(middle);
    m_theme.SetButtonText30(kPreAmountSlider, SliderPercentText(middle));
    RestartIdleTimer();
}

void CVYRPremiumScreen::MoveAmount(WPARAM control, BOOL changing)
{
    ZonScrollBarWP bar;
    if (!m_pFeature || !control || !bar.Attach(reinterpret_cast<IThemeControl*>(control))) return;
    if (bar.GetId() != kPreAmountSlider) return;
    const int position = static_cast<int>(bar.GetPos());
    m_pFeature->SetLevel(position);
    const CString text = SliderPercentText(position);
    if (changing) {
        m_theme.SetButtonText30(kPreAmountSlider, text);
        RestartIdleTimer();
    } else {
        bar.SetValueText(text);
    }
}

LRESULT CVYRPremiumScreen::OnAmountChanging(WPARAM control, LPARAM)
{
    MoveAmount(control, TRUE);
    return 0;
}

LRESULT CVYRPremiumScreen::OnAmountChanged(WPARAM control, LPARAM)
{
    MoveAmount(control, FALSE);
    return 0;
}
