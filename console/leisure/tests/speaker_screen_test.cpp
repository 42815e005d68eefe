// The Leisure speaker page on the simulated card: the configuration menu and what it writes, the pictures
// of a layout and of missing speakers, the voice and noise tests with the effects off meanwhile, the bass
// button's rules, the list switched off, the digital output's switch, the jacks' detection and the
// certified console.
#include <optional>

#include "console/framework/console_mgr_base.h"
#include "console/framework/mm_device.h"
#include "console/framework/spk_config.h"
#include "console/framework/topology_endpoint.h"
#include "console/leisure/leisure_screens.h"
#include "console/leisure/speaker_endpoint_screen.h"
#include "console/leisure/speaker_screen.h"
#include "console/leisure/tests/heard_card.h"
#include "console/leisure/tests/leisure_screen_fixture.h"
#include "outside/chanwav/chanwav_api.h"
#include "platform/coreaudio/devicetopology.h"
#include "platform/ks/ks_guids.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/shell.h"
#include "platform/win32/user32/menu.h"

namespace {

using namespace leisure_test;

constexpr UINT kConfigButton = 38001;
constexpr UINT kVoiceTest = 38013;
constexpr UINT kNoiseTest = 38014;
// Picture controls by index 0 to 10.
constexpr UINT kPictureIds[] = {38029, 38030, 38022, 38023, 38021, 38024, 38028, 38025, 38031, 38026, 38027};

// The helpers find controls through screen_, which OpenPage fills. A test that leaves the page and
// comes back must store the result of GoTo in screen_ again before it uses them.
class SpeakerScreenTest : public LeisureScreenTest {
protected:
    // The console on the card with this speaker configuration (and these modes), the page open.
    HWND OpenPage(int layout = 0, size_t modes = 3, const std::function<void()>& beforePage = nullptr)
    {
        // The order matters: the card has its modes and configuration before the console opens, so
        // the page's first reading finds them. beforePage runs with the console open but the page
        // not yet made, so a failure queued or a registry value written there is met by the page
        // as it opens.
        installExtra_.insert(installExtra_.end(), {"--program", "Startdesk.exe", STARTDESK_PATH});
        StartServer(modes);
        SetSpeakerConfig(layout);
        Open(true);
        // An ASSERT inside Open leaves Open alone, so the failure has to be asked for here. The
        // null returned then stops the test at its own ASSERT_NE.
        if (HasFatalFailure()) return nullptr;
        if (beforePage) beforePage();
        screen_ = GoTo(200, kVoiceTest);
        return screen_;
    }
    std::set<UINT> ShownPictures()
    {
        // Holds control ids, not picture indexes. Shown goes through Window, so a picture the page
        // lacks also fails the test instead of merely being absent from the set.
        std::set<UINT> shown;
        for (UINT index = 0; index < std::size(kPictureIds); ++index)
            if (Shown(kPictureIds[index])) shown.insert(kPictureIds[index]);
        return shown;
    }
    // The page's control of that id; a missing one fails the test rather than the run.
    const SkinControlData& Control(UINT id)
    {
        // Static because a reference to it is returned. Its fields are zero, so a missing control
        // reads as hidden and disabled.
        static const SkinControlData kMissing{};
        const SkinControlData* control = driver_.Control(screen_, id);
        if (!control) ADD_FAILURE() << "no control " << id;
        return control ? *control : kMissing;
    }
    const SkinWindowData& Window(UINT id)
    {
        static const SkinWindowData kMissing{};
        const SkinWindowData* control = driver_.WindowControl(screen_, id);
        if (!control) ADD_FAILURE() << "no picture " << id;
        return control ? *control : kMissing;
    }
    // Frame 1 is a lit picture and 0 one at rest. Missing speakers have other frames, 2 and 4 in
    // the test below.
    LPARAM Frame(UINT id) { return Window(id).frame; }
    bool Enabled(UINT id) { return Window(id).enabled; }
    // Pictures are asked through their window, the other controls through their state bits. The
    // two kinds of helper are therefore not interchangeable for an id.
    bool Shown(UINT id) { return IsWindowVisible(Window(id).window) != FALSE; }
    bool ControlShown(UINT id) { return (Control(id).state & ZON_STATE_VISIBLE) != 0; }
    bool ControlEnabled(UINT id) { return (Control(id).state & ZON_STATE_ENABLED) != 0; }
    // Posts the end of a tone by hand, so a test can step through a sequence without waiting for
    // the card to play it. Pump then lets the page handle the message before anything is checked.
    void WaveDone()
    {
        PostMessageW(screen_, WM_TESTTONE_DONE, 0, 0);
        Pump();
    }

