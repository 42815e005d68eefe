#pragma once
// The card's jacks and its keyed values: the jack list bound to an endpoint (is a jack of the speaker
// endpoint plugged, which speaker configuration fits the plugged jacks), one jack, and the generic feature.
#include "console/framework/kiva_base.h"

// The device's keyed values (IFeature).
class CKIVAFeature : public CKIVABase {
public:
    ~CKIVAFeature() override { CKIVAFeature::Detach(); }
    // Endpoint, else device; FALSE when attached already.
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override { DetachFeature(); }
    HRESULT GetValue(GUID key, DWORD* value) const;
};

// One jack of the list; the wrapper takes over the caller's reference to it.
class CKIVAJack : public CKIVABase {
public:
    ~CKIVAJack() override { CKIVAJack::Detach(); }
    void Detach() override;
    BOOL Attach(IUnknown* jack);
    // Method 3 of the jack's information interface, asked once and kept.
    HRESULT GetJackInfo(DWORD* out);
    // Methods 3 to 5 of the jack's control interface (a multi-function jack's), asked once and kept; E_FAIL
    // without jack or when the jack has none.
    HRESULT GetControl(UINT index, DWORD* value, DWORD* kind);
    HRESULT GetControlState(DWORD* value);
    HRESULT SetControlState(DWORD value);

private:
    IKVJackFunction* Control();
    ComRef<IKVJackInfo> m_pInfo;
    ComRef<IKVJackFunction> m_pControl;
};

class CKIVAJackEnum : public CKIVABase {
public:
    ~CKIVAJackEnum() override { CKIVAJackEnum::Detach(); }
    // With an endpoint the list comes from its adapter only, and the endpoint is kept; else the device's.
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override { DetachFeaturePair(); }

    // S_OK with present TRUE when a sensing jack belongs to the bound speaker endpoint; S_OK with FALSE
    // when the device says jacks are not tested; E_FAIL otherwise (also at the end of the list).
    HRESULT IsEndpointJackPresent(BOOL* present);
    // Applies the speaker configuration that matches, else best covers, the channels of the plugged jacks.
    HRESULT SelectSpeakerConfigFromJacks();

private:
    IKVJackEnum* List() const { return Own<IKVJackEnum>(); }
    IKVEndpoint* Endpoint() const { return static_cast<IKVEndpoint*>(m_pOwn2.Get()); }
    // Calls visit(description) for every jack of the bound endpoint whose information can be read, with that
    // information; stops when visit returns true. E_FAIL when the list's first entry cannot be read.
    template <class Visit>
    HRESULT WalkEndpointJacks(LPCWSTR endpointId, Visit visit);
};
