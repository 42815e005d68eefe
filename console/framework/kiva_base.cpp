/*
 * Wraps device-control server objects so that their users can read and set values and hear events
 * without counting references. CAdvise keeps a sink for each registration on a notification
 * source. CKIVABase adds a reference to one feature, fetches its source at the first Advise and
 * converts levels to whole slider positions. The device list and device wrappers build on it with
 * further pointers of their own. A wrapper stores m_pFeature and then runs the base Init, which
 * adds the reference that Detach gives back; Detach withdraws the registrations before it releases
 * the feature.
 */
#include "console/framework/kiva_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"
#include "platform/win32/text.h"

// ---- CAdvise ----

CAdvise::~CAdvise() { UnadviseAll(); }

UINT CAdvise::AddSink(NotifyCallback callback, void* context)
{
    if (!m_pSource) return 0;
    ComRef<CNotifySink> sink(new CNotifySink(callback));
    UINT cookie = 0;
    // The local reference frees the sink when the server refuses. A cookie of 0 counts as a
    // refusal too, because callers take 0 to mean no registration.
    if (FAILED(m_pSource->Advise(context, &cookie, sink.Get())) || cookie == 0) return 0;
    m_entries.push_back(AdviseEntry{cookie, std::move(sink)});
    return cookie;
}

UINT CAdvise::AdviseEvent(UINT code, NotifyCallback callback, void* context)
{
    if (!m_pSource) return 0;
    ComRef<CNotifySink> sink(new CNotifySink(callback));
    UINT cookie = 0;
    if (FAILED(m_pSource->AdviseEvent(code, context, &cookie, sink.Get())) || cookie == 0) return 0;
    m_entries.push_back(AdviseEntry{cookie, std::move(sink)});
    return cookie;
}

BOOL CAdvise::RemoveSink(UINT cookie)
{
    if (!m_pSource || cookie == 0) return FALSE;
    // On a refusal the entry stays, so the sink lives on for a server that may still call it;
    // UnadviseAll drops it later.
    if (FAILED(m_pSource->Unadvise(cookie))) return FALSE;
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const AdviseEntry& e) { return e.cookie == cookie; });
    if (it == m_entries.end()) return FALSE;
    m_entries.erase(it);
    return TRUE;
}

int CAdvise::UnadviseAll()
{
    for (AdviseEntry& entry : m_entries) {
        // Withdrawn before the sink's reference goes; the source is released last because the
        // withdrawals need it.
        if (m_pSource) m_pSource->Unadvise(entry.cookie);
        entry.sink.Reset();
    }
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_pSource.Reset();
    return 1;
}

int CAdvise::EnableNotify(BOOL on, UINT cookie)
{
    if (!m_pSource || cookie == 0) return 0;
    if (on) m_pSource->Resume(cookie);
    else m_pSource->Suspend(cookie);
    return 0;
}

// ---- CKIVABase ----

CKIVABase::~CKIVABase() { CKIVABase::Detach(); }

void DetachAndDeleteFeature(CKIVABase* feature)
{
    if (!feature) return;
    // Called while the object is still whole, so a subclass's override runs.
    feature->Detach();
    delete feature;
}

BOOL CKIVABase::Init(IKVApi*, IKVEndpoint*)
{
    // Detach releases once, so a second Init on the same stored pointer would leave a reference
    // behind.
    if (m_pFeature) m_pFeature->AddRef();
    return TRUE;
}

void CKIVABase::Detach()
{
    UnadviseAll();
    if (m_pFeature) {
        m_pFeature->Release();
        m_pFeature = nullptr;
    }
}

UINT CKIVABase::Advise(NotifyCallback callback, void* context)
{
    if (!m_pFeature) return 0;
    // The source is fetched once and kept for later registrations; after UnadviseAll has dropped
    // it, the next Advise fetches it again.
    if (!m_pSource && FAILED(m_pSource.Received(m_pFeature->QueryInterface(IID_INotifySource, m_pSource.OutVoid())))) return 0;
    return AddSink(callback, context);
}

BOOL CKIVABase::Unadvise(UINT cookie) { return RemoveSink(cookie); }

HRESULT CKIVABase::GetFeatureState()
{
    if (!m_pFeature) return E_FAIL;
    ComRef<IFeatureState> state;
    const HRESULT hr = state.Received(m_pFeature->QueryInterface(IID_IFeatureState, state.OutVoid()));
    if (FAILED(hr)) return hr;
    return state->GetState();
}

