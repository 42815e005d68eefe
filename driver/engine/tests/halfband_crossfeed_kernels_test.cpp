// The half-band bank, the crossfeed section bank, the damped delay pair and the FIR kernels, against
// their responses and double-precision references.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "driver/engine/halfband_crossfeed_kernels.h"
#include "driver/engine/portable_kernels.h"
#include "driver/engine/simd_kernels.h"

namespace {

const SignalKernelTable& HB = PortableKernels;

struct PairTable {
    const char* Name;
    const SignalKernelTable* Table;
};
void PrintTo(const PairTable& t, std::ostream* os) { *os << t.Name; }
const PairTable PairTables[] = {
    {"Portable", &PortableKernels},
#if SPX_SIMD_KERNELS
    {"Simd", &SimdKernels},
    {"Simd2", &SimdKernels2},
#endif
};

// The stereo upmix's split set; its merge and interpolation records take the two chains exchanged.
constexpr float SplitA[4] = {0.14744216f, 0.4541325f, 0.73278463f, 0.9483093f};
constexpr float SplitB[4] = {0.039731082f, 0.29545647f, 0.60278738f, 0.84534359f};

HalfBandSection SplitRecord()
{
    HalfBandSection s;
    std::memcpy(s.CoefA, SplitA, sizeof(SplitA));
    std::memcpy(s.CoefB, SplitB, sizeof(SplitB));
    s.OutputGain = 0.5f;
    return s;
}

HalfBandSection MergeRecord()
{
    HalfBandSection s;
    std::memcpy(s.CoefA, SplitB, sizeof(SplitB));
    std::memcpy(s.CoefB, SplitA, sizeof(SplitA));
    return s;
}

std::vector<float> Sine(double frequency, double rate, size_t n)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<float>(std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate));
    }
    return v;
}

// The tone of `frequency` in y[from ..], by a least-squares fit of a sine and a cosine.
struct Tone {
    double Cos, Sin;
    double Amplitude() const { return std::hypot(Cos, Sin); }
};
Tone FitTone(const std::vector<float>& y, double frequency, double rate, size_t from)
{
    double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
    for (size_t i = from; i < y.size(); ++i) {
        const double w = 2.0 * M_PI * frequency * static_cast<double>(i) / rate;
        const double c = std::cos(w), s = std::sin(w);
        cc += c * c;
        ss += s * s;
        cs += c * s;
        yc += y[i] * c;
        ys += y[i] * s;
    }
    const double det = cc * ss - cs * cs;
    return {(yc * ss - ys * cs) / det, (ys * cc - yc * cs) / det};
}

double ToneAmplitude(const std::vector<float>& y, double frequency, double rate, size_t from)
{
    return FitTone(y, frequency, rate, from).Amplitude();
}

// y with a fitted tone taken out, so that a far weaker tone can be fitted beside it.
std::vector<float> WithoutTone(const std::vector<float>& y, double frequency, double rate, size_t from)
{
    const Tone t = FitTone(y, frequency, rate, from);
    std::vector<float> rest(y);
    for (size_t i = 0; i < y.size(); ++i) {
        const double w = 2.0 * M_PI * frequency * static_cast<double>(i) / rate;
        rest[i] = static_cast<float>(y[i] - (t.Cos * std::cos(w) + t.Sin * std::sin(w)));
    }
    return rest;
}

double Db(double ratio) { return 20.0 * std::log10(ratio); }

constexpr size_t ToneFrames = 16384;
constexpr size_t Settled = 4096;  // the chains' transients are far below -150 dB by then

// The low band of the split (at 24 kHz) for a 48 kHz tone: flat to 11 kHz, at least 100 dB down from 13 kHz.
TEST(HalfBand, SplitLowBandIsFlatTo11kAndStopsFrom13k)
{
    for (double f = 100.0; f < 24000.0; f += 250.0) {
        if (f > 11000.0 && f < 13000.0) {
            continue;
        }
        const std::vector<float> x = Sine(f, 48000.0, ToneFrames);
        std::vector<float> low(ToneFrames / 2), high(ToneFrames / 2);
        HalfBandSection s = SplitRecord();
        HB.AllPassHalfBandSplit(&HB, low.data(), high.data(), x.data(), ToneFrames, &s);
        // At 24 kHz a tone above 12 kHz folds to 24 kHz minus its frequency.
        const double seen = f < 12000.0 ? f : 24000.0 - f;
        const double gain = ToneAmplitude(low, seen, 24000.0, Settled / 2);
        if (f <= 11000.0) {
            EXPECT_NEAR(Db(gain), 0.0, 0.01) << f << " Hz";
        } else {
            EXPECT_LE(Db(gain), -100.0) << f << " Hz";
        }
    }
}

