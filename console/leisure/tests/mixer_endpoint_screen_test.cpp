// The Leisure recording mixer over the simulated card's capture endpoints: the strips as the endpoints
// come and go, the levels as a second client reads them, and the inputs' monitoring as Routekit reports it.
#include "console/leisure/mixer_endpoint_screen.h"
#include "console/leisure/tests/mixer_screen_fixture.h"
#include "outside/card/card_identity.h"
#include "outside/routekit/routekit.h"

namespace {

using namespace leisure_test;

struct Strip {
    UINT label, source, switches, slider, hidden, monitor;
};
constexpr Strip kStrips[] = {
    {33003, 33002, 33004, 33005, 33006, 33008},
    {33010, 33009, 33011, 33012, 33013, 33014},
    {33016, 33015, 33017, 33018, 33019, 33020},
};
constexpr UINT kOutputLabel = 33021;
constexpr UINT kOutputButton = 33022;
constexpr UINT kDeviceButton = 20006;

class MixerEndpointScreenTest : public MixerScreenTest {
protected:
    HWND Open280() { return OpenMixer(280, 33000); }
    static bool Monitored(cardaudio::EndpointIndex input, cardaudio::EndpointIndex output)
    {
        int on = 0;
        EXPECT_EQ(KVGetGlobalMonitorAudioInputEndpointStatus(EndpointId(input).c_str(), EndpointId(output).c_str(), &on), 0);
        return on != 0;
    }
    static std::u16string Target()
    {
        WCHAR target[260] = {};
        CMixerEndpointScreen::ReadMonitorTarget(target, 260);
        return target;
    }
    // The labels of the strips shown, left to right ("" for a hidden strip).
    std::vector<std::u16string> Shown3()
    {
        std::vector<std::u16string> labels;
        for (const Strip& s : kStrips) labels.push_back(Shown(s.label) ? Control(s.label)->text : u"");
        return labels;
    }
    std::u16string Picture() { return Control(33007)->bitmapPath; }
    void CloseConsole()
    {
        mode_->Destroy();
        mode_->Release();
        mode_ = nullptr;
    }
};

// The card's three inputs on the three strips; the unplugged microphone keeps its strip with its monitor
// out of reach; no spares, so no source buttons. With no target kept, the speakers (the default render
// endpoint) become it.
TEST_F(MixerEndpointScreenTest, TheCardsThreeInputsWithTheDefaultOutputAsTarget)
{
    ASSERT_EQ(Target(), u"");
    ASSERT_NE(Open280(), nullptr);
    EXPECT_EQ(Shown3(), (std::vector<std::u16string>{u"Line In", u"Microphone", u"Digital Input"}));
    EXPECT_TRUE(Enabled(33008));
    EXPECT_FALSE(Enabled(33014));
    EXPECT_TRUE(Enabled(33020));
    for (const Strip& s : kStrips) {
        EXPECT_FALSE(Shown(s.source));
        EXPECT_FALSE(Shown(s.hidden));
        EXPECT_TRUE(Enabled(s.slider));
        EXPECT_EQ(Control(s.monitor)->secondaryText, u"S241");
        EXPECT_FALSE(Control(s.monitor)->checked);
    }
    // Only the microphone's path has a switch.
    EXPECT_EQ(std::vector<bool>({Shown(33004), Shown(33011), Shown(33017)}), std::vector<bool>({false, true, false}));
    EXPECT_EQ(Control(33005)->position, Position(Card(Named().RecordLineVolume)));
    EXPECT_NE(Picture().find(u"Spr_RecAdvBG03.bmp"), std::u16string::npos) << std::string(Picture().begin(), Picture().end());
    EXPECT_EQ(Control(33000)->text, u"S27");
    EXPECT_EQ(Control(33001)->text, u"S29");
    EXPECT_EQ(Control(kOutputLabel)->text, u"S227");
    EXPECT_EQ(Target(), EndpointId(cardaudio::kSpeakers));
    EXPECT_TRUE(Enabled(kOutputButton));
    EXPECT_NE(Control(kOutputButton)->text.find(u"Speakers"), std::u16string::npos);
}

// A level slider sets its input's recording level; others' changes come back, the screen's own do not.
TEST_F(MixerEndpointScreenTest, ASliderSetsItsInputsRecordingLevel)
{
    ASSERT_NE(Open280(), nullptr);
    const int line = Named().RecordLineVolume;
    ASSERT_TRUE(driver_.DragSlider(screen_, 33005, 0));
    Pump();
    EXPECT_EQ(Card(line).Level[0], Card(line).MinDb);
    EXPECT_EQ(Control(33005)->secondaryText, u"0%");
    EXPECT_EQ(g_partNotes, 0);
    const float levels[] = {-3.0f, -3.0f};
    ASSERT_EQ(cardaudio::CardAudio::Get().SetLevels(line, levels, 2, kElsewhere), S_OK);
    Pump();
    EXPECT_GT(g_partNotes, 0);
    EXPECT_EQ(Control(33005)->position, Position(Card(line)));
}

// Two inputs behind one selector are monitored one at a time; the window's device button stops them all.
TEST_F(MixerEndpointScreenTest, MonitoringOneInputStopsThoseSharingItsSelector)
{
    ASSERT_NE(Open280(), nullptr);
    ASSERT_TRUE(driver_.Click(screen_, 33008));
    Pump();
    EXPECT_TRUE(Monitored(cardaudio::kLineIn, cardaudio::kSpeakers));
    ASSERT_TRUE(driver_.Click(screen_, 33020));
    Pump();
    EXPECT_TRUE(Monitored(cardaudio::kDigitalInput, cardaudio::kSpeakers));
    EXPECT_FALSE(Monitored(cardaudio::kLineIn, cardaudio::kSpeakers));
    EXPECT_FALSE(Control(33008)->checked);
    EXPECT_TRUE(Control(33020)->checked);

    ASSERT_TRUE(driver_.Click(window_, kDeviceButton));
    Pump();
    EXPECT_FALSE(Monitored(cardaudio::kDigitalInput, cardaudio::kSpeakers));
    for (const Strip& s : kStrips) EXPECT_FALSE(Control(s.monitor)->checked) << s.monitor;
}

// Monitoring goes on when the console closes, and its button shows it when the console comes back.
TEST_F(MixerEndpointScreenTest, MonitoringOutlivesTheConsole)
{
    ASSERT_NE(Open280(), nullptr);
    ASSERT_TRUE(driver_.Click(screen_, 33008));
    Pump();
    CloseConsole();
    EXPECT_TRUE(Monitored(cardaudio::kLineIn, cardaudio::kSpeakers));
    CreateConsole();
    screen_ = GoTo(280, 33000);
    ASSERT_NE(screen_, nullptr);
    EXPECT_TRUE(Control(33008)->checked);
    EXPECT_FALSE(Control(33020)->checked);
}

// Another output from the menu becomes the target and takes the running monitors along.
TEST_F(MixerEndpointScreenTest, TheOutputMenuMovesRunningMonitors)
{
    ASSERT_NE(Open280(), nullptr);
    ASSERT_TRUE(driver_.Click(screen_, 33008));
    Pump();
    const std::vector<TrackedMenuItem> items = Menu(kOutputButton, u"Digital Output (" + std::u16string(kSimCardName) + u")");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].flags & MF_CHECKED);
    EXPECT_EQ(Target(), EndpointId(cardaudio::kDigitalOutput));
    EXPECT_TRUE(Monitored(cardaudio::kLineIn, cardaudio::kDigitalOutput));
    EXPECT_FALSE(Monitored(cardaudio::kLineIn, cardaudio::kSpeakers));
    EXPECT_TRUE(Control(33008)->checked);
}

