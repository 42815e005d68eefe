/*
 * Render pulls a period from upstream and filters it in place, 32 frames at a time. Process turns
 * the summed channels into levels, Follow smooths them into sweep exponents, and Filter runs each
 * channel through a resonance whose centre those exponents set. The setters store a target and
 * raise a bit in Gliding; Follow then moves the value in use one step per frame and drops the bit
 * on arrival. A run or a format change clears the filter memory, while the envelope carries on.
 */
#include "driver/effects/auto_wah_effect.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float StartSeconds = 0.06f;
// A new processor's envelope glides from the 0.06 s coefficient to that of 0.3 x 0.06 s.
constexpr float StartTargetSeconds = 0.018f;
constexpr float StartResonance = 4.0f;    // 6000 mB
constexpr float StartPeakOffset = -0.18f;  // 2100 mB
// With the peak offset of -0.18 this caps the first exponents at 0, so a new processor starts with
// the filter centre at its highest until the envelope falls below 0.18.
constexpr float StartEnvelope = 0.5f;
constexpr float GlideSeconds = 0.02f;
// Each glide covers its parameter's whole range in 20 ms: the coefficients' between 0.0001 s and 1 s at
// 48 kHz, the resonance gain's 0.6156 to 4, the peak offset's -1.56 to 2.04 bels.
constexpr float CoefficientRange = 0.38098603f;
constexpr float ResonanceRange = 3.384428f;
constexpr float PeakRange = 3.6f;
constexpr float DetectorScale = 0.707f;
// Silence then measures -6 bels; a level of -inf would stay in the envelope's recursion for good.
constexpr float DetectorFloor = 0.000001f;

// One glide step towards the target; true once it is reached (snapped).
bool WahGlide(float& value, float target, float step)
{
    // A value already at its target takes the other branch, steps past it and snaps back, so it
    // still counts as reached.
    if (target > value) {
        value += step;
        if (value >= target) value = target;
    } else {
        value -= step;
        if (value <= target) value = target;
    }
    return value == target;
}

}  // namespace

// The share of a step still left after one frame, chosen so that a tenth is left after the given
// time: 0.018 s at 48 kHz are 864 frames, giving about 0.9973.
float CAutoWahProcessor::EnvelopeCoefficient(float seconds, float rate)
{
    const float frames = seconds * rate;
    return static_cast<float>(std::pow(10.0, -1.0 / static_cast<double>(frames)));
}

CAutoWahProcessor::CAutoWahProcessor(INodeOutput* upstream)
    : CEffectProcessor(upstream, 200, 200000, SampleTypeFloat, ChannelCount), m_Math(ChooseBlockMath())
{
    Envelope = StartEnvelope;
    Rate = static_cast<float>(InputFormat.SampleRate);
    Attack = Release = EnvelopeCoefficient(StartSeconds, Rate);
    AttackTarget = ReleaseTarget = EnvelopeCoefficient(StartTargetSeconds, Rate);
    AttackSeconds = ReleaseSeconds = StartTargetSeconds;
    Resonance = ResonanceTarget = StartResonance;
    PeakOffset = PeakOffsetTarget = StartPeakOffset;
    SetSteps();
    Gliding = GlideAttack | GlideRelease;
    ClearStates();
}

void CAutoWahProcessor::SetSteps()
{
    // 960 frames at 48 kHz. The steps are constant, so a shorter way ends sooner: the resonance
    // gain from 4 to 2 takes about 570 frames.
    const float g = Rate * GlideSeconds;
    AttackStep = ReleaseStep = CoefficientRange / g;
    ResonanceStep = ResonanceRange / g;
    PeakStep = PeakRange / g;
}

void CAutoWahProcessor::ClearStates()
{
    for (ChannelState& s : States) s = {};
    Sweep = 0.0f;
}

void CAutoWahProcessor::SetAttackTime(float seconds)
{
    AttackSeconds = seconds;
    AttackTarget = EnvelopeCoefficient(seconds, Rate);
    Gliding |= GlideAttack;
}

void CAutoWahProcessor::SetReleaseTime(float seconds)
{
    ReleaseSeconds = seconds;
    ReleaseTarget = EnvelopeCoefficient(seconds, Rate);
    Gliding |= GlideRelease;
}

void CAutoWahProcessor::SetResonance(float mB)
{
    ResonanceTarget = 0.5f * std::pow(2.0f, mB / 2000.0f);
    Gliding |= GlideResonance;
}

void CAutoWahProcessor::SetPeakLevel(float mB)
{
    // More peak level lowers the offset, so louder input is needed to open the filter fully: -9000
    // mB give 2.04, which reaches exponent 0 at -2.04 bels, while 9000 mB give -1.56.
    PeakOffsetTarget = (mB / 100.0f - 12.0f) / -50.0f;
    Gliding |= GlidePeak;
}

NTSTATUS CAutoWahProcessor::OnStateChange(KSSTATE state)
{
    // The envelope is kept.
    if (state == KSSTATE_RUN) ClearStates();
    return STATUS_SUCCESS;
}

