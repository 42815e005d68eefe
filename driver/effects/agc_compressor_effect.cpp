#include "driver/effects/agc_compressor_effect.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr float AgcThreshold = -6.2f;
constexpr float AgcSlope = 0.4f;
constexpr float AgcMakeUpBels = 1.1f;  // +22 dB
constexpr float AgcLookAhead = 0.02f;
constexpr float AgcReleaseTime = 8.0f;
constexpr float AgcAttackTime = 0.004f;
constexpr float AgcPowerFallTime = 0.04f;  // the power falls to a tenth in 40 ms
constexpr float AgcOutputTime = 0.01f;
constexpr float AgcFadeTime = 0.08f;
constexpr float AgcAttackScale = 0.46593979f;
constexpr float AgcLongestDelay = 0.05f;
constexpr float AgcShortestDelayFrames = 30.0f;

struct RateRow {
    ULONG From;
    CAgcCompressorProcessor::HighPass Coefficients;
};
// From the top, the first row whose lower bound the rate reaches.
constexpr RateRow AgcRateRows[] = {
    {192000, {0.9967f, -0.9935f}}, {176400, {0.9965f, -0.9929f}}, {96000, {0.9935f, -0.987f}},
    {88200, {0.9929f, -0.9859f}},  {48000, {0.9871f, -0.9742f}},  {44100, {0.986f, -0.9719f}},
    {32000, {0.9807f, -0.9615f}},  {24000, {0.9745f, -0.949f}},   {22050, {0.9723f, -0.9446f}},
    {16000, {0.9622f, -0.9244f}},  {12000, {0.9502f, -0.9004f}},  {11025, {0.946f, -0.8921f}},
    {0, {0.927f, -0.8541f}},
};

}  // namespace

CAgcCompressorProcessor::HighPass CAgcCompressorProcessor::LookupRateCoefficients(ULONG rate)
{
    const auto row = std::find_if(std::begin(AgcRateRows), std::end(AgcRateRows),
                                  [rate](const RateRow& r) { return rate >= r.From; });
    return row->Coefficients;
}

CAgcCompressorProcessor::CAgcCompressorProcessor(INodeOutput* upstream)
    : CEffectProcessor(upstream, 200, 48000, SampleTypeFloat, ChannelCount)
{
    On = true;
    Rate = 0;
    Threshold = AgcThreshold;
    Slope = AgcSlope;
    MakeUpGain = std::pow(10.0f, AgcMakeUpBels);
    Weight = 1.0f;
    AttackTime = AgcAttackTime;
    ReleaseTime = AgcReleaseTime;
    LookAheadTime = AgcLookAhead;
    Initialize();
    OnFormatChange(InputFormat);
}

void CAgcCompressorProcessor::OnFormatChange(const SampleFormat& format)
{
    if (format.SampleRate != Rate) {
        Rate = format.SampleRate;
        const auto rate = static_cast<float>(Rate);
        Detector = LookupRateCoefficients(Rate);
        PowerCoefficient = 1.0f - std::pow(10.0f, std::log10(0.1f) / (rate * AgcPowerFallTime));
        OutputCoefficient = 1.0f - std::pow(10.0f, -1.0f / (rate * AgcOutputTime));
        FadeStep = 1.0f / (rate * AgcFadeTime);
        AttackCoefficient = 1.0f - std::pow(10.0f, -1.0f / (AttackTime * AgcAttackScale * rate));
        ReleaseCoefficient = 1.0f - std::pow(10.0f, -1.0f / (rate * ReleaseTime));
        ApplyLimitValue(LookAheadTime);
    }
    Initialize();
}

NTSTATUS CAgcCompressorProcessor::OnStateChange(KSSTATE state)
{
    if (state == KSSTATE_RUN) Initialize();
    return STATUS_SUCCESS;
}

void CAgcCompressorProcessor::Initialize()
{
    if (On) {
        SavedWeight = Weight;
        SavedMakeUpGain = MakeUpGain;
    }
    const auto n = static_cast<ULONG>(std::lround(static_cast<float>(Rate) * AgcLookAhead));
    RestoreDelay = TapA = TapB = n;
    for (ULONG k = 0; k < ChannelCount; ++k) {
        PreviousInput[k] = PreviousOutput[k] = Power[k] = 0.0f;
        Lines[k].Position = 0;
        std::fill(std::begin(Lines[k].Samples), std::end(Lines[k].Samples), 0.0f);
    }
    FadingUp = FadingDown = false;
    Fade = 1.0f;
    Envelope = SmoothedGain = OutputGain = 1.0f;
}

