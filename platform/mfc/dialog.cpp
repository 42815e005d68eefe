/*
 * Loads a dialog template, creates its window and, for modal use, runs a message loop until the
 * dialog ends. Create and DoModal both go through CreateIndirect, which ties the object to its
 * window during creation so that AfxDlgProc can pass WM_INITDIALOG on to OnInitDialog. EndDialog
 * stores the result and clears continueModal_, the flag that keeps DoModal's loop running.
 */
#include "platform/mfc/dialog.h"

#include "platform/mfc/module_state.h"
#include "platform/mfc/win_app.h"
#include "platform/win32/resource_format.h"
#include "platform/win32/resources.h"

namespace {

// Templates registered with the window manager come first, then the resource library's.
bool LoadTemplate(LPCWSTR name, DialogTemplateInfo* info)
{
    HINSTANCE resources = AfxGetResourceHandle();
    if (FindDialogTemplate(resources, name, info)) return true;
    HRSRC found = FindResourceW(resources, name, RT_DIALOG);
    if (!found) return false;
    HGLOBAL data = LoadResource(resources, found);
    const auto* bytes = static_cast<const BYTE*>(LockResource(data));
    if (!bytes) return false;
    auto parsed = ParseDialogTemplate(std::span<const BYTE>(bytes, SizeofResource(resources, found)));
    if (!parsed) return false;
    info->style = parsed->style;
    info->exStyle = parsed->exStyle;
    info->x = parsed->x;
    info->y = parsed->y;
    info->cx = parsed->cx;
    info->cy = parsed->cy;
    info->className = parsed->windowClass;
    info->caption = parsed->caption;
    // Ids are narrowed to 16 bits, so an id of -1, common on static controls, becomes 0xFFFF.
    for (const DialogControl& control : parsed->controls)
        info->items.push_back(DialogItemInfo{static_cast<WORD>(control.id), control.windowClass, control.text, control.style,
                                             control.x, control.y, control.cx, control.cy});
    return true;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_lpszTemplateName(MAKEINTRESOURCEW(templateId)), m_nIDHelp(templateId), m_pParentWnd(parent)
{
}

CDialog::CDialog(LPCWSTR templateName, CWnd* parent) : m_lpszTemplateName(templateName), m_pParentWnd(parent) {}

BOOL CDialog::CreateIndirect(HWND parent)
{
    DialogTemplateInfo info;
    // An object holds one window at a time, so a second creation fails while the first window
    // exists.
    if (m_hWnd || !LoadTemplate(m_lpszTemplateName, &info)) return FALSE;
    // WM_INITDIALOG arrives inside the creation call, and AfxDlgProc looks the object up by its
    // handle; the hook must therefore be set before that call.
    AfxHookWindowCreate(this);
    HWND hwnd = CreateDialogIndirectParamW(AfxGetResourceHandle(), &info, parent, AfxDlgProc, reinterpret_cast<LPARAM>(this));
    SetThreadWindowCreateHook(nullptr, nullptr);
    if (!hwnd) {
        // A handle left from a failed creation would make the next attempt stop at the m_hWnd test
        // above.
        Detach();
        return FALSE;
    }
    return TRUE;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) { return Create(MAKEINTRESOURCEW(templateId), parent); }

BOOL CDialog::Create(LPCWSTR templateName, CWnd* parent)
{
    m_lpszTemplateName = templateName;
    if (parent) m_pParentWnd = parent;
    if (!CreateIndirect(m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr)) return FALSE;
    return TRUE;
}

INT_PTR CDialog::DoModal()
{
    HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!parent)
        if (CWnd* main = AfxGetMainWnd()) parent = main->m_hWnd;
    // Remembers whether the parent was enabled, so a nested dialog does not re-enable a window
    // that an outer one had disabled.
    const bool disableParent = parent && ::IsWindowEnabled(parent);
    if (disableParent) ::EnableWindow(parent, FALSE);
    // Stays the answer if creation fails or WM_QUIT ends the loop.
    modalResult_ = -1;
    continueModal_ = true;  // OnInitDialog may already end the dialog
    if (CreateIndirect(parent)) {
        if (continueModal_) ShowWindow(SW_SHOWNORMAL);
        MSG msg;
        while (continueModal_ && ::IsWindow(m_hWnd)) {
            // An idle action may end the dialog and pump the wake-up away: the flag is looked at again
            // after each one instead of waiting for a message.
            if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (!::RunIdleAction()) ::WaitMessage();
                continue;
            }
            if (msg.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(msg.wParam));  // the outer loop must end too
                break;
            }
            // Messages for windows without a permanent object skip PreTranslateMessage and are
            // dispatched directly.
            CWnd* target = CWnd::FromHandlePermanent(msg.hwnd);
            if (!(target && target->PreTranslateMessage(&msg))) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
    }
    continueModal_ = false;
    // The parent is enabled before the dialog is destroyed; a disabled window cannot take the
    // activation, which could then go to another program.
    if (disableParent) ::EnableWindow(parent, TRUE);
    if (m_hWnd) DestroyWindow();
    return modalResult_;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// The flag gives the direction: TRUE from controls to members, FALSE from members to controls. The
// work is done by an override of DoDataExchange.
BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

// For a modal dialog the result is recorded first: EndDialog(IDOK) makes DoModal return 1. A
// modeless dialog skips that step.
void CDialog::EndDialog(int result)
{
    if (continueModal_) EndModalLoop(result);
    if (m_hWnd) ::EndDialog(m_hWnd, result);
}

void CDialog::EndModalLoop(int result)
{
    modalResult_ = result;
    continueModal_ = false;
    // The empty message wakes a loop that is sitting in WaitMessage, so it sees the cleared flag.
    if (m_hWnd) ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
}

INT_PTR AfxDlgProc(HWND hwnd, UINT message, WPARAM, LPARAM)
{
    if (message != WM_INITDIALOG) return FALSE;
    auto* dialog = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(hwnd));
    // TRUE lets the window manager set the initial focus; an OnInitDialog that sets focus itself
    // returns FALSE.
    return dialog ? dialog->OnInitDialog() : TRUE;
}
