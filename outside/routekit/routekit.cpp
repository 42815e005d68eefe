#include "outside/routekit/routekit.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "outside/devicecontrol/card_source.h"
#include "platform/com/com_runtime.h"
#include "platform/win32/registry_api.h"

namespace {

constexpr char16_t kClientsKey[] = u"Software\\Tavrin Tech\\Routekit\\Clients";
constexpr char16_t kMonitorKey[] = u"Software\\Tavrin Tech\\Routekit\\Monitor";

constexpr GUID kSpeaker{0xDFF21CE1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID kHeadphones{0xDFF21CE2, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID kSpdif{0xDFF21FE5, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID kLine{0xDFF21FE3, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID kMicrophone{0xDFF21BE1, 0xF70F, 0x11D0, {0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

UINT TypeOf(const GUID& node)
{
    if (node == kSpeaker) return KV_ENDPOINT_SPEAKERS;
    if (node == kHeadphones) return KV_ENDPOINT_HEADPHONES;
    if (node == kSpdif) return KV_ENDPOINT_DIGITAL;
    if (node == kLine) return KV_ENDPOINT_LINE;
    if (node == kMicrophone) return KV_ENDPOINT_MICROPHONE;
    return 0;
}

LPWSTR Copy(const std::u16string& text)
{
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy) return nullptr;
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = 0;
    return copy;
}

const dcs::CardDescription* FindCard(const std::vector<dcs::CardDescription>& cards, const std::u16string& name)
{
    for (const auto& card : cards)
        if (card.Name == name) return &card;
    return nullptr;
}

bool FillAdapter(KVAudioAdapter* adapter, const dcs::CardDescription& card)
{
    if (adapter->cbSize < sizeof(UINT)) return false;
    adapter->name = Copy(card.Name);
    return adapter->name != nullptr;
}

int FillEndpoints(const dcs::CardDescription& card, UINT flow, DWORD stateMask, KVAudioEndpointList* list)
{
    if (!list) return KV_ROUTE_BAD_ARGUMENT;
    const UINT coreFlow = flow == KV_FLOW_CAPTURE ? 1 : 0;
    std::vector<KVAudioEndpoint> found;
    for (const dcs::CardEndpoint& endpoint : card.Endpoints) {
        if (endpoint.Flow != coreFlow) continue;
        KVAudioEndpoint record{};
        record.id = Copy(endpoint.Id);
        record.counts = (endpoint.State & stateMask) ? 1 : 0;
        record.type = TypeOf(endpoint.Type);
        record.state = endpoint.State;
        found.push_back(record);
    }
    list->count = static_cast<UINT>(found.size());
    list->endpoints = static_cast<KVAudioEndpoint*>(CoTaskMemAlloc(std::max<size_t>(1, found.size()) * sizeof(KVAudioEndpoint)));
    if (!list->endpoints) return KV_ROUTE_FAILED;
    std::copy(found.begin(), found.end(), list->endpoints);
    return KV_ROUTE_OK;
}

std::u16string ReadText(const char16_t* keyPath, const std::u16string& name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    WCHAR buffer[260] = {};
    DWORD type = 0, size = sizeof buffer - sizeof(WCHAR);
    std::u16string text;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
        type == REG_SZ)
        text.assign(buffer, size / sizeof(WCHAR));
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
    if (erase) RegDeleteValueW(key, name.c_str());
    else RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    return true;
}

// One value per monitored pair: "<capture id>|<render id>".
std::u16string MonitorName(LPCWSTR captureId, LPCWSTR renderId) { return std::u16string(captureId) + u"|" + renderId; }

int AdapterWithEndpoints(const dcs::CardDescription& card, UINT flow, KVAudioAdapter* adapter, UINT withEndpoints,
                         DWORD stateMask, KVAudioEndpointList* endpoints)
{
    if (!FillAdapter(adapter, card)) return KV_ROUTE_BAD_ARGUMENT;
    if (!withEndpoints) return KV_ROUTE_OK;
    const int result = FillEndpoints(card, flow, stateMask, endpoints);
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
    if (!adapter || !adapter->name || !endpoints) return KV_ROUTE_BAD_ARGUMENT;
    const std::vector<dcs::CardDescription> cards = dcs::PresentCards();
    const dcs::CardDescription* card = FindCard(cards, adapter->name);
    if (!card) return KV_ROUTE_NOT_FOUND;
    return FillEndpoints(*card, flow, stateMask, endpoints);
}

int KVGetDefaultAudioAdapterEx(UINT flow, UINT role, KVAudioAdapter* adapter, UINT withEndpoints, DWORD stateMask,
                               KVAudioEndpointList* endpoints)
{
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
    const dcs::CardDescription* card = chosen.empty() ? nullptr : FindCard(cards, chosen);
    if (!card) return KV_ROUTE_NOT_FOUND;
    return AdapterWithEndpoints(*card, KV_FLOW_RENDER, adapter, withEndpoints, stateMask, endpoints);
}

int KVSetAudioAdapter(LPCWSTR adapterName, LPCWSTR client)
{
    if (!adapterName || !client || !*client) return KV_ROUTE_BAD_ARGUMENT;
    if (!FindCard(dcs::PresentCards(), adapterName)) return KV_ROUTE_NOT_FOUND;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kClientsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return KV_ROUTE_FAILED;
    const std::u16string name(adapterName);
    const LONG result = RegSetValueExW(key, client, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                                       static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? KV_ROUTE_OK : KV_ROUTE_FAILED;
}

int KVLaunchAudioAdapterSelectionDlgEx(LPCWSTR client, LPCWSTR, BOOL, DWORD)
{
    const std::vector<dcs::CardDescription> cards = dcs::PresentCards();
    if (cards.empty()) return KV_ROUTE_NOT_FOUND;
    return client && *client ? KVSetAudioAdapter(cards.front().Name.c_str(), client) : KV_ROUTE_OK;
}

void KVReleaseAudioDevice(KVAudioAdapter* adapter)
{
    if (!adapter) return;
    CoTaskMemFree(adapter->name);
    adapter->name = nullptr;
}

void KVReleaseAudioDevice(KVAudioAdapterList* adapters)
{
    if (!adapters || !adapters->adapters) return;
    for (UINT i = 0; i < adapters->count; ++i) CoTaskMemFree(adapters->adapters[i].name);
    CoTaskMemFree(adapters->adapters);
    adapters->adapters = nullptr;
    adapters->count = 0;
}

void KVReleaseAudioDevice(KVAudioEndpointList* endpoints)
{
    if (!endpoints || !endpoints->endpoints) return;
    for (UINT i = 0; i < endpoints->count; ++i) CoTaskMemFree(endpoints->endpoints[i].id);
    CoTaskMemFree(endpoints->endpoints);
    endpoints->endpoints = nullptr;
    endpoints->count = 0;
}

int KVStartGlobalMonitorAudioInputEndpoint(LPCWSTR captureId, LPCWSTR renderId, DWORD value)
{
    if (!captureId || !renderId || !*captureId || !*renderId) return KV_ROUTE_BAD_ARGUMENT;
    return WriteDword(kMonitorKey, MonitorName(captureId, renderId), value, false) ? KV_ROUTE_OK : KV_ROUTE_FAILED;
}

int KVStopGlobalMonitorAudioInputEndpoint(LPCWSTR captureId, LPCWSTR renderId)
{
    if (!captureId || !renderId) return KV_ROUTE_BAD_ARGUMENT;
    // Stopping what does not run is harmless.
    return WriteDword(kMonitorKey, MonitorName(captureId, renderId), 0, true) ? KV_ROUTE_OK : KV_ROUTE_FAILED;
}

int KVGetGlobalMonitorAudioInputEndpointStatus(LPCWSTR captureId, LPCWSTR renderId, int* on)
{
    if (!captureId || !renderId || !on) return KV_ROUTE_BAD_ARGUMENT;
    HKEY key = nullptr;
    *on = 0;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kMonitorKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return KV_ROUTE_OK;
    DWORD type = 0, value = 0, size = sizeof value;
    *on = RegQueryValueExW(key, MonitorName(captureId, renderId).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                           &size) == ERROR_SUCCESS
              ? 1
              : 0;
    RegCloseKey(key);
    return KV_ROUTE_OK;
}
