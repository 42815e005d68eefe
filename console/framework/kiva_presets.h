#pragma once
// What the equaliser and ORB preset wrappers share: a preset feature held through its wide interface or,
// failing that, its 8-bit one, and the operations that are the same on both. A preset is named by its key
// (320 bytes wide, 128 bytes 8-bit); the unnamed current setting is "<Custom>".
#include <memory>
#include <vector>

#include "console/framework/kiva_base.h"
#include "console/framework/preset.h"

// The length of a wide text bounded by max: E_INVALIDARG (length 0) for NULL, max above 0x7FFFFFFF or no
// terminator within max characters.
HRESULT SafeWideLength(const WCHAR* text, size_t max, size_t* length);

class CKIVAPresetBase : public CKIVABase {
public:
    ~CKIVAPresetBase() override { CKIVAPresetBase::Detach(); }
    using CKIVABase::Init;
    void Detach() override { DetachFeaturePair(); }

    BOOL IsAttached() const { return m_pOwn || m_pOwn2; }
    // wide = the wide interface is held.
    HRESULT IsUnicode(BOOL* wide) const;
    // Method 13: the scope of the presets (one mode or all).
    HRESULT SetPresetConfig(UINT allModes, UINT count, const GUID* modes, UINT version, UINT reserved1, UINT reserved2) const;
    // Method 8: the active preset's key; the 8-bit form fills at most keySize bytes.
    HRESULT GetActivePreset(void* key, UINT keySize) const;
    // Method 9: makes that preset (or "<Custom>") active.
    HRESULT SetActivePreset(const void* key, UINT keySize) const;

protected:
    IUnknown* Narrow() const { return m_pOwn.Get(); }
    IUnknown* Wide() const { return m_pOwn2.Get(); }
    // Takes the interfaces found (references included); the one in use becomes the base feature.
    BOOL AttachPresets(ComRef<IUnknown> narrow, ComRef<IUnknown> wide);
    // Method 7: the index-th preset's key and kind.
    HRESULT Enumerate(UINT index, void* key, UINT keySize, UINT* kind) const;
    // The preset's display name through the wide or 8-bit name method.
    HRESULT GetName(UINT narrowSlot, UINT wideSlot, const void* key, WCHAR* name, UINT chars) const;
};

// The index in list of the preset the feature holds active (keys compared as the feature names them); FALSE
// without a feature, when the active preset cannot be read or is not listed.
BOOL FindActivePresetIndex(const CKIVAPresetBase* presets, const std::vector<std::unique_ptr<CPreset>>& list, UINT* index);
