#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numeric>
#include <vector>

#include "driver/engine/polyphase_fir.h"
#include "driver/engine/portable_kernels.h"
#include "driver/engine/resampling.h"
#include "driver/engine/rounding.h"
#include "driver/engine/testing/test_values.h"

namespace {

double Decibels(double ratio) { return 20.0 * std::log10(ratio); }

// ---------------------------------------------------------------------------------------------
// 16.16 and float-step interpolators

TEST(Interpolators, LinearInt16WalksTheFixedPointPosition)
{
    const SHORT src[] = {0, 1000, 2000, 3000};
    SHORT out[4];
    ResampleState16 state{0x8000, 0};
    K.ResampleLinearInt16(&K, out, src, 4, &state);
    EXPECT_EQ(std::vector<SHORT>(out, out + 4), (std::vector<SHORT>{0, 500, 1000, 1500}));
    EXPECT_EQ(state.Position, 0x20000u);

    // The shift rounds toward minus infinity.
    const SHORT minusOne[] = {-1, -1};
    state = {0x10001, 0x8000};
    K.ResampleLinearInt16(&K, out, minusOne, 1, &state);
    EXPECT_EQ(out[0], -1);
}

TEST(Interpolators, UnitStepCopiesWhateverTheIndexAndAdvancesOnlyTheIndex)
{
    const float src[] = {1, 2, 3, 4, 5};
    float out[5] = {};
    ResampleState16 state{0x10000, 0xFFFE1234};
    K.ResampleCubicFloat(&K, out, src + 1, 4, &state);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{2, 3, 4, 5}));
    EXPECT_EQ(state.Position, 0x00021234u);  // index wraps at 65536, fraction untouched

    ResampleStateFloat fstate{1.0f, 2.5f};
    K.ResampleCubicFloatStep(&K, out, src, 3, &fstate);
    EXPECT_EQ(out[2], 3.0f);
    EXPECT_EQ(fstate.Position, 5.5f);
}

TEST(Interpolators, CubicIsExactAtWholePositionsAndOnStraightLines)
{
    std::vector<float> line(40);
    std::iota(line.begin(), line.end(), -1.0f);  // line[i + 1] = i, one sample of history
    const float* src = line.data() + 1;
    std::vector<float> out(30);
    ResampleState16 state{0x6A3D, 0x1000};
    K.ResampleCubicFloat(&K, out.data(), src, 30, &state);
    for (ULONG i = 0; i < 30; ++i) {
        const double position = (0x1000 + i * 0x6A3Dull) / 65536.0;
        EXPECT_NEAR(out[i], position, 2e-6) << i;
    }

    // At fraction 0 the cubic returns src[k] exactly, whatever its neighbours.
    const float bumps[] = {7.0f, -3.0f, 11.0f, 5.0f, -2.0f, 9.0f, 4.0f};
    state = {0x20000, 0x10000};
    K.ResampleCubicFloat(&K, out.data(), bumps + 1, 2, &state);
    EXPECT_EQ(out[0], 11.0f);
    EXPECT_EQ(out[1], -2.0f);

    LONG i32[] = {0, 100, 0x40000000, -7, 0};
    LONG o32[2];
    state = {0x10001, 0x10000};
    K.ResampleCubicInt32(&K, o32, i32 + 1, 1, &state);
    EXPECT_EQ(o32[0], 0x40000000);
    state = {0x8000, 0x10000};
    K.ResampleLinearInt32(&K, o32, i32 + 1, 2, &state);
    EXPECT_EQ(o32[0], 0x40000000);
    EXPECT_EQ(o32[1], RoundToInt(0.5f * 1073741824.0f + 0.5f * -7.0f + RoundingBias));
}

TEST(Interpolators, CubicInt16Saturates)
{
    // Half way between two full-scale samples with opposite ones around them: 40958 before saturation.
    const SHORT src[] = {-32768, 32767, 32767, -32768};
    SHORT out[1];
    ResampleState16 state{0x1000, 0x8000};
    K.ResampleCubicInt16(&K, out, src + 1, 1, &state);
    EXPECT_EQ(out[0], 32767);
}

