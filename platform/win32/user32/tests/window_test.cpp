/*
 * Exercises window creation, destruction, state, geometry, lookup and focus through the Win32
 * functions. Windows made by Make belong to one class whose procedure, RecordingProc, logs each
 * message in g_seen before passing it on, so a test acts on a window and then compares the log
 * with the expected order. Tests clear the log after their setup when creation messages would get
 * in the way. The class outlives each test, and so would a window that is not destroyed.
 */
#include "platform/win32/user32/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/user32/message_queue.h"

namespace {

// One logged message. lParam is left out because for some messages it points to data that is valid
// only during the call.
struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
};
std::vector<Seen> g_seen;
// The answer to WM_CREATE; -1 makes the creation fail.
LRESULT g_createResult = 0;

LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Logged before the default handling, so messages sent from inside DefWindowProcW come after
    // the one that caused them.
    g_seen.push_back({hwnd, message, wParam});
    if (message == WM_CREATE) return g_createResult;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class WindowTest : public ::testing::Test {
protected:
    // The globals survive from test to test and are reset here. From the second test on,
    // registration is refused as a duplicate and the first one stays in force, so the result is
    // not checked.
    void SetUp() override
    {
        g_seen.clear();
        g_createResult = 0;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = u"TestWindowClass";
        RegisterClassExW(&wc);  // stays registered for the whole program
    }
    // Takes edges, not a size: the default rectangle gives a window of 100 by 50 at (10, 20). The
    // id travels in the menu argument, which means a control id only for WS_CHILD windows.
    HWND Make(DWORD style, HWND parent = nullptr, int id = 0, RECT r = {10, 20, 110, 70})
    {
        return CreateWindowExW(0, u"TestWindowClass", u"title", style, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr,
                               nullptr);
    }
    std::vector<UINT> MessagesOf(HWND hwnd)
    {
        std::vector<UINT> out;
        for (const auto& s : g_seen)
            if (s.hwnd == hwnd) out.push_back(s.message);
        return out;
    }
};

TEST_F(WindowTest, CreationSendsNcCreateThenCreateAndShowsVisibleWindows)
{
    HWND w = Make(WS_POPUP | WS_VISIBLE);
    ASSERT_NE(w, nullptr);
    // An exact match: WM_SHOWWINDOW comes only because of WS_VISIBLE, and no move or size message
    // may slip in.
    EXPECT_EQ(MessagesOf(w), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SHOWWINDOW}));
    EXPECT_TRUE(IsWindowVisible(w));
    WCHAR name[64];
    // The returned length leaves out the terminator.
    EXPECT_EQ(GetClassNameW(w, name, 64), 15);
    EXPECT_EQ(std::u16string(name), u"TestWindowClass");
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(WindowTest, CreateReturningMinusOneLeavesNoWindow)
{
    g_createResult = -1;
    EXPECT_EQ(Make(WS_POPUP), nullptr);
    ASSERT_FALSE(g_seen.empty());
    // Creation returned null, so the log is the only place left to learn the handle the window had
    // for a while.
    EXPECT_FALSE(IsWindow(g_seen.front().hwnd));
    EXPECT_EQ(g_seen.back().message, WM_NCDESTROY);
}

TEST_F(WindowTest, UnknownClassAndOrphanChildAreRefused)
{
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    // A child needs a parent, and Make passes none by default.
    EXPECT_EQ(Make(WS_CHILD), nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"testwindowclass";  // names compare without case
    EXPECT_EQ(RegisterClassExW(&wc), 0);
}

TEST_F(WindowTest, DestroyGoesParentFirstForDestroyAndRemovesChildren)
{
    HWND parent = Make(WS_POPUP);
    HWND child = Make(WS_CHILD, parent, 42);
    HWND grandchild = Make(WS_CHILD, child, 7);
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_EQ(GetDlgItem(parent, 42), child);
    EXPECT_EQ(GetDlgCtrlID(grandchild), 7);
    EXPECT_TRUE(IsChild(parent, grandchild));
    g_seen.clear();
    DestroyWindow(parent);
    // Window and message are compared together, because the order across windows is the point:
    // WM_DESTROY runs from parent to descendants while all still exist, then WM_NCDESTROY runs
    // back up from the innermost.
    std::vector<std::pair<HWND, UINT>> order;
    for (const auto& s : g_seen) order.emplace_back(s.hwnd, s.message);
    EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{{parent, WM_DESTROY},
                                                         {child, WM_DESTROY},
                                                         {grandchild, WM_DESTROY},
                                                         {grandchild, WM_NCDESTROY},
                                                         {child, WM_NCDESTROY},
                                                         {parent, WM_NCDESTROY}}));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(grandchild));
}

