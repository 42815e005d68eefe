/*
 * Drives two settings screens, one for bass management with its crossover, gain switch and
 * optional subwoofer level, the other for bass boost with its level and frequency. A style
 * structure supplies the control ids, texts and theme sections, and an id of 0 leaves an optional
 * control out. OnInitDialog applies the theme, creates the features and fills the controls from
 * them. User input goes from the control to the feature, and a refused change is undone on screen
 * by reading the feature again. Changes reported by a feature arrive in a static callback, which
 * posts them to the screen's window, where the handlers update the controls.
 */
#include "console/framework/bass_screens.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <utility>

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/headphone_vol_popup.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/kiva_speaker.h"
#include "console/framework/thm_control_wp.h"
#include "platform/base/wide_string.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/module_state.h"

namespace {

// The index under which the mixer effects feature reads and writes the level shown as a
// percentage.
constexpr DWORD kBassSubwooferLevel = 3;

// Event codes of the bass features.
constexpr DWORD kBassEventSpeakerConfig = 0x80000202;
constexpr DWORD kBassEventOnOff = 0x80000100;
// Not an event code of its own here: it is the value that comes with kBassEventOnOff when the
// feature went on. Another value there counts as off.
constexpr DWORD kBassEventOn = 0x80000101;
constexpr DWORD kBassEventLevel = 0xC0000301;
constexpr DWORD kBassEventFrequency = 0xC0000302;
constexpr DWORD kBassEventGainOnOff = 0xC0000D02;

CString BassFormatted(const char* format, ...)
{
    // vsnprintf cuts the text at 127 characters and terminates it, which is ample for the single
    // numbers formatted here.
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return CString(Utf8ToUtf16Lossy(text).c_str());
}

CString BassLoaded(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// A whole number and a unit string: the crossover and the boost frequency.
CString BassWholeText(float position, float step, UINT unit)
{
    // The cast drops the fraction instead of rounding: position 3 at step 2.5 is 7.5 and shows as
    // 7, followed by the unit.
    return BassFormatted("%d", static_cast<int>(position * step)) + BassLoaded(unit);
}

CString BassLevelText(int position, float step, UINT unit)
{
    // One decimal is kept for steps below one: position 5 at step 0.5 shows as 2.5 and the unit.
    return BassFormatted("%.1f", static_cast<double>(static_cast<float>(position) * step)) + BassLoaded(unit);
}

CString BassPercentText(int level) { return BassFormatted("%d%%", level); }

// The label gets the text on each call, while the slider's own caption and value text are
// optional. A moving slider updates the caption, a finished move the value text, and a refresh
// both.
void BassShowTexts(CThemeUtil& theme, UINT slider, UINT label, const CString& text, BOOL caption, BOOL valueText)
{
    if (caption) theme.SetButtonText30(slider, text);
    if (valueText) {
        ZonScrollBarWP bar;
        if (theme.AttachControl(bar, slider)) bar.SetValueText(text);
    }
    theme.SetLabelText(label, text, TRUE);
}

// With setRange FALSE just the position moves, which suits an event or a refused change, where the
// range and step set by the last refresh still hold. The range is set before the position that
// belongs to it.
void BassSetSlider(CThemeUtil& theme, UINT id, int minimum, int maximum, int position, BOOL setRange)
{
    ZonScrollBarWP bar;
    if (!theme.AttachControl(bar, id)) return;
    if (setRange) bar.SetRange(minimum, maximum);
    bar.SetPos(position);
    if (setRange) bar.SetStep(5);
}

// The slider a scroll message names, and its position; 0 for none.
UINT BassSliderOf(WPARAM control, int* position)
{
    // The message carries the control's interface pointer in its WPARAM, not an id. When 0 is
    // returned the position is left untouched, so callers must test the id first.
    ZonScrollBarWP bar;
    if (!control || !bar.Attach(reinterpret_cast<IThemeControl*>(control))) return 0;
    *position = static_cast<int>(bar.GetPos());
    return bar.GetId();
}

// The configurations for which the bass management screen refreshes itself. The boost screen
// answers to 0, 1, 5 and 7 instead, and 6 is in neither list.
BOOL BassHasSubwoofer(int configuration)
{
    return configuration == 2 || configuration == 3 || configuration == 4 || configuration == 8 || configuration == 9;
}

// The configuration as the manager's first endpoint (firstEndpoint) or the speaker endpoint, else the
// headphone endpoint, else the device reports it.
int BassReadConfiguration(CConsoleMgrBase* manager, BOOL firstEndpoint)
{
    // 5 is the answer without a manager, and also when a read leaves the variable alone. It counts
    // as having no subwoofer, so the management screen then ignores a configuration event while
    // the boost screen refreshes.
    int configuration = 5;
    if (!manager) return configuration;
    // In this mode the speaker and headphone endpoints are not looked up: it is endpoint 0 or the
    // device.
    if (firstEndpoint) {
        if (IKVEndpoint* first = manager->GetEndpoint(0)) GetSpeakerConfig(first, &configuration);
        else GetSpeakerConfig(manager->GetDeviceApi(), &configuration);
    } else if (IKVEndpoint* speakers = manager->FindEndpointByType(KSNODETYPE_SPEAKER)) {
        GetSpeakerConfig(speakers, &configuration);
    } else if (IKVEndpoint* headphones = manager->FindEndpointByType(KSNODETYPE_HEADPHONES)) {
        GetSpeakerConfig(headphones, &configuration);
    } else {
        GetSpeakerConfig(manager->GetDeviceApi(), &configuration);
    }
    return configuration;
}

// The speakers, else the digital output.
IKVEndpoint* BassSpeakersEndpoint(CConsoleMgrBase* manager)
{
    // The manager must not be null; the callers test it before they come here.
    IKVEndpoint* speakers = manager->FindEndpointByType(KSNODETYPE_SPEAKER);
    return speakers ? speakers : manager->FindEndpointByType(KSNODETYPE_SPDIF_INTERFACE);
}

// Ends the subscription before the feature is detached and destroyed, so that it no longer holds a
// callback into the screen. The cleared pointer and cookie make a second call do nothing, which
// matters because both OnDestroy and the destructors come here.
template <class Feature>
void BassReleaseAdvised(std::unique_ptr<Feature>& feature, UINT& cookie)
{
    if (feature) {
        if (cookie) feature->Unadvise(cookie);
        feature->Detach();
        feature.reset();
    }
    cookie = 0;
}

BOOL BassApplyTheme(CThemeUtil& theme, CWnd* screen, CConsoleMgrBase* manager, const WCHAR* section, const WCHAR* fallback)
{
    // 1033 is US English, used when there is no manager to ask. The fallback section is tried
    // after the first one fails, and a null fallback means there is no second try.
    const LANGID language = manager ? manager->GetLanguage() : 1033;
    return theme.ApplyTheme(screen, section, language, FALSE) || (fallback && theme.ApplyTheme(screen, fallback, language, FALSE));
}

}  // namespace

// Bass management.

BEGIN_MESSAGE_MAP(CBassManagementScreenBase, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_MESSAGE(WM_ZONSCROLL_B201, OnLevelChanging)
    ON_MESSAGE(WM_ZONSCROLL_B202, OnLevelChanged)
    ON_MESSAGE(WM_SCREEN_BASS_EVENT, OnBassEvent)
    ON_MESSAGE(WM_SCREEN_MIXERFX_EVENT, OnMixerFxEvent)
END_MESSAGE_MAP()

CBassManagementScreenBase::CBassManagementScreenBase(const BassManagementStyle& style, UINT templateId, CWnd* parent)
    : CConsoleControlScreen(templateId, parent), m_style(style)
{}

CBassManagementScreenBase::~CBassManagementScreenBase() { ReleaseFeatures(); }

// The context is the screen pointer handed to Advise. The event is posted instead of handled here,
// so the controls are touched on the thread that owns the window, whichever thread the feature
// calls from. The module state is switched first because the call enters from outside MFC's own
// dispatch.
HRESULT CBassManagementScreenBase::OnFeatureEvent(ULONG event, ULONG param1, ULONG param2, void* context)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* screen = static_cast<CBassManagementScreenBase*>(context);
    if (!screen) return S_OK;
    if (event == KIVASPI_EVENT_BASS_MANAGEMENT) ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_BASS_EVENT, param1, param2);
    else if (event == KIVASPI_EVENT_MIXERFX) ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_MIXERFX_EVENT, param1, param2);
    return S_OK;
}

