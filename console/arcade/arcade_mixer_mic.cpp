/*
 * Ties three microphone features to the skin controls of the mixer screen that owns the section.
 * Attach creates and registers the features, Refresh paints the controls from them, and OnCommand
 * and OnSlider write the user's changes back. Changes made elsewhere arrive through a callback
 * that only posts window messages, which the screen hands to the event methods here. A feature
 * that could not be attached stays a null pointer, and the methods test for that before using it.
 * The engine and theme are held by reference, so the section must not outlive them.
 */
#include "console/arcade/arcade_mixer_mic.h"

#include "console/framework/kiva_mixer.h"
#include "console/framework/kiva_orb.h"
#include "console/framework/zon_control_wp.h"
#include "platform/mfc/module_state.h"
#include "platform/mfc/wnd.h"

namespace arcade {

namespace {

constexpr UINT kLevellingSwitch = 30021;
constexpr UINT kLevellingLabel = 30022;
constexpr UINT kEnvironmentSwitch = 30031;
constexpr UINT kEnvironmentLabel = 30009;
constexpr UINT kEnvironmentSlider = 30018;
constexpr UINT kEnvironmentText = 30016;
constexpr UINT kMicMixTitle = 30010;
constexpr UINT kMicMixSlider = 30011;
constexpr UINT kMicMixText = 30017;
constexpr UINT kMicDbUnit = 11;

// These codes are the callback's first parameter, carried on in wParam. kSwitchedOn is compared
// with the second parameter in lParam; both sides start as unsigned 32-bit values, so the
// comparison holds for 32-bit and 64-bit LPARAM alike.
constexpr WPARAM kStateRead = 0x80000202;
constexpr WPARAM kSwitched = 0x80000100;
constexpr LPARAM kSwitchedOn = 0x80000101;
constexpr WPARAM kLevelChanged = 0x80000401;

// A position as a percentage of its range; 0 for a range without width.
int MicPercent(int position, int minimum, int maximum)
{
    if (maximum <= minimum) return 0;
    // Multiplies before dividing, because integer division first would give 0 for each position
    // below the maximum. Position 20 in a range of 0 to 80 gives 2000 / 80 = 25; fractions are cut
    // off, so 1 in 0 to 3 gives 33.
    return (position - minimum) * 100 / (maximum - minimum);
}

CString MicPercentText(int percent)
{
    CString text;
    text.Format(u"%d%%", percent);
    return text;
}

}  // namespace

void EnableMicMixControls(ThemeEngineWP& engine, BOOL enable, BOOL redraw)
{
    for (UINT id : {kMicMixTitle, kMicMixSlider, kMicMixText}) engine.EnableControl(enable, id, redraw);
}

CMixerMicSection::~CMixerMicSection() { Release(); }

HRESULT CMixerMicSection::OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context)
{
    // The call enters from outside MFC's own message dispatch, so the module's MFC state has to be
    // set before MFC objects are touched.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* screen = static_cast<CWnd*>(context);
    if (!screen) return 0;
    // Stays 0 for an event the section does not handle, and then nothing is posted.
    UINT message = 0;
    if (event == KIVASPI_EVENT_2066) message = WM_SCREEN_AGC_EVENT;
    else if (event == KIVASPI_EVENT_ACTIVITY_ORB) message = WM_SCREEN_ORB_EVENT;
    else if (event == KIVASPI_EVENT_MICMIX) message = WM_SCREEN_MICMIX_EVENT;
    // Posted rather than sent, so the callback does not wait for the window's thread, and the
    // controls are updated there and not here.
    if (message) ::PostMessageW(screen->GetSafeHwnd(), message, param1, param2);
    return 0;
}

// Each feature is built in a local pointer and moved into its member only after the whole chain of
// conditions has passed. The registration comes last, so a feature that fails earlier has no
// cookie to give back and is just detached and destroyed.
void CMixerMicSection::Attach(IKVApi* device, IKVEndpoint* endpoint, CWnd* screen)
{
    m_screen = screen;
    auto agc = std::make_unique<CAGC>();
    if (agc->Init(device, endpoint) && (m_agcCookie = agc->Advise(OnFeatureNotify, screen)) != 0) m_pAgc = std::move(agc);
    else agc->Detach();

    auto environment = std::make_unique<CKIVAORBEnvironment>();
    DWORD state = 0;
    // The state must be readable once before the reverb is kept. A later read can still fail,
    // which is why Refresh and the event handler check it again.
    if (environment->Init(device, endpoint) && SUCCEEDED(environment->CallFeature8(&state)) &&
        (m_environmentCookie = environment->Advise(OnFeatureNotify, screen)) != 0)
        m_pEnvironment = std::move(environment);
    else environment->Detach();

    // Kept only when its level reads: the method's own result, not the lenient read.
    auto mix = std::make_unique<CKIVAORBMicMix>();
    int position = 0;
    if (mix->Init(device, endpoint) && SUCCEEDED(mix->ReadLevel(&position)) &&
        (m_micMixCookie = mix->Advise(OnFeatureNotify, screen)) != 0)
        m_pMicMix = std::move(mix);
    else mix->Detach();
}

