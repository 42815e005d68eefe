/*
 * Drives the 3D settings screen (250) and the surround screen (257) on one shared base. The base
 * applies the skin, finds the upmix list and the HOLO element on endpoint 0, and posts requests to
 * change screens to the main window. Screen 250 keeps both objects: its switch works through the
 * list and its level through the element, while 257 needs just the element. User actions write to
 * these objects, and feature events make the screens read the state again. Both Refresh methods
 * depend on the skin and the element having been set up first, and disable everything when there
 * is no element.
 */
#include "console/arcade/arcade_holo3d_screens.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "console/arcade/arcade_3d_demo.h"
#include "console/arcade/arcade_mode_wnd.h"
#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_advise.h"
#include "console/framework/zon_control_wp.h"
#include "platform/ks/ks_guids.h"

namespace arcade {

namespace {

// The settings screen (250).
constexpr UINT kEpHoloSwitch = 33000;
constexpr UINT kEpHoloSwitchLabel = 33008;
constexpr UINT kEpHoloLevelHeading = 33012;
constexpr UINT kEpHoloLevelSlider = 33013;
constexpr UINT kEpHoloLevelArea = 33014;
constexpr UINT kEpHoloLevelLow = 33015;
constexpr UINT kEpHoloResetButton = 33016;
constexpr UINT kEpHoloHeadphoneButton = 33017;
constexpr UINT kEpHoloOutputButton = 33018;
constexpr UINT kEpHoloSurroundButton = 33019;
constexpr UINT kEpHoloLevelHigh = 33020;
constexpr UINT kEpHoloLevelNote = 33021;
constexpr UINT kEpHoloSpeakerNote = 33022;

// Enabled and disabled together with the switch. The switch and its label are left out, or the
// user could not turn the feature on again.
constexpr UINT kEpHoloLevelGroup[] = {kEpHoloHeadphoneButton, kEpHoloOutputButton, kEpHoloSurroundButton, kEpHoloResetButton,
                                    kEpHoloLevelHeading,    kEpHoloLevelArea,    kEpHoloLevelLow,       kEpHoloLevelHigh,
                                    kEpHoloLevelNote,       kEpHoloSpeakerNote,  kEpHoloLevelSlider};
// What a level that cannot be set keeps out of reach.
constexpr UINT kEpHoloLevelSetters[] = {kEpHoloResetButton, kEpHoloLevelSlider};
// The part of the level group whose visibility follows the level. The slider is missing because it
// needs the scroll bar call, and the three screen buttons because Refresh decides on them
// separately.
constexpr UINT kEpHoloShownLevelGroup[] = {kEpHoloResetButton, kEpHoloLevelHeading, kEpHoloLevelArea, kEpHoloLevelLow,
                                         kEpHoloLevelHigh,   kEpHoloLevelNote,    kEpHoloSpeakerNote};
constexpr UINT kEpHoloAllControls[] = {kEpHoloSwitch,      kEpHoloHeadphoneButton, kEpHoloOutputButton, kEpHoloSurroundButton,
                                     kEpHoloResetButton, kEpHoloSwitchLabel,     kEpHoloLevelHeading, kEpHoloLevelArea,
                                     kEpHoloLevelLow,    kEpHoloLevelHigh,       kEpHoloLevelNote,    kEpHoloSpeakerNote,
                                     kEpHoloLevelSlider};
// Pairs of control id and string id. The two notes are set apart from these, through
// SetLabelText30Res.
constexpr std::pair<UINT, UINT> kHoloLabelTexts[] = {
    {kEpHoloSwitchLabel, 107}, {kEpHoloLevelHeading, 30}, {kEpHoloLevelLow, 51}, {kEpHoloLevelHigh, 9}};
constexpr UINT kEpHoloLevelNoteText = 112;
constexpr UINT kEpHoloSpeakerNoteText = 5;
constexpr UINT kEpHoloStereoCaption = 125;
constexpr UINT kEpHoloSurroundCaption = 126;
constexpr UINT kEpHoloHeadphoneCaption = 128;

// The surround screen (257).
constexpr UINT kEpSurroundTitle = 33003;
constexpr UINT kEpSurroundFirstLabel = 33004;
constexpr UINT kEpSurroundFirstButton = 33005;
constexpr UINT kEpSurroundSecondLabel = 33006;
constexpr UINT kEpSurroundSecondButton = 33007;
constexpr UINT kEpSurroundFrame = 33051;
constexpr UINT kEpSurroundBackButton = 34010;

constexpr UINT kEpSurroundSettings[] = {kEpSurroundFirstLabel, kEpSurroundSecondLabel, kEpSurroundFirstButton, kEpSurroundSecondButton};
constexpr UINT kEpSurroundAllControls[] = {kEpSurroundFirstButton, kEpSurroundSecondButton, kEpSurroundBackButton, kEpSurroundTitle,
                                         kEpSurroundFirstLabel,  kEpSurroundSecondLabel,  kEpSurroundFrame};
constexpr std::pair<UINT, UINT> kSurroundLabelTexts[] = {
    {kEpSurroundTitle, 29}, {kEpSurroundFirstLabel, 31}, {kEpSurroundSecondLabel, 47}};
// The first surround setting's two device values, with the menu command and string each shows.
constexpr DWORD kEpSurroundFirstWide = 4;
constexpr DWORD kEpSurroundFirstNarrow = 2;
constexpr UINT kEpSurroundWideCommand = 4;
constexpr UINT kEpSurroundNarrowCommand = 3;
constexpr UINT kEpSurroundWideText = 33;
constexpr UINT kEpSurroundNarrowText = 32;

// Speaker configurations as the manager numbers them.
constexpr int kEpConfigStereo = 0;
constexpr int kEpConfigQuad = 1;
constexpr int kEpConfigHeadphones = 5;
constexpr int kEpConfigSide4 = 7;
// Matches no configuration tested here, so EpRefreshesSurround answers false for it.
constexpr int kEpConfigUnread = 0xFFFF;

constexpr UINT kEpScreenHeadphoneEndpoint = 255;
constexpr UINT kEpScreenVirtualEndpoint = 256;
constexpr UINT kEpScreenSurroundEndpoint = 257;
constexpr UINT kEpScreenHoloSettings = 250;

// The 3D screen of the speakers at this configuration, and its button's caption.
UINT EpOutputScreen(int config)
{
    // Quad speakers go to the virtual screen although they are more than two. Examples: 0, 1 and 7
    // give 256, 5 gives 255, and 2 or an unknown number gives 257.
    if (config == kEpConfigStereo || config == kEpConfigQuad || config == kEpConfigSide4) return kEpScreenVirtualEndpoint;
    return config == kEpConfigHeadphones ? kEpScreenHeadphoneEndpoint : kEpScreenSurroundEndpoint;
}

UINT EpOutputCaption(int config)
{
    // Derived from the screen and not from the configuration, so the caption and the button's
    // target cannot drift apart: 7 gives screen 256 and so caption 125.
    switch (EpOutputScreen(config)) {
    case kEpScreenVirtualEndpoint: return kEpHoloStereoCaption;
    case kEpScreenHeadphoneEndpoint: return kEpHoloHeadphoneCaption;
    default: return kEpHoloSurroundCaption;
    }
}

// The surround screen serves these configurations (7.1 among the others it leaves).
bool EpRefreshesSurround(int config)
{
    // 1 and 7 are listed although EpOutputScreen sends them to 256, because the surround button
    // opens 257 for them as well. Stereo (0), headphones (5) and an unread configuration give
    // false.
    switch (config) {
    case 1: case 2: case 3: case 7: case 8: case 9: return true;
    default: return false;
    }
}

}  // namespace

BOOL CArcadeHolo3DBase::ApplySkin(LPCWSTR section)
{
    m_theme.SetEngine(&m_engine);
    // 1033 is US English, used when the screen has no manager to ask.
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    return m_theme.ApplyTheme(this, section, language, FALSE);
}

// Returns whether the walk succeeded. The element goes to the base through KeepElement, and the
// list goes to the caller if one is asked for, even when the walk failed and it may be empty.
BOOL CArcadeHolo3DBase::FindElement(ComRef<IKVUpmixList>* list)
{
    ComRef<IKVUpmixList> found;
    ComRef<IKVHOLO3> element;
    const BOOL walked = manager_ && FindHolo3DElementOn(manager_->GetEndpoint(0), found, element);
    KeepElement(std::move(element));
    if (list) *list = std::move(found);
    else found.Reset();
    return walked;
}

void CArcadeHolo3DBase::PostGoToScreen(UINT target)
{
    CWnd* parent = GetParent();
    CWnd* main = parent ? parent->GetParent() : nullptr;
    // The target travels in wParam and this screen's own id in lParam. Posting lets the button
    // handler return before the main window changes screens.
    if (main) ::PostMessageW(main->GetSafeHwnd(), WM_ARCADE_GOTOSCREEN, target, GetScreenId());
}

// ---- 250: the 3D settings screen ----

BEGIN_MESSAGE_MAP(CVelaHOLO3DScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(kEpHoloSwitch, OnSwitch)
    ON_COMMAND(kEpHoloHeadphoneButton, OnHeadphoneButton)
    ON_COMMAND(kEpHoloOutputButton, OnOutputButton)
    ON_COMMAND(kEpHoloSurroundButton, OnSurroundButton)
    ON_COMMAND(kEpHoloResetButton, OnResetLevel)
    ON_COMMAND(kEpHoloSwitchLabel, OnSwitchLabel)
    ON_MESSAGE(WM_ZONSCROLL_B201, OnScrollChanged)
    ON_MESSAGE(WM_ZONSCROLL_B202, OnScrollTracking)
    ON_MESSAGE(WM_SCREEN_FEATURE_EVENT, OnFeatureEvent)
END_MESSAGE_MAP()

CVelaHOLO3DScreen::~CVelaHOLO3DScreen() { ReleaseFeatures(); }

BOOL CVelaHOLO3DScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    // Either failure ends the setup before any label is set, unlike screen 257, which goes on and
    // shows itself disabled. The skin comes first; without it the element is not searched for.
    if (!ApplySkin(u"Arcade\\ArPN4") || !FindElement(&m_pList)) return FALSE;
    for (const auto& [id, text] : kHoloLabelTexts) m_theme.SetLabelTextRes(id, text, TRUE);
    m_theme.SetLabelText30Res(kEpHoloLevelNote, kEpHoloLevelNoteText);
    m_theme.SetLabelText30Res(kEpHoloSpeakerNote, kEpHoloSpeakerNoteText);
    Refresh();
    return TRUE;
}

void CVelaHOLO3DScreen::OnDestroy()
{
    CDialog::OnDestroy();
    ReleaseFeatures();
    m_theme.Detach();
}

// Called from both OnDestroy and the destructor, so it has to bear a second call with nothing left
// to release.
void CVelaHOLO3DScreen::ReleaseFeatures()
{
    ReleaseElement();
    m_pList.Reset();
}

// The switch's state comes from the list, not from the element's two states. A missing list, a
// failed read or a value other than 1 counts as off.
BOOL CVelaHOLO3DScreen::ReadOn()
{
    DWORD state = 0;
    return m_pList && SUCCEEDED(m_pList->State(&state)) && state == 1;
}

void CVelaHOLO3DScreen::EnableLevelGroup(BOOL on)
{
    // A range with both ends on one position cannot be shown as a share: its slider stays out of reach.
    Holo3DLevel level;
    // The range is read only while the feature is on. With on TRUE and no usable range, the
    // headings and screen buttons are enabled but the slider and the reset button are not.
    const BOOL settable = on && ReadHolo3DRange(m_pElement.Get(), &level);
    for (UINT id : kEpHoloLevelGroup) {
        const bool setter = std::find(std::begin(kEpHoloLevelSetters), std::end(kEpHoloLevelSetters), id) != std::end(kEpHoloLevelSetters);
        m_engine.EnableControl(setter ? settable : on, id, FALSE);
    }
    m_engine.Redraw();
}

void CVelaHOLO3DScreen::ShowLevelGroup(BOOL show)
{
    for (UINT id : kEpHoloShownLevelGroup) {
        // The theme has a separate call for buttons, labels and scroll bars, so an id added to the
        // group must be of the kind this branch expects.
        if (id == kEpHoloResetButton) m_theme.SetButtonFlag1(id, show, FALSE);
        else m_theme.SetLabelFlag1(id, show, FALSE);
    }
    m_theme.SetScrollBarFlag1(kEpHoloLevelSlider, show, FALSE);
    m_engine.Redraw();
}

// Run this after ShowLevelGroup, which shows both notes: it hides the level note and leaves the
// speaker note to the configuration. With speakers TRUE, configuration 1 or 2 shows it, and 0 or 5
// hides it.
void CVelaHOLO3DScreen::ShowSpeakerNote(BOOL speakers)
{
    m_theme.SetLabelFlag1(kEpHoloLevelNote, FALSE, FALSE);
    m_theme.SetLabelFlag1(kEpHoloSpeakerNote,
                          speakers && m_speakerConfig != kEpConfigHeadphones && m_speakerConfig != kEpConfigStereo, TRUE);
}

void CVelaHOLO3DScreen::ShowLevelGroupByFlagB()
{
    DWORD flag = 0;
    // What counts is that the read succeeds; the value in flag is not used.
    const BOOL readable = m_pElement && SUCCEEDED(m_pElement->GetStateB(&flag));
    ShowLevelGroup(readable);
    if (readable) ShowSpeakerNote(TRUE);
}

// The path for events: the check is set from the state just read. OnSwitch does the same without
// setting the check, which the user has already changed.
void CVelaHOLO3DScreen::ShowOn(BOOL on)
{
    m_theme.SetButtonCheck(kEpHoloSwitch, on);
    EnableLevelGroup(on);
    ShowLevelGroupByFlagB();
}

void CVelaHOLO3DScreen::Refresh()
{
    if (!m_theme.HasEngine()) return;
    if (!m_pElement) {
        EnableAllControls(TRUE);
        return;
    }
    DWORD flagA = 0, flagB = 0;
    // The values are not used. That both can be read is what makes the surround button visible
    // further down.
    const BOOL flagsRead = SUCCEEDED(m_pElement->GetStateA(&flagA)) && SUCCEEDED(m_pElement->GetStateB(&flagB));
    const BOOL on = ReadOn();
    m_theme.SetButtonCheck(kEpHoloSwitch, on);
    EnableLevelGroup(on);

    // manager_ is used without a test because FindElement looks for an element only when there is
    // a manager, and the element was tested above.
    IKVEndpoint* headphones = manager_->FindEndpointByType(KSNODETYPE_HEADPHONES);
    IKVEndpoint* speakers = manager_->FindEndpointByType(KSNODETYPE_SPEAKER);
    if (headphones) m_theme.SetButtonCaptionRes(kEpHoloHeadphoneButton, kEpHoloHeadphoneCaption);
    if (speakers) {
        int config = 0;
        // A failed read keeps the configuration from before. OnOutputButton uses the same member
        // later, so its target agrees with the caption set here.
        if (GetSpeakerConfig(speakers, &config)) m_speakerConfig = config;
        m_theme.SetButtonCaptionRes(kEpHoloOutputButton, EpOutputCaption(m_speakerConfig));
        // For these two the output button leads to 256, so the surround button is the way to 257
        // and needs its caption.
        if (m_speakerConfig == kEpConfigQuad || m_speakerConfig == kEpConfigSide4)
            m_theme.SetButtonCaptionRes(kEpHoloSurroundButton, kEpHoloSurroundCaption);
    }
    m_theme.SetButtonFlag1(kEpHoloHeadphoneButton, headphones != nullptr, FALSE);
    m_theme.SetButtonFlag1(kEpHoloOutputButton, speakers != nullptr, FALSE);
    m_theme.SetButtonFlag1(kEpHoloSurroundButton, flagsRead, FALSE);

    Holo3DLevel level;
    // The range alone is not enough here; the current level must have been read too, or there is
    // no position to show and the group is hidden.
    const BOOL readable = ReadHolo3DRange(m_pElement.Get(), &level) && level.levelRead;
    if (readable) ShowLevelSlider(kEpHoloLevelSlider, level, TRUE, FALSE);
    ShowLevelGroup(readable);
    // Has to follow ShowLevelGroup, which has just made both notes visible.
    if (readable) ShowSpeakerNote(speakers != nullptr);
}

// TRUE disables. This covers the switch and its label as well, which EnableLevelGroup leaves
// alone.
void CVelaHOLO3DScreen::EnableAllControls(BOOL disable)
{
    m_controlsEnabled = !disable;
    for (UINT id : kEpHoloAllControls) m_engine.EnableControl(!disable, id, FALSE);
    m_engine.Redraw();
}

void CVelaHOLO3DScreen::OnSwitch()
{
    // Expects the check to hold the new state already; the list is then switched to match it.
    const BOOL on = m_theme.GetButtonCheck(kEpHoloSwitch) ? TRUE : FALSE;
    SwitchUpmixList(m_pList.Get(), on);
    EnableLevelGroup(on);
    ShowLevelGroupByFlagB();
}

void CVelaHOLO3DScreen::OnSwitchLabel()
{
    // A click on the label does not change the check, so it is flipped here before OnSwitch reads
    // it.
    m_theme.SetButtonCheck(kEpHoloSwitch, m_theme.GetButtonCheck(kEpHoloSwitch) ? FALSE : TRUE);
    OnSwitch();
}

void CVelaHOLO3DScreen::OnResetLevel()
{
    Holo3DLevel level;
    // Without a range there is nothing to work the shown percentage out from, so neither the level
    // nor the slider is changed.
    if (!ReadHolo3DRange(m_pElement.Get(), &level)) return;
    m_pElement->SetLevel(0.0f);
    ZonScrollBarWP bar;
    // The level, the slider's position and its text are three separate things, and each has to be
    // reset.
    if (m_theme.AttachControl(bar, kEpHoloLevelSlider)) bar.SetPos(0);
    // The share position 0 has in the range the element gives, which is not the middle of every range.
    SetLevelSliderText(kEpHoloLevelSlider, Holo3DPercentText(level, 0), TRUE, TRUE);
}

void CVelaHOLO3DScreen::OnHeadphoneButton() { PostGoToScreen(kEpScreenHeadphoneEndpoint); }

void CVelaHOLO3DScreen::OnOutputButton() { PostGoToScreen(EpOutputScreen(m_speakerConfig)); }

void CVelaHOLO3DScreen::OnSurroundButton() { PostGoToScreen(kEpScreenSurroundEndpoint); }

LRESULT CVelaHOLO3DScreen::OnScrollChanged(WPARAM bar, LPARAM)
{
    // Same call as in OnScrollTracking with the last two flags exchanged; keep the two handlers in
    // step when changing either.
    WriteLevelSlider(kEpHoloLevelSlider, bar, TRUE, FALSE);
    return 0;
}

LRESULT CVelaHOLO3DScreen::OnScrollTracking(WPARAM bar, LPARAM)
{
    WriteLevelSlider(kEpHoloLevelSlider, bar, FALSE, TRUE);
    return 0;
}

LRESULT CVelaHOLO3DScreen::OnFeatureEvent(WPARAM code, LPARAM)
{
    if (!m_theme.HasEngine() || !m_pElement) return 0;
    switch (static_cast<ULONG>(code)) {
    // May bring another speaker configuration, and with it other captions, targets and notes, so
    // everything is read again.
    case KIVA_P1_ITEM: Refresh(); break;
    case KIVA_P1_UPMIX_ONOFF:
    // Both events end in the same re-read of the list's state; the event's own argument is not
    // used.
    case KIVA_P1_HOLO_STATE: ShowOn(ReadOn()); break;
    case KIVA_P1_UPMIX_LEVEL: {
        Holo3DLevel level;
        if (ReadHolo3DRange(m_pElement.Get(), &level)) ShowLevelSlider(kEpHoloLevelSlider, level, FALSE, TRUE);
        break;
    }
    default: break;
    }
    return 0;
}

// ---- 257: the 3D surround endpoint screen ----

BEGIN_MESSAGE_MAP(CVela3DSurroundEndpointScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(kEpSurroundFirstButton, OnFirstSetting)
    ON_COMMAND(kEpSurroundSecondButton, OnSecondSetting)
    ON_COMMAND(kEpSurroundBackButton, OnBack)
    ON_MESSAGE(WM_SCREEN_FEATURE_EVENT, OnFeatureEvent)
END_MESSAGE_MAP()

BOOL CVela3DSurroundEndpointScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    // A failure here does not stop the setup: the labels are still set, and Refresh disables the
    // controls if there is no element.
    if (ApplySkin(u"Arcade\\ArPN5")) FindElement(nullptr);
    for (const auto& [id, text] : kSurroundLabelTexts) m_theme.SetLabelTextRes(id, text, TRUE);
    Refresh();
    return TRUE;
}

void CVela3DSurroundEndpointScreen::OnDestroy()
{
    CDialog::OnDestroy();
    ReleaseElement();
    m_theme.Detach();
}

// Covers the two settings and their labels. The back button is not among them, so the user can
// leave while the feature is off.
void CVela3DSurroundEndpointScreen::EnableSettings(BOOL on)
{
    for (UINT id : kEpSurroundSettings) m_engine.EnableControl(on, id, FALSE);
    m_engine.Redraw();
}

void CVela3DSurroundEndpointScreen::ShowFirstSetting()
{
    DWORD value = 0;
    if (!m_pElement || FAILED(m_pElement->GetMode(&value))) return;
    // Any value other than 4 is shown as narrow. Value 4 gives string 33 and command 4; value 2
    // gives string 32 and command 3.
    const bool wide = value == kEpSurroundFirstWide;
    m_first.Init(&m_engine, kEpSurroundFirstButton, TRUE);
    m_first.SetCaptionRes(wide ? kEpSurroundWideText : kEpSurroundNarrowText);
    m_first.SetSelection(static_cast<int>(wide ? kEpSurroundWideCommand : kEpSurroundNarrowCommand));
}

void CVela3DSurroundEndpointScreen::ShowSecondSetting()
{
    DWORD value = 0;
    if (m_pElement && SUCCEEDED(m_pElement->GetSetting3(&value)))
        ShowThreeDValue(m_second, &m_engine, kEpSurroundSecondButton, value);
}

void CVela3DSurroundEndpointScreen::Refresh()
{
    if (!m_theme.HasEngine()) return;
    if (!m_pElement) {
        EnableAllControls(TRUE);
        return;
    }
    DWORD state = 0;
    // With the state unreadable, the buttons keep the captions they had and are disabled.
    if (FAILED(m_pElement->GetStateB(&state))) {
        EnableSettings(FALSE);
        return;
    }
    // The values are shown even while the feature is off; just the enabling depends on the state
    // being 1.
    ShowFirstSetting();
    ShowSecondSetting();
    EnableSettings(state == 1);
}

void CVela3DSurroundEndpointScreen::EnableAllControls(BOOL disable)
{
    m_controlsEnabled = !disable;
    for (UINT id : kEpSurroundAllControls) m_engine.EnableControl(!disable, id, FALSE);
    m_engine.Redraw();
}

void CVela3DSurroundEndpointScreen::OnFirstSetting()
{
    const int chosen = ChooseHoloMode(this, m_first);
    // Turns the menu command back into the device value: command 4 gives 4 - 1 = 3 and writes 4,
    // command 3 gives 2 and writes 2. Here 0 means nothing was chosen, unlike the second setting,
    // where 0 is a value and a negative number means none.
    if (chosen && m_pElement) m_pElement->SetMode(chosen - 1 == 3 ? kEpSurroundFirstWide : kEpSurroundFirstNarrow);
}

void CVela3DSurroundEndpointScreen::OnSecondSetting()
{
    const int chosen = ChooseThreeDValue(this, m_second);
    // The choice goes through MapValue01Else2 before it is written, whereas the demonstration
    // screens write the chosen number directly.
    if (chosen >= 0 && m_pElement) m_pElement->SetSetting3(MapValue01Else2(static_cast<UINT>(chosen)));
}

void CVela3DSurroundEndpointScreen::OnBack() { PostGoToScreen(kEpScreenHoloSettings); }

LRESULT CVela3DSurroundEndpointScreen::OnFeatureEvent(WPARAM code, LPARAM)
{
    if (!m_theme.HasEngine() || !m_pElement) return 0;
    switch (static_cast<ULONG>(code)) {
    case KIVA_P1_ITEM: {
        int config = kEpConfigUnread;
        IKVEndpoint* endpoint = manager_ ? manager_->GetEndpoint(0) : nullptr;
        // Reset after a failed call so that the test below does not rest on what the call left in
        // config.
        if (!endpoint || !GetSpeakerConfig(endpoint, &config)) config = kEpConfigUnread;
        if (EpRefreshesSurround(config)) Refresh();
        break;
    }
    case KIVA_P1_HOLO_STATE: {
        DWORD state = 0;
        // Just the enabling changes here, since the two values have their own events. A failed
        // read disables the settings.
        EnableSettings(SUCCEEDED(m_pElement->GetStateB(&state)) && state == 1);
        break;
    }
    case KIVA_P1_HOLO_MODE: ShowFirstSetting(); break;
    case KIVA_P1_HOLO_SETTING3: ShowSecondSetting(); break;
    default: break;
    }
    return 0;
}

}  // namespace arcade
