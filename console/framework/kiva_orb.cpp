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
    IUnknown* wide = nullptr;
    if (!narrowOnly) {
        IUnknown* list = nullptr;
        const HRESULT hr = endpoint ? endpoint->GetFeature(IID_IKVORBPresetList, reinterpret_cast<void**>(&list))
                                    : device->GetFeature(IID_IKVORBPresetList, reinterpret_cast<void**>(&list));
        if (SUCCEEDED(hr) && list) {
            DWORD newest = 0;
            for (UINT index = 0;; ++index) {
                IUnknown* entry = nullptr;
                if (FAILED(CallMethod(list, 7, index, &entry)) || !entry) break;
                DWORD first = 0, second = 0;
                if (SUCCEEDED(CallMethod(entry, 20, &first, &second)) && first > newest) {
                    newest = first;
                    entry->AddRef();
                    if (wide) wide->Release();
                    wide = entry;
                }
                entry->Release();
            }
            list->Release();
        }
    }
    IUnknown* narrow = nullptr;
    if (!wide && device && (FAILED(device->GetFeature(IID_IKVORBPresetsA, reinterpret_cast<void**>(&narrow))) || !narrow))
        return FALSE;
    return AttachPresets(narrow, wide);
}

HRESULT CKIVAORBPresetU::CallWide20(DWORD* a, DWORD* b) const
{
    if (!Wide()) return E_FAIL;
    return CallFeature(20, a, b);
}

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
