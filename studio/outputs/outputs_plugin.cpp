/*
 * Connects the mixer pane to the Studio plug-in base class. NewPane creates the COutputsWnd, and
 * the other overrides reach it through OutputsPane to hand over the device, the state document and
 * host commands. Rectangle and option calls are answered by the component itself.
 */
#include "studio/outputs/outputs_plugin.h"

#include <new>

#include "platform/win32/user32/user32.h"

namespace {
constexpr RECT kDefaultPaneRect{0, 0, 300, 320};
}  // namespace

// The nothrow new turns a failed allocation into a null object and E_OUTOFMEMORY instead of an
// exception crossing the COM boundary.
HRESULT COutputsStudioPlugin::CreateInstance(IUnknown* outer, INondelegatingUnknown** object)
{
    *object = new (std::nothrow) COutputsStudioPlugin(outer);
    return *object ? S_OK : E_OUTOFMEMORY;
}

const RECT* COutputsStudioPlugin::DefaultRect() const { return &kDefaultPaneRect; }

std::unique_ptr<CDialog> COutputsStudioPlugin::NewPane() { return std::unique_ptr<CDialog>(new (std::nothrow) COutputsWnd()); }

HRESULT COutputsStudioPlugin::Initialise(const GUID* hostGuid, const KVSDCLIENTNAME& clientName, UINT hostFlag)
{
    // The mixer keeps no options: whatever the values were, they stay.
    const UINT kept[2] = {options_[0], options_[1]};
    const HRESULT hr = CStudioPlugin::Initialise(hostGuid, clientName, hostFlag);
    options_[0] = kept[0];
    options_[1] = kept[1];
    return hr;
}

HRESULT COutputsStudioPlugin::PaneSetDevice(CStudioDevice* device)
{
    OutputsPane()->AttachRecorder(device);
    return S_OK;
}

HRESULT COutputsStudioPlugin::PaneReleaseDevice()
{
    OutputsPane()->ReleaseDevice();
    return S_OK;
}

HRESULT COutputsStudioPlugin::PaneGetState(KVSDSTATE* state) { return OutputsPane()->GetState(state); }

HRESULT COutputsStudioPlugin::PaneSetState(KVSDSTATE& state) { return OutputsPane()->SetState(state); }

// The rectangle is stored before PlacePane runs, and SWP_NOACTIVATE keeps the placement from
// taking activation away from another window.
HRESULT COutputsStudioPlugin::SetRect(int left, int top, int right, int bottom)
{
    rect_ = RECT{left, top, right, bottom};
    PlacePane(SWP_NOACTIVATE);
    return S_OK;
}

HRESULT COutputsStudioPlugin::SetOptions(UINT, UINT) { return initialised_ ? S_OK : E_FAIL; }

// The meaning of value depends on the code: the two queries take it as the address of a UINT for
// the answer, the bracket codes as a plain number.
void COutputsStudioPlugin::PaneCommand(UINT code, UINT_PTR value, UINT)
{
    COutputsWnd* pane = OutputsPane();
    switch (code) {
    case 10:
    case 11:
        pane->OnStop();
        break;
    case KVSDCMD_QUERY_MODECHANGE:
    case KVSDCMD_QUERY_CLOSE:
        // A null address gets no answer. Otherwise 1 is written when no modal dialog of the pane
        // is open and its pages agree to be released, and 0 if not.
        if (value) *reinterpret_cast<UINT*>(value) = pane->CanRelease() ? 1 : 0;
        break;
    case KVSDCMD_BRACKET1:
        pane->SetVolumeSync(value);
        break;
    case KVSDCMD_BRACKET2:
        pane->SetDeviceEvents(value);
        break;
    default:
        break;
    }
}
