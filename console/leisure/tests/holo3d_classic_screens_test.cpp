// The Leisure 3D headphone and stereo screens on the simulated card with the effects driver under it: the
// switch and the level reach the driver on both device models and follow another client, the sprite and
// the speaker pictures of the layout, and the demonstrations heard at the card while the pictures follow.
#include <cmath>
#include <set>

#include "console/leisure/holo3d_classic_screens.h"
#include "console/leisure/tests/heard_card.h"
#include "console/leisure/tests/speaker_pictures_probe.h"
#include "driver/interface/driver_property_sets.h"
#include "platform/base/sanitizer.h"
#include "platform/base/wide_string.h"
#include "rig/testing/control_client.h"

namespace holo3d_classic_test {

using namespace leisure_test;

constexpr UINT kPictureIds[] = {38029, 38030, 38022, 38023, 38021, 38024, 38028, 38025, 38031, 38026, 38027};
constexpr UINT kAroundIndices[] = {2, 3, 4, 5, 6, 7, 9, 10};
constexpr UINT kLevelControls[] = {36013, 36014, 36015, 36016, 36017};
constexpr int kHeadphonesConfig = 5;
constexpr int kStereoConfig = 0;

struct Model {
    UINT screen;
    bool coreAudio;
};

// The console's fixture with the screen a test opened.
class ScreenOpened : public LeisureScreenTest {
protected:
    HWND screen_ = nullptr;
};

class Holo3DClassicTest : public HeardScreenTest<ScreenOpened> {
protected:
    void TearDown() override
    {
        HeardScreenTest<ScreenOpened>::TearDown();
        CoreAudioSim_Reset();
    }
    // The screen over headphones (20) or stereo speakers (21), the upmix as given, the launcher installed so
    // the demonstrations find their waves.
    HWND OpenScreen(UINT id, DWORD upmix, bool coreAudio = false)
    {
        StartServer();
        if (HasFatalFailure()) return nullptr;
        SetSpeakerConfig(id == 20 ? kHeadphonesConfig : kStereoConfig);
        SetUpmix(upmix);
        if (HasFatalFailure()) return nullptr;
        installExtra_ = {"--program", "Startdesk.exe", STARTDESK_PATH};
        Open(coreAudio);
        if (HasFatalFailure()) return nullptr;
        screen_ = GoTo(id, 36050);
        mode_index_ = id == 20 ? 0 : 1;
        return screen_;
    }
    const SkinControlData& Control(UINT id)
    {
        static const SkinControlData kMissing{};
        const SkinControlData* control = driver_.Control(screen_, id);
        if (!control) ADD_FAILURE() << "no control " << id;
        return control ? *control : kMissing;
    }
    bool Enabled(UINT id)
    {
        if (const SkinControlData* control = driver_.Control(screen_, id)) return (control->state & ZON_STATE_ENABLED) != 0;
        const SkinWindowData* window = driver_.WindowControl(screen_, id);
        return window && window->enabled;
    }
    void Click(UINT id)
    {
        heard_.Stepping([&] {
            EXPECT_TRUE(driver_.Click(screen_, id)) << id;
            Pump();
        });
    }
    // The upmix's values in the driver for the output mode of the screen's speakers.
    LONG DriverValue(ULONG id)
    {
        LONG value = 0x5A5A5A5A;
        EXPECT_EQ(control_client::Get(heard_.Image().Handle(), ORVPROPSETID_StereoUpmix, id, &value, mode_index_).Error, 0u);
        return value;
    }
    void SetDriverValue(ULONG id, LONG value)
    {
        ASSERT_EQ(control_client::Set(heard_.Image().Handle(), ORVPROPSETID_StereoUpmix, id, value, mode_index_).Error, 0u);
        Pump();
    }
    std::set<UINT> ShownPictures() { return pictures_.ShownPictures(); }
    // The pictures shown on that frame.
    std::set<UINT> Lit(LPARAM frame = 1) { return pictures_.Lit(frame); }
    bool Running() { return Control(36050).text == u"S145"; }
    // The demonstration's timer telling the screen that the sound moved on, that many times (its timing is
    // the sequence's own); the pictures on the frame after each.
    std::vector<std::set<UINT>> Announce(int times, LPARAM frame = 1)
    {
        std::vector<std::set<UINT>> seen{Lit(frame)};
        for (int i = 1; i <= times; ++i) {
            heard_.Stepping([&] {
                PostMessageW(screen_, WM_SCREEN_DEMO_POSITION, static_cast<WPARAM>(i), 0);
                Pump();
            });
            seen.push_back(Lit(frame));
        }
        return seen;
    }
    double Seconds(size_t frames) { return static_cast<double>(frames) / chanwav::kToneRate; }

