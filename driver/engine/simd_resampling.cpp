// The SIMD tables' 2x upsamplers and 44.1 kHz converters. The all-pass cascades are recursive in
// time, so they are worked as a wavefront across their sections; the FIR stage's read positions are
// walked as the portable routine walks them, with the processor's conversions in place of the
// library's rounding calls.
#include "driver/engine/simd_kernels.h"

#if SPX_SIMD_KERNELS

#include <emmintrin.h>
#include <immintrin.h>

#include <cassert>
#include <cstring>
#include <type_traits>

#include "driver/engine/rate_converter_walk.h"
#include "driver/engine/resampling.h"
#include "driver/engine/rounding.h"

namespace {

// Both all-pass paths of a half-band set with S sections each, for two channels, over input samples
// 0 .. m - 1: each of a section's four lanes carries one path of one channel (which one the lanes'
// record says), so one round of packed operations moves all four through a section, and each
// section's recurrence is a chain of its own. One channel runs as a pair of itself: its second
// channel's lanes repeat the first's and store the same memories again. Each lane does the portable
// section's operations in their order, without its flush of a difference with exponent field 0 to
// +0: under the tables' flush-to-zero no difference, product or sum is denormal, so the flush only
// ever turns a -0 into +0, and the sign of a zero operand changes no sum, difference or product that
// is not itself zero. Every value in the lanes is therefore the portable one, up to the sign of
// zeros; the portable path never gives -0 (its sums have a w of +0 or a non-zero w), so adding +0 to
// a path's output (which makes -0 into +0 and leaves every other value alone) gives the portable
// output bit for bit. The memories handed back are flushed the same way: w plus +0, and a x w as +0
// beside a w of +0 (the portable a x w is a times the flushed w). emit(j, lanes) is called once per
// input sample, in order, with the four paths' outputs in their lanes.

// Which path of which channel each lane carries: A and B of the first channel, then of the second
// (the 2x samples of each channel side by side), or path A of both channels, then path B (each 2x
// sample of both channels side by side).
enum class LaneOrder { ByChannel, ByPath };

// Each lane's coefficients and memories.
struct HalfBandLanes {
    const float* Coefficients[4];
    float* Memories[4];
};

// Section s of the four lanes and the sections after it, each in named values (not an indexed
// array), so that the memories stay in registers across the samples. Always inlined: called, the
// object went through memory.
template <ULONG S, ULONG Count>
struct HalfBandSections {
    __m128 C, W, AW;
    HalfBandSections<S + 1, Count> Rest;

    [[gnu::always_inline]] explicit HalfBandSections(const HalfBandLanes& l)
        : C(_mm_setr_ps(l.Coefficients[0][S], l.Coefficients[1][S], l.Coefficients[2][S], l.Coefficients[3][S])),
          W(_mm_setr_ps(l.Memories[0][2 * S], l.Memories[1][2 * S], l.Memories[2][2 * S], l.Memories[3][2 * S])),
          AW(_mm_setr_ps(l.Memories[0][2 * S + 1], l.Memories[1][2 * S + 1], l.Memories[2][2 * S + 1],
                         l.Memories[3][2 * S + 1])),
          Rest(l)
    {
    }

    inline __m128 Run(__m128 x)
    {
        const __m128 difference = _mm_sub_ps(x, AW);
        AW = _mm_mul_ps(C, difference);
        const __m128 y = _mm_add_ps(AW, W);
        W = difference;
        return Rest.Run(y);
    }

    [[gnu::always_inline]] void Store(const HalfBandLanes& l) const
    {
        const __m128 flushedW = _mm_add_ps(W, _mm_setzero_ps());
        const __m128 zeroW = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(flushedW), _mm_setzero_si128()));
        const __m128 flushedAW = _mm_andnot_ps(zeroW, AW);
        // Each lane's w and a x w side by side, as the memories keep them.
        const __m128 low = _mm_unpacklo_ps(flushedW, flushedAW);
        const __m128 high = _mm_unpackhi_ps(flushedW, flushedAW);
        _mm_storel_pi(reinterpret_cast<__m64*>(l.Memories[0] + 2 * S), low);
        _mm_storeh_pi(reinterpret_cast<__m64*>(l.Memories[1] + 2 * S), low);
        _mm_storel_pi(reinterpret_cast<__m64*>(l.Memories[2] + 2 * S), high);
        _mm_storeh_pi(reinterpret_cast<__m64*>(l.Memories[3] + 2 * S), high);
        Rest.Store(l);
    }
};

