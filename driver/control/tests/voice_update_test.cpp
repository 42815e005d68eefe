#include "driver/control/voice_params.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "driver/engine/voice_params.h"

namespace {

// Sinks that count the calls made on them and keep what the engine's sinks keep.
class RecordingMix : public CVoiceMixParams {
public:
    explicit RecordingMix(int& calls) : m_Calls(calls) {}
    void SetChannelGain(ULONG position, float gain) override { ++m_Calls, CVoiceMixParams::SetChannelGain(position, gain); }
    void SetFrequencyRatio(float ratio) override { ++m_Calls, CVoiceMixParams::SetFrequencyRatio(ratio); }
    void SetRouting(LONG routing) override { ++m_Calls, CVoiceMixParams::SetRouting(routing); }

private:
    int& m_Calls;
};

class RecordingSend : public CVoiceSendParams {
public:
    explicit RecordingSend(int& calls) : m_Calls(calls) {}
    void SetChannelGain(ULONG position, float gain) override { ++m_Calls, CVoiceSendParams::SetChannelGain(position, gain); }
    void SetHighFrequencyGain(float gain) override { ++m_Calls, CVoiceSendParams::SetHighFrequencyGain(gain); }
    void SetCutoff(float hertz) override { ++m_Calls, CVoiceSendParams::SetCutoff(hertz); }

private:
    int& m_Calls;
};

class RecordingSpatial : public CVoiceSpatialParams {
public:
    explicit RecordingSpatial(int& calls) : m_Calls(calls) {}
    void SetGain(float gain) override { ++m_Calls, ++GainCalls, CVoiceSpatialParams::SetGain(gain); }
    void SetPitchFactor(float factor) override { ++m_Calls, CVoiceSpatialParams::SetPitchFactor(factor); }
    void SetHighFrequencyGain(float gain) override { ++m_Calls, CVoiceSpatialParams::SetHighFrequencyGain(gain); }
    void SetCutoff(float hertz) override { ++m_Calls, CVoiceSpatialParams::SetCutoff(hertz); }
    void SetPositional(LONG positional) override { ++m_Calls, CVoiceSpatialParams::SetPositional(positional); }
    void SetDirection(float azimuth, float elevation) override
    {
        ++m_Calls, CVoiceSpatialParams::SetDirection(azimuth, elevation);
    }
    void SetSecondPair(float first, float second) override { ++m_Calls, CVoiceSpatialParams::SetSecondPair(first, second); }
    void SetBlend(double blend) override { ++m_Calls, ++BlendCalls, CVoiceSpatialParams::SetBlend(blend); }

    int GainCalls = 0;
    int BlendCalls = 0;

private:
    int& m_Calls;
};

// One voice, optionally heard through listener 1, and a period that runs the context pass, then the voice.
class VoiceUpdate : public ::testing::Test {
protected:
    ~VoiceUpdate() override { list.Remove(1); }

    void Attach()
    {
        ASSERT_EQ(list.Add(1), 1);
        context = list.Find(1);
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(context->AddVoice(voice));
        context->Release();
    }
    // The period's calls on every sink.
    int Period()
    {
        calls = 0;
        spatial.GainCalls = spatial.BlendCalls = 0;
        list.UpdateAll();
        voice.UpdatePeriod(sinks);
        return calls;
    }
    // What a 3D buffer request does after it stored its values.
    void MarkContext() { context->MarkChanged(CListenerContext::ListenerChanged); }

