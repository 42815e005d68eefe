// The Leisure playback mixer over the simulated card's speaker topology: a strip per source of the
// speakers' mix, the recording strip over a capture endpoint, the levels and mutes as a second client
// reads them, others' changes followed, and the choices kept in the registry.
#include <algorithm>
#include <cmath>

#include "console/framework/reg_api.h"
#include "console/leisure/mixer_screen_common.h"
#include "console/leisure/tests/heard_card.h"
#include "console/leisure/tests/mixer_screen_fixture.h"
#include "outside/card/card_identity.h"

namespace {

using namespace leisure_test;

constexpr UINT kSliders[] = {30005, 30006, 30007, 30008, 30035, 30036, 30037};
constexpr UINT kNames[] = {30001, 30002, 30003, 30004, 30032, 30033, 30034};
constexpr UINT kMutes[] = {30012, 30013, 30014, 30015, 30038, 30039};
constexpr UINT kWaveStrip = 4;  // the card's first source, and so its lowest path
constexpr UINT kRecordSource = 30041;
constexpr UINT kRecordSwitches = 30055;
constexpr WCHAR kMixerKey[] = u"SOFTWARE\\Tavrin Tech\\Tavrin Leisure Mode Console\\Mixer";

class MixerTopologyScreenTest : public MixerScreenTest {
protected:
    HWND Open36() { return OpenMixer(36, 30030); }
    std::u16string Kept(LPCWSTR value)
    {
        WCHAR text[520] = {};
        CRegApi(HKEY_CURRENT_USER).QueryString(kMixerKey, value, u"", text, sizeof text, TRUE);
        return text;
    }
    void Keep(LPCWSTR value, LPCWSTR text) { ASSERT_TRUE(CRegApi(HKEY_CURRENT_USER).SetString(kMixerKey, value, text)); }
    // The console closed: its screens let their models go.
    void CloseConsole()
    {
        mode_->Destroy();
        mode_->Release();
        mode_ = nullptr;
    }
    // Two channels of a level control as another program sets them.
    void SetElsewhere(int control, float left, float right)
    {
        const float levels[] = {left, right};
        ASSERT_EQ(cardaudio::CardAudio::Get().SetLevels(control, levels, 2, kElsewhere), S_OK);
        Pump();
    }
    void Drag(UINT slider, int position)
    {
        ASSERT_TRUE(driver_.DragSlider(screen_, slider, position)) << slider;
        Pump();
    }
};

// The card's five sources into the speakers' mix, the path found last on the first strip; the sixth strip
// and the source buttons hidden, since every candidate has a strip.
TEST_F(MixerTopologyScreenTest, AStripPerSourceHighestPathFirstWithTheRecordingStrip)
{
    ASSERT_NE(Open36(), nullptr);
    const std::u16string names[] = {u"SPDIF In", u"CD", u"Microphone", u"Line In", u"Wave"};
    const int volumes[] = {Named().SpdifInVolume, Named().CdVolume, Named().MicVolume, Named().LineVolume, Named().WaveVolume};
    for (UINT s = 0; s < 5; ++s) {
        EXPECT_EQ(Control(kNames[s])->text, names[s]) << s;
        EXPECT_TRUE(Shown(kNames[s])) << s;
        EXPECT_TRUE(Enabled(kSliders[s])) << s;
        EXPECT_TRUE(Enabled(kMutes[s])) << s;
        const int position = Position(Card(volumes[s]));
        EXPECT_EQ(Control(kSliders[s])->position, position) << s;
        EXPECT_EQ(Control(kSliders[s])->maximum, 100);
        EXPECT_EQ(Control(kSliders[s])->step, 5);
        EXPECT_EQ(Control(kSliders[s])->valueText, Percent(position)) << s;
    }
    for (UINT id : {30033u, 30036u, 30039u, 30054u, 30019u, 30020u, 30056u, 30057u}) EXPECT_FALSE(Shown(id)) << id;
    // No playback path of this card has a switch.
    for (UINT id : {30051u, 30052u, 30053u}) EXPECT_FALSE(Shown(id)) << id;
    EXPECT_EQ(Control(30030)->text, u"S27");
    EXPECT_EQ(Control(30031)->text, u"S29");
    EXPECT_EQ(Control(30000)->text, u"S85");
    for (UINT id : {30019u, 30020u, 30041u}) EXPECT_EQ(Control(id)->secondaryText, u"S28") << id;
    // The recording strip: the first capture endpoint, and the others offered by its source button.
    EXPECT_EQ(Control(30034)->text, u"Line In");
    EXPECT_TRUE(Shown(kRecordSource));
    EXPECT_EQ(Control(30037)->position, Position(Card(Named().RecordLineVolume)));
    EXPECT_EQ(Texts(Menu(kRecordSource, u"")), (std::vector<std::u16string>{u"Microphone", u"Digital Input"}));
}

// From 0 dB the Wave strip at 50 scales both channels by one factor, snapped to the control's step; the
// screen's own write comes back as no notification.
TEST_F(MixerTopologyScreenTest, ASliderScalesItsPathsChannelsLinearInAmplitude)
{
    ASSERT_NE(Open36(), nullptr);
    const int wave = Named().WaveVolume;
    const cardaudio::ControlState before = Card(wave);
    ASSERT_EQ(before.Level[0], 0.0f);
    Drag(kSliders[kWaveStrip], 50);
    const cardaudio::ControlState after = Card(wave);
    const double amin = std::pow(10.0, before.MinDb / 20.0), amax = std::pow(10.0, before.MaxDb / 20.0);
    const double scale = 0.5 / ((1.0 - amin) / (amax - amin));
    const double expected = std::round(20.0 * std::log10(scale) / before.StepDb) * before.StepDb;
    EXPECT_NEAR(after.Level[0], expected, 1e-4);
    EXPECT_NEAR(after.Level[1], expected, 1e-4);
    EXPECT_EQ(Control(kSliders[kWaveStrip])->secondaryText, u"50%");
    EXPECT_EQ(g_partNotes, 0);

    // Another program's change comes back and moves the slider.
    SetElsewhere(wave, -20.0f, -20.0f);
    EXPECT_GT(g_partNotes, 0);
    EXPECT_EQ(Control(kSliders[kWaveStrip])->position, Position(Card(wave)));
}

// Two channels 6 dB apart keep their difference when moved, both go to the minimum at 0, and a move
// back restores the balance.
TEST_F(MixerTopologyScreenTest, TheBalanceOfTwoChannelsSurvivesAMoveToZero)
{
    ASSERT_NE(Open36(), nullptr);
    const int cd = Named().CdVolume;
    SetElsewhere(cd, -6.0f, -12.0f);
    const UINT slider = kSliders[1];
    ASSERT_EQ(Control(slider)->position, Position(Card(cd)));
    const float step = Card(cd).StepDb;
    Drag(slider, 60);
    cardaudio::ControlState c = Card(cd);
    EXPECT_NEAR(c.Level[0] - c.Level[1], 6.0f, step + 1e-4);
    EXPECT_GT(c.Level[0], -6.0f);
    Drag(slider, 0);
    c = Card(cd);
    EXPECT_EQ(c.Level[0], c.MinDb);
    EXPECT_EQ(c.Level[1], c.MinDb);
    Drag(slider, 30);
    c = Card(cd);
    EXPECT_NEAR(c.Level[0] - c.Level[1], 6.0f, step + 1e-4);
    EXPECT_GT(c.Level[1], c.MinDb);
}

// A mute button sets its path's mute; another program's mute reaches the button.
TEST_F(MixerTopologyScreenTest, AMuteButtonMutesItsPathAndFollowsOthers)
{
    ASSERT_NE(Open36(), nullptr);
    ASSERT_TRUE(driver_.Click(screen_, kMutes[kWaveStrip]));
    Pump();
    EXPECT_TRUE(Card(Named().WaveMute).On);
    EXPECT_TRUE(Control(kMutes[kWaveStrip])->checked);
    EXPECT_EQ(g_partNotes, 0);
    ASSERT_EQ(cardaudio::CardAudio::Get().SetOn(Named().CdMute, TRUE, kElsewhere), S_OK);
    Pump();
    EXPECT_TRUE(Control(kMutes[1])->checked);
    EXPECT_FALSE(Control(kMutes[0])->checked);
}

// The recording source's switch menu: the microphone's boost part carries an automatic gain and a
// loudness switch, listed once; its item toggles the automatic gain only.
TEST_F(MixerTopologyScreenTest, APartWithBothSwitchesIsOneItemThatTogglesTheAutomaticGain)
{
    ASSERT_NE(Open36(), nullptr);
    EXPECT_FALSE(Shown(kRecordSwitches));
    Menu(kRecordSource, u"Microphone");
    EXPECT_EQ(Control(30034)->text, u"Microphone");
    ASSERT_TRUE(Shown(kRecordSwitches));
    cardaudio::ControlState loudnessBefore{};
    int boost = -1, loudness = -1;
    for (int i = 0; cardaudio::CardAudio::Get().Control(i, &loudnessBefore); ++i) {
        if (loudnessBefore.Iid == IID_IAudioLoudness) loudness = i;
        if (loudnessBefore.Iid == IID_IAudioAutoGainControl && i != Named().DigitalSwitch) boost = i;
    }
    ASSERT_GE(boost, 0);
    ASSERT_GE(loudness, 0);
    const std::vector<TrackedMenuItem> items = Menu(kRecordSwitches, u"Mic Boost");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, u"Mic Boost");
    EXPECT_FALSE(items[0].flags & MF_CHECKED);
    EXPECT_TRUE(Card(boost).On);
    EXPECT_FALSE(Card(loudness).On);
}