template <ULONG Count>
struct HalfBandSections<Count, Count> {
    explicit HalfBandSections(const HalfBandLanes&) {}
    inline __m128 Run(__m128 x) { return _mm_add_ps(x, _mm_setzero_ps()); }
    void Store(const HalfBandLanes&) const {}
};

// The lanes of the records' paths in the given order (the same record twice for one channel).
template <LaneOrder Order>
inline HalfBandLanes LanesOf(const HalfBandSet& set, RateConverterState* first, RateConverterState* second)
{
    const float* a = set.A.Coefficients;
    const float* b = set.B.Coefficients;
    if constexpr (Order == LaneOrder::ByChannel) {
        return {{a, b, a, b}, {first->PathA, first->PathB, second->PathA, second->PathB}};
    } else {
        return {{a, a, b, b}, {first->PathA, second->PathA, first->PathB, second->PathB}};
    }
}

// The input of sample j in every lane: src0[j] in the first channel's lanes, src1[j] in the second's.
template <LaneOrder Order>
inline __m128 LaneInput(const float* src0, const float* src1, LONG j)
{
    const __m128 pair = _mm_unpacklo_ps(_mm_load_ss(src0 + j), _mm_load_ss(src1 + j));
    return Order == LaneOrder::ByChannel ? _mm_unpacklo_ps(pair, pair) : _mm_movelh_ps(pair, pair);
}

// One channel: src0 == src1 and the records the same. The samples go eight at a time, written out, so
// that the loop has no test of its own between them. Always inlined: called, it would read what emit
// refers to from memory at every sample.
template <ULONG S, LaneOrder Order, typename Emit>
[[gnu::always_inline]] inline void RunHalfBandPaths(const HalfBandSet& set, RateConverterState* first,
                                                    RateConverterState* second, const float* src0, const float* src1,
                                                    LONG m, Emit emit)
{
    assert(set.A.Sections == S && set.B.Sections == S);
    const HalfBandLanes lanes = LanesOf<Order>(set, first, second);
    HalfBandSections<0, S> sections(lanes);
    auto run = [&](auto input) {
        LONG j = 0;
        for (; j + 8 <= m; j += 8) {
#pragma GCC unroll 8
            for (LONG k = 0; k < 8; ++k) {
                emit(j + k, sections.Run(input(j + k)));
            }
        }
        for (; j < m; ++j) {
            emit(j, sections.Run(input(j)));
        }
    };
    if (src0 == src1) {
        run([&](LONG j) { return _mm_set1_ps(src0[j]); });
    } else {
        run([&](LONG j) { return LaneInput<Order>(src0, src1, j); });
    }
    sections.Store(lanes);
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
    RunHalfBandPaths<S, LaneOrder::ByChannel>(set, state, state, src, src, m, [&](LONG j, __m128 lanes) {
        _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * j), _mm_mul_ps(lanes, gain));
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
#pragma GCC unroll 8
    for (int j = 2; j < 8; ++j) {
        sum = sum + row[j] * x[j];
    }
    return static_cast<float>(sum);
}

// The same sum for two outputs at once, one per double lane, product(j) giving tap j's products. Written
// out whole: left as a loop, the compiler kept it one, which cost a counter, a compare and a branch per tap.
template <typename Product>
inline __m128 FirSum(Product product)
{
    __m128d sum = _mm_add_pd(product(1), product(0));
    sum = _mm_add_pd(sum, product(2));
    sum = _mm_add_pd(sum, product(3));
    sum = _mm_add_pd(sum, product(4));
    sum = _mm_add_pd(sum, product(5));
    sum = _mm_add_pd(sum, product(6));
    sum = _mm_add_pd(sum, product(7));
    return _mm_cvtpd_ps(sum);
}

// Rows side by side, one per double lane: tap j of phase r, then tap j of phase (r + Step) mod Phases.
// Step 147 pairs each row with the next output's, so that a pair of outputs loads each pair of taps at
// once; step 0 doubles each row, for two channels' outputs at the same phase.
template <ULONG Phases>
struct RowPairs {
    alignas(16) double Taps[Phases][8][2];
};

