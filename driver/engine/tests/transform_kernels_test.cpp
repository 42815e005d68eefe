// The real transforms of every table against FFTW's half-complex transforms, and the spectral measures
// against double-precision formulas.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "driver/engine/portable_kernels.h"
#include "driver/engine/simd_kernels.h"
#include "driver/engine/transform_kernels.h"

namespace {

// One row per kernel table, used as the parameter of both parameterized suites. Conjugate lets one
// FFTW reference serve both sign conventions: the tests negate the reference's imaginary half
// instead of keeping a second one.
struct TransformTable {
    const char* Name;
    const SignalKernelTable* Table;
    bool Conjugate;  // its forward spectrum is the conjugate of the portable one
};
// gtest finds this by argument-dependent lookup and prints the name in failure messages in place
// of the struct's raw bytes.
void PrintTo(const TransformTable& t, std::ostream* os) { *os << t.Name; }

// The order matters: TheOtherConventionsInverseReversesTheBlock picks rows 0 and 2 by index, so a
// new row belongs at the end.
const TransformTable TransformTables[] = {
    {"Portable", &PortableKernels, false},
#if SPX_SIMD_KERNELS
    {"Simd", &SimdKernels, true},
    {"Simd2", &SimdKernels2, true},
#endif
};

// 16-byte aligned floats, room for 2N.
struct AlignedBlock {
    // n counts floats, not transform points: callers pass 2N. The trailing () zeroes the block, so
    // the half beyond the N input samples starts as zeros.
    explicit AlignedBlock(size_t n) : Data(new (std::align_val_t{16}) float[n]()), TransformSize(n) {}
    // Memory from the aligned new[] has to go back through the operator delete[] that takes the
    // same alignment. Floats have no destructor, so calling the operator directly is enough.
    ~AlignedBlock() { operator delete[](Data, std::align_val_t{16}); }
    // The block owns its memory; a copy would free the same pointer twice.
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;
    float& operator[](size_t i) { return Data[i]; }
    float* Data;
    size_t TransformSize;
};

// The generator is seeded explicitly, so the same n and seed give the same block on each call and
// a failure can be reproduced.
std::vector<float> UnitNoise(ULONG n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) {
        x = d(rng);
    }
    return v;
}

// FFTW's single-precision half-complex transform (R2HC forward, HC2R unscaled backward).
std::vector<float> Fftw(const std::vector<float>& in, fftw_r2r_kind kind)
{
    // In the half-complex layout, element k holds Re X[k] for k = 0..n/2 and element n - k holds
    // Im X[k] for k = 1..n/2 - 1. With n = 1024, Im X[1] is the last element, 1023.
    const int n = static_cast<int>(in.size());
    float* buffer = fftwf_alloc_real(static_cast<size_t>(n));
    // The plan is made before the samples are copied in, because FFTW planners other than
    // FFTW_ESTIMATE overwrite the arrays they plan on.
    fftwf_plan plan = fftwf_plan_r2r_1d(n, buffer, buffer, kind, FFTW_ESTIMATE);
    std::copy(in.begin(), in.end(), buffer);
    fftwf_execute(plan);
    std::vector<float> out(buffer, buffer + n);
    fftwf_destroy_plan(plan);
    fftwf_free(buffer);
    return out;
}

// Relative L2 error and the largest absolute difference.
struct SampleDifference {
    double RelativeL2;
    double MaxAbs;
};
// The length comes from want, so got must be at least as long. want must hold some energy: an
// all-zero reference makes the ratio NaN or infinite, which fails the callers' EXPECT_LE.
SampleDifference CompareSamples(const std::vector<float>& got, const std::vector<float>& want)
{
    double err = 0.0, ref = 0.0, maxAbs = 0.0;
    for (size_t i = 0; i < want.size(); ++i) {
        const double d = static_cast<double>(got[i]) - want[i];
        err += d * d;
        ref += static_cast<double>(want[i]) * want[i];
        // std::max keeps maxAbs when d is NaN, so a NaN sample does not show up here; it reaches
        // the caller through err and RelativeL2.
        maxAbs = std::max(maxAbs, std::fabs(d));
    }
    return {std::sqrt(err / ref), maxAbs};
}

