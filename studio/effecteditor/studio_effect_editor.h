#pragma once
// The effects-editor component: it keeps what its host hands it (device or endpoint, and one effect
// object) and shows the editor panel on them.
#include <memory>

#include "console/framework/kv_unknown.h"
#include "platform/com/com_ref.h"
#include "studio/effecteditor/effect_panel_dlg.h"
#include "studio/shared/kvsd_manager.h"

// A second IID under which hosts ask for the same interface.
inline constexpr IID IID_IKVSDEffectEditorAlt{0x341D0CF0, 0x4701, 0x46C6, {0x9E, 0x16, 0x44, 0x90, 0xCB, 0x21, 0xB2, 0x48}};

// Code 12 (may the device go) and 13 (may the pane close) of QueryState.
constexpr UINT kQueryReleaseDevice = 12;
constexpr UINT kQueryClosePane = 13;

class CStudioEffectEditor : public CKVUnknown, public IKVSDEffectEditor {
public:
    static HRESULT CreateInstance(IUnknown* outer, INondelegatingUnknown** object);
    explicit CStudioEffectEditor(IUnknown* outer) : CKVUnknown(outer) {}
    ~CStudioEffectEditor() override;

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;
    HRESULT Init() override;
    void OnFinalRelease() override;

    HRESULT QueryInterface(REFIID riid, void** object) override { return GetOwner()->QueryInterface(riid, object); }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT GetInfo(KVPLUGININFO* info) override;
    HRESULT Describe(KVDESCRIBECALLBACK callback, void* context) override;
    HRESULT SetDevice(IKVApi* device, IUnknown* effect) override;
    HRESULT Show(BOOL show) override;
    HRESULT Reserved7(UINT_PTR a) override;
    HRESULT Reserved8(int a, CString b) override;
    HRESULT Reserved9(UINT_PTR a, UINT_PTR b) override;
    HRESULT QueryState(UINT code, UINT_PTR a, UINT_PTR b) override;
    HRESULT SetEndpoint(IKVEndpoint* endpoint, IUnknown* effect) override;

    CEffectPanelDlg* Panel() const { return panel_.get(); }

private:
    void Clear();

    ComRef<IKVEndpoint> endpoint_;
    ComRef<IKVApi> device_;
    ComRef<IUnknown> effect_;
    std::unique_ptr<CEffectPanelDlg> panel_;
};