template <ULONG Phases, ULONG Step>
RowPairs<Phases> PairRows(const double (&rows)[Phases][8])
{
    RowPairs<Phases> pairs;
    for (ULONG r = 0; r < Phases; ++r) {
        for (int j = 0; j < 8; ++j) {
            pairs.Taps[r][j][0] = rows[r][j];
            pairs.Taps[r][j][1] = rows[(r + Step) % Phases][j];
        }
    }
    return pairs;
}

const RowPairs<80> RowPairs80 = PairRows<80, 147>(PolyphaseFir80);
const RowPairs<160> RowPairs160 = PairRows<160, 147>(PolyphaseFir160);
const RowPairs<80> DoubledRows80 = PairRows<80, 0>(PolyphaseFir80);
const RowPairs<160> DoubledRows160 = PairRows<160, 0>(PolyphaseFir160);

template <ULONG Phases, ULONG Step>
inline const RowPairs<Phases>& RowPairsOf()
{
    if constexpr (Phases == 80) {
        return Step == 0 ? DoubledRows80 : RowPairs80;
    } else {
        return Step == 0 ? DoubledRows160 : RowPairs160;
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

// Two channels' FIR outputs in packed double, a stretch of outputs at a time: the stretch's taps are
// walked first, then the 2x samples it reads are converted once, the two channels' samples at each
// position side by side, so that each output takes its eight products for both channels from aligned
// pairs, summed in the portable order.
template <ULONG Phases, typename Next>
inline void FirOutputsPair(float* out0, float* out1, const float* u0, const float* u1, ULONG n, Next next)
{
    constexpr ULONG Stretch = 32;
    // The positions a stretch reads: at most 1.8375 apart, plus the eight of the last output.
    constexpr LONG Span = 2 * Stretch + 8;
    const RowPairs<Phases>& rows = RowPairsOf<Phases, 0>();
    alignas(16) double x[Span][2];
    ULONG phases[Stretch];
    LONG offsets[Stretch];
    for (ULONG at = 0; at < n; at += Stretch) {
        const ULONG count = n - at < Stretch ? n - at : Stretch;
        for (ULONG i = 0; i < count; ++i) {
            const rate_converter_walk::FirTap t = next(at + i);
            phases[i] = t.Phase;
            offsets[i] = t.Offset;
        }
        const LONG first = offsets[0];
        const LONG end = offsets[count - 1] + 8;
        assert(end - first <= Span);
        LONG p = first;
        for (; p + 2 <= end; p += 2) {
            // Two floats in one unaligned 64-bit load (a double's load would need 8-byte alignment).
            const __m128 a = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u0 + p)));
            const __m128 b = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u1 + p)));
            const __m128 ab = _mm_unpacklo_ps(a, b);
            _mm_store_pd(x[p - first], _mm_cvtps_pd(ab));
            _mm_store_pd(x[p - first + 1], _mm_cvtps_pd(_mm_movehl_ps(ab, ab)));
        }
        if (p < end) {
            _mm_store_pd(x[p - first], _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(u0 + p), _mm_load_ss(u1 + p))));
        }
        auto output = [&](ULONG i) {
            const double(&taps)[8][2] = rows.Taps[phases[i]];
            const double(&w)[Span][2] = x;
            const LONG o = offsets[i] - first;
            return FirSum([&](int j) { return _mm_mul_pd(_mm_load_pd(w[o + j]), _mm_load_pd(taps[j])); });
        };
        ULONG i = 0;
        for (; i + 2 <= count; i += 2) {
            const __m128 both = _mm_unpacklo_ps(output(i), output(i + 1));
            _mm_storel_pi(reinterpret_cast<__m64*>(out0 + at + i), both);
            _mm_storeh_pi(reinterpret_cast<__m64*>(out1 + at + i), both);
        }
        if (i < count) {
            const __m128 one = output(i);
            _mm_store_ss(out0 + at + i, one);
            _mm_store_ss(out1 + at + i, _mm_shuffle_ps(one, one, 1));
        }
    }
}

// The AVX FIR stage's rows, four doubles a tap: tap j of phase r for both channels, then tap j of
// the next output's phase, (r + 147) mod Phases, for both channels.
template <ULONG Phases>
struct RowQuads {
    alignas(32) double Taps[Phases][8][4];
};