// Split and merge with the exchanged chains: every tone back at its level.
TEST(HalfBand, SplitThenMergeIsFlat)
{
    for (double f = 100.0; f < 24000.0; f += 500.0) {
        const std::vector<float> x = Sine(f, 48000.0, ToneFrames);
        std::vector<float> low(ToneFrames / 2), high(ToneFrames / 2), y(ToneFrames);
        HalfBandSection split = SplitRecord(), merge = MergeRecord();
        HB.AllPassHalfBandSplit(&HB, low.data(), high.data(), x.data(), ToneFrames, &split);
        HB.AllPassHalfBandMerge(&HB, y.data(), low.data(), high.data(), ToneFrames / 2, &merge);
        EXPECT_NEAR(Db(ToneAmplitude(y, f, 48000.0, Settled)), 0.0, 0.01) << f << " Hz";
    }
}

// Interpolating a 24 kHz tone: its image above 12 kHz is at least 100 dB down.
TEST(HalfBand, InterpolationImageIsAtLeast100dBDown)
{
    for (double f = 100.0; f <= 11000.0; f += 250.0) {
        const std::vector<float> x = Sine(f, 24000.0, ToneFrames / 2);
        std::vector<float> y(ToneFrames);
        HalfBandSection s = MergeRecord();
        HB.AllPassHalfBandInterpolate(&HB, y.data(), x.data(), ToneFrames / 2, &s);
        const double tone = ToneAmplitude(y, f, 48000.0, Settled);
        const double image = ToneAmplitude(WithoutTone(y, f, 48000.0, Settled), 24000.0 - f, 48000.0, Settled);
        EXPECT_NEAR(Db(tone), 0.0, 0.01) << f << " Hz";
        EXPECT_LE(Db(image / tone), -100.0) << f << " Hz";
    }
}

// Stages of coefficient 0 only delay: four samples per chain at its own rate.
TEST(HalfBand, ZeroCoefficientsOnlyDelay)
{
    std::vector<float> x(256);
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (float& v : x) v = unit(rng);
    HalfBandSection split, merge, interpolate;
    split.OutputGain = 0.5f;
    std::vector<float> low(128), high(128), y(256), z(512);
    HB.AllPassHalfBandSplit(&HB, low.data(), high.data(), x.data(), 256, &split);
    HB.AllPassHalfBandMerge(&HB, y.data(), low.data(), high.data(), 128, &merge);
    for (size_t i = 0; i < 256; ++i) {
        ASSERT_NEAR(y[i], i < 16 ? 0.0f : x[i - 16], 1e-6f) << i;
    }
    HB.AllPassHalfBandInterpolate(&HB, z.data(), x.data(), 256, &interpolate);
    for (size_t i = 0; i < 256; ++i) {
        const float want = i < 4 ? 0.0f : x[i - 4];
        ASSERT_EQ(z[2 * i], want) << i;
        ASSERT_EQ(z[2 * i + 1], want) << i;
    }
}

// ---- the crossfeed bank ----

// The bank in double precision on a continuous stream: each channel through its three input
// sections, the other channel further through the two side sections and D samples late.
struct CrossfeedReference {
    struct Section {
        double a1, a2, b0, b1, b2, w1 = 0, w2 = 0;
        double Step(double x)
        {
            const double w = x + a1 * w1 + a2 * w2;
            const double y = b0 * w + b1 * w1 + b2 * w2;
            w2 = w1;
            w1 = w;
            return y;
        }
    };
    static Section From(const BiquadSection& s) { return {s.A1, s.A2, s.b0, s.b1, s.b2}; }

