/*
 * Tests what the effect processors share, using small subclasses whose Render does nothing, so
 * that only format negotiation, state changes and oscillator settings are exercised. A format
 * reported from upstream or requested from downstream is fitted to the node's range, put to the
 * source where it differs from the one held, and then announced to the sink. State changes pass
 * through the node's own hook and on to the sink one step at a time, and the recorded lists show
 * the order. The source and sink doubles can each be told to refuse, which reveals what the node
 * keeps or undoes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "driver/effects/effect_processor.h"
#include "effects_test_support.h"

namespace {

using effects_test::RecordingSink;
using effects_test::SignalSource;

// A source that records what it was asked for and can refuse.
struct AskedSource : SignalSource {
    using SignalSource::SignalSource;
    NTSTATUS RequestFormat(SampleFormat& format) override
    {
        // Recorded before the refusal is decided, so the list shows refused requests too.
        asked.push_back(format);
        return NT_SUCCESS(refuse) ? SignalSource::RequestFormat(format) : refuse;
    }
    std::vector<SampleFormat> asked;
    NTSTATUS refuse = STATUS_SUCCESS;
};

// A sink that refuses one state.
struct RefusingSink : RecordingSink {
    using RecordingSink::RecordingSink;
    NTSTATUS SetState(KSSTATE state) override
    {
        // Unlike the base sink, this one also records the state it refuses, which lets a test see
        // the failed step in the sequence.
        states.push_back(state);
        return state == refused ? STATUS_INVALID_DEVICE_REQUEST : STATUS_SUCCESS;
    }
    // 99 equals no KSSTATE value, so nothing is refused until a test sets this.
    ULONG refused = 99;
};

struct StepProcessor : CEffectProcessor {
    StepProcessor(INodeOutput* up, ULONG minRate, ULONG maxRate)
        : CEffectProcessor(up, minRate, maxRate, SampleTypeFloat, 2)
    {
    }
    NTSTATUS Render(RenderBuffer&, const PeriodContext&) override { return STATUS_SUCCESS; }
    // The hook accepts each step, so a failure seen by a test comes from the node or the sink.
    NTSTATUS OnStateChange(KSSTATE s) override
    {
        hooks.push_back(s);
        return STATUS_SUCCESS;
    }
    void OnFormatChange(const SampleFormat& f) override { changes.push_back(f); }
    std::vector<ULONG> hooks;
    std::vector<SampleFormat> changes;
};

struct MonoProcessor : CMonoInputProcessor {
    explicit MonoProcessor(INodeOutput* up) : CMonoInputProcessor(up, 22050, 48000, SampleTypeFloat) {}
    NTSTATUS Render(RenderBuffer&, const PeriodContext&) override { return STATUS_SUCCESS; }
};

constexpr SampleFormat Mono(ULONG rate) { return {rate, SampleTypeFloat, 1, 0}; }

// Only magnitudes count: -0.5 gives the same 721 frames as 0.5. With a gain of magnitude 1 the
// result is negative, minus twice the delay in these cases, but a zero gain takes precedence: {0,
// 1} gives 0, not -200.
TEST(EffectProcessor, TailLengthOfAFeedbackLoop)
{
    struct Case {
        float a, b;
        ULONG d;
        LONG frames;
    } cases[] = {{0.5f, 0.3f, 100, 721}, {1.0f, 0.3f, 100, -200}, {0.5f, 1.0f, 100, -200},
                 {0.0f, 1.0f, 100, 0},   {0.5f, 0.0f, 100, 0},    {-1.0f, 0.5f, 100, -200},
                 {-0.5f, 0.3f, 100, 721}};
    for (const Case& c : cases) {
        EXPECT_EQ(ComputeTailLength(c.a, c.b, c.d), c.frames) << c.a << " " << c.b;
    }
}

TEST(EffectProcessor, OscillatorShapesAndPhaseWrap)
{
    // The phase runs from -1 to 1, so a whole cycle is 2 and 0.5 is the middle of the positive
    // half, where sine and parabola peak.
    const float p = 0.5f;
    EXPECT_EQ(WaveSilence(&p, 0.0f), 0.0f);
    EXPECT_NEAR(WaveSine(&p, 0.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(WaveParabola(&p, 0.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(WaveTriangle(&p, 0.0f), 0.0f, 1e-6f);
    EXPECT_EQ(WaveSquare(&p, 0.0f), 1.0f);
    EXPECT_EQ(WaveSawtooth(&p, 0.0f), 0.5f);
    // The offset wraps: 0.5 + 0.75 is -0.75, the phase itself stays.
    EXPECT_NEAR(WaveSawtooth(&p, 0.75f), -0.75f, 1e-6f);
    EXPECT_EQ(WaveSquare(&p, 0.75f), -1.0f);
    EXPECT_EQ(p, 0.5f);

    LfoOscillator lfo;
    lfo.Phase = 0.99f;
    lfo.Increment = 0.02f;
    lfo.Waveform = LfoWaveforms[5];
    // Advance returns the value at the phase before the step and only then moves on: 0.99 + 0.02 =
    // 1.01, which wraps by 2 to -0.99.
    EXPECT_NEAR(lfo.Advance(), 0.99f, 1e-6f);
    EXPECT_NEAR(lfo.Phase, -0.99f, 1e-6f);
}

TEST(EffectProcessor, FormatsInsideTheRangeAreTakenAndOutsideAreClamped)
{
    AskedSource source(Mono(44100));
    StepProcessor node(&source, 22050, 48000);
    RecordingSink sink(&node);
    // The source's format is already within range, so construction takes it without a request.
    EXPECT_TRUE(source.asked.empty());
    EXPECT_EQ(node.InputFormat, Mono(44100));

    // 96 kHz reported: the upstream is asked for 48 kHz and the report itself is refused.
    EXPECT_EQ(node.OnInputFormat(Mono(96000)), STATUS_NOT_SUPPORTED);
    ASSERT_EQ(source.asked.size(), 1u);
    EXPECT_EQ(source.asked[0], Mono(48000));
    EXPECT_EQ(node.InputFormat, Mono(48000));
    EXPECT_EQ(node.OutputFormat, Mono(48000));
    // The source double does not report its new format by itself; the sink hears of it through the
    // node, and once only.
    ASSERT_EQ(sink.formats.size(), 1u);
    EXPECT_EQ(sink.formats[0], Mono(48000));

    EXPECT_EQ(node.OnInputFormat(Mono(22050)), STATUS_SUCCESS);
    EXPECT_EQ(node.OutputFormat, Mono(22050));

    // A downstream request outside the range is clamped and still refused.
    SampleFormat request = Mono(8000);
    EXPECT_EQ(node.RequestFormat(request), STATUS_NOT_SUPPORTED) << "8 kHz clamps to 22.05 kHz, already held";
    // The rate again clamps to 22050, but two channels differ from the mono format held. There is
    // something to change this time, so the request succeeds.
    request = {11025, SampleTypeFloat, 2, 0};
    EXPECT_EQ(node.RequestFormat(request), STATUS_SUCCESS);
    EXPECT_EQ(node.OutputFormat, (SampleFormat{22050, SampleTypeFloat, 2, 0}));

    // A refusing upstream leaves the formats alone.
    source.refuse = STATUS_NOT_SUPPORTED;
    // This format is within range, so the refusal can only come from upstream.
    request = Mono(48000);
    EXPECT_EQ(node.RequestFormat(request), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(node.OutputFormat, (SampleFormat{22050, SampleTypeFloat, 2, 0}));
}

TEST(EffectProcessor, ConstructionAsksForTheNearestFormat)
{
    // Out of range from the start: the request is made by the constructor, before a sink is
    // linked.
    AskedSource source(Mono(96000));
    StepProcessor flangerRange(&source, 22050, 48000);
    ASSERT_EQ(source.asked.size(), 1u);
    EXPECT_EQ(source.asked[0], Mono(48000));
    EXPECT_EQ(flangerRange.InputFormat, Mono(48000));
}

TEST(EffectProcessor, StateStepsOneAtATimeAndRollsBack)
{
    SignalSource source(Mono(48000));
    StepProcessor node(&source, 200, 200000);
    // This attempt must fail before any hook runs; otherwise the list checked further down would
    // not start with a single 1, 2, 3.
    EXPECT_EQ(node.SetState(KSSTATE_RUN), STATUS_UNSUCCESSFUL) << "no downstream";

    RefusingSink sink(&node);
    EXPECT_EQ(node.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(node.hooks, (std::vector<ULONG>{1, 2, 3}));
    EXPECT_EQ(node.State.load(), KSSTATE_RUN);
    // Asking for the state already held succeeds without calling a hook again.
    EXPECT_EQ(node.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(node.hooks.size(), 3u);
    EXPECT_EQ(node.SetState(KSSTATE_STOP), STATUS_SUCCESS);

    // Both logs are cleared so that they hold only the failing climb and its way back.
    node.hooks.clear();
    sink.states.clear();
    sink.refused = KSSTATE_PAUSE;
    EXPECT_EQ(node.SetState(KSSTATE_RUN), STATUS_INVALID_DEVICE_REQUEST);
    // The hook for KSSTATE_PAUSE (2) has run although the sink refused that state, so the rollback
    // passes through 1 and 0 to undo it. The sink is stepped down the same way, and the caller
    // gets the sink's own error.
    EXPECT_EQ(node.hooks, (std::vector<ULONG>{1, 2, 1, 0}));
    EXPECT_EQ(sink.states, (std::vector<KSSTATE>{KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_ACQUIRE, KSSTATE_STOP}));
    EXPECT_EQ(node.State.load(), KSSTATE_STOP);
}

TEST(EffectProcessor, MonoInputKeepsItsOwnOutputLayout)
{
    AskedSource source(Mono(48000));
    MonoProcessor node(&source);
    RecordingSink sink(&node);
    // The input stays mono while the output is stereo with mask 3; of the input format, only the
    // rate carries over.
    EXPECT_EQ(node.OutputFormat, (SampleFormat{48000, SampleTypeFloat, 2, 3}));

    EXPECT_EQ(node.OnInputFormat(Mono(44100)), STATUS_SUCCESS);
    EXPECT_EQ(node.OutputFormat, (SampleFormat{44100, SampleTypeFloat, 2, 3}));
    ASSERT_FALSE(sink.formats.empty());
    EXPECT_EQ(sink.formats.back(), node.OutputFormat);

    // Two channels in is more than the input takes: clamped to one and refused.
    EXPECT_EQ(node.OnInputFormat({44100, SampleTypeFloat, 2, 0}), STATUS_NOT_SUPPORTED)
        << "clamps to the format already held";
    // Refused as reported, yet it has an effect: rate and channels are clamped to 48 kHz mono,
    // which differs from the 44.1 kHz held, so both formats move.
    EXPECT_EQ(node.OnInputFormat({96000, SampleTypeFloat, 2, 0}), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(node.InputFormat, Mono(48000));
    EXPECT_EQ(node.OutputFormat, (SampleFormat{48000, SampleTypeFloat, 2, 3}));

    // Only stereo with mask 3 is taken as it is; a 5.1 request is answered with stereo.
    SampleFormat request{48000, SampleTypeFloat, 6, 0x3F};
    // The stereo answer at 48 kHz is what the node already has, so nothing changes.
    EXPECT_EQ(node.RequestFormat(request), STATUS_NOT_SUPPORTED);
    request = {22050, SampleTypeFloat, 6, 0x3F};
    // Here the rate is new. The node moves to 22050 Hz on both sides and still returns a failure,
    // because the layout is not the one requested; the status alone does not tell whether the
    // formats changed.
    EXPECT_EQ(node.RequestFormat(request), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(node.OutputFormat, (SampleFormat{22050, SampleTypeFloat, 2, 3}));
    EXPECT_EQ(node.InputFormat, Mono(22050));
}

}  // namespace

namespace {

struct SweepProcessor : CModulatedDelayProcessor {
    explicit SweepProcessor(INodeOutput* up) : CModulatedDelayProcessor(up, 22050, 48000, SampleTypeFloat, 2) {}
    NTSTATUS Render(RenderBuffer&, const PeriodContext&) override { return STATUS_SUCCESS; }
};

// Only the output's channels change; the others keep what they had, and a phase is never reset.
TEST(ModulatedDelayProcessor, WaveformAndRateReachEveryOutputChannel)
{
    SignalSource source({48000, SampleTypeFloat, 2, 3});
    SweepProcessor sweep(&source);
    ASSERT_EQ(sweep.OutputFormat.Channels, 2u);
    // The rate factor is set by hand on each oscillator, including those beyond the two output
    // channels, so that an increment of 0 there later means SetRate skipped them and not that the
    // factor was 0.
    for (LfoOscillator& lfo : sweep.Oscillators) {
        lfo.TwoOverRate = 2.0f / 48000.0f;
        lfo.Phase = 0.25f;
    }
    // The stored code is not simply the argument: 0 ends up as 1 with the sine, and 7 as 3 with
    // the triangle. Oscillator 2 lies past the stereo output and keeps code 0.
    sweep.SetWaveform(0);
    EXPECT_EQ(sweep.Oscillators[0].WaveformCode, 1u);
    EXPECT_EQ(sweep.Oscillators[1].Waveform, &WaveSine);
    EXPECT_EQ(sweep.Oscillators[2].WaveformCode, 0u);
    sweep.SetWaveform(7);
    EXPECT_EQ(sweep.Oscillators[0].WaveformCode, 3u);
    EXPECT_EQ(sweep.Oscillators[1].Waveform, &WaveTriangle);
    EXPECT_EQ(sweep.Oscillators[1].Phase, 0.25f);

    sweep.SetRate(5.0f);
    // The increment is the phase step per frame. A cycle spans 2, so 5 Hz at 48 kHz steps by
    // 1/4800 and takes 9600 frames.
    EXPECT_EQ(sweep.Oscillators[0].Increment, 5.0f * (2.0f / 48000.0f));
    EXPECT_EQ(sweep.Oscillators[2].Increment, 0.0f);
    sweep.SetRate(24000.0f);  // exactly 1: taken
    EXPECT_EQ(sweep.Oscillators[1].Increment, 1.0f);
    sweep.SetRate(5.0f);
    // A step above 1 is ignored and the previous increment stays. NaN has to be turned away as
    // well, though it compares false with every limit.
    for (float rate : {24001.0f, std::nanf("")}) {
        sweep.SetRate(rate);
        EXPECT_EQ(sweep.Oscillators[0].Increment, 5.0f * (2.0f / 48000.0f)) << rate;
    }
}

}  // namespace
