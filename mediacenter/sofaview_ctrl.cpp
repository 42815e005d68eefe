/*
 * Exposes a sound driver's effects (presets, levels, upmix types, decoder switches) to a scripting
 * page as an automation control, and fires events when they change. InitDriver picks the preferred
 * endpoint and settles the backend: Rigbox when it answers, otherwise a bound KIVA device, with
 * m_isKIVA steering later calls. GetMenu then sets the open page and tells which pages can be
 * offered. The Enum methods create a feature's wrapper, cache its ranges and lists and subscribe
 * to it, so they come before the getters and setters that rely on those caches. Driver callbacks
 * only post messages to a hidden window, whose handlers fire the events.
 */
#include "mediacenter/sofaview_ctrl.h"

#include <cstring>

#include "console/framework/kiva_decoder.h"
#include "console/framework/kiva_endpoint.h"
#include "console/framework/kiva_eq.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/kiva_orb.h"
#include "console/framework/kiva_upmix.h"
#include "console/framework/device_utilities.h"
#include "console/framework/preset.h"
#include "console/framework/spk_config.h"
#include "mediacenter/sofaview_module.h"
#include "outside/routekit/routekit.h"
#include "platform/com/com_runtime.h"
#include "platform/base/wide_string.h"
#include "platform/win32/module.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/resources.h"
#include "platform/win32/version.h"
#include "platform/winmm/mmsystem.h"

namespace {

// Joins the entries of one list into a single string. Names are joined as they stand, without
// escaping. The menu uses the longer kPageSeparator instead.
constexpr char16_t kListSeparator[] = u"~@~";
constexpr char16_t kVersionKey[] = u"Software\\Tavrin Tech\\Software Installed\\TC MediaCenter";
constexpr char16_t kSpeakerKey[] = u"Software\\Tavrin Tech\\Tonecaster for Media Center\\THX";
constexpr char16_t kSoundEffectsKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Media Center\\Settings\\MCE.PerUserSettings";
// Id of the string resource that QueryResInfo puts in front of the version number.
constexpr UINT kVersionString = 12;
constexpr char16_t kClientName[] = u"TC_MEDIACENTER";
constexpr char16_t kPageSeparator[] = u"~@@~";

// The messages the notification window takes: the server's event numbers, and Routekit's endpoint change.
enum : UINT {
    kMsgEndpoint = 2034,
    kMsgUpmix = 2053,
    kMsgDolby = 2054,
    kMsgDTS = 2055,
    kMsgMode = 2057,
    kMsgSpeaker = 2059,
    kMsgEQ = 2064,
    kMsgGlint = 2065,
    kMsgORB = 2077,
    kMsgBitMatch = 2082,
};

// The events, by DISPID.
enum : DISPID {
    // The values count up from 1 and must stay in step with the event map below: kEventDecoder is
    // the seventh entry, so 7, the id of DecoderChanged. A new entry belongs at the end, or every
    // later event changes its number.
    kEventORB = 1,
    kEventEQ,
    kEventHOLO,
    kEventPD,
    kEventMode,
    kEventSpk,
    kEventDecoder,
    kEventDynRange,
    kEventProLogic,
    kEventDigEX,
    kEventDigBoost,
    kEventDTS,
    kEventBitMatch,
    kEventEndpoint,
};

// A decoder state of 1 or 2 passes, any other reads 0.
long DecoderLevel(LPARAM value) { return value == 1 || value == 2 ? static_cast<long>(value) : 0; }
// The most that QueryResInfo reads of the version value, 2048 characters with its terminator. A
// longer value makes the query fail, and the version text then stays without a number.
constexpr DWORD kVersionValueBytes = 4096;
// Each preferred endpoint id has a buffer of 2048 bytes: a longer id is not taken.
constexpr size_t kIdBufferChars = 2048 / sizeof(WCHAR);

// Allocates by length, not up to a terminator, so an empty text gives an empty string and not
// null. The receiver owns the result and frees it with SysFreeString.
BSTR ToBstr(const std::u16string& text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

// Writes to value only on success, so a caller can put its default there first and keep it when
// the key or the value is missing.
bool ReadDword(HKEY root, LPCWSTR key, LPCWSTR name, DWORD* value)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    DWORD type = 0, data = 0, size = sizeof data;
    // A value longer than four bytes already fails the query; the size test also turns away a
    // shorter one marked as REG_DWORD.
    const bool ok = RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) == ERROR_SUCCESS &&
                    type == REG_DWORD && size == sizeof data;
    RegCloseKey(h);
    if (ok) *value = data;
    return ok;
}

}  // namespace

// Joins at most count names and never more than there are, so a count that is out of step with the
// list does no harm. With A, B, C and a count of 2 the result is A~@~B; a count of 0 gives an
// empty text.
std::u16string JoinList(const std::vector<std::u16string>& names, size_t count)
{
    std::u16string out;
    for (size_t i = 0; i < count && i < names.size(); ++i) {
        // The separator goes before every name but the first, so none trails at the end.
        if (i) out += kListSeparator;
        out += names[i];
    }
    return out;
}

// IObjectSafety of the control: its own QueryInterface, AddRef and Release.
class CSofaviewCtrl::ObjectSafety final : public IObjectSafety {
public:
    // A second interface on the same COM object: identity and lifetime are the control's, since
    // all three IUnknown calls go to the owner. It has no count of its own, and the control's
    // destructor deletes it.
    explicit ObjectSafety(CSofaviewCtrl* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID riid, void** object) override { return owner_->QueryInterface(riid, object); }
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->Release(); }
    HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override
    {
        return owner_->GetInterfaceSafetyOptions(iid, supported, enabled);
    }
    HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override
    {
        return owner_->SetInterfaceSafetyOptions(iid, mask, enabled);
    }

private:
    // A plain pointer without a reference. A counted one would have the control keep itself alive
    // through its own member.
    CSofaviewCtrl* owner_;
};

// The ids run from 1 to 63 without a gap. A client that binds early calls by number, so
// renumbering an entry would make it reach another method.
BEGIN_DISPATCH_MAP(CSofaviewCtrl)
DISP_FUNCTION_ID("InitDriver", 1, InitDriver)
DISP_FUNCTION_ID("EnumORB", 2, EnumORB)
DISP_FUNCTION_ID("GetORBPresetList", 3, GetORBPresetList)
DISP_FUNCTION_ID("GetORBActPreset", 4, GetORBActPreset)
DISP_FUNCTION_ID("SetORBPreset", 5, SetORBPreset)
DISP_FUNCTION_ID("EnumEQ", 6, EnumEQ)
DISP_FUNCTION_ID("GetEQPresetList", 7, GetEQPresetList)
DISP_FUNCTION_ID("GetEQActPreset", 8, GetEQActPreset)
DISP_FUNCTION_ID("SetEQPreset", 9, SetEQPreset)
DISP_FUNCTION_ID("GetString", 10, GetString)
DISP_FUNCTION_ID("GetVersion", 11, GetVersion)
DISP_FUNCTION_ID("EnumHOLO", 12, EnumHOLO)
DISP_FUNCTION_ID("GetHOLOTypeList", 13, GetHOLOTypeList)
DISP_FUNCTION_ID("GetHOLOCurrType", 14, GetHOLOCurrType)
DISP_FUNCTION_ID("SetHOLOType", 15, SetHOLOType)
DISP_FUNCTION_ID("IsSoundEffectOn", 16, IsSoundEffectOn)
DISP_FUNCTION_ID("EnumEQBands", 17, EnumEQBands)
DISP_FUNCTION_ID("GetEQNofBands", 18, GetEQNofBands)
DISP_FUNCTION_ID("GetEQBandMin", 19, GetEQBandMin)
DISP_FUNCTION_ID("GetEQBandMax", 20, GetEQBandMax)
DISP_FUNCTION_ID("GetEQBandVal", 21, GetEQBandVal)
DISP_FUNCTION_ID("GetORBLevel", 22, GetORBLevel)
DISP_FUNCTION_ID("GetORBLevelMin", 23, GetORBLevelMin)
DISP_FUNCTION_ID("GetORBLevelMax", 24, GetORBLevelMax)
DISP_FUNCTION_ID("GetEQPreAmpMin", 25, GetEQPreAmpMin)
DISP_FUNCTION_ID("GetEQPreAmpMax", 26, GetEQPreAmpMax)
DISP_FUNCTION_ID("GetEQPreAmp", 27, GetEQPreAmp)
DISP_FUNCTION_ID("GetHOLOStereoMin", 28, GetHOLOStereoMin)
DISP_FUNCTION_ID("GetHOLOStereoMax", 29, GetHOLOStereoMax)
DISP_FUNCTION_ID("GetHOLOStereo", 30, GetHOLOStereo)
DISP_FUNCTION_ID("GetSpeaker", 31, GetSpeaker)
DISP_FUNCTION_ID("SetSpeaker", 32, SetSpeaker)
DISP_FUNCTION_ID("EnumGlint", 33, EnumGlint)
DISP_FUNCTION_ID("GetGlintOnOff", 34, GetGlintOnOff)
DISP_FUNCTION_ID("GetGlintAmount", 35, GetGlintAmount)
DISP_FUNCTION_ID("GetGlintAmtMin", 36, GetGlintAmtMin)
DISP_FUNCTION_ID("GetGlintAmtMax", 37, GetGlintAmtMax)
DISP_FUNCTION_ID("SetGlintOnOff", 38, SetGlintOnOff)
DISP_FUNCTION_ID("GetEQBandName", 39, GetEQBandName)
DISP_FUNCTION_ID("GetMode", 40, GetMode)
DISP_FUNCTION_ID("IsKIVA", 41, IsKIVA)
DISP_FUNCTION_ID("IsMidbeam", 42, IsMidbeam)
DISP_FUNCTION_ID("GetMenu", 43, GetMenu)
DISP_FUNCTION_ID("SetORBLevel", 44, SetORBLevel)
DISP_FUNCTION_ID("SetEQPreAmp", 45, SetEQPreAmp)
DISP_FUNCTION_ID("SetEQBandVal", 46, SetEQBandVal)
DISP_FUNCTION_ID("SetHOLOStereo", 47, SetHOLOStereo)
DISP_FUNCTION_ID("SetGlintAmount", 48, SetGlintAmount)
DISP_FUNCTION_ID("InitDecoder", 49, InitDecoder)
DISP_FUNCTION_ID("InitDolbyBoost", 50, InitDolbyBoost)
DISP_FUNCTION_ID("GetDecoderOnOff", 51, GetDecoderOnOff)
DISP_FUNCTION_ID("GetDynRange", 52, GetDynRange)
DISP_FUNCTION_ID("GetProLogic", 53, GetProLogic)
DISP_FUNCTION_ID("GetDigitalEX", 54, GetDigitalEX)
DISP_FUNCTION_ID("GetDigitalBoost", 55, GetDigitalBoost)
DISP_FUNCTION_ID("GetDTS", 56, GetDTS)
DISP_FUNCTION_ID("SetDecoderOnOff", 57, SetDecoderOnOff)
DISP_FUNCTION_ID("SetDynRange", 58, SetDynRange)
DISP_FUNCTION_ID("SetProLogic", 59, SetProLogic)
DISP_FUNCTION_ID("SetDigitalEX", 60, SetDigitalEX)
DISP_FUNCTION_ID("SetDigitalBoost", 61, SetDigitalBoost)
DISP_FUNCTION_ID("SetDTS", 62, SetDTS)
DISP_FUNCTION_ID("IsSupported", 63, IsSupported)
END_DISPATCH_MAP()

