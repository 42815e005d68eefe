// The SIMD tables' 2x upsamplers and 44.1 kHz converters. The all-pass cascades are recursive in
// time, so they are worked as a wavefront across their sections; the FIR stage's read positions are
// walked as the portable routine walks them, with the processor's conversions in place of the
// library's rounding calls.
#include "driver/engine/simd_kernels.h"

#if SPX_SIMD_KERNELS

#include <emmintrin.h>

#include <cassert>
#include <cfloat>
#include <cstring>
#include <type_traits>

#include "driver/engine/rate_converter_walk.h"
#include "driver/engine/resampling.h"
#include "driver/engine/rounding.h"

namespace {

// Both all-pass paths of a half-band set with S sections each, over input samples 0 .. m - 1: lane 0
// of a section's vector is path A, lane 1 path B, so one round of packed operations moves both paths
// through a section, and each section's recurrence is a chain of its own. Each lane does the portable
// section's operations in their order; a difference with exponent field 0 becomes +0 in the memory w.
// The memory a x w that the next sample subtracts is kept as the product itself, so that the
// recurrence is a subtraction and a multiplication only: under the tables' flush-to-zero a flushed
// difference gives a product of +0 or -0 where the portable section has +0, and either subtracted
// from the next input, or added to a w of +0, gives the portable result, or a zero the next flush
// makes +0. The memory handed back is the flushed one, so the outputs and the memories are the
// portable ones bit for bit. emit(j, pair) is called once per input sample, in order, with the
// outputs of path A and path B in the two low lanes of pair.
// Section s of both paths and the sections after it, each in named values (not an indexed array), so
// that the memories stay in registers across the samples.
template <ULONG S, ULONG Count>
struct HalfBandSections {
    __m128 C, W, AW, Flush;
    HalfBandSections<S + 1, Count> Rest;

    HalfBandSections(const HalfBandSet& set, const float* memoryA, const float* memoryB)
        : C(_mm_setr_ps(set.A.Coefficients[S], set.B.Coefficients[S], 0.0f, 0.0f)),
          W(_mm_setr_ps(memoryA[2 * S], memoryB[2 * S], 0.0f, 0.0f)),
          AW(_mm_setr_ps(memoryA[2 * S + 1], memoryB[2 * S + 1], 0.0f, 0.0f)),
          Flush(_mm_setzero_ps()),
          Rest(set, memoryA, memoryB)
    {
    }

    inline __m128 Run(__m128 x)
    {
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 difference = _mm_sub_ps(x, AW);
        Flush = _mm_cmplt_ps(_mm_and_ps(difference, magnitude), _mm_set1_ps(FLT_MIN));
        AW = _mm_mul_ps(C, difference);
        const __m128 y = _mm_add_ps(AW, W);
        W = _mm_andnot_ps(Flush, difference);
        return Rest.Run(y);
    }

    void Store(float* memoryA, float* memoryB) const
    {
        alignas(16) float w[4], aw[4];
        _mm_store_ps(w, W);
        _mm_store_ps(aw, _mm_andnot_ps(Flush, AW));
        memoryA[2 * S] = w[0];
        memoryB[2 * S] = w[1];
        memoryA[2 * S + 1] = aw[0];
        memoryB[2 * S + 1] = aw[1];
        Rest.Store(memoryA, memoryB);
    }
};

template <ULONG Count>
struct HalfBandSections<Count, Count> {
    HalfBandSections(const HalfBandSet&, const float*, const float*) {}
    inline __m128 Run(__m128 x) { return x; }
    void Store(float*, float*) const {}
};

template <ULONG S, typename Emit>
inline void RunHalfBandPaths(const HalfBandSet& set, float* memoryA, float* memoryB, const float* src, LONG m, Emit emit)
{
    assert(set.A.Sections == S && set.B.Sections == S);
    HalfBandSections<0, S> sections(set, memoryA, memoryB);
    for (LONG j = 0; j < m; ++j) {
        emit(j, sections.Run(_mm_set1_ps(src[j])));
    }
    sections.Store(memoryA, memoryB);
}

template <ULONG S>
void UpsampleByTwoPacked(const HalfBandSet& set, float* out, const float* src, ULONG n, RateConverterState* state)
{
    if (n == 0) {
        state->InputFramesUsed = 0;
        return;
    }
    const LONG m = TruncateToInt(static_cast<float>(static_cast<LONG>(n) - 1) * 0.5f) + 1;
    state->InputFramesUsed = m;
    const __m128 gain = _mm_set1_ps(UpsampleGain);
    RunHalfBandPaths<S>(set, state->PathA, state->PathB, src, m, [&](LONG j, __m128 pair) {
        _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * j), _mm_mul_ps(pair, gain));
    });
}

