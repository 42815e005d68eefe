/*
 * Ties a themed dialog to two device objects: an upmix list that holds the on/off state and a HOLO
 * element that holds the level. OnInitDialog sets the engine, applies the theme, finds both
 * objects and ends in Refresh, which reads the device and updates the controls. Clicks and slider
 * moves run the other way, from control to device, while OnFeatureEvent rereads the device when it
 * reports a change. m_speakerConfig is shared by these paths: it picks the output button's caption
 * and the screen that button opens. The device objects are released on Uninitialize, on window
 * destruction and in the destructor, so release has to bear repetition.
 */
#include "console/leisure/holo3d_screen.h"

#include <cstdio>
#include <iterator>
#include <utility>

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_advise.h"
#include "console/framework/zon_control_wp.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "platform/base/wide_string.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/module_state.h"

namespace {

constexpr UINT kHoloTitle = 33050;
constexpr UINT kHoloPowerButton = 36002;
constexpr UINT kHoloPowerLabel = 36003;
constexpr UINT kHoloLevelLabel = 36013;
constexpr UINT kHoloLevelArea = 36014;
constexpr UINT kHoloLevelEndLabel = 36015;
constexpr UINT kHoloLevelSlider = 36016;
constexpr UINT kHoloResetButton = 36017;
constexpr UINT kHoloHeadphoneButton = 36018;
constexpr UINT kHoloOutputButton = 36019;
constexpr UINT kHoloHeadphoneLabel = 36020;
constexpr UINT kHoloSpeakerLabel = 36021;
constexpr UINT kHoloLevelNote = 36022;

// Walked by EnableLevelControls. The two buttons that lead to other screens follow the switch
// alone; the other six entries also need a readable level range.
constexpr UINT kHoloLevelControls[] = {kHoloHeadphoneButton, kHoloOutputButton, kHoloResetButton, kHoloLevelLabel, kHoloLevelArea,
                                   kHoloLevelEndLabel, kHoloLevelNote, kHoloLevelSlider};
// The labels 36020 and 36021 are not in this list: their state comes from Refresh, so
// EnableAllControls leaves them as they were.
constexpr UINT kHoloAllControls[] = {kHoloPowerButton, kHoloHeadphoneButton, kHoloOutputButton, kHoloResetButton, kHoloTitle, kHoloPowerLabel,
                                 kHoloLevelLabel, kHoloLevelArea, kHoloLevelEndLabel, kHoloLevelNote, kHoloLevelSlider};
// Control id first, string resource id second.
constexpr std::pair<UINT, UINT> kHoloLabelTexts[] = {{kHoloTitle, 11}, {kHoloPowerLabel, 207}, {kHoloLevelLabel, 63},
                                                 {kHoloLevelEndLabel, 86}, {kHoloLevelNote, 226}};
constexpr UINT kHoloSpeakerText = 109;
constexpr UINT kHoloHeadphoneText = 130;
constexpr UINT kHoloHeadphoneCaption = 233;
constexpr UINT kHoloStereoCaption = 224;
constexpr UINT kHoloSurroundCaption = 225;
// The 3D screen of the output: headphones, stereo speakers, more speakers.
constexpr int kHoloConfigHeadphones = 5;
constexpr int kHoloConfigStereo = 0;

const GUID* const kHolo3DEndpoints[] = {&KSNODETYPE_SPEAKER, &KSNODETYPE_HEADPHONES, &KSNODETYPE_SPDIF_INTERFACE};

// Picks the 3D screen for a speaker configuration: 5 gives the headphone screen, 0 the stereo one,
// and any other value, including the initial 2, the surround one.
UINT Holo3DOutputScreen(int speakerConfig)
{
    if (speakerConfig == kHoloConfigHeadphones) return kScreenHolo3DHeadphone;
    return speakerConfig == kHoloConfigStereo ? kScreen3DVirtualEndpoint : kScreen3DSurroundEndpoint;
}

}  // namespace

BEGIN_MESSAGE_MAP(CVelaHOLO3DScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(kHoloPowerButton, OnPowerButton)
    ON_COMMAND(kHoloPowerLabel, OnPowerLabel)
    ON_COMMAND(kHoloResetButton, OnResetLevel)
    ON_COMMAND(kHoloHeadphoneButton, OnHeadphoneScreenButton)
    ON_COMMAND(kHoloOutputButton, OnOutputScreenButton)
    ON_MESSAGE(WM_ZONSCROLL_B201, OnScrollChanged)
    ON_MESSAGE(WM_ZONSCROLL_B202, OnScrollTracking)
    ON_MESSAGE(WM_SCREEN_FEATURE_EVENT, OnFeatureEvent)
END_MESSAGE_MAP()

CVelaHOLO3DScreen::CVelaHOLO3DScreen(CWnd* parent) : CHolo3DScreenOf<250>(parent) {}

// May run after OnDestroy or Uninitialize has already released the objects, and also covers a
// screen whose window was never created.
CVelaHOLO3DScreen::~CVelaHOLO3DScreen() { ReleaseFeatures(); }

BOOL CVelaHOLO3DScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    m_theme.SetEngine(&m_engine);
    // 1033 is the language id of US English, used when no manager has been set.
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    // The theme comes first and the device search runs only if it succeeds. When either fails, the
    // labels stay unset, Refresh is not reached and no idle timer starts.
    if (!m_theme.ApplyTheme(this, u"Leisure\\LeiHOLO3D", language, FALSE) || !InitFeatures()) return FALSE;
    for (const auto& [id, text] : kHoloLabelTexts) m_theme.SetLabelTextRes(id, text, TRUE);
    m_theme.SetLabelText30Res(kHoloSpeakerLabel, kHoloSpeakerText);
    m_theme.SetLabelText30Res(kHoloHeadphoneLabel, kHoloHeadphoneText);
    Refresh();
    StartIdleTimer();
    return TRUE;
}

