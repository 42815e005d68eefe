#pragma once
// What the effects editor knows of the effect it edits: the device and the effect object (a slot of the
// card or a source's own effect place), the types that object may take, the loaded effect's parameters
// and their display groups, the device's presets of that effect, the editor's settings, the copy of the
// values Cancel puts back, and the test effect that lets the test wave be heard through the same effect.
#include <memory>
#include <vector>

#include "console/framework/kiva_base.h"
#include "platform/com/com_ref.h"
#include "platform/mfc/string.h"
#include "platform/win32/user32/window_constants.h"
#include "studio/shared/component_settings.h"
#include "studio/shared/effect_types.h"
#include "studio/shared/preset_list.h"

// The object's effect reloaded: wParam the event's first parameter, lParam its data.
constexpr UINT WM_EFFECT_OBJECT_EVENT = WM_USER + 6;

// Object kinds the panel works with.
constexpr int kSourceEffectKind = 1;
constexpr int kSlotEffectKind = 4;

struct EffectParamInfo {
    int type = 0;  // KIVA_PARAM_REAL, KIVA_PARAM_INTEGER or KIVA_PARAM_SWITCH
    BOOL hidden = FALSE;
    float minimum = 0;
    float maximum = 0;
    float step = 0;
    float defaultValue = 0;
    CString name;
};

class CEffectModel : public CComponentSettings, public CPresetList {
public:
    static constexpr int kMaxGroupSlots = 30;

    CEffectModel();
    ~CEffectModel() override;

    // Binding. AttachDevice keeps the endpoint when given, else the device.
    HRESULT AttachDevice(ComRef<IKVApi> device, ComRef<IKVEndpoint> endpoint);
    // The object's own events reach window as WM_EFFECT_OBJECT_EVENT.
    HRESULT AttachEffectObject(ComRef<IUnknown> object, HWND window);
    void Detach() override;
    static HRESULT EffectObjectEventCallback(ULONG code, ULONG subcode, ULONG data, void* model);

    // The effect object.
    HRESULT GetObjectKind(int* kind);
    HRESULT GetObjectInfo(DWORD* type, DWORD* value, FeatureInfo* info);
    CString GetObjectName();
    BOOL CanChangeEffect();
    BOOL AcceptsEffect(const GUID& type);
    // The types of the list of that kind the object accepts, in list order.
    HRESULT ListEffectTypes(int kind, std::vector<EffectTypeEntry>* out);
    HRESULT GetCurrentEffect(EffectTypeInfo* out);
    HRESULT LoadEffect(const GUID& type);
    HRESULT SetEffectOn(BOOL on);
    IUnknown* EffectObject() const { return object_.Get(); }
    // The loaded effect's parameter interface (the model's reference); null when none.
    IUnknown* Effect() const { return effect_.Get(); }

    // Parameters of the loaded effect.
    HRESULT GetParamCount(int* count);
    HRESULT GetParamInfo(int index, EffectParamInfo* info);
    HRESULT GetParamValue(int index, const EffectParamInfo& info, int* position, CString* text);
    HRESULT SetParamValue(int index, const EffectParamInfo& info, int position);
    HRESULT MirrorParam(int index);
    HRESULT GetParamBlock(const GUID& block, UINT size, void* buffer);
    HRESULT GetValueText(int index, DWORD value, DWORD type, CString* text);

    // The wet/dry mix, in steps of the effect's mix range.
    HRESULT GetMixRange(int* minimum, int* maximum);
    HRESULT GetMix(int* position);
    HRESULT SetMix(int percent);
    BOOL IsMixShown();

    // Display groups: basic ("Param") or advanced ("AdvanceParam"), narrowed by the stored keys.
    HRESULT IsGroupAvailable(BOOL basic, BOOL* available);
    HRESULT GetGroupCount(BOOL basic, int* count);
    HRESULT GetGroupParam(BOOL basic, int slot, int* index);
    int GetParamFromBlock(BOOL basic, int code, int slot);
    static int GetDefaultGroupCount(BOOL basic, int code);

    // Parameters the special pages show.
    HRESULT IsDistortionFieldA(int index);
    HRESULT IsDistortionFieldB(int index);
    HRESULT IsFlangerWaveform(int index);
    HRESULT IsLockedParam(int index);
    HRESULT GetLockState(int index, BOOL* locked, int* first);
    HRESULT SetLockGroup(int value);

    // The values Cancel puts back.
    HRESULT TakeSnapshot();
    HRESULT RestoreSnapshot();
    BOOL HasSnapshot() const { return !snapshot_.empty(); }

    BOOL IsModified() const { return modified_; }
    void SetModified(BOOL modified) { modified_ = modified; }

    // *source stays when already set (its reference is the caller's); else the effect's, with a reference.
    HRESULT GetEffectNotifySource(INotifySource** source);

    // The test wave heard through the edited effect: on the wave source's own effect place (a source's
    // effect), or by the wave source's send to the slot (a slot's effect).
    HRESULT StartTestEffect(const EffectTypeInfo& effect);
    HRESULT StopTestEffect();
    HRESULT StartTestRouting(const EffectTypeInfo& effect);
    HRESULT StopTestRouting();

    // The settings key "<type name>:<suffix>" is stored.
    BOOL IsKeyStored(int code, const CString& suffix);

private:
    int CurrentCode();
    HRESULT SnapshotCount(DWORD* count);
    BOOL ReadBlock(int code, std::vector<DWORD>* words);
    HRESULT IsBlockField(LPCWSTR word, int code, size_t offset, int index);
    // The first wave source of the device (type 11), else a stereo or mono source object (type 23).
    HRESULT FindTestObject(ComRef<IUnknown>* out);

    ComRef<IUnknown> effect_;
    CKIVABase objectWrapper_;
    ComRef<IKVApi> device_;
    ComRef<IKVEndpoint> endpoint_;
    ComRef<IUnknown> object_;
    HWND window_ = nullptr;
    UINT objectCookie_ = 0;
    std::vector<EffectTypeInfo> slotTypes_;    // flag 4
    std::vector<EffectTypeInfo> sourceTypes_;  // flag 1
    float mixMin_ = 0, mixMax_ = 0, mixStep_ = 0, mixFourth_ = 0;
    ComRef<IUnknown> testObject_;
    ComRef<IUnknown> testEffect_;
    EffectTypeInfo savedTestEffect_{};
    ComRef<IKVChannelLevel> routingLevel_;
    ComRef<IUnknown> routingItem_;
    UINT routingIndex_ = 0;
    float routingState_ = 0;
    std::vector<BYTE> snapshot_;
    BOOL modified_ = FALSE;
    std::vector<DWORD> reverbMap_;
};