TEST(Interpolators, FloatStepReadsAheadOfOneSampleOfHistory)
{
    float src[12];
    std::iota(src, src + 12, 100.0f);
    float out[4];
    ResampleStateFloat state{2.0f, 0.0f};
    K.ResampleCubicFloatStep(&K, out, src, 4, &state);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{101, 103, 105, 107}));
    EXPECT_EQ(state.Position, 8.0f);

    // The integer part of a carried position is dropped first.
    state = {0.5f, 3.25f};
    K.ResampleCubicFloatStep(&K, out, src, 2, &state);
    EXPECT_NEAR(out[0], 101.25f, 1e-5);
    EXPECT_NEAR(out[1], 101.75f, 1e-5);
    EXPECT_EQ(state.Position, 1.25f);
}

// Signal-to-noise of an interpolator against the exact sine at the positions it read, 44.1 kHz to
// 48 kHz: the four-point cubic gives about 147, 89, 51.5 and 30.8 dB at 100 Hz, 1, 4 and 8 kHz
// (single precision floors the first near 120 dB).
struct SnrCase {
    double frequency;
    double expected;  // dB; 0 means "at least the floor below"
    double floor;
};
const SnrCase SnrCases[] = {{100, 0, 110}, {1000, 89.0, 0}, {4000, 51.5, 0}, {8000, 30.8, 0}};

double Snr(const std::vector<double>& reference, const std::vector<double>& actual)
{
    double signal = 0, noise = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        signal += reference[i] * reference[i];
        noise += (actual[i] - reference[i]) * (actual[i] - reference[i]);
    }
    return 10.0 * std::log10(signal / noise);
}

void ExpectSnr(const SnrCase& c, double snr, const char* kernel)
{
    if (c.expected != 0) {
        EXPECT_NEAR(snr, c.expected, 1.0) << kernel << " at " << c.frequency << " Hz";
    } else {
        EXPECT_GE(snr, c.floor) << kernel << " at " << c.frequency << " Hz";
    }
}

TEST(Interpolators, CubicSignalToNoiseAt44100To48000)
{
    const ULONG outputs = 4800;
    const LONG step = 60211;  // 44100 / 48000 in 16.16
    for (const SnrCase& c : SnrCases) {
        const double w = 2 * M_PI * c.frequency / 44100.0;
        std::vector<float> input(4500);
        for (size_t j = 0; j < input.size(); ++j) {
            input[j] = static_cast<float>(std::sin(w * (static_cast<double>(j) - 1)));
        }
        std::vector<float> out(outputs);
        ResampleState16 state{step, 0};
        K.ResampleCubicFloat(&K, out.data(), input.data() + 1, outputs, &state);
        std::vector<double> reference(outputs), actual(outputs);
        for (ULONG i = 0; i < outputs; ++i) {
            reference[i] = std::sin(w * (static_cast<double>(i) * step / 65536.0));
            actual[i] = out[i];
        }
        ExpectSnr(c, Snr(reference, actual), "ResampleCubicFloat");

        // The float-step form reads one sample further on.
        ResampleStateFloat fstate{44100.0f / 48000.0f, 0.0f};
        K.ResampleCubicFloatStep(&K, out.data(), input.data() + 1, outputs, &fstate);
        float position = 0.0f;
        for (ULONG i = 0; i < outputs; ++i) {
            reference[i] = std::sin(w * (static_cast<double>(position) + 1.0));
            actual[i] = out[i];
            position = position + 44100.0f / 48000.0f;
        }
        ExpectSnr(c, Snr(reference, actual), "ResampleCubicFloatStep");
    }
}

TEST(Interpolators, CubicInt16IsLimitedBySixteenBitQuantisation)
{
    const double w = 2 * M_PI * 1000 / 44100.0;
    std::vector<SHORT> input(4500);
    for (size_t j = 0; j < input.size(); ++j) {
        input[j] = static_cast<SHORT>(std::lrint(32000 * std::sin(w * (static_cast<double>(j) - 1))));
    }
    std::vector<SHORT> out(4800);
    ResampleState16 state{60211, 0};
    K.ResampleCubicInt16(&K, out.data(), input.data() + 1, 4800, &state);
    std::vector<double> reference(4800), actual(4800);
    for (ULONG i = 0; i < 4800; ++i) {
        reference[i] = 32000 * std::sin(w * (i * 60211.0 / 65536.0));
        actual[i] = out[i];
    }
    EXPECT_GT(Snr(reference, actual), 85.0);
}