    driver_streams::Streams& streams_ = heard_.Streams();
    SpeakerPicturesProbe pictures_{driver_, screen_};
    std::optional<ULONG> mode_index_;
};

TEST(Holo3DPercent, TheMinimumShowsAHundredAndTheMaximumNothing)
{
    const Holo3DLevel level{1.0f, -100, 100, 0};
    for (auto [position, text] : {std::pair{0, u"50%"}, std::pair{100, u"0%"}, std::pair{-100, u"100%"}, std::pair{30, u"35%"},
                                  std::pair{-30, u"65%"}})
        EXPECT_EQ(std::u16string(Holo3DPercentText(level, position).GetString()), text) << position;
    const Holo3DLevel upper{1.0f, 0, 100, 0};
    EXPECT_EQ(std::u16string(Holo3DPercentText(upper, 0).GetString()), u"100%");
    EXPECT_EQ(std::u16string(Holo3DPercentText(upper, 55).GetString()), u"45%");
}

class Holo3DSwitchAndLevelTest : public Holo3DClassicTest, public ::testing::WithParamInterface<Model> {};

// The switch and the level reach the driver, the percentage is inverted (the minimum is 100 %), and
// another client's level is followed; alike on the classic and the endpoint model.
TEST_P(Holo3DSwitchAndLevelTest, TheSwitchAndTheLevelReachTheDriverAndFollowAnotherClient)
{
    const Model model = GetParam();
    ASSERT_NE(OpenScreen(model.screen, 0, model.coreAudio), nullptr);
    EXPECT_FALSE(Control(36002).checked);
    for (UINT id : kLevelControls) EXPECT_FALSE(Enabled(id)) << id;
    Click(36002);
    EXPECT_TRUE(Control(36002).checked);
    EXPECT_EQ(DriverValue(0), 1);
    for (UINT id : kLevelControls) EXPECT_TRUE(Enabled(id)) << id;
    Click(36002);
    EXPECT_EQ(DriverValue(0), 0);
    // The label toggles the switch as well.
    Click(37003);
    EXPECT_TRUE(Control(36002).checked);
    EXPECT_EQ(DriverValue(0), 1);

    ASSERT_TRUE(driver_.DragSlider(screen_, 36016, 30));
    Pump();
    EXPECT_EQ(DriverValue(1), 30);
    EXPECT_EQ(Control(36016).secondaryText, u"35%");
    if (model.screen == 21) {
        EXPECT_EQ(Control(36016).valueText, u"35%");
    }

    SetDriverValue(1, -100);
    EXPECT_EQ(Control(36016).position, -100);
    EXPECT_EQ(Control(36016).secondaryText, u"100%");
    EXPECT_EQ(Control(36016).valueText, u"100%");

    Click(36017);
    EXPECT_EQ(DriverValue(1), 0);
    EXPECT_EQ(Control(36016).position, 0);
    EXPECT_EQ(Control(36016).secondaryText, u"50%");
}

INSTANTIATE_TEST_SUITE_P(BothModels, Holo3DSwitchAndLevelTest,
                         ::testing::Values(Model{20, false}, Model{21, false}, Model{20, true}, Model{21, true}),
                         [](const auto& info) {
                             return std::string(info.param.screen == 20 ? "Headphones" : "Stereo") +
                                    (info.param.coreAudio ? "Endpoint" : "Classic");
                         });

TEST_F(Holo3DClassicTest, EachScreenShowsItsTextsSpriteAndLayouts)
{
    struct Case {
        UINT screen;
        const char16_t* section;
        const char16_t* switchText;
        const char16_t* sprite;
        std::set<UINT> offPictures;
    };
    for (const Case& c : {Case{20, u"Leisure\\LeiPN2", u"S67", u"\\Leisure\\Sprite_Hp.bmp", {0, 1}},
                          Case{21, u"Leisure\\LeiPN3", u"S68", u"\\Leisure\\Sprite_2spk.bmp", {2, 3}}}) {
        SCOPED_TRACE(c.screen);
        if (c.screen == 20) {
            ASSERT_NE(OpenScreen(c.screen, 1), nullptr);
        } else {
            screen_ = GoTo(c.screen, 36050);
            ASSERT_NE(screen_, nullptr);
        }
        EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), c.section);
        for (auto [id, text] : {std::pair{33050u, u"S11"}, std::pair{37003u, c.switchText}, std::pair{36013u, u"S63"},
                                std::pair{36015u, u"S86"}})
            EXPECT_EQ(Control(id).text, text) << id;
        EXPECT_EQ(Control(36050).text, u"S53");
        const std::u16string sprite = Control(36018).bitmapPath;
        EXPECT_TRUE(sprite.ends_with(c.sprite)) << Utf16ToUtf8Lossy(sprite);
        EXPECT_TRUE(Control(36002).checked);
        EXPECT_EQ(ShownPictures(), std::set<UINT>(std::begin(kAroundIndices), std::end(kAroundIndices)));
        // Another client switches 3D off: the plain layout, the level out of reach.
        SetUpmix(0);
        Pump();
        EXPECT_FALSE(Control(36002).checked);
        EXPECT_EQ(ShownPictures(), c.offPictures);
        for (UINT id : kLevelControls) EXPECT_FALSE(Enabled(id)) << id;
        SetUpmix(1);
        Pump();
    }
}