BOOL CBassManagementScreenBase::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    m_theme.SetEngine(&m_engine);
    // Features are created just when a theme section was applied. Without them the two calls below
    // still run, and Refresh then shows the controls disabled.
    if (BassApplyTheme(m_theme, this, manager_, m_style.section, m_style.fallbackSection)) CreateFeatures();
    SetupControls();
    Refresh();
    return TRUE;
}

BOOL CBassManagementScreenBase::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // A notification code other than 0 turns the id into 0, and the tests for a nonzero id below
    // keep that from matching a style field that is itself 0.
    const UINT id = HIWORD(wParam) == 0 ? LOWORD(wParam) : 0;
    // The labels toggle their switch first.
    if (id && id == m_style.onLabel) m_theme.SetButtonCheck(m_style.onSwitch, !m_theme.GetButtonCheck(m_style.onSwitch));
    if (id && id == m_style.gainLabel) m_theme.SetButtonCheck(m_style.gainSwitch, !m_theme.GetButtonCheck(m_style.gainSwitch));
    // The handler reads the switch's check mark, so a label's toggle has to be done by now. For a
    // click on the switch itself no toggle is made here.
    if (id && (id == m_style.onSwitch || id == m_style.onLabel)) {
        OnBassSwitch();
        return TRUE;
    }
    if (id && (id == m_style.gainSwitch || id == m_style.gainLabel)) {
        OnGainSwitch();
        return TRUE;
    }
    return CConsoleControlScreen::OnCommand(wParam, lParam);
}

