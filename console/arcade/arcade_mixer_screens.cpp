/*
 * Implements two mixer dialogs that share one set of control ids, one skin and the microphone
 * section, but take their strips from different base classes. A style table tells each base which
 * controls belong to which strip. On opening, a screen applies the skin, attaches its features,
 * and only then sets labels and fills the controls. Hiding a screen ends the microphone section's
 * registrations, showing it again renews them, and teardown releases the features.
 */
#include "console/arcade/arcade_mixer_screens.h"

#include <iterator>

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/zon_control_wp.h"

namespace arcade {

const WCHAR kArcadeMixerKey[] = u"SOFTWARE\\Tavrin Tech\\Tavrin Arcade Mode Console\\Mixer";

namespace {

constexpr UINT kMixerTitle = 30030;
constexpr UINT kMixerHeading = 30000;
constexpr UINT kChooseTipString = 45;

// The ids run from 30000 to 30031 without 30027. Both style tables pass this list together with
// its length, so an added control has to be entered here as well.
constexpr UINT kMixerScreenControls[] = {30000, 30001, 30002, 30003, 30004, 30005, 30006, 30007, 30008, 30009,
                                         30010, 30011, 30012, 30013, 30014, 30015, 30016, 30017, 30018, 30019,
                                         30020, 30021, 30022, 30023, 30024, 30025, 30026, 30028, 30029, 30030,
                                         30031};

// Read the id rows by column, one column for each strip: the third has slider 30007, name 30003,
// mute 30014, choose button 30019 and options button 30023. A 0 means that the strip has no such
// control, as with the mute of the fifth.
const ClassicMixerStyle kArcadeMixerStyle{
    4,
    {30005, 30006, 30007, 30008, 30026},  // sliders
    {30001, 30002, 30003, 30004, 30025},  // names
    {30012, 30013, 30014, 30015, 0},      // mutes
    {0, 0, 30019, 30020, 30028},          // choose-line buttons
    {0, 0, 30023, 30024, 30029},          // options
    {3, 4},
    {1, 3, 2, 4},
    kArcadeMixerKey,
    11,
    FALSE,
    kMixerScreenControls,
    std::size(kMixerScreenControls),
};

// The ids in the strip rows match those of the classic table, so the same skin layout serves both
// screens.
const TopologyMixerStyle kArcadeTopologyStyle{
    4,
    {30005, 30006, 30007, 30008, 30026},  // sliders
    {30001, 30002, 30003, 30004, 30025},  // names
    {30012, 30013, 30014, 30015, 0},      // mutes
    {0, 0, 30019, 30020, 30028},          // choose a path, the capture endpoint
    {0, 0, 30023, 30024, 30029},          // options
    {2, 3},
    kArcadeMixerKey,
    &kArcadeMixerEventContext,
    FALSE,  // endpoint 0's paths
    FALSE,  // no idle timer
    FALSE,  // strips without a path stay, disabled
    kMixerScreenControls,
    std::size(kMixerScreenControls),
};

// The titles, the microphone section's labels and the choose buttons' tip, as both mixers have them.
void SetMixerLabels(CThemeUtil& theme, CMixerMicSection& mic)
{
    theme.SetLabelTextRes(kMixerHeading, 49, TRUE);
    theme.SetLabelTextRes(kMixerTitle, 50, TRUE);
    mic.SetupLabels();
    CString tip;
    tip.LoadString(kChooseTipString);
    for (UINT id : {30019u, 30020u, 30028u}) theme.SetButtonText30(id, tip);
}

}  // namespace

// Looks for the section under Arcade first and falls back to the one at the top level. FALSE means
// that neither could be applied, and both screens then leave OnInitDialog before attaching any
// feature.
BOOL ApplyArcadeMixerSkin(CThemeUtil& theme, ThemeEngineWP& engine, CWnd* window, CConsoleMgrBase* manager)
{
    theme.SetEngine(&engine);
    const LANGID language = manager ? manager->GetLanguage() : 1033;
    if (theme.ApplyTheme(window, u"Arcade\\ArMixer", language, FALSE)) return TRUE;
    return theme.ApplyTheme(window, u"ArMixer", language, FALSE);
}

BEGIN_MESSAGE_MAP(CMixerScreen, CMicSectionMixer<CClassicMixerScreenBase>)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CMixerScreen::CMixerScreen(CWnd* parent) : CMicSectionMixer(kArcadeMixerStyle, kScreenTemplate, parent) {}

CMixerScreen::~CMixerScreen() { ReleaseFeatures(); }

BOOL CMixerScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    // Set before the first ShowScreen, which then skips Advise; AttachFeatures makes the
    // registrations itself.
    m_controlsEnabled = TRUE;
    if (!ApplyArcadeMixerSkin(m_theme, m_engine, this, manager_)) return FALSE;
    AttachFeatures();
    SetupControls();
    if (m_theme.HasEngine()) {
        InitFaders();
        m_mic.Refresh();
    }
    return TRUE;
}

