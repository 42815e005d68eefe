/*
 * Runs a dialog over two features of the device: the effect with its switch and level, and the
 * list of presets shown on the radios. OnInitDialog attaches both, picks the skin by what the
 * preset feature reports, then fills the controls from the feature state. Feature callbacks are
 * posted to the window as messages, whose handlers read the state back and redraw. Hiding the
 * screen drops the subscriptions but keeps the features, and showing it again subscribes anew.
 * Either feature can be absent, so code that uses one depends on a null test made there or by its
 * caller.
 */
#include "console/leisure/orb_effect_screen.h"

#include "console/framework/console_mgr_base.h"
#include "console/framework/kiva_orb.h"
#include "console/framework/thm_control_wp.h"
#include "platform/mfc/module_state.h"
#include "platform/mfc/win_app.h"

namespace {

constexpr UINT kOrbSwitch = 32001;
constexpr UINT kOrbSwitchLabel = 32002;
constexpr UINT kOrbFirstRadio = 32003;
constexpr UINT kOrbLastRadio = 32010;
constexpr UINT kOrbFirstLabel = 32011;
constexpr UINT kOrbLastLabel = 32018;
constexpr UINT kOrbLevelHeading = 32019;
constexpr UINT kOrbLevelSlider = 32020;
constexpr UINT kOrbLevelLabel = 32021;
constexpr UINT kOrbScreenPart = 32022;
constexpr UINT kOrbOffRadio = 32023;
constexpr UINT kOrbOffLabel = 32024;
constexpr UINT kOrbTitle = 32050;
// 32010 - 32003 + 1 gives eight radios; the label range 32011 to 32018 must stay as long, since
// both are indexed by the same preset number.
constexpr UINT kOrbRadioCount = kOrbLastRadio - kOrbFirstRadio + 1;

constexpr UINT kOrbUnitString = 16;
// The index that stands for no active preset; CheckPresetRadio turns it into the off radio.
constexpr UINT kOrbNoPreset = CKIVAORBPresetU::kLastIndex;
// The preset list's second version value of devices whose presets switch with the effect.
constexpr DWORD kOrbPresetsSwitchWithEffect = 8192;
// The preset feature's other event.
constexpr ULONG kOrbPresetListEvent = 8194;
// Arrives as the first parameter of an effect event, and so as the WPARAM that OnOrbEvent tests.
constexpr ULONG kOrbLevelChanged = 0x80000401;

constexpr GUID kOrbConfigLeisure = KIVA_ORB_CONFIG;

}  // namespace

// Messages not handled here go straight to the map of CConsoleControlScreen, so a map added to the
// template between the two classes would be passed over. The two command ranges hand the control
// id to their handlers, which work out the preset from it.
BEGIN_MESSAGE_MAP(CORBEffectScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(kOrbSwitch, OnEnableButton)
    ON_COMMAND(kOrbSwitchLabel, OnEnableLabel)
    ON_COMMAND(kOrbOffRadio, OnEffectOff)
    ON_COMMAND(kOrbOffLabel, OnEffectOffLabel)
    ON_COMMAND_RANGE(kOrbFirstRadio, kOrbLastRadio, OnPresetButton)
    ON_COMMAND_RANGE(kOrbFirstLabel, kOrbLastLabel, OnPresetLabel)
    ON_MESSAGE(WM_ZONSCROLL_B201, OnLevelChanging)
    ON_MESSAGE(WM_ZONSCROLL_B202, OnLevelChanged)
    ON_MESSAGE(WM_SCREEN_ORBPRESET_EVENT, OnPresetEvent)
    ON_MESSAGE(WM_SCREEN_ORB_EVENT, OnOrbEvent)
END_MESSAGE_MAP()

CORBEffectScreen::CORBEffectScreen(CWnd* parent) : CLeisureKeepingScreen<10, true, false>(parent) {}

// ReleaseFeatures also runs from OnDestroy and Uninitialize, so it has to stand being called again
// with both pointers already reset.
CORBEffectScreen::~CORBEffectScreen() { ReleaseFeatures(); }

// The context is the screen pointer given to Advise. The event chooses the message, and the two
// parameters travel as WPARAM and LPARAM; posting leaves all work on controls to the thread that
// owns the window.
HRESULT CORBEffectScreen::OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context)
{
    // The call comes from outside the module, so the MFC module state is switched for its
    // duration.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* screen = static_cast<CORBEffectScreen*>(context);
    if (!screen) return S_OK;
    if (event == KIVASPI_EVENT_ACTIVITY_ORB)
        ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_ORB_EVENT, param1, param2);
    else if (event == KIVASPI_EVENT_ORB_PRESET || event == kOrbPresetListEvent)
        ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_ORBPRESET_EVENT, param1, param2);
    return S_OK;
}

