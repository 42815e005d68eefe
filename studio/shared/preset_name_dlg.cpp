/*
 * Runs the dialog that asks for a preset name: OnInitDialog sets the wording and fills the combo
 * box, a change of the name enables OK, and OnOK writes the trimmed text to the caller's string.
 * The string and the list of names belong to the caller and must outlive the dialog.
 */
#include "studio/shared/preset_name_dlg.h"

#include "platform/win32/user32/standard_controls.h"
#include "platform/win32/user32/user32.h"

namespace {

constexpr UINT kConsoleTitleString = 7;
constexpr UINT kTitleString = 190;
constexpr UINT kConsolePromptString = 181;
constexpr UINT kPromptString = 193;

} // namespace

BEGIN_MESSAGE_MAP(CPresetNameDlg, CDialog)
ON_CONTROL(CBN_EDITCHANGE, kNameBox, OnNameChange)
ON_CONTROL(CBN_SELCHANGE, kNameBox, OnNameChange)
END_MESSAGE_MAP()

BOOL CPresetNameDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CString text;
    text.LoadString(mode_ ? kConsoleTitleString : kTitleString);
    SetWindowText(text);
    text.LoadString(mode_ ? kConsolePromptString : kPromptString);
    if (const HWND prompt = ::GetDlgItem(m_hWnd, kPrompt)) ::SetWindowTextW(prompt, text);
    if (names_)
        for (const CString& name : *names_)
            ::SendMessageW(::GetDlgItem(m_hWnd, kNameBox), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
    // OK stays disabled until the name is typed or picked, which OnNameChange reports.
    if (const HWND ok = ::GetDlgItem(m_hWnd, IDOK)) ::EnableWindow(ok, FALSE);
    return TRUE;
}

void CPresetNameDlg::OnNameChange()
{
    if (const HWND ok = ::GetDlgItem(m_hWnd, IDOK)) ::EnableWindow(ok, TRUE);
}

void CPresetNameDlg::OnOK()
{
    const HWND box = ::GetDlgItem(m_hWnd, kNameBox);
    CString text;
    if (box) {
        // The extra character is for the terminator, which GetWindowTextW counts in the buffer
        // size but not in its result; the resize then drops it.
        std::u16string buffer(static_cast<size_t>(::SendMessageW(box, WM_GETTEXTLENGTH, 0, 0)) + 1, u'\0');
        buffer.resize(static_cast<size_t>(::GetWindowTextW(box, buffer.data(), static_cast<int>(buffer.size()))));
        text = CString(buffer);
    }
    text.Trim();
    // The text may be empty here, so checking the name is left to the caller.
    if (name_) *name_ = text;
    EndDialog(IDOK);
}
