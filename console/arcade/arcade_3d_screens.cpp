/*
 * Drives the Arcade 3D screens for headphones, stereo, four speakers and larger speaker sets,
 * keeping the skin's controls in step with what the card holds. A click reads the wanted state
 * from the skin, writes it through the feature object or the endpoint element, and reads the card
 * back if the write is refused; changes made elsewhere come in through OnFeatureEvent and take the
 * same display methods. Start-up order matters: the skin is applied first, the features are
 * created only if that worked, then texts are set and RefreshControls fills in the state. The 3D
 * processing and HOLO each have a switch that enables its own group of controls.
 */
#include "console/arcade/arcade_3d_screens.h"

#include <iterator>
#include <utility>

#include "console/arcade/arcade_mode_wnd.h"
#include "console/arcade/arcade_screens.h"
#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/thm_control_wp.h"

namespace arcade {

namespace {

// The 3D processing's switch and settings (screens 20, 21 and 22).
constexpr UINT k3DSwitch = 33002;
constexpr UINT k3DSwitchLabel = 33003;
constexpr UINT k3DSecondLabel = 33004;
constexpr UINT k3DSecondButton = 33005;
constexpr UINT k3DFirstLabel = 33006;
constexpr UINT k3DFirstButton = 33007;
constexpr UINT k3DListener = 33052;
constexpr UINT k3DFirstText = 34;
constexpr UINT k3DSecondText = 35;
constexpr UINT kDemoIdleText = 24;

// HOLO's controls (screens 22 and 23).
constexpr UINT kHoloThirdButton = 33009;
constexpr UINT kHoloModeLabel = 33010;
constexpr UINT kHoloModeButton = 33011;
constexpr UINT kHoloLevelLabel = 33012;
constexpr UINT kHoloLevelSlider = 33013;
constexpr UINT kHoloLevelFrame = 33014;
constexpr UINT kHoloLevelEnd = 33015;
constexpr UINT kHoloReset = 33016;
constexpr UINT kHoloModeText = 31;
constexpr UINT kHoloLevelText = 30;
constexpr UINT kHoloThirdText = 47;
constexpr UINT kHoloLevelEndText = 51;
constexpr UINT kHoloSwitchText = 29;

// Screen 22's own places of HOLO's switch, the third setting's label and the layout picture.
constexpr UINT kQuadHoloSwitch = 33017;
constexpr UINT kQuadHoloLabel = 33018;
constexpr UINT kQuadThirdLabel = 33008;
constexpr UINT kQuadPicture = 33050;
// Screen 23's.
constexpr UINT kMultiHoloSwitch = 33000;
constexpr UINT kMultiHoloLabel = 33008;
constexpr UINT kMultiThirdLabel = 33017;
constexpr UINT kMultiPicture = 33051;

// These codes arrive as the WPARAM of WM_SCREEN_FEATURE_EVENT and are sorted out in each screen's
// OnFeatureEvent. The one for the configuration leads to a full refresh, the others to an update
// of the part they concern.
constexpr WPARAM kEventConfiguration = 0x80000202;
constexpr WPARAM kEventThreeD = 0xC0000901;
constexpr WPARAM kEventLevel = 0xC0000902;
constexpr WPARAM kEventFirstSetting = 0xC0000903;
constexpr WPARAM kEventSecondSetting = 0xC0000904;
constexpr WPARAM kEventHolo = 0xC0000905;
constexpr WPARAM kEventMode = 0xC0000906;
constexpr WPARAM kEventThirdSetting = 0xC0000907;

// The three settings: classic feature methods (read, set) and the endpoint element's.
constexpr std::pair<UINT, UINT> kClassicSettingMethods[] = {{8, 9}, {10, 11}, {17, 18}};

const Holo3DFeatureStyle kArcadeHolo3DStyle{kHoloLevelSlider, u"Arcade", FALSE, FALSE};

// The switch, its label and the demonstration's button are left out on purpose: with 3D off the
// user must still be able to turn it on, and the demonstration can be heard either way.
constexpr UINT k3DEnabledWith3D[] = {k3DFirstLabel, k3DSecondLabel, kDemoSprite, k3DFirstButton, k3DSecondButton};
constexpr UINT kVyrAllControls[] = {k3DSwitch, k3DSecondButton, k3DFirstButton, kDemoButton, k3DSwitchLabel,
                                    k3DFirstLabel, k3DSecondLabel, kDemoSprite, k3DListener};
// HOLO's own switch and label are not in the group, or turning HOLO off would also disable the way
// to turn it on again.
constexpr UINT kQuadHoloControls[] = {kHoloModeLabel, kQuadThirdLabel, kHoloLevelLabel, kHoloLevelFrame, kHoloLevelEnd,
                                      kHoloModeButton, kHoloThirdButton, kHoloLevelSlider, kHoloReset};
constexpr UINT kQuadAllControls[] = {k3DSwitch, k3DFirstButton, k3DSecondButton, kQuadHoloSwitch, kHoloModeButton,
                                     kHoloThirdButton, kHoloReset, kDemoButton, kHoloLevelSlider, k3DSwitchLabel,
                                     k3DFirstLabel, k3DSecondLabel, kQuadHoloLabel, kHoloModeLabel, kQuadThirdLabel,
                                     kHoloLevelLabel, kHoloLevelFrame, kHoloLevelEnd, kDemoSprite, kQuadPicture};
// Not interchangeable with screen 22's list: id 33008 is the third setting's label there but
// HOLO's label here, and 33017 is HOLO's switch there but the third setting's label here.
constexpr UINT kMultiHoloControls[] = {kHoloModeLabel, kMultiThirdLabel, kHoloLevelLabel, kHoloLevelFrame, kHoloLevelEnd,
                                       kHoloModeButton, kHoloThirdButton, kHoloLevelSlider, kHoloReset};
constexpr UINT kMultiAllControls[] = {kMultiHoloSwitch, kHoloModeButton, kHoloThirdButton, kHoloReset, kHoloLevelSlider,
                                      kMultiHoloLabel, kHoloModeLabel, kMultiThirdLabel, kHoloLevelLabel,
                                      kHoloLevelFrame, kHoloLevelEnd, kMultiPicture};

// The controls are changed without drawing and the skin is redrawn once at the end. Pass FALSE for
// redraw when another group follows, and let the last call draw them all.
void EnableGroup(ThemeEngineWP& engine, const UINT* ids, size_t count, BOOL on, BOOL redraw)
{
    for (size_t i = 0; i < count; ++i) engine.EnableControl(on, ids[i], FALSE);
    if (redraw) engine.Redraw();
}

template <size_t N>
void EnableGroup(ThemeEngineWP& engine, const UINT (&ids)[N], BOOL on, BOOL redraw)
{
    EnableGroup(engine, ids, N, on, redraw);
}

// Gives exactly TRUE or FALSE from the skin's check mark. This is what the screen shows, which can
// differ from the card until a write has succeeded.
BOOL Checked(CThemeUtil& theme, UINT id) { return theme.GetButtonCheck(id) ? TRUE : FALSE; }

// A three-way setting's button shows the value read; the button is bound again only on a refresh.
void ShowSettingRead(CThmButtonCombo& combo, ThemeEngineWP& engine, UINT button, DWORD value, BOOL bind)
{
    if (bind) {
        ShowThreeDValue(combo, &engine, button, value);
        return;
    }
    combo.SetCaptionRes(ThreeDValueString(value));
    // Selections are menu commands, one above the value: 0 gives 1, 1 gives 2, and a value such as
    // 7 counts as 2 and gives 3. ChooseThreeDValue compares against this, so caption and selection
    // must be set together.
    combo.SetSelection(static_cast<int>(MapValue01Else2(value)) + 1);
}

}  // namespace

// Configuration 4 shows the 7-speaker picture and 3 the 6-speaker one; any other number, including
// one not known here, falls back to 5 speakers.
LPCWSTR SurroundXSpriteFile(int configuration)
{
    switch (configuration) {
    case 4: return u"Sprite_PN7spk.bmp";
    case 3: return u"Sprite_PN6spk.bmp";
    default: return u"Sprite_PN5spk.bmp";
    }
}

// The shared feature.

CArcadeHolo3DFeatureScreen::CArcadeHolo3DFeatureScreen(CWnd* parent)
    : CHolo3DFeatureScreen(kArcadeHolo3DStyle, kScreenTemplate, parent)
{
}

BOOL CArcadeHolo3DFeatureScreen::CreateScreen(CWnd* parent) { return CreateScreenDialog110(this, parent); }

IKVEndpoint* CArcadeHolo3DFeatureScreen::FeatureEndpoint() { return manager_ ? manager_->GetEndpoint(0) : nullptr; }

// The second skin is tried only when the first can't be applied, and the result is FALSE when both
// fail. Without a manager the language is 1033, US English.
BOOL CArcadeHolo3DFeatureScreen::ApplySkin(const WCHAR* first, const WCHAR* second)
{
    m_theme.SetEngine(&m_engine);
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    return m_theme.ApplyTheme(this, first, language, FALSE) || m_theme.ApplyTheme(this, second, language, FALSE);
}

// The main window is two levels up, above the frame that holds this screen. The message is posted,
// so the caller goes on without waiting for the main window to handle it; with no such window
// nothing is sent.
void CArcadeHolo3DFeatureScreen::PostThreeDState(BOOL on)
{
    HWND frame = ::GetParent(m_hWnd);
    HWND mainWindow = frame ? ::GetParent(frame) : nullptr;
    if (mainWindow) ::PostMessageW(mainWindow, WM_ARCADE_NOTIFYSCREEN21, on ? 1 : 0, 0);
}

// The classic feature object is preferred and the endpoint element is used only without it; with
// neither, the call fails. The result starts as FALSE, and for the element just the value 1 counts
// as on, so a failed read shows as off.
HRESULT CArcadeHolo3DFeatureScreen::ReadThreeDOn(BOOL* on)
{
    *on = FALSE;
    if (m_pFeature) return m_pFeature->IsEnabled(on);
    if (!m_pElement) return E_FAIL;
    DWORD value = 0;
    const HRESULT result = m_pElement->GetStateA(&value);
    *on = SUCCEEDED(result) && value == 1;
    return result;
}

HRESULT CArcadeHolo3DFeatureScreen::SetThreeDOn(BOOL on)
{
    if (m_pFeature) return m_pFeature->SetEnabled(on);
    return m_pElement ? m_pElement->SetStateA(on ? 1 : 0) : E_FAIL;
}

// The index is 0 for the first setting, 1 for the second and 2 for the third. It goes into the
// method table unchecked, so nothing above 2 may be passed. With neither object the value is left
// untouched, which is why callers set it beforehand.
HRESULT CArcadeHolo3DFeatureScreen::ReadSetting(UINT which, DWORD* value)
{
    if (m_pFeature) return m_pFeature->CallFeature(kClassicSettingMethods[which].first, value);
    if (!m_pElement) return E_FAIL;
    switch (which) {
    case 0: return m_pElement->GetSetting1(value);
    case 1: return m_pElement->GetSetting2(value);
    default: return m_pElement->GetSetting3(value);
    }
}

HRESULT CArcadeHolo3DFeatureScreen::SetSetting(UINT which, DWORD value)
{
    // The table's second number is the writing method: setting 2 is read with 17 and written with
    // 18.
    if (m_pFeature) return m_pFeature->CallFeature(kClassicSettingMethods[which].second, value);
    if (!m_pElement) return E_FAIL;
    switch (which) {
    case 0: return m_pElement->SetSetting1(value);
    case 1: return m_pElement->SetSetting2(value);
    default: return m_pElement->SetSetting3(value);
    }
}

// Reads HOLO's switch, mode, third setting and level into the controls and returns the switch, so
// that the caller can enable its own group by it. If the switch can't be read, the rest is skipped
// and HOLO is shown as off.
BOOL CArcadeHolo3DFeatureScreen::RefreshHolo(UINT holoSwitch)
{
    BOOL holo = FALSE;
    if (SUCCEEDED(ReadHoloOn(&holo))) {
        DWORD mode = 0;
        ReadMode(&mode);
        ShowHoloMode(m_mode, &m_engine, kHoloModeButton, mode);
        DWORD third = 0;
        ReadSetting(2, &third);
        ShowThreeDValue(m_thirdSetting, &m_engine, kHoloThirdButton, third);
        ShowLevel(TRUE);
    }
    m_theme.SetButtonCheck(holoSwitch, holo);
    return holo;
}

void CArcadeHolo3DFeatureScreen::OnModeMenu()
{
    // The caption is not set in this method; ShowHoloEvent does that when the card reports the new
    // mode. The command is lowered by one before it is mapped, so 3 goes in as 2 and 4 as 3.
    const int command = ChooseHoloMode(this, m_mode);
    if (command > 0 && HasFeature()) SetMode(MapValue3To4(static_cast<UINT>(command - 1)));
}

void CArcadeHolo3DFeatureScreen::OnThirdSettingMenu()
{
    const int value = ChooseThreeDValue(this, m_thirdSetting);
    // The test is for 0 and above, unlike the mode menu's, since 0 is a valid value of this
    // setting.
    if (value >= 0 && HasFeature()) SetSetting(2, MapValue01Else2(static_cast<UINT>(value)));
}

void CArcadeHolo3DFeatureScreen::EnableHoloControls(const UINT* ids, size_t count, BOOL on, BOOL redraw)
{
    EnableGroup(m_engine, ids, count, on, FALSE);
    Holo3DLevel level;
    // Has to follow the group call, which has just enabled the slider along with the rest: a level
    // that can't be read must not be adjustable. Drawing waits until after this, so the slider
    // doesn't appear enabled for a moment.
    if (on && !ReadLevel(&level)) m_engine.EnableControl(FALSE, kHoloLevelSlider, FALSE);
    if (redraw) m_engine.Redraw();
}

void CArcadeHolo3DFeatureScreen::OnLevelReset()
{
    if (HasFeature()) ResetLevel();
}

void CArcadeHolo3DFeatureScreen::ShowHoloEvent(WPARAM code, LPARAM value)
{
    // The event's own value is only the starting point; the card is asked again, so that a late
    // event shows the present state. Codes other than the two below are ignored, which lets the
    // screens pass on whatever they don't handle.
    DWORD read = static_cast<DWORD>(value);
    if (code == kEventMode) {
        ReadMode(&read);
        ShowHoloMode(m_mode, &m_engine, kHoloModeButton, read);
    } else if (code == kEventThirdSetting) {
        ReadSetting(2, &read);
        ShowSettingRead(m_thirdSetting, m_engine, kHoloThirdButton, read, FALSE);
    }
}

// What screens 20, 21 and 22 share.

CArcadeDemoScreen::~CArcadeDemoScreen()
{
    // Uninitialize and OnDestroy release the features too, so ReleaseFeatures has to cope with
    // being called again when nothing is left.
    ReleaseFeatures();
    m_demo.Demo().Unload();
}

// Ends the sound and lets go of the card but keeps the skin attached, unlike OnDestroy.
void CArcadeDemoScreen::Uninitialize()
{
    StopDemo();
    ReleaseFeatures();
}

BOOL CArcadeDemoScreen::InitScreen(const WCHAR* first, const WCHAR* second)
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    // Features are created only on a working skin. Without one, RefreshControls finds no engine
    // and returns at once, so the dialog still opens but shows no state.
    if (ApplySkin(first, second)) CreateFeatures();
    SetupControls();
    RefreshControls();
    return TRUE;
}

