// The Leisure performance screen on the simulated card: the rate and depth captions, the rate menu and the
// single set call a new choice makes.
#include "console/leisure/tests/leisure_screen_fixture.h"
#include "platform/win32/user32/menu.h"

namespace {

using namespace leisure_test;
using PerformanceScreenTest = LeisureScreenTest;

constexpr char kSetRate96[] = "{14E2617B-B8F7-4790-A695-F691F9EED284} m5 3";

size_t Count(const std::vector<std::string>& log, const std::string& line) { return std::count(log.begin(), log.end(), line); }

// The rate as another program sets it (code 1 44.1 kHz, 2 48 kHz, 3 96 kHz, 4 192 kHz).
void SetRate(IKVApi* device, UINT code)
{
    IKVPerformance* performance = nullptr;
    ASSERT_EQ(device->GetFeature(IID_IKVPerformance, reinterpret_cast<void**>(&performance)), S_OK);
    ASSERT_EQ(performance->SetRate(code), S_OK);
    performance->Release();
}

TEST_F(PerformanceScreenTest, TheRateMenuOffersTheCardsRatesAndANewChoiceSetsItOnce)
{
    StartServer();
    SetRate(device_, 2);
    Open();
    const HWND screen = GoTo(102, 24002);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(driver_.Control(screen, 24002)->text, u"S181(48)");
    EXPECT_EQ(driver_.Control(screen, 24003)->text, u"S180(16)");
    EXPECT_EQ(driver_.Control(screen, 24000)->text, u"S178");

    TakeTrackedMenus();
    const size_t before = Count(DcsTest::CallLog(), kSetRate96);
    driver_.PickMenuItem(4);
    ASSERT_TRUE(driver_.Click(screen, 24002));
    const std::vector<TrackedMenuRecord> menus = TakeTrackedMenus();
    ASSERT_EQ(menus.size(), 1u);
    std::vector<std::u16string> texts;
    std::vector<UINT_PTR> ids;
    for (const TrackedMenuItem& item : menus[0].items) {
        texts.push_back(item.text);
        ids.push_back(item.id);
    }
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"S191(44.1)", u"S181(48)", u"S181(96)", u"S181(192)"}));
    EXPECT_EQ(ids, (std::vector<UINT_PTR>{2, 3, 4, 5}));
    Pump();
    EXPECT_EQ(Count(DcsTest::CallLog(), kSetRate96), before + 1);
    EXPECT_EQ(driver_.Control(screen, 24002)->text, u"S181(96)");

    // The rate already chosen: no call.
    driver_.PickMenuItem(4);
    ASSERT_TRUE(driver_.Click(screen, 24002));
    Pump();
    EXPECT_EQ(Count(DcsTest::CallLog(), kSetRate96), before + 1);
}

TEST_F(PerformanceScreenTest, AnotherProgramsRateReachesTheCaptionAndARefusedRateShowsWhatTheCardHolds)
{
    StartServer();
    SetRate(device_, 3);
    Open();
    const HWND screen = GoTo(102, 24002);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(driver_.Control(screen, 24002)->text, u"S181(96)");
    SetRate(device_, 1);
    Pump();
    EXPECT_EQ(driver_.Control(screen, 24002)->text, u"S191(44.1)");

    DcsTest::FailNext(IID_IKVPerformance, 5, E_FAIL);
    driver_.PickMenuItem(5);
    ASSERT_TRUE(driver_.Click(screen, 24002));
    Pump();
    EXPECT_EQ(driver_.Control(screen, 24002)->text, u"S191(44.1)");
}

}  // namespace

namespace {

using namespace leisure_test;
using namespace std::chrono_literals;
using PerformanceEndpointScreenTest = LeisureScreenTest;

// The endpoint model's page is its skin: shown, and home again once the console sat idle two minutes.
TEST_F(PerformanceEndpointScreenTest, ThePageShowsItsSkinAndGoesHomeWhenIdle)
{
    StartServer();
    Open(true);
    ASSERT_EQ(mode_->Command(KVMODECMD_RESUME, nullptr, 0), S_OK);
    const HWND screen = GoTo(285, 32050);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(Home(), nullptr);
    driver_.AdvanceClock(121s);
    Pump();
    EXPECT_NE(Home(), nullptr);
}

// Without its skin section the page starts no idle timer: the console stays on it.
TEST_F(PerformanceEndpointScreenTest, AMissingSkinSectionStartsNoIdleTimer)
{
    StartServer();
    Open(true, [](const fs::path& theme) { fs::remove(theme / "Leisure" / "LeiRLA.skin"); });
    ASSERT_EQ(mode_->Command(KVMODECMD_RESUME, nullptr, 0), S_OK);
    EXPECT_EQ(GoTo(285, 32050), nullptr);
    EXPECT_EQ(Home(), nullptr);
    driver_.AdvanceClock(121s);
    Pump();
    EXPECT_EQ(Home(), nullptr);
}

}  // namespace