// The packed spectrum with its imaginary half negated.
std::vector<float> Conjugated(std::vector<float> packed)
{
    // Elements 0 to n/2 are real parts and stay as they are. For 1024 elements the loop negates
    // 513 to 1023. The vector is taken by value, so the caller's spectrum is unchanged.
    for (size_t i = packed.size() / 2 + 1; i < packed.size(); ++i) {
        packed[i] = -packed[i];
    }
    return packed;
}

using TransformFn = void (*)(KernelTable, float*, float*);
// Pairs a length with the table slots that handle it. The slots are pointers to members, so one
// loop over the sizes works with whichever table the test was given.
struct TransformSize {
    ULONG N;
    TransformFn SignalKernelTable::*Forward;
    TransformFn SignalKernelTable::*Inverse;
};
const TransformSize TransformSizes[] = {{1024, &SignalKernelTable::ForwardTransform1024, &SignalKernelTable::InverseTransform1024},
                      {2048, &SignalKernelTable::ForwardTransform2048, &SignalKernelTable::InverseTransform2048}};

// Calls one slot on aligned copies of the input. The table is also passed as the first argument,
// since a transform reaches its helper kernels through it.
std::vector<float> RunTransform(const TransformTable& t, TransformFn SignalKernelTable::*slot, const std::vector<float>& in)
{
    const ULONG n = static_cast<ULONG>(in.size());
    // Both blocks need 2n floats: the portable forward transform widens the n reals to n complex
    // values inside data and writes n complex bins to scratch.
    AlignedBlock data(2 * n), scratch(2 * n);
    std::copy(in.begin(), in.end(), data.Data);
    (t.Table->*slot)(t.Table, data.Data, scratch.Data);
    // Forward or inverse, the result is the first n floats of data; what lies behind them is
    // working space.
    return std::vector<float>(data.Data, data.Data + n);
}

class Transforms : public testing::TestWithParam<TransformTable> {};

TEST_P(Transforms, ForwardIsFftwsHalfComplexTransformInItsConvention)
{
    const TransformTable& t = GetParam();
    for (const TransformSize& size : TransformSizes) {
        SCOPED_TRACE("N = " + std::to_string(size.N));
        for (unsigned seed = 1; seed <= 4; ++seed) {
            // N is part of the seed, so the two lengths get different noise: seed 1 becomes 8943
            // for 1024 points and 9967 for 2048.
            const std::vector<float> x = UnitNoise(size.N, seed * 7919 + size.N);
            const std::vector<float> want = Fftw(x, FFTW_R2HC);
            const SampleDifference d = CompareSamples(RunTransform(t, size.Forward, x), t.Conjugate ? Conjugated(want) : want);
            EXPECT_LE(d.RelativeL2, 1e-5);
            // The absolute bound is tight for this input: the parts of a bin of unit noise have a
            // spread of sqrt(N/2), about 23 for 1024 points and 32 for 2048.
            EXPECT_LE(d.MaxAbs, 2e-4);
        }
    }
}

TEST_P(Transforms, InverseIsFftwsHalfComplexInverseOverN)
{
    const TransformTable& t = GetParam();
    for (const TransformSize& size : TransformSizes) {
        SCOPED_TRACE("N = " + std::to_string(size.N));
        // A spectrum in the table's own convention, whose FFTW inverse (of the portable convention) is known.
        const std::vector<float> spectrum = Fftw(UnitNoise(size.N, 31 + size.N), FFTW_R2HC);
        // HC2R leaves out the 1/N factor, so its output is N times the signal. The kernels'
        // inverse includes the factor, hence the division before comparing.
        std::vector<float> want = Fftw(spectrum, FFTW_HC2R);
        for (float& v : want) {
            v /= static_cast<float>(size.N);
        }
        const std::vector<float> got = RunTransform(t, size.Inverse, t.Conjugate ? Conjugated(spectrum) : spectrum);
        const SampleDifference d = CompareSamples(got, want);
        EXPECT_LE(d.RelativeL2, 1e-5);
        EXPECT_LE(d.MaxAbs, 2e-4);
    }
}

// Needs neither FFTW nor the Conjugate flag: whichever sign the forward transform uses, the same
// table's inverse undoes it. This also pins the total scale of the pair to 1.
TEST_P(Transforms, ARoundTripReturnsTheSamples)
{
    const TransformTable& t = GetParam();
    for (const TransformSize& size : TransformSizes) {
        SCOPED_TRACE("N = " + std::to_string(size.N));
        const std::vector<float> x = UnitNoise(size.N, 5 + size.N);
        const SampleDifference d = CompareSamples(RunTransform(t, size.Inverse, RunTransform(t, size.Forward, x)), x);
        EXPECT_LE(d.RelativeL2, 2e-6);
    }
}

