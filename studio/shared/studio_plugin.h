#pragma once
// The component object of a Studio pane: the plug-in interface's common behaviour over a pane dialog that
// each deliverable makes. A deliverable's build overrides what its pane does differently.
#include <memory>

#include "console/framework/kv_unknown.h"
#include "platform/mfc/dialog.h"
#include "studio/shared/kvsd_plugin.h"

class CStudioPlugin : public CKVUnknown {
public:
    explicit CStudioPlugin(IUnknown* outer);
    ~CStudioPlugin() override;

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;
    HRESULT Init() override;
    // Destroys a pane that still exists, then the base's release.
    void OnFinalRelease() override;

    // The interface's methods; each runs with this module's state switched in.
    virtual HRESULT GetInfo(KVPLUGININFO* info);
    virtual HRESULT Describe(KVDESCRIBECALLBACK callback, void* context);
    virtual HRESULT Initialise(const GUID* hostGuid, const KVSDCLIENTNAME& clientName, UINT hostFlag);
    virtual HRESULT SetDevice(CStudioDevice* device);
    virtual HRESULT ReleaseDevice();
    virtual HRESULT GetRect(RECT* rect);
    virtual HRESULT SetRect(int left, int top, int right, int bottom);
    virtual HRESULT CreateWindow(BOOL create, CWnd* parent);
    virtual HRESULT Show(BOOL show);
    virtual HRESULT GetState(KVSDSTATE* state);
    virtual HRESULT SetState(KVSDSTATE& state);
    virtual HRESULT Command(UINT code, UINT_PTR value, UINT third);
    virtual HRESULT SetOptions(UINT a, UINT b);

    BOOL IsInitialised() const { return initialised_; }
    CDialog* Pane() const { return pane_.get(); }

protected:
    // What the deliverable describes itself as, and its pane.
    virtual const CLSID& ComponentClsid() const = 0;
    virtual LPCWSTR DescriptionText() const = 0;
    virtual const RECT* DefaultRect() const { return nullptr; }
    virtual UINT PaneTemplate() const = 0;
    // A new pane object (not yet a window); null when it cannot be allocated.
    virtual std::unique_ptr<CDialog> NewPane() = 0;
    // The pane's own part of a call, once the call's checks have passed.
    virtual HRESULT PaneSetDevice(CStudioDevice* device) = 0;
    virtual HRESULT PaneReleaseDevice() = 0;
    virtual HRESULT PaneGetState(KVSDSTATE*) { return S_OK; }
    virtual HRESULT PaneSetState(KVSDSTATE&) { return S_OK; }
    // Codes other than the refresh; nothing by default.
    virtual void PaneCommand(UINT, UINT_PTR, UINT) {}
    // The pane placed at the stored rectangle with flags.
    void PlacePane(UINT flags);

    BOOL initialised_ = FALSE;
    GUID hostGuid_{};
    KVSDCLIENTNAME clientName_{};
    UINT hostFlag_ = 0;
    RECT rect_{};
    std::unique_ptr<CDialog> pane_;
    UINT options_[2] = {};

private:
    // The interface sub-object: IUnknown goes to the owner, the rest to the plug-in.
    struct Interface final : IKVSDPlugin {
        CStudioPlugin* self;
        explicit Interface(CStudioPlugin* owner) : self(owner) {}
        HRESULT QueryInterface(REFIID riid, void** object) override;
        ULONG AddRef() override;
        ULONG Release() override;
        HRESULT GetInfo(KVPLUGININFO* info) override;
        HRESULT Describe(KVDESCRIBECALLBACK callback, void* context) override;
        HRESULT Initialise(const GUID* hostGuid, KVSDCLIENTNAME clientName, UINT hostFlag) override;
        HRESULT SetDevice(CStudioDevice* device) override;
        HRESULT ReleaseDevice() override;
        HRESULT GetRect(RECT* rect) override;
        HRESULT SetRect(int left, int top, int right, int bottom) override;
        HRESULT CreateWindow(BOOL create, CWnd* parent) override;
        HRESULT Show(BOOL show) override;
        HRESULT GetState(KVSDSTATE* state) override;
        HRESULT SetState(KVSDSTATE state) override;
        HRESULT Command(UINT code, UINT_PTR value, UINT third) override;
        HRESULT SetOptions(UINT a, UINT b) override;
    };
    Interface interface_{this};
};
