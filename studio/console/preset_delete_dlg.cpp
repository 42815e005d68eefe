/*
 * Lists the preset names and, on OK, turns the selected rows into indexes for the caller. A row
 * number doubles as a position in names_, so the list box must not be sorted. The OK button stays
 * disabled until the first selection change.
 */
#include "studio/console/preset_delete_dlg.h"

#include "platform/win32/user32/standard_controls.h"
#include "platform/win32/user32/user32.h"
#include "studio/console/console_strings.h"

namespace {

constexpr UINT kDeleteTitleString = 7;
constexpr UINT kDeletePromptString = 197;

} // namespace

BEGIN_MESSAGE_MAP(CPresetDeleteDlg, CDialog)
ON_CONTROL(LBN_SELCHANGE, kList, OnSelectionChange)
ON_CONTROL(LBN_DBLCLK, kList, OnDoubleClick)
END_MESSAGE_MAP()

BOOL CPresetDeleteDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(LoadConsoleText(kDeleteTitleString));
    if (const HWND prompt = ::GetDlgItem(m_hWnd, kPrompt))
        ::SetWindowTextW(prompt, LoadConsoleText(kDeletePromptString) + u":");
    if (names_)
        for (const CString& name : *names_)
            ::SendMessageW(::GetDlgItem(m_hWnd, kList), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
    if (const HWND ok = ::GetDlgItem(m_hWnd, IDOK)) ::EnableWindow(ok, FALSE);
    return TRUE;
}

void CPresetDeleteDlg::OnSelectionChange()
{
    if (const HWND ok = ::GetDlgItem(m_hWnd, IDOK)) ::EnableWindow(ok, TRUE);
}

void CPresetDeleteDlg::OnOK()
{
    const HWND list = ::GetDlgItem(m_hWnd, kList);
    const LRESULT count = list ? ::SendMessageW(list, LB_GETCOUNT, 0, 0) : 0;
    // LB_GETSEL is positive for a selected row, 0 for an unselected one and LB_ERR, which is
    // negative, on failure, hence the test above 0.
    for (LRESULT i = 0; i < count; ++i)
        if (::SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0 && selected_)
            selected_->push_back(static_cast<DWORD>(i));
    EndDialog(IDOK);
}
