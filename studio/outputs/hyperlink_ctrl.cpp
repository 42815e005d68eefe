/*
 * Makes a child window act as a clickable line of text, with the mouse handling resting on one
 * rectangle, hot_, in client coordinates. Creation and SetText measure it; moves, presses,
 * releases and the timer test the pointer against it. The timer is needed because a pointer that
 * leaves the window sends no further moves. A click counts only if press and release both fall on
 * the text, and it reaches the parent as a posted WM_COMMAND. The control owns its underlined font
 * but not the font it was given.
 */
#include "studio/outputs/hyperlink_ctrl.h"

#include <string>

#include "platform/win32/user32/edit_control.h"
#include "platform/win32/user32/input.h"
#include "platform/win32/user32/user32.h"

namespace {

constexpr WORD kHandCursor = 32649;
constexpr WORD kArrowCursor = 32512;
constexpr int kLongestText = 260;

bool RegisterLinkClass()
{
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // Looking the class up first lets every later control reuse it; registering the same name
    // twice would fail.
    if (GetClassInfoExW(nullptr, CHyperlinkCtrl::kClassName, &existing)) return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hbrBackground = nullptr;
    wc.lpszClassName = CHyperlinkCtrl::kClassName;
    return RegisterClassExW(&wc) != 0;
}

}  // namespace

BEGIN_MESSAGE_MAP(CHyperlinkCtrl, CWnd)
ON_MESSAGE(WM_CREATE, OnCreateMessage)
ON_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
ON_MESSAGE(WM_LBUTTONDOWN, OnButtonDown)
ON_MESSAGE(WM_LBUTTONUP, OnButtonUp)
ON_MESSAGE(WM_TIMER, OnTimerMessage)
ON_MESSAGE(WM_DESTROY, OnDestroyMessage)
END_MESSAGE_MAP()

CHyperlinkCtrl::~CHyperlinkCtrl() { DropUnderlineFont(); }

BOOL CHyperlinkCtrl::Create(LPCWSTR text, const RECT& rect, CWnd* parent, UINT id)
{
    id_ = id;
    if (!RegisterLinkClass()) return FALSE;
    return CWnd::Create(kClassName, text, WS_CHILD | WS_VISIBLE, rect, parent, id);
}

LRESULT CHyperlinkCtrl::OnCreateMessage(WPARAM wParam, LPARAM lParam)
{
    if (DefWindowProc(WM_CREATE, wParam, lParam) == -1) return -1;
    SetRectEmpty(&hot_);
    hand_ = LoadCursorW(nullptr, MAKEINTRESOURCEW(kHandCursor));
    // A font set before creation is kept; otherwise the parent's is borrowed. It may be null, and
    // the text is then measured in the device context's default font.
    if (!font_)
        if (const HWND parent = ::GetParent(m_hWnd))
            font_ = reinterpret_cast<HFONT>(::SendMessageW(parent, WM_GETFONT, 0, 0));
    SetFont(font_);
    MeasureHotRect();
    return 0;
}

void CHyperlinkCtrl::DropUnderlineFont()
{
    // underline_ can be the very handle in font_, which belongs to whoever supplied it and must
    // not be deleted here.
    if (underline_ && underline_ != font_) DeleteFontObject(reinterpret_cast<HGDIOBJ>(underline_));
    underline_ = nullptr;
}

void CHyperlinkCtrl::SetFont(HFONT font)
{
    // Must come before font_ changes: the drop compares underline_ with the old font_, and would
    // otherwise delete a borrowed handle serving as its own underline.
    if (underline_ != font) DropUnderlineFont();
    font_ = font;
    std::u16string face;
    int pixels = 0;
    bool bold = false;
    // A font whose description cannot be read serves as its own underline.
    if (font && GetFontDescription(font, &face, &pixels, &bold))
        underline_ = CreateFontW(pixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 1, 0, 0, 0, 0, 0, 0, face.c_str());
    // Also covers a CreateFontW that fails; with a null font both handles are null.
    if (!underline_) underline_ = font;
}

void CHyperlinkCtrl::SetText(LPCWSTR text)
{
    SetWindowText(text);
    MeasureHotRect();
}