TEST_F(WindowTest, OwnedPopupsGoWithTheirOwner)
{
    HWND owner = Make(WS_POPUP);
    HWND child = Make(WS_CHILD, owner, 1);
    HWND popup = Make(WS_POPUP, child);  // owned by the top-level ancestor
    EXPECT_EQ(GetParent(popup), owner);
    EXPECT_EQ(GetWindow(popup, GW_OWNER), owner);
    // The popup is not among the owner's children, so destruction has to follow the ownership link
    // as well.
    DestroyWindow(owner);
    EXPECT_FALSE(IsWindow(popup));
}

TEST_F(WindowTest, ShowEnableAndIconicStateWithTheirMessages)
{
    HWND w = Make(WS_POPUP);
    // ShowWindow returns whether the window was visible before, not whether the call worked; hence
    // false first and true on the repeat.
    EXPECT_FALSE(ShowWindow(w, SW_SHOW));  // was hidden
    EXPECT_TRUE(ShowWindow(w, SW_SHOW));
    g_seen.clear();
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(w));
    // The size message must come last, with wParam telling a minimize from an ordinary resize.
    EXPECT_EQ(g_seen.back().message, static_cast<UINT>(WM_SIZE));
    EXPECT_EQ(g_seen.back().wParam, SIZE_MINIMIZED);
    ShowWindow(w, SW_RESTORE);
    EXPECT_FALSE(IsIconic(w));
    EXPECT_TRUE(IsWindowVisible(w));

    g_seen.clear();
    EXPECT_FALSE(EnableWindow(w, FALSE));  // was enabled
    EXPECT_FALSE(IsWindowEnabled(w));
    EXPECT_TRUE(GetWindowLongW(w, GWL_STYLE) & WS_DISABLED);
    EXPECT_TRUE(EnableWindow(w, TRUE));
    // One WM_ENABLE for each change of state, the first for disabling and the second for enabling.
    EXPECT_EQ(MessagesOf(w), (std::vector<UINT>{WM_ENABLE, WM_ENABLE}));

    HWND child = Make(WS_CHILD | WS_VISIBLE, w, 3);
    ShowWindow(w, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(child));  // a hidden parent hides its children
    DestroyWindow(w);
}

