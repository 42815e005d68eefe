/*
 * Answers queries about audio adapters and endpoints from the card list that dcs::PresentCards
 * returns, fetched anew on each call. Matches are copied into the caller's records with the COM
 * allocator, and the caller gives them back through the KVReleaseAudioDevice overload for that
 * record. What has to last lives in the registry under the current user: the adapter and endpoints
 * chosen per client, and the monitored pairs. A remembered choice is looked up among the present
 * cards again when it is read, so it yields a result only while its card is there. Notifications
 * are separate: an object registered with the device enumerator passes its events to a plain
 * callback until it is unregistered.
 */
#include "outside/routekit/routekit.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "outside/devicecontrol/card_source.h"
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/mmdeviceapi.h"
#include "platform/win32/registry_api.h"

namespace {

constexpr char16_t kClientsKey[] = u"Software\\Tavrin Tech\\Routekit\\Clients";
constexpr char16_t kMonitorKey[] = u"Software\\Tavrin Tech\\Routekit\\Monitor";
constexpr char16_t kOutputMonitorKey[] = u"Software\\Tavrin Tech\\Routekit\\OutputMonitor";

// TypeOf compares an endpoint's node type with these five ids, which differ only in their first
// field.
constexpr GUID kSpeaker{0xDFF21CE1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID kHeadphones{0xDFF21CE2, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID kSpdif{0xDFF21FE5, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID kLine{0xDFF21FE3, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID kMicrophone{0xDFF21BE1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// An unlisted node type gives 0, and its endpoint is still reported, with that type.
UINT TypeOf(const GUID& node)
{
    if (node == kSpeaker) return KV_ENDPOINT_SPEAKERS;
    if (node == kHeadphones) return KV_ENDPOINT_HEADPHONES;
    if (node == kSpdif) return KV_ENDPOINT_DIGITAL;
    if (node == kLine) return KV_ENDPOINT_LINE;
    if (node == kMicrophone) return KV_ENDPOINT_MICROPHONE;
    return 0;
}

// The text must come from CoTaskMemAlloc because the release functions hand it to CoTaskMemFree.
// The extra unit is for the terminator: three characters take four units. Null means the
// allocation failed.
LPWSTR Copy(const std::u16string& text)
{
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy) return nullptr;
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = 0;
    return copy;
}

// The result points into the caller's vector and is valid only as long as that vector. If two
// cards share a name, the first is found.
const dcs::CardDescription* FindCard(const std::vector<dcs::CardDescription>& cards, const std::u16string& name)
{
    for (const auto& card : cards)
        if (card.Name == name) return &card;
    return nullptr;
}

// The caller must set cbSize first; a value below 4 is refused. A name already in the record is
// overwritten without being freed, so release a record before having it filled again.
bool FillAdapter(KVAudioAdapter* adapter, const dcs::CardDescription& card)
{
    if (adapter->cbSize < sizeof(UINT)) return false;
    adapter->name = Copy(card.Name);
    return adapter->name != nullptr;
}

int FillEndpoints(const dcs::CardDescription& card, UINT flow, DWORD stateMask, KVAudioEndpointList* list)
{
    if (!list) return KV_ROUTE_BAD_ARGUMENT;
    // Routekit counts flows from 1 and the card list from 0, so capture goes from 2 to 1. Any
    // other flow is taken as render.
    const UINT coreFlow = flow == KV_FLOW_CAPTURE ? 1 : 0;
    std::vector<KVAudioEndpoint> found;
    for (const dcs::CardEndpoint& endpoint : card.Endpoints) {
        if (endpoint.Flow != coreFlow) continue;
        KVAudioEndpoint record{};
        record.id = Copy(endpoint.Id);
        // The mask marks endpoints but does not filter them: with mask 1, endpoints in states 1
        // and 8 are both listed, with counts 1 and 0.
        record.counts = (endpoint.State & stateMask) ? 1 : 0;
        record.type = TypeOf(endpoint.Type);
        record.state = endpoint.State;
        found.push_back(record);
    }
    list->count = static_cast<UINT>(found.size());
    // Room for at least one record is requested even when nothing was found, so a null pointer
    // means only a failed allocation and an empty list can be released like a full one.
    list->endpoints = static_cast<KVAudioEndpoint*>(CoTaskMemAlloc(std::max<size_t>(1, found.size()) * sizeof(KVAudioEndpoint)));
    if (!list->endpoints) return KV_ROUTE_FAILED;
    std::copy(found.begin(), found.end(), list->endpoints);
    return KV_ROUTE_OK;
}

// A missing key, a missing value, a value of another type and a text too long for the buffer all
// give an empty string, which callers treat as nothing remembered.
std::u16string ReadText(const char16_t* keyPath, const std::u16string& name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    WCHAR buffer[260] = {};
    // One unit is held back, so the buffer stays zero-terminated whatever the stored value looks
    // like.
    DWORD type = 0, size = sizeof buffer - sizeof(WCHAR);
    std::u16string text;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
        type == REG_SZ)
        text.assign(buffer, size / sizeof(WCHAR));
    // The size counts a stored terminator: "abc" saved with its zero is 8 bytes and gives four
    // characters. The zero has to be stripped, or the text would never equal a card's name or an
    // endpoint's id.
    RegCloseKey(key);
    while (!text.empty() && text.back() == 0) text.pop_back();
    return text;
}

bool WriteDword(const char16_t* keyPath, const std::u16string& name, DWORD value, bool erase)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    // The outcome of the deletion is not looked at, so erasing a value that does not exist still
    // ends in true.
    if (erase) RegDeleteValueW(key, name.c_str());
    else RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    return true;
}

// One value per monitored pair: "<capture id>|<render id>".
std::u16string MonitorName(LPCWSTR captureId, LPCWSTR renderId) { return std::u16string(captureId) + u"|" + renderId; }

// The endpoint remembered for a client sits beside the client's adapter: "<client> endpoint <flow>".
std::u16string EndpointValueName(LPCWSTR client, UINT flow)
{
    // For client "Player" and the capture flow this gives "Player endpoint 2". Any other flow
    // gives 1, in step with FindEndpoint, which treats it as render.
    return std::u16string(client) + u" endpoint " + (flow == KV_FLOW_CAPTURE ? u"2" : u"1");
}

// An empty id asks for the first endpoint of the flow whose active bit is set: of states 8 and 1,
// the second is taken. A given id must match exactly, but its state does not matter. The result
// points into cards, which must outlive it.
const dcs::CardEndpoint* FindEndpoint(const std::vector<dcs::CardDescription>& cards, UINT flow, const std::u16string& id)
{
    const UINT coreFlow = flow == KV_FLOW_CAPTURE ? 1 : 0;
    for (const auto& card : cards)
        for (const auto& endpoint : card.Endpoints)
            if (endpoint.Flow == coreFlow && (id.empty() ? (endpoint.State & 1) != 0 : endpoint.Id == id)) return &endpoint;
    return nullptr;
}

// Used where the caller gives no state mask, so counts is simply 1. The record is zeroed first,
// and an id it held before is not freed.
int FillEndpoint(const dcs::CardEndpoint& endpoint, KVAudioEndpoint* record)
{
    *record = KVAudioEndpoint{};
    record->id = Copy(endpoint.Id);
    record->counts = 1;
    record->type = TypeOf(endpoint.Type);
    record->state = endpoint.State;
    return record->id ? KV_ROUTE_OK : KV_ROUTE_FAILED;
}

int AdapterWithEndpoints(const dcs::CardDescription& card, UINT flow, KVAudioAdapter* adapter, UINT withEndpoints,
                         DWORD stateMask, KVAudioEndpointList* endpoints)
{
    if (!FillAdapter(adapter, card)) return KV_ROUTE_BAD_ARGUMENT;
    // Without the request for endpoints the list is neither checked nor touched, so it may be
    // null.
    if (!withEndpoints) return KV_ROUTE_OK;
    const int result = FillEndpoints(card, flow, stateMask, endpoints);
    // The name was already copied, so it is freed here; a caller that gets an error has no adapter
    // name to release.
    if (result != KV_ROUTE_OK) KVReleaseAudioDevice(adapter);
    return result;
}

} // namespace

int KVCheckForAudioEndpointSupport(int* supported)
{
    if (!supported) return KV_ROUTE_BAD_ARGUMENT;
    *supported = dcs::CoreAudioPresent() ? 1 : 0;
    return KV_ROUTE_OK;
}

// The reserved argument and the state mask are not used: all present cards are listed whatever
// their endpoints' states.
int KVGetAudioAdaptersEx(UINT, DWORD, KVAudioAdapterList* adapters)
{
    if (!adapters) return KV_ROUTE_BAD_ARGUMENT;
    const std::vector<dcs::CardDescription> cards = dcs::PresentCards();
    adapters->count = static_cast<UINT>(cards.size());
    adapters->adapters = static_cast<KVAudioAdapter*>(CoTaskMemAlloc(std::max<size_t>(1, cards.size()) * sizeof(KVAudioAdapter)));
    if (!adapters->adapters) return KV_ROUTE_FAILED;
    for (size_t i = 0; i < cards.size(); ++i) {
        adapters->adapters[i].cbSize = sizeof(KVAudioAdapter);
        adapters->adapters[i].name = Copy(cards[i].Name);
    }
    return KV_ROUTE_OK;
}

int KVGetAudioEndpointsEx(UINT flow, UINT, KVAudioAdapter* adapter, UINT, DWORD stateMask, KVAudioEndpointList* endpoints)
{
    // A null adapter means every card, but an adapter without a name, such as one already
    // released, is refused and not taken for that.
    if ((adapter && !adapter->name) || !endpoints) return KV_ROUTE_BAD_ARGUMENT;
    const std::vector<dcs::CardDescription> cards = dcs::PresentCards();
    if (!adapter) {
        // No adapter named: the endpoints of every card, card by card.
        dcs::CardDescription all;
        // Only the endpoints are gathered, as FillEndpoints reads nothing else of a description.
        for (const dcs::CardDescription& card : cards) all.Endpoints.insert(all.Endpoints.end(), card.Endpoints.begin(), card.Endpoints.end());
        return FillEndpoints(all, flow, stateMask, endpoints);
    }
    const dcs::CardDescription* card = FindCard(cards, adapter->name);
    if (!card) return KV_ROUTE_NOT_FOUND;
    return FillEndpoints(*card, flow, stateMask, endpoints);
}

int KVGetDefaultAudioAdapterEx(UINT flow, UINT role, KVAudioAdapter* adapter, UINT withEndpoints, DWORD stateMask,
                               KVAudioEndpointList* endpoints)
{
    // The role must be 1 to 3 but does not change the answer: the default is the first card for
    // each of them.
    if (!adapter || role < 1 || role > 3) return KV_ROUTE_BAD_ARGUMENT;
    const std::vector<dcs::CardDescription> cards = dcs::PresentCards();
    if (cards.empty()) return KV_ROUTE_NOT_FOUND;
    return AdapterWithEndpoints(cards.front(), flow, adapter, withEndpoints, stateMask, endpoints);
}

int KVGetLastSelectedAudioAdapterEx(LPCWSTR client, DWORD stateMask, KVAudioAdapter* adapter, UINT withEndpoints,
                                    KVAudioEndpointList* endpoints)
{
    if (!client || !*client || !adapter) return KV_ROUTE_BAD_ARGUMENT;
    const std::u16string chosen = ReadText(kClientsKey, client);
    const std::vector<dcs::CardDescription> cards = dcs::PresentCards();
    // A remembered card that is no longer present gives "not found"; there is no fallback to the
    // default card.
    const dcs::CardDescription* card = chosen.empty() ? nullptr : FindCard(cards, chosen);
    if (!card) return KV_ROUTE_NOT_FOUND;
    // The adapter is remembered per client without a flow, so the endpoints listed with it are the
    // render ones.
    return AdapterWithEndpoints(*card, KV_FLOW_RENDER, adapter, withEndpoints, stateMask, endpoints);
}

int KVSetAudioAdapter(LPCWSTR adapterName, LPCWSTR client)
{
    if (!adapterName || !client || !*client) return KV_ROUTE_BAD_ARGUMENT;
    // The temporary card list lives until the end of this condition, which is enough because the
    // pointer is only tested.
    if (!FindCard(dcs::PresentCards(), adapterName)) return KV_ROUTE_NOT_FOUND;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kClientsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return KV_ROUTE_FAILED;
    const std::u16string name(adapterName);
    // The registry wants the size in bytes with the terminator: a name of five characters is
    // written as 12 bytes.
    const LONG result = RegSetValueExW(key, client, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                                       static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? KV_ROUTE_OK : KV_ROUTE_FAILED;
}

int KVGetDefaultAudioEndpoint(UINT flow, UINT role, KVAudioEndpoint* endpoint)
{
    // The flow is checked strictly here because FindEndpoint would quietly treat an unknown one as
    // render.
    if (!endpoint || role < 1 || role > 3 || (flow != KV_FLOW_RENDER && flow != KV_FLOW_CAPTURE)) return KV_ROUTE_BAD_ARGUMENT;
    // The first active endpoint of the flow on the first card, as its default adapter is the first card.
    const std::vector<dcs::CardDescription> cards = dcs::PresentCards();
    const dcs::CardEndpoint* found = FindEndpoint(cards, flow, {});
    return found ? FillEndpoint(*found, endpoint) : KV_ROUTE_NOT_FOUND;
}

int KVGetLastSelectedAudioEndpoint(UINT flow, LPCWSTR client, KVAudioEndpoint* endpoint)
{
    if (!client || !*client || !endpoint) return KV_ROUTE_BAD_ARGUMENT;
    const std::u16string chosen = ReadText(kClientsKey, EndpointValueName(client, flow));
    const std::vector<dcs::CardDescription> cards = dcs::PresentCards();
    // The test for empty text is needed: FindEndpoint reads an empty id as "first active", so a
    // client with nothing remembered would be given the default endpoint.
    const dcs::CardEndpoint* found = chosen.empty() ? nullptr : FindEndpoint(cards, flow, chosen);
    return found ? FillEndpoint(*found, endpoint) : KV_ROUTE_NOT_FOUND;
}

int KVSetAudioEndpoint(LPCWSTR endpointId, UINT flow, LPCWSTR client)
{
    // An empty id is refused for the same reason: it would match an active endpoint and then be
    // stored as an empty choice.
    if (!endpointId || !*endpointId || !client || !*client) return KV_ROUTE_BAD_ARGUMENT;
    if (!FindEndpoint(dcs::PresentCards(), flow, endpointId)) return KV_ROUTE_NOT_FOUND;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kClientsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return KV_ROUTE_FAILED;
    const std::u16string id(endpointId);
    // The flow is part of the value's name, so a client keeps separate render and capture
    // endpoints, and neither overwrites its adapter, which is stored under the client's name
    // alone.
    const LONG result = RegSetValueExW(key, EndpointValueName(client, flow).c_str(), 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(id.c_str()), static_cast<DWORD>((id.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? KV_ROUTE_OK : KV_ROUTE_FAILED;
}

int KVLaunchAudioAdapterSelectionDlgEx(LPCWSTR client, LPCWSTR, BOOL, DWORD)
{
    const std::vector<dcs::CardDescription> cards = dcs::PresentCards();
    if (cards.empty()) return KV_ROUTE_NOT_FOUND;
    // No dialog is shown. A null or empty client still gets success, with nothing recorded, where
    // KVSetAudioAdapter would refuse it.
    return client && *client ? KVSetAudioAdapter(cards.front().Name.c_str(), client) : KV_ROUTE_OK;
}

void KVReleaseAudioDevice(KVAudioAdapter* adapter)
{
    if (!adapter) return;
    CoTaskMemFree(adapter->name);
    // Clearing the pointer makes a second release harmless, since CoTaskMemFree ignores null. The
    // record itself stays the caller's.
    adapter->name = nullptr;
}

void KVReleaseAudioDevice(KVAudioAdapterList* adapters)
{
    if (!adapters || !adapters->adapters) return;
    // The names go first, because the pointers to them are in the array freed next.
    for (UINT i = 0; i < adapters->count; ++i) CoTaskMemFree(adapters->adapters[i].name);
    CoTaskMemFree(adapters->adapters);
    adapters->adapters = nullptr;
    adapters->count = 0;
}

void KVReleaseAudioDevice(KVAudioEndpoint* endpoint)
{
    if (!endpoint) return;
    CoTaskMemFree(endpoint->id);
    endpoint->id = nullptr;
}

// Frees the ids and then the array. A list already released has a null array and is left alone.
void KVReleaseAudioDevice(KVAudioEndpointList* endpoints)
{
    if (!endpoints || !endpoints->endpoints) return;
    for (UINT i = 0; i < endpoints->count; ++i) CoTaskMemFree(endpoints->endpoints[i].id);
    CoTaskMemFree(endpoints->endpoints);
    endpoints->endpoints = nullptr;
    endpoints->count = 0;
}

namespace {

// A monitored pair (input monitoring: capture into render; output monitoring: render into render) kept
// under the direction's key, so it outlives the program that started it.
int StartMonitor(const char16_t* keyPath, LPCWSTR sourceId, LPCWSTR targetId, DWORD value)
{
    if (!sourceId || !targetId || !*sourceId || !*targetId) return KV_ROUTE_BAD_ARGUMENT;
    // Ids "A" and "B" become the value "A|B". Starting a pair again overwrites its value, so a
    // pair is never kept twice.
    return WriteDword(keyPath, MonitorName(sourceId, targetId), value, false) ? KV_ROUTE_OK : KV_ROUTE_FAILED;
}

int StopMonitor(const char16_t* keyPath, LPCWSTR sourceId, LPCWSTR targetId)
{
    if (!sourceId || !targetId) return KV_ROUTE_BAD_ARGUMENT;
    // Stopping what does not run is harmless.
    return WriteDword(keyPath, MonitorName(sourceId, targetId), 0, true) ? KV_ROUTE_OK : KV_ROUTE_FAILED;
}

int MonitorStatus(const char16_t* keyPath, LPCWSTR sourceId, LPCWSTR targetId, int* on)
{
    if (!sourceId || !targetId || !on) return KV_ROUTE_BAD_ARGUMENT;
    HKEY key = nullptr;
    *on = 0;
    // No key means that no pair was started in this direction, so the answer is success with the
    // status off.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return KV_ROUTE_OK;
    // Only the value's presence decides the status. The number read is ignored, so a pair started
    // with 0 counts as running.
    DWORD type = 0, value = 0, size = sizeof value;
    *on = RegQueryValueExW(key, MonitorName(sourceId, targetId).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                           &size) == ERROR_SUCCESS
              ? 1
              : 0;
    RegCloseKey(key);
    return KV_ROUTE_OK;
}

}  // namespace

int KVStartGlobalMonitorAudioInputEndpoint(LPCWSTR captureId, LPCWSTR renderId, DWORD value)
{
    return StartMonitor(kMonitorKey, captureId, renderId, value);
}

int KVStopGlobalMonitorAudioInputEndpoint(LPCWSTR captureId, LPCWSTR renderId)
{
    return StopMonitor(kMonitorKey, captureId, renderId);
}

int KVGetGlobalMonitorAudioInputEndpointStatus(LPCWSTR captureId, LPCWSTR renderId, int* on)
{
    return MonitorStatus(kMonitorKey, captureId, renderId, on);
}

// The flag of a start is the redirection's kind; only that a pair runs is kept.
int KVStartGlobalMonitorAudioOutputEndpoint(LPCWSTR sourceId, LPCWSTR targetId, DWORD value, DWORD)
{
    // The separate key keeps the two directions apart: stopping an output pair cannot remove an
    // input pair with the same ids.
    return StartMonitor(kOutputMonitorKey, sourceId, targetId, value);
}

int KVStopGlobalMonitorAudioOutputEndpoint(LPCWSTR sourceId, LPCWSTR targetId)
{
    return StopMonitor(kOutputMonitorKey, sourceId, targetId);
}

int KVGetGlobalMonitorAudioOutputEndpointStatus(LPCWSTR sourceId, LPCWSTR targetId, int* on)
{
    return MonitorStatus(kOutputMonitorKey, sourceId, targetId, on);
}

namespace {

// One registration: the audio service's notifications turned into the callback's.
class NotificationClient final : public IMMNotificationClient {
public:
    NotificationClient(KVNotificationCallback callback, void* context) : callback_(callback), context_(context) {}
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // COM expects the out pointer to be null when an interface is refused.
        if (riid != IID_IUnknown && riid != IID_IMMNotificationClient) return *object = nullptr, E_NOINTERFACE;
        AddRef();
        *object = this;
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        // The count is copied because the object, and refs_ with it, may be gone by the time of
        // the return.
        const ULONG left = --refs_;
        if (!left) delete this;
        return left;
    }
    HRESULT OnDeviceStateChanged(LPCWSTR, DWORD newState) override { return Tell(KV_NOTIFY_STATE, newState); }
    HRESULT OnDeviceAdded(LPCWSTR) override { return Tell(KV_NOTIFY_ADDED, 0); }
    HRESULT OnDeviceRemoved(LPCWSTR) override { return Tell(KV_NOTIFY_REMOVED, 0); }
    // Flow, role and device id are dropped, so the callback learns that a default changed but not
    // which one.
    HRESULT OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) override { return Tell(KV_NOTIFY_DEFAULT, 0); }
    HRESULT OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

    // Set when the callback is registered and kept because unregistering must go to the same
    // enumerator. The destructor does not release it; the register and unregister functions do.
    IMMDeviceEnumerator* enumerator = nullptr;

private:
    HRESULT Tell(UINT type, DWORD value)
    {
        // The callback's own result is ignored, and the audio service is told S_OK regardless.
        callback_(type, value, context_);
        return S_OK;
    }
    // Starts at one: that reference belongs to the handle given to the caller.
    std::atomic<ULONG> refs_{1};
    KVNotificationCallback callback_;
    void* context_;
};

}  // namespace

int KVRegisterNotificationCallback(KVNotificationCallback callback, void* context, HANDLE* handle)
{
    if (!callback || !handle) return KV_ROUTE_BAD_ARGUMENT;
    *handle = nullptr;
    auto* client = new NotificationClient(callback, context);
    // Registration is tried only if the enumerator was created, so the second condition never uses
    // a null pointer.
    if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                                reinterpret_cast<void**>(&client->enumerator))) ||
        FAILED(client->enumerator->RegisterEndpointNotificationCallback(client))) {
        // The enumerator is null if its creation failed and set if only the registration did. The
        // client's own reference is dropped in both cases, and the handle stays null.
        if (client->enumerator) client->enumerator->Release();
        client->Release();
        return KV_ROUTE_FAILED;
    }
    *handle = client;
    return KV_ROUTE_OK;
}

int KVUnregisterNotificationCallback(HANDLE handle)
{
    if (!handle) return KV_ROUTE_BAD_ARGUMENT;
    auto* client = static_cast<NotificationClient*>(handle);
    // Unregistering comes first, while the enumerator and the client are both still held.
    // Releasing the client then gives up the handle's reference, so the handle must not be used
    // again.
    client->enumerator->UnregisterEndpointNotificationCallback(client);
    client->enumerator->Release();
    client->Release();
    return KV_ROUTE_OK;
}
