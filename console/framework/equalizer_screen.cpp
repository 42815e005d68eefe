/*
 * Connects a skinned equaliser page to two device features, the equaliser itself and its presets.
 * User input goes from the controls through WriteLevel or the button handlers to the features;
 * changes in the features come back through OnFeatureNotify, which posts messages that OnEqEvent
 * and OnPresetEvent turn into control updates. Both directions share m_pEq, m_pPresets and the
 * sorted list m_presets. The skin must be applied before the features are attached, and
 * notifications are cancelled before a feature is detached. m_bBusy marks an open modal box,
 * during which the screen refuses to be hidden.
 */
#include "console/framework/equalizer_screen.h"

#include <algorithm>
#include <cstring>

#include "console/framework/console_mgr_base.h"
#include "console/framework/kiva_eq.h"
#include "console/framework/preset.h"
#include "console/framework/text_utilities.h"
#include "console/framework/eq_preset_dlg.h"
#include "platform/base/wide_string.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/text.h"

namespace {

// Controls of the skin.
constexpr UINT kEnableButton = 31000;
constexpr UINT kEnableLabel = 31001;
constexpr UINT kPresetButton = 31002;
constexpr UINT kSaveButton = 31003;
constexpr UINT kDeleteButton = 31004;
// A band's control id is the first id plus the band's index: band 2 has slider 31007, reset button
// 31017 and label 31037.
constexpr UINT kFirstBandSlider = 31005;
constexpr UINT kFirstResetButton = 31015;
constexpr UINT kFirstBandLabel = 31035;
constexpr UINT kPreAmpSlider = 31045;

constexpr UINT WM_SCREEN_EQ_EVENT = WM_APP + 760;
constexpr UINT WM_SCREEN_EQPRESET_EVENT = WM_APP + 761;
constexpr UINT kPresetListEvent = 8193;

// The name without white space at either end.
CString TrimmedName(LPCWSTR name)
{
    CString text(name);
    text.Trim();
    return text;
}

} // namespace

// Looks at no more than n characters and stops earlier at a terminator, so text need not be
// terminated when n is its length. A null text counts as having no ampersand.
BOOL EqPresetNameHasAmpersand(LPCWSTR text, size_t n)
{
    if (!text) return FALSE;
    for (size_t i = 0; i < n && text[i]; ++i)
        if (text[i] == u'&') return TRUE;
    return FALSE;
}

// Doubles each '&' and terminates the result: "R&B" with n = 3 becomes "R&&B". outMax must exceed
// n, which covers a text without ampersands; the growth is checked while copying. After FALSE the
// buffer may hold an unterminated part.
BOOL EqPresetNameEscapeAmpersands(LPCWSTR text, size_t n, LPWSTR out, size_t outMax)
{
    if (!text || !out || outMax <= n) return FALSE;
    size_t written = 0;
    for (size_t i = 0; i < n && text[i]; ++i) {
        const int copies = text[i] == u'&' ? 2 : 1;
        for (int c = 0; c < copies; ++c) {
            out[written++] = text[i];
            // Checked after each character so that a place is left for the terminator. With outMax
            // = 4, "R&B" passes the first test but fails here at its fourth character.
            if (written >= outMax) return FALSE;
        }
    }
    out[written] = 0;
    return TRUE;
}

BEGIN_MESSAGE_MAP(CEqualizerScreenBase, CConsoleControlScreen)
ON_WM_DESTROY()
ON_COMMAND(kEnableButton, OnEnableButton)
ON_COMMAND(kPresetButton, OnPresetButton)
ON_COMMAND(kSaveButton, OnSavePreset)
ON_COMMAND(kDeleteButton, OnDeletePreset)
ON_COMMAND(kEnableLabel, OnEnableLabel)
ON_MESSAGE(WM_ZONSCROLL_B201, OnLevelChanging)
ON_MESSAGE(WM_ZONSCROLL_B202, OnLevelChanged)
ON_MESSAGE(WM_SCREEN_EQ_EVENT, OnEqEvent)
ON_MESSAGE(WM_SCREEN_EQPRESET_EVENT, OnPresetEvent)
ON_COMMAND_RANGE(kFirstResetButton, kFirstResetButton + CEqualizerScreenBase::kBands - 1, OnResetBand)
END_MESSAGE_MAP()

CEqualizerScreenBase::CEqualizerScreenBase(const EqualizerStyle& style, UINT templateId, CWnd* parent)
    : CConsoleControlScreen(templateId, parent), m_style(style)
{
}

CEqualizerScreenBase::~CEqualizerScreenBase() { ReleaseFeatures(); }

// The language is kept before the base class runs, because EnumEQPresets passes m_language to the
// preset feature when it reads the list.
BOOL CEqualizerScreenBase::Initialize(CConsoleMgrBase* manager)
{
    if (manager) m_language = manager->GetLanguage();
    return CConsoleControlScreen::Initialize(manager);
}

