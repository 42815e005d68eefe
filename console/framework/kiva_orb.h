#pragma once
// The ORB environmental reverb: its on/off and level, and its presets, offered as a list of wide preset
// interfaces (the newest one is taken) or, on older devices, as one 8-bit interface.
#include "console/framework/kiva_presets.h"

// The level at methods 3-5 through the base's operations (CKIVABase::GetRange, SetScaledValue5, GetStep),
// on/off through SetEnabled67, the state through CallFeature8. The step is set by the range only.
class CKIVAORBEnvironment : public CKIVABase {
public:
    ~CKIVAORBEnvironment() override { CKIVAORBEnvironment::Detach(); }
    // Endpoint, else device; TRUE when attached already.
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override { DetachFeature(); }
    // Method 4 as a position. A failed read is still S_OK (the position unchanged), as the screens expect;
    // E_FAIL when detached or before a range gave a step.
    HRESULT GetLevel(int* position) const { return ReadLevelLeniently(position); }
};

// The microphone mix: how strongly the microphone is mixed in, a level at methods 3-5 shown as positions of
// its step (1.0 until the range reports one).
class CKIVAORBMicMix : public CKIVABase {
public:
    CKIVAORBMicMix() { m_step = 1.0f; }
    ~CKIVAORBMicMix() override { CKIVAORBMicMix::Detach(); }
    // Endpoint, else device; TRUE when attached already.
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override { DetachFeature(); }
    // Method 4 as a position, S_OK for a failed read as the environment's; ReadLevel gives the method's own
    // result (the screens attach the feature only when its level reads).
    HRESULT GetLevel(int* position) const { return ReadLevelLeniently(position); }
    HRESULT ReadLevel(int* position) const { return GetLevelPosition(4, position); }
};

class CKIVAORBPresetU : public CKIVAPresetBase {
public:
    static constexpr UINT kLastIndex = 0x7FFFFFFF;

    // Unless narrowOnly, the wide preset list of the endpoint (else the device) gives the entry with the
    // largest first version value; without one, the device's 8-bit interface.
    BOOL Init(IKVApi* device, BOOL narrowOnly, IKVEndpoint* endpoint);

    // Wide method 20; E_FAIL without the wide interface.
    HRESULT CallWide20(DWORD* a, DWORD* b) const;
    // 8-bit 14, wide 16.
    HRESULT SetORBConfig(GUID config) const;
    // On: 8-bit 15, wide 17; off: 8-bit 16, wide 18.
    HRESULT SetActive(BOOL on) const;
    // 8-bit 17, wide 19.
    HRESULT CallMethod17or19(DWORD* value) const;
    // 8-bit 19, wide 15.
    HRESULT SetLanguageConfig(LANGID language) const;
    // Method 7; an index of 0x7FFFFFFF or more is E_FAIL without a call.
    HRESULT EnumPreset(UINT index, void* key, UINT keySize, UINT* kind) const;
    // 8-bit 18, wide 14; the name rules of the equaliser presets.
    HRESULT GetPresetName(const void* key, UINT keySize, WCHAR* name, UINT chars) const;

private:
    // Narrow slot when the 8-bit interface is in use, else the wide one.
    UINT Slot(UINT narrow, UINT wide) const { return Wide() ? wide : narrow; }
};
