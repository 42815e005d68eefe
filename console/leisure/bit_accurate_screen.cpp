/*
 * Drives a dialog with two on/off switches, two digital inputs and the rate of one digital output,
 * each backed by a server feature that sits in a slot with its own sink and cookie. OnInitDialog
 * attaches the features first, because the skin depends on whether an output was found, then fills
 * the labels and reads the controls. Server changes enter through OnFeatureNotify, which posts a
 * message whose handler reads the features again on the window's thread. Hiding the screen ends
 * the subscriptions but keeps the features; showing it again renews them. OnDestroy, Uninitialize
 * and the destructor share ReleaseFeatures.
 */
#include "console/leisure/bit_accurate_screen.h"

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_advise.h"
#include "console/framework/text_utilities.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "console/leisure/performance_screen.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/module_state.h"

namespace {

constexpr UINT kBitsBitAccurateLabel = 24000;
constexpr UINT kBitsBitAccurateButton = 24001;
constexpr UINT kBitsInput0Name = 24002;
constexpr UINT kBitsInput1Name = 24003;
constexpr UINT kBitsInput0Format = 24009;
constexpr UINT kBitsInput1Format = 24010;
constexpr UINT kBitsBitMatchButton = 32001;
constexpr UINT kBitsBitMatchLabel = 32002;
constexpr UINT kBitsRateButton = 38001;
// Pairs of control id and string id, applied in one pass by SetupControls.
constexpr UINT kBitsLabels[][2] = {{32050, 124}, {28106, 171}, {24000, 172}, {32002, 175}, {24002, 173}, {24003, 174}, {38000, 74}};
constexpr UINT kBitsEnabledWithScreen[] = {24001, 32001, 28106, 24000, 24002, 24003, 24009, 24010, 32002};
constexpr UINT kBitsNoPcmText = 184;
constexpr UINT kBitsFormatText = 188;
// Chosen when the channel status gives no word length; it is formatted with the same two arguments
// as kBitsFormatText, the first being 0.
constexpr UINT kBitsFormatNoLengthText = 189;
constexpr UINT kBitsInputNameText = 190;
constexpr UINT kBitsMaxRateItems = 20;
// The server's digital inputs report names of at most this many bytes, terminator included.
constexpr size_t kBitsInputNameBytes = 128;

// The feature from the S/PDIF (else digital) capture endpoint opened for the asking, else the speaker
// endpoint, else the device.
template <class T>
ComRef<T> AskDigitalEndpointFirst(CConsoleMgrBase* manager, REFIID iid)
{
    // The opened endpoint is held only for this call, while the speaker endpoint from
    // FindEndpointByType is used as a plain pointer and not released here.
    ComRef<IKVEndpoint> opened(manager->OpenEndpointByType(KSNODETYPE_SPDIF_INTERFACE, 1));
    if (!opened) opened = ComRef<IKVEndpoint>(manager->OpenEndpointByType(KSNODETYPE_DIGITAL_AUDIO_INTERFACE, 1));
    IKVEndpoint* endpoint = opened ? opened.Get() : manager->FindEndpointByType(KSNODETYPE_SPEAKER);
    ComRef<T> feature;
    // The device is asked only when no endpoint was found at all. An endpoint that lacks the
    // feature does not fall through to it, so callers must test the returned reference.
    if (endpoint) feature.Received(endpoint->GetFeature(iid, feature.OutVoid()));
    else if (IKVApi* device = manager->GetDeviceApi()) feature.Received(device->GetFeature(iid, feature.OutVoid()));
    return feature;
}

// The slots keep IUnknown pointers, and these casts do no QueryInterface. They hold only if the
// slot was filled with that very interface, so a slot index must match its cast. A null feature
// stays null, which the callers test.
IKVSwitch* SlotSwitch(IUnknown* feature) { return static_cast<IKVSwitch*>(feature); }
IKVSpdifInput* SlotInput(IUnknown* feature) { return static_cast<IKVSpdifInput*>(feature); }
IKVSpdifOutput* SlotOutput(IUnknown* feature) { return static_cast<IKVSpdifOutput*>(feature); }

}  // namespace

// Only bit 1 counts: 0x04 gives TRUE and 0x06 gives FALSE.
BOOL IsLinearPcmStatus(DWORD status0) { return (status0 & 0x2) == 0; }

// Bit 0 picks between two ranges of lengths and bits 1 to 3 pick the length within them. For 0x0B,
// bit 0 is set and the masked value is 10, which gives 24; 0x0A gives 20 and 0x02 gives 16. The
// masked values 0, 6 and 14 give 0.
UINT WordLengthFromStatus(BYTE byte4)
{
    const BOOL longWords = (byte4 & 0x1) != 0;
    switch (byte4 & 0x0E) {
    case 2: return longWords ? 20 : 16;
    case 4: return longWords ? 22 : 18;
    case 8: return longWords ? 23 : 19;
    case 10: return longWords ? 24 : 20;
    case 12: return longWords ? 21 : 17;
    default: return 0;
    }
}