TEST_F(WindowTest, RectanglesFollowParentsAndMovesNotify)
{
    HWND top = Make(WS_POPUP, nullptr, 0, {100, 200, 500, 600});
    HWND child = Make(WS_CHILD, top, 5, {10, 20, 60, 50});
    RECT r;
    // Screen coordinates: the child's {10, 20, 60, 50} is shifted by the parent's corner (100,
    // 200).
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, 110);
    EXPECT_EQ(r.top, 220);
    EXPECT_EQ(r.right, 160);
    EXPECT_EQ(r.bottom, 250);
    // The client rectangle starts at 0, so right and bottom are the size: 60 - 10 = 50 and 50 - 20
    // = 30.
    GetClientRect(child, &r);
    EXPECT_EQ(r.right, 50);
    EXPECT_EQ(r.bottom, 30);
    POINT p{1, 2};
    // The child's corner is at (110, 220) on the screen, so (1, 2) becomes (111, 222). Going back
    // through the parent subtracts only (100, 200), which leaves (11, 22).
    ClientToScreen(child, &p);
    EXPECT_EQ(p.x, 111);
    EXPECT_EQ(p.y, 222);
    ScreenToClient(top, &p);
    EXPECT_EQ(p.x, 11);
    EXPECT_EQ(p.y, 22);

    g_seen.clear();
    // The window was 500 - 100 = 400 wide and 600 - 200 = 400 high already, so WM_SIZE must not
    // appear.
    MoveWindow(top, 0, 0, 400, 400, TRUE);  // moved, same size
    EXPECT_EQ(MessagesOf(top), (std::vector<UINT>{WM_MOVE}));
    // SWP_NOSIZE makes the two zero sizes count for nothing; without it the window would shrink to
    // 0 by 0.
    SetWindowPos(top, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    EXPECT_TRUE(GetWindowLongW(top, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(IsWindowVisible(top));
    DestroyWindow(top);
}

TEST_F(WindowTest, FindWindowMatchesClassWithoutCaseAndSkipsChildren)
{
    HWND top = Make(WS_POPUP);
    Make(WS_CHILD, top, 9);
    EXPECT_EQ(FindWindowW(u"TESTWINDOWCLASS", nullptr), top);
    // Class and title must both match when both are given; a null title matches any.
    EXPECT_EQ(FindWindowW(u"TestWindowClass", u"other title"), nullptr);
    DestroyWindow(top);
    // Holds only if no earlier test left a top-level window of this class behind.
    EXPECT_EQ(FindWindowW(u"TestWindowClass", nullptr), nullptr);
}

TEST_F(WindowTest, DialogClassIsThereForCopies)
{
    WNDCLASSW wc{};
    ASSERT_TRUE(GetClassInfoW(nullptr, u"#32770", &wc));
    EXPECT_GE(wc.cbWndExtra, DLGWINDOWEXTRA);
    EXPECT_NE(wc.lpfnWndProc, nullptr);
    WNDCLASSEXW copy{};
    copy.cbSize = sizeof copy;
    copy.lpfnWndProc = wc.lpfnWndProc;
    // The dialog procedure keeps its own data in these extra bytes, so a copied class must reserve
    // at least as many.
    copy.cbWndExtra = wc.cbWndExtra;
    copy.lpszClassName = u"CopiedDialogClass";
    EXPECT_NE(RegisterClassExW(&copy), 0);
    WNDCLASSW back{};
    EXPECT_TRUE(GetClassInfoW(nullptr, u"copieddialogclass", &back));
    EXPECT_EQ(back.lpfnWndProc, wc.lpfnWndProc);
}

TEST_F(WindowTest, TextStylesAndUserData)
{
    HWND w = Make(WS_POPUP | WS_CAPTION | WS_MAXIMIZEBOX);
    SetWindowTextW(w, u"Console");
    WCHAR text[4];
    // Four units hold three characters and the terminator. The full length, 7, is still reported
    // by GetWindowTextLengthW.
    EXPECT_EQ(GetWindowTextW(w, text, 4), 3);  // cut to the buffer
    EXPECT_EQ(std::u16string(text), u"Con");
    EXPECT_EQ(GetWindowTextLengthW(w), 7);
    LONG style = GetWindowLongW(w, GWL_STYLE);
    // Clears the caption and maximize box bits and sets those of the system menu and minimize box;
    // WS_POPUP passes through untouched.
    SetWindowLongW(w, GWL_STYLE, (style & ~0xC10000) | 0xA0000);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)), WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX);
    SetWindowLongPtrW(w, GWLP_USERDATA, 1234);
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 1234);
    DestroyWindow(w);
}

TEST_F(WindowTest, FocusAndActivationTellBothWindows)
{
    HWND a = Make(WS_POPUP);
    HWND b = Make(WS_POPUP);
    // Makes a the active window first, so that the switch to b has a window to deactivate.
    SetActiveWindow(a);
    g_seen.clear();
    EXPECT_EQ(SetActiveWindow(b), a);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].hwnd, a);
    EXPECT_EQ(g_seen[0].message, static_cast<UINT>(WM_ACTIVATE));
    // Only the low word holds the activation state; the high word tells whether the window is
    // minimized.
    EXPECT_EQ(LOWORD(g_seen[0].wParam), WA_INACTIVE);
    EXPECT_EQ(g_seen[1].hwnd, b);
    EXPECT_EQ(LOWORD(g_seen[1].wParam), WA_ACTIVE);
    SetFocus(a);
    SetFocus(b);
    EXPECT_EQ(GetFocus(), b);
    DestroyWindow(a);
    DestroyWindow(b);
    // After both are gone the active window must be null, not the handle of a destroyed window.
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

}  // namespace