// Showing again after a hide subscribes to the features and enables the controls before the window
// appears. Hiding leaves the window itself alone: it ends the subscriptions, disables the controls
// and answers FALSE while a modal box is open. Without a window there is nothing to do and the
// answer is TRUE.
BOOL CEqualizerScreenBase::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        if (!m_bControlsEnabled) {
            ResumeNotify();
            EnableControls(FALSE);
        }
        ShowWindow(SW_SHOW);
        return TRUE;
    }
    SuspendNotify();
    EnableControls(TRUE);
    return m_bBusy ? FALSE : TRUE;
}

// Both features report here, with the screen as context from Advise. Nothing is updated in the
// callback: the event picks one of two messages, param1 travels as the code and param2 as the
// argument, and the handlers do the work when the window gets the message.
HRESULT CEqualizerScreenBase::OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* screen = static_cast<CEqualizerScreenBase*>(context);
    if (!screen) return 0;
    if (event == KIVASPI_EVENT_ACTIVITY_GRAPHIC_EQ)
        ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_EQ_EVENT, param1, param2);
    else if (event == KIVASPI_EVENT_EQ_PRESET || event == kPresetListEvent)
        ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_EQPRESET_EVENT, param1, param2);
    return 0;
}

BOOL CEqualizerScreenBase::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_bControlsEnabled = TRUE;
    // Without a skin no feature is attached, and RefreshControls then returns at once. Presets and
    // equaliser must be in place before that call, since it reads its values from them.
    if (ApplySkin()) AttachFeatures();
    SetupControls();
    RefreshControls();
    if (m_style.idleTimer) StartIdleTimer();
    return TRUE;
}

void CEqualizerScreenBase::OnDestroy()
{
    CDialog::OnDestroy();
    StopIdle();
    // The features go first, which stops their notifications, and the theme is detached last. The
    // destructor calls ReleaseFeatures again; by then the pointers are null and it does nothing
    // more.
    ReleaseFeatures();
    m_theme.Detach();
}

BOOL CEqualizerScreenBase::ApplySkin()
{
    m_theme.SetEngine(&m_engine);
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    // The style's own section is tried first; its fallback decides the result only when that
    // fails.
    if (m_theme.ApplyTheme(this, m_style.section, language, FALSE)) return TRUE;
    return m_theme.ApplyTheme(this, m_style.fallbackSection, language, FALSE);
}

void CEqualizerScreenBase::SetupControls()
{
    for (const EqualizerLabelText& label : m_style.labels) m_theme.SetLabelTextRes(label.id, label.text, TRUE);
    m_presetButton.Init(&m_engine, kPresetButton, TRUE);
}

void CEqualizerScreenBase::AttachFeatures()
{
    // Presets are attached only to a working equaliser, so a screen with m_pPresets set has had
    // m_pEq set as well.
    if (AttachEq()) AttachPresets();
}

// Picks the endpoint both features are opened on. Unless the style asks for endpoint 0, speakers
// are preferred to headphones and headphones to S/PDIF; the result may be null when none is found.
// manager_ must not be null, which both callers check first.
IKVEndpoint* CEqualizerScreenBase::FeatureEndpoint() const
{
    if (m_style.firstEndpoint) return manager_->GetEndpoint(0);
    IKVEndpoint* endpoint = manager_->FindEndpointByType(KSNODETYPE_SPEAKER);
    if (!endpoint) endpoint = manager_->FindEndpointByType(KSNODETYPE_HEADPHONES);
    if (!endpoint) endpoint = manager_->FindEndpointByType(KSNODETYPE_SPDIF_INTERFACE);
    return endpoint;
}

BOOL CEqualizerScreenBase::AttachEq()
{
    if (!manager_) return FALSE;
    IKVApi* device = manager_->GetDeviceApi();
    IKVEndpoint* endpoint = FeatureEndpoint();
    auto eq = std::make_unique<CKIVAEQ>();
    if (!eq->Init(device, endpoint)) return FALSE;
    // A cookie of 0 means that the subscription failed. The feature is then detached again and
    // m_pEq stays null, so the members are set only for an equaliser that also reports its
    // changes.
    const UINT cookie = eq->Advise(OnFeatureNotify, this);
    if (!cookie) {
        eq->Detach();
        return FALSE;
    }
    m_pEq = std::move(eq);
    m_eqCookie = cookie;
    return TRUE;
}

// Builds the preset feature in a local pointer and moves it to m_pPresets only after initialising,
// subscribing and reading the list have all succeeded. An empty list still counts as read.
void CEqualizerScreenBase::AttachPresets()
{
    if (!manager_) return;
    IKVApi* device = manager_->GetDeviceApi();
    IKVEndpoint* endpoint = FeatureEndpoint();
    auto presets = std::make_unique<CKIVAEQPresetU>();
    UINT cookie = 0;
    if (presets->Init(device, FALSE, endpoint)) {
        cookie = presets->Advise(OnFeatureNotify, this);
        if (cookie && EnumEQPresets(presets.get())) {
            SortPresets();
            m_pPresets = std::move(presets);
            m_presetsCookie = cookie;
            return;
        }
    }
    // Reached after a failure at one of the steps above: the subscription is cancelled if there
    // was one, before the feature is detached, and a partly built list is dropped.
    if (cookie) presets->Unadvise(cookie);
    presets->Detach();
    ClearPresetList();
}

