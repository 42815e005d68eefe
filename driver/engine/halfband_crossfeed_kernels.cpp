/*
 * Portable versions of the audio engine's block kernels: FIR sums, a crossfeed filter bank, a
 * damped stereo delay and an all-pass half-band pair. Filter histories, delay lines and positions
 * live in the state structs the caller passes, so consecutive blocks of one stream must reuse the
 * same struct and arrive in order. The crossfeed bank calls its biquads and block adds through the
 * kernel table, while the other kernels do their arithmetic here. The crossfeed loader fills the
 * coefficients, delay and cleared history that the bank then works from.
 */
#include "driver/engine/halfband_crossfeed_kernels.h"

#include <cstring>

namespace {

// One first-order all-pass stage: y = c x + s, then s = x - c y.
inline float HalfBandStage(float c, float& s, float x)
{
    const float y = c * x + s;
    // Uses the y just computed, so one state word carries both the input and the output history.
    // With c = 0.5 and s = 0, an input of 1 gives y = 0.5 and s = 0.75; a following 0 gives y =
    // 0.75.
    s = x - c * y;
    return y;
}

inline float HalfBandChain(const float (&c)[4], float (&s)[4], float x)
{
    for (ULONG i = 0; i < 4; ++i) {
        x = HalfBandStage(c[i], s[i], x);
    }
    return x;
}

// One accumulator from 0, products added in order of k; unrolled by four without reordering.
inline float OrderedDot(const float* h, const float* x, ULONG taps)
{
    float sum = 0.0f;
    ULONG k = 0;
    for (; k + 4 <= taps; k += 4) {
        sum += h[k] * x[k];
        sum += h[k + 1] * x[k + 1];
        sum += h[k + 2] * x[k + 2];
        sum += h[k + 3] * x[k + 3];
    }
    // Takes the last taps % 4 products; with taps = 0 neither loop runs and the sum is 0.
    for (; k < taps; ++k) {
        sum += h[k] * x[k];
    }
    return sum;
}

// Four float lanes (the compiler's vector extension, plain IEEE operations on each lane).
typedef float DotLanes __attribute__((vector_size(16)));
inline DotLanes LoadLanes(const float* p)
{
    DotLanes v;
    // The copy lets p have any float alignment, which DotProducts needs because its window moves
    // one float per tap.
    std::memcpy(&v, p, sizeof(v));
    return v;
}
inline void StoreLanes(float* p, DotLanes v) { std::memcpy(p, &v, sizeof(v)); }

// 32-bit two's complement arithmetic that wraps.
inline LONG DelayWrapAdd(LONG a, LONG b) { return static_cast<LONG>(static_cast<ULONG>(a) + static_cast<ULONG>(b)); }
// Goes through ULONG because signed overflow is undefined in C++, while unsigned arithmetic wraps.
inline LONG DelayWrapSub(LONG a, LONG b) { return static_cast<LONG>(static_cast<ULONG>(a) - static_cast<ULONG>(b)); }
inline LONG DelayWrapMul(LONG a, LONG b) { return static_cast<LONG>(static_cast<ULONG>(a) * static_cast<ULONG>(b)); }

// Level + ((line x c - level x a) >> 12), the shift arithmetic.
inline LONG DampedStep(LONG level, LONG line, LONG c, LONG a)
{
    return DelayWrapAdd(level, DelayWrapSub(DelayWrapMul(line, c), DelayWrapMul(level, a)) >> 12);
}

// The canceller's rows: b0, b1, b2, a0 (always 1, dropped), a1, a2; three input sections, then two
// side sections.
struct CrossfeedRate {
    ULONG Rate;
    // In samples, about a quarter of a millisecond at each rate: 11 / 44100 is 0.249 ms.
    LONG Delay;
    float Rows[5][6];
};
constexpr CrossfeedRate CrossfeedRates[] = {
    {22050, 6,
     {{0.65823466f, -1.1987255f, 0.557897f, 1.0f, 1.7655461f, -0.77527124f},
      {1.0f, -1.4251125f, 0.7514092f, 1.0f, 1.5466975f, -0.7990349f},
      {1.0f, -0.94255567f, 0.7718157f, 1.0f, 0.994314f, -0.8340863f},
      {-0.4073006f, 0.46504584f, -0.18147564f, 1.0f, 1.2684872f, -0.61399555f},
      {1.0f, -1.4997737f, 0.58415794f, 1.0f, 1.734631f, -0.7646731f}}},
    {44100, 11,
     {{0.6448033f, -1.2356627f, 0.5955921f, 1.0f, 1.884208f, -0.8869787f},
      {1.0f, -1.7775345f, 0.86992145f, 1.0f, 1.8230646f, -0.89349836f},
      {1.0f, -1.6350437f, 0.87540746f, 1.0f, 1.6724076f, -0.9101097f},
      {-0.3638452f, 0.5789549f, -0.25099987f, 1.0f, 1.690153f, -0.79322994f},
      {1.0f, -1.7431673f, 0.76676154f, 1.0f, 1.8663205f, -0.8745556f}}},
    {48000, 12,
     {{0.6420837f, -1.2315937f, 0.5930796f, 1.0f, 1.8780762f, -0.8802252f},
      {1.0f, -1.8000213f, 0.87494445f, 1.0f, 1.8443807f, -0.90008795f},
      {1.0f, -1.6889824f, 0.8855215f, 1.0f, 1.7241327f, -0.9186885f},
      {-0.3590681f, 0.5807963f, -0.25229397f, 1.0f, 1.7196519f, -0.8048935f},
      {1.0f, -1.780265f, 0.7984522f, 1.0f, 1.8799155f, -0.8864439f}}},
};

void LoadCrossfeedRow(BiquadSection& section, const float (&row)[6])
{
    section.A1 = row[4];
    section.A2 = row[5];
    section.b0 = row[0];
    section.b1 = row[1];
    section.b2 = row[2];
    // Clearing the history means a load restarts the section, so it belongs between streams and
    // not between blocks of one.
    section.s1 = 0.0f;
    section.s2 = 0.0f;
}

// p[0 .. n-1] += q[0 .. n-1]: through the table's Mix when the delay keeps its blocks on whole
// groups of 8, else sample by sample.
inline void CrossfeedAdd(KernelTable k, float* p, const float* q, ULONG n, bool viaMix)
{
    if (n == 0) {
        return;
    }
    if (viaMix) {
        k->Mix(k, p, q, n);
        return;
    }
    for (ULONG i = 0; i < n; ++i) {
        p[i] += q[i];
    }
}

}  // namespace