TEST_P(Transforms, ImpulsesGiveTheirKnownSpectra)
{
    const TransformTable& t = GetParam();
    for (const TransformSize& size : TransformSizes) {
        SCOPED_TRACE("N = " + std::to_string(size.N));
        const ULONG n = size.N;
        std::vector<float> impulse(n, 0.0f);
        impulse[0] = 1.0f;
        // An impulse at sample 0 has X[k] = 1 for each bin, so the packed form is ones in elements
        // 0 to n/2 and zeros in the imaginary half.
        const std::vector<float> flat = RunTransform(t, size.Forward, impulse);
        for (ULONG i = 0; i < n; ++i) {
            ASSERT_NEAR(flat[i], i <= n / 2 ? 1.0f : 0.0f, 1e-6) << "element " << i;
        }
        impulse[0] = 0.0f;
        impulse[1] = 1.0f;
        const std::vector<float> turning = RunTransform(t, size.Forward, impulse);
        // An impulse at sample 1 gives X[k] = cos(2 pi k/n) - i sin(2 pi k/n), with the sine's
        // sign turned for conjugate tables. For n = 1024 and k = 256, element 768 is -1 in the
        // portable convention and +1 in the other.
        const double sign = t.Conjugate ? 1.0 : -1.0;
        for (ULONG k = 0; k <= n / 2; ++k) {
            ASSERT_NEAR(turning[k], std::cos(2.0 * M_PI * k / n), 2e-6) << "Re X[" << k << "]";
        }
        // Bins 0 and n/2 have no imaginary element in the packed form, so k stays strictly between
        // them.
        for (ULONG k = 1; k < n / 2; ++k) {
            ASSERT_NEAR(turning[n - k], sign * std::sin(2.0 * M_PI * k / n), 2e-6) << "Im X[" << k << "]";
        }
    }
}

// The table name becomes the test's suffix, as in
// Tables/Transforms.ARoundTripReturnsTheSamples/Simd. gtest accepts only unique names made of
// letters, digits and underscores here.
INSTANTIATE_TEST_SUITE_P(Tables, Transforms, testing::ValuesIn(TransformTables),
                         [](const testing::TestParamInfo<TransformTable>& info) { return std::string(info.param.Name); });

#if SPX_SIMD_KERNELS
// A spectrum of one convention inverted by the other comes back reversed in time.
TEST(Transforms, TheOtherConventionsInverseReversesTheBlock)
{
    const TransformTable& portable = TransformTables[0];
    const TransformTable& simd = TransformTables[2];
    for (const TransformSize& size : TransformSizes) {
        SCOPED_TRACE("N = " + std::to_string(size.N));
        const ULONG n = size.N;
        const std::vector<float> x = UnitNoise(n, 77 + n);
        std::vector<float> reversed(n);
        for (ULONG i = 0; i < n; ++i) {
            // Time reversal is circular: sample 0 stays in place and, for n = 1024, sample 1 moves
            // to 1023. The modulo maps i = 0 to 0 instead of n. Conjugating the spectrum of a real
            // block has exactly this effect.
            reversed[(n - i) % n] = x[i];
        }
        EXPECT_LE(CompareSamples(RunTransform(simd, size.Inverse, RunTransform(portable, size.Forward, x)), reversed).RelativeL2, 2e-6);
        EXPECT_LE(CompareSamples(RunTransform(portable, size.Inverse, RunTransform(simd, size.Forward, x)), reversed).RelativeL2, 2e-6);
    }
}
#endif

// ---- the tables ----

