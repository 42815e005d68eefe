#pragma once
// Asks for a preset name, offering the existing ones in a combo box with an edit field.
#include <vector>

#include "platform/mfc/dialog.h"
#include "platform/mfc/string.h"

class CPresetNameDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 524;
    static constexpr int kNameBox = 1019;
    static constexpr int kPrompt = 1010;

    // Mode nonzero: the console's wording; 0: the equaliser's. The names may be null.
    CPresetNameDlg(CWnd* parent, CString* name, int mode, const std::vector<CString>* names)
        : CDialog(kTemplate, parent), name_(name), mode_(mode), names_(names)
    {}

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnNameChange();
    DECLARE_MESSAGE_MAP()

private:
    CString* name_;
    int mode_;
    const std::vector<CString>* names_;
};