// "Mixer1" naming a path a lower strip shows is ignored; "MixerRec1" chooses the recording source, and
// the choices are written back when the console closes.
TEST_F(MixerTopologyScreenTest, TheKeptChoicesAreReadAndWrittenBack)
{
    Keep(u"Mixer1", u"Microphone");
    Keep(u"MixerRec1", u"Digital Input");
    ASSERT_NE(Open36(), nullptr);
    EXPECT_EQ(Control(kNames[kWaveStrip])->text, u"Wave");
    EXPECT_EQ(Control(30034)->text, u"Digital Input");
    Menu(kRecordSource, u"Microphone");
    CloseConsole();
    EXPECT_EQ(Kept(u"Mixer1"), u"Wave");
    EXPECT_EQ(Kept(u"MixerRec1"), u"Microphone");
}

// A capture endpoint that goes, or comes back at the end of the list, puts the recording strip back on
// the first endpoint.
TEST_F(MixerTopologyScreenTest, CaptureEndpointsThatComeAndGoResetTheRecordingSource)
{
    ASSERT_NE(Open36(), nullptr);
    Menu(kRecordSource, u"Digital Input");
    ASSERT_EQ(Control(30034)->text, u"Digital Input");
    CoreAudioSim_SetEndpointState(cardaudio::kLineIn, DEVICE_STATE_NOTPRESENT);
    Pump();
    EXPECT_EQ(Control(30034)->text, u"Microphone");
    EXPECT_EQ(Texts(Menu(kRecordSource, u"")), (std::vector<std::u16string>{u"Digital Input"}));
    CoreAudioSim_SetEndpointState(cardaudio::kLineIn, DEVICE_STATE_ACTIVE);
    Pump();
    EXPECT_EQ(Control(30034)->text, u"Microphone");
    EXPECT_EQ(Texts(Menu(kRecordSource, u"")), (std::vector<std::u16string>{u"Digital Input", u"Line In"}));
}

