#include "console/framework/kiva_base.h"

#include "platform/com/com_runtime.h"

BOOL CKIVABase::Init(IKVApi*, IKVEndpoint*)
{
    IUnknown* feature = m_pending;
    if (feature && feature != m_feature) {
        ReleaseBase();
        feature->AddRef();
        m_feature = feature;
    }
    return TRUE;
}

void CKIVABase::ReleaseBase()
{
    if (m_feature) m_feature->Release();
    m_feature = nullptr;
    m_pending = nullptr;
}

HRESULT CKIVABase::GetFeatureState()
{
    if (!m_feature) return E_FAIL;
    IFeatureState* state = nullptr;
    const HRESULT hr = m_feature->QueryInterface(IID_IFeatureState, reinterpret_cast<void**>(&state));
    if (FAILED(hr) || !state) return FAILED(hr) ? hr : E_NOINTERFACE;
    const HRESULT result = state->GetState();
    state->Release();
    return result;
}

BOOL CKIVADevice::Create()
{
    if (CoCreateInstance(CLSID_KIVAServer, nullptr, CLSCTX_INPROC_SERVER, IID_IKVDeviceEnum,
                         reinterpret_cast<void**>(&m_server)) != S_OK ||
        !m_server) {
        m_server = nullptr;
        return FALSE;
    }
    SetFeature(m_server);
    CKIVABase::Init(nullptr, nullptr);
    return TRUE;
}

BOOL CKIVADevice::TakeCurrent()
{
    if (m_current) m_current->Release();
    m_current = nullptr;
    if (m_server->GetCurrent(&m_current) == S_OK && m_current) return TRUE;
    m_current = nullptr;
    return FALSE;
}

BOOL CKIVADevice::First()
{
    if (!m_server) return FALSE;
    m_server->Reset();
    if (m_server->IsEmpty(nullptr) != 0) return FALSE;
    if (m_server->Next() < 0) return FALSE;
    return TakeCurrent();
}

BOOL CKIVADevice::Next()
{
    if (!m_server) return FALSE;
    if (m_server->IsAtEnd(nullptr) != 0) return FALSE;
    if (m_server->Next() < 0) return FALSE;
    return TakeCurrent();
}

void CKIVADevice::Detach()
{
    if (m_current) m_current->Release();
    m_current = nullptr;
    if (m_server) m_server->Release();
    m_server = nullptr;
    CKIVABase::Detach();
}

BOOL CKIVADeviceApi::Attach(IKVApi* device)
{
    if (!device) return FALSE;
    Detach();
    device->AddRef();
    m_device = device;
    SetFeature(device);
    CKIVABase::Init(nullptr, nullptr);
    return TRUE;
}

void CKIVADeviceApi::Detach()
{
    if (m_device) m_device->Release();
    m_device = nullptr;
    CKIVABase::Detach();
}

BOOL GetKivaDeviceInfo(IKVApi* device, KivaDeviceInfo* info)
{
    if (!info) return FALSE;
    info->cbSize = sizeof(KivaDeviceInfo);
    return device && device->GetInfo(info) == S_OK;
}
