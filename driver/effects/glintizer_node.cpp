/*
 * Boosts low and high attacks in the front channels and adds a fixed tonal curve to the channels
 * other than low frequency. For each block AnalyseBlock compares the band levels of the left and
 * right mix with earlier blocks and sets the dynamic shelves, which FilterBlocks applies to
 * overlapping windowed frames; the static curve runs last, over the whole period. Setters only
 * store values and raise AmountChanged or ResetPending, which the next enabled Process takes. The
 * amount is applied before a reset because Reset reads the blended poles.
 */
#include "driver/effects/glintizer_node.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "driver/engine/filter_kernels.h"
#include "driver/engine/signal_kernel_table.h"
#include "driver/engine/speaker_positions.h"

GlintizerParameterSet GlintizerParameterSets[GlintizerParameterSetCount];

namespace {

// One row per parameter, one column per set.
constexpr float ParameterTable[GlintizerParameterCount][GlintizerParameterSetCount] = {
    {-0.903836f, -0.93827f, -0.955912f, -0.964829f},  // J, 22050 Hz
    {-0.950764f, -0.968659f, -0.977713f, -0.98226f},  // J, 44100 Hz
    {-0.954675f, -0.971169f, -0.979505f, -0.98369f},  // J, 48000 Hz
    {-0.977081f, -0.985481f, -0.9897f, -0.991812f},   // J, 96000 Hz
    {-0.988475f, -0.992714f, -0.994837f, -0.995897f}, // J, 192000 Hz
    {0.49918f, 0.473345f, 0.388936f, 0.358324f},      // K, 22050 Hz
    {0.720261f, 0.704512f, 0.652549f, 0.633565f},     // K, 44100 Hz
    {0.740344f, 0.725589f, 0.676826f, 0.658982f},     // K, 48000 Hz
    {0.861871f, 0.853541f, 0.825673f, 0.81535f},      // K, 96000 Hz
    {0.92856f, 0.924101f, 0.909062f, 0.903444f},      // K, 192000 Hz
    {0.130436f, 0.152165f, 0.260872f, 0.304361f},     // low boost depth
    {0.521744f, 0.608722f, 0.869594f, 1.173925f},     // high boost depth
    {0.110532f, 0.049618f, 0.040618f, 0.024621f},     // low release factor
    {0.33244f, 0.182323f, 0.074062f, 0.030081f},      // high release factor
    {0.604892f, 0.4630855f, 0.399318f, 0.399318f},    // detector scale
    {0.45f, 0.45f, 0.5f, 0.2f},                       // detector threshold
    {1.199988f, 3.333232f, 4.133122f, 5.199744f},     // static low shelf, dB
    {1.999878f, 2.799768f, 3.599963f, 5.466475f},     // static high shelf, dB
};

// Row numbers of ParameterTable, so the two must change together. LowPole and HighPole are the
// first of five rows, one per rate, and are used with RateIndex added: 48000 Hz has index 2 and
// reads rows 2 and 7.
enum Parameter : ULONG {
    LowPole = 0,
    HighPole = 5,
    LowDepth = 10,
    HighDepth = 11,
    LowRelease = 12,
    HighRelease = 13,
    DetectorScale = 14,
    DetectorThreshold = 15,
    StaticLowDb = 16,
    StaticHighDb = 17,
};

// The position of a rate here also selects the row in both band coefficient tables and in the pole
// parameters, so a new rate needs an entry at the same place in each.
constexpr ULONG Rates[GlintizerRateCount] = {22050, 44100, 48000, 96000, 192000};

// Third-order analysis filters per rate index: a1, a2, a3, then d0, d1, d2, d3.
constexpr float LowBandCoefficients[GlintizerRateCount][7] = {
    {2.7006812f, -2.4437969f, 0.73970014f, 0.028257759f, -0.02654993f, -0.02654993f, 0.028257759f},
    {2.8502064f, -2.7110963f, 0.86043334f, 0.015016138f, -0.014787958f, -0.014787958f, 0.015016138f},
    {2.8623576f, -2.7337382f, 0.87102467f, 0.013870146f, -0.013692186f, -0.013692186f, 0.013870146f},
    {2.9311092f, -2.8644812f, 0.93332618f, 0.0071566245f, -0.0071336413f, -0.0071336413f, 0.0071566245f},
    {2.9655323f, -2.9316313f, 0.96609312f, 0.0036377683f, -0.0036348468f, -0.0036348468f, 0.0036377683f},
};
constexpr float HighBandCoefficients[GlintizerRateCount][7] = {
    {-2.6339195f, -2.5310662f, -0.88179433f, 0.0019190582f, -0.0057571745f, 0.0057571745f, -0.0019190582f},
    {-1.0572364f, -1.0873581f, -0.70898968f, 0.040141504f, -0.12042451f, 0.12042451f, -0.040141504f},
    {-0.79385883f, -0.89375979f, -0.68705571f, 0.051605653f, -0.15481696f, 0.15481696f, -0.051605653f},
    {0.75995439f, -0.19121489f, -0.50250238f, 0.18108335f, -0.54325008f, 0.54325008f, -0.18108335f},
    {1.5375884f, -0.50363815f, -0.23801164f, 0.35040185f, -1.0512056f, 1.0512056f, -0.35040185f},
};

constexpr ULONG CentreBit = 1u << 2;
constexpr ULONG FrameLength = 2 * GlintizerBlockFrames;
constexpr ULONG ComparedBlocks = 35;  // the entries of 5 to 39 blocks ago
// Peak divides the band sums, so this floor rules out a division by zero in silence and keeps very
// quiet input from counting as loud.
constexpr float PeakFloor = 0.03f;
constexpr float RingStart = 2.0f;     // no boost until real levels replace it
constexpr float EnvelopeCap = 0.5f;

void LoadCubic(CubicSection& s, const float (&c)[7])
{
    s.a1 = c[0];
    s.a2 = c[1];
    s.a3 = c[2];
    s.d0 = c[3];
    s.d1 = c[4];
    s.d2 = c[5];
    s.d3 = c[6];
}

// W1, the periodic Hann window of the overlap-add frame, and W2, which makes the two overlapping
// squared windows sum to one.
struct Windows {
    alignas(16) float W1[FrameLength];
    alignas(16) float W2[GlintizerBlockFrames];
    Windows()
    {
        for (ULONG n = 0; n < FrameLength; ++n) {
            W1[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * n / FrameLength));
        }
        for (ULONG n = 0; n < GlintizerBlockFrames; ++n) {
            // The window is applied twice, so the weights are squares: at n = 0 they are 0 and 1,
            // giving 1, and at n = 64 both are 0.25, giving 2. Their sum never falls below 0.5, so
            // the division is always defined.
            W2[n] = 1.0f / (W1[n] * W1[n] + W1[n + GlintizerBlockFrames] * W1[n + GlintizerBlockFrames]);
        }
    }
};

