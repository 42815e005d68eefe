/*
 * Shows and changes a device's HOLO feature: its switch, a pair of modes, a level and a picture of
 * the speaker layout. The base class does the device reads and writes; this code decides what the
 * controls show afterwards. RefreshControls chains the reads, switch first, then mode and level if
 * the switch could be read. Clicks write first and then show either the new state or, after a
 * refusal, what the device still holds. OnFeatureEvent handles changes reported by the device and
 * updates the affected part, and m_configuration, fed by it and by OnScreenNotify, selects the
 * picture.
 */
#include "console/leisure/holo3d_surround_classic_screen.h"

#include <string>

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/thm_control_wp.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/files.h"

namespace {

constexpr UINT kSurTitle = 33050;
constexpr UINT kSurSwitch = 36002;
constexpr UINT kSurSwitchLabel = 36003;
constexpr UINT kSurModeHeading = 36004;
constexpr UINT kSurFirstMode = 36005;
constexpr UINT kSurSecondMode = 36006;
constexpr UINT kSurSecondModeLabel = 36007;
constexpr UINT kSurFirstModeLabel = 36009;
constexpr UINT kSurLevelHeading = 36013;
constexpr UINT kSurLevelFrame = 36014;
constexpr UINT kSurLevelLabel = 36015;
constexpr UINT kSurLevelSlider = 36016;
constexpr UINT kSurCentreButton = 36017;
constexpr UINT kSurSprite = 36018;

// The controls that follow the effect's switch.
constexpr UINT kSurEffectControls[] = {kSurModeHeading, kSurFirstModeLabel, kSurSecondModeLabel, kSurLevelHeading, kSurLevelFrame,
                                       kSurLevelLabel, kSurFirstMode, kSurSecondMode, kSurLevelSlider, kSurCentreButton};

// Device mode values of the two buttons, and the second one as MapValue4To3 reads it.
constexpr UINT kSurFirstModeChoice = 2;
// Passes through MapValue3To4 on its way to the device, while a mode read back passes through
// MapValue4To3 before it is compared with the constant below. The two directions must stay a
// matching pair.
constexpr UINT kSurSecondModeChoice = 3;
constexpr UINT kSurSecondModeRead = 3;

constexpr WPARAM kSurEventConfiguration = 0x80000202;
constexpr WPARAM kSurEventOnOff = 0xC0000905;
constexpr WPARAM kSurEventMode = 0xC0000906;
constexpr WPARAM kSurEventLevel = 0xC0000902;

// True for 1 to 4 and 7 to 9. Configurations 0, 5 and 6 fall outside, as does any unknown value.
BOOL SurConfigurationRefreshes(int configuration)
{
    return configuration == 1 || configuration == 7 || configuration == 2 || configuration == 8 || configuration == 3 ||
           configuration == 9 || configuration == 4;
}

}  // namespace

// Configurations 2 and 8, and any value not listed, share the five-speaker picture, so there is a
// file name for every input. The initial configuration 2 therefore gives Sprite_5spk.bmp.
LPCWSTR SurroundSpriteFile(int configuration)
{
    switch (configuration) {
    case 4: return u"Sprite_7spk.bmp";
    case 3:
    case 9: return u"Sprite_6spk.bmp";
    case 1:
    case 7: return u"Sprite_4spk.bmp";
    default: return u"Sprite_5spk.bmp";
    }
}

