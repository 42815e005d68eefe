/*
 * Runs a screen with a drop-down for the digital output's rate, one for the input's mode and an
 * on/off pair for the "Digital IO" switch. Output and input are server features behind wrappers;
 * the switch is a mixer control without Core Audio and a topology part with it, and the methods
 * tell the two apart by whether m_pMixer is set. Server events and part changes arrive as window
 * messages, mixer changes through OnScreenNotify. Hiding the screen ends the subscriptions and
 * showing it again renews them, while ReleaseFeatures drops everything held.
 */
#include "console/leisure/digital_screen.h"

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_decoder.h"
#include "console/framework/mixer.h"
#include "console/framework/topology_endpoint.h"
#include "console/leisure/leisure_event_contexts.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "console/leisure/performance_screen.h"
#include "platform/coreaudio/devicetopology.h"
#include "platform/coreaudio/mmdeviceapi.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/module_state.h"

namespace {

constexpr UINT kDioRateButton = 48001;
constexpr UINT kDioSwitchTitle = 48002;
constexpr UINT kDioSwitchOnButton = 48003;
constexpr UINT kDioSwitchOffButton = 48004;
constexpr UINT kDioSwitchOnLabel = 48005;
constexpr UINT kDioSwitchOffLabel = 48006;
constexpr UINT kDioModeTitle = 48007;
constexpr UINT kDioModeButton = 48008;
constexpr UINT kDioLabels[][2] = {{33050, 124}, {48000, 74}, {48002, 123}, {48005, 124}, {48006, 125}, {48007, 144}};
constexpr UINT kDioEnabledWithScreen[] = {48001, 48003, 48004, 48008, 33050, 48000, 48002, 48005, 48006, 48007};
constexpr UINT kDioMaxRateItems = 20;
constexpr UINT kDioMixerControlChanged = 977;

// The input modes: the menu's command ids and the captions of the first two.
constexpr UINT kDioModeOff = 1;
// The command ids double as the drop-down's selection and as the result of DioShownMode.
constexpr UINT kDioModeA = 2;
constexpr UINT kDioModeB = 3;
constexpr UINT kDioModeOffText = 141;
constexpr UINT kDioModeAText = 142;
// Mode B has three possible captions; ChooseInputModeLabel picks one by the decoders the device
// reports.
constexpr UINT kDioModeBBoth = 143;
constexpr UINT kDioModeBDolby = 146;
constexpr UINT kDioModeBDts = 147;

// The second value wins when both are set: (1, 0) is mode A, (0, 1) and (1, 1) are mode B, and all
// else, such as (0, 0), is off.
UINT DioShownMode(DWORD a, DWORD b)
{
    if (a == 1 && b == 0) return kDioModeA;
    if (b == 1) return kDioModeB;
    return kDioModeOff;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDigitalScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(kDioRateButton, OnSampleRateButton)
    ON_COMMAND(kDioModeButton, OnInputModeButton)
    ON_COMMAND(kDioSwitchOnButton, OnSwitchOn)
    ON_COMMAND(kDioSwitchOnLabel, OnSwitchOn)
    ON_COMMAND(kDioSwitchOffButton, OnSwitchOff)
    ON_COMMAND(kDioSwitchOffLabel, OnSwitchOff)
    ON_MESSAGE(WM_SCREEN_PART_CHANGE, OnSwitchEvent)
    ON_MESSAGE(WM_SCREEN_SPDIF_MODE_EVENT, OnSpdifEvent)
    ON_MESSAGE(WM_SCREEN_SPDIF_RATE_EVENT, OnSpdifEvent)
END_MESSAGE_MAP()

CDigitalScreen::CDigitalScreen(CWnd* parent) : CLeisureScreen<50>(parent) {}

CDigitalScreen::~CDigitalScreen() { ReleaseFeatures(); }

// The input's event travels as the rate message and the output's as the mode message. The pairing
// has no effect on the result, because both end in OnSpdifEvent, which reads both features.
HRESULT CDigitalScreen::OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    (void)param2;
    auto* screen = static_cast<CDigitalScreen*>(context);
    if (!screen) return S_OK;
    // The refreshes touch the UI thread's controls: handed over as a posted message.
    if (event == KIVASPI_EVENT_SPDIF_IN) ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_SPDIF_RATE_EVENT, param1, event);
    else if (event == KIVASPI_EVENT_SPDIF_OUT) ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_SPDIF_MODE_EVENT, param1, event);
    return S_OK;
}