namespace portable {

// Output i is the sum of h[k] * x[i + 1 + k], so x[0] is not read and x must hold count + taps
// floats. With count = 20 and taps = 8, one block makes outputs 0 to 15, the tail loop makes 16 to
// 19, and the last read is x[27].
void DotProducts(KernelTable, float* out, const float* x, const float* h, ULONG taps, ULONG count)
{
    // Sixteen outputs side by side, each lane with its own accumulator adding its products in order
    // of k: every output is the sum the one-at-a-time loop forms.
    ULONG i = 0;
    for (; i + 16 <= count; i += 16) {
        DotLanes a0{}, a1{}, a2{}, a3{};
        const float* window = x + i + 1;
        for (ULONG k = 0; k < taps; ++k) {
            // Adding a scalar to a zero vector copies h[k] into all four lanes.
            const DotLanes hk = DotLanes{} + h[k];
            a0 += hk * LoadLanes(window + k);
            a1 += hk * LoadLanes(window + k + 4);
            a2 += hk * LoadLanes(window + k + 8);
            a3 += hk * LoadLanes(window + k + 12);
        }
        StoreLanes(out + i, a0);
        StoreLanes(out + i + 4, a1);
        StoreLanes(out + i + 8, a2);
        StoreLanes(out + i + 12, a3);
    }
    for (; i < count; ++i) {
        out[i] = OrderedDot(h, x + i + 1, taps);
    }
}

// Filters the sum and difference of x and y, then turns them back into two channels. Only the
// first count entries of a and b are written, but the dot products read up to index count + taps -
// 2, so the caller must have filled the taps - 1 entries after them. With one tap of 0.5 in both
// filters, x = 3 and y = 1 give sums 4 and 2, m = 2, s = 1, and the outputs 3 and 1 again.
void MidSideFir(KernelTable, float* a, float* b, const float* x, const float* y, const float* hMid,
                const float* hSide, ULONG taps, ULONG count)
{
    for (ULONG i = 0; i < count; ++i) {
        const float xi = x[i];
        const float yi = y[i];
        a[i] = xi + yi;
        b[i] = xi - yi;
    }
    // Output j reads positions j and above only, so it may overwrite position j.
    for (ULONG j = 0; j < count; ++j) {
        const float m = OrderedDot(hMid, a + j, taps);
        const float s = OrderedDot(hSide, b + j, taps);
        a[j] = s + m;
        b[j] = m - s;
    }
}

// Filters each channel, derives a side signal from each filtered channel, and adds it, delayed, to
// the opposite channel. Both side signals are finished before any add, so neither contains
// crossfeed from this block. count must be at least the delay, since count - d is unsigned.
void StereoSectionBank(KernelTable k, float* left, float* right, float* sideA, float* sideB, ULONG count,
                       CrossfeedState* s)
{
    for (ULONG i = 0; i < 3; ++i) {
        k->BiquadInPlace(k, left, count, &s->LeftSections[i]);
        k->BiquadInPlace(k, right, count, &s->RightSections[i]);
    }
    k->Biquad(k, sideA, left, count, &s->SideASections[0]);
    k->BiquadInPlace(k, sideA, count, &s->SideASections[1]);
    k->Biquad(k, sideB, right, count, &s->SideBSections[0]);
    k->BiquadInPlace(k, sideB, count, &s->SideBSections[1]);
    const ULONG d = static_cast<ULONG>(s->Delay);
    const bool viaMix = d % 8 == 0;
    // DelayLineA holds the end of the previous block's sideB. With d = 11 and count = 64,
    // left[0..10] takes the line, left[11..63] takes sideB[0..52], and sideB[53..63] is saved
    // below for the next call.
    CrossfeedAdd(k, left, s->DelayLineA, d, viaMix);
    CrossfeedAdd(k, left + d, sideB, count - d, viaMix);
    CrossfeedAdd(k, right, s->DelayLineB, d, viaMix);
    CrossfeedAdd(k, right + d, sideA, count - d, viaMix);
    if (d != 0) {
        // Must follow the adds, which still need the previous block's samples from these lines.
        std::memcpy(s->DelayLineA, sideB + count - d, d * sizeof(float));
        std::memcpy(s->DelayLineB, sideA + count - d, d * sizeof(float));
    }
}

// The channels feed each other: Line1 records chA and returns into chB, Line2 the reverse. From
// cleared state with Length 100, a pulse in chA at sample 0 reaches chB at sample 100 and chA
// again at 200. Position must be below Length on entry, because the wrap tests for equality only.
void DampedDelayPairInt32(KernelTable, LONG* chA, LONG* chB, ULONG count, const DampedDelayParams* p,
                          DampedDelayState* s)
{
    const LONG c = p->Gain;
    const LONG a = p->Damping;
    const ULONG length = static_cast<ULONG>(p->Length);
    ULONG pos = s->Position;
    LONG level1 = s->Level1;
    LONG level2 = s->Level2;
    for (ULONG i = 0; i < count; ++i) {
        // Both lines are read before this position is overwritten, which makes the delay exactly
        // Length samples.
        level1 = DampedStep(level1, s->Line1[pos], c, a);
        level2 = DampedStep(level2, s->Line2[pos], c, a);
        chA[i] = DelayWrapAdd(chA[i], level2);
        s->Line1[pos] = chA[i];
        chB[i] = DelayWrapAdd(chB[i], level1);
        s->Line2[pos] = chB[i];
        if (++pos == length) {
            pos = 0;
        }
    }
    s->Level1 = level1;
    s->Level2 = level2;
    s->Position = pos;
}

// count is in input samples; each output gets count / 2, and an odd last sample is not read. A
// steady input x settles to u = v = x, giving 2 * x * g in the sum and 0 in the difference; an
// input alternating in sign does the opposite.
void AllPassHalfBandSplit(KernelTable, float* sumOut, float* differenceOut, const float* in, ULONG count,
                          HalfBandSection* s)
{
    const float g = s->OutputGain;
    for (ULONG i = 0; i < count / 2; ++i) {
        const float u = HalfBandChain(s->CoefA, s->StateA, in[2 * i]);
        const float v = HalfBandChain(s->CoefB, s->StateB, in[2 * i + 1]);
        sumOut[i] = (u + v) * g;
        differenceOut[i] = (u - v) * g;
    }
}

// count is per band, so out receives 2 * count samples and must not overlap the inputs. For bands
// from AllPassHalfBandSplit, sum + difference is 2 * g * u and sum - difference is 2 * g * v.
// OutputGain is not applied here.
void AllPassHalfBandMerge(KernelTable, float* out, const float* sumIn, const float* differenceIn, ULONG count,
                          HalfBandSection* s)
{
    for (ULONG i = 0; i < count; ++i) {
        const float sum = sumIn[i];
        const float difference = differenceIn[i];
        out[2 * i] = HalfBandChain(s->CoefA, s->StateA, sum + difference);
        out[2 * i + 1] = HalfBandChain(s->CoefB, s->StateB, sum - difference);
    }
}

// Gives the same result as AllPassHalfBandMerge with a difference band of zeros. A steady input
// keeps its level without any gain, and out must not overlap in, since out[1] is written before
// in[1] is read.
void AllPassHalfBandInterpolate(KernelTable, float* out, const float* in, ULONG count, HalfBandSection* s)
{
    for (ULONG i = 0; i < count; ++i) {
        const float x = in[i];
        out[2 * i] = HalfBandChain(s->CoefA, s->StateA, x);
        out[2 * i + 1] = HalfBandChain(s->CoefB, s->StateB, x);
    }
}

}  // namespace portable

// Left and right get the same coefficients but separate histories. A rate that is not in the table
// leaves s entirely unchanged.
void LoadCrossfeedSections(CrossfeedState& s, ULONG rate)
{
    for (const CrossfeedRate& r : CrossfeedRates) {
        if (r.Rate != rate) {
            continue;
        }
        s.Delay = r.Delay;
        for (ULONG i = 0; i < 3; ++i) {
            LoadCrossfeedRow(s.LeftSections[i], r.Rows[i]);
            LoadCrossfeedRow(s.RightSections[i], r.Rows[i]);
        }
        for (ULONG i = 0; i < 2; ++i) {
            LoadCrossfeedRow(s.SideASections[i], r.Rows[3 + i]);
            LoadCrossfeedRow(s.SideBSections[i], r.Rows[3 + i]);
        }
        // Otherwise the tail of the earlier stream would be added to the start of the next block.
        std::memset(s.DelayLineA, 0, sizeof(s.DelayLineA));
        std::memset(s.DelayLineB, 0, sizeof(s.DelayLineB));
        return;
    }
}
