// The Arcade window against what the card and the other programs report: its own volume change coming back,
// and a card without the Glintizer.
#include <gtest/gtest.h>

#include "console/arcade/arcade_mode_wnd.h"
#include "console/arcade/tests/arcade_window_fixture.h"

namespace {

// Counts the volume events that reach the window, then lets the window handle them.
UINT g_arcadeVolumeEvents = 0;
WNDPROC g_arcadeWindowProc = nullptr;
LRESULT CountingArcadeVolumeEvents(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ARCADE_VOLUME_EVENT) ++g_arcadeVolumeEvents;
    return CallWindowProcW(g_arcadeWindowProc, window, message, wParam, lParam);
}

// A card whose driver has no Glintizer.
class ArcadeNoGlintizerTest : public ArcadeCardTest {
protected:
    ArcadeNoGlintizerTest() : ArcadeCardTest(WithoutGlintizer()) {}
};

}  // namespace

// The dial's own change of the speakers' volume posts the window no event; another program's does.
TEST_F(ArcadeWindowTest, TheDialsOwnVolumeChangeComesBackAsNoEvent)
{
    ASSERT_NE(Open(), nullptr);
    ASSERT_NE(Speakers(), nullptr);
    g_arcadeVolumeEvents = 0;
    g_arcadeWindowProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingArcadeVolumeEvents)));
    ASSERT_NE(g_arcadeWindowProc, nullptr);

    ASSERT_TRUE(driver_.TurnDial(window_, 20008, 50));
    Pump();
    float scalar = -1.0f;
    ASSERT_EQ(Speakers()->GetMasterVolumeLevelScalar(&scalar), S_OK);
    EXPECT_FLOAT_EQ(scalar, 0.5f);
    EXPECT_EQ(g_arcadeVolumeEvents, 0u);

    const GUID other{0x1234, 0x5678, 0x9ABC, {1, 2, 3, 4, 5, 6, 7, 8}};
    ASSERT_EQ(Speakers()->SetMasterVolumeLevelScalar(0.7f, &other), S_OK);
    Pump();
    EXPECT_GE(g_arcadeVolumeEvents, 1u);
    EXPECT_EQ(driver_.WindowControl(window_, 20008)->position, 70);
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_arcadeWindowProc));
}

// Without the Glintizer the upper tabs close up: the second shows the equaliser, the third the mixer, and
// the fourth is hidden.
TEST_F(ArcadeNoGlintizerTest, TheUpperTabsCloseUpOverTheMissingScreen)
{
    ServeCard([](dcs::CardDescription&) {});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(Open(), nullptr);
    EXPECT_NE(Screen(250), nullptr);
    EXPECT_EQ(Tab(28002)->state & ZON_STATE_VISIBLE, 0u);
    EXPECT_NE(Tab(28010)->state & ZON_STATE_VISIBLE, 0u);

    ASSERT_TRUE(driver_.Click(window_, 28010));
    Pump();
    EXPECT_NE(Screen(30), nullptr);
    EXPECT_EQ(Screen(55), nullptr);
    ASSERT_TRUE(driver_.Click(window_, 28001));
    Pump();
    EXPECT_NE(Screen(36), nullptr);
}