BEGIN_EVENT_MAP(CSofaviewCtrl)
EVENT_CUSTOM_ID("EventORBChanged", 1)
EVENT_CUSTOM_ID("EventEQChanged", 2)
EVENT_CUSTOM_ID("EventHOLOChanged", 3)
EVENT_CUSTOM_ID("EventPDChanged", 4)
EVENT_CUSTOM_ID("EventModeChanged", 5)
EVENT_CUSTOM_ID("EventSpkChanged", 6)
EVENT_CUSTOM_ID("DecoderChanged", 7)
EVENT_CUSTOM_ID("DynRangeChanged", 8)
EVENT_CUSTOM_ID("ProLogicChanged", 9)
EVENT_CUSTOM_ID("DigEXChanged", 10)
EVENT_CUSTOM_ID("DigBoostChanged", 11)
EVENT_CUSTOM_ID("DTSChanged", 12)
EVENT_CUSTOM_ID("BitMatchPlaybackChanged", 13)
EVENT_CUSTOM_ID("EndpointChanged", 14)
END_EVENT_MAP()

BEGIN_MESSAGE_MAP(CSofaviewNotifyWnd, CWnd)
ON_MESSAGE(kMsgSpeaker, OnSpeaker)
ON_MESSAGE(kMsgMode, OnMode)
ON_MESSAGE(kMsgORB, OnORB)
ON_MESSAGE(kMsgUpmix, OnUpmix)
ON_MESSAGE(kMsgEQ, OnEQ)
ON_MESSAGE(kMsgGlint, OnGlint)
ON_MESSAGE(kMsgDolby, OnDolby)
ON_MESSAGE(kMsgDTS, OnDTS)
ON_MESSAGE(kMsgBitMatch, OnBitMatch)
ON_MESSAGE(kMsgEndpoint, OnEndpoint)
ON_MESSAGE(RIGBOX_MSG_ORB, OnORB)
ON_MESSAGE(RIGBOX_MSG_HOLO, OnUpmix)
ON_MESSAGE(RIGBOX_MSG_EQ, OnEQ)
ON_MESSAGE(RIGBOX_MSG_SPEAKERS, OnSpeaker)
END_MESSAGE_MAP()

LRESULT CSofaviewNotifyWnd::OnSpeaker(WPARAM, LPARAM)
{
    // The destructor clears m_control first, so a message that arrives during teardown is dropped
    // here. The other handlers make the same test.
    if (m_control) m_control->FireEventId(kEventSpk);
    return 0;
}

LRESULT CSofaviewNotifyWnd::OnMode(WPARAM, LPARAM)
{
    if (m_control) m_control->FireEventId(kEventMode);
    return 0;
}

LRESULT CSofaviewNotifyWnd::OnORB(WPARAM, LPARAM)
{
    // The message's parameters are ignored and the active preset is read again, so the event
    // carries the state at delivery and not at posting. The read also refreshes the cached index;
    // -1 tells the page that the effect is off.
    if (m_control) m_control->FireEventValue(kEventORB, m_control->GetORBActPreset());
    return 0;
}

LRESULT CSofaviewNotifyWnd::OnUpmix(WPARAM, LPARAM)
{
    // The value is the position in the type list, or -1 when the upmix is off.
    if (m_control) m_control->FireEventValue(kEventHOLO, m_control->GetHOLOCurrType());
    return 0;
}

LRESULT CSofaviewNotifyWnd::OnEQ(WPARAM, LPARAM)
{
    // Besides a list position, the value can be -1 for off or the preset count when the active
    // settings match no listed preset.
    if (m_control) m_control->FireEventValue(kEventEQ, m_control->GetEQActPreset());
    return 0;
}

LRESULT CSofaviewNotifyWnd::OnGlint(WPARAM, LPARAM)
{
    // Carries 0 for on and -1 for off, the convention of GetGlintOnOff, not a plain boolean.
    if (m_control) m_control->FireEventValue(kEventPD, m_control->GetGlintOnOff());
    return 0;
}

LRESULT CSofaviewNotifyWnd::OnDolby(WPARAM wParam, LPARAM lParam)
{
    if (!m_control) return 0;
    // wParam holds the callback's first parameter, which says which setting changed, and lParam
    // its new value. Codes without a case fire nothing.
    switch (static_cast<ULONG>(wParam)) {
    // The driver's state is inverted: 0 means the decoder is on, so lParam 0 is reported as 1 and
    // anything else as 0. GetDecoderOnOff reads it the same way.
    case 0xC0000B01: m_control->FireEventValue(kEventDecoder, lParam == 0 ? 1 : 0); break;
    case 0xC0000B02: m_control->FireEventValue(kEventProLogic, DecoderLevel(lParam)); break;
    case 0xC0000B03: m_control->FireEventValue(kEventDigEX, DecoderLevel(lParam)); break;
    case 0xC0000B04: m_control->FireEventValue(kEventDynRange, DecoderLevel(lParam)); break;
    // Only 1 counts as on here, and the value is not inverted as the decoder's state is.
    case 0xC0000B06: m_control->FireEventValue(kEventDigBoost, lParam == 1 ? 1 : 0); break;
    default: break;
    }
    return 0;
}

LRESULT CSofaviewNotifyWnd::OnDTS(WPARAM wParam, LPARAM lParam)
{
    if (!m_control) return 0;
    switch (static_cast<ULONG>(wParam)) {
    // Fires the same event as the Dolby decoder. The value tells of this decoder alone, while
    // GetDecoderOnOff answers 1 when either one is on.
    case 0xC0000C01: m_control->FireEventValue(kEventDecoder, lParam == 0 ? 1 : 0); break;
    case 0xC0000C02: m_control->FireEventValue(kEventDTS, DecoderLevel(lParam)); break;
    default: break;
    }
    return 0;
}

LRESULT CSofaviewNotifyWnd::OnBitMatch(WPARAM, LPARAM)
{
    if (m_control) m_control->FireEventId(kEventBitMatch);
    return 0;
}

LRESULT CSofaviewNotifyWnd::OnEndpoint(WPARAM, LPARAM)
{
    if (m_control) m_control->FireEventId(kEventEndpoint);
    return 0;
}

CSofaviewCtrl::CSofaviewCtrl() : m_safety(new ObjectSafety(this))
{
    InitializeIIDs(&DIID__DSofaview, &DIID__DSofaviewEvents);
    // Loads the resource library and the language first of all: the texts, the version and the
    // language of the preset names depend on them.
    QueryResInfo();
    // A popup of no size that is never shown. Its handle is the context given to the driver
    // callbacks, so it has to exist before anything is subscribed.
    m_notify.CreateEx(0, u"#32770", u"Messenger", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr);
    m_notify.m_control = this;
}

