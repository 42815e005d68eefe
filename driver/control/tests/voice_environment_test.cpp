// The per-period update of a voice whose context uses an environmental API version: what each version's
// record gives the engine voice's direct, positional and send sinks.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "driver/control/fx_slot_guids.h"
#include "driver/control/reverb_slot_effect.h"
#include "driver/control/tests/slot_host_bench.h"
#include "driver/control/voice_params.h"
#include "driver/engine/voice_params.h"

namespace {

double GainOfLevel(double mb) { return std::pow(10.0, mb / 2000.0); }

// A voice heard through listener 1 of a filter with its four effect slots.
class VoiceEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(bench.status, STATUS_SUCCESS);
        host = bench.host;
        list = new CListenerContextList(host);
        ASSERT_EQ(list->Add(1), 1);
        context = list->Find(1);
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(context->AddVoice(voice));
    }
    void TearDown() override
    {
        context->RemoveVoice(voice);
        context->Release();
        delete list;
    }
    // The render thread's period: contexts, slots, then the voice.
    void Period()
    {
        list->UpdateAll();
        for (ULONG i = 0; i < CEffectSlotHost::SlotCount; ++i) {
            host->GetSlot(i)->Update();
        }
        voice.UpdatePeriod(sinks);
    }
    void Use(ULONG version)
    {
        context->SetApiVersion(version);
        Period();
    }
    // A 3D buffer request: store, then tell the context.
    void Place(float z)
    {
        ASSERT_TRUE(voice.Ds3d.SetMode(Ds3dBufferParams::ModeNormal));
        ASSERT_TRUE(voice.Ds3d.SetPosition({0.0f, 0.0f, z}));
        context->MarkChanged(CListenerContext::ListenerChanged);
    }
    void Changed() { context->MarkChanged(CListenerContext::ListenerChanged); }

    SlotHostBench bench;
    CEffectSlotHost* host = nullptr;
    CListenerContextList* list = nullptr;
    CListenerContext* context = nullptr;
    CVoiceParams voice;
    CVoiceMixParams mix;
    CVoiceSpatialParams spatial;
    CVoiceSendParams send[4];
    VoiceSinks sinks{mix, spatial, {&send[0], &send[1], &send[2], &send[3]}};
};

TEST_F(VoiceEnvironment, VersionThreeRollsOffWithItsOwnFactorInsteadOfTheDistanceGain)
{
    Use(ApiVersionOrb3);
    ASSERT_TRUE(voice.Orb3.SetRolloffFactor(1.0f));
    Place(4.0f);
    Period();
    // With the listener's rolloff 1: -2000 log10(1 + 2 x 3) = -1690 mB, where version 0 gives -1204.
    EXPECT_NEAR(spatial.Gain, GainOfLevel(-1690), 1e-3);
    EXPECT_NEAR(voice.Ds3d.DistanceGain, GainOfLevel(-1204), 1e-3) << "the geometry's own law is left out";
    // The room send is cut at the reverb's reference frequency.
    EXPECT_EQ(send[0].Cutoff, 5000.0f);
    EXPECT_EQ(spatial.Cutoff, 5000.0f);
}

TEST_F(VoiceEnvironment, VersionTwoOcclusionMuffleTheDirectPathAndFeedsTheRoom)
{
    Use(ApiVersionOrb2);
    ASSERT_TRUE(voice.Orb2.SetOcclusion(-1000));
    Changed();
    Period();
    EXPECT_NEAR(spatial.Gain, GainOfLevel(-250), 1e-6);
    EXPECT_NEAR(spatial.HighFrequencyGain, GainOfLevel(-750), 1e-6);
    EXPECT_EQ(spatial.Cutoff, 5000.0f);
    // The room: -125 of occlusion, rounded to -124.
    EXPECT_NEAR(send[0].ChannelGain[0], GainOfLevel(-124), 1e-6);
    EXPECT_NEAR(send[0].ChannelGain[11], GainOfLevel(-124), 1e-6);
    EXPECT_EQ(send[1].ChannelGain[0], voice.Levels.SendGain[1]) << "the other sends carry the pin's levels";
}

// Another version's client empties slot 0: the room keeps its last values, and the first period with a
// reverb again recomputes and pushes everything.
TEST_F(VoiceEnvironment, WithoutAReverbInSlotZeroTheRoomVersionsKeepTheirLastValues)
{
    Use(ApiVersionOrb2);
    const float gain = spatial.Gain;
    const float room = send[0].ChannelGain[0];
    ASSERT_TRUE(host->GetSlot(0)->LoadEffect(DefaultRoutingOwner, EffectTypeNone));
    ASSERT_TRUE(voice.Orb2.SetRoom(-2000));
    ASSERT_TRUE(voice.Orb2.SetDirect(-1000));
    Place(3.0f);
    Period();
    EXPECT_EQ(spatial.Gain, gain);
    EXPECT_EQ(send[0].ChannelGain[0], room);
    EXPECT_NE(voice.Orb2.Pending(), 0u) << "the record's changes wait";

    ASSERT_TRUE(host->GetSlot(0)->LoadEffect(DefaultRoutingOwner, EffectTypeReverb));
    host->GetSlot(0)->ResetForVersion(ApiVersionOrb2);
    host->GetSlot(0)->MarkChanged();
    Changed();
    Period();
    EXPECT_NEAR(spatial.Gain, voice.Ds3d.DistanceGain * GainOfLevel(-1000), 1e-6);
    EXPECT_LT(send[0].ChannelGain[0], GainOfLevel(-2000));
}

