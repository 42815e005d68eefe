/*
 * Runs a themed dialog page that switches an audio enhancement on or off and sets its level.
 * Initialisation applies the skin, creates and subscribes to the feature, then fills labels and
 * controls. User actions write to the feature at once, while the feature's own notifications are
 * posted to the window and answered by reading the state again. The style decides which controls,
 * strings and optional behaviours take part. m_pFeature is null before creation and after release,
 * so the handlers test it before using it.
 */
#include "console/framework/premium_screen.h"

#include "console/framework/console_mgr_base.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/thm_control_wp.h"
#include "platform/mfc/module_state.h"

BEGIN_MESSAGE_MAP(CPremiumScreenBase, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_MESSAGE(WM_ZONSCROLL_B201, OnAmountChanging)
    ON_MESSAGE(WM_ZONSCROLL_B202, OnAmountChanged)
    ON_MESSAGE(WM_SCREEN_PDP_EVENT, OnFeatureEvent)
END_MESSAGE_MAP()

CPremiumScreenBase::CPremiumScreenBase(const PremiumStyle& style, UINT templateId, CWnd* parent)
    : CConsoleControlScreen(templateId, parent), m_style(style)
{}

CPremiumScreenBase::~CPremiumScreenBase() { ReleaseFeature(); }

HRESULT CPremiumScreenBase::OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context)
{
    // The callback enters from outside MFC's message dispatch, so the module state has to be set
    // before MFC code runs.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* screen = static_cast<CPremiumScreenBase*>(context);
    // Posting moves the work to the window's own thread; the controls are not touched here.
    if (screen && event == KIVASPI_EVENT_ACTIVITY_PDP)
        ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_PDP_EVENT, param1, param2);
    return S_OK;
}

BOOL CPremiumScreenBase::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    // Order matters: the labels and controls below need an applied skin, and the refresh reads the
    // feature. If either step fails, the labels, the refresh and the idle timer are skipped.
    if (!ApplySkin() || !CreateFeature()) return FALSE;
    SetupLabels();
    RefreshControls(TRUE);
    if (m_style.idleTimer) StartIdleTimer();
    return TRUE;
}

BOOL CPremiumScreenBase::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Only notification code 0, a button click, yields an id. Other codes become 0, and the id
    // tests below reject 0 so that a style field left at 0 never matches.
    const UINT id = HIWORD(wParam) == 0 ? LOWORD(wParam) : 0;
    if (id && id == m_style.onSwitch) {
        OnEnableCheck();
        return TRUE;
    }
    if (id && id == m_style.onLabel) {
        OnEnableLabel();
        return TRUE;
    }
    if (id && id == m_style.centreButton) {
        OnCentre();
        return TRUE;
    }
    return CConsoleControlScreen::OnCommand(wParam, lParam);
}

IKVEndpoint* CPremiumScreenBase::FeatureEndpoint() { return manager_->GetEndpoint(0); }

BOOL CPremiumScreenBase::ApplySkin()
{
    m_theme.SetEngine(&m_engine);
    // Without a manager the skin is applied in US English (1033).
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    if (m_theme.ApplyTheme(this, m_style.section, language, FALSE)) return TRUE;
    return m_theme.ApplyTheme(this, m_style.fallbackSection, language, FALSE);
}

BOOL CPremiumScreenBase::CreateFeature()
{
    if (!manager_) return FALSE;
    auto feature = std::make_unique<CKIVAPdp>();
    if (!feature->Init(m_style.withDevice ? manager_->GetDeviceApi() : nullptr, FeatureEndpoint())) return FALSE;
    // A cookie of 0 means the subscription failed. The feature is then detached and dropped, so
    // m_pFeature only ever holds one that was subscribed.
    m_cookie = feature->Advise(OnFeatureNotify, this);
    if (!m_cookie) {
        feature->Detach();
        return FALSE;
    }
    m_pFeature = std::move(feature);
    return TRUE;
}

