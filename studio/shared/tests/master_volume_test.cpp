/*
 * Tests the Studio's two master volumes. CMasterVolume works on the mixer's speaker line, and
 * CEndpointMasterVolume uses the core-audio endpoint or falls back to the mixer. Each result is
 * checked from outside the object under test, through winmm controls or a second endpoint client,
 * so a volume that only remembered its own numbers would fail. The later tests follow the
 * notification copies posted to the window, whose memory passes to whoever takes the message.
 */
#include "studio/shared/endpoint_master_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "outside/card/card_identity.h"
#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/coreaudio/mmdeviceapi.h"
#include "platform/win32/module.h"
#include "studio/shared/tests/studio_fixture.h"

using namespace cardaudio;

namespace {

// The Faderkit master volume: the speaker line's controls in the Studio's scale, read back by winmm.
TEST_F(ClassicModelTest, TheMasterVolumeIsTheSpeakerLinesLeftValue)
{
    CMasterVolume volume;
    ASSERT_TRUE(volume.Open(window_, u"Renamed [0D10]"));
    EXPECT_FALSE(volume.HasHelper());  // two channels: no winmm helper
    // The starting 9s match neither expected limit, so both must really be written.
    DWORD minimum = 9, maximum = 9;
    ASSERT_TRUE(volume.GetRange(&minimum, &maximum));
    EXPECT_EQ(minimum, 0u);
    EXPECT_EQ(maximum, FADER_REFERENCE);  // not doubled
    const DWORD id = WinmmControl(u"Speakers", MIXERCONTROL_CONTROLTYPE_VOLUME);
    // The channels start unequal so that the next check can tell them apart: left goes from 100 to
    // 20000 and right keeps its 300.
    SetRaw(id, {100, 300});
    ASSERT_TRUE(volume.SetVolume(20000));
    EXPECT_EQ(Raw(id), (std::vector<DWORD>{20000, 300}));
    DWORD value = 0;
    ASSERT_TRUE(volume.GetVolume(&value));
    EXPECT_EQ(value, 20000u);
    ASSERT_TRUE(volume.SetMute(TRUE));
    EXPECT_TRUE(RawSwitch(WinmmControl(u"Speakers", MIXERCONTROL_CONTROLTYPE_MUTE)));
    BOOL mute = FALSE;
    ASSERT_TRUE(volume.GetMute(&mute));
    EXPECT_TRUE(mute);
    MixerCtrlInfo record{};
    EXPECT_TRUE(volume.RegisterCtrlCallback(id, &record));
    EXPECT_EQ(record.controlId, id);
    // The line's bass control is not one this volume handles, so its id is refused.
    EXPECT_FALSE(volume.RegisterCtrlCallback(WinmmControl(u"Speakers", MIXERCONTROL_CONTROLTYPE_BASS), &record));
    EXPECT_EQ(volume.Close(), 1);
    // After Close the calls fail rather than reach the closed mixer.
    EXPECT_FALSE(volume.GetVolume(&value));
    EXPECT_FALSE(volume.SetVolume(1));
}

// Without the core-audio API the endpoint master volume is the Faderkit one.
TEST_F(ClassicModelTest, WithoutCoreAudioTheEndpointVolumeFallsBackToTheMixer)
{
    CEndpointMasterVolume volume;
    ASSERT_TRUE(volume.Open(window_, kSimCardName, nullptr));
    EXPECT_FALSE(volume.HasEndpointVolume());
    EXPECT_TRUE(volume.HasLibrary());
    DWORD minimum = 9, maximum = 9;
    ASSERT_TRUE(volume.GetRange(&minimum, &maximum));
    // The scale depends on what was opened: FADER_REFERENCE here, 100 with an endpoint. A caller
    // has to ask GetRange before it scales a slider.
    EXPECT_EQ(maximum, FADER_REFERENCE);
    ASSERT_TRUE(volume.SetVolume(1234));
    // The raw control holds 1234 unchanged, so no percent conversion takes place on this path.
    EXPECT_EQ(Raw(WinmmControl(u"Speakers", MIXERCONTROL_CONTROLTYPE_VOLUME))[0], 1234u);
}

class EndpointVolumeTest : public EndpointModelTest {
protected:
    // A second client of the endpoint, as another program.
    ComRef<IAudioEndpointVolume> SecondClient(EndpointIndex endpoint)
    {
        ComRef<IMMDeviceEnumerator> enumerator;
        // EXPECT is used because the fatal assertions need a function that returns void. On
        // failure the caller gets an empty reference.
        EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, enumerator.OutVoid()),
                  S_OK);
        ComRef<IMMDevice> device;
        ComRef<IAudioEndpointVolume> volume;
        if (enumerator && SUCCEEDED(enumerator->GetDevice(EndpointId(endpoint).c_str(), device.Out())))
            device->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, volume.OutVoid());
        EXPECT_TRUE(volume);
        return volume;
    }
    // The notification copies posted to the window, each freed once read.
    std::vector<AUDIO_VOLUME_NOTIFICATION_DATA> Notifications()
    {
        std::vector<AUDIO_VOLUME_NOTIFICATION_DATA> seen;
        for (const MSG& msg : Posted()) {
            // Other messages posted to the window are skipped; they carry no copy to free.
            if (msg.message != KVWM_ENDPOINTVOLUME) continue;
            EXPECT_EQ(msg.lParam, 0);
            const auto* data = reinterpret_cast<const AUDIO_VOLUME_NOTIFICATION_DATA*>(msg.wParam);
            // The structure is copied before its memory is freed. The copy covers its fixed part,
            // so levels of channels after the first are not in it.
            if (data) seen.push_back(*data);
            CEndpointVolumeNotify::FreeData(msg.wParam);
        }
        return seen;
    }
};