// Builds the features in steps and stops at the first failure, keeping what is already there.
// Without the bass feature nothing else is made; without the gain the subwoofer level is not tried
// either. Refresh copes with each of these states by testing the pointers.
void CBassManagementScreenBase::CreateFeatures()
{
    if (!manager_) return;
    IKVApi* device = manager_->GetDeviceApi();
    IKVEndpoint* endpoint = m_style.firstEndpoint ? manager_->GetEndpoint(0) : BassSpeakersEndpoint(manager_);
    auto bass = std::make_unique<CKIVABassManagement>();
    if (!bass->Init(device, endpoint)) return;
    // A subscription is part of a usable feature: a cookie of 0 leaves m_pBass null, and the
    // screen is then treated as having no feature.
    const UINT cookie = bass->Advise(OnFeatureEvent, this);
    if (!cookie) return;
    m_pBass = std::move(bass);
    m_bassCookie = cookie;
    auto gain = std::make_unique<CKIVASubWooferGain>();
    // The gain has no Init of its own here; it attaches to the interface of the bass feature,
    // which therefore has to exist first.
    if (!gain->AttachInterface(m_pBass->Feature())) return;
    m_pGain = std::move(gain);
    if (!m_style.levelSlider) return;
    auto mixerFx = std::make_unique<CKIVAMixerFx>();
    // The level belongs to the speaker endpoint, even when the style makes the bass feature use
    // the first endpoint.
    if (!mixerFx->Init(device, manager_->FindEndpointByType(KSNODETYPE_SPEAKER))) return;
    const UINT fxCookie = mixerFx->Advise(OnFeatureEvent, this);
    if (!fxCookie) return;
    m_pMixerFx = std::move(mixerFx);
    m_mixerFxCookie = fxCookie;
}

void CBassManagementScreenBase::ReleaseFeatures()
{
    BassReleaseAdvised(m_pBass, m_bassCookie);
    if (m_pGain) m_pGain->Detach();
    m_pGain.reset();
    BassReleaseAdvised(m_pMixerFx, m_mixerFxCookie);
}

// Sets the texts that do not depend on a feature. The gain label is missing here because its text
// contains the largest gain, which Refresh reads.
void CBassManagementScreenBase::SetupControls()
{
    m_theme.SetLabelTextRes(m_style.onLabel, m_style.onText, TRUE);
    m_theme.SetLabelTextRes(m_style.crossoverHeading, m_style.crossoverHeadingText, TRUE);
    if (m_style.levelHeading) m_theme.SetLabelTextRes(m_style.levelHeading, m_style.levelHeadingText, TRUE);
    if (m_style.title) m_theme.SetLabelTextRes(m_style.title, m_style.titleText, TRUE);
    if (m_style.hiddenScrollBar) m_theme.SetScrollBarFlag1(m_style.hiddenScrollBar, FALSE, FALSE);
    SetupMoreControls();
}

void CBassManagementScreenBase::ShowCrossover(BOOL setRange)
{
    // The results of the three reads are not checked: a value that is not delivered keeps its
    // default, giving 0 to 100, position 0 and step 1. m_pBass must exist, which the callers test.
    int minimum = 0, maximum = 100, position = 0;
    float step = 1.0f;
    m_pBass->GetRange(&minimum, &maximum);
    m_pBass->GetLevel(&position);
    m_pBass->GetStep(&step);
    BassSetSlider(m_theme, m_style.crossoverSlider, minimum, maximum, position, setRange);
    BassShowTexts(m_theme, m_style.crossoverSlider, m_style.crossoverText,
                  BassWholeText(static_cast<float>(position), step, m_style.hzText), TRUE, TRUE);
}

