/*
 * Opens one audio device, either as an endpoint or as a device of the KIVA server, and sorts its
 * features into lists. Open tries the endpoints first and the server's devices only when that gave
 * nothing, so a successful Open leaves just one of m_endpoint and m_device set; feature helpers
 * receive both pointers. LoadFeatures then fills the lists and, through LoadIndexList, the
 * selectable item with its values. Effect types are read on first request, and mixer line names
 * are translated through a registry key whose path the device supplies.
 */
#include "studio/shared/studio_device.h"

#include <cstring>

#include "console/framework/kiva_decoder.h"
#include "console/framework/kiva_endpoint.h"
#include "console/framework/kiva_mixer.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/text.h"
#include "studio/shared/kiva_switch.h"

namespace {

// Marks an entry of an item's value list that LoadIndexList leaves out.
constexpr DWORD kNoItem = 0xFFFFFFFF;
constexpr size_t kNameChars = 260;
constexpr DWORD kRegistryChars = 260;

// The feature types the Studio never shows.
bool IsDroppedType(DWORD type) { return type <= 3 || (type >= 6 && type <= 8) || (type >= 19 && type <= 21); }

// A CoTaskMem string taken over: copied, then freed.
std::u16string TakeTaskString(LPWSTR text)
{
    // A null pointer gives an empty string. Otherwise ownership passes to this function, and the
    // caller must not use or free the pointer afterwards.
    if (!text) return {};
    std::u16string copy(text);
    CoTaskMemFree(text);
    return copy;
}

// Only S_OK counts, so another success code is treated as a failure. A string that was returned
// all the same is freed before leaving.
bool EndpointId(IKVEndpoint* endpoint, std::u16string* id)
{
    DWORD unused = 0;
    LPWSTR text = nullptr;
    if (endpoint->GetId(&unused, &text) != S_OK) {
        if (text) CoTaskMemFree(text);
        return false;
    }
    *id = TakeTaskString(text);
    return true;
}

// The id of the card an endpoint belongs to, through the walk's wrapper.
bool CardIdOf(CKIVAEndpoint& walk, IKVEndpoint* endpoint, std::u16string* id)
{
    LPWSTR text = nullptr;
    const HRESULT hr = walk.GetBoundDeviceId(endpoint, &text);
    if (FAILED(hr) || !text) {
        if (text) CoTaskMemFree(text);
        return false;
    }
    *id = TakeTaskString(text);
    return true;
}

// The name may fill its array without a terminator, so its length is bounded first and passed
// explicitly. A failed conversion gives an empty string.
std::u16string AnsiName(const KivaDeviceInfo& info)
{
    const size_t length = strnlen(info.name, sizeof info.name);
    WCHAR converted[kNameChars + 1] = {};
    const int written = MultiByteToWideChar(CP_ACP, 0, info.name, static_cast<int>(length), converted, kNameChars);
    return std::u16string(converted, written > 0 ? static_cast<size_t>(written) : 0);
}

// A feature whose information cannot be read counts as 0 and so sorts to the front.
DWORD SortValue(IUnknown* feature)
{
    FeatureInfo info{};
    if (FAILED(CallMethod(feature, 3, &info))) return 0;
    return info.Order;
}

} // namespace

CStudioDevice::~CStudioDevice() { Release(); }

// Gives up the lists' memory as well as their references. Open calls this before it fills
// anything, because LoadFeatures appends to the lists without emptying them.
int CStudioDevice::Release()
{
    for (auto* list : {&m_general, &m_flag2, &m_flag1, &m_flag4, &m_slots}) {
        list->clear();
        list->shrink_to_fit();
    }
    m_effectTypes.clear();
    m_effectTypes.shrink_to_fit();
    m_item.Reset();
    m_device.Reset();
    m_endpoint.Reset();
    m_featureList.Detach();
    m_items.clear();
    m_endpointId.clear();
    m_boundDeviceId.clear();
    return 1;
}