void CMixerMicSection::SetupLabels()
{
    m_theme.SetLabelTextRes(kLevellingLabel, 46, TRUE);
    m_theme.SetLabelTextRes(kEnvironmentLabel, 97, TRUE);
    m_theme.SetLabelTextRes(kMicMixTitle, 70, TRUE);
}

// Leaves the output untouched when it returns FALSE, so callers must test the result or set a
// value beforehand.
BOOL CMixerMicSection::ReadEnvironmentState(BOOL* on) const
{
    DWORD state = 0;
    if (!m_pEnvironment || FAILED(m_pEnvironment->CallFeature8(&state))) return FALSE;
    *on = state != 0;
    return TRUE;
}

// Paints everything from the features, and does nothing until the skin engine is there. The reverb
// is handled before the microphone mix because the mix takes its enabled state from the reverb's.
void CMixerMicSection::Refresh()
{
    if (!m_theme.HasEngine()) return;
    DWORD levelling = 0;
    if (m_pAgc) {
        if (FAILED(m_pAgc->CallFeature5(&levelling))) levelling = 0;
    } else {
        // Without the feature the switch and label are disabled, and the switch is shown unchecked
        // since levelling is still 0.
        m_engine.EnableControl(FALSE, kLevellingSwitch, TRUE);
        m_engine.EnableControl(FALSE, kLevellingLabel, TRUE);
    }
    m_theme.SetButtonCheck(kLevellingSwitch, levelling != 0);

    BOOL on = FALSE;
    if (ReadEnvironmentState(&on)) {
        ShowEnvironmentLevel(TRUE);
        ShowEnvironmentState(on);
    } else {
        HideEnvironment(TRUE);
    }

    // The mix needs the reverb as well. ShowMicMix must run first, as it sets m_micMixRange; the
    // enabling done by ShowEnvironmentState above still used the earlier value, which is FALSE on
    // the first pass.
    if (m_pMicMix && m_pEnvironment) {
        ShowMicMix(TRUE);
        // The range decides whether the slider can move at all.
        if (ReadEnvironmentState(&on)) EnableMicMixControls(m_engine, on, TRUE);
        if (!m_micMixRange) m_engine.EnableControl(FALSE, kMicMixSlider, TRUE);
    } else {
        m_theme.SetLabelFlag1(kMicMixTitle, FALSE, TRUE);
        m_theme.SetScrollBarFlag1(kMicMixSlider, FALSE, TRUE);
    }
}

void CMixerMicSection::HideEnvironment(BOOL redraw)
{
    m_theme.SetButtonFlag1(kEnvironmentSwitch, FALSE, redraw);
    m_theme.SetLabelFlag1(kEnvironmentLabel, FALSE, redraw);
    m_theme.SetScrollBarFlag1(kEnvironmentSlider, FALSE, redraw);
}

void CMixerMicSection::ShowEnvironmentState(BOOL on)
{
    m_theme.SetButtonCheck(kEnvironmentSwitch, on);
    EnableEnvironmentControls(on, TRUE);
}

void CMixerMicSection::EnableEnvironmentControls(BOOL enable, BOOL redraw)
{
    m_engine.EnableControl(enable, kEnvironmentSlider, redraw);
    m_engine.EnableControl(enable, kEnvironmentText, redraw);
    if (m_pMicMix) {
        EnableMicMixControls(m_engine, enable, redraw);
        // EnableMicMixControls has just treated title, slider and text alike, so a slider without
        // a usable range has to be disabled again afterwards.
        if (!m_micMixRange) m_engine.EnableControl(FALSE, kMicMixSlider, redraw);
    }
}

