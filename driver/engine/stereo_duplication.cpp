/*
 * Spreads a stereo source over the output layout with one of two processors: the duplication
 * processor derives a filtered, delayed and phase-shifted rear signal, while the link only copies
 * and scales the channels. In both, Apply turns the focus setting into gain targets and raises
 * Ramp, and a Process call that mixes moves each gain from Current towards Target over one period,
 * then settles them. The duplication processor keeps filter and delay state between periods, so
 * its ResetState has to follow a change of coefficients. Process returns a stereo buffer when the
 * result is still to be rendered, and null when it has written the output blocks itself.
 */
#include "driver/engine/stereo_duplication.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "driver/engine/block_arithmetic.h"
#include "driver/engine/channel_renderer.h"
#include "driver/engine/render_engine.h"
#include "driver/engine/rounding.h"
#include "driver/engine/signal_kernel_table.h"
#include "driver/engine/speaker_positions.h"

namespace {

// Coefficient of both all-pass sections, which shift the phase of the derived signal and leave its
// level alone.
constexpr float DuplicationAllPass = 0.6465f;
// Share of the opposite channel, used twice on loudspeakers: subtracted when the derived pair is
// formed and again when that pair is mixed into the outputs.
constexpr float CrossShare = 0.2f;
// A tiny offset at the input of the recursive rear filters, so that in silence their state does
// not decay into slow denormal numbers.
constexpr float RearAntiDenormal = 0.00000001f;

bool Has(ULONG mask, ULONG position) { return (mask & (1u << position)) != 0; }

// The rear pair of an output: its back pair when it has both, else its side pair, else none.
bool RearPair(ULONG mask, ULONG& left, ULONG& right)
{
    // The back pair wins when both are present: 0x63F yields BL and BR, while 0x60F, which has
    // only the sides, yields SL and SR. On false the references are left untouched.
    if (Has(mask, BackLeft) && Has(mask, BackRight)) {
        left = BackLeft;
        right = BackRight;
        return true;
    }
    if (Has(mask, SideLeft) && Has(mask, SideRight)) {
        left = SideLeft;
        right = SideRight;
        return true;
    }
    return false;
}

// Gain of sample i of a period of n: linear from Current to Target while ramping.
struct GainRamp {
    // From 0 to 1 over n = 4 the samples get 0, 0.25, 0.5 and 0.75; the target itself is reached
    // only by the first sample of the next period, so the gain has to be settled in between. For n
    // = 0 the step is 0, which avoids the division.
    GainRamp(const StereoGain& g, bool ramp, ULONG n)
        : Value(ramp ? g.Current : g.Target), Step(ramp && n != 0 ? (g.Target - g.Current) / static_cast<float>(n) : 0.0f)
    {
    }
    float At(ULONG i) const { return Value + static_cast<float>(i) * Step; }
    float Value;
    float Step;
};

// To be called after a ramped period, since the next ramp starts from Current.
void Settle(StereoGain& g) { g.Current = g.Target; }

// Positions of the stage's mask the processor does not write are cleared (the LFE).
void ClearUnwritten(RenderBuffer& output, ULONG stageMask, ULONG written, ULONG n)
{
    // For mask 0x3F with 0x37 written, only the LFE block is zeroed. Blocks outside the stage's
    // mask are not touched.
    for (ULONG p = 0; p < RenderBufferChannels; ++p) {
        if (Has(stageMask, p) && !Has(written, p)) {
            std::memset(output.Channel[p], 0, n * sizeof(float));
        }
    }
}

}  // namespace

// Returns the pole of a first-order shelf whose gain far above the corner is `gain`. The corner
// must lie below half the rate and the gain above 0, so that u / v is positive and the pole stays
// between -1 and 1. Gain 0.1 and corner 8000 at rate 48000 give u / v = 0.172 and a pole of
// 0.7065.
float FirstOrderShelfPole(float gain, float corner, float rate)
{
    const double d = gain;
    const double e = 2.0 * M_PI * corner / rate;
    const double t = std::sinh(e * (std::log(2.0) / 2.0) * std::sqrt(2.0) / std::sin(e));
    const double u = t * std::sin(e) * d;
    const double v = std::sqrt(d);
    return static_cast<float>((1.0 - u / v) / (1.0 + u / v));
}

// ---- duplication processor ----

