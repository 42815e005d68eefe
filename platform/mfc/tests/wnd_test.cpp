/*
 * Checks how a window object's message map turns messages into handler calls, and how the object
 * stays tied to its window. Two probe classes, one derived from the other, log handler calls as
 * text, so comparing the log shows which handlers ran and in what order. The fixture gives each of
 * its tests a new popup window; the child window tests build their own parents.
 */
#include "platform/mfc/wnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/menu.h"
#include "platform/win32/user32/edit_control.h"

namespace {

// The number is known only at run time. The map entry refers to this variable, so SetUp must fill
// it before the message is sent.
UINT g_customMessage = 0;

class BaseProbe : public CWnd {
public:
    std::vector<std::string> calls;

protected:
    void OnTimer(UINT_PTR id)
    {
        calls.push_back("base timer " + std::to_string(id));
        CWnd::OnTimer(id);
    }
    void OnSysCommand(UINT command, LPARAM lParam)
    {
        calls.push_back("syscommand " + std::to_string(command));
        // Passes the command on to the default procedure; without this call SC_MINIMIZE would be
        // logged but the window would not be minimised.
        CWnd::OnSysCommand(command, lParam);
    }
    DECLARE_MESSAGE_MAP()
};

// Messages that the derived class's map has no entry for are looked up here, then in CWnd's.
BEGIN_MESSAGE_MAP(BaseProbe, CWnd)
    ON_WM_TIMER()
    ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

class Probe : public BaseProbe {
public:
    // While FALSE, OnToolTip logs the call but reports it as unhandled.
    BOOL tooltipHandled = FALSE;

protected:
    void OnApply() { calls.push_back("apply"); }
    void OnDestroy()
    {
        calls.push_back("destroy");
        CWnd::OnDestroy();
    }
    // The return value becomes the result of SendMessage, so the test can tell this handler (99)
    // from OnRegistered (7).
    LRESULT OnPrivate(WPARAM w, LPARAM l)
    {
        calls.push_back("private " + std::to_string(w) + " " + std::to_string(l));
        return 99;
    }
    LRESULT OnRegistered(WPARAM w, LPARAM)
    {
        calls.push_back("registered " + std::to_string(w));
        return 7;
    }
    BOOL OnToolTip(UINT id, NMHDR* header, LRESULT* result)
    {
        calls.push_back("tooltip " + std::to_string(id));
        if (!tooltipHandled) return FALSE;
        // The NMHDR is the first member of the larger structure, so the cast is valid for this
        // notification code.
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
        // Points into the caller's own structure, so the text is still there after the handler
        // returns.
        info->lpszText = info->szText;
        info->szText[0] = u'5';
        info->szText[1] = 0;
        *result = 0;
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Probe, BaseProbe)
    ON_COMMAND(5566, OnApply)
    ON_WM_DESTROY()
    ON_MESSAGE(WM_APP + 502, OnPrivate)
    ON_REGISTERED_MESSAGE(g_customMessage, OnRegistered)
    ON_NOTIFY_EX(TTN_GETDISPINFOW, 0, OnToolTip)
END_MESSAGE_MAP()

class WndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The same name gives the same number each time, so registering again for each test
        // changes nothing.
        g_customMessage = RegisterWindowMessageW(u"WM_KNOBCTRL_SCROLL");
        ASSERT_TRUE(probe.CreateEx(0, u"#32770", u"probe", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
    }
    Probe probe;
};

TEST_F(WndTest, MessageMapRoutesEachKindOfEntry)
{
    EXPECT_EQ(CWnd::FromHandle(probe.m_hWnd), &probe);
    probe.SendMessage(WM_COMMAND, 5566, 0);
    EXPECT_EQ(probe.SendMessage(WM_APP + 502, 3, 4), 99);
    EXPECT_EQ(probe.SendMessage(g_customMessage, 12, 0), 7);
    probe.SendMessage(WM_TIMER, 555, 0);  // from the base class's map
    probe.SendMessage(WM_COMMAND, MAKEWPARAM(5566, 1), 0);  // another notification code: not ON_COMMAND
    // Comparing the whole log also shows that the command with code 1 added no second "apply".
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"apply", "private 3 4", "registered 12", "base timer 555"}));
}

TEST_F(WndTest, NotifyExFalseFallsThroughAndTrueAnswers)
{
    NMTTDISPINFOW info{};
    info.hdr.code = TTN_GETDISPINFOW;
    info.hdr.hwndFrom = probe.m_hWnd;  // a tooltip window: a popup, so control id 0
    // Names the tool, not the control, so it does not stop the map entry for id 0 from matching.
    info.hdr.idFrom = 38021;
    probe.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.lpszText, nullptr);
    probe.tooltipHandled = TRUE;
    probe.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(std::u16string(info.lpszText), u"5");
}

TEST_F(WndTest, DefaultHandlersReachTheWindowsOwnProcedure)
{
    // SC_MINIMIZE through the map and on to the default procedure, which minimises.
    probe.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(probe.IsIconic());
    EXPECT_EQ(probe.calls.back(), "syscommand " + std::to_string(SC_MINIMIZE));
    // SC_CLOSE: WM_CLOSE, which the dialog class turns into IDCANCEL rather than destroying.
    probe.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(::IsWindow(probe.m_hWnd));
}