// Calls on successive pieces, with the caller rebasing the position in between, give the output
// of one long call.
TEST(Interpolators, BlockSplitInvariance)
{
    std::vector<float> input(3000);
    for (size_t j = 0; j < input.size(); ++j) {
        input[j] = static_cast<float>(std::sin(0.05 * j) + 0.3 * std::cos(0.71 * j));
    }
    const ULONG pieces[] = {1, 16, 7, 128, 3, 200, 45};
    const ULONG total = std::accumulate(std::begin(pieces), std::end(pieces), 0u);

    using Kernel16 = void (*)(KernelTable, float*, const float*, ULONG, ResampleState16*);
    for (Kernel16 kernel : {K.ResampleCubicFloat, K.ResampleLinearFloat}) {
        std::vector<float> whole(total), split(total);
        ResampleState16 state{0xD3A1, 0x4321};
        kernel(&K, whole.data(), input.data() + 1, total, &state);
        state = {0xD3A1, 0x4321};
        const float* src = input.data() + 1;
        ULONG done = 0;
        for (ULONG n : pieces) {
            kernel(&K, split.data() + done, src, n, &state);
            src += state.Position >> 16;
            state.Position &= 0xFFFF;
            done += n;
        }
        EXPECT_EQ(whole, split);
    }

    // The float-step form brings higher rates down (step above 1); below 1 its end-of-call rule
    // moves the position on to the last sample read, so pieces would not join.
    std::vector<float> whole(total), split(total);
    ResampleStateFloat fstate{1.0884354f, 0.0f};
    K.ResampleCubicFloatStep(&K, whole.data(), input.data(), total, &fstate);
    fstate = {1.0884354f, 0.0f};
    const float* src = input.data();
    ULONG done = 0;
    for (ULONG n : pieces) {
        K.ResampleCubicFloatStep(&K, split.data() + done, src, n, &fstate);
        src += TruncateToInt(fstate.Position);
        done += n;
    }
    for (ULONG i = 0; i < total; ++i) {
        ASSERT_NEAR(whole[i], split[i], 1e-3) << i;  // only the float positions round differently
    }
}

// ---------------------------------------------------------------------------------------------
// Half-band interpolators

// Response of a half-band set at output-rate frequency f (cycles per output sample), 1 at DC:
// 0.5 |A(z^2) + z^-1 B(z^2)| with each section (a + z^-2) / (1 + a z^-2).
double HalfBandResponse(const HalfBandSet& set, double f)
{
    const std::complex<double> zeta = std::polar(1.0, -4 * M_PI * f);  // z^-2
    auto path = [&](const HalfBandPath& p) {
        std::complex<double> h = 1.0;
        for (ULONG s = 0; s < p.Sections; ++s) {
            const double a = p.Coefficients[s];
            h *= (a + zeta) / (1.0 + a * zeta);
        }
        return h;
    };
    return 0.5 * std::abs(path(set.A) + std::polar(1.0, -2 * M_PI * f) * path(set.B));
}

TEST(HalfBand, ResponsesFromTheCoefficients)
{
    struct Point {
        const HalfBandSet* set;
        double f;
        double decibels;
        double tolerance;
    };
    const Point points[] = {
        {&HalfBand14, 0.24, 0.0, 0.05},   {&HalfBand14, 0.25, -3.01, 0.05},  {&HalfBand8, 0.26, -21.0, 1.0},
        {&HalfBand8, 0.28, -71.0, 1.0},   {&HalfBand8Fir, 0.26, -30.0, 1.0}, {&HalfBand8Fir, 0.28, -107.0, 1.0},
        {&HalfBand4, 0.23, -0.30, 0.05},  {&HalfBand4, 0.30, -29.0, 1.0},
    };
    for (const Point& p : points) {
        EXPECT_NEAR(Decibels(HalfBandResponse(*p.set, p.f)), p.decibels, p.tolerance) << p.f;
    }
    for (double f = 0.0; f <= 0.24; f += 0.01) {
        EXPECT_NEAR(Decibels(HalfBandResponse(HalfBand14, f)), 0.0, 0.05) << f;
    }
    for (double f = 0.26; f <= 0.5; f += 0.01) {
        EXPECT_LE(Decibels(HalfBandResponse(HalfBand14, f)), -96.0) << f;
    }
}

