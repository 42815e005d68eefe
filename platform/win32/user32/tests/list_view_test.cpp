/*
 * Drives a report-style list view through window messages and checks what it stores, selects and
 * reports. The fixture builds a parent and, inside it, a list with two columns; the parent's
 * procedure notes the item activations it is notified of. Tests fill rows with AddRow, read them
 * back with Text and aim clicks with RowPoint. Everything is sent rather than posted, so the
 * effects are there when SendMessageW returns and no message pump is needed.
 */
#include "platform/win32/user32/list_view.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/win32/user32/user32.h"

namespace {

std::vector<std::pair<UINT, int>> g_listViewHeard;

LRESULT ListViewParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY) {
        const auto* record = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
        // Notification records differ past their common header, so iItem is read only once the
        // code says that this is an activation.
        if (record->hdr.code == LVN_ITEMACTIVATE) g_listViewHeard.emplace_back(static_cast<UINT>(record->hdr.idFrom), record->iItem);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class ListViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ListViewParentProc;
        wc.lpszClassName = u"ListViewTestParent";
        RegisterClassExW(&wc);
        parent_ = CreateWindowExW(0, u"ListViewTestParent", nullptr, WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        // For a child window the menu argument carries the control id; 77 comes back as idFrom in
        // the notifications.
        list_ = CreateWindowExW(0, kListViewClassName, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 300, 200, parent_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(77)), nullptr, nullptr);
        ASSERT_NE(list_, nullptr);
        for (const char16_t* header : {u"No.", u"Name"}) AddColumn(header, 40);
        g_listViewHeard.clear();
    }
    void TearDown() override
    {
        DestroyWindow(list_);
        DestroyWindow(parent_);
    }
    void AddColumn(const char16_t* header, int width)
    {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = const_cast<LPWSTR>(header);
        column.cx = width;
        // An index past the end appends, so the columns keep the order in which SetUp adds them.
        SendMessageW(list_, LVM_INSERTCOLUMNW, 99, reinterpret_cast<LPARAM>(&column));
    }
    LRESULT AddRow(int at, const char16_t* first, const char16_t* second)
    {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = at;
        item.pszText = const_cast<LPWSTR>(first);
        const LRESULT row = SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        item.iSubItem = 1;
        item.pszText = const_cast<LPWSTR>(second);
        // The second text goes to the row the insertion returned, not to the one asked for: a
        // request for 9 may end up as row 2. After a failed insertion there is no row to fill.
        if (row >= 0) SendMessageW(list_, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        return row;
    }
    std::u16string Text(int row, int column, int room = 64)
    {
        // Filled with '#' so that places the control counted but did not write would show in the
        // result. The reply is the length of the text, and the buffer is cut to it.
        std::u16string buffer(static_cast<size_t>(room), u'#');
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = buffer.data();
        item.cchTextMax = room;
        const LRESULT length = SendMessageW(list_, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        return buffer.substr(0, static_cast<size_t>(length));
    }
    // A client point packed as in the mouse messages, 3 pixels below the top edge of the row. The
    // row need not exist: row 7 of a list with three lies below them all.
    static LPARAM RowPoint(int row) { return MAKELPARAM(5, static_cast<WORD>(kListViewHeaderHeight + row * kListViewRowHeight + 3)); }

    HWND parent_ = nullptr;
    HWND list_ = nullptr;
};

TEST_F(ListViewTest, RowsKeepTheirTextsByColumnWhereTheyWereInserted)
{
    EXPECT_EQ(AddRow(0, u"1", u"b.wav"), 0);
    EXPECT_EQ(AddRow(0, u"2", u"a.wav"), 0) << "a row inserted before the first";
    EXPECT_EQ(AddRow(9, u"3", u"c.wav"), 2) << "a row past the end is appended";
    EXPECT_EQ(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(Text(0, 1), u"a.wav");
    EXPECT_EQ(Text(1, 0), u"1");
    EXPECT_EQ(Text(2, 1), u"c.wav");
    // Room for 3 means two characters and the terminator.
    EXPECT_EQ(Text(0, 1, 3), u"a.") << "a short buffer gets the text cut and ended";
    EXPECT_EQ(Text(5, 0), u"");
    EXPECT_EQ(ListViewHeaders(list_), (std::vector<std::u16string>{u"No.", u"Name"}));
    LVITEMW beyond{};
    beyond.iSubItem = 2;
    beyond.pszText = const_cast<LPWSTR>(u"x");
    EXPECT_FALSE(SendMessageW(list_, LVM_SETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&beyond))) << "no third column";
    // By their first column the rows are now 2, 1 and 3. Removing the middle one leaves two, so
    // index 2 is out of range and c.wav moves up to index 1.
    EXPECT_TRUE(SendMessageW(list_, LVM_DELETEITEM, 1, 0));
    EXPECT_FALSE(SendMessageW(list_, LVM_DELETEITEM, 2, 0));
    EXPECT_EQ(Text(1, 1), u"c.wav");
    SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
    EXPECT_EQ(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0), 0);
}