void CPremiumScreenBase::ReleaseFeature()
{
    // The subscription ends while the feature still exists, then the feature is detached and
    // destroyed. Uninitialize, OnDestroy and the destructor all come here, so a repeated call must
    // cope with a null feature.
    ScreenUnadviseFeature(m_pFeature.get(), m_cookie);
    if (m_pFeature) m_pFeature->Detach();
    m_pFeature.reset();
}

void CPremiumScreenBase::SetupLabels()
{
    if (m_style.title) m_theme.SetLabelTextRes(m_style.title, m_style.titleText, TRUE);
    if (m_style.heading) m_theme.SetLabelTextRes(m_style.heading, m_style.headingText, TRUE);
    m_theme.SetLabelTextRes(m_style.onLabel, m_style.onText, TRUE);
    m_theme.SetLabelTextRes(m_style.lowLabel, m_style.lowText, TRUE);
    m_theme.SetLabelTextRes(m_style.highLabel, m_style.highText, TRUE);
}

// Callers must have checked m_pFeature, which is used here without a test. A failed read counts as
// state 0, so the switch is shown unchecked and the amount group is disabled.
BOOL CPremiumScreenBase::ShowState(DWORD* state)
{
    *state = 0;
    const BOOL read = SUCCEEDED(m_pFeature->CallFeature5(state));
    if (!read) {
        *state = 0;
        m_engine.EnableControl(FALSE, m_style.onSwitch, FALSE);
    }
    m_theme.SetButtonCheck(m_style.onSwitch, *state != 0);
    EnableAmountControls(*state != 0);
    return read;
}

void CPremiumScreenBase::RefreshControls(BOOL setRange)
{
    // A posted notification can still arrive after the feature was released; this test makes it
    // harmless.
    if (!m_theme.HasEngine() || !m_pFeature) return;
    DWORD state = 0;
    if (!ShowState(&state)) return;
    // The results of the two reads are not checked, so these values are what the slider gets if a
    // call writes nothing.
    int minimum = 0, maximum = 100, position = 0;
    m_pFeature->GetRange(&minimum, &maximum);
    m_pFeature->GetLevel(&position);
    ZonScrollBarWP bar;
    const CString text = SliderPercentText(position);
    if (m_theme.AttachControl(bar, m_style.amountSlider)) {
        // Range and step are set only when the dialog opens. Later notifications move the position
        // and renew the texts.
        if (setRange) bar.SetRange(minimum, maximum);
        bar.SetPos(position);
        if (setRange) bar.SetStep(5);
        bar.SetValueText(text);
    }
    m_theme.SetButtonText30(m_style.amountSlider, text);
}

LRESULT CPremiumScreenBase::OnFeatureEvent(WPARAM, LPARAM)
{
    // The message parameters are ignored: the feature is read afresh, so several queued
    // notifications all end in its current state.
    RefreshControls(FALSE);
    return 0;
}

void CPremiumScreenBase::EnableAmountControls(BOOL on)
{
    for (UINT id : {m_style.lowLabel, m_style.highLabel, m_style.amountSlider, m_style.centreButton})
        m_engine.EnableControl(on, id, FALSE);
    m_engine.Redraw();
}

void CPremiumScreenBase::EnableControls(BOOL disable)
{
    // The argument is inverted, TRUE disables. The flag is remembered because ShowScreen hands it
    // on.
    m_controlsEnabled = !disable;
    for (UINT id : {m_style.onSwitch, m_style.centreButton, m_style.amountSlider, m_style.title, m_style.heading,
                    m_style.onLabel, m_style.lowLabel, m_style.highLabel})
        if (id) m_engine.EnableControl(!disable, id, FALSE);
    m_engine.Redraw();
}