    HWND screen_ = nullptr;
};

// Starts on stereo and picks 5.1 from the menu, checking the card's mask, the button's text and
// the pictures after the choice.
TEST_F(SpeakerScreenTest, TheMenusFiveOneItemSetsTheCardAndShowsItsSpeakers)
{
    ASSERT_NE(OpenPage(0), nullptr);
    EXPECT_EQ(Control(33050).text, u"S109");
    EXPECT_EQ(Control(38000).text, u"S218");
    EXPECT_EQ(Control(kVoiceTest).text, u"S55");
    EXPECT_EQ(Control(kNoiseTest).text, u"S56");
    EXPECT_EQ(Control(38034).text, u"S162");
    EXPECT_EQ(Control(kConfigButton).text, u"S213");
    EXPECT_EQ(ShownPictures(), (std::set<UINT>{38022, 38023}));
    EXPECT_TRUE(ControlShown(38020));

    // Every configuration of the card by its name; 5.1 and 5.1 with side speakers share theirs.
    const std::vector<TrackedMenuItem> menu = ConfigMenu(screen_, 0);
    std::vector<std::u16string> names;
    // Two items carry the text S215, so the text cannot tell them apart. Their command ids are
    // kept, and each is tried below until the card's mask says which one is 0x3F.
    std::vector<UINT> fiveOne;
    for (const TrackedMenuItem& item : menu) {
        names.push_back(item.text);
        if (item.text == u"S215") fiveOne.push_back(static_cast<UINT>(item.id));
    }
    std::sort(names.begin(), names.end());
    // Nine items for layouts 0 to 9, since layout 6 has no name. Strings 214, 215 and 216 each
    // serve two layouts. The names are sorted first, so the menu's own order is not part of the
    // check.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"S130", u"S213", u"S214", u"S214", u"S215", u"S215", u"S216", u"S216",
                                                  u"S217"}));
    ASSERT_EQ(fiveOne.size(), 2u);
    UINT chosen = 0;
    for (UINT command : fiveOne) {
        ConfigMenu(screen_, command);
        if (CardMask() == 0x3F) chosen = command;
    }
    ASSERT_NE(chosen, 0u);
    // The loop tries both items, so it may have ended on the other 5.1. The wanted one is chosen
    // again to leave the card on 0x3F.
    ConfigMenu(screen_, chosen);
    EXPECT_EQ(CardMask(), 0x3Fu);
    EXPECT_EQ(Control(kConfigButton).text, u"S215");
    EXPECT_EQ(ShownPictures(), (std::set<UINT>{38022, 38021, 38023, 38024, 38025, 38031}));

    // The current item again writes nothing.
    const size_t writes = ConfigWrites();
    ConfigMenu(screen_, chosen);
    EXPECT_EQ(ConfigWrites(), writes);
    EXPECT_EQ(CardMask(), 0x3Fu);
}

// The noise test on 5.1 keeps the page for two minutes and a second per channel: home only at 126 s.
TEST_F(SpeakerScreenTest, TheNoiseTestOnFiveOneKeepsThePageForItsIdleTime)
{
    ASSERT_NE(OpenPage(2), nullptr);
    ASSERT_TRUE(driver_.Click(screen_, kNoiseTest));
    Pump();
    g_idles = 0;
    // 5.1 has six channels: 120000 + 6 x 1000 = 126000 ms. The two steps stop at 125900 and
    // 126100, one on each side of that limit.
    driver_.AdvanceClock(std::chrono::milliseconds(125900));
    EXPECT_EQ(g_idles, 0);
    driver_.AdvanceClock(std::chrono::milliseconds(200));
    EXPECT_EQ(g_idles, 1);
}

