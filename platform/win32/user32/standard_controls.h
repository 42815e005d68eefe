#pragma once
// The system's own control classes a dialog template may name: "Static" (a text), "Button" (a push button
// that reports its click, or a check box or radio button that keeps its check), "ComboBox" (a list of texts
// with an edit field the keyboard types into) and "ListBox" (a list of texts, one or several selected).
#include <string>
#include <vector>

#include "platform/win32/user32/user_types.h"
#include "platform/win32/user32/window_constants.h"

constexpr WORD BN_CLICKED = 0;
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_EDITCHANGE = 5;
constexpr WORD CBN_EDITUPDATE = 6;
constexpr WORD LBN_SELCHANGE = 1;
constexpr WORD LBN_DBLCLK = 2;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr LRESULT CB_ERR = -1;
constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETSEL = 0x0185;
constexpr UINT LB_GETSEL = 0x0187;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_GETSELCOUNT = 0x0190;
constexpr LRESULT LB_ERR = -1;
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;
// Button styles (the low four bits): a push button, a check box or a radio button, set by hand or by a click.
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_CHECKBOX = 0x2;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_RADIOBUTTON = 0x4;
constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
constexpr DWORD BS_TYPEMASK = 0xF;
// List box styles: notifications to the parent, and a click that toggles an item among several selected.
constexpr DWORD LBS_NOTIFY = 0x1;
constexpr DWORD LBS_MULTIPLESEL = 0x8;
// The combo box without edit field: a click on it drops nothing here, the list is chosen from by CB_SETCURSEL.
constexpr DWORD CBS_DROPDOWNLIST = 0x3;
// One list-box item's height in pixels.
constexpr int kListBoxItemHeight = 16;

extern const WCHAR kStaticClassName[];   // "Static"
extern const WCHAR kButtonClassName[];   // "Button"
extern const WCHAR kComboBoxClassName[]; // "ComboBox"
extern const WCHAR kListBoxClassName[];  // "ListBox"

LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A click (the left button let go over it) reports BN_CLICKED to the parent while the button is enabled; an
// automatic check box toggles its check first, an automatic radio button checks itself (its owner clears the
// others).
LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The edit field is the window's text: a typed character is added (Backspace takes the last one away)
// and the parent hears CBN_EDITUPDATE then CBN_EDITCHANGE; CB_SETCURSEL puts the item's text there, without a notification.
LRESULT ComboBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A click selects the item under it (toggles it with LBS_MULTIPLESEL) and, with LBS_NOTIFY, reports
// LBN_SELCHANGE; LB_SETSEL does not report.
LRESULT ListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// For the pictures: a button's check, a list box's or combo box's items and which are selected.
LRESULT ButtonCheck(HWND hwnd);
struct ListItemView {
    std::u16string text;
    bool selected;
};
std::vector<ListItemView> ListItems(HWND hwnd);
