// The Leisure channel levels of the classic device on the simulated card: as many sliders as the speaker
// configuration has speakers and the winmm volume has channels, the quad layout's rear pair on channels 4
// and 5 of an 8-channel volume, each slider setting its own channel, and other clients' changes followed.
#include "console/leisure/speaker_channel_screen.h"
#include "console/leisure/tests/leisure_screen_fixture.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/winmm/mmsystem.h"

namespace {

using namespace leisure_test;

// The eight labels and eight sliders run in step, so index i pairs label 30001 + i with slider
// 30009 + i. The third slider, i = 2, is therefore 30011.
constexpr UINT kFirstLevelLabel = 30001;
constexpr UINT kFirstLevelSlider = 30009;

// OpenScreen has to succeed before the other helpers are used: it opens mixer_, finds volume_ and
// stores channels_, and Levels, SetLevels and Steps depend on them.
class ClassicChannelScreenTest : public LeisureScreenTest {
protected:
    void TearDown() override
    {
        // mixer_ stays null when OpenScreen gave up before opening it. The handle is closed before
        // the card simulation underneath is reset.
        if (mixer_) mixerClose(mixer_);
        LeisureScreenTest::TearDown();
        CoreAudioSim_Reset();
    }
    // The classic console on the card at this configuration, winmm showing this many channels of the
    // speakers' volume, the channel screen open.
    HWND OpenScreen(int configuration, UINT channels)
    {
        // The channel count is set after the reset and before the server and the console start, so
        // both start on a card that already has it.
        CoreAudioSim_Reset();
        cardaudio::CardAudio::Get().SetMixerSpeakerChannels(channels);
        StartServer();
        // A failed ASSERT inside a helper returns from that helper alone, so the failure is
        // checked here. The null result then stops the test at its own ASSERT_NE.
        if (HasFatalFailure()) return nullptr;
        SetSpeakerConfig(configuration);
        Open(false);
        if (HasFatalFailure()) return nullptr;
        screen_ = GoTo(6, 24000);
        if (!screen_) return nullptr;
        EXPECT_EQ(mixerOpen(&mixer_, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        MIXERLINEW line{};
        line.cbStruct = sizeof line;
        // The speakers' line is looked up by its component type, and the dwLineID that comes back
        // tells the next request which line's volume to fetch.
        line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
        EXPECT_EQ(mixerGetLineInfoW(Mixer(), &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE), MMSYSERR_NOERROR);
        MIXERLINECONTROLSW request{};
        request.cbStruct = sizeof request;
        request.dwLineID = line.dwLineID;
        request.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
        // MIXER_GETLINECONTROLSF_ONEBYTYPE fills a single MIXERCONTROLW, so one control of that
        // size is offered. volume_ keeps its control id and its Metrics.cSteps for the rest of the
        // test.
        request.cControls = 1;
        request.cbmxctrl = sizeof volume_;
        request.pamxctrl = &volume_;
        EXPECT_EQ(mixerGetLineControlsW(Mixer(), &request, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE),
                  MMSYSERR_NOERROR);
        channels_ = channels;
        return screen_;
    }
    HMIXEROBJ Mixer() const { return reinterpret_cast<HMIXEROBJ>(mixer_); }
    // The volume's channels as another winmm client reads and writes them (0..65535).
    std::vector<DWORD> Levels()
    {
        std::vector<DWORD> values(channels_);
        // The empty braces zero the union member, as a control without multiple items requires.
        // The volume then carries one DWORD for each channel.
        MIXERCONTROLDETAILS details{sizeof details, volume_.dwControlID, channels_, {}, sizeof(DWORD), values.data()};
        EXPECT_EQ(mixerGetControlDetailsW(Mixer(), &details, MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
        return values;
    }
    // The vector is taken by value because paDetails wants a writable pointer. It must hold at
    // least channels_ values, since the call reads that many DWORDs from it.
    void SetLevels(std::vector<DWORD> values)
    {
        MIXERCONTROLDETAILS details{sizeof details, volume_.dwControlID, channels_, {}, sizeof(DWORD), values.data()};
        ASSERT_EQ(mixerSetControlDetails(Mixer(), &details, MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
    }
    // A raw level as the slider's steps.
    int Steps(DWORD raw) const
    {
        // Adding 32767, half of 65535 rounded down, rounds to the nearest step: with 192 steps,
        // 65535 gives 192 and 32768 gives 96. The 64-bit product keeps a large step count from
        // wrapping.
        return static_cast<int>((static_cast<unsigned long long>(raw) * volume_.Metrics.cSteps + 32767) / 65535);
    }
    // A missing control records a failure and yields a blank record, so the caller still has a
    // valid reference and the remaining checks run.
    const SkinControlData& Control(UINT id)
    {
        static const SkinControlData kMissing{};
        const SkinControlData* control = driver_.Control(screen_, id);
        if (!control) ADD_FAILURE() << "no control " << id;
        return control ? *control : kMissing;
    }
    bool Shown(UINT id) { return (Control(id).state & ZON_STATE_VISIBLE) != 0; }
    UINT ShownSliders()
    {
        // The result is the position of the last visible slider, not a tally: sliders 1 and 3
        // alone would give 3. A slider whose label does not share its visibility fails here as
        // well.
        UINT shown = 0;
        for (UINT i = 0; i < 8; ++i) {
            EXPECT_EQ(Shown(kFirstLevelSlider + i), Shown(kFirstLevelLabel + i)) << i;
            if (Shown(kFirstLevelSlider + i)) shown = i + 1;
        }
        return shown;
    }

    HWND screen_ = nullptr;
    HMIXER mixer_ = nullptr;
    MIXERCONTROLW volume_{};
    DWORD channels_ = 2;
};

TEST_F(ClassicChannelScreenTest, QuadOnEightChannelsShowsTheRearPairOnChannelsFourAndFive)
{
    // Configuration 1 is the quad layout. Its four speakers are fewer than the eight channels, so
    // the speakers set the number of sliders.
    ASSERT_NE(OpenScreen(1, 8), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Leisure\\LeiAdv");
    EXPECT_EQ(ShownSliders(), 4u);
    EXPECT_EQ(Control(24001).text, u"S186");
    EXPECT_EQ(Control(24000).secondaryText, u"S170(S59)");
    EXPECT_EQ(Control(30030).text, u"S163");
    EXPECT_EQ(Control(24002).text, u"S194");
    // Channels 2 and 3 low, 4 and 5 at the top: the third and fourth sliders show the top.
    SetLevels({65535, 65535, 0, 0, 65535, 65535, 0, 0});
    Pump();
    // A third or fourth slider tied to channel 2 or 3 would sit at 0 here, so this tells the two
    // mappings apart.
    for (UINT i = 0; i < 4; ++i) EXPECT_EQ(Control(kFirstLevelSlider + i).position, static_cast<int>(volume_.Metrics.cSteps)) << i;

    // The third slider writes channel 4 alone.
    const int half = static_cast<int>(volume_.Metrics.cSteps / 2);
    ASSERT_TRUE(driver_.DragSlider(screen_, 30011, half));
    Pump();
    const std::vector<DWORD> levels = Levels();
    // The dragged channel is compared in steps because the slider moves in steps, while the
    // untouched channels below must keep their exact raw values.
    EXPECT_EQ(Steps(levels[4]), half);
    for (UINT ch : {0u, 1u, 5u}) EXPECT_EQ(levels[ch], 65535u) << ch;
    for (UINT ch : {2u, 3u, 6u, 7u}) EXPECT_EQ(levels[ch], 0u) << ch;
}

TEST_F(ClassicChannelScreenTest, FiveOneOnTwoChannelsShowsTwoSliders)
{
    // Here the volume is the narrower side: 5.1 has six speakers, but two channels leave two
    // sliders.
    ASSERT_NE(OpenScreen(2, 2), nullptr);
    EXPECT_EQ(ShownSliders(), 2u);
}

// Each configuration on an 8-channel volume: its own speakers' sliders, named.
class ClassicChannelLayoutTest : public ClassicChannelScreenTest, public ::testing::WithParamInterface<std::pair<int, UINT>> {};

TEST_P(ClassicChannelLayoutTest, EightChannelsShowTheLayoutsSpeakers)
{
    ASSERT_NE(OpenScreen(GetParam().first, 8), nullptr);
    EXPECT_EQ(ShownSliders(), GetParam().second);
    for (UINT i = 0; i < GetParam().second; ++i) EXPECT_FALSE(Control(kFirstLevelLabel + i).text.empty()) << i;
}

// Each pair is a configuration number and the sliders it must show, so {3, 7} expects seven
// sliders at configuration 3. Eight channels are enough for the largest, configuration 4.
INSTANTIATE_TEST_SUITE_P(Layouts, ClassicChannelLayoutTest,
                         ::testing::Values(std::pair{0, 2u}, std::pair{1, 4u}, std::pair{2, 6u}, std::pair{3, 7u},
                                           std::pair{4, 8u}, std::pair{5, 2u}, std::pair{7, 4u}, std::pair{8, 6u},
                                           std::pair{9, 7u}));

TEST_F(ClassicChannelScreenTest, HalfTheStepsReadsFiftyPercentBothAfterARefreshAndAfterADrag)
{
    ASSERT_NE(OpenScreen(0, 2), nullptr);
    // Integer division rounds down, and the percentage is rounded again: 192 steps give 96 and
    // exactly 50%, while 191 would give 95, or 49.7%, still shown as 50%.
    const int half = static_cast<int>(volume_.Metrics.cSteps / 2);
    ASSERT_TRUE(driver_.DragSlider(screen_, 30009, half));
    Pump();
    EXPECT_EQ(Control(30009).valueText, u"50%");
    EXPECT_EQ(Control(30009).secondaryText, u"50%");
    EXPECT_EQ(Steps(Levels()[0]), half);
    // Another entry reads it back in the same words.
    ASSERT_NE(GoTo(1, 30000), nullptr);
    screen_ = GoTo(6, 24000);
    ASSERT_NE(screen_, nullptr);
    // Leaving for screen 1 and coming back makes the slider take its position from the volume
    // again rather than from the drag.
    EXPECT_EQ(Control(30009).position, half);
    EXPECT_EQ(Control(30009).valueText, u"50%");
    EXPECT_EQ(Control(30009).secondaryText, u"50%");
}

TEST_F(ClassicChannelScreenTest, AnotherClientsChangeMovesItsSlider)
{
    ASSERT_NE(OpenScreen(0, 2), nullptr);
    // The two channels go to opposite ends, so a slider that followed the wrong channel, or both
    // together, would fail.
    SetLevels({65535, 0});
    Pump();
    EXPECT_EQ(Control(30009).position, static_cast<int>(volume_.Metrics.cSteps));
    EXPECT_EQ(Control(30010).position, 0);
    EXPECT_EQ(Control(30010).valueText, u"0%");
    EXPECT_EQ(Control(30009).valueText, u"100%");
}

TEST_F(ClassicChannelScreenTest, TheBackButtonAndItsLabelReturnToTheSpeakerScreen)
{
    ASSERT_NE(OpenScreen(0, 2), nullptr);
    for (UINT id : {24000u, 24001u}) {
        // Clearing first leaves just this click's request to compare. Screen 3 is the expected
        // target, and the channel screen is opened again before the next control is tried.
        g_requests.clear();
        ASSERT_TRUE(driver_.Click(screen_, id));
        Pump();
        EXPECT_EQ(g_requests, std::vector<WPARAM>{3}) << id;
        screen_ = GoTo(6, 24000);
        ASSERT_NE(screen_, nullptr);
    }
}

TEST(ClassicChannelPercent, AValuesShareOfTheStepsRoundedAndZeroWithoutSteps)
{
    // The cases cover an exact half, rounding down (1 of 3 is 33.3), rounding up (2 of 3 is 66.7),
    // the full range, and zero steps, which must give 0% instead of a division by zero.
    const std::tuple<DWORD, DWORD, const char16_t*> cases[] = {
        {96, 192, u"50%"}, {50, 100, u"50%"}, {1, 3, u"33%"}, {2, 3, u"67%"}, {128, 128, u"100%"}, {5, 0, u"0%"}};
    for (auto [value, steps, text] : cases) EXPECT_EQ(std::u16string(ChannelPercentText(value, steps)), text) << value << "/" << steps;
}

}  // namespace
