/*
 * Checks that core audio and winmm present the simulated card under one identity, whether its rig
 * is running or it is only published. Speakers() makes a full pass through the device enumerator
 * and returns plain strings, so the tests compare values after the COM pointers are released. The
 * first test sets those strings against what the kernel side reports; the second takes them from a
 * published card, lets that card go, and compares them with a running one. Both reset the
 * simulator after a card is up and again at their end.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "outside/card/card_identity.h"
#include "outside/card/card_rig.h"
#include "outside/card/testing/published_card.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/com/testing/task_string.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/coreaudio/testing/property_text.h"
#include "platform/winmm/mmsystem.h"

using namespace cardaudio;

namespace {

// A field stays empty when the step that fills it fails, so a failed lookup shows as a mismatch
// with the expected text.
struct SeenCard {
    std::u16string FriendlyName, InstanceId, Id;
};

// The speakers as core audio shows them through its enumerator.
SeenCard Speakers()
{
    // The class is registered for this call only: the cookie is revoked after the last Release.
    const DWORD cookie = CoreAudioSim_Register();
    IMMDeviceEnumerator* enumerator = nullptr;
    IMMDevice* speakers = nullptr;
    IPropertyStore* store = nullptr;
    SeenCard seen;
    // The chain stops at the first failure and leaves the later pointers null, which is why each
    // Release below is guarded.
    if (CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                         reinterpret_cast<void**>(&enumerator)) == S_OK &&
        enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &speakers) == S_OK &&
        speakers->OpenPropertyStore(STGM_READ, &store) == S_OK) {
        seen.FriendlyName = coreaudio_testing::PropertyText(store, PKEY_Device_FriendlyName);
        seen.InstanceId = coreaudio_testing::PropertyText(store, PKEY_Endpoint_DeviceInstanceId);
        LPWSTR id = nullptr;
        if (speakers->GetId(&id) == S_OK) seen.Id = com_testing::TakeTaskString(id);
    }
    if (store) store->Release();
    if (speakers) speakers->Release();
    if (enumerator) enumerator->Release();
    CoRevokeClassObject(cookie);
    return seen;
}

// Core audio's endpoints carry the running card's identity as the kernel host reports it; the card's interfaces
// are named after the same instance.
TEST(CardInCoreAudio, EndpointPropertiesCarryTheCardIdentityTheKernelHostReports)
{
    CCardRig rig;
    ASSERT_EQ(rig.Start(), STATUS_SUCCESS);
    CoreAudioSim_Reset();
    WCHAR description[128] = {};
    ULONG length = 0;
    ASSERT_EQ(IoGetDeviceProperty(rig.Pdo(), DevicePropertyDeviceDescription, sizeof(description), description, &length),
              STATUS_SUCCESS);
    std::u16string instance = kSimCardInstanceId;
    // An interface path uses # where the instance id has a backslash, so A\B\C is looked for as
    // A#B#C. Both sides are uppercased because the case may differ.
    for (char16_t& c : instance)
        if (c == u'\\') c = u'#';
    ASSERT_FALSE(rig.RenderInterfacePaths().empty());
    EXPECT_NE(WideUpperAscii(rig.RenderInterfacePaths()[0]).find(WideUpperAscii(instance)), std::u16string::npos);

    const SeenCard seen = Speakers();
    EXPECT_EQ(seen.FriendlyName, u"Speakers (" + std::u16string(description) + u")");
    EXPECT_EQ(seen.InstanceId, kSimCardInstanceId);
    // The 17 characters are the prefix core audio gives render endpoints; the rest of the id is
    // particular to the endpoint.
    EXPECT_EQ(seen.Id.substr(0, 17), u"{0.0.0.00000000}.");
    CoreAudioSim_Reset();
}

// The card published alone is shown as the running card is, by core audio and by winmm: the same names, ids and
// endpoint ids, winmm's devices named as the card with its maker's and product's ids.
TEST(CardInCoreAudio, ThePublishedCardIsShownAsTheRunningOne)
{
    SeenCard alone;
    MIXERCAPSW mixer{};
    WAVEOUTCAPSW out{};
    WAVEINCAPSW in{};
    {
        // The block ends the published card before the rig starts, so the two are never up
        // together; the results are declared outside to outlive it.
        card_testing::PublishedCard card;
        CoreAudioSim_Reset();
        alone = Speakers();
        ASSERT_EQ(mixerGetDevCapsW(0, &mixer, sizeof mixer), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutGetDevCapsW(0, &out, sizeof out), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInGetDevCapsW(0, &in, sizeof in), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(alone.FriendlyName, u"Speakers (" + std::u16string(kSimCardName) + u")");
    EXPECT_EQ(alone.InstanceId, kSimCardInstanceId);
    // The three capability structs are unrelated types, so their common fields are copied into
    // tuples; the u16string makes the name compare as text.
    for (const auto& [name, mid, pid] : {std::tuple{std::u16string(mixer.szPname), mixer.wMid, mixer.wPid},
                                         std::tuple{std::u16string(out.szPname), out.wMid, out.wPid},
                                         std::tuple{std::u16string(in.szPname), in.wMid, in.wPid}}) {
        EXPECT_EQ(name, kSimCardName);
        EXPECT_EQ(mid, 0x5C1A);
        EXPECT_EQ(pid, kSimCardDeviceId);
    }

    CCardRig rig;
    ASSERT_EQ(rig.Start(), STATUS_SUCCESS);
    CoreAudioSim_Reset();
    const SeenCard running = Speakers();
    EXPECT_EQ(running.FriendlyName, alone.FriendlyName);
    EXPECT_EQ(running.InstanceId, alone.InstanceId);
    EXPECT_EQ(running.Id, alone.Id);
    CoreAudioSim_Reset();
}

}  // namespace