BOOL CDigitalScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    m_theme.SetEngine(&m_engine);
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    // Features are attached only once a skin has applied. The steps after it run either way and
    // rely on the null tests in the refresh methods.
    if (m_theme.ApplyTheme(this, u"Leisure\\LeiDIO", language, FALSE) || m_theme.ApplyTheme(this, u"LeiDIO", language, FALSE))
        AttachFeatures();
    SetupControls();
    RefreshControls();
    StartIdleTimer();
    return TRUE;
}

void CDigitalScreen::OnDestroy()
{
    CDialog::OnDestroy();
    StopIdleTimer();
    ReleaseFeatures();
    m_theme.Detach();
}

// One endpoint, the first found of S/PDIF, digital and speaker, serves both the output and the
// input.
void CDigitalScreen::AttachFeatures()
{
    if (!manager_) return;
    IKVEndpoint* endpoint = manager_->FindEndpointByType(KSNODETYPE_SPDIF_INTERFACE);
    if (!endpoint) endpoint = manager_->FindEndpointByType(KSNODETYPE_DIGITAL_AUDIO_INTERFACE);
    if (!endpoint) endpoint = manager_->FindEndpointByType(KSNODETYPE_SPEAKER);
    IKVApi* device = manager_->GetDeviceApi();
    m_pOut.reset(BindSpdifOutput(device, endpoint, OnFeatureNotify, this));
    // Without an output, neither the input nor the switch is attached.
    if (!m_pOut) return;
    // The bind calls are given the callback already, so the flags are set here without a call to
    // Advise. AdviseFeatures would otherwise subscribe a second time.
    m_outAdvised = TRUE;
    m_pIn.reset(BindSpdifInput(device, endpoint, OnFeatureNotify, this));
    m_inAdvised = m_pIn != nullptr;
    AttachDigitalIoSwitch();
}

// Fills either m_pMixer or m_part, and m_switchId in both cases: the mixer's control id or the
// part's id.
void CDigitalScreen::AttachDigitalIoSwitch()
{
    if (!manager_->IsCoreAudioPresent()) {
        CMixer* mixer = nullptr;
        const DWORD id = FindMasterLineRoleControl(manager_, {u"Digital IO"}, &mixer);
        // A control id of 0 means none was found, and m_pMixer then stays null. The mixer is only
        // borrowed, so the release just forgets the pointer.
        if (mixer && id) {
            m_pMixer = mixer;
            m_switchId = id;
        }
        return;
    }
    // Unplugged endpoints are accepted as well, so the switch is found even with nothing in the
    // speaker jack. Changes of the part are sent to this window as WM_SCREEN_PART_CHANGE, which is
    // why the window must exist by now.
    OpenRoleSwitch(manager_->FindEndpointByType(KSNODETYPE_SPEAKER), DEVICE_STATE_ACTIVE | DEVICE_STATE_UNPLUGGED, {u"Digital IO"},
                   m_hWnd, WM_SCREEN_PART_CHANGE, &m_part);
    m_switchId = m_part.partId;
}

