// The Leisure notebook playback screen: on the classic model the redirection program started with its
// switches and the device's state recorded; on the endpoint model Routekit's output monitoring towards
// another device's speakers, chosen by the test dialogue.
#include "console/framework/reg_api.h"
#include "console/leisure/notebook_playback_screen.h"
#include "console/leisure/redirect_settings.h"
#include "console/leisure/tests/heard_card.h"
#include "console/leisure/tests/leisure_screen_fixture.h"
#include "outside/card/card_identity.h"
#include "outside/chanwav/tone_waves.h"
#include "outside/routekit/routekit.h"
#include "platform/win32/user32/message_box.h"

namespace {

using namespace leisure_test;

constexpr UINT kNotebookCheck = 32001;
constexpr UINT kNotebookCheckLabel = 32002;
constexpr UINT kNotebookTestButton = 30089;
constexpr UINT kNotebookDeviceButton = 20006;
constexpr char16_t kNotebookWenTexts[][80] = {
    u"", u"", u"",
    u"A test sound now plays on each other device in turn. Press OK to start.",
    u"Do you hear the test sound from this device's speakers?",
    u"Playback now goes to the device you chose.",
    u"Try the next device?",
    u"No other device to play through was found.",
};

class NotebookPlaybackScreenTest : public ScreenUnderTest {
protected:
    HWND OpenScreen(bool coreAudio = false)
    {
        StartServer();
        if (HasFatalFailure()) return nullptr;
        Open(coreAudio);
        if (HasFatalFailure()) return nullptr;
        screen_ = GoTo(101, kNotebookCheck);
        return screen_;
    }
    // Home and back: the screen reads the state afresh.
    void Reopen()
    {
        screen_ = GoTo(1, 30000);
        screen_ = GoTo(101, kNotebookCheck);
        ASSERT_NE(screen_, nullptr);
    }
};

TEST_F(NotebookPlaybackScreenTest, ItsSkinAndTexts)
{
    ASSERT_NE(OpenScreen(), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Leisure\\LeiNBS");
    EXPECT_EQ(Control(32050).text, u"S157");
    EXPECT_EQ(Control(28106).text, u"S155");
    EXPECT_EQ(Control(kNotebookCheckLabel).text, u"S156");
    EXPECT_EQ(Control(kNotebookTestButton).text, u"S53");
    // The card's redirection reads off: the test waits for it.
    EXPECT_TRUE(Enabled(kNotebookCheck));
    EXPECT_FALSE(Control(kNotebookCheck).checked);
    EXPECT_FALSE(Enabled(kNotebookTestButton));
}

// Switched on: the device and its state 1 recorded first, then the program with "/RegKey", nothing and
// "/Config"; off: "/UnRegKey", then "/u". The label toggles the check as the check does.
TEST_F(NotebookPlaybackScreenTest, TheClassicSwitchRecordsTheDeviceAndStartsTheProgram)
{
    withRedirectProgram_ = true;
    ASSERT_NE(OpenScreen(), nullptr);
    std::vector<LaunchRecord> launches = RecordLaunches([&] { Click(kNotebookCheck); });
    EXPECT_EQ(RedirectParameters(launches), (std::vector<std::u16string>{u"/RegKey", u"", u"/Config"}));
    WCHAR host[260] = {};
    CRegApi(HKEY_CURRENT_USER).QueryString(kRedirectKey, u"HostDevice", u"", host, sizeof host, TRUE);
    EXPECT_EQ(std::u16string(host), kSimCardName);
    EXPECT_EQ(RedirectConfig(), 1u);
    EXPECT_TRUE(Enabled(kNotebookTestButton));

    launches = RecordLaunches([&] { Click(kNotebookCheckLabel); });
    EXPECT_EQ(RedirectParameters(launches), (std::vector<std::u16string>{u"/UnRegKey", u"/u"}));
    EXPECT_FALSE(Control(kNotebookCheck).checked);
    EXPECT_EQ(RedirectConfig(), 0u);
    EXPECT_FALSE(Enabled(kNotebookTestButton));

    // The test is the program's own.
    Click(kNotebookCheck);
    launches = RecordLaunches([&] { Click(kNotebookTestButton); });
    EXPECT_EQ(RedirectParameters(launches), (std::vector<std::u16string>{u"/Test"}));
}

// Without the program nothing redirects: "Config" stays as it was, here and on the mixer's redirection.
TEST_F(NotebookPlaybackScreenTest, AMissingProgramLeavesTheStateAsItWas)
{
    ASSERT_NE(OpenScreen(), nullptr);
    for (DWORD before : {kRedirectConfigAbsent, 0u, 2u}) {
        SCOPED_TRACE(before);
        if (before == kRedirectConfigAbsent) {
            EXPECT_EQ(RedirectConfig(), kRedirectConfigAbsent);
        } else {
            ASSERT_TRUE(WriteRedirectSessionConfig(kSimCardName, before));
        }
        // The starts are tried.
        EXPECT_EQ(RecordLaunches([&] { Click(kNotebookCheck); }).size(), 3u);
        EXPECT_EQ(RedirectConfig(), before == kRedirectConfigAbsent ? 0u : before);
        Click(kNotebookCheck);
    }
}

// The check on the classic model: "StartUp" 0 is off; nonzero is on only with the device's "Config" 1;
// without "StartUp" the card's own state (off) holds.
TEST_F(NotebookPlaybackScreenTest, TheClassicCheckNeedsStartUpAndTheDevicesState)
{
    struct Case {
        DWORD startUp, config;
        bool on;
    };
    const Case cases[] = {{kRedirectStartUpAbsent, 1, false}, {0, 1, false}, {1, 1, true}, {1, kRedirectConfigAbsent, false},
                          {1, 2, false}, {5, 1, true}};
    ASSERT_NE(OpenScreen(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.startUp) + " " + std::to_string(c.config));
        RegDeleteTreeW(HKEY_CURRENT_USER, kRedirectKey);
        if (c.startUp != kRedirectStartUpAbsent) { ASSERT_TRUE(CRegApi(HKEY_CURRENT_USER).SetDword(kRedirectKey, u"StartUp", c.startUp)); }
        if (c.config != kRedirectConfigAbsent) { ASSERT_TRUE(WriteRedirectSessionConfig(kSimCardName, c.config)); }
        Reopen();
        EXPECT_EQ(Control(kNotebookCheck).checked, c.on);
        EXPECT_EQ(Enabled(kNotebookTestButton), c.on);
    }
}

// The card's state cannot be read: the check is disabled and shows off; a feature that does not answer
// (E_NOTIMPL) still lets it be used.
TEST_F(NotebookPlaybackScreenTest, AnUnreadableStateDisablesTheCheck)
{
    ASSERT_NE(OpenScreen(), nullptr);
    for (HRESULT failure : {E_FAIL, E_NOTIMPL}) {
        DcsTest::FailNext(IID_IKVRedirect, 8, failure);
        Reopen();
        EXPECT_EQ(Enabled(kNotebookCheck), failure == E_NOTIMPL);
        EXPECT_FALSE(Control(kNotebookCheck).checked);
    }
}

// The main window's device button hands the machine's start-up state to the screen, which switches
// redirection whether or not it is shown; the mixer, told next, leaves the screen's redirection alone.
TEST_F(NotebookPlaybackScreenTest, TheDeviceButtonSwitchesRedirection)
{
    withRedirectProgram_ = true;
    ASSERT_NE(OpenScreen(), nullptr);
    ASSERT_TRUE(CRegApi(HKEY_LOCAL_MACHINE).SetDword(kRedirectKey, u"StartUp", 1));
    ASSERT_TRUE(CRegApi(HKEY_CURRENT_USER).SetDword(kRedirectKey, u"StartUp", 0));
    std::vector<LaunchRecord> launches = RecordLaunches([&] {
        ASSERT_TRUE(driver_.Click(window_, kNotebookDeviceButton));
        Pump();
    });
    EXPECT_EQ(RedirectParameters(launches), (std::vector<std::u16string>{u"/RegKey", u"", u"/Config"}));
    EXPECT_TRUE(Control(kNotebookCheck).checked);
    EXPECT_TRUE(Enabled(kNotebookTestButton));
    EXPECT_EQ(RedirectConfig(), 1u);

    ASSERT_NE(GoTo(1, 30000), nullptr);
    ASSERT_TRUE(CRegApi(HKEY_LOCAL_MACHINE).SetDword(kRedirectKey, u"StartUp", 0));
    launches = RecordLaunches([&] {
        ASSERT_TRUE(driver_.Click(window_, kNotebookDeviceButton));
        Pump();
    });
    // The mixer, whose state off it is too, switches off again.
    EXPECT_EQ(RedirectParameters(launches), (std::vector<std::u16string>{u"/UnRegKey", u"/u", u"/UnRegKey", u"/u"}));
    EXPECT_EQ(RedirectConfig(), 0u);
}

// Hidden, the screen disables its controls; shown again, it enables all four without reading the state.
TEST_F(NotebookPlaybackScreenTest, HidingDisablesAndShowingEnablesEverything)
{
    ASSERT_NE(OpenScreen(), nullptr);
    Hide();
    for (UINT id : {kNotebookCheck, kNotebookTestButton, 28106u, kNotebookCheckLabel}) EXPECT_FALSE(Enabled(id)) << id;
    ShowAgain();
    for (UINT id : {kNotebookCheck, kNotebookTestButton, 28106u, kNotebookCheckLabel}) EXPECT_TRUE(Enabled(id)) << id;
}

// The endpoint model: the speakers' playback goes to another device's speakers through Routekit.
class NotebookEndpointTest : public NotebookPlaybackScreenTest {
protected:
    void TearDown() override
    {
        CoreAudioSim_Reset();
        NotebookPlaybackScreenTest::TearDown();
    }
    // The endpoint console, with the redirection program's texts beside it, on the screen; other devices'
    // speakers of these names present before the screen opens (their endpoint ids).
    std::vector<std::u16string> OpenWithOtherSpeakers(std::initializer_list<const char16_t*> names)
    {
        withRedirectProgram_ = true;
        std::vector<std::u16string> ids;
        if (!OpenScreen(true)) return ids;
        for (const char16_t* name : names) {
            cardaudio::EndpointInfo info{};
            cardaudio::CardAudio::Get().Endpoint(CoreAudioSim_AddRenderEndpoint(name, kOtherCardInstanceId), &info);
            ids.push_back(info.Id);
        }
        CoreAudioSim_Flush();
        Reopen();
        return ids;
    }
    bool Monitored(const std::u16string& target, const std::u16string& source = SpeakersId())
    {
        int on = 7;
        EXPECT_EQ(KVGetGlobalMonitorAudioOutputEndpointStatus(source.c_str(), target.c_str(), &on), KV_ROUTE_OK);
        return on == 1;
    }
    std::u16string RenderEp()
    {
        WCHAR target[260] = {};
        ReadRedirectRenderEp(target, 260);
        return target;
    }
    // The test run with these answers; the texts of the boxes it showed, by their number in KVWEN.crl.
    std::vector<UINT> RunTest(std::initializer_list<int> answers)
    {
        TakeMessageBoxRecords();
        for (int answer : answers) driver_.AnswerNextMessageBox(answer);
        Click(kNotebookTestButton);
        std::vector<UINT> shown;
        for (const MessageBoxRecord& box : TakeMessageBoxRecords()) {
            EXPECT_EQ(box.caption, u"S1");
            UINT text = 0;
            for (UINT id = 3; id <= 7; ++id)
                if (box.text == kNotebookWenTexts[id]) text = id;
            shown.push_back(text);
        }
        return shown;
    }
};

TEST_F(NotebookEndpointTest, TheSwitchMonitorsTheSpeakersToTheOtherDevice)
{
    const std::vector<std::u16string> others = OpenWithOtherSpeakers({u"Notebook Speakers"});
    ASSERT_EQ(others.size(), 1u);
    const std::u16string& other = others[0];
    EXPECT_FALSE(Control(kNotebookCheck).checked);
    const std::vector<LaunchRecord> launches = RecordLaunches([&] { Click(kNotebookCheck); });
    EXPECT_TRUE(launches.empty()) << "the console redirects on its own";
    EXPECT_TRUE(Monitored(other));
    Reopen();
    EXPECT_TRUE(Control(kNotebookCheck).checked);
    Click(kNotebookCheck);
    EXPECT_FALSE(Monitored(other));
}

// No other device: switching on starts nothing, and the test finds no candidate (text 7).
TEST_F(NotebookEndpointTest, WithoutAnotherDeviceNothingIsStarted)
{
    ASSERT_TRUE(OpenWithOtherSpeakers({}).empty());
    ASSERT_NE(screen_, nullptr);
    Click(kNotebookCheck);
    // Routekit keeps no monitoring at all.
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tavrin Tech\\Routekit\\OutputMonitor", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RunTest({IDOK}), std::vector<UINT>{7});
    EXPECT_EQ(RenderEp(), u"");
}

// Answers (OK; No, Yes; Yes): the second candidate is chosen and redirection moves to it.
TEST_F(NotebookEndpointTest, TheTestChoosesTheDeviceHeard)
{
    const std::vector<std::u16string> others = OpenWithOtherSpeakers({u"Notebook Speakers", u"Dock Speakers"});
    ASSERT_EQ(others.size(), 2u);
    const std::u16string &first = others[0], &second = others[1];
    Click(kNotebookCheck);
    ASSERT_TRUE(Monitored(first)) << "the first candidate until one is chosen";
    EXPECT_EQ(RunTest({IDOK, IDNO, IDYES, IDYES}), (std::vector<UINT>{3, 4, 6, 4, 5}));
    EXPECT_EQ(RenderEp(), second);
    EXPECT_FALSE(Monitored(first));
    EXPECT_TRUE(Monitored(second));
}

// No for the last candidate ends the test at once (text 7, no 6); Cancel at the start asks nothing more.
TEST_F(NotebookEndpointTest, NoForTheLastCandidateEndsTheTest)
{
    ASSERT_EQ(OpenWithOtherSpeakers({u"Notebook Speakers"}).size(), 1u);
    Click(kNotebookCheck);
    EXPECT_EQ(RunTest({IDOK, IDNO}), (std::vector<UINT>{3, 4, 7}));
    EXPECT_EQ(RunTest({IDCANCEL}), std::vector<UINT>{3});
    EXPECT_EQ(RenderEp(), u"");
}

// Chosen while the check is off (the screen hidden and shown again enables the test button): the target is
// kept, redirection stays off and the test button goes off with it.
TEST_F(NotebookEndpointTest, ChoosingWhileOffKeepsRedirectionOff)
{
    const std::vector<std::u16string> others = OpenWithOtherSpeakers({u"Notebook Speakers"});
    ASSERT_EQ(others.size(), 1u);
    const std::u16string& other = others[0];
    Hide();
    ShowAgain();
    ASSERT_TRUE(Enabled(kNotebookTestButton));
    EXPECT_EQ(RunTest({IDOK, IDYES}), (std::vector<UINT>{3, 4, 5}));
    EXPECT_EQ(RenderEp(), other);
    EXPECT_FALSE(Monitored(other));
    EXPECT_FALSE(Enabled(kNotebookTestButton));
}

// A card whose first output is a line output: the server offers no speaker endpoint, so the source is the
// card's render endpoint whose jack-detection knob is set; none set, or only another device's: no source,
// nothing is monitored and the test finds no candidate.
TEST_F(NotebookEndpointTest, WithoutSpeakersTheCardsEndpointWithTheKnobIsTheSource)
{
    dcs::SetCardSourceForTests([] {
        dcs::CardDescription card = dcs::SimulatedCard();
        card.Endpoints[0].Type = KSNODETYPE_LINE_CONNECTOR;
        return std::vector<dcs::CardDescription>{card};
    });
    const std::vector<std::u16string> others = OpenWithOtherSpeakers({u"Notebook Speakers"});
    ASSERT_EQ(others.size(), 1u);
    const std::u16string& other = others[0];
    const auto otherIndex = static_cast<cardaudio::EndpointIndex>(cardaudio::CardAudio::Get().FindEndpoint(other));
    cardaudio::EndpointInfo headphones{};
    ASSERT_TRUE(cardaudio::CardAudio::Get().Endpoint(cardaudio::kHeadphones, &headphones));
    struct Case {
        std::vector<cardaudio::EndpointIndex> knobs;
        std::u16string source;  // empty: none
    };
    const Case cases[] = {
        {{}, u""},
        {{otherIndex}, u""},
        {{cardaudio::kHeadphones}, headphones.Id},
        {{cardaudio::kHeadphones, cardaudio::kSpeakers}, SpeakersId()},  // the first in the list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knobs.size());
        for (cardaudio::EndpointIndex e : {cardaudio::kSpeakers, cardaudio::kHeadphones, otherIndex}) CoreAudioSim_SetEndpointJackKnob(e, FALSE);
        for (cardaudio::EndpointIndex e : c.knobs) CoreAudioSim_SetEndpointJackKnob(e, TRUE);
        RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Tavrin Tech\\Routekit");
        Reopen();
        ASSERT_FALSE(Control(kNotebookCheck).checked);
        Click(kNotebookCheck);
        if (c.source.empty()) {
            HKEY key = nullptr;
            EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tavrin Tech\\Routekit\\OutputMonitor", 0, KEY_READ, &key), ERROR_SUCCESS);
            EXPECT_EQ(RunTest({IDOK}), std::vector<UINT>{7});
        } else {
            EXPECT_TRUE(Monitored(other, c.source));
            EXPECT_FALSE(Monitored(other, c.source == SpeakersId() ? headphones.Id : SpeakersId()));
        }
        Click(kNotebookCheck);
    }
}

// Another card present with its driver and sink: the other speakers are that card's, and the waves of the
// launcher's folder are there to play.
class NotebookHeardTest : public HeardScreenTest<NotebookEndpointTest> {
protected:
    void SetUp() override
    {
        HeardScreenTest::SetUp();
        other_.Start();
        installExtra_ = {"--program", "Startdesk.exe", STARTDESK_PATH};
    }
    // The console goes with a wave maybe still playing at the other card, whose stop waits for that card.
    void TearDown() override
    {
        other_.Stepping([&] { HeardScreenTest::TearDown(); });
        other_.Stop();
    }