// Drives a sine of input-rate bin k through an upsampler and measures the output at the wanted
// frequency (bin k) and at its image (bin N - k) over 2N output samples; both gains relative to 1.
struct Measured {
    double wanted;
    double image;
};

template <typename Upsample>
Measured MeasureUpsampler(Upsample upsample, ULONG k)
{
    const ULONG settle = 8192, window = 4096;
    std::vector<float> input(settle + window);
    for (size_t j = 0; j < input.size(); ++j) {
        input[j] = static_cast<float>(std::sin(2 * M_PI * static_cast<double>(k) * j / window));
    }
    std::vector<float> out(2 * input.size());
    upsample(out.data(), input.data(), static_cast<ULONG>(out.size()));
    auto amplitude = [&](ULONG bin) {
        std::complex<double> sum = 0;
        for (ULONG i = 0; i < 2 * window; ++i) {
            sum += static_cast<double>(out[2 * settle + i]) * std::polar(1.0, -2 * M_PI * bin * i / (2.0 * window));
        }
        return 2.0 * std::abs(sum) / (2.0 * window);
    };
    return {amplitude(k), amplitude(window - k)};
}

TEST(HalfBand, UpsamplersMatchTheirCoefficientResponses)
{
    using Kernel = void (*)(KernelTable, float*, const float*, ULONG, RateConverterState*);
    const std::pair<const HalfBandSet*, Kernel> kernels[] = {
        {&HalfBand14, K.UpsampleByTwoA}, {&HalfBand8, K.UpsampleByTwoB}, {&HalfBand4, K.UpsampleByTwoC}};
    // Input bins of 4096: wanted output frequency k / 8192, image (4096 - k) / 8192.
    for (const auto& [set, kernelOfSet] : kernels) {
        const Kernel kernel = kernelOfSet;  // a structured binding is not captured by clang 14
        for (ULONG k : {205u, 819u, 1638u, 1884u, 1966u, 1802u, 1475u}) {
            const Measured m = MeasureUpsampler(
                [&](float* out, const float* in, ULONG n) {
                    RateConverterState state{};
                    kernel(&K, out, in, n, &state);
                },
                k);
            const double f = k / 8192.0;
            EXPECT_NEAR(Decibels(m.wanted / UpsampleGain), Decibels(HalfBandResponse(*set, f)), 0.05) << f;
            EXPECT_NEAR(Decibels(m.image / UpsampleGain), Decibels(HalfBandResponse(*set, 0.5 - f)), 1.0) << 0.5 - f;
        }
    }
    // The converters' half-band stage runs the same paths without gain.
    for (ULONG k : {819u, 1884u, 1802u}) {
        const Measured m = MeasureUpsampler(
            [](float* out, const float* in, ULONG n) {
                float a[14] = {}, b[14] = {};
                for (ULONG j = 0; j < n / 2; ++j) {
                    out[2 * j] = RunHalfBandPath(HalfBand8Fir.A, a, in[j]);
                    out[2 * j + 1] = RunHalfBandPath(HalfBand8Fir.B, b, in[j]);
                }
            },
            k);
        const double f = k / 8192.0;
        EXPECT_NEAR(Decibels(m.wanted), Decibels(HalfBandResponse(HalfBand8Fir, f)), 0.05);
        EXPECT_NEAR(Decibels(m.image), Decibels(HalfBandResponse(HalfBand8Fir, 0.5 - f)), 1.0);
    }
}

TEST(HalfBand, UpsampleByTwoASettlesAtTheUpsampleGainOnDc)
{
    RateConverterState state{};
    ResetRateConverter(state);
    const std::vector<float> ones(4000, 1.0f);
    float out[8];
    for (int period = 0; period < 500; ++period) {
        K.UpsampleByTwoA(&K, out, ones.data(), 8, &state);
        EXPECT_EQ(state.InputFramesUsed, 4);
    }
    // Single-precision sections with coefficients near 1 settle a few ulps off the exact value.
    for (float v : out) {
        EXPECT_NEAR(v, 0.944060862f, 5e-6);
    }
}

