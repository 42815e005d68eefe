#pragma once
// The AVX twins of the long block's SSE2 loops (ac3_transform_sse2.h): the same operations in the same
// order, four lanes at a time and without fused products, so all three give the same values. The short
// blocks keep the SSE2 loops.
#include "driver/decoders/ac3_transform_sse2.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

// The whole struct, its lambdas too, is built for AVX; it runs only where ac3::AvxUsable() holds.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif

namespace ac3::transform {

struct Avx : Sse2 {
    // The rotation of four lanes' (a, b) by (c, sn), as Front computes each value.
    static void Rotate(__m256d a, __m256d b, __m256d c, __m256d sn, __m256d& xr, __m256d& xi)
    {
        xr = _mm256_sub_pd(_mm256_mul_pd(a, c), _mm256_mul_pd(b, sn));
        xi = _mm256_add_pd(_mm256_mul_pd(b, c), _mm256_mul_pd(a, sn));
    }
    // The first radix-4 step over four rotated values: outputs 0 to 3, real parts in o, imaginary in p.
    static void FirstStep(const __m256d (&xr)[4], const __m256d (&xi)[4], __m256d (&o)[4], __m256d (&p)[4])
    {
        const __m256d r0 = _mm256_add_pd(xr[0], xr[1]), i0 = _mm256_add_pd(xi[0], xi[1]);
        const __m256d r1 = _mm256_sub_pd(xr[0], xr[1]), i1 = _mm256_sub_pd(xi[0], xi[1]);
        const __m256d r2 = _mm256_add_pd(xr[2], xr[3]), i2 = _mm256_add_pd(xi[2], xi[3]);
        const __m256d r3 = _mm256_sub_pd(xr[2], xr[3]), i3 = _mm256_sub_pd(xi[2], xi[3]);
        o[0] = _mm256_add_pd(r0, r2), p[0] = _mm256_add_pd(i0, i2);
        o[2] = _mm256_sub_pd(r0, r2), p[2] = _mm256_sub_pd(i0, i2);
        o[1] = _mm256_sub_pd(r1, i3), p[1] = _mm256_add_pd(i1, r3);
        o[3] = _mm256_add_pd(r1, i3), p[3] = _mm256_sub_pd(i1, r3);
    }

