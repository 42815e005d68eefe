/*
 * Keeps a list of the Windows audio endpoints for one data flow and state mask, and reads
 * properties of single endpoints. Create makes the enumerator and registers a listener, whose
 * notifications call Refresh to replace the list. Readers take their own reference under
 * m_listLock and work on it outside the lock, so a refresh on another thread cannot free it under
 * them. Devices and parts are returned as raw pointers whose reference the caller must release.
 */
#include "console/framework/mm_device.h"

#include "platform/base/wide_string.h"
#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"
#include "platform/com/guid_string.h"

// The new state is not looked at: the list is read again, and the state mask decides whether the
// device is in it.
HRESULT CMMDevice::CMMNotify::OnDeviceStateChanged(LPCWSTR, DWORD)
{
    m_owner->Refresh();
    return S_OK;
}

HRESULT CMMDevice::CMMNotify::OnDeviceAdded(LPCWSTR)
{
    m_owner->Refresh();
    return S_OK;
}

HRESULT CMMDevice::CMMNotify::OnDeviceRemoved(LPCWSTR)
{
    m_owner->Refresh();
    return S_OK;
}

// A failure in Create is not reported from here; it shows later as a count of 0 and null devices.
CMMDevice::CMMDevice(EDataFlow dataFlow, DWORD stateMask) : m_dataFlow(dataFlow), m_stateMask(stateMask) { Create(); }

CMMDevice::~CMMDevice() { Close(); }

BOOL CMMDevice::Create()
{
    // The constructor creates the list already: a second call keeps it instead of leaking the first.
    if (m_enumerator) return TRUE;
    // COM must already be initialized on the calling thread, or this fails and no list is made.
    if (SUCCEEDED(m_enumerator.Received(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                                                         IID_IMMDeviceEnumerator, m_enumerator.OutVoid()))) &&
        m_enumerator) {
        m_notify = ComRef<CMMNotify>(new CMMNotify(this));
        // Registered before the first Refresh, so a device that arrives in between is not missed.
        m_enumerator->RegisterEndpointNotificationCallback(m_notify.Get());
    }
    Refresh();
    // TRUE means that the enumerator exists, not that the list could be read.
    return m_enumerator ? TRUE : FALSE;
}

HRESULT CMMDevice::Refresh()
{
    if (!m_enumerator) return E_FAIL;
    // What a failed call left is released too.
    ComRef<IMMDeviceCollection> fresh;
    // Done before the lock is taken, so readers do not wait for the enumeration.
    const HRESULT hr = m_enumerator->EnumAudioEndpoints(m_dataFlow, m_stateMask, fresh.Out());
    ComRef<IMMDeviceCollection> old;
    {
        std::lock_guard guard(m_listLock);
        // The old list goes even when the enumeration failed: readers then find no devices rather
        // than outdated ones. It is moved out so that its release happens after the lock is given
        // up.
        old = std::move(m_list);
        if (SUCCEEDED(hr)) m_list = std::move(fresh);
    }
    old.Reset();  // a reader that took it holds its own reference
    return hr;
}

// The copy adds a reference, which keeps the collection alive for the reader after Refresh or
// Close drops the member.
ComRef<IMMDeviceCollection> CMMDevice::TakeList()
{
    std::lock_guard guard(m_listLock);
    return m_list;
}

UINT CMMDevice::GetCount()
{
    const ComRef<IMMDeviceCollection> list = TakeList();
    if (!list) return 0;
    UINT count = 0;
    if (FAILED(list->GetCount(&count))) count = 0;
    return count;
}

// The list may be replaced between GetCount and this call, so a loop over the count must expect
// null for an index that was valid a moment ago.
IMMDevice* CMMDevice::Item(UINT index)
{
    const ComRef<IMMDeviceCollection> list = TakeList();
    if (!list) return nullptr;
    IMMDevice* device = nullptr;
    if (FAILED(list->Item(index, &device))) device = nullptr;
    return device;
}