void CMixerScreen::AttachFeatures()
{
    // On the endpoint model the mixer's lines are not the card's controls: no fader is bound.
    if (!IsCoreAudioPresent()) AttachMixer();
    IKVApi* device = manager_ ? manager_->GetDeviceApi() : nullptr;
    IKVEndpoint* endpoint = manager_ ? manager_->GetEndpoint(0) : nullptr;
    m_mic.Attach(device, endpoint, this);
    // The access interface is requested only when there is a device but no endpoint 0, and it is
    // kept only if the call succeeds and returns an object.
    ComRef<IKVMixerAccess> access;
    if (!endpoint && device && SUCCEEDED(access.Received(device->GetFeature(IID_IKVMixerAccess, access.OutVoid()))) && access)
        m_pAccess = std::move(access);
}

void CMixerScreen::SetupControls()
{
    SetMixerLabels(m_theme, m_mic);
    InitOptionButtons();
}

// The argument of EnableControls means disable, so showing passes FALSE and hiding passes TRUE.
// Hiding does not hide the window here; it ends the registrations and disables the controls.
// Without a window the call does nothing and still returns TRUE.
BOOL CMixerScreen::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        if (!m_controlsEnabled) {
            m_mic.Advise();
            EnableControls(FALSE);
        }
        ShowWindow(SW_SHOW);
    } else {
        m_mic.Unadvise();
        EnableControls(TRUE);
    }
    return TRUE;
}

void CMixerScreen::OnDestroy()
{
    CDialog::OnDestroy();
    ReleaseFeatures();
    m_theme.Detach();
}

void CMixerScreen::ReleaseFeatures()
{
    ReleaseMixer();
    m_mic.Release();
}

BEGIN_MESSAGE_MAP(CMixerTopologyScreen, CMicSectionMixer<CTopologyMixerScreenBase>)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CMixerTopologyScreen::CMixerTopologyScreen(CWnd* parent) : CMicSectionMixer(kArcadeTopologyStyle, kScreenTemplate, parent) {}

CMixerTopologyScreen::~CMixerTopologyScreen() { m_mic.Release(); }

BOOL CMixerTopologyScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    // Marks the screen as active from the start, so a first ShowScreen(TRUE) does not ask the
    // microphone section to register again.
    m_active = TRUE;
    if (!ApplyArcadeMixerSkin(m_theme, m_engine, this, manager_)) return FALSE;
    StartDeviceModel();
    m_mic.Attach(manager_ ? manager_->GetDeviceApi() : nullptr, manager_ ? manager_->GetEndpoint(0) : nullptr, this);
    SetMixerLabels(m_theme, m_mic);
    InitSwitchMenus();
    if (m_theme.HasEngine()) {
        FillStrips();
        // With no capture endpoint the fifth strip has nothing to control, so its name, slider and
        // buttons lose their flag along with the title. Each call passes FALSE for redraw, and one
        // Redraw at the end shows all the changes together.
        if (!CaptureCount()) {
            for (UINT id : {kMixerTitle, 30025u}) m_theme.SetLabelFlag1(id, FALSE, FALSE);
            m_theme.SetScrollBarFlag1(30026, FALSE, FALSE);
            for (UINT id : {30028u, 30029u}) m_theme.SetButtonFlag1(id, FALSE, FALSE);
            m_engine.Redraw();
        }
        m_mic.Refresh();
    }
    return TRUE;
}

// m_active is tested ahead of the base call, so it still describes the screen as it was before
// this request.
BOOL CMixerTopologyScreen::ShowScreen(BOOL show)
{
    if (GetSafeHwnd()) {
        if (!show) m_mic.Unadvise();
        else if (!m_active) m_mic.Advise();
    }
    return CTopologyMixerScreenBase::ShowScreen(show);
}

void CMixerTopologyScreen::Uninitialize()
{
    CTopologyMixerScreenBase::Uninitialize();
    m_mic.Release();
}

// The microphone section goes first, so its callbacks are ended while the window they post to
// still exists. After Uninitialize this second release finds nothing left to do.
void CMixerTopologyScreen::OnDestroy()
{
    m_mic.Release();
    CTopologyMixerScreenBase::OnDestroy();
}

}  // namespace arcade