TEST_F(Holo3DClassicTest, ARefusedSwitchShowsWhatTheCardHoldsAndAShowAfterAHideKeepsTheLevelWithTheSwitch)
{
    ASSERT_NE(OpenScreen(20, 1), nullptr);
    DcsTest::FailNext(IID_KIVAPN3D, 4, E_FAIL);
    Click(36002);
    EXPECT_EQ(DriverValue(0), 1);
    EXPECT_TRUE(Control(36002).checked);
    EXPECT_TRUE(Enabled(36016));
    EXPECT_EQ(ShownPictures(), std::set<UINT>(std::begin(kAroundIndices), std::end(kAroundIndices)));

    Click(36002);
    ASSERT_EQ(DriverValue(0), 0);
    heard_.Stepping([&] { Hide(); });
    EXPECT_FALSE(Enabled(36002));
    EXPECT_FALSE(Enabled(36050));
    heard_.Stepping([&] { ShowAgain(); });
    EXPECT_TRUE(Enabled(36002));
    EXPECT_TRUE(Enabled(36050));
    for (UINT id : kLevelControls) EXPECT_FALSE(Enabled(id)) << id;
    // Heard again after the show.
    SetUpmix(1);
    Pump();
    EXPECT_TRUE(Control(36002).checked);
    EXPECT_TRUE(Enabled(36016));
}

TEST_F(Holo3DClassicTest, WithoutTheLaunchersFolderNothingCanBePlayed)
{
    StartServer();
    SetSpeakerConfig(kHeadphonesConfig);
    Open();
    screen_ = GoTo(20, 36050);
    ASSERT_NE(screen_, nullptr);
    EXPECT_FALSE(Enabled(36050));
    for (UINT id : kPictureIds) EXPECT_EQ(Enabled(id), id == 38031) << id;
    EXPECT_TRUE(Enabled(36002));
    heard_.Stepping([&] { Hide(); });
    heard_.Stepping([&] { ShowAgain(); });
    EXPECT_FALSE(Enabled(36050));
    EXPECT_TRUE(Enabled(36002));
}

