#include "studio/shared/source_mixer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "outside/card/card_identity.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/win32/module.h"
#include "studio/shared/tests/studio_fixture.h"

using namespace cardaudio;

namespace {

// The sources pane's mixer lines on the classic model, each change read back by another winmm client.
class SourceMixerTest : public ClassicModelTest {
protected:
    void SetUp() override
    {
        ClassicModelTest::SetUp();
        ASSERT_TRUE(mixer.Open(kSimCardName, window_));
    }
    DWORD Volume(const char16_t* line) { return WinmmControl(line, MIXERCONTROL_CONTROLTYPE_VOLUME); }

    CSourceMixer mixer;
};

TEST_F(SourceMixerTest, TheMasterLinesAreWaveMidiAndCd)
{
    std::vector<std::u16string> names;
    std::vector<DWORD> kinds;
    for (const auto& line : mixer.MasterLines()) {
        names.push_back(line->name);
        kinds.push_back(line->kind);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Wave", u"MIDI", u"CD"}));
    EXPECT_EQ(kinds, (std::vector<DWORD>{FADER_KIND_WAVE, FADER_KIND_MIDI, FADER_KIND_CD}));
    DWORD minimum = 9, maximum = 9;
    ASSERT_TRUE(mixer.GetVolumeRange(FADER_KIND_CD, &minimum, &maximum));
    EXPECT_EQ(minimum, 0u);
    EXPECT_EQ(maximum, 2 * FADER_REFERENCE);
    minimum = maximum = 9;
    EXPECT_TRUE(mixer.GetVolumeRange(FADER_KIND_LINE, &minimum, &maximum));  // not a master kind: untouched
    EXPECT_EQ(minimum + maximum, 18u);
    ASSERT_TRUE(mixer.Open(kSimCardName, window_));  // opened again: the lines once
    EXPECT_EQ(mixer.MasterLines().size(), 3u);
}

// Every volume at its reference makes the lines uniform; the speaker line counts by its right value only.
TEST_F(SourceMixerTest, NormaliseSetsEveryVolumeToTheReference)
{
    EXPECT_FALSE(mixer.IsUniform());  // the card starts with its own levels
    const DWORD speakers = Volume(u"Speakers");
    SetRaw(speakers, {40000, 1000});
    ASSERT_TRUE(mixer.Normalise());
    for (const char16_t* line : {u"Wave", u"MIDI", u"CD", u"Line In", u"Microphone", u"SPDIF In"})
        EXPECT_EQ(Raw(Volume(line)), (std::vector<DWORD>{FADER_REFERENCE, FADER_REFERENCE})) << std::u16string(line).size();
    EXPECT_EQ(Raw(speakers), (std::vector<DWORD>{40000, FADER_REFERENCE}));  // its left value is its own

    struct Case {
        const char16_t* line;
        std::vector<DWORD> values;
        BOOL uniform;
    } cases[] = {
        {nullptr, {}, TRUE},
        {u"Speakers", {1, FADER_REFERENCE}, TRUE},
        {u"Speakers", {FADER_REFERENCE, 1}, FALSE},
        {u"Wave", {FADER_REFERENCE, 1}, FALSE},
        {u"CD", {1, FADER_REFERENCE}, FALSE},
        {u"Line In", {1, FADER_REFERENCE}, FALSE},  // an ordinary line's volume counts too
    };
    for (const Case& c : cases) {
        mixer.Normalise();
        if (c.line) SetRaw(Volume(c.line), c.values);
        CSourceMixer again;
        ASSERT_TRUE(again.Open(kSimCardName, nullptr));
        EXPECT_EQ(again.IsUniform(), c.uniform) << (c.line ? std::u16string(c.line).size() : 0);
    }
    mixer.Clear();
    EXPECT_TRUE(mixer.IsUniform());
    EXPECT_FALSE(mixer.Normalise());  // closed
}

TEST_F(SourceMixerTest, TheRightValueFollowsOnlyWhileTheLeftIsNotZero)
{
    const DWORD wave = Volume(u"Wave");
    ASSERT_TRUE(mixer.SetLeft(FADER_KIND_WAVE, 0));
    const DWORD right = Raw(wave)[1];
    EXPECT_EQ(Raw(wave)[0], 0u);
    EXPECT_TRUE(mixer.SetRight(FADER_KIND_WAVE, 1234));
    EXPECT_EQ(Raw(wave), (std::vector<DWORD>{0, right}));  // inert
    DWORD value = 77;
    EXPECT_FALSE(mixer.GetRight(FADER_KIND_WAVE, &value));
    EXPECT_EQ(value, right);  // written all the same

    ASSERT_TRUE(mixer.SetLeft(FADER_KIND_WAVE, 1000));
    ASSERT_TRUE(mixer.SetRight(FADER_KIND_WAVE, 2000));
    EXPECT_EQ(Raw(wave), (std::vector<DWORD>{1000, 2000}));
    ASSERT_TRUE(mixer.GetLeft(FADER_KIND_WAVE, &value));
    EXPECT_EQ(value, 1000u);
    ASSERT_TRUE(mixer.GetRight(FADER_KIND_WAVE, &value));
    EXPECT_EQ(value, 2000u);
    // The top of the Studio's range is the mixer's.
    ASSERT_TRUE(mixer.SetLeft(FADER_KIND_WAVE, 2 * FADER_REFERENCE));
    EXPECT_EQ(Raw(wave), (std::vector<DWORD>{65535, 2000}));
    value = 77;
    EXPECT_TRUE(mixer.GetLeft(FADER_KIND_SPEAKERS, &value));  // no master of that kind: nothing read
    EXPECT_EQ(value, 77u);
}

TEST_F(SourceMixerTest, TheDigitalInputSwitchIsFoundByNameAndFlipped)
{
    const DWORD switchId = WinmmControl(u"Speakers", MIXERCONTROL_CONTROLTYPE_ONOFF);
    EXPECT_FALSE(mixer.SetSwitch(TRUE));  // none found yet
    DWORD state = 9;
    EXPECT_FALSE(mixer.FindSwitch(u"Bass", &state));  // a fader, not a switch
    ASSERT_TRUE(mixer.FindSwitch(u"digital input switch", &state));
    EXPECT_EQ(state, static_cast<DWORD>(RawSwitch(switchId)));
    for (BOOL on : {TRUE, FALSE, TRUE}) {
        ASSERT_TRUE(mixer.SetSwitch(on));
        EXPECT_EQ(RawSwitch(switchId), on);
        ASSERT_TRUE(mixer.FindSwitch(u"anything: the switch is known", &state));
        EXPECT_EQ(state, static_cast<DWORD>(on));
    }
}

TEST_F(SourceMixerTest, ALinesSwitchesAreCountedFromZeroToTheFirstMissing)
{
    DWORD id = 0, value = 9;
    CString name;
    ASSERT_TRUE(mixer.FindSourceSelect(u"speakers", 0, &id, &name, &value));
    EXPECT_EQ(id, WinmmControl(u"Speakers", MIXERCONTROL_CONTROLTYPE_ONOFF));
    EXPECT_EQ(name.Str(), u"Digital Input Switch");
    EXPECT_EQ(value, static_cast<DWORD>(RawSwitch(id)));
    EXPECT_FALSE(mixer.FindSourceSelect(u"Speakers", 1, &id, &name, &value));
    EXPECT_FALSE(mixer.FindSourceSelect(u"Wave", 0, &id, &name, &value));  // a line without switches
    EXPECT_FALSE(mixer.FindSourceSelect(u"Nowhere", 0, &id, &name, &value));
    EXPECT_FALSE(mixer.FindSourceSelect(u"Speakers", 0, nullptr, &name, &value));
    EXPECT_FALSE(mixer.FindSourceSelect(u"Speakers", -1, &id, &name, &value));
}

// A level panel's record: written only when it is a whole LineState of a master line.
TEST_F(SourceMixerTest, ALineStateIsFilledOnlyWhenItFits)
{
    const DWORD wave = Volume(u"Wave");
    SetRaw(wave, {1000, 3000});
    ASSERT_TRUE(mixer.SetMute(FADER_KIND_WAVE, TRUE));
    struct Case {
        DWORD cbSize;
        DWORD kind;
        BOOL filled;
    } cases[] = {
        {sizeof(LineState), FADER_KIND_WAVE, TRUE}, {180, FADER_KIND_WAVE, FALSE},        {0, FADER_KIND_WAVE, FALSE},
        {4, FADER_KIND_WAVE, FALSE},                {sizeof(LineState), 0, FALSE},        {sizeof(LineState), FADER_KIND_LINE, FALSE},
    };
    for (const Case& c : cases) {
        LineState state;
        std::memset(&state, 0xAB, sizeof state);
        state.cbSize = c.cbSize;
        state.info.kind = c.kind;
        LineState before = state;
        EXPECT_EQ(mixer.FillLineState(&state), c.filled) << c.cbSize << " " << c.kind;
        if (!c.filled) {
            EXPECT_EQ(std::memcmp(&state, &before, sizeof state), 0) << c.cbSize << " " << c.kind;
            continue;
        }
        EXPECT_EQ(state.mute, 1u);
        EXPECT_EQ(state.left, 1000u);
        EXPECT_EQ(state.right, 3000u);
        EXPECT_EQ(state.minimum, 0u);
        EXPECT_EQ(state.maximum, 2 * FADER_REFERENCE);
        EXPECT_EQ(state.reference, FADER_REFERENCE);
        EXPECT_EQ(state.reserved, 0u);
        EXPECT_EQ(state.on, 0u);  // the wave line has no switch: off
    }
    EXPECT_FALSE(mixer.FillLineState(nullptr));
}

TEST_F(SourceMixerTest, MutesByKindAndById)
{
    BOOL mute = 9;
    ASSERT_TRUE(mixer.SetMute(FADER_KIND_MIDI, TRUE));
    ControlState midi{};
    ASSERT_TRUE(CardAudio::Get().Control(CardAudio::Get().Named().MidiMute, &midi));
    EXPECT_TRUE(midi.On);
    ASSERT_TRUE(mixer.GetMute(FADER_KIND_MIDI, &mute));
    EXPECT_TRUE(mute);
    EXPECT_FALSE(mixer.SetMute(FADER_KIND_LINE, TRUE));  // not a master kind

    // A recording input's name finds the recording selector's line of it before its playback line; the
    // digital input has only the former.
    const DWORD lineMute = mixer.FindSourceId(u"Line In");
    EXPECT_EQ(lineMute, WinmmControl(u"Line In", MIXERCONTROL_CONTROLTYPE_MUTE, 1));
    EXPECT_NE(lineMute, WinmmControl(u"Line In", MIXERCONTROL_CONTROLTYPE_MUTE));
    EXPECT_EQ(mixer.FindSourceId(u"Digital In"), WinmmControl(u"Digital In", MIXERCONTROL_CONTROLTYPE_MUTE, 1));
    EXPECT_EQ(mixer.FindSourceId(u"SPDIF In"), WinmmControl(u"SPDIF In", MIXERCONTROL_CONTROLTYPE_MUTE));
    EXPECT_EQ(mixer.FindSourceId(u"line in"), static_cast<DWORD>(-1));  // exact names
    EXPECT_EQ(mixer.FindSourceId(u"Wave"), static_cast<DWORD>(-1));     // a master line's mute is a slot's
    ASSERT_TRUE(mixer.SetMuteById(lineMute, TRUE));
    EXPECT_TRUE(RawSwitch(lineMute));
    ASSERT_TRUE(mixer.GetMuteById(lineMute, &mute));
    EXPECT_TRUE(mute);
    // Unmuted, the line in is what the card records from.
    ASSERT_TRUE(mixer.SetOnOffById(lineMute, FALSE));
    EXPECT_FALSE(RawSwitch(lineMute));
    ControlState selector{};
    ASSERT_TRUE(CardAudio::Get().Control(CardAudio::Get().Named().RecordSelect, &selector));
    EXPECT_EQ(selector.Selection, CardAudio::Get().Named().RecordLineInput);
    EXPECT_FALSE(mixer.HasSource(u"Line In"));  // no ordinary line has a switch on this card
}

TEST_F(SourceMixerTest, MasterControlsAreKnownByIdAndKind)
{
    const DWORD cdVolume = Volume(u"CD");
    const DWORD cdMute = WinmmControl(u"CD", MIXERCONTROL_CONTROLTYPE_MUTE);
    const DWORD lineVolume = Volume(u"Line In");
    EXPECT_TRUE(mixer.IsMasterControl(cdVolume));
    EXPECT_TRUE(mixer.IsMasterControl(cdMute));
    EXPECT_FALSE(mixer.IsMasterControl(lineVolume));
    EXPECT_FALSE(mixer.IsMasterControl(0));
    EXPECT_TRUE(mixer.IsControlOfType(cdMute, FADER_KIND_CD));
    EXPECT_FALSE(mixer.IsControlOfType(cdMute, FADER_KIND_WAVE));
    MixerCtrlInfo record{};
    EXPECT_TRUE(mixer.RegisterCtrlCallback(cdVolume, &record));
    EXPECT_EQ(record.controlId, cdVolume);
    EXPECT_FALSE(mixer.RegisterCtrlCallback(lineVolume, &record));
    EXPECT_EQ(record.controlId, lineVolume);  // filled all the same
    MixerSourceInfo line{};
    EXPECT_TRUE(mixer.RegisterSourceCallback(0, 0, &line));
    EXPECT_EQ(std::u16string(line.name), u"Speakers");
}

// The device is found by its bracket tag; another device's name finds no mixer, and nothing is kept.
TEST_F(ClassicModelTest, TheMixerIsTheDevicesByItsTag)
{
    struct Case {
        const char16_t* name;
        BOOL opened;
    } cases[] = {{kSimCardName, TRUE}, {u"Renamed [0D10]", TRUE}, {u"", TRUE}, {u"Other Card [0D11]", FALSE},
                 {u"tavrin sim audio [0d10]", FALSE}};
    for (const Case& c : cases) {
        CSourceMixer mixer;
        EXPECT_EQ(mixer.Open(c.name, nullptr), c.opened) << std::u16string(c.name).size();
        DWORD minimum = 0, maximum = 0;
        EXPECT_EQ(mixer.GetVolumeRange(FADER_KIND_WAVE, &minimum, &maximum), c.opened);
        EXPECT_EQ(mixer.MasterLines().size(), c.opened ? 3u : 0u);
    }
}

// Where core audio has the card's active render endpoint, the mixer lines are not used at all.
TEST_F(EndpointModelTest, WithAnActiveRenderEndpointTheLinesAreNotUsed)
{
    for (const char16_t* name : {kSimCardName, u"Anything"}) {
        CSourceMixer mixer;
        EXPECT_FALSE(mixer.Open(name, window_));
        DWORD minimum = 0, maximum = 0;
        EXPECT_FALSE(mixer.GetVolumeRange(FADER_KIND_WAVE, &minimum, &maximum));
        EXPECT_TRUE(mixer.MasterLines().empty());
    }
    EXPECT_EQ(GetModuleHandleW(u"Faderkit.dll"), nullptr);
}

}  // namespace