CStereoDuplicationProcessor::CStereoDuplicationProcessor(CStereoSourceStage& stage, CChannelRenderer& renderer)
    : CStereoSpreader(stage, renderer)
{
    AllPassLeft.a = 0.5f;
    AllPassRight.a = 0.5f;
}

// Brings the processor to unit front and rear gains with no delay and allocates the stereo work
// buffer for the longest period; false means that the allocation failed. The delay rings are not
// cleared here but in ResetState.
bool CStereoDuplicationProcessor::Configure(ULONG period)
{
    Front = {1.0f, 1.0f};
    Rear = {1.0f, 1.0f};
    RearCross = {};
    Centre = {};
    Ramp = false;
    DelaySamplesLeft = DelaySamplesRight = 0;
    std::memset(FilterState, 0, sizeof(FilterState));
    // These are the values Apply computes for the shelf at a rate of 48000, where the pole is
    // 0.7065: 0.55 - 0.45 * 0.7065 = 0.2321 and 0.45 - 0.55 * 0.7065 = 0.0614.
    FilterB0 = 0.2321f;
    FilterB1 = 0.0614f;
    FilterA1 = -0.7065f;
    AllPassLeft = AllPassSection{};
    AllPassRight = AllPassSection{};
    AllPassLeft.a = DuplicationAllPass;
    AllPassRight.a = DuplicationAllPass;
    return NT_SUCCESS(StereoBuffer.Allocate(CRenderEngine::MaxPeriodFrames(period), 0));
}

void CStereoDuplicationProcessor::Release() { StereoBuffer.Free(); }

// Clears the signal memory and takes the gain targets over at once. A ramp still pending after
// this is flat, because Current already equals Target.
void CStereoDuplicationProcessor::ResetState()
{
    std::memset(DelayLeft.Samples, 0, sizeof(DelayLeft.Samples));
    std::memset(DelayRight.Samples, 0, sizeof(DelayRight.Samples));
    DelayLeft.Write = DelayRight.Write = 0;
    std::memset(FilterState, 0, sizeof(FilterState));
    AllPassLeft.s = AllPassRight.s = 0.0f;
    for (StereoGain* g : {&Front, &Rear, &RearCross, &Centre}) {
        Settle(*g);
    }
    Renderer.RequestHistoryReset();
}

