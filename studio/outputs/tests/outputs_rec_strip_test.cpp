// The mixer pane's Rec strip: what it records from (the card's capture endpoints, the one chosen kept for
// the launcher and the card's recording selector following it, or on the classic model the winmm recording
// lines with the selector), its level slider, and what the MONITOR page hears of the choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console/framework/mm_device.h"
#include "console/framework/reg_api.h"
#include "console/framework/spk_config.h"
#include "console/framework/testing/dropped_menu.h"
#include "outside/card/card_identity.h"
#include "outside/devicecontrol/kiva_interfaces.h"
#include "outside/routekit/routekit.h"
#include "platform/base/wide_string.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/win32/temp_folder.h"
#include "studio/outputs/monitor_tab_page.h"
#include "studio/outputs/outputs_wnd.h"
#include "studio/outputs/tests/outputs_fixture.h"
#include "studio/outputs/tests/studio_resources.h"

namespace {

class RecStripTest : public OutputsFixture {
protected:
    static std::u16string Remembered()
    {
        KVAudioEndpoint endpoint{};
        if (KVGetLastSelectedAudioEndpoint(KV_FLOW_CAPTURE, kRecordInputClient, &endpoint) != KV_ROUTE_OK) return u"";
        std::u16string id = endpoint.id ? endpoint.id : u"";
        KVReleaseAudioDevice(&endpoint);
        return id;
    }
    static UINT CardSelection()
    {
        cardaudio::ControlState state{};
        EXPECT_TRUE(cardaudio::CardAudio::Get().Control(cardaudio::CardAudio::Get().Named().RecordSelect, &state));
        return state.Selection;
    }

    StudioResources resources_;
};

TEST_F(RecStripTest, TheCaptureEndpointsAreListedAndTheChoiceIsKeptForTheLauncher)
{
    ClaimDefaultCapture();
    Host();
    const std::u16string digital = FriendlyName(cardaudio::kDigitalInput);
    ASSERT_FALSE(digital.empty());
    std::vector<std::u16string> listed = DropInputs(digital);
    EXPECT_EQ(listed, (std::vector<std::u16string>{FriendlyName(cardaudio::kLineIn), FriendlyName(cardaudio::kMicrophone), digital}));
    EXPECT_EQ(Remembered(), EndpointId(cardaudio::kDigitalInput)) << "what the launcher reads";
    EXPECT_EQ(CardSelection(), cardaudio::CardAudio::Get().Named().RecordDigitalInput) << "the card's recording selector follows";
    EXPECT_EQ(Control(kRecordInputId)->text, digital);

    const std::u16string line = FriendlyName(cardaudio::kLineIn);
    DropInputs(line);
    EXPECT_EQ(Remembered(), EndpointId(cardaudio::kLineIn));
    EXPECT_EQ(CardSelection(), cardaudio::CardAudio::Get().Named().RecordLineInput);
    EXPECT_EQ(Control(kRecordInputId)->text, line);
}

TEST_F(RecStripTest, TheSliderSetsTheEndpointsLevelInPercent)
{
    ClaimDefaultCapture();
    Host();
    DropInputs(FriendlyName(cardaudio::kLineIn));
    ASSERT_TRUE(driver_.DragSlider(pane_, kRecordVolumeId, 50));
    Settle();
    ComRef<IMMDeviceEnumerator> enumerator;
    ComRef<IMMDevice> device;
    ComRef<IAudioEndpointVolume> volume;
    ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, enumerator.OutVoid()), S_OK);
    ASSERT_EQ(enumerator->GetDevice(EndpointId(cardaudio::kLineIn).c_str(), device.Out()), S_OK);
    ASSERT_EQ(device->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, volume.OutVoid()), S_OK);
    float scalar = 0;
    ASSERT_EQ(volume->GetMasterVolumeLevelScalar(&scalar), S_OK);
    EXPECT_FLOAT_EQ(scalar, 0.50f);
    // The card's mixer knows no line of the endpoint's name: no decibels.
    float db = 0;
    EXPECT_FALSE(device_.CallMixerAccess(1, FriendlyName(cardaudio::kLineIn), &db, TRUE));
    EXPECT_EQ(Control(kRecordVolumeId)->valueText, u"50%");
    EXPECT_EQ(Control(kRecordVolumeId)->secondaryText, u"50%");
}