// Each feature is unsubscribed, then detached, then freed, so that no notification is left
// pointing at this screen. Cookies and pointers are cleared on the way, which makes a second call
// harmless.
void CEqualizerScreenBase::ReleaseFeatures()
{
    ClearPresetList();
    if (m_pEq) {
        if (m_eqCookie) m_pEq->Unadvise(m_eqCookie);
        m_eqCookie = 0;
        m_pEq->Detach();
        m_pEq.reset();
    }
    if (m_pPresets) {
        if (m_presetsCookie) m_pPresets->Unadvise(m_presetsCookie);
        m_presetsCookie = 0;
        m_pPresets->Detach();
        m_pPresets.reset();
    }
}

// A zero cookie means not subscribed. Testing it keeps a repeated call from subscribing twice and
// losing the first cookie; SuspendNotify sets both cookies back to 0.
void CEqualizerScreenBase::ResumeNotify()
{
    if (m_pPresets && !m_presetsCookie) m_presetsCookie = m_pPresets->Advise(OnFeatureNotify, this);
    if (m_pEq && !m_eqCookie) m_eqCookie = m_pEq->Advise(OnFeatureNotify, this);
}

void CEqualizerScreenBase::SuspendNotify()
{
    if (m_pPresets && m_presetsCookie) m_pPresets->Unadvise(m_presetsCookie);
    m_presetsCookie = 0;
    if (m_pEq && m_eqCookie) m_pEq->Unadvise(m_eqCookie);
    m_eqCookie = 0;
}

CString CEqualizerScreenBase::ValueText(float value) const
{
    CString unit;
    unit.LoadString(m_style.unitText);
    CString text;
    // One decimal and the style's unit text: 4.5 gives "4.5" followed by the unit.
    text.Format(u"%.1f%s", static_cast<double>(value), static_cast<LPCWSTR>(unit));
    return text;
}

// A slider has two texts that are updated at different times. A move in progress changes the
// caption, the end of the move changes the value text, and a refresh from the device sets both. A
// control that the skin lacks is passed over.
void CEqualizerScreenBase::ShowSlider(UINT id, float value, bool caption, bool valueText)
{
    ZonScrollBarWP bar;
    if (!m_theme.AttachControl(bar, id)) return;
    const CString text = ValueText(value);
    if (caption) {
        ZonButtonWP button;
        button.Attach(bar.Control());
        button.SetText30(text);
    }
    if (valueText) bar.SetValueText(text);
}

void CEqualizerScreenBase::SetSliderText(UINT id, float value) { ShowSlider(id, value, true, false); }

// A missing equaliser or a failed read gives 0, so callers treat both as switched off.
DWORD CEqualizerScreenBase::ReadEqState()
{
    DWORD state = 0;
    if (!m_pEq || FAILED(m_pEq->CallFeature12(&state))) return 0;
    return state;
}

// Loads the whole screen from the device: the switch, the bands, the scale labels, the pre-amp and
// finally the preset controls. It serves the first display and the KIVA_P1_ITEM event, and does
// nothing without a skin or an equaliser.
void CEqualizerScreenBase::RefreshControls()
{
    if (!m_theme.HasEngine() || !m_pEq) return;
    const DWORD state = ReadEqState();
    m_theme.SetButtonCheck(kEnableButton, state ? TRUE : FALSE);
    EnableEqControls(state ? TRUE : FALSE, FALSE);
    PostState(state);

    CString unit;
    unit.LoadString(m_style.unitText);
    float minimum = -12.0f, maximum = 12.0f;
    for (UINT band = 0; band < kBands; ++band) {
        char name[128] = {};
        char out[64] = {};
        // The first band that cannot be read ends the loop, so a device with fewer bands than
        // kBands leaves the remaining sliders as they were.
        if (FAILED(m_pEq->GetBandName(band, name, sizeof name, out, sizeof out))) break;
        float low = 0, high = 0, step = 0, def = 0;
        int first = -12, last = 12, position = 0;
        float value = 0;
        // A band's range, value and position are read before its controls are touched, so a
        // failure here leaves no half-updated slider.
        if (FAILED(m_pEq->GetBandRangeRaw(band, &low, &high, &step, &def)) ||
            FAILED(m_pEq->GetBandRange(band, &first, &last)) || FAILED(m_pEq->CallFeature5x2(band, &value)) ||
            FAILED(m_pEq->GetBandLevel(band, &position)))
            break;
        minimum = low;
        maximum = high;
        ZonScrollBarWP bar;
        if (m_theme.AttachControl(bar, kFirstBandSlider + band)) {
            bar.SetRange(first, last);
            bar.SetPos(position);
            bar.SetStep(5);
        }
        ShowSlider(kFirstBandSlider + band, value, true, true);
        // The feature's name is 8-bit text of at most its buffer.
        WCHAR wide[128] = {};
        // A length of -1 makes the conversion run to the terminator. A name that fills its buffer
        // without one is not converted, and its label becomes empty.
        if (std::find(std::begin(name), std::end(name), '\0') != std::end(name))
            MultiByteToWideChar(CP_ACP, 0, name, -1, wide, 128);
        m_theme.SetLabelText(kFirstBandLabel + band, wide, TRUE);
    }
    // The scale shows the range of the last band read, or -12 to 12 if there was none. The cast
    // drops fractions: a maximum of 12.5 is shown as 12.
    SetScaleLabel(m_style.bandScale[0], static_cast<int>(maximum), unit);
    SetScaleLabel(m_style.bandScale[1], 0, unit);
    SetScaleLabel(m_style.bandScale[2], static_cast<int>(minimum), unit);

    // These values stay in use where a call below leaves its outputs unwritten, so the pre-amp
    // slider still gets a range of -24 to 0.
    float preMin = -24.0f, preMax = 0.0f, preStep = 0, preDef = 0, preValue = 0;
    int preFirst = -24, preLast = 0, prePosition = 0;
    m_pEq->GetPreAmpRangeRaw(&preMin, &preMax, &preStep, &preDef);
    m_pEq->GetPreAmpRange(&preFirst, &preLast);
    m_pEq->CallFeature8(&preValue);
    m_pEq->GetPreAmpLevel(&prePosition);
    ZonScrollBarWP pre;
    if (m_theme.AttachControl(pre, kPreAmpSlider)) {
        pre.SetRange(preFirst, preLast);
        pre.SetPos(prePosition);
        pre.SetStep(5);
    }
    ShowSlider(kPreAmpSlider, preValue, true, true);
    SetScaleLabel(m_style.preAmpScale[0], static_cast<int>(preMax), unit);
    SetScaleLabel(m_style.preAmpScale[1], static_cast<int>(preMin), unit);

    RefreshPresetControls(state);
}