void CStereoDuplicationProcessor::Apply(ULONG f)
{
    const ULONG mask = Stage.OutputMask;
    const float rate = static_cast<float>(Stage.MixRate);
    // For a stereo output the renderer takes over the result of Process, so it is set up here for
    // float stereo in and out at the mix rate.
    if ((f & 0xF) != 0 && mask == 0x3) {
        const SampleFormat pair{Stage.MixRate, SampleTypeFloat, 2, 0x3};
        Renderer.SetSampleRate(static_cast<LONG>(Stage.MixRate));
        Renderer.SetFormats(pair, pair);
        Renderer.SetHeadphones(Stage.Headphones);
        Renderer.SetStereoProcessing(true);
    }
    LONG focus = Settings.Focus[Stage.OutputMode()];
    if (mask == 0x3) {
        // The sign is turned for stereo: a positive focus raises the derived signal there, while
        // on the larger layouts it lowers the rear.
        focus = -focus;
    }
    const float c = static_cast<float>(focus) / 100.0f;
    if (mask == 0x3) {
        // The squares of the two gains add up to 1. Focus 0 gives 0.707 for both; focus 100 gives
        // c = -1, hence Front 0 and Rear 1. A focus outside -100 .. 100 would put a negative
        // number under one of the roots.
        Front.Target = std::sqrt((c + 1.0f) / 2.0f);
        Rear.Target = std::sqrt((1.0f - c) / 2.0f);
    } else {
        // Each side is only ever lowered, not raised above 1: focus 50 gives d = 1 and e = 0.5,
        // focus -50 gives d = 0.5 and e = 1.
        const float d = std::min(c + 1.0f, 1.0f);
        const float e = std::min(1.0f - c, 1.0f);
        if (mask == 0x7 || mask == 0xF) {
            // Without a rear pair there is nothing to balance against, so the focus has no effect
            // on these layouts.
            Front.Target = 0.9f;
            Rear.Target = 0.0f;
            RearCross.Target = 0.0f;
            Centre.Target = 0.1f;
        } else if (mask == 0x33) {
            Front.Target = d;
            Rear.Target = 0.8751f * e;
            RearCross.Target = 0.383f * e;
            Centre.Target = 0.0f;
        } else {
            Front.Target = 0.9f * d;
            Rear.Target = 0.8751f * e;
            RearCross.Target = 0.383f * e;
            Centre.Target = 0.1f * d;
        }
    }
    Ramp = true;
    // Without these flags only the gains change, and they ramp smoothly. With them the
    // coefficients and delays are replaced, and the stored samples and filter state, which belong
    // to the old ones, have to be cleared.
    if ((f & 0xE) != 0) {
        if (mask == 0x3) {
            // A first-order low-pass at 700 Hz.
            const float g = 4398.23f / rate;
            // At 48000, g is 0.0916, which gives B0 = B1 = 0.0438 and A1 = -0.9124. The gain at 0
            // Hz is (B0 + B1) / (1 + A1) = 1.
            FilterB0 = FilterB1 = g / (g + 2.0f);
            FilterA1 = (g - 2.0f) / (g + 2.0f);
            // Adding 0.5 before truncation rounds to the nearest sample: 529.2 at rate 44100
            // becomes 529. The two sides get different delays, 576 and 384 samples at 48000, so
            // that they do not coincide.
            DelaySamplesLeft = static_cast<ULONG>(TruncateToInt(rate * 0.012f + 0.5f));
            DelaySamplesRight = static_cast<ULONG>(TruncateToInt(rate * 0.008f + 0.5f));
        } else {
            // The shelf of -20 dB at 8 kHz.
            const float w = FirstOrderShelfPole(0.1f, 8000.0f, rate);
            // With these terms the gain is 1 at 0 Hz and 0.1 at half the rate, whatever w is.
            FilterB0 = 0.55f - 0.45f * w;
            FilterB1 = 0.45f - 0.55f * w;
            FilterA1 = -w;
            DelaySamplesLeft = static_cast<ULONG>(TruncateToInt(rate * 0.01f + 0.5f));
            DelaySamplesRight = static_cast<ULONG>(TruncateToInt(rate * 0.011f + 0.5f));
        }
        // A delay of RingLength would wrap round to the write position and act as no delay at all.
        DelaySamplesLeft = std::min<ULONG>(DelaySamplesLeft, RingLength - 1);
        DelaySamplesRight = std::min<ULONG>(DelaySamplesRight, RingLength - 1);
        ResetState();
    }
}

// Delays a block in place. The whole block is written before the first read, so n + delay must not
// exceed RingLength, or new samples would overwrite old ones that are still to be read.
void CStereoDuplicationProcessor::Delay(DelayRing& ring, float* block, ULONG n, ULONG delay)
{
    ULONG w = ring.Write;
    for (ULONG i = 0; i < n; ++i) {
        ring.Samples[w] = block[i];
        w = (w + 1) % RingLength;
    }
    // Adding RingLength keeps the unsigned difference from going below zero: length 8, Write 2 and
    // delay 3 start reading at 7.
    ULONG r = (ring.Write + RingLength - delay) % RingLength;
    for (ULONG i = 0; i < n; ++i) {
        block[i] = ring.Samples[r];
        r = (r + 1) % RingLength;
    }
    ring.Write = w;
}

// One step of a first-order filter that needs a single stored value per channel. States 0 and 1
// serve the front, 2 and 3 the derived pair, all with the same coefficients. Each call advances
// its state, so a state must be run exactly once per sample.
float CStereoDuplicationProcessor::Section(ULONG state, float x)
{
    const float y = FilterB0 * x + FilterState[state];
    FilterState[state] = FilterB1 * x - FilterA1 * y;
    return y;
}

RenderBuffer* CStereoDuplicationProcessor::Process(RenderBuffer& output, RenderBuffer& source)
{
    KernelTable k = ActiveSignalKernels;
    const ULONG n = source.Frames;
    k->AntiDenormalSub(k, source.Channel[FrontLeft], n);
    k->AntiDenormalSub(k, source.Channel[FrontRight], n);
    if (Stage.OutputMask == 0x3) {
        if (Stage.Headphones) {
            // Headphones get the source without the duplication stages; a pending ramp is left
            // pending.
            return &source;
        }
        ProcessLoudspeakers(source, n);
        StereoBuffer.Buffer.Frames = n;
        return &StereoBuffer.Buffer;
    }
    ProcessMultichannel(output, source, n);
    return nullptr;
}

