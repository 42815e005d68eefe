/*
 * Turns method calls into window messages for the engine's dial, picture, toolbar, tab and
 * transition controls. Attaching checks the window's class and stores the window object, which the
 * wrapper does not own; later calls go to that window, and most message calls without one give 0
 * or FALSE. Larger arguments travel as the address of a record on the stack, which works because
 * SendMessageW returns only after the window has handled the message. Some replies come back in
 * the same record.
 */
#include "console/framework/thm_control_wp.h"

#include <string_view>
#include <vector>

#include "platform/base/wide_string.h"
#include "platform/win32/debug_output.h"

// The old window is forgotten first, so a failed attach leaves the wrapper empty and not tied to
// its former control.
BOOL ThmWindowControlWP::AttachOfClass(const ThemeControlRef& ref, LPCWSTR className, int nameChars)
{
    wnd_ = nullptr;
    // The type tag decides whether the pointer is read at all; a reference with another tag counts
    // as no window.
    auto* wnd = ref.vt == VT_BYREF ? static_cast<CWnd*>(ref.byref) : nullptr;
    if (!wnd || !wnd->m_hWnd) return FALSE;
    // The length includes the terminator, so 128 leaves room for 127 characters. GetClassNameW
    // cuts a longer name to fit.
    std::vector<WCHAR> name(static_cast<size_t>(nameChars), 0);
    if (GetClassNameW(wnd->m_hWnd, name.data(), nameChars) <= 0) return FALSE;
    if (!WideEqualNoCase(name.data(), className)) return FALSE;
    wnd_ = wnd;
    return TRUE;
}

// A 0 can mean either that no window is attached or that the window answered 0.
LRESULT ThmWindowControlWP::Send(UINT message, WPARAM wParam, LPARAM lParam)
{
    return wnd_ ? ::SendMessageW(wnd_->m_hWnd, message, wParam, lParam) : 0;
}

LRESULT ThmWindowControlWP::SendToLiveWindow(UINT message, WPARAM wParam, LPARAM lParam)
{
    // IsWindow covers a window destroyed after the attach, when the stored object may still hold
    // its handle.
    return wnd_ && ::IsWindow(wnd_->m_hWnd) ? ::SendMessageW(wnd_->m_hWnd, message, wParam, lParam) : 0;
}

BOOL ThmWindowControlWP::RectInParent(RECT* rect, bool needParent)
{
    if (!rect || !wnd_ || !wnd_->m_hWnd) return FALSE;
    const HWND parent = ::GetParent(wnd_->m_hWnd);
    // This test comes before the rectangle is written, so on FALSE the caller's values are
    // unchanged.
    if (!parent && needParent) return FALSE;
    ::GetWindowRect(wnd_->m_hWnd, rect);
    if (!parent) return TRUE;
    // Both corners are moved from screen to parent coordinates. With the parent's client area
    // starting at (100, 200), a window at (110, 220) to (210, 260) becomes (10, 20) to (110, 60).
    POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
    ::ScreenToClient(parent, &corners[0]);
    ::ScreenToClient(parent, &corners[1]);
    *rect = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    return TRUE;
}

BOOL ThmWindowControlWP::Show(BOOL show)
{
    if (!wnd_) return 0;
    ::ShowWindow(wnd_->m_hWnd, show ? SW_SHOW : SW_HIDE);
    // ShowWindow reports the earlier visibility, not success, so its result is not passed on.
    return TRUE;
}

BOOL ThmDialCtrlWP::Assign(CWnd* window)
{
    wnd_ = nullptr;
    if (!window) return FALSE;
    WCHAR name[128] = {};
    // This comparison is exact, unlike the one in Attach, so a class name differing only in letter
    // case is refused here.
    if (!window->m_hWnd || GetClassNameW(window->m_hWnd, name, 128) <= 0 || std::u16string_view(name) != kDialClass) {
        OutputDebugStringW(u"ThmDialCtrlWP::Assign  Invalid ClassName\n");
        return FALSE;
    }
    wnd_ = window;
    return TRUE;
}

