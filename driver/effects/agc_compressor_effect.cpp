/*
 * Render pulls a period from upstream and Process reworks it in place, 32 frames at a time: Detect
 * measures the power, MapLevels turns it into a wanted gain, Smooth moves the played gain towards
 * it, and the delay lines apply that gain to older sound. Detector memory, gains and fade position
 * live in members, so they carry on across stretches and periods. Control calls change weight,
 * make-up gain and taps at once, while the sound follows frame by frame through Smooth.
 * OnFormatChange supplies the rate-dependent coefficients, which is why the constructor ends with
 * it.
 */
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

// Rows must stay in falling order: 46000 Hz fails the 48000 bound and takes the 44100 row. The
// last bound of 0 matches whatever is left, so the lookup can dereference its result without a
// check.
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
    : CEffectProcessor(upstream, 200, 48000, SampleTypeFloat, ChannelCount), m_Math(ChooseBlockMath())
{
    // The settings come before Initialize, which copies Weight and MakeUpGain into the saved pair
    // while On is true. Rate 0 makes a non-zero input rate look new to OnFormatChange, so the
    // coefficients are computed.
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
        // One-pole coefficients leave a tenth of a step after the named time. At 48 kHz, 40 ms are
        // 1920 frames, giving 1 - 10^(-1/1920), about 0.0012.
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
    // Entering the run state empties the lines, so sound held from before a stop is not played.
    if (state == KSSTATE_RUN) Initialize();
    return STATUS_SUCCESS;
}

void CAgcCompressorProcessor::Initialize()
{
    // While off, Weight and MakeUpGain hold the bypass values 0 and 1; saving those would lose the
    // settings SetOnOff has to bring back.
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
    // Gains restart at unity, so when the effect is on the make-up gain fades in: OutputGain
    // climbs from 1 towards about 12.6.
    Envelope = SmoothedGain = OutputGain = 1.0f;
}