BOOL CPremiumScreenBase::ShowScreen(BOOL show)
{
    // The lambda lets the shared show/hide helper disable or enable this page's controls; its
    // argument has the same sense as EnableControls, TRUE to disable.
    return ShowFeatureScreen(this, show, m_controlsEnabled, m_pFeature.get(), m_cookie, OnFeatureNotify, this,
                             [this](BOOL layDown) { EnableControls(layDown); });
}

void CPremiumScreenBase::OnDestroy()
{
    CDialog::OnDestroy();
    KillTimer(kScreenIdleTimerId);
    // Ends the subscription whose callback posts to this window, before the theme is detached.
    ReleaseFeature();
    m_theme.Detach();
}

void CPremiumScreenBase::UserActed()
{
    if (m_style.idleTimer) RestartIdleTimer();
}

void CPremiumScreenBase::OnEnableCheck()
{
    if (!m_pFeature) return;
    // The theme button has already changed its check when the click arrives, so its new check is
    // the wanted state.
    m_pFeature->SetEnabled(m_theme.GetButtonCheck(m_style.onSwitch) ? TRUE : FALSE);
    // The switch, the amount group and the main window show what the feature holds afterwards: a refused
    // switch is not shown as made.
    DWORD state = 0;
    ShowState(&state);
    CWnd* parent = GetParent();
    CWnd* main = parent ? parent->GetParent() : nullptr;
    // The value posted is the state read back, not the one asked for. After a failed read it is 0.
    if (m_style.switchMessage && main) ::PostMessageW(main->GetSafeHwnd(), m_style.switchMessage, state != 0, 0);
    UserActed();
}

void CPremiumScreenBase::OnEnableLabel()
{
    if (!m_pFeature) return;
    // A click on the label does not change the switch itself, so it is flipped first;
    // OnEnableCheck then reads it as if the switch had been clicked.
    m_theme.SetButtonCheck(m_style.onSwitch, !m_theme.GetButtonCheck(m_style.onSwitch));
    OnEnableCheck();
}

void CPremiumScreenBase::OnCentre()
{
    if (!m_pFeature) return;
    int minimum = 0, maximum = 100;
    m_pFeature->GetRange(&minimum, &maximum);
    // Integer division drops the half: a range of 0 to 100 gives 50, and 10 to 95 gives 52.
    const int middle = (minimum + maximum) / 2;
    m_pFeature->SetLevel(middle);
    ZonScrollBarWP bar;
    const CString text = SliderPercentText(middle);
    if (m_theme.AttachControl(bar, m_style.amountSlider)) {
        bar.SetPos(middle);
        if (m_style.centreValueText) bar.SetValueText(text);
    }
    m_theme.SetButtonText30(m_style.amountSlider, text);
    UserActed();
}

// Shared by both slider messages, whose WPARAM carries the theme control's interface pointer. The
// level is written during the drag as well as at its end, so the effect follows the slider.
void CPremiumScreenBase::MoveAmount(WPARAM control, BOOL changing)
{
    ZonScrollBarWP bar;
    if (!m_pFeature || !control || !bar.Attach(reinterpret_cast<IThemeControl*>(control))) return;
    // The messages carry whichever scroll bar moved; bars other than the amount slider are
    // ignored.
    if (bar.GetId() != m_style.amountSlider) return;
    const int position = static_cast<int>(bar.GetPos());
    m_pFeature->SetLevel(position);
    const CString text = SliderPercentText(position);
    // While moving, the button text follows and the idle timer restarts. The final message writes
    // only the slider's own value text.
    if (changing) {
        m_theme.SetButtonText30(m_style.amountSlider, text);
        UserActed();
    } else {
        bar.SetValueText(text);
    }
}

LRESULT CPremiumScreenBase::OnAmountChanging(WPARAM control, LPARAM)
{
    MoveAmount(control, TRUE);
    return 0;
}

LRESULT CPremiumScreenBase::OnAmountChanged(WPARAM control, LPARAM)
{
    MoveAmount(control, FALSE);
    return 0;
}