void CVelaHOLO3DScreen::OnDestroy()
{
    CDialog::OnDestroy();
    // The window handle is still valid while WM_DESTROY is handled, so the timer can be stopped
    // here. It goes before the device objects and the theme that its screen uses.
    StopIdleTimer();
    ReleaseFeatures();
    m_theme.Detach();
}

// Code 5 carries a new speaker configuration in value; an unchanged one is dropped to spare a full
// reread. Refresh then asks the speaker endpoint itself, so the value given here lasts only where
// there is no such endpoint or its read fails.
void CVelaHOLO3DScreen::OnScreenNotify(UINT code, LPARAM value, LPARAM, LPARAM)
{
    if (code != 5 || value == m_speakerConfig) return;
    m_speakerConfig = static_cast<int>(value);
    Refresh();
}

// One search delivers both objects: the list goes straight into m_pList, while the element passes
// through a local and is moved to the base class, which owns it from then on.
BOOL CVelaHOLO3DScreen::InitFeatures()
{
    ComRef<IKVHOLO3> element;
    if (!FindHolo3DElement(manager_, kHolo3DEndpoints, std::size(kHolo3DEndpoints), m_pList, element)) return FALSE;
    KeepElement(std::move(element));
    return TRUE;
}

void CVelaHOLO3DScreen::ReleaseFeatures()
{
    ReleaseElement();
    m_pList.Reset();
}

// Reports on only for a successful read of exactly 1; a failed read or another value counts as
// off.
BOOL CVelaHOLO3DScreen::ReadState()
{
    if (!m_pList) {
        // Without the list there is nothing to switch, so the switch and its label go dead here.
        // The FALSE that follows makes ShowState disable the level controls as well.
        m_engine.EnableControl(FALSE, kHoloPowerButton, FALSE);
        m_engine.EnableControl(FALSE, kHoloPowerLabel, FALSE);
        return FALSE;
    }
    DWORD state = 0;
    return SUCCEEDED(m_pList->State(&state)) && state == 1;
}

void CVelaHOLO3DScreen::ShowState(BOOL on)
{
    m_theme.SetButtonCheck(kHoloPowerButton, on);
    EnableLevelControls(on);
}

// Rereads the switch, the endpoints, the speaker configuration and the level, and brings the
// controls into line. The configuration has to be read before the captions and flags below, which
// depend on it.
void CVelaHOLO3DScreen::Refresh()
{
    if (!m_theme.HasEngine()) return;
    ShowState(ReadState());
    const BOOL headphones = manager_ && manager_->FindEndpointByType(KSNODETYPE_HEADPHONES);
    IKVEndpoint* speakers = manager_ ? manager_->FindEndpointByType(KSNODETYPE_SPEAKER) : nullptr;
    if (headphones) m_theme.SetButtonCaptionRes(kHoloHeadphoneButton, kHoloHeadphoneCaption);
    if (speakers) {
        int config = 0;
        // A failed read keeps the last known configuration instead of falling back to the 0 in
        // config, which would mean stereo.
        if (GetSpeakerConfig(speakers, &config)) m_speakerConfig = config;
        // Uses the same split as Holo3DOutputScreen, so caption and target agree: 5 gives text
        // 233, 0 gives 224, and 2 gives 225.
        const UINT caption = m_speakerConfig == kHoloConfigHeadphones ? kHoloHeadphoneCaption
                             : m_speakerConfig == kHoloConfigStereo   ? kHoloStereoCaption
                                                                  : kHoloSurroundCaption;
        m_theme.SetButtonCaptionRes(kHoloOutputButton, caption);
    }
    // At configuration 5 the output button already opens the headphone screen, so the separate
    // headphone button's flag is cleared even if a headphone endpoint exists.
    m_theme.SetButtonFlag1(kHoloHeadphoneButton, headphones && m_speakerConfig != kHoloConfigHeadphones, FALSE);
    m_theme.SetButtonFlag1(kHoloOutputButton, speakers != nullptr, FALSE);
    Holo3DLevel level;
    if (ReadHolo3DRange(m_pElement.Get(), &level)) ShowLevelSlider(kHoloLevelSlider, level, TRUE, TRUE);
    // Headphones and speakers together at configuration 0 set both labels; at configuration 5 the
    // headphone label is set and the speaker label cleared.
    m_theme.SetLabelFlag1(kHoloHeadphoneLabel, headphones || m_speakerConfig == kHoloConfigHeadphones, TRUE);
    m_theme.SetLabelFlag1(kHoloSpeakerLabel, speakers && m_speakerConfig != kHoloConfigHeadphones, TRUE);
}

