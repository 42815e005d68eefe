/*
 * Shapes up to two channels in place, frame by frame. A setter computes target coefficients and
 * marks them in Gliding; StepGlides then moves the working values towards them once a frame, after
 * the channels have used them, so the channels stay matched. The output gain target is the product
 * of the edge, equaliser and user gains, so a change to one of the three has to recompute it.
 * Entering run and a format change both clear the channel memories.
 */
#include "driver/effects/distortion_effect.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "driver/effects/filter_design.h"

namespace {

constexpr float MaxEdge = 0.95f;
constexpr float DriveScale = 3000.0f;
constexpr float DefaultGain = 0.050118722f;  // -2600 mB
constexpr float DefaultEqHz = 3600.0f;
constexpr float DefaultCutOff = 8000.0f;
constexpr float DefaultEdge = 0.2f;
constexpr float CoefficientStep = 0.01f;
constexpr float OutputGainStep = 0.001f;
// Keeps the pre-filter's memory off the denormals.
constexpr float PreFilterFloor = 1e-8f;
// The pre-filter weights for a cut-off at or above half the rate: 2/sqrt 5 and 1/sqrt 5.
constexpr float OpenP1 = 0.8944272f;
constexpr float OpenP2 = 0.4472136f;

// One glide step of `step` towards the target; true once it is reached (snapped).
bool GlideStep(float& value, float target, float step)
{
    if (value < target) {
        value += step;
        // Clamping to the target stops the value from stepping back and forth across it, which
        // would leave its glide bit set.
        if (value >= target) value = target;
    } else if (value > target) {
        value -= step;
        if (value <= target) value = target;
    }
    return value == target;
}

}  // namespace

CDistortionProcessor::CDistortionProcessor(INodeOutput* upstream)
    : CEffectProcessor(upstream, 200, 200000, SampleTypeFloat, ChannelCount)
{
    Initialize();
    Gliding = 0;
    for (ChannelState& s : States) s = {};
}

// Rate, Gain and EqNorm must be set before the setters that use them; UpdateFilters then replaces
// the provisional EqNorm of 1. Copying the targets at the end lets the effect start without a
// glide.
void CDistortionProcessor::Initialize()
{
    Gain = DefaultGain;
    Rate = static_cast<float>(InputFormat.SampleRate);
    EqCenter = DefaultEqHz;
    EqBandwidth = DefaultEqHz;
    EqNorm = 1.0f;
    SetEdge(DefaultEdge);
    SetLowPassCutOff(DefaultCutOff);
    UpdateFilters();
    OutputGain = OutputGainTarget;
    Drive = DriveTarget;
    P1 = P1Target;
    P2 = P2Target;
    K1 = K1Target;
    K2 = K2Target;
}

void CDistortionProcessor::SetEdge(float edge)
{
    // The factor falls from 0.79 at edge 0 to 0.5145 at 0.95 and above. At the default 0.2 it is
    // 0.732, which gives a drive of 2196 and an edge gain of about 1.366.
    const float a = (1.0f - std::min(edge, MaxEdge)) * 0.29f + 0.5f;
    EdgeGain = 1.0f / a;
    DriveTarget = a * DriveScale;
    OutputGainTarget = EdgeGain * EqNorm * Gain;
    Gliding |= GlideDrive | GlideOutputGain;
}

void CDistortionProcessor::SetGain(float gain)
{
    Gain = gain;
    OutputGainTarget = EqNorm * EdgeGain * gain;
    Gliding |= GlideOutputGain;
}

void CDistortionProcessor::SetGainMb(LONG mB)
{
    // 1 mB is a hundredth of a decibel, hence the exponent mB / 2000: -2600 gives 10^-1.3, about
    // 0.0501.
    SetGain(mB <= -10000 ? 0.0f : std::pow(10.0f, static_cast<float>(mB) * 0.0005f));
}

void CDistortionProcessor::SetLowPassCutOff(float hz)
{
    CutOff = hz;
    if (hz >= Rate / 2.0f) {
        P2Target = OpenP2;
        P1Target = OpenP1;
    } else {
        // The squares of the two weights sum to 1. 8000 Hz at a rate of 48000 gives a cosine of
        // 0.5 and x = 0.8, so P2 is about 0.894 and P1 about 0.447. At half the rate x is 0.2,
        // which meets the constants used above.
        const float x = (2.0f * std::cos((2.0f * std::numbers::pi_v<float>) * hz / Rate) + 3.0f) / 5.0f;
        P2Target = std::sqrt(x);
        P1Target = std::sqrt(1.0f - x);
    }
    Gliding |= GlideP1 | GlideP2;
}