HRESULT CStudioDevice::Open(const KVMODECREATEW* record)
{
    if (!record) return E_FAIL;
    Release();
    // A null id becomes an empty string, which lets the walk below fall back to the first readable
    // endpoint.
    const std::u16string wanted = record->pszDeviceId ? std::u16string(record->pszDeviceId) : std::u16string();

    // Endpoint pass: the wanted id in any case, else the first endpoint whose id could be read.
    CKIVAEndpoint walk(EndpointBuild::Studio);
    if (walk.Init()) {
        ComRef<IKVEndpoint> first;
        ComRef<IKVEndpoint> endpoint;
        for (BOOL more = walk.GetFirstDevice(endpoint.Out()); more; more = walk.GetNextDevice(endpoint.Out())) {
            LPWSTR text = nullptr;
            if (!walk.GetDeviceId(endpoint.Get(), &text)) continue;
            if (WideEqualNoCase(TakeTaskString(text), wanted)) {
                std::u16string bound;
                // The card's id is remembered only for an endpoint that matched the wanted id.
                // After a fallback to the first endpoint it stays empty, and RebindEndpoint then
                // answers FALSE.
                if (CardIdOf(walk, endpoint.Get(), &bound)) m_boundDeviceId = bound;
                m_endpoint = std::move(endpoint);
                break;
            }
            if (!first) first = std::move(endpoint);
        }
        // Reached with m_endpoint empty only when the walk ended without a match.
        if (!m_endpoint && first) m_endpoint = std::move(first);
    }
    walk.Detach();

    // Device pass: a name match, else the last preferred device, else the last readable one.
    if (!m_endpoint) {
        ComRef<IKVDeviceEnum> server;
        const HRESULT created = CoCreateInstance(CLSID_KIVAServer, nullptr, CLSCTX_INPROC_SERVER, IID_IKVDeviceEnum,
                                                 server.OutVoid());
        // The server's own error is returned here; the later failures of Open are all reported as
        // E_FAIL.
        if (FAILED(created)) return created;
        const std::u16string name(record->szDevice, WideLength(record->szDevice, std::size(record->szDevice)));
        // Both are overwritten as the walk goes on, so the last candidate counts. With devices A
        // and B of bus type 1 and C of another type, and no name match, B is taken; without A and
        // B it would be C.
        ComRef<IKVApi> readable, preferred;
        server->IsEmpty();
        while (SUCCEEDED(server->Next())) {
            ComRef<IKVApi> device;
            if (SUCCEEDED(server->GetCurrent(device.Out())) && device) {
                KivaDeviceInfo info{};
                if (GetKivaDeviceInfo(device.Get(), &info)) {
                    // The ComRef built from a raw pointer takes over a reference instead of adding
                    // one, so one is added for it. The device variable keeps its own, which may be
                    // moved on below.
                    device->AddRef();
                    readable = ComRef<IKVApi>(device.Get());
                    if (WideEqualNoCase(AnsiName(info), name)) {
                        m_device = std::move(device);
                        break;
                    }
                    KivaBusInfo bus{};
                    bus.Size = sizeof bus;
                    if (SUCCEEDED(device->GetBusInfo(&bus)) && bus.Type == 1) preferred = std::move(device);
                }
            }
            server->IsAtEnd();
        }
        if (!m_device) m_device = preferred ? std::move(preferred) : std::move(readable);
    }

    // One of the two is enough; LoadFeatures passes both on and the feature list works from the
    // one that is set.
    if (!m_device && !m_endpoint) return E_FAIL;
    return LoadFeatures() ? S_OK : E_FAIL;
}

BOOL CStudioDevice::LoadFeatures()
{
    m_featureList.Detach();
    if (!m_featureList.Init(m_device.Get(), m_endpoint.Get())) return FALSE;
    // A failed or empty GetFeatureAt ends the list, while a feature whose flags or type cannot be
    // read is only passed over.
    for (UINT index = 0;; ++index) {
        IKVFeatureList* list = m_featureList.List();
        if (!list) return FALSE;
        ComRef<IUnknown> feature;
        if (FAILED(list->GetFeatureAt(index, feature.Out())) || !feature) break;
        DWORD flags = 0, type = 0;
        if (FAILED(CallMethod(feature.Get(), 5, &flags)) || FAILED(CallMethod(feature.Get(), 4, &type))) continue;
        FeatureInfo info{};
        CallMethod(feature.Get(), 3, &info);
        // The order of the tests decides, and a feature lands in one list at most: flags 0x3 go to
        // m_flag2, flags 0x5 to m_flag4. The type is looked at only when none of the three bits is
        // set, and the dropped types are then released at the end of the turn.
        if (flags & 0x2) m_flag2.push_back(std::move(feature));
        else if (flags & 0x4) m_flag4.push_back(std::move(feature));
        else if (flags & 0x1) m_flag1.push_back(std::move(feature));
        else if (type == KIVA_FEATURE_WAVE) m_flag1.push_back(std::move(feature));
        else if (type == 22) m_slots.push_back(std::move(feature));
        else if (!IsDroppedType(type)) m_general.push_back(std::move(feature));
    }
    // The result is not needed: without an item list the device still opens, only with nothing to
    // select.
    LoadIndexList(m_featureList.List());
    SortTypeList(m_slots);
    return TRUE;
}