// A renamed recording source's new description reaches the recording strip's label and its menu.
TEST_F(MixerTopologyScreenTest, ARenamedRecordingSourceFollows)
{
    ASSERT_NE(Open36(), nullptr);
    CoreAudioSim_SetEndpointDescription(cardaudio::kLineIn, u"Turntable");
    CoreAudioSim_SetEndpointDescription(cardaudio::kDigitalInput, u"Optical");
    Pump();
    EXPECT_EQ(Control(30034)->text, u"Turntable");
    EXPECT_EQ(Texts(Menu(kRecordSource, u"")), (std::vector<std::u16string>{u"Microphone", u"Optical"}));
}

// Forty state changes in one burst: the screen ends with the capture endpoints core audio lists.
TEST_F(MixerTopologyScreenTest, ABurstOfStateChangesLeavesTheListAsCoreAudioHasIt)
{
    ASSERT_NE(Open36(), nullptr);
    const cardaudio::EndpointIndex inputs[] = {cardaudio::kLineIn, cardaudio::kMicrophone, cardaudio::kDigitalInput};
    for (int i = 0; i < 40; ++i)
        CoreAudioSim_SetEndpointState(inputs[i % 3], i % 2 ? DEVICE_STATE_ACTIVE : DEVICE_STATE_DISABLED);
    Pump();
    // After the burst: Line In and Microphone active (their last change), Digital Input disabled.
    std::vector<std::u16string> listed{Control(30034)->text};
    for (const std::u16string& other : Texts(Menu(kRecordSource, u""))) listed.push_back(other);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"Line In", u"Microphone"}));
}

