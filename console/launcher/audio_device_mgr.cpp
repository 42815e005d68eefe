/*
 * Finds, opens and watches an audio device and reads or changes its mode, either through Core
 * Audio endpoints or through a device list. In the endpoint form a search caches the adapter name
 * and one id per output kind; opening, reopening and the feature calls then work from that cache,
 * so a search has to come first. Opening binds m_mode, through which the shared mode operations
 * and the event registrations run. Closing ends registrations before it detaches the device. A
 * small reference-counted sink passes endpoint changes on to its owner.
 */
#include "console/launcher/audio_device_mgr.h"

#include <cstring>

#include "console/framework/console_adapter_mgr.h"
#include "console/framework/device_utilities.h"
#include "outside/devchooser/devchooser.h"
#include "outside/routekit/routekit.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"
#include "platform/win32/text.h"

namespace {

struct ModeEntry {
    UINT mode;
    const GUID* guid;
};
// The single source for both lookup directions. No entry may use mode 0, because ModeFromGuid
// returns 0 for an unknown GUID and callers test for that.
constexpr ModeEntry kModes[] = {
    {kModeLeisure, &KIVA_MODE_LEISURE},
    {kModeStudio, &KIVA_MODE_STUDIO},
    {kModeArcade, &KIVA_MODE_ARCADE},
};

// The endpoint of that flow whose id is exactly id, or empty.
ComRef<IKVEndpoint> FindEndpoint(IKVEndpointEnum* enumerator, UINT flow, LPCWSTR wanted)
{
    ComRef<IKVEndpoint> endpoint;
    // Indexes run from 0 until the enumerator fails or hands back nothing, which is the normal end
    // of the walk.
    for (UINT i = 0; SUCCEEDED(endpoint.Received(enumerator->GetEndpoint(i, flow, kStateActiveOrUnplugged, endpoint.Out()))) && endpoint;
         ++i) {
        LPWSTR id = CoreAudioId(endpoint.Get());
        // Compared before the id is freed; the match is case-sensitive and covers the full length.
        const bool same = id && std::u16string_view(id) == std::u16string_view(wanted);
        CoTaskMemFree(id);
        if (same) return endpoint;
    }
    return {};
}

// The adapter's id text (the caller frees it), or NULL.
LPWSTR OwnerId(IKVEndpoint* endpoint)
{
    ComRef<IKVAdapter> owner;
    if (FAILED(owner.Received(endpoint->GetAdapter(owner.Out()))) || !owner) return nullptr;
    DWORD request = 0;
    LPWSTR id = nullptr;
    // Drops whatever a failed call left in id, so callers can test for null and free the rest.
    if (FAILED(owner->GetId(&request, &id))) id = nullptr;
    return id;
}

void CallFeatureState(IUnknown* object)
{
    // Objects without this interface are skipped quietly, and the state returned is not used.
    ComRef<IFeatureState> state;
    if (object && SUCCEEDED(state.Received(object->QueryInterface(IID_IFeatureState, state.OutVoid()))) && state) state->GetState();
}

ComRef<IKVClaim> EndpointClaim(IKVEndpoint* endpoint)
{
    ComRef<IKVClaim> claim;
    // A failed query leaves the claim empty, which Request treats as nothing to do.
    claim.Received(endpoint->GetFeature(IID_IKVClaim, claim.OutVoid()));
    return claim;
}

ComRef<IKVClaim> OwnerClaim(IKVEndpoint* endpoint)
{
    ComRef<IKVAdapter> owner;
    if (FAILED(owner.Received(endpoint->GetAdapter(owner.Out()))) || !owner) return {};
    ComRef<IKVClaim> claim;
    claim.Received(owner->GetFeature(IID_IKVClaim, claim.OutVoid()));
    return claim;
}

void Request(const ComRef<IKVClaim>& claim, const KVScopeRecord& scope)
{
    if (claim) claim->Request(scope);
}

// The acceptance value read from the endpoint's owner device, else from the endpoint: accepted when it is 0.
BOOL Accepted(IKVEndpoint* endpoint)
{
    DWORD value = 4;
    // Both parts are needed: a failed query is not acceptance, and the non-zero starting value
    // cannot pass for it either.
    return QueryParentFeature(endpoint, KIVA_KEY_ACCEPTANCE, &value) && value == 0;
}

}  // namespace

UINT ModeFromGuid(const GUID& guid)
{
    for (const ModeEntry& e : kModes)
        if (*e.guid == guid) return e.mode;
    return 0;
}