void CEqualizerScreenBase::SetScaleLabel(UINT id, int value, const CString& unit)
{
    // An id of 0 in the style means that the skin has no such label.
    if (!id) return;
    CString text;
    text.Format(u"%d%s", value, static_cast<LPCWSTR>(unit));
    m_theme.SetLabelText(id, text, TRUE);
}

void CEqualizerScreenBase::RefreshPresetControls(DWORD eqOn)
{
    m_presetButton.SetCaptionRes(m_style.customText);
    if (!m_pPresets) {
        EnablePresetControls(FALSE, TRUE);
        return;
    }
    BOOL named = FALSE;
    // A nonzero result is read as a named preset being active and zero as custom settings, here
    // and in the other callers.
    m_pPresets->IsCustomActive(&named);
    UINT index = 0;
    if (!named) {
        m_presetButton.SetCaptionRes(m_style.customText);
        if (eqOn) {
            EnableOneControl(kDeleteButton, FALSE);
            if (m_presets.empty()) EnableOneControl(kPresetButton, FALSE);
        }
    } else if (FindCurrentPresetIndex(&index)) {
        m_presetButton.SetCaption(m_presets[index]->GetDisplayName());
        // Factory presets cannot be deleted. The buttons are touched only while the equaliser is
        // on.
        if (eqOn && m_presets[index]->GetExtra() != kEqUserPreset) EnableOneControl(kDeleteButton, FALSE);
    }
}

// Enables what depends on the equaliser being on. Labels, sliders and reset buttons of the bands
// are handled here; the pre-amp slider and the preset buttons follow only if the style lists them
// in stateControls. With noRedraw the controls change silently and one redraw follows at the end.
void CEqualizerScreenBase::EnableEqControls(BOOL enable, BOOL noRedraw)
{
    const BOOL redraw = noRedraw ? FALSE : TRUE;
    for (UINT id : m_style.stateControls) m_engine.EnableControl(enable, id, redraw);
    for (UINT band = 0; band < kBands; ++band) {
        m_engine.EnableControl(enable, kFirstBandLabel + band, redraw);
        m_engine.EnableControl(enable, kFirstBandSlider + band, redraw);
        m_engine.EnableControl(enable, kFirstResetButton + band, redraw);
    }
    if (noRedraw) m_engine.Redraw();
}

void CEqualizerScreenBase::EnableControls(BOOL hidden)
{
    // The parameter is the reverse of the flag: TRUE disables. ShowScreen reads the flag to know
    // whether it must resume, and SavePreset to know whether it may enable buttons.
    m_bControlsEnabled = hidden ? FALSE : TRUE;
    const BOOL enable = hidden ? FALSE : TRUE;
    for (UINT id : {kEnableButton, kPresetButton, kSaveButton, kDeleteButton})
        m_engine.EnableControl(enable, id, FALSE);
    for (UINT band = 0; band < kBands; ++band) {
        m_engine.EnableControl(enable, kFirstResetButton + band, FALSE);
        m_engine.EnableControl(enable, kFirstBandSlider + band, FALSE);
    }
    m_engine.EnableControl(enable, kPreAmpSlider, FALSE);
    for (UINT band = 0; band < kBands; ++band) m_engine.EnableControl(enable, kFirstBandLabel + band, FALSE);
    for (UINT id : m_style.hiddenControls) m_engine.EnableControl(enable, id, FALSE);
    m_engine.Redraw();
}

void CEqualizerScreenBase::EnablePresetControls(BOOL enable, BOOL redraw)
{
    for (UINT id : {kPresetButton, kSaveButton, kDeleteButton}) m_engine.EnableControl(enable, id, redraw);
    m_engine.Redraw();
}