void CAgcCompressorProcessor::ApplyLimitValue(float seconds)
{
    LookAheadTime = seconds;
    const auto rate = static_cast<float>(Rate);
    float d = seconds * rate;
    if (!(d > AgcShortestDelayFrames)) d = AgcShortestDelayFrames;
    if (!On) d = AgcShortestDelayFrames;
    // The upper bound comes last and wins over the minimum. At 48 kHz it is 2400 frames, the whole
    // line; a longer tap would wrap round to newer samples.
    if (rate * AgcLongestDelay <= d) d = rate * AgcLongestDelay;
    const auto n = static_cast<ULONG>(d);
    if (OutputFormat.Channels == 0) return;
    // The tap with the smaller share is retargeted, even in mid-fade: at Fade 0.7 tap B takes the
    // new delay and Fade runs from 0.7 down to 0.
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
        // On must be false before ApplyLimitValue, which then picks the 30-frame delay. Weight 0
        // and make-up 1 give Smooth a target of exactly 1, while the envelope goes on following
        // the input.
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

template <ULONG Channels>
void CAgcCompressorProcessor::Detect(const float* const* in, ULONG frames, float* peaks)
{
    float previousInput[Channels], previousOutput[Channels], power[Channels];
    for (ULONG k = 0; k < Channels; ++k) {
        previousInput[k] = PreviousInput[k];
        previousOutput[k] = PreviousOutput[k];
        power[k] = Power[k];
    }
    const HighPass hp = Detector;
    const float c = PowerCoefficient;
    for (ULONG i = 0; i < frames; ++i) {
        float peak = 0.0f;
        for (ULONG k = 0; k < Channels; ++k) {
            const float x = in[k][i];
            const float h = hp.B * (x - previousInput[k]) - hp.A * previousOutput[k];
            previousInput[k] = x;
            previousOutput[k] = h;
            power[k] = c * h * h + (1.0f - c) * power[k];
            // One peak for both channels means one gain for both, which keeps their balance.
            peak = std::max(peak, power[k]);
        }
        peaks[i] = peak;
    }
    for (ULONG k = 0; k < Channels; ++k) {
        PreviousInput[k] = previousInput[k];
        PreviousOutput[k] = previousOutput[k];
        Power[k] = power[k];
    }
}

// Gain in bels is half the power difference because amplitude is the square root of power. A level
// of -2.2 lies 4 above the threshold, of which 1.6 is kept: 0.5 x (1.6 - 4) = -1.2, a gain of
// about 0.063. At or below the threshold the gain is 1.
void CAgcCompressorProcessor::MapLevels(float* values, ULONG frames) const
{
    m_Math.Log10(values, frames);
    for (ULONG i = 0; i < frames; ++i) {
        // Silence's -inf and every level below the threshold count as the threshold; a NaN stays.
        const float level = std::max(values[i], Threshold);
        // The amplitude gain that maps a power level above the threshold to threshold + slope x the excess.
        values[i] = 0.5f * ((level - Threshold) * Slope + Threshold - level);
    }
    m_Math.Exp10(values, frames);
}

void CAgcCompressorProcessor::Smooth(const float* mapped, ULONG frames, float* applied, float* fades)
{
    float envelope = Envelope;
    float smoothed = SmoothedGain;
    float output = OutputGain;
    float fade = Fade;
    for (ULONG i = 0; i < frames; ++i) {
        const float d = mapped[i];
        const float before = envelope;
        // A wanted gain below the envelope means louder input and takes the fast attack; a rise
        // takes the 8 s release.
        const float k = envelope > d ? AttackCoefficient : ReleaseCoefficient;
        envelope = (1.0f - k) * envelope + k * d;
        // Weight blends from no compression at 0 to full compression at 1. This reads the smoothed
        // gain before its update, which in turn reads the envelope from before its step, so a jump
        // in mapped reaches applied three frames later.
        const float target = (Weight * smoothed + 1.0f - Weight) * MakeUpGain;
        smoothed = (1.0f - AttackCoefficient) * smoothed + AttackCoefficient * before;
        applied[i] = output;
        output = output + OutputCoefficient * (target - output);
        fades[i] = fade;
        if (FadingDown) {
            fade -= FadeStep;
            if (fade < 0.0f) {
                fade = 0.0f;
                FadingDown = false;
            }
        } else if (FadingUp) {
            fade += FadeStep;
            if (fade > 1.0f) {
                fade = 1.0f;
                FadingUp = false;
            }
        }
    }
    Envelope = envelope;
    SmoothedGain = smoothed;
    OutputGain = output;
    Fade = fade;
}

void CAgcCompressorProcessor::Process(RenderBuffer& buffer)
{
    ULONG positions[RenderBufferChannels];
    const ULONG channels = std::min(WalkPositions(InputFormat, positions), ChannelCount);
    // A stretch at a time, each stage over all its frames: the level-to-gain mapping of one frame then waits
    // for no other frame's, and each recursion runs in registers.
    constexpr ULONG Stretch = 32;
    float mapped[Stretch];
    float applied[Stretch];
    float fades[Stretch];
    for (ULONG start = 0; start < buffer.Frames; start += Stretch) {
        const ULONG frames = std::min(Stretch, buffer.Frames - start);
        const float* in[ChannelCount] = {};
        for (ULONG k = 0; k < channels; ++k) in[k] = buffer.Channel[positions[k]] + start;
        switch (channels) {
        // Without channels, power 0 maps to a gain of 1 and the gain state still moves on.
        case 0: std::fill_n(mapped, frames, 0.0f); break;
        case 1: Detect<1>(in, frames, mapped); break;
        default: Detect<2>(in, frames, mapped); break;
        }
        MapLevels(mapped, frames);
        Smooth(mapped, frames, applied, fades);
        // The lines overwrite the buffer, so this has to follow Detect, which needs the undelayed
        // input.
        for (ULONG j = 0; j < channels; ++j) {
            Lines[j].Delay(buffer.Channel[positions[j]] + start, frames, TapA, TapB, fades, applied);
        }
    }
}

void AgcLookAheadLine::Delay(float* samples, ULONG frames, ULONG tapA, ULONG tapB, const float* fades,
                             const float* gains)
{
    // Where each tap reads once the frame is stored: a tap of n frames returns the sample stored n - 1 frames
    // before it.
    const ULONG written = Position + 1 == Length ? 0 : Position + 1;
    // Adding Length first keeps the unsigned difference from wrapping for n up to Length: written
    // 5 and n 960 give 1445.
    auto tap = [written](ULONG n) { return (written + Length - n) % Length; };
    ULONG a = tap(tapA);
    ULONG b = tap(tapB);
    for (ULONG i = 0; i < frames; ++i) {
        Samples[Position] = samples[i];
        if (++Position == Length) Position = 0;
        samples[i] = ((1.0f - fades[i]) * Samples[b] + fades[i] * Samples[a]) * gains[i];
        if (++a == Length) a = 0;
        if (++b == Length) b = 0;
    }
}

NTSTATUS CAgcCompressorProcessor::Render(RenderBuffer& buffer, const PeriodContext& period)
{
    // Upstream fills the buffer first. Process runs whatever the status, so a failed period still
    // advances lines and gains.
    const NTSTATUS status = Upstream != nullptr ? Upstream->Render(buffer, period) : STATUS_UNSUCCESSFUL;
    Process(buffer);
    return status;
}