// The three feature messages share one handler because it reads the controls again whatever has
// changed. The two captions send commands as well, so a click on the text works like a click on
// its button.
BEGIN_MESSAGE_MAP(CBitAccurateScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(kBitsRateButton, OnSampleRateButton)
    ON_COMMAND(kBitsBitAccurateButton, OnBitAccurateButton)
    ON_COMMAND(kBitsBitMatchButton, OnBitMatchButton)
    ON_COMMAND(kBitsBitAccurateLabel, OnBitAccurateLabel)
    ON_COMMAND(kBitsBitMatchLabel, OnBitMatchLabel)
    ON_MESSAGE(WM_CONSOLE_BITMATCH_EVENT, OnFeatureEvent)
    ON_MESSAGE(WM_SCREEN_SPDIF_MODE_EVENT, OnFeatureEvent)
    ON_MESSAGE(WM_SCREEN_SPDIF_RATE_EVENT, OnFeatureEvent)
END_MESSAGE_MAP()

CBitAccurateScreen::CBitAccurateScreen(CWnd* parent) : CLeisureScreen<51>(parent) {}

// Covers a screen that goes away without OnDestroy; after an earlier release the slots are already
// empty.
CBitAccurateScreen::~CBitAccurateScreen() { ReleaseFeatures(); }

HRESULT CBitAccurateScreen::OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context)
{
    // The call enters the module from outside its message loop, so MFC's module state has to be
    // set before anything of MFC is used.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* screen = static_cast<CBitAccurateScreen*>(context);
    if (!screen) return S_OK;
    UINT message = 0;
    if (event == KIVASPI_EVENT_ACTIVITY_OUTPUTBITMATCH || event == KIVASPI_EVENT_BITACCURATE) message = WM_CONSOLE_BITMATCH_EVENT;
    else if (event == KIVASPI_EVENT_SPDIF_OUT) message = WM_SCREEN_SPDIF_MODE_EVENT;
    else if (event == KIVASPI_EVENT_SPDIF_IN) message = WM_SCREEN_SPDIF_RATE_EVENT;
    // A message still 0 marks an event this screen does not follow. Posting returns at once, so
    // the server is not held up by the refresh.
    if (message) ::PostMessageW(screen->GetSafeHwnd(), message, param1, param2);
    return S_OK;
}

// AttachFeatures must run before ApplySkin, which looks at the output slot. If no skin applies,
// the labels, the refresh and the idle timer are left out, and the features stay held until the
// release.
BOOL CBitAccurateScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    AttachFeatures();
    if (!ApplySkin()) return FALSE;
    SetupControls();
    RefreshControls();
    StartIdleTimer();
    return TRUE;
}

// The subscriptions end before the theme is detached, so no new refresh is asked for once the
// controls have lost their engine.
void CBitAccurateScreen::OnDestroy()
{
    CDialog::OnDestroy();
    StopIdleTimer();
    ReleaseFeatures();
    m_theme.Detach();
}

// Expects an empty slot: filling a held one would overwrite its cookie, and with it the means to
// end the old subscription. The sink is a member of the slot, so its address stays good for as
// long as the screen lives.
void CBitAccurateScreen::Hold(SlotIndex index, ComRef<IUnknown> feature)
{
    Slot& slot = m_slots[index];
    slot.feature = std::move(feature);
    slot.sink.SetCallback(OnFeatureNotify);
    slot.cookie = KivaAdvise(slot.feature.Get(), &slot.sink, this);
}

