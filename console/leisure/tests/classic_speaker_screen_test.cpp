// The Leisure speaker screen of the classic device on the simulated card: its skin by the card's modes, the
// configuration menu and what it writes, the pictures of a layout, the voice, noise and single-speaker
// tests with the sounding speaker lit and the effects off meanwhile, the bass button's screens, the
// digital output's mixer switch, the headphone control's switches and the certified console.
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "console/framework/spk_config.h"
#include "console/leisure/speaker_screen.h"
#include "console/leisure/tests/heard_card.h"
#include "console/leisure/tests/leisure_screen_fixture.h"
#include "outside/chanwav/tone_waves.h"
#include "outside/chanwav/chanwav_api.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/shell.h"
#include "platform/win32/user32/menu.h"
#include "platform/winmm/mmsystem.h"

namespace {

using namespace leisure_test;

constexpr UINT kClassicConfigButton = 38001;
constexpr UINT kClassicVoiceTest = 38013;
constexpr UINT kClassicNoiseTest = 38014;
// ShownPictures and Lit look at these ids alone, so a picture missing from the list would go
// unseen. The order does not matter because both return sets.
constexpr UINT kClassicPictureIds[] = {38029, 38030, 38022, 38023, 38021, 38024, 38028, 38025, 38031, 38026, 38027};

// A value under HKEY_LOCAL_MACHINE as the installer or another program writes it.
void WriteMachineText(const std::u16string& key, const std::u16string& name, const std::u16string& text)
{
    HKEY handle = nullptr;
    // RegCreateKeyExW opens the key when it already exists, so the value is added beside whatever
    // the key holds.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    // REG_SZ data is measured in bytes and includes the terminating null: a three-letter text such
    // as DOO is stored as (3 + 1) * 2 = 8 bytes.
    ASSERT_EQ(RegSetValueExW(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

// Tests open the screen first, then act through its controls or from outside, and compare the
// pictures and texts with what the card holds. GoTo can bring up a new window, so screen_ is
// assigned again after each return to the screen.
class ClassicSpeakerScreenTest : public LeisureScreenTest {
protected:
    void TearDown() override
    {
        LeisureScreenTest::TearDown();
        CoreAudioSim_Reset();
    }
    // The classic console on the card at this configuration (and these modes), the screen open; before runs
    // once the console is installed and home, before the screen opens.
    HWND OpenScreen(int configuration = 0, size_t modes = 3, const std::function<void()>& before = nullptr)
    {
        // The extra installer arguments are added before StartServer and Open, so they are in
        // place for the installation that these carry out.
        installExtra_.insert(installExtra_.end(), {"--program", "Startdesk.exe", STARTDESK_PATH});
        StartServer(modes);
        if (HasFatalFailure()) return nullptr;
        SetSpeakerConfig(configuration);
        Open(false);
        if (HasFatalFailure()) return nullptr;
        // The hook runs while the console is still on its home screen, so settings it writes
        // already exist when the speaker screen is built.
        if (before) before();
        screen_ = GoTo(3, kClassicVoiceTest);
        return screen_;
    }
    // The two 3D switches of the card: the mode (methods 12/13) and the processing (3/4).
    std::pair<BOOL, BOOL> ThreeD()
    {
        CKIVAPN3D pn3d;
        EXPECT_TRUE(pn3d.Attach(device_));
        // 2 is neither TRUE nor FALSE, so a getter that leaves its output unwritten makes the
        // comparison fail.
        BOOL mode = 2, on = 2;
        EXPECT_EQ(pn3d.GetMode12(&mode), S_OK);
        EXPECT_EQ(pn3d.IsEnabled(&on), S_OK);
        return {mode, on};
    }
    void SetThreeD(BOOL mode, BOOL on)
    {
        CKIVAPN3D pn3d;
        ASSERT_TRUE(pn3d.Attach(device_));
        ASSERT_EQ(pn3d.SetMode13(mode), S_OK);
        ASSERT_EQ(pn3d.SetEnabled(on), S_OK);
    }
    // The menu's item of the configuration whose mask is given, found by choosing each of those with its
    // name; 0 when none sets it.
    UINT ItemOf(const std::u16string& name, DWORD mask)
    {
        // Several items can share a name, so each candidate is chosen in turn and judged by the
        // mask the card then has. On success the card is left in that configuration, and the
        // callers rely on this.
        for (const TrackedMenuItem& item : ConfigMenu(screen_, 0)) {
            if (item.text != name) continue;
            ConfigMenu(screen_, static_cast<UINT>(item.id));
            if (CardMask() == mask) return static_cast<UINT>(item.id);
        }
        return 0;
    }
    const SkinControlData& Control(UINT id)
    {
        static const SkinControlData kMissing{};
        const SkinControlData* control = driver_.Control(screen_, id);
        if (!control) ADD_FAILURE() << "no control " << id;
        return control ? *control : kMissing;
    }
    const SkinWindowData& Picture(UINT id)
    {
        // The blank record stands in for a missing picture, so that one failure is recorded and
        // the caller still gets a valid reference.
        static const SkinWindowData kMissing{};
        const SkinWindowData* control = driver_.WindowControl(screen_, id);
        if (!control) ADD_FAILURE() << "no picture " << id;
        return control ? *control : kMissing;
    }
    // IsWindowVisible also needs the parent windows to be visible, so pictures count as hidden
    // whenever the screen itself is.
    bool Shown(UINT id) { return IsWindowVisible(Picture(id).window) != FALSE; }
    std::set<UINT> ShownPictures()
    {
        std::set<UINT> shown;
        for (UINT id : kClassicPictureIds)
            if (Shown(id)) shown.insert(id);
        return shown;
    }
    // The pictures lit among those shown.
    std::set<UINT> Lit()
    {
        // Frame 1 is the lit image. A picture on that frame is still left out while it is hidden,
        // so the set holds just what a user could see lit.
        std::set<UINT> lit;
        for (UINT id : kClassicPictureIds)
            if (Shown(id) && Picture(id).frame == 1) lit.insert(id);
        return lit;
    }
    bool ControlShown(UINT id) { return (Control(id).state & ZON_STATE_VISIBLE) != 0; }
    bool ControlEnabled(UINT id) { return (Control(id).state & ZON_STATE_ENABLED) != 0; }
    void Click(UINT id)
    {
        EXPECT_TRUE(driver_.Click(screen_, id)) << id;
        Pump();
    }
    void WaveDone()
    {
        // The end of a wave is posted by hand, so a test moves from speaker to speaker without
        // waiting for sound to play.
        PostMessageW(screen_, WM_TESTTONE_DONE, 0, 0);
        Pump();
    }
    // The lit picture after each wave of a test ends, the first before any; empty once none is lit.
    std::vector<std::set<UINT>> FollowTest(size_t waves)
    {
        // The state before the first wave ends is recorded too, so n waves give n + 1 sets: six
        // waves return seven sets, the last taken after the test has finished.
        std::vector<std::set<UINT>> seen{Lit()};
        for (size_t i = 0; i < waves; ++i) {
            WaveDone();
            seen.push_back(Lit());
        }
        return seen;
    }

    HWND screen_ = nullptr;
};

// Builds the sequence FollowTest should return: {38022, 38021} becomes {38022}, {38021} and a
// closing empty set, which demands that the last picture goes dark.
std::vector<std::set<UINT>> LitOneByOne(std::initializer_list<UINT> ids)
{
    std::vector<std::set<UINT>> out;
    for (UINT id : ids) out.push_back({id});
    out.push_back({});
    return out;
}

TEST_F(ClassicSpeakerScreenTest, ACardWithModesTakesTheClassicSkinAndAModelessOneTheSpeakerSkin)
{
    // The default of three modes selects the classic skin; the next test passes zero modes and
    // expects the other one.
    ASSERT_NE(OpenScreen(0), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Leisure\\LeiSpk");
    for (auto [id, text] : {std::pair{33050u, u"S59"}, std::pair{38000u, u"S58"}, std::pair{38006u, u"S126"},
                            std::pair{38009u, u"S127"}, std::pair{38010u, u"S128"}, std::pair{38012u, u"S57"},
                            std::pair{kClassicVoiceTest, u"S55"}, std::pair{kClassicNoiseTest, u"S56"}, std::pair{33101u, u"S159"},
                            std::pair{33102u, u"S162"}, std::pair{kClassicConfigButton, u"S213"}})
        EXPECT_EQ(Control(id).text, text) << id;
    for (auto [id, text] : {std::pair{38016u, u"S54"}, std::pair{33101u, u"S158"}, std::pair{33102u, u"S161"},
                            std::pair{kClassicVoiceTest, u"S118"}, std::pair{kClassicNoiseTest, u"S119"}})
        EXPECT_EQ(Control(id).secondaryText, text) << id;
    EXPECT_FALSE(ControlShown(38002));
    EXPECT_FALSE(ControlShown(38003));
    EXPECT_TRUE(ControlShown(38019));
}

TEST_F(ClassicSpeakerScreenTest, AModelessCardTakesTheSpeakerSkin)
{
    ASSERT_NE(OpenScreen(0, 0), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Leisure\\LeiSpeaker");
}

// On core audio with "NoShow" set the screen names the configuration in a label and offers the headphones
// box, which follows the card; without "NoShow" it offers the menu.
TEST_F(ClassicSpeakerScreenTest, OnCoreAudioNoShowNamesTheConfigurationAndTheHeadphonesBoxFollowsTheCard)
{
    // The steps of OpenScreen are repeated here because this test opens the console with
    // Open(true), where OpenScreen passes false.
    installExtra_.insert(installExtra_.end(), {"--program", "Startdesk.exe", STARTDESK_PATH});
    StartServer();
    ASSERT_FALSE(HasFatalFailure());
    SetSpeakerConfig(0);
    Open(true);
    ASSERT_FALSE(HasFatalFailure());
    screen_ = GoTo(3, kClassicVoiceTest);
    ASSERT_NE(screen_, nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Leisure\\LeiSpkV02");
    EXPECT_FALSE(ControlShown(38011));

    // The screen is left before NoShow is written and entered again afterwards, so the two skins
    // come from two separate entries.
    ASSERT_NE(GoTo(1, 30000), nullptr);
    const DWORD one = 1;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSpeakerSelectionKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"NoShow", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one), ERROR_SUCCESS);
    RegCloseKey(key);
    screen_ = GoTo(3, kClassicVoiceTest);
    ASSERT_NE(screen_, nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Leisure\\LeiSpkV01");
    EXPECT_EQ(Control(38033).text, u"S213");
    EXPECT_EQ(Control(38012).text, u"S212");
    EXPECT_EQ(Control(38000).text, u"S218");
    ASSERT_TRUE(ControlShown(38011));
    EXPECT_FALSE(Control(38011).checked);
    // Configuration 5 is set from outside while the screen is open, so the box, the label and the
    // pictures must all change without another entry.
    SetSpeakerConfig(5);
    Pump();
    EXPECT_TRUE(Control(38011).checked);
    EXPECT_EQ(Control(38033).text, u"S130");
    EXPECT_EQ(ShownPictures(), (std::set<UINT>{38029, 38030}));
}

TEST_F(ClassicSpeakerScreenTest, TheMenusFiveOneItemSetsTheCardAndItsHeadphonesItemTheHeadphones)
{
    ASSERT_NE(OpenScreen(0), nullptr);
    EXPECT_EQ(ShownPictures(), (std::set<UINT>{38022, 38023}));
    // 0x3F has its six lowest bits set, one for each speaker of 5.1. ItemOf leaves the card in
    // that configuration, so the checks below need no further menu choice.
    const UINT fiveOne = ItemOf(u"S215", 0x3F);
    ASSERT_NE(fiveOne, 0u);
    EXPECT_EQ(CardMask(), 0x3Fu);
    EXPECT_EQ(Control(kClassicConfigButton).text, u"S215");
    EXPECT_EQ(ShownPictures(), (std::set<UINT>{38022, 38023, 38021, 38024, 38025, 38031}));
    EXPECT_TRUE(ControlShown(38020));

    // The current item again writes nothing.
    const size_t writes = ConfigWrites();
    ConfigMenu(screen_, fiveOne);
    EXPECT_EQ(ConfigWrites(), writes);

    // The call is made for its effect as much as its result: it switches the card to the
    // headphones, and the pictures are then compared with that layout.
    ASSERT_NE(ItemOf(u"S130", SpeakerConfigTable[kHeadphoneConfig].mask), 0u);
    EXPECT_EQ(ShownPictures(), (std::set<UINT>{38029, 38030}));
    EXPECT_FALSE(ControlShown(38020));
}

TEST_F(ClassicSpeakerScreenTest, AnotherProgramsConfigurationMovesThePicturesAndStopsTheTest)
{
    ASSERT_NE(OpenScreen(2), nullptr);
    // Reverb is turned on beforehand so that its going off during the test, and its return
    // afterwards, can both be observed.
    SetReverb(TRUE);
    Pump();
    Click(kClassicNoiseTest);
    EXPECT_EQ(Lit(), std::set<UINT>{38022});
    EXPECT_EQ(ReverbOn(), 0u);
    SetSpeakerConfig(1);
    Pump();
    EXPECT_EQ(ShownPictures(), (std::set<UINT>{38022, 38023, 38024, 38025}));
    EXPECT_EQ(Control(kClassicConfigButton).text, u"S214");
    // The new configuration arrives in the middle of a test: no picture may stay lit, and the
    // reverb must be on again although no wave was reported finished.
    EXPECT_TRUE(Lit().empty());
    EXPECT_EQ(ReverbOn(), 1u);
}

TEST_F(ClassicSpeakerScreenTest, AtFiveOneTheNoiseTestLightsSixSpeakersAndTheVoiceTestFive)
{
    ASSERT_NE(OpenScreen(2), nullptr);
    SetReverb(TRUE);
    Pump();
    ASSERT_TRUE(ControlEnabled(kClassicNoiseTest));
    Click(kClassicNoiseTest);
    EXPECT_EQ(ReverbOn(), 0u);
    // The noise test visits all six speakers and ends with 38031, the picture the voice test below
    // leaves out, which is why that test finishes after five waves.
    EXPECT_EQ(FollowTest(6), LitOneByOne({38022, 38021, 38023, 38025, 38024, 38031}));
    // The effects return once the last wave is done, so the voice test that follows starts from
    // the same state as the noise test did.
    EXPECT_EQ(ReverbOn(), 1u);

    Click(kClassicVoiceTest);
    EXPECT_EQ(FollowTest(5), LitOneByOne({38022, 38021, 38023, 38025, 38024}));
    EXPECT_EQ(ReverbOn(), 1u);
}

TEST_F(ClassicSpeakerScreenTest, ATestStartedOverAnotherDarkensTheFirstsSpeaker)
{
    ASSERT_NE(OpenScreen(2), nullptr);
    Click(kClassicNoiseTest);
    // One finished wave moves the noise test to its second speaker, so the click below interrupts
    // a sequence that is already under way.
    WaveDone();
    EXPECT_EQ(Lit(), std::set<UINT>{38021});
    Click(38025);
    EXPECT_EQ(Lit(), std::set<UINT>{38025});
    // A single-speaker test lasts one wave. The empty set after it also shows that the interrupted
    // noise test does not carry on.
    EXPECT_EQ(FollowTest(1), LitOneByOne({38025}));
}

TEST_F(ClassicSpeakerScreenTest, AStereoTestSwitchesBoth3DSwitchesOffMeanwhileAndLeavesOffWhatWasOff)
{
    ASSERT_NE(OpenScreen(0), nullptr);
    // Each pair is the mode and the processing before the test. The mixed case catches a restore
    // that simply turns both on, and the last one catches a restore that ignores what was already
    // off.
    const std::pair<BOOL, BOOL> befores[] = {{TRUE, TRUE}, {FALSE, TRUE}, {FALSE, FALSE}};
    for (auto before : befores) {
        SCOPED_TRACE(testing::Message() << before.first << before.second);
        SetThreeD(before.first, before.second);
        Pump();
        Click(kClassicVoiceTest);
        EXPECT_EQ(ThreeD(), std::make_pair(FALSE, FALSE));
        WaveDone();
        // Stereo has two waves, so the switches must stay off between them and return only after
        // the second.
        EXPECT_EQ(ThreeD(), std::make_pair(FALSE, FALSE));
        WaveDone();
        EXPECT_EQ(ThreeD(), before);
    }
}

TEST_F(ClassicSpeakerScreenTest, At5Point1The3DSwitchesAreLeftAlone)
{
    // The stereo test above turns both switches off while a tone plays. At configuration 2 they
    // must stay on even with a speaker sounding.
    ASSERT_NE(OpenScreen(2), nullptr);
    SetThreeD(TRUE, TRUE);
    Click(38024);
    EXPECT_EQ(Lit(), std::set<UINT>{38024});
    EXPECT_EQ(ThreeD(), std::make_pair(TRUE, TRUE));
}

TEST_F(ClassicSpeakerScreenTest, LeavingTheScreenMidTestRestoresTheEffects)
{
    ASSERT_NE(OpenScreen(0), nullptr);
    SetThreeD(TRUE, TRUE);
    SetReverb(TRUE);
    Pump();
    Click(kClassicNoiseTest);
    EXPECT_EQ(ThreeD(), std::make_pair(FALSE, FALSE));
    EXPECT_EQ(ReverbOn(), 0u);
    // The test is still on its first speaker when the screen is left, so the effects have to come
    // back through leaving and not through a finished wave.
    ASSERT_NE(GoTo(1, 30000), nullptr);
    EXPECT_EQ(ThreeD(), std::make_pair(TRUE, TRUE));
    EXPECT_EQ(ReverbOn(), 1u);
}

TEST_F(ClassicSpeakerScreenTest, TheTestHoldsOffTheIdleTimeForASecondPerSpeaker)
{
    ASSERT_NE(OpenScreen(2), nullptr);
    Click(kClassicNoiseTest);
    // The counter is cleared after the click, so it covers just the time that the clock advances
    // below.
    g_idles = 0;
    // The two steps place the idle call between 125.9 and 126.1 seconds. At one second for each of
    // the six speakers, 6 of those 126 seconds belong to the test and 120 remain.
    driver_.AdvanceClock(std::chrono::milliseconds(125900));
    EXPECT_EQ(g_idles, 0);
    driver_.AdvanceClock(std::chrono::milliseconds(200));
    EXPECT_EQ(g_idles, 1);
}

TEST_F(ClassicSpeakerScreenTest, TheBassButtonOpensBassManagementWithASubwooferAndBassBoostWithout)
{
    // Each pair is a configuration and the screen number the bass button must ask for: 5.1 (2)
    // leads to screen 7, while quad (1) and stereo (0) lead to screen 8.
    const std::pair<int, WPARAM> cases[] = {{2, 7}, {1, 8}, {5, 8}, {0, 8}, {4, 7}};
    ASSERT_NE(OpenScreen(0), nullptr);
    for (auto [configuration, target] : cases) {
        SCOPED_TRACE(configuration);
        SetSpeakerConfig(configuration);
        Pump();
        // The screen is entered again for each configuration, and the requests are cleared after
        // that, so the list holds nothing but the click's own request.
        screen_ = GoTo(3, kClassicVoiceTest);
        ASSERT_NE(screen_, nullptr);
        g_requests.clear();
        Click(33101);
        EXPECT_EQ(g_requests, std::vector<WPARAM>{target});
    }
    screen_ = GoTo(3, kClassicVoiceTest);
    g_requests.clear();
    // The second button asks for screen 6, the number under which the channel levels open, and its
    // target is checked once because it is not tied to a configuration here.
    Click(33102);
    EXPECT_EQ(g_requests, std::vector<WPARAM>{6});
}

TEST_F(ClassicSpeakerScreenTest, AMixerSwitchNamedDigitalOutIsTheDigitalOutputAndFollowsTheMixer)
{
    // The name is written through the hook, before the screen opens, so the switch can already be
    // recognised as the digital output when its controls are set up.
    ASSERT_NE(OpenScreen(0, 3, [] { WriteMachineText(kSimCardMixerKey, u"Digital Input Switch", u"DOO"); }), nullptr);
    ASSERT_TRUE(ControlShown(24000));
    EXPECT_TRUE(ControlShown(24001));
    EXPECT_EQ(Control(24001).text, u"S48");
    // The starting state is the card's own, so it is stored and the later checks are made relative
    // to it.
    const bool before = Control(24000).checked;
    Click(24000);
    EXPECT_EQ(Control(24000).checked, !before);
    // The winmm mixer holds the new state as another client reads it.
    HMIXER mixer = nullptr;
    // This separate handle plays the other client: it first reads the switch that the click
    // changed, then writes the old state back.
    ASSERT_EQ(mixerOpen(&mixer, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    MIXERLINEW line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    ASSERT_EQ(mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(mixer), &line, MIXER_GETLINEINFOF_COMPONENTTYPE | MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
    MIXERCONTROLW control{};
    control.cbStruct = sizeof control;
    MIXERLINECONTROLSW controls{};
    controls.cbStruct = sizeof controls;
    controls.dwLineID = line.dwLineID;
    // The volume and the switch sit on the same speakers' line, so the control type picks the
    // on/off switch out.
    controls.dwControlType = MIXERCONTROL_CONTROLTYPE_ONOFF;
    controls.cControls = 1;
    controls.cbmxctrl = sizeof control;
    controls.pamxctrl = &control;
    ASSERT_EQ(mixerGetLineControlsW(reinterpret_cast<HMIXEROBJ>(mixer), &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE | MIXER_OBJECTF_HMIXER),
              MMSYSERR_NOERROR);
    MIXERCONTROLDETAILS_BOOLEAN value{};
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = control.dwControlID;
    // With one channel, a single value stands for the whole switch, so details can point at one
    // MIXERCONTROLDETAILS_BOOLEAN for the read and again for the write.
    details.cChannels = 1;
    details.cbDetails = sizeof value;
    details.paDetails = &value;
    ASSERT_EQ(mixerGetControlDetailsW(reinterpret_cast<HMIXEROBJ>(mixer), &details, MIXER_GETCONTROLDETAILSF_VALUE | MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
    EXPECT_EQ(value.fValue != 0, !before);
    // Another client's change comes back to the box.
    value.fValue = before ? 1 : 0;
    // The same details structure is used again; it still points at value, which now holds the
    // state from before the click.
    ASSERT_EQ(mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(mixer), &details, MIXER_SETCONTROLDETAILSF_VALUE | MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
    Pump();
    EXPECT_EQ(Control(24000).checked, before);
    mixerClose(mixer);
}

TEST_F(ClassicSpeakerScreenTest, WithoutADigitalOutputNameTheSwitchIsHidden)
{
    // No name is written this time, so neither the box nor its label may appear.
    ASSERT_NE(OpenScreen(0), nullptr);
    EXPECT_FALSE(ControlShown(24000));
    EXPECT_FALSE(ControlShown(24001));
}

TEST_F(ClassicSpeakerScreenTest, TheHeadphoneControlsSwitchesWriteTheCardAndFollowIt)
{
    ASSERT_NE(OpenScreen(0), nullptr);
    IKVHeadphoneCtrl* headphones = nullptr;
    // GetFeature hands over a reference that this test owns until the Release at its end.
    ASSERT_EQ(device_->GetFeature(IID_IKVHeadphoneCtrl, reinterpret_cast<void**>(&headphones)), S_OK);
    ASSERT_TRUE(ControlShown(38007));
    // Each tuple holds the check box, its text label and the item number by which the headphone
    // control knows the same switch.
    for (auto [check, label, item] : {std::tuple{38007u, 38009u, 1u}, std::tuple{38008u, 38010u, 2u}}) {
        SCOPED_TRACE(item);
        DWORD before = 2;
        ASSERT_EQ(headphones->Get(item, &before), S_OK);
        EXPECT_EQ(Control(check).checked, before == 1);
        Click(check);
        DWORD after = 2;
        EXPECT_EQ(headphones->Get(item, &after), S_OK);
        // The click on the box flips the item and the click on its label flips it back, so the
        // card ends where it started and the change from outside below is again a real one.
        EXPECT_EQ(after, before == 1 ? 0u : 1u);
        Click(label);
        EXPECT_EQ(headphones->Get(item, &after), S_OK);
        EXPECT_EQ(after, before);
        ASSERT_EQ(headphones->Set(item, before == 1 ? 0 : 1), S_OK);
        Pump();
        // The item was set through the interface to the opposite of its first state, so the box
        // must now show that opposite without being clicked.
        EXPECT_EQ(Control(check).checked, before != 1);
    }
    headphones->Release();
}

// Without core audio the headphones box is the speaker control's first item, both ways.
TEST_F(ClassicSpeakerScreenTest, TheHeadphonesBoxIsTheSpeakerControlsFirstItem)
{
    ASSERT_NE(OpenScreen(0), nullptr);
    IKVSpeakerCtrl* control = nullptr;
    ASSERT_EQ(device_->GetFeature(IID_KIVASpeakerCtrl, reinterpret_cast<void**>(&control)), S_OK);
    void* object = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_IKVSpeakerItems, &object), S_OK);
    // The items interface obtained above holds its own reference, so the speaker control can be
    // released before items is used.
    control->Release();
    auto* items = static_cast<IKVSpeakerItems*>(object);
    DWORD before = 2;
    ASSERT_EQ(items->Get(1, &before), S_OK);
    EXPECT_TRUE(ControlShown(38011));
    // The box is checked against the card before any click, so it has to be right from the moment
    // the screen opens.
    EXPECT_EQ(Control(38011).checked, before == 1);
    Click(38011);
    DWORD after = 2;
    EXPECT_EQ(items->Get(1, &after), S_OK);
    EXPECT_EQ(after, before == 1 ? 0u : 1u);
    // The label toggles just as the box does, so this second click returns the item to its first
    // state.
    Click(38012);
    EXPECT_EQ(items->Get(1, &after), S_OK);
    EXPECT_EQ(after, before);
    items->Release();
}

TEST_F(ClassicSpeakerScreenTest, TheCertifiedConsoleIsOfferedOnlyWhenInstalledAndStartsByItsShortName)
{
    ASSERT_NE(OpenScreen(0), nullptr);
    EXPECT_FALSE(ControlShown(38016));
    // The screen is left so that the entry after the installation has to look for the program
    // again.
    ASSERT_NE(GoTo(1, 30000), nullptr);

    const std::vector<LaunchRecord> launches = RecordLaunches([&] {
        // The ASSERT macros return from this lambda alone, so a failure here does not end the
        // test; the count of launches is still checked afterwards.
        ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--program", "CERTCO~1.EXE", CERTCONSOLE_PATH}), 0);
        screen_ = GoTo(3, kClassicVoiceTest);
        ASSERT_NE(screen_, nullptr);
        EXPECT_TRUE(ControlShown(38016));
        EXPECT_EQ(Control(38016).secondaryText, u"S54");
        Click(38016);
    });
    // The short name's entry starts the program: the long name is not tried.
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_TRUE(launches[0].file.ends_with(u"\\certconsole\\Certconsole.exe")) << std::string(launches[0].file.begin(), launches[0].file.end());
}

// The tests heard: the effects driver above a 6-channel card at 5.1, on the virtual clock.
class ClassicSpeakerHeardTest : public ClassicSpeakerScreenTest {
protected:
    void SetUp() override
    {
        ClassicSpeakerScreenTest::SetUp();
        // The card's streams start after the base set-up and before a test opens the console, so
        // the screen finds them running.
        heard_.Start();
    }
    void TearDown() override
    {
        // Leaving stops the tone, which drains the card.
        if (screen_ && IsWindow(screen_))
            Stepping([&] {
                // Screen 1 is requested through the console's window, which leaves the speaker
                // screen. It runs inside Stepping because stopping the tone needs the card to keep
                // moving.
                PostMessageW(window_, WM_GOTOSCREEN, 1, 1);
                Pump();
            });
        // The card is stopped once the tone is gone and before the base class takes the rest of
        // the set-up down.
        heard_.Stop();
        ClassicSpeakerScreenTest::TearDown();
    }
    template <class F>
    void Stepping(F action)
    {
        // Actions that may wait on the card, such as clicks, clock advances and pumping, are
        // passed through here so that HeardCard runs them.
        heard_.Stepping(action);
    }
    // Plays the card until the lit picture changes: the sink then holds the wave the lit one played.
    bool PlayUntilTheLightMoves()
    {
        const std::set<UINT> before = Lit();
        // The limit is two tone lengths counted in periods. A one-second tone at 48000 frames and
        // periods of 480 would give 96000 / 480 = 200, so a light that does not move cannot keep
        // the loop going.
        const ULONG most = static_cast<ULONG>(2 * chanwav::kToneSeconds * chanwav::kToneRate) / streams_.PeriodFrames();
        for (ULONG i = 0; i < most; ++i) {
            // Running one period at a time and checking after each stops the card soon after the
            // change, before much of the next speaker's wave reaches the sink.
            streams_.RunPeriods(1);
            Stepping([&] { Pump(); });
            if (Lit() != before) return true;
        }
        // The card played all the tone needs: only the player's own thread is still to post.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // This wait uses real time because it is for a thread and not for the card. No further
        // periods are run, so the sink gains nothing meanwhile, and 30 seconds end the wait if the
        // light stays put.
        while (std::chrono::steady_clock::now() < giveUp) {
            Stepping([&] { Pump(); });
            if (Lit() != before) return true;
            std::this_thread::yield();
        }
        return false;
    }
    // A sink channel's level over the tone's length, silence included.
    double LevelDb(ULONG channel)
    {
        // The energy is averaged over the nominal tone length and not over the samples captured,
        // so extra silence in the sink does not lower the level. The added 1e-30 keeps the
        // logarithm finite: an empty channel reads -300 dB.
        double energy = 0;
        for (double v : streams_.Sink()->Channel(channel)) energy += v * v;
        return 10 * std::log10(energy / (chanwav::kToneSeconds * chanwav::kToneRate) + 1e-30);
    }

    // heard_ must stay declared before streams_, because members are initialised in that order and
    // the reference is taken from it.
    HeardCard heard_{SurroundCard()};
    driver_streams::Streams& streams_ = heard_.Streams();
};

TEST_F(ClassicSpeakerHeardTest, AtFiveOneTheNoiseTestPlaysEachSpeakerAloneOnItsChannelWhileItsPictureIsLit)
{
    ASSERT_NE(OpenScreen(2, 3, [&] { AllOff(); }), nullptr);
    Stepping([&] { Click(kClassicNoiseTest); });
    EXPECT_EQ(Lit(), std::set<UINT>{38022});
    streams_.StartClock();
    Stepping([&] { driver_.AdvanceClock(std::chrono::milliseconds(600)); });
    // Each pair is a picture and the sink channel that must sound while it is lit, in playing
    // order. The channels run 0, 2, 1, 5, 4, 3: round the listener from the front left, with the
    // low-frequency channel last.
    const std::pair<UINT, ULONG> waves[] = {{38022, 0}, {38021, 2}, {38023, 1}, {38025, 5}, {38024, 4}, {38031, 3}};
    for (auto [picture, channel] : waves) {
        SCOPED_TRACE(picture);
        EXPECT_EQ(Lit(), std::set<UINT>{picture});
        // Clearing the sink before each wave leaves just this speaker's sound to measure; the
        // first time it also drops whatever was played before the loop.
        streams_.Sink()->Clear();
        // The light moves when the current wave has ended, so the sink then holds the whole tone
        // and the levels can be compared. A light that stays put ends the test here.
        ASSERT_TRUE(PlayUntilTheLightMoves());
        for (ULONG c = 0; c < 6; ++c) {
            if (c == channel) {
                // The sounding channel must be within 0.5 dB of the tone's own level, so a tone
                // that was cut short or weakened fails, as does one that leaks into another
                // channel above -90 dB.
                EXPECT_NEAR(LevelDb(c), chanwav::kToneRmsDb, 0.5) << "sink channel " << c;
            } else {
                EXPECT_LT(LevelDb(c), -90.0) << "sink channel " << c;
            }
        }
    }
    EXPECT_TRUE(Lit().empty());
}

}  // namespace
