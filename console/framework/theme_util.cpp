/*
 * Applies a skin section to a window and reads or changes the engine's controls by numeric id. A
 * control call builds a short-lived wrapper, attaches it to what the engine returns for the id,
 * and sends its command; when the attach fails the result is 0 or FALSE. The engine pointer is the
 * only state kept, so it must be set before these calls, and Detach drops it. Button menus and the
 * dial's tool-tip text build on the same lookup.
 */
#include "console/framework/theme_util.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "console/framework/popup_menu_wp.h"
#include "console/framework/program_launch.h"
#include "platform/base/wide_string.h"
#include "platform/mfc/module_state.h"
#include "platform/mfc/string.h"

namespace {

CString LoadResourceString(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// Joins the folder and tail in a string of its own before copying, so a short buffer gets cut text
// and FALSE. When the module's folder cannot be found, the buffer is emptied instead.
BOOL ThemeFolder(HMODULE module, LPWSTR buffer, DWORD size, const char16_t* tail)
{
    if (!buffer || size == 0) return FALSE;
    WCHAR folder[MAX_PATH] = {};
    if (!GetModuleDirectory(module, folder, MAX_PATH)) {
        buffer[0] = 0;
        return FALSE;
    }
    const std::u16string path = std::u16string(folder) + tail;
    return WideCopyBounded(buffer, size, path.c_str()) ? TRUE : FALSE;
}

}  // namespace

void CThemeUtil::Detach()
{
    // The cleared pointer makes a second Detach do nothing, so the destructor can follow an
    // explicit call. Without that earlier call, the engine must still exist when this object is
    // destroyed.
    if (!engine_) return;
    engine_->CloseSession();
    engine_ = nullptr;
}

BOOL CThemeUtil::ApplyTheme(CWnd* window, LPCWSTR section, LANGID language, BOOL topLevel)
{
    if (!engine_ || !window || !section) return FALSE;
    ThemeApplyRequest request;
    // Fields not set below reach the engine as zero.
    std::memset(&request, 0, sizeof request);
    request.size = sizeof request;
    request.window = window;
    request.instance = AfxGetInstanceHandle();
    request.flags = topLevel ? 0 : 2;
    WideCopyBounded(request.section, 256, section);  // longer names are cut to 255 characters
    request.language = language;
    return engine_->ApplyTheme(&request) == 0 ? TRUE : FALSE;
}

BOOL CThemeUtil::AttachControl(ZonControlWP& wrapper, UINT id)
{
    if (!engine_) return FALSE;
    return wrapper.Attach(engine_->GetControl(id));
}

BOOL CThemeUtil::SetLabelText(UINT id, LPCWSTR text, BOOL redraw)
{
    ZonLabelWP label;
    return AttachControl(label, id) ? label.SetText(text, redraw) : 0;
}

BOOL CThemeUtil::SetLabelTextRes(UINT id, UINT stringId, BOOL redraw)
{
    // The temporary string lives until the whole call returns, so the pointer passed on stays
    // valid that long.
    return SetLabelText(id, LoadResourceString(stringId), redraw);
}

LONG_PTR CThemeUtil::LabelCommand5(UINT id, LPCWSTR path, BOOL redraw)
{
    ZonLabelWP label;
    return AttachControl(label, id) ? label.Command5(path, redraw) : 0;
}

BOOL CThemeUtil::SetLabelFlag1(UINT id, BOOL on, BOOL redraw)
{
    ZonLabelWP label;
    return AttachControl(label, id) ? label.SetStateFlag1(on, redraw) : 0;
}

BOOL CThemeUtil::SetLabelText30Res(UINT id, UINT stringId)
{
    ZonLabelWP label;
    if (!AttachControl(label, id)) return 0;
    CString text = LoadResourceString(stringId);
    // The text travels as an integer, so the named string must stay alive until Command returns.
    // TRUE tells only that the control was attached, as the command's own result is dropped.
    label.Command(ZON_SET_TEXT30, reinterpret_cast<LONG_PTR>(static_cast<LPCWSTR>(text)), 0);
    return TRUE;
}

BOOL CThemeUtil::SetButtonCaption(UINT id, LPCWSTR text)
{
    ZonButtonWP button;
    if (!text || !AttachControl(button, id)) return 0;
    return button.SetCaption(text);
}

BOOL CThemeUtil::SetButtonCaptionRes(UINT id, UINT stringId) { return SetButtonCaption(id, LoadResourceString(stringId)); }

BOOL CThemeUtil::SetButtonText30(UINT id, LPCWSTR text)
{
    ZonButtonWP button;
    if (!text || !AttachControl(button, id)) return 0;
    return button.SetText30(text);
}

BOOL CThemeUtil::SetButtonText30Res(UINT id, UINT stringId) { return SetButtonText30(id, LoadResourceString(stringId)); }

BOOL CThemeUtil::SetButtonFlag1(UINT id, BOOL on, BOOL redraw)
{
    // The visible bit of a button, set the way the scroll bar's is.
    ZonLabelWP asLabel;
    return AttachControl(asLabel, id) ? asLabel.SetStateFlag1(on, redraw) : 0;
}

BOOL CThemeUtil::SetButtonCheck(UINT id, BOOL checked)
{
    ZonButtonWP button;
    return AttachControl(button, id) ? button.SetCheck(checked) : 0;
}

LONG_PTR CThemeUtil::GetButtonCheck(UINT id)
{
    ZonButtonWP button;
    return AttachControl(button, id) ? button.GetCheck() : 0;
}

BOOL CThemeUtil::SetScrollBarFlag1(UINT id, BOOL on, BOOL redraw)
{
    ZonScrollBarWP bar;
    return AttachControl(bar, id) ? bar.SetStateFlag1(on, redraw) : 0;
}

BOOL CThemeUtil::AttachDial(ThmDialCtrlWP& wrapper, UINT id) { return engine_ ? wrapper.Attach(engine_->GetControl(id)) : FALSE; }
BOOL CThemeUtil::AttachPicture(ThmPictureCtrlWP& wrapper, UINT id) { return engine_ ? wrapper.Attach(engine_->GetControl(id)) : FALSE; }
BOOL CThemeUtil::AttachToolBar(ThmToolBarWP& wrapper, UINT id) { return engine_ ? wrapper.Attach(engine_->GetControl(id)) : FALSE; }

BOOL CThemeUtil::SetDialPos(UINT id, int position)
{
    ThmDialCtrlWP dial;
    return AttachDial(dial, id) ? dial.SetPos(position, FALSE) : 0;
}

BOOL CThemeUtil::ShowDial(UINT id, BOOL show)
{
    ThmDialCtrlWP dial;
    return AttachDial(dial, id) ? dial.Show(show) : 0;
}

// The rectangle is shifted to screen coordinates only when a parent is given; otherwise it stays
// as the engine gave it. On FALSE the caller's rectangle is untouched.
BOOL ThemeButtonScreenRect(ThemeEngineWP* engine, CWnd* parent, UINT buttonId, RECT* rect)
{
    if (!engine || !rect) return FALSE;
    ZonButtonWP button;
    if (!button.Attach(engine->GetControl(buttonId))) return FALSE;
    *rect = RECT{};
    button.GetRect(rect);
    if (parent) parent->ClientToScreen(rect);
    return TRUE;
}

LONG_PTR CThemeUtil::ShowButtonMenu(CWnd* parent, CMenu* menu, UINT buttonId, BOOL setCaption, BOOL fitWidth)
{
    CRect rect;
    if (!ThemeButtonScreenRect(engine_, parent, buttonId, &rect)) return 0;
    PopupMenuWP popup;
    if (fitWidth) popup.SetMinWidth(rect.Width());
    // The menu is placed at the button's lower left corner. TPM_RETURNCMD asks for the chosen id
    // as the result, so no choice gives 0 and the caption stays.
    const LONG_PTR command = popup.TrackPopupMenu(menu ? menu->m_hMenu : nullptr, TPM_RETURNCMD, rect.left, rect.bottom, nullptr, 0);
    if (command >= 1 && setCaption) {
        CString caption;
        // MF_BYCOMMAND makes the number count as a command id, not as an item position.
        if (menu) menu->GetMenuString(static_cast<UINT>(command), caption, MF_BYCOMMAND);
        ZonButtonWP button;
        if (AttachControl(button, buttonId)) button.SetCaption(caption);
    }
    return command;
}

BOOL CThemeUtil::GetThemeRootDirectory(HMODULE module, LPWSTR buffer, DWORD size)
{
    return ThemeFolder(module, buffer, size, u"\\Theme");
}

BOOL CThemeUtil::GetDefaultThemeDirectory(HMODULE module, LPWSTR buffer, DWORD size)
{
    return ThemeFolder(module, buffer, size, u"\\Theme\\Default");
}

UINT ToolTipControlId(const NMTTDISPINFOW* info)
{
    // With TTF_IDISHWND set, idFrom holds a window handle and that window is asked for its id.
    return (info->uFlags & TTF_IDISHWND) ? static_cast<UINT>(::GetDlgCtrlID(reinterpret_cast<HWND>(info->hdr.idFrom)))
                                         : static_cast<UINT>(info->hdr.idFrom);
}

BOOL DialPercentToolTip(CThemeUtil& theme, UINT dialId, NMTTDISPINFOW* info)
{
    ThmDialCtrlWP dial;
    int minimum = 0, maximum = 0;
    if (!theme.AttachDial(dial, dialId) || !dial.GetRange(&minimum, &maximum)) return FALSE;
    const int position = dial.GetPos();
    // Dividing as double keeps the fraction, and adding 0.5 rounds to the nearest whole number:
    // position 2 of 3 gives 66.67, then 67.17, shown as 67. The minimum plays no part.
    const int percent = maximum ? static_cast<int>(static_cast<double>(position) / maximum * 100.0 + 0.5) : 0;
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", percent);
    WideCopyBounded(info->szText, 80, Utf8ToUtf16Lossy(text).c_str());
    // A null module marks the text as a plain string, not a resource to load.
    info->hinst = nullptr;
    return TRUE;
}

// The position is printed without scaling, so the caller must pass a value that already is a
// percentage.
CString SliderPercentText(int position)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", position);
    return CString(Utf8ToUtf16Lossy(text).c_str());
}