void CDistortionProcessor::SetEqCenter(float hz)
{
    EqCenter = hz;
    UpdateFilters();
}

void CDistortionProcessor::SetEqBandwidth(float hz)
{
    EqBandwidth = hz;
    UpdateFilters();
}

void CDistortionProcessor::UpdateFilters()
{
    K1Target = EqCenter >= Rate / 2.0f ? 1.0f : -std::cos((2.0f * std::numbers::pi_v<float>) * EqCenter / Rate);
    if (EqBandwidth >= Rate / 2.0f) {
        K2Target = -1.0f;
    } else {
        // For 3600 Hz at a rate of 48000 the tangent is about 0.24 and K2 about 0.61. The branch
        // above keeps the angle below the tangent's pole, which lies at half the rate.
        const float t = std::tan(std::numbers::pi_v<float> * EqBandwidth / Rate);
        K2Target = (1.0f - t) / (1.0f + t);
    }
    // The resonator's peak gain brought to 1; a bandwidth at half the rate or above gives 0 and silences it.
    EqNorm = std::sqrt(1.0f - K1Target * K1Target) * std::sqrt(1.0f - K2Target * K2Target);
    OutputGainTarget = EqNorm * EdgeGain * Gain;
    Gliding |= GlideK1 | GlideK2 | GlideOutputGain;
}

NTSTATUS CDistortionProcessor::OnStateChange(KSSTATE state)
{
    if (state == KSSTATE_RUN) {
        // Values in motion stay where they are until the next change.
        Gliding = 0;
        for (ChannelState& s : States) s = {};
    }
    return STATUS_SUCCESS;
}

void CDistortionProcessor::OnFormatChange(const SampleFormat& format)
{
    const auto rate = static_cast<float>(format.SampleRate);
    if (rate != Rate) {
        Rate = rate;
        // The coefficients glide to the new rate's values, so the set frequencies keep their hertz.
        SetLowPassCutOff(CutOff);
        UpdateFilters();
    } else {
        Gliding = 0;
    }
    for (ChannelState& s : States) s = {};
}

void CDistortionProcessor::StepGlides()
{
    if (Gliding & GlideDrive && GlideStep(Drive, DriveTarget, CoefficientStep)) Gliding &= ~GlideDrive;
    if (Gliding & GlideP1 && GlideStep(P1, P1Target, CoefficientStep)) Gliding &= ~GlideP1;
    if (Gliding & GlideP2 && GlideStep(P2, P2Target, CoefficientStep)) Gliding &= ~GlideP2;
    if (Gliding & GlideK1 && GlideStep(K1, K1Target, CoefficientStep)) Gliding &= ~GlideK1;
    if (Gliding & GlideK2 && GlideStep(K2, K2Target, CoefficientStep)) Gliding &= ~GlideK2;
    if (Gliding & GlideOutputGain && GlideStep(OutputGain, OutputGainTarget, OutputGainStep)) Gliding &= ~GlideOutputGain;
}

void CDistortionProcessor::Process(RenderBuffer& buffer)
{
    ULONG positions[RenderBufferChannels];
    const ULONG channels = std::min(WalkPositions(InputFormat, positions), ChannelCount);
    for (ULONG i = 0; i < buffer.Frames; ++i) {
        for (ULONG c = 0; c < channels; ++c) {
            ChannelState& s = States[c];
            float& sample = buffer.Channel[positions[c]][i];
            s.M = P2 * s.M + P1 * sample + PreFilterFloor;
            // The logarithm flattens loud input: with a drive of 2196, a memory of 0.1 gives about
            // 2.34 and one of 1 gives 3.34 before the gain. Adding 1 maps silence to 0, and the
            // sign is put back below.
            float y = std::log10(std::fabs(s.M) * Drive + 1.0f) * OutputGain;
            if (s.M < 0.0f) y = -y;
            const float v = y - K2 * s.S1 - K1 * s.S0;
            // Uses the old S0, so it has to come before S0 is overwritten. Together the steps give
            // v[n] = y - K1 (1 + K2) v[n-1] - K2 v[n-2].
            s.S1 = K1 * v + s.S0;
            s.S0 = v;
            sample = v;
        }
        if (Gliding != 0) StepGlides();
    }
}

NTSTATUS CDistortionProcessor::Render(RenderBuffer& buffer, const PeriodContext& period)
{
    const NTSTATUS status = Upstream != nullptr ? Upstream->Render(buffer, period) : STATUS_UNSUCCESSFUL;
    Process(buffer);
    return status;
}
