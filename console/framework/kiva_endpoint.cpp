/*
 * Finds render endpoints by index, holds a selected one together with its card's device object,
 * and reads state and events through that pair. Init supplies the enumerator for the walk,
 * SelectEndpoint stores the endpoint, and BindDevice fetches the card that Advise then uses as its
 * notification source. The build chosen at construction decides whether a binding is refreshed on
 * every use and whether the saved callback moves along with it. Many calls go through BindDevice,
 * so even asking for an id or a state can replace the device and renew the registration.
 */
#include "console/framework/kiva_endpoint.h"

#include <string>

#include "platform/com/com_runtime.h"

namespace {

constexpr UINT kEndpointRender = 0;
constexpr UINT kEndpointCapture = 1;
constexpr DWORD kWalkMask = 1;
// Active or unplugged: a card's state is read from endpoints without a plug too.
constexpr DWORD kStateScanMask = 9;

// The object's state value, or its QueryInterface error when it has no state (answered: whether it has).
HRESULT EndpointStateOf(IUnknown* object, bool* answered = nullptr)
{
    ComRef<IFeatureState> state;
    const HRESULT hr = state.Received(object->QueryInterface(IID_IFeatureState, state.OutVoid()));
    if (answered) *answered = SUCCEEDED(hr) && state;
    if (FAILED(hr) || !state) return FAILED(hr) ? hr : E_NOINTERFACE;
    return state->GetState();
}

// The id of a card's device object, as a string of our own.
bool CardDeviceIdOf(IKVAdapter* device, DWORD request, std::u16string* id)
{
    // The request word arrives by value, so GetId gets the address of a local copy. The returned
    // text is freed on both paths, and the caller is left with only the string copy.
    LPWSTR text = nullptr;
    const HRESULT hr = device->GetId(&request, &text);
    if (FAILED(hr) || !text) {
        if (text) CoTaskMemFree(text);
        return false;
    }
    id->assign(text);
    CoTaskMemFree(text);
    return true;
}

} // namespace

CKIVAEndpoint::~CKIVAEndpoint() { CKIVAEndpoint::Detach(); }

BOOL CKIVAEndpoint::Init()
{
    ComRef<IKVEndpointEnum> enumerator;
    if (CoCreateInstance(CLSID_KIVAEndpointEnum, nullptr, CLSCTX_INPROC_SERVER, IID_IKVEndpointEnum,
                         enumerator.OutVoid()) != S_OK) {
        enumerator.Reset();
        return FALSE;
    }
    m_enumerator = std::move(enumerator);
    return TRUE;
}

BOOL CKIVAEndpoint::WalkTo(int index, IKVEndpoint** endpoint)
{
    if (!endpoint) return FALSE;
    *endpoint = nullptr;
    if (!m_enumerator || index < 0) return FALSE;
    const HRESULT hr = m_enumerator->GetEndpoint(static_cast<UINT>(index), kEndpointRender, kWalkMask, endpoint);
    if (hr == S_OK) return TRUE;
    // Whatever a failed call left there holds no reference.
    *endpoint = nullptr;
    return FALSE;
}

BOOL CKIVAEndpoint::GetFirstDevice(IKVEndpoint** endpoint)
{
    // GetFirstDevice has to start a walk: GetNextDevice adds one before it asks, so calling it on
    // a fresh object would request index 1 and pass over index 0.
    m_walkIndex = 0;
    return WalkTo(m_walkIndex, endpoint);
}

BOOL CKIVAEndpoint::GetNextDevice(IKVEndpoint** endpoint)
{
    ++m_walkIndex;
    return WalkTo(m_walkIndex, endpoint);
}

BOOL CKIVAEndpoint::GetDeviceId(IKVEndpoint* endpoint, LPWSTR* id)
{
    if (!id) return FALSE;
    *id = nullptr;
    if (!endpoint) return FALSE;
    DWORD unused = 0;
    if (endpoint->GetId(&unused, id) == S_OK) return TRUE;
    if (*id) CoTaskMemFree(*id);
    *id = nullptr;
    return FALSE;
}

BOOL CKIVAEndpoint::SelectEndpoint(IKVEndpoint* endpoint)
{
    if (!endpoint) return FALSE;
    if (m_endpoint) {
        // The base version is called on purpose: the override would also clear the enumerator and
        // the saved callback. With the saved cookie still set, BindDevice below advises the same
        // callback on the new endpoint's card.
        CKIVABase::Detach();
        m_endpoint.Reset();
    }
    m_endpoint = ComRef<IKVEndpoint>::Share(endpoint);
    return BindDevice(endpoint) ? TRUE : FALSE;
}

IKVAdapter* CKIVAEndpoint::BindDevice(IKVEndpoint* endpoint)
{
    if (!endpoint) return nullptr;
    // The auxiliary build returns the device it already has, whatever endpoint is passed, until
    // Detach. The other builds fetch the device anew each time.
    if (!KeepsAdvise() && m_device) return m_device.Get();
    m_device.Reset();
    // If this fails, the saved cookie and callback stay as they are, so a later successful binding
    // can still renew them.
    if (FAILED(m_device.Received(endpoint->GetAdapter(m_device.Out()))) || !m_device) {
        m_device.Reset();
        return nullptr;
    }
    if (KeepsAdvise() && m_savedCookie) {
        CKIVABase::Unadvise(m_savedCookie);
        // Cleared before Advise, which would otherwise remove the same cookie a second time. With
        // cookie 5 saved, 5 is unadvised, the field becomes 0, and Advise then stores the new
        // cookie, or 0 if it fails, which ends the renewals.
        m_savedCookie = 0;
        m_savedCookie = Advise(m_savedCallback, m_savedContext);
    }
    return m_device.Get();
}