void CEqualizerScreenBase::EnableOneControl(UINT id, BOOL enable) { m_engine.EnableControl(enable, id, TRUE); }

void CEqualizerScreenBase::ShowEqState(DWORD on)
{
    m_theme.SetButtonCheck(kEnableButton, on ? TRUE : FALSE);
    EnableEqControls(on ? TRUE : FALSE, FALSE);
    // Comes after EnableEqControls, which can enable the delete button through stateControls; the
    // button must end up enabled only for a user preset.
    if (on) EnableOneControl(kDeleteButton, IsUserPresetCurrent());
}

void CEqualizerScreenBase::OnEnableButton()
{
    if (!m_pEq) return;
    // The button's check is read as the wanted state, so it must have changed before this handler
    // runs.
    const BOOL on = m_theme.GetButtonCheck(kEnableButton) ? TRUE : FALSE;
    if (FAILED(m_pEq->SetEnabled(on))) {
        // The switch shows what the equaliser holds, not what was asked.
        const DWORD held = ReadEqState();
        ShowEqState(held);
        PostState(held);
        return;
    }
    EnableEqControls(on, FALSE);
    if (!m_pPresets) EnablePresetControls(FALSE, TRUE);
    PostState(on);
    RestartIdle();
}

void CEqualizerScreenBase::PostState(DWORD on)
{
    if (!m_style.stateMessage) return;
    // The message goes to the parent's parent, with 1 or 0 as its wParam; a style without a
    // stateMessage sends nothing.
    if (CWnd* parent = GetParent())
        if (CWnd* main = parent->GetParent()) ::PostMessageW(main->GetSafeHwnd(), m_style.stateMessage, on ? 1 : 0, 0);
}

void CEqualizerScreenBase::RestartIdle()
{
    if (m_style.idleTimer) RestartIdleTimer();
}

void CEqualizerScreenBase::StopIdle()
{
    if (m_style.idleTimer) StopIdleTimer();
}

void CEqualizerScreenBase::OnEnableLabel()
{
    // A click on the label does not move the switch, so the check is reversed here first;
    // OnEnableButton then reads it as after a click on the button.
    m_theme.SetButtonCheck(kEnableButton, m_theme.GetButtonCheck(kEnableButton) ? FALSE : TRUE);
    OnEnableButton();
}

// Changes only what is displayed. Telling the preset feature, through SelectCustom, is left to the
// callers.
void CEqualizerScreenBase::ShowCustom()
{
    m_presetButton.SetCaptionRes(m_style.customText);
    EnableOneControl(kSaveButton, TRUE);
    EnableOneControl(kDeleteButton, FALSE);
}

void CEqualizerScreenBase::OnResetBand(UINT id)
{
    if (!m_pEq) return;
    // Id 31017 gives 31017 - 31015 = band 2, whose slider is 31007.
    const UINT band = id - kFirstResetButton;
    int position = 0;
    m_pEq->GetBandLevel(band, &position);
    // A band already at zero is not written, so a reset without effect does not turn a named
    // preset into custom settings.
    if (position == 0) return;
    if (SUCCEEDED(m_pEq->CallFeature6x2(band, 0.0f))) {
        ZonScrollBarWP bar;
        if (m_theme.AttachControl(bar, kFirstBandSlider + band)) bar.SetPos(0);
        SetSliderText(kFirstBandSlider + band, 0.0f);
        // The presets hear of it as of a slider's move, so the card's active preset is "<Custom>" too.
        if (m_pPresets) m_pPresets->SelectCustom(FALSE);
        ShowCustom();
    }
    RestartIdle();
}

// Takes the control pointer from a slider message, sends its level to the equaliser and returns id
// and value for display. The position counts steps: -7 with a step of 0.5 gives -3.5. TRUE means
// that the control was a band or the pre-amp slider. Callers must have checked m_pEq.
BOOL CEqualizerScreenBase::WriteLevel(WPARAM control, UINT* id, float* value)
{
    ZonScrollBarWP bar;
    if (!control || !bar.Attach(reinterpret_cast<IThemeControl*>(control))) return FALSE;
    *id = bar.GetId();
    const int position = static_cast<int>(bar.GetPos());
    float step = 0;
    if (*id >= kFirstBandSlider && *id < kFirstBandSlider + kBands) {
        const UINT band = *id - kFirstBandSlider;
        m_pEq->GetBandStep(band, &step);
        *value = static_cast<float>(position) * step;
        m_pEq->CallFeature6x2(band, *value);
        return TRUE;
    }
    if (*id == kPreAmpSlider) {
        m_pEq->GetPreAmpStep(&step);
        *value = static_cast<float>(position) * step;
        m_pEq->CallFeature9(*value);
        return TRUE;
    }
    return FALSE;
}

// Runs while a slider moves, so the sound follows the move at once. The caption shows the new
// value, and the preset button turns to custom only if the preset feature accepted SelectCustom.
LRESULT CEqualizerScreenBase::OnLevelChanging(WPARAM control, LPARAM)
{
    if (!m_pEq) return 0;
    UINT id = 0;
    float value = 0;
    if (WriteLevel(control, &id, &value)) {
        SetSliderText(id, value);
        if (m_pPresets && SUCCEEDED(m_pPresets->SelectCustom(FALSE))) ShowCustom();
    }
    RestartIdle();
    return 0;
}