// Takes the first item whose state is 0 as m_item and gathers its values. When the list ends
// without such an item the answer is TRUE with m_item and m_items both empty.
BOOL CStudioDevice::LoadIndexList(IKVFeatureList* list)
{
    ComRef<IUnknown> object;
    if (!list || FAILED(list->GetItemList(object.Out())) || !object) return FALSE;
    auto* items = reinterpret_cast<IKVItemList*>(object.Get());
    m_items.clear();
    m_item.Reset();
    UINT index = 0;
    for (;; ++index) {
        ComRef<IUnknown> candidate;
        if (FAILED(items->GetItem(index, candidate.Out())) || !candidate) return TRUE;
        auto* item = reinterpret_cast<IKVItem*>(candidate.Get());
        // Preset to 1, so an item that reports success without writing a state is not mistaken for
        // the wanted one.
        DWORD state = 1;
        if (SUCCEEDED(item->GetState(&state)) && state == 0) {
            // Detach hands over the reference the candidate held, so the count stays right without
            // an AddRef.
            m_item = ComRef<IKVItem>(reinterpret_cast<IKVItem*>(candidate.Detach()));
            break;
        }
    }
    items->Activate(index);
    DWORD value = 0;
    // Left-out entries close up: values 5, kNoItem, 7 give the list 5, 7. An index used by
    // GetSelectedIndex and SelectIndex is a position in this shortened list, not the item's own.
    for (UINT j = 0; SUCCEEDED(m_item->ValueAt(j, &value)); ++j)
        if (value != kNoItem) m_items.push_back(value);
    return TRUE;
}

// A bubble sort by Order, lowest first: 30, 10, 20 becomes 10, 30, 20 and then 10, 20, 30 within
// the first pass. Only a strictly smaller value is swapped, so equal ones keep their order. The
// values are fetched from the features again at each comparison.
void CStudioDevice::SortTypeList(std::vector<ComRef<IUnknown>>& list) const
{
    if (!m_device && !m_endpoint) return;
    const size_t n = list.size();
    for (size_t pass = 1; pass < n; ++pass)
        for (size_t j = 1; j <= n - pass; ++j)
            if (SortValue(list[j].Get()) < SortValue(list[j - 1].Get())) std::swap(list[j], list[j - 1]);
}

// The guid is zeroed first, so without an endpoint the caller gets an all-zero one. The pointer
// itself must not be null.
GUID* CStudioDevice::GetEndpointGuid(GUID* guid) const
{
    *guid = GUID{};
    if (m_endpoint) m_endpoint->GetType(guid);
    return guid;
}

// The id is read once and kept. A failed read leaves the stored string empty, so the next call
// tries again.
std::u16string CStudioDevice::GetEndpointId()
{
    if (!m_endpoint) return {};
    if (m_endpointId.empty()) EndpointId(m_endpoint.Get(), &m_endpointId);
    return m_endpointId;
}

std::u16string CStudioDevice::GetIdOrName()
{
    if (m_endpoint) return GetEndpointId();
    KivaDeviceInfo info{};
    if (!m_device || !GetKivaDeviceInfo(m_device.Get(), &info)) return {};
    return AnsiName(info);
}