// Shown again after the host's question, the page is as it was: nothing read, another program's change
// while hidden unseen.
TEST_F(SpeakerScreenTest, ShownAgainThePageReadsNothing)
{
    ASSERT_NE(OpenPage(0), nullptr);
    Hide();
    EXPECT_FALSE(ControlEnabled(kVoiceTest));
    SetSpeakerConfig(2);
    Pump();
    // Counted after the other program's change has been pumped through, so whatever that change
    // caused is not blamed on showing the page again.
    const size_t calls = DcsTest::CallLog().size();
    ShowAgain();
    ASSERT_EQ(driver_.FindControlOwner(window_, kVoiceTest), screen_);
    EXPECT_EQ(DcsTest::CallLog().size(), calls);
    EXPECT_TRUE(ControlEnabled(kVoiceTest));
    // Still the two stereo pictures although the card is on 5.1 by now: the page kept what it had
    // read before it was hidden.
    EXPECT_EQ(ShownPictures(), (std::set<UINT>{38022, 38023}));
    EXPECT_EQ(Control(kConfigButton).text, u"S213");
}

// The front, rear and centre jacks plugged: detection sets 5.1.
TEST_F(SpeakerScreenTest, DetectingFromThePluggedJacksSetsTheirLayout)
{
    ASSERT_NE(OpenPage(0), nullptr);
    ASSERT_TRUE(ControlShown(38036));
    EXPECT_EQ(Control(38036).text, u"S222");
    // Jack 1 is the rear and jack 2 the centre with the subwoofer. The front jack is not touched
    // here, as it already counts as plugged.
    DcsTest::SetJackPlugged(0, 1, true);
    DcsTest::SetJackPlugged(0, 2, true);
    Pump();
    ASSERT_TRUE(driver_.Click(screen_, 38036));
    Pump();
    EXPECT_EQ(CardMask(), 0x3Fu);
    EXPECT_EQ(ShownPictures(), (std::set<UINT>{38022, 38021, 38023, 38024, 38025, 38031}));
    // The rear unplugged: front and centre with subwoofer are best covered by 5.1 still, not stereo.
    DcsTest::SetJackPlugged(0, 1, false);
    // Back to stereo, so that the second detection has to set a layout itself and cannot pass on
    // the 5.1 left by the first.
    SetSpeakerConfig(0);
    Pump();
    ASSERT_TRUE(driver_.Click(screen_, 38036));
    Pump();
    // Only the low four bits are compared: front left, front right, centre and subwoofer. Both 5.1
    // layouts pass, as 0x3F and 0x60F each give 0xF, while stereo would give 0x3.
    EXPECT_EQ(CardMask() & 0xF, 0xFu);
}

// The card is changed without the page's menu, so the page has to follow the card's event. Layout
// 5 leaves the two headphone pictures and hides control 38020; layout 4 shows eight speakers and
// brings the control back.
TEST_F(SpeakerScreenTest, AnotherProgramsConfigurationMovesThePictures)
{
    ASSERT_NE(OpenPage(0), nullptr);
    SetSpeakerConfig(5);
    Pump();
    EXPECT_EQ(ShownPictures(), (std::set<UINT>{38029, 38030}));
    EXPECT_FALSE(ControlShown(38020));
    EXPECT_EQ(Control(kConfigButton).text, u"S130");
    SetSpeakerConfig(4);
    Pump();
    EXPECT_EQ(ShownPictures(), (std::set<UINT>{38022, 38021, 38023, 38024, 38025, 38026, 38027, 38031}));
    EXPECT_TRUE(ControlShown(38020));
}

