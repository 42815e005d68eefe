/*
 * Fills a combo box with the user presets of the preset feature and hands the chosen or typed name
 * back in m_strName. The feature must be set before the dialog opens; without it the list stays
 * empty and a name can still be typed. OK follows whether a name is present.
 */
#include "console/framework/eq_preset_dlg.h"

#include <vector>

#include "console/framework/kiva_eq.h"
#include "console/framework/preset.h"
#include "platform/win32/user32/standard_controls.h"

BEGIN_MESSAGE_MAP(CEQPresetDlg, CDialog)
ON_CONTROL(CBN_EDITUPDATE, kNameBox, OnNameEdit)
ON_CONTROL(CBN_SELCHANGE, kNameBox, OnNameSelect)
END_MESSAGE_MAP()

void CEQPresetDlg::DoDataExchange(CDataExchange* exchange)
{
    const HWND box = ::GetDlgItem(m_hWnd, kNameBox);
    if (!box) return;
    // FALSE writes m_strName to the box; TRUE reads the box back.
    if (!exchange->m_bSaveAndValidate) {
        ::SetWindowTextW(box, m_strName);
        return;
    }
    std::vector<WCHAR> text(static_cast<size_t>(::SendMessageW(box, WM_GETTEXTLENGTH, 0, 0)) + 1, 0);
    ::GetWindowTextW(box, text.data(), static_cast<int>(text.size()));
    m_strName = text.data();
}

BOOL CEQPresetDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (m_pPresets) {
        BOOL wide = TRUE;
        m_pPresets->IsUnicode(&wide);
        const UINT keySize = PresetKeyBufferSize(wide);
        for (UINT index = 0;; ++index) {
            BYTE key[320] = {};
            UINT kind = 0;
            if (FAILED(m_pPresets->EnumPreset(index, key, keySize, &kind))) break;
            // Factory presets are skipped, yet the index goes on until EnumPreset fails.
            if (kind != kEqUserPreset) continue;
            WCHAR name[kEqPresetNameChars] = {};
            if (FAILED(m_pPresets->GetPresetName(key, keySize, name, kEqPresetNameChars))) break;
            ::SendMessageW(::GetDlgItem(m_hWnd, kNameBox), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        }
    }
    CString text;
    text.LoadString(m_captionText);
    SetWindowText(text);
    text.LoadString(m_promptText);
    if (const HWND prompt = ::GetDlgItem(m_hWnd, kPrompt)) ::SetWindowTextW(prompt, text);
    EnableOk(m_strName.IsEmpty() ? FALSE : TRUE);
    return TRUE;
}

void CEQPresetDlg::EnableOk(BOOL enable)
{
    if (const HWND ok = ::GetDlgItem(m_hWnd, IDOK)) ::EnableWindow(ok, enable);
}

void CEQPresetDlg::OnNameEdit()
{
    UpdateData(TRUE);
    EnableOk(m_strName.IsEmpty() ? FALSE : TRUE);
}

// At CBN_SELCHANGE the edit field still holds its old text, so OK is enabled without reading it.
void CEQPresetDlg::OnNameSelect() { EnableOk(TRUE); }