// Walks the endpoints afresh and takes the first one whose card id equals the id remembered by
// Open; unlike the search there, this comparison respects case.
BOOL CStudioDevice::RebindEndpoint()
{
    if (m_boundDeviceId.empty()) return FALSE;
    ComRef<IKVEndpoint> match;
    CKIVAEndpoint walk(EndpointBuild::Studio);
    if (walk.Init()) {
        ComRef<IKVEndpoint> endpoint;
        for (BOOL more = walk.GetFirstDevice(endpoint.Out()); more; more = walk.GetNextDevice(endpoint.Out())) {
            std::u16string id;
            if (CardIdOf(walk, endpoint.Get(), &id) && id == m_boundDeviceId) {
                match = std::move(endpoint);
                break;
            }
        }
    }
    walk.Detach();
    m_endpoint = std::move(match);
    return TRUE;
}

// The current value is fetched from the item before it is looked up, so a change made elsewhere is
// seen. When the value is not in the list the answer is FALSE and the index is 0.
BOOL CStudioDevice::GetSelectedIndex(int* index)
{
    *index = 0;
    if (m_item) m_item->GetCurrent(&m_currentItem);
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i] == m_currentItem) {
            *index = static_cast<int>(i);
            return TRUE;
        }
    }
    return FALSE;
}

// With values 5 and 7, index 1 stores 7 and sets it. An index outside the list keeps the stored
// value and sets that one again; the result is 1 in both cases.
int CStudioDevice::SelectIndex(int index)
{
    if (index >= 0 && static_cast<size_t>(index) < m_items.size()) m_currentItem = m_items[index];
    if (m_item) m_item->SetCurrent(m_currentItem);
    return 1;
}

BOOL CStudioDevice::GetCurrentItem(DWORD* value)
{
    if (!m_item) return FALSE;
    return SUCCEEDED(m_item->GetCurrent(value)) ? TRUE : FALSE;
}

// Takes a value of the item, not a position in m_items. m_currentItem is not updated here;
// GetSelectedIndex reads the value back from the item before it uses it.
BOOL CStudioDevice::SetCurrentItem(DWORD value)
{
    if (!m_item) return FALSE;
    return SUCCEEDED(m_item->SetCurrent(value)) ? TRUE : FALSE;
}

// Appends to m_effectTypes, so it is meant to run while that list is empty, as GetEffectTypes
// makes sure.
BOOL CStudioDevice::LoadEffectTypes()
{
    CKIVAFeatureList features;
    if (!features.Init(m_device.Get(), m_endpoint.Get()) || !features.List()) return FALSE;
    ComRef<IUnknown> enumerator;
    if (FAILED(enumerator.Received(features.List()->GetEffectTypes(enumerator.Out()))) || !enumerator) return FALSE;
    GUID previous = GUID_NULL;
    for (UINT index = 0;; ++index) {
        auto record = std::make_unique<EffectTypeInfo>();
        if (FAILED(CallMethod(enumerator.Get(), 4, index, record.get()))) break;
        // Only neighbours are compared: the ids A, A, B, A are kept as A, B, A. Because previous
        // starts as GUID_NULL, a leading record with a null id is passed over too.
        if (record->Id == previous) continue;
        previous = record->Id;
        m_effectTypes.push_back(std::move(record));
    }
    return TRUE;
}

// Offers the effect types the source accepts. A type must have a known name code, and the source
// itself is asked through its method 13 about each type that is left.
BOOL CStudioDevice::GetEffectTypes(std::vector<EffectTypeEntry>* list, IUnknown* source, DWORD mask)
{
    if (!list || !source) return FALSE;
    list->clear();
    if (m_effectTypes.empty()) LoadEffectTypes();
    for (const auto& record : m_effectTypes) {
        // Every bit of the mask must be set: with mask 0x6, flags 0x2 are passed over and 0x7 are
        // kept. A mask of 0 lets all records through.
        if ((record->Flags & mask) != mask) continue;
        const int code = EffectTypeCodeOfName(record->TypeName, std::size(record->TypeName));
        if (code == 0) continue;
        DWORD accepted = 0;
        const HRESULT hr = CallMethod(source, 13, 0u, record->Id, &accepted);
        // Denied access ends the whole request, whereas E_FAIL drops just this type. Entries added
        // before the denial remain in the list.
        if (hr == E_ACCESSDENIED) return FALSE;
        if (!accepted || hr == E_FAIL) continue;
        list->push_back({record->Id, EffectTypeDisplayString(code),
                         std::u16string(record->TypeName, WideLength(record->TypeName, std::size(record->TypeName))),
                         record->Flags});
    }
    // Bubble sort by display name, ordinal: equal names keep their order.
    const size_t n = list->size();
    for (size_t pass = 1; pass < n; ++pass)
        for (size_t i = 1; i <= n - pass; ++i)
            if ((*list)[i].DisplayName < (*list)[i - 1].DisplayName) std::swap((*list)[i], (*list)[i - 1]);
    return TRUE;
}