    int calls = 0;
    RecordingMix mix{calls};
    RecordingSpatial spatial{calls};
    RecordingSend send[4] = {RecordingSend(calls), RecordingSend(calls), RecordingSend(calls), RecordingSend(calls)};
    VoiceSinks sinks{mix, spatial, {&send[0], &send[1], &send[2], &send[3]}};
    CListenerContextList list{nullptr};
    CListenerContext* context = nullptr; // the list's reference keeps it
    CVoiceParams voice;
};

TEST_F(VoiceUpdate, DetachedVoicePushesOnlyItsPinLevels)
{
    // The first period pushes the defaults: twelve unity gains, the ratio and four silent sends.
    EXPECT_EQ(Period(), 12 + 1 + 4 * (12 + 2));
    for (const RecordingSend& s : send) {
        EXPECT_EQ(s.ChannelGain[5], 0.0f);
        EXPECT_EQ(s.HighFrequencyGain, 1.0f);
        EXPECT_EQ(s.Cutoff, 5000.0f);
    }
    EXPECT_EQ(Period(), 0) << "nothing changed";

    ASSERT_TRUE(voice.Ds3d.SetPosition({3.0f, 0.0f, 4.0f}));
    EXPECT_EQ(Period(), 0) << "the 3D block waits for a context";

    ASSERT_TRUE(voice.Levels.SetSendLevel(2, -2000));
    EXPECT_EQ(Period(), 4 * (12 + 2)) << "a send level refills every send";
    EXPECT_NEAR(send[2].ChannelGain[0], 0.1f, 1e-6f);
    EXPECT_NEAR(send[2].ChannelGain[11], 0.1f, 1e-6f);
    EXPECT_EQ(send[1].ChannelGain[0], 0.0f);

    ASSERT_TRUE(voice.Levels.SetVolume(0, -6 * 65536));
    ASSERT_TRUE(voice.Levels.SetFrequencyRatio(0.5f));
    EXPECT_EQ(Period(), 12 + 1);
    EXPECT_NEAR(mix.ChannelGain[0], 0.501187f, 1e-5f);
    EXPECT_EQ(mix.ChannelGain[1], 1.0f);
    EXPECT_EQ(mix.FrequencyRatio, 0.5f);
    EXPECT_EQ(Period(), 0);
}

TEST_F(VoiceUpdate, AnUnchangedVoiceMakesNoSinkCall)
{
    Attach();
    EXPECT_GT(Period(), 0) << "attaching re-evaluates the voice";
    EXPECT_EQ(spatial.Positional, 1) << "head-relative is positional";
    EXPECT_EQ(spatial.Cutoff, 5000.0f);
    for (int period = 0; period < 3; ++period) {
        EXPECT_EQ(Period(), 0) << period;
    }
}

// A position change reaches the positional sink in the next period, once.
TEST_F(VoiceUpdate, APositionChangeReachesTheSinksOnce)
{
    Attach();
    Period();
    ASSERT_TRUE(voice.Ds3d.SetPosition({0.0f, 0.0f, 2.0f}));
    MarkContext();
    EXPECT_GT(Period(), 0);
    EXPECT_EQ(spatial.GainCalls, 1);
    EXPECT_EQ(spatial.BlendCalls, 1);
    EXPECT_NEAR(spatial.Gain, 0.5f, 1e-4f) << "twice the minimum distance";
    EXPECT_EQ(spatial.Blend, 2.0) << "metres";
    EXPECT_EQ(spatial.Azimuth, 0.0f);

    ASSERT_TRUE(voice.Ds3d.SetPosition({2.0f, 0.0f, 0.0f}));
    MarkContext();
    Period();
    EXPECT_EQ(spatial.GainCalls, 0) << "same distance, same gain";
    EXPECT_EQ(spatial.BlendCalls, 0);
    EXPECT_NEAR(std::fabs(spatial.Azimuth), 90.0f, 1e-4f);
    EXPECT_EQ(Period(), 0);

    // Nearer than the minimum distance the product stays at 1.
    ASSERT_TRUE(voice.Ds3d.SetPosition({0.0f, 0.0f, 0.25f}));
    MarkContext();
    Period();
    EXPECT_EQ(spatial.Gain, 1.0f);
    EXPECT_EQ(spatial.Blend, 0.25);
}

// The pin levels travel on their own change bits: no context change, no positional call.
TEST_F(VoiceUpdate, AttachedVolumeAndFrequencyReachTheMixSinkOnce)
{
    Attach();
    Period();
    ASSERT_TRUE(voice.Levels.SetNodeVolume(1, -20 * 65536));
    ASSERT_TRUE(voice.Levels.SetFrequencyRatio(2.0f));
    EXPECT_EQ(Period(), 12 + 1);
    EXPECT_NEAR(mix.ChannelGain[1], 0.1f, 1e-6f);
    EXPECT_EQ(mix.FrequencyRatio, 2.0f);
    EXPECT_EQ(Period(), 0);

    // Attached, send levels wait for the next full re-evaluation.
    ASSERT_TRUE(voice.Levels.SetSendLevel(0, 0));
    EXPECT_EQ(Period(), 0);
    context->RemoveVoice(voice);
    ASSERT_TRUE(context->AddVoice(voice));
    Period();
    EXPECT_EQ(send[0].ChannelGain[3], 1.0f);
}

TEST_F(VoiceUpdate, DisabledModeTurnsThePositionalPathOff)
{
    Attach();
    ASSERT_TRUE(voice.Ds3d.SetMode(Ds3dBufferParams::ModeNormal));
    ASSERT_TRUE(voice.Ds3d.SetPosition({4.0f, 0.0f, 0.0f}));
    Period();
    const float gain = spatial.Gain;
    const float azimuth = spatial.Azimuth;
    ASSERT_TRUE(voice.Ds3d.SetMode(Ds3dBufferParams::ModeDisabled));
    ASSERT_TRUE(voice.Ds3d.SetPosition({0.0f, 0.0f, 8.0f}));
    MarkContext();
    Period();
    EXPECT_EQ(spatial.Positional, 0);
    EXPECT_EQ(spatial.Gain, gain) << "the last computation stands";
    EXPECT_EQ(spatial.Azimuth, azimuth);
}

// After its context goes the voice is detached again: the sinks keep their 3D values, the pin levels still
// flow.
TEST_F(VoiceUpdate, AVoiceWhoseContextGoesFallsBackToItsPinLevels)
{
    Attach();
    ASSERT_TRUE(voice.Ds3d.SetPosition({0.0f, 0.0f, 4.0f}));
    Period();
    EXPECT_NEAR(spatial.Gain, 0.25f, 1e-4f);
    ASSERT_EQ(list.Remove(1), 1);
    EXPECT_EQ(voice.GetContext(), nullptr);
    ASSERT_TRUE(voice.Ds3d.SetPosition({0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(Period(), 0);
    EXPECT_NEAR(spatial.Gain, 0.25f, 1e-4f);
    ASSERT_TRUE(voice.Levels.SetSendLevel(1, 0));
    EXPECT_EQ(Period(), 4 * (12 + 2));
    EXPECT_EQ(send[1].ChannelGain[0], 1.0f);
}

// A request thread moves and turns the listener and shapes the voice while the render thread runs its
// periods: every value the pass reads is read whole, and the last one set is what the sinks end with.
TEST_F(VoiceUpdate, RequestsRacingThePeriodsLeaveTheLastValues)
{
    Attach();
    ASSERT_TRUE(voice.Ds3d.SetMode(Ds3dBufferParams::ModeNormal));
    constexpr int Steps = 2000;
    std::atomic<bool> writing{true};
    std::thread requests([&] {
        for (int i = 1; i <= Steps; ++i) {
            const float f = static_cast<float>(i);
            const bool last = i == Steps;
            context->Listener.SetOrientation(last ? Ds3dVector{0, 0, 1} : Ds3dVector{f, 0, 1}, {0, 1, 0});
            context->Listener.SetPosition({0, 0, last ? 0.0f : f});
            context->Listener.SetVelocity({0, 0, f});
            context->Listener.SetRolloffFactor(last ? 1.0f : 2.0f);
            voice.Ds3d.SetPosition({last ? 2.0f : f, 0, 0});
            voice.Ds3d.SetConeAngles(static_cast<ULONG>(i % 360), 360);
            voice.Ds3d.SetMinDistance(last ? 1.0f : f);
            MarkContext();
        }
        writing = false;
    });
    while (writing.load()) {
        Period();
    }
    requests.join();
    Period();
    EXPECT_NEAR(spatial.Azimuth, 90.0f, 1e-3f) << "on the right of the default listener";
    EXPECT_NEAR(spatial.Gain, 0.5f, 1e-4f) << "twice the minimum distance at rolloff 1";
    EXPECT_EQ(spatial.Blend, 2.0);
}

} // namespace
