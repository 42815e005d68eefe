// The Arcade console's mixers on the card with the effects driver under it: the classic mixer's faders over
// the card's winmm lines, and the microphone section's switches, reverb level and microphone mix reaching the
// server and the driver and following other programs.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "console/arcade/tests/arcade_window_fixture.h"
#include "console/framework/reg_api.h"
#include "driver/interface/driver_property_sets.h"
#include "outside/card/card_identity.h"
#include "platform/base/wide_string.h"
#include "platform/win32/user32/menu.h"
#include "platform/winmm/mmsystem.h"

namespace {

constexpr char16_t kArcadeMixerKey[] = u"SOFTWARE\\Tavrin Tech\\Tavrin Arcade Mode Console\\Mixer";
constexpr UINT kMixerTab = 28002;
constexpr UINT kEqualizerTab = 28001;
constexpr ULONG kReverbOn = 0;
constexpr ULONG kReverbLevel = 1;
constexpr UINT kMicMixControls[] = {30010, 30011, 30017};

// A winmm line's volume (channel 0) and its control's maximum, as another client reads them.
struct LineVolume {
    DWORD value = 0, maximum = 0;
};
LineVolume ReadLineVolume(DWORD componentType)
{
    LineVolume read;
    MIXERLINEW line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = componentType;
    EXPECT_EQ(mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(0), &line, MIXER_GETLINEINFOF_COMPONENTTYPE), MMSYSERR_NOERROR);
    MIXERCONTROLW control{};
    MIXERLINECONTROLSW controls{};
    controls.cbStruct = sizeof controls;
    controls.dwLineID = line.dwLineID;
    controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    controls.cControls = 1;
    controls.cbmxctrl = sizeof control;
    controls.pamxctrl = &control;
    EXPECT_EQ(mixerGetLineControlsW(reinterpret_cast<HMIXEROBJ>(0), &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE), MMSYSERR_NOERROR);
    std::vector<MIXERCONTROLDETAILS_UNSIGNED> values(line.cChannels ? line.cChannels : 1);
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = control.dwControlID;
    details.cChannels = static_cast<DWORD>(values.size());
    details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
    details.paDetails = values.data();
    EXPECT_EQ(mixerGetControlDetailsW(reinterpret_cast<HMIXEROBJ>(0), &details, MIXER_GETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
    read.value = values[0].dwValue;
    read.maximum = control.Bounds.dwMaximum;
    return read;
}

// The mixer tab of the console on the served card; the screen it shows.
template <class Base>
class MixerTabTest : public Base {
protected:
    HWND OpenMixer(bool coreAudio, const std::function<void()>& before = nullptr)
    {
        this->installed_ = before;
        if (!this->Open(coreAudio)) return nullptr;
        EXPECT_TRUE(this->driver_.Click(this->window_, kMixerTab));
        this->Pump();
        mixer_ = this->Screen(coreAudio ? 36 : 35);
        return mixer_;
    }
    // Another tab and back: the screen is made afresh.
    void Revisit()
    {
        ASSERT_TRUE(this->driver_.Click(this->window_, kEqualizerTab));
        ASSERT_TRUE(this->driver_.Click(this->window_, kMixerTab));
        this->Pump();
        mixer_ = this->Screen(35);
        ASSERT_NE(mixer_, nullptr);
    }
    const SkinControlData& At(UINT id)
    {
        static const SkinControlData kMissing{};
        const SkinControlData* control = this->driver_.Control(mixer_, id);
        if (!control) ADD_FAILURE() << "no control " << id;
        return control ? *control : kMissing;
    }
    bool Shown(UINT id) { return (At(id).state & ZON_STATE_VISIBLE) != 0; }
    bool Enabled(UINT id) { return (At(id).state & ZON_STATE_ENABLED) != 0; }
    std::vector<std::u16string> FaderNames()
    {
        std::vector<std::u16string> names;
        for (UINT id : {30001u, 30002u, 30003u, 30004u}) names.push_back(At(id).text);
        return names;
    }
    void Press(UINT id)
    {
        EXPECT_TRUE(this->driver_.Click(mixer_, id)) << id;
        this->Pump();
    }
    void Drag(UINT id, int position)
    {
        EXPECT_TRUE(this->driver_.DragSlider(mixer_, id, position)) << id;
        this->Pump();
    }
    // A slider's caption, value text and label.
    std::vector<std::u16string> TextsOf(UINT slider, UINT label)
    {
        return {At(slider).secondaryText, At(slider).valueText, At(label).text};
    }
    template <class I>
    I* ServerFeature(const IID& iid)
    {
        I* feature = nullptr;
        EXPECT_EQ(this->Device()->GetFeature(iid, reinterpret_cast<void**>(&feature)), S_OK);
        return feature;
    }
    float ServerMicMix()
    {
        auto* mix = ServerFeature<IKVMicMix>(IID_IKVMicMix);
        float level = -99;
        if (mix) {
            mix->GetLevel(&level);
            mix->Release();
        }
        return level;
    }
    void SetServerMicMix(float level)
    {
        auto* mix = ServerFeature<IKVMicMix>(IID_IKVMicMix);
        ASSERT_NE(mix, nullptr);
        EXPECT_EQ(mix->SetLevel(level), S_OK);
        mix->Release();
        this->Pump();
    }
    DWORD ServerAgc()
    {
        auto* agc = ServerFeature<IKVAGC>(IID_IKVAGC);
        DWORD on = 7;
        if (agc) {
            agc->State(&on);
            agc->Release();
        }
        return on;
    }

    HWND mixer_ = nullptr;
};

class ArcadeMixerTest : public MixerTabTest<ArcadeCardTest> {
protected:
    void SetUp() override
    {
        MixerTabTest<ArcadeCardTest>::SetUp();
        ServeCard([](dcs::CardDescription&) {});
    }
};

using ArcadeMixerHeardTest = MixerTabTest<ArcadeHeardTest>;

}  // namespace

// Four faders over the card's six playback lines, the first of classes 1, 3, 2 and 4; the spare lines can be
// chosen for faders 3 and 4; the Arcade skin and texts.
TEST_F(ArcadeMixerTest, TheClassicFadersTakeTheLinesInTheArcadeClassOrder)
{
    ASSERT_NE(OpenMixer(false), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(mixer_), u"Arcade\\ArMixer");
    EXPECT_EQ(FaderNames(), (std::vector<std::u16string>{u"Wave", u"MIDI", u"CD", u"Line In"}));
    EXPECT_EQ(At(30025).text, u"Line In");  // the selected recording input
    for (UINT id : {30019u, 30020u}) EXPECT_TRUE(Shown(id)) << id;
    EXPECT_EQ(At(30000).text, u"Playback");
    EXPECT_EQ(At(30030).text, u"Mixer");
    EXPECT_EQ(At(30022).text, u"Volume levelling");
    EXPECT_EQ(At(30009).text, u"Environment");
    EXPECT_EQ(At(30010).text, u"Microphone mix");
}

// "MixerF1" to "MixerF4" of the local machine name the faders' lines.
TEST_F(ArcadeMixerTest, TheMachinesDefaultsNameTheFaders)
{
    ASSERT_NE(OpenMixer(false,
                        [] {
                            const char16_t* names[] = {u"CD", u"Microphone", u"Wave", u"Line In"};
                            for (int i = 0; i < 4; ++i) {
                                const std::u16string value = u"MixerF" + Utf8ToUtf16Lossy(std::to_string(i + 1));
                                ASSERT_TRUE(CRegApi(HKEY_LOCAL_MACHINE).SetString(kArcadeMixerKey, value.c_str(), names[i]));
                            }
                        }),
              nullptr);
    EXPECT_EQ(FaderNames(), (std::vector<std::u16string>{u"CD", u"Microphone", u"Wave", u"Line In"}));
}

// Lines chosen for faders 3 and 4 are kept for the user ("Mixer1", "Mixer2") and come back on the next visit.
TEST_F(ArcadeMixerTest, TheLinesChosenForFadersThreeAndFourComeBack)
{
    ASSERT_NE(OpenMixer(false), nullptr);
    driver_.PickMenuItem(u"Microphone");
    Press(30019);
    driver_.PickMenuItem(u"SPDIF In");
    Press(30020);
    ASSERT_EQ(FaderNames(), (std::vector<std::u16string>{u"Wave", u"MIDI", u"Microphone", u"SPDIF In"}));
    Revisit();
    EXPECT_EQ(FaderNames(), (std::vector<std::u16string>{u"Wave", u"MIDI", u"Microphone", u"SPDIF In"}));
    WCHAR first[64] = {}, second[64] = {};
    CRegApi(HKEY_CURRENT_USER).QueryString(kArcadeMixerKey, u"Mixer1", u"", first, sizeof first, TRUE);
    CRegApi(HKEY_CURRENT_USER).QueryString(kArcadeMixerKey, u"Mixer2", u"", second, sizeof second, TRUE);
    EXPECT_FALSE(std::u16string(first).empty());
    EXPECT_FALSE(std::u16string(second).empty());
    EXPECT_NE(std::u16string(first), std::u16string(second));
}

// The volume levelling's switch and its label reach the server; the reverb's switch the driver.
TEST_F(ArcadeMixerTest, TheLevellingAndReverbSwitchesReachTheServerAndTheDriver)
{
    ASSERT_NE(OpenMixer(false), nullptr);
    ASSERT_EQ(ServerAgc(), 0u);
    EXPECT_FALSE(At(30021).checked);
    Press(30021);
    EXPECT_EQ(ServerAgc(), 1u);
    Press(30022);
    EXPECT_EQ(ServerAgc(), 0u);
    EXPECT_FALSE(At(30021).checked);

    ASSERT_EQ(DriverValue(ORVPROPSETID_GlobalReverb, kReverbOn), 0);
    EXPECT_FALSE(At(30031).checked);
    for (UINT id : {30018u, 30016u, 30010u, 30011u, 30017u}) EXPECT_FALSE(Enabled(id)) << id;
    Press(30031);
    EXPECT_EQ(DriverValue(ORVPROPSETID_GlobalReverb, kReverbOn), 1);
    for (UINT id : {30018u, 30016u, 30010u, 30011u, 30017u}) EXPECT_TRUE(Enabled(id)) << id;
    Press(30009);
    EXPECT_EQ(DriverValue(ORVPROPSETID_GlobalReverb, kReverbOn), 0);
    EXPECT_FALSE(At(30031).checked);
}

// The reverb level in half decibels: -12 is -600 mB at the driver, shown with the unit on all three texts.
TEST_F(ArcadeMixerTest, TheReverbLevelReachesTheDriver)
{
    ASSERT_NE(OpenMixer(false), nullptr);
    Press(30031);
    EXPECT_EQ(At(30018).minimum, -120);
    EXPECT_EQ(At(30018).maximum, 24);
    Drag(30018, -12);
    EXPECT_EQ(DriverValue(ORVPROPSETID_GlobalReverb, kReverbLevel), -600);
    EXPECT_EQ(At(30018).valueText, u"-6.0 dB");
    EXPECT_EQ(At(30016).text, u"-6.0 dB");
    // Another client's level moves the slider.
    SetDriverValue(ORVPROPSETID_GlobalReverb, kReverbLevel, -250);
    EXPECT_EQ(At(30018).position, -5);
    EXPECT_EQ(TextsOf(30018, 30016), (std::vector<std::u16string>{u"-2.5 dB", u"-2.5 dB", u"-2.5 dB"}));
}

// The microphone mix at 0 is half its range; at 25 the server holds 12.5; another client's write moves it.
TEST_F(ArcadeMixerTest, TheMicrophoneMixShowsItsShareOfTheRange)
{
    ASSERT_NE(OpenMixer(false), nullptr);
    Press(30031);
    EXPECT_EQ(At(30011).minimum, -25);
    EXPECT_EQ(At(30011).maximum, 25);
    EXPECT_EQ(At(30011).position, 0);
    EXPECT_EQ(TextsOf(30011, 30017), (std::vector<std::u16string>{u"50%", u"50%", u"50%"}));
    Drag(30011, 25);
    EXPECT_EQ(ServerMicMix(), 12.5f);
    EXPECT_EQ(At(30011).valueText, u"100%");
    EXPECT_EQ(At(30017).text, u"100%");
    SetServerMicMix(-7.5f);
    EXPECT_EQ(At(30011).position, -15);
    EXPECT_EQ(TextsOf(30011, 30017), (std::vector<std::u16string>{u"20%", u"20%", u"20%"}));
}

// A microphone mix whose range has no width never divides by it: with the reverb on its slider stays
// disabled and its texts read 0 %.
TEST_F(ArcadeMixerTest, AMicrophoneMixWithoutWidthIsDisabledAtNothing)
{
    ASSERT_NE(OpenMixer(false,
                        [this] {
                            ASSERT_NE(Device(), nullptr);
                            DcsTest::SetLevelRange(DcsTest::Level::MicMix, 1.0f, 1.0f, 0.5f);
                        }),
              nullptr);
    Press(30031);
    EXPECT_EQ(At(30011).minimum, At(30011).maximum);
    EXPECT_EQ(TextsOf(30011, 30017), (std::vector<std::u16string>{u"0%", u"0%", u"0%"}));
    EXPECT_FALSE(Enabled(30011));
    EXPECT_TRUE(Enabled(30010));
    EXPECT_TRUE(Enabled(30017));
}

// A KS client switches the reverb off: its switch unchecks and the level and microphone mix controls go
// grey; on again, they come back.
TEST_F(ArcadeMixerTest, AnotherProgramsReverbSwitchIsFollowed)
{
    ASSERT_NE(OpenMixer(false), nullptr);
    Press(30031);
    ASSERT_TRUE(At(30031).checked);
    SetDriverValue(ORVPROPSETID_GlobalReverb, kReverbOn, 0);
    ASSERT_TRUE(PumpUntil([&] { return !At(30031).checked; }));
    for (UINT id : {30018u, 30016u, 30010u, 30011u, 30017u}) EXPECT_FALSE(Enabled(id)) << id;
    SetDriverValue(ORVPROPSETID_GlobalReverb, kReverbOn, 1);
    ASSERT_TRUE(PumpUntil([&] { return At(30031).checked; }));
    for (UINT id : {30018u, 30016u, 30010u, 30011u, 30017u}) EXPECT_TRUE(Enabled(id)) << id;
}

// A microphone mix whose level cannot be read is not attached: its title and slider are hidden, the rest of
// the section works.
TEST_F(ArcadeMixerTest, WithoutAReadableMicrophoneMixItsControlsAreHidden)
{
    // The server runs once another client holds the device; the console's attach is the first read.
    ASSERT_NE(OpenMixer(false,
                        [this] {
                            ASSERT_NE(Device(), nullptr);
                            DcsTest::FailNext(IID_IKVMicMix, 4, E_FAIL);
                        }),
              nullptr);
    EXPECT_FALSE(Shown(30010));
    EXPECT_FALSE(Shown(30011));
    EXPECT_TRUE(Shown(30031));
    EXPECT_TRUE(Shown(30018));
    Press(30031);
    EXPECT_EQ(DriverValue(ORVPROPSETID_GlobalReverb, kReverbOn), 1);
}

// The server refuses the levelling's and the reverb's switch: each shows what its feature holds, and the
// reverb's level and the microphone mix stay disabled.
TEST_F(ArcadeMixerTest, RefusedSwitchesShowWhatTheFeaturesHold)
{
    ASSERT_NE(OpenMixer(false), nullptr);
    DcsTest::FailNext(IID_IKVAGC, 3, E_FAIL);
    Press(30021);
    EXPECT_EQ(ServerAgc(), 0u);
    EXPECT_FALSE(At(30021).checked);
    DcsTest::FailNext(IID_IKVORBEnvironment, 6, E_FAIL);
    Press(30031);
    EXPECT_EQ(DriverValue(ORVPROPSETID_GlobalReverb, kReverbOn), 0);
    EXPECT_FALSE(At(30031).checked);
    for (UINT id : {30018u, 30016u, 30010u, 30011u, 30017u}) EXPECT_FALSE(Enabled(id)) << id;
    // Let through, the same clicks switch both on.
    Press(30021);
    EXPECT_EQ(ServerAgc(), 1u);
    EXPECT_TRUE(At(30021).checked);
    Press(30031);
    EXPECT_EQ(DriverValue(ORVPROPSETID_GlobalReverb, kReverbOn), 1);
    EXPECT_TRUE(At(30031).checked);
}

// The Wave fader at half: winmm's wave line at half its range, and a tone through the driver lower at the
// card by the dB the card then holds; the mute silences it.
TEST_F(ArcadeMixerHeardTest, TheWaveFaderIsHeardAtTheCard)
{
    ASSERT_NE(OpenMixer(false), nullptr);
    ASSERT_EQ(At(30001).text, u"Wave");
    if (At(30012).checked) Press(30012);
    heard_.ExpectWaveFaderChanges(
        [&] {
            Drag(30005, At(30005).maximum / 2);
            const LineVolume line = ReadLineVolume(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT);
            EXPECT_NEAR(line.value, line.maximum / 2.0, line.maximum / 100.0);
        },
        [&] { Press(30012); });
}

namespace {

constexpr UINT kTopologySliders[] = {30005, 30006, 30007, 30008};
constexpr UINT kTopologyNames[] = {30001, 30002, 30003, 30004};
constexpr UINT kTopologyMutes[] = {30012, 30013, 30014, 30015};
constexpr UINT kRecordName = 30025;
constexpr UINT kRecordChoose = 30028;
constexpr UINT kRecordOptions = 30029;
constexpr UINT WM_TOPOLOGY_ENDPOINT_VOLUME = WM_APP + 901;
constexpr UINT WM_TOPOLOGY_PART_CHANGE = WM_APP + 910;
// Another program: its own process and event context.
const cardaudio::ChangeSource kOtherProgram{4343, {0x4321, 0x8765, 0xCBA9, {8, 7, 6, 5, 4, 3, 2, 1}}};

// The change notices the topology mixer's window gets, counted.
int g_topologyPartNotes = 0;
int g_topologyVolumeNotes = 0;
WNDPROC g_topologyProc = nullptr;
LRESULT TopologyCountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TOPOLOGY_PART_CHANGE) ++g_topologyPartNotes;
    if (message == WM_TOPOLOGY_ENDPOINT_VOLUME) ++g_topologyVolumeNotes;
    return CallWindowProcW(g_topologyProc, hwnd, message, wParam, lParam);
}

