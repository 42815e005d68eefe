/*
 * Collects the render endpoints of one audio adapter and answers questions about them by index,
 * node type or kind. OpenDevice fills the record list and CloseDevice empties it; the lookups by
 * index and FindEndpointByType read only that list, so they find nothing while it is empty. Init
 * caches three flags for GetEndpointByKind, and its speaker lookup needs the records to be filled
 * by the time the base's Init returns. An endpoint is tied to its core-audio device through the id
 * string both share.
 */
#include "console/framework/console_adapter_mgr.h"

#include <memory>

#include "console/framework/device_utilities.h"
#include "console/framework/mm_device.h"
#include "console/framework/part_role.h"
#include "console/framework/topology_endpoint.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"
#include "platform/ks/ks_guids.h"

// The caller owns the returned reference; null when the enumerator cannot be created.
IKVEndpointEnum* NewEndpointEnum()
{
    IKVEndpointEnum* enumerator = nullptr;
    if (FAILED(CoCreateInstance(CLSID_KIVAEndpointEnum, nullptr, CLSCTX_INPROC_SERVER, IID_IKVEndpointEnum,
                                reinterpret_cast<void**>(&enumerator))))
        return nullptr;
    return enumerator;
}

// The caller frees the string with CoTaskMemFree. A null endpoint is accepted and gives null,
// which lets callers pass the result of GetEndpoint unchecked.
LPWSTR CoreAudioId(IKVEndpoint* endpoint)
{
    DWORD unused = 0;
    LPWSTR id = nullptr;
    if (!endpoint || FAILED(endpoint->GetId(&unused, &id))) return nullptr;
    return id;
}

namespace {

constexpr DWORD kActiveOrUnplugged = DEVICE_STATE_ACTIVE | DEVICE_STATE_UNPLUGGED;

// The endpoint's core-audio device, opened through a list of the flow and state mask.
IMMDevice* CoreAudioDevice(IKVEndpoint* endpoint, EDataFlow flow, DWORD mask)
{
    LPWSTR id = CoreAudioId(endpoint);
    if (!id) return nullptr;
    CMMDevice list(flow, mask);
    IMMDevice* device = list.GetDevice(id);
    CoTaskMemFree(id);
    return device;
}

}  // namespace

// The buffer must hold 260 characters; it is written only when the result is TRUE.
BOOL GetEndpointAdapterId(IKVEndpoint* endpoint, WCHAR* adapterId)
{
    ComRef<IKVAdapter> adapter;
    if (!endpoint || FAILED(adapter.Received(endpoint->GetAdapter(adapter.Out()))) || !adapter) return FALSE;
    DWORD request = 0;
    LPWSTR id = nullptr;
    if (FAILED(adapter->GetId(&request, &id)) || !id) return FALSE;
    WideCopyBounded(adapterId, 260, id);  // cut to 259 characters
    CoTaskMemFree(id);
    return TRUE;
}

CConsoleAdapterMgr::~CConsoleAdapterMgr()
{
    Term();
    ReleaseEndpoints();
}

BOOL CConsoleAdapterMgr::Init(const WCHAR* deviceId, UINT length)
{
    if (!CConsoleMgrBase::Init(deviceId, length)) return FALSE;
    flaggedEndpoint_ = FindFlaggedEndpoint(deviceId);
    if (IKVEndpoint* speaker = FindEndpointByType(KSNODETYPE_SPEAKER)) {
        mixerTopology_ = EnumEndpointParts(speaker, eRender);
        digitalGainPart_ = FindDigitalGainPart(speaker);
    }
    instanceId_[0] = 0;
    // The first record stands for the whole adapter here. Without records GetEndpoint gives null,
    // no device is opened and the instance id stays empty.
    if (const ComRef<IMMDevice> device{CoreAudioDevice(GetEndpoint(0), eRender, kActiveOrUnplugged)})
        MMGetDeviceInstanceId(device.Get(), instanceId_, 260);
    return TRUE;
}