BOOL GuidFromMode(UINT mode, GUID* guid)
{
    for (const ModeEntry& e : kModes)
        if (e.mode == mode) {
            *guid = *e.guid;
            return TRUE;
        }
    return FALSE;
}

// ---- the mode operations of both forms ----

BOOL CAudioDeviceMgr::HasModes()
{
    GUID guid{};
    // Asks only whether index 0 exists, so a mode outside the table counts here although GetModeAt
    // would reject it.
    return SUCCEEDED(m_mode.GetModeAt(0, &guid)) ? TRUE : FALSE;
}

BOOL CAudioDeviceMgr::GetModeAt(UINT index, UINT* mode)
{
    GUID guid{};
    if (FAILED(m_mode.GetModeAt(index, &guid))) return FALSE;
    const UINT found = ModeFromGuid(guid);
    if (!found) return FALSE;
    if (mode) *mode = found;
    return TRUE;
}

BOOL CAudioDeviceMgr::GetModeCount(UINT* count)
{
    // Counts up to the first index GetModeAt refuses. With Leisure, Studio and then a GUID not in
    // the table, the result is 2, whatever follows.
    UINT n = 0;
    UINT mode = 0;
    while (GetModeAt(n, &mode)) ++n;
    if (count) *count = n;
    return n != 0 ? TRUE : FALSE;
}

BOOL CAudioDeviceMgr::GetCurrentModeGuid(GUID* mode) { return SUCCEEDED(m_mode.GetCurrentMode(mode)) ? TRUE : FALSE; }

BOOL CAudioDeviceMgr::GetCurrentMode(UINT* mode)
{
    GUID guid{};
    if (!GetCurrentModeGuid(&guid)) return FALSE;
    const UINT found = ModeFromGuid(guid);
    if (!found) return FALSE;
    if (mode) *mode = found;
    return TRUE;
}

BOOL CAudioDeviceMgr::SetModeGuid(GUID mode) { return SUCCEEDED(m_mode.SetMode(mode)) ? TRUE : FALSE; }

BOOL CAudioDeviceMgr::SetMode(UINT mode)
{
    GUID guid{};
    return GuidFromMode(mode, &guid) && SetModeGuid(guid);
}

BOOL CAudioDeviceMgr::QueryModeGuid(GUID mode, UINT* flag)
{
    // GUIDs outside the table are turned away before the device is asked.
    if (!ModeFromGuid(mode)) return FALSE;
    return SUCCEEDED(m_mode.QueryMode(mode, flag)) ? TRUE : FALSE;
}

BOOL CAudioDeviceMgr::QueryMode(UINT mode, UINT* flag)
{
    GUID guid{};
    return GuidFromMode(mode, &guid) && QueryModeGuid(guid, flag);
}

// Mode 0 means keep the current one. With mode 2 current, 0 and 2 succeed without a write and 3
// goes to SetMode. An unreadable or unknown current mode fails before that.
BOOL CAudioDeviceMgr::SwitchMode(UINT mode)
{
    UINT current = 0;
    if (!GetCurrentMode(&current)) return FALSE;
    if (mode != 0 && mode != current && !SetMode(mode)) return FALSE;
    return TRUE;
}

HRESULT CAudioDeviceMgr::ResetCurrentMode()
{
    GUID guid{};
    const HRESULT hr = m_mode.GetCurrentMode(&guid);
    if (FAILED(hr)) return hr;
    return m_mode.ResetMode(guid);
}

BOOL CAudioDeviceMgr::GetFirstEndpointId(LPWSTR out, UINT count)
{
    // Stops at the first getter that returns TRUE. The getters are virtual, so a form that lacks
    // one of the ids falls through to the next by way of the base's FALSE.
    return GetSpeakerEndpointId(out, count) || GetHeadphoneEndpointId(out, count) || GetSpdifEndpointId(out, count);
}

// ---- over core-audio endpoints ----

CAdapterDeviceMgr::~CAdapterDeviceMgr() { CAdapterDeviceMgr::Close(); }

BOOL CAdapterDeviceMgr::CopyOut(const WCHAR* text, LPWSTR out, UINT count)
{
    if (!out || count == 0) return FALSE;
    // An empty text is still copied, so out ends up as an empty string even when the result is
    // FALSE.
    WideCopyBounded(out, count, text);
    return text[0] != 0 ? TRUE : FALSE;
}