TEST(TransformTables, EntriesAreTheRoundedCosinesAndSines)
{
    // A few entries may round to the far neighbour of a value lying almost halfway: within one step.
    auto expectNear = [](float got, double want, const char* what, size_t i) {
        // Cosines and sines do not exceed 1, so the bound is in effect 2^-24, the float spacing
        // just below 1. ASSERT_LE leaves only the lambda, so the loops go on to the remaining
        // entries after a failure.
        ASSERT_LE(std::fabs(got - want), std::ldexp(1.0, -24) * std::max(1.0, std::fabs(want)) + 1e-12)
            << what << " entry " << i;
    };
    // Each root is a (cos, sin) pair at 2t and 2t + 1. The pairs cover half a turn, so t stops at
    // 512 for 1024 points.
    for (ULONG t = 0; t < 1024 / 2; ++t) {
        expectNear(UnitRoots1024[2 * t], std::cos(2 * M_PI * t / 1024), "UnitRoots1024 cos", t);
        expectNear(UnitRoots1024[2 * t + 1], std::sin(2 * M_PI * t / 1024), "UnitRoots1024 sin", t);
    }
    for (ULONG t = 0; t < 2048 / 2; ++t) {
        expectNear(UnitRoots2048[2 * t], std::cos(2 * M_PI * t / 2048), "UnitRoots2048 cos", t);
    }
    // The quarter turn's cosine is +0.
    EXPECT_EQ(std::bit_cast<ULONG>(UnitRoots1024[2 * 256]), 0u);
    // 1024 points: spans 1024, 256, 64, 16, six floats per k < L/4.
    size_t at = 0;
    for (ULONG span : {1024u, 256u, 64u, 16u}) {
        for (ULONG k = 0; k < span / 4; ++k) {
            // m is the innermost index: the six floats for one k are the cosine and sine of k, 2k
            // and 3k steps of 1/span turn.
            for (ULONG m = 1; m <= 3; ++m, at += 2) {
                expectNear(Radix4Twiddles1024[at], std::cos(2 * M_PI * m * k / span), "Radix4Twiddles1024", at);
                expectNear(Radix4Twiddles1024[at + 1], std::sin(2 * M_PI * m * k / span), "Radix4Twiddles1024", at + 1);
            }
        }
    }
    // The spans contribute 256 + 64 + 16 + 4 = 340 values of k, times six floats: 2040.
    EXPECT_EQ(at, Radix4Twiddles1024.size());
    // For 2048 points the spans are 2048, 512, 128, 32 and 8: 512 + 128 + 32 + 8 + 2 = 682 values
    // of k, times six floats.
    EXPECT_EQ(Radix4Twiddles2048.size(), 4092u);
    // Six-bit reversals of 0 to 5; for example 5 = 000101 becomes 101000 = 40.
    const LONG start[] = {0, 32, 16, 48, 8, 40};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(BitReversal64[static_cast<size_t>(i)], start[i]);
    }
}

// ---- packing ----

TEST(SpectrumPacking, PackThenUnpackKeepsTheSpectrumWithRealEnds)
{
    const SignalKernelTable& k = PortableKernels;
    constexpr ULONG N = 1024;
    const std::vector<float> x = UnitNoise(N, 3);
    AlignedBlock data(2 * N), scratch(2 * N), packed(2 * N), unpacked(2 * N);
    std::copy(x.begin(), x.end(), data.Data);
    // Packing reads scratch and writes data, so after the call scratch still holds all N complex
    // bins to compare with.
    k.ForwardTransform1024(&k, data.Data, scratch.Data);  // scratch: the complex spectrum
    k.PackRealSpectrum(&k, packed.Data, scratch.Data, N);
    k.UnpackRealSpectrum(&k, unpacked.Data, packed.Data, N);
    for (ULONG i = 1; i < N; ++i) {
        if (i == N / 2) {
            continue;
        }
        // Near, not equal: unpacking rebuilds both halves from the lower half's real parts and the
        // upper half's imaginary parts. The values mirrored from the other half match only up to
        // the transform's rounding.
        ASSERT_NEAR(unpacked[2 * i], scratch[2 * i], 1e-4) << "Re of bin " << i;
        ASSERT_NEAR(unpacked[2 * i + 1], scratch[2 * i + 1], 1e-4) << "Im of bin " << i;
    }
    // Elements 1 and N + 1 are the imaginary parts of bins 0 and N/2. The packed form has no place
    // for them, so unpacking writes exact zeros.
    EXPECT_EQ(unpacked[1], 0.0f);
    EXPECT_EQ(unpacked[N + 1], 0.0f);
    EXPECT_EQ(unpacked[0], scratch[0]);
    EXPECT_EQ(unpacked[N], scratch[N]);
    // The packed imaginary parts are those of the upper half, negated.
    for (ULONG j = 1; j < N / 2; ++j) {
        // With N = 1024 and j = 1, packed[513] is -Im X[513], which by symmetry stands for Im
        // X[511]. The value is only moved and negated, so equality is exact.
        ASSERT_EQ(packed[N / 2 + j], -scratch[2 * (N / 2 + j) + 1]);
    }
}

