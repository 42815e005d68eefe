/*
 * Walks the server's device enumerator one device at a time, wraps a device supplied from outside,
 * and reads a device's info record. Create must succeed before First or Next can return TRUE, and
 * a successful step replaces the reference held in m_pDevice.
 */
#include "console/framework/kiva_device.h"

#include "platform/com/com_runtime.h"

CKIVADevice::~CKIVADevice() { CKIVADevice::Detach(); }

void CKIVADevice::Detach()
{
    if (m_pDevice) {
        m_pDevice->Release();
        m_pDevice = nullptr;
    }
    if (m_pServer) {
        m_pServer->Release();
        m_pServer = nullptr;
    }
    CKIVABase::Detach();
}

BOOL CKIVADevice::Create()
{
    IKVDeviceEnum* server = nullptr;
    if (CoCreateInstance(CLSID_KIVAServer, nullptr, CLSCTX_INPROC_SERVER, IID_IKVDeviceEnum,
                         reinterpret_cast<void**>(&server)) != S_OK) {
        if (server) server->Release();
        return FALSE;
    }
    m_pServer = server;
    m_pFeature = server;
    return CKIVABase::Init(nullptr, nullptr);
}

BOOL CKIVADevice::TakeCurrent()
{
    // The old device is released before the new one is asked for, so a pointer from Current lasts
    // only until the next move unless the caller added a reference.
    if (m_pDevice) {
        m_pDevice->Release();
        m_pDevice = nullptr;
    }
    return m_pServer->GetCurrent(&m_pDevice) == S_OK ? TRUE : FALSE;
}

BOOL CKIVADevice::First()
{
    if (!m_pServer) return FALSE;
    m_pServer->Reset();
    if (m_pServer->IsEmpty() != 0) return FALSE;
    // The walk needs this step after Reset even for the first device; GetCurrent is asked only
    // afterwards.
    if (m_pServer->Next() < 0) return FALSE;
    return TakeCurrent();
}

BOOL CKIVADevice::Next()
{
    if (!m_pServer) return FALSE;
    // At the end m_pDevice is left alone, so Current still gives the last device reached.
    if (m_pServer->IsAtEnd() != 0) return FALSE;
    if (m_pServer->Next() < 0) return FALSE;
    return TakeCurrent();
}

CKIVADeviceApi::~CKIVADeviceApi() { CKIVADeviceApi::Detach(); }

void CKIVADeviceApi::Detach()
{
    if (m_pDevice) {
        m_pDevice->Release();
        m_pDevice = nullptr;
    }
    CKIVABase::Detach();
}

BOOL CKIVADeviceApi::Attach(IKVApi* device)
{
    if (!device) return FALSE;
    // The wrapper takes a reference of its own; the caller keeps the one it came with.
    device->AddRef();
    m_pDevice = device;
    m_pFeature = device;
    return CKIVABase::Init(nullptr, nullptr);
}

BOOL GetKivaDeviceInfo(IKVApi* device, KivaDeviceInfo* info)
{
    if (!info) return FALSE;
    info->cbSize = sizeof(KivaDeviceInfo);
    if (!device) return FALSE;
    return device->GetInfo(info) == S_OK ? TRUE : FALSE;
}