// The mixer tab on the endpoint model: screen 36 over the simulated card's speaker topology.
class ArcadeTopologyMixerTest : public ArcadeMixerTest {
protected:
    HWND Open36(const std::function<void()>& before = nullptr)
    {
        if (!OpenMixer(true, before)) return nullptr;
        g_topologyPartNotes = g_topologyVolumeNotes = 0;
        g_topologyProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(mixer_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TopologyCountingProc)));
        return mixer_;
    }
    // The console closed: its screens let their models go and keep their choices.
    void CloseConsole()
    {
        mode_->Destroy();
        mode_->Release();
        mode_ = nullptr;
    }
    static std::u16string Kept(LPCWSTR value)
    {
        WCHAR text[520] = {};
        CRegApi(HKEY_CURRENT_USER).QueryString(kArcadeMixerKey, value, u"", text, sizeof text, TRUE);
        return text;
    }
    static void Keep(LPCWSTR value, LPCWSTR text) { ASSERT_TRUE(CRegApi(HKEY_CURRENT_USER).SetString(kArcadeMixerKey, value, text)); }
    static const cardaudio::NamedControls& CardNamed() { return cardaudio::CardAudio::Get().Named(); }
    static cardaudio::ControlState CardControl(int control)
    {
        cardaudio::ControlState state{};
        EXPECT_TRUE(cardaudio::CardAudio::Get().Control(control, &state)) << control;
        return state;
    }
    // Clicks a button whose menu picks the item named (an empty name dismisses it); the texts it offered.
    std::vector<std::u16string> MenuTexts(UINT button, const std::u16string& pick)
    {
        TakeTrackedMenus();
        if (pick.empty()) driver_.DismissMenu();
        else driver_.PickMenuItem(pick);
        Press(button);
        const std::vector<TrackedMenuRecord> menus = TakeTrackedMenus();
        std::vector<std::u16string> texts;
        if (menus.size() != 1) {
            ADD_FAILURE() << menus.size() << " menus from " << button;
            return texts;
        }
        for (const TrackedMenuItem& item : menus[0].items) texts.push_back(item.text);
        return texts;
    }
    // The capture endpoints the recording strip offers: the shown one and its menu's, sorted.
    std::vector<std::u16string> RecordingSources()
    {
        std::vector<std::u16string> listed{At(kRecordName).text};
        if (Shown(kRecordChoose))
            for (const std::u16string& other : MenuTexts(kRecordChoose, u"")) listed.push_back(other);
        std::sort(listed.begin(), listed.end());
        return listed;
    }
    std::vector<std::u16string> StripNames()
    {
        std::vector<std::u16string> names;
        for (UINT id : kTopologyNames) names.push_back(At(id).text);
        return names;
    }
};

}  // namespace