// 3D off on headphones: the right side alone, then both, then the left alone ... heard at the card, and the
// headphone pictures lit in step with what sounds; after the wave's end it starts again.
TEST_F(Holo3DClassicTest, TheHeadphoneDemonstrationWithout3DIsHeardWhereItsPicturesAreLit)
{
    ASSERT_NE(OpenScreen(20, 0), nullptr);
    streams_.StartClock();
    const size_t start = heard_.Played();
    Click(36050);
    ASSERT_TRUE(Running());
    EXPECT_EQ(Lit(), std::set<UINT>{1});
    // The pictures after every 50 ms of the card, with the frame the card had played then.
    std::vector<std::pair<size_t, std::set<UINT>>> changes{{start, Lit()}};
    const ULONG chunk = heard_.Periods(50);
    for (ULONG i = 0; i < heard_.Periods(46000); i += chunk) {
        streams_.RunPeriods(chunk);
        heard_.Stepping([&] { Pump(); });
        if (Lit() != changes.back().second) changes.emplace_back(heard_.Played(), Lit());
    }
    EXPECT_TRUE(Running());
    // What sounds: the right alone to 11.1 s, both to 16.7 s, the left alone to 33.5 s.
    struct Stretch {
        double from, to;
        bool left, right;
    };
    const auto at = [&](double seconds) { return start + static_cast<size_t>(seconds * chanwav::kToneRate); };
    for (const Stretch& s : {Stretch{0.9, 11.0, false, true}, Stretch{11.4, 16.6, true, true}, Stretch{17.0, 33.4, true, false}}) {
        SCOPED_TRACE(s.from);
        if (s.left) EXPECT_NEAR(heard_.LevelDb(0, at(s.from), at(s.to)), chanwav::kToneRmsDb, 1.0);
        else EXPECT_LT(heard_.LevelDb(0, at(s.from), at(s.to)), -60.0);
        if (s.right) EXPECT_NEAR(heard_.LevelDb(1, at(s.from), at(s.to)), chanwav::kToneRmsDb, 1.0);
        else EXPECT_LT(heard_.LevelDb(1, at(s.from), at(s.to)), -60.0);
    }
    // The pictures: both, then the left, both, the right, then from the start again.
    const std::vector<std::set<UINT>> order{{1}, {0, 1}, {0}, {0, 1}, {1}};
    ASSERT_GE(changes.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(changes[i].second, order[i]) << i;
    // In step with the sound: each change within 200 ms of its stretch's start in the wave (and the 50 ms
    // between two looks).
    const std::vector<double> right = streams_.Sink()->Channel(1);
    size_t onset = start;
    while (onset < right.size() && std::abs(right[onset]) < 1e-3) ++onset;
    const double wanted[] = {0, 11.178, 16.767, 33.534, 39.123};
    for (size_t i = 1; i < order.size(); ++i) {
        EXPECT_NEAR(Seconds(changes[i].first) - Seconds(onset), wanted[i], 0.25) << i;
    }
    // The right side alone again: the demonstration has started over.
    EXPECT_EQ(Lit(), std::set<UINT>{1});
    EXPECT_NEAR(heard_.LevelDb(1, heard_.Played() - 24000, heard_.Played()), chanwav::kToneRmsDb, 1.0);
    EXPECT_LT(heard_.LevelDb(0, heard_.Played() - 24000, heard_.Played()), -60.0);

    // Leaving stops the sound.
    heard_.Stepping([&] {
        PostMessageW(window_, WM_GOTOSCREEN, 1, 1);
        Pump();
    });
    EXPECT_EQ(heard_.Image().Filter()->OutputStream(), nullptr);
}

// 3D on: the virtual speakers around the head in turn; a speaker's picture plays that one speaker.
TEST_F(Holo3DClassicTest, TheHeadphoneDemonstrationWith3DLightsTheSpeakersAroundTheHeadAndASpeakerPlaysAlone)
{
    ASSERT_NE(OpenScreen(20, 1), nullptr);
    streams_.StartClock();
    Click(36050);
    ASSERT_TRUE(Running());
    EXPECT_EQ(Lit(), std::set<UINT>{10});
    std::vector<std::set<UINT>> expected;
    for (UINT p : {10, 7, 6, 5, 9, 2, 4, 3, 10}) expected.push_back({p});
    EXPECT_EQ(Announce(8), expected);
    EXPECT_TRUE(Running());

    // The side left's picture: its own wave, the button offering to stop until it ends.
    Click(38026);
    EXPECT_EQ(Lit(), std::set<UINT>{9});
    EXPECT_EQ(Control(36050).text, u"S145");
    const std::optional<size_t> ended =
        heard_.PlayUntil([&] { return !Running(); }, heard_.Periods(4000), [&] { Pump(); });
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(Control(36050).text, u"S53");
    EXPECT_TRUE(Lit().empty());
}

// The idle timer waits for the demonstration: two minutes and a second per speaker of the 3D layout.
TEST_F(Holo3DClassicTest, TheHeadphoneScreenDoesNotGoHomeWhileItsDemonstrationRuns)
{
#if defined(SPX_THREAD_SANITIZER)
    GTEST_SKIP() << "two minutes of the card's periods under the sanitizer outlast the run's limit";
#endif
    ASSERT_NE(OpenScreen(20, 1), nullptr);
    streams_.StartClock();
    Click(36050);
    ASSERT_TRUE(Running());
    // The demonstration's restarts are kept from the screen, so only the button armed the timer.
    static WNDPROC s_screenProc = nullptr;
    s_screenProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(screen_, GWLP_WNDPROC));
    SetWindowLongPtrW(screen_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND hwnd, UINT message, WPARAM w, LPARAM l) -> LRESULT {
        if (message == WM_SCREEN_DEMO_POSITION || message == WM_TESTTONE_DONE) return 0;
        return CallWindowProcW(s_screenProc, hwnd, message, w, l);
    }));
    driver_.AdvanceClock(std::chrono::milliseconds(127900));
    EXPECT_EQ(g_idles, 0);
    heard_.Stepping([&] { driver_.AdvanceClock(std::chrono::milliseconds(200)); });
    EXPECT_EQ(g_idles, 1);
    SetWindowLongPtrW(screen_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s_screenProc));
}