// The flag may sit on a sibling of the named device: the device only supplies an instance id, and
// any active or unplugged render device with the same instance id and the property set makes the
// result TRUE.
BOOL CConsoleAdapterMgr::FindFlaggedEndpoint(const WCHAR* deviceId)
{
    CMMDevice list(eRender, kActiveOrUnplugged);
    ComRef<IMMDevice> named(deviceId ? list.GetDevice(deviceId) : list.GetDefaultEndpoint(eConsole));
    // The multimedia default is tried only when no id was given; an id that is not found ends in
    // FALSE instead of falling back to another device.
    if (!named && !deviceId) named = ComRef<IMMDevice>(list.GetDefaultEndpoint(eMultimedia));
    if (!named) return FALSE;
    WCHAR instance[260] = {};
    if (!MMGetDeviceInstanceId(named.Get(), instance, 260)) return FALSE;
    for (UINT i = 0, count = list.GetCount(); i < count; ++i) {
        const ComRef<IMMDevice> device(list.Item(i));
        if (!device) continue;
        WCHAR other[260] = {};
        BOOL flag = FALSE;
        if (MMGetDeviceInstanceId(device.Get(), other, 260) && WideEqualNoCase(other, instance) &&
            MMGetBoolProperty(device.Get(), PKEY_Endpoint_JackKnob, &flag) && flag)
            return TRUE;
    }
    return FALSE;
}

BOOL CConsoleAdapterMgr::FindDigitalGainPart(IKVEndpoint* speaker)
{
    // Only the part's existence matters; the pointer owns it and frees it on return.
    std::unique_ptr<CTopologyPart> part(FindRolePart(speaker, kActiveOrUnplugged, {u"Digital IO"}));
    return part != nullptr;
}

BOOL CConsoleAdapterMgr::ReopenDevice()
{
    // Closing comes first because OpenDevice refuses to run while records are left.
    CloseDevice();
    return OpenDevice(nullptr);
}

BOOL CConsoleAdapterMgr::GetEndpointId(UINT index, WCHAR* buffer, UINT size, UINT)
{
    if (index >= records_.size() || !buffer) return 0;
    // One unit, characters, and never past the caller's buffer; no size to copy into is no success.
    return GetComObjectIdString(records_[index].endpoint.Get(), buffer, size);
}

BOOL CConsoleAdapterMgr::GetEndpointGuid(UINT index, GUID* out)
{
    return GetEndpointGuidOf(index < records_.size() ? records_[index].endpoint.Get() : nullptr, out);
}

// Returns a flag cached by Init, not an endpoint, so a later change of the devices does not show
// here.
BOOL CConsoleAdapterMgr::GetEndpointByKind(UINT kind)
{
    switch (kind) {
    case 2: return mixerTopology_;
    case 3: return digitalGainPart_;
    case 10: return flaggedEndpoint_;
    default: return 0;
    }
}

// The result is borrowed from its record and must not be released by the caller. An active
// endpoint wins over an earlier one that is not: with an unplugged speaker at 0 and an active one
// at 1, the first pass returns 1. The second pass takes a match in whatever state.
IKVEndpoint* CConsoleAdapterMgr::FindEndpointByType(GUID nodeType)
{
    if (records_.empty()) return nullptr;
    GUID type;
    if (records_.size() >= 2)
        for (const EndpointRecord& r : records_)
            if (r.state == DEVICE_STATE_ACTIVE && ComGetTypeGuid(r.endpoint.Get(), &type) && type == nodeType) return r.endpoint.Get();
    for (const EndpointRecord& r : records_)
        if (ComGetTypeGuid(r.endpoint.Get(), &type) && type == nodeType) return r.endpoint.Get();
    return nullptr;
}

IKVEndpoint* CConsoleAdapterMgr::GetEndpoint(UINT index) { return index < records_.size() ? records_[index].endpoint.Get() : nullptr; }

DWORD CConsoleAdapterMgr::GetEndpointState(UINT index) const { return index < records_.size() ? records_[index].state : 0; }

// Asks a fresh enumerator instead of the records, so it also reaches endpoints of other data flows
// on the same adapter. The caller owns the returned reference.
IKVEndpoint* CConsoleAdapterMgr::OpenEndpointByType(GUID nodeType, UINT dataFlow)
{
    const ComRef<IKVEndpointEnum> enumerator(NewEndpointEnum());
    if (!enumerator) return nullptr;
    ComRef<IKVEndpoint> endpoint;
    for (UINT i = 0; SUCCEEDED(endpoint.Received(enumerator->GetEndpoint(i, dataFlow, kActiveOrUnplugged, endpoint.Out()))) && endpoint;
         ++i) {
        WCHAR adapter[260];
        GUID type;
        if (GetEndpointAdapterId(endpoint.Get(), adapter) && WideEqualNoCase(adapter, adapterId_) &&
            ComGetTypeGuid(endpoint.Get(), &type) && type == nodeType)
            return endpoint.Detach();
    }
    return nullptr;
}