const Windows& OverlapWindows()
{
    static const Windows windows;
    return windows;
}

}  // namespace

// Turns the table's rows per parameter into one array per set, as ApplyAmount reads them. The sets
// are globals without a lock, so this has to finish before a node processes audio; until then
// ApplyAmount would blend zeros.
void InitGlintizerParameterSets()
{
    for (ULONG set = 0; set < GlintizerParameterSetCount; ++set) {
        for (ULONG j = 0; j < GlintizerParameterCount; ++j) {
            GlintizerParameterSets[set].Values[j] = ParameterTable[j][set];
        }
    }
    OverlapWindows();
}

CGlintizerNode::CGlintizerNode(NTSTATUS* status, INodeOutput* upstream, LONG period) : CChainNode(upstream)
{
    if (InputFormat.SampleType != SampleTypeFloat) {
        *status = STATUS_NOT_SUPPORTED;
        return;
    }
    OutputFormat = InputFormat;
    Period = period;
    if (!Configure(InputFormat.SampleRate)) {
        *status = STATUS_NOT_SUPPORTED;
        return;
    }
    // Zero is not a bypass: it selects set 0 unblended, with its static curve and detector
    // settings. Only Enabled turns the processing off.
    Amount = 0;
    Cap = 75;
    AmountChanged = 1;
    *status = STATUS_SUCCESS;
}