// The console closed while a burst of changes is still being delivered: the screen's watch is gone before
// its data, and the messages already posted find no window; opened again, it offers the inputs as they are.
TEST_F(MixerTopologyScreenTest, ClosingMidBurstLeavesNothingInUse)
{
    ASSERT_NE(Open36(), nullptr);
    const cardaudio::EndpointIndex inputs[] = {cardaudio::kLineIn, cardaudio::kMicrophone, cardaudio::kDigitalInput};
    for (int i = 0; i < 40; ++i) {
        CoreAudioSim_SetEndpointState(inputs[i % 3], i % 2 ? DEVICE_STATE_ACTIVE : DEVICE_STATE_DISABLED);
        if (i == 20) CloseConsole();
    }
    CoreAudioSim_Flush();
    driver_.Pump();
    CreateConsole();
    screen_ = GoTo(36, 30030);
    ASSERT_NE(screen_, nullptr);
    EXPECT_EQ(Control(30034)->text, u"Line In");
    EXPECT_EQ(Texts(Menu(kRecordSource, u"")), (std::vector<std::u16string>{u"Microphone"}));
}

// The mixer's skin section from the console's folder when "Leisure\\LeiMixer" is missing; without either
// the screen shows nothing.
TEST_F(MixerTopologyScreenTest, TheSkinSectionFallsBackToTheTopLevelOne)
{
    StartServer();
    Open(true, [](const fs::path& theme) { fs::rename(theme / "Leisure" / "LeiMixer.skin", theme / "LeiMixer.skin"); });
    screen_ = GoTo(36, 30030);
    ASSERT_NE(screen_, nullptr);
    EXPECT_EQ(Control(kNames[kWaveStrip])->text, u"Wave");
}

TEST_F(MixerTopologyScreenTest, WithoutTheSkinSectionTheScreenShowsNothing)
{
    StartServer();
    Open(true, [](const fs::path& theme) { fs::remove(theme / "Leisure" / "LeiMixer.skin"); });
    EXPECT_EQ(GoTo(36, 30030), nullptr);
}

