#pragma once
// The system's own control classes a dialog template may name: "Static" (a text), "Button" (a push button
// that reports its click) and "ComboBox" (a list of texts with an edit field the keyboard types into).
#include "platform/win32/user32/user_types.h"
#include "platform/win32/user32/window_constants.h"

constexpr WORD BN_CLICKED = 0;
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_EDITUPDATE = 6;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr LRESULT CB_ERR = -1;

extern const WCHAR kStaticClassName[];   // "Static"
extern const WCHAR kButtonClassName[];   // "Button"
extern const WCHAR kComboBoxClassName[]; // "ComboBox"

LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A click (the left button let go over it) reports BN_CLICKED to the parent while the button is enabled.
LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The edit field is the window's text: a typed character is added (Backspace takes the last one away)
// and the parent hears CBN_EDITUPDATE; CB_SETCURSEL puts the item's text there, without a notification.
LRESULT ComboBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