// One input left shows on the middle strip, two on the outer ones; one that comes back goes to the end.
TEST_F(MixerEndpointScreenTest, TheStripsFollowInputsThatComeAndGo)
{
    ASSERT_NE(Open280(), nullptr);
    CoreAudioSim_SetEndpointState(cardaudio::kLineIn, DEVICE_STATE_DISABLED);
    Pump();
    EXPECT_EQ(Shown3(), (std::vector<std::u16string>{u"Microphone", u"", u"Digital Input"}));
    EXPECT_NE(Picture().find(u"Spr_RecAdvBG02.bmp"), std::u16string::npos);
    CoreAudioSim_SetEndpointState(cardaudio::kDigitalInput, DEVICE_STATE_NOTPRESENT);
    Pump();
    EXPECT_EQ(Shown3(), (std::vector<std::u16string>{u"", u"Microphone", u""}));
    EXPECT_NE(Picture().find(u"Spr_RecAdvBG01.bmp"), std::u16string::npos);
    CoreAudioSim_SetEndpointState(cardaudio::kLineIn, DEVICE_STATE_ACTIVE);
    CoreAudioSim_SetEndpointState(cardaudio::kDigitalInput, DEVICE_STATE_UNPLUGGED);
    Pump();
    EXPECT_EQ(Shown3(), (std::vector<std::u16string>{u"Microphone", u"Line In", u"Digital Input"}));
    EXPECT_FALSE(Enabled(33020));
}