BOOL CORBEffectScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    // The features must be attached before the skin is applied: ApplySkin asks
    // PresetsSwitchWithEffect, which answers FALSE as long as m_pPresets is null.
    AttachPresets();
    AttachEnvironment();
    ApplySkin();
    SetupControls();
    RefreshControls();
    StartIdleTimer();
    return TRUE;
}

void CORBEffectScreen::OnDestroy()
{
    CDialog::OnDestroy();
    KillTimer(kScreenIdleTimerId);
    // The callbacks carry this screen as their context, so the features are let go along with the
    // window.
    ReleaseFeatures();
    m_theme.Detach();
}

// ---- Features ----

void CORBEffectScreen::AttachPresets()
{
    // The feature is built in a local pointer and moves to m_pPresets only when initialisation,
    // listing and subscription have all succeeded. On any other outcome it is detached and the
    // list emptied, so a null m_pPresets goes with an empty m_presets.
    if (!manager_) return;
    auto presets = std::make_unique<CKIVAORBPresetU>();
    if (presets->Init(manager_->GetDeviceApi(), FALSE, ScreenFeatureEndpoint(manager_)) && EnumORBPresets(presets.get())) {
        m_presetsCookie = presets->Advise(OnFeatureNotify, this);
        if (m_presetsCookie) {
            m_pPresets = std::move(presets);
            return;
        }
    }
    presets->Detach();
    m_presets.clear();
}

// Rebuilds m_presets from the feature. FALSE means that the scope, the configuration or the
// language was refused; an empty list still returns TRUE.
BOOL CORBEffectScreen::EnumORBPresets(CKIVAORBPresetU* presets)
{
    const BOOL modes = manager_ && manager_->GetDeviceState() != 0;
    m_presets.clear();
    const GUID leisure = KIVA_MODE_LEISURE;
    // A nonzero device state limits the list to the Leisure mode's GUID; otherwise no mode is
    // passed.
    const HRESULT scope =
        modes ? presets->SetPresetConfig(0, 1, &leisure, 1, 0, 0) : presets->SetPresetConfig(1, 0, nullptr, 1, 0, 0);
    if (FAILED(scope) || FAILED(presets->SetORBConfig(kOrbConfigLeisure)) || FAILED(presets->SetLanguageConfig(m_language)))
        return FALSE;
    BOOL wide = TRUE;
    presets->IsUnicode(&wide);
    const UINT keySize = PresetKeyBufferSize(wide);
    for (UINT index = 0;; ++index) {
        // Zeroed anew for each entry, so nothing of a previous key remains. The size from
        // PresetKeyBufferSize must not exceed these 320 bytes.
        BYTE key[320] = {};
        UINT kind = 0;
        // The number of presets is not asked for: the first index that fails ends the list.
        if (FAILED(presets->EnumPreset(index, key, keySize, &kind))) break;
        // Skipped entries still use up an index, so a position in m_presets can be lower than the
        // feature's own index. With kinds 1, 2, 1 the third entry lands at position 1.
        if (kind != 1) continue;
        WCHAR name[128] = {};
        // A name that cannot be read ends the listing, but the presets gathered so far are kept.
        if (FAILED(presets->GetPresetName(key, keySize, name, 128))) break;
        auto preset = std::make_unique<CPreset>();
        preset->Set(key, keySize, wide, name, 128, kind);
        m_presets.push_back(std::move(preset));
    }
    return TRUE;
}