void CBassManagementScreenBase::ShowBassState()
{
    // State starts at 0, so a read that fails without writing it shows the switch off and
    // disabled, with the dependent controls disabled too.
    DWORD state = 0;
    const BOOL ok = SUCCEEDED(m_pBass->CallFeature8(&state));
    m_engine.EnableControl(ok, m_style.onSwitch, TRUE);
    m_engine.EnableControl(ok, m_style.onLabel, TRUE);
    m_theme.SetButtonCheck(m_style.onSwitch, state != 0);
    EnableBassControls(state != 0);
}

BOOL CBassManagementScreenBase::ShowSubwooferLevel(BOOL setRange)
{
    // FALSE tells Refresh that there is no mixer effects feature: with setRange TRUE a failed read
    // still returns TRUE, and the level shows as 0%.
    DWORD level = 0;
    if (!m_pMixerFx) return FALSE;
    // A refresh shows 0 for a level that cannot be read; an event shows only a level read.
    if (FAILED(m_pMixerFx->CallFeature4x2(kBassSubwooferLevel, &level)) && !setRange) return FALSE;
    BassSetSlider(m_theme, m_style.levelSlider, 0, 100, static_cast<int>(level), setRange);
    BassShowTexts(m_theme, m_style.levelSlider, m_style.levelText, BassPercentText(static_cast<int>(level)), TRUE, TRUE);
    return TRUE;
}

void CBassManagementScreenBase::Refresh()
{
    // This branch also serves a screen whose theme could not be applied, since no feature is
    // created then.
    if (!m_pBass) {
        m_engine.EnableControl(FALSE, m_style.onSwitch, FALSE);
        m_engine.EnableControl(FALSE, m_style.onLabel, FALSE);
        EnableBassControls(FALSE);
        if (m_style.levelSlider) {
            m_engine.EnableControl(FALSE, m_style.levelHeading, FALSE);
            m_engine.EnableControl(FALSE, m_style.levelText, FALSE);
        }
        return;
    }
    if (!m_theme.HasEngine()) return;
    BOOL on = FALSE;
    const HRESULT gain = m_pGain ? m_pGain->IsEnabled(&on) : E_FAIL;
    // A refused read of the switch still proves that the gain exists, so access denied counts as
    // present and the caption is built; the switch shows off unless the call wrote a state.
    if (m_pGain && (SUCCEEDED(gain) || gain == E_ACCESSDENIED)) {
        m_theme.SetButtonCheck(m_style.gainSwitch, on);
        int minimum = 0, maximum = 100, position = 0;
        float step = 1.0f;
        m_pGain->GetRange(&minimum, &maximum);
        m_pGain->GetLevel(&position);
        m_pGain->GetStep(&step);
        // The caption names the largest gain: a maximum of 25 at step 0.5 makes 12.5, shown as 12
        // with gainWhole, which cuts the fraction, and as 13 without it, where lround rounds
        // halves away from zero.
        const double top = static_cast<double>(maximum) * step;
        CString caption;
        // The format resource must take an integer first and a wide string second, because the
        // arguments are passed unchecked.
        caption.Format(BassLoaded(m_style.gainFormat), static_cast<int>(m_style.gainWhole ? top : std::lround(top)),
                       static_cast<LPCWSTR>(BassLoaded(m_style.dbText)));
        m_theme.SetLabelText(m_style.gainLabel, caption, TRUE);
    } else if (m_style.gainDisabled) {
        m_engine.EnableControl(FALSE, m_style.gainSwitch, FALSE);
        m_engine.EnableControl(FALSE, m_style.gainLabel, FALSE);
    } else {
        m_theme.SetButtonFlag1(m_style.gainSwitch, FALSE, FALSE);
        m_theme.SetLabelFlag1(m_style.gainLabel, FALSE, FALSE);
    }
    // Refresh passes TRUE to set range and step as well, since a new configuration may bring other
    // limits.
    ShowCrossover(TRUE);
    ShowBassState();
    if (m_style.levelSlider && !ShowSubwooferLevel(TRUE)) {
        m_theme.SetLabelFlag1(m_style.levelHeading, FALSE, FALSE);
        m_theme.SetLabelFlag1(m_style.levelText, FALSE, FALSE);
        m_theme.SetScrollBarFlag1(m_style.levelSlider, FALSE, FALSE);
    }
}

// Follows the bass switch. The switch and its label are left out so that the user can turn the
// feature on again, and the subwoofer level is left out because it does not depend on the switch.
void CBassManagementScreenBase::EnableBassControls(BOOL on)
{
    m_engine.EnableControl(on, m_style.crossoverHeading, FALSE);
    m_engine.EnableControl(on, m_style.crossoverText, FALSE);
    m_engine.EnableControl(on, m_style.crossoverSlider, FALSE);
    m_engine.Redraw();
    m_engine.EnableControl(on, m_style.gainSwitch, FALSE);
    m_engine.EnableControl(on, m_style.gainLabel, FALSE);
}