BOOL ThmDialCtrlWP::IsEnabled()
{
    ThmDialRequest request{sizeof(ThmDialRequest), DIAL_MASK_ENABLE, 0, 0, 0};
    if (!Send(g_msgKnobCtrlScroll, DIAL_GET, reinterpret_cast<LPARAM>(&request))) return FALSE;
    // The dial answers in the mask field that carried the question, so the request is read again
    // after the send.
    return (request.mask & DIAL_DISABLED) ? FALSE : TRUE;
}

int ThmDialCtrlWP::GetPos()
{
    ThmDialRequest request{sizeof(ThmDialRequest), DIAL_MASK_POS, 0, 0, 0};
    // A failed read also gives 0, so the result alone does not tell it from a dial standing at 0.
    if (!Send(g_msgKnobCtrlScroll, DIAL_GET, reinterpret_cast<LPARAM>(&request))) return 0;
    return request.position;
}

BOOL ThmDialCtrlWP::GetRange(int* minimum, int* maximum)
{
    ThmDialRequest request{sizeof(ThmDialRequest), DIAL_MASK_RANGE, 0, 0, 0};
    if (!Send(g_msgKnobCtrlScroll, DIAL_GET, reinterpret_cast<LPARAM>(&request))) return FALSE;
    // Outputs are written only after a successful answer, and a null one is skipped, so a caller
    // can ask for one end alone.
    if (minimum) *minimum = request.minimum;
    if (maximum) *maximum = request.maximum;
    return TRUE;
}

// The mask names the part of the request that is meant, and callers pass 0 for the fields outside
// it. The notify bit is added to the same mask.
BOOL ThmDialCtrlWP::Set(DWORD mask, LONG position, LONG minimum, LONG maximum, BOOL notify)
{
    ThmDialRequest request{sizeof(ThmDialRequest), mask | (notify ? DIAL_NOTIFY : 0), position, minimum, maximum};
    return Send(g_msgKnobCtrlScroll, DIAL_SET, reinterpret_cast<LPARAM>(&request)) ? TRUE : FALSE;
}

BOOL ThmDialCtrlWP::SetRange(int minimum, int maximum, BOOL notify) { return Set(DIAL_MASK_RANGE, 0, minimum, maximum, notify); }
BOOL ThmDialCtrlWP::SetPos(int position, BOOL notify) { return Set(DIAL_MASK_POS, position, 0, 0, notify); }

BOOL ThmDialCtrlWP::Enable(BOOL enable, BOOL notify)
{
    // Both cases carry the enable mask; the disabled bit added to it is what turns the dial off.
    return Set(enable ? DIAL_MASK_ENABLE : (DIAL_MASK_ENABLE | DIAL_DISABLED), 0, 0, 0, notify);
}

BOOL ThmDialCtrlWP::SetMode80(int value)
{
    // Only the value 1 adds the mode bit; 0, 2 or a negative number all send the mask alone.
    return Set(DIAL_MASK_MODE | (value == 1 ? DIAL_MODE_ONE : 0), 0, 0, 0, FALSE);
}

LRESULT ThmPictureCtrlWP::SetFrame(int index) { return Send(WM_THEMECTL_PRIVATE, PICTURE_SET_FRAME, index); }

LRESULT ThmPictureCtrlWP::GetState4() { return SendToLiveWindow(WM_THEMECTL_PRIVATE, PICTURE_GET_STATE, 0); }
LRESULT ThmPictureCtrlWP::Command21(LPARAM value) { return SendToLiveWindow(WM_THEMECTL_PRIVATE, PICTURE_COMMAND21, value); }
LRESULT ThmPictureCtrlWP::Command22(LPARAM value) { return SendToLiveWindow(WM_THEMECTL_PRIVATE, PICTURE_COMMAND22, value); }
LRESULT ThmPictureCtrlWP::Command23(LPARAM value) { return SendToLiveWindow(WM_THEMECTL_PRIVATE, PICTURE_COMMAND23, value); }