// With setRange FALSE only the position and the texts are renewed, as after a change event;
// Refresh passes TRUE to set the slider's limits too.
void CMixerMicSection::ShowEnvironmentLevel(BOOL setRange)
{
    if (!m_pEnvironment) return;
    int minimum = 0, maximum = 0, position = 0;
    if (setRange) m_pEnvironment->GetRange(&minimum, &maximum);
    m_pEnvironment->GetLevel(&position);
    float step = 1.0f;
    m_pEnvironment->GetStep(&step);
    ZonScrollBarWP slider;
    if (!m_theme.AttachControl(slider, kEnvironmentSlider)) return;
    if (setRange) slider.SetRange(minimum, maximum);
    slider.SetPos(position);
    slider.SetStep(5);
    CString unit, text;
    unit.LoadString(kMicDbUnit);
    // The position counts steps, so it is scaled for display: position 12 with a step of 0.5 shows
    // 6.0 followed by the unit string.
    text.Format(u"%.1f%s", static_cast<double>(static_cast<float>(position) * step), static_cast<LPCWSTR>(unit));
    slider.SetText30(text);
    slider.SetValueText(text);
    m_theme.SetLabelText(kEnvironmentText, text, TRUE);
}

void CMixerMicSection::ShowMicMix(BOOL setRange)
{
    if (!m_pMicMix) return;
    int minimum = 0, maximum = 0, position = 0;
    // Queried even when setRange is FALSE, because the percentage below needs both limits and the
    // enabling code relies on this flag. A range with equal limits clears the flag and shows 0%.
    m_micMixRange = SUCCEEDED(m_pMicMix->GetRange(&minimum, &maximum)) && maximum > minimum;
    m_pMicMix->GetLevel(&position);
    ZonScrollBarWP slider;
    if (!m_theme.AttachControl(slider, kMicMixSlider)) return;
    if (setRange) slider.SetRange(minimum, maximum);
    slider.SetPos(position);
    if (setRange) slider.SetStep(5);
    const CString text = MicPercentText(MicPercent(position, minimum, maximum));
    slider.SetText30(text);
    slider.SetValueText(text);
    m_theme.SetLabelText(kMicMixText, text, TRUE);
}

// A click on a label flips its switch first and then falls through to the switch's own case. The
// handlers take the check mark as the state the user wants, so it must already be changed when
// they run.
BOOL CMixerMicSection::OnCommand(UINT id)
{
    switch (id) {
    case kLevellingLabel:
        m_theme.SetButtonCheck(kLevellingSwitch, !m_theme.GetButtonCheck(kLevellingSwitch));
        [[fallthrough]];
    case kLevellingSwitch:
        OnLevellingSwitch();
        return TRUE;
    case kEnvironmentLabel:
        m_theme.SetButtonCheck(kEnvironmentSwitch, !m_theme.GetButtonCheck(kEnvironmentSwitch));
        [[fallthrough]];
    case kEnvironmentSwitch:
        OnEnvironmentSwitch();
        return TRUE;
    default:
        return FALSE;
    }
}

void CMixerMicSection::OnLevellingSwitch()
{
    if (!m_pAgc) return;
    const BOOL on = m_theme.GetButtonCheck(kLevellingSwitch) ? TRUE : FALSE;
    if (SUCCEEDED(on ? m_pAgc->Enable() : m_pAgc->Disable())) return;
    // Refused: the switch shows what the feature holds.
    DWORD state = 0;
    // A state that cannot be read counts as off.
    if (FAILED(m_pAgc->CallFeature5(&state))) state = 0;
    m_theme.SetButtonCheck(kLevellingSwitch, state != 0);
}

void CMixerMicSection::OnEnvironmentSwitch()
{
    if (!m_pEnvironment) return;
    const BOOL on = m_theme.GetButtonCheck(kEnvironmentSwitch) ? TRUE : FALSE;
    if (SUCCEEDED(m_pEnvironment->SetEnabled67(on))) {
        EnableEnvironmentControls(on, TRUE);
        return;
    }
    // Refused: the switch and the controls show what the feature holds.
    BOOL held = FALSE;
    // If the state cannot be read either, the switch goes back to the opposite of what was asked
    // and the level controls stay as they are.
    if (ReadEnvironmentState(&held)) ShowEnvironmentState(held);
    else m_theme.SetButtonCheck(kEnvironmentSwitch, !on);
}