void CBassManagementScreenBase::EnableControls(BOOL enable)
{
    // ShowScreen reads this flag to tell a return to the screen from a repeated show.
    m_controlsEnabled = enable;
    for (UINT id : {m_style.onSwitch, m_style.gainSwitch, m_style.crossoverSlider, m_style.gainLabel, m_style.onLabel,
                    m_style.crossoverHeading, m_style.crossoverText})
        m_engine.EnableControl(enable, id, FALSE);
    m_engine.Redraw();
}

BOOL CBassManagementScreenBase::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        // After OnInitDialog the flag is already TRUE, so the first show neither subscribes nor
        // enables anything again. On a return, the cookie tests keep a feature that is still
        // subscribed from being subscribed twice.
        if (!m_controlsEnabled) {
            if (m_pBass && !m_bassCookie) m_bassCookie = m_pBass->Advise(OnFeatureEvent, this);
            if (m_pMixerFx && !m_mixerFxCookie) m_mixerFxCookie = m_pMixerFx->Advise(OnFeatureEvent, this);
            EnableControls(TRUE);
        }
        ShowWindow(SW_SHOW);
    } else {
        // A screen that is put away gives up its events; the feature objects stay, ready for the
        // next show.
        ScreenUnadviseFeature(m_pBass.get(), m_bassCookie);
        ScreenUnadviseFeature(m_pMixerFx.get(), m_mixerFxCookie);
        EnableControls(FALSE);
    }
    return TRUE;
}

void CBassManagementScreenBase::OnDestroy()
{
    CDialog::OnDestroy();
    // Drops the subscriptions along with the window, so that later events are not posted to it.
    // The destructor's own call then finds nothing left to release.
    ReleaseFeatures();
    m_theme.Detach();
}

void CBassManagementScreenBase::OnBassSwitch()
{
    // The new state is read from the control, sent to the feature, and passed on to the dependent
    // controls once the feature has accepted it.
    const BOOL on = m_theme.GetButtonCheck(m_style.onSwitch) ? TRUE : FALSE;
    if (m_pBass && FAILED(m_pBass->SetEnabled67(on))) {
        // Refused: the switch shows the feature's own state again.
        ShowBassState();
        return;
    }
    EnableBassControls(on);
}

void CBassManagementScreenBase::OnGainSwitch()
{
    if (!m_pGain) return;
    // After a refusal the check mark goes back to what the feature reports, or to off if that
    // cannot be read. No other control depends on this switch.
    if (FAILED(m_pGain->SetEnabled(m_theme.GetButtonCheck(m_style.gainSwitch) ? TRUE : FALSE))) {
        BOOL on = FALSE;
        m_pGain->IsEnabled(&on);
        m_theme.SetButtonCheck(m_style.gainSwitch, on);
    }
}

// Serves both scroll messages, and the feature is written during the drag as well as at its end.
// The raw position goes to the feature; the step is used for the text alone, so position 9 at step
// 10 sends 9 and shows 90. After a refusal the Show method puts slider and text back to the
// feature's value, keeping the range.
void CBassManagementScreenBase::MoveSlider(WPARAM control, BOOL changing)
{
    int position = 0;
    const UINT id = BassSliderOf(control, &position);
    if (id && id == m_style.crossoverSlider) {
        float step = 1.0f;
        if (m_pBass) {
            if (FAILED(m_pBass->SetScaledValue5(position))) {
                ShowCrossover(FALSE);
                return;
            }
            m_pBass->GetStep(&step);
        }
        BassShowTexts(m_theme, m_style.crossoverSlider, m_style.crossoverText,
                      BassWholeText(static_cast<float>(position), step, m_style.hzText), changing, !changing);
    } else if (id && id == m_style.levelSlider) {
        // The position is already a percentage, because ShowSubwooferLevel gives this slider the
        // range 0 to 100.
        if (m_pMixerFx && FAILED(m_pMixerFx->CallFeature5x2(kBassSubwooferLevel, static_cast<DWORD>(position)))) {
            ShowSubwooferLevel(FALSE);
            return;
        }
        BassShowTexts(m_theme, m_style.levelSlider, m_style.levelText, BassPercentText(position), changing, !changing);
    }
}

LRESULT CBassManagementScreenBase::OnLevelChanging(WPARAM control, LPARAM)
{
    MoveSlider(control, TRUE);
    return 0;
}

