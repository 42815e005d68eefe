/*
 * Keeps references to one effect and its device or endpoint, and creates, fills and destroys the
 * panel over them. The host binds with SetDevice or SetEndpoint and then calls Show(TRUE); binding
 * again while a panel exists shows the new effect at once. Show(FALSE) destroys the panel but
 * keeps the references, so a later Show(TRUE) can build a new one.
 */
#include "studio/effecteditor/studio_effect_editor.h"

#include <new>

#include "platform/mfc/module_state.h"

// Makes this module's state current until the enclosing scope ends, so that resources such as the
// panel's dialog template are looked up here and not in the host.
#define EDITOR_STATE() AFX_MANAGE_STATE(AfxGetStaticModuleState())

// The non-throwing new turns a failed allocation into E_OUTOFMEMORY, so no exception for it
// crosses the COM boundary.
HRESULT CStudioEffectEditor::CreateInstance(IUnknown* outer, INondelegatingUnknown** object)
{
    *object = new (std::nothrow) CStudioEffectEditor(outer);
    return *object ? S_OK : E_OUTOFMEMORY;
}

CStudioEffectEditor::~CStudioEffectEditor() = default;

HRESULT CStudioEffectEditor::NonDelegatingQueryInterface(REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    if (riid == IID_IKVSDEffectEditor || riid == IID_IKVSDEffectEditorAlt)
        return GetInterface(static_cast<IKVSDEffectEditor*>(this), object);
    return CKVUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CStudioEffectEditor::Init()
{
    Clear();
    return S_OK;
}

void CStudioEffectEditor::Clear()
{
    endpoint_.Reset();
    device_.Reset();
    effect_.Reset();
}

void CStudioEffectEditor::OnFinalRelease()
{
    {
        EDITOR_STATE();
        // Must come before Clear: Show fails when nothing is bound, so clearing first would leave
        // the panel standing. The inner scope restores the host's module state before the base
        // call.
        Show(FALSE);
        Clear();
    }
    CKVUnknown::OnFinalRelease();
}

HRESULT CStudioEffectEditor::GetInfo(KVPLUGININFO* info)
{
    EDITOR_STATE();
    if (info) {
        info->nVersionMajor = 1;
        info->nVersionMinor = 0;
        info->nVersionExtra = 1;
    }
    return S_OK;
}

HRESULT CStudioEffectEditor::Describe(KVDESCRIBECALLBACK, void*)
{
    EDITOR_STATE();
    return S_OK;
}

HRESULT CStudioEffectEditor::SetDevice(IKVApi* device, IUnknown* effect)
{
    EDITOR_STATE();
    // Nothing has been taken over at this point, so after E_FAIL both references still belong to
    // the caller.
    if (!device || !effect) return E_FAIL;
    // The caller's references become ours.
    device_ = ComRef<IKVApi>(device);
    effect_ = ComRef<IUnknown>(effect);
    return panel_ ? Show(TRUE) : S_OK;
}

HRESULT CStudioEffectEditor::SetEndpoint(IKVEndpoint* endpoint, IUnknown* effect)
{
    EDITOR_STATE();
    if (!endpoint || !effect) return E_FAIL;
    endpoint_ = ComRef<IKVEndpoint>(endpoint);
    effect_ = ComRef<IUnknown>(effect);
    return panel_ ? Show(TRUE) : S_OK;
}

HRESULT CStudioEffectEditor::Show(BOOL show)
{
    EDITOR_STATE();
    if (!endpoint_ && !device_ && !effect_) return E_FAIL;
    if (!show) {
        if (panel_) {
            // The window goes before its object is deleted. A panel whose window is already gone
            // is just freed.
            if (panel_->m_hWnd) panel_->DestroyWindow();
            panel_.reset();
        }
        return S_OK;
    }
    if (!panel_) {
        auto panel = std::make_unique<CEffectPanelDlg>();
        // The panel is stored only once its window exists. After a failure panel_ stays empty, and
        // the next Show starts afresh.
        if (!panel->Create(kPanelTemplate, nullptr)) return E_FAIL;
        panel_ = std::move(panel);
    }
    // The panel's model keeps references of its own.
    if (device_) panel_->AttachDevice(device_, effect_);
    else if (endpoint_) panel_->AttachEndpoint(endpoint_, effect_);
    panel_->ShowWindow(SW_SHOW);
    return S_OK;
}

HRESULT CStudioEffectEditor::Reserved7(UINT_PTR)
{
    EDITOR_STATE();
    return S_OK;
}

HRESULT CStudioEffectEditor::Reserved8(int, CString)
{
    EDITOR_STATE();
    return S_OK;
}

HRESULT CStudioEffectEditor::Reserved9(UINT_PTR, UINT_PTR)
{
    EDITOR_STATE();
    return S_OK;
}

HRESULT CStudioEffectEditor::QueryState(UINT code, UINT_PTR, UINT_PTR)
{
    EDITOR_STATE();
    if (!panel_) return E_FAIL;
    // Just these two codes depend on the panel's answer; with a panel present, other codes get
    // S_OK.
    if (code == kQueryReleaseDevice || code == kQueryClosePane) return panel_->CanClose() ? S_OK : E_FAIL;
    return S_OK;
}
