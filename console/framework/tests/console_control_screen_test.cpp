/*
 * Tests the idle timer and the default answers of CConsoleControlScreen. The fixture nests a
 * screen in a frame in a main window, and the screen starts its timer while its dialog is
 * initialized. When the timer runs out, WM_SCREEN_IDLE reaches the main window, whose handler
 * notes it in a global list that the tests read. Time passes only through the driver's clock, so
 * the two-minute limit can be checked to the second.
 */
#include "console/framework/console_control_screen.h"

#include <gtest/gtest.h>

#include "console/framework/console_mgr_base.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/mfc/module_state.h"

namespace {

std::vector<UINT> g_mainHeard;

class MainWindow : public CWnd {
protected:
    LRESULT OnScreenIdle(WPARAM, LPARAM)
    {
        g_mainHeard.push_back(WM_SCREEN_IDLE);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(MainWindow, CWnd)
    ON_MESSAGE(WM_SCREEN_IDLE, OnScreenIdle)
END_MESSAGE_MAP()

class IdleScreen : public CConsoleControlScreen {
public:
    IdleScreen() : CConsoleControlScreen(204, nullptr) {}
    BOOL CreateScreen(CWnd* parent) override { return Create(204, parent); }
    UINT GetScreenId() override { return 7; }
    BOOL OnInitDialog() override
    {
        // The base goes first and the timer follows, at a point where the dialog's window already
        // exists.
        CConsoleControlScreen::OnInitDialog();
        StartIdleTimer();
        return TRUE;
    }
};

class ConsoleControlScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_mainHeard.clear();
        // CreateScreen builds the dialog from template 204, so the template has to be registered
        // before the screen is created.
        DialogTemplateInfo info;
        info.style = WS_CHILD;
        info.cx = 600;
        info.cy = 400;
        RegisterDialogTemplate(AfxGetResourceHandle(), 204, info);
        ASSERT_TRUE(main_.CreateEx(0, u"#32770", nullptr, WS_POPUP, 0, 0, 800, 600, nullptr, nullptr));
        ASSERT_TRUE(frame_.Create(u"#32770", nullptr, WS_VISIBLE, CRect(0, 40, 640, 440), &main_, 100));
        ASSERT_TRUE(screen_.CreateScreen(&frame_));
    }
    // Windows destroys the child windows along with their parent, so the frame and the screen go
    // too.
    void TearDown() override { main_.DestroyWindow(); }

    // Declared first, so that it is there before the windows and outlives them.
    UiDriver driver_;
    MainWindow main_;
    CWnd frame_;
    IdleScreen screen_;
};

TEST_F(ConsoleControlScreenTest, IdleTimerSendsTheMainWindowHomeTwoMinutesAfterTheLastAction)
{
    // Neither wait reaches 120 seconds, but together they pass it. Without the restarts the timer
    // would have fired during the second one.
    driver_.AdvanceClock(std::chrono::seconds(100));
    screen_.RestartIdleTimer();  // the user acts
    driver_.AdvanceClock(std::chrono::seconds(100));
    screen_.RestartIdleTimer();  // and again
    driver_.AdvanceClock(std::chrono::seconds(119));
    EXPECT_TRUE(g_mainHeard.empty());
    driver_.AdvanceClock(std::chrono::seconds(1));
    EXPECT_EQ(g_mainHeard, (std::vector<UINT>{WM_SCREEN_IDLE}));
    // Two more full periods pass without a second message.
    driver_.AdvanceClock(std::chrono::seconds(240));  // it fired once: the handler killed it
    EXPECT_EQ(g_mainHeard.size(), 1u);
}

TEST_F(ConsoleControlScreenTest, OtherTimersAndAStoppedTimerPostNothing)
{
    // 556 is not the idle timer's id, so the handler must let this tick pass.
    screen_.SendMessage(WM_TIMER, 556, 0);
    screen_.EnableIdleTimer(FALSE);
    driver_.AdvanceClock(std::chrono::seconds(300));
    EXPECT_TRUE(g_mainHeard.empty());
    screen_.EnableIdleTimer(TRUE);
    // The timer has to work again after it was stopped, with the same limit of 120 seconds.
    driver_.AdvanceClock(std::chrono::seconds(120));
    EXPECT_EQ(g_mainHeard.size(), 1u);
}

TEST_F(ConsoleControlScreenTest, BaseLifeCycleAnswers)
{
    // This screen has no window: the answers below come from the base class alone. Without a
    // manager Initialize fails, and GetScreenName leaves the caller's string as it was.
    CConsoleControlScreen base(204, nullptr);
    EXPECT_FALSE(base.Initialize(nullptr));
    EXPECT_EQ(base.Manager(), nullptr);
    EXPECT_FALSE(base.CreateScreen(&frame_));
    EXPECT_EQ(base.GetScreenId(), 0u);
    EXPECT_TRUE(base.ShowScreen(FALSE));
    EXPECT_FALSE(base.IsBusy());
    EXPECT_FALSE(base.OnScreenSwitch(1, 2, 3));
    CString name(u"kept");
    base.GetScreenName(name);
    EXPECT_EQ(name, u"kept");
    EXPECT_EQ(screen_.GetParent(), &frame_);
}

}  // namespace
