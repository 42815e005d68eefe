#pragma once
// The named presets the device-control server keeps for a device, as one window lists them: factory
// presets first, then the user's, each group in the order of their display names.
#include <memory>
#include <vector>

#include "console/framework/kiva_base.h"
#include "platform/com/com_ref.h"
#include "platform/mfc/string.h"

constexpr UINT kPresetNameChars = 160;
constexpr UINT kPresetDisplayChars = 128;
constexpr UINT kFactoryPresetType = 1;
constexpr UINT kUserPresetType = 2;

struct PresetListEntry {
    WCHAR name[kPresetNameChars];  // the server's name, zero-filled after the text
    UINT type;                     // 1 factory; anything else counts as the user's
    CString displayName;
};

class CPresetList : public CKIVABase {
public:
    CPresetList() = default;
    ~CPresetList() override { CPresetList::Detach(); }

    // The endpoint's preset feature when an endpoint is given, else the device's.
    BOOL Init(IKVApi* device, IKVEndpoint* endpoint) override;
    void Detach() override;
    HRESULT GetFeatureState() override { return E_FAIL; }

    BOOL SetLanguage(WORD language);
    BOOL SetScope(UINT allModes, UINT count, const GUID* modes, UINT version, UINT a, UINT b);
    // The list becomes the presets of one effect type, for the effect of that object.
    BOOL SetEffectScope(const GUID& effect, DWORD objectType, DWORD objectValue, DWORD objectId, LPCWSTR objectName);
    // Flag 0: the count as it stands; else the list read again from the server.
    int Refresh(int flag);
    UINT GetUserPresetCount() const { return userCount_; }
    UINT GetCount() const { return static_cast<UINT>(entries_.size()); }
    BOOL GetEntry(UINT index, PresetListEntry* entry) const;
    BOOL FindCurrentIndex(UINT* index) const;
    BOOL GetCurrentDisplayName(CString* name) const;
    BOOL Select(UINT index);
    BOOL SelectCustom();
    BOOL Delete(UINT index);
    // 1 when no entry has that display name (case ignored); else 0 and the first such entry's type.
    BOOL IsNameUnused(LPCWSTR name, int* type) const;
    static BOOL IsCustomName(const WCHAR* name);
    BOOL Save(LPCWSTR displayName, UINT size, const void* data);
    // The stored data of the entry; a null buffer asks only for its size.
    BOOL GetPresetData(UINT index, int* size, void* buffer) const;
    CString GetDisplayName(const WCHAR* name) const;
    void Sort();

private:
    ComRef<IKVEQPresetsW> preset_;
    std::vector<std::unique_ptr<PresetListEntry>> entries_;
    UINT userCount_ = 0;
};

// Trimmed of spaces: 1 to 128 characters, none of / \ : * ? " < > | !
BOOL IsValidPresetName(const CString& name);
