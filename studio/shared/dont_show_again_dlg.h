#pragma once
// A modal question with OK, Cancel and a box to be asked no more: each click of the box stores its state at
// once under the message's value name in the component's settings. The caption is string 1.
#include "platform/mfc/dialog.h"
#include "studio/shared/component_settings.h"

constexpr UINT kDontShowAgainTemplate = 530;
constexpr UINT kDontShowAgainText = 1038;
constexpr UINT kDontShowAgainBox = 1039;

class CDontShowAgainDlg : public CDialog {
public:
    // property: the value the box's state is kept under (null: it is kept nowhere).
    CDontShowAgainDlg(CWnd* parent, UINT stringId, const CComponentSettings& settings, LPCWSTR property);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    UINT stringId_;
    CComponentSettings settings_;
    LPCWSTR property_;
};