RECT CHyperlinkCtrl::PlaceText(SIZE text, const RECT& client, DWORD format)
{
    RECT placed{client.left, client.top, client.left + text.cx, client.top + text.cy};
    if (format != DT_CENTER) return placed;
    // Integer division drops the odd pixel: a text 41 wide in a client area 100 wide gets dx = 59
    // / 2 = 29, leaving 30 on the right. A text wider than the area gets a negative dx and
    // overhangs both sides.
    const LONG dx = ((client.right - client.left) - text.cx) / 2;
    const LONG dy = ((client.bottom - client.top) - text.cy) / 2;
    OffsetRect(&placed, dx, dy);
    return placed;
}

void CHyperlinkCtrl::MeasureHotRect()
{
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    WCHAR text[kLongestText + 1] = {};
    const int length = ::GetWindowTextW(m_hWnd, text, kLongestText + 1);
    // DT_CALCRECT wraps within the width passed in, so measuring starts from the client area. If
    // no device context is available, the whole client size stands as the text size.
    RECT measured = client;
    if (const HDC dc = GetDC(m_hWnd)) {
        const HGDIOBJ old = font_ ? SelectObject(dc, reinterpret_cast<HGDIOBJ>(font_)) : nullptr;
        DrawTextW(dc, text, length, &measured, format_ | DT_CALCRECT);
        if (old) SelectObject(dc, old);
        ReleaseDC(m_hWnd, dc);
    }
    hot_ = PlaceText(SIZE{measured.right - measured.left, measured.bottom - measured.top}, client, format_);
}

bool CHyperlinkCtrl::OverText(POINT point) const { return PtInRect(&hot_, point) != FALSE; }

LRESULT CHyperlinkCtrl::OnMouseMove(WPARAM, LPARAM lParam)
{
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (!OverText(point)) {
        if (timer_) ::KillTimer(m_hWnd, timer_);
        timer_ = 0;
        if (hovering_) {
            hovering_ = false;
            SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(kArrowCursor)));
            ::InvalidateRect(m_hWnd, nullptr, TRUE);
        }
        return 0;
    }
    SetCursor(hand_);
    // Repainting only on a change of state avoids a redraw for each move within the text.
    if (!hovering_) {
        hovering_ = true;
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
    }
    // Each move over the text restarts the same timer, so it fires only after the pointer has been
    // still, or gone, for a second.
    timer_ = ::SetTimer(m_hWnd, kHoverTimer, kHoverMilliseconds, nullptr);
    return 0;
}

LRESULT CHyperlinkCtrl::OnTimerMessage(WPARAM wParam, LPARAM lParam)
{
    if (timer_ && wParam == timer_) {
        ::KillTimer(m_hWnd, timer_);
        timer_ = 0;
        if (hovering_) {
            POINT point{};
            GetCursorPos(&point);
            ::ScreenToClient(m_hWnd, &point);
            // Still over the text means the pointer is merely resting, so the timer is armed for
            // another round; otherwise the hover ends here.
            if (!OverText(point)) {
                hovering_ = false;
                ::InvalidateRect(m_hWnd, nullptr, TRUE);
            } else {
                timer_ = ::SetTimer(m_hWnd, kHoverTimer, kHoverMilliseconds, nullptr);
            }
        }
    }
    return DefWindowProc(WM_TIMER, wParam, lParam);
}

LRESULT CHyperlinkCtrl::OnButtonDown(WPARAM, LPARAM lParam)
{
    if (!OverText(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) return 0;
    pressed_ = true;
    // Capture brings the release here even when the button is let go outside the window, so
    // pressed_ cannot stay set by a missed release.
    SetCapture(m_hWnd);
    return 0;
}

LRESULT CHyperlinkCtrl::OnButtonUp(WPARAM, LPARAM lParam)
{
    if (!pressed_) return 0;
    pressed_ = false;
    ReleaseCapture();
    // Sliding off the text before letting go cancels the click. Posting lets the parent act after
    // this handler has returned.
    if (OverText(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
        if (const HWND parent = ::GetParent(m_hWnd)) ::PostMessageW(parent, WM_COMMAND, id_, 0);
    return 0;
}

LRESULT CHyperlinkCtrl::OnDestroyMessage(WPARAM wParam, LPARAM lParam)
{
    if (timer_) ::KillTimer(m_hWnd, timer_);
    timer_ = 0;
    // The destructor drops the font again, which does nothing because underline_ is null by then.
    DropUnderlineFont();
    return DefWindowProc(WM_DESTROY, wParam, lParam);
}