// Four strips from the speakers' paths, the highest path first; the fifth path is offered by the choose
// buttons of strips 2 and 3; the recording strip on the card's first capture endpoint; the Arcade skin and
// texts with the microphone section.
TEST_F(ArcadeTopologyMixerTest, TheStripsTakeTheHighestPathsFirst)
{
    ASSERT_NE(Open36(), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(mixer_), u"Arcade\\ArMixer");
    EXPECT_EQ(StripNames(), (std::vector<std::u16string>{u"SPDIF In", u"CD", u"Microphone", u"Line In"}));
    for (UINT s = 0; s < 4; ++s) {
        EXPECT_TRUE(Enabled(kTopologySliders[s])) << s;
        EXPECT_EQ(At(kTopologySliders[s]).maximum, 100);
        EXPECT_EQ(At(kTopologySliders[s]).step, 5);
    }
    EXPECT_EQ(At(kTopologySliders[1]).valueText,
              Utf8ToUtf16Lossy(std::to_string(At(kTopologySliders[1]).position) + "%"));
    for (UINT id : {30019u, 30020u}) EXPECT_TRUE(Shown(id)) << id;
    EXPECT_EQ(At(30019).secondaryText, At(30028).secondaryText);
    EXPECT_FALSE(At(30019).secondaryText.empty());
    EXPECT_EQ(At(kRecordName).text, u"Line In");
    EXPECT_TRUE(Shown(kRecordChoose));
    EXPECT_EQ(At(30000).text, u"Playback");
    EXPECT_EQ(At(30030).text, u"Mixer");
    EXPECT_EQ(At(30022).text, u"Volume levelling");
    EXPECT_EQ(At(30010).text, u"Microphone mix");
    // A spare path for strip 2: the strips trade it.
    EXPECT_EQ(MenuTexts(30019, u"Wave"), (std::vector<std::u16string>{u"Wave"}));
    EXPECT_EQ(At(kTopologyNames[2]).text, u"Wave");
    EXPECT_EQ(MenuTexts(30020, u""), (std::vector<std::u16string>{u"Microphone"}));
}

