/*
 * Spreads a stereo pair over front, centre, side and back signals in the frequency domain. Apply
 * sizes and resets the buffers from the stage's change bits, and must have run with bit 2 set
 * before Process collects samples. Process queues each period in a ring, runs ProcessBlock for
 * each full block and plays the result from a second ring. ProcessBlock splits the pair down to a
 * 512-sample core, derives a centre and a surround gain per bin, resynthesises and merges back up.
 * Two-speaker outputs get a four-channel buffer for the renderer; other layouts are written to the
 * output directly.
 */
#include "driver/engine/stereo_upmix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "driver/engine/block_arithmetic.h"
#include "driver/engine/channel_renderer.h"
#include "driver/engine/render_engine.h"
#include "driver/engine/rounding.h"
#include "driver/engine/signal_kernel_table.h"
#include "driver/engine/speaker_positions.h"
#include "driver/engine/stereo_duplication.h"

namespace {

// The half-band sets of the split; the merge and interpolation records take them exchanged.
constexpr float UpmixChainA[4] = {0.14744216f, 0.4541325f, 0.73278463f, 0.9483093f};
constexpr float UpmixChainB[4] = {0.039731082f, 0.29545647f, 0.60278738f, 0.84534359f};

constexpr float CrossThreshold = 0.000001f;
constexpr float IncoherenceThreshold = 0.0016070808f;
constexpr float SimilarityFloor = 0.5f;
constexpr float MuteFactor = 0.001f;
constexpr float WeightingBlend = 0.96f;
constexpr float WeightingScale = 2.0417399f;
constexpr float EdgeGain = 0.001f;  // the weighting's Nyquist gain; the centre gain of bins 0 and 512
constexpr float CentreFloor = 0.0025f;
constexpr float DecorrelatorCoefficient = 0.6465f;

// Fixed fourth-order all-pass sets of the surround pair on virtual loudspeakers: a1..a4, b0..b4.
constexpr float SurroundSetA[9] = {2.78406f, -2.64046f, 0.9163373f, -0.0599936f, 0.0599936f, -0.9163373f, 2.64046f,
                                   -2.78406f, 1.0f};
// In both sets b0..b4 are the denominator 1, -a1, -a2, -a3, -a4 read backwards, which is what
// makes the magnitude flat. A coefficient changed without its mirror turns the all-pass into a
// coloured filter.
constexpr float SurroundSetB[9] = {1.84281f, -0.5621822f, -0.5091159f, 0.2268154f, -0.2268154f, 0.5091159f, 0.5621822f,
                                   -1.84281f, 1.0f};

void LoadQuartic(QuarticSection& s, const float (&set)[9])
{
    s.a1 = set[0];
    s.a2 = set[1];
    s.a3 = set[2];
    s.a4 = set[3];
    s.b0 = set[4];
    s.b1 = set[5];
    s.b2 = set[6];
    s.b3 = set[7];
    s.b4 = set[8];
    s.s1 = s.s2 = s.s3 = s.s4 = 0.0f;
}

// Two boosting sections (gain, corner, ratio each) multiplied into one fourth-order record.
void DesignDualSection(QuarticSection& s, const double (&sections)[2][3], double rate)
{
    // Each section has unit gain at 0 Hz and at half the rate, and gain g at its corner. For g =
    // 1.4125376, l is 1.9953 and e2 the midpoint 1.4976, so the square root is 1 and w is simply
    // tan(u / 2).
    double num[2][3], den[2][3];
    for (int k = 0; k < 2; ++k) {
        double g = sections[k][0];
        // At g = 1 both l and e2 would be 1 and the square root would take 0 / 0, so g is held
        // just above it.
        if (!(g > 1.0)) {
            g = 1.0000001;
        }
        const double l = g * g;
        const double u = 2.0 * M_PI * sections[k][1] * sections[k][2] / (rate + 1.1920929e-7);
        const double w0 = 2.0 * M_PI * sections[k][1] / (rate + 1.1920929e-7);
        const double e2 = l < 2.0 ? (l + 1.0) / 2.0 : std::max(1.0, l / 2.0);
        const double w = std::sqrt((e2 - 1.0) / (l - e2)) * std::tan(u / 2.0);
        const double kk = 1.0 / (w + 1.0);
        num[k][0] = (w * g + 1.0) * kk;
        num[k][1] = -2.0 * std::cos(w0) * kk;
        num[k][2] = (1.0 - w * g) * kk;
        den[k][0] = 1.0;
        den[k][1] = -2.0 * std::cos(w0) * kk;
        den[k][2] = (1.0 - w) * kk;
    }
    // Multiplying the two quadratics gives the fourth-order polynomials. a[0] is 1 because both
    // den[k][0] are 1, so the result needs no further scaling.
    double b[5] = {}, a[5] = {};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            b[i + j] += num[0][i] * num[1][j];
            a[i + j] += den[0][i] * den[1][j];
        }
    }
    s.b0 = static_cast<float>(b[0]);
    s.b1 = static_cast<float>(b[1]);
    s.b2 = static_cast<float>(b[2]);
    s.b3 = static_cast<float>(b[3]);
    s.b4 = static_cast<float>(b[4]);
    // The section adds its feedback terms, so the denominator goes in negated. The fixed surround
    // sets are stored with this sign already.
    s.a1 = static_cast<float>(-a[1]);
    s.a2 = static_cast<float>(-a[2]);
    s.a3 = static_cast<float>(-a[3]);
    s.a4 = static_cast<float>(-a[4]);
    s.s1 = s.s2 = s.s3 = s.s4 = 0.0f;
}