// Six speakers need six ends of wave. The click lights the first, five WaveDone calls move the
// light on, and the sixth puts out the last picture and gives the reverb back. Until then the
// reverb must stay off between speakers too.
TEST_F(SpeakerScreenTest, TheNoiseTestLightsEachSpeakerInTurnWithTheReverbOffUntilTheLast)
{
    ASSERT_NE(OpenPage(2), nullptr);
    SetReverb(TRUE);
    Pump();
    ASSERT_TRUE(ControlEnabled(kNoiseTest));
    ASSERT_TRUE(driver_.Click(screen_, kNoiseTest));
    Pump();
    EXPECT_EQ(Frame(38022), 1);
    EXPECT_EQ(ReverbOn(), 0u);
    // The same order as picture indexes 2, 4, 3, 7, 5, 8 in BuildPictureSequence: front left,
    // centre, front right, back right, back left, subwoofer.
    for (UINT next : {38021u, 38023u, 38025u, 38024u, 38031u}) {
        WaveDone();
        EXPECT_EQ(Frame(next), 1) << next;
        EXPECT_EQ(ReverbOn(), 0u) << next;
    }
    WaveDone();
    EXPECT_EQ(Frame(38031), 0);
    EXPECT_EQ(ReverbOn(), 1u);
}

TEST_F(SpeakerScreenTest, AStereoPictureSwitchesTheUpmixOffMeanwhileAndAnUpmixOffBeforeStaysOff)
{
    ASSERT_NE(OpenPage(0), nullptr);
    // The second round is the telling one: with the upmix at 0 beforehand, the end of the wave
    // must put back the remembered value and not simply switch the upmix on. The reverb is set on
    // in both rounds.
    for (DWORD before : {1u, 0u}) {
        SCOPED_TRACE(before);
        SetUpmix(before);
        SetReverb(TRUE);
        Pump();
        ASSERT_TRUE(driver_.Click(screen_, 38022));
        Pump();
        EXPECT_EQ(Frame(38022), 1);
        EXPECT_EQ(UpmixOn(), 0u);
        EXPECT_EQ(ReverbOn(), 0u);
        WaveDone();
        EXPECT_EQ(Frame(38022), 0);
        EXPECT_EQ(UpmixOn(), before);
        EXPECT_EQ(ReverbOn(), 1u);
    }
}

// No end of wave is posted here, so the reverb can only come back through the page being left.
TEST_F(SpeakerScreenTest, LeavingThePageMidTestBringsTheReverbBack)
{
    ASSERT_NE(OpenPage(2), nullptr);
    SetReverb(TRUE);
    Pump();
    ASSERT_TRUE(driver_.Click(screen_, kVoiceTest));
    Pump();
    EXPECT_EQ(ReverbOn(), 0u);
    ASSERT_NE(GoTo(1, 30000), nullptr);
    EXPECT_EQ(ReverbOn(), 1u);
}

TEST_F(SpeakerScreenTest, MissingSpeakersShowTheirOwnFramesAndCannotBePlayed)
{
    // The card's layout answer refused once: the endpoint's own physical speakers stand in, without the
    // centre and the subwoofer.
    ASSERT_NE(OpenPage(2, 3, [] {
                  WAVEFORMATEXTENSIBLE format{};
                  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
                  format.Format.nChannels = 4;
                  format.Format.nSamplesPerSec = 48000;
                  format.Format.wBitsPerSample = 16;
                  format.Format.nBlockAlign = 8;
                  format.Format.nAvgBytesPerSec = 48000 * 8;
                  // 0x33 is 0x1 + 0x2 + 0x10 + 0x20: front left and right, back left and right,
                  // one bit for each of the four channels. The bits 0x4 for the centre and 0x8 for
                  // the subwoofer are absent.
                  format.dwChannelMask = 0x33;
                  CoreAudioSim_SetDeviceFormat(SpeakersId().c_str(), &format, 0x33, 0x33);
                  DcsTest::FailNext(IID_KIVASpkConfig2, 8, E_FAIL);
              }),
              nullptr);
    // The centre shows frame 4 and the subwoofer frame 2. Both are disabled, and the centre is
    // still visible: a missing speaker is marked, not hidden. The back left one, present in 0x33,
    // stays enabled.
    EXPECT_EQ(Frame(38021), 4);
    EXPECT_FALSE(Enabled(38021));
    EXPECT_EQ(Frame(38031), 2);
    EXPECT_FALSE(Enabled(38031));
    EXPECT_TRUE(Enabled(38024));
    EXPECT_TRUE(Shown(38021));
}