TEST_F(ListViewTest, AClickSelectsOneRowAndADoubleClickOrEnterActivatesIt)
{
    for (const char16_t* name : {u"a", u"b", u"c"}) AddRow(9, name, name);
    EXPECT_EQ(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1);
    SendMessageW(list_, WM_LBUTTONDOWN, 0, RowPoint(2));
    EXPECT_EQ(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
    SendMessageW(list_, WM_LBUTTONDOWN, 0, RowPoint(1));
    EXPECT_EQ(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
    // The search starts after the given row, so this looks at row 2 alone.
    EXPECT_EQ(SendMessageW(list_, LVM_GETNEXTITEM, 1, LVNI_SELECTED), -1) << "the earlier row lost its selection";
    EXPECT_TRUE(g_listViewHeard.empty()) << "a click alone activates nothing";
    SendMessageW(list_, WM_LBUTTONDBLCLK, 0, RowPoint(0));
    // Enter has no point; it acts on the row the double click has just selected, hence row 0
    // twice.
    SendMessageW(list_, WM_KEYDOWN, VK_RETURN, 0);
    SendMessageW(list_, WM_LBUTTONDBLCLK, 0, RowPoint(7));
    EXPECT_EQ(g_listViewHeard, (std::vector<std::pair<UINT, int>>{{77, 0}, {77, 0}})) << "nothing under the last double click";
    std::vector<bool> selected;
    for (const ListViewRow& row : ListViewRows(list_)) selected.push_back(row.selected);
    // The double click below the last row also took the selection away.
    EXPECT_EQ(selected, (std::vector<bool>{false, false, false}));
}

TEST_F(ListViewTest, ItemStatesAndTheExtendedStyleAreKept)
{
    AddRow(0, u"a", u"a");
    AddRow(1, u"b", u"b");
    LVITEMW state{};
    state.state = LVIS_SELECTED;
    state.stateMask = LVIS_SELECTED;
    EXPECT_TRUE(SendMessageW(list_, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state)));
    EXPECT_EQ(SendMessageW(list_, LVM_GETITEMSTATE, 1, LVIS_SELECTED), static_cast<LRESULT>(LVIS_SELECTED));
    EXPECT_EQ(SendMessageW(list_, LVM_GETITEMSTATE, 0, LVIS_SELECTED), 0);
    EXPECT_FALSE(SendMessageW(list_, LVM_SETITEMSTATE, 4, reinterpret_cast<LPARAM>(&state)));
    // wParam is the mask of the bits to change: 0 stands for all of them, 0x1 for the lowest
    // alone, so the full-row style survives the second call.
    SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
    SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0x1, 0x1);
    EXPECT_EQ(SendMessageW(list_, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), static_cast<LRESULT>(LVS_EX_FULLROWSELECT | 0x1));
    EXPECT_EQ(SendMessageW(list_, LVM_GETCOLUMNWIDTH, 1, 0), 40);
}

}  // namespace