// Tears down from the outside in: events are cut off, subscriptions dropped while their wrappers
// still live, then the wrappers, then the device and endpoint they were made from. The window goes
// after the callbacks that post to it.
CSofaviewCtrl::~CSofaviewCtrl()
{
    m_notify.m_control = nullptr;
    UnadviseAll();
    if (m_rigbox) UnAdviseRigbox();
    m_rigbox = {};
    m_orb.reset();
    m_orbPresets.reset();
    m_eq.reset();
    m_eqPresets.reset();
    m_glint.reset();
    m_upmix.reset();
    // Both raw pointers point into m_holoItems, so they are cleared before the list that owns the
    // objects.
    m_activeHolo = nullptr;
    m_holo3 = nullptr;
    m_holoItems.clear();
    m_dolby.reset();
    m_dts.reset();
    m_boost = {};
    ReleaseBinding();
    // This registration is separate from the wrappers' cookies, so UnadviseAll and ReleaseBinding
    // leave it alone and it is ended here.
    if (m_endpointNotification) KVUnregisterNotificationCallback(m_endpointNotification);
    m_notify.DestroyWindow();
    if (m_resources) FreeLibrary(m_resources);
    // Deleted by hand because its Release only forwards to the control and can never free it.
    delete m_safety;
}

// Turns a driver event into a window message and returns at once; the context is the window's
// handle. The reads and the firing of events thus happen where the window's messages are
// dispatched, not inside the driver's call. Several event numbers fold into one message, such as
// 2053, 2063 and 2072 into the upmix's, and unknown ones are ignored.
HRESULT CSofaviewCtrl::KIVACallback(ULONG event, ULONG param1, ULONG param2, void* context)
{
    UINT message = 0;
    switch (event) {
    case 2053: case 2063: case 2072: message = kMsgUpmix; break;
    case 2054: message = kMsgDolby; break;
    case 2055: message = kMsgDTS; break;
    case 2057: message = kMsgMode; break;
    case 2059: PostMessageW(static_cast<HWND>(context), kMsgSpeaker, 0, 0); return 0;
    case 2064: case 4097: message = kMsgEQ; break;
    case 2065: message = kMsgGlint; break;
    case 2077: case 4098: case 8194: message = kMsgORB; break;
    case 2082: message = kMsgBitMatch; break;
    default: return 0;
    }
    PostMessageW(static_cast<HWND>(context), message, param1, static_cast<LPARAM>(param2));
    return 0;
}

// Finds the preferred output and binds to it, in this order: last selected or default adapter, one
// endpoint id out of that, Rigbox, then KIVA. A second call starts the ids afresh, so a page can
// come back after leaving through page 0.
long CSofaviewCtrl::InitDriver()
{
    const HRESULT initialised = CoInitialize(nullptr);
    // S_FALSE, for a thread that already has COM initialised, is a success code and goes on.
    if (FAILED(initialised)) return initialised;
    int supported = 0;
    KVCheckForAudioEndpointSupport(&supported);
    // Decides what m_speakerId will hold: an endpoint id when endpoints are supported, otherwise
    // the name of a wave device. The two are matched differently further down.
    m_endpointSupport = supported != 0;
    m_speakerId.clear();
    m_headphoneId.clear();
    m_spdifId.clear();
    if (m_endpointSupport) {
        KVAudioAdapter adapter{sizeof adapter, nullptr};
        KVAudioEndpointList endpoints{};
        // The adapter last selected for this client is tried first. An answer without an adapter
        // name counts as not found and leads to the default render adapter.
        bool found =
            KVGetLastSelectedAudioAdapterEx(kClientName, 1, &adapter, 1, &endpoints) == KV_ROUTE_OK && adapter.name;
        if (!found) {
            // The first attempt may have filled the structures in part, so both are released
            // before they are reset and filled again.
            KVReleaseAudioDevice(&adapter);
            KVReleaseAudioDevice(&endpoints);
            adapter = {sizeof adapter, nullptr};
            endpoints = {};
            found = KVGetDefaultAudioAdapterEx(KV_FLOW_RENDER, 2, &adapter, 1, 1, &endpoints) == KV_ROUTE_OK;
        }
        // Only the endpoint list is needed from here on. The adapter is released on both paths,
        // and the list once the ids are copied out of it.
        KVReleaseAudioDevice(&adapter);
        if (!found) {
            KVReleaseAudioDevice(&endpoints);
            return E_FAIL;
        }
        for (UINT i = 0; i < endpoints.count; ++i) {
            const KVAudioEndpoint& e = endpoints.endpoints[i];
            // An id that would not fit its buffer is not taken, rather than cut.
            const std::u16string id = e.id && WideLength(e.id, kIdBufferChars) < kIdBufferChars ? std::u16string(e.id)
                                                                                                 : std::u16string();
            // Skipped before the assignments so that an unusable id does not wipe one already
            // found. The buffer of 2048 bytes holds 1024 characters, so with the terminator the
            // longest id taken has 1023.
            if (id.empty()) continue;
            // One id is kept for each type; if two endpoints share a type, the later one wins.
            if (e.type == KV_ENDPOINT_SPEAKERS) m_speakerId = id;
            else if (e.type == KV_ENDPOINT_HEADPHONES) m_headphoneId = id;
            else if (e.type == KV_ENDPOINT_DIGITAL) m_spdifId = id;
        }
        KVReleaseAudioDevice(&endpoints);
    } else {
        WCHAR name[MAXPNAMELEN] = {};
        UINT device = 0;
        if (GetPreferredWaveDevice(0, &device, name) == 0) m_speakerId = name;
    }
    // Speakers come before headphones, and headphones before the digital output. With none of them
    // there is nothing to bind.
    const std::u16string& wanted = !m_speakerId.empty() ? m_speakerId : !m_headphoneId.empty() ? m_headphoneId : m_spdifId;
    if (wanted.empty()) return E_FAIL;

    // Rigbox is asked before KIVA and wins when it answers S_OK. No KIVA object is made then, and
    // the methods take their Rigbox branches because m_isKIVA is false.
    if (InitDriverRigbox() == S_OK) {
        m_isKIVA = false;
        m_supported = 0;
        return S_OK;
    }
    m_isKIVA = true;
    // Without endpoint support the wanted text is a device name, so the device list is searched in
    // place of the endpoints.
    if (!m_endpointSupport) {
        if (!BindDeviceByName(wanted)) return E_FAIL;
        return BindFeatures();
    }

    m_endpointWrapper = std::make_unique<CKIVAEndpoint>(EndpointBuild::MediaCenter);
    if (!m_endpointWrapper->Init()) {
        m_endpointWrapper.reset();
        return E_FAIL;
    }
    ComRef<IKVEndpoint> endpoint;
    for (BOOL more = m_endpointWrapper->GetFirstDevice(endpoint.Out()); more;
         more = m_endpointWrapper->GetNextDevice(endpoint.Out())) {
        LPWSTR id = nullptr;
        if (!m_endpointWrapper->GetDeviceId(endpoint.Get(), &id)) continue;
        // Compared before the free, since the id is task memory that this loop owns. A null id is
        // no match.
        const bool match = id && wanted == id;
        CoTaskMemFree(id);
        if (match) {
            m_endpointWrapper->SelectEndpoint(endpoint.Get());
            m_endpoint = std::move(endpoint);
            break;
        }
    }
    // The loop can run out without a match; this is where that becomes a failure.
    if (!Bound()) return E_FAIL;
    return BindFeatures();
}

// Binds to the first device whose name contains the wanted text and keeps its reference in
// m_device. The list wrapper stays in m_deviceList until ReleaseBinding, also when nothing
// matched.
bool CSofaviewCtrl::BindDeviceByName(const std::u16string& name)
{
    m_deviceList = std::make_unique<CKIVADevice>();
    if (!m_deviceList->Create()) {
        m_deviceList.reset();
        return false;
    }
    const std::string wanted = Utf16ToUtf8Lossy(name);  // the ANSI code page
    ComRef<IKVApi> device;
    for (BOOL more = m_deviceList->GetFirstDevice(device.Out()); more; more = m_deviceList->GetNextDevice(device.Out())) {
        KivaDeviceInfo info{};
        if (!GetKivaDeviceInfo(device.Get(), &info)) continue;
        // strnlen bounds the fixed name field in case it is full and has no terminator. The match
        // is by substring: "Speakers" finds "Speakers (Card)". An empty wanted text would match
        // any device, but InitDriver turns that away beforehand.
        if (std::string_view(info.name, strnlen(info.name, sizeof info.name)).find(wanted) != std::string_view::npos) {
            m_device = std::move(device);
            return true;
        }
    }
    return false;
}

// Sets up what does not depend on a page: the mode, the speaker configuration and the endpoint
// notification. Missing mode support is not an error, and neither is a speaker wrapper that fails
// to initialise. A speaker wrapper that cannot be subscribed is one.
long CSofaviewCtrl::BindFeatures()
{
    m_supported = 0;
    EnumMode();
    m_speakers = std::make_unique<CSpkConfig2>();
    if (!m_speakers->Init(m_device.Get(), m_endpoint.Get())) {
        // Going on without m_speakers is allowed: GetHOLOTotalTypes then takes the output for
        // stereo.
        m_speakers.reset();
    } else if (!(m_speakerCookie = m_speakers->Advise(&KIVACallback, m_notify.GetSafeHwnd()))) {
        m_speakers->Detach();
        m_speakers.reset();
        return E_FAIL;
    }
    // Registered once for the control's life. It outlives ReleaseBinding, so a later InitDriver
    // must not register it again.
    if (!m_endpointNotification)
        KVRegisterNotificationCallback(&EndpointNotificationCallback, m_notify.GetSafeHwnd(), &m_endpointNotification);
    return S_OK;
}