void CAdapterDeviceMgr::SetClientName(LPCWSTR client) { WideCopyBounded(m_client, kTextChars, client ? client : u""); }

// Tries the client's last selected adapter if asked, then the default render adapter for roles 1
// to 3, then the first adapter listed. The winner's name and endpoint ids replace the cached ones,
// and out receives the first id in speaker, headphone, digital order.
BOOL CAdapterDeviceMgr::FindDevice(LPWSTR out, UINT count, bool clientChoice)
{
    KVAudioAdapter adapter{8, nullptr};
    KVAudioEndpointList endpoints{};
    KVAudioAdapterList adapters{};
    bool found = false;
    // Success alone is not enough: an adapter without a name counts as not found and the search
    // goes on.
    if (clientChoice && KVGetLastSelectedAudioAdapterEx(m_client, kStateActiveOrUnplugged, &adapter, 1, &endpoints) == KV_ROUTE_OK &&
        adapter.name)
        found = true;
    for (UINT role = 1; !found && role <= 3; ++role) {
        // Each try may have filled these even though it did not count, so they are released and
        // reset before being passed in again.
        KVReleaseAudioDevice(&adapter);
        KVReleaseAudioDevice(&endpoints);
        adapter = {8, nullptr};
        endpoints = {};
        found = KVGetDefaultAudioAdapterEx(KV_FLOW_RENDER, role, &adapter, 1, kStateActiveOrUnplugged, &endpoints) == KV_ROUTE_OK &&
                adapter.name;
    }
    if (!found) {
        KVReleaseAudioDevice(&adapter);
        KVReleaseAudioDevice(&endpoints);
        adapter = {8, nullptr};
        endpoints = {};
        if (KVGetAudioAdaptersEx(0, kStateActiveOrUnplugged, &adapters) != KV_ROUTE_OK || adapters.count == 0) {
            KVReleaseAudioDevice(&adapters);
            return FALSE;
        }
        // The list of adapters brings no endpoints with it, so those of the first adapter are
        // fetched separately.
        if (KVGetAudioEndpointsEx(KV_FLOW_RENDER, 0xFFFFFFFF, &adapters.adapters[0], 0, kStateActiveOrUnplugged, &endpoints) !=
            KV_ROUTE_OK) {
            KVReleaseAudioDevice(&adapters);
            KVReleaseAudioDevice(&endpoints);
            return FALSE;
        }
        WideCopyBounded(m_adapterName, kTextChars, adapters.adapters[0].name ? adapters.adapters[0].name : u"");
    } else {
        WideCopyBounded(m_adapterName, kTextChars, adapter.name);
    }
    // Cleared together, so ids of a previously found adapter cannot mix with the new ones.
    m_speakerId[0] = m_headphoneId[0] = m_spdifId[0] = 0;
    for (UINT i = 0; i < endpoints.count && endpoints.endpoints; ++i) {
        const KVAudioEndpoint& e = endpoints.endpoints[i];
        if (e.counts != 1 || !e.id) continue;
        WCHAR* slot = nullptr;
        if (e.type == KV_ENDPOINT_SPEAKERS) slot = m_speakerId;
        else if (e.type == KV_ENDPOINT_HEADPHONES) slot = m_headphoneId;
        else if (e.type == KV_ENDPOINT_DIGITAL || e.type == 1024) slot = m_spdifId;
        // The first endpoint of each kind wins; with two speaker endpoints the second is ignored.
        if (slot && !slot[0]) WideCopyBounded(slot, kTextChars, e.id);
    }
    // Taken while the list is still held, because the releases come before the test.
    const bool none = endpoints.count == 0;
    KVReleaseAudioDevice(&adapter);
    KVReleaseAudioDevice(&adapters);
    KVReleaseAudioDevice(&endpoints);
    if (none) return FALSE;
    return GetFirstEndpointId(out, count);
}

BOOL CAdapterDeviceMgr::GetClientDevice(LPWSTR out, UINT count, LPCWSTR client)
{
    SetClientName(client);
    return FindDevice(out, count, true);
}

BOOL CAdapterDeviceMgr::GetDefaultDevice(LPWSTR out, UINT count) { return FindDevice(out, count, false); }

