#pragma once
// The equaliser's save dialog: a name typed or picked from the user presets the card keeps.
#include "platform/mfc/dialog.h"
#include "platform/mfc/string.h"

class CKIVAEQPresetU;

// The kinds of a stored equaliser preset.
constexpr UINT kEqFactoryPreset = 1;
constexpr UINT kEqUserPreset = 2;
// A preset's display name: 127 characters and the terminator.
constexpr UINT kEqPresetNameChars = 128;

class CEQPresetDlg : public CDialog {
public:
    static constexpr int kNameBox = 1000;
    static constexpr int kPrompt = 1001;

    // The console's dialog template, its title and its prompt (string ids).
    CEQPresetDlg(UINT templateId, UINT captionText, UINT promptText, CWnd* parent = nullptr)
        : CDialog(templateId, parent), m_captionText(captionText), m_promptText(promptText)
    {
    }
    void SetPresetFeature(CKIVAEQPresetU* presets) { m_pPresets = presets; }

    // The name box's text after OK.
    CString m_strName;

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL OnInitDialog() override;
    void OnNameEdit();
    void OnNameSelect();
    DECLARE_MESSAGE_MAP()

private:
    void EnableOk(BOOL enable);

    CKIVAEQPresetU* m_pPresets = nullptr;
    UINT m_captionText;
    UINT m_promptText;
};