// Passes on only removals and state changes, again by posting to the window given as context.
int CSofaviewCtrl::EndpointNotificationCallback(UINT type, DWORD value, void* context)
{
    if (type == KV_NOTIFY_REMOVED || type == KV_NOTIFY_STATE)
        PostMessageW(static_cast<HWND>(context), kMsgEndpoint, type, static_cast<LPARAM>(value));
    return 0;
}

// Reads the current mode and subscribes to its changes. m_modeReady turns true only when every
// step has worked; GetMode and the scope of the preset lists depend on it.
void CSofaviewCtrl::EnumMode()
{
    m_modeReady = false;
    m_modeWrapper = std::make_unique<CKIVADeviceApi>();
    if (!m_modeWrapper->Init(m_device.Get(), m_endpoint.Get())) {
        m_modeWrapper.reset();
        return;
    }
    GUID mode{};
    for (UINT i = 0; SUCCEEDED(m_modeWrapper->GetModeAt(i, &mode)); ++i) {
    }
    if (FAILED(m_modeWrapper->GetCurrentMode(&m_mode))) return;
    // A cookie of 0 means that no subscription exists, here and in the other wrappers.
    if (!(m_modeCookie = m_modeWrapper->Advise(&KIVACallback, m_notify.GetSafeHwnd()))) {
        m_modeWrapper->Detach();
        m_modeWrapper.reset();
        return;
    }
    m_modeReady = true;
}

// Ends every subscription but leaves the wrappers in place. Each cookie is zeroed, so a second
// call does nothing, and wrappers that were never made are passed over.
void CSofaviewCtrl::UnadviseAll()
{
    const auto drop = [](CKIVABase* wrapper, UINT& cookie) {
        if (wrapper && cookie) wrapper->Unadvise(cookie);
        cookie = 0;
    };
    drop(m_orb.get(), m_orbCookie);
    drop(m_orbPresets.get(), m_orbPresetCookie);
    drop(m_upmix.get(), m_upmixCookie);
    // m_activeHolo belongs to m_holoItems, so this has to run before that list is cleared.
    drop(m_activeHolo, m_activeHoloCookie);
    drop(m_eq.get(), m_eqCookie);
    drop(m_eqPresets.get(), m_eqPresetCookie);
    drop(m_glint.get(), m_glintCookie);
    drop(m_modeWrapper.get(), m_modeCookie);
    drop(m_speakers.get(), m_speakerCookie);
    drop(m_dolby.get(), m_dolbyCookie);
    drop(m_dts.get(), m_dtsCookie);
}

// Lets go of the device or endpoint and of the wrappers bound for all pages. The wrappers go
// before the interfaces they were initialised with. Subscriptions are not ended here, so
// UnadviseAll comes first.
void CSofaviewCtrl::ReleaseBinding()
{
    m_modeWrapper.reset();
    m_modeReady = false;
    m_speakers.reset();
    m_device = {};
    m_deviceList.reset();
    m_endpoint = {};
    m_endpointWrapper.reset();
}

// Probes one feature for the menu with a fresh wrapper. The result says whether the page can be
// offered, which is apart from whether the wrapper is kept: that happens only for the open page.
// With page 2 open all six features are probed, and of the wrappers made here only the upmix's can
// stay.
template <class W, class Offered>
bool CSofaviewCtrl::OfferPage(std::unique_ptr<W>& field, UINT& cookie, int page, Offered offered)
{
    // The old wrapper is about to be replaced, and its subscription can only be ended through it.
    if (field && cookie) field->Unadvise(cookie);
    cookie = 0;
    field = std::make_unique<W>();
    const bool shown = field->Init(m_device.Get(), m_endpoint.Get()) && offered(*field);
    if (!shown || page != m_page) field.reset();
    return shown;
}

// Makes and subscribes the wrapper only when there is none; one that already exists is taken as it
// is. On failure the field is empty again, so the next call starts over.
template <class W>
bool CSofaviewCtrl::Advised(std::unique_ptr<W>& field, UINT& cookie)
{
    if (!field) {
        field = std::make_unique<W>();
        if (!field->Init(m_device.Get(), m_endpoint.Get())) {
            field.reset();
            return false;
        }
        if (!(cookie = field->Advise(&KIVACallback, m_notify.GetSafeHwnd()))) {
            field->Detach();
            field.reset();
            return false;
        }
    }
    return true;
}

// Replaces the subscription of a wrapper that must exist. On failure the wrapper is destroyed and
// the field is null, so a caller must not use it after a false result.
template <class W>
bool CSofaviewCtrl::Readvise(std::unique_ptr<W>& field, UINT& cookie)
{
    if (cookie) field->Unadvise(cookie);
    if ((cookie = field->Advise(&KIVACallback, m_notify.GetSafeHwnd()))) return true;
    field->Detach();
    field.reset();
    return false;
}

// Only the decoder pages, 5 for Dolby and 6 for DTS, need a wrapper here; on any other page it
// succeeds without doing anything.
long CSofaviewCtrl::InitDecoder()
{
    if (!m_isKIVA) return E_NOTIMPL;
    if (!Bound()) return E_FAIL;
    if (m_page == 5 && !Advised(m_dolby, m_dolbyCookie)) return E_FAIL;
    if (m_page == 6 && !Advised(m_dts, m_dtsCookie)) return E_FAIL;
    return 0;
}

// Asks the Dolby feature for its boost interface, so m_dolby must exist first. Each failure comes
// back as E_FAIL, and m_boost is emptied beforehand so that no older interface stays in use.
long CSofaviewCtrl::InitDolbyBoost()
{
    if (!m_isKIVA) return E_NOTIMPL;
    if (!m_dolby || !m_dolby->Feature()) return E_FAIL;
    m_boost = {};
    const HRESULT asked = m_dolby->Feature()->QueryInterface(IID_IKVDigitalBoost, m_boost.OutVoid());
    return SUCCEEDED(asked) ? asked : E_FAIL;
}

long CSofaviewCtrl::GetDecoderOnOff()
{
    if (!m_isKIVA) return -1;
    // The driver's 0 means on. Starting both at 1 lets a decoder without a wrapper count as off,
    // so the answer is 1 only when a present decoder reads 0.
    DWORD dolby = 1, dts = 1;
    if (m_dolby) m_dolby->CallFeature3(&dolby);
    if (m_dts) m_dts->CallFeature3(&dts);
    return dolby == 0 || dts == 0 ? 1 : 0;
}

// Shared reader for the Dolby settings, with method choosing the wrapper's call. Gives -1 without
// KIVA and 0 when there is no Dolby wrapper.
long CSofaviewCtrl::DolbyValue(UINT method)
{
    if (!m_isKIVA) return -1;
    DWORD value = 0;
    if (m_dolby) m_dolby->CallFeature(method, &value);
    return static_cast<long>(value);
}

long CSofaviewCtrl::SetDolbyValue(UINT method, long value)
{
    if (!m_isKIVA) return E_NOTIMPL;
    // Without a Dolby wrapper the answer is 1, which is not a failure code, so a page sees no
    // error for a decoder that is not there.
    return m_dolby ? m_dolby->CallFeature(method, static_cast<DWORD>(value)) : 1;
}

long CSofaviewCtrl::GetDigitalBoost()
{
    if (!m_isKIVA) return -1;
    DWORD on = 0;
    if (m_boost) m_boost->Get(&on);
    return on ? 1 : 0;
}

long CSofaviewCtrl::GetDTS()
{
    if (!m_isKIVA) return -1;
    DWORD value = 0;
    if (m_dts) m_dts->CallFeature5(&value);
    return static_cast<long>(value);
}

long CSofaviewCtrl::SetDecoderOnOff(long lOnOff)
{
    if (!m_isKIVA) return E_NOTIMPL;
    // Inverted for the driver: a page's 0, off, is sent as 1, and any other value, on, as 0.
    const DWORD state = lOnOff == 0 ? 1 : 0;
    long result = m_dolby ? m_dolby->CallFeature4(state) : 1;
    // Without a Dolby wrapper the result starts at 1, and a DTS success of 0 turns it into 0. With
    // neither decoder it stays 1.
    if (m_dts) result &= m_dts->CallFeature4(state);
    return result;
}

long CSofaviewCtrl::SetDigitalBoost(long lOnOff)
{
    if (!m_isKIVA) return E_NOTIMPL;
    return m_boost ? m_boost->Set(lOnOff != 0 ? 1 : 0) : 1;
}

long CSofaviewCtrl::SetDTS(long lState)
{
    if (!m_isKIVA) return E_NOTIMPL;
    return m_dts ? m_dts->CallFeature6(static_cast<DWORD>(lState)) : 1;
}