// The stereo screen: the fronts lit on their own frame, the virtual speakers on theirs; switching 3D stops
// the demonstration.
TEST_F(Holo3DClassicTest, TheStereoDemonstrationLightsRealAndVirtualSpeakersAndTheSwitchStopsIt)
{
    ASSERT_NE(OpenScreen(21, 1), nullptr);
    streams_.StartClock();
    // At rest the fronts on frame 0, the virtual ones on frame 2.
    EXPECT_EQ(Lit(0), (std::set<UINT>{2, 3}));
    EXPECT_EQ(Lit(2), (std::set<UINT>{4, 5, 6, 7, 9, 10}));
    Click(36050);
    ASSERT_TRUE(Running());
    std::vector<std::set<UINT>> fronts{Lit(1)}, virtuals{Lit(3)};
    for (int i = 1; i <= 7; ++i) {
        Announce(1);
        // The announcement posted the next index; the pictures follow the positions in order.
        fronts.push_back(Lit(1));
        virtuals.push_back(Lit(3));
    }
    const std::vector<std::set<UINT>> expectedFronts{{2}, {}, {3}, {}, {}, {}, {}, {}};
    const std::vector<std::set<UINT>> expectedVirtuals{{}, {4}, {}, {10}, {7}, {6}, {5}, {9}};
    EXPECT_EQ(fronts, expectedFronts);
    EXPECT_EQ(virtuals, expectedVirtuals);

    Click(36002);
    EXPECT_FALSE(Running());
    EXPECT_EQ(Control(36050).text, u"S53");
    EXPECT_EQ(ShownPictures(), (std::set<UINT>{2, 3}));
    EXPECT_TRUE(Lit(1).empty());

    // The speaker pictures play nothing here.
    ASSERT_TRUE(driver_.Click(screen_, 38022));
    EXPECT_FALSE(Running());
}

// A configuration change that keeps stereo stops the demonstration and refreshes the screen.
TEST_F(Holo3DClassicTest, AConfigurationEventStopsTheStereoDemonstrationWhileStereoStays)
{
    ASSERT_NE(OpenScreen(21, 0), nullptr);
    streams_.StartClock();
    Click(36050);
    ASSERT_TRUE(Running());
    EXPECT_EQ(Lit(), std::set<UINT>{2});
    heard_.Stepping([&] {
        DcsTest::Inject(0, KIVASPI_EVENT_ACTIVITY_UPMIX, 0x80000202, 0);
        Pump();
    });
    EXPECT_FALSE(Running());
    EXPECT_TRUE(Lit().empty());
    EXPECT_EQ(ShownPictures(), (std::set<UINT>{2, 3}));
}

}  // namespace holo3d_classic_test