TEST(SpectrumPacking, RealToComplexAndBack)
{
    const SignalKernelTable& k = PortableKernels;
    // Eight reals in a buffer of sixteen floats: the expansion runs in place and needs twice the
    // room.
    float buffer[16] = {1, 2, 3, 4, 5, 6, 7, 8};
    k.RealToComplex(&k, buffer, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(buffer[2 * i], i + 1.0f);
        EXPECT_EQ(buffer[2 * i + 1], 0.0f);
    }
    float real[8];
    k.ComplexRealPart(&k, real, buffer, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(real[i], i + 1.0f);
    }
}

// ---- spectral measures ----

constexpr ULONG SpectrumN = 1024;

struct PackedPair {
    std::vector<float> X, Y;
};

// Two packed spectra of related noise, of the level the upmix sees.
PackedPair RelatedSpectra(unsigned seed)
{
    std::vector<float> a = UnitNoise(SpectrumN, seed), b = UnitNoise(SpectrumN, seed + 1);
    for (ULONG i = 0; i < SpectrumN; ++i) {
        // The mix has power 0.36 + 0.16 = 0.52 and a correlation of 0.6 / sqrt(0.52), about 0.83,
        // with a, so the pair is neither identical nor independent.
        b[i] = 0.6f * a[i] + 0.4f * b[i];
    }
    return {Fftw(a, FFTW_R2HC), Fftw(b, FFTW_R2HC)};
}

// The measures work on packed spectra handed to them, so each table is held to the same formulas
// and the Conjugate flag plays no part.
class SpectralMeasures : public testing::TestWithParam<TransformTable> {};

TEST_P(SpectralMeasures, CrossSpectrumIsTheProductsPartsAndTheSimilarity)
{
    const SignalKernelTable& k = *GetParam().Table;
    const PackedPair s = RelatedSpectra(11);
    // The 9s mark elements the kernel leaves alone; the checks on the upper half below look for
    // them.
    std::vector<float> px(SpectrumN, 9.0f), py(SpectrumN, 9.0f), cr(SpectrumN, 9.0f), ci(SpectrumN, 9.0f),
        sim(SpectrumN, 9.0f);
    k.CrossSpectrum(&k, px.data(), py.data(), cr.data(), ci.data(), sim.data(), s.X.data(), s.Y.data(), 1e-6f, SpectrumN);
    EXPECT_EQ(px[0], 0.0f);
    EXPECT_EQ(py[0], 0.0f);
    EXPECT_EQ(cr[0], 0.0f);
    EXPECT_EQ(ci[0], 0.0f);
    EXPECT_EQ(sim[0], 1.0f);
    for (ULONG b = 1; b < SpectrumN / 2; ++b) {
        const double xr = s.X[b], xi = s.X[SpectrumN - b], yr = s.Y[b], yi = s.Y[SpectrumN - b];
        const double wantPx = xr * xr + xi * xi, wantPy = yr * yr + yi * yi;
        // This is the plain product X * Y, without conjugating either factor. Its magnitude is
        // |X||Y|, so the similarity is 2|X||Y| / (|X|^2 + |Y|^2): it compares levels, not phases,
        // and cannot exceed 1 beyond rounding. |X| = 1 and |Y| = 2 give 4/5 = 0.8.
        const double wantCr = xr * yr - xi * yi, wantCi = xr * yi + xi * yr;
        // The two terms of a cross part can nearly cancel, so the tolerance is relative to |X||Y|
        // and not to the part itself.
        const double scale = std::sqrt(wantPx * wantPy);
        ASSERT_NEAR(px[b], wantPx, 1e-5 * wantPx) << "bin " << b;
        ASSERT_NEAR(py[b], wantPy, 1e-5 * wantPy) << "bin " << b;
        ASSERT_NEAR(cr[b], wantCr, 1e-5 * scale) << "bin " << b;
        ASSERT_NEAR(ci[b], wantCi, 1e-5 * scale) << "bin " << b;
        const double wantSim = 2.0 * std::hypot(wantCr, wantCi) / (wantPx + wantPy);
        ASSERT_NEAR(sim[b], wantSim, 1e-5) << "bin " << b;
        ASSERT_LE(sim[b], 1.0f + 1e-6f);
    }
    // The upper half is not written.
    EXPECT_EQ(px[SpectrumN / 2], 9.0f);
    EXPECT_EQ(sim[SpectrumN - 1], 9.0f);

    // Y = X: similarity 1; Y = 0 over a live X: 0.
    k.CrossSpectrum(&k, px.data(), py.data(), cr.data(), ci.data(), sim.data(), s.X.data(), s.X.data(), 1e-6f, SpectrumN);
    for (ULONG b = 1; b < SpectrumN / 2; ++b) {
        ASSERT_NEAR(sim[b], 1.0f, 1e-6) << "bin " << b;
    }
    const std::vector<float> silence(SpectrumN, 0.0f);
    k.CrossSpectrum(&k, px.data(), py.data(), cr.data(), ci.data(), sim.data(), s.X.data(), silence.data(), 1e-6f,
                    SpectrumN);
    for (ULONG b = 1; b < SpectrumN / 2; ++b) {
        // With Y silent the summed power is px alone. A bin under the threshold would report 1
        // instead of 0, so such bins are left out.
        if (px[b] >= 1e-6f) {
            ASSERT_EQ(sim[b], 0.0f) << "bin " << b;
        }
    }
    // Both silent: below the threshold, so 1.
    k.CrossSpectrum(&k, px.data(), py.data(), cr.data(), ci.data(), sim.data(), silence.data(), silence.data(), 1e-6f,
                    SpectrumN);
    EXPECT_EQ(sim[5], 1.0f);
}

