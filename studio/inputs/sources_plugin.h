/*
 * Fills in the hooks of CStudioPlugin for the sources pane: the class id, dialog template and pane
 * creation are given here, and the device, state and command hooks reach the dialog through one
 * typed accessor.
 */
#pragma once
// The sources pane's plug-in component: the Studio plug-in over a CSourcesDlg.
#include "studio/inputs/sources_dlg.h"
#include "studio/shared/kvsd_manager.h"
#include "studio/shared/studio_plugin.h"

class CSourcesPlugin : public CStudioPlugin {
public:
    static HRESULT CreateInstance(IUnknown* outer, INondelegatingUnknown** object);
    explicit CSourcesPlugin(IUnknown* outer) : CStudioPlugin(outer) {}

    // The cast is unchecked: it holds only while NewPane makes nothing but a CSourcesDlg.
    CSourcesDlg* SourcesPane() const { return static_cast<CSourcesDlg*>(Pane()); }

protected:
    const CLSID& ComponentClsid() const override { return CLSID_StudioInputs; }
    LPCWSTR DescriptionText() const override { return u"Studio Mode Sources Plugin"; }
    UINT PaneTemplate() const override { return kSourcesTemplate; }
    std::unique_ptr<CDialog> NewPane() override;
    HRESULT PaneSetDevice(CStudioDevice* device) override;
    HRESULT PaneReleaseDevice() override;
    HRESULT PaneGetState(KVSDSTATE* state) override;
    HRESULT PaneSetState(KVSDSTATE& state) override;
    void PaneCommand(UINT code, UINT_PTR value, UINT third) override;
};