// The portable FIR stage's position arithmetic: CeilToInt and the floor of the single-precision
// position, each one conversion instruction under the round-to-nearest mode every table runs in.
inline double SnappedPosition(double position)
{
    const LONG c = _mm_cvtss_si32(_mm_set_ss((static_cast<float>(position) + 0.5f) - RoundingBias));
    if (static_cast<double>(c) - position < 1e-8) {
        return c;
    }
    return position;
}

inline LONG FloorIndex(double position)
{
    const float f = static_cast<float>(position);
    const LONG i = _mm_cvttss_si32(_mm_set_ss(f));
    return static_cast<float>(i) > f ? i - 1 : i;
}

// One output of the FIR stage in the portable order: (r1 x1 + r0 x0) + r2 x2 + ... + r7 x7.
inline float FirOne(const double* row, const float* x)
{
    double sum = row[1] * x[1] + row[0] * x[0];
    for (int j = 2; j < 8; ++j) {
        sum = sum + row[j] * x[j];
    }
    return static_cast<float>(sum);
}

// The rows of two successive outputs side by side: tap j of phase r, then tap j of the next output's
// phase (r + 147) mod Phases, so that a pair of outputs loads each pair of taps at once.
template <ULONG Phases>
struct RowPairs {
    alignas(16) double Taps[Phases][8][2];
};

template <ULONG Phases>
RowPairs<Phases> PairRows(const double (&rows)[Phases][8])
{
    RowPairs<Phases> pairs;
    for (ULONG r = 0; r < Phases; ++r) {
        for (int j = 0; j < 8; ++j) {
            pairs.Taps[r][j][0] = rows[r][j];
            pairs.Taps[r][j][1] = rows[(r + 147u) % Phases][j];
        }
    }
    return pairs;
}

const RowPairs<80> RowPairs80 = PairRows(PolyphaseFir80);
const RowPairs<160> RowPairs160 = PairRows(PolyphaseFir160);

template <ULONG Phases>
inline const RowPairs<Phases>& RowPairsOf()
{
    if constexpr (Phases == 80) {
        return RowPairs80;
    } else {
        return RowPairs160;
    }
}

// Two outputs at once, one per double lane, each summed in the portable order; written out so that
// the products stay in registers.
inline __m128d FirProduct(__m128 pair, const double (&taps)[8][2], int j)
{
    return _mm_mul_pd(_mm_cvtps_pd(pair), _mm_load_pd(taps[j]));
}

inline __m128 FirTwo(const double (&taps)[8][2], const float* x0, const float* x1)
{
    const __m128 a = _mm_loadu_ps(x0), b = _mm_loadu_ps(x1);
    const __m128 c = _mm_loadu_ps(x0 + 4), d = _mm_loadu_ps(x1 + 4);
    const __m128 p01 = _mm_unpacklo_ps(a, b), p23 = _mm_unpackhi_ps(a, b);
    const __m128 p45 = _mm_unpacklo_ps(c, d), p67 = _mm_unpackhi_ps(c, d);
    __m128d sum = _mm_add_pd(FirProduct(_mm_movehl_ps(p01, p01), taps, 1), FirProduct(p01, taps, 0));
    sum = _mm_add_pd(sum, FirProduct(p23, taps, 2));
    sum = _mm_add_pd(sum, FirProduct(_mm_movehl_ps(p23, p23), taps, 3));
    sum = _mm_add_pd(sum, FirProduct(p45, taps, 4));
    sum = _mm_add_pd(sum, FirProduct(_mm_movehl_ps(p45, p45), taps, 5));
    sum = _mm_add_pd(sum, FirProduct(p67, taps, 6));
    sum = _mm_add_pd(sum, FirProduct(_mm_movehl_ps(p67, p67), taps, 7));
    return _mm_cvtpd_ps(sum);
}