// The decorrelators' focus curve: -1 -> 1.9, 0 -> 1.0, 0.7 -> 0.7, 1 -> 0, linear between.
float FocusCurve(float x)
{
    if (x <= -1.0f) return 1.9f;
    if (x <= 0.0f) return 1.9f + (x + 1.0f) * (1.0f - 1.9f);
    if (x <= 0.7f) return 1.0f + (x / 0.7f) * (0.7f - 1.0f);
    if (x <= 1.0f) return 0.7f + ((x - 0.7f) / 0.3f) * (0.0f - 0.7f);
    return 0.0f;
}

// A table index from a measure a client's stream decides: NaN and values far outside land in the
// table (NaN at 0), never beside it.
ULONG TableIndex(float v, LONG last)
{
    const LONG i = TruncateToInt(v);
    return static_cast<ULONG>(i < 0 || i == static_cast<LONG>(0x80000000u) ? 0 : (i > last ? last : i));
}

// A smoothing coefficient for a core rate other than 24 kHz.
float Adapted(float coefficient, ULONG coreRate)
{
    // The analysis advances 512 core samples per block whatever the rate, so the exponent keeps
    // the smoothing time in seconds constant. At 16 kHz a block lasts 1.5 times as long, and
    // 0.625427 becomes 0.625427^1.5 = 0.4946.
    return coreRate == 24000 ? coefficient : std::pow(coefficient, 24000.0f / static_cast<float>(coreRate));
}

}  // namespace

// ---- the block processor ----

CStereoUpmixEngine::CStereoUpmixEngine()
{
    for (ULONG k = 0; k < 56; ++k) {
        // A narrow bell around entry 27: 1.0 there, 0.796 one entry away and 0.130 three entries
        // away, with 0.0025 as the floor. ProcessBlock maps a similarity of 1 to the peak.
        const float d = static_cast<float>(k) - 27.0f;
        CentreTable[k] = 0.0025f + 0.9975f * std::exp(-(d * d) / 4.374f);
    }
    for (ULONG i = 0; i < 202; ++i) {
        // A rising S-curve that passes one half near entry 160.8, which is an incoherence of 0.8.
        // It runs from about 0.003 at entry 0 to 0.83 at entry 201.
        SurroundTable[i] = 0.001f + 0.999f / (1.0f + std::exp(-0.040012324f * (static_cast<float>(i) - 160.8f)));
    }
    for (ULONG n = 0; n < Half; ++n) {
        // The window is close to 1 at both ends of the frame and 0 in its middle, because analysis
        // frames hold the new block first and the previous one second. The two blocks adjoin in
        // time where the frame wraps from 1023 to 0, so that is where the peak belongs.
        const double c = std::cos(M_PI * (n + 0.5) / 1023.0);
        m_Window[n] = static_cast<float>(c * c);
        m_Window[FrameSize - 1 - n] = m_Window[n];
    }
    for (ULONG n = 0; n < Half; ++n) {
        // The window is applied before the forward and again after the inverse transform, so
        // overlapped halves add up to the sum of its squares. Dividing by that restores the level:
        // the factor is about 1 at the block's ends and 2 in its middle.
        m_Normal[n] = 1.0f / (m_Window[n] * m_Window[n] + m_Window[n + Half] * m_Window[n + Half]);
    }
}

void CStereoUpmixEngine::Init(ULONG rate, ULONG outputMask, bool virtualSpeakers)
{
    Setup(rate, outputMask, virtualSpeakers);
}