TEST_F(EndpointVolumeTest, TheSpeakerEndpointsVolumeInPercent)
{
    CEndpointMasterVolume volume;
    ASSERT_TRUE(volume.Open(nullptr, kSimCardName, EndpointId(kSpeakers).c_str()));
    EXPECT_TRUE(volume.HasEndpointVolume());
    EXPECT_FALSE(volume.HasLibrary());
    DWORD minimum = 9, maximum = 9;
    ASSERT_TRUE(volume.GetRange(&minimum, &maximum));
    EXPECT_EQ(minimum, 0u);
    EXPECT_EQ(maximum, 100u);
    ASSERT_TRUE(volume.SetVolume(50));
    // Reads the endpoint independently, which shows that 50 percent arrived there as 0.5.
    auto other = SecondClient(kSpeakers);
    float scalar = 0.0f;
    ASSERT_EQ(other->GetMasterVolumeLevelScalar(&scalar), S_OK);
    EXPECT_NEAR(scalar, 0.50f, 1e-6f);
    // Another client's level reads in percent, halves away from zero (12.5 gives 13).
    for (auto [level, percent] : {std::pair{0.125f, 13u}, std::pair{0.994f, 99u}, std::pair{0.996f, 100u}, std::pair{0.004f, 0u}}) {
        // 0.994 is 99.4 percent and reads as 99, while 0.996 is 99.6 and reads as 100; 0.004 is
        // 0.4 and reads as 0.
        ASSERT_EQ(other->SetMasterVolumeLevelScalar(level, nullptr), S_OK);
        // Lies outside the percent range, so a value that was not written cannot pass.
        DWORD value = 999;
        ASSERT_TRUE(volume.GetVolume(&value));
        EXPECT_EQ(value, percent) << level;
    }
    ASSERT_TRUE(volume.SetMute(TRUE));
    BOOL mute = FALSE;
    ASSERT_EQ(other->GetMute(&mute), S_OK);
    EXPECT_TRUE(mute);
    ASSERT_TRUE(volume.GetMute(&mute));
    EXPECT_TRUE(mute);
}

TEST_F(EndpointVolumeTest, ANameWithoutAnIdTakesTheDefaultRenderEndpoint)
{
    CEndpointMasterVolume volume;
    ASSERT_TRUE(volume.Open(nullptr, u"No such device", nullptr));
    ASSERT_TRUE(volume.SetVolume(25));
    float scalar = 0.0f;
    // The level is read from the speakers by their id, which shows that the unknown name led to
    // that endpoint.
    ASSERT_EQ(SecondClient(kSpeakers)->GetMasterVolumeLevelScalar(&scalar), S_OK);
    EXPECT_NEAR(scalar, 0.25f, 1e-6f);
    CEndpointMasterVolume neither;
    // With neither a name nor an id there is nothing to open, not even the default endpoint.
    EXPECT_FALSE(neither.Open(nullptr, nullptr, nullptr));
}