void CORBEffectScreen::AttachEnvironment()
{
    if (!manager_) return;
    auto environment = std::make_unique<CKIVAORBEnvironment>();
    DWORD state = 0;
    // The state read here is not used; the call is a probe, and a feature that cannot report its
    // state is not kept.
    if (environment->Init(manager_->GetDeviceApi(), ScreenFeatureEndpoint(manager_)) &&
        SUCCEEDED(environment->CallFeature8(&state))) {
        m_environmentCookie = environment->Advise(OnFeatureNotify, this);
        if (m_environmentCookie) {
            m_pEnvironment = std::move(environment);
            return;
        }
    }
    environment->Detach();
}

void CORBEffectScreen::ReleaseFeatures()
{
    m_presets.clear();
    // Each feature is handed over with its cookie while its object still exists; only then is the
    // pointer reset.
    ScreenReleaseFeature(m_pPresets.get(), m_presetsCookie);
    m_pPresets.reset();
    ScreenReleaseFeature(m_pEnvironment.get(), m_environmentCookie);
    m_pEnvironment.reset();
}

void CORBEffectScreen::ResumeNotify()
{
    // Only a zero cookie is renewed, which prevents a second subscription. This relies on
    // SuspendNotify leaving the cookies at zero.
    if (m_pEnvironment && !m_environmentCookie) m_environmentCookie = m_pEnvironment->Advise(OnFeatureNotify, this);
    if (m_pPresets && !m_presetsCookie) m_presetsCookie = m_pPresets->Advise(OnFeatureNotify, this);
}

void CORBEffectScreen::SuspendNotify()
{
    ScreenUnadviseFeature(m_pEnvironment.get(), m_environmentCookie);
    ScreenUnadviseFeature(m_pPresets.get(), m_presetsCookie);
}

// ---- Skin and controls ----

BOOL CORBEffectScreen::PresetsSwitchWithEffect() const
{
    if (!m_pPresets) return FALSE;
    // The second value starts at something other than the one tested, so a call that leaves it
    // untouched counts as FALSE.
    DWORD first = 0, second = 4096;
    m_pPresets->CallWide20(&first, &second);
    return second == kOrbPresetsSwitchWithEffect;
}

BOOL CORBEffectScreen::ApplySkin()
{
    m_theme.SetEngine(&m_engine);
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    // The section depends on the preset feature, but the fallback below is the same for both
    // cases.
    const LPCWSTR section = PresetsSwitchWithEffect() ? u"Leisure\\LeiEffects2" : u"Leisure\\LeiEffects";
    if (m_theme.ApplyTheme(this, section, language, FALSE)) return TRUE;
    return m_theme.ApplyTheme(this, u"LeiEffects", language, FALSE);
}

void CORBEffectScreen::SetupControls()
{
    m_theme.SetLabelTextRes(kOrbTitle, 17, TRUE);
    m_theme.SetLabelTextRes(kOrbSwitchLabel, 18, TRUE);
    m_theme.SetLabelTextRes(kOrbLevelHeading, 140, TRUE);
    m_theme.SetLabelTextRes(kOrbOffLabel, 136, TRUE);
}

// Multiplies the slider position by the feature's step and adds the unit: position 25 with a step
// of 0.5 gives 12.5 and the unit. Without the feature the step is 1. The text is cut to 31
// characters.
CString CORBEffectScreen::LevelText(int position) const
{
    float step = 1.0f;
    if (m_pEnvironment) m_pEnvironment->GetStep(&step);
    CString unit;
    unit.LoadString(kOrbUnitString);
    CString text;
    text.Format(u"%.1f%s", static_cast<double>(static_cast<float>(position) * step), static_cast<LPCWSTR>(unit));
    return text.Left(31);
}

// The label always gets the text; the two flags decide whether the slider's button text and its
// value text get it too. If the slider cannot be attached, the other controls are still updated.
void CORBEffectScreen::ShowLevel(int position, BOOL caption, BOOL valueText)
{
    const CString text = LevelText(position);
    ZonScrollBarWP bar;
    if (m_theme.AttachControl(bar, kOrbLevelSlider)) {
        bar.SetPos(position);
        if (valueText) bar.SetValueText(text);
    }
    if (caption) m_theme.SetButtonText30(kOrbLevelSlider, text);
    m_theme.SetLabelText(kOrbLevelLabel, text, TRUE);
}

