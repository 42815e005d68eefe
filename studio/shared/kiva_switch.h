#pragma once
// The Studio's two on/off features of the card (bit-accurate output and the toggle beside it), and a
// wrapper around an object the caller already holds, to advise on it.
#include "console/framework/kiva_base.h"

// Methods 3 (on), 4 (off) and 5 (state) of a switch feature.
class CKIVASwitchFeature : public CKIVABase {
public:
    ~CKIVASwitchFeature() override { CKIVASwitchFeature::Detach(); }
    // The endpoint's card, else the endpoint; the device without endpoint. FALSE when attached already.
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override { DetachFeature(); }

    BOOL TurnOn() const { return Own<IUnknown>() && SUCCEEDED(CallFeature(3)) ? TRUE : FALSE; }
    BOOL TurnOff() const { return Own<IUnknown>() && SUCCEEDED(CallFeature(4)) ? TRUE : FALSE; }
    BOOL GetState(DWORD* state) const { return Own<IUnknown>() && SUCCEEDED(CallFeature(5, state)) ? TRUE : FALSE; }

protected:
    explicit CKIVASwitchFeature(const IID& iid) : m_iid(iid) {}

private:
    const IID& m_iid;
};

class CKIVABitAccurate : public CKIVASwitchFeature {
public:
    CKIVABitAccurate() : CKIVASwitchFeature(IID_IKVBitAccurate) {}
};

class CKIVAToggle : public CKIVASwitchFeature {
public:
    CKIVAToggle() : CKIVASwitchFeature(IID_IKVBitMatchToggle) {}
};

// Holds what CKIVABase::AttachObject gave it, to advise on it; Init is the base's.
class CKIVAObject : public CKIVABase {};
