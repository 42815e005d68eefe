#include "driver/effects/auto_wah_effect.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float StartSeconds = 0.06f;
// A new processor's envelope glides from the 0.06 s coefficient to that of 0.3 x 0.06 s.
constexpr float StartTargetSeconds = 0.018f;
constexpr float StartResonance = 4.0f;    // 6000 mB
constexpr float StartPeakOffset = -0.18f;  // 2100 mB
constexpr float StartEnvelope = 0.5f;
constexpr float GlideSeconds = 0.02f;
// Each glide covers its parameter's whole range in 20 ms: the coefficients' between 0.0001 s and 1 s at
// 48 kHz, the resonance gain's 0.6156 to 4, the peak offset's -1.56 to 2.04 bels.
constexpr float CoefficientRange = 0.38098603f;
constexpr float ResonanceRange = 3.384428f;
constexpr float PeakRange = 3.6f;
constexpr float DetectorScale = 0.707f;
constexpr float DetectorFloor = 0.000001f;

// One glide step towards the target; true once it is reached (snapped).
bool WahGlide(float& value, float target, float step)
{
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

float CAutoWahProcessor::EnvelopeCoefficient(float seconds, float rate)
{
    const float frames = seconds * rate;
    return static_cast<float>(std::pow(10.0, -1.0 / static_cast<double>(frames)));
}

CAutoWahProcessor::CAutoWahProcessor(INodeOutput* upstream)
    : CEffectProcessor(upstream, 200, 200000, SampleTypeFloat, ChannelCount)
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

void CAutoWahProcessor::Process(RenderBuffer& buffer)
{
    ULONG positions[RenderBufferChannels];
    const ULONG channels = std::min(WalkPositions(InputFormat, positions), ChannelCount);
    constexpr float l = PoleConstant;
    for (ULONG i = 0; i < buffer.Frames; ++i) {
        float sum = 0.0f;
        for (ULONG c = 0; c < channels; ++c) sum += buffer.Channel[positions[c]][i];
        const float b = std::log10(std::fabs(DetectorScale * sum) + DetectorFloor);
        const float d = b >= Envelope ? Attack : Release;
        Envelope = (1.0f - d) * b + d * Envelope;
        const float e = std::min(Envelope + PeakOffset, 0.0f);
        Sweep = std::clamp(std::pow(10.0f, e) - 1.0f, -1.0f, 0.0f);
        const float r = Resonance;
        for (ULONG c = 0; c < channels; ++c) {
            ChannelState& s = States[c];
            float& sample = buffer.Channel[positions[c]][i];
            const float x = sample;
            const float t = (l + 1.0f) * x - l * s.S0;
            const float y = x + r * (l - 1.0f) * (x - s.S0);
            const float s0 = (1.0f - Sweep) * s.S1 + Sweep * t;
            s.S1 = (Sweep + 1.0f) * t - Sweep * s.S1;
            s.S0 = s0;
            sample = y;
        }
        if (Gliding != 0) {
            if ((Gliding & GlideAttack) && WahGlide(Attack, AttackTarget, AttackStep)) Gliding &= ~GlideAttack;
            if ((Gliding & GlideRelease) && WahGlide(Release, ReleaseTarget, ReleaseStep)) Gliding &= ~GlideRelease;
            if ((Gliding & GlideResonance) && WahGlide(Resonance, ResonanceTarget, ResonanceStep)) {
                Gliding &= ~GlideResonance;
            }
            if ((Gliding & GlidePeak) && WahGlide(PeakOffset, PeakOffsetTarget, PeakStep)) Gliding &= ~GlidePeak;
        }
    }
}

NTSTATUS CAutoWahProcessor::Render(RenderBuffer& buffer, const PeriodContext& period)
{
    const NTSTATUS status = Upstream != nullptr ? Upstream->Render(buffer, period) : STATUS_UNSUCCESSFUL;
    Process(buffer);
    return status;
}