    explicit CrossfeedReference(const CrossfeedState& s) : Delay(static_cast<size_t>(s.Delay))
    {
        for (int i = 0; i < 3; ++i) {
            Left.push_back(From(s.LeftSections[i]));
            Right.push_back(From(s.RightSections[i]));
        }
        for (int i = 0; i < 2; ++i) {
            SideA.push_back(From(s.SideASections[i]));
            SideB.push_back(From(s.SideBSections[i]));
        }
    }
    void Run(const std::vector<float>& l, const std::vector<float>& r, std::vector<double>& outL,
             std::vector<double>& outR)
    {
        std::vector<double> fl(l.size()), fr(r.size()), sa(l.size()), sb(r.size());
        for (size_t i = 0; i < l.size(); ++i) {
            double x = l[i], y = r[i];
            for (Section& s : Left) x = s.Step(x);
            for (Section& s : Right) y = s.Step(y);
            fl[i] = x;
            fr[i] = y;
            double a = x, b = y;
            for (Section& s : SideA) a = s.Step(a);
            for (Section& s : SideB) b = s.Step(b);
            sa[i] = a;
            sb[i] = b;
        }
        outL.resize(l.size());
        outR.resize(r.size());
        for (size_t i = 0; i < l.size(); ++i) {
            outL[i] = fl[i] + (i >= Delay ? sb[i - Delay] : 0.0);
            outR[i] = fr[i] + (i >= Delay ? sa[i - Delay] : 0.0);
        }
    }
    size_t Delay;
    std::vector<Section> Left, Right, SideA, SideB;
};

class Crossfeed : public testing::TestWithParam<PairTable> {};

// Blocks of 128 at each rate with its own delay: the stream equals the double cascade within 1e-6. The
// sections' low-frequency poles lift their memories far above the signal, and the float rounding of
// the bank comes to about 1e-5 of its output: the noise stays within 0.05 of full scale.
TEST_P(Crossfeed, EqualsTheDoubleCascadeAcrossBlocks)
{
    const SignalKernelTable& k = *GetParam().Table;
    constexpr ULONG BlockFrames = 128;
    constexpr ULONG Blocks = 16;
    for (ULONG rate : {22050u, 44100u, 48000u}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        CrossfeedState s;
        LoadCrossfeedSections(s, rate);
        CrossfeedReference reference(s);
        std::mt19937 rng(rate);
        std::uniform_real_distribution<float> unit(-0.05f, 0.05f);
        std::vector<float> l(BlockFrames * Blocks), r(BlockFrames * Blocks);
        for (ULONG i = 0; i < l.size(); ++i) {
            l[i] = unit(rng);
            r[i] = unit(rng);
        }
        std::vector<double> wantL, wantR;
        reference.Run(l, r, wantL, wantR);
        alignas(16) float bl[BlockFrames + 4], br[BlockFrames + 4], sa[BlockFrames + 4], sb[BlockFrames + 4];
        for (ULONG b = 0; b < Blocks; ++b) {
            std::memcpy(bl, &l[b * BlockFrames], sizeof(float) * BlockFrames);
            std::memcpy(br, &r[b * BlockFrames], sizeof(float) * BlockFrames);
            k.StereoSectionBank(&k, bl, br, sa, sb, BlockFrames, &s);
            for (ULONG i = 0; i < BlockFrames; ++i) {
                ASSERT_NEAR(bl[i], wantL[b * BlockFrames + i], 1e-6) << "block " << b << " left " << i;
                ASSERT_NEAR(br[i], wantR[b * BlockFrames + i], 1e-6) << "block " << b << " right " << i;
            }
        }
    }
}

// An impulse at the last sample of a block reaches the other channel D samples later, in the next block.
TEST_P(Crossfeed, AnImpulseCrossesTheBlockBoundaryAfterTheDelay)
{
    const SignalKernelTable& k = *GetParam().Table;
    for (ULONG rate : {22050u, 44100u, 48000u}) {
        CrossfeedState s;
        LoadCrossfeedSections(s, rate);
        const int d = s.Delay;
        alignas(16) float l[64] = {}, r[64] = {}, sa[64], sb[64];
        l[63] = 1.0f;
        k.StereoSectionBank(&k, l, r, sa, sb, 64, &s);
        const float crossing = sa[63];
        ASSERT_NE(crossing, 0.0f);
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(r[i], 0.0f) << rate << " Hz, first block " << i;
        }
        std::memset(l, 0, sizeof(l));
        k.StereoSectionBank(&k, l, r, sa, sb, 64, &s);
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(r[i], i == d - 1 ? crossing : 0.0f) << rate << " Hz, second block " << i;
        }
    }
}

