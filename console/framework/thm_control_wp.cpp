#include "console/framework/thm_control_wp.h"

#include <string_view>
#include <vector>

#include "platform/base/wide_string.h"
#include "platform/win32/debug_output.h"

BOOL ThmWindowControlWP::AttachOfClass(const ThemeControlRef& ref, LPCWSTR className, int nameChars)
{
    wnd_ = nullptr;
    auto* wnd = ref.vt == VT_BYREF ? static_cast<CWnd*>(ref.byref) : nullptr;
    if (!wnd || !wnd->m_hWnd) return FALSE;
    std::vector<WCHAR> name(static_cast<size_t>(nameChars), 0);
    if (GetClassNameW(wnd->m_hWnd, name.data(), nameChars) <= 0) return FALSE;
    if (!WideEqualNoCase(name.data(), className)) return FALSE;
    wnd_ = wnd;
    return TRUE;
}

LRESULT ThmWindowControlWP::Send(UINT message, WPARAM wParam, LPARAM lParam)
{
    return wnd_ ? ::SendMessageW(wnd_->m_hWnd, message, wParam, lParam) : 0;
}

BOOL ThmWindowControlWP::Show(BOOL show)
{
    if (!wnd_) return 0;
    ::ShowWindow(wnd_->m_hWnd, show ? SW_SHOW : SW_HIDE);
    return TRUE;
}

BOOL ThmDialCtrlWP::Assign(CWnd* window)
{
    wnd_ = nullptr;
    if (!window) return FALSE;
    WCHAR name[128] = {};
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
    return (request.mask & DIAL_DISABLED) ? FALSE : TRUE;
}

int ThmDialCtrlWP::GetPos()
{
    ThmDialRequest request{sizeof(ThmDialRequest), DIAL_MASK_POS, 0, 0, 0};
    if (!Send(g_msgKnobCtrlScroll, DIAL_GET, reinterpret_cast<LPARAM>(&request))) return 0;
    return request.position;
}

BOOL ThmDialCtrlWP::GetRange(int* minimum, int* maximum)
{
    ThmDialRequest request{sizeof(ThmDialRequest), DIAL_MASK_RANGE, 0, 0, 0};
    if (!Send(g_msgKnobCtrlScroll, DIAL_GET, reinterpret_cast<LPARAM>(&request))) return FALSE;
    if (minimum) *minimum = request.minimum;
    if (maximum) *maximum = request.maximum;
    return TRUE;
}

BOOL ThmDialCtrlWP::Set(DWORD mask, LONG position, LONG minimum, LONG maximum, BOOL notify)
{
    ThmDialRequest request{sizeof(ThmDialRequest), mask | (notify ? DIAL_NOTIFY : 0), position, minimum, maximum};
    return Send(g_msgKnobCtrlScroll, DIAL_SET, reinterpret_cast<LPARAM>(&request)) ? TRUE : FALSE;
}

BOOL ThmDialCtrlWP::SetRange(int minimum, int maximum, BOOL notify) { return Set(DIAL_MASK_RANGE, 0, minimum, maximum, notify); }
BOOL ThmDialCtrlWP::SetPos(int position, BOOL notify) { return Set(DIAL_MASK_POS, position, 0, 0, notify); }

BOOL ThmDialCtrlWP::Enable(BOOL enable, BOOL notify)
{
    return Set(enable ? DIAL_MASK_ENABLE : (DIAL_MASK_ENABLE | DIAL_DISABLED), 0, 0, 0, notify);
}

BOOL ThmDialCtrlWP::SetMode80(int value)
{
    return Set(DIAL_MASK_MODE | (value == 1 ? DIAL_MODE_ONE : 0), 0, 0, 0, FALSE);
}

LRESULT ThmPictureCtrlWP::SetFrame(int index) { return Send(WM_THEMECTL_PRIVATE, 8, index); }

LRESULT ThmToolBarWP::SetValue(LPARAM value) { return Send(WM_THEMECTL_PRIVATE, 4, value); }
LRESULT ThmToolBarWP::Query6() { return Send(WM_THEMECTL_PRIVATE, TOOLBAR_CLEAR_ITEMS, 0); }

LRESULT ThmToolBarWP::SetItemRecord(LONG_PTR index, HBITMAP bitmap, LPCWSTR text, UINT command, DWORD state, DWORD style,
                                    LONG_PTR image)
{
    ThmToolBarItemRecord record{index, bitmap, text, command, state, style, image};
    return Send(WM_THEMECTL_PRIVATE, TOOLBAR_ADD_ITEM, reinterpret_cast<LPARAM>(&record));
}

LRESULT ThmToolBarWP::SendCallback(WPARAM value) { return Send(g_msgToolBarCallback, value, 0); }

LRESULT TransitionWC::Start(LPARAM value) { return Send(WM_TRANSITION_START, 0, value); }
