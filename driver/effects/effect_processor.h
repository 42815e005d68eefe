#pragma once
// The DSP part of a slot effect: a render-graph node with a range of accepted formats, a state machine
// that steps one state at a time and rolls back on a refusal, and format negotiation that clamps what it
// cannot take. The mono-input variant takes one channel and keeps an output layout of its own. Also the
// routines the effect processors share: the tail estimate of a feedback loop and the oscillator shapes.
#include "driver/engine/stream_node.h"

class CEffectProcessor : public CStreamNode, public INodeOutput {
public:
    // Links onto the upstream and asks it for the nearest format inside the range.
    CEffectProcessor(INodeOutput* upstream, ULONG minRate, ULONG maxRate, ULONG sampleType, ULONG maxChannels);

    NTSTATUS SetState(KSSTATE target) override;
    NTSTATUS OnInputFormat(const SampleFormat& format) override;
    NTSTATUS RequestFormat(SampleFormat& format) override;

    const ULONG MinRate;
    const ULONG MaxRate;
    const ULONG SampleType;
    const ULONG MaxChannels;

protected:
    // Called before the downstream for each step of SetState.
    virtual NTSTATUS OnStateChange(KSSTATE) { return STATUS_SUCCESS; }
    virtual void OnFormatChange(const SampleFormat&) {}

    ULONG ClampRate(ULONG rate) const;
    bool RateAndTypeInRange(const SampleFormat& f) const;
    // The downstream's OnInputFormat, or success without one.
    NTSTATUS OfferDownstream(const SampleFormat& format);
    // The upstream's RequestFormat on a copy.
    NTSTATUS AskUpstream(const SampleFormat& format);
    // Input := input, output := output, then OnFormatChange (changed).
    void Adopt(const SampleFormat& input, const SampleFormat& output, const SampleFormat& changed);
    // The output requests of a node whose input keeps its own channels: the upstream is asked for the
    // request's rate and type with the input's channels and mask. In range: asked only when that differs,
    // its status returned. Clamped (`wanted`): offered downstream first, the old output told again when
    // the upstream refuses; STATUS_NOT_SUPPORTED either way.
    NTSTATUS TakeOutputInRange(const SampleFormat& output);
    NTSTATUS TakeClampedOutput(const SampleFormat& wanted);
    // The format rules of a node with one input channel and an output layout of its own (2 channels,
    // mask 3 by default): for the mono-input processors, and for the chorus, which is also a
    // modulated delay.
    NTSTATUS MonoInputOnInputFormat(const SampleFormat& format);
    NTSTATUS MonoInputRequestFormat(SampleFormat& format);
};

// One channel in; the output keeps its own channel count and mask (2 channels, mask 3 by default).
class CMonoInputProcessor : public CEffectProcessor {
public:
    CMonoInputProcessor(INodeOutput* upstream, ULONG minRate, ULONG maxRate, ULONG sampleType);

    NTSTATUS OnInputFormat(const SampleFormat& format) override;
    NTSTATUS RequestFormat(SampleFormat& format) override;
};

// Frames after which a loop of feedback a and delay d frames has fallen by 5 nepers: 0 when a or b is
// 0, -2d when either is exactly 1 (never decays); a = -1 is treated like 1.
LONG ComputeTailLength(float a, float b, ULONG d);

// The longest a held pause waits for a loop that never decays.
constexpr ULONG MaxHeldTailSeconds = 10;
// The tail a held pause waits for, from a loop's estimate (ComputeTailLength) and the tail derived from it.
// Without it, a loop that never decays (estimate below 0) or has nothing to ring out (tail 0) would hold the
// pause until a stop: the first rings for at most MaxHeldTailSeconds, the second until its lines have
// drained (`drainFrames`, at least one frame).
LONG HeldTailFrames(LONG estimate, LONG tail, ULONG drainFrames, ULONG rate);

// The state walk of the effects whose feedback tail rings out after run. Steps go one at a time from the
// requested state; a step down from run to pause or acquire is only noted (the node stays in run, its input
// is cut and the tail plays), every other step goes downstream at once. Render counts the tail down and
// passes the noted state on when it has played.
class CHeldPause {
public:
    // `step` (state) runs before each step. STATUS_UNSUCCESSFUL without a downstream or with input and
    // output differing in rate or type; a refusal ends the walk and is returned.
    template <class Step>
    NTSTATUS SetState(CEffectProcessor& node, KSSTATE target, Step&& step);
    // After a period that ran with the input cut: the tail less `frames`; when that ends it, the noted
    // state goes downstream and `ended` is set when it was taken. Returns the downstream's status.
    NTSTATUS CountDown(CEffectProcessor& node, ULONG frames, bool& ended);
    bool InputCut() const { return Requested != KSSTATE_RUN; }

    KSSTATE Requested = KSSTATE_STOP;
    LONG Tail = 0;
};

template <class Step>
NTSTATUS CHeldPause::SetState(CEffectProcessor& node, KSSTATE target, Step&& step)
{
    if (node.Downstream == nullptr || node.InputFormat.SampleRate != node.OutputFormat.SampleRate ||
        node.InputFormat.SampleType != node.OutputFormat.SampleType) {
        return STATUS_UNSUCCESSFUL;
    }
    NTSTATUS status = STATUS_SUCCESS;
    while (Requested != target) {
        const auto s = static_cast<KSSTATE>(target > Requested ? Requested + 1 : Requested - 1);
        step(s);
        if (node.State.load() == KSSTATE_RUN && (s == KSSTATE_ACQUIRE || s == KSSTATE_PAUSE)) {
            Requested = s;
            continue;
        }
        status = node.Downstream->SetState(s);
        if (!NT_SUCCESS(status)) {
            return status;
        }
        node.State.store(s);
        Requested = s;
    }
    return status;
}

using LfoWaveformFunction = float (*)(const float* phase, float offset);
float WaveSilence(const float* phase, float offset);
float WaveSine(const float* phase, float offset);
float WaveParabola(const float* phase, float offset);
float WaveTriangle(const float* phase, float offset);
float WaveSquare(const float* phase, float offset);
float WaveSawtooth(const float* phase, float offset);
// Indexed by waveform code 0 to 5.
extern const LfoWaveformFunction LfoWaveforms[6];

struct LfoOscillator {
    float Phase = 0.0f;
    float Increment = 0.0f;
    float TwoOverRate = 0.0f;
    LfoWaveformFunction Waveform = WaveSilence;
    ULONG WaveformCode = 0;

    // The shape at the phase plus offset, then one step of the phase, kept within (-1, 1).
    float Advance(float offset = 0.0f);
    // The step alone, for callers that read the shape themselves.
    void Step();
};

// The part the chorus and the flanger share: one oscillator per output channel position, switched between
// two shapes and set to one rate together.
class CModulatedDelayProcessor : public CEffectProcessor {
public:
    static constexpr ULONG kPositions = 12;
    using CEffectProcessor::CEffectProcessor;

    // Every output channel's oscillator: the sine for 0, the triangle otherwise. Phases are kept.
    void SetWaveform(LONG waveform);
    // Every output channel's increment := rate x its TwoOverRate, unless that exceeds 1 or is no number
    // (then it stays).
    void SetRate(float rate);

    LfoOscillator Oscillators[kPositions];
    // The oscillators' rate in Hz as last taken, kept across a change of sample rate.
    float RateHz = 0.0f;

protected:
    ULONG OutputChannels() const;
    // Every oscillator's TwoOverRate for a new sample rate; the output channels' increments follow, so the
    // sweep keeps its rate in Hz.
    void SetOscillatorSampleRate(float sampleRate);
};
