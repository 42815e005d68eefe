#pragma once
// The speaker and headphone outputs' features: bass boost (a level and a frequency, each with its own
// step), bass management with its crossover, the subwoofer gain, and the keyed items of the speaker and
// headphone controls.
#include "console/framework/kiva_base.h"

// The first level (methods 3-5) uses the base's operations and step: CKIVABase::GetRange, GetLevel,
// SetScaledValue5 and GetStep. The second (methods 6-8) is the class's own.
class CKIVABassBoost : public CKIVABase {
public:
    CKIVABassBoost() { m_step = 1.0f; }
    ~CKIVABassBoost() override { CKIVABassBoost::Detach(); }
    // Endpoint, else device; TRUE when attached already.
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override { DetachFeature(); }

    // Method 9 when on, 10 otherwise.
    HRESULT SetEnabled(BOOL on) const { return on ? CallFeature(9) : CallFeature(10); }
    HRESULT GetRange(int* min, int* max) { return RangeAt(6, &m_step2, min, max); }
    HRESULT GetLevel(int* position) const { return LevelAt(7, m_step2, position); }
    HRESULT SetLevel(int position) const { return SetLevelAt(8, m_step2, position); }
    HRESULT GetStep(float* step) const;

private:
    float m_step2 = 1.0f;
};

// The crossover at methods 3-5 through the base's level operations; on/off at 6/7, state at 8.
class CKIVABassManagement : public CKIVABase {
public:
    CKIVABassManagement() { m_step = 1.0f; }
    ~CKIVABassManagement() override { CKIVABassManagement::Detach(); }
    // Endpoint, else device; TRUE when attached already.
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override { DetachFeature(); }
};

// The subwoofer-gain interface of the bass-management feature. Its step is set by its range only.
class CKIVASubWooferGain : public CKIVABase {
public:
    ~CKIVASubWooferGain() override { CKIVASubWooferGain::Detach(); }
    // The bass-management feature from the endpoint, else the device, asked for the interface; TRUE when
    // attached already.
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override { DetachFeature(); }
    // The interface asked from any object.
    BOOL AttachInterface(IUnknown* object);

    // Method 7 with 1 when on, 0 otherwise.
    HRESULT SetEnabled(BOOL on) const { return CallFeature(7, static_cast<DWORD>(on ? 1 : 0)); }
    // Method 6: on = state == 1, written whenever on is given (FALSE when the call fails).
    HRESULT IsEnabled(BOOL* on) const;
    // E_INVALIDARG for NULL.
    HRESULT GetStep(float* step) const;
};

// The speaker control's keyed items: CallFeature4x2 (item, DWORD*) reads, CallFeature5x2 (item, value) writes.
class CKIVASpeakerCtrl : public CKIVABase {
public:
    ~CKIVASpeakerCtrl() override { CKIVASpeakerCtrl::Detach(); }
    // The speaker-control feature from the endpoint, else the device, asked for its item interface; FALSE
    // when attached already.
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override { DetachFeature(); }
    BOOL AttachInterface(IUnknown* object);
};

// The headphone control's keyed items: CallFeature5x2 (item, DWORD*) reads, CallFeature6x2 (item, value) writes.
class CKIVAHeadphoneCtrl : public CKIVABase {
public:
    ~CKIVAHeadphoneCtrl() override { CKIVAHeadphoneCtrl::Detach(); }
    // Endpoint, else device; FALSE when attached already.
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override { DetachFeature(); }
};

// The interface of that IID asked from an object, with a reference; NULL when it has none.
IUnknown* QueryFeatureInterface(IUnknown* object, REFIID iid);