template <ULONG Phases>
RowQuads<Phases> QuadRows(const double (&rows)[Phases][8])
{
    RowQuads<Phases> quads;
    for (ULONG r = 0; r < Phases; ++r) {
        for (int j = 0; j < 8; ++j) {
            quads.Taps[r][j][0] = quads.Taps[r][j][1] = rows[r][j];
            quads.Taps[r][j][2] = quads.Taps[r][j][3] = rows[(r + 147) % Phases][j];
        }
    }
    return quads;
}

const RowQuads<80> RowQuads80 = QuadRows<80>(PolyphaseFir80);
const RowQuads<160> RowQuads160 = QuadRows<160>(PolyphaseFir160);

template <ULONG Phases>
inline const RowQuads<Phases>& RowQuadsOf()
{
    if constexpr (Phases == 80) {
        return RowQuads80;
    } else {
        return RowQuads160;
    }
}

// Tap j of two successive outputs for both channels: the two windows' pairs in one register, times
// the row quad's taps.
__attribute__((target("avx"))) inline __m256d FirProductAvx(const double* taps, const double* w0, const double* w1,
                                                            int j)
{
    const __m256d window = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(w0 + 2 * j)), _mm_load_pd(w1 + 2 * j), 1);
    return _mm256_mul_pd(window, _mm256_load_pd(taps + 4 * j));
}

// Two successive outputs of both channels, each lane summed in the portable order. The first's row
// bytes, counted in pairs of doubles, are half its quad's.
__attribute__((target("avx"))) inline __m128 FirPairAvx(const char* rows, const char* window,
                                                        const rate_converter_walk::KeptWalk::PairedTap* tap)
{
    const double* taps = reinterpret_cast<const double*>(rows + 2 * static_cast<ULONG>(tap[0].RowBytes));
    const double* w0 = reinterpret_cast<const double*>(window + tap[0].WindowBytes);
    const double* w1 = reinterpret_cast<const double*>(window + tap[1].WindowBytes);
    __m256d sum = _mm256_add_pd(FirProductAvx(taps, w0, w1, 1), FirProductAvx(taps, w0, w1, 0));
    sum = _mm256_add_pd(sum, FirProductAvx(taps, w0, w1, 2));
    sum = _mm256_add_pd(sum, FirProductAvx(taps, w0, w1, 3));
    sum = _mm256_add_pd(sum, FirProductAvx(taps, w0, w1, 4));
    sum = _mm256_add_pd(sum, FirProductAvx(taps, w0, w1, 5));
    sum = _mm256_add_pd(sum, FirProductAvx(taps, w0, w1, 6));
    sum = _mm256_add_pd(sum, FirProductAvx(taps, w0, w1, 7));
    return _mm256_cvtpd_ps(sum);
}

