#pragma once
// The SSE2 twins of the AC-3 inverse transform's portable loops (ac3_transform_portable.h): the same
// operations in the same order, two lanes at a time, so both give the same values.
#include "driver/decoders/ac3_transform.h"

#ifdef __SSE2__
#include <emmintrin.h>

#include <cassert>

namespace ac3::transform {

struct Sse2 {
    static void PostTwiddle(const double* re, const double* im, int n, const double* cosines, const double* sines,
                            double* yr, double* yi)
    {
        for (int k = 0; k < n; k += 2) {
            __m128d r = _mm_loadu_pd(re + k), i = _mm_loadu_pd(im + k);
            __m128d c = _mm_loadu_pd(cosines + k), s = _mm_loadu_pd(sines + k);
            _mm_storeu_pd(yr + k, _mm_sub_pd(_mm_mul_pd(r, c), _mm_mul_pd(i, s)));
            _mm_storeu_pd(yi + k, _mm_add_pd(_mm_mul_pd(i, c), _mm_mul_pd(r, s)));
        }
    }

    static void Interleave(double* u, const double* even, bool negateEven, const double* odd, bool negateOdd)
    {
        const __m128d sign = _mm_set1_pd(-0.0);
        const __m128d flipEven = negateEven ? sign : _mm_setzero_pd();
        const __m128d flipOdd = negateOdd ? sign : _mm_setzero_pd();
        for (int n = 0; n < 64; n += 2) {
            __m128d e = _mm_xor_pd(_mm_loadu_pd(even + n), flipEven);
            __m128d o = _mm_loadu_pd(odd - n - 1);
            o = _mm_xor_pd(_mm_shuffle_pd(o, o, 1), flipOdd);
            _mm_storeu_pd(u + 2 * n, _mm_unpacklo_pd(e, o));
            _mm_storeu_pd(u + 2 * n + 2, _mm_unpackhi_pd(e, o));
        }
    }

    // Pre-twiddle and the stages of sizes 2 and 4 in one pass: two groups of four at a time, each lane
    // running one group's operations on the pre-twiddled values it would have read back.
    static void Front(const double* x, int a0, int b0, int, int n, const double*, const double*, const unsigned char*,
                      const CAc3Transform::FrontOrder& order, double* re, double* im)
    {
        const double* xa = x + a0;
        const double* xb = x + b0;
        for (int s = 0; s < n; s += 8) {
            __m128d xr[4], xi[4];
            for (int j = 0; j < 4; ++j) {
                const int at = s + 2 * j, k0 = order.offset[at], k1 = order.offset[at + 1];
                __m128d a = _mm_set_pd(xa[-k1], xa[-k0]);
                __m128d b = _mm_set_pd(xb[k1], xb[k0]);
                __m128d c = _mm_loadu_pd(order.cosines + at), sn = _mm_loadu_pd(order.sines + at);
                xr[j] = _mm_sub_pd(_mm_mul_pd(a, c), _mm_mul_pd(b, sn));
                xi[j] = _mm_add_pd(_mm_mul_pd(b, c), _mm_mul_pd(a, sn));
            }
            const __m128d x0 = xr[0], x1 = xr[1], x2 = xr[2], x3 = xr[3];
            const __m128d y0 = xi[0], y1 = xi[1], y2 = xi[2], y3 = xi[3];
            __m128d r0 = _mm_add_pd(x0, x1), i0 = _mm_add_pd(y0, y1);
            __m128d r1 = _mm_sub_pd(x0, x1), i1 = _mm_sub_pd(y0, y1);
            __m128d r2 = _mm_add_pd(x2, x3), i2 = _mm_add_pd(y2, y3);
            __m128d r3 = _mm_sub_pd(x2, x3), i3 = _mm_sub_pd(y2, y3);
            __m128d o0 = _mm_add_pd(r0, r2), p0 = _mm_add_pd(i0, i2);
            __m128d o2 = _mm_sub_pd(r0, r2), p2 = _mm_sub_pd(i0, i2);
            __m128d o1 = _mm_sub_pd(r1, i3), p1 = _mm_add_pd(i1, r3);
            __m128d o3 = _mm_add_pd(r1, i3), p3 = _mm_sub_pd(i1, r3);
            _mm_storeu_pd(re + s, _mm_unpacklo_pd(o0, o1));
            _mm_storeu_pd(re + s + 2, _mm_unpacklo_pd(o2, o3));
            _mm_storeu_pd(re + s + 4, _mm_unpackhi_pd(o0, o1));
            _mm_storeu_pd(re + s + 6, _mm_unpackhi_pd(o2, o3));
            _mm_storeu_pd(im + s, _mm_unpacklo_pd(p0, p1));
            _mm_storeu_pd(im + s + 2, _mm_unpacklo_pd(p2, p3));
            _mm_storeu_pd(im + s + 4, _mm_unpackhi_pd(p0, p1));
            _mm_storeu_pd(im + s + 6, _mm_unpackhi_pd(p2, p3));
        }
    }