// n outputs of the FIR stage; next() gives the row and the window of each output in turn.
template <bool PackedDouble, ULONG Phases, typename Next>
inline void FirOutputs(float* out, ULONG n, Next next)
{
    ULONG i = 0;
    if constexpr (PackedDouble) {
        const RowPairs<Phases>& pairs = RowPairsOf<Phases>();
        for (; i + 2 <= n; i += 2) {
            const rate_converter_walk::FirTap t0 = next(i);
            const rate_converter_walk::FirTap t1 = next(i + 1);
            assert(t1.Phase == (t0.Phase + 147u) % Phases);
            _mm_storel_pi(reinterpret_cast<__m64*>(out + i), FirTwo(pairs.Taps[t0.Phase], t0.Window, t1.Window));
        }
    }
    for (; i < n; ++i) {
        const rate_converter_walk::FirTap t = next(i);
        out[i] = FirOne(t.Row, t.Window);
    }
}

// The 44.1 kHz converters' stages: both all-pass paths in one vector, and the FIR outputs one or (packed
// double) two at a time.
template <bool PackedDouble, ULONG Phases>
struct SimdStage {
    static void HalfBand(float* u, const float* src, LONG m, RateConverterState* state)
    {
        RunHalfBandPaths<4>(HalfBand8Fir, state->PathA, state->PathB, src, m, [&](LONG j, __m128 pair) {
            _mm_storel_pi(reinterpret_cast<__m64*>(u + 2 * j), pair);
        });
    }
    static double Snap(double position) { return SnappedPosition(position); }
    static LONG Floor(double position) { return FloorIndex(position); }
    template <typename Next>
    static void Outputs(float* out, ULONG n, Next next)
    {
        FirOutputs<PackedDouble, Phases>(out, n, next);
    }
};

template <bool PackedDouble>
void Convert44100To48000(float* out, const float* src, ULONG n, float* work, RateConverterState* state)
{
    SimdStage<PackedDouble, 80> stage;
    rate_converter_walk::Convert44100To48000(stage, out, src, n, work, state);
}

template <bool PackedDouble>
void Convert44100To96000(float* out, const float* src, ULONG n, float* work, RateConverterState* state)
{
    SimdStage<PackedDouble, 160> stage;
    rate_converter_walk::Convert44100To96000(stage, out, src, n, work, state);
}

}  // namespace

namespace simd {

void UpsampleByTwoA(KernelTable, float* out, const float* src, ULONG n, RateConverterState* state)
{
    UpsampleByTwoPacked<7>(HalfBand14, out, src, n, state);
}

void UpsampleByTwoB(KernelTable, float* out, const float* src, ULONG n, RateConverterState* state)
{
    UpsampleByTwoPacked<4>(HalfBand8, out, src, n, state);
}

void UpsampleByTwoC(KernelTable, float* out, const float* src, ULONG n, RateConverterState* state)
{
    UpsampleByTwoPacked<2>(HalfBand4, out, src, n, state);
}

void Resample44100To48000(KernelTable, float* out, const float* src, ULONG n, float* work, RateConverterState* state)
{
    Convert44100To48000<false>(out, src, n, work, state);
}

void Resample44100To96000(KernelTable, float* out, const float* src, ULONG n, float* work, RateConverterState* state)
{
    Convert44100To96000<false>(out, src, n, work, state);
}

}  // namespace simd

namespace simd2 {

void Resample44100To48000(KernelTable, float* out, const float* src, ULONG n, float* work, RateConverterState* state)
{
    Convert44100To48000<true>(out, src, n, work, state);
}

void Resample44100To96000(KernelTable, float* out, const float* src, ULONG n, float* work, RateConverterState* state)
{
    Convert44100To96000<true>(out, src, n, work, state);
}

}  // namespace simd2

#endif
