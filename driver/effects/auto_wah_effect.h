#pragma once
// Effect type 2: an envelope follower on the level of the channels' sum, in bels, with its own attack and
// release, moves the centre of a resonant peaking filter on every channel: loud input towards a quarter of
// the rate, quiet input towards 0 Hz. Every change glides to its new value over 20 ms.
#include "driver/effects/block_math.h"
#include "driver/effects/effect_processor.h"
#include "driver/effects/slot_effect.h"

class CAutoWahProcessor : public CEffectProcessor {
public:
    static constexpr ULONG ChannelCount = 2;
    // The gliding set.
    static constexpr ULONG GlideAttack = 0x01;
    static constexpr ULONG GlideRelease = 0x02;
    static constexpr ULONG GlideResonance = 0x20;
    static constexpr ULONG GlidePeak = 0x80;
    // The filter's pole constant.
    static constexpr float PoleConstant = 0.985f;

    explicit CAutoWahProcessor(INodeOutput* upstream);

    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) override;

    // Times in seconds; resonance and peak level in mB.
    void SetAttackTime(float seconds);
    void SetReleaseTime(float seconds);
    void SetResonance(float mB);
    void SetPeakLevel(float mB);

    // The envelope coefficient of a time constant at a rate: 10^(-1 / (t rate)).
    static float EnvelopeCoefficient(float seconds, float rate);

    struct ChannelState {
        float S0 = 0.0f;
        float S1 = 0.0f;
    };

    float Rate = 0.0f;
    float Attack = 0.0f, AttackTarget = 0.0f;
    float Release = 0.0f, ReleaseTarget = 0.0f;
    float Resonance = 0.0f, ResonanceTarget = 0.0f;
    float PeakOffset = 0.0f, PeakOffsetTarget = 0.0f;  // bels
    float Sweep = 0.0f;       // the filter coefficient of the last frame, -1 to 0
    float Envelope = 0.0f;    // bels
    ChannelState States[ChannelCount];
    ULONG Gliding = 0;
    float AttackStep = 0.0f, ReleaseStep = 0.0f, ResonanceStep = 0.0f, PeakStep = 0.0f;
    // The times as set, kept for a change of rate.
    float AttackSeconds = 0.0f;
    float ReleaseSeconds = 0.0f;

protected:
    NTSTATUS OnStateChange(KSSTATE state) override;
    void OnFormatChange(const SampleFormat& format) override;

private:
    void SetSteps();
    void ClearStates();
    void Process(RenderBuffer& buffer);
    // The envelope over a stretch's levels in bels, with the glides' steps: each frame's sweep exponent
    // (bels, at most 0) and resonance gain. `exponents` may be `levels`.
    void Follow(const float* levels, ULONG frames, float* exponents, float* resonances);
    // One channel's resonant filter over a stretch, in place.
    static void Filter(ChannelState& state, float* samples, ULONG frames, const float* sweeps, const float* resonances);

    const BlockMath& m_Math;  // the signal kernels' choice at construction
};

using CAutoWahEffect = CProcessorEffect<CAutoWahProcessor, EffectTypeAutoWah>;