// Lists the pages the page script may show and at the same time sets the open page, which decides
// the wrappers that are kept. With the first four features present and no decoder offered the text
// is 4~@@~2~@@~1~@@~3~@@~0.
BSTR CSofaviewCtrl::GetMenu(short idxPage)
{
    // A number outside 0 to 6 leaves the open page as it was, so the menu can be asked for without
    // switching.
    if (idxPage >= 0 && idxPage <= 6) m_page = idxPage;
    if (!m_isKIVA) {
        // Page 0 means leaving: the Rigbox connection is closed, its subscription first.
        if (m_page == 0 && m_rigbox) {
            UnAdviseRigbox();
            m_rigbox = {};
        }
        return ToBstr(u"1~@@~2~@@~3~@@~0");
    }
    std::u16string menu;
    const auto add = [&menu](bool shown, const char16_t* page) {
        if (shown) menu += std::u16string(page) + kPageSeparator;
    };
    const auto always = [](auto&) { return true; };
    // A decoder's page is offered while its state reads 1.
    const auto decoding = [](auto& wrapper) {
        DWORD state = 0;
        return wrapper.CallFeature3(&state) == S_OK && state == 1;
    };
    // The upmix's page is offered when its enabled state can be read.
    const auto upmixReads = [](CKIVAUpmix& upmix) {
        DWORD enabled = 0;
        return upmix.CallFeature9(&enabled) == S_OK;
    };
    // The order of these calls is the order of the menu. The number given to OfferPage is compared
    // with m_page and must agree with the digit beside it, or the wrapper of the wrong page would
    // be kept.
    add(OfferPage(m_glint, m_glintCookie, 4, always), u"4");
    add(OfferPage(m_upmix, m_upmixCookie, 2, upmixReads), u"2");
    add(OfferPage(m_orb, m_orbCookie, 1, always), u"1");
    add(OfferPage(m_eq, m_eqCookie, 3, always), u"3");
    add(OfferPage(m_dolby, m_dolbyCookie, 5, decoding), u"5");
    add(OfferPage(m_dts, m_dtsCookie, 6, decoding), u"6");
    // The closing 0 is always there and has no separator after it.
    menu += u"0";
    // Runs after the probes, which still need the device. Once the binding is released, InitDriver
    // has to run again before the features can be enumerated.
    if (m_page == 0) {
        UnadviseAll();
        ReleaseBinding();
    }
    return ToBstr(menu);
}

// Reads the names of the equaliser bands and the range that SetEQBandVal keeps to. It can be
// called without EnumEQ, since it makes the wrapper itself when there is none.
long CSofaviewCtrl::EnumEQBands()
{
    if (!m_isKIVA) return RigboxEnumEQBands();
    if (!m_eq) {
        m_eq = std::make_unique<CKIVAEQ>();
        if (!m_eq->Init(m_device.Get(), m_endpoint.Get())) {
            m_eq.reset();
            return E_FAIL;
        }
    }
    m_bandNames.clear();
    char name[128] = {}, unit[64] = {};
    UINT band = 0;
    // The driver gives no count: bands are asked for from 0 until one fails, and the index that
    // failed is the number of bands. strnlen guards against a name that fills its buffer.
    for (; SUCCEEDED(m_eq->GetBandName(band, name, sizeof name, unit, sizeof unit)); ++band)
        m_bandNames.push_back(Utf8ToUtf16Lossy(std::string(name, strnlen(name, sizeof name))));
    m_bandCount = static_cast<long>(band);
    float step = 0, def = 0;
    // The range of band 0 stands for all bands; SetEQBandVal limits each of them with it.
    const HRESULT range = m_eq->GetBandRangeRaw(0, &m_bandMin, &m_bandMax, &step, &def);
    // Subscribed last. If that fails the wrapper is gone, so E_FAIL replaces the result of the
    // range query.
    return Readvise(m_eq, m_eqCookie) ? range : E_FAIL;
}

float CSofaviewCtrl::GetEQBandVal(long lBandIdx)
{
    if (!m_isKIVA) return RigboxGetEQBandVal(lBandIdx);
    float value = 0;
    if (m_eq) m_eq->CallFeature5x2(static_cast<UINT>(lBandIdx), &value);
    return value;
}

long CSofaviewCtrl::SetEQBandVal(long lBandIdx, float fVal)
{
    // Limited before the backends part, so both get a value in range. With limits of -12 and 12, a
    // value of 20 is sent as 12. EnumEQBands has to come first, as it fills the limits.
    const float value = std::min(std::max(fVal, m_bandMin), m_bandMax);
    if (!m_isKIVA) return RigboxSetEQBandVal(lBandIdx, value);
    if (!m_eq) return E_FAIL;
    return m_eq->CallFeature6x2(static_cast<UINT>(lBandIdx), value);
}

namespace {

// The ORB's presets are listed in their configuration, and only those of the first kind.
constexpr GUID kORBConfig{0x94FD0699, 0xDB8D, 0x4D32, {0x9C, 0x4A, 0x0C, 0x65, 0xAF, 0x32, 0x71, 0x15}};

// The overloads let EnumeratePresets serve both preset wrappers. The equaliser's needs only the
// language, the ORB's its configuration as well.
bool Localise(const CKIVAEQPresetU& presets, WORD language) { return SUCCEEDED(presets.CallMethod15(language)); }
bool Localise(const CKIVAORBPresetU& presets, WORD language)
{
    return SUCCEEDED(presets.SetORBConfig(kORBConfig)) && SUCCEEDED(presets.SetLanguageConfig(language));
}
bool Listed(const CKIVAEQPresetU&, UINT) { return true; }
bool Listed(const CKIVAORBPresetU&, UINT kind) { return kind == 1; }

}  // namespace

// Fills list and names together, so that entry i of one is entry i of the other and a page's index
// can address a preset. Both are emptied first, so after a failure they are empty and do not hold
// old entries.
template <class W>
bool CSofaviewCtrl::EnumeratePresets(const W& wrapper, std::vector<std::unique_ptr<CPreset>>& list,
                                     std::vector<std::u16string>& names)
{
    list.clear();
    // Each enumeration lists the presets afresh: a second one does not run two lists together.
    names.clear();
    // With a known mode the presets are narrowed to the leisure mode, whichever mode is active;
    // otherwise they are listed without naming a mode.
    const HRESULT scoped = m_modeReady ? wrapper.SetPresetConfig(0, 1, &KIVA_MODE_LEISURE, 1, 0, 0)
                                       : wrapper.SetPresetConfig(1, 0, nullptr, 1, 0, 0);
    if (FAILED(scoped) || !Localise(wrapper, m_language)) return false;
    BOOL wide = FALSE;
    wrapper.IsUnicode(&wide);
    // A preset key is an opaque block of fixed size: 320 bytes for a Unicode driver, 128 for the
    // other kind. The methods that look up the active preset use the same sizes, so the keys can
    // be compared.
    const UINT keySize = wide ? 320 : 128;
    std::vector<BYTE> key(keySize);
    UINT kind = 0;
    for (UINT index = 0; SUCCEEDED(wrapper.EnumPreset(index, key.data(), keySize, &kind)); ++index) {
        // A skipped preset takes no place in the list, so a list index is not the driver's index.
        // With kinds 1, 2, 1 the ORB list has two entries, and its entry 1 is the driver's number
        // 2.
        if (!Listed(wrapper, kind)) continue;
        WCHAR name[128] = {};
        if (FAILED(wrapper.GetPresetName(key.data(), keySize, name, 128))) continue;
        auto preset = std::make_unique<CPreset>();
        preset->Set(key.data(), keySize, wide, name, 128, kind);
        // Has to come before the push, which moves the preset away and leaves the pointer null.
        names.emplace_back(preset->GetDisplayName());
        list.push_back(std::move(preset));
    }
    return true;
}

// Builds all that the ORB page reads: the enabled state, the preset list and the level range. The
// effect wrapper is reused when it exists, but the preset wrapper is made anew on every call.
long CSofaviewCtrl::EnumORB()
{
    if (!m_isKIVA) return RigboxEnumORB();
    if (!Bound()) return E_FAIL;
    if (!m_orb) {
        m_orb = std::make_unique<CKIVAORBEnvironment>();
        if (!m_orb->Init(m_device.Get(), m_endpoint.Get())) {
            m_orb.reset();
            return E_FAIL;
        }
    }
    DWORD enabled = 0;
    if (FAILED(m_orb->CallFeature8(&enabled))) return E_FAIL;
    m_orbEnabled = enabled != 0;
    if (!Readvise(m_orb, m_orbCookie)) return E_FAIL;
    // The old subscription is ended through the old wrapper before that is replaced, and the
    // cookie is zeroed so that Readvise does not use it on the new one.
    if (m_orbPresets && m_orbPresetCookie) m_orbPresets->Unadvise(m_orbPresetCookie);
    m_orbPresetCookie = 0;
    m_orbPresets = std::make_unique<CKIVAORBPresetU>();
    if (!m_orbPresets->Init(m_device.Get(), FALSE, m_endpoint.Get())) {
        m_orbPresets.reset();
        return E_FAIL;
    }
    if (!Readvise(m_orbPresets, m_orbPresetCookie)) return E_FAIL;
    if (!EnumeratePresets(*m_orbPresets, m_orbList, m_orbNames)) return E_FAIL;
    m_orbCount = static_cast<long>(m_orbList.size());
    // Comes last because its result is the method's answer. SetORBLevel limits with the range it
    // fills.
    return m_orb->CallFeature(3, &m_orbMin, &m_orbMax, &m_orbStep, &m_orbDefault);
}

// Asks the driver each time, so a change made by another program is seen. Answers -1 when the
// effect is off or no preset is active, otherwise the index of the first preset with the active
// key. When no key matches, the last known index stays; GetEQActPreset answers the list's count in
// that case.
long CSofaviewCtrl::GetORBActPreset()
{
    if (!m_isKIVA) return RigboxGetORBActPreset();
    if (!m_orbPresets) return E_FAIL;
    DWORD enabled = 0, active = 0;
    if (m_orb) m_orb->CallFeature8(&enabled);
    m_orbPresets->CallMethod17or19(&active);
    m_orbEnabled = enabled != 0;
    m_orbPresetActive = active != 0;
    if (!m_orbEnabled || !m_orbPresetActive) return m_orbIndex = -1;
    BOOL wide = FALSE;
    m_orbPresets->IsUnicode(&wide);
    BYTE key[320] = {};
    const UINT keySize = wide ? 320 : 128;
    if (SUCCEEDED(m_orbPresets->GetActivePreset(key, keySize)))
        for (size_t i = 0; i < m_orbList.size(); ++i)
            if (m_orbList[i]->Matches(key, keySize, wide)) return m_orbIndex = static_cast<long>(i);
    return m_orbIndex;
}