// The strips' source and switch-menu buttons, both ways; ids and strips outside a map leave the answer.
TEST(MixerControlIdMaps, SourceAndSwitchButtonsBothWays)
{
    const struct {
        BOOL (*toStrip)(UINT, UINT*);
        BOOL (*toId)(UINT, UINT*);
        std::vector<std::pair<UINT, UINT>> pairs;
    } maps[] = {
        {ControlIdToChannelA, ChannelToControlIdA, {{30019, 4}, {30020, 5}, {30041, 6}}},
        {ControlIdToChannelB, ChannelToControlIdB, {{30051, 2}, {30052, 3}, {30053, 4}, {30054, 5}, {30055, 6}}},
    };
    for (const auto& map : maps) {
        for (const auto& [id, strip] : map.pairs) {
            UINT out = 99;
            EXPECT_TRUE(map.toStrip(id, &out));
            EXPECT_EQ(out, strip) << id;
            EXPECT_TRUE(map.toId(strip, &out));
            EXPECT_EQ(out, id) << strip;
        }
        UINT untouched = 99;
        EXPECT_FALSE(map.toStrip(30012, &untouched));
        EXPECT_FALSE(map.toId(0, &untouched));
        EXPECT_FALSE(map.toId(7, &untouched));
        EXPECT_EQ(untouched, 99u);
    }
}

// Eight strip paths: the six highest on the strips, the other two offered by the source buttons of strips
// 4 and 5; a choice trades places with the strip's path and is kept when the console closes.
TEST_F(MixerTopologyScreenTest, EightPathsGiveSixStripsAndTwoSpares)
{
    CoreAudioSim_AddPlaybackSources({u"Aux 1", u"Aux 2", u"Aux 3"}, false);
    ASSERT_NE(Open36(), nullptr);
    const std::u16string names[] = {u"Aux 3", u"Aux 2", u"Aux 1", u"SPDIF In", u"CD", u"Microphone"};
    for (UINT s = 0; s < 6; ++s) EXPECT_EQ(Control(kNames[s])->text, names[s]) << s;
    EXPECT_TRUE(Shown(30019));
    EXPECT_TRUE(Shown(30020));
    EXPECT_EQ(Texts(Menu(30019, u"Wave")), (std::vector<std::u16string>{u"Line In", u"Wave"}));
    EXPECT_EQ(Control(kNames[4])->text, u"Wave");
    EXPECT_EQ(Control(kSliders[4])->position, Position(Card(Named().WaveVolume)));
    EXPECT_EQ(Texts(Menu(30020, u"")), (std::vector<std::u16string>{u"Line In", u"CD"}));
    CloseConsole();
    EXPECT_EQ(Kept(u"Mixer1"), u"Wave");
    EXPECT_EQ(Kept(u"Mixer2"), u"Microphone");
}

// Four strip paths: strips 4 and 5 and the source buttons hidden.
TEST_F(MixerTopologyScreenTest, FourPathsHideTheLastTwoStrips)
{
    CoreAudioSim_DetachPlaybackSource(u"CD");
    ASSERT_NE(Open36(), nullptr);
    const std::u16string names[] = {u"SPDIF In", u"Microphone", u"Line In", u"Wave"};
    for (UINT s = 0; s < 4; ++s) EXPECT_EQ(Control(kNames[s])->text, names[s]) << s;
    for (UINT id : {30032u, 30033u, 30035u, 30036u, 30038u, 30039u, 30053u, 30054u, 30019u, 30020u}) EXPECT_FALSE(Shown(id)) << id;
    EXPECT_TRUE(Shown(30034));
}

// "Mixer1" naming strip 5's path puts it on strip 4 too; "Mixer2" then moves strip 5.
TEST_F(MixerTopologyScreenTest, TheKeptPathsOfStrips4And5)
{
    CoreAudioSim_AddPlaybackSources({u"Aux 1", u"Aux 2", u"Aux 3"}, false);
    Keep(u"Mixer1", u"Microphone");
    ASSERT_NE(Open36(), nullptr);
    EXPECT_EQ(Control(kNames[4])->text, u"Microphone");
    EXPECT_EQ(Control(kNames[5])->text, u"Microphone");
    CloseConsole();
    Keep(u"Mixer2", u"Line In");
    CreateConsole();
    screen_ = GoTo(36, 30030);
    ASSERT_NE(screen_, nullptr);
    EXPECT_EQ(Control(kNames[4])->text, u"Microphone");
    EXPECT_EQ(Control(kNames[5])->text, u"Line In");
}