// The button asks for page 8 on stereo and page 7 on 5.1, the pair that SpeakerLayoutBassScreen
// gives for layouts 0 and 2.
TEST_F(SpeakerScreenTest, OnAOneModeCardTheBassButtonOpensTheLayoutsBassPage)
{
    ASSERT_NE(OpenPage(0, 1), nullptr);
    EXPECT_TRUE(ControlShown(38033));
    EXPECT_TRUE(ControlEnabled(38033));
    EXPECT_EQ(Control(38033).text, u"S223");
    // Emptied just before the click, so that the comparison sees the click's request alone.
    g_requests.clear();
    ASSERT_TRUE(driver_.Click(screen_, 38033));
    Pump();
    EXPECT_EQ(g_requests, std::vector<WPARAM>{8});
    SetSpeakerConfig(2);
    Pump();
    // The first click asked the console for another page, so the speaker page is opened again and
    // its window taken anew.
    screen_ = GoTo(200, kVoiceTest);
    ASSERT_NE(screen_, nullptr);
    g_requests.clear();
    ASSERT_TRUE(driver_.Click(screen_, 38033));
    Pump();
    EXPECT_EQ(g_requests, std::vector<WPARAM>{7});
}

TEST_F(SpeakerScreenTest, BothBassFeaturesRefusingAccessLeaveTheButtonShownButDisabled)
{
    ASSERT_NE(OpenPage(0, 1, [] {
                  // One refusal is queued for each of the two bass interfaces before the page is
                  // made, so the page meets both while it opens.
                  DcsTest::FailNext(IID_IKVBassBoost, 11, E_ACCESSDENIED);
                  DcsTest::FailNext(IID_IKVBassManagement, 8, E_ACCESSDENIED);
              }),
              nullptr);
    EXPECT_TRUE(ControlShown(38033));
    EXPECT_FALSE(ControlEnabled(38033));
}

