#pragma once
// The one view of the card a Studio console and its panes share: the bound device or endpoint, its
// features sorted into lists, and its sample rates.
#include <memory>
#include <string>
#include <vector>

#include "console/framework/mode_console.h"
#include "platform/com/com_ref.h"
#include "studio/shared/effect_types.h"
#include "studio/shared/kiva_feature_list.h"

class CStudioDevice {
public:
    CStudioDevice() = default;
    virtual ~CStudioDevice();
    CStudioDevice(const CStudioDevice&) = delete;
    CStudioDevice& operator=(const CStudioDevice&) = delete;

    // Binds the endpoint of the record's id (any letter case; the first render endpoint when none
    // matches), else, without endpoints, the device of the record's name; then loads the features.
    // E_FAIL for a null record or nothing bound; the server's CoCreateInstance error when it is missing.
    HRESULT Open(const KVMODECREATEW* record);
    int Release();

    IKVApi* GetDevice() const { return m_device.Get(); }
    IKVEndpoint* GetEndpoint() const { return m_endpoint.Get(); }
    GUID* GetEndpointGuid(GUID* guid) const;
    std::u16string GetEndpointId();
    std::u16string GetIdOrName();
    const std::u16string& BoundDeviceId() const { return m_boundDeviceId; }
    // Holds the render endpoint whose adapter id equals the stored one; FALSE when none is stored.
    BOOL RebindEndpoint();
    UINT AdviseFeatureList(NotifyCallback callback, void* context) { return m_featureList.Advise(callback, context); }

    // The sample rates in Hz and the one in use.
    const std::vector<DWORD>& Items() const { return m_items; }
    IKVItem* GetItemInterface() const { return m_item.Get(); }
    BOOL GetSelectedIndex(int* index);
    int SelectIndex(int index);
    BOOL GetCurrentItem(DWORD* value);
    BOOL SetCurrentItem(DWORD value);

    // The features, sorted: sources without flags, flag 2 (MIDI channels), flag 1 (wave), flag 4, and the
    // effect slots in slot order. Each entry holds one reference.
    const std::vector<ComRef<IUnknown>>& GeneralList() const { return m_general; }
    const std::vector<ComRef<IUnknown>>& Flag2List() const { return m_flag2; }
    const std::vector<ComRef<IUnknown>>& Flag1List() const { return m_flag1; }
    const std::vector<ComRef<IUnknown>>& Flag4List() const { return m_flag4; }
    const std::vector<ComRef<IUnknown>>& EffectSlots() const { return m_slots; }
    CKIVAFeatureList& FeatureList() { return m_featureList; }

    // The card's effect types, loaded on the first request after an Open. Adjacent repeats of a GUID are
    // dropped.
    BOOL LoadEffectTypes();
    const std::vector<std::unique_ptr<EffectTypeInfo>>& EffectTypeList() const { return m_effectTypes; }
    // The types the source takes whose flags hold every bit of the mask, sorted by display name. The list is
    // emptied first; FALSE without list or source, or when the source refuses access (what was taken
    // before stays).
    BOOL GetEffectTypes(std::vector<EffectTypeEntry>* list, IUnknown* source, DWORD mask);
    // The slot's position in the effect-slot list, matched by its order value; -1 when not found.
    int FindEffectSlotIndex(IUnknown* slot) const;

    // One-call services over a wrapper built for the call. The switches answer with the switch's own result.
    DWORD GetBitAccurate();
    BOOL SetBitAccurate(BOOL on);
    BOOL GetToggleState(DWORD* state);
    BOOL SetToggle(BOOL on);
    // The first S/PDIF object whose (non-empty) name occurs in the text, with a reference; empty when none.
    ComRef<IUnknown> FindFeatureByName(const std::u16string& text);
    // A value of the card's mixer key, and the name of the value holding that data (any case); empty when
    // there is none.
    std::u16string ReadMixerRegString(const std::u16string& valueName);
    std::u16string ReadMixerRegList(const std::u16string& data);
    // The mixer access call (a, line name, value): the name is first looked up in the mixer key when
    // translate is set. TRUE when the call succeeds.
    BOOL CallMixerAccess(DWORD a, const std::u16string& name, float* value, BOOL translate);

    BOOL LoadFeatures();
    BOOL LoadIndexList(IKVFeatureList* list);
    void SortTypeList(std::vector<ComRef<IUnknown>>& list) const;

private:
    // The card's mixer key under HKEY_LOCAL_MACHINE, with a closing backslash; empty when unknown.
    std::u16string MixerKey();

    std::vector<ComRef<IUnknown>> m_general;
    std::vector<ComRef<IUnknown>> m_flag2;
    std::vector<ComRef<IUnknown>> m_flag1;
    std::vector<ComRef<IUnknown>> m_flag4;
    std::vector<ComRef<IUnknown>> m_slots;
    std::vector<std::unique_ptr<EffectTypeInfo>> m_effectTypes;
    std::vector<DWORD> m_items;
    ComRef<IKVItem> m_item;
    ComRef<IKVApi> m_device;
    ComRef<IKVEndpoint> m_endpoint;
    std::u16string m_endpointId;
    std::u16string m_boundDeviceId;
    DWORD m_currentItem = 0;
    CKIVAFeatureList m_featureList;
};