// A path at -10 dB left and -20 dB right keeps its 10 dB difference when its slider moves, and goes to the
// minimum at 0; the screen's own writes post it no change notice, another program's do.
TEST_F(ArcadeTopologyMixerTest, AStripKeepsItsChannelsBalanceAndFollowsOthers)
{
    ASSERT_NE(Open36(), nullptr);
    const int cd = CardNamed().CdVolume;
    const float levels[] = {-10.0f, -20.0f};
    ASSERT_EQ(cardaudio::CardAudio::Get().SetLevels(cd, levels, 2, kOtherProgram), S_OK);
    Pump();
    EXPECT_GT(g_topologyPartNotes, 0);
    const cardaudio::ControlState set = CardControl(cd);
    const double amin = std::pow(10.0, set.MinDb / 20.0), amax = std::pow(10.0, set.MaxDb / 20.0);
    EXPECT_EQ(At(kTopologySliders[1]).position, static_cast<int>((std::pow(10.0, -10.0 / 20.0) - amin) * 100.0 / (amax - amin) + 0.5));

    g_topologyPartNotes = 0;
    Drag(kTopologySliders[1], 60);
    cardaudio::ControlState c = CardControl(cd);
    EXPECT_NEAR(c.Level[0] - c.Level[1], 10.0f, set.StepDb + 1e-4);
    EXPECT_NEAR(std::pow(10.0, c.Level[0] / 20.0), amin + (amax - amin) * 0.6, (amax - amin) * 0.01 + 0.02);
    EXPECT_EQ(At(kTopologySliders[1]).secondaryText, u"60%");
    Drag(kTopologySliders[1], 0);
    c = CardControl(cd);
    EXPECT_EQ(c.Level[0], c.MinDb);
    EXPECT_EQ(c.Level[1], c.MinDb);
    Press(kTopologyMutes[1]);
    EXPECT_TRUE(CardControl(CardNamed().CdMute).On);
    EXPECT_EQ(g_topologyPartNotes, 0);
    EXPECT_EQ(g_topologyVolumeNotes, 0);

    ASSERT_EQ(cardaudio::CardAudio::Get().SetOn(CardNamed().CdMute, FALSE, kOtherProgram), S_OK);
    Pump();
    EXPECT_GT(g_topologyPartNotes, 0);
    EXPECT_FALSE(At(kTopologyMutes[1]).checked);
}