void CKIVABase::AttachObject(IUnknown* object)
{
    if (!object) return;
    // The earlier feature is let go first, so the caller must hold its own reference to object in
    // case both are the same.
    if (m_pFeature) Detach();
    m_pFeature = object;
    CKIVABase::Init(nullptr, nullptr);
}

namespace {

// Server objects that answer QueryInterface but are no features.
constexpr IID kServerObjectA{0x97A2CE04, 0xD8C4, 0x4F9D, {0xA0, 0x85, 0x2E, 0x2A, 0x67, 0xA6, 0x5C, 0x8F}};
constexpr IID kServerObjectB{0x9FC5E0AF, 0x8E59, 0x444B, {0xA3, 0xD4, 0x43, 0x87, 0x04, 0x9C, 0x57, 0xDF}};

} // namespace

BOOL CKIVABase::AttachInterface(IUnknown* object)
{
    if (!object) return FALSE;
    // An object that answers one of these interfaces is refused before AttachObject runs, so a
    // feature already wrapped stays in place.
    for (const IID* refused : {&IID_IKVEndpointEnum, &IID_IKVDeviceEnum, &kServerObjectA, &kServerObjectB}) {
        ComRef<IUnknown> answer;
        if (SUCCEEDED(answer.Received(object->QueryInterface(*refused, answer.OutVoid()))) && answer) return FALSE;
    }
    AttachObject(object);
    return TRUE;
}

// The clone takes its own reference but neither the registrations nor the step, so its level
// conversions fail until it has read a range.
std::unique_ptr<CKIVABase> CKIVABase::CloneWrapped() const
{
    if (!m_pFeature) return nullptr;
    auto clone = std::make_unique<CKIVABase>();
    if (!clone->AttachInterface(m_pFeature)) return nullptr;
    return clone;
}

HRESULT CKIVABase::GetFeatureNameText(std::u16string* text) const
{
    if (!m_pFeature) return E_FAIL;
    char name[128];
    name[0] = 0;
    const HRESULT hr = CallFeature(10, name);
    // The server's text may fill the buffer without its end.
    const size_t length = strnlen(name, sizeof name);
    WCHAR wide[sizeof name] = {};
    // MultiByteToWideChar rejects a length of 0, hence the test. Given an explicit length it adds
    // no terminator, so the text is built from the count it returns.
    const int written = length ? MultiByteToWideChar(CP_ACP, 0, name, static_cast<int>(length), wide, sizeof name) : 0;
    if (text) text->assign(wide, written > 0 ? static_cast<size_t>(written) : 0);
    return hr;
}

void CKIVABase::DetachFeature()
{
    m_pOwn.Reset();
    CKIVABase::Detach();
}

void CKIVABase::DetachFeaturePair()
{
    m_pOwn.Reset();
    m_pOwn2.Reset();
    CKIVABase::Detach();
}

HRESULT CKIVABase::SetScaledValue5(int position) { return SetLevelAt(5, m_step, position); }

HRESULT CKIVABase::GetStep(float* step) const
{
    if (!m_pFeature) return E_FAIL;
    if (step) *step = m_step;
    return S_OK;
}

HRESULT CKIVABase::SetEnabled67(BOOL on) { return on ? CallFeature(6) : CallFeature(7); }

