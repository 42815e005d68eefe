/*
 * Makes the plug-in and its pane, and passes device, state and command calls on to that pane; the
 * plug-in class adds no state of its own.
 */
#include "studio/inputs/sources_plugin.h"

#include <new>

HRESULT CSourcesPlugin::CreateInstance(IUnknown* outer, INondelegatingUnknown** object)
{
    *object = new (std::nothrow) CSourcesPlugin(outer);
    return *object ? S_OK : E_OUTOFMEMORY;
}

std::unique_ptr<CDialog> CSourcesPlugin::NewPane() { return std::unique_ptr<CDialog>(new (std::nothrow) CSourcesDlg()); }

HRESULT CSourcesPlugin::PaneSetDevice(CStudioDevice* device)
{
    // The pane's int result is dropped, so the caller gets S_OK whatever it was.
    SourcesPane()->SetDevice(device);
    return S_OK;
}

HRESULT CSourcesPlugin::PaneReleaseDevice()
{
    SourcesPane()->ReleaseDevice();
    return S_OK;
}

HRESULT CSourcesPlugin::PaneGetState(KVSDSTATE* state) { return SourcesPane()->GetState(state); }

HRESULT CSourcesPlugin::PaneSetState(KVSDSTATE& state) { return SourcesPane()->SetState(state); }

void CSourcesPlugin::PaneCommand(UINT code, UINT_PTR value, UINT)
{
    // For the two queries, value is the address of a UINT that takes the answer, or zero for none;
    // for the brackets it is the flag itself.
    switch (code) {
    case KVSDCMD_QUERY_MODECHANGE:
    case KVSDCMD_QUERY_CLOSE:
        if (value) *reinterpret_cast<UINT*>(value) = static_cast<UINT>(SourcesPane()->CanClose());
        break;
    case KVSDCMD_BRACKET1: SourcesPane()->SetMixerEventsFlag(static_cast<BOOL>(value)); break;
    case KVSDCMD_BRACKET2: SourcesPane()->SetDeviceEventsFlag(static_cast<BOOL>(value)); break;
    default: break;
    }
}