// The recording strip's options: the microphone's boost part carries an automatic gain and a loudness switch,
// offered once; its item turns the automatic gain on.
TEST_F(ArcadeTopologyMixerTest, AStripsOptionsSwitchItsAutomaticGain)
{
    ASSERT_NE(Open36(), nullptr);
    MenuTexts(kRecordChoose, u"Microphone");
    ASSERT_EQ(At(kRecordName).text, u"Microphone");
    ASSERT_TRUE(Shown(kRecordOptions));
    int boost = -1, loudness = -1;
    cardaudio::ControlState state{};
    for (int i = 0; cardaudio::CardAudio::Get().Control(i, &state); ++i) {
        if (state.Iid == IID_IAudioLoudness) loudness = i;
        if (state.Iid == IID_IAudioAutoGainControl && i != CardNamed().DigitalSwitch) boost = i;
    }
    ASSERT_GE(boost, 0);
    ASSERT_GE(loudness, 0);
    ASSERT_FALSE(CardControl(boost).On);
    EXPECT_EQ(MenuTexts(kRecordOptions, u"Mic Boost"), (std::vector<std::u16string>{u"Mic Boost"}));
    EXPECT_TRUE(CardControl(boost).On);
    EXPECT_FALSE(CardControl(loudness).On);
    EXPECT_EQ(g_topologyPartNotes, 0);
}

