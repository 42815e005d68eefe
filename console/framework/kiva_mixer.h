#pragma once
// The remaining card features: the mixer effects' keyed settings, the mixer's registry path, the automatic
// gain control, the Glintizer enhancement and the 3D feature.
#include "console/framework/kiva_base.h"

// The mixer effects' two headphone-volume items.
constexpr DWORD kMixerFxHeadphoneA = 4097;
constexpr DWORD kMixerFxHeadphoneB = 4098;

// Keyed settings: CallFeature4x2 (item, DWORD*) reads, CallFeature5x2 (item, value) writes.
class CKIVAMixerFx : public CKIVABase {
public:
    ~CKIVAMixerFx() override { CKIVAMixerFx::Detach(); }
    // The endpoint's feature when an endpoint is given (the device is then not asked), else the device's.
    // An attached wrapper keeps what it holds (TRUE).
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override { DetachFeature(); }
};

class CKIVAMixerRegPath : public CKIVABase {
public:
    ~CKIVAMixerRegPath() override { CKIVAMixerRegPath::Detach(); }
    // With an endpoint, its adapter only; else the device. FALSE when attached already.
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override { DetachFeature(); }
    // Method 3 (size, buffer, out): the mixer's registry path as 8-bit text.
    HRESULT GetPath(char* buffer, UINT size, UINT* out) const { return CallFeature(3, size, buffer, out); }
};

// The state through CallFeature5.
class CAGC : public CKIVABase {
public:
    ~CAGC() override { CAGC::Detach(); }
    // Endpoint, else device; FALSE when attached already.
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override { DetachFeature(); }
    HRESULT Enable() const { return CallFeature(3); }
    HRESULT Disable() const { return CallFeature(4); }
};

// On/off at 3/4, the state through CallFeature5, the amount at 6-8. The step is set by the range only.
class CKIVAPdp : public CKIVABase {
public:
    ~CKIVAPdp() override { CKIVAPdp::Detach(); }
    // Endpoint, else device; TRUE when attached already.
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override { DetachFeature(); }
    HRESULT SetEnabled(BOOL on) const { return on ? CallFeature(3) : CallFeature(4); }
    HRESULT GetRange(int* min, int* max) { return RangeAt(6, &m_step, min, max); }
    HRESULT GetLevel(int* position) const { return LevelAt(7, m_step, position); }
    HRESULT SetLevel(int position) const { return SetLevelAt(8, m_step, position); }
};

// Attached through Attach; the level step is set by the range only.
class CKIVAPN3D : public CKIVABase {
public:
    ~CKIVAPN3D() override { CKIVAPN3D::Detach(); }
    void Detach() override { DetachFeature(); }
    // The feature through the object's method 9 (an IKVApi or an IKVEndpoint); TRUE when attached already.
    BOOL Attach(IUnknown* object);

    // Method 3: on = state == 1 when the call gives S_OK, else untouched.
    HRESULT IsEnabled(BOOL* on) const { return ReadFlag(3, on); }
    HRESULT SetEnabled(BOOL on) const { return CallFeature(4, static_cast<DWORD>(on != 0)); }
    HRESULT GetRange(int* min, int* max) { return RangeAt(5, &m_step, min, max); }
    HRESULT GetLevel(int* position) const { return LevelAt(6, m_step, position); }
    HRESULT SetLevel(int position) const { return SetLevelAt(7, m_step, position); }
    HRESULT GetMode12(BOOL* on) const { return ReadFlag(12, on); }
    HRESULT SetMode13(BOOL on) const { return CallFeature(13, static_cast<DWORD>(on != 0)); }
    HRESULT CallMethod15(DWORD* value) const { return CallFeature(15, value); }
    HRESULT CallMethod16(DWORD value) const { return CallFeature(16, value); }

private:
    HRESULT ReadFlag(UINT slot, BOOL* on) const;
};
