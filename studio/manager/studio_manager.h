#pragma once
// The plug-in manager: finds the Studio plug-ins registered under a category, keeps one initialised
// instance of each, and forwards calls to all of them.
#include "console/framework/kv_unknown.h"
#include "studio/shared/kvsd_manager.h"

class CStudioManager : public CKVUnknown {
public:
    static HRESULT CreateInstance(IUnknown* outer, INondelegatingUnknown** object);
    explicit CStudioManager(IUnknown* outer);
    ~CStudioManager() override;

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;
    HRESULT Init() override { return S_OK; }
    // Every plug-in goes before the manager does.
    void OnFinalRelease() override;

    virtual HRESULT ReleaseDeviceAll();
    // Creates the plug-in and initialises it with the host GUID, the client name and the flag (whose
    // answer is not looked at); E_FAIL when it cannot be created.
    virtual HRESULT CreatePlugin(const GUID* hostGuid, const CLSID* clsid, const KVSDCLIENTNAME* clientName, BOOL flag,
                                 IKVSDPlugin** plugin);

    const KVSDPluginList& Records() const { return records_; }

private:
    HRESULT EnumPlugins(KVDESCRIBECALLBACK callback, const CString* category);
    HRESULT GetPlugins(UINT* count, KVSDPluginList* records, UINT* recordSize);
    HRESULT ReleasePlugins();
    template <typename Call> HRESULT ForEach(Call call);

    static HRESULT ForwardDescribe(UINT code, const KVPLUGINDESC* description, void* context);
    static HRESULT OnPluginDescribed(UINT code, const KVPLUGINDESC* description, void* context);

    struct Interface final : IKVSDManager {
        CStudioManager* self;
        explicit Interface(CStudioManager* owner) : self(owner) {}
        HRESULT QueryInterface(REFIID riid, void** object) override;
        ULONG AddRef() override;
        ULONG Release() override;
        HRESULT GetInfo(KVPLUGININFO* info) override;
        HRESULT Describe(KVDESCRIBECALLBACK callback, void* context) override;
        HRESULT EnumPlugins(KVDESCRIBECALLBACK callback, const CString* category) override;
        HRESULT GetPlugins(UINT* count, KVSDPluginList* records, UINT* recordSize) override;
        HRESULT ReleasePlugins() override;
        HRESULT SetDeviceAll(CStudioDevice* device) override;
        HRESULT GetRectAll(RECT* rect) override;
        HRESULT SetRectAll(int left, int top, int right, int bottom) override;
        HRESULT GetStateAll(KVSDSTATE* state) override;
        HRESULT SetStateAll(int length, CString text) override;
        HRESULT Reserved12(UINT a, UINT b) override;
        HRESULT CommandAll(UINT code, UINT_PTR value, UINT third) override;
    };

    Interface interface_{this};
    KVDESCRIBECALLBACK callback_ = nullptr;
    void* context_ = nullptr;
    KVSDPluginList records_;
};
