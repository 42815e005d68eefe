/*
 * Implements the horizontal slider control. TrackbarProc passes messages through
 * StatefulControlProc to HandleTrackbar, together with the window's TrackbarState. Mouse and key
 * input becomes a position, Move clamps and stores it, and Tell then reports the stored value to
 * the parent. Changes made by TBM_ messages go through Move too but are not reported.
 */
#include "platform/win32/user32/trackbar.h"

#include <algorithm>

#include "platform/win32/user32/control_state.h"
#include "platform/win32/user32/input.h"
#include "platform/win32/user32/user32.h"

const WCHAR kTrackbarClassName[] = u"msctls_trackbar32";

namespace {

struct TrackbarState {
    int minimum = 0;
    int maximum = 100;
    int position = 0;
    bool dragging = false;
};

TrackbarState* StateOf(HWND hwnd) { return ControlStateOf<TrackbarState>(hwnd); }

// Sent, not posted, so the parent has handled it when this returns. Only the low 16 bits of the
// position fit: -1 arrives as 0xFFFF.
void Tell(HWND hwnd, WORD code, int position)
{
    SendMessageW(GetParent(hwnd), WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(position)), reinterpret_cast<LPARAM>(hwnd));
}

// Length of the track in pixels, at least 1 because PositionAt divides by it. A client width of
// 116 gives 116 - 2 * 8 = 100.
int Span(HWND hwnd)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    return std::max(1, static_cast<int>(client.right - client.left) - 2 * kTrackbarMargin);
}

// The position under a point: the nearest one to the pointer along the track.
int PositionAt(HWND hwnd, const TrackbarState& s, int x)
{
    const int range = s.maximum - s.minimum;
    if (range <= 0) return s.minimum;
    const int along = std::clamp(x - kTrackbarMargin, 0, Span(hwnd));
    // Adding half the span before dividing rounds to the nearest position. With span 100 and range
    // 0 to 10, x = 63 gives along = 55 and (550 + 50) / 100 = 6, while x = 62 gives 590 / 100 = 5.
    return s.minimum + (along * range + Span(hwnd) / 2) / Span(hwnd);
}

void Move(HWND hwnd, TrackbarState& s, int position, bool redraw)
{
    // std::clamp needs its bounds in order; if the maximum is below the minimum, the position
    // becomes the minimum.
    s.position = std::clamp(position, s.minimum, std::max(s.minimum, s.maximum));
    if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
}

}  // namespace

int TrackbarThumbX(HWND hwnd)
{
    const TrackbarState* s = StateOf(hwnd);
    if (!s) return 0;
    const int range = s->maximum - s->minimum;
    // The way back from position to pixel: 6 in 0 to 10 over a span of 100 lies at 8 + 60 = 68. An
    // empty or reversed range puts the thumb at the left margin.
    return kTrackbarMargin + (range > 0 ? (s->position - s->minimum) * Span(hwnd) / range : 0);
}

namespace {

LRESULT HandleTrackbar(HWND hwnd, TrackbarState& s, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case TBM_GETPOS: return s.position;
    case TBM_GETRANGEMIN: return s.minimum;
    case TBM_GETRANGEMAX: return s.maximum;
    case TBM_SETPOS:
        Move(hwnd, s, static_cast<int>(lParam), wParam != 0);
        return 0;
    case TBM_SETRANGE:
        // The words come out unsigned; the cast to short brings negative limits back, 0xFFF6 as
        // -10.
        s.minimum = static_cast<short>(LOWORD(static_cast<ULONG_PTR>(lParam)));
        s.maximum = static_cast<short>(HIWORD(static_cast<ULONG_PTR>(lParam)));
        // Moving to the current position fits it into the new range: 80 becomes 50 when the
        // maximum drops to 50.
        Move(hwnd, s, s.position, wParam != 0);
        return 0;
    case TBM_SETRANGEMIN:
    case TBM_SETRANGEMAX:
        (message == TBM_SETRANGEMIN ? s.minimum : s.maximum) = static_cast<int>(lParam);
        Move(hwnd, s, s.position, wParam != 0);
        return 0;
    case WM_LBUTTONDOWN:
        if (!IsWindowEnabled(hwnd)) return 0;
        // With the capture, moves and the release still arrive when the pointer leaves the slider.
        SetCapture(hwnd);
        s.dragging = true;
        Move(hwnd, s, PositionAt(hwnd, s, GET_X_LPARAM(lParam)), true);
        Tell(hwnd, TB_THUMBTRACK, s.position);
        return 0;
    case WM_MOUSEMOVE:
        if (!s.dragging) return 0;
        Move(hwnd, s, PositionAt(hwnd, s, GET_X_LPARAM(lParam)), true);
        Tell(hwnd, TB_THUMBTRACK, s.position);
        return 0;
    case WM_LBUTTONUP:
        if (!s.dragging) return 0;
        // Cleared before the calls below, so a mouse move handled during them no longer drags.
        s.dragging = false;
        ReleaseCapture();
        Tell(hwnd, TB_THUMBPOSITION, s.position);
        Tell(hwnd, TB_ENDTRACK, s.position);
        return 0;
    case WM_KEYDOWN:
        if (wParam != VK_LEFT && wParam != VK_RIGHT) return 0;
        // At either end the clamp keeps the position where it is, yet the parent still gets both
        // messages.
        Move(hwnd, s, s.position + (wParam == VK_LEFT ? -1 : 1), true);
        Tell(hwnd, wParam == VK_LEFT ? TB_LINEUP : TB_LINEDOWN, s.position);
        Tell(hwnd, TB_ENDTRACK, s.position);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

LRESULT TrackbarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return StatefulControlProc<TrackbarState>(hwnd, message, wParam, lParam, HandleTrackbar);
}
