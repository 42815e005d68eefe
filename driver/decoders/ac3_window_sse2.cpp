// The SSE2 windowing of CAc3Decoder::WindowBlock beside its portable loops: the same operations in the
// same order, two samples at a time, so both give the same samples.
#include "driver/decoders/ac3_window_sse2.h"

#ifdef __SSE2__
#include <immintrin.h>

#include <cassert>

#include "driver/decoders/ac3_tables.h"
#include "driver/decoders/ac3_transform.h"

namespace ac3 {
namespace {

struct FallingTable {
    double v[256];
    FallingTable()
    {
        for (int n = 0; n < 256; ++n)
            v[n] = Window()[255 - n];
    }
};

// The window's rising and falling halves in the AVX transform's order.
struct AvxOrderTables {
    double rising[256], falling[256];
    AvxOrderTables()
    {
        ToAvxOrder(Window(), rising, 256);
        ToAvxOrder(FallingWindow(), falling, 256);
    }
};

const AvxOrderTables& AvxOrder()
{
    static const AvxOrderTables tables;
    return tables;
}

// WindowRowsSse2 with the conversion of ToPcm16Sse2 in one pass, for samples n and n + 1: the overlap
// updated, the two 16-bit samples in the low 32 bits of the two 64-bit lanes.
// The limits merge: after the window's lower limit the conversion's is met already, its upper limit
// gives 32767 wherever the window's would, and doubling then scaling by 2^15 is the one exact product
// by 2^16; a NaN stays NaN through the lower limit and becomes 0, as in the two steps.
__m128i WindowPairPcm16Sse2(const double* mixed, const double* w, const double* falling, double* overlap, int n)
{
    const __m128d scale = _mm_set1_pd(65536.0), lo = _mm_set1_pd(-32768.0), hi = _mm_set1_pd(32767.0);
    const __m128d round = _mm_set1_pd(6755399441055744.0);
    const __m128d before = _mm_loadu_pd(overlap + n);
    _mm_storeu_pd(overlap + n, _mm_mul_pd(_mm_loadu_pd(mixed + 256 + n), _mm_loadu_pd(falling + n)));
    __m128d v = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(mixed + n), _mm_loadu_pd(w + n)), before);
    v = _mm_max_pd(lo, _mm_mul_pd(v, scale));
    v = _mm_min_pd(_mm_and_pd(v, _mm_cmpord_pd(v, v)), hi);
    // Within the limits, the sum with 1.5 x 2^52 holds the rounded sample in its low bits.
    return _mm_castpd_si128(_mm_add_pd(v, round));
}

// The sample at place p (0..7) of each eight: the AVX transform's order, or the block's own.
template <bool kAvx> constexpr int SampleAt(int p) { return kAvx ? kAvxOrder[p] : p; }

template <bool kAvx>
void WindowRows(const double* mixed, const double* w, const double* falling, double* overlap, double* out)
{
    // Operands ordered so that a NaN passes both limits as std::max and std::min let it.
    const __m128d two = _mm_set1_pd(2.0), lo = _mm_set1_pd(-1.0), hi = _mm_set1_pd(0.99999999999);
    // Places p and p + 1 of the eight from n to their samples' rows.
    auto two_samples = [&](int n, int p) {
        const int at = n + p;
        __m128d v = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(mixed + at), _mm_loadu_pd(w + at)), _mm_loadu_pd(overlap + at));
        v = _mm_min_pd(hi, _mm_max_pd(lo, _mm_mul_pd(two, v)));
        _mm_storel_pd(out + (n + SampleAt<kAvx>(p)) * 6, v);
        _mm_storeh_pd(out + (n + SampleAt<kAvx>(p + 1)) * 6, v);
    };
    // Eight samples a step: the loop's own work is a good part of so short a body, and each place's row
    // is a constant offset.
    for (int n = 0; n < 256; n += 8) {
        two_samples(n, 0);
        two_samples(n, 2);
        two_samples(n, 4);
        two_samples(n, 6);
    }
    for (int n = 0; n < 256; n += 4) {
        _mm_storeu_pd(overlap + n, _mm_mul_pd(_mm_loadu_pd(mixed + 256 + n), _mm_loadu_pd(falling + n)));
        _mm_storeu_pd(overlap + n + 2, _mm_mul_pd(_mm_loadu_pd(mixed + 258 + n), _mm_loadu_pd(falling + n + 2)));
    }
}

// Every `stride`-th 16-bit sample.
template <bool kAvx>
void WindowPcm16(const double* mixed, const double* w, const double* falling, double* overlap, int16_t* out,
                 int stride)
{
    for (int n = 0; n < 256; n += 8) {
        for (int p = 0; p < 8; p += 2) {
            const __m128i v = WindowPairPcm16Sse2(mixed, w, falling, overlap, n + p);
            out[(n + SampleAt<kAvx>(p)) * stride] = static_cast<int16_t>(_mm_cvtsi128_si32(v));
            out[(n + SampleAt<kAvx>(p + 1)) * stride] = static_cast<int16_t>(_mm_extract_epi16(v, 4));
        }
    }
}

}  // namespace

const double* FallingWindow()
{
    static const FallingTable table;
    return table.v;
}

const double* AvxOrderWindow() { return AvxOrder().rising; }
const double* AvxOrderFallingWindow() { return AvxOrder().falling; }

void WindowRowsSse2(const double* mixed, const double* w, const double* falling, double* overlap, double* out,
                    bool avxOrder)
{
    if (avxOrder)
        WindowRows<true>(mixed, w, falling, overlap, out);
    else
        WindowRows<false>(mixed, w, falling, overlap, out);
}