BOOL CConsoleAdapterMgr::GetEndpointGuidOf(IKVEndpoint* endpoint, GUID* out)
{
    if (!endpoint) return 0;
    const ComRef<IMMDevice> device(CoreAudioDevice(endpoint, eRender, DEVICE_STATE_ACTIVE));
    if (!device) return 0;
    // The GUID is written before the state is checked, so a result of 0 does not mean that out is
    // untouched.
    return MMGetEndpointGuid(device.Get(), out) ? MMIsActive(device.Get()) : 0;
}

BOOL CConsoleAdapterMgr::EnumEndpointParts(IKVEndpoint* endpoint, UINT dataFlow)
{
    ComRef<IMMDevice> device(CoreAudioDevice(endpoint, static_cast<EDataFlow>(dataFlow), kActiveOrUnplugged));
    if (!device) return 0;
    CTopologyEndpoint walk;
    walk.Reset();
    walk.Rebuild(device.Get(), static_cast<EDataFlow>(dataFlow), FALSE);
    MMGetDeviceId(device.Get(), walk.endpointId, 260);
    MMGetFriendlyName(device.Get(), walk.friendlyName, 260);
    MMGetDeviceDesc(device.Get(), walk.deviceDesc, 260);
    walk.PropagateName();
    device.Reset();
    // Only the first path is searched; a topology without paths gives 0.
    const CTopologyPath* first = walk.paths.GetAt(0);
    if (!first) return 0;
    return FindPartBySubType(first, KSNODETYPE_MUX) || FindPartBySubType(first, KSNODETYPE_SUM);
}

// Works in two passes: the first finds the endpoint with the given id and stores its adapter id,
// the second records each render endpoint on that adapter. If the endpoints lie on adapters A, B,
// A and the id names the first, records 0 and 1 are the first and third endpoints. Without a match
// the list stays empty, yet the base's OpenDevice still runs.
BOOL CConsoleAdapterMgr::OpenDevice(const WCHAR* deviceId)
{
    if (!records_.empty()) return FALSE;
    ComRef<IKVEndpointEnum> enumerator(NewEndpointEnum());
    if (!enumerator) return FALSE;
    bool matched = deviceId == nullptr;  // a reopen keeps the stored adapter id
    ComRef<IKVEndpoint> endpoint;
    if (deviceId) {
        for (UINT i = 0; SUCCEEDED(endpoint.Received(enumerator->GetEndpoint(i, eRender, kActiveOrUnplugged, endpoint.Out()))) && endpoint;
             ++i) {
            LPWSTR id = CoreAudioId(endpoint.Get());
            const bool same = id && WideEqualNoCase(id, deviceId);
            CoTaskMemFree(id);
            if (same) matched = GetEndpointAdapterId(endpoint.Get(), adapterId_);
            endpoint.Reset();
            // The string is already freed; the pointer is only tested for null. An endpoint
            // without an id ends the search as well, with matched still false.
            if (!id || same) break;
        }
    }
    if (matched) {
        CMMDevice list(eRender, kActiveOrUnplugged);
        for (UINT i = 0; SUCCEEDED(endpoint.Received(enumerator->GetEndpoint(i, eRender, kActiveOrUnplugged, endpoint.Out()))) && endpoint;
             ++i) {
            WCHAR adapter[260];
            if (GetEndpointAdapterId(endpoint.Get(), adapter) && WideEqualNoCase(adapter, adapterId_)) {
                // The state 9 remains when the device is not found. It differs from
                // DEVICE_STATE_ACTIVE, so the active pass of FindEndpointByType skips such a
                // record.
                EndpointRecord record{endpoint, 9};
                if (LPWSTR id = CoreAudioId(endpoint.Get())) {
                    if (const ComRef<IMMDevice> device{list.GetDevice(id)}) device->GetState(&record.state);
                    CoTaskMemFree(id);
                }
                records_.push_back(std::move(record));
            }
            endpoint.Reset();
        }
    }
    enumerator.Reset();
    return CConsoleMgrBase::OpenDevice(deviceId);
}

// The stored adapter id survives closing, which is what ReopenDevice relies on.
BOOL CConsoleAdapterMgr::CloseDevice()
{
    ReleaseEndpoints();
    return 1;
}

void CConsoleAdapterMgr::ReleaseEndpoints()
{
    records_.clear();
}

BOOL CConsoleAdapterMgr::ReadConfig()
{
    CountFlaggedEntriesOfParent(GetEndpoint(0), &modeCount_);
    return CConsoleMgrBase::ReadConfig();
}