LRESULT CEqualizerScreenBase::OnLevelChanged(WPARAM control, LPARAM)
{
    if (!m_pEq) return 0;
    UINT id = 0;
    float value = 0;
    // Writes the final level once more and updates the value text, which OnLevelChanging leaves
    // alone.
    if (WriteLevel(control, &id, &value)) ShowSlider(id, value, false, true);
    return 0;
}

LRESULT CEqualizerScreenBase::OnEqEvent(WPARAM code, LPARAM argument)
{
    if (!m_theme.HasEngine() || !m_pEq) return 0;
    switch (static_cast<UINT>(code)) {
    case KIVA_P1_ITEM:
        RefreshControls();
        break;
    case KIVA_P1_EQ_BAND: {
        // Only the bands the screen has a slider for.
        const UINT band = static_cast<UINT>(argument);
        // The cast to unsigned turns a negative argument into a large number, so this one
        // comparison rejects it too.
        if (band >= kBands) break;
        float value = 0;
        int position = 0;
        // Value and position are both read before the slider is touched, so that its text and
        // thumb stay in agreement.
        if (FAILED(m_pEq->CallFeature5x2(band, &value)) || FAILED(m_pEq->GetBandLevel(band, &position))) break;
        ZonScrollBarWP bar;
        if (m_theme.AttachControl(bar, kFirstBandSlider + band)) bar.SetPos(position);
        ShowSlider(kFirstBandSlider + band, value, true, true);
        break;
    }
    case KIVA_P1_EQ_PREAMP: {
        float value = 0;
        int position = 0;
        if (FAILED(m_pEq->CallFeature8(&value)) || FAILED(m_pEq->GetPreAmpLevel(&position))) break;
        ZonScrollBarWP bar;
        if (m_theme.AttachControl(bar, kPreAmpSlider)) bar.SetPos(position);
        ShowSlider(kPreAmpSlider, value, true, true);
        break;
    }
    case KIVA_P1_ONOFF:
        // An argument other than KIVA_P2_ON counts as off.
        ShowEqState(static_cast<UINT>(argument) == KIVA_P2_ON ? 1 : 0);
        break;
    default:
        break;
    }
    return 0;
}

// ---- Presets ----

BOOL CEqualizerScreenBase::IsWide() const
{
    // TRUE stands when there is no preset feature. The answer sets the size of the key buffers
    // passed to it.
    BOOL wide = TRUE;
    if (m_pPresets) m_pPresets->IsUnicode(&wide);
    return wide;
}

// Reads the feature's presets into m_presets, unsorted; callers sort afterwards. The feature is a
// parameter because AttachPresets calls this before m_pPresets is set. FALSE means that the scope
// or the language was refused, and the list is then empty. The end of the enumeration is a failed
// EnumPreset, so that still gives TRUE.
BOOL CEqualizerScreenBase::EnumEQPresets(CKIVAEQPresetU* presets)
{
    const BOOL modes = m_style.scopeWithoutModes || (manager_ && manager_->GetDeviceState() != 0);
    ClearPresetList();
    const HRESULT scope = modes ? presets->SetPresetConfig(0, 1, m_style.presetMode, 1, 0, 0)
                                : presets->SetPresetConfig(1, 0, nullptr, 1, 0, 0);
    if (FAILED(scope) || FAILED(presets->CallMethod15(m_language))) return FALSE;
    BOOL wide = TRUE;
    presets->IsUnicode(&wide);
    const UINT keySize = PresetKeyBufferSize(wide);
    for (UINT index = 0;; ++index) {
        BYTE key[320] = {};
        UINT kind = 0;
        if (FAILED(presets->EnumPreset(index, key, keySize, &kind))) break;
        WCHAR name[kEqPresetNameChars] = {};
        // A preset whose name cannot be read ends the list; those before it are kept.
        if (FAILED(presets->GetPresetName(key, keySize, name, kEqPresetNameChars))) break;
        auto preset = std::make_unique<CPreset>();
        preset->Set(key, keySize, wide, name, kEqPresetNameChars, kind);
        m_presets.push_back(std::move(preset));
    }
    return TRUE;
}

void CEqualizerScreenBase::ClearPresetList() { m_presets.clear(); }

// Factory presets (1) come before user presets (2). Within a kind, names compare by character
// code, so "Zebra" precedes "apple".
bool CEqualizerScreenBase::PresetLess(const CPreset* a, const CPreset* b)
{
    if (a->GetExtra() != b->GetExtra()) return a->GetExtra() < b->GetExtra();
    return std::u16string_view(a->GetDisplayName()) < std::u16string_view(b->GetDisplayName());
}

void CEqualizerScreenBase::SortPresets()
{
    // Every list, two entries too: the menu's order never depends on the order the card lists them in.
    std::sort(m_presets.begin(), m_presets.end(),
              [](const std::unique_ptr<CPreset>& a, const std::unique_ptr<CPreset>& b) {
                  return PresetLess(a.get(), b.get());
              });
}

BOOL CEqualizerScreenBase::FindCurrentPresetIndex(UINT* index) { return FindActivePresetIndex(m_pPresets.get(), m_presets, index); }

