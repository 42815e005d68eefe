#pragma once
// The system's single-line edit control (window class "Edit") and the caret it shows. Characters are a
// fixed width apart, so positions and character indexes convert without a font.
#include "platform/win32/user32/user_types.h"

extern const WCHAR kEditClassName[];

constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_SCROLLCARET = 0x00B7;
constexpr UINT EM_GETMODIFY = 0x00B8;
constexpr UINT EM_SETMODIFY = 0x00B9;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_POSFROMCHAR = 0x00D6;
constexpr UINT EM_CHARFROMPOS = 0x00D7;
constexpr UINT WM_GETFONT = 0x0031;

// Notifications to the parent (WM_COMMAND, high word of wParam; lParam the edit).
constexpr WORD EN_SETFOCUS = 0x0100;
constexpr WORD EN_KILLFOCUS = 0x0200;
constexpr WORD EN_CHANGE = 0x0300;

constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_READONLY = 0x0800;

// Pixels between character positions, and the margin before the first.
constexpr int kEditCharWidth = 7;
constexpr int kEditMargin = 2;

LRESULT EditWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The thread's one caret (client coordinates of its window).
BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(POINT* point);
