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

protected:
    ULONG OutputChannels() const;
};
