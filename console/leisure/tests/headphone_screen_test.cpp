// The Leisure headphone page on the simulated card: the test of both ears lights the picture that sounds
// and switches the reverb and HOLO 3D off while it plays, the headphone options follow the card both ways,
// and the bass button asks for the bass page.
#include "console/leisure/headphone_endpoint_screen.h"
#include "console/leisure/tests/heard_card.h"
#include "console/leisure/tests/leisure_screen_fixture.h"
#include "outside/chanwav/chanwav_api.h"

namespace {

using namespace leisure_test;

constexpr UINT kTestButton = 38032;
constexpr UINT kLeftPicture = 38029;
constexpr UINT kRightPicture = 38030;

class HeadphoneScreenTest : public LeisureScreenTest {
protected:
    void TearDown() override
    {
        if (headphone_) headphone_->Release();
        LeisureScreenTest::TearDown();
    }
    // Headphones plugged (or not) as the server's next poll sees it, then the page.
    HWND OpenPage(bool plugged)
    {
        installExtra_ = {"--program", "Startdesk.exe", STARTDESK_PATH};
        StartServer();
        CoreAudioSim_SetEndpointState(cardaudio::kHeadphones, plugged ? DEVICE_STATE_ACTIVE : DEVICE_STATE_UNPLUGGED);
        DcsTest::AdvanceClock(100);
        DcsTest::Drain();
        Open(true);
        return GoTo(201, kTestButton);
    }
    // The card's headphone options as another client of the server holds them.
    IKVHeadphoneCtrl* Headphone()
    {
        if (!headphone_) { EXPECT_EQ(device_->GetFeature(IID_IKVHeadphoneCtrl, reinterpret_cast<void**>(&headphone_)), S_OK); }
        return headphone_;
    }
    DWORD Option(UINT item)
    {
        DWORD value = 7;
        EXPECT_EQ(Headphone()->Get(item, &value), S_OK);
        return value;
    }
    LPARAM Frame(HWND screen, UINT id) { return driver_.WindowControl(screen, id)->frame; }
    bool Enabled(HWND screen, UINT id) { return driver_.WindowControl(screen, id)->enabled; }
    bool ControlEnabled(HWND screen, UINT id) { return (driver_.Control(screen, id)->state & ZON_STATE_ENABLED) != 0; }
    bool Shown(HWND screen, UINT id) { return IsWindowVisible(driver_.WindowControl(screen, id)->window) != FALSE; }
    // The test-tone library's word that the wave playing has ended.
    void WaveDone(HWND screen)
    {
        PostMessageW(screen, WM_TESTTONE_DONE, 0, 0);
        Pump();
    }

