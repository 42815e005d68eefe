/*
 * Shows a page with an On and an Off button for the card's CAGC feature and keeps both in step
 * with the card. OnInitDialog applies the theme, attaches the feature and then reads its state.
 * Clicks reach the feature through Switch; changes made elsewhere arrive in OnFeatureNotify and
 * are posted to OnAGCEvent. Without a feature the buttons show Off and are disabled.
 */
#include "console/leisure/volume_levelling_screen.h"

#include "console/framework/console_mgr_base.h"
#include "console/framework/kiva_mixer.h"
#include "platform/mfc/module_state.h"

namespace {

constexpr UINT kRlaTitle = 34050;
constexpr UINT kRlaHeading = 34000;
constexpr UINT kRlaOnButton = 34001;
constexpr UINT kRlaOffButton = 34002;
constexpr UINT kRlaOnLabel = 34004;
constexpr UINT kRlaOffLabel = 34005;

// The feature's event codes: its settings changed as a whole, and its switch (lParam kRlaAgcOn when on).
constexpr WPARAM kRlaAgcRefresh = 0x80000202;
constexpr WPARAM kRlaAgcOnOff = 0x80000100;
constexpr LPARAM kRlaAgcOn = 0x80000101;

}  // namespace

BEGIN_MESSAGE_MAP(CVYRVolumeScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(kRlaOnButton, OnRLAOn)
    ON_COMMAND(kRlaOnLabel, OnRLAOn)
    ON_COMMAND(kRlaOffButton, OnRLAOff)
    ON_COMMAND(kRlaOffLabel, OnRLAOff)
    ON_MESSAGE(WM_SCREEN_AGC_EVENT, OnAGCEvent)
END_MESSAGE_MAP()

CVYRVolumeScreen::CVYRVolumeScreen(CWnd* parent) : CLeisureScreen<25>(parent) {}

CVYRVolumeScreen::~CVYRVolumeScreen() { ReleaseFeature(); }

HRESULT CVYRVolumeScreen::OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context)
{
    // Called from outside MFC's message handling, so the module state is set first. The event is
    // only posted: the controls are then touched in the window's own thread.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* screen = static_cast<CVYRVolumeScreen*>(context);
    if (screen && event == KIVASPI_EVENT_2066) ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_AGC_EVENT, param1, param2);
    return S_OK;
}

BOOL CVYRVolumeScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    m_theme.SetEngine(&m_engine);
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    if (!m_theme.ApplyTheme(this, u"Leisure\\LeiRLA", language, FALSE) && !m_theme.ApplyTheme(this, u"LeiRLA", language, FALSE))
        return FALSE;
    CreateFeature();
    m_theme.SetLabelTextRes(kRlaTitle, 21, TRUE);
    m_theme.SetLabelTextRes(kRlaHeading, 22, TRUE);
    m_theme.SetLabelTextRes(kRlaOnLabel, 23, TRUE);
    m_theme.SetLabelTextRes(kRlaOffLabel, 24, TRUE);
    RefreshControls();
    StartIdleTimer();
    return TRUE;
}

BOOL CVYRVolumeScreen::CreateFeature()
{
    // Held locally until attached, so a refusal frees it and leaves m_pFeature null, which the
    // other methods test for.
    auto feature = std::make_unique<CAGC>();
    if (!ScreenAttachFeature(*feature, manager_, OnFeatureNotify, this, m_cookie)) return FALSE;
    m_pFeature = std::move(feature);
    return TRUE;
}

void CVYRVolumeScreen::ReleaseFeature()
{
    // Detached while the object still exists, then freed. OnDestroy and the destructor both come
    // here, so a second call passes null.
    ScreenReleaseFeature(m_pFeature.get(), m_cookie);
    m_pFeature.reset();
}

void CVYRVolumeScreen::ShowOn(BOOL on)
{
    m_theme.SetButtonCheck(kRlaOnButton, on);
    m_theme.SetButtonCheck(kRlaOffButton, !on);
}

void CVYRVolumeScreen::RefreshControls()
{
    if (!m_theme.HasEngine()) return;
    // Starts at 0, so a page without a feature shows Off.
    DWORD on = 0;
    if (m_pFeature) {
        m_pFeature->CallFeature5(&on);
    } else {
        for (UINT id : {kRlaOnButton, kRlaOffButton, kRlaOnLabel, kRlaOffLabel}) m_engine.EnableControl(FALSE, id, TRUE);
    }
    ShowOn(on != 0);
}

void CVYRVolumeScreen::Switch(BOOL on)
{
    if (!m_pFeature) return;
    if (FAILED(on ? m_pFeature->Enable() : m_pFeature->Disable())) {
        // Refused: a click has toggled its button already, so both show the card's state again.
        DWORD state = 0;
        m_pFeature->CallFeature5(&state);
        ShowOn(state != 0);
        return;
    }
    ShowOn(on);
    RestartIdleTimer();
}

void CVYRVolumeScreen::OnRLAOn() { Switch(TRUE); }

void CVYRVolumeScreen::OnRLAOff() { Switch(FALSE); }

LRESULT CVYRVolumeScreen::OnAGCEvent(WPARAM code, LPARAM value)
{
    if (!m_theme.HasEngine()) return 0;
    // A refresh reads the card again; the switch event carries the new state in its value. Other
    // codes are ignored.
    if (code == kRlaAgcRefresh) RefreshControls();
    else if (code == kRlaAgcOnOff) ShowOn(value == kRlaAgcOn);
    return 0;
}

// TRUE disables, the opposite of what the name suggests; m_controlsEnabled keeps the inverse for
// ShowScreen.
void CVYRVolumeScreen::EnableControls(BOOL disable)
{
    m_controlsEnabled = !disable;
    for (UINT id : {kRlaOnButton, kRlaOffButton, kRlaTitle, kRlaHeading, kRlaOnLabel, kRlaOffLabel}) m_engine.EnableControl(!disable, id, FALSE);
    m_engine.Redraw();
}

BOOL CVYRVolumeScreen::ShowScreen(BOOL show)
{
    return ShowFeatureScreen(this, show, m_controlsEnabled, m_pFeature.get(), m_cookie, OnFeatureNotify, this,
                             [this](BOOL layDown) { EnableControls(layDown); });
}

void CVYRVolumeScreen::OnDestroy()
{
    CDialog::OnDestroy();
    KillTimer(kScreenIdleTimerId);
    // Released while the window is going, without waiting for the destructor, because
    // OnFeatureNotify posts to this window.
    ReleaseFeature();
    m_theme.Detach();
}