// The device must match an active or unplugged render endpoint by exact id. A separate probe
// object tries it first, so m_mode is touched only once the probe succeeds or the device reports
// acceptance.
BOOL CAdapterDeviceMgr::Open(LPCWSTR device, LPCWSTR client)
{
    BOOL result = FALSE;
    if (const ComRef<IKVEndpointEnum> enumerator{device ? NewEndpointEnum() : nullptr}) {
        if (const ComRef<IKVEndpoint> endpoint = FindEndpoint(enumerator.Get(), 0, device)) {
            CKIVADeviceApi probe;
            if (probe.Init(nullptr, endpoint.Get())) {
                result = m_mode.Init(nullptr, endpoint.Get());
            } else if (Accepted(endpoint.Get())) {
                // Here the acceptance value decides, so the result of Init is ignored and the
                // device counts as open even without mode access.
                m_mode.Init(nullptr, endpoint.Get());
                result = TRUE;
            }
            probe.Detach();
        }
    }
    // Records the choice for the client under the adapter name cached by the last search, not
    // under the endpoint id passed in.
    if (result && client && client[0]) KVSetAudioAdapter(m_adapterName, client);
    m_open = result;
    return result;
}

void CAdapterDeviceMgr::Close()
{
    // Must precede Detach, since the registration is removed through m_mode.
    Unadvise();
    m_mode.Detach();
    m_adapterName[0] = m_speakerId[0] = m_headphoneId[0] = m_spdifId[0] = 0;
}

// Closes, searches again for the stored client and opens the result only if the device was open
// before. Event registrations are not restored, so the caller has to call Advise again.
BOOL CAdapterDeviceMgr::Reopen()
{
    // No cached id means no search has succeeded since the last Close, so there is nothing to
    // reopen.
    if (!m_speakerId[0] && !m_headphoneId[0] && !m_spdifId[0]) return FALSE;
    Close();
    WCHAR device[kTextChars] = {};
    const BOOL found = GetClientDevice(device, kTextChars, m_client);
    // Close leaves m_open alone, so it still tells how the last Open ended. The null client below
    // keeps Open from recording the selection again.
    if (!m_open) return found;
    return Open(device, nullptr);
}

BOOL CAdapterDeviceMgr::Advise(NotifyCallback callback, void* context)
{
    // A second call while registered keeps the first callback and context; the new ones are
    // ignored.
    if (!m_cookie) m_cookie = m_mode.Advise(callback, context);
    return TRUE;
}

void CAdapterDeviceMgr::Unadvise()
{
    if (m_cookie) m_mode.Unadvise(m_cookie);
    m_cookie = 0;
}

// Reads the feature state of the adapter, of the endpoint, and of the capture endpoints on the
// same adapter. Only a missing cached id gives E_FAIL; a missing enumerator or endpoint still
// returns S_OK.
HRESULT CAdapterDeviceMgr::QueryEndpointState()
{
    WCHAR id[kTextChars];
    if (!GetFirstEndpointId(id, kTextChars)) return E_FAIL;
    const ComRef<IKVEndpointEnum> enumerator(NewEndpointEnum());
    if (!enumerator) return S_OK;
    if (const ComRef<IKVEndpoint> endpoint = FindEndpoint(enumerator.Get(), 0, id)) {
        {
            ComRef<IKVAdapter> owner;
            if (SUCCEEDED(owner.Received(endpoint->GetAdapter(owner.Out()))) && owner) CallFeatureState(owner.Get());
        }
        CallFeatureState(endpoint.Get());
        if (LPWSTR ownerId = OwnerId(endpoint.Get())) {
            ComRef<IKVEndpoint> capture;
            // Flow 1 walks capture endpoints; equal adapter id text is what ties one to the render
            // endpoint.
            for (UINT i = 0; SUCCEEDED(capture.Received(enumerator->GetEndpoint(i, 1, kStateActiveOrUnplugged, capture.Out()))) && capture;
                 ++i) {
                LPWSTR captureOwner = OwnerId(capture.Get());
                if (captureOwner && std::u16string_view(captureOwner) == std::u16string_view(ownerId)) CallFeatureState(capture.Get());
                CoTaskMemFree(captureOwner);
            }
            CoTaskMemFree(ownerId);
        }
    }
    return S_OK;
}

void CAdapterDeviceMgr::SetEndpointFeatureOff()
{
    WCHAR id[kTextChars];
    GUID mode{};
    if (!GetFirstEndpointId(id, kTextChars) || FAILED(m_mode.GetCurrentMode(&mode))) return;
    const ComRef<IKVEndpointEnum> enumerator(NewEndpointEnum());
    if (!enumerator) return;
    if (const ComRef<IKVEndpoint> endpoint = FindEndpoint(enumerator.Get(), 0, id)) {
        ComRef<IKVClaim> claim = EndpointClaim(endpoint.Get());
        // The adapter's claim is only a fallback here, so one request at most is sent, whereas
        // SetEndpointFeatureOn asks both.
        if (!claim) claim = OwnerClaim(endpoint.Get());
        // The record points at the local mode, which therefore has to stay alive until the request
        // returns.
        Request(claim, KVScopeRecord{0, 1, &mode, 1, 0, 0});
    }
}