void CArcadeDemoScreen::OnDestroy()
{
    CDialog::OnDestroy();
    // Must come before the skin is detached, because stopping also puts the button's caption and
    // the sprite back to idle through it. The window handle is still valid here, so the timers can
    // be killed.
    StopDemo();
    ReleaseFeatures();
    m_theme.Detach();
}

void CArcadeDemoScreen::SetupDemo(UINT pictureLabel, int startAngle)
{
    m_theme.SetButtonCaptionRes(kDemoButton, kDemoIdleText);
    m_demo.Setup(m_theme, pictureLabel, startAngle);
}

void CArcadeDemoScreen::StopDemo() { m_demo.Stop(this, m_theme); }

void CArcadeDemoScreen::OnDemoButton() { m_demo.Toggle(this, m_theme); }

void CArcadeDemoScreen::OnTimer(UINT_PTR id)
{
    // The demonstration acts only on its own two timers; the base class gets each tick afterwards,
    // whichever timer it belongs to.
    m_demo.OnTimer(this, id, m_theme, m_engine);
    CConsoleControlScreen::OnTimer(id);
}

void CArcadeDemoScreen::Enable3DControls(BOOL on, BOOL redraw) { EnableGroup(m_engine, k3DEnabledWith3D, on, redraw); }

void CArcadeDemoScreen::ShowSettings()
{
    DWORD value = 0;
    ReadSetting(1, &value);
    ShowSettingRead(m_secondSetting, m_engine, k3DSecondButton, value, TRUE);
    // Cleared again so that a failed second read shows the text for 0 and not the value of the
    // other setting.
    value = 0;
    ReadSetting(0, &value);
    ShowSettingRead(m_firstSetting, m_engine, k3DFirstButton, value, TRUE);
}

