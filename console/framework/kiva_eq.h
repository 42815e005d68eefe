#pragma once
// The graphic equaliser band by band with its pre-amplifier, and its presets.
#include "console/framework/kiva_presets.h"

class CKIVAEQ : public CKIVABase {
public:
    static constexpr UINT kBands = 16;

    CKIVAEQ();
    ~CKIVAEQ() override { CKIVAEQ::Detach(); }
    // Endpoint, else device; TRUE when attached already.
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override { DetachFeature(); }

    // Method 10 when on, 11 otherwise.
    HRESULT SetEnabled(BOOL on) const;
    // Method 3; name holds at least 128 bytes and out 64 (E_INVALIDARG otherwise); the sizes go no further.
    HRESULT GetBandName(UINT band, char* name, UINT nameSize, char* out, UINT outSize) const;
    HRESULT GetBandRangeRaw(UINT band, float* min, float* max, float* step, float* def) const;
    // Positions of the band's range; the band's step is kept.
    HRESULT GetBandRange(UINT band, int* min, int* max);
    HRESULT GetBandLevel(UINT band, int* position) const;
    HRESULT GetBandStep(UINT band, float* step) const;
    HRESULT GetPreAmpRangeRaw(float* min, float* max, float* step, float* def) const;
    HRESULT GetPreAmpRange(int* min, int* max);
    HRESULT GetPreAmpLevel(int* position) const;
    HRESULT GetPreAmpStep(float* step) const;

private:
    float m_bandSteps[kBands];
    float m_preAmpStep = 0.0f;
};

class CKIVAEQPresetU : public CKIVAPresetBase {
public:
    // narrowOnly: the device's 8-bit interface; else the endpoint's wide one, or without an endpoint the
    // device's wide one, else its 8-bit one.
    BOOL Init(IKVApi* device, BOOL narrowOnly, IKVEndpoint* endpoint);

    // Method 7: the index-th preset's key (a buffer of keySize bytes) and kind (1 factory, 2 user).
    HRESULT EnumPreset(UINT index, void* key, UINT keySize, UINT* kind) const { return Enumerate(index, key, keySize, kind); }
    // Method 10: deletes that preset.
    HRESULT CallMethod10(const void* key, UINT keySize) const;
    // Method 11: saves data (NULL: the current setting) as a preset of that kind and name; its key comes back.
    HRESULT SavePreset(const WCHAR* name, UINT nameBytes, UINT kind, const void* data, UINT dataSize, void* key,
                       UINT keySize) const;
    // Method 14: the display name; chars is 128 for the wide interface and at most 128 for the 8-bit one.
    HRESULT GetPresetName(const void* key, UINT keySize, WCHAR* name, UINT chars) const;
    // Method 15: the language of the preset names.
    HRESULT CallMethod15(LANGID language) const { return CallFeature(15, language); }
    // keep: 1 and no call; otherwise "<Custom>" becomes the active preset.
    HRESULT SelectCustom(BOOL keep) const;
    // notCustom = the active preset is not "<Custom>"; untouched when the read fails.
    HRESULT IsCustomActive(BOOL* notCustom) const;
};