void CAdapterDeviceMgr::SetEndpointFeatureOn()
{
    WCHAR id[kTextChars];
    if (!GetFirstEndpointId(id, kTextChars)) return;
    const ComRef<IKVEndpointEnum> enumerator(NewEndpointEnum());
    if (!enumerator) return;
    if (const ComRef<IKVEndpoint> endpoint = FindEndpoint(enumerator.Get(), 0, id)) {
        // Unlike the off request, this names no mode, so the current mode need not be readable.
        const KVScopeRecord all{1, 0, nullptr, 1, 0, 0};
        Request(OwnerClaim(endpoint.Get()), all);
        Request(EndpointClaim(endpoint.Get()), all);
    }
}

BOOL CAdapterDeviceMgr::LaunchDeviceSelection(LPCWSTR client, LPCWSTR title, BOOL flag)
{
    return KVLaunchAudioAdapterSelectionDlgEx(client, title, flag ? TRUE : FALSE, kStateActiveOrUnplugged) == KV_ROUTE_OK;
}

// ---- over the server's device list ----

CWaveDeviceMgr::~CWaveDeviceMgr() { CWaveDeviceMgr::Close(); }

BOOL CWaveDeviceMgr::GetClientDevice(LPWSTR out, UINT count, LPCWSTR)
{
    if (!out || count == 0) return FALSE;
    WCHAR name[kTextChars] = {};
    // The client name plays no part in this form. A failed call or an empty name falls back to the
    // preferred wave device.
    if (KVGetAudioDevice(name, kTextChars, nullptr) == 0 && name[0]) {
        WideCopyBounded(out, count, name);
        return TRUE;
    }
    return GetDefaultDevice(out, count);
}

BOOL CWaveDeviceMgr::GetDefaultDevice(LPWSTR out, UINT count)
{
    if (!out || count == 0) return FALSE;
    WCHAR name[32] = {};
    UINT index = 0;
    if (GetPreferredWaveDevice(0, &index, name) != 0) return FALSE;
    WideCopyBounded(out, count, name);
    return TRUE;
}

// Walks the device list for an entry whose name or device id equals the wanted text, ignoring
// case. The first match decides: if it is not accepted, the search ends with FALSE.
BOOL CWaveDeviceMgr::Open(LPCWSTR device, LPCWSTR)
{
    if (!device) return FALSE;
    CKIVADevice list;
    if (!list.Create()) return FALSE;
    char wanted[kTextChars] = {};
    // The list holds narrow strings, so the wanted name is converted once; text too long for the
    // buffer fails instead of being cut.
    if (WideCharToMultiByte(CP_ACP, 0, device, -1, wanted, kTextChars - 1, nullptr, nullptr) <= 0) return FALSE;
    for (BOOL more = list.First(); more; more = list.Next()) {
        KivaDeviceInfo info{};
        if (!GetKivaDeviceInfo(list.Current(), &info)) continue;
        // Forces a terminator into both fixed-size fields before they are compared as strings.
        info.name[sizeof info.name - 1] = 0;
        info.deviceId[sizeof info.deviceId - 1] = 0;
        if (strcasecmp(info.name, wanted) != 0 && strcasecmp(info.deviceId, wanted) != 0) continue;
        DWORD value = 4;
        if (!QueryDeviceFeature(list.Current(), KIVA_KEY_ACCEPTANCE, &value) || value != 0) return FALSE;
        // Only after the acceptance test, so a failed Open leaves the device opened earlier in
        // place.
        Close();
        m_device.Attach(list.Current());
        m_mode.Init(list.Current(), nullptr);
        return TRUE;
    }
    return FALSE;
}

void CWaveDeviceMgr::Close()
{
    Unadvise();
    m_device.Detach();
    m_mode.Detach();
}

BOOL CWaveDeviceMgr::Advise(NotifyCallback callback, void* context)
{
    // Each cookie is checked by itself, so a repeated call registers only what is missing. The
    // result reports the device registration alone; the mode one may have failed.
    if (!m_deviceCookie) m_deviceCookie = m_device.Advise(callback, context);
    if (!m_modeCookie) m_modeCookie = m_mode.Advise(callback, context);
    return m_deviceCookie != 0 ? TRUE : FALSE;
}