TEST_F(WndTest, DestroyDetachesTheObject)
{
    // Kept aside because m_hWnd is null after the window is destroyed.
    HWND hwnd = probe.m_hWnd;
    EXPECT_TRUE(probe.DestroyWindow());
    EXPECT_EQ(probe.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
    EXPECT_EQ(probe.calls.back(), "destroy");
}

TEST_F(WndTest, StyleGeometryAndSystemMenu)
{
    // The window starts as WS_POPUP alone, so there is nothing to remove. The added 0xA0000 is
    // WS_SYSMENU (0x80000) plus WS_MINIMIZEBOX (0x20000).
    probe.ModifyStyle(0xC10000, 0xA0000);
    EXPECT_EQ(probe.GetStyle(), WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_FALSE(probe.ModifyStyle(0, WS_SYSMENU));  // nothing changes
    probe.CenterWindow();
    CRect r;
    probe.GetWindowRect(&r);
    // The window is 100 by 100, so its left is (1920 - 100) / 2 = 910 and its top (1080 - 100) / 2
    // = 490.
    EXPECT_EQ(r, CRect(910, 490, 1010, 590));  // on the 1920x1080 screen
    // The two flags make the zero position and size ignored, so only the stacking order changes.
    probe.SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(probe.GetExStyle() & WS_EX_TOPMOST);
    CMenu* menu = probe.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    menu->EnableMenuItem(SC_SIZE, MF_BYCOMMAND | MF_GRAYED);
    // Fetching the menu again shows that the change stays with the window. The argument must be
    // FALSE, as TRUE would reset the menu.
    EXPECT_EQ(probe.GetSystemMenu(FALSE)->GetMenuState(SC_SIZE, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    CString text;
    menu->GetMenuString(SC_CLOSE, text, MF_BYCOMMAND);
    EXPECT_EQ(text, u"&Close\tAlt+F4");
}

TEST(Wnd, ChildCreatedThroughCWndIsFoundByItsParent)
{
    Probe parent;
    ASSERT_TRUE(parent.CreateEx(0, u"#32770", nullptr, WS_POPUP, 0, 0, 300, 300, nullptr, nullptr));
    CWnd child;
    ASSERT_TRUE(child.Create(u"#32770", nullptr, 0, CRect(10, 10, 50, 50), &parent, 100));
    // Returns the very object that created the child, not a temporary wrapper around its handle.
    EXPECT_EQ(parent.GetDlgItem(100), &child);
    EXPECT_EQ(child.GetParent(), &parent);
    EXPECT_EQ(child.GetDlgCtrlID(), 100);
    parent.DestroyWindow();
    EXPECT_EQ(child.m_hWnd, nullptr);  // children go with the parent
}

// An edit that takes its own focus notifications and keeps the characters it is given.
class ReflectingEdit : public CWnd {
public:
    std::vector<std::string> calls;

protected:
    void OnKillFocusReflect() { calls.push_back("kill focus"); }
    // CWnd::OnChar is not called, so the character is logged but does not reach the edit's own
    // procedure.
    void OnChar(UINT c, UINT, UINT) { calls.push_back(std::string("char ") + static_cast<char>(c)); }
    DECLARE_MESSAGE_MAP()
};

// An edit sends EN_KILLFOCUS to its parent as WM_COMMAND. The reflect entry lets the control's own
// object take it first.
BEGIN_MESSAGE_MAP(ReflectingEdit, CWnd)
    ON_CONTROL_REFLECT(EN_KILLFOCUS, OnKillFocusReflect)
    ON_WM_CHAR()
END_MESSAGE_MAP()

TEST(Wnd, ControlTakesItsReflectedNotificationBeforeItsParent)
{
    Probe parent;
    ASSERT_TRUE(parent.CreateEx(0, u"#32770", nullptr, WS_POPUP, 0, 0, 300, 300, nullptr, nullptr));
    ReflectingEdit edit;
    // The id is the one in Probe's ON_COMMAND entry, so a command that wrongly reached that entry
    // would show up as "apply".
    ASSERT_TRUE(edit.Create(u"Edit", nullptr, WS_VISIBLE, CRect(10, 10, 80, 30), &parent, 5566));
    edit.SendMessage(WM_CHAR, u'7', 1);
    edit.SetFocus();
    // Moving the focus away is what makes the edit send EN_KILLFOCUS.
    parent.SetFocus();
    EXPECT_EQ(edit.calls, (std::vector<std::string>{"char 7", "kill focus"}));
    // The parent's own entry for that id hears neither the reflected notification nor the others of the
    // edit's (their codes are not ON_COMMAND's).
    EXPECT_EQ(parent.calls, std::vector<std::string>{});
    // A notification the control has no entry for still reaches the parent's map.
    parent.SendMessage(WM_COMMAND, MAKEWPARAM(5566, 0), reinterpret_cast<LPARAM>(edit.m_hWnd));
    EXPECT_EQ(parent.calls, std::vector<std::string>{"apply"});
    parent.DestroyWindow();
}

}  // namespace