// A renamed input's new description reaches its strip's label.
TEST_F(MixerEndpointScreenTest, ARenamedInputsLabelFollows)
{
    ASSERT_NE(Open280(), nullptr);
    CoreAudioSim_SetEndpointDescription(cardaudio::kMicrophone, u"Headset Mic");
    Pump();
    EXPECT_EQ(Shown3(), (std::vector<std::u16string>{u"Line In", u"Headset Mic", u"Digital Input"}));
}

// Forty state changes in one burst: the strips end with the inputs core audio lists.
TEST_F(MixerEndpointScreenTest, ABurstOfStateChangesLeavesTheStripsAsCoreAudioHasThem)
{
    ASSERT_NE(Open280(), nullptr);
    const cardaudio::EndpointIndex inputs[] = {cardaudio::kLineIn, cardaudio::kMicrophone, cardaudio::kDigitalInput};
    for (int i = 0; i < 40; ++i) CoreAudioSim_SetEndpointState(inputs[i % 3], i % 2 ? DEVICE_STATE_ACTIVE : DEVICE_STATE_DISABLED);
    Pump();
    // The last change of each: Line In (39) and Microphone (37) active, Digital Input (38) disabled.
    std::vector<std::u16string> shown = Shown3();
    shown.erase(std::remove(shown.begin(), shown.end(), u""), shown.end());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"Line In", u"Microphone"}));
}

// The console closed while a burst of changes is still being delivered: the screen's watch is gone before
// its data, and the messages already posted find no window; opened again, it shows the inputs as they are.
TEST_F(MixerEndpointScreenTest, ClosingMidBurstLeavesNothingInUse)
{
    ASSERT_NE(Open280(), nullptr);
    const cardaudio::EndpointIndex inputs[] = {cardaudio::kLineIn, cardaudio::kMicrophone, cardaudio::kDigitalInput};
    for (int i = 0; i < 40; ++i) {
        CoreAudioSim_SetEndpointState(inputs[i % 3], i % 2 ? DEVICE_STATE_ACTIVE : DEVICE_STATE_DISABLED);
        if (i == 20) CloseConsole();
    }
    CoreAudioSim_Flush();
    driver_.Pump();
    CreateConsole();
    screen_ = GoTo(280, 33000);
    ASSERT_NE(screen_, nullptr);
    EXPECT_EQ(Shown3(), (std::vector<std::u16string>{u"Line In", u"", u"Microphone"}));
}

// Five inputs: the first three on the strips, the other two spares offered by each strip's source button;
// the second spare on strip 0 trades places with it.
TEST_F(MixerEndpointScreenTest, FiveInputsWithTwoSpares)
{
    CoreAudioSim_AddCaptureEndpoint(u"Aux In 1", true, nullptr);
    CoreAudioSim_AddCaptureEndpoint(u"Aux In 2", true, nullptr);
    ASSERT_NE(Open280(), nullptr);
    EXPECT_EQ(Shown3(), (std::vector<std::u16string>{u"Line In", u"Microphone", u"Digital Input"}));
    for (const Strip& s : kStrips) EXPECT_TRUE(Shown(s.source)) << s.source;
    EXPECT_EQ(Texts(Menu(33002, u"Aux In 2")), (std::vector<std::u16string>{u"Aux In 1", u"Aux In 2"}));
    EXPECT_EQ(Shown3(), (std::vector<std::u16string>{u"Aux In 2", u"Microphone", u"Digital Input"}));
    EXPECT_EQ(Texts(Menu(33002, u"")), (std::vector<std::u16string>{u"Aux In 1", u"Line In"}));
}

