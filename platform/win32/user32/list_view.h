#pragma once
// The system's list view (window class "SysListView32") in its report form: columns with headers, rows of
// texts (one per column), and a selection. A click selects the row under it; a double click or Enter on a
// selected row reports LVN_ITEMACTIVATE to the parent.
#include <string>
#include <vector>

#include "platform/win32/user32/user_types.h"
#include "platform/win32/user32/window_constants.h"

extern const WCHAR kListViewClassName[];

constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;      // wParam: the row after which to look (-1: from the start); lParam: LVNI_*
constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;     // wParam: the row (-1: every row); lParam: LVITEMW (state, stateMask)
constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;     // wParam: the row; lParam: the mask
constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;  // wParam: the bits changed (0: all); lParam: the bits
constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
constexpr UINT LVM_SETITEMW = LVM_FIRST + 76;
constexpr UINT LVM_INSERTITEMW = LVM_FIRST + 77;      // the new row's index, -1 on failure
constexpr UINT LVM_INSERTCOLUMNW = LVM_FIRST + 97;
constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
constexpr UINT LVM_GETITEMTEXTW = LVM_FIRST + 115;    // wParam: the row; lParam: LVITEMW (iSubItem, pszText, cchTextMax)
constexpr UINT LVM_SETITEMTEXTW = LVM_FIRST + 116;

constexpr UINT LVIF_TEXT = 0x1;
constexpr UINT LVIF_STATE = 0x8;
constexpr UINT LVIS_FOCUSED = 0x1;
constexpr UINT LVIS_SELECTED = 0x2;
constexpr UINT LVNI_ALL = 0x0;
constexpr UINT LVNI_SELECTED = 0x2;
constexpr UINT LVCF_FMT = 0x1;
constexpr UINT LVCF_WIDTH = 0x2;
constexpr UINT LVCF_TEXT = 0x4;
constexpr UINT LVCF_SUBITEM = 0x8;
constexpr int LVCFMT_LEFT = 0;
constexpr DWORD LVS_REPORT = 0x1;
constexpr DWORD LVS_SINGLESEL = 0x4;
constexpr DWORD LVS_SHOWSELALWAYS = 0x8;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x20;

constexpr UINT LVN_FIRST = static_cast<UINT>(-100);
constexpr UINT LVN_ITEMCHANGED = LVN_FIRST - 1;
constexpr UINT LVN_ITEMACTIVATE = LVN_FIRST - 14;

// Heights in pixels of the header and of a row.
constexpr int kListViewHeaderHeight = 20;
constexpr int kListViewRowHeight = 16;

struct LVITEMW {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};

struct LVCOLUMNW {
    UINT mask;
    int fmt;
    int cx;
    LPWSTR pszText;
    int cchTextMax;
    int iSubItem;
};

// LVN_ITEMACTIVATE's record: the row activated and where.
struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
};

LRESULT ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// For pictures and tests: the column headers and the rows (texts by column) with their selection.
struct ListViewRow {
    std::vector<std::u16string> texts;
    bool selected;
};
std::vector<std::u16string> ListViewHeaders(HWND hwnd);
std::vector<ListViewRow> ListViewRows(HWND hwnd);