// Slots are matched by their Order value rather than by pointer, so another object for the same
// slot is found as well. The index refers to m_slots as sorted by LoadFeatures.
int CStudioDevice::FindEffectSlotIndex(IUnknown* slot) const
{
    if (!slot) return -1;
    FeatureInfo wanted{};
    if (FAILED(CallMethod(slot, 3, &wanted))) return -1;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        FeatureInfo info{};
        if (SUCCEEDED(CallMethod(m_slots[i].Get(), 3, &info)) && info.Order == wanted.Order) return static_cast<int>(i);
    }
    return -1;
}

// The answer 0 can mean the state 0 as well as a device without the feature or a failed read.
DWORD CStudioDevice::GetBitAccurate()
{
    CKIVABitAccurate feature;
    DWORD state = 0;
    if (!feature.Init(m_device.Get(), m_endpoint.Get()) || !feature.GetState(&state)) return 0;
    return state;
}

BOOL CStudioDevice::SetBitAccurate(BOOL on)
{
    CKIVABitAccurate feature;
    if (!feature.Init(m_device.Get(), m_endpoint.Get())) return FALSE;
    // The switch's own result: a refused change is not reported as made.
    return on ? feature.TurnOn() : feature.TurnOff();
}

// TRUE tells that the device has the feature; a null state pointer is allowed for asking just
// that. The state is zeroed before anything can fail.
BOOL CStudioDevice::GetToggleState(DWORD* state)
{
    if (state) *state = 0;
    CKIVAToggle feature;
    if (!feature.Init(m_device.Get(), m_endpoint.Get())) return FALSE;
    if (state) feature.GetState(state);
    return TRUE;
}

BOOL CStudioDevice::SetToggle(BOOL on)
{
    CKIVAToggle feature;
    if (!feature.Init(m_device.Get(), m_endpoint.Get())) return FALSE;
    // The switch's own result, as for the bit-accurate output.
    return on ? feature.TurnOn() : feature.TurnOff();
}

// The search runs from the features to the text: the result is the first feature whose name occurs
// inside the text, case respected. For the text "Front SPDIF Out" a feature named "SPDIF" matches.
// A feature without a readable name is passed over, and the walk ends at the first index that
// gives no object.
ComRef<IUnknown> CStudioDevice::FindFeatureByName(const std::u16string& text)
{
    CKIVASpdif spdif;
    if (!spdif.Init(m_device.Get(), m_endpoint.Get())) return {};
    for (UINT index = 0;; ++index) {
        ComRef<IUnknown> object;
        if (FAILED(object.Received(spdif.CallFeature(4, index, object.Out()))) || !object) return {};
        char name[128] = {};
        if (FAILED(CallMethod(object.Get(), 10, name))) continue;
        const size_t length = strnlen(name, sizeof name);
        // An empty name would be found in every text.
        if (length == 0) continue;
        WCHAR wide[sizeof name + 1] = {};
        const int written = MultiByteToWideChar(CP_ACP, 0, name, static_cast<int>(length), wide, sizeof name);
        if (written <= 0) continue;
        if (text.find(std::u16string_view(wide, static_cast<size_t>(written))) != std::u16string::npos) return object;
    }
}

