/*
 * Ties one skinned button to a popup menu and remembers the last chosen command. Init supplies the
 * engine and button id that the caption and menu calls need; before it they return 0. ShowMenu
 * places the menu under the button, stores a positive result as the selection and, if captions
 * follow, shows that item's text on the button.
 */
#include "console/framework/thm_button_combo.h"

#include "console/framework/popup_menu_wp.h"

BOOL CThmButtonCombo::Init(ThemeEngineWP* engine, UINT buttonId, BOOL captionFollows)
{
    engine_ = engine;
    buttonId_ = buttonId;
    captionFollows_ = captionFollows;
    return TRUE;
}

LONG_PTR CThmButtonCombo::SetCaption(LPCWSTR text)
{
    if (!captionFollows_ || !text || !engine_) return 0;
    ZonButtonWP button;
    if (!button.Attach(engine_->GetControl(buttonId_))) return 0;
    return button.SetCaption(text);
}

LONG_PTR CThmButtonCombo::SetCaptionRes(UINT stringId)
{
    CString text;
    text.LoadString(stringId);
    return SetCaption(text);
}

LONG_PTR CThmButtonCombo::ShowMenu(CWnd* parent, CMenu* menu, BOOL fitWidth, UINT trackFlags)
{
    CRect rect;
    if (!ThemeButtonScreenRect(engine_, parent, buttonId_, &rect)) return 0;
    PopupMenuWP popup;
    if (fitWidth) popup.SetMinWidth(rect.Width());
    // Flags given by the caller replace TPM_RETURNCMD and are not added to it.
    const LONG_PTR command = popup.TrackPopupMenu(menu ? menu->m_hMenu : nullptr, trackFlags ? trackFlags : TPM_RETURNCMD,
                                                  rect.left, rect.bottom, nullptr, 0);
    if (command > 0) {
        if (captionFollows_) {
            CString caption;
            if (menu) menu->GetMenuString(static_cast<UINT>(command), caption, MF_BYCOMMAND);
            SetCaption(caption);
        }
        selection_ = static_cast<int>(command);
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    // With the pointer still on the button the flag stays set, so IsDropped keeps its answer for a
    // click that lands there.
    if (!rect.PtInRect(cursor)) dropped_ = FALSE;
    return command;
}