long CSofaviewCtrl::SetORBPreset(long lPresetIdx)
{
    if (!m_isKIVA) return RigboxSetORBPreset(lPresetIdx);
    if (!m_orbPresets) return E_FAIL;
    // -1 is the page's entry for off: the effect is switched off and no preset is chosen.
    if (lPresetIdx == -1) {
        const HRESULT off = m_orb ? m_orb->CallFeature(7) : E_FAIL;
        m_orbEnabled = m_orbPresetActive = false;
        m_orbIndex = -1;
        return off;
    }
    m_orbEnabled = true;
    // Negative values are turned away before the cast, which would make a huge index of them.
    if (lPresetIdx < 0 || static_cast<size_t>(lPresetIdx) >= m_orbList.size()) return E_FAIL;
    // The effect is switched on before the preset is set, so that choosing a preset on an effect
    // that is off also makes it heard.
    if (m_orb) m_orb->CallFeature(6);
    const CPreset& preset = *m_orbList[static_cast<size_t>(lPresetIdx)];
    const HRESULT set = m_orbPresets->SetActivePreset(preset.GetKey(), preset.GetKeySize());
    if (FAILED(set)) return E_FAIL;
    m_orbPresetActive = true;
    m_orbIndex = lPresetIdx;
    return set;
}

float CSofaviewCtrl::GetORBLevel()
{
    if (!m_isKIVA) return RigboxGetORBLevel();
    if (!m_orb) return 0;
    m_orb->CallFeature4(&m_orbLevel);
    return m_orbLevel;
}

long CSofaviewCtrl::SetORBLevel(float fLevel)
{
    // Keeps to the range read by EnumORB, which therefore has to come first.
    const float level = std::min(std::max(fLevel, m_orbMin), m_orbMax);
    if (!m_isKIVA) return RigboxSetORBLevel(level);
    if (!m_orb) return E_FAIL;
    return m_orb->CallFeature5(level);
}

// KIVA only: there is no Rigbox counterpart, so the answer there is E_FAIL. The range is read
// before Readvise, which may destroy the wrapper.
long CSofaviewCtrl::EnumGlint()
{
    if (!m_isKIVA || !Bound()) return E_FAIL;
    if (!m_glint) {
        m_glint = std::make_unique<CKIVAPdp>();
        if (!m_glint->Init(m_device.Get(), m_endpoint.Get())) {
            m_glint.reset();
            return E_FAIL;
        }
    }
    m_glint->CallFeature(6, &m_glintMin, &m_glintMax, &m_glintStep, &m_glintDefault);
    return Readvise(m_glint, m_glintCookie) ? 0 : E_FAIL;
}

long CSofaviewCtrl::GetGlintOnOff()
{
    if (!m_glint) return -1;
    DWORD on = 0;
    m_glint->CallFeature5(&on);
    m_glintOn = on != 0;
    // Answers 0 for on and -1 for off, in the style of the preset indexes. Without a wrapper the
    // answer is -1 as well.
    return m_glintOn ? 0 : -1;
}

long CSofaviewCtrl::SetGlintOnOff(long lGlintOnOff)
{
    if (!m_glint) return E_FAIL;
    // Only -1 switches off; any other value, 0 included, switches on.
    m_glintOn = lGlintOnOff != -1;
    m_glint->SetEnabled(m_glintOn);
    return 0;
}

float CSofaviewCtrl::GetGlintAmount()
{
    if (!m_glint) return 0;
    m_glint->CallFeature7(&m_glintAmount);
    return m_glintAmount;
}

long CSofaviewCtrl::SetGlintAmount(float fLevel)
{
    const float level = std::min(std::max(fLevel, m_glintMin), m_glintMax);
    if (!m_glint) return E_FAIL;
    return m_glint->CallFeature8(level);
}

namespace {

// GetHOLOTotalTypes compares the current speaker configuration with these two to see whether the
// output has only two channels.
constexpr GUID kStereoSpeakers{0x59639116, 0x11D1, 0xD955, {0xA0, 0x00, 0x9D, 0x9D, 0x73, 0x7F, 0x8E, 0xC9}};
constexpr GUID kHeadphoneSpeakers{0x8C0F8B81, 0x11D1, 0xDE1A, {0x45, 0x44, 0x24, 0xB7, 0x00, 0x00, 0x54, 0x53}};
// Chosen above 10, the highest type the callers accept, so that one test for more than 10 also
// catches a missing item.
constexpr DWORD kNoItem = 11;

// Makes the wrapper that fits an upmix item's type. Null for 4, 5 and everything above 6, and
// EnumHOLO passes over such items.
std::unique_ptr<CKIVAHOLOItem> HoloItemOfType(DWORD type)
{
    switch (type) {
    case 0: return std::make_unique<CKIVAStereoWidening>();
    case 1: return std::make_unique<CKIVAStereoSurround>();
    case 2: return std::make_unique<CKIVAHOLO1>();
    case 3: return std::make_unique<CKIVAHOLO2>();
    case 6: return std::make_unique<CKIVAHOLO3>();
    default: return nullptr;
    }
}

}  // namespace

// Collects the available upmix items, finds and subscribes to the active one, and builds the type
// list for the page. Without a usable active item it fails, although the items stay collected.
long CSofaviewCtrl::EnumHOLO()
{
    if (!m_isKIVA) return RigboxEnumHOLO();
    if (!Bound()) return E_FAIL;
    if (!m_upmix) {
        m_upmix = std::make_unique<CKIVAUpmix>();
        if (!m_upmix->Init(m_device.Get(), m_endpoint.Get())) {
            m_upmix.reset();
            return E_FAIL;
        }
    }
    DWORD enabled = 0;
    if (FAILED(m_upmix->CallFeature9(&enabled))) return E_FAIL;
    m_upmixEnabled = enabled != 0;
    // The active item is unsubscribed while it still lives; clearing the list below destroys it.
    if (m_activeHolo && m_activeHoloCookie) m_activeHolo->Unadvise(m_activeHoloCookie);
    m_activeHoloCookie = 0;
    m_activeHolo = nullptr;
    m_holo3 = nullptr;
    m_holoItems.clear();
    // Each enumeration names the types afresh: a second one does not run two lists together.
    m_holoTypes.clear();
    for (UINT index = 0;; ++index) {
        ComRef<IUnknown> item;
        // The end of the list is the first index that fails or gives no item. Later failures
        // concern one item only and go on to the next.
        if (FAILED(m_upmix->CallFeature3x2(index, item.Out())) || !item) break;
        DWORD type = 0;
        if (FAILED(static_cast<IKVUpmixItem*>(item.Get())->GetType(&type))) continue;
        std::unique_ptr<CKIVAHOLOItem> wrapper = HoloItemOfType(type);
        if (!wrapper || !wrapper->AttachItem(item.Get())) continue;
        DWORD available = 0;
        if (FAILED(wrapper->IsAvailable(&available))) continue;
        // Each item overwrites the same shared fields; GetActiveUpmix sets the range again from
        // the active item.
        wrapper->GetLevelRange(&m_stereoMin, &m_stereoMax, &m_stereoStep, &m_stereoDefault);
        wrapper->GetStereoLevel(&m_stereoLevel);
        if (type == 6) {
            // The pointer stays valid after the move below, which hands over ownership but leaves
            // the object where it is.
            m_holo3 = static_cast<CKIVAHOLO3*>(wrapper.get());
            // Without a readable mask no modes are assumed, which gives a list with a single type.
            if (FAILED(m_holo3->GetModeMask(&m_holoModes))) m_holoModes = 0;
        }
        m_holoItems.push_back(std::move(wrapper));
    }
    // When the active index cannot be read and there are items, item 0 is selected in the driver.
    if (FAILED(m_upmix->CallFeature4(&m_activeUpmix)) && !m_holoItems.empty()) m_upmix->CallFeature5(0u);
    m_activeHolo = GetActiveUpmix(m_activeUpmix);
    if (!m_activeHolo) return E_FAIL;
    // Appends the names to m_holoTypes, so it may run only once after that text was cleared.
    m_holoTypeCount = GetHOLOTotalTypes();
    return Readvise(m_upmix, m_upmixCookie) ? S_OK : E_FAIL;
}

DWORD CSofaviewCtrl::ActiveItemType() const
{
    // An index without an item gives kNoItem, which GetHOLOStereo and SetHOLOStereo treat as an
    // error.
    if (m_activeUpmix >= m_holoItems.size()) return kNoItem;
    DWORD type = kNoItem;
    m_holoItems[m_activeUpmix]->CallFeature3(&type);
    return type;
}

