// The Leisure 3D demonstration screens on the simulated card: the speaker pictures of HOLO 3D's virtual
// layout, the demonstration wave heard through the effects driver while the pictures follow it, the
// single speakers of the headphone screen, and the ways back.
#include <algorithm>
#include <cmath>
#include <set>

#include "console/leisure/holo3d_endpoint_screen.h"
#include "console/leisure/tests/heard_card.h"
#include "console/leisure/tests/leisure_screen_fixture.h"
#include "console/leisure/tests/speaker_pictures_probe.h"
#include "outside/chanwav/tone_waves.h"
#include "platform/base/sanitizer.h"
#include "platform/base/wide_string.h"

namespace {

using namespace leisure_test;

// Picture controls by index 0 to 10.
constexpr UINT kPictureIds[] = {38029, 38030, 38022, 38023, 38021, 38024, 38028, 38025, 38031, 38026, 38027};
constexpr UINT kAroundIndices[] = {2, 3, 4, 5, 6, 7, 9, 10};

TEST(SpeakerLayoutPictures, SpeakerCountsOfTheConfigurations)
{
    const std::pair<UINT, UINT> cases[] = {{0, 2}, {5, 2}, {1, 4}, {7, 4}, {2, 6}, {8, 6}, {3, 7},
                                           {9, 7}, {4, 8}, {11, 8}, {12, 8}, {6, 2}, {20, 2}, {65535, 2}};
    for (auto [configuration, count] : cases)
        EXPECT_EQ(CSpeakerLayoutPictures::SpeakerCountOfConfiguration(configuration), count) << configuration;
}

TEST(SpeakerDemoSequence, StepsOfEachKindAndSinglePositions)
{
    TempRegistry registry;  // no launcher installed
    CSpeakerDemoSequence demo;
    demo.BuildSteps(11, 0xFFFFFFFF);
    EXPECT_TRUE(demo.Positions().empty());  // nothing is built without a player
    EXPECT_EQ(demo.GetCurrent(), kNoDemoPosition);

    EXPECT_FALSE(demo.Play(u"id", nullptr, nullptr));  // no launcher folder: no library
    ASSERT_TRUE(demo.HasPlayer());
    struct Case {
        UINT kind;
        std::deque<UINT> positions;
        UINT mode;
    } cases[] = {{0, {2, 101, 3, 101, 2}, 6},
                 {5, {1, 100, 0, 100, 1}, 6},
                 {11, {10, 7, 6, 5, 9, 2, 4, 3}, 5},
                 {12, {2, 4, 3, 10, 7, 6, 5, 9}, 5},
                 {20, {}, 5}};
    for (const Case& c : cases) {
        demo.BuildSteps(c.kind, 0xFFFFFFFF);
        EXPECT_EQ(demo.Positions(), c.positions) << c.kind;
        EXPECT_EQ(demo.Kind(), c.mode) << c.kind;
    }
    for (auto [position, expected] : {std::pair{20u, 2u}, std::pair{21u, 3u}, std::pair{0u, 0u}, std::pair{10u, 10u},
                                      std::pair{11u, kNoDemoPosition}, std::pair{100u, kNoDemoPosition}}) {
        demo.BuildForConfiguration(position, 11, 4);
        EXPECT_EQ(demo.GetCurrent(), expected) << position;
        EXPECT_EQ(demo.Kind(), 4u);
    }
    demo.BuildSteps(5, 0);
    demo.PopFront();
    EXPECT_EQ(demo.GetCurrent(), 100u);
    demo.PopFrontAndStop();
    EXPECT_EQ(demo.GetCurrent(), 0u);
    // Without the launcher's folder nothing is queued, so nothing plays; the positions still step.
    EXPECT_FALSE(demo.Start());
    EXPECT_TRUE(demo.Timing());
    demo.Clear();
    EXPECT_FALSE(demo.Timing());
    EXPECT_TRUE(demo.Positions().empty());
    EXPECT_TRUE(demo.HasPlayer());
    demo.StopPlayer();
    EXPECT_FALSE(demo.HasPlayer());
}

class Holo3DDemoScreenTest : public LeisureScreenTest {
protected:
    // The console with the launcher registered, so the demonstration finds its library and waves.
    HWND OpenScreen(UINT id, DWORD upmix, bool launcher = true)
    {
        StartServer();
        if (HasFatalFailure()) return nullptr;
        SetUpmix(upmix);
        CoreAudioSim_SetEndpointState(cardaudio::kHeadphones, DEVICE_STATE_ACTIVE);
        if (launcher) installExtra_ = {"--program", "Startdesk.exe", STARTDESK_PATH};
        Open(true);
        if (HasFatalFailure()) return nullptr;
        screen_ = GoTo(id, 36020);
        return screen_;
    }
    std::set<UINT> ShownPictures() { return pictures_.ShownPictures(); }
    // The pictures shown on that frame.
    std::set<UINT> Lit(LPARAM frame = 1) { return pictures_.Lit(frame); }
    bool Enabled(UINT id)
    {
        if (const SkinControlData* control = driver_.Control(screen_, id)) return (control->state & ZON_STATE_ENABLED) != 0;
        const SkinWindowData* window = driver_.WindowControl(screen_, id);
        return window && window->enabled;
    }
    // The demonstration runs while its button offers to stop it.
    bool Running() { return driver_.Control(screen_, 36020)->text == u"S145"; }