// D = 0: the side signals add at once, and the delay lines keep nothing.
TEST_P(Crossfeed, NoDelayAddsTheSideSignalsAtOnce)
{
    const SignalKernelTable& k = *GetParam().Table;
    CrossfeedState s;
    LoadCrossfeedSections(s, 48000);
    s.Delay = 0;
    s.DelayLineA[0] = 5.0f;
    CrossfeedReference reference(s);
    std::vector<float> l(32, 0.0f), r(32, 0.0f);
    l[0] = 1.0f;
    std::vector<double> wantL, wantR;
    reference.Run(l, r, wantL, wantR);
    alignas(16) float bl[32], br[32], sa[32], sb[32];
    std::memcpy(bl, l.data(), sizeof(bl));
    std::memcpy(br, r.data(), sizeof(br));
    k.StereoSectionBank(&k, bl, br, sa, sb, 32, &s);
    EXPECT_NE(br[0], 0.0f);
    for (int i = 0; i < 32; ++i) {
        EXPECT_NEAR(br[i], wantR[i], 1e-6) << i;
        EXPECT_NEAR(bl[i], wantL[i], 1e-6) << i;
    }
    EXPECT_EQ(s.DelayLineA[0], 5.0f);
}

INSTANTIATE_TEST_SUITE_P(Tables, Crossfeed, testing::ValuesIn(PairTables),
                         [](const testing::TestParamInfo<PairTable>& info) { return std::string(info.param.Name); });

TEST(Crossfeed, LoadingTakesOnlyItsThreeRates)
{
    CrossfeedState s;
    s.Delay = 7;
    s.LeftSections[0].b0 = 3.0f;
    s.DelayLineA[2] = 4.0f;
    LoadCrossfeedSections(s, 32000);
    EXPECT_EQ(s.Delay, 7);
    EXPECT_EQ(s.LeftSections[0].b0, 3.0f);
    EXPECT_EQ(s.DelayLineA[2], 4.0f);
    struct Row {
        ULONG Rate;
        LONG Delay;
        float FirstB0, SideA2;
    };
    for (const Row& row : {Row{22050, 6, 0.65823466f, -0.7646731f}, Row{44100, 11, 0.6448033f, -0.8745556f},
                           Row{48000, 12, 0.6420837f, -0.8864439f}}) {
        s.LeftSections[2].s1 = 1.0f;
        s.SideBSections[1].s2 = 1.0f;
        LoadCrossfeedSections(s, row.Rate);
        EXPECT_EQ(s.Delay, row.Delay);
        EXPECT_EQ(s.LeftSections[0].b0, row.FirstB0);
        EXPECT_EQ(s.RightSections[0].b0, row.FirstB0);
        EXPECT_EQ(s.SideASections[1].A2, row.SideA2);
        EXPECT_EQ(s.SideBSections[1].A2, row.SideA2);
        EXPECT_EQ(s.LeftSections[2].s1, 0.0f);
        EXPECT_EQ(s.SideBSections[1].s2, 0.0f);
        EXPECT_EQ(s.DelayLineA[2], 0.0f);
    }
}

// ---- the damped delay pair ----

// The kernel's arithmetic on 64-bit integers, wrapped to 32 bits.
LONG Wrap32(long long v) { return static_cast<LONG>(static_cast<ULONG>(static_cast<unsigned long long>(v))); }

TEST(DampedDelay, WrapsAndShiftsAsTwosComplement)
{
    DampedDelayParams p{-239, 311, 11};
    DampedDelayState s, ref;
    std::mt19937 rng(16);
    std::vector<LONG> a(512), b(512);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<LONG>(rng());  // full 32-bit range: the products and sums wrap
        b[i] = static_cast<LONG>(rng());
    }
    std::vector<LONG> wantA = a, wantB = b;
    ULONG pos = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ref.Level1 = Wrap32(ref.Level1 + (Wrap32(static_cast<long long>(ref.Line1[pos]) * p.Gain -
                                                 static_cast<long long>(ref.Level1) * p.Damping) >> 12));
        ref.Level2 = Wrap32(ref.Level2 + (Wrap32(static_cast<long long>(ref.Line2[pos]) * p.Gain -
                                                 static_cast<long long>(ref.Level2) * p.Damping) >> 12));
        wantA[i] = Wrap32(static_cast<long long>(wantA[i]) + ref.Level2);
        ref.Line1[pos] = wantA[i];
        wantB[i] = Wrap32(static_cast<long long>(wantB[i]) + ref.Level1);
        ref.Line2[pos] = wantB[i];
        pos = (pos + 1) % 11;
    }
    // In three calls of uneven length: the position carries over.
    HB.DampedDelayPairInt32(&HB, a.data(), b.data(), 100, &p, &s);
    HB.DampedDelayPairInt32(&HB, a.data() + 100, b.data() + 100, 300, &p, &s);
    HB.DampedDelayPairInt32(&HB, a.data() + 400, b.data() + 400, 112, &p, &s);
    EXPECT_EQ(a, wantA);
    EXPECT_EQ(b, wantB);
    EXPECT_EQ(s.Position, pos);
    EXPECT_EQ(s.Level1, ref.Level1);
}

