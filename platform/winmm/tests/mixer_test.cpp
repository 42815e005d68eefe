/*
 * Tests the mixer and wave-device calls against a simulated core audio service, mostly by changing
 * a control on one side and reading it on the other. The fixture resets the simulation, opens
 * mixer 0 with a window callback, and has helpers that find a control, read or write its values
 * and collect the messages posted. The simulation and CardAudio::Get() are shared by all tests,
 * hence the resets before and after each fixture test. Messages pile up until collected, so a test
 * drains them before a step whose own messages it counts. The last test works without the fixture
 * because it chooses for itself which card, if any, is published.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/user32/testing/message_recorder.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/coreaudio/testing/test_card.h"
#include "platform/coreaudio/devicetopology.h"
#include "platform/winmm/mmsystem.h"

using namespace cardaudio;
using namespace coreaudio_testing;

namespace {

// The members are built before SetUp runs, so the card is already published and the window exists
// when the mixer is opened. They are destroyed after TearDown, so the card and window also outlast
// the mixer handle.
class MixerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset comes before the open, so the mixer is not opened on state an earlier test left.
        // If the open fails, the ASSERT keeps the test body from running, but TearDown still runs
        // with mixer_ null.
        CoreAudioSim_Reset();
        ASSERT_EQ(mixerOpen(&mixer_, 0, reinterpret_cast<DWORD_PTR>(window_), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    }
    void TearDown() override
    {
        mixerClose(mixer_);
        CoreAudioSim_Reset();
    }

    // Everything the audio service queued is delivered, and what it posted here is handled.
    std::vector<MSG> Posted()
    {
        // The flush has to come first: changes are queued by the service, and taking at once could
        // miss them. Taking also empties the recorder, so a call whose result is ignored serves to
        // discard earlier messages.
        CoreAudioSim_Flush();
        return recorder_.Take();
    }

    // Goes from component type to line, then from that line's id to its control. The component
    // type says nothing of the destination, so a test that needs the microphone line of one given
    // destination asks by destination and source instead. If a lookup fails the test is marked
    // failed and the returned record may be all zeros.
    MIXERCONTROLW Control(DWORD componentType, DWORD controlType, DWORD* lineId = nullptr)
    {
        MIXERLINEW line{};
        line.cbStruct = sizeof line;
        line.dwComponentType = componentType;
        // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
        // void.
        EXPECT_EQ(mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(mixer_), &line,
                                    MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE),
                  MMSYSERR_NOERROR);
        if (lineId) *lineId = line.dwLineID;
        MIXERCONTROLW control{};
        MIXERLINECONTROLSW request{};
        request.cbStruct = sizeof request;
        request.dwLineID = line.dwLineID;
        // Shares its storage with dwControlID; the ONEBYTYPE flag below makes the call read it as
        // a type.
        request.dwControlType = controlType;
        request.cControls = 1;
        request.cbmxctrl = sizeof control;
        request.pamxctrl = &control;
        EXPECT_EQ(mixerGetLineControlsW(reinterpret_cast<HMIXEROBJ>(mixer_), &request,
                                        MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE),
                  MMSYSERR_NOERROR);
        return control;
    }

    // Passes the result back unchecked, so that tests can also expect refusals. The array needs
    // one DWORD per channel. Switches can be read through it as well, since
    // MIXERCONTROLDETAILS_BOOLEAN is also four bytes. cMultipleItems stays zero, so it does not
    // suit a selector with several items.
    MMRESULT Values(DWORD controlId, DWORD* values, DWORD channels, bool set)
    {
        MIXERCONTROLDETAILS details{};
        details.cbStruct = sizeof details;
        details.dwControlID = controlId;
        details.cChannels = channels;
        details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
        details.paDetails = values;
        auto object = reinterpret_cast<HMIXEROBJ>(mixer_);
        // No query flag is given because VALUE is zero in both the get and the set group.
        return set ? mixerSetControlDetails(object, &details, MIXER_OBJECTF_HMIXER)
                   : mixerGetControlDetailsW(object, &details, MIXER_OBJECTF_HMIXER);
    }

    PublishedTestCard card_;  // the card winmm names, in the device tree before it first looks
    MessageRecorder recorder_{MM_MIXM_LINE_CHANGE, MM_MIXM_CONTROL_CHANGE};
    // Calls into recorder_, so it must stay declared after it: members are initialised in the
    // order of declaration.
    HWND window_ = recorder_.Window();
    HMIXER mixer_ = nullptr;
};

TEST_F(MixerTest, OneMixerAndOneWaveDeviceEachWayNamedAsTheCard)
{
    ASSERT_EQ(mixerGetNumDevs(), 1u);
    MIXERCAPSW caps{};
    ASSERT_EQ(mixerGetDevCapsW(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(caps.szPname), kTestCardName);
    EXPECT_EQ(caps.wMid, kTestCardVendorId);
    EXPECT_EQ(caps.wPid, kTestCardDeviceId);
    EXPECT_EQ(caps.cDestinations, 2u);
    // With one mixer the valid ids end at 0, so 1 is the first one past the end.
    EXPECT_EQ(mixerGetDevCapsW(1, &caps, sizeof caps), MMSYSERR_BADDEVICEID);

    WAVEOUTCAPSW out{};
    WAVEINCAPSW in{};
    ASSERT_EQ(waveOutGetNumDevs(), 1u);
    ASSERT_EQ(waveOutGetDevCapsW(0, &out, sizeof out), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInGetDevCapsW(0, &in, sizeof in), MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(out.szPname), kTestCardName);
    EXPECT_EQ(std::u16string(in.szPname), kTestCardName);
    EXPECT_EQ(out.wMid, kTestCardVendorId);
    EXPECT_EQ(in.wPid, kTestCardDeviceId);
    // Starts at a value that is not the expected 0, so the check below passes only if the call
    // wrote the id.
    DWORD preferred = 99, flags = 99;
    // The id is widened to pointer size as an unsigned number before it becomes a handle.
    ASSERT_EQ(waveOutMessage(reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(WAVE_MAPPER)), DRVM_MAPPER_PREFERRED_GET,
                             reinterpret_cast<DWORD_PTR>(&preferred), reinterpret_cast<DWORD_PTR>(&flags)),
              MMSYSERR_NOERROR);
    EXPECT_EQ(preferred, 0u);
}

// The master volume of the speaker line is the speakers' endpoint volume, both ways.
TEST_F(MixerTest, MasterVolumeAndEndpointVolumeAreOneControl)
{
    const MIXERCONTROLW volume = Control(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME);
    EXPECT_EQ(volume.Bounds.dwMaximum, 0xFFFFu);
    EXPECT_EQ(volume.Metrics.cSteps, 128u);  // -64..0 dB in 0.5 dB steps

    // The change is made on the audio side, so the values and the message below show winmm
    // following a change it did not make.
    ASSERT_EQ(CoreAudioSim_SetVolumeElsewhere(kSpeakers, 0.25f, GUID_NULL), S_OK);
    DWORD values[2] = {};
    ASSERT_EQ(Values(volume.dwControlID, values, 2, false), MMSYSERR_NOERROR);
    EXPECT_EQ(values[0], 16384u);  // 0.25 of 65535, rounded
    EXPECT_EQ(values[1], 16384u);
    // Two channels changed at once, yet one message is expected: it names the control, not a
    // channel.
    auto posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, MM_MIXM_CONTROL_CHANGE);
    EXPECT_EQ(posted[0].wParam, reinterpret_cast<WPARAM>(mixer_));
    EXPECT_EQ(static_cast<DWORD>(posted[0].lParam), volume.dwControlID);

    // Through winmm: core audio reads it back, and a core-audio sink would hear it (same control).
    DWORD set[2] = {65535, 32768};
    // The position maps linearly onto the control's decibel range: 65535 is 0 dB, and 32768 of
    // 65535 is -64 + 64 x 0.500008, about -32 dB.
    ASSERT_EQ(Values(volume.dwControlID, set, 2, true), MMSYSERR_NOERROR);
    // The master reads 0 dB although the right channel is near -32 dB.
    EXPECT_EQ(CardAudio::Get().MasterDb(kSpeakers), 0.0f);
    ControlState master;
    CardAudio::Get().Control(CardAudio::Get().Named().MasterVolume, &master);
    // 32768 is not exactly half of 65535, so the level is about -31.9995 dB; the tolerance covers
    // that.
    EXPECT_NEAR(master.Level[1], -32.0f, 0.01f);
    EXPECT_EQ(master.Level[7], 0.0f);  // the other channels followed the loudest front channel up
    // Again one message for a write of two channels. Collecting it here also leaves the recorder
    // empty.
    EXPECT_EQ(Posted().size(), 1u);

    // Out-of-range values and short records are refused and change nothing.
    DWORD tooLoud = 0x10000;
    // 0x10000 is 65536, one above the control's maximum of 0xFFFF. One channel is an accepted
    // count for this control, so it is the value that is refused.
    EXPECT_EQ(Values(volume.dwControlID, &tooLoud, 1, true), MIXERR_INVALVALUE);
    // Three channels do not fit a two-channel control. The array holds just two values, so the
    // refusal has to come before anything is written to it.
    EXPECT_EQ(Values(volume.dwControlID, values, 3, false), MMSYSERR_INVALPARAM);
    EXPECT_EQ(Values(999, values, 1, false), MIXERR_INVALCONTROL);
    // Still the level set above, so the refused write of 0x10000 did not reach the card.
    EXPECT_EQ(CardAudio::Get().MasterDb(kSpeakers), 0.0f);
}

// With the card's option of 8 channels the speakers' line and volume show every channel: each is set alone,
// and a two-channel record no longer fits the volume.
TEST_F(MixerTest, TheSpeakersVolumeShowsTheCardsChannelCountWhenSet)
{
    // Set after the fixture opened the mixer: the handle already open has to show the new count.
    CardAudio::Get().SetMixerSpeakerChannels(8);
    DWORD lineId = 0;
    const MIXERCONTROLW volume = Control(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME, &lineId);
    MIXERLINEW line{};
    line.cbStruct = sizeof line;
    line.dwLineID = lineId;
    // Control() hands back the line's id but not its record, so the line is asked for again by
    // that id.
    ASSERT_EQ(mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(mixer_), &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_LINEID),
              MMSYSERR_NOERROR);
    EXPECT_EQ(line.cChannels, 8u);
    // The wave line keeps two channels: the same pair is accepted for its volume and refused for
    // the speakers'.
    const MIXERCONTROLW wave = Control(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, MIXERCONTROL_CONTROLTYPE_VOLUME);
    DWORD pair[2] = {};
    EXPECT_EQ(Values(wave.dwControlID, pair, 2, false), MMSYSERR_NOERROR);
    EXPECT_EQ(Values(volume.dwControlID, pair, 2, false), MMSYSERR_INVALPARAM);

    // Channel 4 (rear left) alone at half the range; the others stay at the top.
    DWORD set[8] = {65535, 65535, 65535, 65535, 32768, 65535, 65535, 65535};
    ASSERT_EQ(Values(volume.dwControlID, set, 8, true), MMSYSERR_NOERROR);
    ControlState master;
    CardAudio::Get().Control(CardAudio::Get().Named().MasterVolume, &master);
    // Channel 4 lands near -32 dB and the rest stay at 0 dB, so with eight channels shown no other
    // channel is pulled along.
    for (UINT ch = 0; ch < 8; ++ch) EXPECT_NEAR(master.Level[ch], ch == 4 ? -32.0f : 0.0f, 0.01f) << ch;
    DWORD values[8] = {};
    ASSERT_EQ(Values(volume.dwControlID, values, 8, false), MMSYSERR_NOERROR);
    // The values must come back exactly: 32768 goes to about -32 dB and returns as 32768, so
    // reading and writing back does not make a slider drift.
    for (UINT ch = 0; ch < 8; ++ch) EXPECT_EQ(values[ch], set[ch]) << ch;

    // The card back as it starts: two channels.
    CoreAudioSim_Reset();
    // Uses the handle and control id obtained before the reset, so both have to stay valid across
    // it.
    EXPECT_EQ(Values(volume.dwControlID, pair, 2, false), MMSYSERR_NOERROR);
}

// The wave line's volume is the topology's "Wave Volume" part.
TEST_F(MixerTest, WaveVolumeIsTheTopologysWavePart)
{
    const MIXERCONTROLW wave = Control(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, MIXERCONTROL_CONTROLTYPE_VOLUME);
    const int card = CardAudio::Get().Named().WaveVolume;
    // One end of the range on each channel. This control spans other decibels than the master's
    // -64 to 0, yet its ends also read as 0 and 65535: each control's own range is stretched over
    // the same scale.
    const float levels[2] = {-34.5f, 12.0f};
    // Written at the card without a winmm call, so the one message counted below was caused by the
    // audio side.
    ASSERT_EQ(CardAudio::Get().SetLevels(card, levels, 2, OwnChange(nullptr)), S_OK);
    DWORD values[2] = {};
    ASSERT_EQ(Values(wave.dwControlID, values, 2, false), MMSYSERR_NOERROR);
    EXPECT_EQ(values[0], 0u);
    EXPECT_EQ(values[1], 65535u);
    auto posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(static_cast<DWORD>(posted[0].lParam), wave.dwControlID);
}

// The recording microphone's boost is the switch of the card's automatic-gain part, both ways.
TEST_F(MixerTest, TheMicrophonesBoostIsTheCardsGainSwitch)
{
    auto object = reinterpret_cast<HMIXEROBJ>(mixer_);
    MIXERLINEW line{};
    line.cbStruct = sizeof line;
    // Destination 1 is the recording side, and source 1 on it the microphone. Asking by position
    // pins down the recording line, which asking by component type would not; the component type
    // is then checked.
    line.dwDestination = 1;
    line.dwSource = 1;
    ASSERT_EQ(mixerGetLineInfoW(object, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE), MMSYSERR_NOERROR);
    ASSERT_EQ(line.dwComponentType, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
    MIXERCONTROLW boost{};
    // Fields in the order of the record. The braces set the union's first member, dwControlID, but
    // dwControlType is the same storage, so ONEBYTYPE reads the type put here.
    MIXERLINECONTROLSW request{sizeof request, line.dwLineID, {MIXERCONTROL_CONTROLTYPE_ONOFF}, 1, sizeof boost, &boost};
    ASSERT_EQ(mixerGetLineControlsW(object, &request, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE), MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(boost.szName), u"Mic Boost");
    const int card = CardAudio::Get().Named().RecordMicBoost;
    ControlState state{};
    ASSERT_TRUE(CardAudio::Get().Control(card, &state));
    EXPECT_EQ(state.Iid, IID_IAudioAutoGainControl);
    // The switch must start off, or finding it on after the write would prove nothing.
    ASSERT_FALSE(state.On);

    DWORD on = 1;
    ASSERT_EQ(Values(boost.dwControlID, &on, 1, true), MMSYSERR_NOERROR);
    ASSERT_TRUE(CardAudio::Get().Control(card, &state));
    EXPECT_TRUE(state.On);
    // Drops the message of the write above, so the count below covers the card's own change alone.
    Posted();
    ASSERT_EQ(CardAudio::Get().SetOn(card, FALSE, OwnChange(nullptr)), S_OK);
    // Neither on nor off, so the 0 expected below must have been written by the read.
    on = 7;
    ASSERT_EQ(Values(boost.dwControlID, &on, 1, false), MMSYSERR_NOERROR);
    EXPECT_EQ(on, 0u);
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(static_cast<DWORD>(posted[0].lParam), boost.dwControlID);
}

// Playback sources a test adds to the speakers' mix are lines after the card's six, each with the volume
// and mute of its parts, both ways; a shared mute is every added line's mute; gone again with a reset.
TEST_F(MixerTest, AddedPlaybackSourcesAreLinesAfterTheCardsOwn)
{
    auto object = reinterpret_cast<HMIXEROBJ>(mixer_);
    // The zeroed record asks for destination 0, the speakers. cConnections is the number of source
    // lines feeding it.
    const auto speakerConnections = [&] {
        MIXERLINEW speakers{};
        speakers.cbStruct = sizeof speakers;
        EXPECT_EQ(mixerGetLineInfoW(object, &speakers, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION), MMSYSERR_NOERROR);
        return speakers.cConnections;
    };
    ASSERT_EQ(speakerConnections(), 6u);
    // Runs once with a mute for each added source and once with a single mute for both; the trace
    // shows which pass failed.
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared);
        // Drops the sources added by the previous pass. Without it the second pass would start
        // with two already there and the counts of 2 and 8 would not hold.
        CoreAudioSim_Reset();
        CoreAudioSim_AddPlaybackSources({u"Aux 1", u"Aux 2"}, shared);
        const std::vector<PlaybackSource> added = CardAudio::Get().AddedPlaybackSources();
        ASSERT_EQ(added.size(), 2u);
        // Mute holds the card's control number, so equal numbers mean one switch behind both
        // lines.
        EXPECT_EQ(added[0].Mute == added[1].Mute, shared);
        ASSERT_EQ(speakerConnections(), 8u);
        for (DWORD k = 0; k < 2; ++k) {
            MIXERLINEW line{};
            line.cbStruct = sizeof line;
            // Source numbers start at 0: the card's own lines take 0 to 5, so the added ones are 6
            // and 7.
            line.dwSource = 6 + k;
            ASSERT_EQ(mixerGetLineInfoW(object, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE), MMSYSERR_NOERROR);
            EXPECT_EQ(std::u16string(line.szName), added[k].Name);
            EXPECT_EQ(line.dwComponentType, MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY);
            // Compares the whole field, so the line must also not be marked disconnected.
            EXPECT_EQ(line.fdwLine, MIXERLINE_LINEF_ACTIVE | MIXERLINE_LINEF_SOURCE);
            // An ASSERT because the array below has room for just two controls.
            ASSERT_EQ(line.cControls, 2u);
            MIXERCONTROLW controls[2]{};
            // With ALL the union is not used for selection, so it is zero. The two controls are
            // expected with the volume first and the mute second, and the checks below use them by
            // that position.
            MIXERLINECONTROLSW request{sizeof request, line.dwLineID, {0}, 2, sizeof controls[0], controls};
            ASSERT_EQ(mixerGetLineControlsW(object, &request, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ALL), MMSYSERR_NOERROR);
            ASSERT_EQ(controls[0].dwControlType, static_cast<DWORD>(MIXERCONTROL_CONTROLTYPE_VOLUME));
            ASSERT_EQ(controls[1].dwControlType, static_cast<DWORD>(MIXERCONTROL_CONTROLTYPE_MUTE));
            // The volume to the bottom of its range from winmm reaches the card's control.
            DWORD bottom[2] = {0, 0};
            ASSERT_EQ(Values(controls[0].dwControlID, bottom, 2, true), MMSYSERR_NOERROR);
            ControlState state{};
            ASSERT_TRUE(CardAudio::Get().Control(added[k].Volume, &state));
            // -34.5 dB is what position 0 stands for on this control, as on the wave volume.
            EXPECT_EQ(state.Level[0], -34.5f);
            // The card's mute seen and announced as this line's.
            Posted();
            ASSERT_EQ(CardAudio::Get().SetOn(added[k].Mute, TRUE, OwnChange(nullptr)), S_OK);
            DWORD muted = 0;
            // The {0} clears the union of hwndOwner and cMultipleItems, as a plain one-channel
            // switch has no items. A DWORD can take the answer because it is as large as the
            // boolean record.
            MIXERCONTROLDETAILS details{sizeof details, controls[1].dwControlID, 1, {0}, sizeof(MIXERCONTROLDETAILS_BOOLEAN), &muted};
            ASSERT_EQ(mixerGetControlDetailsW(object, &details, MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
            EXPECT_EQ(muted, 1u);
            std::vector<DWORD> told;
            for (const MSG& message : Posted()) told.push_back(static_cast<DWORD>(message.lParam));
            // Looks for the id instead of counting messages, because a shared mute may be
            // announced for the other added line as well.
            EXPECT_NE(std::find(told.begin(), told.end(), controls[1].dwControlID), told.end());
            // Switched off again because with a shared mute the next line uses the same switch:
            // setting it on must be a real change there to be announced.
            ASSERT_EQ(CardAudio::Get().SetOn(added[k].Mute, FALSE, OwnChange(nullptr)), S_OK);
        }
    }
    CoreAudioSim_Reset();
    EXPECT_EQ(speakerConnections(), 6u);
    EXPECT_TRUE(CardAudio::Get().AddedPlaybackSources().empty());
}

// The recording inputs' mutes are the selector seen from each input: only the chosen input is unmuted,
// unmuting an input chooses it, muting the chosen one chooses the next, other writes change nothing.
TEST_F(MixerTest, EachRecordingInputsMuteIsTheSelectorSeenFromIt)
{
    auto object = reinterpret_cast<HMIXEROBJ>(mixer_);
    // Finds the line by its number on the recording destination and returns its mute's id. A
    // failed lookup can leave the id 0, which the check after the three calls catches.
    const auto muteOf = [&](DWORD source) {
        MIXERLINEW line{};
        line.cbStruct = sizeof line;
        line.dwDestination = 1;
        line.dwSource = source;
        EXPECT_EQ(mixerGetLineInfoW(object, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE), MMSYSERR_NOERROR);
        MIXERCONTROLW control{};
        MIXERLINECONTROLSW request{};
        request.cbStruct = sizeof request;
        request.dwLineID = line.dwLineID;
        request.dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
        request.cControls = 1;
        request.cbmxctrl = sizeof control;
        request.pamxctrl = &control;
        EXPECT_EQ(mixerGetLineControlsW(object, &request, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE), MMSYSERR_NOERROR);
        return control.dwControlID;
    };
    // Reads into or writes from a local record, so the caller deals with a plain BOOL. On a read
    // the value is copied back even if the call failed, so the result has to be checked too.
    const auto flag = [&](DWORD id, BOOL* value, bool set) {
        MIXERCONTROLDETAILS_BOOLEAN b{set ? static_cast<LONG>(*value) : 0};
        MIXERCONTROLDETAILS details{};
        details.cbStruct = sizeof details;
        details.dwControlID = id;
        details.cChannels = 1;
        details.cbDetails = sizeof b;
        details.paDetails = &b;
        const MMRESULT result = set ? mixerSetControlDetails(object, &details, MIXER_OBJECTF_HMIXER)
                                    : mixerGetControlDetailsW(object, &details, MIXER_OBJECTF_HMIXER);
        if (!set) *value = b.fValue;
        return result;
    };
    const auto muted = [&](DWORD id) {
        BOOL value = -1;
        EXPECT_EQ(flag(id, &value, false), MMSYSERR_NOERROR);
        return value;
    };
    const auto write = [&](DWORD id, BOOL value) { return flag(id, &value, true); };
    // Asks the card and not winmm, so the mutes are checked against the selector itself.
    const auto chosen = [] {
        ControlState selector;
        CardAudio::Get().Control(CardAudio::Get().Named().RecordSelect, &selector);
        return selector.Selection;
    };
    const NamedControls& n = CardAudio::Get().Named();
    // The recording sources by number: 0 is the line input, 1 the microphone, 2 the digital input.
    const DWORD line = muteOf(0), mic = muteOf(1), digital = muteOf(2);
    ASSERT_TRUE(line && mic && digital);

    // Made the chosen input explicitly, so the steps below do not depend on which input the card
    // starts with.
    ASSERT_EQ(write(mic, FALSE), MMSYSERR_NOERROR);
    EXPECT_EQ(chosen(), n.RecordMicInput);
    EXPECT_EQ(muted(mic), FALSE);
    EXPECT_EQ(muted(line), TRUE);
    EXPECT_EQ(muted(digital), TRUE);
    // Drops the messages of the first choice, so the ids gathered at the end cannot come from it.
    Posted();
    // Muting an input that does not record, or unmuting the one that does, leaves the choice.
    ASSERT_EQ(write(line, TRUE), MMSYSERR_NOERROR);
    ASSERT_EQ(write(mic, FALSE), MMSYSERR_NOERROR);
    EXPECT_EQ(chosen(), n.RecordMicInput);
    // Muting the chosen one moves the choice on, and every input's mute is told.
    ASSERT_EQ(write(mic, TRUE), MMSYSERR_NOERROR);
    // The microphone is source 1, so the next input is source 2, the digital one.
    EXPECT_EQ(chosen(), n.RecordDigitalInput);
    EXPECT_EQ(muted(digital), FALSE);
    std::vector<LPARAM> told;
    for (const MSG& m : Posted()) told.push_back(m.lParam);
    // The line input was muted before and after, yet its id is expected too: one selector stands
    // behind all these mutes, so a new choice is told for each of them.
    for (DWORD id : {line, mic, digital}) EXPECT_NE(std::find(told.begin(), told.end(), static_cast<LPARAM>(id)), told.end()) << id;
}

TEST_F(MixerTest, RecordingSelectorChoosesOneInputAndUnplugChangesTheLine)
{
    DWORD lineId = 0;
    const MIXERCONTROLW mux = Control(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_MUX);
    // An ASSERT because the arrays below have exactly four elements.
    ASSERT_EQ(mux.cMultipleItems, 4u);
    MIXERCONTROLDETAILS_LISTTEXTW texts[4];
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = mux.dwControlID;
    details.cChannels = 1;
    details.cMultipleItems = 4;
    // Size of one text record; the call fills one channel times four items. The same details
    // record serves the later calls, with just cbDetails and paDetails changed, so cChannels and
    // cMultipleItems must stay as set here.
    details.cbDetails = sizeof texts[0];
    details.paDetails = texts;
    ASSERT_EQ(mixerGetControlDetailsW(reinterpret_cast<HMIXEROBJ>(mixer_), &details,
                                      MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_LISTTEXT),
              MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(texts[1].szName), u"Microphone");
    EXPECT_EQ(std::u16string(texts[3].szName), u"Stereo Mix");

    // Items keep the order of the texts: index 1 was "Microphone", so setting element 1 must
    // select the card's microphone input.
    MIXERCONTROLDETAILS_BOOLEAN choice[4] = {{0}, {1}, {0}, {0}};
    details.cbDetails = sizeof choice[0];
    details.paDetails = choice;
    ASSERT_EQ(mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(mixer_), &details, MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
    ControlState selector;
    CardAudio::Get().Control(CardAudio::Get().Named().RecordSelect, &selector);
    EXPECT_EQ(selector.Selection, CardAudio::Get().Named().RecordMicInput);
    // No item set would leave the selector without an input, so the write is refused as a bad
    // value.
    MIXERCONTROLDETAILS_BOOLEAN none[4] = {{0}, {0}, {0}, {0}};
    details.paDetails = none;
    EXPECT_EQ(mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(mixer_), &details, MIXER_OBJECTF_HMIXER), MIXERR_INVALVALUE);

    // Called for the line id it stores; the control it returns is not needed.
    Control(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERCONTROL_CONTROLTYPE_VOLUME, &lineId);
    // Discards the selector's messages, so a line change found below follows from the new endpoint
    // state.
    Posted();
    CoreAudioSim_SetEndpointState(kMicrophone, DEVICE_STATE_ACTIVE);
    bool lineChanged = false;
    // Searches for the line's own message, since the state change may post others besides it.
    for (const MSG& msg : Posted())
        if (msg.message == MM_MIXM_LINE_CHANGE && static_cast<DWORD>(msg.lParam) == lineId) lineChanged = true;
    EXPECT_TRUE(lineChanged);
    MIXERLINEW line{};
    line.cbStruct = sizeof line;
    line.dwLineID = lineId;
    ASSERT_EQ(mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(mixer_), &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_LINEID),
              MMSYSERR_NOERROR);
    // Masked because a line can have other flags set beside the active one.
    EXPECT_EQ(line.fdwLine & MIXERLINE_LINEF_ACTIVE, MIXERLINE_LINEF_ACTIVE);
}

TEST_F(MixerTest, ClosedHandleIsRefusedAndNoLongerNotified)
{
    HMIXER second = nullptr;
    // Opened on the same window as the fixture's mixer, so the messages of the two handles can be
    // told apart by wParam alone.
    ASSERT_EQ(mixerOpen(&second, 0, reinterpret_cast<DWORD_PTR>(window_), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    ASSERT_EQ(mixerClose(second), MMSYSERR_NOERROR);
    // The old handle value is used on purpose: a closed handle must be recognised and answered
    // with an error, by the close and by mixerGetID alike.
    EXPECT_EQ(mixerClose(second), MMSYSERR_INVALHANDLE);
    UINT id = 7;
    EXPECT_EQ(mixerGetID(reinterpret_cast<HMIXEROBJ>(second), &id, MIXER_OBJECTF_HMIXER), MMSYSERR_INVALHANDLE);
    CoreAudioSim_SetVolumeElsewhere(kSpeakers, 0.5f, GUID_NULL);
    // The fixture's mixer is still open on this window, so what arrives must carry its handle and
    // not the closed one.
    for (const MSG& msg : Posted()) EXPECT_EQ(msg.wParam, reinterpret_cast<WPARAM>(mixer_));
}

}  // namespace

namespace {

// winmm's devices are named only as the device tree names the card. With no card, a name longer than a winmm name
// holds, or hardware ids giving no maker or product, there is no device (none counted, device 0 refused), never
// one with a shortened name or made-up ids. A name that just fits is shown whole, as every line's target too.
TEST(WinmmCard, NoDeviceUnlessTheTreeNamesTheCardWhole)
{
    const std::u16string fits = u"Test Card Named In Full [00C3]!";  // 31 characters, a winmm name's most
    // The terminating zero takes the last place: 31 + 1 = 32.
    ASSERT_EQ(fits.size() + 1, static_cast<size_t>(MAXPNAMELEN));
    // Starts from the standard card, applies one change and wraps the result in an optional, so
    // that a case can hold either a card or, with nullopt, none at all.
    auto with = [](auto change) {
        kernel_host::DeviceProperties node = TestCardNode();
        change(node);
        return std::optional<kernel_host::DeviceProperties>(node);
    };
    struct Case {
        const char* What;
        std::optional<kernel_host::DeviceProperties> Node;
    };
    // Apart from the missing card, each case breaks a single property. The long name has 32
    // characters, which fills a winmm name and leaves no place for its terminating zero.
    const Case cases[] = {
        {"no card", std::nullopt},
        {"a name one too long", with([&](auto& node) { node.DeviceDescription = fits + u"!"; })},
        {"no hardware ids", with([](auto& node) { node.HardwareIds.clear(); })},
        {"no maker in them", with([](auto& node) { node.HardwareIds = {u"ROOT\\DEV_00C3"}; })},
        {"no product in them", with([](auto& node) { node.HardwareIds = {u"ROOT\\VEN_7A01"}; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Lives for one pass of the loop, so a case's card is gone before the next is published.
        // It is published before the reset, since it is the reset that makes core audio look at
        // the tree again.
        std::optional<PublishedTestCard> card;
        if (c.Node) card.emplace(*c.Node);
        CoreAudioSim_Reset();
        EXPECT_EQ(mixerGetNumDevs(), 0u);
        EXPECT_EQ(waveOutGetNumDevs(), 0u);
        EXPECT_EQ(waveInGetNumDevs(), 0u);
        MIXERCAPSW caps{};
        WAVEOUTCAPSW out{};
        WAVEINCAPSW in{};
        EXPECT_EQ(mixerGetDevCapsW(0, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
        EXPECT_EQ(waveOutGetDevCapsW(0, &out, sizeof out), MMSYSERR_BADDEVICEID);
        // Asked through the mapper instead of device 0: with no device to map to, it is refused
        // the same way.
        EXPECT_EQ(waveInGetDevCapsW(WAVE_MAPPER, &in, sizeof in), MMSYSERR_BADDEVICEID);
        EXPECT_EQ(caps.szPname[0], 0) << "nothing written";
        // Deliberately not null, so the check below shows that a failed open clears the caller's
        // handle.
        HMIXER mixer = reinterpret_cast<HMIXER>(1);
        EXPECT_EQ(mixerOpen(&mixer, 0, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
        EXPECT_EQ(mixer, nullptr);
        MIXERLINEW line{};
        line.cbStruct = sizeof line;
        // MIXER_OBJECTF_MIXER makes the first argument a device number, so nullptr here means
        // mixer 0 and not a missing handle.
        EXPECT_EQ(mixerGetLineInfoW(nullptr, &line, MIXER_OBJECTF_MIXER | MIXER_GETLINEINFOF_DESTINATION), MMSYSERR_BADDEVICEID);
        DWORD preferred = 99, flags = 99;
        // The refusal differs from the capability queries: the mapper message answers
        // MMSYSERR_NODRIVER, not MMSYSERR_BADDEVICEID.
        EXPECT_EQ(waveOutMessage(reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(WAVE_MAPPER)), DRVM_MAPPER_PREFERRED_GET,
                                 reinterpret_cast<DWORD_PTR>(&preferred), reinterpret_cast<DWORD_PTR>(&flags)),
                  MMSYSERR_NODRIVER);
    }

    // Kept in an optional so that the card can be withdrawn later while the test goes on with the
    // open mixer.
    std::optional<PublishedTestCard> card(std::in_place, *with([&](auto& node) { node.DeviceDescription = fits; }));
    CoreAudioSim_Reset();
    ASSERT_EQ(mixerGetNumDevs(), 1u);
    MIXERCAPSW caps{};
    ASSERT_EQ(mixerGetDevCapsW(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(caps.szPname), fits);
    HMIXER mixer = nullptr;
    // Needs no window, since CALLBACK_NULL asks for no messages.
    ASSERT_EQ(mixerOpen(&mixer, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    MIXERLINEW line{};
    line.cbStruct = sizeof line;
    // The record is reused, so cbStruct is set once and just the destination changes.
    for (DWORD destination = 0; destination < caps.cDestinations; ++destination) {
        line.dwDestination = destination;
        ASSERT_EQ(mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(mixer), &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION),
                  MMSYSERR_NOERROR);
        EXPECT_EQ(std::u16string(line.Target.szPname), fits);
    }
    // The card gone from the tree, and core audio looking again: the open mixer has no card to name.
    card.reset();
    CoreAudioSim_Reset();
    // The line record still asks for a destination that worked in the loop, so the missing card is
    // what is refused. The handle is still open, hence MMSYSERR_NODRIVER where a device number
    // gave MMSYSERR_BADDEVICEID.
    EXPECT_EQ(mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(mixer), &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION),
              MMSYSERR_NODRIVER);
    // An open handle can still be closed after its card has gone.
    EXPECT_EQ(mixerClose(mixer), MMSYSERR_NOERROR);
}

}  // namespace