// Two paths of one name: the kept name means the higher path, here on strip 0, so strip 4 keeps its own.
TEST_F(MixerTopologyScreenTest, AKeptNameOfTwoPathsMeansTheHigher)
{
    CoreAudioSim_AddPlaybackSources({u"Aux 1", u"Aux 2", u"Wave"}, false);
    Keep(u"Mixer1", u"Wave");
    ASSERT_NE(Open36(), nullptr);
    EXPECT_EQ(Control(kNames[0])->text, u"Wave");
    EXPECT_EQ(Control(kNames[4])->text, u"CD");
}

// One mute on the paths of two strips: a click on either checks both.
TEST_F(MixerTopologyScreenTest, AMuteSharedByTwoStripsChecksBoth)
{
    CoreAudioSim_AddPlaybackSources({u"Aux A", u"Aux B"}, true);
    ASSERT_NE(Open36(), nullptr);
    ASSERT_EQ(Control(kNames[0])->text, u"Aux B");
    ASSERT_EQ(Control(kNames[1])->text, u"Aux A");
    ASSERT_TRUE(driver_.Click(screen_, kMutes[0]));
    Pump();
    EXPECT_TRUE(Control(kMutes[0])->checked);
    EXPECT_TRUE(Control(kMutes[1])->checked);
    EXPECT_FALSE(Control(kMutes[2])->checked);
    ASSERT_TRUE(driver_.Click(screen_, kMutes[1]));
    Pump();
    EXPECT_FALSE(Control(kMutes[0])->checked);
    EXPECT_FALSE(Control(kMutes[1])->checked);
}

// Another card's capture endpoint is never a recording source, found at the start or added later.
TEST_F(MixerTopologyScreenTest, AnotherCardsInputNeverEnters)
{
    CoreAudioSim_AddCaptureEndpoint(u"Other Card In", true, kOtherCardInstanceId);
    ASSERT_NE(Open36(), nullptr);
    CoreAudioSim_AddCaptureEndpoint(u"Other Card Mic", true, kOtherCardInstanceId);
    Pump();
    EXPECT_EQ(Texts(Menu(kRecordSource, u"")), (std::vector<std::u16string>{u"Microphone", u"Digital Input"}));
    // One of the card's own, added while the screen is open, does.
    CoreAudioSim_AddCaptureEndpoint(u"Aux In", true, nullptr);
    Pump();
    EXPECT_EQ(Texts(Menu(kRecordSource, u"")), (std::vector<std::u16string>{u"Microphone", u"Digital Input", u"Aux In"}));
}

}  // namespace

namespace {

// The Wave strip heard at the card: a tone through the effects driver, the card at the audio service's levels.
using MixerTopologyHeardTest = HeardScreenTest<MixerTopologyScreenTest>;

// From 0 dB the Wave strip at 50 moves a tone played through the driver by the level its part then reads;
// its mute silences it.
TEST_F(MixerTopologyHeardTest, TheWaveStripAndItsMuteAreHeardAtTheCard)
{
    ASSERT_NE(Open36(), nullptr);
    ASSERT_EQ(Card(Named().WaveVolume).Level[0], 0.0f);
    float waveDb = 0;
    const HeardCard::HeardChanges heard = heard_.HearToneChanges(
        [&] {
            Drag(kSliders[kWaveStrip], 50);
            waveDb = Card(Named().WaveVolume).Level[0];
        },
        [&] {
            EXPECT_TRUE(driver_.Click(screen_, kMutes[kWaveStrip]));
            Pump();
        });
    ASSERT_NE(waveDb, 0.0f);
    EXPECT_NEAR(heard.changedDb, waveDb, 0.1);
    EXPECT_LT(heard.mutedPeakDb, -90.0);
}

}  // namespace
