/*
 * Runs a single-line edit control: its text, selection, limit and focus live in an EditState,
 * which HandleEdit changes as messages arrive through EditWndProc. Typing and deleting pass
 * through ReplaceSelection, which checks the limit, and then Changed, which updates the window
 * manager's copy and tells the parent. The caret is a record kept per thread, and the caret
 * functions only store or report its owner and position. Messages to the parent may destroy the
 * edit, so state must not be used after one is sent.
 */
#include "platform/win32/user32/edit_control.h"

#include <algorithm>
#include <string>

#include "platform/win32/user32/control_state.h"
#include "platform/win32/user32/window.h"

const WCHAR kEditClassName[] = u"Edit";

namespace {

constexpr size_t kDefaultLimit = 30000;

// Anchor and caret stay within 0 to text.size(), and the anchor may lie on either side of the
// caret. The limit applies to edits made through ReplaceSelection, not to the first text or to
// WM_SETTEXT.
struct EditState {
    std::u16string text;
    size_t limit = kDefaultLimit;
    size_t anchor = 0;  // the selection runs from the anchor to the caret
    size_t caret = 0;
    bool modified = false;
    HFONT font = nullptr;
    bool focused = false;

    // The window's name is the first text.
    void Created(const CREATESTRUCTW* cs)
    {
        // The name can be a small integer in place of a pointer, which must not be read as a
        // string.
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) text = cs->lpszName;
    }
    void Destroying(HWND hwnd);
};

size_t SelStart(const EditState& s) { return std::min(s.anchor, s.caret); }
size_t SelEnd(const EditState& s) { return std::max(s.anchor, s.caret); }

void PlaceCaret(const EditState& s)
{
    // Without the focus, the thread's caret may belong to another window and must not be moved.
    // Caret index 3 is placed at x = 2 + 3 * 7 = 23.
    if (s.focused) SetCaretPos(kEditMargin + static_cast<int>(s.caret) * kEditCharWidth, 1);
}

// The window manager keeps the text too (snapshots read it there).
void Changed(HWND hwnd, EditState& s)
{
    // Calls the default procedure directly: a WM_SETTEXT sent to the edit would reach HandleEdit,
    // which resets the selection and the modified flag.
    DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.text.c_str()));
    s.modified = true;
    PlaceCaret(s);
    InvalidateRect(hwnd, nullptr, TRUE);
    // The parent hears it last: it may destroy the edit.
    SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), EN_CHANGE),
                 reinterpret_cast<LPARAM>(hwnd));
}

void EditNotify(HWND hwnd, WORD code)
{
    SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), code),
                 reinterpret_cast<LPARAM>(hwnd));
}

// With nothing selected this inserts at the caret. Replacing 1 to 4 of "hello" with "a" gives
// "hao" and puts the caret at 2. An insertion that would pass the limit changes nothing and sends
// no EN_CHANGE. Callers must return without touching s again, as Changed may have ended its life.
void ReplaceSelection(HWND hwnd, EditState& s, std::u16string_view with)
{
    const size_t start = SelStart(s);
    const size_t end = SelEnd(s);
    if (s.text.size() - (end - start) + with.size() > s.limit) return;
    s.text.replace(start, end - start, with);
    s.anchor = s.caret = start + with.size();
    Changed(hwnd, s);
}

size_t Clamp(LONG_PTR value, size_t size)
{
    // A negative position means the end of the text, so EM_SETSEL with 0 and -1 selects
    // everything.
    return value < 0 ? size : std::min(static_cast<size_t>(value), size);
}

// A null owner means the thread has no caret.
struct Caret {
    HWND owner = nullptr;
    POINT point{};
};
thread_local Caret t_caret;

void EditState::Destroying(HWND hwnd)
{
    // Another window of the thread may own the caret by now, and it keeps it.
    if (t_caret.owner == hwnd) DestroyCaret();
}

}  // namespace

BOOL CreateCaret(HWND hwnd, HBITMAP, int, int)
{
    if (!IsWindow(hwnd)) return FALSE;
    // Replaces whatever caret the thread had, without telling its owner. The bitmap and size are
    // not used.
    t_caret = Caret{hwnd, POINT{0, 0}};
    return TRUE;
}

BOOL DestroyCaret()
{
    if (!t_caret.owner) return FALSE;
    t_caret = Caret{};
    return TRUE;
}

BOOL SetCaretPos(int x, int y)
{
    if (!t_caret.owner) return FALSE;
    t_caret.point = POINT{x, y};
    return TRUE;
}

BOOL GetCaretPos(POINT* point)
{
    if (!point) return FALSE;
    *point = t_caret.owner ? t_caret.point : POINT{0, 0};
    return TRUE;
}