class ClassicRecStripTest : public RecStripTest {
protected:
    ClassicRecStripTest() { coreAudio_ = false; }
};

TEST_F(ClassicRecStripTest, TheWinmmRecordingLinesAreListedAndTheSelectorTakesTheChoice)
{
    Host();
    const std::vector<std::u16string> listed = DropInputs(u"Microphone");
    EXPECT_NE(std::find(listed.begin(), listed.end(), u"Line In"), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), u"Microphone"), listed.end());
    EXPECT_EQ(CardSelection(), cardaudio::CardAudio::Get().Named().RecordMicInput) << "the recording selector chose it";
    EXPECT_EQ(Control(kRecordInputId)->text, u"Microphone");
    DropInputs(u"Line In");
    EXPECT_EQ(CardSelection(), cardaudio::CardAudio::Get().Named().RecordLineInput);
}

// The line's level in the card's mixer follows the slider, which tells it in percent of its range and in
// decibels as the card's mixer gives them.
TEST_F(ClassicRecStripTest, TheSliderTellsTheLinesLevelInPercentAndDecibels)
{
    Host();
    DropInputs(u"Line In");
    const SkinControlData* slider = Control(kRecordVolumeId);
    ASSERT_NE(slider, nullptr);
    const int middle = slider->minimum + (slider->maximum - slider->minimum) / 2;
    ASSERT_TRUE(driver_.DragSlider(pane_, kRecordVolumeId, middle));
    Settle();
    float db = 1.0f;
    ASSERT_TRUE(device_.CallMixerAccess(1, u"Line In", &db, TRUE));
    char decibels[16];
    std::snprintf(decibels, sizeof decibels, "%.1f", static_cast<double>(db));
    const std::u16string expected = u"50% (" + Utf8ToUtf16Lossy(decibels) + StudioResources::Text(41) + u")";
    EXPECT_EQ(Control(kRecordVolumeId)->valueText, expected);
    EXPECT_EQ(Control(kRecordVolumeId)->secondaryText, expected);
    EXPECT_EQ(StudioResources::Text(41), u"dB");
}

// The MONITOR page is told with each change of the speakers whether the Rec strip records the card's
// what-you-hear line (the line the card's mixer key names by its part name).
class MonitorHearsTheRecordInputTest : public ClassicRecStripTest {
protected:
    MonitorHearsTheRecordInputTest() { inProcess_ = true; }
    void SpeakersByOtherClient(const GUID& configuration)
    {
        CSpkConfig2 speakers;
        ASSERT_TRUE(speakers.Init(other_.GetDevice(), other_.GetEndpoint()));
        // Without endpoints the card's configurations are chosen by their place in its list.
        UINT count = 0, chosen = 0;
        ASSERT_EQ(speakers.GetShownConfigCount(&count), S_OK);
        for (chosen = 0; chosen < count; ++chosen) {
            SpeakerConfigInfo info{};
            if (SUCCEEDED(speakers.GetConfigInfoAt(chosen, &info)) && info.guid == configuration) break;
        }
        ASSERT_LT(chosen, count);
        ASSERT_EQ(speakers.SetCurrentIndex(chosen, 0), S_OK);
        speakers.Detach();
        Settle();
    }
};

TEST_F(MonitorHearsTheRecordInputTest, EachSpeakerChangeTellsThePageWhetherTheWhatYouHearLineIsRecorded)
{
    ASSERT_TRUE(CRegApi(HKEY_LOCAL_MACHINE).SetString(kSimCardMixerKey, u"Stereo Mix", u"Tapin"));
    Host();
    ASSERT_NE(outputs_, nullptr);
    CMonitorTabPage* page = outputs_->OutputsPane()->MonitorPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->IsBuilt());

    DropInputs(u"Stereo Mix");
    SpeakersByOtherClient(KIVA_SPKCFG_FIVE_ONE);
    EXPECT_TRUE(page->WhatYouHear());
    DropInputs(u"Line In");
    SpeakersByOtherClient(KIVA_SPKCFG_STEREO);
    EXPECT_FALSE(page->WhatYouHear());
    DropInputs(u"Stereo Mix");
    SpeakersByOtherClient(KIVA_SPKCFG_QUAD);
    EXPECT_TRUE(page->WhatYouHear());
}

}  // namespace