    HeardCard other_{HeardCard::SecondCard{}};
};

// The test answered OK, then Yes: the device's id is kept and redirection goes there, and the test wave
// sounded at that card's sink, on both front channels at the wave's level; nothing reached this card's.
TEST_F(NotebookHeardTest, TheTestWaveIsHeardAtTheOtherCard)
{
    const std::vector<std::u16string> others = OpenWithOtherSpeakers({u"Other Speakers"});
    ASSERT_EQ(others.size(), 1u);
    Click(kNotebookCheck);
    std::vector<UINT> shown;
    other_.Stepping([&] { shown = RunTest({IDOK, IDYES}); });
    EXPECT_EQ(shown, (std::vector<UINT>{3, 4, 5}));
    EXPECT_EQ(RenderEp(), others[0]);
    EXPECT_TRUE(Monitored(others[0]));

    // The other card runs only when something plays there.
    ASSERT_NE(other_.Image().Filter()->OutputStream(), nullptr) << "nothing plays at the other card";
    other_.Streams().RunPeriods(other_.Periods(1800));
    const std::optional<size_t> onset = other_.SoundFrom(0);
    ASSERT_TRUE(onset.has_value()) << "nothing heard at the other card";
    EXPECT_LT(*onset, static_cast<size_t>(4800)) << "the wave starts as the question is asked";
    for (ULONG channel : {0u, 1u})
        EXPECT_NEAR(other_.LevelDb(channel, *onset + 9600, *onset + 72000), chanwav::kToneRmsDb, 0.5) << channel;
    EXPECT_FALSE(heard_.Streams().Sink() && heard_.SoundFrom(0)) << "the wave reached this card";
    // The wave plays out before the screen goes.
    other_.Streams().RunPeriods(other_.Periods(1000));
}

}  // namespace