// Reads both features afresh and sets every control from them. It runs at start and again when an
// item event arrives.
void CORBEffectScreen::RefreshControls()
{
    if (!m_theme.HasEngine()) return;
    DWORD active = 0;
    if (!m_pPresets || FAILED(m_pPresets->CallMethod17or19(&active))) {
        // No redraw is asked for, because EnableOrbControls at the end of this method leads to
        // EnablePresetControls, which redraws.
        ShowPresetControls(FALSE, FALSE);
    } else {
        // Stops at the shorter of the list and the eight labels, so further presets are listed but
        // not shown.
        for (size_t i = 0; i < m_presets.size() && i < kOrbRadioCount; ++i)
            m_theme.SetLabelText(kOrbFirstLabel + static_cast<UINT>(i), m_presets[i]->GetDisplayName(), TRUE);
        UINT index = kOrbNoPreset;
        // An inactive preset feature and an active preset that is not in the list both end at the
        // off radio.
        if (!active || !FindCurrentPresetIndex(&index)) index = kOrbNoPreset;
        CheckPresetRadio(index);
    }

    DWORD state = 0;
    if (!m_pEnvironment || FAILED(m_pEnvironment->CallFeature8(&state))) {
        // The zero also makes the closing EnableOrbControls disable the level and the preset
        // controls.
        state = 0;
        m_engine.EnableControl(FALSE, kOrbSwitch, FALSE);
        m_engine.EnableControl(FALSE, kOrbSwitchLabel, FALSE);
    } else {
        int minimum = 0, maximum = 1, position = 0;
        m_pEnvironment->GetRange(&minimum, &maximum);
        m_pEnvironment->GetLevel(&position);
        ZonScrollBarWP bar;
        if (m_theme.AttachControl(bar, kOrbLevelSlider)) {
            bar.SetRange(minimum, maximum);
            bar.SetPos(position);
            bar.SetStep(5);
        }
        ShowLevel(position, TRUE, TRUE);
        m_theme.SetButtonCheck(kOrbSwitch, state != 0);
        m_engine.EnableControl(TRUE, kOrbSwitch, FALSE);
        m_engine.EnableControl(TRUE, kOrbSwitchLabel, FALSE);
    }
    EnableOrbControls(state != 0);
}

BOOL CORBEffectScreen::FindCurrentPresetIndex(UINT* index) { return FindActivePresetIndex(m_pPresets.get(), m_presets, index); }

// Clears all nine radios before checking at most one, so the group never shows two. Index 2 checks
// 32005.
void CORBEffectScreen::CheckPresetRadio(UINT index)
{
    for (UINT id = kOrbFirstRadio; id <= kOrbLastRadio; ++id) m_theme.SetButtonCheck(id, FALSE);
    m_theme.SetButtonCheck(kOrbOffRadio, FALSE);
    // A preset past the eighth has no radio: none is checked.
    if (index == kOrbNoPreset) m_theme.SetButtonCheck(kOrbOffRadio, TRUE);
    else if (index < kOrbRadioCount) m_theme.SetButtonCheck(kOrbFirstRadio + index, TRUE);
}

// Puts the radios back to what the feature holds. It uses m_pPresets without a test, so callers
// must have made one.
void CORBEffectScreen::ShowCurrentPreset()
{
    DWORD active = 0;
    UINT index = kOrbNoPreset;
    m_pPresets->CallMethod17or19(&active);
    if (active && !FindCurrentPresetIndex(&index)) index = kOrbNoPreset;
    CheckPresetRadio(index);
}

void CORBEffectScreen::ShowState(DWORD state)
{
    m_theme.SetButtonCheck(kOrbSwitch, state != 0);
    EnableOrbControls(state != 0);
}

// The switch itself is left out, since it must remain usable to turn the effect on again.
void CORBEffectScreen::EnableOrbControls(BOOL on)
{
    for (UINT id : {kOrbLevelSlider, kOrbLevelHeading, kOrbLevelLabel}) m_engine.EnableControl(on, id, FALSE);
    EnablePresetControls(on);
}

