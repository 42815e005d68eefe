// The SIMD tables' transforms and spectral kernels: a radix-2 self-sorting (Stockham) core on two
// complex values per vector, and the weighting and incoherence of every bin four at a time.
#include "driver/engine/simd_kernels.h"

#if SPX_SIMD_KERNELS

#include <xmmintrin.h>

#include <cassert>
#include <cstring>

#include "driver/engine/transform_kernels.h"

namespace {

// One stage of width m: for each group g, w = the root of g m (conjugated in the inverse), and for
// k < m with j = g m + k: dst[2gm + k] = src[j] + src[j + N/2], dst[2gm + m + k] = (src[j] -
// src[j + N/2]) w. Complex values, interleaved.
template <bool Inverse, bool Scaled>
void StockhamStage(ULONG n, ULONG m, const float* src, float* dst, const float* roots, float scale)
{
    const ULONG half = n / 2;
    const ULONG groups = n / (2 * m);
    if (m == 1) {
        for (ULONG g = 0; g < groups; ++g) {
            const float wr = roots[2 * g];
            const float wi = Inverse ? -roots[2 * g + 1] : roots[2 * g + 1];
            const float ar = src[2 * g], ai = src[2 * g + 1];
            const float br = src[2 * (g + half)], bi = src[2 * (g + half) + 1];
            const float tr = ar - br, ti = ai - bi;
            dst[4 * g] = ar + br;
            dst[4 * g + 1] = ai + bi;
            dst[4 * g + 2] = tr * wr - ti * wi;
            dst[4 * g + 3] = ti * wr + tr * wi;
        }
        return;
    }
    const __m128 vscale = _mm_set1_ps(scale);
    for (ULONG g = 0; g < groups; ++g) {
        const float wr = roots[2 * g * m];
        const float wi = Inverse ? -roots[2 * g * m + 1] : roots[2 * g * m + 1];
        const __m128 vr = _mm_set1_ps(wr);
        const __m128 vi = _mm_setr_ps(-wi, wi, -wi, wi);
        const float* a = src + 2 * g * m;
        const float* b = a + 2 * half;
        float* sum = dst + 4 * g * m;
        float* difference = sum + 2 * m;
        for (ULONG k = 0; k < 2 * m; k += 4) {
            const __m128 x = _mm_load_ps(a + k);
            const __m128 y = _mm_load_ps(b + k);
            __m128 s = _mm_add_ps(x, y);
            const __m128 t = _mm_sub_ps(x, y);
            const __m128 swapped = _mm_shuffle_ps(t, t, _MM_SHUFFLE(2, 3, 0, 1));
            __m128 d = _mm_add_ps(_mm_mul_ps(t, vr), _mm_mul_ps(swapped, vi));
            if constexpr (Scaled) {
                s = _mm_mul_ps(s, vscale);
                d = _mm_mul_ps(d, vscale);
            }
            _mm_store_ps(sum + k, s);
            _mm_store_ps(difference + k, d);
        }
    }
}

// log2 N stages ping-ponging between the input and the second block; the last stage always reads the
// input block and writes the second, which receives the result in natural order.
template <bool Inverse>
void FftStockham(ULONG n, float* input, float* second, const float* roots)
{
    float* from = input;
    float* to = second;
    for (ULONG m = 1; m < n / 2; m *= 2) {
        StockhamStage<Inverse, false>(n, m, from, to, roots, 1.0f);
        float* t = from;
        from = to;
        to = t;
    }
    if (from != input) {
        for (ULONG i = 0; i < 2 * n; i += 4) {
            _mm_store_ps(input + i, _mm_load_ps(second + i));
        }
    }
    StockhamStage<Inverse, Inverse>(n, n / 2, input, second, roots, 1.0f / static_cast<float>(n));
}

template <ULONG N>
void ForwardReal(KernelTable k, float* data, float* scratch, const float* roots)
{
    assert(KernelBlocksFit(N, {data, scratch}));
    k->RealToComplex(k, data, N);
    FftStockham<false>(N, data, scratch, roots);
    k->PackRealSpectrum(k, data, scratch, N);
}

template <ULONG N>
void InverseReal(KernelTable k, float* data, float* scratch, const float* roots)
{
    assert(KernelBlocksFit(N, {data, scratch}));
    k->UnpackRealSpectrum(k, scratch, data, N);
    FftStockham<true>(N, scratch, data, roots);
    k->ComplexRealPart(k, scratch, data, N);
    k->CopyInt32(k, data, scratch, N);
}

constexpr ULONG MaxWeightedBins = 1024;

}  // namespace

