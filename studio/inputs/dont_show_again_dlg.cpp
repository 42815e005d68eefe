/*
 * Asks a question whose text is picked by string id and stores the box's state in the sources
 * settings under the name PropertyOf gives for that id. The state is stored at the click itself,
 * so a later Cancel does not undo it.
 */
#include "studio/inputs/dont_show_again_dlg.h"

#include "platform/win32/user32/standard_controls.h"
#include "platform/win32/user32/user32.h"
#include "studio/inputs/inputs_settings.h"

CDontShowAgainDlg::CDontShowAgainDlg(CWnd* parent, UINT stringId) : CDialog(kDontShowAgainTemplate, parent), stringId_(stringId) {}

LPCWSTR CDontShowAgainDlg::PropertyOf(UINT stringId)
{
    switch (stringId) {
    case kNoTypesString: return u"InsertFXMsg";
    case kNormaliseString: return u"NormaliseMsg";
    default: return nullptr;
    }
}

BOOL CDontShowAgainDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(LoadSourcesText(kSourcesCaptionString));
    ::SetWindowTextW(::GetDlgItem(m_hWnd, static_cast<int>(kDontShowAgainText)), LoadSourcesText(stringId_));
    return TRUE;
}

BOOL CDontShowAgainDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(wParam) == kDontShowAgainBox) {
        const LRESULT checked = ::SendMessageW(::GetDlgItem(m_hWnd, static_cast<int>(kDontShowAgainBox)), BM_GETCHECK, 0, 0);
        // A message without a value name stores nothing, but the click still counts as handled.
        if (LPCWSTR property = PropertyOf(stringId_)) {
            SourcesSettings().SaveDword(property, checked == static_cast<LRESULT>(BST_CHECKED) ? 1 : 0);
        }
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}