    HWND screen_ = nullptr;
    SpeakerPicturesProbe pictures_{driver_, screen_};
};

TEST_F(Holo3DDemoScreenTest, TheHeadphoneScreenShowsTheVirtualSpeakersWhileHoloIsOnAndTheHeadphonesOtherwise)
{
    ASSERT_NE(OpenScreen(255, 1), nullptr);
    for (auto [id, text] : {std::pair{33050u, u"S11"}, std::pair{36003u, u"S208"}, std::pair{24001u, u"S186"}})
        EXPECT_EQ(driver_.Control(screen_, id)->text, text) << id;
    EXPECT_EQ(driver_.Control(screen_, 36020)->text, u"S53");
    EXPECT_EQ(driver_.Control(screen_, 24000)->secondaryText, u"S170(S11)");
    const std::u16string picture = driver_.Control(screen_, 36018)->bitmapPath;
    EXPECT_TRUE(picture.ends_with(u"\\Theme\\Leisure\\Sprite_HpVirtual.bmp")) << Utf16ToUtf8Lossy(picture);
    EXPECT_EQ(ShownPictures(), std::set<UINT>(std::begin(kAroundIndices), std::end(kAroundIndices)));
    EXPECT_TRUE(Lit().empty());
    for (UINT id : kPictureIds) EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(36020));

    // Another client turns HOLO 3D off: the two headphone sides only.
    SetUpmix(0);
    Pump();
    EXPECT_EQ(ShownPictures(), (std::set<UINT>{0, 1}));

    // The subwoofer's picture plays nothing; the way back is the HOLO 3D screen.
    EXPECT_FALSE(driver_.Click(screen_, 38031));  // hidden, and no speaker of its own
    EXPECT_FALSE(Running());
    g_requests.clear();
    ASSERT_TRUE(driver_.Click(screen_, 24000));
    EXPECT_EQ(g_requests, std::vector<WPARAM>{250});
    screen_ = GoTo(255, 24001);
    ASSERT_NE(screen_, nullptr);
    g_requests.clear();
    ASSERT_TRUE(driver_.Click(screen_, 24001));
    EXPECT_EQ(g_requests, std::vector<WPARAM>{250});
}

TEST_F(Holo3DDemoScreenTest, WithoutTheLaunchersFolderTheDemonstrationIsOutOfReach)
{
    ASSERT_NE(OpenScreen(255, 1, false), nullptr);
    EXPECT_FALSE(Enabled(36020));
    for (UINT id : kPictureIds) EXPECT_EQ(Enabled(id), id == 38031) << id;
    EXPECT_TRUE(Enabled(24000));
    EXPECT_FALSE(driver_.Click(screen_, 36020));
    EXPECT_FALSE(Running());
}

TEST_F(Holo3DDemoScreenTest, TheStereoScreenShowsTheVirtualSpeakersHighlightedWhileHoloIsOn)
{
    ASSERT_NE(OpenScreen(256, 1), nullptr);
    EXPECT_EQ(driver_.Control(screen_, 36003)->text, u"S209");
    EXPECT_TRUE(driver_.Control(screen_, 36018)->bitmapPath.ends_with(u"\\Leisure\\Sprite_2spkVirtual.bmp"));
    EXPECT_EQ(ShownPictures(), std::set<UINT>(std::begin(kAroundIndices), std::end(kAroundIndices)));
    // The front pair on its first frame, the others standing out.
    EXPECT_EQ(Lit(0), (std::set<UINT>{2, 3}));
    EXPECT_EQ(Lit(2), (std::set<UINT>{4, 5, 6, 7, 9, 10}));
    SetUpmix(0);
    Pump();
    EXPECT_EQ(ShownPictures(), (std::set<UINT>{2, 3}));
    // The stereo screen's pictures are not played one by one.
    ASSERT_TRUE(driver_.Click(screen_, 38022));
    EXPECT_FALSE(Running());
}

