/*
 * Checks the calls that look into the window manager from outside. ViewWindow must copy a window's
 * state without the window hearing of it, which CountingProc proves by counting the messages it
 * gets. The popup test shows two ways to read boxes and menus: the Take calls hand over the
 * waiting records, while the Recent calls go by serial and still find them afterwards. Both tests
 * share process-wide state, so they work from a count reset or a serial noted just before.
 */
#include "platform/win32/user32/window_inspect.h"

#include <gtest/gtest.h>

#include "platform/win32/user32/user32.h"

namespace {

int g_messagesSeen = 0;
LRESULT CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ++g_messagesSeen;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(WindowInspect, ViewReadsStateWithoutAMessage)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = CountingProc;
    wc.lpszClassName = u"InspectedClass";
    RegisterClassExW(&wc);
    HWND top = CreateWindowExW(0, u"InspectedClass", u"Top", WS_POPUP | WS_VISIBLE, 100, 50, 300, 200, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowExW(0, u"InspectedClass", u"Child", WS_CHILD | WS_DISABLED, 10, 20, 30, 40, top,
                                 reinterpret_cast<HMENU>(7), nullptr, nullptr);
    // The parent argument is a child window here, and a child cannot own a popup, so ownership
    // climbs to its top-level ancestor.
    HWND owned = CreateWindowExW(0, u"InspectedClass", nullptr, WS_POPUP, 0, 0, 1, 1, child, nullptr, nullptr, nullptr);
    ASSERT_TRUE(top && child && owned);
    // Creating the windows already sent messages to CountingProc; only those caused by ViewWindow
    // should count.
    g_messagesSeen = 0;
    WindowView view;
    ASSERT_TRUE(ViewWindow(child, &view));
    EXPECT_EQ(g_messagesSeen, 0);
    EXPECT_EQ(view.className, u"InspectedClass");
    EXPECT_EQ(view.text, u"Child");
    EXPECT_EQ(view.id, 7);
    EXPECT_EQ(view.parent, top);
    EXPECT_EQ(view.style & (WS_VISIBLE | WS_DISABLED), WS_DISABLED);
    EXPECT_EQ(view.rect.left, 10);
    // The child's rect is relative to its parent, so the screen origin adds both: 100 + 10 = 110
    // and 50 + 20 = 70.
    EXPECT_EQ(view.screenOrigin.x, 110);
    EXPECT_EQ(view.screenOrigin.y, 70);
    ASSERT_TRUE(ViewWindow(top, &view));
    EXPECT_EQ(view.children, std::vector<HWND>{child});
    ASSERT_TRUE(ViewWindow(owned, &view));
    EXPECT_EQ(view.owner, top) << "the owner is the top-level ancestor";
    EXPECT_EQ(TopLevelWindows().front(), owned);
    EXPECT_FALSE(ViewWindow(nullptr, &view));
    DestroyWindow(top);
    EXPECT_FALSE(ViewWindow(child, &view));
}

TEST(WindowInspect, RecentBoxesAndMenusOutliveTakingAndTheirMenu)
{
    // Serials run on through the whole process, so the expected values are counted from here: the
    // box gets before + 1, the menu before + 2.
    const ULONGLONG before = LatestPopupSerial();
    MessageBoxW(nullptr, u"One", u"Box", MB_OKCANCEL);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING | MF_CHECKED, 5, u"Five");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), u"More");
    QueueMenuChoice(5);
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 1, 2, 0, nullptr, nullptr), 5);
    // The menu goes before its record is read, so the record must hold its own copy of the items
    // and their text.
    DestroyMenu(menu);
    EXPECT_EQ(LatestPopupSerial(), before + 2);
    EXPECT_EQ(TakeMessageBoxRecords().size(), 1u);
    EXPECT_EQ(TakeTrackedMenus().size(), 1u);

    const auto boxes = RecentMessageBoxes(before);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"One");
    EXPECT_EQ(boxes[0].serial, before + 1);
    const auto menus = RecentTrackedMenus(before);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].serial, before + 2);
    EXPECT_EQ(menus[0].result, 5u);
    ASSERT_EQ(menus[0].items.size(), 3u);
    EXPECT_EQ(menus[0].items[0].flags, MF_STRING | MF_CHECKED);
    EXPECT_EQ(menus[0].items[1].flags, MF_SEPARATOR);
    EXPECT_EQ(menus[0].items[2].flags & MF_POPUP, MF_POPUP);
    EXPECT_EQ(menus[0].items[2].text, u"More");
    // The comparison is strict: the box with serial before + 1 is not newer than before + 1.
    EXPECT_TRUE(RecentMessageBoxes(before + 1).empty());

    // Only the latest are kept.
    for (int i = 0; i < 40; ++i) MessageBoxW(nullptr, u"Many", nullptr, MB_OK);
    TakeMessageBoxRecords();
    // Serials start at 1, so 0 asks for the whole history: 41 boxes were shown and kPopupHistory
    // keeps 16.
    EXPECT_EQ(RecentMessageBoxes(0).size(), 16u);
    EXPECT_EQ(RecentMessageBoxes(0).back().serial, LatestPopupSerial());
}

}  // namespace