// A value under HKEY_LOCAL_MACHINE as the installer or another program writes it.
void SetMachineValue(const std::u16string& key, const std::u16string& name, DWORD type, const void* data, DWORD size)
{
    HKEY handle = nullptr;
    // An ASSERT here ends only this helper. The failure is recorded, but the caller runs on unless
    // it looks for it.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(handle, name.c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(handle);
}
void SetMachineText(const std::u16string& key, const std::u16string& name, const std::u16string& text)
{
    // The registry counts bytes and wants the terminator included: "DigitalOut" has 10 characters,
    // so (10 + 1) x 2 = 22 bytes.
    SetMachineValue(key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

// "NoShow" is written before the page is made, because it decides which section the page applies:
// LeiSpkV04 here, LeiSpkV03 in the test where the list is offered.
TEST_F(SpeakerScreenTest, WithTheListSwitchedOffTheNameIsALabelAndTheHeadphoneSwitchIsOffered)
{
    ASSERT_NE(OpenPage(0, 3, [] {
                  const DWORD one = 1;
                  SetMachineValue(kSpeakerSelectionKey, u"NoShow", REG_DWORD, &one, sizeof one);
              }),
              nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Leisure\\LeiSpkV04");
    EXPECT_EQ(Control(38035).text, u"S213");
    // The menu holds the current configuration alone.
    driver_.DismissMenu();
    const std::vector<TrackedMenuRecord> menus = ClickConfigButton(screen_);
    ASSERT_EQ(menus.size(), 1u);
    ASSERT_EQ(menus[0].items.size(), 1u);
    EXPECT_EQ(menus[0].items[0].text, u"S213");
    EXPECT_EQ(Control(38012).text, u"S212");
    EXPECT_TRUE(ControlShown(38011));
    EXPECT_FALSE(Control(38011).checked);
    // The headphone switch sets the card's headphone configuration; the pictures follow its event.
    ASSERT_TRUE(driver_.Click(screen_, 38011));
    Pump();
    // Taken from SpeakerConfigTable, so the test follows the table's headphone entry and repeats
    // no mask of its own.
    EXPECT_EQ(CardMask(), SpeakerConfigTable[kHeadphoneConfig].mask);
    EXPECT_EQ(ShownPictures(), (std::set<UINT>{38029, 38030}));
    EXPECT_TRUE(Control(38011).checked);
}

TEST_F(SpeakerScreenTest, WithTheListOfferedTheHeadphoneSwitchIsHidden)
{
    ASSERT_NE(OpenPage(0), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Leisure\\LeiSpkV03");
    EXPECT_FALSE(ControlShown(38011));
    EXPECT_FALSE(ControlShown(38012));
}

// "NoShow" counts only where core audio is present (the page's test above has it).
TEST(SpeakerSelection, WithoutCoreAudioTheListIsAlwaysOffered)
{
    TempRegistry registry;
    const DWORD one = 1;
    SetMachineValue(kSpeakerSelectionKey, u"NoShow", REG_DWORD, &one, sizeof one);
    CConsoleMgrBase manager(nullptr);
    ASSERT_FALSE(manager.IsCoreAudioPresent());
    // Starts as the opposite of what is expected, so the call has to write it. TRUE means that the
    // list is offered, although the stored "NoShow" is 1.
    BOOL shown = FALSE;
    EXPECT_TRUE(CSpeakerScreen::ReadSpeakerSelectionNoShow(&manager, &shown));
    EXPECT_TRUE(shown);
    // Set back to FALSE for the second call, which has no manager at all and must give the same
    // answer.
    shown = FALSE;
    EXPECT_TRUE(CSpeakerScreen::ReadSpeakerSelectionNoShow(nullptr, &shown));
    EXPECT_TRUE(shown);
}

TEST_F(SpeakerScreenTest, ADigitalOutRoleMakesTheSwitchAndItFollowsOtherClients)
{
    // The card's switch part given the digital output's role.
    ASSERT_NE(OpenPage(0, 3, [] { SetMachineText(kSimCardMixerKey, u"Digital Input Switch", u"DigitalOut"); }), nullptr);
    // A second client of the same switch. It reads what the page really wrote and later changes
    // the switch from outside.
    SpeakerSwitchPart other;
    ASSERT_TRUE(ControlShown(38037));
    EXPECT_TRUE(ControlShown(38038));
    EXPECT_EQ(Control(38038).text, u"S48");
    // The starting position is read and not assumed; every later check is relative to it.
    const BOOL before = other.Get();
    EXPECT_EQ(Control(38037).checked, before != FALSE);
    ASSERT_TRUE(driver_.Click(screen_, 38037));
    Pump();
    EXPECT_EQ(other.Get(), !before);
    // The label toggles the output; the box follows through the part's notification.
    ASSERT_TRUE(driver_.Click(screen_, 38038));
    Pump();
    EXPECT_EQ(other.Get(), before);
    EXPECT_EQ(Control(38037).checked, before != FALSE);
    // Changed by the other client with no click on the page, so the box can only follow through
    // the notification.
    other.Set(!before);
    Pump();
    EXPECT_EQ(Control(38037).checked, before == FALSE);
}

// The counterpart of the test above: the same opening without the role's text hides both the
// switch and its label.
TEST_F(SpeakerScreenTest, WithoutADigitalOutRoleTheSwitchIsHidden)
{
    ASSERT_NE(OpenPage(0), nullptr);
    EXPECT_FALSE(ControlShown(38037));
    EXPECT_FALSE(ControlShown(38038));
}

TEST_F(SpeakerScreenTest, TheCertifiedConsoleIsOfferedOnlyWhenInstalled)
{
    ASSERT_NE(OpenPage(0), nullptr);
    EXPECT_FALSE(ControlShown(38016));
    // The page is left before the program is installed, so that opening it again makes it look for
    // the program anew.
    ASSERT_NE(GoTo(1, 30000), nullptr);

    // The ASSERTs inside leave only the lambda. If one fails, no click is made, and the count of
    // launches below stops the test.
    const std::vector<LaunchRecord> launches = RecordLaunches([&] {
        ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--program", "Certconsole.exe", STARTDESK_PATH}), 0);
        screen_ = GoTo(200, kVoiceTest);
        ASSERT_NE(screen_, nullptr);
        EXPECT_TRUE(ControlShown(38016));
        EXPECT_EQ(Control(38016).secondaryText, u"S54");
        ASSERT_TRUE(driver_.Click(screen_, 38016));
    });
    // The short name has no entry of its own: the registered long name starts the program.
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0].file, u"CERTCO~1.EXE");
    // The file is Startdesk.exe because the installation above registered the name Certconsole.exe
    // with STARTDESK_PATH.
    EXPECT_TRUE(launches[1].file.ends_with(u"Startdesk.exe"));
}

TEST(SpeakerLayoutRules, BassPagesNamesAndIdleTimes)
{
    // Layouts 0, 1, 5 and 7 go to bass page 8, the other six to page 7.
    for (int layout = 0; layout <= 9; ++layout)
        EXPECT_EQ(SpeakerLayoutBassScreen(layout), layout == 0 || layout == 1 || layout == 5 || layout == 7 ? 8u : 7u) << layout;
    // Indexed by layout. Layout 6 has no name and gives 0, as does 10, which lies past the end.
    const UINT names[] = {213, 214, 215, 216, 217, 130, 0, 214, 215, 216};
    for (int layout = 0; layout <= 9; ++layout) EXPECT_EQ(SpeakerLayoutNameString(layout), names[layout]) << layout;
    EXPECT_EQ(SpeakerLayoutNameString(10), 0u);
    // 120000 ms plus 1000 for each channel: eight channels on layout 4 give 128000, two on stereo
    // 122000 and seven on layout 9 127000. Layout 6, which has no name, still gets 122000.
    EXPECT_EQ(SpeakerTestIdleMilliseconds(4), 128000u);
    EXPECT_EQ(SpeakerTestIdleMilliseconds(0), 122000u);
    EXPECT_EQ(SpeakerTestIdleMilliseconds(9), 127000u);
    EXPECT_EQ(SpeakerTestIdleMilliseconds(6), 122000u);
}

TEST(SpeakerTestSequences, MissingSpeakersAreLeftOutAndOnlyTheNoiseTestLightsTheSubwoofer)
{
    // The 99 must be gone after the first call: a sequence is built afresh, not added to what the
    // deque held.
    std::deque<UINT> sequence{99};
    // 5.1 without the centre.
    BuildPictureSequence(sequence, 2, 0x3B, CSpeakerTestTones::kVoice);
    EXPECT_EQ(sequence, (std::deque<UINT>{2, 3, 7, 5}));
    // The same mask as before, but the noise test adds picture 8, the subwoofer, at the end. The
    // centre, picture 4, stays out in both.
    BuildPictureSequence(sequence, 2, 0x3B, CSpeakerTestTones::kNoise);
    EXPECT_EQ(sequence, (std::deque<UINT>{2, 3, 7, 5, 8}));
    // 0x37 is 0x3F without 0x8, the subwoofer, so even the noise test leaves picture 8 out, while
    // the centre is back after front left.
    BuildPictureSequence(sequence, 2, 0x37, CSpeakerTestTones::kNoise);
    EXPECT_EQ(sequence, (std::deque<UINT>{2, 4, 3, 7, 5}));
    // With every speaker present, 7.1 runs front left, centre, front right, side right, back
    // right, back left, side left, and the subwoofer last.
    BuildPictureSequence(sequence, 4, 0xFFFFFFFF, CSpeakerTestTones::kNoise);
    EXPECT_EQ(sequence, (std::deque<UINT>{2, 4, 3, 10, 7, 5, 9, 8}));
    BuildPictureSequence(sequence, 9, 0x60F, CSpeakerTestTones::kNoise);
    EXPECT_EQ(sequence, (std::deque<UINT>{2, 4, 3, 10, 9, 8}));
    // 0x203 is front left, front right and side left. The side right speaker, 0x400, is missing,
    // so picture 10 does not appear.
    BuildPictureSequence(sequence, 7, 0x203, CSpeakerTestTones::kVoice);
    EXPECT_EQ(sequence, (std::deque<UINT>{2, 3, 9}));
    // The headphone pair is played even with a mask of 0: missing speakers are not taken out of
    // layout 5.
    BuildPictureSequence(sequence, 5, 0, CSpeakerTestTones::kVoice);
    EXPECT_EQ(sequence, (std::deque<UINT>{0, 1}));
    // 6 lies inside the range but has no speakers of its own; 10 and -1 lie outside it. All three
    // must empty the sequence left by the call before.
    for (int layout : {6, 10, -1}) {
        BuildPictureSequence(sequence, layout, 0xFFFFFFFF, CSpeakerTestTones::kNoise);
        EXPECT_TRUE(sequence.empty()) << layout;
    }
}

}  // namespace

namespace {

using namespace leisure_test;

// A card that prefers 7.1: the driver's speaker layout says how many of its channels carry sound.
CardConfig SevenOneCard()
{
    CardConfig config;
    // The mask 0x63F has eight bits, one for each channel: 0x3F for the 5.1 speakers and 0x600 for
    // the two sides. Channels follow the order of the bits, so the subwoofer is channel 3, back
    // left 4 and back right 5.
    config.Preferred = CardFormat{KSDATAFORMAT_SUBTYPE_PCM, 8, 0x63F, 16, 16, 48000, true};
    return config;
}

// The speaker page's tones heard at the card: the effects driver above the simulated card.
class SpeakerHeardTest : public HeardScreenTest<SpeakerScreenTest> {
protected:
    SpeakerHeardTest() : HeardScreenTest(SevenOneCard()) {}
    std::optional<size_t> UntilLit(UINT picture)
    {
        // Gives up after Periods(2500), and the result is then empty. Pump runs along with the
        // card so that the posted end of one wave can reach the page and light the next picture;
        // no test posts it by hand here.
        return heard_.PlayUntil([&] { return Frame(picture) == 1; }, heard_.Periods(2500), [&] { Pump(); });
    }

};

TEST_F(SpeakerHeardTest, TheFiveOneNoiseTestPlaysEachSpeakerInItsOwnChannel)
{
    ASSERT_NE(OpenPage(2), nullptr);
    SetReverb(TRUE);
    Pump();
    heard_.ClickAndStart(driver_, screen_, kNoiseTest);
    EXPECT_EQ(Frame(38022), 1);
    // The place in the played sound from which channel 0 alone may be heard; anything before it is
    // not judged.
    const size_t start = heard_.Played();
    heard_.Streams().RunPeriods(heard_.Periods(1500));
    heard_.ExpectOnly(0, start);
    EXPECT_EQ(ReverbOn(), 0u);
    // Then centre, front right, back right, back left and the subwoofer, each when the one before ends.
    const std::pair<UINT, ULONG> next[] = {{38021, 2}, {38023, 1}, {38025, 5}, {38024, 4}, {38031, 3}};
    // The playing order is not the channel order: back right, channel 5, sounds before back left,
    // channel 4. The place returned by UntilLit starts each check, so the previous speaker's sound
    // is left out.
    for (auto [picture, channel] : next) {
        SCOPED_TRACE(picture);
        const std::optional<size_t> lit = UntilLit(picture);
        ASSERT_TRUE(lit);
        heard_.Streams().RunPeriods(heard_.Periods(1500));
        heard_.ExpectOnly(channel, *lit);
        EXPECT_EQ(ReverbOn(), 0u);
    }
    // The last wave ended: nothing lit, the reverb back.
    EXPECT_TRUE(heard_.PlayUntil([&] { return Frame(38031) == 0; }, heard_.Periods(2500), [&] { Pump(); }));
    EXPECT_EQ(ReverbOn(), 1u);
}

// On stereo the front left picture plays the left wave in channel 0 with the upmix and the reverb off.
TEST_F(SpeakerHeardTest, OnStereoTheFrontLeftPicturePlaysTheLeftWaveWithTheEffectsOff)
{
    ASSERT_NE(OpenPage(0), nullptr);
    SetUpmix(1);
    SetReverb(TRUE);
    Pump();
    // A click on the picture itself plays that one speaker, and the effects are checked before any
    // end of wave is waited for.
    heard_.ClickAndStart(driver_, screen_, 38022);
    EXPECT_EQ(Frame(38022), 1);
    const size_t start = heard_.Played();
    heard_.Streams().RunPeriods(heard_.Periods(1500));
    heard_.ExpectOnly(0, start);
    EXPECT_EQ(UpmixOn(), 0u);
    EXPECT_EQ(ReverbOn(), 0u);
}

}  // namespace
