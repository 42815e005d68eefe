/*
 * Reads the simulated card through the server, then holds the winmm names, the core-audio render
 * endpoints and the speaker masks against that answer. The last part also writes: each
 * configuration goes in through the server, is checked in core audio, and is read back from the
 * server, so both sides must follow the change.
 */
#include <gtest/gtest.h>

#include <string>

#include "outside/card/card_identity.h"
#include "outside/devicecontrol/testing/server_fixture.h"
#include "platform/base/wide_string.h"
#include "platform/com/testing/task_string.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/winmm/mmsystem.h"

namespace {

// The server, core audio and winmm describe one card: one name, one instance id, the same endpoints and the
// same speaker layout.
TEST_F(ServerTest, TheServerCoreAudioAndWinmmAgreeOnTheCard)
{
    IKVDeviceEnum* server = OpenServer();
    ASSERT_NE(server, nullptr);
    IKVApi* device = FirstDevice(server);
    ASSERT_NE(device, nullptr);
    KivaDeviceInfo info{};
    info.cbSize = sizeof info;
    ASSERT_EQ(device->GetInfo(&info), S_OK);
    EXPECT_STREQ(info.name, Utf16ToUtf8Lossy(kSimCardName).c_str());
    EXPECT_STREQ(info.deviceId, Utf16ToUtf8Lossy(kSimCardInstanceId).c_str());

    // The whole string is compared, so the card's name has to fit szPname, which winmm limits to
    // 32 characters with the terminator.
    MIXERCAPSW mixer{};
    ASSERT_EQ(mixerGetDevCapsW(0, &mixer, sizeof mixer), MMSYSERR_NOERROR);
    EXPECT_EQ(Utf16ToUtf8Lossy(mixer.szPname), info.name);
    WAVEOUTCAPSW wave{};
    ASSERT_EQ(waveOutGetDevCapsW(0, &wave, sizeof wave), MMSYSERR_NOERROR);
    EXPECT_EQ(Utf16ToUtf8Lossy(wave.szPname), info.name);

    // Every render endpoint of core audio, in its order, is the server's, on the same adapter.
    IKVEndpointEnum* endpoints = OpenEndpoints();
    ASSERT_NE(endpoints, nullptr);
    // Counts render endpoints only, because the server's index runs within one flow. Skipped
    // capture endpoints must not advance it.
    UINT render = 0;
    for (const cardaudio::EndpointInfo& expected : cardaudio::CardAudio::Get().Endpoints()) {
        if (expected.Flow != eRender) continue;
        IKVEndpoint* endpoint = nullptr;
        // The mask 0xF takes in all four core-audio device states, so unplugged endpoints count
        // too and the index stays in step with the unfiltered list.
        ASSERT_EQ(endpoints->GetEndpoint(render++, 0, 0xF, &endpoint), S_OK);
        DWORD unused = 0;
        LPWSTR id = nullptr;
        ASSERT_EQ(endpoint->GetId(&unused, &id), S_OK);
        EXPECT_EQ(com_testing::TakeTaskString(id), expected.Id);
        IKVAdapter* adapter = nullptr;
        ASSERT_EQ(endpoint->GetAdapter(&adapter), S_OK);
        DWORD request = 0;
        ASSERT_EQ(adapter->GetId(&request, &id), S_OK);
        EXPECT_EQ(com_testing::TakeTaskString(id), kSimCardInstanceId);
        adapter->Release();
        endpoint->Release();
    }
    // Without this the loop above would pass on a card that had no render endpoint at all.
    EXPECT_GT(render, 0u);

    // The server's speaker layout is the speakers endpoint's.
    cardaudio::EndpointInfo speakers{};
    ASSERT_TRUE(cardaudio::CardAudio::Get().Endpoint(cardaudio::kSpeakers, &speakers));
    auto* config = Feature<IKVSpkConfig2>(device, IID_KIVASpkConfig2);
    ASSERT_NE(config, nullptr);
    GUID layout{};
    DWORD physical = 0, fullRange = 0;
    ASSERT_EQ(config->GetSpeakerLayout(&layout, &physical, &fullRange), S_OK);
    EXPECT_EQ(layout, KIVA_SPKCFG_STEREO);
    EXPECT_EQ(physical, speakers.PhysicalSpeakers);
    EXPECT_EQ(fullRange, speakers.FullRangeSpeakers);

    // A configuration set through the server becomes the speakers endpoint's format and masks.
    const struct {
        UINT Config;
        WORD Channels;
        DWORD Mask;
    } layouts[] = {{3, 6, 0x3F}, {8, 7, 0x70F}, {1, 2, 0x3}, {0, 2, 0x3}};
    // Each mask has one bit per channel: 0x3F has six, and 0x70F has four low bits plus three high
    // ones, which makes seven. Configurations 0 and 1 both end as plain stereo, so the failure
    // text carries the configuration number.
    for (const auto& l : layouts) {
        ASSERT_EQ(config->SetCurrentConfig(l.Config, 0), S_OK);
        ASSERT_TRUE(cardaudio::CardAudio::Get().Endpoint(cardaudio::kSpeakers, &speakers));
        EXPECT_EQ(speakers.Format.Format.nChannels, l.Channels) << l.Config;
        EXPECT_EQ(speakers.Format.dwChannelMask, l.Mask) << l.Config;
        EXPECT_EQ(speakers.PhysicalSpeakers, l.Mask) << l.Config;
        // Bit 0x8 is the low-frequency speaker, which is never full range: 0x3F becomes 0x37 and
        // 0x70F becomes 0x707, while 0x3 stays as it is.
        EXPECT_EQ(speakers.FullRangeSpeakers, l.Mask & ~0x8u) << l.Config;
        ASSERT_EQ(config->GetSpeakerLayout(&layout, &physical, &fullRange), S_OK);
        EXPECT_EQ(physical, speakers.PhysicalSpeakers);
        EXPECT_EQ(fullRange, speakers.FullRangeSpeakers);
    }
    config->Release();

    endpoints->Release();
    device->Release();
    server->Release();
}

} // namespace
