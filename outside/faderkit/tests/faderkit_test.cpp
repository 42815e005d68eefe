/*
 * Drives Faderkit.dll through its exported entries and checks the results against a second,
 * independent view of the same simulated card. The fixture resets the simulation, binds the
 * exports, opens a Faderkit context and also opens its own winmm mixer handle. Tests change
 * something through one side and read it back through the other, or look at the card itself and at
 * the messages posted to the recorder's window. A device has to be set before lines can be walked,
 * and a line has to be current before its controls can be; control ids found that way then work
 * without the cursor.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/card/card_identity.h"
#include "outside/card/testing/published_card.h"
#include "outside/faderkit/faderkit_api.h"
#include "platform/win32/user32/testing/message_recorder.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/win32/module.h"
#include "platform/winmm/mmsystem.h"

using namespace cardaudio;

namespace {

class FaderkitTest : public ::testing::Test {
protected:
    card_testing::PublishedCardNode publishedCard_;  // the card core audio and winmm learn from the device tree
    void SetUp() override
    {
        // The simulation outlives a single test, so it is reset here and again in TearDown;
        // otherwise levels or switches set by one test would be the starting state of the next.
        CoreAudioSim_Reset();
        module_ = LoadLibraryW((UiDriver::EngineFolder() + u"Faderkit.dll").c_str());
        ASSERT_NE(module_, nullptr);
        Bind(init_, "Initialize");
        Bind(uninit_, "UnInitialize");
        Bind(count_, "GetNumMixerDevice");
        Bind(deviceName_, "GetMixerDeviceName");
        Bind(setDevice_, "SetDevice");
        Bind(first_, "GetFirstSourceInfo");
        Bind(firstSource_, "GetFirstSourceInfoEx");
        Bind(nextSource_, "GetNextSourceInfoEx");
        Bind(firstCtrl_, "GetFirstCtrlInfo");
        Bind(nextCtrl_, "GetNextCtrlInfo");
        Bind(getVolume_, "GetVolumeByCtrlID");
        Bind(setVolume_, "SetVolumeByCtrlID");
        Bind(getMute_, "GetMuteByCtrlID");
        Bind(setMute_, "SetMuteByCtrlID");
        Bind(getOnOffByKind_, "GetOnOffByMxType");
        Bind(getOnOff_, "GetOnOffByCtrlID");
        Bind(setOnOff_, "SetOnOffByCtrlID");
        Bind(getSelect_, "GetSelectByName");
        Bind(setSelect_, "SetSelectByName");
        Bind(ctrlCallback_, "MxCtrlCallback");
        Bind(sourceCallback_, "MxSourceCallback");
        ASSERT_EQ(init_(&context_), FADER_OK);
        // This handle goes straight to winmm and not through Faderkit, so Raw and RawSwitch see
        // what any other mixer client would see.
        ASSERT_EQ(mixerOpen(&mixer_, 0, 0, 0, 0), MMSYSERR_NOERROR);
    }
    // GoogleTest calls TearDown even after a fatal failure in SetUp, hence the null checks. The
    // context is closed before FreeLibrary because uninit_ points into the module.
    void TearDown() override
    {
        if (mixer_) mixerClose(mixer_);
        if (uninit_) uninit_(context_);
        if (module_) FreeLibrary(module_);
        CoreAudioSim_Reset();
    }
    template <class F>
    void Bind(F& entry, const char* name)
    {
        // A failed ASSERT returns from Bind only, not from SetUp, so the remaining names are still
        // tried and each missing export is reported by name.
        entry = reinterpret_cast<F>(GetProcAddress(module_, name));
        ASSERT_NE(entry, nullptr) << name;
    }
    // Every control of the line the cursor stands on.
    std::vector<MixerCtrlInfo> Controls()
    {
        std::vector<MixerCtrlInfo> list;
        MixerCtrlInfo info;
        // Any result but FADER_OK ends the loop, an error as much as FADER_END, so a short list
        // can also mean a failure; the tests of the walks check the size.
        for (UINT r = firstCtrl_(context_, &info); r == FADER_OK; r = nextCtrl_(context_, &info)) list.push_back(info);
        return list;
    }
    // The speaker line's controls, the device set.
    std::vector<MixerCtrlInfo> MasterControls()
    {
        // EXPECT is used here because the ASSERT macros return without a value and do not compile
        // in a function that returns one.
        EXPECT_EQ(setDevice_(context_, 0, window_), FADER_OK);
        MixerSourceInfo line;
        // Puts the cursor on the line of destination 0, which is the line Controls then walks.
        EXPECT_EQ(first_(context_, 0, &line), FADER_OK);
        return Controls();
    }
    // What another program reads from winmm: the control's two channel values.
    std::vector<DWORD> Raw(DWORD id, bool set = false, std::vector<DWORD> values = {0, 0})
    {
        // Two channels of one DWORD each; cbDetails is the size of one channel's value, not of the
        // whole array. The vector is the function's own copy, so a read fills it for the return,
        // and a write returns just the values passed in.
        MIXERCONTROLDETAILS details{sizeof details, id, 2, {}, sizeof(DWORD), values.data()};
        // MIXER_OBJECTF_HMIXER makes winmm take this argument as an open handle instead of a
        // device number.
        const HMIXEROBJ object = reinterpret_cast<HMIXEROBJ>(mixer_);
        EXPECT_EQ(set ? mixerSetControlDetails(object, &details, MIXER_OBJECTF_HMIXER)
                      : mixerGetControlDetailsW(object, &details, MIXER_OBJECTF_HMIXER),
                  MMSYSERR_NOERROR);
        return values;
    }
    BOOL RawSwitch(DWORD id)
    {
        // A switch or mute is read as one value for the whole control, so the channel count is 1
        // and the details are a single BOOLEAN record.
        MIXERCONTROLDETAILS_BOOLEAN value{};
        MIXERCONTROLDETAILS details{sizeof details, id, 1, {}, sizeof value, &value};
        EXPECT_EQ(mixerGetControlDetailsW(reinterpret_cast<HMIXEROBJ>(mixer_), &details, MIXER_OBJECTF_HMIXER),
                  MMSYSERR_NOERROR);
        return value.fValue;
    }

    // Must stay declared before window_, whose initializer calls Window() on it; members are
    // initialized in the order of declaration.
    MessageRecorder recorder_{MM_MIXM_LINE_CHANGE, MM_MIXM_CONTROL_CHANGE};
    HWND window_ = recorder_.Window();
    HMODULE module_ = nullptr;
    HMIXER mixer_ = nullptr;
    UINT context_ = 0;
    FaderInitializeProc init_ = nullptr;
    FaderUnInitializeProc uninit_ = nullptr;
    FaderGetNumMixerDeviceProc count_ = nullptr;
    FaderGetMixerDeviceNameProc deviceName_ = nullptr;
    FaderSetDeviceProc setDevice_ = nullptr;
    FaderGetFirstSourceInfoProc first_ = nullptr;
    FaderGetFirstSourceInfoExProc firstSource_ = nullptr;
    FaderGetNextSourceInfoExProc nextSource_ = nullptr;
    FaderGetFirstCtrlInfoProc firstCtrl_ = nullptr;
    FaderGetNextCtrlInfoProc nextCtrl_ = nullptr;
    FaderGetVolumeByCtrlIDProc getVolume_ = nullptr;
    FaderSetVolumeByCtrlIDProc setVolume_ = nullptr;
    FaderGetMuteByCtrlIDProc getMute_ = nullptr;
    FaderSetMuteByCtrlIDProc setMute_ = nullptr;
    FaderGetOnOffByMxTypeProc getOnOffByKind_ = nullptr;
    FaderGetOnOffByCtrlIDProc getOnOff_ = nullptr;
    FaderSetOnOffByCtrlIDProc setOnOff_ = nullptr;
    FaderGetSelectByNameProc getSelect_ = nullptr;
    FaderSetSelectByNameProc setSelect_ = nullptr;
    FaderMxCtrlCallbackProc ctrlCallback_ = nullptr;
    FaderMxSourceCallbackProc sourceCallback_ = nullptr;
};

TEST_F(FaderkitTest, WalksTheCardsPlaybackLinesAndTheirControls)
{
    UINT devices = 0;
    ASSERT_EQ(count_(context_, &devices), FADER_OK);
    ASSERT_EQ(devices, 1u);
    WCHAR name[FADER_DEVICE_NAME_CHARS];
    ASSERT_EQ(deviceName_(context_, 0, name), FADER_OK);
    EXPECT_EQ(std::u16string(name), kSimCardName);
    EXPECT_EQ(deviceName_(context_, 1, name), FADER_NO_DEVICE);
    MixerSourceInfo info;
    EXPECT_EQ(firstSource_(context_, 0, &info), FADER_NO_DEVICE);  // no device set yet
    ASSERT_EQ(setDevice_(context_, 0, window_), FADER_OK);
    EXPECT_EQ(setDevice_(context_, 1, window_), FADER_NO_DEVICE);
    // Set again after the refused device 1, so that the walk below does not depend on what a
    // failed SetDevice leaves selected.
    ASSERT_EQ(setDevice_(context_, 0, window_), FADER_OK);

    ASSERT_EQ(firstSource_(context_, 0, &info), FADER_OK);
    EXPECT_EQ(std::u16string(info.name), u"Speakers");
    EXPECT_EQ(std::u16string(info.secondName), u"Speakers");
    EXPECT_EQ(info.kind, FADER_KIND_SPEAKERS);
    EXPECT_EQ(info.lineType, FADER_LINE_SPEAKERS);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.flags, FADER_LINE_ACTIVE);
    const auto master = Controls();
    ASSERT_EQ(master.size(), 5u);
    // The other tests rely on this order: they take master[0] as the volume, master[1] as the mute
    // and master[4] as the switch.
    const DWORD types[] = {FADER_CTRL_VOLUME, FADER_CTRL_MUTE, FADER_CTRL_BASS, FADER_CTRL_TREBLE, FADER_CTRL_SWITCH};
    for (size_t i = 0; i < master.size(); ++i) {
        EXPECT_EQ(master[i].controlType, types[i]) << i;
        EXPECT_EQ(master[i].third, FADER_KEEP_BALANCE) << i;
    }
    EXPECT_EQ(master[0].reference, FADER_REFERENCE);
    EXPECT_EQ(master[0].flags, 0u);
    EXPECT_EQ(master[1].flags, FADER_CTRL_ONOFF);
    EXPECT_EQ(std::u16string(master[4].name), u"Digital Input Switch");
    EXPECT_EQ(master[4].flags, FADER_CTRL_ONOFF);

    // Kinds 1 to 3 are wave, CD and MIDI; a line whose jack is empty is not active.
    struct Line {
        std::u16string name;
        DWORD kind, type, flags;
    };
    // Walking the speaker line's controls has not moved the line cursor: the next source is Wave,
    // the first one after the destination's own line.
    std::vector<Line> sources;
    while (nextSource_(context_, &info) == FADER_OK) sources.push_back({info.name, info.kind, info.lineType, info.flags});
    const std::vector<Line> expected = {
        {u"Wave", FADER_KIND_WAVE, FADER_LINE_SOFTWARE, FADER_LINE_ACTIVE},
        {u"MIDI", FADER_KIND_MIDI, FADER_LINE_SOFTWARE, FADER_LINE_ACTIVE},
        {u"CD", FADER_KIND_CD, FADER_LINE_CD, FADER_LINE_ACTIVE},
        {u"Line In", FADER_KIND_LINE, FADER_LINE_LINE, FADER_LINE_ACTIVE},
        {u"Microphone", FADER_KIND_MICROPHONE, FADER_LINE_MICROPHONE, 0},
        {u"SPDIF In", FADER_KIND_DIGITAL, FADER_LINE_DIGITAL, FADER_LINE_ACTIVE},
    };
    // Fatal, since the loop below indexes both lists by the same i.
    ASSERT_EQ(sources.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sources[i].name, expected[i].name) << i;
        EXPECT_EQ(sources[i].kind, expected[i].kind) << i;
        EXPECT_EQ(sources[i].type, expected[i].type) << i;
        EXPECT_EQ(sources[i].flags, expected[i].flags) << i;
    }
    // The loop above stops on any failure without looking at the code; this further call shows
    // that it was the end of the list, and that the end is reported again when asked again.
    EXPECT_EQ(nextSource_(context_, &info), FADER_END);
}

// The console's scale runs to the reference over the loudest channel and keeps the balance; the Studio's
// are the mixer's own per-channel values. Each is what another winmm client reads.
TEST_F(FaderkitTest, VolumesInTheConsolesAndTheStudiosScale)
{
    const auto master = MasterControls();
    const DWORD id = master[0].controlId;
    // In the first row the loudest channel goes from 40000 to 65535 and the other keeps its half:
    // 32767.5, rounded up to 32768. In the second, half the reference gives 32768 for the loudest
    // and 16384 for the other. In the Studio's scale 2 x 32768 = 65536 is one above the mixer's
    // top and is stored as 65535, while 65537 is refused.
    struct Case {
        std::vector<DWORD> before;
        // The right value also picks the scale: FADER_KEEP_BALANCE makes left a console value for
        // the loudest channel, anything else makes the two the channels' own values.
        DWORD left, right;
        UINT result;
        std::vector<DWORD> after;
    } cases[] = {
        {{40000, 20000}, FADER_REFERENCE, FADER_KEEP_BALANCE, FADER_OK, {65535, 32768}},
        {{40000, 20000}, FADER_REFERENCE / 2, FADER_KEEP_BALANCE, FADER_OK, {32768, 16384}},
        {{0, 0}, FADER_REFERENCE / 2, FADER_KEEP_BALANCE, FADER_OK, {32768, 32768}},  // nothing to keep
        {{40000, 20000}, 0, FADER_KEEP_BALANCE, FADER_OK, {0, 0}},
        {{1, 2}, FADER_REFERENCE + 1, FADER_KEEP_BALANCE, FADER_BAD_VALUE, {1, 2}},
        {{1, 2}, 1000, 60000, FADER_OK, {1000, 60000}},
        {{1, 2}, 2 * FADER_REFERENCE, 0, FADER_OK, {65535, 0}},  // the Studio's top is the mixer's
        {{1, 2}, 2 * FADER_REFERENCE + 1, 0, FADER_BAD_VALUE, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before[0] << "/" << c.before[1] << " <- " << c.left << "," << c.right);
        // Written through winmm, so each case starts from known channels whatever the case before
        // it left behind.
        Raw(id, true, c.before);
        EXPECT_EQ(setVolume_(context_, id, c.left, c.right), c.result);
        // For the refused values this is the check that nothing was written, not even one channel.
        EXPECT_EQ(Raw(id), c.after);
        // 7 is in none of the expected results, so an output that was left unwritten would show.
        DWORD left = 7, right = 7;
        ASSERT_EQ(getVolume_(context_, id, &left, &right), FADER_OK);
        EXPECT_EQ(left, c.after[0]);
        EXPECT_EQ(right, c.after[1]);
    }
    // The record's value is the loudest channel in the console's scale (65535 -> the reference).
    Raw(id, true, {16384, 65535});
    // The loud channel is the right one in the first reading and the left one in the second, so a
    // value taken from a fixed channel would fail one of them.
    MixerCtrlInfo now;
    ASSERT_EQ(ctrlCallback_(context_, id, &now), FADER_OK);
    EXPECT_EQ(now.value, FADER_REFERENCE);
    Raw(id, true, {16384, 0});
    ASSERT_EQ(ctrlCallback_(context_, id, &now), FADER_OK);
    EXPECT_EQ(now.value, 8192u);  // 16384 x 32768 / 65535, halves up
    DWORD left = 0, right = 0;
    EXPECT_EQ(getVolume_(context_, master[1].controlId, &left, &right), FADER_BAD_ID);  // a mute has no volume
}

// A volume set through Faderkit is the card's master volume, and the window hears of it.
TEST_F(FaderkitTest, VolumeAndMuteByControlIdReachTheCard)
{
    const auto master = MasterControls();
    // Delivers and drops whatever is already pending, so that the count of two below covers only
    // the changes made from here on.
    CoreAudioSim_Flush();
    recorder_.Take();
    // The record's third value is handed back as it came, which selects the console's scale; the
    // reference is then its top, 0 dB on the card.
    ASSERT_EQ(setVolume_(context_, master[0].controlId, FADER_REFERENCE, master[0].third), FADER_OK);
    EXPECT_EQ(CardAudio::Get().MasterDb(kSpeakers), 0.0f);
    ASSERT_EQ(setMute_(context_, master[1].controlId, 1), FADER_OK);
    MixerCtrlInfo now;
    ASSERT_EQ(ctrlCallback_(context_, master[1].controlId, &now), FADER_OK);
    EXPECT_EQ(now.value, 1u);
    DWORD mute = 0;
    ASSERT_EQ(getMute_(context_, master[1].controlId, &mute), FADER_OK);
    EXPECT_EQ(mute, 1u);
    // An unknown id must also post nothing, which the message count below confirms.
    EXPECT_EQ(setVolume_(context_, 999, 1, 2), FADER_BAD_ID);

    // Flushed before the messages are taken, so that both notifications have arrived. winmm puts
    // the control's id in lParam, and the order is that of the changes: volume, then mute.
    CoreAudioSim_Flush();
    const auto posted = recorder_.Take();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(static_cast<DWORD>(posted[0].lParam), master[0].controlId);
    EXPECT_EQ(static_cast<DWORD>(posted[1].lParam), master[1].controlId);
    MixerSourceInfo again;
    ASSERT_EQ(sourceCallback_(context_, 0, 0, &again), FADER_OK);
    EXPECT_EQ(std::u16string(again.name), u"Speakers");
}

// The switch answers by id and by its line's kind; switches are never written to another control.
TEST_F(FaderkitTest, SwitchesAnswerByIdAndByKind)
{
    const auto master = MasterControls();
    const DWORD switchId = master[4].controlId;
    ASSERT_EQ(setOnOff_(context_, switchId, 1), FADER_OK);
    EXPECT_TRUE(RawSwitch(switchId));
    // 9 is neither on nor off, so a successful call that wrote nothing would be noticed.
    DWORD on = 9;
    ASSERT_EQ(getOnOff_(context_, switchId, &on), FADER_OK);
    EXPECT_EQ(on, 1u);
    on = 9;
    ASSERT_EQ(getOnOffByKind_(context_, 0, FADER_KIND_SPEAKERS, &on), FADER_OK);
    EXPECT_EQ(on, 1u);
    ASSERT_EQ(setOnOff_(context_, switchId, 0), FADER_OK);
    EXPECT_FALSE(RawSwitch(switchId));
    ASSERT_EQ(getOnOffByKind_(context_, 0, FADER_KIND_SPEAKERS, &on), FADER_OK);
    EXPECT_EQ(on, 0u);
    on = 9;
    EXPECT_EQ(getOnOffByKind_(context_, 0, FADER_KIND_WAVE, &on), FADER_BAD_ID);  // the wave line has no switch
    // The recording line belongs to destination 1, so its kind is not found under destination 0.
    // Both failed lookups have to leave the output at 9.
    EXPECT_EQ(getOnOffByKind_(context_, 0, FADER_KIND_RECORDING, &on), FADER_BAD_ID);
    EXPECT_EQ(on, 9u);

    // Kept to show afterwards that the refused on/off and mute calls did not write their 1 or 0
    // into the volume.
    const std::vector<DWORD> volume = Raw(master[0].controlId);
    EXPECT_EQ(setOnOff_(context_, master[0].controlId, 1), FADER_BAD_ID);
    EXPECT_EQ(setMute_(context_, master[0].controlId, 0), FADER_BAD_ID);
    EXPECT_EQ(getOnOff_(context_, master[0].controlId, &on), FADER_BAD_ID);
    EXPECT_EQ(Raw(master[0].controlId), volume);
}

TEST_F(FaderkitTest, RecordingInputIsChosenByName)
{
    // A null window is accepted; this test does not look at notifications.
    ASSERT_EQ(setDevice_(context_, 0, nullptr), FADER_OK);
    MixerSourceInfo recording, input;
    // Destination 1 is the recording side. Its line carries the selector, and the sources that
    // follow it are the inputs to choose from.
    ASSERT_EQ(firstSource_(context_, 1, &recording), FADER_OK);
    EXPECT_EQ(recording.kind, FADER_KIND_RECORDING);
    const auto selector = Controls();
    ASSERT_EQ(selector.size(), 1u);
    EXPECT_EQ(selector[0].controlType, FADER_CTRL_SELECTOR);
    EXPECT_EQ(selector[0].value, 0u);  // line in, as the card starts
    std::vector<MixerSourceInfo> inputs;
    while (nextSource_(context_, &input) == FADER_OK) inputs.push_back(input);
    ASSERT_EQ(inputs.size(), 4u);  // Line In, Microphone, Digital In, Stereo Mix
    // Starts at a value that is neither answer, so the first read has to write it.
    UINT selected = 9;
    ASSERT_EQ(getSelect_(context_, &inputs[0], &selected), FADER_OK);
    EXPECT_EQ(selected, 1u);
    // Choosing one input releases the other: Line In reads 0 afterwards without having been
    // cleared. The selector's value is the input's position in the walk, so inputs[2] gives 2.
    ASSERT_EQ(setSelect_(context_, &inputs[2], 1), FADER_OK);
    ASSERT_EQ(getSelect_(context_, &inputs[0], &selected), FADER_OK);
    EXPECT_EQ(selected, 0u);
    ASSERT_EQ(getSelect_(context_, &inputs[2], &selected), FADER_OK);
    EXPECT_EQ(selected, 1u);
    MixerCtrlInfo now;
    ASSERT_EQ(ctrlCallback_(context_, selector[0].controlId, &now), FADER_OK);
    EXPECT_EQ(now.value, 2u);
    // Zeroed first, because the copy below brings no terminator with it.
    MixerSourceInfo unknown{};
    std::u16string name = u"Nowhere";
    std::copy(name.begin(), name.end(), unknown.name);
    EXPECT_EQ(getSelect_(context_, &unknown, &selected), FADER_ERROR);
    // A context that was not handed out is refused; the real one stays open for TearDown to close.
    EXPECT_EQ(uninit_(context_ + 100), FADER_BAD_CONTEXT);
}

}  // namespace