void CStereoDuplicationProcessor::ProcessLoudspeakers(RenderBuffer& source, ULONG n)
{
    KernelTable k = ActiveSignalKernels;
    const float* l = source.Channel[FrontLeft];
    const float* r = source.Channel[FrontRight];
    // p and q, the cross-mixed pair, in the two blocks the result does not use.
    float* p = StereoBuffer.Buffer.Channel[BackLeft];
    float* q = StereoBuffer.Buffer.Channel[BackRight];
    for (ULONG i = 0; i < n; ++i) {
        p[i] = l[i] - CrossShare * r[i];
        q[i] = r[i] - CrossShare * l[i];
    }
    // The all-pass and the delay work on whole blocks, so the pair has to be complete before the
    // sample loop below reads it.
    k->OnePoleAllPassInPlace(k, p, n, &AllPassLeft);
    k->OnePoleAllPassInPlace(k, q, n, &AllPassRight);
    Delay(DelayLeft, p, n, DelaySamplesLeft);
    Delay(DelayRight, q, n, DelaySamplesRight);
    const GainRamp front(Front, Ramp, n), rear(Rear, Ramp, n);
    float* outLeft = StereoBuffer.Buffer.Channel[FrontLeft];
    float* outRight = StereoBuffer.Buffer.Channel[FrontRight];
    for (ULONG i = 0; i < n; ++i) {
        const float g = front.At(i);
        const float h = rear.At(i);
        // Subtracting the low-pass output leaves the part above the corner, so the derived pair
        // adds little bass.
        const float pp = h * (p[i] - Section(2, p[i]));
        const float qq = h * (q[i] - Section(3, q[i]));
        // Front fades the direct sound between full range at 1 and its low-passed part at 0. The
        // derived pair enters the left output as pp + 0.2 * qq and the right one as -qq - 0.2 *
        // pp, with opposite polarity.
        const float left = ((g * l[i] + (1.0f - g) * Section(0, l[i])) + pp) + CrossShare * qq;
        const float right = ((g * r[i] + (1.0f - g) * Section(1, r[i])) - qq) - CrossShare * pp;
        outLeft[i] = left;
        outRight[i] = right;
    }
    if (Ramp) {
        for (StereoGain* gain : {&Front, &Rear, &RearCross, &Centre}) {
            Settle(*gain);
        }
        Ramp = false;
    }
}