// Four successive outputs of both channels, each output's two channels side by side in the sums (the
// first channel's in the even lanes).
__attribute__((target("avx"))) inline void FirQuadAvx(float* out0, float* out1, const char* rows, const char* window,
                                                      const rate_converter_walk::KeptWalk::PairedTap* tap)
{
    const __m128 a = FirPairAvx(rows, window, tap);
    const __m128 b = FirPairAvx(rows, window, tap + 2);
    _mm_storeu_ps(out0, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(out1, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Both stages of two channels over a kept walk, the 2x samples kept in double between them: the
// all-pass paths give each 2x sample of both channels side by side, converted to double as it is made,
// and then every output sums its eight products for both channels from aligned pairs, its row and
// window found from the walk's byte offsets. The outputs are those of the half-band stage followed by
// FirOutputsPair; of the 2x streams, which start at u[c] + at after the history (and pending sample),
// only the samples the records keep are written.
constexpr LONG FusedPairSamples = 2 * static_cast<LONG>(rate_converter_walk::KeptWalkOutputs) + 64;

// Whether the samples from u[-8] on (the history, then the new ones) fit, and every window lies in them.
inline bool FusedPairFits(LONG at, LONG m, ULONG n, const rate_converter_walk::KeptWalk& walk)
{
    return 8 + at + 2 * m <= FusedPairSamples && walk.Offsets[0] >= -8 && walk.Offsets[n - 1] + 8 <= at + 2 * m;
}

// The history (and pending sample) of both channels in double, x[0] being u[-8].
inline void LoadPairHistory(double (*x)[2], const float* u0, const float* u1, LONG at)
{
    for (LONG p = -8; p < at; ++p) {
        _mm_store_pd(x[p + 8], _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(u0 + p), _mm_load_ss(u1 + p))));
    }
}

// The 2x samples p and p + 1 of both channels side by side in double, from the paths' lanes (path A of
// both channels low, path B high).
inline void StorePairSamples(double (*x)[2], LONG p, __m128 lanes)
{
    _mm_store_pd(x[p + 8], _mm_cvtps_pd(lanes));
    _mm_store_pd(x[p + 9], _mm_cvtps_pd(_mm_movehl_ps(lanes, lanes)));
}

// The same in one conversion and one store.
__attribute__((target("avx"))) inline void StorePairSamplesAvx(double (*x)[2], LONG p, __m128 lanes)
{
    _mm256_storeu_pd(x[p + 8], _mm256_cvtps_pd(lanes));
}

// count outputs of both channels from x, two at a time, walked by pointer.
template <ULONG Phases>
inline void FirPairs(float* out0, float* out1, const double (*x)[2], const rate_converter_walk::KeptWalk::PairedTap* tap,
                     ULONG count)
{
    const char* rows = reinterpret_cast<const char*>(RowPairsOf<Phases, 0>().Taps);
    const char* window = reinterpret_cast<const char*>(x);
    auto output = [&](const rate_converter_walk::KeptWalk::PairedTap& t) {
        const double* taps = reinterpret_cast<const double*>(rows + t.RowBytes);
        const double* w = reinterpret_cast<const double*>(window + t.WindowBytes);
        return FirSum([&](int j) { return _mm_mul_pd(_mm_load_pd(w + 2 * j), _mm_load_pd(taps + 2 * j)); });
    };
    const rate_converter_walk::KeptWalk::PairedTap* const pairsEnd = tap + (count & ~1u);
    for (; tap != pairsEnd; tap += 2, out0 += 2, out1 += 2) {
        const __m128 both = _mm_unpacklo_ps(output(tap[0]), output(tap[1]));
        _mm_storel_pi(reinterpret_cast<__m64*>(out0), both);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out1), both);
    }
    if ((count & 1) != 0) {
        const __m128 one = output(*tap);
        _mm_store_ss(out0, one);
        _mm_store_ss(out1, _mm_shuffle_ps(one, one, 1));
    }
}

// The samples the records keep (the last eight, or those up to the last read), back from double,
// which is exact.
inline void KeepPairSamples(float* u0, float* u1, const double (*x)[2], LONG at, LONG m,
                            const rate_converter_walk::KeptWalk& walk)
{
    const LONG end = at + 2 * m;
    LONG from = end - 8 < walk.End.LastIndex - 7 ? end - 8 : walk.End.LastIndex - 7;
    for (LONG p = from < at ? at : from; p < end; ++p) {
        u0[p] = static_cast<float>(x[p + 8][0]);
        u1[p] = static_cast<float>(x[p + 8][1]);
    }
}

template <ULONG Phases>
bool FusedConvertPair(float* u0, float* u1, LONG at, const RateConverterRun* runs, LONG m, ULONG n,
                      const rate_converter_walk::KeptWalk& walk)
{
    if (!FusedPairFits(at, m, n, walk)) {
        return false;
    }
    alignas(16) double x[FusedPairSamples][2];
    LoadPairHistory(x, u0, u1, at);
    RunHalfBandPaths<4, LaneOrder::ByPath>(HalfBand8Fir, runs[0].State, runs[1].State, runs[0].Src, runs[1].Src, m,
                                           [&](LONG j, __m128 lanes) { StorePairSamples(x, at + 2 * j, lanes); });
    FirPairs<Phases>(runs[0].Out, runs[1].Out, x, walk.Paired, n);
    KeepPairSamples(u0, u1, x, at, m, walk);
    return true;
}