NTSTATUS CGlintizerNode::SetState(KSSTATE state)
{
    if (Downstream == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    if (state == KSSTATE_RUN) {
        ResetPending = 1;
    }
    return CChainNode::SetState(state);
}

void CGlintizerNode::SetEnable(BYTE value)
{
    if (value != Enabled) {
        // Raised before Enabled changes, so the first Process that sees the node enabled finds the
        // reset waiting. Disabling raises it too, and it stays raised because a disabled Process
        // returns before taking it.
        ResetPending = 1;
        Enabled = value;
    }
}

void CGlintizerNode::SetAmount(ULONG percent)
{
    const ULONG amount = std::min<ULONG>(percent, Cap);
    if (amount != Amount) {
        // The amount is stored before the flag, while Process takes the flag before reading the
        // amount. A change landing in between is either read at once or raises the flag again for
        // the next period.
        Amount = amount;
        AmountChanged = 1;
    }
}

void CGlintizerNode::SetCap(ULONG percent)
{
    if (percent == Cap) {
        return;
    }
    Cap = percent;
    // Lowering the cap pulls the amount down, but raising it does not bring it back: amount 60
    // under a cap of 50 becomes 50 and stays there when the cap returns to 75.
    if (Amount > percent) {
        Amount = percent;
        AmountChanged = 1;
    }
}

NTSTATUS CGlintizerNode::OnRateChange(const SampleFormat& input)
{
    if (!Configure(input.SampleRate)) {
        return STATUS_NOT_SUPPORTED;
    }
    AmountChanged = 1;
    return STATUS_SUCCESS;
}

bool CGlintizerNode::Configure(ULONG rate)
{
    SampleRate = static_cast<float>(rate);
    // Every analysis block writes 128 frames, whatever the period gives at a low rate.
    const unsigned long long periodFrames = static_cast<unsigned long long>(rate) * static_cast<ULONG>(Period) / 10000000ull;
    const ULONG frames = static_cast<ULONG>(std::min<unsigned long long>(
        std::max<unsigned long long>(periodFrames, GlintizerBlockFrames), 0x10000000ull));
    if (!NT_SUCCESS(Work.Allocate(frames, 0))) {
        return false;
    }
    const ULONG* found = std::find(std::begin(Rates), std::end(Rates), rate);
    if (found == std::end(Rates)) {
        RateIndex = 2;
        return false;
    }
    RateIndex = static_cast<LONG>(found - std::begin(Rates));
    LoadCubic(LowBand, LowBandCoefficients[RateIndex]);
    LoadCubic(HighBand, HighBandCoefficients[RateIndex]);
    ResetPending = 1;
    // The static sections are computed from SampleRate, so a new rate has to rebuild them even if
    // the amount stays the same.
    AmountChanged = 1;
    std::fill(std::begin(LowHistory), std::end(LowHistory), RingStart);
    std::fill(std::begin(HighHistory), std::end(HighHistory), RingStart);
    RingIndex = 0;
    Peak = PeakFloor;
    return true;
}

// Maps the amount, 0 to 1, onto the four sets and blends two neighbours. The curve bends at 0.5,
// where it gives 0.4. An amount of 0.75 gives 0.7, so lower is 1 and t is 0.32 / 0.37, about 0.86;
// an amount of 1 gives t = 1 in the last range, which is set 3 alone. Filter states are left
// running.
void CGlintizerNode::ApplyAmount(float x)
{
    const float shaped = x <= 0.5f ? 0.8f * x : ((x - 0.5f) * 0.6f) * 2.0f + 0.4f;
    ULONG lower;
    float t;
    if (shaped <= 0.38f) {
        lower = 0;
        t = shaped / 0.38f;
    } else if (shaped <= 0.75f) {
        lower = 1;
        t = (shaped - 0.38f) / 0.37f;
    } else {
        lower = 2;
        t = (shaped - 0.75f) * 4.0f;
    }
    const float* a = GlintizerParameterSets[lower].Values;
    const float* b = GlintizerParameterSets[lower + 1].Values;
    for (ULONG j = 0; j < GlintizerParameterCount; ++j) {
        Current.Values[j] = (1.0f - t) * a[j] + t * b[j];
    }
    const float* p = Current.Values;
    // 0.96 times a first-order low shelf at 250 Hz (gain d at 0 Hz) and a first-order high shelf
    // at 4400 Hz (gain e at Nyquist).
    const float d = std::pow(10.0f, p[StaticLowDb] / 20.0f);
    const float e = std::pow(10.0f, p[StaticHighDb] / 20.0f);
    const float u = std::tan(785.3982f / SampleRate) / std::sqrt(d);
    const float l = (u - 1.0f) / (u + 1.0f);
    const float v = std::tan(13823.008f / SampleRate) / std::sqrt(e);
    const float o = (v - 1.0f) / (v + 1.0f);
    const float r = (d + 1.0f) * l - (1.0f - d);
    const float w = (d + 1.0f) - (1.0f - d) * l;
    const float q = (e + 1.0f) * o + (1.0f - e);
    const float h = (e + 1.0f) + (1.0f - e) * o;
    for (BiquadSection& s : StaticSections) {
        // The product of the shelves' denominators, (1 + l z^-1)(1 + o z^-1), is stored negated
        // because the sections add their feedback. Each numerator carries a factor of one half,
        // hence 0.96 / 4 = 0.24.
        s.A1 = -(o + l);
        s.A2 = -(o * l);
        s.b0 = (0.24f * w) * h;
        s.b1 = 0.24f * (h * r + q * w);
        s.b2 = (0.24f * r) * q;
    }
}

void CGlintizerNode::Reset()
{
    std::memset(OverlapArea, 0, sizeof OverlapArea);
    const float J = Current.Values[LowPole + RateIndex];
    const float K = Current.Values[HighPole + RateIndex];
    // Here and in the low shelves below the numerator equals the denominator, so audio passes
    // unchanged until AnalyseBlock sets a gain.
    for (PoleZeroSection& s : DynamicHighShelves) {
        s.a = K;
        s.b = 1.0f;
        s.c = -K;
        s.s = 0.0f;
    }
    for (BiquadSection& s : DynamicLowShelves) {
        s.A1 = -2.0f * J;
        s.A2 = -(J * J);
        s.b0 = 1.0f;
        s.b1 = 2.0f * J;
        s.b2 = J * J;
        s.s1 = s.s2 = 0.0f;
    }
    LowBand.s1 = LowBand.s2 = LowBand.s3 = 0.0f;
    HighBand.s1 = HighBand.s2 = HighBand.s3 = 0.0f;
    for (BiquadSection& s : StaticSections) {
        s.s1 = s.s2 = 0.0f;
    }
    LowLevel = LowEnvelope = HighEnvelope = 0.0f;
}

void CGlintizerNode::Process(RenderBuffer& buffer)
{
    if (Enabled == 0) {
        return;
    }
    if (AmountChanged.exchange(0) != 0) {
        ApplyAmount(static_cast<float>(Amount.load()) / 100.0f);
    }
    if (ResetPending.exchange(0) != 0) {
        Reset();
    }
    KernelTable k = ActiveSignalKernels;
    ULONG positions[RenderBufferChannels];
    const ULONG channels = WalkPositions(InputFormat, positions);
    bool left = false, right = false;
    for (ULONG c = 0; c < channels; ++c) {
        left = left || positions[c] == 0;
        right = right || positions[c] == 1;
    }
    // Without both front channels (mono is front centre alone) only the static curve runs.
    if (left && right) {
        const bool centre = (InputFormat.ChannelMask & CentreBit) != 0;
        for (ULONG at = 0; at + GlintizerBlockFrames <= buffer.Frames; at += GlintizerBlockFrames) {
            AnalyseBlock(buffer.Channel[0] + at, buffer.Channel[1] + at);
            float* const blocks[3] = {buffer.Channel[0] + at, buffer.Channel[1] + at, buffer.Channel[2] + at};
            FilterBlocks(blocks, centre ? 3 : 2);
            if (!centre) {
                // Overlap holds three saved input blocks, then three pending output tails, so 2
                // and 5 are the centre's. Clearing them keeps an old tail from sounding if the
                // centre comes back.
                std::memset(Overlap + 2 * GlintizerBlockFrames, 0, GlintizerBlockFrames * sizeof(float));
                std::memset(Overlap + 5 * GlintizerBlockFrames, 0, GlintizerBlockFrames * sizeof(float));
            }
        }
    }
    float* blocks[RenderBufferChannels];
    BiquadSection* sections[RenderBufferChannels];
    ULONG count = 0;
    for (ULONG c = 0; c < channels; ++c) {
        const ULONG p = positions[c];
        if (p != LowFrequency) {
            blocks[count] = buffer.Channel[p];
            sections[count++] = &StaticSections[p];
        }
    }
    BiquadInPlaceEach(k, blocks, sections, count, buffer.Frames);
}

void CGlintizerNode::AnalyseBlock(const float* left, const float* right)
{
    KernelTable k = ActiveSignalKernels;
    float* mid = Work.Buffer.Channel[0];
    float* low = Work.Buffer.Channel[1];
    float* high = Work.Buffer.Channel[2];
    const ULONG n = GlintizerBlockFrames;
    k->SumScaled(k, mid, left, right, n, 0.75f);
    k->ThirdOrderSection(k, low, mid, n, &LowBand);
    k->ThirdOrderSection(k, high, mid, n, &HighBand);
    float pk = 0, SL = 0, SH = 0;
    for (ULONG i = 0; i < n; ++i) {
        pk = std::max(pk, std::fabs(mid[i]));
        SL += std::fabs(low[i]);
        SH += std::fabs(high[i]);
    }
    // Peak moves 1 percent of the way up or 0.1 percent of the way down per block, so the ratios
    // below depend little on overall volume. Their fourth root compresses the range: a sum 16
    // times as large only doubles the level.
    Peak = pk > Peak ? 0.99f * Peak + 0.01f * pk : 0.999f * Peak + 0.001f * pk;
    Peak = std::max(Peak, PeakFloor);
    const float lo = 0.7f * std::sqrt(std::sqrt(SL / Peak));
    const float hi = 1.3f * std::sqrt(std::sqrt(SH / Peak));
    LowLevel = lo > LowLevel ? 0.8f * lo + 0.2f * LowLevel : 0.9f * LowLevel + 0.1f * lo;

    LowHistory[RingIndex] = LowLevel;
    HighHistory[RingIndex] = hi;
    RingIndex = (RingIndex + 1) % GlintizerHistoryLength;
    // RingIndex now points at the oldest entry. Reading 35 from there leaves out the newest five,
    // so an attack is compared with what came before it and does not raise its own reference.
    float ML = LowHistory[RingIndex], MH = HighHistory[RingIndex];
    for (ULONG j = 1; j < ComparedBlocks; ++j) {
        const ULONG at = (RingIndex + j) % GlintizerHistoryLength;
        ML = std::max(ML, LowHistory[at]);
        MH = std::max(MH, HighHistory[at]);
    }
    const float* p = Current.Values;
    // The level has to exceed 80 percent of the earlier maximum by more than the threshold. In set
    // 0, level 2 against history 1.5 gives (2 - 1.2 - 0.45) x 0.604892, about 0.21. A rise takes
    // effect at once, a fall moves by the release share per block, and the cut at 1e-10 ends the
    // decay at exactly zero.
    auto envelope = [&](float level, float history, float previous, float release) {
        float next = std::min(std::max(0.0f, (level - 0.8f * history) - p[DetectorThreshold]) * p[DetectorScale], EnvelopeCap);
        if (next < previous) {
            next = (1.0f - release) * previous + release * next;
            if (next < 1e-10f) {
                next = 0.0f;
            }
        }
        return next;
    };
    LowEnvelope = envelope(LowLevel, ML, LowEnvelope, p[LowRelease]);
    HighEnvelope = envelope(hi, MH, HighEnvelope, p[HighRelease]);

    const float J = p[LowPole + RateIndex];
    const float K = p[HighPole + RateIndex];
    // High shelf: gain 1 at 0 Hz and I at Nyquist.
    const float I = 1.0f + (4.0f * p[HighDepth]) * HighEnvelope;
    // Only coefficients are replaced; the states carry on across blocks. An envelope of 0 makes I
    // = 1, which gives b = 1 and c = -K, the neutral setting of Reset.
    for (PoleZeroSection& s : DynamicHighShelves) {
        s.a = K;
        s.b = 0.5f * ((I + 1.0f) - K * (1.0f - I));
        s.c = 0.5f * ((1.0f - I) - K * (I + 1.0f));
    }
    // Low shelf: the square of a first-order shelf, L squared at 0 Hz and 1 at Nyquist.
    const float L = 1.0f + (4.0f * p[LowDepth]) * LowEnvelope;
    const float N = 0.5f * ((L + 1.0f) - J * (1.0f - L));
    const float M = -0.5f * ((1.0f - L) - J * (L + 1.0f));
    for (BiquadSection& s : DynamicLowShelves) {
        s.A1 = -2.0f * J;
        s.A2 = -(J * J);
        s.b0 = N * N;
        s.b1 = (2.0f * N) * M;
        s.b2 = M * M;
    }
}

// Joins the saved block and the new one into one frame, windows, filters and windows it again,
// then overlap-adds. What comes out is the previous block, 128 frames late, so gains found in the
// new block already act, faded by the window, on the audio just before it.
void CGlintizerNode::FilterBlocks(float* const* blocks, ULONG count)
{
    KernelTable k = ActiveSignalKernels;
    const Windows& windows = OverlapWindows();
    const ULONG n = GlintizerBlockFrames;
    float* frames[3];
    PoleZeroSection* highShelves[3];
    BiquadSection* lowShelves[3];
    for (ULONG slot = 0; slot < count; ++slot) {
        float* previous = Overlap + slot * n;
        float* frame = FrameArea[slot];
        std::memcpy(frame, previous, n * sizeof(float));
        std::memcpy(frame + n, blocks[slot], n * sizeof(float));
        // Keeps the unfiltered input for the next frame; this has to happen before the last loop
        // writes its output over the block.
        std::memcpy(previous, blocks[slot], n * sizeof(float));
        k->MultiplyInPlace(k, frame, windows.W1, FrameLength);
        frames[slot] = frame;
        highShelves[slot] = &DynamicHighShelves[slot];
        lowShelves[slot] = &DynamicLowShelves[slot];
    }
    FirstOrderSectionInPlaceEach(k, frames, highShelves, count, FrameLength);
    BiquadInPlaceEach(k, frames, lowShelves, count, FrameLength);
    for (ULONG slot = 0; slot < count; ++slot) {
        float* pending = Overlap + (3 + slot) * n;
        float* frame = frames[slot];
        k->MultiplyInPlace(k, frame, windows.W1, FrameLength);
        // pending holds the second half of the last frame and must be added before the next line
        // replaces it.
        k->Mix(k, frame, pending, n);
        std::memcpy(pending, frame + n, n * sizeof(float));
        k->Multiply(k, blocks[slot], frame, windows.W2, n);
    }
}
