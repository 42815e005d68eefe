#pragma once
// A modal question with OK, Cancel and a box to be asked no more: each click of the box stores its state at
// once under the message's value name.
#include "platform/mfc/dialog.h"

constexpr UINT kDontShowAgainTemplate = 530;
constexpr UINT kDontShowAgainText = 1038;
constexpr UINT kDontShowAgainBox = 1039;

class CDontShowAgainDlg : public CDialog {
public:
    CDontShowAgainDlg(CWnd* parent, UINT stringId);

    // The value a message's choice is kept under; null for a message without one.
    static LPCWSTR PropertyOf(UINT stringId);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    UINT stringId_;
};
