// The Leisure mixer of the classic model on the simulated card's winmm mixer: which lines the faders show, a
// fader's level and mute reaching the mixer, the recording input chosen, and faders 5 and 6 kept.
#include "console/framework/reg_api.h"
#include "console/leisure/mixer_classic_screen.h"
#include "console/leisure/tests/heard_card.h"
#include "console/leisure/tests/leisure_screen_fixture.h"
#include "platform/win32/user32/menu.h"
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