// Writes the new position to the feature and builds the text from the slider itself, so the
// display follows the movement without waiting for an event. The changing flag picks which of the
// slider's two texts is set; the label is updated in both cases.
BOOL CMixerMicSection::OnSlider(ZonScrollBarWP& slider, bool changing)
{
    const UINT id = slider.GetId();
    if (id != kMicMixSlider && id != kEnvironmentSlider) return FALSE;
    const int position = static_cast<int>(slider.GetPos());
    CString text;
    UINT label = 0;
    if (id == kMicMixSlider) {
        if (m_pMicMix) m_pMicMix->SetScaledValue5(position);
        int minimum = 0, maximum = 0;
        slider.GetRange(&minimum, &maximum);
        text = MicPercentText(MicPercent(position, minimum, maximum));
        label = kMicMixText;
    } else {
        // With no reverb feature the step stays 1 and the text shows the bare position.
        float step = 1.0f;
        if (m_pEnvironment) {
            m_pEnvironment->SetScaledValue5(position);
            m_pEnvironment->GetStep(&step);
        }
        CString unit;
        unit.LoadString(kMicDbUnit);
        text.Format(u"%.1f%s", static_cast<double>(static_cast<float>(position) * step), static_cast<LPCWSTR>(unit));
        label = kEnvironmentText;
    }
    if (changing) slider.SetText30(text);
    else slider.SetValueText(text);
    m_theme.SetLabelText(label, text, TRUE);
    return TRUE;
}

void CMixerMicSection::OnAGCEvent(WPARAM code, LPARAM value)
{
    if (!m_theme.HasEngine()) return;
    if (code == kStateRead) {
        // This code carries no state of its own here, so the feature is read again; the switched
        // code brings the new state in value.
        if (!m_pAgc) return;
        DWORD state = 0;
        if (FAILED(m_pAgc->CallFeature5(&state))) state = 0;
        m_theme.SetButtonCheck(kLevellingSwitch, state != 0);
    } else if (code == kSwitched) {
        m_theme.SetButtonCheck(kLevellingSwitch, value == kSwitchedOn);
    }
}

void CMixerMicSection::OnEnvironmentEvent(WPARAM code, LPARAM value)
{
    if (!m_theme.HasEngine()) return;
    if (code == kStateRead) {
        if (!m_pEnvironment) return;
        BOOL on = FALSE;
        if (!ReadEnvironmentState(&on)) {
            HideEnvironment(TRUE);
            return;
        }
        // The level is shown before the state, so the slider and text are up to date when they are
        // enabled or disabled.
        ShowEnvironmentLevel(FALSE);
        ShowEnvironmentState(on);
    } else if (code == kSwitched) {
        ShowEnvironmentState(value == kSwitchedOn);
    } else if (code == kLevelChanged) {
        ShowEnvironmentLevel(FALSE);
    }
}

void CMixerMicSection::OnMicMixEvent()
{
    if (!m_theme.HasEngine() || !m_pMicMix) return;
    ShowMicMix(FALSE);
}

// A nonzero cookie means the registration from Attach or an earlier call still stands, so calling
// this twice does not register twice.
void CMixerMicSection::Advise()
{
    if (m_pAgc && !m_agcCookie) m_agcCookie = m_pAgc->Advise(OnFeatureNotify, m_screen);
    if (m_pEnvironment && !m_environmentCookie) m_environmentCookie = m_pEnvironment->Advise(OnFeatureNotify, m_screen);
    if (m_pMicMix && !m_micMixCookie) m_micMixCookie = m_pMicMix->Advise(OnFeatureNotify, m_screen);
}

void CMixerMicSection::Unadvise()
{
    if (m_pAgc && m_agcCookie) m_pAgc->Unadvise(m_agcCookie);
    if (m_pEnvironment && m_environmentCookie) m_pEnvironment->Unadvise(m_environmentCookie);
    if (m_pMicMix && m_micMixCookie) m_pMicMix->Unadvise(m_micMixCookie);
    // Cleared so that a later Advise registers again and a second Unadvise has nothing to end.
    m_agcCookie = m_environmentCookie = m_micMixCookie = 0;
}

// Ends the registrations while the features still exist, then detaches and destroys them. Screens
// reach this from more than one teardown path; a repeated call finds null pointers and zero
// cookies.
void CMixerMicSection::Release()
{
    Unadvise();
    for (CKIVABase* feature : {static_cast<CKIVABase*>(m_pAgc.get()), static_cast<CKIVABase*>(m_pEnvironment.get()),
                               static_cast<CKIVABase*>(m_pMicMix.get())})
        if (feature) feature->Detach();
    m_pAgc.reset();
    m_pEnvironment.reset();
    m_pMicMix.reset();
    m_micMixRange = FALSE;
}

}  // namespace arcade
