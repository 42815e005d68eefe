// The Leisure mixer of the classic model on the simulated card's winmm mixer: which lines the faders show, a
// fader's level and mute reaching the mixer, the recording input chosen, and faders 5 and 6 kept.
#include "console/framework/reg_api.h"
#include "console/leisure/mixer_classic_screen.h"
#include "console/leisure/tests/heard_card.h"
#include "console/leisure/tests/leisure_screen_fixture.h"
#include "console/leisure/tests/mixer_screen_fixture.h"
#include "platform/win32/user32/menu.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/winmm/mmsystem.h"

namespace {

using namespace leisure_test;

constexpr UINT kFaderNames[] = {30001, 30002, 30003, 30004, 30032, 30033};
constexpr char16_t kConsoleMixerKey[] = u"SOFTWARE\\Tavrin Tech\\Tavrin Leisure Mode Console\\Mixer";

class MixerClassicScreenTest : public ScreenUnderTest {
protected:
    // The classic console on the mixer; before runs once the console is home.
    HWND OpenScreen(const std::function<void()>& before = nullptr)
    {
        StartServer();
        if (HasFatalFailure()) return nullptr;
        Open();
        if (HasFatalFailure()) return nullptr;
        if (before) before();
        screen_ = GoTo(35, 30005);
        return screen_;
    }
    std::vector<std::u16string> FaderNames()
    {
        std::vector<std::u16string> names;
        for (UINT id : kFaderNames) names.push_back(Control(id).text);
        return names;
    }
    // The recording fader's source menu picks the input named (nothing when it is the one shown).
    void ChooseRecordingInput(const std::u16string& input)
    {
        if (Control(30034).text == input) return;
        driver_.PickMenuItem(input);
        Click(30041);
        ASSERT_EQ(Control(30034).text, input);
    }
    // Home and back: the screen reads the mixer afresh.
    void Reopen()
    {
        screen_ = GoTo(1, 30000);
        ASSERT_NE(screen_, nullptr);
        screen_ = GoTo(35, 30005);
        ASSERT_NE(screen_, nullptr);
    }
};

// The card's six playback lines: the classes' order first (wave, line, synthesizer, CD), then the rest in
// the mixer's order; no line is left to choose.
TEST_F(MixerClassicScreenTest, TheFadersShowTheLinesInTheClassOrder)
{
    ASSERT_NE(OpenScreen(), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Leisure\\LeiMixer");
    EXPECT_EQ(FaderNames(), (std::vector<std::u16string>{u"Wave", u"Line In", u"MIDI", u"CD", u"Microphone", u"SPDIF In"}));
    EXPECT_FALSE(Shown(30019));
    EXPECT_FALSE(Shown(30020));
    EXPECT_EQ(Control(30030).text, u"S27");
    EXPECT_EQ(Control(30000).text, u"S85");
}

// "MixerF1" names "CD", which no line is called in the mixer's registry: the first line of the CD class.
TEST_F(MixerClassicScreenTest, ADefaultOfCdWithoutThatNameTakesTheFirstCdLine)
{
    ASSERT_NE(OpenScreen([] {
                  HKEY key = nullptr;
                  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSimCardMixerKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
                  RegDeleteValueW(key, u"CD");
                  RegCloseKey(key);
                  ASSERT_TRUE(CRegApi(HKEY_LOCAL_MACHINE).SetString(kConsoleMixerKey, u"MixerF1", u"CD"));
                  ASSERT_TRUE(CRegApi(HKEY_LOCAL_MACHINE).SetString(kConsoleMixerKey, u"MixerF2", u"Microphone"));
              }),
              nullptr);
    EXPECT_EQ(FaderNames(), (std::vector<std::u16string>{u"CD", u"Microphone", u"Wave", u"MIDI", u"Line In", u"SPDIF In"}));
}

// The wave fader at half its range: the mixer holds half (read again on the next visit); its mute too.
TEST_F(MixerClassicScreenTest, AFadersLevelAndMuteReachTheMixer)
{
    ASSERT_NE(OpenScreen(), nullptr);
    ASSERT_EQ(Control(30001).text, u"Wave");
    const int minimum = Control(30005).minimum;
    const int maximum = Control(30005).maximum;
    ASSERT_GT(maximum, minimum);
    ASSERT_TRUE(driver_.DragSlider(screen_, 30005, maximum / 2));
    Pump();
    // The percentage with the line's level as the card reports it.
    EXPECT_EQ(Control(30005).valueText, u"50% (-6.0S16)");
    const bool muted = Control(30012).checked;
    Click(30012);
    Reopen();
    EXPECT_NEAR(Control(30005).position, maximum / 2, maximum / 100);
    EXPECT_EQ(Control(30012).checked, !muted);
}

// The recording fader's source button lists the other inputs; the chosen one is the mixer's selection.
TEST_F(MixerClassicScreenTest, TheRecordingInputChosenIsTheMixersSelection)
{
    ASSERT_NE(OpenScreen(), nullptr);
    const std::u16string before = Control(30034).text;
    TakeTrackedMenus();
    driver_.DismissMenu();
    Click(30041);
    std::vector<TrackedMenuRecord> menus = TakeTrackedMenus();
    ASSERT_EQ(menus.size(), 1u);
    std::u16string other;
    UINT_PTR command = 0;
    for (const TrackedMenuItem& item : menus[0].items) {
        EXPECT_NE(item.text, before);
        if (other.empty()) {
            other = item.text;
            command = item.id;
        }
    }
    ASSERT_FALSE(other.empty());
    driver_.PickMenuItem(static_cast<UINT>(command));
    Click(30041);
    EXPECT_EQ(Control(30034).text, other);
    Reopen();
    EXPECT_EQ(Control(30034).text, other);
}

// Another winmm client's changes reach the screen as the main window's notices: the wave line's volume and
// mute move fader 1, and the recording input it chooses (here by unmuting that input's selector line) is
// the one the recording fader shows.
TEST_F(MixerClassicScreenTest, AnotherClientsChangesReachTheFaders)
{
    ASSERT_NE(OpenScreen(), nullptr);
    ASSERT_EQ(Control(30001).text, u"Wave");
    HMIXER mixer = nullptr;
    ASSERT_EQ(mixerOpen(&mixer, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    const auto object = reinterpret_cast<HMIXEROBJ>(mixer);
    const auto control = [&](DWORD destination, DWORD source, DWORD type) {
        MIXERLINEW line{};
        line.cbStruct = sizeof line;
        line.dwDestination = destination;
        line.dwSource = source;
        EXPECT_EQ(mixerGetLineInfoW(object, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE), MMSYSERR_NOERROR);
        MIXERCONTROLW found{};
        MIXERLINECONTROLSW request{sizeof request, line.dwLineID, {type}, 1, sizeof found, &found};
        EXPECT_EQ(mixerGetLineControlsW(object, &request, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE), MMSYSERR_NOERROR);
        return found.dwControlID;
    };
    const auto write = [&](DWORD id, DWORD* values, DWORD channels) {
        MIXERCONTROLDETAILS details{sizeof details, id, channels, {}, sizeof(DWORD), values};
        EXPECT_EQ(mixerSetControlDetails(object, &details, MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
    };
    DWORD half[2] = {32768, 32768};
    write(control(0, 0, MIXERCONTROL_CONTROLTYPE_VOLUME), half, 2);
    const bool muted = Control(30012).checked;
    DWORD mute = muted ? 0 : 1;
    write(control(0, 0, MIXERCONTROL_CONTROLTYPE_MUTE), &mute, 1);
    DWORD unmuted = 0;
    write(control(1, 1, MIXERCONTROL_CONTROLTYPE_MUTE), &unmuted, 1);
    Pump();
    const int maximum = Control(30005).maximum;
    EXPECT_NEAR(Control(30005).position, maximum / 2, maximum / 100);
    EXPECT_EQ(Control(30012).checked, !muted);
    EXPECT_EQ(Control(30034).text, u"Microphone");
    mixerClose(mixer);
}

// Leaving the screen keeps the key names of the lines on faders 5 and 6 for the current user.
TEST_F(MixerClassicScreenTest, LeavingKeepsTheLinesOfFadersFiveAndSix)
{
    ASSERT_NE(OpenScreen(), nullptr);
    ASSERT_EQ(Control(30032).text, u"Microphone");
    screen_ = GoTo(1, 30000);
    WCHAR first[64] = {}, second[64] = {};
    CRegApi(HKEY_CURRENT_USER).QueryString(kConsoleMixerKey, u"Mixer1", u"", first, sizeof first, TRUE);
    CRegApi(HKEY_CURRENT_USER).QueryString(kConsoleMixerKey, u"Mixer2", u"", second, sizeof second, TRUE);
    EXPECT_FALSE(std::u16string(first).empty());
    EXPECT_FALSE(std::u16string(second).empty());
    EXPECT_NE(std::u16string(first), std::u16string(second));
}

// The recording fader's redirection, on an input that can be redirected: on records the console's device
// with "Config" 2, then starts the program with "/RegKey", nothing and "/Config"; off records 0 and starts
// "/UnRegKey", then "/u".
TEST_F(MixerClassicScreenTest, TheRedirectionCheckRecordsTheDeviceAndStartsTheProgram)
{
    withRedirectProgram_ = true;
    ASSERT_NE(OpenScreen(), nullptr);
    ChooseRecordingInput(u"Line In");
    ASSERT_TRUE(Shown(30056));
    ASSERT_FALSE(Control(30056).checked);
    std::vector<LaunchRecord> launches = RecordLaunches([&] { Click(30056); });
    EXPECT_EQ(RedirectParameters(launches), (std::vector<std::u16string>{u"/RegKey", u"", u"/Config"}));
    WCHAR host[260] = {};
    CRegApi(HKEY_CURRENT_USER).QueryString(kRedirectKey, u"HostDevice", u"", host, sizeof host, TRUE);
    EXPECT_EQ(std::u16string(host), kSimCardName);
    EXPECT_EQ(RedirectConfig(), 2u);
    EXPECT_TRUE(Control(30056).checked);

    launches = RecordLaunches([&] { Click(30056); });
    EXPECT_EQ(RedirectParameters(launches), (std::vector<std::u16string>{u"/UnRegKey", u"/u"}));
    EXPECT_EQ(RedirectConfig(), 0u);
    EXPECT_FALSE(Control(30056).checked);
}

// Inputs that are not redirected have no check: the digital input and what the speakers play.
TEST_F(MixerClassicScreenTest, OnlyAnalogueInputsOfferRedirection)
{
    ASSERT_NE(OpenScreen(), nullptr);
    for (auto [input, offered] : {std::pair{u"Digital In", false}, std::pair{u"Microphone", true}, std::pair{u"Stereo Mix", false},
                                  std::pair{u"Line In", true}}) {
        ChooseRecordingInput(input);
        EXPECT_EQ(Shown(30056), offered) << std::string(input, input + 3);
        EXPECT_EQ(Shown(30057), offered);
    }
}

// The recording fader's options list the input's switches, ticked as the card holds them, and a choice
// toggles that switch at the card; an input without switches has no options. A second click on the open
// drop-down only closes it. Another program's change of a switch (notice 977) changes nothing shown.
TEST_F(MixerClassicScreenTest, TheRecordingOptionsSwitchTheInputsBoost)
{
    ASSERT_NE(OpenScreen(), nullptr);
    ChooseRecordingInput(u"Line In");
    EXPECT_FALSE(Shown(30055));
    ChooseRecordingInput(u"Microphone");
    ASSERT_TRUE(Shown(30055));
    const int boost = cardaudio::CardAudio::Get().Named().RecordMicBoost;
    const auto boosted = [&] {
        cardaudio::ControlState state{};
        EXPECT_TRUE(cardaudio::CardAudio::Get().Control(boost, &state));
        return state.On != FALSE;
    };
    ASSERT_FALSE(boosted());
    const auto menu = [&](const std::u16string& pick) {
        SetCursorPos(0, 0);
        if (pick.empty()) driver_.DismissMenu();
        else driver_.PickMenuItem(pick);
        TakeTrackedMenus();
        Click(30055);
        return TakeTrackedMenus();
    };
    std::vector<TrackedMenuRecord> menus = menu(u"Mic Boost");
    ASSERT_EQ(menus.size(), 1u);
    ASSERT_EQ(menus[0].items.size(), 1u);
    EXPECT_EQ(menus[0].items[0].text, u"Mic Boost");
    EXPECT_FALSE(menus[0].items[0].flags & MF_CHECKED);
    EXPECT_TRUE(boosted());

    menus = menu(u"");
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_TRUE(menus[0].items.at(0).flags & MF_CHECKED);
    EXPECT_TRUE(boosted());
    menus = menu(u"Mic Boost");
    EXPECT_FALSE(boosted());

    // Dismissed with the pointer on the button, the drop-down stays open: the next click closes it.
    PointerOn(screen_, 30055);
    driver_.DismissMenu();
    TakeTrackedMenus();
    Click(30055);
    ASSERT_EQ(TakeTrackedMenus().size(), 1u);
    Click(30055);
    EXPECT_TRUE(TakeTrackedMenus().empty());
    EXPECT_FALSE(boosted());

    const std::u16string caption = Control(30037).valueText;
    ASSERT_EQ(cardaudio::CardAudio::Get().SetOn(boost, TRUE, kElsewhere), S_OK);
    Pump();
    EXPECT_EQ(Control(30034).text, u"Microphone");
    EXPECT_EQ(Control(30037).valueText, caption);
    EXPECT_TRUE(Shown(30055));
    menus = menu(u"");
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_TRUE(menus[0].items.at(0).flags & MF_CHECKED);
}

// The main window's device button with the machine's start-up off: the notebook screen switches its
// redirection off first; the mixer then reads "Config" 0, switches off too and clears its check. With the
// start-up on, the notebook screen's "Config" 1 is not the mixer's: it starts nothing more.
TEST_F(MixerClassicScreenTest, TheDeviceButtonSwitchesTheMixersRedirection)
{
    withRedirectProgram_ = true;
    ASSERT_NE(OpenScreen(), nullptr);
    ChooseRecordingInput(u"Line In");
    ASSERT_TRUE(CRegApi(HKEY_CURRENT_USER).SetDword(kRedirectKey, u"StartUp", 1));
    Click(30056);
    ASSERT_EQ(RedirectConfig(), 2u);
    ASSERT_TRUE(Control(30056).checked);

    ASSERT_TRUE(CRegApi(HKEY_LOCAL_MACHINE).SetDword(kRedirectKey, u"StartUp", 0));
    std::vector<LaunchRecord> launches = RecordLaunches([&] {
        ASSERT_TRUE(driver_.Click(window_, 20006));
        Pump();
    });
    EXPECT_EQ(RedirectParameters(launches), (std::vector<std::u16string>{u"/UnRegKey", u"/u", u"/UnRegKey", u"/u"}));
    EXPECT_EQ(RedirectConfig(), 0u);
    EXPECT_FALSE(Control(30056).checked);

    ASSERT_TRUE(CRegApi(HKEY_LOCAL_MACHINE).SetDword(kRedirectKey, u"StartUp", 1));
    launches = RecordLaunches([&] {
        ASSERT_TRUE(driver_.Click(window_, 20006));
        Pump();
    });
    EXPECT_EQ(RedirectParameters(launches), (std::vector<std::u16string>{u"/RegKey", u"", u"/Config"}));
    EXPECT_EQ(RedirectConfig(), 1u);
    EXPECT_FALSE(Control(30056).checked);
}

// A line that changes (the line input's jack unplugged) reaches the screen as the main window's notice
// 976, which changes nothing shown; the next visit shows the line as the mixer then has it.
TEST_F(MixerClassicScreenTest, AChangedLineShowsOnTheNextVisit)
{
    ASSERT_NE(OpenScreen(), nullptr);
    ASSERT_EQ(Control(30002).text, u"Line In");
    ASSERT_TRUE(Enabled(30006));
    CoreAudioSim_SetEndpointState(cardaudio::kLineIn, DEVICE_STATE_UNPLUGGED);
    Pump();
    EXPECT_TRUE(Enabled(30006));
    EXPECT_TRUE(Enabled(30002));
    Reopen();
    EXPECT_EQ(Control(30002).text, u"Line In");
    EXPECT_FALSE(Enabled(30006));
    EXPECT_FALSE(Enabled(30002));
    CoreAudioSim_SetEndpointState(cardaudio::kLineIn, DEVICE_STATE_ACTIVE);
}

// A card with two playback lines more than the six faders: fader 5 and 6 choose among the lines on no fader.
class MixerClassicMoreLinesTest : public MixerClassicScreenTest {
protected:
    void TearDown() override
    {
        MixerClassicScreenTest::TearDown();
        CoreAudioSim_Reset();
    }
    HWND OpenWithMoreLines(const std::function<void()>& before = nullptr)
    {
        return OpenScreen([&] {
            CoreAudioSim_AddPlaybackSources({u"Aux 1", u"Aux 2"}, false);
            if (before) before();
        });
    }
    // The choose-line button's menu picks the line named; the lines it offered, in menu order.
    std::vector<std::u16string> ChooseLine(UINT button, const std::u16string& pick)
    {
        TakeTrackedMenus();
        driver_.PickMenuItem(pick);
        Click(button);
        const std::vector<TrackedMenuRecord> menus = TakeTrackedMenus();
        if (menus.size() != 1) {
            ADD_FAILURE() << menus.size() << " menus from " << button;
            return {};
        }
        std::vector<std::u16string> offered;
        for (const TrackedMenuItem& item : menus[0].items) {
            offered.push_back(item.text);
            EXPECT_EQ(item.id, offered.size()) << "command ids count from 1 in list order";
        }
        return offered;
    }
    std::u16string Chosen(const char16_t* name)
    {
        WCHAR line[64] = {};
        CRegApi(HKEY_CURRENT_USER).QueryString(kConsoleMixerKey, name, u"", line, sizeof line, TRUE);
        return line;
    }
};

// Faders 5 and 6 offer the lines on no fader; a choice swaps the fader's line into the list; the lines chosen
// come back from "Mixer1" and "Mixer2" on the next visit, each fader with its own line's level.
TEST_F(MixerClassicMoreLinesTest, FadersFiveAndSixChooseAmongTheOtherLinesAndKeepThem)
{
    ASSERT_NE(OpenWithMoreLines(), nullptr);
    ASSERT_EQ(FaderNames(), (std::vector<std::u16string>{u"Wave", u"Line In", u"MIDI", u"CD", u"Microphone", u"SPDIF In"}));
    EXPECT_TRUE(Shown(30019));
    EXPECT_TRUE(Shown(30020));
    EXPECT_EQ(ChooseLine(30019, u"Aux 2"), (std::vector<std::u16string>{u"Aux 1", u"Aux 2"}));
    EXPECT_EQ(Control(30032).text, u"Aux 2");
    // Microphone took Aux 2's place in the list.
    EXPECT_EQ(ChooseLine(30020, u"Aux 1"), (std::vector<std::u16string>{u"Aux 1", u"Microphone"}));
    EXPECT_EQ(FaderNames(), (std::vector<std::u16string>{u"Wave", u"Line In", u"MIDI", u"CD", u"Aux 2", u"Aux 1"}));

    // Fader 6 moves Aux 1's volume, not another line's.
    const std::vector<cardaudio::PlaybackSource> added = cardaudio::CardAudio::Get().AddedPlaybackSources();
    ASSERT_EQ(added.size(), 2u);
    ASSERT_TRUE(driver_.DragSlider(screen_, 30036, 0));
    Pump();
    cardaudio::ControlState aux1{}, aux2{};
    ASSERT_TRUE(cardaudio::CardAudio::Get().Control(added[0].Volume, &aux1));
    ASSERT_TRUE(cardaudio::CardAudio::Get().Control(added[1].Volume, &aux2));
    EXPECT_EQ(aux1.Level[0], aux1.MinDb);
    EXPECT_EQ(aux2.Level[0], 0.0f);

    Reopen();
    EXPECT_EQ(FaderNames(), (std::vector<std::u16string>{u"Wave", u"Line In", u"MIDI", u"CD", u"Aux 2", u"Aux 1"}));
    EXPECT_EQ(Control(30036).position, Control(30036).minimum);
    EXPECT_EQ(Chosen(u"Mixer1"), u"Aux 2");
    EXPECT_EQ(Chosen(u"Mixer2"), u"Aux 1");
    EXPECT_EQ(ChooseLine(30020, u"Microphone"), (std::vector<std::u16string>{u"Microphone", u"SPDIF In"}));
    EXPECT_EQ(Control(30033).text, u"Microphone");
}

// "Mixer2" naming a line already on faders 1 to 5, or the first line, leaves fader 6 as assigned; naming a
// line on no fader brings it to fader 6.
TEST_F(MixerClassicMoreLinesTest, Mixer2BringsOnlyALineOnNoOtherFader)
{
    struct Case {
        const char16_t* mixer1;
        const char16_t* mixer2;
        const char16_t* fader5;
        const char16_t* fader6;
    };
    const Case cases[] = {
        {u"Aux 1", u"Aux 1", u"Aux 1", u"SPDIF In"},  // already on fader 5
        {u"", u"Wave", u"Microphone", u"SPDIF In"},    // line 0
        {u"", u"Aux 2", u"Microphone", u"Aux 2"},
    };
    ASSERT_NE(OpenWithMoreLines(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8Lossy(std::u16string(c.mixer1) + u" / " + c.mixer2));
        // Leaving writes the screen's own choices; the next visit reads these.
        screen_ = GoTo(1, 30000);
        ASSERT_TRUE(CRegApi(HKEY_CURRENT_USER).SetString(kConsoleMixerKey, u"Mixer1", c.mixer1));
        ASSERT_TRUE(CRegApi(HKEY_CURRENT_USER).SetString(kConsoleMixerKey, u"Mixer2", c.mixer2));
        screen_ = GoTo(35, 30005);
        ASSERT_NE(screen_, nullptr);
        EXPECT_EQ(Control(30032).text, c.fader5);
        EXPECT_EQ(Control(30033).text, c.fader6);
    }
}

// The Wave fader heard at the card: a tone through the effects driver, the card at the audio service's levels.
using MixerClassicHeardTest = HeardScreenTest<MixerClassicScreenTest>;

// The fader at half moves the tone by the dB the card's wave volume then holds; its mute silences it.
TEST_F(MixerClassicHeardTest, TheWaveFaderAndItsMuteAreHeardAtTheCard)
{
    ASSERT_NE(OpenScreen(), nullptr);
    ASSERT_EQ(Control(30001).text, u"Wave");
    if (Control(30012).checked) Click(30012);
    heard_.ExpectWaveFaderChanges(
        [&] {
            EXPECT_TRUE(driver_.DragSlider(screen_, 30005, Control(30005).maximum / 2));
            Pump();
        },
        [&] { Click(30012); });
}

}  // namespace