// The demonstrations heard: the effects driver running above the simulated card on the virtual clock.
class Holo3DDemoHeardTest : public Holo3DDemoScreenTest {
protected:
    void SetUp() override
    {
        Holo3DDemoScreenTest::SetUp();
        heard_.Start();
    }
    void TearDown() override
    {
        // Leaving stops the tone, which drains the card.
        if (screen_ && IsWindow(screen_))
            Stepping([&] {
                PostMessageW(window_, WM_GOTOSCREEN, 250, 1);
                Pump();
            });
        CoreAudioSim_Reset();
        heard_.Stop();
        Holo3DDemoScreenTest::TearDown();
    }
    template <class F>
    void Stepping(F action)
    {
        heard_.Stepping(action);
    }
    void ClickStepping(UINT id)
    {
        Stepping([&] { EXPECT_TRUE(driver_.Click(screen_, id)) << id; });
    }
    // Plays card periods one by one, the window's messages handled after each; the lit pictures each time
    // they changed.
    std::vector<std::set<UINT>> Follow(ULONG periods, LPARAM lit = 1)
    {
        std::vector<std::set<UINT>> seen{Lit(lit)};
        for (ULONG i = 0; i < periods; ++i) {
            streams_.RunPeriods(1);
            Stepping([&] { Pump(); });
            const std::set<UINT> now = Lit(lit);
            if (now != seen.back()) seen.push_back(now);
        }
        return seen;
    }
    // The demonstration's timer telling the screen, that many times, that the sound moved on (its timing
    // is the sequence's own, tested there); the lit pictures after each. A restart stops the tone.
    std::vector<std::set<UINT>> Announce(int times)
    {
        std::vector<std::set<UINT>> seen{Lit()};
        for (int i = 1; i <= times; ++i) {
            Stepping([&] {
                PostMessageW(screen_, WM_SCREEN_DEMO_POSITION, static_cast<WPARAM>(i), 0);
                Pump();
            });
            seen.push_back(Lit());
        }
        return seen;
    }
    // The single speakers' waves' periods.
    ULONG WavePeriods() { return static_cast<ULONG>(chanwav::kToneSeconds * chanwav::kToneRate) / streams_.PeriodFrames(); }
    double LevelDb(ULONG channel, size_t from, size_t to) { return heard_.LevelDb(channel, from, to); }

    HeardCard heard_;
    driver_streams::Streams& streams_ = heard_.Streams();
};

std::vector<std::set<UINT>> Singles(std::initializer_list<UINT> positions)
{
    std::vector<std::set<UINT>> out;
    for (UINT p : positions) out.push_back({p});
    return out;
}

TEST_F(Holo3DDemoHeardTest, TheHeadphoneDemonstrationPlaysItsWaveThroughTheDriverAndLightsTheSpeakersInTurn)
{
    ASSERT_NE(OpenScreen(255, 1), nullptr);
    streams_.StartClock();
    ClickStepping(36020);
    EXPECT_EQ(driver_.Control(screen_, 36020)->text, u"S145");
    ASSERT_TRUE(Running());
    EXPECT_EQ(Lit(), std::set<UINT>{10});

    // The wave is heard at the card: its first position, the side right, on the right.
    streams_.RunPeriods(heard_.Periods(1500));
    const size_t period = streams_.PeriodFrames();
    EXPECT_GT(LevelDb(1, 20 * period, heard_.Played()), chanwav::kToneRmsDb - 12.0);

    // Lit one after the other as the sound moves on, then from the first again.
    const std::vector<std::set<UINT>> expected = Singles({10, 7, 6, 5, 9, 2, 4, 3, 10});
    EXPECT_EQ(Announce(8), expected);
    EXPECT_TRUE(Running());
    EXPECT_EQ(driver_.Control(screen_, 36020)->text, u"S145");

    // The button stops it.
    ClickStepping(36020);
    EXPECT_FALSE(Running());
    EXPECT_TRUE(Lit().empty());
}