// Asks the enumerator and not the list, so an endpoint outside the data flow or state mask is
// found too.
IMMDevice* CMMDevice::GetDevice(LPCWSTR endpointId)
{
    IMMDevice* device = nullptr;
    if (!m_enumerator || FAILED(m_enumerator->GetDevice(endpointId, &device))) return nullptr;
    return device;
}

IMMDevice* CMMDevice::GetDefaultEndpoint(ERole role)
{
    IMMDevice* device = nullptr;
    if (!m_enumerator || FAILED(m_enumerator->GetDefaultAudioEndpoint(m_dataFlow, role, &device))) return nullptr;
    return device;
}

// Close releases the enumerator and this then answers FALSE, so a client must be unregistered
// before Close.
BOOL CMMDevice::RegisterNotify(IMMNotificationClient* client, BOOL registerIt)
{
    if (!m_enumerator || !client) return FALSE;
    const HRESULT hr = registerIt ? m_enumerator->RegisterEndpointNotificationCallback(client)
                                  : m_enumerator->UnregisterEndpointNotificationCallback(client);
    return SUCCEEDED(hr);
}

void CMMDevice::Close()
{
    // Unregister before dropping the list: a delivery in progress may still be refreshing it, and a list it
    // stores after ours was dropped would never be released. Unregistering waits for that delivery, so the
    // list lock is not held here.
    if (m_enumerator && m_notify) {
        m_enumerator->UnregisterEndpointNotificationCallback(m_notify.Get());
        m_notify.Reset();
    }
    ComRef<IMMDeviceCollection> old;
    {
        std::lock_guard guard(m_listLock);
        old = std::move(m_list);
    }
    old.Reset();
    m_enumerator.Reset();
}

namespace {

// Copies the text cut to size - 1 characters; nothing for a size of 0.
void CopyCut(LPWSTR buffer, UINT size, LPCWSTR text)
{
    if (buffer && size > 0) WideCopyBounded(buffer, size, text);
}

// Opens the store read-only and lets `read` judge the value. A property the device lacks comes
// back as an empty variant, which the readers reject by its type.
template <class Reader>
BOOL WithProperty(IMMDevice* device, REFPROPERTYKEY key, Reader read)
{
    if (!device) return FALSE;
    ComRef<IPropertyStore> store;
    if (FAILED(store.Received(device->OpenPropertyStore(STGM_READ, store.Out()))) || !store) return FALSE;
    PROPVARIANT value;
    PropVariantInit(&value);
    BOOL result = FALSE;
    if (SUCCEEDED(store->GetValue(key, &value))) result = read(value);
    // Frees the string the value holds, so `read` must copy whatever it wants to keep.
    PropVariantClear(&value);
    return result;
}

}  // namespace

// The size counts characters. An id that was cut to fit still answers TRUE, and a cut id no longer
// finds its device.
BOOL MMGetDeviceId(IMMDevice* device, LPWSTR buffer, UINT size)
{
    if (!device) return FALSE;
    LPWSTR id = nullptr;
    if (FAILED(device->GetId(&id))) return FALSE;
    CopyCut(buffer, size, id);
    // GetId allocates the string and leaves freeing it to the caller.
    CoTaskMemFree(id);
    return TRUE;
}

BOOL MMGetStringProperty(IMMDevice* device, REFPROPERTYKEY key, LPWSTR buffer, UINT size)
{
    return WithProperty(device, key, [&](const PROPVARIANT& value) -> BOOL {
        // Both string types are taken; another type answers FALSE and leaves the buffer alone.
        // With a null buffer the result just tells whether the text exists.
        if (value.vt == VT_LPWSTR && value.pwszVal) CopyCut(buffer, size, value.pwszVal);
        else if (value.vt == VT_BSTR && value.bstrVal) CopyCut(buffer, size, value.bstrVal);
        else return FALSE;
        return TRUE;
    });
}

