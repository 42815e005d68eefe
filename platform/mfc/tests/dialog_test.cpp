/*
 * Runs modal and modeless dialogs from the templates of a probe resource library, and reads
 * strings from the same library. The fixture loads that library and makes it the current resource
 * module for each test. DoModal returns only once the dialog has ended, so a test that must act on
 * an open dialog queues an idle action first; the action runs inside the modal loop.
 */
#include "platform/mfc/dialog.h"

#include <gtest/gtest.h>

#include "platform/mfc/module_state.h"
#include "platform/mfc/string.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"

namespace {

class ProbeDialog : public CDialog {
public:
    explicit ProbeDialog(UINT id, CWnd* parent = nullptr) : CDialog(id, parent) {}
    int inits = 0;
    // Nonzero makes OnInitDialog end the dialog with this value.
    int endInInit = 0;

    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        ++inits;
        if (endInInit) EndDialog(endInInit);
        return TRUE;
    }
};

class MfcResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        module_ = LoadLibraryW(LinuxPathToWindows(MFC_PROBE_RESOURCES).c_str());
        ASSERT_NE(module_, nullptr);
        previous_ = AfxGetResourceHandle();
        AfxSetResourceHandle(module_);
    }
    void TearDown() override
    {
        // Put back before FreeLibrary, so the current resource handle does not name a freed
        // module.
        AfxSetResourceHandle(previous_);
        FreeLibrary(module_);
    }
    HMODULE module_ = nullptr;
    HINSTANCE previous_ = nullptr;
};

TEST_F(MfcResources, DoModalReturnsTheIdGivenToEndDialog)
{
    ProbeDialog dialog(104);
    HWND seen = nullptr;
    QueueIdleAction([&] {
        seen = FindWindowW(u"#32770", u"Probe screen");
        ::PostMessageW(seen, WM_COMMAND, 4321, 0);  // a command nobody maps: nothing happens
        // Queued rather than called here, to give the posted command a chance to arrive while the
        // dialog is open.
        QueueIdleAction([&] { dialog.EndDialog(24002); });
    });
    EXPECT_EQ(dialog.DoModal(), 24002);
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(dialog.inits, 1);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_FALSE(::IsWindow(seen));
}

TEST_F(MfcResources, CloseAndOkTakeTheStandardPaths)
{
    ProbeDialog dialog(104);
    QueueIdleAction([&] { ::PostMessageW(dialog.m_hWnd, WM_CLOSE, 0, 0); });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ProbeDialog second(104);
    QueueIdleAction([&] { ::PostMessageW(second.m_hWnd, WM_COMMAND, IDOK, 0); });
    EXPECT_EQ(second.DoModal(), IDOK);
}

TEST_F(MfcResources, AnIdleActionThatEndsTheDialogAndPumpsStillEndsTheLoop)
{
    ProbeDialog dialog(104);
    // Stays -1 if the idle action does not run, which the check for at least one message would
    // catch.
    int pumped = -1;
    QueueIdleAction([&] {
        dialog.EndDialog(IDOK);
        // Takes the loop's wake-up with it; the loop must not wait for another message.
        pumped = PumpPendingMessages();
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_GE(pumped, 1);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST_F(MfcResources, EndingInInitDialogNeverEntersTheLoop)
{
    ProbeDialog dialog(104);
    dialog.endInInit = 7;
    EXPECT_EQ(dialog.DoModal(), 7);
    EXPECT_EQ(PendingIdleActions(), 0u);
}

TEST_F(MfcResources, ModelessScreenIsAChildOfItsParentAndStaysHidden)
{
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, u"#32770", nullptr, WS_POPUP, 0, 0, 800, 600, nullptr, nullptr));
    ProbeDialog screen(104);
    // Create runs OnInitDialog before it returns, so the count is already 1 below.
    ASSERT_TRUE(screen.Create(104, &parent));
    EXPECT_EQ(screen.inits, 1);
    EXPECT_FALSE(screen.IsWindowVisible());
    EXPECT_EQ(screen.GetParent(), &parent);
    CRect r;
    screen.GetClientRect(&r);
    EXPECT_EQ(r, CRect(0, 0, 400, 300));
    parent.DestroyWindow();
    EXPECT_EQ(screen.m_hWnd, nullptr);
}

TEST_F(MfcResources, MissingTemplateFailsCleanly)
{
    ProbeDialog dialog(999);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_FALSE(dialog.Create(999, nullptr));
}

TEST_F(MfcResources, StringsComeFromTheCurrentResourceModule)
{
    CString s;
    EXPECT_TRUE(s.LoadString(1));
    EXPECT_EQ(s, u"Probe Console");
    // s still holds "Probe Console" here, so the next check shows that a failed load clears old
    // text.
    EXPECT_FALSE(s.LoadString(2));
    EXPECT_TRUE(s.IsEmpty());
    CString title;
    AfxFormatString1(title, 170, u"Speakers");
    EXPECT_EQ(title, u"Speakers settings");
    s.Format(171, 50, u"front");
    EXPECT_EQ(s, u"Level 50% of front");
    {
        AFX_MODULE_STATE other;  // another library's state, without a resource module
        // Lasts until the closing brace, so only the load inside this block sees the other state.
        AFX_MANAGE_STATE(&other);
        EXPECT_FALSE(s.LoadString(1));
    }
    EXPECT_TRUE(s.LoadString(1));  // the state is back
}

}  // namespace