TEST_P(SpectralMeasures, WeightingScalesFromTheFirstBinAndKeepsDc)
{
    const SignalKernelTable& k = *GetParam().Table;
    const PackedPair s = RelatedSpectra(21);
    alignas(16) float weights[SpectrumN / 2];
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> unit(0.0f, 2.0f);
    for (float& w : weights) {
        w = unit(rng);
    }
    alignas(16) float src[SpectrumN], dst[SpectrumN];
    std::copy(s.X.begin(), s.X.end(), src);
    const ULONG first = 4;
    // With these values a weight of 0 gives a gain of 0.04 * 2.0417, about 0.082, and a weight of
    // 2 gives about 4.0. The low and nyquist gains apply as they are, without scale or weight.
    const float blend = 0.96f, scale = 2.0417399f, low = 0.4125f, nyquist = 0.001f;
    k.SpectralWeighting(&k, dst, src, weights, first, blend, nyquist, scale, low, SpectrumN);
    EXPECT_EQ(dst[0], src[0]);
    EXPECT_EQ(dst[SpectrumN / 2], nyquist * src[SpectrumN / 2]);
    for (ULONG b = 1; b < SpectrumN / 2; ++b) {
        const double g = b < first ? low : blend * scale * weights[b] + (1.0 - blend) * scale;
        ASSERT_NEAR(dst[b], g * src[b], 1e-5 * std::fabs(g * src[b]) + 1e-6) << "bin " << b;
        ASSERT_NEAR(dst[SpectrumN - b], g * src[SpectrumN - b], 1e-5 * std::fabs(g * src[SpectrumN - b]) + 1e-6)
            << "bin " << b;
    }
    // A first bin of 0 weights every bin but DC and writes nothing past the spectrum.
    alignas(16) float wide[SpectrumN + 4];
    // Guard value right behind the spectrum: treating bin 0 like the others would store its
    // imaginary part at N - 0 and overwrite it.
    wide[SpectrumN] = 7.0f;
    k.SpectralWeighting(&k, wide, src, weights, 0, blend, nyquist, scale, low, SpectrumN);
    EXPECT_EQ(wide[SpectrumN], 7.0f);
    EXPECT_EQ(wide[0], src[0]);
    EXPECT_NEAR(wide[1], (blend * scale * weights[1] + (1.0f - blend) * scale) * src[1], 1e-5);
    // Blend 0: every bin from the first one up scaled by `scale` alone.
    k.SpectralWeighting(&k, dst, src, weights, first, 0.0f, 1.0f, 3.0f, 1.0f, SpectrumN);
    for (ULONG b = first; b < SpectrumN / 2; ++b) {
        // Equality is exact because the gain reduces to 0 * weight + 3 with finite weights.
        ASSERT_EQ(dst[b], 3.0f * src[b]) << "bin " << b;
    }
    EXPECT_EQ(dst[SpectrumN / 2], src[SpectrumN / 2]);
}