// The same in AVX over a walk whose rows step in pairs, the FIR outputs four at a time as soon as the
// samples they read are made: the all-pass paths are a chain of dependent operations, and the sums
// take the units they leave idle.
template <ULONG Phases>
__attribute__((target("avx"))) bool FusedConvertPairAvx(float* u0, float* u1, LONG at, const RateConverterRun* runs,
                                                        LONG m, ULONG n, const rate_converter_walk::KeptWalk& walk)
{
    if (!walk.RowsStepInPairs) {
        return FusedConvertPair<Phases>(u0, u1, at, runs, m, n, walk);
    }
    if (!FusedPairFits(at, m, n, walk)) {
        return false;
    }
    alignas(32) double x[FusedPairSamples][2];
    LoadPairHistory(x, u0, u1, at);
    const HalfBandLanes lanes = LanesOf<LaneOrder::ByPath>(HalfBand8Fir, runs[0].State, runs[1].State);
    HalfBandSections<0, 4> sections(lanes);
    const float* src0 = runs[0].Src;
    const float* src1 = runs[1].Src;
    const char* rows = reinterpret_cast<const char*>(RowQuadsOf<Phases>().Taps);
    const char* window = reinterpret_cast<const char*>(x);
    const rate_converter_walk::KeptWalk::PairedTap* tap = walk.Paired;
    float* out0 = runs[0].Out;
    float* out1 = runs[1].Out;
    const ULONG quads = n / 4;
    ULONG q = 0;
    // Four samples of both channels at a time, then the quads whose windows the samples before them
    // complete: a quad reading the samples just stored waited for their stores.
    LONG j = 0;
    for (; j + 4 <= m; j += 4) {
        // The block's inputs in two loads, each sample's pair of channels in both paths' lanes.
        const __m128 a = _mm_loadu_ps(src0 + j), b = _mm_loadu_ps(src1 + j);
        const __m128 low = _mm_unpacklo_ps(a, b), high = _mm_unpackhi_ps(a, b);
        StorePairSamplesAvx(x, at + 2 * j, sections.Run(_mm_movelh_ps(low, low)));
        StorePairSamplesAvx(x, at + 2 * j + 2, sections.Run(_mm_movehl_ps(low, low)));
        StorePairSamplesAvx(x, at + 2 * j + 4, sections.Run(_mm_movelh_ps(high, high)));
        StorePairSamplesAvx(x, at + 2 * j + 6, sections.Run(_mm_movehl_ps(high, high)));
        const LONG made = at + 2 * j;
        for (; q < quads && walk.Offsets[4 * q + 3] + 8 <= made; ++q) {
            FirQuadAvx(out0 + 4 * q, out1 + 4 * q, rows, window, tap + 4 * q);
        }
    }
    for (; j < m; ++j) {
        StorePairSamples(x, at + 2 * j, sections.Run(LaneInput<LaneOrder::ByPath>(src0, src1, j)));
    }
    sections.Store(lanes);
    for (; q < quads; ++q) {
        FirQuadAvx(out0 + 4 * q, out1 + 4 * q, rows, window, tap + 4 * q);
    }
    // The compiler leaves the upper halves in use here, which would slow the SSE code that follows.
    _mm256_zeroupper();
    FirPairs<Phases>(out0 + 4 * quads, out1 + 4 * quads, x, tap + 4 * quads, n - 4 * quads);
    KeepPairSamples(u0, u1, x, at, m, walk);
    return true;
}