HRESULT CKIVAEndpoint::GetBoundDeviceId(IKVEndpoint* endpoint, LPWSTR* id)
{
    if (id) *id = nullptr;
    // Binding comes before the check of id, so a null id still refreshes the device and any saved
    // registration.
    IKVAdapter* device = BindDevice(endpoint);
    if (!device || !id) return E_FAIL;
    DWORD request = m_idRequest;
    const HRESULT hr = device->GetId(&request, id);
    if (FAILED(hr)) {
        if (*id) CoTaskMemFree(*id);
        *id = nullptr;
    }
    return hr;
}

BOOL CKIVAEndpoint::CallDeviceMethod7(IKVEndpoint* endpoint, KivaBusInfo* value)
{
    IKVAdapter* device = BindDevice(endpoint);
    if (!device) return FALSE;
    return device->GetBusInfo(value) == S_OK ? TRUE : FALSE;
}

void CKIVAEndpoint::Detach()
{
    m_device.Reset();
    m_endpoint.Reset();
    m_enumerator.Reset();
    m_savedCallback = nullptr;
    m_savedContext = nullptr;
    // With the cookie at 0, a binding made after Detach does not bring the old callback back.
    m_savedCookie = 0;
    CKIVABase::Detach();
}

UINT CKIVAEndpoint::Advise(NotifyCallback callback, void* context)
{
    if (!m_device) return 0;
    if (KeepsAdvise() && m_savedCookie) Unadvise(m_savedCookie);
    if (m_pFeature != m_device.Get()) {
        // A device of another binding: its notification source is not the one kept, so the base lets go
        // of the old source with the old device (no registration of ours is left on it).
        if (KeepsAdvise() || m_entries.empty()) CKIVABase::Detach();
        if (m_pFeature) m_pFeature->Release();
        m_pFeature = m_device.Get();
        // The base gets its own reference to the device, apart from the one in m_device, so
        // resetting m_device does not take the source away from the base.
        m_pFeature->AddRef();
    }
    const UINT cookie = CKIVABase::Advise(callback, context);
    if (KeepsAdvise()) {
        m_savedCallback = callback;
        m_savedContext = context;
        m_savedCookie = cookie;
    }
    return cookie;
}

BOOL CKIVAEndpoint::Unadvise(UINT cookie)
{
    // Forgetting the cookie here keeps the next binding from reviving a registration the caller
    // has removed.
    if (KeepsAdvise() && cookie == m_savedCookie) m_savedCookie = 0;
    return CKIVABase::Unadvise(cookie);
}

HRESULT CKIVAEndpoint::GetFeatureState()
{
    return m_build == EndpointBuild::MediaCenter ? MediaCenterState() : EndpointState();
}

HRESULT CKIVAEndpoint::EndpointState()
{
    if (!m_endpoint) return E_FAIL;
    // The card's own state is read as the other builds do, and not used.
    if (IKVAdapter* device = BindDevice(m_endpoint.Get())) EndpointStateOf(device);
    return EndpointStateOf(m_endpoint.Get());
}

HRESULT CKIVAEndpoint::MediaCenterState()
{
    if (!m_endpoint) return E_FAIL;
    HRESULT result = E_FAIL;
    // The card's own state is the fallback, returned when the id can't be read, there is no
    // enumerator, or no endpoint matches.
    if (IKVAdapter* device = BindDevice(m_endpoint.Get())) result = EndpointStateOf(device);

    LPWSTR boundText = nullptr;
    if (FAILED(GetBoundDeviceId(m_endpoint.Get(), &boundText)) || !boundText) return result;
    const std::u16string bound(boundText);
    CoTaskMemFree(boundText);
    if (!m_enumerator) return result;

    // Render: the first endpoint of the card that answers its state; capture: the last endpoint of the card.
    for (const UINT flow : {kEndpointRender, kEndpointCapture}) {
        for (UINT index = 0;; ++index) {
            ComRef<IKVEndpoint> endpoint;
            // The first index that yields no endpoint ends this flow's scan, whereas an endpoint
            // whose card or id can't be read is merely skipped.
            if (FAILED(endpoint.Received(m_enumerator->GetEndpoint(index, flow, kStateScanMask, endpoint.Out())))
                || !endpoint)
                break;
            ComRef<IKVAdapter> device;
            if (FAILED(device.Received(endpoint->GetAdapter(device.Out()))) || !device) continue;
            std::u16string id;
            // Cards are compared by id text, asked with the same request word on both sides,
            // rather than by object pointer.
            if (!CardDeviceIdOf(device.Get(), m_idRequest, &id) || id != bound) continue;
            bool answered = false;
            result = EndpointStateOf(endpoint.Get(), &answered);
            // This leaves only the index loop; the capture scan still follows and can replace the
            // result. If render index 2 answers 1 and a capture endpoint of the same card answers
            // 8, the method returns 8.
            if (flow == kEndpointRender && answered) break;
        }
    }
    return result;
}

BOOL GetEndpointGuidOf(IKVEndpoint* endpoint, GUID* guid)
{
    if (!endpoint) return FALSE;
    return endpoint->GetType(guid) == S_OK ? TRUE : FALSE;
}