void CStereoUpmixEngine::Setup(ULONG rate, ULONG outputMask, bool virtualSpeakers)
{
    InputRate = static_cast<float>(rate);
    CoreRate = std::min<ULONG>(rate, 24000);
    PostRate = std::min<ULONG>(rate, 48000);
    // Rounded up to a whole number of 512-sample units per 24 kHz: 48000 and 44100 give 1024,
    // 96000 gives 2048, 192000 gives 4096. Halving once per split level then ends at the 512
    // samples that the transform frames take.
    BlockSize = (rate + 23999) / 24000 * 512;
    CoreBlock = std::min<ULONG>(BlockSize, 512);
    PostBlock = std::min<ULONG>(BlockSize, 1024);
    OutputMask = outputMask;
    VirtualSpeakers = virtualSpeakers;
    const bool backPair = OutputHas(BackLeft) && OutputHas(BackRight);
    const bool sidePair = OutputHas(SideLeft) && OutputHas(SideRight);
    // With both pairs present the surround signal is shared out as 0.9 to the back and 0.44 to the
    // sides. A pair on its own gets 1.0, and an absent pair gets 0.
    BackDecorrelator.LayoutGain = backPair ? (sidePair ? 0.9f : 1.0f) : 0.0f;
    SideDecorrelator.LayoutGain = sidePair ? (backPair ? 0.44f : 1.0f) : 0.0f;
    SurroundLowGain = backPair && sidePair ? 0.4125f : 0.583363f;

    // Band-split states and overlaps.
    for (ULONG level = 0; level < 3; ++level) {
        for (HalfBandSection& s : Split[level]) {
            s = HalfBandSection{};
            std::memcpy(s.CoefA, UpmixChainA, sizeof(UpmixChainA));
            std::memcpy(s.CoefB, UpmixChainB, sizeof(UpmixChainB));
            s.OutputGain = 0.5f;
        }
        for (HalfBandSection& s : Merge[level]) {
            s = HalfBandSection{};
            std::memcpy(s.CoefA, UpmixChainB, sizeof(UpmixChainB));
            std::memcpy(s.CoefB, UpmixChainA, sizeof(UpmixChainA));
        }
    }
    std::memset(StoredHigh, 0, sizeof(StoredHigh));
    std::memset(AnalysisOverlap, 0, sizeof(AnalysisOverlap));
    std::memset(SynthesisOverlap, 0, sizeof(SynthesisOverlap));
    std::memset(CentreGain, 0, sizeof(CentreGain));
    std::memset(SurroundGain, 0, sizeof(SurroundGain));
    std::memset(Average, 0, sizeof(Average));

    // The analysis modules at the core rate.
    m_CentreFall = Adapted(0.568332f, CoreRate);
    m_CentreRise = Adapted(0.900571f, CoreRate);
    m_Averaging = Adapted(0.625427f, CoreRate);
    m_SurroundFall = Adapted(0.673993f, CoreRate);
    m_SurroundRise = Adapted(0.929486f, CoreRate);
    const float core = static_cast<float>(CoreRate);
    m_FirstBin = static_cast<ULONG>(TruncateToInt(std::floor(1024.0f * 120.0f / core)));
    m_CentreLow = m_FirstBin;
    m_CentreHigh = static_cast<ULONG>(TruncateToInt(std::floor(1024.0f * std::min(12000.0f, core / 2.0f) / core)));
    // At a 24 kHz core the low corner is floor(1024 * 120 / 24000) = bin 5, so bins 1 to 4 fall
    // from 0.0025 to 0.000625 and bins from 5 on weigh 1. The minimum of 2 for c1 keeps the
    // divisor c1 - 1 from being zero.
    const ULONG c1 = std::max<ULONG>(m_CentreLow, 2), c2 = std::min<ULONG>(m_CentreHigh, Half);
    for (ULONG i = 0; i <= Half; ++i) {
        float v;
        if (i == 0 || i == Half) {
            v = 0.0f;
        } else if (i < c1) {
            v = CentreFloor * static_cast<float>(c1 - i) / static_cast<float>(c1 - 1);
        } else if (i < c2) {
            v = 1.0f;
        } else {
            // From the upper corner a line down to the floor at bin 511 (empty when the corner is 512).
            const float span = static_cast<float>(Half - 1 - c2);
            v = span > 0.0f ? 1.0f + (CentreFloor - 1.0f) * static_cast<float>(i - c2) / span : CentreFloor;
        }
        m_CentreWeight[i] = v;
    }

    // The rear processing at the post rate.
    const float post = static_cast<float>(PostRate);
    // 15 ms is 720 samples at 48 kHz. The ring has to hold this delay plus one post-rate block, or
    // SurroundProcess would overwrite samples it has yet to read.
    RearDelaySamples = static_cast<ULONG>(TruncateToInt(std::floor(post * 15.0f / 1000.0f))) % DelayRingLength;
    std::memset(RearDelay, 0, sizeof(RearDelay));
    RearWrite = 0;
    RotationCos = 0.9510565f;
    RotationSin = 0.309017f;
    // d is -10 dB, or 0.316. Since g + l = 1 and g - l = d, the shelf passes low frequencies
    // unchanged and reaches 0.316 at half the rate.
    const float d = std::pow(10.0f, -10.0f / 20.0f);
    const float w = FirstOrderShelfPole(d, 8000.0f, post);
    const float g = (d + 1.0f) / 2.0f, l = (1.0f - d) / 2.0f;
    for (PoleZeroSection& s : Shelf) {
        s.a = w;
        s.b = g - w * l;
        s.c = l - w * g;
        s.s = 0.0f;
    }
    // At 48 kHz the back lines come to 228 and 177 samples and the side lines to 202 and 152.
    // Different lengths for left and right, and for back and side, are what make the four outputs
    // differ from one another.
    auto lineDelay = [post](float ms) {
        return static_cast<ULONG>(TruncateToInt(std::floor(ms * post / 1000.0f))) % DecorrelatorLength;
    };
    BackDecorrelator.Delay[0] = lineDelay(1.8f * 2.64f);
    BackDecorrelator.Delay[1] = lineDelay(1.4f * 2.64f);
    SideDecorrelator.Delay[0] = lineDelay(1.6f * 2.64f);
    SideDecorrelator.Delay[1] = lineDelay(1.2f * 2.64f);
    CentreBackDecorrelator.Delay =
        static_cast<ULONG>(TruncateToInt(std::floor(post * 4.2240005f / 1000.0f))) % DecorrelatorLength;
    for (Decorrelator* dec : {&BackDecorrelator, &SideDecorrelator}) {
        std::memset(dec->Line, 0, sizeof(dec->Line));
        dec->Read = 0;
    }
    std::memset(CentreBackDecorrelator.Line, 0, sizeof(CentreBackDecorrelator.Line));
    CentreBackDecorrelator.Read = 0;
    // This has to follow the layout gains set above, because the decorrelator gains are the
    // product of those and the focus curve.
    TakeFocus();

    const double centreSections[2][3] = {{1.4125376, 8000.0, 2.5}, {1.4125376, 2368.0, 2.5}};
    DesignDualSection(CentreFilter, centreSections, PostRate);
    LoadQuartic(SurroundAllPassLeft, SurroundSetA);
    LoadQuartic(SurroundAllPassRight, SurroundSetB);
}

