// The Arcade console's mixers on the card with the effects driver under it: the classic mixer's faders over
// the card's winmm lines, and the microphone section's switches, reverb level and microphone mix reaching the
// server and the driver and following other programs.
#include <string>
#include <vector>

#include "console/arcade/tests/arcade_window_fixture.h"
#include "console/framework/reg_api.h"
#include "driver/interface/driver_property_sets.h"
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