    IKVHeadphoneCtrl* headphone_ = nullptr;
    HWND screen_ = nullptr;
};

TEST_F(HeadphoneScreenTest, TheTestOfBothEarsLightsEachInTurnWithTheReverbOffMeanwhile)
{
    const HWND screen = OpenPage(true);
    ASSERT_NE(screen, nullptr);
    SetReverb(TRUE);
    Pump();
    for (auto [id, text] : {std::pair{33050u, u"S130"}, std::pair{38006u, u"S126"}, std::pair{38009u, u"S127"},
                            std::pair{38010u, u"S128"}})
        EXPECT_EQ(driver_.Control(screen, id)->text, text) << id;
    EXPECT_EQ(driver_.Control(screen, kTestButton)->text, u"S53");
    EXPECT_EQ(driver_.Control(screen, 38033)->text, u"S223");
    EXPECT_TRUE(ControlEnabled(screen, kTestButton));
    // Only the two ears' pictures are on the page until a tone lights another.
    EXPECT_TRUE(Shown(screen, kLeftPicture));
    EXPECT_TRUE(Shown(screen, kRightPicture));
    EXPECT_FALSE(Shown(screen, 38022));

    ASSERT_TRUE(driver_.Click(screen, kTestButton));
    Pump();
    EXPECT_EQ(Frame(screen, kLeftPicture), 1);
    EXPECT_EQ(Frame(screen, kRightPicture), 0);
    EXPECT_EQ(ReverbOn(), 0u);
    WaveDone(screen);
    EXPECT_EQ(Frame(screen, kLeftPicture), 0);
    EXPECT_EQ(Frame(screen, kRightPicture), 1);
    EXPECT_EQ(ReverbOn(), 0u);
    WaveDone(screen);
    EXPECT_EQ(Frame(screen, kRightPicture), 0);
    EXPECT_EQ(ReverbOn(), 1u);
}

TEST_F(HeadphoneScreenTest, APictureLightsAloneAndLeavingThePageEndsTheTestAndBringsTheReverbBack)
{
    const HWND screen = OpenPage(true);
    ASSERT_NE(screen, nullptr);
    SetReverb(TRUE);
    Pump();
    // The subwoofer's picture is hidden until lit: its command as a click would bring it.
    EXPECT_FALSE(driver_.Click(screen, 38031));
    SendMessageW(screen, WM_COMMAND, 38031, 0);
    Pump();
    EXPECT_EQ(Frame(screen, 38031), 1);
    EXPECT_TRUE(Shown(screen, 38031));
    EXPECT_EQ(ReverbOn(), 0u);
    // A new test ends the old one first: its picture back to normal, the reverb back, then off again.
    ASSERT_TRUE(driver_.Click(screen, kRightPicture));
    Pump();
    EXPECT_EQ(Frame(screen, 38031), 0);
    EXPECT_EQ(Frame(screen, kRightPicture), 1);
    EXPECT_EQ(ReverbOn(), 0u);

    ASSERT_NE(GoTo(1, 30000), nullptr);
    EXPECT_EQ(ReverbOn(), 1u);
}

// A reverb that was off before the test stays off after it.
TEST_F(HeadphoneScreenTest, AReverbOffBeforeTheTestStaysOff)
{
    const HWND screen = OpenPage(true);
    ASSERT_NE(screen, nullptr);
    SetReverb(FALSE);
    Pump();
    ASSERT_TRUE(driver_.Click(screen, kLeftPicture));
    Pump();
    WaveDone(screen);
    EXPECT_EQ(Frame(screen, kLeftPicture), 0);
    EXPECT_EQ(ReverbOn(), 0u);
}

TEST_F(HeadphoneScreenTest, TheOptionsFollowTheCardBothWays)
{
    installExtra_ = {"--program", "Startdesk.exe", STARTDESK_PATH};
    StartServer();
    ASSERT_EQ(Headphone()->Set(1, 1), S_OK);
    ASSERT_EQ(Headphone()->Set(2, 0), S_OK);
    CoreAudioSim_SetEndpointState(cardaudio::kHeadphones, DEVICE_STATE_ACTIVE);
    DcsTest::AdvanceClock(100);
    DcsTest::Drain();
    Open(true);
    const HWND screen = GoTo(201, kTestButton);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(driver_.Control(screen, 38007)->checked);
    EXPECT_FALSE(driver_.Control(screen, 38008)->checked);

    ASSERT_TRUE(driver_.Click(screen, 38007));
    EXPECT_EQ(Option(1), 0u);
    ASSERT_TRUE(driver_.Click(screen, 38010));
    EXPECT_TRUE(driver_.Control(screen, 38008)->checked);
    EXPECT_EQ(Option(2), 1u);

    // Another client's change comes back as the headphone event.
    ASSERT_EQ(Headphone()->Set(1, 1), S_OK);
    Pump();
    EXPECT_TRUE(driver_.Control(screen, 38007)->checked);
}

TEST_F(HeadphoneScreenTest, TheBassButtonAsksForTheBassPage)
{
    HWND screen = OpenPage(true);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(ControlEnabled(screen, 38033));
    g_requests.clear();
    ASSERT_TRUE(driver_.Click(screen, 38033));
    Pump();
    ASSERT_FALSE(g_requests.empty());
    EXPECT_EQ(g_requests.front(), 8u);
}

// Unplugged headphones give the player no device: the test and the two ears' pictures are out of reach.
TEST_F(HeadphoneScreenTest, UnpluggedHeadphonesLeaveNothingToTest)
{
    const HWND screen = OpenPage(false);
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(ControlEnabled(screen, kTestButton));
    EXPECT_FALSE(Enabled(screen, kLeftPicture));
    EXPECT_FALSE(Enabled(screen, kRightPicture));
    EXPECT_FALSE(driver_.Click(screen, kTestButton));
    EXPECT_FALSE(driver_.Click(screen, kLeftPicture));
}

TEST(HeadphonePictureSequences, WholeLayoutsAndSingleChannels)
{
    std::deque<UINT> sequence{99};
    BuildHeadphonePictureSequence(sequence, 5, TRUE);
    EXPECT_EQ(sequence, (std::deque<UINT>{0, 1}));
    BuildHeadphonePictureSequence(sequence, 2, FALSE);
    EXPECT_EQ(sequence, (std::deque<UINT>{2, 4, 3, 7, 5, 8}));
    BuildHeadphonePictureSequence(sequence, 4, TRUE);
    EXPECT_EQ(sequence, (std::deque<UINT>{2, 4, 3, 10, 7, 5, 9}));
    BuildHeadphonePictureSequence(sequence, 9, FALSE);
    EXPECT_EQ(sequence, (std::deque<UINT>{2, 4, 3, 10, 6, 9, 8}));
    for (int layout : {6, 10, -1}) {
        BuildHeadphonePictureSequence(sequence, layout, FALSE);
        EXPECT_TRUE(sequence.empty()) << layout;
    }
    BuildSinglePictureSequence(sequence, 20);
    EXPECT_EQ(sequence, (std::deque<UINT>{2}));
    BuildSinglePictureSequence(sequence, 21);
    EXPECT_EQ(sequence, (std::deque<UINT>{3}));
    BuildSinglePictureSequence(sequence, 8);
    EXPECT_EQ(sequence, (std::deque<UINT>{8}));
    BuildSinglePictureSequence(sequence, 11);
    EXPECT_TRUE(sequence.empty());
}

}  // namespace