void CStereoUpmixEngine::TakeFocus()
{
    // Focus 0 leaves the layout gains as they are, 0.7 scales them by 0.7^1.5 = 0.586, and -1
    // raises them by 1.9^1.5 = 2.62.
    const float curve = std::pow(FocusCurve(Focus), 1.5f);
    BackDecorrelator.Gain = curve * BackDecorrelator.LayoutGain;
    SideDecorrelator.Gain = curve * SideDecorrelator.LayoutGain;
}

ULONG CStereoUpmixEngine::LevelCount() const
{
    return InputRate > 96000.0f ? 3 : InputRate > 48000.0f ? 2 : InputRate > 24000.0f ? 1 : 0;
}

// Transforms the spectrum in place and returns 512 samples. The second half of the frame is the
// previous block, which is completed by the first half saved from the last call, so the result
// runs one block late. Each output needs its own overlap index, and the spectrum is destroyed.
void CStereoUpmixEngine::Synthesise(float* spectrum, ULONG overlap, float* result)
{
    KernelTable k = ActiveSignalKernels;
    k->InverseTransform1024(k, spectrum, m_Scratch);
    k->MultiplyInPlace(k, spectrum, m_Window, FrameSize);
    for (ULONG n = 0; n < Half; ++n) {
        result[n] = spectrum[Half + n] + SynthesisOverlap[overlap][n];
    }
    std::memcpy(SynthesisOverlap[overlap], spectrum, Half * sizeof(float));
    k->MultiplyInPlace(k, result, m_Normal, Half);
}

void CStereoUpmixEngine::MergeUp(ULONG level, ULONG o, ULONG frames)
{
    KernelTable k = ActiveSignalKernels;
    // The merge writes twice as many frames into OutputBlock as it reads, so the low band is first
    // moved aside. m_Work[2] is free by now, as the centre spectrum it held has already been
    // synthesised.
    float* low = m_Work[2];
    std::memcpy(low, OutputBlock[o], frames * sizeof(float));
    if (o == OutFrontLeft || o == OutFrontRight) {
        // This block's high band is kept for the next; the previous one joins: the high band runs one
        // block late like the low band.
        float* current = CurrentHigh[level][o];
        k->SwapBlocks(k, StoredHigh[level][o], current, frames);
        k->AllPassHalfBandMerge(k, OutputBlock[o], low, current, frames, &Merge[level][o]);
    } else {
        k->AllPassHalfBandInterpolate(k, OutputBlock[o], low, frames, &Merge[level][o]);
    }
}

void CStereoUpmixEngine::RunDecorrelator(Decorrelator& d, const float* left, const float* right, float* outLeft,
                                         float* outRight, ULONG n)
{
    // Each channel is an all-pass around a delay line. An impulse of 1 comes out as -0.6465 at
    // once, as 1 - 0.6465^2 = 0.582 after the delay, then decays by 0.6465 per round. The gain is
    // applied after the loop, so a focus change does not disturb what is stored in the lines.
    const float* in[2] = {left, right};
    float* out[2] = {outLeft, outRight};
    // Both channels read from the same index and differ only in how far ahead they write, so
    // d.Read moves once, after both are done.
    const ULONG start = d.Read;
    for (ULONG c = 0; c < 2; ++c) {
        ULONG read = start;
        ULONG write = (start + d.Delay[c]) % DecorrelatorLength;
        float* line = d.Line[c];
        for (ULONG i = 0; i < n; ++i) {
            const float x = in[c][i];
            const float y = -DecorrelatorCoefficient * x + line[read];
            line[write] = x + DecorrelatorCoefficient * y;
            out[c][i] = y;
            read = read + 1 == DecorrelatorLength ? 0 : read + 1;
            write = write + 1 == DecorrelatorLength ? 0 : write + 1;
        }
    }
    d.Read = (start + n) % DecorrelatorLength;
    KernelTable k = ActiveSignalKernels;
    k->ScaleInPlace(k, outLeft, n, d.Gain);
    k->ScaleInPlace(k, outRight, n, d.Gain);
}