// An input without a level or mute of its own in the topology: its strip is the endpoint's volume, set as a
// scalar; the screen's own change comes back as no notification, another program's does.
TEST_F(MixerEndpointScreenTest, AnInputWithoutPartsIsItsEndpointVolume)
{
    const cardaudio::EndpointIndex direct = CoreAudioSim_AddCaptureEndpoint(u"Direct In", false, nullptr);
    CoreAudioSim_SetEndpointState(cardaudio::kLineIn, DEVICE_STATE_DISABLED);
    ASSERT_NE(Open280(), nullptr);
    ASSERT_EQ(Shown3(), (std::vector<std::u16string>{u"Microphone", u"Digital Input", u"Direct In"}));
    ASSERT_TRUE(driver_.DragSlider(screen_, 33018, 50));
    Pump();
    cardaudio::EndpointInfo info;
    ASSERT_TRUE(cardaudio::CardAudio::Get().Endpoint(direct, &info));
    const cardaudio::ControlState volume = Card(info.Volume);
    EXPECT_NEAR(cardaudio::DbToScalar(volume, cardaudio::CardAudio::Get().MasterDb(direct)), 0.5f, 1e-6);
    EXPECT_EQ(Control(33018)->secondaryText, u"50%");
    EXPECT_EQ(g_volumeNotes, 0);
    ASSERT_EQ(CoreAudioSim_SetVolumeElsewhere(direct, 0.25f, kElsewhere.Context), S_OK);
    Pump();
    EXPECT_GT(g_volumeNotes, 0);
    EXPECT_EQ(Control(33018)->position, 25);
}

// Without an active output the output controls are out of reach, the target is named by string 104 and
// no input can be monitored. (The window starts afresh when an output goes, so the screen is opened anew.)
TEST_F(MixerEndpointScreenTest, WithoutAnActiveOutputNothingCanBeMonitored)
{
    ASSERT_NE(Open280(), nullptr);
    ASSERT_TRUE(Enabled(kOutputButton));
    CoreAudioSim_SetEndpointState(cardaudio::kDigitalOutput, DEVICE_STATE_UNPLUGGED);
    CoreAudioSim_SetEndpointState(cardaudio::kSpeakers, DEVICE_STATE_UNPLUGGED);
    Pump();
    screen_ = GoTo(280, 33000);
    ASSERT_NE(screen_, nullptr);
    EXPECT_FALSE(Enabled(kOutputLabel));
    EXPECT_FALSE(Enabled(kOutputButton));
    EXPECT_EQ(Control(kOutputButton)->text, u"S104");
    for (const Strip& s : kStrips) EXPECT_FALSE(Enabled(s.monitor)) << s.monitor;
}

// Another card's capture endpoint never takes a strip, found at the start or added later.
TEST_F(MixerEndpointScreenTest, AnotherCardsInputNeverEnters)
{
    CoreAudioSim_AddCaptureEndpoint(u"Other Card In", true, kOtherCardInstanceId);
    ASSERT_NE(Open280(), nullptr);
    CoreAudioSim_AddCaptureEndpoint(u"Other Card Mic", true, kOtherCardInstanceId);
    Pump();
    EXPECT_EQ(Shown3(), (std::vector<std::u16string>{u"Line In", u"Microphone", u"Digital Input"}));
    for (const Strip& s : kStrips) EXPECT_FALSE(Shown(s.source)) << s.source;
}

// The mixer the host opens: the topology mixer over the card's speaker mix, this screen without one.
TEST_F(MixerEndpointScreenTest, TheMixerOfASpeakerTopologyWithoutAMixIsThisScreen)
{
    StartServer();
    for (bool mix : {true, false}) {
        if (!mix) {
            CloseConsole();
            CoreAudioSim_BypassSpeakerMix();
            CreateConsole();
        } else {
            Open(true);
        }
        ASSERT_EQ(mode_->Command(KVMODECMD_OPENMIXER, nullptr, 0), S_OK);
        Pump();
        EXPECT_EQ(driver_.FindControlOwner(window_, 30030) != nullptr, mix) << mix;
        EXPECT_EQ(driver_.FindControlOwner(window_, 33000) != nullptr, !mix) << mix;
    }
}

// The window's own watch over capture endpoints: another card's digital input arriving changes nothing,
// one of the card's own sends it home.
TEST_F(MixerEndpointScreenTest, AnotherCardsInputLeavesTheWindowWhereItIs)
{
    ASSERT_NE(OpenMixer(295, 30009), nullptr);
    CoreAudioSim_AddCaptureEndpoint(u"Other Card In", true, kOtherCardInstanceId);
    Pump();
    EXPECT_EQ(driver_.FindControlOwner(window_, 30009), screen_);
    EXPECT_EQ(Home(), nullptr);
    CoreAudioSim_AddCaptureEndpoint(u"Aux In", true, nullptr);
    Pump();
    EXPECT_NE(Home(), nullptr);
    EXPECT_NE(driver_.FindControlOwner(window_, 30009), screen_);
}

}  // namespace
