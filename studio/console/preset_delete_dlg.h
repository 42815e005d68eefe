#pragma once
// Picks the user presets to delete: several may be selected; OK hands back their indexes in ascending order.
#include <vector>

#include "platform/mfc/dialog.h"
#include "platform/mfc/string.h"

class CPresetDeleteDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 527;
    static constexpr int kList = 1036;
    static constexpr int kPrompt = 1010;

    // The button's rectangle is kept for the dialog's place; nothing uses it here.
    CPresetDeleteDlg(CWnd* parent, const std::vector<CString>* names, std::vector<DWORD>* selected, const RECT& button)
        : CDialog(kTemplate, parent), names_(names), selected_(selected), button_(button)
    {}

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnSelectionChange();
    void OnDoubleClick() {}
    DECLARE_MESSAGE_MAP()

private:
    const std::vector<CString>* names_;
    std::vector<DWORD>* selected_;
    RECT button_;
};