BOOL CEqualizerScreenBase::IsUserPresetCurrent()
{
    if (!m_pPresets) return FALSE;
    BOOL named = FALSE;
    m_pPresets->IsCustomActive(&named);
    UINT index = 0;
    // The order matters: index is valid only after FindCurrentPresetIndex has succeeded.
    return named && FindCurrentPresetIndex(&index) && m_presets[index]->GetExtra() == kEqUserPreset;
}

// Judges the name without its outer white space, so a name of blanks has length 0 and is refused.
// What passes the length test must also be valid as file name text.
BOOL CEqualizerScreenBase::IsValidPresetName(LPCWSTR name)
{
    const CString trimmed = TrimmedName(name);
    const size_t length = static_cast<size_t>(trimmed.GetLength());
    // The card keeps what a display name holds: 127 characters.
    if (length < 1 || length > (kEqPresetNameChars - 1)) return FALSE;
    return IsValidFileNameText(trimmed);
}

BOOL CEqualizerScreenBase::IsPresetNameUnused(LPCWSTR name, UINT* kind)
{
    for (const auto& preset : m_presets) {
        // Case is ignored, so "rock" collides with "Rock". kind is written only on a collision; as
        // factory presets are sorted first, a factory preset is reported before a user preset of
        // the same name.
        if (CString(preset->GetDisplayName()).CompareNoCase(name) == 0) {
            if (kind) *kind = preset->GetExtra();
            return FALSE;
        }
    }
    return TRUE;
}

void CEqualizerScreenBase::OnPresetButton()
{
    const BOOL dropped = m_presetButton.IsDropped();
    m_presetButton.ToggleDropped();
    // The menu was already open: this press only closes it.
    if (dropped) {
        RestartIdle();
        return;
    }
    if (m_presets.empty()) return;
    CMenu menu;
    menu.CreatePopupMenu();
    for (size_t i = 0; i < m_presets.size(); ++i) {
        LPCWSTR name = m_presets[i]->GetDisplayName();
        size_t length = 0;
        while (length < kEqPresetNameChars && name[length]) ++length;
        if (length == kEqPresetNameChars) length = 0;
        BOOL added = FALSE;
        // In a menu a single '&' marks the access key and is not shown; a doubled one appears as
        // one. At most 127 characters become 254, which fits the 260 of the buffer.
        if (EqPresetNameHasAmpersand(name, length)) {
            WCHAR escaped[260] = {};
            EqPresetNameEscapeAmpersands(name, length, escaped, 260);
            added = menu.AppendMenu(MF_STRING, i + 1, escaped);
        } else {
            added = menu.AppendMenu(MF_STRING, i + 1, name);
        }
        if (!added) break;
    }
    const LONG_PTR choice = m_presetButton.ShowMenu(this, &menu, TRUE, 0);
    // Menu ids start at 1, leaving 0 for no choice; id 3 is m_presets[2]. List and feature are
    // tested again because they may have changed while the menu was open.
    if (choice > 0 && static_cast<size_t>(choice) <= m_presets.size() && m_pPresets) {
        const CPreset& entry = *m_presets[static_cast<size_t>(choice) - 1];
        // The button's caption is not set here; OnPresetEvent does that when the feature reports
        // the new active preset.
        if (SUCCEEDED(m_pPresets->SetActivePreset(entry.GetKey(), PresetKeyBufferSize(IsWide()))))
            EnableOneControl(kDeleteButton, entry.GetExtra() == kEqUserPreset ? TRUE : FALSE);
    }
    RestartIdle();
    menu.DestroyMenu();
}

int CEqualizerScreenBase::BusyMessageBox(UINT textId, UINT flags)
{
    // While this is set, ShowScreen(FALSE) answers FALSE, which keeps the screen from being left
    // under an open box.
    m_bBusy = TRUE;
    const int answer = ShowResourceMessageBox(m_style.captionText, textId, flags, GetSafeHwnd());
    m_bBusy = FALSE;
    return answer;
}

// Asks for a name and saves the current settings under it. The idle timer rests while the dialog
// is open. A free name is saved at once, a user preset's name after a question, and a factory
// preset's name is refused.
void CEqualizerScreenBase::OnSavePreset()
{
    if (!m_pPresets) return;
    StopIdle();
    CEQPresetDlg dialog(m_style.dialogTemplate, m_style.captionText, m_style.promptText, nullptr);
    // The dialog borrows the pointer and uses it only while filling its list at the start.
    dialog.SetPresetFeature(m_pPresets.get());
    m_bBusy = TRUE;
    const INT_PTR result = dialog.DoModal();
    m_bBusy = FALSE;
    if (result != IDOK) {
        RestartIdle();
        return;
    }
    // Messages are handled while the dialog is open, so the feature may have been released
    // meanwhile.
    if (!m_pPresets) return;
    const CString name = TrimmedName(dialog.m_strName);
    if (!name.IsEmpty()) {
        UINT kind = 0;
        if (!IsValidPresetName(name)) {
            BusyMessageBox(m_style.invalidNameText, MB_OK | MB_ICONEXCLAMATION);
        } else if (IsPresetNameUnused(name, &kind)) {
            SavePreset(name);
        } else if (kind == kEqUserPreset) {
            if (BusyMessageBox(m_style.overwriteText, MB_YESNO | MB_ICONQUESTION) == IDYES) SavePreset(name);
        } else if (kind == kEqFactoryPreset) {
            BusyMessageBox(m_style.factoryNameText, MB_OK | MB_ICONEXCLAMATION);
        }
    }
    RestartIdle();
}

