/*
 * Shows a message chosen by string id and saves the box's state while the dialog is still open, so
 * closing it with Cancel does not undo a click. The settings are copied into the dialog, but
 * property is kept as a bare pointer, so its text must outlive the dialog.
 */
#include "studio/shared/dont_show_again_dlg.h"

#include "platform/win32/user32/standard_controls.h"
#include "platform/win32/user32/user32.h"

namespace {
constexpr UINT kCaptionString = 1;
}  // namespace

CDontShowAgainDlg::CDontShowAgainDlg(CWnd* parent, UINT stringId, const CComponentSettings& settings, LPCWSTR property)
    : CDialog(kDontShowAgainTemplate, parent), stringId_(stringId), settings_(settings), property_(property)
{}

BOOL CDontShowAgainDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CString text;
    text.LoadString(kCaptionString);
    SetWindowText(text);
    text.LoadString(stringId_);
    ::SetWindowTextW(::GetDlgItem(m_hWnd, static_cast<int>(kDontShowAgainText)), text);
    return TRUE;
}

BOOL CDontShowAgainDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(wParam) == kDontShowAgainBox) {
        const LRESULT checked = ::SendMessageW(::GetDlgItem(m_hWnd, static_cast<int>(kDontShowAgainBox)), BM_GETCHECK, 0, 0);
        // Clearing the box stores 0 and does not delete the value.
        if (property_) settings_.SaveDword(property_, checked == static_cast<LRESULT>(BST_CHECKED) ? 1 : 0);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}