LRESULT CBassManagementScreenBase::OnLevelChanged(WPARAM control, LPARAM)
{
    MoveSlider(control, FALSE);
    return 0;
}

LRESULT CBassManagementScreenBase::OnBassEvent(WPARAM code, LPARAM value)
{
    // Events are posted, so one can still be waiting in the queue after the feature was released.
    if (!m_pBass || !m_theme.HasEngine()) return 0;
    switch (static_cast<DWORD>(code)) {
    case kBassEventSpeakerConfig:
        // A change to a configuration outside the subwoofer list leaves the controls as they are.
        if (BassHasSubwoofer(BassReadConfiguration(manager_, m_style.firstEndpoint))) Refresh();
        break;
    case kBassEventOnOff: {
        // The event's value carries the new state, so the feature is not asked. The cast drops the
        // sign or the upper half of an LPARAM before the unsigned comparison.
        const BOOL on = static_cast<DWORD>(value) == kBassEventOn;
        m_theme.SetButtonCheck(m_style.onSwitch, on);
        EnableBassControls(on);
        break;
    }
    case kBassEventFrequency: ShowCrossover(FALSE); break;
    // Unlike the on/off event, the state is read from the gain itself and the event's value is
    // ignored; without a gain the switch shows off.
    case kBassEventGainOnOff: {
        BOOL on = FALSE;
        if (m_pGain) m_pGain->IsEnabled(&on);
        m_theme.SetButtonCheck(m_style.gainSwitch, on);
        break;
    }
    default: break;
    }
    return 0;
}

LRESULT CBassManagementScreenBase::OnMixerFxEvent(WPARAM, LPARAM)
{
    // The code and value are not examined: the level is read again whatever the event was. If the
    // read fails, or the feature is gone, the slider keeps its position.
    ShowSubwooferLevel(FALSE);
    return 0;
}

// Bass boost.

BEGIN_MESSAGE_MAP(CBassBoostScreenBase, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_MESSAGE(WM_ZONSCROLL_B201, OnLevelChanging)
    ON_MESSAGE(WM_ZONSCROLL_B202, OnLevelChanged)
    ON_MESSAGE(WM_SCREEN_BASS_EVENT, OnBassEvent)
END_MESSAGE_MAP()

CBassBoostScreenBase::CBassBoostScreenBase(const BassBoostStyle& style, UINT templateId, CWnd* parent)
    : CConsoleControlScreen(templateId, parent), m_style(style)
{}

CBassBoostScreenBase::~CBassBoostScreenBase() { ReleaseFeature(); }

HRESULT CBassBoostScreenBase::OnFeatureEvent(ULONG event, ULONG param1, ULONG param2, void* context)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* screen = static_cast<CBassBoostScreenBase*>(context);
    // Other events are dropped. Posting moves the work to the window's thread, as on the bass
    // management screen.
    if (screen && event == KIVASPI_EVENT_BASS_BOOST) ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_BASS_EVENT, param1, param2);
    return S_OK;
}

BOOL CBassBoostScreenBase::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    m_theme.SetEngine(&m_engine);
    // The feature is tried just after a theme was applied. A style that needs the feature ends the
    // set-up here, with the controls unfilled; another style goes on and shows them disabled.
    const BOOL created = BassApplyTheme(m_theme, this, manager_, m_style.section, m_style.fallbackSection) && CreateFeature();
    if (!created && m_style.needsFeature) return FALSE;
    SetupControls();
    Refresh();
    return TRUE;
}

BOOL CBassBoostScreenBase::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = HIWORD(wParam) == 0 ? LOWORD(wParam) : 0;
    // The toggle comes first because OnBoostSwitch takes the new state from the switch.
    if (id && id == m_style.onLabel) m_theme.SetButtonCheck(m_style.onSwitch, !m_theme.GetButtonCheck(m_style.onSwitch));
    if (id && (id == m_style.onSwitch || id == m_style.onLabel)) {
        OnBoostSwitch();
        return TRUE;
    }
    return CConsoleControlScreen::OnCommand(wParam, lParam);
}

IKVEndpoint* CBassBoostScreenBase::FeatureEndpoint()
{
    // Uses manager_ without a test; CreateFeature checks it before calling.
    return m_style.firstEndpoint ? manager_->GetEndpoint(0) : BassSpeakersEndpoint(manager_);
}