// Writes the blocks in order of dependence: front, centre and rear come from the source, the
// remaining speakers from those finished blocks. The source must not share blocks with the output,
// since l and r are still read after the front has been written.
void CStereoDuplicationProcessor::ProcessMultichannel(RenderBuffer& o, RenderBuffer& source, ULONG n)
{
    KernelTable k = ActiveSignalKernels;
    const ULONG mask = Stage.OutputMask;
    const float* l = source.Channel[FrontLeft];
    const float* r = source.Channel[FrontRight];
    ULONG written = 0;
    const GainRamp front(Front, Ramp, n), rear(Rear, Ramp, n), cross(RearCross, Ramp, n), centre(Centre, Ramp, n);
    for (ULONG i = 0; i < n; ++i) {
        const float g = front.At(i);
        o.Channel[FrontLeft][i] = g * l[i];
        o.Channel[FrontRight][i] = g * r[i];
    }
    written |= (1u << FrontLeft) | (1u << FrontRight);
    if (Has(mask, FrontCentre)) {
        for (ULONG i = 0; i < n; ++i) {
            o.Channel[FrontCentre][i] = centre.At(i) * (l[i] + r[i]);
        }
        written |= 1u << FrontCentre;
    }
    ULONG rearLeft = 0, rearRight = 0;
    const bool hasRear = RearPair(mask, rearLeft, rearRight);
    if (hasRear) {
        float* a = o.Channel[rearLeft];
        float* b = o.Channel[rearRight];
        for (ULONG i = 0; i < n; ++i) {
            const float h = rear.At(i), x = cross.At(i);
            // Subtracting the opposite channel weakens what both have in common: at focus 0, equal
            // inputs come through at 0.8751 - 0.383 = 0.4921.
            a[i] = Section(2, (h * l[i] - x * r[i]) + RearAntiDenormal);
            b[i] = Section(3, (h * r[i] - x * l[i]) + RearAntiDenormal);
        }
        Delay(DelayLeft, a, n, DelaySamplesLeft);
        Delay(DelayRight, b, n, DelaySamplesRight);
        k->OnePoleAllPassInPlace(k, a, n, &AllPassLeft);
        k->OnePoleAllPassInPlace(k, b, n, &AllPassRight);
        written |= (1u << rearLeft) | (1u << rearRight);
        if (Has(mask, BackCentre)) {
            // Mixed only after the delay and all-pass, so the back centre carries the finished
            // rear signal.
            k->SumHalfPower(k, o.Channel[BackCentre], a, b, n);
            written |= 1u << BackCentre;
        }
    }
    if (Has(mask, BackLeft) && Has(mask, BackRight) && Has(mask, SideLeft) && Has(mask, SideRight)) {
        // With both pairs present the rear pair was the back one, so the sides are still free and
        // are filled from the front and back beside them.
        k->SumHalfPower(k, o.Channel[SideLeft], o.Channel[FrontLeft], o.Channel[BackLeft], n);
        k->SumHalfPower(k, o.Channel[SideRight], o.Channel[FrontRight], o.Channel[BackRight], n);
        written |= (1u << SideLeft) | (1u << SideRight);
    }
    if (Has(mask, FrontLeftOfCentre) && Has(mask, FrontRightOfCentre)) {
        // Tests what was written, not the mask, because the centre block is an input here.
        if (Has(written, FrontCentre)) {
            k->SumHalfPower(k, o.Channel[FrontLeftOfCentre], o.Channel[FrontLeft], o.Channel[FrontCentre], n);
            k->SumHalfPower(k, o.Channel[FrontRightOfCentre], o.Channel[FrontRight], o.Channel[FrontCentre], n);
        } else {
            k->ScaleCopy(k, o.Channel[FrontLeftOfCentre], o.Channel[FrontLeft], n, HalfPowerGain);
            k->ScaleCopy(k, o.Channel[FrontRightOfCentre], o.Channel[FrontRight], n, HalfPowerGain);
        }
        written |= (1u << FrontLeftOfCentre) | (1u << FrontRightOfCentre);
    }
    ClearUnwritten(o, mask, written, n);
    if (Ramp) {
        for (StereoGain* gain : {&Front, &Rear, &RearCross, &Centre}) {
            Settle(*gain);
        }
        Ramp = false;
    }
}

// ---- link ----

CStereoProcessorLink::CStereoProcessorLink(CStereoSourceStage& stage, CChannelRenderer& renderer)
    : CStereoProcessor(stage, renderer)
{
    Settings.TakeChanges();
}

// Needs no buffer of its own, since Process writes straight into the output blocks; it therefore
// ignores the period and cannot fail.
bool CStereoProcessorLink::Configure(ULONG)
{
    Front = {1.0f, 1.0f};
    Rear = {1.0f, 1.0f};
    Centre = {};
    BackCentre = {};
    Ramp = false;
    return true;
}

// Dropping Ramp makes the next period use the targets from its first sample.
void CStereoProcessorLink::ResetState()
{
    for (StereoGain* g : {&Front, &Rear, &Centre, &BackCentre}) {
        Settle(*g);
    }
    Ramp = false;
}

void CStereoProcessorLink::Apply(ULONG f)
{
    if ((f & 0xA) != 0 || (Settings.PreviousFlags & 2) != 0) {
        const float c = static_cast<float>(Settings.Focus.load()) / 100.0f;
        const float e = std::min(1.0f + c, 1.0f);
        const float r = std::min(1.0f - c, 1.0f);
        float front = 0.0f, rear = 0.0f, centre = 0.0f, backCentre = 0.0f;
        switch (Stage.OutputMask) {
        case 0x7: case 0xF:
            // The squares of 0.9535 and 0.3015 add up to 1, so moving a share to the centre keeps
            // the sum of the squared gains.
            front = 0.9535f;
            centre = 0.3015f;
            break;
        case 0x33: case 0x3B: case 0x603: case 0x60B:
            front = e;
            rear = r;
            break;
        case 0x37: case 0x3F: case 0x607: case 0x60F:
            front = 0.9535f * e;
            rear = r;
            centre = 0.3015f * e;
            break;
        case 0xFF: case 0x13F: case 0x633: case 0x637: case 0x63B: case 0x63F: case 0x70F:
            // One set serves all these layouts. Process checks the mask, so a gain for a speaker
            // the layout lacks, such as the centre in 0x633, is simply not used.
            front = 0.9535f * e;
            rear = 0.9535f * r;
            centre = 0.3015f * e;
            backCentre = 0.3015f;
            break;
        default:
            // A layout not listed gets zero gains and fades to silence.
            break;
        }
        Front.Target = front;
        Rear.Target = rear;
        Centre.Target = centre;
        BackCentre.Target = backCentre;
        Ramp = true;
    }
    if ((f & 8) != 0) {
        // Comes after the new targets are set, so flag 8 makes them effective at once in place of
        // a ramp.
        ResetState();
    }
}