void CStereoUpmixEngine::SurroundProcess(ULONG n)
{
    KernelTable k = ActiveSignalKernels;
    float* left = OutputBlock[OutSideLeft];
    float* right = OutputBlock[OutSideRight];
    float* l = m_Work[0];
    float* r = m_Work[1];
    for (ULONG i = 0; i < n; ++i) {
        const float a = left[i], b = right[i];
        // Equal samples in both channels come out scaled by 0.951 - 0.309 = 0.642 and opposite
        // ones by 1.260, so this step weakens what the two channels share. The results go to work
        // buffers because the side outputs are overwritten further down.
        l[i] = RotationCos * a - RotationSin * b;
        r[i] = -RotationSin * a + RotationCos * b;
    }
    // The rear delay: written first, then read back the delay late.
    for (ULONG c = 0; c < 2; ++c) {
        float* block = c == 0 ? l : r;
        ULONG w = RearWrite;
        for (ULONG i = 0; i < n; ++i) {
            RearDelay[c][w] = block[i];
            w = w + 1 == DelayRingLength ? 0 : w + 1;
        }
        // RearWrite still points at the start of the block just written, so stepping back by the
        // delay from there works for delays shorter than the block too. It advances only after
        // both channels have used it.
        ULONG at = (RearWrite + DelayRingLength - RearDelaySamples) % DelayRingLength;
        for (ULONG i = 0; i < n; ++i) {
            block[i] = RearDelay[c][at];
            at = at + 1 == DelayRingLength ? 0 : at + 1;
        }
    }
    RearWrite = (RearWrite + n) % DelayRingLength;
    k->FirstOrderSectionInPlace(k, l, n, &Shelf[0]);
    k->FirstOrderSectionInPlace(k, r, n, &Shelf[1]);
    if (VirtualSpeakers) {
        k->FourthOrderSectionInPlace(k, l, n, &SurroundAllPassLeft);
        k->FourthOrderSectionInPlace(k, r, n, &SurroundAllPassRight);
    }
    const bool backPair = OutputHas(BackLeft) && OutputHas(BackRight);
    const bool sidePair = OutputHas(SideLeft) && OutputHas(SideRight);
    // Both decorrelators read the same l and r, so neither may write into them. On a layout
    // without side speakers the side blocks keep their input, which the later levels then skip.
    if (sidePair) {
        RunDecorrelator(SideDecorrelator, l, r, OutputBlock[OutSideLeft], OutputBlock[OutSideRight], n);
    }
    if (backPair) {
        RunDecorrelator(BackDecorrelator, l, r, OutputBlock[OutBackLeft], OutputBlock[OutBackRight], n);
    }
    if (OutputHas(BackCentre) && (backPair || sidePair)) {
        // The back centre is derived from the finished back pair, or from the side pair when there
        // is no back pair, so it must come after both decorrelators. Its own all-pass then sets it
        // apart from the pair it was summed from.
        const ULONG first = backPair ? OutBackLeft : OutSideLeft;
        float* centre = OutputBlock[OutBackCentre];
        k->SumHalfPower(k, centre, OutputBlock[first], OutputBlock[first + 1], n);
        AllPassLine& line = CentreBackDecorrelator;
        ULONG read = line.Read;
        ULONG write = (read + line.Delay) % DecorrelatorLength;
        for (ULONG i = 0; i < n; ++i) {
            const float x = centre[i];
            const float y = -DecorrelatorCoefficient * x + line.Line[read];
            line.Line[write] = x + DecorrelatorCoefficient * y;
            centre[i] = y;
            read = read + 1 == DecorrelatorLength ? 0 : read + 1;
            write = write + 1 == DecorrelatorLength ? 0 : write + 1;
        }
        line.Read = read;
    }
}

