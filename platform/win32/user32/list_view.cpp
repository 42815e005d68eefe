/*
 * Keeps a report list's columns, rows and selection in a ListViewState attached to the window, and
 * answers the LVM_ messages by reading or editing it. ListViewProc passes each message with that
 * state to HandleListView, which asks for a repaint after changes to rows. Clicks go through
 * ListRowAt and SelectOnlyRow, which tell the parent of each row whose state changed; state set by
 * message changes the rows without such a notice. ListViewHeaders and ListViewRows copy the state
 * out for callers elsewhere.
 */
#include "platform/win32/user32/list_view.h"

#include <algorithm>

#include "platform/base/wide_string.h"
#include "platform/win32/user32/control_state.h"
#include "platform/win32/user32/user32.h"

const WCHAR kListViewClassName[] = u"SysListView32";

namespace {

struct ListColumn {
    std::u16string header;
    int width = 0;
};

// texts may be shorter than the column list: cells are added when first written, and a missing one
// reads as empty.
struct ListRow {
    std::vector<std::u16string> texts;
    UINT state = 0;
};

struct ListViewState {
    std::vector<ListColumn> columns;
    std::vector<ListRow> rows;
    DWORD extended = 0;
};

ListViewState* ListViewOf(HWND hwnd) { return ControlStateOf<ListViewState>(hwnd); }

// Sent, not posted: the record lives on this stack frame and the parent has handled it by the time
// the call returns. Fields other than the header and the row stay zero.
void NotifyListParent(HWND hwnd, UINT code, int row)
{
    NMITEMACTIVATE record{};
    record.hdr.hwndFrom = hwnd;
    record.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    record.hdr.code = code;
    record.iItem = row;
    SendMessageW(GetParent(hwnd), WM_NOTIFY, record.hdr.idFrom, reinterpret_cast<LPARAM>(&record));
}

bool IsListRow(const ListViewState& s, WPARAM row) { return row < s.rows.size(); }

// Only one row is selected at a time (the playlist's use), as with LVS_SINGLESEL.
void SelectOnlyRow(HWND hwnd, ListViewState& s, int row)
{
    // A row of -1 matches nothing and so clears the selection. Moving it from row 1 to row 3
    // notifies twice, for 1 and then for 3; rows already in the wanted state are skipped. The size
    // is read on each turn because the parent's handler runs inside the loop and may change the
    // rows.
    for (size_t i = 0; i < s.rows.size(); ++i) {
        const UINT wanted = static_cast<int>(i) == row ? LVIS_SELECTED | LVIS_FOCUSED : 0;
        if (s.rows[i].state == wanted) continue;
        s.rows[i].state = wanted;
        NotifyListParent(hwnd, LVN_ITEMCHANGED, static_cast<int>(i));
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

// With a header of 20 and rows of 16 pixels, y 35 is row 0 and y 36 is row 1. The header and the
// space below the last row give -1.
int ListRowAt(const ListViewState& s, int y)
{
    if (y < kListViewHeaderHeight) return -1;
    const int row = (y - kListViewHeaderHeight) / kListViewRowHeight;
    return row < static_cast<int>(s.rows.size()) ? row : -1;
}

// State messages can select several rows, so the lowest one is taken.
int FirstSelectedRow(const ListViewState& s)
{
    for (size_t i = 0; i < s.rows.size(); ++i)
        if (s.rows[i].state & LVIS_SELECTED) return static_cast<int>(i);
    return -1;
}

// The text of a cell copied into the caller's buffer, cut to fit and always ended; its length.
LRESULT CopyCellText(const std::u16string& text, LVITEMW* item)
{
    // Without a usable buffer nothing is written, not even the end mark.
    if (!item->pszText || item->cchTextMax <= 0) return 0;
    // One place is kept for the end mark: a text of 5 characters and a cchTextMax of 4 copy 3
    // characters and return 3.
    const size_t length = std::min(text.size(), static_cast<size_t>(item->cchTextMax - 1));
    std::copy_n(text.begin(), length, item->pszText);
    item->pszText[length] = 0;
    return static_cast<LRESULT>(length);
}

bool SetCellText(ListViewState& s, WPARAM row, const LVITEMW& item)
{
    // Column 0 can be written even before a column exists; a higher one must name an inserted
    // column.
    if (!IsListRow(s, row) || item.iSubItem < 0 || static_cast<size_t>(item.iSubItem) >= std::max<size_t>(1, s.columns.size()))
        return false;
    auto& texts = s.rows[row].texts;
    // Writing column 3 of a row that has one text grows it to four, with columns 1 and 2 empty.
    if (texts.size() <= static_cast<size_t>(item.iSubItem)) texts.resize(static_cast<size_t>(item.iSubItem) + 1);
    texts[static_cast<size_t>(item.iSubItem)] = item.pszText ? std::u16string(item.pszText) : std::u16string();
    return true;
}

LRESULT HandleListView(HWND hwnd, ListViewState& s, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case LVM_GETITEMCOUNT: return static_cast<LRESULT>(s.rows.size());
    case LVM_DELETEITEM:
        if (!IsListRow(s, wParam)) return FALSE;
        // Later rows move up by one, so a caller deleting several by index should go from the last
        // to the first.
        s.rows.erase(s.rows.begin() + static_cast<long>(wParam));
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case LVM_DELETEALLITEMS:
        s.rows.clear();
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case LVM_GETNEXTITEM: {
        // -1 makes the search start at row 0. To visit every selected row, pass each result back
        // in until -1 comes out.
        const int after = static_cast<int>(static_cast<INT_PTR>(wParam));
        for (int i = std::max(after + 1, 0); i < static_cast<int>(s.rows.size()); ++i)
            if ((lParam & LVNI_SELECTED) == 0 || (s.rows[static_cast<size_t>(i)].state & LVIS_SELECTED)) return i;
        return -1;
    }
    case LVM_SETITEMSTATE: {
        const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        if (!item) return FALSE;
        const int row = static_cast<int>(static_cast<INT_PTR>(wParam));
        if (row != -1 && !IsListRow(s, wParam)) return FALSE;
        for (size_t i = 0; i < s.rows.size(); ++i) {
            if (row != -1 && static_cast<int>(i) != row) continue;
            // Only the bits in stateMask change. With state 3 and a mask of 2, an item state of 0
            // leaves 1: the row keeps its focus bit and loses its selection.
            s.rows[i].state = (s.rows[i].state & ~item->stateMask) | (item->state & item->stateMask);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case LVM_GETITEMSTATE:
        return IsListRow(s, wParam) ? static_cast<LRESULT>(s.rows[wParam].state & static_cast<UINT>(lParam)) : 0;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD old = s.extended;
        // A mask of 0 stands for all bits. From an old value of 0x20, bits 0x1 under mask 0x1 give
        // 0x21, but under mask 0 they give 0x1.
        const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        s.extended = (s.extended & ~mask) | (static_cast<DWORD>(lParam) & mask);
        return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return s.extended;
    case LVM_INSERTCOLUMNW: {
        const auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
        if (!column) return -1;
        // An index past the end appends, and the index really used is returned.
        const size_t at = std::min(static_cast<size_t>(wParam), s.columns.size());
        ListColumn c;
        if ((column->mask & LVCF_TEXT) && column->pszText) c.header = column->pszText;
        if (column->mask & LVCF_WIDTH) c.width = column->cx;
        s.columns.insert(s.columns.begin() + static_cast<long>(at), c);
        return static_cast<LRESULT>(at);
    }
    case LVM_GETCOLUMNWIDTH: return wParam < s.columns.size() ? s.columns[wParam].width : 0;
    case LVM_INSERTITEMW: {
        const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        // A row is created through its first cell only; the other cells are filled later by
        // LVM_SETITEMTEXTW or LVM_SETITEMW.
        if (!item || item->iSubItem != 0 || item->iItem < 0) return -1;
        const size_t at = std::min(static_cast<size_t>(item->iItem), s.rows.size());
        ListRow row;
        row.texts.push_back((item->mask & LVIF_TEXT) && item->pszText ? std::u16string(item->pszText) : std::u16string());
        // The new row starts from state 0, so bits outside stateMask stay clear.
        if (item->mask & LVIF_STATE) row.state = item->state & item->stateMask;
        s.rows.insert(s.rows.begin() + static_cast<long>(at), row);
        InvalidateRect(hwnd, nullptr, TRUE);
        return static_cast<LRESULT>(at);
    }
    case LVM_SETITEMW: {
        const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        if (!item || item->iItem < 0 || !IsListRow(s, static_cast<WPARAM>(item->iItem))) return FALSE;
        // The text goes first: if its column is refused, the state is left untouched as well.
        if ((item->mask & LVIF_TEXT) && !SetCellText(s, static_cast<WPARAM>(item->iItem), *item)) return FALSE;
        if (item->mask & LVIF_STATE) {
            UINT& state = s.rows[static_cast<size_t>(item->iItem)].state;
            state = (state & ~item->stateMask) | (item->state & item->stateMask);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case LVM_SETITEMTEXTW: {
        const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        if (!item || !SetCellText(s, wParam, *item)) return FALSE;
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case LVM_GETITEMTEXTW: {
        auto* item = reinterpret_cast<LVITEMW*>(lParam);
        if (!item || !IsListRow(s, wParam) || item->iSubItem < 0) return 0;
        const auto& texts = s.rows[wParam].texts;
        const size_t column = static_cast<size_t>(item->iSubItem);
        // A cell not yet written still goes through the copy, so the caller's buffer ends up
        // holding an empty text rather than its old content.
        return CopyCellText(column < texts.size() ? texts[column] : std::u16string(), item);
    }
    case WM_LBUTTONDOWN: {
        if (!IsWindowEnabled(hwnd)) return 0;
        SetFocus(hwnd);
        // A press on the header or below the rows gives -1 and clears the selection.
        SelectOnlyRow(hwnd, s, ListRowAt(s, GET_Y_LPARAM(lParam)));
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        if (!IsWindowEnabled(hwnd)) return 0;
        const int row = ListRowAt(s, GET_Y_LPARAM(lParam));
        // The row is selected before the activation is reported, so a parent that asks for the
        // selection in its handler finds this row.
        SelectOnlyRow(hwnd, s, row);
        if (row >= 0) NotifyListParent(hwnd, LVN_ITEMACTIVATE, row);
        return 0;
    }
    case WM_KEYDOWN:
        // Enter with nothing selected does nothing.
        if (wParam == VK_RETURN && FirstSelectedRow(s) >= 0) NotifyListParent(hwnd, LVN_ITEMACTIVATE, FirstSelectedRow(s));
        return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

LRESULT ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The state's type here must match the one ListViewOf asks for, since both reach the same
    // per-window state.
    return StatefulControlProc<ListViewState>(hwnd, message, wParam, lParam, HandleListView);
}

std::vector<std::u16string> ListViewHeaders(HWND hwnd)
{
    std::vector<std::u16string> headers;
    // A window without list view state gives an empty result, as in ListViewRows.
    if (const ListViewState* s = ListViewOf(hwnd))
        for (const ListColumn& c : s->columns) headers.push_back(c.header);
    return headers;
}

std::vector<ListViewRow> ListViewRows(HWND hwnd)
{
    std::vector<ListViewRow> rows;
    if (const ListViewState* s = ListViewOf(hwnd))
        for (const ListRow& r : s->rows) rows.push_back({r.texts, (r.state & LVIS_SELECTED) != 0});
    return rows;
}