BOOL CBassBoostScreenBase::CreateFeature()
{
    if (!manager_) return FALSE;
    auto boost = std::make_unique<CKIVABassBoost>();
    if (!boost->Init(manager_->GetDeviceApi(), FeatureEndpoint())) return FALSE;
    const UINT cookie = boost->Advise(OnFeatureEvent, this);
    if (!cookie) return FALSE;
    // The members are set after both Init and Advise have succeeded, so a non-null m_pBoost means
    // a feature that could be subscribed.
    m_pBoost = std::move(boost);
    m_cookie = cookie;
    return TRUE;
}

void CBassBoostScreenBase::ReleaseFeature() { BassReleaseAdvised(m_pBoost, m_cookie); }

void CBassBoostScreenBase::SetupControls()
{
    m_theme.SetLabelTextRes(m_style.onLabel, m_style.onText, TRUE);
    // A style with a suffix gets it appended to the loaded heading; a null suffix means the
    // resource text alone.
    if (m_style.levelHeadingSuffix) {
        m_theme.SetLabelText(m_style.levelHeading, BassLoaded(m_style.levelHeadingText) + m_style.levelHeadingSuffix, TRUE);
    } else {
        m_theme.SetLabelTextRes(m_style.levelHeading, m_style.levelHeadingText, TRUE);
    }
    m_theme.SetLabelTextRes(m_style.frequencyHeading, m_style.frequencyHeadingText, TRUE);
    if (m_style.title) m_theme.SetLabelTextRes(m_style.title, m_style.titleText, TRUE);
    SetupMoreControls();
}

void CBassBoostScreenBase::ShowLevel(BOOL setRange)
{
    int minimum = 0, maximum = 100, position = 0;
    float step = 1.0f;
    // The qualified calls are deliberate in effect: CKIVABase's versions give the boost level,
    // while the same names called on the boost object itself give the frequency. Without the
    // qualifier this slider would show the frequency.
    m_pBoost->CKIVABase::GetRange(&minimum, &maximum);
    m_pBoost->CKIVABase::GetLevel(&position);
    m_pBoost->CKIVABase::GetStep(&step);
    BassSetSlider(m_theme, m_style.levelSlider, minimum, maximum, position, setRange);
    BassShowTexts(m_theme, m_style.levelSlider, m_style.levelText, BassLevelText(position, step, m_style.dbText), TRUE, TRUE);
}

void CBassBoostScreenBase::ShowFrequency(BOOL setRange)
{
    int minimum = 0, maximum = 100, position = 0;
    float step = 1.0f;
    // Unqualified, these read the frequency. As in ShowLevel, a value that is not delivered keeps
    // its default.
    m_pBoost->GetRange(&minimum, &maximum);
    m_pBoost->GetLevel(&position);
    m_pBoost->GetStep(&step);
    BassSetSlider(m_theme, m_style.frequencySlider, minimum, maximum, position, setRange);
    BassShowTexts(m_theme, m_style.frequencySlider, m_style.frequencyText,
                  BassWholeText(static_cast<float>(position), step, m_style.hzText), TRUE, TRUE);
}

void CBassBoostScreenBase::ShowState()
{
    // A failed read that leaves state at 0 shows as off, and the switch and its label are disabled
    // with the rest.
    DWORD state = 0;
    const BOOL ok = SUCCEEDED(m_pBoost->CallFeature11(&state));
    m_engine.EnableControl(ok, m_style.onSwitch, FALSE);
    m_engine.EnableControl(ok, m_style.onLabel, FALSE);
    m_theme.SetButtonCheck(m_style.onSwitch, state != 0);
    EnableBoostControls(state != 0);
}

void CBassBoostScreenBase::Refresh()
{
    if (!m_pBoost) {
        // Such a style has already failed in OnInitDialog, so there are no prepared controls to
        // disable.
        if (m_style.needsFeature) return;
        m_engine.EnableControl(FALSE, m_style.onSwitch, FALSE);
        m_engine.EnableControl(FALSE, m_style.onLabel, FALSE);
        EnableBoostControls(FALSE);
        return;
    }
    if (!m_theme.HasEngine()) return;
    ShowLevel(TRUE);
    ShowFrequency(TRUE);
    // Comes last, because the state decides whether the sliders just filled are enabled.
    ShowState();
}

void CBassBoostScreenBase::EnableBoostControls(BOOL on)
{
    // The switch and its label are not in the list, so that the boost can be turned on again after
    // it was turned off.
    for (UINT id : {m_style.levelSlider, m_style.levelHeading, m_style.levelText, m_style.frequencySlider,
                    m_style.frequencyText, m_style.frequencyHeading})
        m_engine.EnableControl(on, id, FALSE);
    m_engine.Redraw();
}

