#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/faderkit/faderkit_api.h"
#include "outside/skinwork/message_recorder.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/win32/module.h"

using namespace cardaudio;

namespace {

class FaderkitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoreAudioSim_Reset();
        module_ = LoadLibraryW((UiDriver::EngineFolder() + u"Faderkit.dll").c_str());
        ASSERT_NE(module_, nullptr);
        Bind(init_, "Initialize");
        Bind(uninit_, "UnInitialize");
        Bind(count_, "GetNumMixerDevice");
        Bind(setDevice_, "SetDevice");
        Bind(firstSource_, "GetFirstSourceInfoEx");
        Bind(nextSource_, "GetNextSourceInfoEx");
        Bind(firstCtrl_, "GetFirstCtrlInfo");
        Bind(nextCtrl_, "GetNextCtrlInfo");
        Bind(setVolume_, "SetVolumeByCtrlID");
        Bind(setMute_, "SetMuteByCtrlID");
        Bind(getSelect_, "GetSelectByName");
        Bind(setSelect_, "SetSelectByName");
        Bind(ctrlCallback_, "MxCtrlCallback");
        Bind(sourceCallback_, "MxSourceCallback");
        ASSERT_EQ(init_(&context_), FADER_OK);
    }
    void TearDown() override
    {
        if (uninit_) uninit_(context_);
        if (module_) FreeLibrary(module_);
        CoreAudioSim_Reset();
    }
    template <class F>
    void Bind(F& entry, const char* name)
    {
        entry = reinterpret_cast<F>(GetProcAddress(module_, name));
        ASSERT_NE(entry, nullptr) << name;
    }
    // Every control of the line the cursor stands on.
    std::vector<FaderCtrlInfo> Controls()
    {
        std::vector<FaderCtrlInfo> list;
        FaderCtrlInfo info;
        for (UINT r = firstCtrl_(context_, &info); r == FADER_OK; r = nextCtrl_(context_, &info)) list.push_back(info);
        return list;
    }

    MessageRecorder recorder_{MM_MIXM_LINE_CHANGE, MM_MIXM_CONTROL_CHANGE};
    HWND window_ = recorder_.Window();
    HMODULE module_ = nullptr;
    UINT context_ = 0;
    FaderInitializeProc init_ = nullptr;
    FaderUnInitializeProc uninit_ = nullptr;
    FaderGetNumMixerDeviceProc count_ = nullptr;
    FaderSetDeviceProc setDevice_ = nullptr;
    FaderGetFirstSourceInfoExProc firstSource_ = nullptr;
    FaderGetNextSourceInfoExProc nextSource_ = nullptr;
    FaderGetFirstCtrlInfoProc firstCtrl_ = nullptr;
    FaderGetNextCtrlInfoProc nextCtrl_ = nullptr;
    FaderSetVolumeByCtrlIDProc setVolume_ = nullptr;
    FaderSetMuteByCtrlIDProc setMute_ = nullptr;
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
    FaderSourceInfo info;
    EXPECT_EQ(firstSource_(context_, 0, &info), FADER_NO_DEVICE);  // no device set yet
    ASSERT_EQ(setDevice_(context_, 0, window_), FADER_OK);
    EXPECT_EQ(setDevice_(context_, 1, window_), FADER_NO_DEVICE);
    ASSERT_EQ(setDevice_(context_, 0, window_), FADER_OK);

    ASSERT_EQ(firstSource_(context_, 0, &info), FADER_OK);
    EXPECT_EQ(std::u16string(info.name), u"Speakers");
    EXPECT_EQ(info.lineType, FADER_LINE_SPEAKERS);
    const auto master = Controls();
    ASSERT_EQ(master.size(), 5u);
    EXPECT_EQ(master[0].controlType, FADER_CTRL_VOLUME);
    EXPECT_EQ(master[1].controlType, FADER_CTRL_MUTE);
    EXPECT_EQ(std::u16string(master[4].name), u"Digital Input Switch");

    std::vector<std::u16string> sources;
    std::vector<DWORD> types;
    while (nextSource_(context_, &info) == FADER_OK) {
        sources.push_back(info.name);
        types.push_back(info.lineType);
    }
    EXPECT_EQ(sources, (std::vector<std::u16string>{u"Wave", u"MIDI", u"CD", u"Line In", u"Microphone", u"SPDIF In"}));
    EXPECT_EQ(types[0], FADER_LINE_SOFTWARE);
    EXPECT_EQ(nextSource_(context_, &info), FADER_END);
}

// A volume set through Faderkit is the card's master volume, and the window hears of it.
TEST_F(FaderkitTest, VolumeAndMuteByControlIdReachTheCard)
{
    ASSERT_EQ(setDevice_(context_, 0, window_), FADER_OK);
    FaderSourceInfo line;
    ASSERT_EQ(firstSource_(context_, 0, &line), FADER_OK);
    const auto master = Controls();
    ASSERT_EQ(setVolume_(context_, master[0].controlId, 0xFFFF, master[0].third), FADER_OK);
    EXPECT_EQ(CardAudio::Get().MasterDb(kSpeakers), 0.0f);
    ASSERT_EQ(setMute_(context_, master[1].controlId, 1), FADER_OK);
    FaderCtrlInfo now;
    ASSERT_EQ(ctrlCallback_(context_, master[1].controlId, &now), FADER_OK);
    EXPECT_EQ(now.on, 1u);
    EXPECT_EQ(now.lineId, line.lineId);
    EXPECT_EQ(setVolume_(context_, 999, 1, 2), FADER_BAD_ID);

    CoreAudioSim_Flush();
    const auto posted = recorder_.Take();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(static_cast<DWORD>(posted[0].lParam), master[0].controlId);
    EXPECT_EQ(static_cast<DWORD>(posted[1].lParam), master[1].controlId);
    FaderSourceInfo again;
    ASSERT_EQ(sourceCallback_(context_, 0, line.lineId, &again), FADER_OK);
    EXPECT_EQ(std::u16string(again.name), u"Speakers");
}

TEST_F(FaderkitTest, RecordingInputIsChosenByName)
{
    ASSERT_EQ(setDevice_(context_, 0, nullptr), FADER_OK);
    FaderSourceInfo recording, input;
    ASSERT_EQ(firstSource_(context_, 1, &recording), FADER_OK);
    std::vector<FaderSourceInfo> inputs;
    while (nextSource_(context_, &input) == FADER_OK) inputs.push_back(input);
    ASSERT_EQ(inputs.size(), 4u);  // Line In, Microphone, Digital In, Stereo Mix
    UINT selected = 9;
    ASSERT_EQ(getSelect_(context_, &inputs[0], &selected), FADER_OK);
    EXPECT_EQ(selected, 1u);  // line in, as the card starts
    ASSERT_EQ(setSelect_(context_, &inputs[2], 1), FADER_OK);
    ASSERT_EQ(getSelect_(context_, &inputs[0], &selected), FADER_OK);
    EXPECT_EQ(selected, 0u);
    ASSERT_EQ(getSelect_(context_, &inputs[2], &selected), FADER_OK);
    EXPECT_EQ(selected, 1u);
    FaderSourceInfo unknown{};
    std::u16string name = u"Nowhere";
    std::copy(name.begin(), name.end(), unknown.name);
    EXPECT_EQ(getSelect_(context_, &unknown, &selected), FADER_ERROR);
    EXPECT_EQ(uninit_(context_ + 100), FADER_BAD_CONTEXT);
}

}  // namespace