TEST(HalfBand, UpsamplersAreBlockSplitInvariant)
{
    std::vector<float> input(600);
    for (size_t j = 0; j < input.size(); ++j) {
        input[j] = static_cast<float>(std::sin(0.3 * j) * std::cos(0.011 * j));
    }
    for (auto kernel : {K.UpsampleByTwoA, K.UpsampleByTwoB, K.UpsampleByTwoC}) {
        std::vector<float> whole(1200), split(1200);
        RateConverterState state{};
        kernel(&K, whole.data(), input.data(), 1200, &state);
        EXPECT_EQ(state.InputFramesUsed, 600);
        RateConverterState pieces{};
        ULONG done = 0;
        for (ULONG n : {2u, 256u, 6u, 128u, 808u}) {
            kernel(&K, split.data() + done, input.data() + done / 2, n, &pieces);
            EXPECT_EQ(pieces.InputFramesUsed, static_cast<LONG>(n / 2));
            done += n;
        }
        EXPECT_EQ(whole, split);
    }
}

// ---------------------------------------------------------------------------------------------
// 44.1 kHz converters

// The converter's output i lies at 2x-stream position i x 147 / M (M = 80 or 160 phases) from a
// reset; with the 2x stream built independently, every output is the FIR row of that position's
// fraction over the eight 2x samples ending at its floor.
template <ULONG Phases>
void ExpectOutputsFollowTheExactWalk(const std::vector<ULONG>& calls)
{
    const double(*fir)[8] = Phases == 80 ? PolyphaseFir80 : PolyphaseFir160;
    auto kernel = Phases == 80 ? K.Resample44100To48000 : K.Resample44100To96000;

    std::vector<float> input(20000);
    for (size_t j = 0; j < input.size(); ++j) {
        input[j] = static_cast<float>(0.7 * std::sin(0.13 * j) + 0.2 * std::sin(1.9 * j));
    }
    std::vector<float> stream(8 + 2 * input.size(), 0.0f);  // eight zero samples of history
    float a[14] = {}, b[14] = {};
    for (size_t j = 0; j < input.size(); ++j) {
        stream[8 + 2 * j] = RunHalfBandPath(HalfBand8Fir.A, a, input[j]);
        stream[8 + 2 * j + 1] = RunHalfBandPath(HalfBand8Fir.B, b, input[j]);
    }

    RateConverterState state;
    ResetRateConverter(state);
    std::vector<float> work(8 + 1 + 2 * 400);
    std::vector<float> out(600);
    ULONG produced = 0, consumed = 0;
    for (ULONG n : calls) {
        const RateConverterRun run{out.data(), input.data() + consumed, work.data(), &state};
        kernel(&K, &run, 1, n);
        ASSERT_TRUE(state.Pending == 0 || state.Pending == 1);
        for (ULONG i = 0; i < n; ++i) {
            const ULONGLONG global = produced + i;
            const ULONGLONG k = global * 147 / Phases;
            const double* row = fir[global * 147 % Phases];
            const float* x = stream.data() + 8 + k - 7;
            double sum = row[1] * x[1] + row[0] * x[0];
            for (int j = 2; j < 8; ++j) {
                sum = sum + row[j] * x[j];
            }
            ASSERT_EQ(out[i], static_cast<float>(sum)) << "output " << global;
        }
        consumed += state.InputFramesUsed;
        produced += n;
    }
    // 147 input samples for every 2 x 80 (or 160) outputs.
    EXPECT_NEAR(consumed, produced * 147.0 / (2 * Phases) , 1.5);
}

TEST(RateConverters, From44100To48000FollowsTheExactWalk)
{
    ExpectOutputsFollowTheExactWalk<80>(std::vector<ULONG>(100, 144));
    ExpectOutputsFollowTheExactWalk<80>({2, 142, 64, 80, 300, 6, 144, 160, 40, 18, 144, 144, 96, 48});
}