void CBassBoostScreenBase::EnableControls(BOOL enable)
{
    // Remembered for ShowScreen, which subscribes again just when the controls had been disabled.
    m_controlsEnabled = enable;
    for (UINT id : {m_style.onSwitch, m_style.levelSlider, m_style.frequencySlider, m_style.onLabel, m_style.levelHeading,
                    m_style.levelText, m_style.frequencyHeading, m_style.frequencyText})
        m_engine.EnableControl(enable, id, FALSE);
    m_engine.Redraw();
}

BOOL CBassBoostScreenBase::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        if (!m_controlsEnabled) {
            // The cookie test avoids a second subscription when the earlier one is still in place.
            if (m_pBoost && !m_cookie) m_cookie = m_pBoost->Advise(OnFeatureEvent, this);
            EnableControls(TRUE);
        }
        ShowWindow(SW_SHOW);
    } else {
        ScreenUnadviseFeature(m_pBoost.get(), m_cookie);
        EnableControls(FALSE);
    }
    return TRUE;
}

void CBassBoostScreenBase::OnDestroy()
{
    CDialog::OnDestroy();
    // Ends the subscription while the screen object still exists; the theme is let go after the
    // feature.
    ReleaseFeature();
    m_theme.Detach();
}

void CBassBoostScreenBase::OnBoostSwitch()
{
    if (!m_pBoost) return;
    const BOOL on = m_theme.GetButtonCheck(m_style.onSwitch) ? TRUE : FALSE;
    // When the feature refuses, ShowState restores the switch and the dependent controls from the
    // feature, so the screen does not show a state that was not taken.
    if (FAILED(m_pBoost->SetEnabled(on))) {
        ShowState();
        return;
    }
    EnableBoostControls(on);
}

void CBassBoostScreenBase::MoveSlider(WPARAM control, BOOL changing)
{
    // Unlike the bass management screen, nothing is updated without a feature, not even the text.
    if (!m_pBoost) return;
    int position = 0;
    const UINT id = BassSliderOf(control, &position);
    if (id && id == m_style.levelSlider) {
        float step = 1.0f;
        // Qualified for the same reason as in ShowLevel: the step must be the level's, not the
        // frequency's. At step 0.5 a position of 7 is sent as 7 and shown as 3.5.
        m_pBoost->CKIVABase::GetStep(&step);
        if (FAILED(m_pBoost->SetScaledValue5(position))) {
            ShowLevel(FALSE);
            return;
        }
        BassShowTexts(m_theme, m_style.levelSlider, m_style.levelText, BassLevelText(position, step, m_style.dbText), changing,
                      !changing);
    } else if (id && id == m_style.frequencySlider) {
        // The frequency is written through SetLevel, the counterpart of the GetLevel that
        // ShowFrequency reads, while the level above goes through SetScaledValue5.
        if (FAILED(m_pBoost->SetLevel(position))) {
            ShowFrequency(FALSE);
            return;
        }
        float step = 1.0f;
        m_pBoost->GetStep(&step);
        BassShowTexts(m_theme, m_style.frequencySlider, m_style.frequencyText,
                      BassWholeText(static_cast<float>(position), step, m_style.hzText), changing, !changing);
    }
}

LRESULT CBassBoostScreenBase::OnLevelChanging(WPARAM control, LPARAM)
{
    MoveSlider(control, TRUE);
    return 0;
}

LRESULT CBassBoostScreenBase::OnLevelChanged(WPARAM control, LPARAM)
{
    MoveSlider(control, FALSE);
    return 0;
}

LRESULT CBassBoostScreenBase::OnBassEvent(WPARAM code, LPARAM value)
{
    // A posted event may arrive after the feature was released or the theme detached.
    if (!m_pBoost || !m_theme.HasEngine()) return 0;
    switch (static_cast<DWORD>(code)) {
    case kBassEventSpeakerConfig: {
        const int configuration = BassReadConfiguration(manager_, m_style.firstEndpoint);
        // These are configurations outside the subwoofer list of the bass management screen; for
        // the others the controls stay as they are.
        if (configuration == 0 || configuration == 1 || configuration == 5 || configuration == 7) Refresh();
        break;
    }
    // Level and frequency events carry no value that is used here: the feature is read again, and
    // the slider's range is kept.
    case kBassEventLevel: ShowLevel(FALSE); break;
    case kBassEventFrequency: ShowFrequency(FALSE); break;
    case kBassEventOnOff: {
        // The state comes from the event's value, and the sliders follow it without another read
        // of the feature.
        const BOOL on = static_cast<DWORD>(value) == kBassEventOn;
        m_theme.SetButtonCheck(m_style.onSwitch, on);
        EnableBoostControls(on);
        break;
    }
    default: break;
    }
    return 0;
}
