/*
 * Answers a host's calls on a Studio pane and owns the pane dialog. Plug-in calls enter through
 * the Interface sub-object, which switches the module state and forwards to the virtual method of
 * the same name; that method checks its preconditions and leaves the pane-specific part to a Pane
 * hook. Initialise has to come before SetDevice, ReleaseDevice and SetOptions, and
 * CreateWindow(TRUE) before the calls that need a pane, which otherwise return E_FAIL. The
 * rectangle and options are stored here, apart from the pane, so they outlast it.
 */
#include "studio/shared/studio_plugin.h"

#include <cstring>

#include "platform/mfc/module_state.h"
#include "platform/win32/user32/user32.h"

// The switch lasts until the enclosing block ends, so the macro must stand directly in the block
// it is meant to cover.
#define STUDIO_PLUGIN_STATE() AFX_MANAGE_STATE(AfxGetStaticModuleState())

CStudioPlugin::CStudioPlugin(IUnknown* outer) : CKVUnknown(outer) {}

CStudioPlugin::~CStudioPlugin() = default;

HRESULT CStudioPlugin::NonDelegatingQueryInterface(REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    if (riid == IID_IKVSDPlugin) return GetInterface(&interface_, object);
    return CKVUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CStudioPlugin::Init() { return S_OK; }

void CStudioPlugin::OnFinalRelease()
{
    {
        STUDIO_PLUGIN_STATE();
        // Fails harmlessly when there is no pane. The call is virtual, so a deliverable's override
        // still runs here; from the destructor it would not be reached.
        CreateWindow(FALSE, nullptr);
    }
    CKVUnknown::OnFinalRelease();
}

HRESULT CStudioPlugin::GetInfo(KVPLUGININFO* info)
{
    if (!info) return E_POINTER;
    info->nVersionMajor = 1;
    info->nVersionMinor = 0;
    info->nVersionExtra = 1;
    return S_OK;
}

HRESULT CStudioPlugin::Describe(KVDESCRIBECALLBACK callback, void* context)
{
    KVPLUGINDESC description{};
    description.cbSize = sizeof description;
    description.clsid = ComponentClsid();
    description.pszDescription = DescriptionText();
    description.pDefaultRect = DefaultRect();
    // The callback runs once, before Describe returns. The description lives on this stack frame,
    // so a callback that needs it later has to copy it.
    if (callback) callback(0, &description, context);
    return S_OK;
}

HRESULT CStudioPlugin::Initialise(const GUID* hostGuid, const KVSDCLIENTNAME& clientName, UINT hostFlag)
{
    // A second call is refused before anything is stored, so the first host's values stay.
    if (initialised_) return E_FAIL;
    if (hostGuid) hostGuid_ = *hostGuid;
    clientName_ = clientName;
    hostFlag_ = hostFlag;
    initialised_ = TRUE;
    options_[0] = options_[1] = 0;
    return S_OK;
}

HRESULT CStudioPlugin::SetDevice(CStudioDevice* device)
{
    if (!initialised_ || !pane_) return E_FAIL;
    PaneSetDevice(device);
    return S_OK;
}

HRESULT CStudioPlugin::ReleaseDevice()
{
    if (!initialised_ || !pane_) return E_FAIL;
    PaneReleaseDevice();
    return S_OK;
}

HRESULT CStudioPlugin::GetRect(RECT* rect)
{
    // Needs a pane although the rectangle is stored here: after SetRect without a pane this still
    // fails. The answer is the last rectangle set, not the window's present position.
    if (!rect || !pane_) return E_FAIL;
    *rect = rect_;
    return S_OK;
}

// Turns the stored edges into a position and size: SetRect(10, 20, 210, 120) gives a window at 10,
// 20 that is 200 wide and 100 high. Does nothing without a pane window.
void CStudioPlugin::PlacePane(UINT flags)
{
    if (pane_ && pane_->m_hWnd)
        ::SetWindowPos(pane_->m_hWnd, HWND_TOP, rect_.left, rect_.top, rect_.right - rect_.left, rect_.bottom - rect_.top, flags);
}

HRESULT CStudioPlugin::SetRect(int left, int top, int right, int bottom)
{
    rect_ = RECT{left, top, right, bottom};
    // The flag also shows a pane that Show(FALSE) had hidden. Without a pane the rectangle is only
    // stored.
    PlacePane(SWP_SHOWWINDOW);
    return S_OK;
}

HRESULT CStudioPlugin::CreateWindow(BOOL create, CWnd* parent)
{
    if (!create) {
        if (!pane_) return E_FAIL;
        // The window goes first, while the dialog object still exists to receive the messages of
        // its destruction.
        pane_->DestroyWindow();
        pane_.reset();
        return S_OK;
    }
    if (pane_) return E_FAIL;
    std::unique_ptr<CDialog> pane = NewPane();
    if (!pane) return E_OUTOFMEMORY;
    // The parent object may belong to the host's module, so only its handle is used; FromHandle
    // finds or makes the wrapper in this module's own map. A null parent, or one without a window,
    // gives a pane without parent.
    HWND parentWindow = parent ? parent->m_hWnd : nullptr;
    // A pane whose template cannot be made into a window is not kept: the plug-in stays without pane.
    if (!pane->Create(PaneTemplate(), parentWindow ? CWnd::FromHandle(parentWindow) : nullptr)) return E_FAIL;
    // Hides the pane even if its template asks for a visible window; Show or SetRect brings it up.
    pane->ShowWindow(SW_HIDE);
    // Stored only after everything has succeeded, so a failed attempt leaves pane_ null and
    // CreateWindow can be called again.
    pane_ = std::move(pane);
    return S_OK;
}

HRESULT CStudioPlugin::Show(BOOL show)
{
    if (!pane_) return E_FAIL;
    pane_->ShowWindow(show ? SW_SHOW : SW_HIDE);
    return S_OK;
}

HRESULT CStudioPlugin::GetState(KVSDSTATE* state)
{
    if (!pane_) return E_FAIL;
    return PaneGetState(state);
}

HRESULT CStudioPlugin::SetState(KVSDSTATE& state)
{
    if (!pane_) return E_FAIL;
    return PaneSetState(state);
}

HRESULT CStudioPlugin::Command(UINT code, UINT_PTR value, UINT third)
{
    if (!pane_) return E_FAIL;
    // The refresh is posted, so this returns before the pane handles it; other codes run in
    // PaneCommand before the return.
    if (code == KVSDCMD_REFRESH) pane_->PostMessage(WM_KVSD_REFRESH, 0, 0);
    else PaneCommand(code, value, third);
    return S_OK;
}

HRESULT CStudioPlugin::SetOptions(UINT a, UINT b)
{
    if (!initialised_) return E_FAIL;
    options_[0] = a;
    options_[1] = b;
    return S_OK;
}

// IUnknown calls go to the owner, so this interface shares the identity and reference count of the
// whole object, also when it is aggregated.
HRESULT CStudioPlugin::Interface::QueryInterface(REFIID riid, void** object) { return self->GetOwner()->QueryInterface(riid, object); }
ULONG CStudioPlugin::Interface::AddRef() { return self->GetOwner()->AddRef(); }
ULONG CStudioPlugin::Interface::Release() { return self->GetOwner()->Release(); }

HRESULT CStudioPlugin::Interface::GetInfo(KVPLUGININFO* info)
{
    STUDIO_PLUGIN_STATE();
    return self->GetInfo(info);
}

HRESULT CStudioPlugin::Interface::Describe(KVDESCRIBECALLBACK callback, void* context)
{
    STUDIO_PLUGIN_STATE();
    return self->Describe(callback, context);
}

HRESULT CStudioPlugin::Interface::Initialise(const GUID* hostGuid, KVSDCLIENTNAME clientName, UINT hostFlag)
{
    STUDIO_PLUGIN_STATE();
    return self->Initialise(hostGuid, clientName, hostFlag);
}

HRESULT CStudioPlugin::Interface::SetDevice(CStudioDevice* device)
{
    STUDIO_PLUGIN_STATE();
    return self->SetDevice(device);
}

HRESULT CStudioPlugin::Interface::ReleaseDevice()
{
    STUDIO_PLUGIN_STATE();
    return self->ReleaseDevice();
}

HRESULT CStudioPlugin::Interface::GetRect(RECT* rect)
{
    STUDIO_PLUGIN_STATE();
    return self->GetRect(rect);
}

HRESULT CStudioPlugin::Interface::SetRect(int left, int top, int right, int bottom)
{
    STUDIO_PLUGIN_STATE();
    return self->SetRect(left, top, right, bottom);
}

HRESULT CStudioPlugin::Interface::CreateWindow(BOOL create, CWnd* parent)
{
    STUDIO_PLUGIN_STATE();
    return self->CreateWindow(create, parent);
}

HRESULT CStudioPlugin::Interface::Show(BOOL show)
{
    STUDIO_PLUGIN_STATE();
    return self->Show(show);
}

HRESULT CStudioPlugin::Interface::GetState(KVSDSTATE* state)
{
    STUDIO_PLUGIN_STATE();
    return self->GetState(state);
}

HRESULT CStudioPlugin::Interface::SetState(KVSDSTATE state)
{
    STUDIO_PLUGIN_STATE();
    // The state came by value, so what PaneSetState writes through its reference changes this
    // copy, not the host's.
    return self->SetState(state);
}

HRESULT CStudioPlugin::Interface::Command(UINT code, UINT_PTR value, UINT third)
{
    STUDIO_PLUGIN_STATE();
    return self->Command(code, value, third);
}

HRESULT CStudioPlugin::Interface::SetOptions(UINT a, UINT b)
{
    STUDIO_PLUGIN_STATE();
    return self->SetOptions(a, b);
}