// Each wrapper is unsubscribed, then detached, then deleted; the callback holds a plain pointer to
// this screen and must not outlive it. The fields are left empty, so a second call from the
// destructor finds nothing to do.
void CDigitalScreen::ReleaseFeatures()
{
    if (m_pOut) {
        if (m_outAdvised) m_pOut->UnadviseAll();
        m_pOut->Detach();
        m_pOut.reset();
    }
    m_outAdvised = FALSE;
    if (m_pIn) {
        if (m_inAdvised) m_pIn->UnadviseAll();
        m_pIn->Detach();
        m_pIn.reset();
    }
    m_inAdvised = FALSE;
    m_part = RoleSwitch{};
    m_pMixer = nullptr;
    m_switchId = 0;
}

void CDigitalScreen::AdviseFeatures()
{
    if (m_part.part) m_part.part->RegisterNotify(TRUE);
    // Advise returns 0 on failure, which leaves the flag FALSE, so the next showing after a hide
    // tries again.
    if (m_pOut && !m_outAdvised) m_outAdvised = m_pOut->Advise(OnFeatureNotify, this) != 0;
    if (m_pIn && !m_inAdvised) m_inAdvised = m_pIn->Advise(OnFeatureNotify, this) != 0;
}

// The features and the part stay held and only their notifications stop, so a return to the screen
// needs no new search.
void CDigitalScreen::UnadviseFeatures()
{
    if (m_part.part) m_part.part->RegisterNotify(FALSE);
    if (m_pOut && m_outAdvised) m_pOut->UnadviseAll();
    m_outAdvised = FALSE;
    if (m_pIn && m_inAdvised) m_pIn->UnadviseAll();
    m_inAdvised = FALSE;
}

void CDigitalScreen::SetupControls()
{
    for (const auto& label : kDioLabels) m_theme.SetLabelTextRes(label[0], label[1], TRUE);
    m_rate.Init(&m_engine, kDioRateButton, TRUE);
    m_mode.Init(&m_engine, kDioModeButton, TRUE);
}

// Needs m_pOut; both callers test it.
void CDigitalScreen::RefreshSampleRate()
{
    DWORD current = kNoSpdifRate;
    // Set again after a failure, in case the call changed the variable before it failed.
    if (FAILED(m_pOut->CallFeature4(&current))) current = kNoSpdifRate;
    CKIVASpdifOut* output = m_pOut.get();
    ShowListedSpdifRate(m_rate, current, [output](UINT index, DWORD* code) { return SUCCEEDED(output->CallFeature3x2(index, code)); });
}

// Needs m_pIn, and m_modeBLabel chosen beforehand. Both values must be readable, since either
// alone can't tell the mode; otherwise flag 1 of the title and the button is cleared. With 0 and 1
// read, the selection becomes 3 and the caption m_modeBLabel.
BOOL CDigitalScreen::RefreshInputMode()
{
    DWORD a = 0, b = 0;
    if (FAILED(m_pIn->CallFeature6(&a)) || FAILED(m_pIn->CallFeature8(&b))) {
        m_theme.SetLabelFlag1(kDioModeTitle, FALSE, TRUE);
        m_theme.SetButtonFlag1(kDioModeButton, FALSE, TRUE);
        return FALSE;
    }
    const UINT shown = DioShownMode(a, b);
    const UINT caption = shown == kDioModeA ? kDioModeAText : shown == kDioModeB ? m_modeBLabel : kDioModeOffText;
    m_mode.SetCaptionRes(caption);
    m_mode.SetSelection(static_cast<int>(shown));
    return TRUE;
}

void CDigitalScreen::ShowSwitch(BOOL on)
{
    m_theme.SetButtonCheck(kDioSwitchOnButton, on);
    m_theme.SetButtonCheck(kDioSwitchOffButton, !on);
}