void CAgcCompressorProcessor::ApplyLimitValue(float seconds)
{
    LookAheadTime = seconds;
    const auto rate = static_cast<float>(Rate);
    float d = seconds * rate;
    if (!(d > AgcShortestDelayFrames)) d = AgcShortestDelayFrames;
    if (!On) d = AgcShortestDelayFrames;
    if (rate * AgcLongestDelay <= d) d = rate * AgcLongestDelay;
    const auto n = static_cast<ULONG>(d);
    if (OutputFormat.Channels == 0) return;
    if (Fade > 0.5f) {
        TapB = n;
        FadingDown = true;
        FadingUp = false;
    } else {
        TapA = n;
        FadingUp = true;
        FadingDown = false;
    }
}

void CAgcCompressorProcessor::SetOnOff(ULONG on)
{
    const bool next = on != 0;
    if (next == On) return;
    if (!next) {
        SavedWeight = Weight;
        SavedMakeUpGain = MakeUpGain;
        On = false;
        Weight = 0.0f;
        MakeUpGain = 1.0f;
        RestoreDelay = Fade > 0.5f ? TapA : TapB;
        ApplyLimitValue(0.0f);
        return;
    }
    On = true;
    Weight = SavedWeight;
    MakeUpGain = SavedMakeUpGain;
    if (Fade > 0.5f) {
        TapB = RestoreDelay;
        FadingDown = true;
        FadingUp = false;
    } else {
        TapA = RestoreDelay;
        FadingUp = true;
        FadingDown = false;
    }
}

void CAgcCompressorProcessor::Process(RenderBuffer& buffer)
{
    ULONG positions[RenderBufferChannels];
    const ULONG channels = std::min(WalkPositions(InputFormat, positions), ChannelCount);
    constexpr ULONG Length = AgcLookAheadLine::Length;
    for (ULONG i = 0; i < buffer.Frames; ++i) {
        float peak = 0.0f;
        for (ULONG k = 0; k < channels; ++k) {
            const float x = buffer.Channel[positions[k]][i];
            AgcLookAheadLine& line = Lines[k];
            line.Samples[line.Position] = x;
            if (++line.Position == Length) line.Position = 0;
            const float h = Detector.B * (x - PreviousInput[k]) - Detector.A * PreviousOutput[k];
            PreviousInput[k] = x;
            PreviousOutput[k] = h;
            Power[k] = PowerCoefficient * h * h + (1.0f - PowerCoefficient) * Power[k];
            peak = std::max(peak, Power[k]);
        }
        float level = Threshold;
        if (peak != 0.0f) level = std::max(std::log10(peak), Threshold);
        // The amplitude gain that maps a power level above the threshold to threshold + slope x the excess.
        const float d = std::pow(10.0f, 0.5f * ((level - Threshold) * Slope + Threshold - level));
        const float envelope = Envelope;
        const float k = Envelope > d ? AttackCoefficient : ReleaseCoefficient;
        Envelope = (1.0f - k) * Envelope + k * d;
        const float target = (Weight * SmoothedGain + 1.0f - Weight) * MakeUpGain;
        SmoothedGain = (1.0f - AttackCoefficient) * SmoothedGain + AttackCoefficient * envelope;
        const float gain = OutputGain;
        OutputGain = OutputGain + OutputCoefficient * (target - OutputGain);
        for (ULONG j = 0; j < channels; ++j) {
            const AgcLookAheadLine& line = Lines[j];
            const ULONG w = line.Position;
            const float a = line.Samples[(w + Length - TapA) % Length];
            const float b = line.Samples[(w + Length - TapB) % Length];
            buffer.Channel[positions[j]][i] = ((1.0f - Fade) * b + Fade * a) * gain;
        }
        if (FadingDown) {
            Fade -= FadeStep;
            if (Fade < 0.0f) {
                Fade = 0.0f;
                FadingDown = false;
            }
        } else if (FadingUp) {
            Fade += FadeStep;
            if (Fade > 1.0f) {
                Fade = 1.0f;
                FadingUp = false;
            }
        }
    }
}

NTSTATUS CAgcCompressorProcessor::Render(RenderBuffer& buffer, const PeriodContext& period)
{
    const NTSTATUS status = Upstream != nullptr ? Upstream->Render(buffer, period) : STATUS_UNSUCCESSFUL;
    Process(buffer);
    return status;
}