// Subscribes to the item at index and loads its stereo range into the shared fields. The range is
// zeroed first, so an item without a level leaves 0 to 0. The result is not owned by the caller:
// m_holoItems keeps the object.
CKIVAHOLOItem* CSofaviewCtrl::GetActiveUpmix(DWORD index)
{
    m_stereoMin = m_stereoMax = m_stereoStep = m_stereoDefault = 0;
    if (index >= m_holoItems.size()) return nullptr;
    CKIVAHOLOItem* item = m_holoItems[index].get();
    DWORD type = kNoItem;
    item->CallFeature3(&type);
    if (type > 10) return nullptr;
    bool midbeam = false;
    if (type <= 3 || type == 6) {
        item->GetLevelRange(&m_stereoMin, &m_stereoMax, &m_stereoStep, &m_stereoDefault);
        // Set only when the level can be read and there is room to move it: a range of 0 to 100
        // counts, one of 0 to 0 does not.
        midbeam = SUCCEEDED(item->GetStereoLevel(&m_stereoLevel)) && m_stereoMin != m_stereoMax;
    }
    if (!(m_activeHoloCookie = item->Advise(&KIVACallback, m_notify.GetSafeHwnd()))) {
        item->Detach();
        return nullptr;
    }
    m_midbeam = midbeam;
    return item;
}

// Works out how many types the page can choose from and appends their names. A two-channel output,
// or an empty mode mask, gets a single entry.
long CSofaviewCtrl::GetHOLOTotalTypes()
{
    bool stereo = !m_speakers;
    if (m_speakers) {
        UINT index = 0;
        SpeakerConfigInfo info{};
        if (SUCCEEDED(m_speakers->GetCurrentIndex(&index)) && SUCCEEDED(m_speakers->GetConfigInfoAt(index, &info)))
            stereo = info.guid == kStereoSpeakers || info.guid == kHeadphoneSpeakers;
    }
    const std::u16string sep = kListSeparator;
    if (stereo || m_holoModes == 0) {
        m_holoTypes += LoadText(74);
        return 1;
    }
    const std::u16string s22 = LoadText(22), s23 = LoadText(23);
    // The mask has one bit for each mode: 1 and 2 are both named by text 22, and 4 by text 23. A
    // mask of 5 is 1 and 4, so the list holds both texts and the count is 2.
    switch (m_holoModes) {
    case 1: case 2: m_holoTypes += s22; return 1;
    case 3: m_holoTypes += s22 + sep + s22; return 2;
    case 4: m_holoTypes += s23; return 1;
    case 5: case 6: m_holoTypes += s22 + sep + s23; return 2;
    case 7: m_holoTypes += s22 + sep + s22 + sep + s23; return 3;
    default: m_holoTypes += LoadText(19); return 1;
    }
}

// The reverse of SetHOLOType: turns the driver's mode into a position in the type list. -1 means
// off or no upmix, and without a HOLO3 item the only entry is 0.
long CSofaviewCtrl::GetHOLOCurrType()
{
    if (!m_isKIVA) return RigboxGetHOLOCurrType();
    if (!m_upmix) return m_holoType = -1;
    DWORD enabled = 0;
    m_upmix->CallFeature9(&enabled);
    m_upmixEnabled = enabled != 0;
    if (!m_upmixEnabled) return m_holoType = -1;
    if (!m_holo3) return m_holoType = 0;
    DWORD mode = 0;
    m_holo3->GetMode(&mode);
    // Masks of one bit have a single entry, so the mode does not matter. With mask 6 the entries
    // are modes 2 and 4, so mode 4 gives 1. An unknown mask keeps the last answer.
    switch (m_holoModes) {
    case 3: case 5: return m_holoType = mode == 1 ? 0 : 1;
    case 6: return m_holoType = mode == 2 ? 0 : 1;
    case 7: return m_holoType = mode == 1 ? 0 : mode == 2 ? 1 : 2;
    case 0: case 1: case 2: case 4: return m_holoType = 0;
    default: return m_holoType;
    }
}

long CSofaviewCtrl::SetHOLOType(long lTypeIdx)
{
    if (!m_isKIVA) return RigboxSetHOLOType(lTypeIdx);
    if (!m_upmix) return E_FAIL;
    if (lTypeIdx == -1) {
        const HRESULT off = m_upmix->Enable(FALSE);
        m_holoType = -1;
        m_upmixEnabled = false;
        return off;
    }
    // Values below -1 change nothing and are answered with 1.
    if (lTypeIdx < -1) return 1;
    const HRESULT on = m_upmix->Enable(TRUE);
    m_holoType = lTypeIdx;
    m_upmixEnabled = true;
    // The mode of list entry k is the k-th set bit of the mask.
    DWORD mode = 0;
    // With mask 5 the entries are modes 1 and 4, so index 1 selects 4. The last branch of each
    // case also takes any index past the end. A mask without modes has nothing to set, and the
    // answer is that of switching on.
    switch (m_holoModes) {
    case 1: mode = 1; break;
    case 2: mode = 2; break;
    case 3: mode = lTypeIdx == 0 ? 1 : 2; break;
    case 4: mode = 4; break;
    case 5: mode = lTypeIdx == 0 ? 1 : 4; break;
    case 6: mode = lTypeIdx == 0 ? 2 : 4; break;
    case 7: mode = lTypeIdx == 0 ? 1 : lTypeIdx == 1 ? 2 : 4; break;
    default: return on;
    }
    return m_holo3 ? m_holo3->SetMode(mode) : E_FAIL;
}

// Reads the level from the active item, or from the HOLO3 item for type 6. Types 4, 5 and 7 to 10
// have no level call here and get the cached value. The error arrives as a number of about
// -2147467264, far outside any level.
float CSofaviewCtrl::GetHOLOStereo()
{
    if (!m_isKIVA) return RigboxGetHOLOStereo();
    const DWORD type = ActiveItemType();
    // Kept: the error is answered as the float the page reads.
    if (type > 10) return static_cast<float>(E_FAIL);
    if (type <= 3 && m_activeHolo) m_activeHolo->GetStereoLevel(&m_stereoLevel);
    if (type == 6) {
        if (m_holo3) m_holo3->GetStereoLevel(&m_stereoLevel);
        else m_stereoLevel = 0;
    }
    return m_stereoLevel;
}

// Limits to the active item's range, which GetActiveUpmix loaded. Types without a level call
// answer 1 and change nothing.
long CSofaviewCtrl::SetHOLOStereo(float fLevel)
{
    const float level = std::min(std::max(fLevel, m_stereoMin), m_stereoMax);
    if (!m_isKIVA) return RigboxSetHOLOStereo(level);
    const DWORD type = ActiveItemType();
    if (type > 10) return E_FAIL;
    if (type <= 3) return m_activeHolo ? m_activeHolo->SetStereoLevel(level) : 1;
    if (type == 6) return m_holo3 ? m_holo3->SetStereoLevel(level) : E_FAIL;
    return 1;
}

// Built like EnumORB: enabled state, preset list, then the preamp range that SetEQPreAmp limits
// with. Band names and ranges are read separately by EnumEQBands.
long CSofaviewCtrl::EnumEQ()
{
    if (!m_isKIVA) return RigboxEnumEQ();
    if (!Bound()) return E_FAIL;
    if (!m_eq) {
        m_eq = std::make_unique<CKIVAEQ>();
        if (!m_eq->Init(m_device.Get(), m_endpoint.Get())) {
            m_eq.reset();
            return E_FAIL;
        }
    }
    DWORD enabled = 0;
    if (FAILED(m_eq->CallFeature12(&enabled))) return E_FAIL;
    m_eqEnabled = enabled != 0;
    if (!Readvise(m_eq, m_eqCookie)) return E_FAIL;
    // Ended through the old wrapper, which the next assignment destroys.
    if (m_eqPresets && m_eqPresetCookie) m_eqPresets->Unadvise(m_eqPresetCookie);
    m_eqPresetCookie = 0;
    m_eqPresets = std::make_unique<CKIVAEQPresetU>();
    if (!m_eqPresets->Init(m_device.Get(), FALSE, m_endpoint.Get())) {
        m_eqPresets.reset();
        return E_FAIL;
    }
    if (!Readvise(m_eqPresets, m_eqPresetCookie)) return E_FAIL;
    if (!EnumeratePresets(*m_eqPresets, m_eqList, m_eqNames)) return E_FAIL;
    m_eqCount = static_cast<long>(m_eqList.size());
    return m_eq->GetPreAmpRangeRaw(&m_preAmpMin, &m_preAmpMax, &m_preAmpStep, &m_preAmpDefault);
}

// Three kinds of answer: -1 when the equaliser is off, a list index when the active key is found,
// and m_eqCount when it cannot be read or is not in the list. With 10 presets the indexes are 0 to
// 9, and 10 says that none of them is active.
long CSofaviewCtrl::GetEQActPreset()
{
    if (!m_isKIVA) return RigboxGetEQActPreset();
    if (!m_eqPresets) return E_FAIL;
    DWORD enabled = 0;
    if (m_eq) m_eq->CallFeature12(&enabled);
    m_eqEnabled = enabled != 0;
    if (!m_eqEnabled) return m_eqIndex = -1;
    m_eqIndex = -1;
    BOOL wide = FALSE;
    m_eqPresets->IsUnicode(&wide);
    BYTE key[320] = {};
    const UINT keySize = wide ? 320 : 128;
    if (FAILED(m_eqPresets->GetActivePreset(key, keySize))) return m_eqIndex = m_eqCount;
    for (size_t i = 0; i < m_eqList.size(); ++i)
        if (m_eqList[i]->Matches(key, keySize, wide)) return m_eqIndex = static_cast<long>(i);
    return m_eqIndex = m_eqCount;
}

