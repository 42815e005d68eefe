/*
 * Declares the plug-in component that wraps the mixer pane. It supplies the base class with the
 * class id, description, default rectangle, dialog template and pane object, and overrides the
 * calls that the pane must answer.
 */
#pragma once
// The mixer pane's plug-in component: the Studio plug-in over a COutputsWnd, placed without being shown.
#include "studio/outputs/outputs_wnd.h"
#include "studio/shared/kvsd_manager.h"
#include "studio/shared/studio_plugin.h"

class COutputsStudioPlugin : public CStudioPlugin {
public:
    static HRESULT CreateInstance(IUnknown* outer, INondelegatingUnknown** object);
    explicit COutputsStudioPlugin(IUnknown* outer) : CStudioPlugin(outer) {}

    HRESULT Initialise(const GUID* hostGuid, const KVSDCLIENTNAME& clientName, UINT hostFlag) override;
    HRESULT SetRect(int left, int top, int right, int bottom) override;
    HRESULT SetOptions(UINT a, UINT b) override;

    // The cast is unchecked and holds because NewPane creates a COutputsWnd and nothing else; a
    // different pane type there would break the callers of this accessor.
    COutputsWnd* OutputsPane() const { return static_cast<COutputsWnd*>(Pane()); }

protected:
    const CLSID& ComponentClsid() const override { return CLSID_StudioOutputs; }
    LPCWSTR DescriptionText() const override { return u"Studio Mode Mixer Plugin"; }
    const RECT* DefaultRect() const override;
    UINT PaneTemplate() const override { return kOutputsPaneTemplate; }
    std::unique_ptr<CDialog> NewPane() override;
    HRESULT PaneSetDevice(CStudioDevice* device) override;
    HRESULT PaneReleaseDevice() override;
    HRESULT PaneGetState(KVSDSTATE* state) override;
    HRESULT PaneSetState(KVSDSTATE& state) override;
    void PaneCommand(UINT code, UINT_PTR value, UINT third) override;
};