// A quotient of 3.5 becomes trunc(4.0) = 4, and -3.5 becomes trunc(-4.0) = -4. NaN compares false,
// which the negated test turns into the smallest int.
int RoundPosition(double quotient)
{
    const double rounded = quotient > 0 ? std::trunc(quotient + 0.5) : std::trunc(quotient - 0.5);
    // Out-of-range quotients saturate instead of overflowing the conversion.
    if (!(rounded > std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (rounded >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(rounded);
}

HRESULT ValueToPosition(float value, float step, int* position)
{
    if (step == 0.0f) return E_FAIL;
    // In double, a finite float over a nonzero step stays finite, so only infinite or NaN input
    // fails below. A value of -6.0 with a step of 0.5 gives position -12.
    const double quotient = static_cast<double>(value) / step;
    if (!std::isfinite(quotient)) return E_FAIL;
    if (position) *position = RoundPosition(quotient);
    return S_OK;
}

HRESULT CKIVABase::ReadLevelLeniently(int* position) const
{
    if (!m_pFeature || m_step == 0.0f) return E_FAIL;
    float level = 0;
    // A failed read leaves position as the caller set it, and so does a value that does not
    // convert, so callers must preset it.
    if (FAILED(CallFeature(4, &level))) return S_OK;
    int converted = 0;
    if (SUCCEEDED(ValueToPosition(level, m_step, &converted)) && position) *position = converted;
    return S_OK;
}

BOOL CKIVABase::AttachOwn(IUnknown* feature)
{
    if (!feature) return FALSE;
    // Takes over the reference the feature came with; Init below adds a second for the base, and
    // DetachFeature gives back both.
    m_pOwn = ComRef<IUnknown>(feature);
    m_pFeature = feature;
    return CKIVABase::Init(nullptr, nullptr);
}

BOOL CKIVABase::AttachFeature(FeatureRule rule, IKVApi* device, IKVEndpoint* endpoint, REFIID iid)
{
    IUnknown* feature = nullptr;
    if (!ObtainFeature(rule, device, endpoint, iid, reinterpret_cast<void**>(&feature))) return FALSE;
    return AttachOwn(feature);
}

BOOL CKIVABase::InitFeature(IKVApi* device, IKVEndpoint* endpoint, FeatureRule rule, REFIID iid, BOOL whenAttached)
{
    if (!device && !endpoint) return FALSE;
    // Attaching again would overwrite m_pFeature without releasing its reference, so a held
    // feature ends the call here.
    if (m_pOwn) return whenAttached;
    return AttachFeature(rule, device, endpoint, iid);
}

// With an endpoint given, the device is not asked, even when the endpoint lacks the feature.
// EndpointElseDevice goes straight to the endpoint, AdapterOnly stops after the endpoint's
// adapter, and the remaining rule tries the adapter and then the endpoint.
BOOL ObtainFeature(FeatureRule rule, IKVApi* device, IKVEndpoint* endpoint, REFIID iid, void** feature)
{
    if (!feature) return FALSE;
    *feature = nullptr;
    // Without an endpoint every rule asks the device.
    if (!endpoint) return device && SUCCEEDED(device->GetFeature(iid, feature)) && *feature ? TRUE : FALSE;
    if (rule != FeatureRule::EndpointElseDevice) {
        ComRef<IKVAdapter> adapter;
        if (SUCCEEDED(adapter.Received(endpoint->GetAdapter(adapter.Out()))) && adapter) {
            if (SUCCEEDED(adapter->GetFeature(iid, feature)) && *feature) return TRUE;
            *feature = nullptr;
        }
        if (rule == FeatureRule::AdapterOnly) return FALSE;
    }
    return SUCCEEDED(endpoint->GetFeature(iid, feature)) && *feature ? TRUE : FALSE;
}

// ---- the device list and the attached device ----

CKIVADevice::~CKIVADevice() { CKIVADevice::Detach(); }

void CKIVADevice::Detach()
{
    m_pDevice.Reset();
    m_pServer.Reset();
    CKIVABase::Detach();
}

BOOL CKIVADevice::Create()
{
    ComRef<IKVDeviceEnum> server;
    // Anything but S_OK fails, and what such a call left is released.
    if (CoCreateInstance(CLSID_KIVAServer, nullptr, CLSCTX_INPROC_SERVER, IID_IKVDeviceEnum, server.OutVoid()) != S_OK) return FALSE;
    m_pServer = std::move(server);
    // The device list itself becomes the wrapped feature, so Advise registers on it.
    m_pFeature = m_pServer.Get();
    return CKIVABase::Init(nullptr, nullptr);
}

BOOL CKIVADevice::TakeCurrent() { return m_pServer->GetCurrent(m_pDevice.Out()) == S_OK ? TRUE : FALSE; }

BOOL CKIVADevice::First()
{
    if (!m_pServer) return FALSE;
    m_pServer->Reset();
    if (m_pServer->IsEmpty() != 0) return FALSE;
    // Reset leaves the walk before the first device, so it has to move once before a current
    // device can be taken.
    if (m_pServer->Next() < 0) return FALSE;
    return TakeCurrent();
}

BOOL CKIVADevice::Next()
{
    if (!m_pServer) return FALSE;
    if (m_pServer->IsAtEnd() != 0) return FALSE;
    if (m_pServer->Next() < 0) return FALSE;
    return TakeCurrent();
}

BOOL CKIVADevice::HandCurrent(IKVApi** device)
{
    if (m_pServer->GetCurrent(device) == S_OK) return TRUE;
    *device = nullptr;
    return FALSE;
}

BOOL CKIVADevice::GetFirstDevice(IKVApi** device)
{
    if (!device) return FALSE;
    *device = nullptr;
    if (!m_pServer) return FALSE;
    m_pServer->Reset();
    if (m_pServer->IsEmpty() != 0) return FALSE;
    if (m_pServer->Next() < 0) return FALSE;
    return HandCurrent(device);
}

BOOL CKIVADevice::GetNextDevice(IKVApi** device)
{
    if (!device) return FALSE;
    *device = nullptr;
    if (!m_pServer) return FALSE;
    if (m_pServer->IsAtEnd() != 0) return FALSE;
    if (m_pServer->Next() < 0) return FALSE;
    return HandCurrent(device);
}

CKIVADeviceApi::~CKIVADeviceApi() { CKIVADeviceApi::Detach(); }

void CKIVADeviceApi::Detach()
{
    m_pDevice.Reset();
    m_pMode.Reset();
    CKIVABase::Detach();
}

BOOL CKIVADeviceApi::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    if (!device && !endpoint) return FALSE;
    if (m_pMode) return TRUE;
    ComRef<IKVDeviceMode> mode;
    if (endpoint) {
        ComRef<IKVAdapter> owner;
        if (FAILED(owner.Received(endpoint->GetAdapter(owner.Out()))) || !owner) return FALSE;
        mode.Received(owner->GetFeature(IID_IKVDeviceMode, mode.OutVoid()));
    } else {
        mode.Received(device->GetFeature(IID_IKVDeviceMode, mode.OutVoid()));
    }
    if (!mode) return FALSE;
    m_pMode = std::move(mode);
    m_pFeature = m_pMode.Get();
    return CKIVABase::Init(device, endpoint);
}

HRESULT CKIVADeviceApi::GetModeAt(UINT index, GUID* mode) const { return m_pMode ? m_pMode->GetModeAt(index, mode) : E_FAIL; }

HRESULT CKIVADeviceApi::QueryMode(GUID mode, UINT* flag) const
{
    if (!m_pMode) return E_FAIL;
    // Starts at 0 so that flag gets a defined value even when the server fails without writing
    // one.
    DWORD value = 0;
    const HRESULT hr = m_pMode->QueryMode(mode, &value);
    if (flag) *flag = value;
    return hr;
}

HRESULT CKIVADeviceApi::CallModeMethod5(UINT value) const { return m_pMode ? m_pMode->SetOption(value) : E_FAIL; }

HRESULT CKIVADeviceApi::GetFirstMode(GUID* mode)
{
    m_walkIndex = 0;
    return GetModeAt(0, mode);
}

HRESULT CKIVADeviceApi::GetNextMode(GUID* mode)
{
    ++m_walkIndex;
    return GetModeAt(static_cast<UINT>(m_walkIndex), mode);
}

HRESULT CKIVADeviceApi::GetCurrentMode(GUID* mode) const { return m_pMode ? m_pMode->GetCurrentMode(mode) : E_FAIL; }
HRESULT CKIVADeviceApi::SetMode(GUID mode) const { return m_pMode ? m_pMode->SetMode(mode) : E_FAIL; }
HRESULT CKIVADeviceApi::ResetMode(GUID mode) const { return m_pMode ? m_pMode->ResetMode(mode) : E_FAIL; }

// Wraps the device itself and leaves m_pMode alone, so the mode methods still give E_FAIL after
// Attach alone.
BOOL CKIVADeviceApi::Attach(IKVApi* device)
{
    if (!device) return FALSE;
    m_pDevice = ComRef<IKVApi>::Share(device);
    m_pFeature = device;
    return CKIVABase::Init(nullptr, nullptr);
}

BOOL GetKivaDeviceInfo(IKVApi* device, KivaDeviceInfo* info)
{
    if (!info) return FALSE;
    // Set before the device is checked, so the record has its size even when a missing device
    // makes the result FALSE.
    info->cbSize = sizeof(KivaDeviceInfo);
    if (!device) return FALSE;
    return device->GetInfo(info) == S_OK ? TRUE : FALSE;
}