TEST_F(VoiceEnvironment, VersionFourSendsFollowTheActiveSlotsAndThePrimaryCutoff)
{
    Use(ApiVersionOrb4);
    ASSERT_TRUE(context->Orb4.SetHFReference(8000.0f));
    ASSERT_TRUE(voice.Orb4.SetSendParameters(1, -600, -300));
    Changed();
    Period();
    // Slot 0 holds the reverb, whose own reference (5000 Hz) wins over the context's.
    EXPECT_EQ(spatial.Cutoff, 5000.0f);
    EXPECT_EQ(send[2].Cutoff, 5000.0f);
    EXPECT_GT(send[0].ChannelGain[0], 0.0f) << "the primary slot is active";
    EXPECT_EQ(send[1].ChannelGain[0], 0.0f) << "slot 1 is not in the list";
    EXPECT_NEAR(send[1].HighFrequencyGain, GainOfLevel(-300), 1e-6) << "its HF gain is still pushed";

    // A primary slot holding the chorus: the context's reference.
    GUID one{};
    ASSERT_TRUE(Orb4FxSlotGuidFromIndex(one, 1));
    ASSERT_TRUE(context->Orb4.SetPrimaryFxSlotId(one));
    Changed();
    Period();
    EXPECT_EQ(spatial.Cutoff, 8000.0f);
    EXPECT_EQ(send[0].Cutoff, 8000.0f);
    EXPECT_NEAR(send[1].ChannelGain[3], GainOfLevel(-600), 1e-6) << "the primary slot is now slot 1, a dry one";
    EXPECT_EQ(send[0].ChannelGain[3], 0.0f);
}

TEST_F(VoiceEnvironment, VersionFourScalesTheBlendDistanceByTheContextsFactor)
{
    Use(ApiVersionOrb4);
    ASSERT_TRUE(context->Orb4.SetDistanceFactor(2.0f));
    Place(3.0f);
    Period();
    EXPECT_DOUBLE_EQ(spatial.Blend, 6.0);
}

}  // namespace

namespace {

// Request threads set the records and reload a slot while the render thread runs its periods: the models
// read only published words and hold a reference on every effect they read.
TEST_F(VoiceEnvironment, RequestsRaceTheRenderThread)
{
    Use(ApiVersionOrb4);
    ASSERT_TRUE(host->GetSlot(0)->Orb4.SetFlags(1));
    std::atomic<bool> done{false};
    std::thread requests([&] {
        for (int n = 0; n < 400; ++n) {
            voice.Orb4.SetOcclusion(-(n % 100) * 10);
            voice.Orb4.SetSendParameters(n % 4, -(n % 50) * 20, 0);
            voice.Ds3d.SetPosition({0.0f, 0.0f, static_cast<float>(n % 20)});
            context->Orb4.SetDistanceFactor(1.0f + static_cast<float>(n % 3));
            context->MarkChanged(CListenerContext::ListenerChanged);
        }
    });
    std::thread slots([&] {
        for (int n = 0; n < 100; ++n) {
            host->GetSlot(0)->LoadEffect(DefaultRoutingOwner, n % 2 == 0 ? EffectTypeChorus : EffectTypeReverb);
            host->GetSlot(0)->MarkChanged();
        }
        done = true;
    });
    int periods = 0;
    while (!done.load() || periods < 200) {
        Period();
        ++periods;
    }
    requests.join();
    slots.join();
    Changed();
    Period();
    EXPECT_GE(spatial.Gain, 0.0f);
    EXPECT_LE(spatial.Gain, 1.0f);
    for (const CVoiceSendParams& s : send) {
        EXPECT_GE(s.ChannelGain[0], 0.0f);
        EXPECT_LE(s.ChannelGain[0], 1.0f);
    }
}

}  // namespace

namespace {

// A request thread moves the voice between listeners and frees the one it left while the render thread
// runs its periods: the period reads a context without a lock, so the detach must wait for it before the
// voice's reference goes and, with the listener freed, the context with it.
TEST_F(VoiceEnvironment, AVoiceMovesBetweenListenersThatComeAndGoWhileItRenders)
{
    Use(ApiVersionOrb3);
    std::atomic<bool> done{false};
    std::thread requests([&] {
        for (int n = 0; n < 300; ++n) {
            ASSERT_EQ(list->Add(2), 1);
            CListenerContext* other = list->Find(2);
            ASSERT_NE(other, nullptr);
            other->SetApiVersion(n % 2 == 0 ? ApiVersionOrb5 : ApiVersionI3dl2);
            context->RemoveVoice(voice);
            ASSERT_TRUE(other->AddVoice(voice));
            other->MarkChanged(CListenerContext::ListenerChanged);
            other->Release();
            list->Remove(2);  // detaches the voice and frees the context
            ASSERT_TRUE(context->AddVoice(voice));
            Changed();
        }
        done = true;
    });
    int periods = 0;
    while (!done.load() || periods < 100) {
        Period();
        ++periods;
    }
    requests.join();
    Changed();
    Period();
    EXPECT_GE(spatial.Gain, 0.0f);
    EXPECT_LE(spatial.Gain, 1.0f);
    EXPECT_EQ(list->GetCount(), 1u);
}

}  // namespace