// The idle timer waits for the demonstration: two minutes and a second per speaker of the layout.
TEST_F(Holo3DDemoHeardTest, TheScreenDoesNotGoHomeWhileTheDemonstrationRuns)
{
#if defined(SPX_THREAD_SANITIZER)
    GTEST_SKIP() << "two minutes of the card's periods under the sanitizer outlast the run's limit";
#endif
    ASSERT_NE(OpenScreen(255, 1), nullptr);
    streams_.StartClock();
    ClickStepping(36020);
    ASSERT_TRUE(Running());
    // The demonstration's own steps are kept from the screen, so nothing re-arms the timer.
    const WNDPROC screenProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(screen_, GWLP_WNDPROC));
    static WNDPROC s_screenProc = nullptr;
    s_screenProc = screenProc;
    SetWindowLongPtrW(screen_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND hwnd, UINT message, WPARAM w, LPARAM l) -> LRESULT {
        if (message == WM_SCREEN_DEMO_POSITION || message == WM_TESTTONE_DONE) return 0;
        return CallWindowProcW(s_screenProc, hwnd, message, w, l);
    }));
    driver_.AdvanceClock(std::chrono::milliseconds(127900));
    EXPECT_EQ(g_idles, 0);
    // Going home stops the tone, which waits for the card to drain.
    Stepping([&] { driver_.AdvanceClock(std::chrono::milliseconds(200)); });
    EXPECT_EQ(g_idles, 1);
    SetWindowLongPtrW(screen_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(screenProc));
}

// HOLO 3D off: the headphone sides in turn, both lit on the steps that sound on both; the wave's first
// stretch on the right alone.
TEST_F(Holo3DDemoHeardTest, WithHoloOffTheHeadphoneSidesTakeTurnsAndTheMarkerLightsBoth)
{
    ASSERT_NE(OpenScreen(255, 0), nullptr);
    streams_.StartClock();
    ClickStepping(36020);
    ASSERT_TRUE(Running());
    const size_t start = heard_.Played();
    streams_.RunPeriods(heard_.Periods(1500));
    const size_t period = streams_.PeriodFrames();
    EXPECT_GT(LevelDb(1, start + 20 * period, heard_.Played()), chanwav::kToneRmsDb - 6.0);
    EXPECT_LT(LevelDb(0, start + 20 * period, heard_.Played()), -60.0);
    const std::vector<std::set<UINT>> expected{{1}, {0, 1}, {0}, {0, 1}, {1}};
    std::vector<std::set<UINT>> seen = Announce(4);
    EXPECT_EQ(seen, expected);
    // A speaker's picture plays its one position: the headphone side's own wave.
    ClickStepping(38029);
    EXPECT_EQ(Lit(), std::set<UINT>{0});
    EXPECT_EQ(driver_.Control(screen_, 36020)->text, u"S145");
    // Its wave ends: the picture goes dark and the button is idle again.
    for (ULONG i = 0; i < WavePeriods() + 60 && Running(); ++i) Follow(1);
    EXPECT_FALSE(Running());
    EXPECT_TRUE(Lit().empty());
    EXPECT_EQ(driver_.Control(screen_, 36020)->text, u"S53");
}

// Without an element the stereo screen shows the two speakers and still plays the virtual speakers, again
// and again.
TEST_F(Holo3DDemoHeardTest, TheStereoDemonstrationWithoutAnElementRepeats)
{
    StartServer();
    SetUpmix(1);
    installExtra_ = {"--program", "Startdesk.exe", STARTDESK_PATH};
    Open(true);
    DcsTest::FailNext(IID_KIVAUpmixList, 3, E_FAIL);  // the list has no item to give
    screen_ = GoTo(256, 36020);
    ASSERT_NE(screen_, nullptr);
    EXPECT_EQ(ShownPictures(), (std::set<UINT>{2, 3}));
    streams_.StartClock();
    ClickStepping(36020);
    ASSERT_TRUE(Running());
    // Only the two speakers light; after the last step the demonstration starts again from the first.
    std::vector<std::set<UINT>> seen = Announce(10);
    // The virtual around-sequence with only the front pair shown: the six others light nothing.
    const std::vector<std::set<UINT>> expected{{2}, {}, {3}, {}, {}, {}, {}, {}, {2}, {}, {3}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(Running());
}

}  // namespace