LRESULT ThmPictureCtrlWP::SendRecord(const PictureRecord& record)
{
    return Send(WM_THEMECTL_PRIVATE, PICTURE_SET_RECORD, reinterpret_cast<LPARAM>(&record));
}

LRESULT ThmPictureCtrlWP::Command1(LONG a, LONG b, LONG c, LONG d, LONG e)
{
    // Slots 1 to 3 stay zero. The slots are 4 bytes wide, so slot 4 starts at byte 16.
    return SendRecord(PictureRecord{{a, 0, 0, 0, b, c, d, e}});
}

LRESULT ThmPictureCtrlWP::Command1b(LONG a, LONG b, LONG c, LONG d, LONG e) { return Command1(a, b, c, d, e); }

LRESULT ThmPictureCtrlWP::Command1c(LONG a, LONG b, LONG c, LONG d, LONG e, LONG f)
{
    // Here only slots 0 and 1 are zero, and the first value goes to slot 2, at byte 8.
    return SendRecord(PictureRecord{{0, 0, a, b, c, d, e, f}});
}

LRESULT ThmPictureCtrlWP::Command2() { return Send(WM_THEMECTL_PRIVATE, PICTURE_COMMAND2, 0); }
LRESULT ThmPictureCtrlWP::Command3() { return Send(WM_THEMECTL_PRIVATE, PICTURE_COMMAND3, 0); }
LRESULT ThmPictureCtrlWP::Command5() { return Send(WM_THEMECTL_PRIVATE, PICTURE_COMMAND5, 0); }
LRESULT ThmPictureCtrlWP::Command7() { return Send(WM_THEMECTL_PRIVATE, PICTURE_COMMAND7, 0); }
LRESULT ThmPictureCtrlWP::Command9() { return Send(WM_THEMECTL_PRIVATE, PICTURE_COMMAND9, 0); }

LRESULT ThmPictureCtrlWP::Command6(LONG* a, LONG* b, LONG* c, LONG* d)
{
    // Starting from zeros means that without a window the outputs become 0 and not stray stack
    // values.
    PictureRecord record{};
    const LRESULT result = Send(WM_THEMECTL_PRIVATE, PICTURE_GET_RECORD, reinterpret_cast<LPARAM>(&record));
    // Bytes 20, 16, 24 and 28, in that order.
    if (a) *a = record.values[5];
    if (b) *b = record.values[4];
    if (c) *c = record.values[6];
    if (d) *d = record.values[7];
    return result;
}

BOOL ThmPictureCtrlWP::Update() { return wnd_ ? ::UpdateWindow(wnd_->m_hWnd) : FALSE; }

BOOL ThmPictureCtrlWP::GetRectInParent(RECT* rect, SIZE* size)
{
    // A null rectangle is refused inside this call, so the size below is worked out only from a
    // filled one. On FALSE the size is not written.
    if (!RectInParent(rect, false)) return FALSE;
    if (size) *size = SIZE{rect->right - rect->left, rect->bottom - rect->top};
    return TRUE;
}

LRESULT ThmToolBarWP::SetValue(LPARAM value) { return Send(WM_THEMECTL_PRIVATE, 4, value); }
LRESULT ThmToolBarWP::Query6() { return Send(WM_THEMECTL_PRIVATE, TOOLBAR_CLEAR_ITEMS, 0); }

LRESULT ThmToolBarWP::SetItemRecord(LONG_PTR index, HBITMAP bitmap, LPCWSTR text, UINT command, DWORD state, DWORD style,
                                    LONG_PTR image)
{
    // The record is gone when this method returns, so its address must not be kept by the
    // receiver.
    ThmToolBarItemRecord record{index, bitmap, text, command, state, style, image};
    return Send(WM_THEMECTL_PRIVATE, TOOLBAR_ADD_ITEM, reinterpret_cast<LPARAM>(&record));
}

