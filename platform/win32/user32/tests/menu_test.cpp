/*
 * Checks menus and message boxes with nobody there to click. A test queues the choice or the
 * answer first and then makes the call that would wait for a user, which takes it and returns; the
 * calls are recorded and can be collected afterwards. MakeOwner supplies the window the menus
 * belong to, and its procedure keeps the menu messages it gets.
 */
#include "platform/win32/user32/menu.h"

#include <gtest/gtest.h>

#include "platform/win32/user32/message_box.h"
#include "platform/win32/user32/message_queue.h"
#include "platform/win32/user32/window.h"

namespace {

std::vector<MSG> g_menuMessages;

LRESULT MenuOwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITMENUPOPUP || message == WM_COMMAND) g_menuMessages.push_back(MSG{hwnd, message, wParam, lParam, 0, {}});
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND MakeOwner()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MenuOwnerProc;
    wc.lpszClassName = u"MenuOwnerClass";
    RegisterClassExW(&wc);
    // Emptied for each owner, so that front() and back() speak of the current test alone.
    g_menuMessages.clear();
    return CreateWindowExW(0, u"MenuOwnerClass", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

TEST(Menu, SystemMenuItemsCanBeGreyedAndExtended)
{
    HWND w = MakeOwner();
    HMENU sys = GetSystemMenu(w, FALSE);
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(GetSystemMenu(w, FALSE), sys);  // the window keeps one copy
    // EnableMenuItem returns the state before the call, or -1 when no item has the id.
    EXPECT_EQ(EnableMenuItem(sys, SC_RESTORE, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(GetMenuState(sys, SC_RESTORE, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(sys, SC_RESTORE, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(sys, 4711, MF_BYCOMMAND | MF_GRAYED), -1);
    AppendMenuW(sys, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(sys, MF_STRING | MF_CHECKED, 32, u"Always on top");
    EXPECT_EQ(GetMenuState(sys, 32, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
    WCHAR text[8];
    // Eight places hold seven characters and the terminator, so the text is cut after the space.
    EXPECT_EQ(GetMenuStringW(sys, 32, text, 8, MF_BYCOMMAND), 7);
    EXPECT_EQ(std::u16string(text), u"Always ");
    DestroyWindow(w);
    EXPECT_FALSE(IsMenu(sys));
}

TEST(Menu, TrackingTakesTheScriptedChoice)
{
    HWND w = MakeOwner();
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, 10, u"&First");
    AppendMenuW(popup, MF_STRING | MF_GRAYED, 11, u"Greyed");
    HMENU sub = CreatePopupMenu();
    AppendMenuW(sub, MF_STRING, 20, u"Inner");
    AppendMenuW(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"More");

    // The text is matched without the '&' that marks the shortcut letter. The id 20 further down
    // sits in the submenu and is found from the outer menu.
    QueueMenuChoiceByText(u"First");
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 5, 6, 0, w, nullptr), 10);
    QueueMenuChoice(20);
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, w, nullptr), 20);
    QueueMenuChoice(11);  // greyed: nothing chosen
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, w, nullptr), 0);
    // The zero also shows that the refused choice 11 was used up and not kept for the next call.
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, w, nullptr), 0);  // nothing scripted

    // Without TPM_RETURNCMD the choice reaches the owner as WM_COMMAND.
    QueueMenuChoice(10);
    EXPECT_TRUE(TrackPopupMenu(popup, 0, 0, 0, 0, w, nullptr));
    // The command is posted, so it arrives with the pump.
    PumpPendingMessages();
    ASSERT_EQ(g_menuMessages.back().message, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(g_menuMessages.back().wParam, 10u);
    EXPECT_EQ(g_menuMessages.front().message, static_cast<UINT>(WM_INITMENUPOPUP));

    auto tracked = TakeTrackedMenus();
    // All five calls are recorded, including the two that chose nothing.
    ASSERT_EQ(tracked.size(), 5u);
    EXPECT_EQ(tracked[0].x, 5);
    EXPECT_EQ(tracked[0].result, 10u);
    DestroyMenu(popup);
    EXPECT_FALSE(IsMenu(sub));
    DestroyWindow(w);
}

TEST(MessageBox, RecordsAndAnswersAsScripted)
{
    // Drops what other tests in the program may have left, so the count below is exact.
    TakeMessageBoxRecords();
    ScriptMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"Switch now?", u"Mode Picker", MB_YESNO | MB_ICONEXCLAMATION), IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"Done", nullptr, MB_ICONEXCLAMATION), IDOK);  // unscripted: first button
    auto boxes = TakeMessageBoxRecords();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, u"Mode Picker");
    EXPECT_EQ(boxes[0].text, u"Switch now?");
    EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONEXCLAMATION);
    EXPECT_EQ(boxes[0].answer, IDNO);
    // A null caption is recorded as the default one.
    EXPECT_EQ(boxes[1].caption, u"Error");
    EXPECT_TRUE(TakeMessageBoxRecords().empty());
}

}  // namespace