TEST(RateConverters, From44100To96000FollowsTheExactWalk)
{
    ExpectOutputsFollowTheExactWalk<160>(std::vector<ULONG>(60, 288));
    ExpectOutputsFollowTheExactWalk<160>({2, 286, 64, 256, 300, 6, 288, 160, 40, 18, 288, 288, 96, 48});
}

TEST(RateConverters, FirstCallFromAResetRecord)
{
    std::vector<float> input(200, 0.0f);
    input[0] = 1.0f;
    std::vector<float> work(8 + 1 + 2 * 200), out(288);

    RateConverterState state;
    ResetRateConverter(state);
    const RateConverterRun run{out.data(), input.data(), work.data(), &state};
    K.Resample44100To48000(&K, &run, 1, 144);
    EXPECT_EQ(state.InputFramesUsed, 132);
    // Phase holds the row of the last output: rows run 0, 67, 54, 41 ... (147 i mod 80).
    EXPECT_EQ(state.Phase, static_cast<LONG>(143 * 147 % 80));
    const float u0 = work[8];
    EXPECT_EQ(out[0], static_cast<float>(PolyphaseFir80[0][7] * u0));
    // Output 1 sits at 1.8375: row 67 over u[-6 .. 1].
    const float u1 = work[9];
    EXPECT_EQ(out[1], static_cast<float>((PolyphaseFir80[67][7] * u1 + PolyphaseFir80[67][6] * u0)));
    EXPECT_NEAR(state.Position, 144 * 1.8375 - 2 * 132, 1e-9);

    ResetRateConverter(state);
    K.Resample44100To96000(&K, &run, 1, 288);
    EXPECT_EQ(state.InputFramesUsed, 132);
    EXPECT_EQ(out[0], static_cast<float>(PolyphaseFir160[0][7] * work[8]));  // reads u[-7 .. 0]
    EXPECT_EQ(state.Pending, 264 - 1 - (287 * 147 / 160));
}

}  // namespace

namespace {

// A 1 kHz sine through a converter in periods, against the best-fitting sine at the output rate:
// the level is the row sum (about -0.56 dB for 80 rows, -0.59 dB for 160) and the residual stays
// 60 dB down. Reading the 2x stream one sample early at odd whole positions would cost 15 dB.
TEST(RateConverters, SineThroughTheConvertersIsClean)
{
    struct Case {
        void (*kernel)(KernelTable, const RateConverterRun*, ULONG, ULONG);
        double outputRate;
        ULONG period;
        double levelDb;
    };
    for (const Case& c : {Case{K.Resample44100To48000, 48000, 144, -0.56}, Case{K.Resample44100To96000, 96000, 288, -0.59}}) {
        std::vector<float> input(60000);
        for (size_t j = 0; j < input.size(); ++j) {
            input[j] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * j / 44100));
        }
        RateConverterState state;
        ResetRateConverter(state);
        std::vector<float> work(8 + 1 + 2 * 200), out, period(c.period);
        size_t used = 0;
        for (int call = 0; call < 300; ++call) {
            const RateConverterRun run{period.data(), input.data() + used, work.data(), &state};
            c.kernel(&K, &run, 1, c.period);
            used += state.InputFramesUsed;
            out.insert(out.end(), period.begin(), period.end());
        }
        const double w = 2 * M_PI * 1000 / c.outputRate;
        double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
        for (size_t i = 2000; i < out.size(); ++i) {
            const double s = std::sin(w * i), co = std::cos(w * i);
            ss += s * s, cc += co * co, sc += s * co, ys += out[i] * s, yc += out[i] * co;
        }
        const double det = ss * cc - sc * sc, a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
        double signal = 0, noise = 0;
        for (size_t i = 2000; i < out.size(); ++i) {
            const double fit = a * std::sin(w * i) + b * std::cos(w * i);
            signal += fit * fit;
            noise += (out[i] - fit) * (out[i] - fit);
        }
        EXPECT_NEAR(Decibels(std::hypot(a, b) / 0.5), c.levelDb, 0.02) << c.outputRate;
        EXPECT_GE(10 * std::log10(signal / noise), 60.0) << c.outputRate;
    }
}

}  // namespace
