#pragma once
// The auxiliary-effects pane's plug-in component: the Studio plug-in over a CAuxEffectsWnd. The pane keeps
// no state of its own, so the state calls only refresh it, and it is placed without being shown.
#include "studio/aux/aux_effects_wnd.h"
#include "studio/shared/kvsd_manager.h"
#include "studio/shared/studio_plugin.h"

class CAuxStudioPlugin : public CStudioPlugin {
public:
    static HRESULT CreateInstance(IUnknown* outer, INondelegatingUnknown** object);
    explicit CAuxStudioPlugin(IUnknown* outer) : CStudioPlugin(outer) {}

    HRESULT SetRect(int left, int top, int right, int bottom) override;
    HRESULT GetState(KVSDSTATE* state) override;
    HRESULT SetState(KVSDSTATE& state) override;
    HRESULT SetOptions(UINT a, UINT b) override;

    CAuxEffectsWnd* AuxPane() const { return static_cast<CAuxEffectsWnd*>(Pane()); }

protected:
    const CLSID& ComponentClsid() const override { return CLSID_StudioAux; }
    LPCWSTR DescriptionText() const override { return u"Studio Mode Aux Effects Plugin"; }
    const RECT* DefaultRect() const override;
    UINT PaneTemplate() const override { return kAuxPaneTemplate; }
    std::unique_ptr<CDialog> NewPane() override;
    HRESULT PaneSetDevice(CStudioDevice* device) override;
    HRESULT PaneReleaseDevice() override;
};