TEST_P(SpectralMeasures, IncoherenceAveragesAndMeasures)
{
    const SignalKernelTable& k = *GetParam().Table;
    const PackedPair s = RelatedSpectra(31);
    alignas(16) float px[SpectrumN], py[SpectrumN], cr[SpectrumN], ci[SpectrumN], sim[SpectrumN];
    k.CrossSpectrum(&k, px, py, cr, ci, sim, s.X.data(), s.Y.data(), 1e-6f, SpectrumN);
    alignas(16) float ax[SpectrumN / 2], ay[SpectrumN / 2], ar[SpectrumN / 2], ai[SpectrumN / 2], out[SpectrumN / 2];
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (ULONG b = 0; b < SpectrumN / 2; ++b) {
        ax[b] = 4.0f * unit(rng);
        ay[b] = 4.0f * unit(rng);
        ar[b] = unit(rng) - 0.5f;
        ai[b] = unit(rng) - 0.5f;
    }
    ax[7] = 0.0f;  // averages to less than the threshold with a silent frame below
    px[7] = 0.0f;
    // alpha is the share of the old average, so the new frame counts for about 0.375. A new power
    // of 1000 over an old average of 4 gives about 374.6 + 2.5 = 377.1.
    const float alpha = 0.625427f, threshold = 0.0016070808f;
    // Computed before the call, since the kernel overwrites the four averages in place.
    float wantAx[SpectrumN / 2], wantAy[SpectrumN / 2], wantAr[SpectrumN / 2], wantAi[SpectrumN / 2];
    for (ULONG b = 0; b < SpectrumN / 2; ++b) {
        wantAx[b] = (1.0f - alpha) * px[b] + alpha * ax[b];
        wantAy[b] = (1.0f - alpha) * py[b] + alpha * ay[b];
        wantAr[b] = (1.0f - alpha) * cr[b] + alpha * ar[b];
        wantAi[b] = (1.0f - alpha) * ci[b] + alpha * ai[b];
    }
    k.SpectralIncoherence(&k, out, ax, ay, ar, ai, px, py, cr, ci, alpha, threshold, SpectrumN);
    for (ULONG b = 0; b < SpectrumN / 2; ++b) {
        ASSERT_NEAR(ax[b], wantAx[b], 1e-6 * (1 + std::fabs(wantAx[b]))) << "bin " << b;
        ASSERT_NEAR(ay[b], wantAy[b], 1e-6 * (1 + std::fabs(wantAy[b]))) << "bin " << b;
        ASSERT_NEAR(ar[b], wantAr[b], 1e-6 * (1 + std::fabs(wantAr[b]))) << "bin " << b;
        ASSERT_NEAR(ai[b], wantAi[b], 1e-6 * (1 + std::fabs(wantAi[b]))) << "bin " << b;
        // Either power under the threshold is enough to force 0, so a bin with only one live
        // channel counts as coherent.
        if (threshold > wantAx[b] || threshold > wantAy[b]) {
            ASSERT_EQ(out[b], 0.0f) << "bin " << b;
        } else {
            const double want = 1.0 - std::hypot(static_cast<double>(wantAr[b]), wantAi[b]) /
                                           std::sqrt(static_cast<double>(wantAx[b]) * wantAy[b]);
            ASSERT_NEAR(out[b], want, 1e-5) << "bin " << b;
        }
    }
    EXPECT_EQ(out[7], 0.0f);
    // alpha 0 and Y = X: coherent everywhere above the threshold.
    k.CrossSpectrum(&k, px, py, cr, ci, sim, s.X.data(), s.X.data(), 1e-6f, SpectrumN);
    // With alpha 0 the old averages drop out and a single frame remains. There the cross magnitude
    // equals the root of the power product, so the ratio is 1 and the result 0. Bin 0 has zero
    // power and gets its 0 from the threshold.
    k.SpectralIncoherence(&k, out, ax, ay, ar, ai, px, py, cr, ci, 0.0f, threshold, SpectrumN);
    for (ULONG b = 0; b < SpectrumN / 2; ++b) {
        ASSERT_NEAR(out[b], 0.0f, 1e-6) << "bin " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, SpectralMeasures, testing::ValuesIn(TransformTables),
                         [](const testing::TestParamInfo<TransformTable>& info) { return std::string(info.param.Name); });

}  // namespace