TEST(DampedDelay, WithoutGainItOnlyRecords)
{
    DampedDelayParams p{0, 0, 5};
    DampedDelayState s;
    LONG a[8] = {1, -2, 3, -4, 5, -6, 7, -8}, b[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    HB.DampedDelayPairInt32(&HB, a, b, 8, &p, &s);
    EXPECT_EQ(a[7], -8);
    EXPECT_EQ(b[0], 10);
    EXPECT_EQ(s.Level1, 0);
    EXPECT_EQ(s.Level2, 0);
    EXPECT_EQ(s.Line1[0], 6 * -1);  // position 0 was written again by sample 5
    EXPECT_EQ(s.Line2[2], 80);
    EXPECT_EQ(s.Position, 3u);
}

// The loop: chA, line 1, low-pass, chB, line 2, low-pass, chA: 2L samples round.
TEST(DampedDelay, AnImpulseComesBackAfterTwoLengths)
{
    DampedDelayParams p{-258, 335, 10};
    DampedDelayState s;
    std::vector<LONG> a(64, 0), b(64, 0);
    a[0] = 1 << 24;
    HB.DampedDelayPairInt32(&HB, a.data(), b.data(), 64, &p, &s);
    for (int i = 1; i < 10; ++i) EXPECT_EQ(b[i], 0) << i;
    // The product wraps in 32 bits as the kernel's does.
    EXPECT_EQ(b[10], static_cast<LONG>(static_cast<ULONG>(1 << 24) * static_cast<ULONG>(-258)) >> 12);
    for (int i = 1; i < 20; ++i) EXPECT_EQ(a[i], 0) << i;
    EXPECT_NE(a[20], 0);
}

// ---- dot products and the mid/side pair ----

TEST(FirPairs, DotProductsSumInOrderFromTheSecondSample)
{
    alignas(16) float x[40], out[32], h[1] = {1.0f};
    for (int i = 0; i < 40; ++i) x[i] = static_cast<float>(i) * 0.5f;
    HB.DotProducts(&HB, out, x, h, 1, 32);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(out[i], x[i + 1]);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> taps(7), input(64);
    for (float& v : taps) v = unit(rng);
    for (float& v : input) v = unit(rng);
    std::vector<float> got(50);
    HB.DotProducts(&HB, got.data(), input.data(), taps.data(), 7, 50);
    for (int i = 0; i < 50; ++i) {
        float want = 0.0f;
        for (int k = 0; k < 7; ++k) want += taps[k] * input[i + 1 + k];
        ASSERT_EQ(got[i], want) << i;  // one accumulator in order of k: the same float sums
    }
}

TEST(FirPairs, MidSideWorksInPlace)
{
    alignas(16) float a[32] = {}, b[32] = {}, x[32], y[32];
    for (int i = 0; i < 32; ++i) {
        x[i] = static_cast<float>(i) - 3.0f;
        y[i] = 0.25f * static_cast<float>(i);
    }
    const float one[1] = {1.0f};
    HB.MidSideFir(&HB, a, b, x, y, one, one, 1, 32);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(a[i], 2.0f * x[i]);
        EXPECT_EQ(b[i], 2.0f * y[i]);
    }
    // Three taps: the last two of a and b are the caller's.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float hm[3] = {0.5f, -0.25f, 0.125f}, hs[3] = {0.3f, 0.2f, -0.1f};
    std::vector<float> ga(18), gb(18);
    for (int i = 0; i < 16; ++i) {
        x[i] = unit(rng);
        y[i] = unit(rng);
    }
    ga[16] = 0.7f, ga[17] = -0.2f, gb[16] = 0.1f, gb[17] = 0.9f;
    std::vector<float> sa = ga, sb = gb;
    for (int i = 0; i < 16; ++i) {
        sa[i] = x[i] + y[i];
        sb[i] = x[i] - y[i];
    }
    HB.MidSideFir(&HB, ga.data(), gb.data(), x, y, hm, hs, 3, 16);
    for (int j = 0; j < 16; ++j) {
        float m = 0.0f, s = 0.0f;
        for (int k = 0; k < 3; ++k) {
            m += hm[k] * sa[j + k];
            s += hs[k] * sb[j + k];
        }
        sa[j] = s + m;
        sb[j] = m - s;
        ASSERT_EQ(ga[j], sa[j]) << j;
        ASSERT_EQ(gb[j], sb[j]) << j;
    }
}

}  // namespace