// Drops everything up to the first backslash, because the readers below open the key under
// HKEY_LOCAL_MACHINE, and adds a closing one. For "ROOT\A\B", 8 characters long, the key starts at
// offset 5, so 3 characters are converted and the result is "A\B\". A path without a backslash, or
// with nothing after it, gives an empty string.
std::u16string CStudioDevice::MixerKey()
{
    CKIVAMixerRegPath path;
    if (!path.Init(m_device.Get(), m_endpoint.Get())) return {};
    char buffer[kRegistryChars] = {};
    UINT needed = 0;
    if (FAILED(path.GetPath(buffer, sizeof buffer, &needed))) return {};
    const size_t length = strnlen(buffer, sizeof buffer);
    const char* slash = static_cast<const char*>(std::memchr(buffer, '\\', length));
    if (!slash) return {};
    const char* key = slash + 1;
    const size_t keyLength = length - static_cast<size_t>(key - buffer);
    WCHAR wide[kRegistryChars + 1] = {};
    const int written = MultiByteToWideChar(CP_ACP, 0, key, static_cast<int>(keyLength), wide, kRegistryChars);
    if (written <= 0) return {};
    return std::u16string(wide, static_cast<size_t>(written)) + u"\\";
}

std::u16string CStudioDevice::ReadMixerRegString(const std::u16string& valueName)
{
    if (valueName.empty()) return {};
    const std::u16string key = MixerKey();
    if (key.empty()) return {};
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return {};
    WCHAR value[kRegistryChars] = {};
    // Counted in bytes, and changed by the query to the size of the data. A value too long for the
    // buffer makes the query fail, which gives an empty result.
    DWORD size = sizeof value;
    DWORD type = 0;
    std::u16string result;
    if (RegQueryValueExW(handle, valueName.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(value), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ)
        result.assign(value, WideLength(value, std::min<size_t>(size / sizeof(WCHAR), kRegistryChars)));
    RegCloseKey(handle);
    return result;
}

// The reverse of ReadMixerRegString: looks for a string value with the given data, in any case,
// and returns the value's name. With several matches the first one listed is taken.
std::u16string CStudioDevice::ReadMixerRegList(const std::u16string& data)
{
    if (data.empty()) return {};
    const std::u16string key = MixerKey();
    if (key.empty()) return {};
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return {};
    std::u16string result;
    for (DWORD index = 0;; ++index) {
        WCHAR name[kRegistryChars] = {};
        WCHAR value[kRegistryChars] = {};
        // Both sizes are set again on each turn, because RegEnumValueW replaces them with the
        // lengths of the entry it has just read.
        DWORD nameChars = kRegistryChars;
        DWORD size = sizeof value;
        DWORD type = 0;
        if (RegEnumValueW(handle, index, name, &nameChars, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size) !=
            ERROR_SUCCESS)
            break;
        if (type != REG_SZ) continue;
        const std::u16string text(value, WideLength(value, std::min<size_t>(size / sizeof(WCHAR), kRegistryChars)));
        if (WideEqualNoCase(text, data)) {
            result.assign(name, WideLength(name, std::min<size_t>(nameChars, kRegistryChars)));
            break;
        }
    }
    RegCloseKey(handle);
    return result;
}

// Asks the mixer access interface for a line's level. With translate set, the name is first looked
// up as a registry value and its data is used as the line's name; a name that is not found there
// is passed on as an empty string.
BOOL CStudioDevice::CallMixerAccess(DWORD a, const std::u16string& name, float* value, BOOL translate)
{
    if (!m_device && !m_endpoint) return FALSE;
    ComRef<IKVMixerAccess> access;
    if (m_endpoint) {
        // An endpoint does not hand out the interface itself here; it comes from the endpoint's
        // adapter, while a server device is asked directly.
        ComRef<IKVAdapter> owner;
        if (FAILED(owner.Received(m_endpoint->GetAdapter(owner.Out()))) || !owner) return FALSE;
        if (FAILED(access.Received(owner->GetFeature(IID_IKVMixerAccess, access.OutVoid())))) return FALSE;
    } else if (FAILED(access.Received(m_device->GetFeature(IID_IKVMixerAccess, access.OutVoid())))) {
        return FALSE;
    }
    if (!access) return FALSE;
    const std::u16string line = translate ? ReadMixerRegString(name) : name;
    // The server takes the line's name in the ANSI code page.
    char ansi[kRegistryChars * 2] = {};
    if (!line.empty() &&
        WideCharToMultiByte(CP_ACP, 0, line.c_str(), -1, ansi, static_cast<int>(sizeof ansi), nullptr, nullptr) <= 0)
        return FALSE;
    return SUCCEEDED(access->GetLineLevel(a, ansi, value)) ? TRUE : FALSE;
}