BEGIN_MESSAGE_MAP(CVYR3DSurroundScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(kSurSwitch, OnEffectCheck)
    ON_COMMAND(kSurSwitchLabel, OnEffectLabel)
    ON_COMMAND(kSurFirstMode, OnModeFirst)
    ON_COMMAND(kSurFirstModeLabel, OnModeFirst)
    ON_COMMAND(kSurSecondMode, OnModeSecond)
    ON_COMMAND(kSurSecondModeLabel, OnModeSecond)
    ON_COMMAND(kSurCentreButton, OnLevelReset)
    ON_MESSAGE(WM_ZONSCROLL_B201, OnLevelChanging)
    ON_MESSAGE(WM_ZONSCROLL_B202, OnLevelChanged)
    ON_MESSAGE(WM_SCREEN_FEATURE_EVENT, OnFeatureEvent)
END_MESSAGE_MAP()

const Holo3DFeatureStyle kLeisureHolo3DStyle{kSurLevelSlider, u"Leisure", TRUE, TRUE};

CLeisureHolo3DFeatureScreen::CLeisureHolo3DFeatureScreen(CWnd* parent)
    : CHolo3DFeatureScreen(kLeisureHolo3DStyle, kScreenTemplate, parent)
{
}

// Returns the first endpoint found in the order speaker, headphones, digital. Once one is found
// the remaining passes skip the lookup; the result is null without a manager or when none of the
// three exists.
IKVEndpoint* CLeisureHolo3DFeatureScreen::FeatureEndpoint()
{
    if (!manager_) return nullptr;
    IKVEndpoint* endpoint = nullptr;
    for (const GUID* type : {&KSNODETYPE_SPEAKER, &KSNODETYPE_HEADPHONES, &KSNODETYPE_SPDIF_INTERFACE})
        if (!endpoint) endpoint = manager_->FindEndpointByType(*type);
    return endpoint;
}

CVYR3DSurroundScreen::CVYR3DSurroundScreen(CWnd* parent) : CLeisureHolo3DFeatureScreen(parent) {}

BOOL CVYR3DSurroundScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    m_theme.SetEngine(&m_engine);
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    // The theme is looked for under the Leisure folder first and by its bare name second; the
    // dialog gives up only when both fail.
    if (!m_theme.ApplyTheme(this, u"Leisure\\LeiPN1", language, FALSE) && !m_theme.ApplyTheme(this, u"LeiPN1", language, FALSE))
        return FALSE;
    // The feature must exist before RefreshControls, which returns at once without it. On failure
    // neither labels nor idle timer are set up.
    if (!CreateFeatures()) return FALSE;
    SetupLabels();
    RefreshControls();
    StartIdleTimer();
    return TRUE;
}

// A new configuration changes just the picture here; switch, mode and level are not reread.
void CVYR3DSurroundScreen::OnScreenNotify(UINT code, LPARAM value, LPARAM, LPARAM)
{
    if (code != 5 || value == m_configuration) return;
    m_configuration = static_cast<int>(value);
    ShowSpeakerSprite();
}

// Takes down in reverse what OnInitDialog built: timer, features, theme.
void CVYR3DSurroundScreen::OnDestroy()
{
    CDialog::OnDestroy();
    KillTimer(kScreenIdleTimerId);
    ReleaseFeatures();
    m_theme.Detach();
}

void CVYR3DSurroundScreen::SetupLabels()
{
    // The u suffix gives all the pairs one type. A single plain int among them would stop the
    // compiler from deducing the list's element type.
    for (auto [id, text] : {std::pair{kSurTitle, 11u}, std::pair{kSurSwitchLabel, 69u}, std::pair{kSurModeHeading, 70u},
                            std::pair{kSurFirstModeLabel, 71u}, std::pair{kSurSecondModeLabel, 73u}, std::pair{kSurLevelHeading, 63u},
                            std::pair{kSurLevelLabel, 86u}})
        m_theme.SetLabelTextRes(id, text, TRUE);
}

// Shows the switch and its dependent controls and returns whether the read worked. The value
// starts as FALSE, so a failed read that leaves it untouched shows the effect as off.
BOOL CVYR3DSurroundScreen::ShowOn()
{
    BOOL on = FALSE;
    const HRESULT result = ReadHoloOn(&on);
    m_theme.SetButtonCheck(kSurSwitch, on);
    EnableEffectControls(on, TRUE);
    return SUCCEEDED(result);
}

// Sets both buttons from one test so that exactly one is checked. Any mode that does not map to 3
// shows as the first.
void CVYR3DSurroundScreen::ShowMode(DWORD mode)
{
    const BOOL second = MapValue4To3(mode) == kSurSecondModeRead;
    m_theme.SetButtonCheck(kSurFirstMode, !second);
    m_theme.SetButtonCheck(kSurSecondMode, second);
}

void CVYR3DSurroundScreen::ReadAndShowMode()
{
    DWORD mode = 0;
    ReadMode(&mode);
    ShowMode(mode);
}

// The picture depends on m_configuration and not on the device's switch, so it is drawn even when
// the switch cannot be read; mode and level are then left as they are.
void CVYR3DSurroundScreen::RefreshControls()
{
    if (!m_theme.HasEngine() || !HasFeature()) return;
    const BOOL read = ShowOn();
    ShowSpeakerSprite();
    if (!read) return;
    ReadAndShowMode();
    ShowLevel(TRUE);
}

void CVYR3DSurroundScreen::ShowSpeakerSprite() { ShowSprite(kSurSprite, SurroundSpriteFile(m_configuration)); }

void CVYR3DSurroundScreen::EnableEffectControls(BOOL on, BOOL redraw)
{
    for (UINT id : kSurEffectControls) m_engine.EnableControl(on, id, FALSE);
    if (redraw) m_engine.Redraw();
}

