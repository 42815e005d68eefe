// The launcher's Leisure console on a real screen (the tests' own X server), used as a person uses it:
// xdotool clicks, turns and presses keys at screen coordinates, and what the console then holds is what the
// driver of the tests reads. The screen shows the picture the snapshot painter draws of the same state.
#include <gtest/gtest.h>

#include <algorithm>

#include "console/launcher/tests/launcher_fixture.h"
#include "outside/skinwork/skin_geometry.h"
#include "outside/skinwork/snapshot_painter.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/win32/user32/testing/test_screen.h"

namespace {

constexpr char kTitle[] = "Leisure Mode Console";
constexpr UINT kModeButton = 20004;
constexpr UINT kHeadphoneButton = 20015;
constexpr UINT kMasterDial = 20008;
constexpr UINT kSystemMenuButton = 20001;
// The Leisure console's message that sends it to a screen, and its equaliser screen with a band's slider.
constexpr UINT kGotoScreen = WM_APP + 501;
constexpr UINT kEqualizerScreen = 30;
constexpr UINT kEqualizerSwitch = 31000;
constexpr UINT kFourthBand = 31008;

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
        TestScreen::Close();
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

// The title bar's system menu opens over the console on the screen, drawn there; a click on its Close
// item is what the console reads back from the menu, and it closes the console: the launcher ends. The hand
// works on a thread of its own, as the console's thread stays in the menu until the person is done.
TEST_F(LauncherScreenTest, TheSystemMenuOpensOnTheScreenAndItsCloseClickedThereClosesTheLauncher)
{
    const POINT button = Centre(driver_.Control(console_, kSystemMenuButton)->rect);
    RECT place{};
    GetWindowRect(console_, &place);
    const ULONGLONG before = LatestPopupSerial();
    bool drawn = false;
    PopupHand hand(console_, [&] {
        const auto open = OpenMenu(before);
        if (!open) return false;
        const auto close = std::find_if(open->items.begin(), open->items.end(), [](const TrackedMenuItem& item) { return item.id == SC_CLOSE; });
        if (close == open->items.end()) return false;
        const RECT menu = MenuLayoutRect(open->items, open->flags, POINT{open->x, open->y});
        const RECT row = MenuLayoutRow(menu, open->items, static_cast<size_t>(close - open->items.begin()));
        // The menu's face beside the item's text, on the screen's picture of the console.
        drawn = XScreenshotShowing(x_, POINT{row.left + 2 - place.left, row.top + 2 - place.top}, kSnapshotColours.menu.Rgb()).has_value();
        const POINT p = CentreInWindow(console_, row);
        return XClick(x_, p.x, p.y);
    });
    ASSERT_TRUE(XClick(x_, button.x, button.y));
    EXPECT_TRUE(PumpUntil([&] { return QuitPosted(); }));
    EXPECT_TRUE(hand.Done()) << "no menu with Close opened, or the click did not take";
    EXPECT_TRUE(drawn) << "the menu was not seen on the screen";
    const auto menus = RecentTrackedMenus(before);
    ASSERT_FALSE(menus.empty()) << "no menu opened";
    EXPECT_EQ(menus.back().result, static_cast<UINT>(SC_CLOSE));
}

// A drag on a band's slider of the equaliser screen, thumb taken and let go where another position's thumb
// lies, moves the band there as the console holds it.
TEST_F(LauncherScreenTest, ADragOnAnEqualiserSliderOnTheScreenMovesItsBand)
{
    PostMessageW(console_, kGotoScreen, kEqualizerScreen, 0);
    HWND screen = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        screen = driver_.FindControlOwner(console_, kFourthBand);
        return screen && IsWindowVisible(screen);
    })) << "the equaliser screen never showed";
    // The rectangles are in the screen's coordinates; the X window's are the console's.
    POINT origin{0, 0};
    ClientToScreen(screen, &origin);
    RECT place{};
    GetWindowRect(console_, &place);
    const auto onConsole = [&](const RECT& r) {
        return POINT{(r.left + r.right) / 2 + origin.x - place.left, (r.top + r.bottom) / 2 + origin.y - place.top};
    };
    SkinControlData* slider = driver_.Control(screen, kFourthBand);
    ASSERT_NE(slider, nullptr);
    // The equaliser is switched on first where it is off: its sliders are still until then.
    if (!(slider->state & ZON_STATE_ENABLED)) {
        const POINT on = onConsole(driver_.Control(screen, kEqualizerSwitch)->rect);
        ASSERT_TRUE(XClick(x_, on.x, on.y));
        ASSERT_TRUE(PumpUntil([&] { return (slider->state & ZON_STATE_ENABLED) != 0; })) << "the switch did not turn the equaliser on";
    }
    ASSERT_LT(slider->minimum, slider->maximum);
    const int before = slider->position;
    const int target = before > (slider->minimum + slider->maximum) / 2 ? slider->minimum + 2 : slider->maximum - 2;
    const POINT from = onConsole(SliderThumb(slider->rect, before, slider->minimum, slider->maximum));
    const POINT to = onConsole(SliderThumb(slider->rect, target, slider->minimum, slider->maximum));
    ASSERT_TRUE(XDrag(x_, from, to));
    EXPECT_TRUE(PumpUntil([&] { return slider->position == target; })) << slider->position << " for " << target;
}

}  // namespace