RenderBuffer* CStereoProcessorLink::Process(RenderBuffer& o, RenderBuffer& source)
{
    KernelTable k = ActiveSignalKernels;
    const ULONG n = source.Frames;
    const ULONG mask = Stage.OutputMask;
    const float* l = source.Channel[FrontLeft];
    const float* r = source.Channel[FrontRight];
    const float step = n != 0 ? 1.0f / static_cast<float>(n) : 0.0f;
    // A gain onto a block: ramped across the period, or held.
    auto scaled = [&](float* dst, const float* src, const StereoGain& g) {
        if (Ramp) {
            k->RampScaleCopy(k, dst, src, n, g.Current, (g.Target - g.Current) * step);
        } else if (g.Target == 0.0f) {
            // A held gain of zero needs no read of the source.
            std::memset(dst, 0, n * sizeof(float));
        } else {
            k->ScaleCopy(k, dst, src, n, g.Target);
        }
    };
    ULONG written = (1u << FrontLeft) | (1u << FrontRight);
    scaled(o.Channel[FrontLeft], l, Front);
    scaled(o.Channel[FrontRight], r, Front);
    ULONG rearLeft = 0, rearRight = 0;
    const bool hasRear = RearPair(mask, rearLeft, rearRight);
    if (hasRear) {
        scaled(o.Channel[rearLeft], l, Rear);
        scaled(o.Channel[rearRight], r, Rear);
        written |= (1u << rearLeft) | (1u << rearRight);
    }
    if (Has(mask, FrontCentre)) {
        const float g = Ramp ? Centre.Current : Centre.Target;
        // The sum is taken at unit gain while ramping, because SumScaled applies one constant
        // gain; the ramp is then applied in place. Otherwise the target goes in directly.
        k->SumScaled(k, o.Channel[FrontCentre], l, r, n, Ramp ? 1.0f : g);
        if (Ramp) {
            k->RampScaleInPlace(k, o.Channel[FrontCentre], n, Centre.Current, (Centre.Target - Centre.Current) * step);
        }
        written |= 1u << FrontCentre;
    }
    // The member gain hides the position's name here.
    if (Has(mask, ::BackCentre) && hasRear) {
        // The rear blocks already carry the Rear gain, so this gain multiplies on top of it. It is
        // constant within a period: a new target takes hold in the period after the ramp.
        k->SumScaled(k, o.Channel[::BackCentre], o.Channel[rearLeft], o.Channel[rearRight], n,
                     Ramp ? BackCentre.Current : BackCentre.Target);
        written |= 1u << ::BackCentre;
    }
    if (Has(mask, BackLeft) && Has(mask, BackRight) && Has(mask, SideLeft) && Has(mask, SideRight)) {
        // RearPair chose the back pair in this case, so the back blocks are already filled and
        // scaled.
        k->CopyFloat(k, o.Channel[SideLeft], o.Channel[BackLeft], n);
        k->CopyFloat(k, o.Channel[SideRight], o.Channel[BackRight], n);
        written |= (1u << SideLeft) | (1u << SideRight);
    }
    if (Has(mask, FrontLeftOfCentre) && Has(mask, FrontRightOfCentre)) {
        k->CopyFloat(k, o.Channel[FrontLeftOfCentre], o.Channel[FrontLeft], n);
        k->CopyFloat(k, o.Channel[FrontRightOfCentre], o.Channel[FrontRight], n);
        written |= (1u << FrontLeftOfCentre) | (1u << FrontRightOfCentre);
    }
    ClearUnwritten(o, mask, written, n);
    if (Ramp) {
        // Left to the end, because each block of the period must start from the same Current
        // values.
        for (StereoGain* g : {&Front, &Rear, &Centre, &BackCentre}) {
            Settle(*g);
        }
        Ramp = false;
    }
    return nullptr;
}