    static void LongFront(const double* x, const double* cosines, const double* sines, const unsigned char* reverse,
                          const CAc3Transform::FrontOrder& order, double* re, double* im)
    {
        Front(x, 255, 0, 2, 128, cosines, sines, reverse, order, re, im);
    }

    // The stages up to size 64, then the last stage and LongOutput in one pass: the same products, each
    // written straight to its two places (value k and 127 - k meet in one output pair). Output pairs n
    // and 62 - n take the same four products, which the last stage's butterflies at n and 62 - n give
    // (with n + 64 and 126 - n), so they are formed once for both and never stored between.
    static void LongBack(double* re, double* im, const double* twiddles, const double* cosines, const double* sines,
                         double* u)
    {
        TwoStages<128, 8>(re, im, twiddles, twiddles + 8);
        TwoStages<128, 32>(re, im, twiddles + 24, twiddles + 56);
        const double* last = twiddles + 120;
        // The last stage's butterfly at k and k + 1: its outputs k, k + 1 (first pair) and k + 64, k + 65.
        auto butterfly = [&](int k, __m128d& ar, __m128d& ai, __m128d& br, __m128d& bi) {
            ar = _mm_loadu_pd(re + k), ai = _mm_loadu_pd(im + k);
            br = _mm_loadu_pd(re + k + 64), bi = _mm_loadu_pd(im + k + 64);
            Butterfly(ar, ai, br, bi, _mm_loadu_pd(last + k), _mm_loadu_pd(last + 64 + k));
        };
        const __m128d sign = _mm_set1_pd(-0.0);
        // The post-twiddle of output pair k, in place.
        auto product = [&](int k, __m128d& yr, __m128d& yi) {
            const __m128d r = yr, i = yi;
            const __m128d c = _mm_loadu_pd(cosines + k), s = _mm_loadu_pd(sines + k);
            yr = _mm_sub_pd(_mm_mul_pd(r, c), _mm_mul_pd(i, s));
            yi = _mm_add_pd(_mm_mul_pd(i, c), _mm_mul_pd(r, s));
        };
        auto swap = [](__m128d v) { return _mm_shuffle_pd(v, v, 1); };
        auto store = [](double* at, __m128d even, __m128d odd) {
            _mm_storeu_pd(at, _mm_unpacklo_pd(even, odd));
            _mm_storeu_pd(at + 2, _mm_unpackhi_pd(even, odd));
        };
        for (int n = 0; n < 32; n += 2) {
            // a: values n, b: 126 - n, c: 64 + n, d: 62 - n.
            __m128d ar, ai, br, bi, cr, ci, dr, di;
            butterfly(n, ar, ai, cr, ci);
            butterfly(62 - n, dr, di, br, bi);
            product(n, ar, ai);
            product(126 - n, br, bi);
            product(64 + n, cr, ci);
            product(62 - n, dr, di);
            store(u + 2 * n, _mm_xor_pd(ci, sign), swap(dr));
            store(u + 128 + 2 * n, _mm_xor_pd(ar, sign), swap(bi));
            store(u + 256 + 2 * n, _mm_xor_pd(cr, sign), swap(di));
            store(u + 384 + 2 * n, ai, _mm_xor_pd(swap(br), sign));
            const int m = 62 - n;
            store(u + 2 * m, _mm_xor_pd(bi, sign), swap(ar));
            store(u + 128 + 2 * m, _mm_xor_pd(dr, sign), swap(ci));
            store(u + 256 + 2 * m, _mm_xor_pd(br, sign), swap(ai));
            store(u + 384 + 2 * m, di, _mm_xor_pd(swap(cr), sign));
        }
    }

