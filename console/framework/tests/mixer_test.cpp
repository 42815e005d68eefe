/*
 * Drives a mixer control against a simulated card, from loading its library and opening the device
 * to refreshing kinds of lines and reading or setting them. The fixture brings up the server, the
 * device manager and the registered engine folder before the mixer, and takes the mixer down
 * first. Lines are addressed by a kind and an index within that kind, and a kind is refreshed
 * before its lines are read. What the mixer sets is then read back through winmm or Core Audio, so
 * the tests do not rely on the mixer's own view. The filter function and the case of a missing
 * library are tested without the fixture.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "console/framework/console_device_mgr.h"
#include "console/framework/mixer.h"
#include "console/framework/testing/server/device_server_fixture.h"
#include "outside/card/card_identity.h"
#include "outside/devicecontrol/dcs_test.h"
#include "outside/devicecontrol/server_runtime.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/module.h"
#include "platform/winmm/mmsystem.h"

using namespace cardaudio;

namespace {

// The mixer control on the card's winmm mixer through Faderkit, its line names from the card's mixer key
// that the device-control server reports.
class MixerControlTest : public DeviceServerFixture {
protected:
    // The engine folder has to be registered before Initialize, which finds the library through
    // it; without that registration IsLoaded stays false, as the last test in this file shows.
    // OpenDevice comes last because it needs the loaded library.
    void SetUp() override
    {
        DeviceServerFixture::SetUp();
        ASSERT_TRUE(manager_.Init(kSimCardName, 0));
        ASSERT_TRUE(UiDriver::RegisterEngineFolder());
        mixer_.Initialize(&manager_);
        ASSERT_TRUE(mixer_.Library().IsLoaded());
        ASSERT_TRUE(mixer_.OpenDevice(0, window_));
    }
    // Reverse order of SetUp: the mixer lets go of the device and library while the server still
    // runs, then pending server work is drained before the base fixture ends it.
    void TearDown() override
    {
        mixer_.Uninitialize();
        DcsTest::Drain();
        DeviceServerFixture::TearDown();
    }

    // Walks the kind until GetItem returns null, so it suits the source kinds. Master playback
    // answers even for index 9, so the loop could not count on an end there.
    std::vector<std::u16string> Names(UINT kind)
    {
        std::vector<std::u16string> names;
        for (UINT i = 0; MixerLine* line = mixer_.GetItem(kind, i); ++i) names.push_back(line->info.name);
        return names;
    }

    CConsoleDeviceMgr manager_{nullptr};
    CMixer mixer_;
};

TEST_F(MixerControlTest, PlaybackSourcesTakeTheirNamesFromTheCardsMixerKey)
{
    EXPECT_EQ(mixer_.GetControlId(), 35u);
    ASSERT_TRUE(mixer_.Refresh(kMixerPlaybackSources));
    EXPECT_EQ(Names(kMixerPlaybackSources),
              (std::vector<std::u16string>{u"Wave", u"MIDI", u"CD", u"Line In", u"Microphone", u"SPDIF In"}));
    EXPECT_EQ(mixer_.CountItems(kMixerPlaybackSources), 6u);
    // Kinds are bits that can be combined: six sources and one master playback line make 7.
    EXPECT_EQ(mixer_.CountItems(kMixerMasterPlayback | kMixerPlaybackSources), 7u);

    // Display names are the roles the install step wrote; a line without a role keeps none and is hidden.
    struct Expected {
        // The rows follow the order of the winmm names above, so the last row pairs SPDIF In with
        // its role name Tapin. Wave has a name and still gets filter 0.
        const char16_t* name;
        DWORD filter;
    } expected[] = {{u"Wave", 0}, {u"", 0}, {u"CD", 1}, {u"Line In", 1}, {u"Microphone", 1}, {u"Tapin", 1}};
    for (UINT i = 0; i < std::size(expected); ++i) {
        WCHAR name[64] = {};
        // The size argument is in bytes, not characters: 128 here for 64 WCHARs.
        ASSERT_TRUE(mixer_.GetLineName(kMixerPlaybackSources, i, name, sizeof name));
        EXPECT_EQ(std::u16string(name), expected[i].name) << i;
        EXPECT_EQ(mixer_.GetItem(kMixerPlaybackSources, i)->filter, expected[i].filter) << i;
    }
    // Three WCHARs are 6 bytes, room for two characters and the terminator, so Tapin is cut to Ta.
    // The x fill means the terminator has to come from the call.
    WCHAR shortName[3] = {u'x', u'x', u'x'};
    ASSERT_TRUE(mixer_.GetLineName(kMixerPlaybackSources, 5, shortName, sizeof shortName));
    EXPECT_EQ(std::u16string(shortName), u"Ta");
    // One byte cannot hold even a terminator, yet the call still reports success; only the result
    // is checked.
    EXPECT_TRUE(mixer_.GetLineName(kMixerPlaybackSources, 5, shortName, 1));
    // With six sources, index 6 is the first one past the end.
    EXPECT_FALSE(mixer_.GetLineName(kMixerPlaybackSources, 6, shortName, sizeof shortName));
    EXPECT_FALSE(mixer_.GetLineName(kMixerMasterRecording, 0, shortName, sizeof shortName));
    EXPECT_FALSE(mixer_.GetLineName(kMixerPlaybackSources, 0, nullptr, 8));
}

TEST_F(MixerControlTest, AWaveVolumeSetShowsInWinmmAndCoreAudio)
{
    ASSERT_TRUE(mixer_.Refresh(kMixerPlaybackSources));
    ASSERT_TRUE(mixer_.SetLineVolume(kMixerPlaybackSources, 0, FADER_REFERENCE));  // the console's top
    ControlState wave{};
    ASSERT_TRUE(CardAudio::Get().Control(CardAudio::Get().Named().WaveVolume, &wave));
    EXPECT_FLOAT_EQ(wave.Level[0], wave.MaxDb);

    // winmm sees the same value on the wave line's volume control.
    const MixerCtrlInfo* volume = mixer_.FindControlByType(kMixerPlaybackSources, 0, FADER_CTRL_VOLUME);
    ASSERT_NE(volume, nullptr);
    DWORD values[2] = {};
    // Two channels with one DWORD each; the size field is per channel, not the size of the whole
    // array.
    MIXERCONTROLDETAILS details{sizeof details, volume->controlId, 2, {}, sizeof(DWORD), values};
    HMIXER mixer = nullptr;
    ASSERT_EQ(mixerOpen(&mixer, 0, 0, 0, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(mixerGetControlDetailsW(reinterpret_cast<HMIXEROBJ>(mixer), &details, MIXER_OBJECTF_HMIXER),
              MMSYSERR_NOERROR);
    mixerClose(mixer);
    // 0xFFFF is the top of winmm's volume range, matching MaxDb on the Core Audio side.
    EXPECT_EQ(values[0], 0xFFFFu);
    EXPECT_EQ(values[1], 0xFFFFu);

    EXPECT_TRUE(mixer_.SetLineMute(kMixerPlaybackSources, 0, 1));
    ControlState mute{};
    ASSERT_TRUE(CardAudio::Get().Control(CardAudio::Get().Named().WaveMute, &mute));
    EXPECT_TRUE(mute.On);
    EXPECT_FALSE(mixer_.SetLineVolume(kMixerPlaybackSources, 6, 1));  // no such line
    EXPECT_FALSE(mixer_.SetLineVolume(kMixerPlaybackSources, 0, FADER_REFERENCE + 1));  // beyond the fader's top
    // Read again after the mute and the two refused sets: none of them may have moved the level.
    ASSERT_TRUE(CardAudio::Get().Control(CardAudio::Get().Named().WaveVolume, &wave));
    EXPECT_FLOAT_EQ(wave.Level[0], wave.MaxDb);
}

// Each kind refreshed alone positions the library's one cursor on its own destination first.
TEST_F(MixerControlTest, MastersAndRecordingInputsAreFoundByTheirIds)
{
    ASSERT_TRUE(mixer_.Refresh(kMixerMasterPlayback));
    ASSERT_TRUE(mixer_.Refresh(kMixerMasterRecording));
    ASSERT_TRUE(mixer_.Refresh(kMixerRecordingSources));
    ASSERT_TRUE(mixer_.Refresh(kMixerPlaybackSources));
    // Index 9 still finds the Speakers line, so for this master kind the index does not select a
    // position.
    EXPECT_EQ(std::u16string(mixer_.GetItem(kMixerMasterPlayback, 9)->info.name), u"Speakers");
    EXPECT_EQ(Names(kMixerRecordingSources), (std::vector<std::u16string>{u"Line In", u"Microphone", u"Digital In", u"Stereo Mix"}));
    EXPECT_EQ(Names(kMixerPlaybackSources).size(), 6u);

    // Start values that no lookup here returns, so the checks show that the outputs were written.
    UINT kind = 99, index = 99;
    const DWORD recordingId = mixer_.GetItem(kMixerMasterRecording, 0)->info.lineId;
    // The lookup is given a line id here, despite its name. The recording master comes back with
    // index 1, although it was fetched with index 0.
    EXPECT_EQ(mixer_.FindLineByControlId(recordingId, &kind, &index), mixer_.GetItem(kMixerMasterRecording, 0));
    EXPECT_EQ(kind, kMixerMasterRecording);
    EXPECT_EQ(index, 1u);
    const DWORD cdId = mixer_.GetItem(kMixerPlaybackSources, 2)->info.lineId;
    EXPECT_NE(mixer_.FindLineByControlId(cdId, &kind, &index), nullptr);
    EXPECT_EQ(kind, kMixerPlaybackSources);
    EXPECT_EQ(index, 2u);
    // A failed lookup must leave both outputs as they were, hence the fresh marker value.
    kind = index = 77;
    EXPECT_EQ(mixer_.FindLineByControlId(0xDEAD, &kind, &index), nullptr);
    EXPECT_EQ(kind, 77u);
    EXPECT_EQ(index, 77u);

    ASSERT_GT(mixer_.CountControls(kMixerMasterRecording, 0), 0u);
    const MixerCtrlInfo* control = mixer_.GetControl(kMixerMasterRecording, 0, 0);
    ASSERT_NE(control, nullptr);
    UINT line = 55;
    // The search must return the very same object that GetControl gave, not an equal copy. The
    // line is again 1 for the recording master, and the index is now the control's place within
    // that line.
    EXPECT_EQ(mixer_.FindControlAnywhere(control->controlId, &kind, &line, &index), control);
    EXPECT_EQ(kind, kMixerMasterRecording);
    EXPECT_EQ(line, 1u);
    EXPECT_EQ(index, 0u);

    UINT selected = 9;
    ASSERT_TRUE(mixer_.GetSelectedInput(&selected));
    EXPECT_EQ(selected, 0u);  // line in, as the card starts
    ASSERT_TRUE(mixer_.SetSelectedInput(2, 1));
    ASSERT_TRUE(mixer_.GetSelectedInput(&selected));
    EXPECT_EQ(selected, 2u);
    // The four recording inputs are numbered 0 to 3, so 4 is refused.
    EXPECT_FALSE(mixer_.SetSelectedInput(4, 1));
}

// Flag 0 hides a line and 1 shows it. The name matters together with the type: type 11 is hidden
// as WaveDS, wave or MIDI but shown as Synth, while type 2 is shown even when it is called Wave.
TEST(MixerSourceFilter, HidesTheWaveAndSynthesizerLinesAndTheTypesNoScreenShows)
{
    struct Case {
        DWORD type;
        const char16_t* name;
        DWORD flag;
    } cases[] = {{11, u"WaveDS", 0}, {11, u"wave", 0}, {11, u"MIDI", 0}, {11, u"Synth", 1}, {1, u"CD", 0},
                 {3, u"x", 0},       {10, u"x", 0},    {2, u"Wave", 1},  {6, u"Tapin", 1}};
    for (const Case& c : cases) {
        MixerSourceInfo info{};
        info.lineType = c.type;
        // Neither 0 nor 1, so a filter that returned success without writing the flag would fail.
        DWORD flag = 9;
        ASSERT_TRUE(MixerSourceFilter(&info, c.name, &flag));
        // Narrows the name character by character for the message, which works because the names
        // in the table are ASCII.
        EXPECT_EQ(flag, c.flag) << c.type << " " << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    }
    DWORD flag = 0;
    EXPECT_FALSE(MixerSourceFilter(nullptr, u"x", &flag));
}

// The binding knows the library's entries by name; the stand-in offers those the system calls.
TEST_F(MixerControlTest, EntriesAreBoundByTheirNamesOnFirstUse)
{
    // A set, so two entries sharing one name would count once and show up in the size.
    std::set<std::string> names;
    for (UINT e = 0; e < CMixerLibrary::kEntryCount; ++e) names.insert(CMixerLibrary::EntryName(static_cast<CMixerLibrary::Entry>(e)));
    EXPECT_EQ(names.size(), 49u);  // with "Initialize" and "UnInitialize", 51
    EXPECT_EQ(names.count("Initialize"), 0u);
    // The count is one past the last entry and must give null rather than a read beyond the table.
    EXPECT_EQ(CMixerLibrary::EntryName(CMixerLibrary::kEntryCount), nullptr);
    CMixerLibrary& library = mixer_.Library();
    // GetModuleHandleW finds only a module that is already loaded; here the fixture's Initialize
    // has loaded it.
    EXPECT_EQ(library.Resolve(CMixerLibrary::kGetVolumeByCtrlID), GetProcAddress(GetModuleHandleW(u"Faderkit.dll"), "GetVolumeByCtrlID"));
    EXPECT_NE(library.Resolve(CMixerLibrary::kGetOnOffByMxType), nullptr);
    EXPECT_EQ(library.Resolve(CMixerLibrary::kGetDevice), nullptr);  // bound, never called
    WCHAR name[FADER_DEVICE_NAME_CHARS] = {};
    ASSERT_EQ(library.GetMixerDeviceName(0, name), 0u);
    EXPECT_EQ(std::u16string(name), kSimCardName);
}

// Without the library every entry says so and nothing opens or refreshes.
TEST(MixerLibrary, AMissingLibraryFailsEveryEntry)
{
    TempRegistry registry;  // no registered folder
    CMixer mixer;
    mixer.Initialize(nullptr);
    EXPECT_FALSE(mixer.Library().IsLoaded());
    UINT count = 0;
    // An entry returns this status itself instead of calling through an unbound pointer, so
    // callers need no check of their own first.
    EXPECT_EQ(mixer.Library().GetNumMixerDevice(&count), kMixerLibraryMissing);
    EXPECT_FALSE(mixer.OpenDevice(0, nullptr));
    EXPECT_FALSE(mixer.Refresh(kMixerPlaybackSources));
    EXPECT_FALSE(mixer.SetOnOff(1, 1));
    UINT selected = 0;
    EXPECT_FALSE(mixer.GetSelectedInput(&selected));
    // Unloading when nothing was loaded still returns 1, and Uninitialize may follow it.
    EXPECT_EQ(mixer.Library().Unload(), 1u);
    mixer.Uninitialize();
}

}  // namespace