// The mixer is asked first, then the part's control. A value that can't be read leaves the buttons
// alone.
void CDigitalScreen::RefreshSwitch()
{
    if (m_pMixer) {
        if (const MixerCtrlInfo* control = m_pMixer->FindControlById(kMixerMasterPlayback, 0, m_switchId))
            ShowSwitch(control->value != 0);
        return;
    }
    if (m_part.control) {
        BOOL on = FALSE;
        if (SUCCEEDED(m_part.control->GetEnabled(&on))) ShowSwitch(on);
        return;
    }
    // A part without a control leaves the buttons as they are; only with neither mixer nor part is
    // flag 1 of the whole group cleared.
    if (m_part.part) return;
    for (UINT id : {kDioSwitchOnButton, kDioSwitchOffButton}) m_theme.SetButtonFlag1(id, FALSE, TRUE);
    for (UINT id : {kDioSwitchTitle, kDioSwitchOnLabel, kDioSwitchOffLabel}) m_theme.SetLabelFlag1(id, FALSE, TRUE);
}

void CDigitalScreen::RefreshControls()
{
    if (!m_theme.HasEngine()) return;
    if (!m_pOut) m_engine.EnableControl(FALSE, kDioRateButton, FALSE);
    else RefreshSampleRate();
    if (m_pIn) {
        // The caption has to be chosen first, because RefreshInputMode shows it when mode B is
        // active.
        m_modeBLabel = ChooseInputModeLabel();
        RefreshInputMode();
    }
    RefreshSwitch();
}

// Only the two return values decide; the state they fill in is not looked at. Both decoders give
// 143, Dolby alone 146, DTS alone 147 and neither 0. Without a device the earlier choice is kept.
UINT CDigitalScreen::ChooseInputModeLabel()
{
    IKVApi* device = manager_ ? manager_->GetDeviceApi() : nullptr;
    if (!device) return m_modeBLabel;
    BOOL state = FALSE;
    const BOOL dolby = GetDolbyState(device, &state);
    const BOOL dts = GetDtsState(device, &state);
    if (dolby && dts) return kDioModeBBoth;
    if (dolby) return kDioModeBDolby;
    if (dts) return kDioModeBDts;
    return 0;
}

void CDigitalScreen::OnSampleRateButton()
{
    if (!m_pOut) return;
    CKIVASpdifOut* output = m_pOut.get();
    const LONG_PTR chosen = ChooseRateCode(
        this, m_rate, kDioMaxRateItems, [output](UINT index, DWORD* code) { return SUCCEEDED(output->CallFeature3x2(index, code)); },
        SpdifRateText);
    // Negative means nothing was chosen; 0 is passed on as a rate code like the others.
    if (chosen >= 0) m_pOut->CallFeature5(static_cast<DWORD>(chosen));
    RestartIdleTimer();
}

void CDigitalScreen::OnInputModeButton()
{
    if (!m_pIn) return;
    // Taken before the toggle, so that a click on the open drop-down closes it without building
    // the menu again.
    const BOOL dropped = m_mode.IsDropped();
    m_mode.ToggleDropped();
    if (dropped) {
        RestartIdleTimer();
        return;
    }
    const int selected = m_mode.GetSelection();
    CMenu menu;
    menu.CreatePopupMenu();
    CString text;
    text.LoadString(kDioModeOffText);
    menu.AppendMenu(MF_STRING, kDioModeOff, text);
    DWORD value = 0;
    // The value read is not used: the call only tests whether the input answers for this mode, and
    // a mode that can't be read is not offered.
    if (SUCCEEDED(m_pIn->CallFeature8(&value))) {
        text.LoadString(m_modeBLabel);
        menu.AppendMenu(MF_STRING, kDioModeB, text);
    }
    if (SUCCEEDED(m_pIn->CallFeature6(&value))) {
        text.LoadString(kDioModeAText);
        menu.AppendMenu(MF_STRING, kDioModeA, text);
    }
    const LONG_PTR chosen = m_mode.ShowMenu(this, &menu, TRUE, 0);
    if (chosen > 0 && chosen != selected) {
        if (chosen == kDioModeA) {
            // The second value is cleared only if the first was set. Between the two calls the
            // pair may be (1, 1), which DioShownMode takes for mode B until the second call makes
            // it (1, 0).
            if (SUCCEEDED(m_pIn->CallFeature7(DWORD{1}))) m_pIn->CallFeature9(DWORD{0});
        } else if (chosen == kDioModeB) {
            // The first value is cleared before the second is set, and a refusal stops the change
            // there. Coming from mode A, the pair goes from (1, 0) through (0, 0) to (0, 1).
            if (SUCCEEDED(m_pIn->CallFeature7(DWORD{0}))) m_pIn->CallFeature9(DWORD{1});
        } else if (chosen == kDioModeOff) {
            // Both values are cleared independently, so a refusal of one does not keep the other
            // from going off.
            m_pIn->CallFeature7(DWORD{0});
            m_pIn->CallFeature9(DWORD{0});
        }
    }
    RestartIdleTimer();
    menu.DestroyMenu();
}

