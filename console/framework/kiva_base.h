#pragma once
// The base of the device-feature wrappers, and the server's device list and device as the console
// managers hold them. The notification registrations of a wrapper come with the rest of the feature layer.
#include "console/framework/kiva_interfaces.h"

class CKIVABase {
public:
    CKIVABase() = default;
    virtual ~CKIVABase() { ReleaseBase(); }
    CKIVABase(const CKIVABase&) = delete;
    CKIVABase& operator=(const CKIVABase&) = delete;

    // Adds the base's reference to the feature the subclass stored with SetFeature.
    virtual BOOL Init(IKVApi* device, IKVEndpoint* endpoint);
    virtual void Detach() { ReleaseBase(); }
    // E_FAIL without a feature; the QueryInterface error without IFeatureState; else its state.
    virtual HRESULT GetFeatureState();

    IUnknown* Feature() const { return m_feature; }

protected:
    void SetFeature(IUnknown* feature) { m_pending = feature; }
    void ReleaseBase();

private:
    IUnknown* m_pending = nullptr;  // not owned: the subclass's own pointer
    IUnknown* m_feature = nullptr;  // the base's reference
};

class CKIVADevice : public CKIVABase {
public:
    ~CKIVADevice() override { Detach(); }
    BOOL Create();
    BOOL First();
    BOOL Next();
    void Detach() override;
    IKVApi* Current() const { return m_current; }

private:
    BOOL TakeCurrent();
    IKVDeviceEnum* m_server = nullptr;
    IKVApi* m_current = nullptr;
};

class CKIVADeviceApi : public CKIVABase {
public:
    ~CKIVADeviceApi() override { Detach(); }
    BOOL Attach(IKVApi* device);
    void Detach() override;
    IKVApi* Device() const { return m_device; }

private:
    IKVApi* m_device = nullptr;
};

// Sets the record's size to 516; TRUE when the device's method 7 gave S_OK.
BOOL GetKivaDeviceInfo(IKVApi* device, KivaDeviceInfo* info);