// TRUE disables. Enabling happens in two passes: everything comes on first, then the last line
// turns the mode and level controls off again if the switch is unchecked.
void CVYR3DSurroundScreen::EnableAllControls(BOOL disable)
{
    m_controlsEnabled = !disable;
    for (UINT id : {kSurSwitch, kSurFirstMode, kSurSecondMode, kSurCentreButton, kSurLevelSlider, kSurTitle, kSurSwitchLabel,
                    kSurModeHeading, kSurFirstModeLabel, kSurSecondModeLabel, kSurLevelHeading, kSurLevelFrame, kSurLevelLabel, kSurSprite})
        m_engine.EnableControl(!disable, id, FALSE);
    m_engine.Redraw();
    // Shown again, the effect's controls follow its switch.
    if (!disable && HasFeature()) EnableEffectControls(m_theme.GetButtonCheck(kSurSwitch) ? TRUE : FALSE, TRUE);
}

// A click has already toggled the check, so the check is the wanted state and is sent to the
// device as it stands.
void CVYR3DSurroundScreen::OnEffectCheck()
{
    if (!HasFeature()) return;
    const BOOL on = m_theme.GetButtonCheck(kSurSwitch) ? TRUE : FALSE;
    const HRESULT result = SetHoloOn(on);
    // Refused: the switch shows what the card holds.
    if (FAILED(result)) ShowOn();
    else EnableEffectControls(on, TRUE);
    RestartIdleTimer();
}

void CVYR3DSurroundScreen::OnEffectLabel()
{
    if (!HasFeature()) return;
    // Clicking the label does not toggle the button, so that is done here before taking the
    // button's own path.
    m_theme.SetButtonCheck(kSurSwitch, !m_theme.GetButtonCheck(kSurSwitch));
    OnEffectCheck();
}

// mode is the device's value, already mapped; second says which button stands for it.
void CVYR3DSurroundScreen::SetMode(UINT mode, BOOL second)
{
    if (!HasFeature()) return;
    // The qualified name is needed: this class's two-argument SetMode hides the base class's
    // version with one argument.
    const HRESULT result = CHolo3DFeatureScreen::SetMode(mode);
    // Refused: both buttons show the card's mode again (a click has toggled one already).
    if (FAILED(result)) ReadAndShowMode();
    else {
        // Both checks are written, because a click on a mode's label arrives here without having
        // changed either button.
        m_theme.SetButtonCheck(kSurFirstMode, !second);
        m_theme.SetButtonCheck(kSurSecondMode, second);
    }
    RestartIdleTimer();
}

void CVYR3DSurroundScreen::OnModeFirst() { SetMode(MapValue01Else2(kSurFirstModeChoice), FALSE); }

void CVYR3DSurroundScreen::OnModeSecond() { SetMode(MapValue3To4(kSurSecondModeChoice), TRUE); }

void CVYR3DSurroundScreen::OnLevelReset()
{
    if (!HasFeature()) return;
    ResetLevel();
    RestartIdleTimer();
}

LRESULT CVYR3DSurroundScreen::OnFeatureEvent(WPARAM code, LPARAM value)
{
    if (!m_theme.HasEngine() || !HasFeature()) return 0;
    if (code == kSurEventConfiguration) {
        // Starts from the current configuration, so a read that fails without writing keeps it.
        int configuration = m_configuration;
        // The sources are tried in order: the speaker endpoint, then the headphone one, then the
        // device interface. Just the first one present is asked, even if its read fails.
        if (IKVEndpoint* speakers = manager_ ? manager_->FindEndpointByType(KSNODETYPE_SPEAKER) : nullptr) GetSpeakerConfig(speakers, &configuration);
        else if (IKVEndpoint* headphones = manager_ ? manager_->FindEndpointByType(KSNODETYPE_HEADPHONES) : nullptr) GetSpeakerConfig(headphones, &configuration);
        else if (manager_ && manager_->GetDeviceApi()) GetSpeakerConfig(manager_->GetDeviceApi(), &configuration);
        m_configuration = configuration;
        // For 0, 5 and 6 the new configuration is stored but neither the picture nor the controls
        // change.
        if (SurConfigurationRefreshes(configuration)) RefreshControls();
    } else if (code == kSurEventOnOff) {
        ShowOn();
    } else if (code == kSurEventMode) {
        // Seeded with the mode the event carries, which is what gets shown if ReadMode leaves the
        // variable alone.
        DWORD mode = static_cast<DWORD>(value);
        ReadMode(&mode);
        ShowMode(mode);
    } else if (code == kSurEventLevel) {
        ShowLevel(FALSE);
    }
    return 0;
}