// Unplugged headphones are not active: no volume, and no falling back to the mixer either.
TEST_F(EndpointVolumeTest, AnInactiveEndpointFailsWithoutTheMixer)
{
    CEndpointMasterVolume volume;
    EXPECT_FALSE(volume.Open(window_, kSimCardName, EndpointId(kHeadphones).c_str()));
    EXPECT_FALSE(volume.HasEndpointVolume());
    EXPECT_FALSE(volume.HasLibrary());
    // Stronger than HasLibrary: the mixer's library is not in the process at all, so it was not
    // loaded and then dropped.
    EXPECT_EQ(GetModuleHandleW(u"Faderkit.dll"), nullptr);
    DWORD value = 7;
    EXPECT_FALSE(volume.GetVolume(&value));
    // A failed read leaves the caller's variable as it was.
    EXPECT_EQ(value, 7u);
    // An id no endpoint has falls back to the mixer.
    CEndpointMasterVolume unknown;
    EXPECT_TRUE(unknown.Open(nullptr, kSimCardName, u"{0.0.0.00000000}.{no-such-endpoint}"));
    EXPECT_FALSE(unknown.HasEndpointVolume());
    EXPECT_TRUE(unknown.HasLibrary());
}

// A burst of changes by another program reaches the window once each, every copy readable until the
// window frees it; the volume's own changes carry its event context.
TEST_F(EndpointVolumeTest, EveryChangeOfABurstReachesTheWindowOnce)
{
    CEndpointMasterVolume volume;
    ASSERT_TRUE(volume.Open(window_, kSimCardName, EndpointId(kSpeakers).c_str()));
    // Empties the queue, so that the count below starts from nothing.
    Notifications();
    const GUID elsewhere{0x5EC0D, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
    for (int i = 1; i <= 100; ++i) ASSERT_EQ(CoreAudioSim_SetVolumeElsewhere(kSpeakers, i / 100.0f, elsewhere), S_OK);
    const auto seen = Notifications();
    // Exactly 100 means that no changes were merged, and the loop also checks their order: seen[0]
    // is 0.01 and seen[99] is 1.00.
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 1; i <= 100; ++i) {
        EXPECT_NEAR(seen[i - 1].fMasterVolume, i / 100.0f, 1e-6f) << i;
        EXPECT_EQ(seen[i - 1].guidEventContext, elsewhere) << i;
    }

    volume.eventContext = GUID{0x0A11, 0, 0, {8, 7, 6, 5, 4, 3, 2, 1}};
    // The volume's own change comes back as a notification too. A window that wants to ignore its
    // own changes has to compare the event context.
    ASSERT_TRUE(volume.SetVolume(40));
    const auto own = Notifications();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].guidEventContext, volume.eventContext);
    EXPECT_NEAR(own[0].fMasterVolume, 0.40f, 1e-6f);
}

// Copies still queued when the volume closes are freed with it; none arrives afterwards.
TEST_F(EndpointVolumeTest, ClosingFreesTheCopiesStillQueued)
{
    CEndpointMasterVolume volume;
    ASSERT_TRUE(volume.Open(window_, kSimCardName, EndpointId(kSpeakers).c_str()));
    for (int i = 0; i < 5; ++i) ASSERT_EQ(CoreAudioSim_SetVolumeElsewhere(kSpeakers, i / 10.0f, GUID_NULL), S_OK);
    // Makes sure the five changes have been delivered before Close; otherwise Close might run with
    // nothing queued.
    CoreAudioSim_Flush();
    volume.Close();
    ASSERT_EQ(CoreAudioSim_SetVolumeElsewhere(kSpeakers, 0.9f, GUID_NULL), S_OK);
    // Covers both halves: the five queued copies are gone from the window's messages, and the
    // change made after Close posted none.
    EXPECT_TRUE(Notifications().empty());
}

}  // namespace