LRESULT ThmToolBarWP::SendCallback(WPARAM value) { return Send(g_msgToolBarCallback, value, 0); }

LRESULT TransitionWC::Start(LPARAM value) { return Send(WM_TRANSITION_START, 0, value); }

BOOL ThmTabCtrlWP::Attach(CWnd* window)
{
    // As with the other attach calls, a failure leaves no window kept, even if one was attached
    // before.
    wnd_ = nullptr;
    if (!window || !window->m_hWnd) return FALSE;
    WCHAR name[64] = {};
    if (GetClassNameW(window->m_hWnd, name, 64) <= 0 || !WideEqualNoCase(name, kTabClass)) return FALSE;
    wnd_ = window;
    return TRUE;
}

// Without a window this gives 0, so check GetWindow when that must be told apart from index 0.
int ThmTabCtrlWP::GetCurSel() { return static_cast<int>(Send(WM_THEMECTL_PRIVATE, TAB_GET_CURSEL, 0)); }

int ThmTabCtrlWP::SetCurSel(int index) { return static_cast<int>(Send(WM_THEMECTL_PRIVATE, TAB_SET_CURSEL, index)); }

LRESULT ThmTabCtrlWP::DeleteItem(int index, BOOL redraw)
{
    // The redraw flag goes into the upper 16 bits and the index into the lower 16: index 3 with
    // redraw 1 gives 0x10003. Masking keeps a negative index out of the flag's half, so -1 becomes
    // 0xFFFF.
    const LPARAM value = static_cast<LPARAM>((static_cast<DWORD>(redraw) << 16) | (static_cast<DWORD>(index) & 0xFFFF));
    return Send(WM_THEMECTL_PRIVATE, TAB_DELETE_ITEM, value);
}

LRESULT ThmTabCtrlWP::DeleteAllItems() { return Send(WM_THEMECTL_PRIVATE, TAB_DELETE_ALL, 0); }

LRESULT ThmTabCtrlWP::Command6(LPARAM value) { return Send(WM_THEMECTL_PRIVATE, TAB_COMMAND6, value); }

BOOL ThmTabCtrlWP::GetPageRect(RECT* rect)
{
    if (!rect) return FALSE;
    return Send(WM_THEMECTL_PRIVATE, TAB_GET_PAGE_RECT, reinterpret_cast<LPARAM>(rect)) ? TRUE : FALSE;
}

int ThmTabCtrlWP::InsertItem(int index, LPCWSTR text, CWnd* page, LONG_PTR a, LONG_PTR b, LONG_PTR c)
{
    // The record starts with its own size, followed by the position, text, page and three values
    // passed on unchanged. Without a window the result is 0.
    TabItemRecord record{sizeof(TabItemRecord), index, text, page, {a, b, c}};
    return static_cast<int>(Send(WM_THEMECTL_PRIVATE, TAB_INSERT_ITEM, reinterpret_cast<LPARAM>(&record)));
}

LRESULT ThmTabCtrlWP::Command9(LONG_PTR a, LONG_PTR b, LONG_PTR c, LONG_PTR d, LONG_PTR e)
{
    TabRecord9 record{sizeof(TabRecord9), {a, b, c, d, e}};
    return Send(WM_THEMECTL_PRIVATE, TAB_COMMAND9, reinterpret_cast<LPARAM>(&record));
}

LRESULT ThmTabCtrlWP::Command10() { return Send(WM_THEMECTL_PRIVATE, TAB_LAYOUT, 0); }

// A parent is required here, while the picture's version falls back to screen coordinates without
// one.
BOOL ThmTabCtrlWP::GetRectInParent(RECT* rect) { return RectInParent(rect, true); }