void CORBEffectScreen::EnablePresetControls(BOOL on)
{
    for (UINT id = kOrbFirstLabel; id <= kOrbLastLabel; ++id) m_engine.EnableControl(on, id, FALSE);
    m_engine.EnableControl(on, kOrbOffLabel, FALSE);
    for (UINT id = kOrbFirstRadio; id <= kOrbLastRadio; ++id) m_engine.EnableControl(on, id, FALSE);
    m_engine.EnableControl(on, kOrbOffRadio, FALSE);
    // The controls above are changed with a FALSE last argument, and one redraw at the end shows
    // them together.
    m_engine.Redraw();
}

void CORBEffectScreen::ShowPresetControls(BOOL on, BOOL redraw)
{
    m_theme.SetLabelFlag1(kOrbOffLabel, on, FALSE);
    for (UINT id = kOrbFirstLabel; id <= kOrbLastLabel; ++id) m_theme.SetLabelFlag1(id, on, FALSE);
    m_theme.SetButtonFlag1(kOrbOffRadio, on, FALSE);
    for (UINT id = kOrbFirstRadio; id <= kOrbLastRadio; ++id) m_theme.SetButtonFlag1(id, on, FALSE);
    if (redraw) m_engine.Redraw();
}

// The argument is inverted: TRUE disables the controls. The result is kept in m_controlsEnabled,
// by which ShowScreen knows whether there is anything to restore.
void CORBEffectScreen::EnableControls(BOOL hidden)
{
    m_controlsEnabled = !hidden;
    m_engine.EnableControl(!hidden, kOrbSwitch, FALSE);
    for (UINT id = kOrbFirstRadio; id <= kOrbLastRadio; ++id) m_engine.EnableControl(!hidden, id, FALSE);
    for (UINT id : {kOrbScreenPart, kOrbLevelSlider, kOrbTitle, kOrbSwitchLabel}) m_engine.EnableControl(!hidden, id, FALSE);
    for (UINT id = kOrbFirstLabel; id <= kOrbLastLabel; ++id) m_engine.EnableControl(!hidden, id, FALSE);
    for (UINT id : {kOrbLevelHeading, kOrbLevelLabel}) m_engine.EnableControl(!hidden, id, FALSE);
    m_engine.Redraw();
}

BOOL CORBEffectScreen::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        // Repeated calls to show the screen skip this block, so subscriptions and controls are
        // restored only after a hide.
        if (!m_controlsEnabled) {
            ResumeNotify();
            EnableControls(FALSE);
            // What the effect's state disables stays disabled.
            DWORD state = 0;
            if (!m_pEnvironment || FAILED(m_pEnvironment->CallFeature8(&state))) {
                state = 0;
                m_engine.EnableControl(FALSE, kOrbSwitch, FALSE);
                m_engine.EnableControl(FALSE, kOrbSwitchLabel, FALSE);
            }
            EnableOrbControls(state != 0);
        }
        ShowWindow(SW_SHOW);
    } else {
        SuspendNotify();
        EnableControls(TRUE);
    }
    return TRUE;
}

// ---- Commands ----

void CORBEffectScreen::OnEnableButton()
{
    // The check already stands for the wanted state, and the features are made to follow it.
    BOOL on = m_theme.GetButtonCheck(kOrbSwitch) ? TRUE : FALSE;
    BOOL refused = FALSE;
    if (m_pEnvironment && FAILED(m_pEnvironment->SetEnabled67(on))) refused = TRUE;
    // The presets are switched only once the effect has accepted. A TRUE answer also proves that
    // m_pPresets is not null, which the call below needs.
    if (!refused && PresetsSwitchWithEffect()) {
        CWaitCursor wait;
        if (FAILED(m_pPresets->SetActive(on))) refused = TRUE;
    }
    if (refused) {
        // The switch shows what the effect holds.
        DWORD state = 0;
        // The state is read back instead of inverting the request, because the effect may already
        // have changed when it is the presets that refused. Without the feature the switch falls
        // to off.
        if (m_pEnvironment) m_pEnvironment->CallFeature8(&state);
        on = state != 0;
        m_theme.SetButtonCheck(kOrbSwitch, on);
    }
    EnableOrbControls(on);
    RestartIdleTimer();
}