// Works as SetORBPreset does: -1 switches the equaliser off, and a valid index switches it on and
// then sets the preset by its stored key.
long CSofaviewCtrl::SetEQPreset(long lPresetIdx)
{
    if (!m_isKIVA) return RigboxSetEQPreset(lPresetIdx);
    if (!m_eqPresets) return E_FAIL;
    if (lPresetIdx == -1) {
        const HRESULT off = m_eq ? m_eq->SetEnabled(FALSE) : E_FAIL;
        m_eqEnabled = m_eqPresetActive = false;
        m_eqIndex = -1;
        return off;
    }
    m_eqEnabled = true;
    if (lPresetIdx < 0 || static_cast<size_t>(lPresetIdx) >= m_eqList.size()) return E_FAIL;
    if (m_eq) m_eq->SetEnabled(TRUE);
    const CPreset& preset = *m_eqList[static_cast<size_t>(lPresetIdx)];
    const HRESULT set = m_eqPresets->SetActivePreset(preset.GetKey(), preset.GetKeySize());
    if (FAILED(set)) return E_FAIL;
    m_eqPresetActive = true;
    m_eqIndex = lPresetIdx;
    return set;
}

float CSofaviewCtrl::GetEQPreAmp()
{
    if (!m_isKIVA) return RigboxGetEQPreAmp();
    if (!m_eq) return 0;
    m_eq->CallFeature8(&m_preAmp);
    return m_preAmp;
}

long CSofaviewCtrl::SetEQPreAmp(float fLevel)
{
    // Keeps to the preamp range that EnumEQ read, so EnumEQ has to come first.
    const float level = std::min(std::max(fLevel, m_preAmpMin), m_preAmpMax);
    if (!m_isKIVA) return RigboxSetEQPreAmp(level);
    if (!m_eq) return E_FAIL;
    return m_eq->CallFeature9(level);
}

COleControl* CSofaviewCtrl::CreateObject() { return new CSofaviewCtrl; }

HRESULT CSofaviewCtrl::GetTypeLib(ITypeLib** lib)
{
    // Looks the type library up in the registry by id and version, so it must be registered on the
    // machine for this to succeed.
    return LoadRegTypeLib(LIBID_SOFAVIEWLib, kSofaviewLibMajor, kSofaviewLibMinor, 0, lib);
}

IUnknown* CSofaviewCtrl::QueryExtraInterface(REFIID riid)
{
    if (riid != IID_IObjectSafety) return nullptr;
    // The caller receives a counted pointer. The count is the control's, since the object's AddRef
    // forwards to it.
    m_safety->AddRef();
    return m_safety;
}

HRESULT CSofaviewCtrl::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled)
{
    if (!supported || !enabled) return E_POINTER;
    // Only the interface a page scripts is declared safe; every other one is not, whether the control
    // answers it or not.
    const bool scripted = iid == IID_IDispatch || iid == DIID__DSofaview;
    *supported = *enabled = scripted ? (INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA) : 0;
    // Both outputs are written even with this error, so a caller that ignores the result reads 0
    // and not a leftover value.
    return scripted ? S_OK : E_NOINTERFACE;
}

HRESULT CSofaviewCtrl::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled)
{
    if (iid != IID_IDispatch && iid != DIID__DSofaview) return E_NOINTERFACE;
    // Nothing is stored; this only checks whether the request fits the fixed options. The two
    // known bits are 1 and 2, so a mask must be below 4, and each bit in it must be asked to be
    // on: mask 3 with enabled 1 leaves bit 2 over and fails, mask 1 with enabled 1 passes.
    return mask < 4 && (mask & ~enabled) == 0 ? S_OK : E_FAIL;
}

// Reads a file's language from its version resource, and gives 0 when there is none or it is not
// clear.
WORD CSofaviewCtrl::GetFileLanguage(const std::u16string& path)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (!size) return 0;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path.c_str(), handle, size, block.data())) return 0;
    void* entry = nullptr;
    UINT length = 0;
    // Only a block of one translation entry names the language.
    if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &entry, &length) || length != 4) return 0;
    WORD language = 0;
    // A translation entry is two 16-bit words, language first and code page second. Only the first
    // is copied, and by memcpy because the pointer carries no type or alignment.
    std::memcpy(&language, entry, sizeof language);
    return language;
}

// Loads the text library that lies beside the module and builds the version string from the
// registry. Any step may fail: the control then goes on with empty texts, language 0 or no
// version.
void CSofaviewCtrl::QueryResInfo()
{
    WCHAR path[1024] = {};
    const DWORD n = GetModuleFileNameW(SofaviewInstance(), path, 1024);
    // A result equal to the buffer's size means the path was cut, so it is not used.
    std::u16string folder = n && n < 1024 ? std::u16string(path, n) : std::u16string();
    const size_t slash = folder.find_last_of(u'\\');
    folder = slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash);
    const std::u16string library = folder + u"\\Sofaview.crl";
    m_resources = LoadLibraryW(library.c_str());
    m_language = m_resources ? GetFileLanguage(library) : 0;

    // The version is stored under a subkey named after the language in decimal, such as 1033 for
    // US English.
    const std::u16string key = std::u16string(kVersionKey) + u"\\" + Utf8ToUtf16Lossy(std::to_string(m_language));
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return;
    // One character more than the query is told of, and all zero: a registry string need not be
    // terminated, and this one then still ends inside the buffer.
    std::vector<WCHAR> value(kVersionValueBytes / sizeof(WCHAR) + 1, 0);
    DWORD type = 0, size = kVersionValueBytes;
    std::u16string version;
    if (RegQueryValueExW(h, u"Version", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) == ERROR_SUCCESS &&
        type == REG_SZ)
        version = std::u16string(value.data(), WideLength(value.data(), size / sizeof(WCHAR)));
    RegCloseKey(h);
    m_version = LoadText(kVersionString) + u" " + version;
}

std::u16string CSofaviewCtrl::LoadText(UINT id) const
{
    if (!m_resources) return {};
    LPWSTR text = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource itself and returns its
    // length. That text is read-only and not terminated, so it is copied by length and never
    // freed.
    const int length = LoadStringW(m_resources, id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text ? std::u16string(text, static_cast<size_t>(length)) : std::u16string();
}

BSTR CSofaviewCtrl::GetString(long lIdx)
{
    // String ids have 16 bits, so a larger number would be cut to the id of another text. Anything
    // out of range gives an empty string.
    if (lIdx == -1 || lIdx < 0 || lIdx > 0xFFFF) return ToBstr({});
    return ToBstr(LoadText(static_cast<UINT>(lIdx)));
}

BSTR CSofaviewCtrl::GetVersion() { return ToBstr(m_version); }

long CSofaviewCtrl::IsSoundEffectOn()
{
    DWORD on = 0;
    // A missing or malformed value counts as off.
    return ReadDword(HKEY_CURRENT_USER, kSoundEffectsKey, u"soundEffectsEnabled", &on) && on ? 1 : 0;
}

long CSofaviewCtrl::GetSpeaker()
{
    // When the value cannot be read, m_speaker keeps what was last read or set, and that is
    // answered.
    ReadDword(HKEY_LOCAL_MACHINE, kSpeakerKey, u"SpeakerSetting", &m_speaker);
    return static_cast<long>(m_speaker);
}

long CSofaviewCtrl::SetSpeaker(long lIdx)
{
    m_speaker = static_cast<DWORD>(lIdx);
    HKEY h = nullptr;
    // The key is under HKEY_LOCAL_MACHINE and is not created here: it must exist, and the user
    // needs the right to write to it. The error is passed on when it cannot be opened.
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSpeakerKey, 0, KEY_WRITE, &h);
    if (opened != ERROR_SUCCESS) return opened;
    RegSetValueExW(h, u"SpeakerSetting", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&m_speaker), sizeof m_speaker);
    RegCloseKey(h);
    return opened;
}

long CSofaviewCtrl::GetMode()
{
    // 0 also stands for an unknown mode, so a page cannot tell that from a mode that could not be
    // read. m_mode holds what EnumMode found.
    if (!m_modeReady || !m_isKIVA) return 0;
    if (m_mode == KIVA_MODE_STUDIO) return 1;
    if (m_mode == KIVA_MODE_LEISURE) return 2;
    if (m_mode == KIVA_MODE_ARCADE) return 3;
    return 0;
}

// A negative count is raised to 0 before the cast, which would otherwise make it huge. The names
// come from the last enumeration; before one the list is empty.
BSTR CSofaviewCtrl::GetORBPresetList() { return ToBstr(JoinList(m_orbNames, static_cast<size_t>(std::max(m_orbCount, 0L)))); }
BSTR CSofaviewCtrl::GetEQPresetList() { return ToBstr(JoinList(m_eqNames, static_cast<size_t>(std::max(m_eqCount, 0L)))); }
BSTR CSofaviewCtrl::GetHOLOTypeList() { return ToBstr(m_holoTypes); }

BSTR CSofaviewCtrl::GetEQBandName(long lBandIdx)
{
    // Answers from the names that EnumEQBands collected, so it is empty before that call as well
    // as for an index out of range.
    if (lBandIdx < 0 || static_cast<size_t>(lBandIdx) >= m_bandNames.size()) return ToBstr({});
    return ToBstr(m_bandNames[static_cast<size_t>(lBandIdx)]);
}