// Both stages of one channel over a kept walk in scalar double: each 2x sample is converted to double
// once, as the all-pass paths make it, instead of once for each of the eight outputs that read it
// (each conversion after an instruction that broke its tie to the register's old value). The same
// sums in the same order as FirOne; of the 2x stream, which starts at u + at after the history (and
// pending sample), only the samples the record keeps are written.
template <ULONG Phases>
bool FusedConvertOne(float* u, LONG at, const RateConverterRun& run, LONG m, ULONG n,
                     const rate_converter_walk::KeptWalk& walk)
{
    const LONG samples = 8 + at + 2 * m;
    if (samples > FusedPairSamples || walk.Offsets[0] < -8 || walk.Offsets[n - 1] + 8 > at + 2 * m) {
        return false;
    }
    double x[FusedPairSamples];
    for (LONG p = -8; p < at; ++p) {
        x[p + 8] = u[p];
    }
    double* made = x + 8 + at;
    RunHalfBandPaths<4, LaneOrder::ByChannel>(HalfBand8Fir, run.State, run.State, run.Src, run.Src, m,
                                              [&](LONG j, __m128 lanes) {
                                                  made[2 * j] = _mm_cvtss_f32(lanes);
                                                  made[2 * j + 1] = _mm_cvtss_f32(_mm_shuffle_ps(lanes, lanes, 1));
                                              });
    const double(&rows)[Phases][8] = []() -> const double(&)[Phases][8] {
        if constexpr (Phases == 80) {
            return PolyphaseFir80;
        } else {
            return PolyphaseFir160;
        }
    }();
    float* out = run.Out;
    auto output = [&](ULONG i) {
        const double* row = rows[walk.Rows[i]];
        const double* w = x + 8 + walk.Offsets[i];
        double sum = row[1] * w[1] + row[0] * w[0];
#pragma GCC unroll 8
        for (int j = 2; j < 8; ++j) {
            sum = sum + row[j] * w[j];
        }
        return static_cast<float>(sum);
    };
    // Four outputs summed before any is stored: each stored as it was summed, the loop took little
    // less time than converting every sample again.
    ULONG i = 0;
    for (; i + 4 <= n; i += 4) {
        const float a = output(i);
        const float b = output(i + 1);
        const float c = output(i + 2);
        const float d = output(i + 3);
        out[i] = a;
        out[i + 1] = b;
        out[i + 2] = c;
        out[i + 3] = d;
    }
    for (; i < n; ++i) {
        out[i] = output(i);
    }
    // The samples the record keeps (the last eight, or those up to the last read), back from double,
    // which is exact.
    const LONG end = at + 2 * m;
    LONG from = end - 8 < walk.End.LastIndex - 7 ? end - 8 : walk.End.LastIndex - 7;
    for (LONG p = from < at ? at : from; p < end; ++p) {
        u[p] = static_cast<float>(x[p + 8]);
    }
    return true;
}

// n outputs of the FIR stage for one channel, or (out1 set) for two whose 2x streams are u0 and u1;
// next() gives the row and the window of each output in turn.
template <bool PackedDouble, ULONG Phases, typename Next>
inline void FirOutputs(float* out0, float* out1, const float* u0, const float* u1, ULONG n, Next next)
{
    ULONG i = 0;
    if constexpr (PackedDouble) {
        const RowPairs<Phases>& pairs = RowPairsOf<Phases, 147>();
        for (; i + 2 <= n; i += 2) {
            const rate_converter_walk::FirTap t0 = next(i);
            const rate_converter_walk::FirTap t1 = next(i + 1);
            assert(t1.Phase == (t0.Phase + 147u) % Phases);
            const double(&taps)[8][2] = pairs.Taps[t0.Phase];
            if (out1 == nullptr) {
                _mm_storel_pi(reinterpret_cast<__m64*>(out0 + i), FirTwo(taps, t0.Window, t1.Window));
            } else {
                _mm_storel_pi(reinterpret_cast<__m64*>(out0 + i), FirTwo(taps, u0 + t0.Offset, u0 + t1.Offset));
                _mm_storel_pi(reinterpret_cast<__m64*>(out1 + i), FirTwo(taps, u1 + t0.Offset, u1 + t1.Offset));
            }
        }
    }
    for (; i < n; ++i) {
        const rate_converter_walk::FirTap t = next(i);
        if (out1 == nullptr) {
            out0[i] = FirOne(t.Row, t.Window);
        } else {
            out0[i] = FirOne(t.Row, u0 + t.Offset);
            out1[i] = FirOne(t.Row, u1 + t.Offset);
        }
    }
}

// The walks kept on this thread, one store per converter, shared by both tables (their walks are the
// same).
template <ULONG Phases>
rate_converter_walk::WalkStore* KeptWalks()
{
    thread_local rate_converter_walk::WalkStore walks;
    return &walks;
}