namespace simd {

void ForwardTransform1024(KernelTable k, float* data, float* scratch)
{
    ForwardReal<1024>(k, data, scratch, UnitRoots1024.data());
}

void InverseTransform1024(KernelTable k, float* data, float* scratch)
{
    InverseReal<1024>(k, data, scratch, UnitRoots1024.data());
}

void ForwardTransform2048(KernelTable k, float* data, float* scratch)
{
    ForwardReal<2048>(k, data, scratch, UnitRoots2048.data());
}

void InverseTransform2048(KernelTable k, float* data, float* scratch)
{
    InverseReal<2048>(k, data, scratch, UnitRoots2048.data());
}

// Every bin's gain four at a time, both halves of the packed spectrum, then DC, the low bins and the
// Nyquist bin over it (dst and src must differ).
void SpectralWeighting(KernelTable, float* dst, const float* src, const float* weights, ULONG firstBin, float blend,
                       float nyquistGain, float scale, float lowGain, ULONG n)
{
    assert(n % 8 == 0 && n / 2 <= MaxWeightedBins && dst != src);
    const ULONG half = n / 2;
    alignas(16) float gains[MaxWeightedBins + 4];
    const __m128 weighted = _mm_set1_ps(blend * scale);
    const __m128 flat = _mm_set1_ps((1.0f - blend) * scale);
    for (ULONG k = 0; k < half; k += 4) {
        const __m128 g = _mm_add_ps(_mm_mul_ps(weighted, _mm_load_ps(weights + k)), flat);
        _mm_store_ps(gains + k, g);
        _mm_store_ps(dst + k, _mm_mul_ps(g, _mm_load_ps(src + k)));
    }
    gains[half] = 0.0f;  // element N/2 is the Nyquist bin, set below
    // Element j holds Im X[N - j]: the gains of bins N - j .. N - j - 3, reversed.
    for (ULONG j = half; j < n; j += 4) {
        const __m128 g = _mm_loadu_ps(gains + (n - j - 3));
        const __m128 reversed = _mm_shuffle_ps(g, g, _MM_SHUFFLE(0, 1, 2, 3));
        _mm_store_ps(dst + j, _mm_mul_ps(reversed, _mm_load_ps(src + j)));
    }
    dst[0] = src[0];
    for (ULONG k = 1; k < firstBin; ++k) {
        dst[k] = lowGain * src[k];
        dst[n - k] = lowGain * src[n - k];
    }
    dst[half] = nyquistGain * src[half];
}

// Always 512 bins (a 1024-point frame); the threshold is applied over the N/2 bins afterwards.
void SpectralIncoherence(KernelTable, float* out, float* avgPowerX, float* avgPowerY, float* avgCrossRe,
                         float* avgCrossIm, const float* powerX, const float* powerY, const float* crossRe,
                         const float* crossIm, float alpha, float threshold, ULONG n)
{
    const __m128 keep = _mm_set1_ps(1.0f - alpha);
    const __m128 a = _mm_set1_ps(alpha);
    const __m128 one = _mm_set1_ps(1.0f);
    auto average = [&](float* avg, const float* current, ULONG k) {
        const __m128 v = _mm_add_ps(_mm_mul_ps(keep, _mm_load_ps(current + k)), _mm_mul_ps(a, _mm_load_ps(avg + k)));
        _mm_store_ps(avg + k, v);
        return v;
    };
    for (ULONG k = 0; k < 512; k += 4) {
        const __m128 ax = average(avgPowerX, powerX, k);
        const __m128 ay = average(avgPowerY, powerY, k);
        const __m128 ar = average(avgCrossRe, crossRe, k);
        const __m128 ai = average(avgCrossIm, crossIm, k);
        const __m128 num = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(ar, ar), _mm_mul_ps(ai, ai)));
        const __m128 den = _mm_sqrt_ps(_mm_mul_ps(ay, ax));
        _mm_store_ps(out + k, _mm_sub_ps(one, _mm_div_ps(num, den)));
    }
    for (ULONG k = 0; k < n / 2; ++k) {
        if (threshold > avgPowerX[k] || threshold > avgPowerY[k]) {
            out[k] = 0.0f;
        }
    }
}

}  // namespace simd

#endif