// "Mixer1" naming strip 0's path is ignored, "Mixer2" naming the spare path puts it on strip 3, "MixerRec1"
// picks the capture endpoint; the strips' choices are written back when the console closes.
TEST_F(ArcadeTopologyMixerTest, TheKeptChoicesAreReadAndWrittenBack)
{
    ASSERT_NE(Open36([] {
                  Keep(u"Mixer1", u"SPDIF In");
                  Keep(u"Mixer2", u"Wave");
                  Keep(u"MixerRec1", u"Digital Input");
              }),
              nullptr);
    EXPECT_EQ(StripNames(), (std::vector<std::u16string>{u"SPDIF In", u"CD", u"Microphone", u"Wave"}));
    EXPECT_EQ(At(kRecordName).text, u"Digital Input");
    MenuTexts(kRecordChoose, u"Microphone");
    CloseConsole();
    EXPECT_EQ(Kept(u"Mixer1"), u"Microphone");
    EXPECT_EQ(Kept(u"Mixer2"), u"Wave");
    EXPECT_EQ(Kept(u"MixerRec1"), u"Microphone");
}

// Another card's capture endpoint never enters the recording strip, found at the start or added later; one
// of the card's own added later does.
TEST_F(ArcadeTopologyMixerTest, AnotherCardsCaptureEndpointNeverEnters)
{
    ASSERT_NE(Open36([] { CoreAudioSim_AddCaptureEndpoint(u"Other Card In", true, kOtherCardInstanceId); }), nullptr);
    CoreAudioSim_AddCaptureEndpoint(u"Other Card Mic", true, kOtherCardInstanceId);
    Pump();
    EXPECT_EQ(RecordingSources(), (std::vector<std::u16string>{u"Digital Input", u"Line In", u"Microphone"}));
    CoreAudioSim_AddCaptureEndpoint(u"Aux In", true, nullptr);
    Pump();
    EXPECT_EQ(RecordingSources(), (std::vector<std::u16string>{u"Aux In", u"Digital Input", u"Line In", u"Microphone"}));
}