void CBitAccurateScreen::AttachFeatures()
{
    if (!manager_) return;
    if (ComRef<IUnknown> feature = AskDigitalEndpointFirst<IUnknown>(manager_, IID_IKVBitAccurate))
        Hold(kBitAccurate, std::move(feature));

    if (const ComRef<IKVSpdif> spdif = AskDigitalEndpointFirst<IKVSpdif>(manager_, IID_KIVASpdif)) {
        // One reference serves the three ports in turn; moving it into Hold leaves it empty for
        // the next.
        ComRef<IUnknown> port;
        if (SUCCEEDED(port.Received(spdif->GetInput(0, port.Out()))) && port) Hold(kInput0, std::move(port));
        if (SUCCEEDED(port.Received(spdif->GetInput(1, port.Out()))) && port) Hold(kInput1, std::move(port));
        if (SUCCEEDED(port.Received(spdif->GetOutput(0, port.Out()))) && port) {
            DWORD code = 0;
            // An output is kept only if it can name at least one rate, since a drop-down without
            // entries would be of no use. Otherwise the slot stays empty, which also selects the
            // other skin and disables the rate button.
            if (SUCCEEDED(SlotOutput(port.Get())->RateAt(0, &code))) Hold(kOutput, std::move(port));
            else port.Reset();
        }
    }

    // The bit-match feature is looked up on endpoints the manager finds, in the order S/PDIF,
    // digital, speaker, and not on ones opened for the purpose.
    IKVEndpoint* endpoint = manager_->FindEndpointByType(KSNODETYPE_SPDIF_INTERFACE);
    if (!endpoint) endpoint = manager_->FindEndpointByType(KSNODETYPE_DIGITAL_AUDIO_INTERFACE);
    if (!endpoint) endpoint = manager_->FindEndpointByType(KSNODETYPE_SPEAKER);
    ComRef<IUnknown> feature;
    HRESULT hr = E_FAIL;
    if (endpoint) hr = feature.Received(endpoint->GetFeature(IID_IKVBitMatchToggle, feature.OutVoid()));
    else if (IKVApi* device = manager_->GetDeviceApi())
        hr = feature.Received(device->GetFeature(IID_IKVBitMatchToggle, feature.OutVoid()));
    if (SUCCEEDED(hr) && feature) Hold(kBitMatch, std::move(feature));
}

void CBitAccurateScreen::ReleaseFeatures()
{
    for (SlotIndex index : {kBitAccurate, kInput0, kInput1, kOutput, kBitMatch}) {
        Slot& slot = m_slots[index];
        // The subscription has to end while the feature is still held, because the feature is what
        // it is cancelled on.
        KivaUnadvise(slot.feature.Get(), &slot.cookie);
        slot.feature.Reset();
    }
}

// Subscribes only held features whose cookie is 0, so a second call adds no second subscription.
// It counts on KivaUnadvise having cleared the cookie through the pointer it was given. The sinks
// still have their callback from Hold.
void CBitAccurateScreen::ResumeNotify()
{
    for (Slot& slot : m_slots)
        if (slot.feature && !slot.cookie) slot.cookie = KivaAdvise(slot.feature.Get(), &slot.sink, this);
}

void CBitAccurateScreen::SuspendNotify()
{
    for (Slot& slot : m_slots) KivaUnadvise(slot.feature.Get(), &slot.cookie);
}

BOOL CBitAccurateScreen::ApplySkin()
{
    m_theme.SetEngine(&m_engine);
    // 1033 is the language id of US English, used when there is no manager to ask.
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    const char16_t* section = m_slots[kOutput].feature ? u"Leisure\\LeiDigi2" : u"Leisure\\LeiDio2";
    if (m_theme.ApplyTheme(this, section, language, FALSE)) return TRUE;
    // The plain section is the fallback for both layouts, with or without an output.
    return m_theme.ApplyTheme(this, u"LeiDio2", language, FALSE);
}

void CBitAccurateScreen::SetupControls()
{
    for (const auto& label : kBitsLabels) m_theme.SetLabelTextRes(label[0], label[1], TRUE);
    m_rate.Init(&m_engine, kBitsRateButton, TRUE);
}

// A state that can't be read leaves the button as it was. A missing bit-accurate feature disables
// its button and label through the engine, while a missing bit-match feature clears flag 1 of both
// through the theme.
void CBitAccurateScreen::RefreshSwitch(SlotIndex index, UINT button, UINT label)
{
    IKVSwitch* feature = SlotSwitch(m_slots[index].feature.Get());
    if (feature) {
        DWORD state = 0;
        if (SUCCEEDED(feature->State(&state))) m_theme.SetButtonCheck(button, state);
    } else if (index == kBitAccurate) {
        m_engine.EnableControl(FALSE, button, FALSE);
        m_engine.EnableControl(FALSE, label, FALSE);
    } else {
        m_theme.SetButtonFlag1(button, FALSE, FALSE);
        m_theme.SetLabelFlag1(label, FALSE, FALSE);
    }
}

void CBitAccurateScreen::RefreshInput(SlotIndex index, UINT nameLabel, UINT formatLabel)
{
    IKVSpdifInput* input = SlotInput(m_slots[index].feature.Get());
    char name[kBitsInputNameBytes] = {};
    if (!input || FAILED(input->Name(name))) return;
    // Ends the string even if the server filled the whole buffer, so the conversion can't read
    // past it.
    name[kBitsInputNameBytes - 1] = 0;
    WideBuffer wide;
    CString text;
    // If nothing converts, the text stays empty and the name label is cleared. Format makes its
    // own copy, so the wide buffer can be freed right after.
    if (AnsiToWideBuffer(&wide, name, kBitsInputNameBytes) > 0) text.Format(kBitsInputNameText, wide.text);
    FreeWideBuffer(&wide);
    m_theme.SetLabelText(nameLabel, text, TRUE);

    DWORD status0 = 0, status4 = 0;
    // A status that can't be read shows the same text as a stream that is not linear PCM.
    if (FAILED(input->Status(&status0, &status4)) || !IsLinearPcmStatus(status0)) {
        m_theme.SetLabelTextRes(formatLabel, kBitsNoPcmText, TRUE);
        return;
    }
    DWORD rate = 0;
    input->Rate(&rate);
    // Only the lowest byte of the second status word carries the length: 0x0B there formats 24
    // followed by the rate.
    const UINT bits = WordLengthFromStatus(static_cast<BYTE>(status4 & 0xFF));
    CString format;
    if (bits > 0) format.Format(kBitsFormatText, bits, static_cast<UINT>(rate));
    else format.Format(kBitsFormatNoLengthText, 0u, static_cast<UINT>(rate));
    m_theme.SetLabelText(formatLabel, format, TRUE);
}