void CAutoWahProcessor::OnFormatChange(const SampleFormat& format)
{
    const auto rate = static_cast<float>(format.SampleRate);
    if (rate != Rate) {
        Rate = rate;
        SetSteps();
        // The set times keep their seconds at the new rate.
        AttackTarget = EnvelopeCoefficient(AttackSeconds, rate);
        ReleaseTarget = EnvelopeCoefficient(ReleaseSeconds, rate);
        Gliding |= GlideAttack | GlideRelease;
    }
    ClearStates();
}

void CAutoWahProcessor::Follow(const float* levels, ULONG frames, float* exponents, float* resonances)
{
    float envelope = Envelope;
    for (ULONG i = 0; i < frames; ++i) {
        const float b = levels[i];
        const float d = b >= envelope ? Attack : Release;
        envelope = (1.0f - d) * b + d * envelope;
        // The cap at 0 keeps the later power of ten at 1 or less. The level was read into b above,
        // which is why both arrays may be the same one.
        exponents[i] = std::min(envelope + PeakOffset, 0.0f);
        resonances[i] = Resonance;
        if (Gliding != 0) {
            if ((Gliding & GlideAttack) && WahGlide(Attack, AttackTarget, AttackStep)) Gliding &= ~GlideAttack;
            if ((Gliding & GlideRelease) && WahGlide(Release, ReleaseTarget, ReleaseStep)) Gliding &= ~GlideRelease;
            if ((Gliding & GlideResonance) && WahGlide(Resonance, ResonanceTarget, ResonanceStep)) {
                Gliding &= ~GlideResonance;
            }
            if ((Gliding & GlidePeak) && WahGlide(PeakOffset, PeakOffsetTarget, PeakStep)) Gliding &= ~GlidePeak;
        }
    }
    Envelope = envelope;
}

void CAutoWahProcessor::Filter(ChannelState& state, float* samples, ULONG frames, const float* sweeps,
                               const float* resonances)
{
    constexpr float l = PoleConstant;
    float s0 = state.S0;
    float s1 = state.S1;
    for (ULONG i = 0; i < frames; ++i) {
        const float sweep = sweeps[i];
        const float x = samples[i];
        const float t = (l + 1.0f) * x - l * s0;
        // At 0 Hz and at half the rate s0 settles to x, so y equals x. At the centre x - s0 is 2 /
        // (1 - l) times x, which makes the gain 1 - 2 x resonance: -7 for a resonance of 4.
        const float y = x + resonances[i] * (l - 1.0f) * (x - s0);
        // Both state updates need the old s1, hence the temporary. The centre lies where the
        // cosine of the angle per frame equals -sweep: a sweep of -0.5 gives a sixth of the rate,
        // 8 kHz at 48 kHz.
        const float next = (1.0f - sweep) * s1 + sweep * t;
        s1 = (sweep + 1.0f) * t - sweep * s1;
        s0 = next;
        samples[i] = y;
    }
    state.S0 = s0;
    state.S1 = s1;
}

void CAutoWahProcessor::Process(RenderBuffer& buffer)
{
    ULONG positions[RenderBufferChannels];
    const ULONG channels = std::min(WalkPositions(InputFormat, positions), ChannelCount);
    // A stretch at a time, each stage over all its frames: the level's logarithm and the sweep's power of
    // ten depend on no other frame, so they run side by side, and each recursion runs in registers.
    constexpr ULONG Stretch = 32;
    float values[Stretch];
    float resonances[Stretch];
    for (ULONG start = 0; start < buffer.Frames; start += Stretch) {
        const ULONG frames = std::min(Stretch, buffer.Frames - start);
        for (ULONG i = 0; i < frames; ++i) {
            float sum = 0.0f;
            for (ULONG c = 0; c < channels; ++c) sum += buffer.Channel[positions[c]][start + i];
            values[i] = std::fabs(DetectorScale * sum) + DetectorFloor;
        }
        m_Math.Log10(values, frames);
        Follow(values, frames, values, resonances);
        m_Math.Exp10(values, frames);
        // An exponent of 0 gives sweep 0 and one of -1 gives 0.1 - 1 = -0.9. The clamp keeps
        // rounding from leaving the range.
        for (ULONG i = 0; i < frames; ++i) values[i] = std::clamp(values[i] - 1.0f, -1.0f, 0.0f);
        for (ULONG c = 0; c < channels; ++c) {
            Filter(States[c], buffer.Channel[positions[c]] + start, frames, values, resonances);
        }
        Sweep = values[frames - 1];
    }
}

NTSTATUS CAutoWahProcessor::Render(RenderBuffer& buffer, const PeriodContext& period)
{
    // A failed period is still processed, so envelope and glides move on, and the caller gets the
    // status unchanged.
    const NTSTATUS status = Upstream != nullptr ? Upstream->Render(buffer, period) : STATUS_UNSUCCESSFUL;
    Process(buffer);
    return status;
}
