// The Arcade console's classic quad 3D screen (22) heard at the card: its demonstration starts in front on
// the left and ends with the screen.
#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "console/arcade/tests/demo_heard_fixture.h"

namespace {

constexpr int kQuadConfiguration = 1;
constexpr UINT kQuadScreen = 22;
// The upper pane's tab after the 3D one.
constexpr UINT kOtherUpperTab = 28001;

class ArcadeQuadDemoHeardTest : public ArcadeDemoHeardTest {};

}  // namespace

// The sound starts at 240 degrees, in front and to the left; another tab in the upper pane hides the screen,
// and what the card plays from 100 ms after that click on is silent, the card given nothing more.
TEST_F(ArcadeQuadDemoHeardTest, TheSoundStartsOnTheLeftAndStopsWhenTheScreenHides)
{
    ASSERT_NE(OpenClassicScreen(kQuadScreen, kQuadConfiguration), nullptr);
    EXPECT_EQ(Control(33018).text, u"HOLO surround");
    const std::optional<size_t> start = StartAndPlay();
    ASSERT_TRUE(start.has_value());
    EXPECT_GE(*start, Frame(std::chrono::milliseconds(450)));
    EXPECT_LE(*start, Frame(std::chrono::milliseconds(850)));
    const auto [left, right] = Sides(*start, 500);
    EXPECT_GT(left, right + 3.0);
    EXPECT_GT(left, -35.0);
    EXPECT_EQ(Control(34008).text, u"Stop demo");

    // Still heard just before the click.
    const size_t hidden = heard_.Played();
    ASSERT_GT(hidden, *start + 100 * 48);
    EXPECT_GT(LoudestDb(hidden - 100 * 48, hidden), -35.0);
    heard_.Stepping([&] {
        EXPECT_TRUE(driver_.Click(window_, kOtherUpperTab));
        Pump();
    });
    EXPECT_EQ(Screen(kQuadScreen), nullptr);
    screen_ = nullptr;
    pressed_ = heard_.Played();
    since_ = std::chrono::milliseconds(0);
    PlayTo(std::chrono::milliseconds(500));
    EXPECT_LT(LoudestDb(hidden + 100 * 48, std::max(heard_.Played(), hidden + 100 * 48 + 1)), -90.0);
    EXPECT_EQ(heard_.Image().Filter()->OutputStream(), nullptr);
    RecordProperty("levels", ::testing::PrintToString(std::vector<double>{left, right}));
}