namespace {

// The headphone page's tones heard at the card: the effects driver above the simulated card.
class HeadphoneHeardTest : public HeardScreenTest<HeadphoneScreenTest> {
protected:
    std::optional<size_t> UntilLit(UINT picture)
    {
        return heard_.PlayUntil([&] { return Frame(screen_, picture) == 1; }, heard_.Periods(2500), [&] { Pump(); });
    }

};

TEST_F(HeadphoneHeardTest, TheTestOfBothEarsPlaysTheLeftThenTheRightWaveWithTheEffectsOff)
{
    screen_ = OpenPage(true);
    ASSERT_NE(screen_, nullptr);
    ASSERT_EQ(Upmix()->SetState(1), S_OK);
    SetReverb(TRUE);
    Pump();
    heard_.ClickAndStart(driver_, screen_, kTestButton);
    EXPECT_EQ(Frame(screen_, kLeftPicture), 1);
    const size_t left = heard_.Played();
    heard_.Streams().RunPeriods(heard_.Periods(1500));
    heard_.ExpectOnly(0, left);
    EXPECT_EQ(UpmixOn(), 0u);
    EXPECT_EQ(ReverbOn(), 0u);

    const std::optional<size_t> right = UntilLit(kRightPicture);
    ASSERT_TRUE(right);
    EXPECT_EQ(Frame(screen_, kLeftPicture), 0);
    heard_.Streams().RunPeriods(heard_.Periods(1500));
    heard_.ExpectOnly(1, *right);
    EXPECT_EQ(UpmixOn(), 0u);
    EXPECT_EQ(ReverbOn(), 0u);

    // The right wave ended: both effects back.
    EXPECT_TRUE(heard_.PlayUntil([&] { return Frame(screen_, kRightPicture) == 0; }, heard_.Periods(2500), [&] { Pump(); }));
    EXPECT_EQ(UpmixOn(), 1u);
    EXPECT_EQ(ReverbOn(), 1u);
}

}  // namespace