void CWaveDeviceMgr::Unadvise()
{
    if (m_deviceCookie) m_device.Unadvise(m_deviceCookie);
    if (m_modeCookie) m_mode.Unadvise(m_modeCookie);
    // Zeroed so that a second call, such as Close after an explicit Unadvise, does nothing.
    m_deviceCookie = m_modeCookie = 0;
}

BOOL CWaveDeviceMgr::InfoText(bool name, LPWSTR out, UINT count)
{
    KivaDeviceInfo info{};
    if (!out || count == 0 || !GetKivaDeviceInfo(m_device.Device(), &info)) return FALSE;
    info.name[sizeof info.name - 1] = 0;
    info.deviceId[sizeof info.deviceId - 1] = 0;
    const char* text = name ? info.name : info.deviceId;
    WCHAR wide[sizeof info.name] = {};
    // The length of -1 includes the terminator, so an empty text still converts and is reported as
    // FALSE by the last test.
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, static_cast<int>(std::size(wide))) <= 0) return FALSE;
    WideCopyBounded(out, count, wide);
    return out[0] != 0 ? TRUE : FALSE;
}

BOOL CWaveDeviceMgr::GetDeviceName(LPWSTR out, UINT count) { return InfoText(true, out, count); }
BOOL CWaveDeviceMgr::GetSpeakerEndpointId(LPWSTR out, UINT count) { return InfoText(false, out, count); }

// Asks the device each time instead of keeping a flag, so the answer can change without Open or
// Close being called.
BOOL CWaveDeviceMgr::IsOpen()
{
    DWORD value = 4;
    return QueryDeviceFeature(m_device.Device(), KIVA_KEY_ACCEPTANCE, &value) && value == 0;
}

void CWaveDeviceMgr::SetEndpointFeatureOff()
{
    GUID mode{};
    IKVApi* device = m_device.Device();
    // Without an open device or a readable mode there is no GUID to put in the request, so none is
    // sent.
    if (!device || FAILED(m_mode.GetCurrentMode(&mode))) return;
    ComRef<IKVClaim> claim;
    if (SUCCEEDED(claim.Received(device->GetFeature(IID_IKVClaim, claim.OutVoid())))) Request(claim, KVScopeRecord{0, 1, &mode, 1, 0, 0});
}

void CWaveDeviceMgr::SetEndpointFeatureOn()
{
    IKVApi* device = m_device.Device();
    ComRef<IKVClaim> claim;
    if (device && SUCCEEDED(claim.Received(device->GetFeature(IID_IKVClaim, claim.OutVoid())))) Request(claim, KVScopeRecord{1, 0, nullptr, 1, 0, 0});
}

BOOL CWaveDeviceMgr::LaunchDeviceSelection(LPCWSTR, LPCWSTR, BOOL)
{
    // The utility takes none of the caller's arguments; 0 is its success value.
    return KVLaunchTavrinAudioDeviceSelectionUtility(nullptr, 0, nullptr) == 0;
}

// ---- core-audio endpoint notifications ----

HRESULT CEndpointNotifySink::QueryInterface(REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMMNotificationClient) {
        *object = static_cast<IMMNotificationClient*>(this);
        // The caller receives its own reference and must release it.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CEndpointNotifySink::Release()
{
    // The count starts at 1 for the creator, who must release it too. The new value is kept in a
    // local because the object may be gone by the return.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

HRESULT CEndpointNotifySink::OnDeviceStateChanged(LPCWSTR id, DWORD state)
{
    // Active and unplugged pass TRUE, the same as an added device; disabled or not present pass
    // FALSE, the same as a removed one. The owner is a plain pointer, so it must outlive the
    // sink's registration.
    if (m_owner) m_owner->OnEndpointNotify(id, (state == DEVICE_STATE_ACTIVE || state == DEVICE_STATE_UNPLUGGED) ? TRUE : FALSE);
    return S_OK;
}

HRESULT CEndpointNotifySink::OnDeviceAdded(LPCWSTR id)
{
    if (m_owner) m_owner->OnEndpointNotify(id, TRUE);
    return S_OK;
}

HRESULT CEndpointNotifySink::OnDeviceRemoved(LPCWSTR id)
{
    if (m_owner) m_owner->OnEndpointNotify(id, FALSE);
    return S_OK;
}
