/*
 * Passes the Studio plug-in's placement, device and state calls on to the auxiliary-effects pane.
 * PaneSetDevice and PaneReleaseDevice use the pane directly, so they need one to exist; SetState
 * tests for it itself.
 */
#include "studio/aux/aux_plugin.h"

#include <new>

#include "platform/win32/user32/user32.h"

namespace {
constexpr RECT kDefaultPaneRect{0, 0, 300, 215};
}  // namespace

HRESULT CAuxStudioPlugin::CreateInstance(IUnknown* outer, INondelegatingUnknown** object)
{
    *object = new (std::nothrow) CAuxStudioPlugin(outer);
    // A failed allocation arrives here as null, not as an exception, and so can be reported as an
    // HRESULT.
    return *object ? S_OK : E_OUTOFMEMORY;
}

const RECT* CAuxStudioPlugin::DefaultRect() const { return &kDefaultPaneRect; }

std::unique_ptr<CDialog> CAuxStudioPlugin::NewPane() { return std::unique_ptr<CDialog>(new (std::nothrow) CAuxEffectsWnd()); }

HRESULT CAuxStudioPlugin::PaneSetDevice(CStudioDevice* device)
{
    AuxPane()->SetDevice(device);
    return S_OK;
}

HRESULT CAuxStudioPlugin::PaneReleaseDevice()
{
    AuxPane()->ReleaseSlots();
    return S_OK;
}

HRESULT CAuxStudioPlugin::SetRect(int left, int top, int right, int bottom)
{
    // Stored first, so that a rectangle given before the pane exists is kept.
    rect_ = RECT{left, top, right, bottom};
    PlacePane(SWP_NOACTIVATE);
    return S_OK;
}

HRESULT CAuxStudioPlugin::GetState(KVSDSTATE*)
{
    // The pane has no state of its own in the console's preset document: the record stays as it was.
    return S_OK;
}

HRESULT CAuxStudioPlugin::SetState(KVSDSTATE& state)
{
    if (!Pane()) return E_FAIL;
    AuxPane()->Refresh(std::move(state.text));
    return S_OK;
}

HRESULT CAuxStudioPlugin::SetOptions(UINT, UINT) { return initialised_ ? S_OK : E_FAIL; }