void WindowPcm16Sse2(const double* mixed, const double* w, const double* falling, double* overlap, int16_t* out,
                     int stride, bool avxOrder)
{
    if (avxOrder)
        WindowPcm16<true>(mixed, w, falling, overlap, out, stride);
    else
        WindowPcm16<false>(mixed, w, falling, overlap, out, stride);
}

// The 256 samples one after another, eight to a store: one strided 16-bit store a sample is a good
// part of the windowing's time, so the rows are interleaved afterwards, eight sample frames a step.
void WindowRowPcm16Sse2(const double* mixed, const double* w, const double* falling, double* overlap, int16_t* row)
{
    auto four = [&](int n) {
        const __m128 a = _mm_castsi128_ps(WindowPairPcm16Sse2(mixed, w, falling, overlap, n));
        const __m128 b = _mm_castsi128_ps(WindowPairPcm16Sse2(mixed, w, falling, overlap, n + 2));
        return _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    };
    for (int n = 0; n < 256; n += 8)  // every sample is within 16 bits: the packing never saturates
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + n), _mm_packs_epi32(four(n), four(n + 4)));
}

#if defined(__x86_64__) || defined(__i386__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif
// WindowRowPcm16Sse2 four samples an operation: the same products, sums, limits and rounding.
// The conversion rounds as the sum with 1.5 x 2^52 does (both in the rounding mode in force), and the
// lower limit is left to it and to the saturating pack: a value below -32768 converts to -32768 or less
// (to -2^31 out of range), which the pack takes to -32768 as the limit would. The block, the overlap and
// the window's halves are in the AVX order; one shuffle puts each eight 16-bit samples in theirs.
void WindowRowPcm16Avx(const double* mixed, const double* w, const double* falling, double* overlap, int16_t* row)
{
    const __m256d scale = _mm256_set1_pd(65536.0), hi = _mm256_set1_pd(32767.0);
    // Sample k of eight is at place 0 7 1 6 2 5 3 4 (for k = 0..7) of the packed AVX order.
    const __m128i natural = _mm_setr_epi8(0, 1, 14, 15, 2, 3, 12, 13, 4, 5, 10, 11, 6, 7, 8, 9);
    // Samples n..n + 3 as 32-bit integers.
    auto four = [&](int n) {
        const __m256d before = _mm256_loadu_pd(overlap + n);
        _mm256_storeu_pd(overlap + n, _mm256_mul_pd(_mm256_loadu_pd(mixed + 256 + n), _mm256_loadu_pd(falling + n)));
        __m256d v = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(mixed + n), _mm256_loadu_pd(w + n)), before);
        v = _mm256_mul_pd(v, scale);
        v = _mm256_min_pd(_mm256_and_pd(v, _mm256_cmp_pd(v, v, _CMP_ORD_Q)), hi);
        return _mm256_cvtpd_epi32(v);
    };
    for (int n = 0; n < 256; n += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + n),
                         _mm_shuffle_epi8(_mm_packs_epi32(four(n), four(n + 4)), natural));
}
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

// Sample frames of two or six 16-bit samples from as many rows of 256.
void InterleavePcm16Sse2(const int16_t* const* rows, int channels, int16_t* out)
{
    auto load = [&](int c, int n) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[c] + n)); };
    auto store = [](int16_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); };
    if (channels == 2) {
        for (int n = 0; n < 256; n += 8) {
            const __m128i a = load(0, n), b = load(1, n);
            store(out + 2 * n, _mm_unpacklo_epi16(a, b));
            store(out + 2 * n + 8, _mm_unpackhi_epi16(a, b));
        }
        return;
    }
    assert(channels == 6);
    // Pairs of channels as 32-bit units x (0, 1), y (2, 3) and z (4, 5); four frames are x y z four times.
    auto frames4 = [&](int16_t* at, __m128i x, __m128i y, __m128i z) {
        const __m128 xy = _mm_castsi128_ps(_mm_unpacklo_epi32(x, y)), xyHigh = _mm_castsi128_ps(_mm_unpackhi_epi32(x, y));
        const __m128 yz = _mm_castsi128_ps(_mm_unpacklo_epi32(y, z)), yzHigh = _mm_castsi128_ps(_mm_unpackhi_epi32(y, z));
        const __m128 xf = _mm_castsi128_ps(x), zf = _mm_castsi128_ps(z);
        const __m128 zx = _mm_shuffle_ps(zf, xf, _MM_SHUFFLE(1, 1, 0, 0));      // z0 z0 x1 x1
        const __m128 zxHigh = _mm_shuffle_ps(zf, xf, _MM_SHUFFLE(3, 3, 2, 2));  // z2 z2 x3 x3
        store(at, _mm_castps_si128(_mm_shuffle_ps(xy, zx, _MM_SHUFFLE(2, 0, 1, 0))));           // x0 y0 z0 x1
        store(at + 8, _mm_castps_si128(_mm_shuffle_ps(yz, xyHigh, _MM_SHUFFLE(1, 0, 3, 2))));    // y1 z1 x2 y2
        store(at + 16, _mm_castps_si128(_mm_shuffle_ps(zxHigh, yzHigh, _MM_SHUFFLE(3, 2, 2, 0))));  // z2 x3 y3 z3
    };
    for (int n = 0; n < 256; n += 8) {
        const __m128i c0 = load(0, n), c1 = load(1, n), c2 = load(2, n), c3 = load(3, n), c4 = load(4, n),
                      c5 = load(5, n);
        frames4(out + 6 * n, _mm_unpacklo_epi16(c0, c1), _mm_unpacklo_epi16(c2, c3), _mm_unpacklo_epi16(c4, c5));
        frames4(out + 6 * n + 24, _mm_unpackhi_epi16(c0, c1), _mm_unpackhi_epi16(c2, c3), _mm_unpackhi_epi16(c4, c5));
    }
}

}  // namespace ac3
#endif