BOOL MMGetBoolProperty(IMMDevice* device, REFPROPERTYKEY key, BOOL* out)
{
    return WithProperty(device, key, [&](const PROPVARIANT& value) -> BOOL {
        // A true VARIANT_BOOL is -1; the comparison below turns it into 1.
        if (value.vt != VT_BOOL || !out) return FALSE;
        *out = value.boolVal != 0;
        return TRUE;
    });
}

BOOL MMGetFriendlyName(IMMDevice* device, LPWSTR buffer, UINT size)
{
    return MMGetStringProperty(device, PKEY_Device_FriendlyName, buffer, size);
}

BOOL MMGetDeviceDesc(IMMDevice* device, LPWSTR buffer, UINT size)
{
    return MMGetStringProperty(device, PKEY_Device_DeviceDesc, buffer, size);
}

BOOL MMGetDeviceInstanceId(IMMDevice* device, LPWSTR buffer, UINT size)
{
    return MMGetStringProperty(device, PKEY_Endpoint_DeviceInstanceId, buffer, size);
}

// The property holds the GUID as text, so it is parsed after reading; text that does not parse
// gives FALSE.
BOOL MMGetEndpointGuid(IMMDevice* device, GUID* guid)
{
    WCHAR text[260] = {};
    if (!guid || !MMGetStringProperty(device, PKEY_AudioEndpoint_GUID, text, 260)) return FALSE;
    return SUCCEEDED(CLSIDFromString(text, guid));
}

BOOL MMGetFormFactor(IMMDevice* device, DWORD* formFactor)
{
    return WithProperty(device, PKEY_AudioEndpoint_FormFactor, [&](const PROPVARIANT& value) -> BOOL {
        if (value.vt != VT_UI4 || !formFactor) return FALSE;
        *formFactor = value.ulVal;
        return TRUE;
    });
}

// The data flow belongs to IMMEndpoint, not IMMDevice, hence the query on the object.
BOOL MMGetDataFlow(IUnknown* object, EDataFlow* dataFlow)
{
    if (!object || !dataFlow) return FALSE;
    ComRef<IMMEndpoint> endpoint;
    if (FAILED(endpoint.Received(object->QueryInterface(IID_IMMEndpoint, endpoint.OutVoid()))) || !endpoint)
        return FALSE;
    return SUCCEEDED(endpoint->GetDataFlow(dataFlow));
}

BOOL MMIsActive(IMMDevice* device)
{
    DWORD state = 0;
    return device && SUCCEEDED(device->GetState(&state)) && state == DEVICE_STATE_ACTIVE;
}

// Steps from the endpoint to the adapter: the endpoint's topology has a single connector, number
// 0, and ConnectedTo gives the connector facing it on the adapter's side. That connector is
// returned as a part; an unconnected endpoint gives null.
IPart* MMGetConnectedPart(IMMDevice* device)
{
    if (!device) return nullptr;
    ComRef<IDeviceTopology> topology;
    if (topology.Received(device->Activate(IID_IDeviceTopology, CLSCTX_ALL, nullptr, topology.OutVoid())) != S_OK ||
        !topology)
        return nullptr;
    UINT count = 0;
    ComRef<IConnector> own;
    if (FAILED(topology->GetConnectorCount(&count)) || FAILED(own.Received(topology->GetConnector(0, own.Out()))) ||
        !own)
        return nullptr;
    ComRef<IConnector> other;
    if (FAILED(other.Received(own->ConnectedTo(other.Out()))) || !other) return nullptr;
    ComRef<IPart> part;
    other.QueryInto(IID_IPart, part);
    // Hands the reference to the caller; otherwise the part would be released on return.
    return part.Detach();
}

BOOL MMGetConnectedPartSubType(IMMDevice* device, GUID* subType)
{
    const ComRef<IPart> part(MMGetConnectedPart(device));
    if (!part) return FALSE;
    // A null output is turned into a failure here, so GetSubType is not called with it.
    return SUCCEEDED(subType ? part->GetSubType(subType) : E_POINTER);
}