void CStereoUpmixEngine::ProcessBlock()
{
    KernelTable k = ActiveSignalKernels;
    // 1. Focus glide.
    if (Focus != FocusTarget) {
        // Focus moves at most 0.1 per block, so going from 0 to 0.35 takes four blocks: 0.1, 0.2,
        // 0.3, 0.35. A pending target is taken up after this step, which means that the glide
        // towards it begins with the next block.
        const float before = Focus;
        if (std::fabs(FocusTarget - Focus) <= 0.1f) {
            Focus = FocusTarget;
        } else {
            Focus += FocusTarget > Focus ? 0.1f : -0.1f;
        }
        Focus = std::clamp(Focus, -1.0f, 0.99f);
        FocusUpdate = FocusUpdate || Focus != before;
    }
    if (FocusUpdate) {
        FocusUpdate = false;
        FocusTarget = PendingFocus;
        TakeFocus();
    }

    // 2. Band split down to the core: each level keeps its low half and its high half.
    const ULONG levels = LevelCount();
    ULONG frames = BlockSize;
    for (ULONG step = 0; step < levels; ++step) {
        // The highest level is split first. At 96 kHz level 1 turns 2048 samples into 1024 and
        // level 0 turns those into 512, each time leaving the low half in InputBlock for the next
        // step.
        const ULONG level = levels - 1 - step;
        for (ULONG c = 0; c < 2; ++c) {
            k->AllPassHalfBandSplit(k, InputBlock[c], CurrentHigh[level][c], InputBlock[c], frames, &Split[level][c]);
        }
        frames /= 2;
    }

    // 3. Analysis frames [this block's core samples, the previous block's], windowed, transformed.
    for (ULONG c = 0; c < 2; ++c) {
        float* frame = m_Spectrum[c];
        std::memcpy(frame, InputBlock[c], Half * sizeof(float));
        std::memcpy(frame + Half, AnalysisOverlap[c], Half * sizeof(float));
        std::memcpy(AnalysisOverlap[c], InputBlock[c], Half * sizeof(float));
        k->MultiplyInPlace(k, frame, m_Window, FrameSize);
        k->ForwardTransform1024(k, frame, m_Scratch);
    }
    float* left = m_Spectrum[0];
    float* right = m_Spectrum[1];

    // 4. Powers, cross spectrum and similarity. The cross spectrum is taken against the right spectrum's
    // conjugate, X Y*: its phase is the pair's phase difference, which holds still for a correlated pair,
    // so the running averages of the incoherence find it coherent. (The plain product X Y turns with
    // twice the signal's phase from block to block, and its average would call a centred tone or
    // centred noise diffuse and send it loud to the surrounds.) Powers and similarity are the same.
    float* conjugate = m_Scratch;
    std::memcpy(conjugate, right, FrameSize * sizeof(float));
    // A transformed frame holds the real parts in 0..512 and the imaginary part of bin b at 1024 -
    // b, so negating the entries above 512 conjugates it. Entries 0 and 512 have no imaginary
    // part.
    for (ULONG b = Half + 1; b < FrameSize; ++b) {
        conjugate[b] = -conjugate[b];
    }
    k->CrossSpectrum(k, PowerLeft, PowerRight, CrossRe, CrossIm, Similarity, left, conjugate, CrossThreshold,
                     FrameSize);

    const bool centre = OutputHas(FrontCentre);
    const bool surround =
        (OutputHas(BackLeft) && OutputHas(BackRight)) || (OutputHas(SideLeft) && OutputHas(SideRight));
    // 5. The centre gain per bin.
    if (centre) {
        for (ULONG b = 1; b < Half; ++b) {
            // The sign of s tells which side is louder. A similarity of 1 gives s = 0 and index
            // 27, the peak; 0.9 gives index 30 or 24, both of which hold 0.130, so a bin loses its
            // centre share quickly as it leaves the middle.
            const float s = PowerRight[b] > PowerLeft[b] ? 1.0f - Similarity[b] : Similarity[b] - 1.0f;
            const float target = CentreTable[TableIndex((s + 1.0f) * 0.5f * 55.0f, 55)];
            // a is the weight of the old gain, so a gain falls faster than it rises. At a 24 kHz
            // core, one block takes it from 1 to 0.568 towards 0, but only from 0 to 0.099 towards
            // 1.
            const float a = CentreGain[b] > target ? m_CentreFall : m_CentreRise;
            CentreGain[b] = (1.0f - a) * target + a * CentreGain[b];
        }
        CentreGain[0] = CentreGain[Half] = EdgeGain;
    }
    // 6. The surround gain and the surround pair's spectra.
    if (surround) {
        k->SpectralIncoherence(k, Incoherence, Average[0], Average[1], Average[2], Average[3], PowerLeft, PowerRight,
                               CrossRe, CrossIm, m_Averaging, IncoherenceThreshold, FrameSize);
        for (ULONG b = 0; b < Half; ++b) {
            // An incoherence of 0.8 gives entry 160 and a target of about 0.985, while 0 gives
            // about 0.005. Bins with a similarity under 0.5 are cut to a thousandth of that,
            // however incoherent they are.
            float target = 2.0f * SurroundTable[TableIndex(Incoherence[b] * 201.0f, 201)];
            if (Similarity[b] < SimilarityFloor) {
                target *= MuteFactor;
            }
            const float a = SurroundGain[b] > target ? m_SurroundFall : m_SurroundRise;
            SurroundGain[b] = (1.0f - a) * target + a * SurroundGain[b];
        }
        k->SpectralWeighting(k, m_Work[0], left, SurroundGain, m_FirstBin, WeightingBlend, EdgeGain, WeightingScale,
                             SurroundLowGain, FrameSize);
        k->SpectralWeighting(k, m_Work[1], right, SurroundGain, m_FirstBin, WeightingBlend, EdgeGain, WeightingScale,
                             SurroundLowGain, FrameSize);
    }
    // 7. The centre taken out of the front pair.
    if (centre) {
        // This has to follow the surround weighting, which reads the left and right spectra with
        // the centre still in them. What the centre gains is scaled out of both sides by 1 - x,
        // for the real and the imaginary parts alike.
        float* c = m_Work[2];
        for (ULONG b = 1; b < Half; ++b) {
            const float x = CentreGain[b] * m_CentreWeight[b];
            const float share = HalfPowerGain * x;
            const float keep = 1.0f - x;
            c[b] = share * (left[b] + right[b]);
            c[FrameSize - b] = share * (left[FrameSize - b] + right[FrameSize - b]);
            left[b] *= keep;
            right[b] *= keep;
            left[FrameSize - b] *= keep;
            right[FrameSize - b] *= keep;
        }
        c[0] = CentreFloor * (left[0] + right[0]);
        c[Half] = CentreFloor * (left[Half] + right[Half]);
    }

    // 8. Back to the time domain: the surround pair's core samples wait in the side outputs' blocks.
    Synthesise(left, 0, OutputBlock[OutFrontLeft]);
    Synthesise(right, 1, OutputBlock[OutFrontRight]);
    if (centre) {
        Synthesise(m_Work[2], 2, OutputBlock[OutCentre]);
    }
    if (surround) {
        // The side blocks carry the surround pair even when the layout has only back speakers,
        // because SurroundProcess takes its input from there.
        Synthesise(m_Work[0], 3, OutputBlock[OutSideLeft]);
        Synthesise(m_Work[1], 4, OutputBlock[OutSideRight]);
    }

    // 9. Up to the post rate through the first level.
    frames = CoreBlock;
    if (levels >= 1) {
        for (ULONG o : {ULONG{OutFrontLeft}, ULONG{OutFrontRight}}) {
            MergeUp(0, o, frames);
        }
        if (centre) {
            MergeUp(0, OutCentre, frames);
        }
        if (surround) {
            MergeUp(0, OutSideLeft, frames);
            MergeUp(0, OutSideRight, frames);
        }
        frames *= 2;
    }
    // 10. The surround pair into the back, side and back-centre outputs.
    if (surround) {
        SurroundProcess(frames);
    }
    // 11. The centre filter.
    if (centre && PostRate >= 44100) {
        k->FourthOrderSectionInPlace(k, OutputBlock[OutCentre], frames, &CentreFilter);
    }
    // 12. The further levels, for the outputs this layout has.
    bool made[OutputCount] = {true, true, centre, OutputHas(BackLeft), OutputHas(BackRight), OutputHas(BackCentre),
                              OutputHas(SideLeft), OutputHas(SideRight)};
    // The entries of made follow the order of the output indices. Level 0 has already run for the
    // surround input and the centre, so only the outputs that reach a speaker are carried up to
    // the full rate.
    for (ULONG level = 1; level < levels; ++level) {
        for (ULONG o = 0; o < OutputCount; ++o) {
            if (made[o]) {
                MergeUp(level, o, frames);
            }
        }
        frames *= 2;
    }
}

