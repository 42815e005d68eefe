// The launcher's Leisure console on a real screen (the tests' own X server), used as a person uses it:
// xdotool clicks, turns and presses keys at screen coordinates, and what the console then holds is what the
// driver of the tests reads. The screen shows the picture the snapshot painter draws of the same state.
#include <gtest/gtest.h>

#include "console/launcher/tests/launcher_fixture.h"
#include "outside/skinwork/snapshot_painter.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/win32/user32/testing/test_screen.h"

namespace {

constexpr char kTitle[] = "Leisure Mode Console";
constexpr UINT kModeButton = 20004;
constexpr UINT kHeadphoneButton = 20015;
constexpr UINT kMasterDial = 20008;

class LauncherScreenTest : public LauncherTest {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_NE(TestScreen::Open(&why), nullptr) << why;
        LauncherTest::SetUp();
        ASSERT_TRUE(Start(app_));
        Pump();
        console_ = ConsoleWindow();
        ASSERT_TRUE(IsWindow(console_));
        const auto found = FindXWindow(kTitle);
        ASSERT_TRUE(found) << "the console never appeared on the screen";
        x_ = *found;
    }

    // The next test's console must not be mistaken for this one's: its X window goes first.
    void TearDown() override
    {
        LauncherTest::TearDown();
        EXPECT_TRUE(XWindowGone(kTitle)) << "the console stayed on the screen after the launcher ended";
    }

    // The centre of a skinned control, in the console's (and the X window's) coordinates.
    POINT Centre(const RECT& r) const { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    bool QuitPosted()
    {
        MSG msg;
        return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) && msg.message == WM_QUIT;
    }

    UiDriver driver_;
    HWND console_ = nullptr;
    XWindowId x_ = 0;
};

TEST_F(LauncherScreenTest, TheConsoleIsAnXWindowOfItsTitleAndSizeShowingItsPicture)
{
    EXPECT_EQ(XWindowName(x_), kTitle);
    const auto place = XWindowGeometry(x_);
    ASSERT_TRUE(place);
    RECT client{};
    GetClientRect(console_, &client);
    EXPECT_EQ(place->width, client.right);
    EXPECT_EQ(place->height, client.bottom);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 500);

    // Pixel for pixel the snapshot renderer's picture of the state the console is in.
    const SnapshotImage picture = PaintSnapshot(ReadSnapshotTree(console_, driver_.Engine(), LatestPopupSerial()));
    std::optional<XPicture> screen;
    std::string why;
    const auto same = [&] {
        for (size_t i = 0; i < picture.pixels.size(); ++i)
            if ((screen->pixels[i] & 0xFFFFFF) != (picture.pixels[i] & 0xFFFFFF)) return false;
        return true;
    };
    EXPECT_TRUE(PumpUntil([&] {
        screen = XScreenshot(x_, &why);
        return screen && screen->pixels.size() == picture.pixels.size() && same();
    })) << why;
    ASSERT_TRUE(screen) << why;
    EXPECT_EQ(screen->width, picture.width);
    EXPECT_EQ(screen->height, picture.height);
}

TEST_F(LauncherScreenTest, ClicksAndTheWheelOnTheScreenChangeWhatTheConsoleHolds)
{
    // The headphone button opens the headphone volume window over itself (drawn in the console's picture).
    const POINT phones = Centre(driver_.Control(console_, kHeadphoneButton)->rect);
    ASSERT_TRUE(XClick(x_, phones.x, phones.y));
    HWND volume = nullptr;
    EXPECT_TRUE(PumpUntil([&] {
        volume = FindWindowW(nullptr, u"Headphone volume");
        return volume && IsWindowVisible(volume);
    }));

    // The master dial turns by the wheel: a notch is a twentieth of its range.
    SkinWindowData* dial = driver_.WindowControl(console_, kMasterDial);
    ASSERT_NE(dial, nullptr);
    const int before = dial->position;
    const int step = std::max(1, (dial->maximum - dial->minimum) / 20);
    const POINT centre = Centre(dial->rect);
    ASSERT_TRUE(XWheel(x_, centre.x, centre.y, 3));
    EXPECT_TRUE(PumpUntil([&] { return dial->position == std::min(dial->maximum, before + 3 * step); })) << dial->position;

    // The mode-switch button asks the launcher for the mode picker, which it starts (the install step of the
    // tests registers /usr/bin/true as the picker).
    const POINT mode = Centre(driver_.Control(console_, kModeButton)->rect);
    ASSERT_TRUE(Launches().empty());
    ASSERT_TRUE(XClick(x_, mode.x, mode.y));
    EXPECT_TRUE(PumpUntil([&] {
        Pump();
        return !Launches().empty();
    }));
    ASSERT_EQ(Launches().size(), 1u);
    EXPECT_EQ(Launches()[0].file, u"Z:\\usr\\bin\\true.exe");
}

// Esc is the console's cancel command: with nothing pending the console asks its host to close, and the
// launcher ends (its loop's quit).
TEST_F(LauncherScreenTest, EscOnTheScreenClosesTheLauncher)
{
    ASSERT_TRUE(XKey(x_, "Escape"));
    EXPECT_TRUE(PumpUntil([&] { return QuitPosted(); }));
}

// The window's close button (the desktop's, WM_DELETE_WINDOW) is WM_CLOSE: the dialog's cancel, so the same.
TEST_F(LauncherScreenTest, TheCloseButtonClosesTheLauncher)
{
    ASSERT_TRUE(XCloseButton(x_));
    EXPECT_TRUE(PumpUntil([&] { return QuitPosted(); }));
    app_->ExitInstance();
    app_.reset();
    EXPECT_TRUE(XWindowGone(kTitle)) << "the console left the screen with the launcher";
}

}  // namespace