void CDigitalScreen::Switch(BOOL on)
{
    if (!m_pMixer && !m_part.control) return;
    BOOL done = FALSE;
    if (m_pMixer) done = m_pMixer->SetOnOff(m_switchId, on ? 1 : 0);
    else done = SUCCEEDED(m_part.control->SetEnabled(on, &kLeisureEventContext));
    if (done) {
        ShowSwitch(on);
    } else {
        // Refused: the buttons show what the switch holds.
        RefreshSwitch();
    }
    RestartIdleTimer();
}

void CDigitalScreen::OnSwitchOn() { Switch(TRUE); }

void CDigitalScreen::OnSwitchOff() { Switch(FALSE); }

LRESULT CDigitalScreen::OnSwitchEvent(WPARAM partId, LPARAM)
{
    // Messages for other parts are dropped, and so are those for a switch held by the mixer, where
    // there is no part control to read.
    if (partId != m_switchId || !m_part.control) return 0;
    BOOL on = FALSE;
    if (m_part.control->GetEnabled(&on) == S_OK) ShowSwitch(on);
    return 0;
}

LRESULT CDigitalScreen::OnSpdifEvent(WPARAM, LPARAM)
{
    // Either feature's event may concern the rate or the mode (the server raises the output's for its rate and
    // the input's for its modes): both are read again.
    if (!m_theme.HasEngine()) return 0;
    if (m_pOut) RefreshSampleRate();
    if (m_pIn) RefreshInputMode();
    return 0;
}

// Serves the mixer case only; with Core Audio, the same news comes through OnSwitchEvent. p3
// carries a pointer to the control's data, read here during the call and not kept.
void CDigitalScreen::OnScreenNotify(UINT code, LPARAM p1, LPARAM, LPARAM p3)
{
    if (!GetSafeHwnd() || !manager_ || manager_->IsCoreAudioPresent() || code != kDioMixerControlChanged) return;
    if (p1 != kMixerMasterPlayback || !p3 || !m_pMixer) return;
    const auto* control = reinterpret_cast<const MixerCtrlInfo*>(p3);
    if (control->controlId == m_switchId) ShowSwitch(control->value != 0);
}

// TRUE disables, the reverse of what the method's name suggests; m_controlsEnabled records the
// result for ShowScreen.
void CDigitalScreen::EnableControls(BOOL disable)
{
    m_controlsEnabled = !disable;
    for (UINT id : kDioEnabledWithScreen) m_engine.EnableControl(!disable, id, FALSE);
    m_engine.Redraw();
}

BOOL CDigitalScreen::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        // OnInitDialog leaves the flag TRUE with the features already subscribed, so only a
        // showing that follows a hide does this work.
        if (!m_controlsEnabled) {
            AdviseFeatures();
            EnableControls(FALSE);
        }
        ShowWindow(SW_SHOW);
    } else {
        UnadviseFeatures();
        EnableControls(TRUE);
    }
    return TRUE;
}
