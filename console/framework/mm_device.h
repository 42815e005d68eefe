#pragma once
// The core-audio endpoints of one data flow, kept current through endpoint notifications, and the
// functions that read an endpoint's ids and properties and find the card part it is connected to.
#include <mutex>

#include "console/framework/ci_unknown_t.h"
#include "platform/com/com_ref.h"

class CMMDevice {
public:
    class CMMNotify : public CIUnknownT<IMMNotificationClient> {
    public:
        explicit CMMNotify(CMMDevice* owner) : m_owner(owner) {}
        HRESULT OnDeviceStateChanged(LPCWSTR, DWORD) override;
        HRESULT OnDeviceAdded(LPCWSTR) override;
        HRESULT OnDeviceRemoved(LPCWSTR) override;
        HRESULT OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) override { return S_OK; }
        HRESULT OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

    private:
        CMMDevice* m_owner;
    };

    CMMDevice(EDataFlow dataFlow, DWORD stateMask);
    virtual ~CMMDevice();
    CMMDevice(const CMMDevice&) = delete;
    CMMDevice& operator=(const CMMDevice&) = delete;

    BOOL Create();
    HRESULT Refresh();
    UINT GetCount();
    IMMDevice* Item(UINT index);
    IMMDevice* GetDevice(LPCWSTR endpointId);
    IMMDevice* GetDefaultEndpoint(ERole role);
    BOOL RegisterNotify(IMMNotificationClient* client, BOOL registerIt);
    void Close();

private:
    // The current list, with a reference for the caller: a refresh on the notification thread swaps the
    // list, and a reader keeps the one it took until it is done with it.
    ComRef<IMMDeviceCollection> TakeList();

    ComRef<IMMDeviceEnumerator> m_enumerator;
    ComRef<IMMDeviceCollection> m_list;  // guarded by m_listLock
    EDataFlow m_dataFlow;
    DWORD m_stateMask;
    ComRef<CMMNotify> m_notify;
    std::mutex m_listLock;
};

BOOL MMGetDeviceId(IMMDevice* device, LPWSTR buffer, UINT size);
BOOL MMGetStringProperty(IMMDevice* device, REFPROPERTYKEY key, LPWSTR buffer, UINT size);
BOOL MMGetBoolProperty(IMMDevice* device, REFPROPERTYKEY key, BOOL* value);
BOOL MMGetFriendlyName(IMMDevice* device, LPWSTR buffer, UINT size);
BOOL MMGetDeviceDesc(IMMDevice* device, LPWSTR buffer, UINT size);
BOOL MMGetDeviceInstanceId(IMMDevice* device, LPWSTR buffer, UINT size);
BOOL MMGetEndpointGuid(IMMDevice* device, GUID* guid);
BOOL MMGetFormFactor(IMMDevice* device, DWORD* formFactor);
BOOL MMGetDataFlow(IUnknown* object, EDataFlow* dataFlow);
BOOL MMIsActive(IMMDevice* device);
// The card-side part the endpoint is connected to, with a reference for the caller; NULL when none.
IPart* MMGetConnectedPart(IMMDevice* device);
BOOL MMGetConnectedPartSubType(IMMDevice* device, GUID* subType);