// ---- the processor ----

CStereoUpmixProcessor::CStereoUpmixProcessor(CStereoSourceStage& stage, CChannelRenderer& renderer)
    : CStereoSpreader(stage, renderer)
{
}

bool CStereoUpmixProcessor::Configure(ULONG period)
{
    // A zero BlockSize makes Process return without collecting, until Apply with bit 2 sets the
    // size and resets the rings.
    Pending = 0;
    Available = 0;
    BlockSize = 0;
    return NT_SUCCESS(QuadBuffer.Allocate(CRenderEngine::MaxPeriodFrames(period), 0));
}

void CStereoUpmixProcessor::ResetRings()
{
    Pending = 0;
    // One block of silence is queued in advance. Pending + Available then equals BlockSize after
    // each period, and as Pending stays below BlockSize, output does not run dry. With 480-frame
    // periods at 48 kHz, Available goes 1024, 544, 64, and then a block completes and leaves 608,
    // with 416 pending.
    Available = BlockSize;
    std::memset(InputRing, 0, sizeof(InputRing));
    std::memset(OutputRing, 0, sizeof(OutputRing));
    InputWrite = 0;
    OutputWrite = 0;
    Renderer.RequestHistoryReset();
}

void CStereoUpmixProcessor::Apply(ULONG f)
{
    const ULONG stageMask = Stage.OutputMask;
    const ULONG rate = Stage.MixRate;
    const bool stereo = Stage.StereoOutput();
    if (f & 4) {
        BlockSize = (rate + 23999) / 24000 * 512;
    }
    // Only two-speaker outputs pass through the renderer, which then works with the four-channel
    // 0x33 layout that Process returns. Other layouts are written straight to the output.
    if ((f & 0xF) != 0 && stereo && Stage.Active == this) {
        Renderer.SetSampleRate(static_cast<LONG>(rate));
        Renderer.SetFormats(SampleFormat{rate, SampleTypeFloat, 2, 0x3}, SampleFormat{rate, SampleTypeFloat, 4, 0x33});
        Renderer.SetHeadphones(Stage.Headphones);
        Renderer.SetStereoProcessing(true);
    }
    bool virtualSpeakers = false;
    if (f & 0xB) {
        // The low-frequency speaker gets no upmixed signal. Process clears its channel, since the
        // stage's own mask still contains it.
        OutputMask = stageMask & ~(1u << LowFrequency);
        if (stereo) {
            OutputCount = 4;
            OutputMask = 0x33;
            virtualSpeakers = !Stage.Headphones;
        } else if (stageMask == 0x7 || stageMask == 0xF) {
            OutputCount = 3;
        } else {
            switch (stageMask) {
            case 0x33: case 0x3B: case 0x603: case 0x60B:
                OutputCount = 4;
                break;
            case 0x37: case 0x3F: case 0x607: case 0x60F:
                OutputCount = 5;
                break;
            case 0x13F: case 0x633: case 0x63B: case 0x70F:
                OutputCount = 6;
                break;
            case 0xFF: case 0x637: case 0x63F:
                OutputCount = 7;
                break;
            default:
                break;
            }
        }
    } else {
        virtualSpeakers = stereo && !Stage.Headphones;
    }
    if (rate > 192000) {
        return;
    }
    // Init clears the filters, overlaps and gains, and it needs the mask worked out above.
    if (f & 0xF) {
        Engine.Init(rate, OutputMask, virtualSpeakers);
    }
    if (f & 8) {
        FadeIn = true;
    }
    // A headphone change alone sets neither of these bits, so audio already queued in the rings
    // plays on.
    if (f & 0xC) {
        ResetRings();
    }
    // This runs even when f is zero, so a new focus needs no change bit. A setting of 35 becomes
    // 0.35, and 100 becomes 0.99, the upper end of the range the glide clamps to; a target of 1.0
    // would never be reached.
    float focus = static_cast<float>(Settings.Focus[Stage.OutputMode()].load()) / 100.0f;
    if (focus == 1.0f) {
        focus = 0.99f;
    }
    Engine.SetFocus(focus);
}