// Forty state changes in one burst: the recording strip ends with the capture endpoints core audio lists.
TEST_F(ArcadeTopologyMixerTest, ABurstOfStateChangesLeavesTheCaptureListAsCoreAudioHasIt)
{
    ASSERT_NE(Open36(), nullptr);
    const cardaudio::EndpointIndex inputs[] = {cardaudio::kLineIn, cardaudio::kMicrophone, cardaudio::kDigitalInput};
    for (int i = 0; i < 40; ++i)
        CoreAudioSim_SetEndpointState(inputs[i % 3], i % 2 ? DEVICE_STATE_ACTIVE : DEVICE_STATE_DISABLED);
    Pump();
    std::vector<std::u16string> active;
    for (const cardaudio::EndpointInfo& endpoint : cardaudio::CardAudio::Get().Endpoints())
        if (endpoint.Flow == eCapture && endpoint.State == DEVICE_STATE_ACTIVE && endpoint.InstanceId.empty())
            active.push_back(endpoint.Name);
    std::sort(active.begin(), active.end());
    ASSERT_EQ(active, (std::vector<std::u16string>{u"Line In", u"Microphone"}));
    EXPECT_EQ(RecordingSources(), active);
}

// The microphone section on the endpoint model: the levelling and reverb switches reach the server and the
// driver, the microphone mix the server.
TEST_F(ArcadeTopologyMixerTest, TheMicrophoneSectionWorksAsOnTheClassicMixer)
{
    ASSERT_NE(Open36(), nullptr);
    Press(30021);
    EXPECT_EQ(ServerAgc(), 1u);
    Press(30031);
    EXPECT_EQ(DriverValue(ORVPROPSETID_GlobalReverb, kReverbOn), 1);
    for (UINT id : kMicMixControls) EXPECT_TRUE(Enabled(id)) << id;
    Drag(30011, 25);
    EXPECT_EQ(ServerMicMix(), 12.5f);
    EXPECT_EQ(At(30017).text, u"100%");
    SetDriverValue(ORVPROPSETID_GlobalReverb, kReverbOn, 0);
    ASSERT_TRUE(PumpUntil([&] { return !At(30031).checked; }));
    for (UINT id : kMicMixControls) EXPECT_FALSE(Enabled(id)) << id;
}