void CVelaHOLO3DScreen::EnableLevelControls(BOOL on)
{
    // A level without a usable range stays out of reach.
    Holo3DLevel level;
    // With the switch off the device is not asked for its range at all.
    const BOOL levelOn = on && ReadHolo3DRange(m_pElement.Get(), &level);
    for (UINT id : kHoloLevelControls) {
        // Going to another screen needs no level, so these two buttons stay usable even when the
        // range cannot be read.
        const BOOL enable = (id == kHoloHeadphoneButton || id == kHoloOutputButton) ? on : levelOn;
        m_engine.EnableControl(enable, id, FALSE);
    }
    m_engine.Redraw();
}

// The parameter is inverted against the name: TRUE disables the controls and FALSE enables them.
void CVelaHOLO3DScreen::EnableAllControls(BOOL disable)
{
    m_controlsEnabled = !disable;
    for (UINT id : kHoloAllControls) m_engine.EnableControl(!disable, id, FALSE);
    m_engine.Redraw();
}

// Takes the button's check as the wanted state, so the check must have changed before this runs. A
// click on the button does that itself; OnPowerLabel does it by hand.
void CVelaHOLO3DScreen::OnPowerButton()
{
    const BOOL on = m_theme.GetButtonCheck(kHoloPowerButton) ? TRUE : FALSE;
    SwitchUpmixList(m_pList.Get(), on);
    EnableLevelControls(on);
    RestartIdleTimer();
}

void CVelaHOLO3DScreen::OnPowerLabel()
{
    m_theme.SetButtonCheck(kHoloPowerButton, m_theme.GetButtonCheck(kHoloPowerButton) ? FALSE : TRUE);
    OnPowerButton();
}

void CVelaHOLO3DScreen::OnResetLevel()
{
    if (!m_pElement) return;
    float minimum = 0.0f, maximum = 0.0f, step = 0.0f, spare = 0.0f;
    m_pElement->Range(&minimum, &maximum, &step, &spare);
    // Level 0.0, slider position 0 and the text 50% stand for the same centre point, so the three
    // must be changed together.
    m_pElement->SetLevel(0.0f);
    ZonScrollBarWP bar;
    if (m_theme.AttachControl(bar, kHoloLevelSlider)) bar.SetPos(0);
    SetLevelSliderText(kHoloLevelSlider, CString(u"50%"), TRUE, TRUE);
    RestartIdleTimer();
}

void CVelaHOLO3DScreen::OnHeadphoneScreenButton() { PostGoToScreen(this, kScreenHolo3DHeadphone); }

void CVelaHOLO3DScreen::OnOutputScreenButton() { PostGoToScreen(this, Holo3DOutputScreen(m_speakerConfig)); }

// The idle timer restarts only when WriteLevelSlider reports success; the tracking handler below
// writes with the opposite flags and leaves the timer alone.
LRESULT CVelaHOLO3DScreen::OnScrollChanged(WPARAM bar, LPARAM)
{
    if (WriteLevelSlider(kHoloLevelSlider, bar, TRUE, FALSE)) RestartIdleTimer();
    return 0;
}

LRESULT CVelaHOLO3DScreen::OnScrollTracking(WPARAM bar, LPARAM)
{
    WriteLevelSlider(kHoloLevelSlider, bar, FALSE, TRUE);
    return 0;
}

LRESULT CVelaHOLO3DScreen::OnFeatureEvent(WPARAM code, LPARAM)
{
    if (!m_theme.HasEngine() || !m_pElement) return 0;
    // The cast drops the upper half of a 64-bit WPARAM, so the 32-bit event codes compare
    // correctly.
    switch (static_cast<ULONG>(code)) {
    case KIVA_P1_ITEM:
        // With a speaker endpoint the configuration is reread before the refresh. With just a
        // digital one the stored configuration stays, and with neither the event has no effect.
        if (IKVEndpoint* speakers = manager_->FindEndpointByType(KSNODETYPE_SPEAKER)) {
            int config = 0;
            if (GetSpeakerConfig(speakers, &config)) m_speakerConfig = config;
            Refresh();
        } else if (manager_->FindEndpointByType(KSNODETYPE_SPDIF_INTERFACE)) {
            Refresh();
        }
        break;
    // Both events touch the on/off state alone, so captions, endpoints and slider position are not
    // reread.
    case KIVA_P1_UPMIX_ONOFF:
    case KIVA_P1_HOLO_STATE: ShowState(ReadState()); break;
    case KIVA_P1_UPMIX_LEVEL: {
        Holo3DLevel level;
        if (ReadHolo3DRange(m_pElement.Get(), &level)) ShowLevelSlider(kHoloLevelSlider, level, FALSE, TRUE);
        break;
    }
    default: break;
    }
    return 0;
}
