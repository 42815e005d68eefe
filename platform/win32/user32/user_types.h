/*
 * Declares the structures, handle types and callback signatures that the window manager's
 * functions exchange, plus the helpers that pack two 16-bit values into one message parameter and
 * take them apart. Member names and order follow the Windows headers, so code written for Win32
 * can fill and read them unchanged. Signed values need the GET_ helpers, because LOWORD and HIWORD
 * return unsigned words.
 */
#pragma once
// Window-manager types with their Windows shapes. Handles are opaque pointers; parameters that
// carry pointers (WPARAM, LPARAM, LRESULT) are pointer-sized.
#include "platform/base/windows_types.h"
#include "platform/win32/win32_types.h"

// Declared but not defined here: each handle gets a pointer type of its own, so passing an HICON
// where an HMENU is expected does not compile.
struct HMENU__;
struct HICON__;
struct HCURSOR__;
struct HBRUSH__;
struct HFONT__;
using HMENU = HMENU__*;
using HICON = HICON__*;
using HCURSOR = HCURSOR__*;
using HBRUSH = HBRUSH__*;
using HFONT = HFONT__*;

using INT_PTR = std::intptr_t;
using ATOM = WORD;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

struct POINT {
    LONG x;
    LONG y;
};
struct SIZE {
    LONG cx;
    LONG cy;
};
// Right and bottom lie just outside the area, so the width is right - left and a rectangle with
// equal edges is empty.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// The caller sets cbSize to the size of this structure before registering.
struct WNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};

// The older form, without cbSize and hIconSm; copying a class into the other form means setting
// cbSize by hand.
struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

// cy stands before cx and y before x, the reverse of CreateWindowExW's arguments, so filling it by
// position in that order would swap them.
struct CREATESTRUCTW {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};

struct NMTTDISPINFOW {
    // Must stay first: receivers get a pointer to the NMHDR and cast it to the whole structure.
    NMHDR hdr;
    LPWSTR lpszText;
    WCHAR szText[80];
    HINSTANCE hinst;
    UINT uFlags;
    LPARAM lParam;
};

constexpr WORD LOWORD(ULONG_PTR v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(ULONG_PTR v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
// Each word is widened to DWORD before the shift; a plain WORD would become a signed int, which a
// high word of 0x8000 or more would overflow.
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) { return static_cast<WPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16)); }
constexpr LPARAM MAKELPARAM(WORD low, WORD high) { return static_cast<LPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16)); }
// The signed coordinates of a mouse message's point.
constexpr int GET_X_LPARAM(LPARAM v) { return static_cast<short>(LOWORD(static_cast<ULONG_PTR>(v))); }
// The cast to short keeps points above or left of the origin negative: 0xFFFB is -5, not 65531.
constexpr int GET_Y_LPARAM(LPARAM v) { return static_cast<short>(HIWORD(static_cast<ULONG_PTR>(v))); }
// Signed as well, since the sign gives the direction: 0xFF88 is -120.
constexpr short GET_WHEEL_DELTA_WPARAM(WPARAM v) { return static_cast<short>(HIWORD(v)); }