    // One butterfly pair of a stage, as the portable Butterflies computes it.
    static void Butterfly(__m128d& ar, __m128d& ai, __m128d& br, __m128d& bi, __m128d c, __m128d s)
    {
        __m128d tr = _mm_sub_pd(_mm_mul_pd(br, c), _mm_mul_pd(bi, s));
        __m128d ti = _mm_add_pd(_mm_mul_pd(br, s), _mm_mul_pd(bi, c));
        br = _mm_sub_pd(ar, tr);
        bi = _mm_sub_pd(ai, ti);
        ar = _mm_add_pd(ar, tr);
        ai = _mm_add_pd(ai, ti);
    }

    // The stages of sizes `size` and 2 x `size` of an n-point transform in one pass over the data: every
    // value goes through the same butterflies as stage after stage, loaded and stored once. Sizes known
    // when compiled let the short inner loops unroll.
    template <int n, int size>
    static void TwoStages(double* re, double* im, const double* twiddles, const double* next)
    {
        const int q = size >> 1;
        for (int start = 0; start < n; start += 2 * size) {
            double* r = re + start;
            double* i = im + start;
            for (int k = 0; k < q; k += 2) {
                __m128d ar = _mm_loadu_pd(r + k), ai = _mm_loadu_pd(i + k);
                __m128d br = _mm_loadu_pd(r + k + q), bi = _mm_loadu_pd(i + k + q);
                __m128d cr = _mm_loadu_pd(r + k + size), ci = _mm_loadu_pd(i + k + size);
                __m128d dr = _mm_loadu_pd(r + k + size + q), di = _mm_loadu_pd(i + k + size + q);
                const __m128d c = _mm_loadu_pd(twiddles + k), s = _mm_loadu_pd(twiddles + q + k);
                Butterfly(ar, ai, br, bi, c, s);
                Butterfly(cr, ci, dr, di, c, s);
                Butterfly(ar, ai, cr, ci, _mm_loadu_pd(next + k), _mm_loadu_pd(next + size + k));
                Butterfly(br, bi, dr, di, _mm_loadu_pd(next + k + q), _mm_loadu_pd(next + size + k + q));
                _mm_storeu_pd(r + k, ar), _mm_storeu_pd(i + k, ai);
                _mm_storeu_pd(r + k + q, br), _mm_storeu_pd(i + k + q, bi);
                _mm_storeu_pd(r + k + size, cr), _mm_storeu_pd(i + k + size, ci);
                _mm_storeu_pd(r + k + size + q, dr), _mm_storeu_pd(i + k + size + q, di);
            }
        }
    }

    // The short blocks' 64 points (the only size taken here): sizes 8 and 16, then 32 and 64, each pair
    // in one pass.
    static void Stages(double* re, double* im, [[maybe_unused]] int n, const double* twiddles)
    {
        assert(n == 64);
        TwoStages<64, 8>(re, im, twiddles, twiddles + 8);
        TwoStages<64, 32>(re, im, twiddles + 24, twiddles + 56);
    }
};

} // namespace ac3::transform
#endif