RenderBuffer* CStereoUpmixProcessor::Process(RenderBuffer& output, RenderBuffer& source)
{
    KernelTable k = ActiveSignalKernels;
    const ULONG n = source.Frames;
    if (ResetRequested) {
        ResetRings();
        ResetRequested = false;
    }
    // Before the first configuration of a rate nothing is collected.
    if (BlockSize == 0 || BlockSize > CStereoUpmixEngine::MaxBlock || n > InputRingLength) {
        return nullptr;
    }
    for (ULONG c = 0; c < 2; ++c) {
        ULONG w = InputWrite;
        const float* in = source.Channel[c];
        for (ULONG i = 0; i < n; ++i) {
            InputRing[c][w] = in[i];
            w = w + 1 == InputRingLength ? 0 : w + 1;
        }
    }
    InputWrite = (InputWrite + n) % InputRingLength;
    Pending += n;
    while (Pending >= BlockSize) {
        // The oldest unprocessed sample lies Pending samples behind the write index. A period
        // longer than a block goes round this loop more than once.
        for (ULONG c = 0; c < 2; ++c) {
            ULONG r = (InputWrite + InputRingLength - Pending) % InputRingLength;
            for (ULONG i = 0; i < BlockSize; ++i) {
                Engine.InputBlock[c][i] = InputRing[c][r];
                r = r + 1 == InputRingLength ? 0 : r + 1;
            }
            k->AntiDenormalSub(k, Engine.InputBlock[c], BlockSize);
        }
        Engine.ProcessBlock();
        // Which engine output each position takes.
        static constexpr LONG Takes[RenderBufferChannels] = {
            CStereoUpmixEngine::OutFrontLeft, CStereoUpmixEngine::OutFrontRight, CStereoUpmixEngine::OutCentre, -1,
            CStereoUpmixEngine::OutBackLeft,  CStereoUpmixEngine::OutBackRight,  CStereoUpmixEngine::OutFrontLeft,
            CStereoUpmixEngine::OutFrontRight, CStereoUpmixEngine::OutBackCentre, CStereoUpmixEngine::OutSideLeft,
            CStereoUpmixEngine::OutSideRight, -1};
        // Positions 6 and 7 repeat the front left and right outputs, and a position marked -1 gets
        // nothing. OutputWrite moves after the loop, so that all channels of a block start at the
        // same ring index.
        for (ULONG p = 0; p < RenderBufferChannels; ++p) {
            if ((OutputMask & (1u << p)) == 0 || Takes[p] < 0) {
                continue;
            }
            const float* from = Engine.OutputBlock[Takes[p]];
            ULONG w = OutputWrite;
            for (ULONG i = 0; i < BlockSize; ++i) {
                OutputRing[p][w] = from[i];
                w = w + 1 == OutputRingLength ? 0 : w + 1;
            }
        }
        OutputWrite = (OutputWrite + BlockSize) % OutputRingLength;
        Pending -= BlockSize;
        Available += BlockSize;
    }
    const bool stereo = Stage.StereoOutput();
    RenderBuffer& destination = stereo ? QuadBuffer.Buffer : output;
    const ULONG available = std::min(Available, OutputRingLength);
    for (ULONG p = 0; p < RenderBufferChannels; ++p) {
        float* block = destination.Channel[p];
        if ((OutputMask & (1u << p)) != 0) {
            ULONG r = (OutputWrite + OutputRingLength - available) % OutputRingLength;
            for (ULONG i = 0; i < n; ++i) {
                block[i] = OutputRing[p][r];
                r = r + 1 == OutputRingLength ? 0 : r + 1;
            }
            // The ramp rises by 1 / n per sample across one period. FadeIn is cleared after the
            // channel loop, so that each channel gets the same ramp.
            if (FadeIn) {
                k->RampScaleInPlace(k, block, n, 0.0f, 1.0f / static_cast<float>(n));
            }
        } else if (!stereo && (Stage.OutputMask & (1u << p)) != 0) {
            std::memset(block, 0, n * sizeof(float));
        }
    }
    Available = Available > n ? Available - n : 0;
    FadeIn = false;
    if (stereo) {
        QuadBuffer.Buffer.Frames = n;
        return &QuadBuffer.Buffer;
    }
    return nullptr;
}
