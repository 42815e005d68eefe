/*
 * Wraps a list view's messages in typed calls. Each method packs its arguments into wParam, lParam
 * or a zeroed record, sends one message to the attached window and casts the answer; no row data
 * is kept here, so the control is the sole holder of state.
 */
#include "platform/mfc/list_ctrl.h"

#include <vector>

DWORD CListCtrl::GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }

// The 0 in wParam is the mask, and a zero mask replaces the whole extended style instead of chosen
// bits. The previous style is returned.
DWORD CListCtrl::SetExtendedStyle(DWORD style) { return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, style)); }

int CListCtrl::InsertColumn(int column, LPCWSTR heading, int format, int width, int subItem)
{
    LVCOLUMNW record{};
    record.mask = LVCF_TEXT | LVCF_FMT;
    record.fmt = format;
    record.pszText = const_cast<LPWSTR>(heading);
    // -1 means the caller gave no width; without the mask bit the control ignores cx. The subitem
    // below works the same way.
    if (width != -1) {
        record.mask |= LVCF_WIDTH;
        record.cx = width;
    }
    if (subItem != -1) {
        record.mask |= LVCF_SUBITEM;
        record.iSubItem = subItem;
    }
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&record)));
}

int CListCtrl::InsertItem(int item, LPCWSTR text)
{
    LVITEMW record{};
    record.mask = LVIF_TEXT;
    record.iItem = item;
    // The cast only fits the record's field type; the control reads the text and does not write to
    // it.
    record.pszText = const_cast<LPWSTR>(text);
    // In a sorted list the row may land elsewhere than asked, so callers should use the returned
    // index.
    return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&record)));
}

BOOL CListCtrl::SetItemText(int item, int subItem, LPCWSTR text)
{
    LVITEMW record{};
    record.iSubItem = subItem;
    record.pszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&record)));
}

CString CListCtrl::GetItemText(int item, int subItem) const
{
    // Grown until the text fits, as the class library does.
    for (int room = 256;; room *= 2) {
        std::vector<WCHAR> buffer(static_cast<size_t>(room), 0);
        LVITEMW record{};
        record.iSubItem = subItem;
        record.pszText = buffer.data();
        record.cchTextMax = room;
        const LRESULT length = SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&record));
        // A length of room - 1 may mean the text was cut. With room 256, a length of 254 is
        // accepted, while 255 leads to another try with 512.
        if (length < room - 1) return CString(buffer.data());
    }
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask)
{
    // No mask is needed: this message uses just state and stateMask, and bits outside stateMask
    // keep their value. Item -1 addresses all rows.
    LVITEMW record{};
    record.state = state;
    record.stateMask = mask;
    return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&record)));
}

UINT CListCtrl::GetItemState(int item, UINT mask) const
{
    return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(item), mask));
}

int CListCtrl::GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }

// The search starts behind the given row, so -1 begins at the top; the answer is -1 when no row
// matches.
int CListCtrl::GetNextItem(int after, UINT flags) const
{
    return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(after), flags));
}

BOOL CListCtrl::DeleteItem(int item) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(item))); }

BOOL CListCtrl::DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