void CORBEffectScreen::OnEnableLabel()
{
    // A click on the label does not move the switch, so it is flipped first for OnEnableButton to
    // read.
    m_theme.SetButtonCheck(kOrbSwitch, !m_theme.GetButtonCheck(kOrbSwitch));
    OnEnableButton();
}

void CORBEffectScreen::OnEffectOff()
{
    // Only the preset feature is made inactive; the effect's own switch and level are not touched.
    if (m_pPresets) {
        CWaitCursor wait;
        m_pPresets->SetActive(FALSE);
    }
    RestartIdleTimer();
}

void CORBEffectScreen::OnEffectOffLabel()
{
    OnEffectOff();
    // The click was on the label, so the radio has to be checked here.
    CheckPresetRadio(kOrbNoPreset);
}

void CORBEffectScreen::OnPresetButton(UINT id)
{
    // The id gives the position in m_presets: 32005 is index 2. A radio beyond the end of a short
    // list does nothing.
    const UINT index = id - kOrbFirstRadio;
    if (index >= m_presets.size() || !m_pPresets) return;
    const CPreset& entry = *m_presets[index];
    // After a refusal the radios return to the preset that the feature still holds.
    if (SUCCEEDED(m_pPresets->SetActivePreset(entry.GetKey(), entry.GetKeySize()))) CheckPresetRadio(index);
    else ShowCurrentPreset();
    RestartIdleTimer();
}

// Label 32013 becomes radio 32005, so both clicks share one path.
void CORBEffectScreen::OnPresetLabel(UINT id) { OnPresetButton(id - kOrbFirstLabel + kOrbFirstRadio); }

// Serves both scroll messages, whose WPARAM carries the control as a pointer. Messages from any
// control other than the level slider are ignored.
void CORBEffectScreen::MoveLevel(WPARAM control, BOOL changing)
{
    ZonScrollBarWP bar;
    if (!m_pEnvironment || !control || !bar.Attach(reinterpret_cast<IThemeControl*>(control))) return;
    if (bar.GetId() != kOrbLevelSlider) return;
    const int position = static_cast<int>(bar.GetPos());
    // The level is written on every message, so the effect follows the slider while it is still
    // moving.
    m_pEnvironment->SetScaledValue5(position);
    const CString text = LevelText(position);
    // The text goes to the slider's button text during the move and to its value text at the end;
    // the label follows in both cases.
    if (changing) m_theme.SetButtonText30(kOrbLevelSlider, text);
    else bar.SetValueText(text);
    m_theme.SetLabelText(kOrbLevelLabel, text, TRUE);
    if (changing) RestartIdleTimer();
}

LRESULT CORBEffectScreen::OnLevelChanging(WPARAM control, LPARAM)
{
    MoveLevel(control, TRUE);
    return 0;
}

LRESULT CORBEffectScreen::OnLevelChanged(WPARAM control, LPARAM)
{
    MoveLevel(control, FALSE);
    return 0;
}

// ---- Notifications ----

LRESULT CORBEffectScreen::OnPresetEvent(WPARAM code, LPARAM)
{
    // A posted message can arrive after Uninitialize has released the feature, so the pointer is
    // tested again here.
    if (!m_theme.HasEngine() || !m_pPresets) return 0;
    if (code == KIVA_P1_PRESET_ACTIVE || code == KIVA_P1_ORB_PRESETS_ON || code == KIVA_P1_ORB_PRESETS_OFF) ShowCurrentPreset();
    return 0;
}

LRESULT CORBEffectScreen::OnOrbEvent(WPARAM code, LPARAM)
{
    if (!m_theme.HasEngine()) return 0;
    // An item event reloads everything. The level and on/off events only say that something
    // changed, and the new value is read from the feature.
    if (code == KIVA_P1_ITEM) {
        RefreshControls();
    } else if (code == kOrbLevelChanged && m_pEnvironment) {
        int position = 0;
        m_pEnvironment->GetLevel(&position);
        ShowLevel(position, TRUE, TRUE);
    } else if (code == KIVA_P1_ONOFF && m_pEnvironment) {
        DWORD state = 0;
        if (SUCCEEDED(m_pEnvironment->CallFeature8(&state))) ShowState(state);
    }
    return 0;
}
