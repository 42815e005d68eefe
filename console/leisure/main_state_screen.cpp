/*
 * Runs the leisure console's main screen: a status line, a label with the active effect preset's
 * name, and a toolbar whose buttons lead to other screens. Opening the dialog attaches the device
 * features, applies a skin, builds the toolbar and fills the labels, in that order, because the
 * fallback skin and the choice of buttons depend on what the features answer. Device callbacks are
 * turned into posted window messages; their handlers reread the feature concerned and redraw from
 * values cached in members such as m_b3D and m_bEq. Hiding the screen ends the subscriptions but
 * keeps the features attached, so showing it again only has to subscribe anew.
 */
#include "console/leisure/main_state_screen.h"

#include <cwchar>
#include <iterator>

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_advise.h"
#include "console/framework/kiva_decoder.h"
#include "console/framework/kiva_eq.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/kiva_orb.h"
#include "console/framework/preset.h"
#include "console/framework/spk_config.h"
#include "platform/base/wide_string.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/resources.h"
#include "platform/win32/user32/gdi.h"

namespace {

// Controls of the skin.
constexpr UINT kToolBar = 30088;
constexpr UINT kStatusLabel = 30000;
constexpr UINT kPresetLabel = 30001;

// Commands of the toolbar and the skin's buttons.
constexpr UINT kCmdSpeakers = 30002;
constexpr UINT kCmdEffects = 30003;
constexpr UINT kCmd3D = 30004;
constexpr UINT kCmdVolumeLevelling = 30005;
constexpr UINT kCmdEqualizer = 30006;
constexpr UINT kCmdMixer = 30007;
constexpr UINT kCmdDolby = 30008;
constexpr UINT kCmdDts = 30009;
constexpr UINT kCmdDigital = 30010;
constexpr UINT kCmdPremium = 30011;
constexpr UINT kCmdRedirection = 30012;
// Same number as kToolBar, but this one is used as a command id and the other as a control id of
// the skin.
constexpr UINT kCmdBitAccurate = 30088;
constexpr UINT kCmdPerformance = 30099;
constexpr UINT kCmdSpeakerEndpoint = 30200;
constexpr UINT kCmdHeadphoneEndpoint = 30201;
constexpr UINT kCmdHolo3D = 30210;
constexpr UINT kCmdMixerEndpoint = 30220;
constexpr UINT kCmdJacks = 30230;
constexpr UINT kCmdPerformanceEndpoint = 30240;
constexpr UINT kCmdBitAccurateEndpoint = 30245;

constexpr UINT WM_SPKCFG_EVENT = WM_APP + 720;
constexpr UINT WM_ORBPRESET_EVENT = WM_APP + 730;
constexpr UINT WM_ORB_EVENT = WM_APP + 731;
constexpr UINT WM_FEATURE_EVENT = WM_APP + 740;
constexpr UINT WM_PDP_EVENT = WM_APP + 750;
constexpr UINT WM_AGC_EVENT = WM_APP + 755;
constexpr UINT WM_EQ_EVENT = WM_APP + 760;
constexpr UINT WM_DOLBY_EVENT = WM_APP + 770;
constexpr UINT WM_DTS_EVENT = WM_APP + 780;
constexpr UINT WM_BITMATCH_EVENT = WM_APP + 791;

// Device events and the message each becomes.
struct EventMessage {
    ULONG event;
    UINT message;
};
// Two pairs of events share a message: 4098 and 8194 both become WM_ORBPRESET_EVENT, 2053 and 2063
// both become WM_FEATURE_EVENT. No event number is listed twice, so a device event posts at most
// one message.
constexpr EventMessage kEventMessages[] = {
    {2059, WM_SPKCFG_EVENT}, {2077, WM_ORB_EVENT},  {4098, WM_ORBPRESET_EVENT}, {8194, WM_ORBPRESET_EVENT},
    {2053, WM_FEATURE_EVENT}, {2063, WM_FEATURE_EVENT}, {2065, WM_PDP_EVENT}, {2066, WM_AGC_EVENT},
    {2064, WM_EQ_EVENT},     {2054, WM_DOLBY_EVENT}, {2055, WM_DTS_EVENT},       {2082, WM_BITMATCH_EVENT},
};

// Sub-codes of the events.
constexpr WPARAM kChanged = 0x80000202;
constexpr WPARAM kSwitched = 0x80000100;

// The status line's separator.
constexpr char16_t kGap[] = u"        ";
// String table ids. BuildToolbar passes some of the same numbers as literals, such as 11 for the
// 3D button and 77 for the premium one, so a renumbering has to cover both places.
constexpr UINT kStringEqualizer = 6;
constexpr UINT kString3D = 11;
constexpr UINT kStringAgc = 21;
constexpr UINT kStringEnhancement = 77;
constexpr UINT kStringDecoder = 83;
constexpr UINT kStringDecoderTail = 84;
constexpr UINT kStringSpeakers = 109;
constexpr UINT kStringHeadphones = 130;

constexpr GUID kOrbPresetConfig{0x94FD0699, 0xDB8D, 0x4D32, {0x9C, 0x4A, 0x0C, 0x65, 0xAF, 0x32, 0x71, 0x15}};
constexpr size_t kNameChars = 260;
constexpr int kMeasuredChars = 1024;

// The result of LoadString is not passed on; an id that has no string shows up as empty text.
CString ResourceString(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// Turns a configuration number into display text: 2 and 8 both give the speakers string followed
// by ":5.1". Number 5 returns the headphones string alone, without a layout. Any other number,
// including the 0xFFFF that DetachFeatures stores, gives an empty string.
CString FormatSpeakerText(int number)
{
    const char16_t* layout = nullptr;
    switch (number) {
    case 0: layout = u"2/2.1"; break;
    case 1:
    case 7: layout = u"4/4.1"; break;
    case 2:
    case 8: layout = u"5.1"; break;
    case 3:
    case 9: layout = u"6.1"; break;
    case 4: layout = u"7.1"; break;
    case 5: return ResourceString(kStringHeadphones);
    default: return CString();
    }
    CString text;
    text.Format(u"%s:%s", ResourceString(kStringSpeakers).GetString(), layout);
    return text;
}

}  // namespace

// Counts characters before the terminator and fails if none is found within maxChars, leaving the
// length at 0. For "abc" a limit of 4 gives 3, while a limit of 3 fails because the terminator
// sits at index 3.
HRESULT StringCchLengthW(LPCWSTR text, size_t maxChars, size_t* length)
{
    if (length) *length = 0;
    if (!text || maxChars == 0) return E_INVALIDARG;
    for (size_t i = 0; i < maxChars; ++i) {
        if (text[i] == 0) {
            if (length) *length = i;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

// Picks the 3D screen for a speaker configuration: 0 leads to 21, 5 to 20 and the multichannel
// layouts to 24. For an unknown number *screen is left untouched, so a default set by the caller
// survives.
BOOL ThreeDScreenFor(int config, UINT* screen)
{
    switch (config) {
    case 0: *screen = 21; return TRUE;
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
    case 8:
    case 9: *screen = 24; return TRUE;
    case 5: *screen = 20; return TRUE;
    default: return FALSE;
    }
}

// The WM_*_EVENT entries at the end receive what OnDeviceEvent posts. Both bit-accurate commands
// share one handler.
BEGIN_MESSAGE_MAP(CMainStateScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(kCmdSpeakers, OnCommandSpeakers)
    ON_COMMAND(kCmdEffects, OnCommandEffects)
    ON_COMMAND(kCmd3D, OnCommand3D)
    ON_COMMAND(kCmdVolumeLevelling, OnCommandVolumeLevelling)
    ON_COMMAND(kCmdEqualizer, OnCommandEqualizer)
    ON_COMMAND(kCmdMixer, OnCommandMixer)
    ON_COMMAND(kCmdDolby, OnCommandDolby)
    ON_COMMAND(kCmdDts, OnCommandDts)
    ON_COMMAND(kCmdDigital, OnCommandDigital)
    ON_COMMAND(kCmdPremium, OnCommandPremium)
    ON_COMMAND(kCmdRedirection, OnCommandRedirection)
    ON_COMMAND(kCmdBitAccurate, OnCommandBitAccurate)
    ON_COMMAND(kCmdPerformance, OnCommandPerformance)
    ON_COMMAND(kCmdSpeakerEndpoint, OnCommandEndpoint200)
    ON_COMMAND(kCmdHeadphoneEndpoint, OnCommandEndpoint201)
    ON_COMMAND(kCmdHolo3D, OnCommandEndpoint250)
    ON_COMMAND(kCmdMixerEndpoint, OnCommandEndpoint280)
    ON_COMMAND(kCmdJacks, OnCommandEndpoint290)
    ON_COMMAND(kCmdPerformanceEndpoint, OnCommandEndpoint285)
    ON_COMMAND(kCmdBitAccurateEndpoint, OnCommandBitAccurate)
    ON_MESSAGE(WM_SPKCFG_EVENT, OnSpeakerConfigEvent)
    ON_MESSAGE(WM_ORB_EVENT, OnOrbEvent)
    ON_MESSAGE(WM_ORBPRESET_EVENT, OnOrbPresetEvent)
    ON_MESSAGE(WM_FEATURE_EVENT, On3DEvent)
    ON_MESSAGE(WM_PDP_EVENT, OnPdpEvent)
    ON_MESSAGE(WM_AGC_EVENT, OnAgcEvent)
    ON_MESSAGE(WM_EQ_EVENT, OnEqEvent)
    ON_MESSAGE(WM_DOLBY_EVENT, OnDolbyEvent)
    ON_MESSAGE(WM_DTS_EVENT, OnDtsEvent)
    ON_MESSAGE(WM_BITMATCH_EVENT, OnBitMatchEvent)
END_MESSAGE_MAP()

CMainStateScreen::CMainStateScreen(CWnd* parent) : CLeisureScreen<1>(parent) {}

CMainStateScreen::~CMainStateScreen()
{
    DetachFeatures();
    // ClearToolbar empties this list after deleting its handles, so nothing is deleted twice when
    // OnDestroy has already run.
    for (HBITMAP bitmap : m_bitmaps) DeleteObject(bitmap);
}

BOOL CMainStateScreen::Initialize(CConsoleMgrBase* manager)
{
    // m_bCoreAudio decides which wrappers AttachFeatures creates and which set of buttons
    // BuildToolbar lays out, so it is set before the call is forwarded. Without a manager both
    // members keep their values.
    if (manager) {
        m_language = manager->GetLanguage();
        m_bCoreAudio = manager->IsCoreAudioPresent();
    }
    return ForwardScreenInitialize(this, manager);
}

BOOL CMainStateScreen::ShowScreen(BOOL show)
{
    // Without a window there is nothing to switch, and that counts as success. Hiding does not
    // call ShowWindow; it ends the subscriptions and turns the skin's controls off.
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        // OnInitDialog has already subscribed and set m_bShown, so the first call to show the
        // screen skips this step. EnableScreenControls takes a "hidden" flag, hence FALSE to turn
        // the controls on.
        if (!m_bShown) {
            ResumeNotifications();
            EnableScreenControls(FALSE);
        }
        ShowWindow(SW_SHOW);
    } else {
        SuspendNotifications();
        EnableScreenControls(TRUE);
    }
    return TRUE;
}

HRESULT CMainStateScreen::OnDeviceEvent(ULONG event, ULONG param1, ULONG param2, void* context)
{
    // The callback comes in from outside MFC's own dispatch, so the module state has to be
    // switched before MFC code runs.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // The context is the screen pointer handed over when subscribing. The event is posted instead
    // of being handled here, so the device is reread from the window's message loop and not inside
    // the device's callback.
    auto* screen = static_cast<CMainStateScreen*>(context);
    if (!screen) return S_OK;
    for (const EventMessage& entry : kEventMessages)
        if (entry.event == event) ::PostMessageW(screen->GetSafeHwnd(), entry.message, param1, param2);
    return S_OK;
}

BOOL CMainStateScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    // Attaching the features also subscribes to them, so the screen counts as shown from here on.
    m_bShown = TRUE;
    // Features come first because ApplySkin may query the decoders. The toolbar is a control of
    // the skin, so it is built only once a skin has been applied.
    if (AttachFeatures() && ApplySkin()) BuildToolbar();
    RefreshStatus();
    return TRUE;
}

void CMainStateScreen::OnDestroy()
{
    CDialog::OnDestroy();
    // Subscriptions end before the interface is taken apart. ClearToolbar still needs the skin to
    // reach the toolbar control, so the theme is detached last.
    DetachFeatures();
    ClearToolbar();
    m_theme.Detach();
}

// ---- features ----

BOOL CMainStateScreen::AttachFeatures()
{
    IKVApi* device = manager_ ? manager_->GetDeviceApi() : nullptr;
    // The speaker endpoint is kept apart from the general one: speaker configuration makes sense
    // only for speakers, while the other features settle for headphones and then S/PDIF. Either
    // pointer may end up null.
    IKVEndpoint* speakers = manager_ ? manager_->FindEndpointByType(KSNODETYPE_SPEAKER) : nullptr;
    IKVEndpoint* endpoint = speakers;
    if (manager_ && !endpoint) endpoint = manager_->FindEndpointByType(KSNODETYPE_HEADPHONES);
    if (manager_ && !endpoint) endpoint = manager_->FindEndpointByType(KSNODETYPE_SPDIF_INTERFACE);
    // A feature that could not be attached has its skin button turned off; the button's control id
    // equals its command id.
    auto disableWhenMissing = [this](const void* wrapper, UINT id) {
        if (!wrapper) m_engine.EnableControl(FALSE, id, TRUE);
    };

    // The Init signatures differ, so each is wrapped in a lambda. The cookie identifies the
    // subscription and is needed later to suspend or release it.
    m_pSpkConfig = AttachWrapper<CSpkConfig2>([&](CSpkConfig2& w) { return w.Init(device, speakers); }, OnDeviceEvent,
                                              this, &m_spkConfigCookie);
    disableWhenMissing(m_pSpkConfig, kCmdSpeakers);
    m_pOrb = AttachWrapper<CKIVAORBEnvironment>([&](CKIVAORBEnvironment& w) { return w.Init(device, endpoint); },
                                                OnDeviceEvent, this, &m_orbCookie);
    disableWhenMissing(m_pOrb, kCmdEffects);
    // Has no button to turn off: the presets only feed the preset label.
    m_pOrbPresets = AttachWrapper<CKIVAORBPresetU>([&](CKIVAORBPresetU& w) { return w.Init(device, FALSE, endpoint); },
                                                   OnDeviceEvent, this, &m_orbPresetsCookie);
    Attach3D(device, endpoint);
    m_pAgc = AttachWrapper<CAGC>([&](CAGC& w) { return w.Init(device, endpoint); }, OnDeviceEvent, this, &m_agcCookie);
    disableWhenMissing(m_pAgc, kCmdVolumeLevelling);
    m_pPdp = AttachWrapper<CKIVAPdp>([&](CKIVAPdp& w) { return w.Init(device, endpoint); }, OnDeviceEvent, this,
                                     &m_pdpCookie);
    disableWhenMissing(m_pPdp, kCmdPremium);
    m_pEq =
        AttachWrapper<CKIVAEQ>([&](CKIVAEQ& w) { return w.Init(device, endpoint); }, OnDeviceEvent, this, &m_eqCookie);
    disableWhenMissing(m_pEq, kCmdEqualizer);
    // With Core Audio present these two wrappers are not created, so ReadDolbyState and
    // ReadDtsState return FALSE and no decoder text appears.
    if (!m_bCoreAudio) {
        m_pDolby = AttachWrapper<CKIVADolby>([&](CKIVADolby& w) { return w.Init(device, endpoint); }, OnDeviceEvent,
                                             this, &m_dolbyCookie);
        disableWhenMissing(m_pDolby, kCmdDolby);
        m_pDts = AttachWrapper<CKIVADTS>([&](CKIVADTS& w) { return w.Init(device, endpoint); }, OnDeviceEvent, this,
                                         &m_dtsCookie);
        disableWhenMissing(m_pDts, kCmdDts);
    }
    AttachBitMatch(device);
    // A missing feature is no error. Its reads simply fail, so its button and its word in the
    // status line stay away while the screen still opens.
    return TRUE;
}

void CMainStateScreen::Attach3D(IKVApi* device, IKVEndpoint* endpoint)
{
    // m_3D manages its own subscription, which is why suspending, resuming and releasing go
    // through its methods and not through a cookie member here.
    BOOL missing = FALSE;
    m_3D.Attach(device, endpoint, OnDeviceEvent, this, &missing);
    if (missing) m_engine.EnableControl(FALSE, kCmd3D, TRUE);
}

void CMainStateScreen::AttachBitMatch(IKVApi* device)
{
    IKVEndpoint* endpoint = nullptr;
    if (manager_) {
        // Digital outputs are preferred; the speaker endpoint is the last resort.
        endpoint = manager_->FindEndpointByType(KSNODETYPE_SPDIF_INTERFACE);
        if (!endpoint) endpoint = manager_->FindEndpointByType(KSNODETYPE_DIGITAL_AUDIO_INTERFACE);
        if (!endpoint) endpoint = manager_->FindEndpointByType(KSNODETYPE_SPEAKER);
    }
    ComRef<IKVBitMatchToggle> feature;
    HRESULT hr = E_FAIL;
    // The device is asked only when there is no endpoint at all. An endpoint that lacks the
    // feature does not fall back to the device.
    if (endpoint) hr = feature.Received(endpoint->GetFeature(IID_IKVBitMatchToggle, feature.OutVoid()));
    else if (device) hr = feature.Received(device->GetFeature(IID_IKVBitMatchToggle, feature.OutVoid()));
    if (FAILED(hr) || !feature) return;
    m_pBitMatch = std::move(feature);
    // The callback has to be in place before the sink is registered, or an early notification
    // would have nowhere to go.
    m_sinkB.SetCallback(OnDeviceEvent);
    m_bitMatchCookie = KivaAdvise(m_pBitMatch.Get(), &m_sinkB, this);
    // Remembers the starting state so that OnBitMatchEvent can tell a real change from a repeated
    // notification.
    DWORD state = 0;
    if (SUCCEEDED(m_pBitMatch->State(&state))) m_bitMatch = state;
}

void CMainStateScreen::DetachFeatures()
{
    ReleaseWrapper(m_pSpkConfig, m_spkConfigCookie);
    // Matches no case in FormatSpeakerText, so the speaker part of the status stays empty until a
    // configuration is read again.
    m_speakerConfig = 0xFFFF;
    ReleaseWrapper(m_pOrb, m_orbCookie);
    ReleaseWrapper(m_pOrbPresets, m_orbPresetsCookie);
    m_3D.Release();
    ReleaseWrapper(m_pAgc, m_agcCookie);
    ReleaseWrapper(m_pPdp, m_pdpCookie);
    ReleaseWrapper(m_pEq, m_eqCookie);
    ReleaseWrapper(m_pDolby, m_dolbyCookie);
    ReleaseWrapper(m_pDts, m_dtsCookie);
    if (m_pBitMatch) {
        // Unsubscribing needs the live interface, so it comes before the reference is dropped.
        KivaUnadvise(m_pBitMatch.Get(), &m_bitMatchCookie);
        m_pBitMatch.Reset();
    }
    m_bitMatch = 0;
}

BOOL CMainStateScreen::ApplySkin()
{
    m_theme.SetEngine(&m_engine);
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    if (m_theme.ApplyTheme(this, u"Leisure\\MainDis", language, FALSE)) return TRUE;
    BOOL on = FALSE;
    // What counts is whether a decoder can be read, not whether it is on; the value in "on" is
    // ignored. A readable Dolby decoder selects MainDis, otherwise a readable DTS decoder selects
    // MainDis2, and with neither MainDis3 is used.
    LPCWSTR fallback = ReadDolbyState(&on) ? u"MainDis" : ReadDtsState(&on) ? u"MainDis2" : u"MainDis3";
    return m_theme.ApplyTheme(this, fallback, language, FALSE);
}

// ---- state queries ----

BOOL CMainStateScreen::ReadSwitch(CKIVABase* wrapper, UINT slot, BOOL* state, BOOL* accessible)
{
    // Has three outcomes. A successful read sets both outputs and returns TRUE. E_ACCESSDENIED
    // also returns TRUE, since the feature exists, but sets accessible to FALSE and leaves *state
    // alone. Any other failure, or a null wrapper, returns FALSE and writes nothing.
    if (!wrapper) return FALSE;
    DWORD value = 0;
    const HRESULT hr = wrapper->CallFeature(slot, &value);
    if (FAILED(hr) && hr != E_ACCESSDENIED) return FALSE;
    if (SUCCEEDED(hr) && state) *state = value ? TRUE : FALSE;
    if (accessible) *accessible = SUCCEEDED(hr) ? TRUE : FALSE;
    return TRUE;
}

BOOL CMainStateScreen::ReadSpeakerConfig(int* number)
{
    // Goes from the current index to its record, and from the record's GUID to the number that
    // FormatSpeakerText and ThreeDScreenFor switch on.
    if (!m_pSpkConfig) return FALSE;
    UINT index = 0;
    SpeakerConfigInfo info{};
    if (FAILED(m_pSpkConfig->GetCurrentIndex(&index)) || FAILED(m_pSpkConfig->GetConfigInfoAt(index, &info))) return FALSE;
    return SUCCEEDED(SpeakerConfigFromGuid(&info.guid, number)) ? TRUE : FALSE;
}

// The slot selects the wrapper's call that reads the switch, and it differs by wrapper: 8 here, 12
// for the equalizer, 5 for the other two.
BOOL CMainStateScreen::ReadOrbState(BOOL* state, BOOL* accessible) { return ReadSwitch(m_pOrb, 8, state, accessible); }
BOOL CMainStateScreen::ReadGlintizerState(BOOL* state, BOOL* accessible) { return ReadSwitch(m_pPdp, 5, state, accessible); }
BOOL CMainStateScreen::ReadAgcState(BOOL* state, BOOL* accessible) { return ReadSwitch(m_pAgc, 5, state, accessible); }
BOOL CMainStateScreen::ReadEqState(BOOL* state, BOOL* accessible) { return ReadSwitch(m_pEq, 12, state, accessible); }

BOOL CMainStateScreen::Read3DState(BOOL* state, BOOL* accessible)
{
    // 3D is answered by two sources, and one success is enough. If both fail, a single
    // E_ACCESSDENIED still means the feature is present: with E_ACCESSDENIED and E_FAIL the result
    // is TRUE, accessible is FALSE and *state is not written.
    HRESULT first = E_FAIL, second = E_FAIL;
    BOOL on = FALSE;
    if (!m_3D.Read(&first, &second, &on)) return FALSE;
    if (FAILED(first) && FAILED(second)) {
        if (first != E_ACCESSDENIED && second != E_ACCESSDENIED) return FALSE;
        if (accessible) *accessible = FALSE;
        return TRUE;
    }
    if (state) *state = on;
    if (accessible) *accessible = TRUE;
    return TRUE;
}

// Decoder state 0 is decoding on.
BOOL CMainStateScreen::ReadDolbyState(BOOL* on)
{
    if (!m_pDolby) return FALSE;
    // Starts at a value that means off, so a call that succeeds without writing does not read as
    // decoding.
    DWORD value = 1;
    if (FAILED(m_pDolby->CallFeature3(&value))) return FALSE;
    *on = value == 0 ? TRUE : FALSE;
    return TRUE;
}

BOOL CMainStateScreen::ReadDtsState(BOOL* on)
{
    if (!m_pDts) return FALSE;
    DWORD value = 1;
    if (FAILED(m_pDts->CallFeature3(&value))) return FALSE;
    *on = value == 0 ? TRUE : FALSE;
    return TRUE;
}

BOOL CMainStateScreen::PrepareOrbPresets(DWORD* value)
{
    // Has to succeed before ReadOrbPresetName is called, because it sets the scope and
    // configuration that the preset queries work in.
    if (!m_pOrbPresets) return FALSE;
    const GUID leisure = KIVA_MODE_LEISURE;
    // With a device state above 0 the presets are narrowed to the leisure mode's GUID; otherwise,
    // or without a manager, no mode is given.
    const HRESULT scope = manager_ && manager_->GetDeviceState() > 0 ? m_pOrbPresets->SetPresetConfig(0, 1, &leisure, 1, 0, 0)
                                                                     : m_pOrbPresets->SetPresetConfig(1, 0, nullptr, 1, 0, 0);
    if (FAILED(scope) || FAILED(m_pOrbPresets->SetORBConfig(kOrbPresetConfig))) return FALSE;
    return SUCCEEDED(m_pOrbPresets->CallMethod17or19(value)) ? TRUE : FALSE;
}

BOOL CMainStateScreen::ReadOrbPresetName(LPWSTR buffer, UINT chars)
{
    // Finds the preset's flag by walking the list until an entry equals the active key, since
    // GetActivePreset returns only the key. The buffer is left as it was when the active preset
    // has no name to show, so callers pass it in zeroed.
    if (!m_pOrbPresets || !buffer || chars == 0) return FALSE;
    // Decides both the key size and the way keys are compared, so it has to be settled before any
    // key is fetched.
    BOOL wide = TRUE;
    m_pOrbPresets->IsUnicode(&wide);
    m_pOrbPresets->SetLanguageConfig(m_language);
    const UINT keySize = PresetKeyBufferSize(wide);
    BYTE active[320] = {};
    BYTE key[320] = {};
    if (FAILED(m_pOrbPresets->GetActivePreset(active, keySize))) return FALSE;
    UINT flag = 0;
    // Has no count to stop at: it ends at the matching entry, or when EnumPreset fails because the
    // active key is not in the list.
    for (UINT index = 0;; ++index) {
        // Clears what the previous entry left, so that a shorter key is not followed by old bytes
        // in the comparison.
        std::fill(std::begin(key), std::end(key), BYTE{0});
        if (FAILED(m_pOrbPresets->EnumPreset(index, key, keySize, &flag))) return FALSE;
        if (PresetKeyEquals(key, active, keySize, wide)) break;
    }
    // Only a factory environment has a name to show.
    if (flag != 1) return TRUE;
    WCHAR name[128] = {};
    const HRESULT hr = m_pOrbPresets->GetPresetName(active, keySize, name, 128);
    WideCopyBounded(buffer, chars, name);
    return SUCCEEDED(hr) ? TRUE : FALSE;
}

// ---- status ----

void CMainStateScreen::SetOrbPresetLabel(DWORD state)
{
    WCHAR name[kNameChars] = {};
    // The variable is reused: the first test looks at the caller's state, the last at the value
    // PrepareOrbPresets has written over it. A zero in either, or a failed step, leaves the name
    // empty and so clears the label.
    if (state && PrepareOrbPresets(&state) && state) ReadOrbPresetName(name, kNameChars);
    size_t length = 0;
    StringCchLengthW(name, kNameChars, &length);
    m_theme.SetLabelText(kPresetLabel, length >= 1 ? name : u"", TRUE);
}

void CMainStateScreen::RefreshStatus()
{
    // Without a skin there are no labels to fill, and the cached values are not refreshed either.
    if (!m_theme.HasEngine()) return;
    BOOL orb = FALSE, accessible = FALSE;
    ReadOrbState(&orb, &accessible);
    SetOrbPresetLabel(orb ? 1 : 0);
    int number = 0;
    if (ReadSpeakerConfig(&number)) m_speakerConfig = number;
    // 3D starts from FALSE, so a denied read clears m_b3D. The three switches below start from
    // their cached value, which a denied read therefore keeps.
    BOOL value = FALSE;
    if (Read3DState(&value, &accessible)) m_b3D = value;
    value = m_bPdp;
    if (ReadGlintizerState(&value, &accessible)) m_bPdp = value;
    value = m_bAgc;
    if (ReadAgcState(&value, &accessible)) m_bAgc = value;
    value = m_bEq;
    if (ReadEqState(&value, &accessible)) m_bEq = value;
    // An unreadable Dolby decoder keeps its last cached value, while an unreadable DTS decoder
    // counts as off.
    if (ReadDolbyState(&value)) m_bDolby = value;
    m_bDts = ReadDtsState(&value) ? value : FALSE;
    ShowStatusText();
}

void CMainStateScreen::ShowStatusText()
{
    // Works from the cached members alone and does not ask the device, so a handler has to update
    // its member before calling this.
    CString text;
    BuildStatusText(text);
    m_theme.SetLabelText(kStatusLabel, text, TRUE);
}

void CMainStateScreen::BuildStatusText(CString& out)
{
    const CString speakers = FormatSpeakerText(m_speakerConfig);
    // One text covers both decoders; which of the two is on is not told apart.
    const BOOL decoding = m_bDolby || m_bDts;
    const CString decoder = decoding ? ResourceString(kStringDecoder) + ResourceString(kStringDecoderTail) : CString();
    out = speakers;
    out += kGap;
    // The order of this table is the order in which the words are displayed.
    const struct {
        BOOL on;
        UINT text;
    } words[] = {{m_b3D, kString3D}, {m_bPdp, kStringEnhancement}, {m_bAgc, kStringAgc}, {m_bEq, kStringEqualizer}};
    // In the one-line form a feature that is off takes no room. With configuration 2 and only 3D
    // and the equalizer on, the line is the speaker text, string 11 and string 6, each followed by
    // a gap.
    for (const auto& word : words) {
        if (!word.on) continue;
        out += ResourceString(word.text);
        out += kGap;
    }
    out += decoder;
    if (!IsStatusTooWide(out)) return;
    // Too wide: the feature words keep fixed slots and the decoders go to a second line.
    out = speakers;
    // Here the gap is added even for a feature that is off. With only the equalizer on, its word
    // follows the speaker text after four gaps, or 32 spaces.
    for (const auto& word : words) {
        out += kGap;
        if (word.on) out += ResourceString(word.text);
    }
    out += u"\n";
    out += decoder;
}

BOOL CMainStateScreen::IsStatusTooWide(const CString& text)
{
    ZonLabelWP label;
    // If the label cannot be reached, the text counts as fitting and the one-line form is kept.
    if (!m_theme.AttachControl(label, kStatusLabel)) return FALSE;
    RECT rect{};
    label.GetRect(&rect);
    // The text is measured in the label's own font, so the result matches what will be drawn.
    const auto font = reinterpret_cast<HFONT>(label.GetValueC());
    size_t length = 0;
    // A text with no terminator in its first 1024 characters is measured as empty and so counts as
    // fitting.
    if (FAILED(StringCchLengthW(text, kMeasuredChars, &length))) length = 0;
    HDC dc = ::GetDC(nullptr);
    HGDIOBJ before = ::SelectObject(dc, font);
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, text, static_cast<int>(length), &extent);
    // The label owns its font, so it is taken out of the device context again before that is given
    // back.
    if (before) ::SelectObject(dc, before);
    ::ReleaseDC(nullptr, dc);
    // An exact fit still counts as fitting: in a label 300 pixels wide, a text of 300 stays on one
    // line and one of 301 is split.
    return extent.cx > rect.right - rect.left ? TRUE : FALSE;
}

// ---- notifications and enabling ----

void CMainStateScreen::SuspendNotifications()
{
    // A cookie of 0 means "not subscribed", so suspending twice does nothing the second time. The
    // wrappers stay alive and can still be read.
    auto suspend = [](CKIVABase* wrapper, UINT& cookie) {
        if (wrapper && cookie) {
            wrapper->Unadvise(cookie);
            cookie = 0;
        }
    };
    suspend(m_pSpkConfig, m_spkConfigCookie);
    suspend(m_pOrb, m_orbCookie);
    suspend(m_pOrbPresets, m_orbPresetsCookie);
    m_3D.Unadvise();
    suspend(m_pAgc, m_agcCookie);
    suspend(m_pPdp, m_pdpCookie);
    suspend(m_pEq, m_eqCookie);
    suspend(m_pDolby, m_dolbyCookie);
    suspend(m_pDts, m_dtsCookie);
    if (m_pBitMatch) KivaUnadvise(m_pBitMatch.Get(), &m_bitMatchCookie);
}

void CMainStateScreen::ResumeNotifications()
{
    auto resume = [this](CKIVABase* wrapper, UINT& cookie) {
        // The cookie test prevents a second subscription, which would deliver each event twice.
        if (wrapper && !cookie) cookie = wrapper->Advise(OnDeviceEvent, this);
    };
    resume(m_pSpkConfig, m_spkConfigCookie);
    resume(m_pOrb, m_orbCookie);
    resume(m_pOrbPresets, m_orbPresetsCookie);
    m_3D.Readvise();
    resume(m_pAgc, m_agcCookie);
    resume(m_pPdp, m_pdpCookie);
    resume(m_pEq, m_eqCookie);
    resume(m_pDolby, m_dolbyCookie);
    resume(m_pDts, m_dtsCookie);
    // Goes through m_sinkB, which still holds the callback set in AttachBitMatch.
    if (m_pBitMatch && !m_bitMatchCookie) m_bitMatchCookie = KivaAdvise(m_pBitMatch.Get(), &m_sinkB, this);
}

void CMainStateScreen::EnableScreenControls(BOOL hidden)
{
    // The argument is the reverse of the member: TRUE means the screen is being hidden.
    m_bShown = !hidden;
    for (UINT id : {kToolBar, kStatusLabel, kPresetLabel}) m_engine.EnableControl(!hidden, id, FALSE);
    // One redraw after the loop covers all three controls.
    m_engine.Redraw();
}

// ---- event handlers ----

LRESULT CMainStateScreen::OnSpeakerConfigEvent(WPARAM, LPARAM)
{
    // A message can arrive while no skin is applied. The other event handlers open with the same
    // test.
    if (!m_theme.HasEngine()) return 0;
    int number = 0;
    if (ReadSpeakerConfig(&number)) {
        m_speakerConfig = number;
        ShowStatusText();
    }
    return 0;
}

LRESULT CMainStateScreen::OnOrbEvent(WPARAM code, LPARAM)
{
    if (!m_theme.HasEngine() || (code != kChanged && code != kSwitched)) return 0;
    BOOL orb = FALSE, accessible = FALSE;
    ReadOrbState(&orb, &accessible);
    SetOrbPresetLabel(orb ? 1 : 0);
    return 0;
}

LRESULT CMainStateScreen::OnOrbPresetEvent(WPARAM code, LPARAM)
{
    if (!m_theme.HasEngine() || (code != 0x80000003 && code != 0x80000004 && code != 0x80000005)) return 0;
    // The 1 only starts a fresh lookup. PrepareOrbPresets replaces it with the device's value, and
    // a zero there still clears the label.
    SetOrbPresetLabel(1);
    return 0;
}

LRESULT CMainStateScreen::On3DEvent(WPARAM code, LPARAM)
{
    if (!m_theme.HasEngine() || (code != kChanged && code != 0xC0000901 && code != 0xC0000905)) return 0;
    BOOL on = FALSE, accessible = FALSE;
    if (Read3DState(&on, &accessible)) {
        m_b3D = on;
        ShowStatusText();
    }
    return 0;
}

LRESULT CMainStateScreen::OnPdpEvent(WPARAM, LPARAM)
{
    if (!m_theme.HasEngine() || !m_pPdp) return 0;
    DWORD value = 0;
    // Reads the switch directly, so a denied read counts as a failure here and leaves both the
    // cached value and the text unchanged.
    if (FAILED(m_pPdp->CallFeature5(&value))) return 0;
    m_bPdp = value ? TRUE : FALSE;
    ShowStatusText();
    return 0;
}

LRESULT CMainStateScreen::OnAgcEvent(WPARAM code, LPARAM)
{
    if (!m_theme.HasEngine() || (code != kChanged && code != kSwitched)) return 0;
    // Seeded with the cached value because a denied read returns TRUE without writing one.
    // OnEqEvent relies on the same.
    BOOL value = m_bAgc, accessible = FALSE;
    if (ReadAgcState(&value, &accessible)) m_bAgc = value;
    ShowStatusText();
    return 0;
}

LRESULT CMainStateScreen::OnEqEvent(WPARAM code, LPARAM)
{
    if (!m_theme.HasEngine() || (code != kChanged && code != kSwitched)) return 0;
    BOOL value = m_bEq, accessible = FALSE;
    if (ReadEqState(&value, &accessible)) m_bEq = value;
    ShowStatusText();
    return 0;
}

LRESULT CMainStateScreen::OnDolbyEvent(WPARAM code, LPARAM)
{
    if (!m_theme.HasEngine() || (code != kChanged && code != 0xC0000B01)) return 0;
    BOOL value = FALSE;
    if (ReadDolbyState(&value)) m_bDolby = value;
    ShowStatusText();
    return 0;
}

LRESULT CMainStateScreen::OnDtsEvent(WPARAM code, LPARAM)
{
    if (!m_theme.HasEngine() || (code != kChanged && code != 0xC0000C01)) return 0;
    BOOL value = FALSE;
    m_bDts = ReadDtsState(&value) ? value : FALSE;
    ShowStatusText();
    return 0;
}

LRESULT CMainStateScreen::OnBitMatchEvent(WPARAM, LPARAM)
{
    if (!m_theme.HasEngine() || !m_pBitMatch) return 0;
    DWORD state = 0;
    // A repeated notification with an unchanged state ends here and spares the rebuild of the
    // toolbar.
    if (FAILED(m_pBitMatch->State(&state)) || state == m_bitMatch) return 0;
    m_bitMatch = state;
    // Which buttons appear depends on which reads succeed at this moment, so the whole toolbar is
    // built again and not just the status line.
    BuildToolbar();
    RefreshStatus();
    return 0;
}

// ---- toolbar and navigation ----

void CMainStateScreen::ClearToolbar()
{
    ThmToolBarWP toolbar;
    // The toolbar is dealt with first, while the bitmaps handed to its items still exist.
    if (m_theme.AttachToolBar(toolbar, kToolBar)) toolbar.Query6();
    for (HBITMAP bitmap : m_bitmaps) DeleteObject(bitmap);
    m_bitmaps.clear();
}

HBITMAP CMainStateScreen::LoadIconBitmap(LPCWSTR file)
{
    WCHAR path[260] = {};
    if (!CThemeUtil::GetThemeRootDirectory(AfxGetInstanceHandle(), path, 260)) return nullptr;
    size_t used = 0, folder = 0, name = 0;
    constexpr char16_t kIcons[] = u"\\Leisure\\Icons\\";
    // The sum must stay below 260 to leave room for the terminator. The folder part has 15
    // characters and "ico_EQ.bmp" has 10, so a root of 234 gives 259 and just fits, while 235 is
    // refused.
    if (FAILED(StringCchLengthW(path, 260, &used)) || FAILED(StringCchLengthW(kIcons, 260, &folder)) ||
        FAILED(StringCchLengthW(file, 260, &name)) || used + folder + name >= 260)
        return nullptr;
    std::char_traits<char16_t>::copy(path + used, kIcons, folder);
    // The extra character is the file name's terminator, which ends the whole path.
    std::char_traits<char16_t>::copy(path + used + folder, file, name + 1);
    return static_cast<HBITMAP>(LoadImageW(AfxGetInstanceHandle(), path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
}

BOOL CMainStateScreen::AddItem(ThmToolBarWP& toolbar, LPCWSTR icon, UINT textId, UINT command, DWORD style)
{
    // Without its icon a button is left out entirely, and nothing is recorded.
    HBITMAP bitmap = LoadIconBitmap(icon);
    if (!bitmap) return FALSE;
    // The list owns the handle from here on; ClearToolbar or the destructor deletes it.
    m_bitmaps.push_back(bitmap);
    const CString text = ResourceString(textId);
    toolbar.SetItemRecord(-1, bitmap, text, command, 0, style, -1);
    return TRUE;
}

void CMainStateScreen::BuildToolbar()
{
    if (!m_theme.HasEngine()) return;
    ThmToolBarWP toolbar;
    m_theme.AttachToolBar(toolbar, kToolBar);
    toolbar.SendCallback(reinterpret_cast<WPARAM>(GetSafeHwnd()));
    toolbar.SetValue(0);
    // Drops the items and bitmaps of an earlier build, so that a rebuild does not add the buttons
    // a second time.
    ClearToolbar();
    const BOOL severalModes = HasSeveralModes();
    // A feature that is present but denied keeps its button, with the extra style bit 0x2000 set.
    auto marked = [](BOOL accessible) -> DWORD { return accessible ? 2 : 0x2002; };
    // The state is only needed as an output argument. A button appears when its read succeeds,
    // whether the feature is on or off.
    BOOL state = FALSE, accessible = TRUE;
    int number = 0;
    if (!m_bCoreAudio) {
        if (ReadSpeakerConfig(&number)) AddItem(toolbar, u"ico_SpkSel.bmp", 59, kCmdSpeakers, 2);
        if (ReadOrbState(&state, &accessible)) AddItem(toolbar, u"ico_Effects.bmp", 17, kCmdEffects, marked(accessible));
        if (Read3DState(&state, &accessible)) AddItem(toolbar, u"ico_PN3D.bmp", 11, kCmd3D, marked(accessible));
        if (ReadGlintizerState(&state, &accessible)) AddItem(toolbar, u"Ico_Premium.bmp", 77, kCmdPremium, marked(accessible));
        if (m_pAgc && ReadAgcState(&state, &accessible)) AddItem(toolbar, u"ico_RLA.bmp", 149, kCmdVolumeLevelling, marked(accessible));
        if (ReadEqState(&state, &accessible)) AddItem(toolbar, u"ico_EQ.bmp", 148, kCmdEqualizer, marked(accessible));
        AddItem(toolbar, u"ico_Mixer.bmp", 27, kCmdMixer, 2);
        if (ReadDolbyState(&state)) AddItem(toolbar, u"ico_Dolby.bmp", 9, kCmdDolby, 2);
        if (ReadDtsState(&state)) AddItem(toolbar, u"ico_DTS.bmp", 10, kCmdDts, 2);
        // This item and the next share icon and text but exclude each other: several modes lead to
        // the digital command, a single mode to the bit-accurate one.
        if (severalModes && HasSpdifOutput()) AddItem(toolbar, u"ico_SPDIF.bmp", 124, kCmdDigital, 2);
        if (!severalModes && HasBitAccurate()) AddItem(toolbar, u"ico_SPDIF.bmp", 124, kCmdBitAccurate, 2);
        if (!severalModes && HasPerformanceFeature()) AddItem(toolbar, u"ico_Performance.bmp", 176, kCmdPerformance, 2);
        if (!severalModes && HasNotebookFeature()) AddItem(toolbar, u"ico_NoteBook.bmp", 157, kCmdRedirection, 2);
        return;
    }
    // From here on the Core Audio set is built, in which some buttons depend on which endpoints
    // are active and some use commands of their own.
    if (IsEndpointActive(KSNODETYPE_SPEAKER) && ReadSpeakerConfig(&number))
        AddItem(toolbar, u"ico_SpkSel.bmp", 109, kCmdSpeakerEndpoint, 2);
    // Headphones get a button when their endpoint is active, or when the speakers are active on a
    // device with several modes.
    if (IsEndpointActive(KSNODETYPE_HEADPHONES) || (IsEndpointActive(KSNODETYPE_SPEAKER) && severalModes))
        AddItem(toolbar, u"ico_HPEndpt.bmp", 130, kCmdHeadphoneEndpoint, 2);
    // The jack enumeration is the costlier test and runs only if the endpoint test has failed.
    if ((manager_ && manager_->FindEndpointByType(KSNODETYPE_SPEAKER) && manager_->GetEndpointByKind(3)) || HasJackInfo())
        AddItem(toolbar, u"ico_Jack.bmp", 229, kCmdJacks, 2);
    if (ReadOrbState(&state, &accessible)) AddItem(toolbar, u"ico_Effects.bmp", 17, kCmdEffects, marked(accessible));
    if (Read3DState(&state, &accessible)) AddItem(toolbar, u"ico_PN3D.bmp", 11, kCmdHolo3D, 2);
    if (ReadGlintizerState(&state, &accessible)) AddItem(toolbar, u"Ico_Premium.bmp", 77, kCmdPremium, marked(accessible));
    if (m_pAgc && ReadAgcState(&state, &accessible)) AddItem(toolbar, u"ico_RLA.bmp", 149, kCmdVolumeLevelling, marked(accessible));
    if (ReadEqState(&state, &accessible)) AddItem(toolbar, u"ico_EQ.bmp", 148, kCmdEqualizer, marked(accessible));
    // The mixer button is not tied to any feature; only its command depends on whether there is a
    // speaker endpoint. OnCommandMixer makes the same distinction.
    AddItem(toolbar, u"ico_Mixer.bmp", 27, manager_ && manager_->GetSpeakerEndpoint() ? kCmdMixer : kCmdMixerEndpoint, 2);
    if (HasBitAccurate()) AddItem(toolbar, u"ico_SPDIF.bmp", 124, kCmdBitAccurate, 2);
    if (!severalModes && manager_ && manager_->GetEndpointByKind(10)) AddItem(toolbar, u"ico_NoteBook.bmp", 157, kCmdRedirection, 2);
    // With no manager or no endpoints the whole toolbar is turned off.
    m_engine.EnableControl(manager_ && manager_->GetEndpointCount() ? TRUE : FALSE, kToolBar, TRUE);
}

// Needs a state above 1, whereas PrepareOrbPresets already narrows its presets above 0. A state of
// 1 therefore gives mode-specific presets but the single-mode buttons.
BOOL CMainStateScreen::HasSeveralModes() { return manager_ && manager_->GetDeviceState() > 1 ? TRUE : FALSE; }

BOOL CMainStateScreen::IsEndpointActive(const GUID& nodeType)
{
    if (!manager_) return FALSE;
    GUID guid{};
    // Only the return value matters; the GUID itself is discarded.
    return manager_->GetEndpointGuidOf(manager_->FindEndpointByType(nodeType), &guid);
}

BOOL CMainStateScreen::HasSpdifOutput()
{
    if (!manager_) return FALSE;
    IKVEndpoint* endpoint = manager_->FindEndpointByType(KSNODETYPE_SPDIF_INTERFACE);
    if (!endpoint) endpoint = manager_->FindEndpointByType(KSNODETYPE_DIGITAL_AUDIO_INTERFACE);
    if (!endpoint) endpoint = manager_->FindEndpointByType(KSNODETYPE_SPEAKER);
    CKIVASpdif spdif;
    if (!spdif.Init(manager_->GetDeviceApi(), endpoint)) return FALSE;
    ComRef<IUnknown> output;
    // Worked out before the reference changes hands, because output is empty after either branch
    // below.
    const BOOL found = SUCCEEDED(spdif.CallFeature3x2(0u, output.Out())) && output;
    if (output) {
        // The port takes the reference it is given.
        CKIVASpdifOut port;
        // Once the port has accepted the reference, Detach keeps ComRef from releasing it a second
        // time; if it was refused, Reset releases it here.
        if (port.Attach(output.Get())) output.Detach();
        else output.Reset();
    }
    return found;
}

BOOL CMainStateScreen::HasBitAccurate()
{
    if (!manager_) return FALSE;
    // Opened endpoints are owned and held by ComRef until the function returns. The speaker
    // endpoint found as a last resort is used as a plain pointer and is not released.
    ComRef<IKVEndpoint> opened(manager_->OpenEndpointByType(KSNODETYPE_SPDIF_INTERFACE, 1));
    if (!opened) opened = ComRef<IKVEndpoint>(manager_->OpenEndpointByType(KSNODETYPE_DIGITAL_AUDIO_INTERFACE, 1));
    IKVEndpoint* endpoint = opened ? opened.Get() : manager_->FindEndpointByType(KSNODETYPE_SPEAKER);
    // Whatever the call left is released, whether it failed or not.
    ComRef<IUnknown> feature;
    HRESULT hr = E_FAIL;
    if (endpoint) hr = endpoint->GetFeature(IID_IKVBitAccurate, feature.OutVoid());
    else if (IKVApi* device = manager_->GetDeviceApi()) hr = device->GetFeature(IID_IKVBitAccurate, feature.OutVoid());
    return SUCCEEDED(hr) && feature ? TRUE : FALSE;
}

BOOL CMainStateScreen::HasPerformanceFeature()
{
    IKVApi* device = manager_ ? manager_->GetDeviceApi() : nullptr;
    if (!device) return FALSE;
    // Whatever the call left is released, whether it failed or not.
    ComRef<IUnknown> feature;
    const HRESULT hr = device->GetFeature(IID_IKVPerformance, feature.OutVoid());
    return SUCCEEDED(hr) && feature ? TRUE : FALSE;
}

BOOL CMainStateScreen::HasNotebookFeature()
{
    if (!manager_) return FALSE;
    ComRef<IKVRedirect> redirect;
    HRESULT hr = E_FAIL;
    // The device is tried only when there is no speaker endpoint, not when that endpoint lacks the
    // feature.
    if (IKVEndpoint* speakers = manager_->FindEndpointByType(KSNODETYPE_SPEAKER))
        hr = redirect.Received(speakers->GetFeature(IID_IKVRedirect, redirect.OutVoid()));
    else if (IKVApi* device = manager_->GetDeviceApi())
        hr = redirect.Received(device->GetFeature(IID_IKVRedirect, redirect.OutVoid()));
    if (FAILED(hr) || !redirect) return FALSE;
    DWORD value = 0;
    const HRESULT read = redirect->Get(&value);
    // E_NOTIMPL still counts as present: the interface was obtained, only its getter is not
    // available.
    return SUCCEEDED(read) || read == E_NOTIMPL ? TRUE : FALSE;
}

BOOL CMainStateScreen::HasJackInfo()
{
    IKVEndpoint* endpoint = manager_ ? manager_->GetEndpoint(0) : nullptr;
    if (!endpoint) return FALSE;
    ComRef<IKVJackEnum> jacks;
    {
        // The adapter is needed only to obtain the enumerator, so its reference ends with this
        // block while jacks lives on.
        ComRef<IKVAdapter> adapter;
        if (FAILED(adapter.Received(endpoint->GetAdapter(adapter.Out()))) || !adapter) return FALSE;
        const HRESULT hr = jacks.Received(adapter->GetFeature(IID_KIVAJackEnum, jacks.OutVoid()));
        if (FAILED(hr) || !jacks) return FALSE;
    }
    BOOL found = FALSE;
    ComRef<IUnknown> jack;
    // Stops at the first jack that describes itself, or when GetJack fails or returns nothing,
    // which marks the end of the list.
    for (UINT index = 0; !found && SUCCEEDED(jack.Received(jacks->GetJack(index, jack.Out()))) && jack; ++index) {
        ComRef<IKVJackFunction> function;
        if (SUCCEEDED(jack.QueryInto(IID_KIVAJackFunction, function)) && function) {
            DWORD flags = 0, mask = 0;
            // The flags and mask are not used; it is enough that function 0 can be described.
            found = SUCCEEDED(function->DescribeFunction(0, &flags, &mask));
        }
    }
    return found;
}

void CMainStateScreen::GoTo(UINT screen)
{
    PostGoToScreen(this, screen);
}

void CMainStateScreen::OnCommand3D()
{
    int number = 0;
    // With no readable configuration the screen does not change.
    if (!ReadSpeakerConfig(&number)) return;
    m_speakerConfig = number;
    // Stays in force when ThreeDScreenFor has no entry: number 6 leads to screen 21, whereas
    // number 7 is mapped to 24.
    UINT screen = 21;
    ThreeDScreenFor(number, &screen);
    GoTo(screen);
}

void CMainStateScreen::OnCommandMixer()
{
    // Without Core Audio there is one mixer screen, 35. With it, a speaker endpoint leads to 36
    // and its absence to 280.
    if (!m_bCoreAudio) GoTo(35);
    else GoTo(manager_ && manager_->GetSpeakerEndpoint() ? 36 : 280);
}