void CArcadeDemoScreen::ShowSettingEvent(WPARAM code)
{
    // Any code but the first setting's is taken as the second's, so callers have to filter the
    // codes beforehand.
    const UINT which = code == kEventFirstSetting ? 0 : 1;
    DWORD value = 0;
    ReadSetting(which, &value);
    ShowSettingRead(which == 0 ? m_firstSetting : m_secondSetting, m_engine, which == 0 ? k3DFirstButton : k3DSecondButton, value,
                    FALSE);
}

// A click that picks nothing new ends here without touching the card. After a successful write
// nothing more is shown by this method; the button follows with the card's event, through
// ShowSettingEvent.
void CArcadeDemoScreen::ChooseSetting(UINT which, CThmButtonCombo& combo)
{
    const int value = ChooseThreeDValue(this, combo);
    if (value < 0 || !HasFeature()) return;
    // Refused: the button shows the card's value again.
    if (FAILED(SetSetting(which, static_cast<DWORD>(value)))) ShowSettingEvent(which == 0 ? kEventFirstSetting : kEventSecondSetting);
}

// Screens 20 and 21.

BEGIN_MESSAGE_MAP(CVYR3DScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(k3DSwitch, OnEnableCheck)
    ON_COMMAND(k3DFirstButton, OnFirstSettingMenu)
    ON_COMMAND(k3DSecondButton, OnSecondSettingMenu)
    ON_COMMAND(kDemoButton, OnDemoButton)
    ON_COMMAND(k3DSwitchLabel, OnEnableLabel)
    ON_WM_TIMER()
    ON_MESSAGE(WM_SCREEN_FEATURE_EVENT, OnFeatureEvent)
END_MESSAGE_MAP()

void CVYR3DScreen::SetupControls()
{
    for (auto [id, text] : {std::pair{k3DSwitchLabel, ScreenFacts().switchText}, std::pair{k3DFirstLabel, k3DFirstText},
                            std::pair{k3DSecondLabel, k3DSecondText}})
        m_theme.SetLabelTextRes(id, text, TRUE);
    SetupDemo(k3DListener, ScreenFacts().startAngle);
}

// With a skin but no feature all controls are disabled. If the switch can't be read, 3D is shown
// as off and the settings' buttons are left alone, while the picture and the main window still get
// a definite state.
void CVYR3DScreen::RefreshControls()
{
    if (!m_theme.HasEngine()) return;
    if (!HasFeature()) {
        EnableAllControls(TRUE);
        return;
    }
    BOOL on = FALSE;
    const HRESULT read = ReadThreeDOn(&on);
    m_theme.SetButtonCheck(k3DSwitch, on);
    Enable3DControls(on, TRUE);
    if (SUCCEEDED(read)) ShowSettings();
    UpdateSprite(on);
    PostThreeDState(on);
}

// The switch, the settings' controls, the picture and the tab's light as the state is.
void CVYR3DScreen::ShowThreeDState(BOOL on)
{
    m_theme.SetButtonCheck(k3DSwitch, on);
    Enable3DControls(on, TRUE);
    UpdateSprite(on);
    PostThreeDState(on);
}

// Mind the sense of the argument: TRUE disables, FALSE enables. Enabling first turns on the whole
// list, which brings back the switch, its label and the demonstration's button, and then narrows
// the settings to what the switch allows.
void CVYR3DScreen::EnableAllControls(BOOL disable)
{
    m_controlsEnabled = !disable;
    EnableGroup(m_engine, kVyrAllControls, !disable, TRUE);
    // Shown again: without a feature nothing works; with one the settings follow the switch.
    if (disable) return;
    if (!HasFeature()) EnableGroup(m_engine, kVyrAllControls, FALSE, TRUE);
    else Enable3DControls(Checked(m_theme, k3DSwitch), TRUE);
}

void CVYR3DScreen::UpdateSprite(BOOL on) { ShowPicture(k3DListener, on ? ScreenFacts().onPicture : ScreenFacts().offPicture); }

void CVYR3DScreen::OnEnableCheck()
{
    // The demonstration ends before the processing changes, even if the card then refuses the
    // change or there is no feature.
    StopDemo();
    if (!HasFeature()) return;
    // The result can be dropped because the state is read back right after. By now the skin's
    // check mark already holds the state the user asked for.
    SetThreeDOn(Checked(m_theme, k3DSwitch));
    // What the card holds now, whether it took the click or not.
    BOOL held = FALSE;
    ReadThreeDOn(&held);
    ShowThreeDState(held);
}

void CVYR3DScreen::OnEnableLabel()
{
    // A click on the label doesn't move the check mark by itself, so it is flipped here, and from
    // there on it is handled as a click on the switch.
    m_theme.SetButtonCheck(k3DSwitch, !Checked(m_theme, k3DSwitch));
    OnEnableCheck();
}

LRESULT CVYR3DScreen::OnFeatureEvent(WPARAM code, LPARAM)
{
    if (!m_theme.HasEngine() || !HasFeature()) return 0;
    if (code == kEventConfiguration) {
        // Starts as this screen's own configuration, so that with neither endpoint nor device to
        // ask the screen still refreshes. If the speakers are now set to something else, this
        // screen is not the one to show it and the event is dropped.
        int configuration = ScreenFacts().keptConfiguration;
        if (IKVEndpoint* endpoint = manager_ ? manager_->GetEndpoint(0) : nullptr) GetSpeakerConfig(endpoint, &configuration);
        else if (IKVApi* device = manager_ ? manager_->GetDeviceApi() : nullptr) GetSpeakerConfig(device, &configuration);
        if (configuration != ScreenFacts().keptConfiguration) return 0;
        StopDemo();
        RefreshControls();
    } else if (code == kEventThreeD) {
        BOOL on = FALSE;
        ReadThreeDOn(&on);
        StopDemo();
        ShowThreeDState(on);
    } else if (code == kEventFirstSetting || code == kEventSecondSetting) {
        ShowSettingEvent(code);
    }
    return 0;
}

const CVYR3DScreen::Facts& CVYR3DHeadphoneScreen::ScreenFacts() const
{
    // Configuration 5 is the one this screen stands for. The sprite starts at 0 degrees, directly
    // right of the centre. The object is static, so the returned reference stays valid.
    static const Facts facts{27, 0, u"Sprite_PNHpVirtual.bmp", u"Sprite_PNhp.bmp", 5};
    return facts;
}

const CVYR3DScreen::Facts& CVYR3DStereoScreen::ScreenFacts() const
{
    // Configuration 0, with the sprite starting at 240 degrees, up and to the left of the centre.
    static const Facts facts{28, 240, u"Sprite_PN2spkVirtual.bmp", u"Sprite_PN2spk.bmp", 0};
    return facts;
}

// Screen 22.

BEGIN_MESSAGE_MAP(CVYR3DSurroundScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(k3DSwitch, OnThreeDCheck)
    ON_COMMAND(k3DSwitchLabel, OnThreeDLabel)
    ON_COMMAND(k3DFirstButton, OnFirstSettingMenu)
    ON_COMMAND(k3DSecondButton, OnSecondSettingMenu)
    ON_COMMAND(kQuadHoloSwitch, OnEffectCheck)
    ON_COMMAND(kQuadHoloLabel, OnEffectLabel)
    ON_COMMAND(kHoloModeButton, OnModeMenu)
    ON_COMMAND(kHoloThirdButton, OnThirdSettingMenu)
    ON_COMMAND(kHoloReset, OnLevelReset)
    ON_COMMAND(kDemoButton, OnDemoButton)
    ON_WM_TIMER()
    ON_MESSAGE(WM_ZONSCROLL_B201, OnLevelChanging)
    ON_MESSAGE(WM_ZONSCROLL_B202, OnLevelChanged)
    ON_MESSAGE(WM_SCREEN_FEATURE_EVENT, OnFeatureEvent)
END_MESSAGE_MAP()

void CVYR3DSurroundScreen::SetupControls()
{
    for (auto [id, text] : {std::pair{k3DSwitchLabel, 28u}, std::pair{k3DFirstLabel, k3DFirstText},
                            std::pair{k3DSecondLabel, k3DSecondText}, std::pair{kQuadHoloLabel, kHoloSwitchText},
                            std::pair{kHoloModeLabel, kHoloModeText}, std::pair{kQuadThirdLabel, kHoloThirdText},
                            std::pair{kHoloLevelLabel, kHoloLevelText}, std::pair{kHoloLevelEnd, kHoloLevelEndText}})
        m_theme.SetLabelTextRes(id, text, TRUE);
    SetupDemo(kQuadPicture, 240);
}

// The two effects are read independently, so a failure of one doesn't keep the other from being
// shown. The main window gets a single state, on when either effect is on.
void CVYR3DSurroundScreen::RefreshControls()
{
    if (!m_theme.HasEngine()) return;
    if (!HasFeature()) {
        EnableAllControls(TRUE);
        return;
    }
    BOOL threeD = FALSE;
    const HRESULT threeDRead = ReadThreeDOn(&threeD);
    m_theme.SetButtonCheck(k3DSwitch, threeD);
    if (SUCCEEDED(threeDRead)) ShowSettings();
    const BOOL holo = RefreshHolo(kQuadHoloSwitch);
    EnableEffectControls(holo, TRUE);
    Enable3DControls(threeD, TRUE);
    ShowSpeakerSprite(threeD);
    PostThreeDState(holo || threeD);
}

void CVYR3DSurroundScreen::EnableEffectControls(BOOL on, BOOL redraw)
{
    EnableHoloControls(kQuadHoloControls, std::size(kQuadHoloControls), on, redraw);
}

// As on the other screens TRUE disables. On enabling, the 3D group is changed without drawing and
// the HOLO group's call redraws both.
void CVYR3DSurroundScreen::EnableAllControls(BOOL disable)
{
    m_controlsEnabled = !disable;
    EnableGroup(m_engine, kQuadAllControls, !disable, TRUE);
    if (disable) return;
    // Shown again: each group follows its switch, and nothing works without a feature.
    if (!HasFeature()) {
        EnableGroup(m_engine, kQuadAllControls, FALSE, TRUE);
        return;
    }
    Enable3DControls(Checked(m_theme, k3DSwitch), FALSE);
    EnableEffectControls(Checked(m_theme, kQuadHoloSwitch), TRUE);
}

// Only the 3D processing changes the picture; HOLO has no influence on it.
void CVYR3DSurroundScreen::ShowSpeakerSprite(BOOL threeD)
{
    ShowPicture(kQuadPicture, threeD ? u"Sprite_PN4spkVirtual.bmp" : u"Sprite_PN4spk.bmp");
}

// Works from the check marks and not from the card, so a caller has to set the switch it changed
// before calling this.
void CVYR3DSurroundScreen::PostEitherState()
{
    PostThreeDState(Checked(m_theme, k3DSwitch) || Checked(m_theme, kQuadHoloSwitch));
}

void CVYR3DSurroundScreen::ShowThreeDState(BOOL on)
{
    m_theme.SetButtonCheck(k3DSwitch, on);
    Enable3DControls(on, TRUE);
    ShowSpeakerSprite(on);
    PostEitherState();
}

// A failed read leaves the state FALSE, and HOLO is then shown as off with its controls disabled.
BOOL CVYR3DSurroundScreen::ShowHoloState()
{
    BOOL on = FALSE;
    ReadHoloOn(&on);
    m_theme.SetButtonCheck(kQuadHoloSwitch, on);
    EnableEffectControls(on, TRUE);
    PostEitherState();
    return on;
}

void CVYR3DSurroundScreen::OnThreeDCheck()
{
    StopDemo();
    if (!HasFeature()) return;
    const BOOL on = Checked(m_theme, k3DSwitch);
    // On refusal only the check mark has to go back: the controls, the picture and the main window
    // haven't been changed yet.
    if (FAILED(SetThreeDOn(on))) {
        // Refused: the switch shows what the card holds.
        BOOL held = FALSE;
        ReadThreeDOn(&held);
        m_theme.SetButtonCheck(k3DSwitch, held);
        return;
    }
    ShowThreeDState(on);
}

void CVYR3DSurroundScreen::OnThreeDLabel()
{
    m_theme.SetButtonCheck(k3DSwitch, !Checked(m_theme, k3DSwitch));
    OnThreeDCheck();
}

// Unlike the 3D switch, this one lets a running demonstration play on.
void CVYR3DSurroundScreen::OnEffectCheck()
{
    if (!HasFeature()) return;
    const BOOL on = Checked(m_theme, kQuadHoloSwitch);
    // Refused: the switch shows what the card holds.
    if (FAILED(SetHoloOn(on))) {
        ShowHoloState();
        return;
    }
    EnableEffectControls(on, TRUE);
    PostEitherState();
}

void CVYR3DSurroundScreen::OnEffectLabel()
{
    m_theme.SetButtonCheck(kQuadHoloSwitch, !Checked(m_theme, kQuadHoloSwitch));
    OnEffectCheck();
}

LRESULT CVYR3DSurroundScreen::OnFeatureEvent(WPARAM code, LPARAM value)
{
    if (!m_theme.HasEngine() || !HasFeature()) return 0;
    if (code == kEventConfiguration) {
        // Two configurations belong to this screen, 1 and 7. Starting from 1 means that the
        // refresh also happens when there is neither an endpoint nor a device to ask.
        int configuration = 1;
        if (IKVEndpoint* endpoint = manager_ ? manager_->GetEndpoint(0) : nullptr) GetSpeakerConfig(endpoint, &configuration);
        else if (IKVApi* device = manager_ ? manager_->GetDeviceApi() : nullptr) GetSpeakerConfig(device, &configuration);
        if (configuration != 1 && configuration != 7) return 0;
        StopDemo();
        RefreshControls();
    } else if (code == kEventThreeD) {
        // The 3D processing as the card holds it, as screens 20 and 21 read it.
        BOOL on = FALSE;
        ReadThreeDOn(&on);
        StopDemo();
        ShowThreeDState(on);
    } else if (code == kEventLevel) {
        ShowLevel(FALSE);
    } else if (code == kEventFirstSetting || code == kEventSecondSetting) {
        ShowSettingEvent(code);
    } else if (code == kEventHolo) {
        ShowHoloState();
    } else {
        ShowHoloEvent(code, value);
    }
    return 0;
}

// Screen 23.

BEGIN_MESSAGE_MAP(CVYR3DSurroundXScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(kMultiHoloSwitch, OnEffectCheck)
    ON_COMMAND(kHoloModeButton, OnModeMenu)
    ON_COMMAND(kHoloThirdButton, OnThirdSettingMenu)
    ON_COMMAND(kHoloReset, OnLevelReset)
    ON_COMMAND(kMultiHoloLabel, OnEffectLabel)
    ON_MESSAGE(WM_ZONSCROLL_B201, OnLevelChanging)
    ON_MESSAGE(WM_ZONSCROLL_B202, OnLevelChanged)
    ON_MESSAGE(WM_SCREEN_FEATURE_EVENT, OnFeatureEvent)
END_MESSAGE_MAP()

CVYR3DSurroundXScreen::~CVYR3DSurroundXScreen() { ReleaseFeatures(); }

BOOL CVYR3DSurroundXScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    // The same order as in InitScreen, but without a demonstration. The picture is set separately
    // because it depends on the speaker configuration, which RefreshControls doesn't look at.
    if (ApplySkin(u"Arcade\\ArPN3", u"ArPN3")) CreateFeatures();
    for (auto [id, text] : {std::pair{kMultiHoloLabel, kHoloSwitchText}, std::pair{kHoloModeLabel, kHoloModeText},
                            std::pair{kHoloLevelLabel, kHoloLevelText}, std::pair{kMultiThirdLabel, kHoloThirdText},
                            std::pair{kHoloLevelEnd, kHoloLevelEndText}})
        m_theme.SetLabelTextRes(id, text, TRUE);
    ShowSpeakerSprite();
    RefreshControls();
    return TRUE;
}

void CVYR3DSurroundXScreen::OnDestroy()
{
    CDialog::OnDestroy();
    ReleaseFeatures();
    m_theme.Detach();
}

void CVYR3DSurroundXScreen::OnScreenNotify(UINT code, LPARAM value, LPARAM, LPARAM)
{
    // Code 5 carries the speaker configuration in value. A repeat of the known one is dropped; a
    // new one is kept and changes the picture, for example 4 to the 7-speaker file, while the HOLO
    // controls stay as they are.
    if (code != 5 || value == m_configuration) return;
    m_configuration = static_cast<int>(value);
    ShowSpeakerSprite();
}

void CVYR3DSurroundXScreen::ShowSpeakerSprite() { ShowPicture(kMultiPicture, SurroundXSpriteFile(m_configuration)); }

void CVYR3DSurroundXScreen::RefreshControls()
{
    if (!m_theme.HasEngine()) return;
    if (!HasFeature()) {
        EnableAllControls(TRUE);
        return;
    }
    const BOOL holo = RefreshHolo(kMultiHoloSwitch);
    EnableEffectControls(holo, TRUE);
    PostThreeDState(holo);
}

BOOL CVYR3DSurroundXScreen::ShowHoloState()
{
    BOOL on = FALSE;
    ReadHoloOn(&on);
    m_theme.SetButtonCheck(kMultiHoloSwitch, on);
    EnableEffectControls(on, TRUE);
    PostThreeDState(on);
    return on;
}

void CVYR3DSurroundXScreen::EnableEffectControls(BOOL on, BOOL redraw)
{
    EnableHoloControls(kMultiHoloControls, std::size(kMultiHoloControls), on, redraw);
}

// TRUE disables here too. On enabling, HOLO's group is set last, by the switch, since the list
// before it has just turned everything on.
void CVYR3DSurroundXScreen::EnableAllControls(BOOL disable)
{
    m_controlsEnabled = !disable;
    EnableGroup(m_engine, kMultiAllControls, !disable, TRUE);
    if (disable) return;
    if (!HasFeature()) EnableGroup(m_engine, kMultiAllControls, FALSE, TRUE);
    else EnableEffectControls(Checked(m_theme, kMultiHoloSwitch), TRUE);
}

// After a successful write the requested state is shown without reading it back; only a refusal
// asks the card.
void CVYR3DSurroundXScreen::OnEffectCheck()
{
    if (!HasFeature()) return;
    const BOOL on = Checked(m_theme, kMultiHoloSwitch);
    // Refused: the switch shows what the card holds.
    if (FAILED(SetHoloOn(on))) {
        ShowHoloState();
        return;
    }
    EnableEffectControls(on, TRUE);
    PostThreeDState(on);
}

void CVYR3DSurroundXScreen::OnEffectLabel()
{
    m_theme.SetButtonCheck(kMultiHoloSwitch, !Checked(m_theme, kMultiHoloSwitch));
    OnEffectCheck();
}

LRESULT CVYR3DSurroundXScreen::OnFeatureEvent(WPARAM code, LPARAM value)
{
    if (!m_theme.HasEngine() || !HasFeature()) return 0;
    if (code == kEventConfiguration) {
        // The kept configuration is the default, so if nobody can be asked the comparison below
        // holds and the controls are refreshed.
        int configuration = m_configuration;
        if (IKVEndpoint* endpoint = manager_ ? manager_->GetEndpoint(0) : nullptr) GetSpeakerConfig(endpoint, &configuration);
        else if (IKVApi* device = manager_ ? manager_->GetDeviceApi() : nullptr) GetSpeakerConfig(device, &configuration);
        // Another configuration waits for the main window's notice.
        if (configuration == m_configuration) RefreshControls();
    } else if (code == kEventLevel) {
        ShowLevel(FALSE);
    } else if (code == kEventHolo) {
        ShowHoloState();
    } else {
        ShowHoloEvent(code, value);
    }
    return 0;
}

}  // namespace arcade