// Stores the preset as a user preset; a refusal leaves the screen unchanged. m_presets is not
// extended here: the list is read again when the feature reports KIVA_P1_PRESET_ADDED.
void CEqualizerScreenBase::SavePreset(const CString& name)
{
    BYTE key[320] = {};
    const UINT bytes = std::min<UINT>(2 * static_cast<UINT>(name.GetLength()) + 2, kEqPresetNameChars);
    if (FAILED(m_pPresets->SavePreset(name, bytes, kEqUserPreset, nullptr, 0, key, PresetKeyBufferSize(IsWide()))))
        return;
    m_theme.SetButtonCaption(kPresetButton, name);
    // If the screen was hidden while the dialog was open, its controls are disabled and must stay
    // so.
    if (m_bControlsEnabled) {
        EnableOneControl(kPresetButton, TRUE);
        EnableOneControl(kDeleteButton, TRUE);
    }
}

// Asks before deleting the active preset and then switches to custom settings. With custom
// settings active there is no entry to find and no question appears.
void CEqualizerScreenBase::OnDeletePreset()
{
    if (!m_pPresets) return;
    StopIdle();
    UINT index = 0;
    if (FindCurrentPresetIndex(&index)) {
        // The entry as it is now: the list may be read again while the box is open.
        BYTE key[320] = {};
        // The copy is limited by both the buffer and the entry's own key size.
        std::memcpy(key, m_presets[index]->GetKey(), std::min<size_t>(sizeof key, m_presets[index]->GetKeySize()));
        const UINT kind = m_presets[index]->GetExtra();
        CString text;
        text.LoadString(m_style.deleteText);
        text += u"\n\n";
        text += m_presets[index]->GetDisplayName();
        // The box is modal over the screen: the screen must not go away under it.
        m_bBusy = TRUE;
        const int answer = ShowMessageBoxText(m_style.captionText, text, MB_YESNO | MB_ICONQUESTION, GetSafeHwnd());
        m_bBusy = FALSE;
        if (answer == IDYES && m_pPresets) {
            BOOL named = FALSE;
            m_pPresets->IsCustomActive(&named);
            // The state is asked again after the box: if custom settings have become active
            // meanwhile, nothing is deleted.
            if (named) {
                // Only a user preset's key is passed on; for a factory preset the step below
                // merely leaves it for custom settings.
                if (kind == kEqUserPreset) m_pPresets->CallMethod10(key, PresetKeyBufferSize(IsWide()));
                m_pPresets->SelectCustom(FALSE);
                m_theme.SetButtonCaptionRes(kPresetButton, m_style.customText);
                EnableOneControl(kSaveButton, TRUE);
                EnableOneControl(kDeleteButton, FALSE);
            }
        }
    }
    RestartIdle();
}

// Follows changes reported by the preset feature. An added or removed preset makes the list be
// read and sorted again before the caption is chosen; a new active preset needs the caption and
// buttons only. Other codes are ignored.
LRESULT CEqualizerScreenBase::OnPresetEvent(WPARAM code, LPARAM)
{
    if (!m_theme.HasEngine() || !m_pPresets) return 0;
    const DWORD eqOn = ReadEqState();
    const UINT sub = static_cast<UINT>(code);
    if (sub == KIVA_P1_PRESET_ADDED || sub == KIVA_P1_PRESET_REMOVED) {
        // A list that could not be read is empty: sorting it changes nothing.
        EnumEQPresets(m_pPresets.get());
        SortPresets();
    } else if (sub != KIVA_P1_PRESET_ACTIVE) {
        return 0;
    }
    if (!m_presets.empty()) {
        BOOL named = TRUE;
        m_pPresets->IsCustomActive(&named);
        UINT index = 0;
        if (!named) {
            m_presetButton.SetCaptionRes(m_style.customText);
            if (eqOn) {
                EnableOneControl(kDeleteButton, FALSE);
                EnableOneControl(kSaveButton, TRUE);
            }
        } else if (FindCurrentPresetIndex(&index)) {
            m_presetButton.SetCaption(m_presets[index]->GetDisplayName());
            // With the equaliser off, the caption still follows the preset but the buttons keep
            // their state.
            if (eqOn) {
                EnableOneControl(kPresetButton, TRUE);
                EnableOneControl(kSaveButton, TRUE);
                EnableOneControl(kDeleteButton, m_presets[index]->GetExtra() == kEqUserPreset ? TRUE : FALSE);
            }
        }
    } else if (eqOn) {
        // With an empty list there is nothing to pick or delete, but the current settings can
        // still be saved.
        EnableOneControl(kSaveButton, TRUE);
        EnableOneControl(kPresetButton, FALSE);
        EnableOneControl(kDeleteButton, FALSE);
    }
    return 0;
}