// The 44.1 kHz converters' stages: both all-pass paths of one or two channels in one vector, and the
// FIR outputs one or (packed double) two at a time.
template <bool PackedDouble, ULONG Phases, bool Avx = false>
struct SimdStage {
    static constexpr bool Pairs = true;
    static constexpr bool FusedPairs = PackedDouble;
    static constexpr bool FusedOne = !PackedDouble;
    static void HalfBand(float* u, const float* src, LONG m, RateConverterState* state)
    {
        RunHalfBandPaths<4, LaneOrder::ByChannel>(HalfBand8Fir, state, state, src, src, m, [&](LONG j, __m128 lanes) {
            _mm_storel_pi(reinterpret_cast<__m64*>(u + 2 * j), lanes);
        });
    }
    static void HalfBandPair(float* u0, float* u1, const RateConverterRun* runs, LONG m)
    {
        RunHalfBandPaths<4, LaneOrder::ByChannel>(HalfBand8Fir, runs[0].State, runs[1].State, runs[0].Src,
                                                  runs[1].Src, m, [&](LONG j, __m128 lanes) {
                                _mm_storel_pi(reinterpret_cast<__m64*>(u0 + 2 * j), lanes);
                                _mm_storeh_pi(reinterpret_cast<__m64*>(u1 + 2 * j), lanes);
                            });
    }
    static double Snap(double position) { return SnappedPosition(position); }
    static LONG Floor(double position) { return FloorIndex(position); }
    static rate_converter_walk::WalkStore* Walks() { return KeptWalks<Phases>(); }
    template <ULONG WalkPhases>
    static bool ConvertPair(float* u0, float* u1, LONG at, const RateConverterRun* runs, LONG m, ULONG n,
                            const rate_converter_walk::KeptWalk& walk)
    {
        if constexpr (Avx) {
            return FusedConvertPairAvx<WalkPhases>(u0, u1, at, runs, m, n, walk);
        } else {
            return FusedConvertPair<WalkPhases>(u0, u1, at, runs, m, n, walk);
        }
    }
    template <ULONG WalkPhases>
    static bool ConvertOne(float* u, LONG at, const RateConverterRun* runs, LONG m, ULONG n,
                           const rate_converter_walk::KeptWalk& walk)
    {
        return FusedConvertOne<WalkPhases>(u, at, *runs, m, n, walk);
    }
    template <typename Next>
    static void Outputs(float* out, ULONG n, Next next)
    {
        FirOutputs<PackedDouble, Phases>(out, nullptr, nullptr, nullptr, n, next);
    }
    template <typename Next>
    static void OutputsPair(float* out0, float* out1, const float* u0, const float* u1, ULONG n, Next next)
    {
        if constexpr (PackedDouble) {
            FirOutputsPair<Phases>(out0, out1, u0, u1, n, next);
        } else {
            FirOutputs<false, Phases>(out0, out1, u0, u1, n, next);
        }
    }
};

template <bool PackedDouble, bool Avx = false>
void Convert44100To48000(const RateConverterRun* runs, ULONG count, ULONG n)
{
    SimdStage<PackedDouble, 80, Avx> stage;
    rate_converter_walk::Convert44100To48000(stage, runs, count, n);
}

template <bool PackedDouble, bool Avx = false>
void Convert44100To96000(const RateConverterRun* runs, ULONG count, ULONG n)
{
    SimdStage<PackedDouble, 160, Avx> stage;
    rate_converter_walk::Convert44100To96000(stage, runs, count, n);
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

void Resample44100To48000(KernelTable, const RateConverterRun* runs, ULONG count, ULONG n)
{
    Convert44100To48000<false>(runs, count, n);
}

void Resample44100To96000(KernelTable, const RateConverterRun* runs, ULONG count, ULONG n)
{
    Convert44100To96000<false>(runs, count, n);
}

}  // namespace simd

namespace simd2 {

void Resample44100To48000(KernelTable, const RateConverterRun* runs, ULONG count, ULONG n)
{
    if (SimdAvxUsable()) {
        Convert44100To48000<true, true>(runs, count, n);
    } else {
        Convert44100To48000<true>(runs, count, n);
    }
}

void Resample44100To96000(KernelTable, const RateConverterRun* runs, ULONG count, ULONG n)
{
    if (SimdAvxUsable()) {
        Convert44100To96000<true, true>(runs, count, n);
    } else {
        Convert44100To96000<true>(runs, count, n);
    }
}

void Resample44100To48000Sse2(KernelTable, const RateConverterRun* runs, ULONG count, ULONG n)
{
    Convert44100To48000<true>(runs, count, n);
}

void Resample44100To96000Sse2(KernelTable, const RateConverterRun* runs, ULONG count, ULONG n)
{
    Convert44100To96000<true>(runs, count, n);
}

}  // namespace simd2

#endif