void CBitAccurateScreen::RefreshOutput()
{
    IKVSpdifOutput* output = SlotOutput(m_slots[kOutput].feature.Get());
    if (!output) {
        m_engine.EnableControl(FALSE, kBitsRateButton, FALSE);
        return;
    }
    // Starting from kNoSpdifRate keeps a failed read from passing for a real rate.
    DWORD current = kNoSpdifRate;
    output->GetRate(&current);
    ShowListedSpdifRate(m_rate, current, [output](UINT index, DWORD* code) { return SUCCEEDED(output->RateAt(index, code)); });
}

void CBitAccurateScreen::RefreshControls()
{
    if (!m_theme.HasEngine()) return;
    RefreshSwitch(kBitAccurate, kBitsBitAccurateButton, kBitsBitAccurateLabel);
    RefreshSwitch(kBitMatch, kBitsBitMatchButton, kBitsBitMatchLabel);
    RefreshInput(kInput0, kBitsInput0Name, kBitsInput0Format);
    RefreshInput(kInput1, kBitsInput1Name, kBitsInput1Format);
    RefreshOutput();
}

// The button's check is the wanted state: a click on the button has toggled it already, and the
// label handlers toggle it themselves before coming here.
void CBitAccurateScreen::Switch(SlotIndex index, UINT button)
{
    IKVSwitch* feature = SlotSwitch(m_slots[index].feature.Get());
    if (!feature) return;
    if (m_theme.GetButtonCheck(button)) feature->On();
    else feature->Off();
    RestartIdleTimer();
}

void CBitAccurateScreen::OnBitAccurateButton() { Switch(kBitAccurate, kBitsBitAccurateButton); }

void CBitAccurateScreen::OnBitMatchButton() { Switch(kBitMatch, kBitsBitMatchButton); }

// A click on the caption does not touch the button, so its check is flipped first; without that,
// Switch would send the state already shown.
void CBitAccurateScreen::OnBitAccurateLabel()
{
    m_theme.SetButtonCheck(kBitsBitAccurateButton, !m_theme.GetButtonCheck(kBitsBitAccurateButton));
    OnBitAccurateButton();
}

void CBitAccurateScreen::OnBitMatchLabel()
{
    m_theme.SetButtonCheck(kBitsBitMatchButton, !m_theme.GetButtonCheck(kBitsBitMatchButton));
    OnBitMatchButton();
}

void CBitAccurateScreen::OnSampleRateButton()
{
    IKVSpdifOutput* output = SlotOutput(m_slots[kOutput].feature.Get());
    if (!output) return;
    const LONG_PTR chosen = ChooseRateCode(
        this, m_rate, kBitsMaxRateItems, [output](UINT index, DWORD* code) { return SUCCEEDED(output->RateAt(index, code)); },
        SpdifRateText);
    // Code 0 counts as a choice; only a negative result means that nothing was picked.
    if (chosen >= 0) output->SetRate(static_cast<DWORD>(chosen));
    RestartIdleTimer();
}

LRESULT CBitAccurateScreen::OnFeatureEvent(WPARAM, LPARAM)
{
    if (m_theme.HasEngine()) RefreshControls();
    return 0;
}

// The argument means hidden, not enabled: TRUE turns the controls off. One redraw follows the
// whole loop.
void CBitAccurateScreen::EnableControls(BOOL hidden)
{
    m_controlsEnabled = !hidden;
    for (UINT id : kBitsEnabledWithScreen) m_engine.EnableControl(!hidden, id, FALSE);
    m_engine.Redraw();
}

BOOL CBitAccurateScreen::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        // The first showing finds the flag TRUE from OnInitDialog and skips this, since Hold has
        // subscribed already; only a return from hiding needs it.
        if (!m_controlsEnabled) {
            ResumeNotify();
            EnableControls(FALSE);
        }
        ShowWindow(SW_SHOW);
    } else {
        SuspendNotify();
        EnableControls(TRUE);
    }
    return TRUE;
}
