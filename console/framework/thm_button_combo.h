#pragma once
// A skinned button that drops a menu and can show the chosen item as its caption.
#include "console/framework/theme_util.h"

class CThmButtonCombo {
public:
    CThmButtonCombo() = default;
    virtual ~CThmButtonCombo() = default;

    BOOL Init(ThemeEngineWP* engine, UINT buttonId, BOOL captionFollows);
    LONG_PTR SetCaption(LPCWSTR text);
    LONG_PTR SetCaptionRes(UINT stringId);
    BOOL IsDropped() const { return dropped_; }
    void ToggleDropped() { dropped_ = dropped_ ? FALSE : TRUE; }
    void ResetDropped() { dropped_ = FALSE; }
    void SetSelection(int command) { selection_ = command; }
    int GetSelection() const { return selection_; }
    // The chosen command (0 when dismissed); clears the dropped flag when the menu was closed
    // anywhere but on the button.
    LONG_PTR ShowMenu(CWnd* parent, CMenu* menu, BOOL fitWidth, UINT trackFlags);

private:
    ThemeEngineWP* engine_ = nullptr;
    UINT buttonId_ = 0;
    BOOL captionFollows_ = TRUE;
    BOOL dropped_ = FALSE;
    int selection_ = -1;
};
