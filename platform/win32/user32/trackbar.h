#pragma once
// The system's slider (window class "msctls_trackbar32"): a range, a position, and a thumb a person drags
// along it. Only the horizontal kind.
#include "platform/win32/user32/user_types.h"
#include "platform/win32/user32/window_constants.h"

extern const WCHAR kTrackbarClassName[];

constexpr UINT TBM_GETPOS = WM_USER;
constexpr UINT TBM_GETRANGEMIN = WM_USER + 1;
constexpr UINT TBM_GETRANGEMAX = WM_USER + 2;
constexpr UINT TBM_SETPOS = WM_USER + 5;        // wParam: redraw; lParam: the position (kept within the range)
constexpr UINT TBM_SETRANGE = WM_USER + 6;      // wParam: redraw; lParam: MAKELPARAM(minimum, maximum)
constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;

// What the parent hears (WM_HSCROLL, low word of wParam; high word the position; lParam the slider).
constexpr WORD TB_LINEUP = 0;
constexpr WORD TB_LINEDOWN = 1;
constexpr WORD TB_THUMBPOSITION = 4;
constexpr WORD TB_THUMBTRACK = 5;
constexpr WORD TB_ENDTRACK = 8;

// Pixels at either end that the thumb's centre does not reach.
constexpr int kTrackbarMargin = 8;

// A press on the slider moves the thumb under the pointer and the mouse is captured: moves drag it
// (TB_THUMBTRACK), the release ends it (TB_THUMBPOSITION, then TB_ENDTRACK). The arrow keys step by one
// (TB_LINEUP, TB_LINEDOWN, then TB_ENDTRACK).
LRESULT TrackbarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The thumb's centre for a position (client coordinates), for pictures and tests.
int TrackbarThumbX(HWND hwnd);