    // Sse2::Front for the groups s and s + 8 at once, one in each half of a register.
    static void Front(const double* x, int a0, int b0, int, int n, const double*, const double*,
                                  const unsigned char*, const CAc3Transform::FrontOrder& order, double* re, double* im)
    {
        const double* xa = x + a0;
        const double* xb = x + b0;
        // Two lanes from each group.
        auto pair = [&](const double* lo, const double* hi) {
            return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(lo)), _mm_loadu_pd(hi), 1);
        };
        auto store = [&](double* at, __m256d v) {
            _mm_storeu_pd(at, _mm256_castpd256_pd128(v));
            _mm_storeu_pd(at + 8, _mm256_extractf128_pd(v, 1));
        };
        for (int s = 0; s < n; s += 16) {
            __m256d xr[4], xi[4];
            for (int j = 0; j < 4; ++j) {
                const int at = s + 2 * j;
                const int k0 = order.offset[at], k1 = order.offset[at + 1];
                const int k2 = order.offset[at + 8], k3 = order.offset[at + 9];
                const __m256d a = _mm256_set_pd(xa[-k3], xa[-k2], xa[-k1], xa[-k0]);
                const __m256d b = _mm256_set_pd(xb[k3], xb[k2], xb[k1], xb[k0]);
                const __m256d c = pair(order.cosines + at, order.cosines + at + 8);
                const __m256d sn = pair(order.sines + at, order.sines + at + 8);
                Rotate(a, b, c, sn, xr[j], xi[j]);
            }
            __m256d o[4], p[4];
            FirstStep(xr, xi, o, p);
            store(re + s, _mm256_unpacklo_pd(o[0], o[1]));
            store(re + s + 2, _mm256_unpacklo_pd(o[2], o[3]));
            store(re + s + 4, _mm256_unpackhi_pd(o[0], o[1]));
            store(re + s + 6, _mm256_unpackhi_pd(o[2], o[3]));
            store(im + s, _mm256_unpacklo_pd(p[0], p[1]));
            store(im + s + 2, _mm256_unpacklo_pd(p[2], p[3]));
            store(im + s + 4, _mm256_unpackhi_pd(p[0], p[1]));
            store(im + s + 6, _mm256_unpackhi_pd(p[2], p[3]));
        }
    }

    // Front for the long block with the coefficients read in their order, where Front gathers them one by
    // one. Lane L of a step takes k = K + L (K a multiple of 4 below 32): its group of four outputs starts at
    // r[K + L] = r[K] + r(L), and value j of that group comes from k + r(j), with r(j) 0, 64, 32 and 96.
    // Each value gets the same products and sums as in Front; only the lanes holding them differ.
    static void LongFront(const double* x, const double* cosines, const double* sines, const unsigned char* reverse,
                          const CAc3Transform::FrontOrder&, double* re, double* im)
    {
        static constexpr int kPlace[4] = {0, 64, 32, 96};
        // Four lanes' outputs j = 0..3, turned into one register per lane, each stored at its group.
        auto store = [](double* at, __m256d v0, __m256d v1, __m256d v2, __m256d v3) {
            const __m256d t0 = _mm256_unpacklo_pd(v0, v1), t1 = _mm256_unpackhi_pd(v0, v1);
            const __m256d t2 = _mm256_unpacklo_pd(v2, v3), t3 = _mm256_unpackhi_pd(v2, v3);
            _mm256_storeu_pd(at + kPlace[0], _mm256_permute2f128_pd(t0, t2, 0x20));
            _mm256_storeu_pd(at + kPlace[1], _mm256_permute2f128_pd(t1, t3, 0x20));
            _mm256_storeu_pd(at + kPlace[2], _mm256_permute2f128_pd(t0, t2, 0x31));
            _mm256_storeu_pd(at + kPlace[3], _mm256_permute2f128_pd(t1, t3, 0x31));
        };
        for (int K = 0; K < 32; K += 4) {
            __m256d xr[4], xi[4];
            for (int j = 0; j < 4; ++j) {
                const int k = K + kPlace[j];
                // a for k..k + 3: x[255 - 2k], x[253 - 2k], ...: the odd values of x[248 - 2k] on, last first.
                const double* pa = x + 248 - 2 * k;
                const __m256d aLow = _mm256_loadu_pd(pa), aHigh = _mm256_loadu_pd(pa + 4);
                const __m256d a = _mm256_unpackhi_pd(_mm256_permute2f128_pd(aHigh, aLow, 0x31),
                                                     _mm256_permute2f128_pd(aHigh, aLow, 0x20));
                // b for k..k + 3: the even values of x[2k] on.
                const __m256d bLow = _mm256_loadu_pd(x + 2 * k), bHigh = _mm256_loadu_pd(x + 2 * k + 4);
                const __m256d b = _mm256_unpacklo_pd(_mm256_permute2f128_pd(bLow, bHigh, 0x20),
                                                     _mm256_permute2f128_pd(bLow, bHigh, 0x31));
                Rotate(a, b, _mm256_loadu_pd(cosines + k), _mm256_loadu_pd(sines + k), xr[j], xi[j]);
            }
            __m256d o[4], p[4];
            FirstStep(xr, xi, o, p);
            const int at = reverse[K];
            store(re + at, o[0], o[1], o[2], o[3]);
            store(im + at, p[0], p[1], p[2], p[3]);
        }
    }

    // Sse2::LongBack with output pairs n..n + 3 and 60 - n..63 - n formed together, each eight outputs
    // stored in kAvxOrder: the even ones, then the odd ones last first, as they are formed.
    static void LongBack(double* re, double* im, const double* twiddles, const double* cosines,
                                     const double* sines, double* u)
    {
        TwoStages<128, 8>(re, im, twiddles, twiddles + 8);
        TwoStages<128, 32>(re, im, twiddles + 24, twiddles + 56);
        const double* last = twiddles + 120;
        auto butterfly = [&](int k, __m256d& ar, __m256d& ai, __m256d& br, __m256d& bi) {
            ar = _mm256_loadu_pd(re + k), ai = _mm256_loadu_pd(im + k);
            br = _mm256_loadu_pd(re + k + 64), bi = _mm256_loadu_pd(im + k + 64);
            Butterfly(ar, ai, br, bi, _mm256_loadu_pd(last + k), _mm256_loadu_pd(last + 64 + k));
        };
        const __m256d sign = _mm256_set1_pd(-0.0);
        auto product = [&](int k, __m256d& yr, __m256d& yi) {
            const __m256d r = yr, i = yi;
            const __m256d c = _mm256_loadu_pd(cosines + k), s = _mm256_loadu_pd(sines + k);
            yr = _mm256_sub_pd(_mm256_mul_pd(r, c), _mm256_mul_pd(i, s));
            yi = _mm256_add_pd(_mm256_mul_pd(i, c), _mm256_mul_pd(r, s));
        };
        // Samples 2i of the eight at `at`, then samples 7 - 2i.
        auto store = [&](double* at, __m256d even, __m256d oddLastFirst) {
            _mm256_storeu_pd(at, even);
            _mm256_storeu_pd(at + 4, oddLastFirst);
        };
        for (int n = 0; n < 32; n += 4) {
            // a: values n, b: 124 - n, c: 64 + n, d: 60 - n, four each.
            __m256d ar, ai, br, bi, cr, ci, dr, di;
            butterfly(n, ar, ai, cr, ci);
            butterfly(60 - n, dr, di, br, bi);
            product(n, ar, ai);
            product(124 - n, br, bi);
            product(64 + n, cr, ci);
            product(60 - n, dr, di);
            store(u + 2 * n, _mm256_xor_pd(ci, sign), dr);
            store(u + 128 + 2 * n, _mm256_xor_pd(ar, sign), bi);
            store(u + 256 + 2 * n, _mm256_xor_pd(cr, sign), di);
            store(u + 384 + 2 * n, ai, _mm256_xor_pd(br, sign));
            const int m = 60 - n;
            store(u + 2 * m, _mm256_xor_pd(bi, sign), ar);
            store(u + 128 + 2 * m, _mm256_xor_pd(dr, sign), ci);
            store(u + 256 + 2 * m, _mm256_xor_pd(br, sign), ai);
            store(u + 384 + 2 * m, di, _mm256_xor_pd(cr, sign));
        }
    }

    static void Butterfly(__m256d& ar, __m256d& ai, __m256d& br, __m256d& bi, __m256d c, __m256d s)
    {
        const __m256d tr = _mm256_sub_pd(_mm256_mul_pd(br, c), _mm256_mul_pd(bi, s));
        const __m256d ti = _mm256_add_pd(_mm256_mul_pd(br, s), _mm256_mul_pd(bi, c));
        br = _mm256_sub_pd(ar, tr);
        bi = _mm256_sub_pd(ai, ti);
        ar = _mm256_add_pd(ar, tr);
        ai = _mm256_add_pd(ai, ti);
    }

    template <int n, int size>
    static void TwoStages(double* re, double* im, const double* twiddles, const double* next)
    {
        const int q = size >> 1;
        static_assert(q % 4 == 0, "four lanes a step");
        for (int start = 0; start < n; start += 2 * size) {
            double* r = re + start;
            double* i = im + start;
            for (int k = 0; k < q; k += 4) {
                __m256d ar = _mm256_loadu_pd(r + k), ai = _mm256_loadu_pd(i + k);
                __m256d br = _mm256_loadu_pd(r + k + q), bi = _mm256_loadu_pd(i + k + q);
                __m256d cr = _mm256_loadu_pd(r + k + size), ci = _mm256_loadu_pd(i + k + size);
                __m256d dr = _mm256_loadu_pd(r + k + size + q), di = _mm256_loadu_pd(i + k + size + q);
                const __m256d c = _mm256_loadu_pd(twiddles + k), s = _mm256_loadu_pd(twiddles + q + k);
                Butterfly(ar, ai, br, bi, c, s);
                Butterfly(cr, ci, dr, di, c, s);
                Butterfly(ar, ai, cr, ci, _mm256_loadu_pd(next + k), _mm256_loadu_pd(next + size + k));
                Butterfly(br, bi, dr, di, _mm256_loadu_pd(next + k + q), _mm256_loadu_pd(next + size + k + q));
                _mm256_storeu_pd(r + k, ar), _mm256_storeu_pd(i + k, ai);
                _mm256_storeu_pd(r + k + q, br), _mm256_storeu_pd(i + k + q, bi);
                _mm256_storeu_pd(r + k + size, cr), _mm256_storeu_pd(i + k + size, ci);
                _mm256_storeu_pd(r + k + size + q, dr), _mm256_storeu_pd(i + k + size + q, di);
            }
        }
    }
};

} // namespace ac3::transform

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