namespace {

LRESULT HandleEdit(HWND hwnd, EditState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    EditState* s = &state;
    switch (message) {
    case WM_SETTEXT:
        s->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
        // The old positions could lie beyond the new text, so both return to the start. This path
        // does not go through Changed, so the edit sends no EN_CHANGE for it.
        s->anchor = s->caret = 0;
        s->modified = false;
        PlaceCaret(*s);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_CHAR: {
        if (GetWindowLongW(hwnd, GWL_STYLE) & ES_READONLY) return 0;
        const auto c = static_cast<char16_t>(wParam);
        // Backspace is the one control character acted on; others below 0x20, such as Tab and
        // Enter, are dropped.
        if (c == u'\b') {
            if (SelStart(*s) == SelEnd(*s)) {
                if (s->caret == 0) return 0;
                // Selects the character before the caret so that ReplaceSelection removes it: with
                // the caret at 3, the range is 2 to 3.
                s->anchor = s->caret - 1;
            }
            ReplaceSelection(hwnd, *s, u"");
        } else if (c >= 0x20) {
            ReplaceSelection(hwnd, *s, std::u16string_view(&c, 1));
        }
        return 0;
    }
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_LEFT:
            // An arrow key first collapses a selection to its edge on that side: with 1 to 4
            // selected, Left goes to 1 and Right to 4. Only without a selection does it step by
            // one.
            s->anchor = s->caret = (SelStart(*s) != SelEnd(*s)) ? SelStart(*s) : (s->caret ? s->caret - 1 : 0);
            break;
        case VK_RIGHT:
            s->anchor = s->caret = (SelStart(*s) != SelEnd(*s)) ? SelEnd(*s) : std::min(s->caret + 1, s->text.size());
            break;
        case VK_HOME:
            s->anchor = s->caret = 0;
            break;
        case VK_END:
            s->anchor = s->caret = s->text.size();
            break;
        case VK_DELETE:
            if (SelStart(*s) == SelEnd(*s)) {
                if (s->caret >= s->text.size()) return 0;
                s->anchor = s->caret + 1;
            }
            ReplaceSelection(hwnd, *s, u"");
            return 0;
        default:
            return 0;
        }
        PlaceCaret(*s);
        return 0;
    case WM_LBUTTONDOWN: {
        if (GetFocus() != hwnd) SetFocus(hwnd);
        // Whoever heard of the focus may have destroyed the edit, and its state with it.
        s = ControlStateOf<EditState>(hwnd);
        if (!s) return 0;
        s->anchor = s->caret = static_cast<size_t>(LOWORD(EditWndProc(hwnd, EM_CHARFROMPOS, 0, lParam)));
        PlaceCaret(*s);
        return 0;
    }
    case WM_SETFOCUS:
        // The order matters: PlaceCaret does nothing until focused is set, and SetCaretPos fails
        // until a caret exists. The parent is told last.
        s->focused = true;
        CreateCaret(hwnd, nullptr, 1, 16);
        PlaceCaret(*s);
        EditNotify(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        // The window gaining the focus may already have made its own caret, which must survive.
        if (t_caret.owner == hwnd) DestroyCaret();
        EditNotify(hwnd, EN_KILLFOCUS);
        return 0;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case EM_LIMITTEXT:
        s->limit = wParam ? static_cast<size_t>(wParam) : kDefaultLimit;
        return 0;
    case EM_SETSEL:
        // A start of -1 drops the selection and leaves the caret where it is.
        if (static_cast<LONG_PTR>(wParam) == -1) {
            s->anchor = s->caret;
        } else {
            s->anchor = Clamp(static_cast<LONG_PTR>(wParam), s->text.size());
            s->caret = Clamp(lParam, s->text.size());
        }
        PlaceCaret(*s);
        return 0;
    case EM_GETSEL:
        // Either pointer may be null. The return value holds only 16 bits of each end, while the
        // pointers receive 32.
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(SelStart(*s));
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(SelEnd(*s));
        return MAKELPARAM(static_cast<WORD>(SelStart(*s)), static_cast<WORD>(SelEnd(*s)));
    case EM_SCROLLCARET:
        return TRUE;
    case EM_GETMODIFY:
        return s->modified ? TRUE : FALSE;
    case EM_SETMODIFY:
        s->modified = wParam != 0;
        return 0;
    case EM_POSFROMCHAR: {
        const size_t index = std::min(static_cast<size_t>(wParam), s->text.size());
        return MAKELPARAM(static_cast<WORD>(kEditMargin + static_cast<int>(index) * kEditCharWidth), 1);
    }
    case EM_CHARFROMPOS: {
        const int x = GET_X_LPARAM(lParam);
        // Half a width is added so that a click goes to the nearest gap between characters: x = 26
        // gives 27 / 7 = 3, and x = 27 gives 28 / 7 = 4. Points left of the text give 0, and those
        // past its end give its length.
        const int index = (x - kEditMargin + kEditCharWidth / 2) / kEditCharWidth;
        return static_cast<LRESULT>(std::clamp<size_t>(static_cast<size_t>(std::max(index, 0)), 0, s->text.size()));
    }
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

LRESULT EditWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return StatefulControlProc<EditState>(hwnd, message, wParam, lParam, HandleEdit);
}
