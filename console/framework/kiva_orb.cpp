/*
 * Attaches the reverb, the microphone mix and the reverb's presets, and routes each preset
 * operation to the right method number. CKIVAORBPresetU::Init settles once whether the wide or the
 * 8-bit interface is held. Later calls depend on that choice through Slot, because the same
 * operation sits at different numbers on the two.
 */
#include "console/framework/kiva_orb.h"

// ---- CKIVAORBEnvironment ----

BOOL CKIVAORBEnvironment::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    return InitFeature(device, endpoint, FeatureRule::EndpointElseDevice, IID_IKVORBEnvironment, TRUE);
}

BOOL CKIVAORBMicMix::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    return InitFeature(device, endpoint, FeatureRule::EndpointElseDevice, IID_IKVMicMix, TRUE);
}

// ---- CKIVAORBPresetU ----

BOOL CKIVAORBPresetU::Init(IKVApi* device, BOOL narrowOnly, IKVEndpoint* endpoint)
{
    if (!device && !endpoint) return FALSE;
    if (IsAttached()) return TRUE;
    ComRef<IUnknown> wide;
    if (!narrowOnly) {
        ComRef<IUnknown> list;
        const HRESULT hr = list.Received(endpoint ? endpoint->GetFeature(IID_IKVORBPresetList, list.OutVoid())
                                                  : device->GetFeature(IID_IKVORBPresetList, list.OutVoid()));
        if (SUCCEEDED(hr) && list) {
            DWORD newest = 0;
            for (UINT index = 0;; ++index) {
                ComRef<IUnknown> entry;
                if (FAILED(entry.Received(CallMethod(list.Get(), 7, index, entry.Out()))) || !entry) break;
                DWORD first = 0, second = 0;
                // An entry whose method 20 fails is passed over. The comparison is strict:
                // versions 2, 5, 5 give the second entry, and a version of 0 is never taken.
                if (SUCCEEDED(CallMethod(entry.Get(), 20, &first, &second)) && first > newest) {
                    newest = first;
                    wide = entry;
                }
            }
        }
    }
    ComRef<IUnknown> narrow;
    // The 8-bit interface is asked for only when no wide one was found. With an endpoint alone
    // both stay empty, and AttachPresets answers FALSE.
    if (!wide && device && (FAILED(narrow.Received(device->GetFeature(IID_IKVORBPresetsA, narrow.OutVoid()))) || !narrow))
        return FALSE;
    return AttachPresets(std::move(narrow), std::move(wide));
}

HRESULT CKIVAORBPresetU::CallWide20(DWORD* a, DWORD* b) const
{
    if (!Wide()) return E_FAIL;
    return CallFeature(20, a, b);
}

// The number must fit the interface held: 16 takes a configuration on the wide one but switches
// off on the 8-bit one.
HRESULT CKIVAORBPresetU::SetORBConfig(GUID config) const { return CallFeature(Slot(14, 16), config); }

HRESULT CKIVAORBPresetU::SetActive(BOOL on) const { return CallFeature(on ? Slot(15, 17) : Slot(16, 18)); }

HRESULT CKIVAORBPresetU::CallMethod17or19(DWORD* value) const { return CallFeature(Slot(17, 19), value); }

HRESULT CKIVAORBPresetU::SetLanguageConfig(LANGID language) const { return CallFeature(Slot(19, 15), language); }

HRESULT CKIVAORBPresetU::EnumPreset(UINT index, void* key, UINT keySize, UINT* kind) const
{
    if (!IsAttached() || index >= kLastIndex) return E_FAIL;
    return Enumerate(index, key, keySize, kind);
}

HRESULT CKIVAORBPresetU::GetPresetName(const void* key, UINT, WCHAR* name, UINT chars) const
{
    return GetName(18, 14, key, name, chars);
}
