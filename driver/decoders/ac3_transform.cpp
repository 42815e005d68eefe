#include "driver/decoders/ac3_transform.h"

#include <cassert>
#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ac3 {

namespace {
constexpr double kPi = 3.14159265358979323846;

void BuildReverse(unsigned char* table, int log2n)
{
    int n = 1 << log2n;
    for (int i = 0; i < n; ++i) {
        int r = 0;
        for (int b = 0; b < log2n; ++b)
            if (i & (1 << b)) r |= 1 << (log2n - 1 - b);
        table[i] = static_cast<unsigned char>(r);
    }
}
// Stages from size 8 up: for each, the cosines then the sines of e^(+j 2 pi k / size), k < size / 2.
void BuildTwiddles(double* table, int n)
{
    for (int size = 8; size <= n; size <<= 1) {
        for (int k = 0; k < size / 2; ++k) *table++ = std::cos(2.0 * kPi * k / size);
        for (int k = 0; k < size / 2; ++k) *table++ = std::sin(2.0 * kPi * k / size);
    }
}

// The portable loops. Each SSE2 twin runs the same operations in the same order, two lanes at a time,
// so both give the same values.
struct Portable {
    // Pre-twiddle into bit-reversed order: with a = x[a0 - step k] and b = x[b0 + step k],
    // re = a cos - b sin and im = b cos + a sin.
    static void PreTwiddle(const double* x, int a0, int b0, int step, int n, const double* cosines, const double* sines,
                           const unsigned char* reverse, double* re, double* im)
    {
        for (int k = 0; k < n; ++k) {
            double a = x[a0 - step * k], b = x[b0 + step * k];
            int r = reverse[k];
            re[r] = a * cosines[k] - b * sines[k];
            im[r] = b * cosines[k] + a * sines[k];
        }
    }

    static void PostTwiddle(const double* re, const double* im, int n, const double* cosines, const double* sines,
                            double* yr, double* yi)
    {
        for (int k = 0; k < n; ++k) {
            yr[k] = re[k] * cosines[k] - im[k] * sines[k];
            yi[k] = im[k] * cosines[k] + re[k] * sines[k];
        }
    }

    // 128 outputs: u[2n] = even[n] and u[2n + 1] = odd[-n], each negated when asked.
    static void Interleave(double* u, const double* even, bool negateEven, const double* odd, bool negateOdd)
    {
        for (int n = 0; n < 64; ++n) {
            u[2 * n] = negateEven ? -even[n] : even[n];
            u[2 * n + 1] = negateOdd ? -odd[-n] : odd[-n];
        }
    }

    // Sizes 2 and 4 together: their twiddles are 1 and +j.
    static void FirstStages(double* re, double* im, int n)
    {
        for (int s = 0; s < n; s += 4) {
            double r0 = re[s] + re[s + 1], i0 = im[s] + im[s + 1];
            double r1 = re[s] - re[s + 1], i1 = im[s] - im[s + 1];
            double r2 = re[s + 2] + re[s + 3], i2 = im[s + 2] + im[s + 3];
            double r3 = re[s + 2] - re[s + 3], i3 = im[s + 2] - im[s + 3];
            re[s] = r0 + r2, im[s] = i0 + i2;
            re[s + 2] = r0 - r2, im[s + 2] = i0 - i2;
            // (r3 + j i3) x j = -i3 + j r3
            re[s + 1] = r1 - i3, im[s + 1] = i1 + r3;
            re[s + 3] = r1 + i3, im[s + 3] = i1 - r3;
        }
    }

    static void Butterflies(double* ar, double* ai, double* br, double* bi, int half, const double* cosines,
                            const double* sines)
    {
        for (int k = 0; k < half; ++k) {
            double c = cosines[k], s = sines[k];
            double tr = br[k] * c - bi[k] * s;
            double ti = br[k] * s + bi[k] * c;
            br[k] = ar[k] - tr;
            bi[k] = ai[k] - ti;
            ar[k] += tr;
            ai[k] += ti;
        }
    }

    static void Front(const double* x, int a0, int b0, int step, int n, const double* cosines, const double* sines,
                      const unsigned char* reverse, const CAc3Transform::FrontOrder&, double* re, double* im)
    {
        PreTwiddle(x, a0, b0, step, n, cosines, sines, reverse, re, im);
        FirstStages(re, im, n);
    }

    // Post-twiddle of a 128-point block and its four interleaves into the 512 outputs.
    static void LongOutput(const double* re, const double* im, const double* cosines, const double* sines, double* u)
    {
        double yr[128], yi[128];
        PostTwiddle(re, im, 128, cosines, sines, yr, yi);
        Interleave(u, yi + 64, true, yr + 63, false);
        Interleave(u + 128, yr, true, yi + 127, false);
        Interleave(u + 256, yr + 64, true, yi + 63, false);
        Interleave(u + 384, yi, false, yr + 127, true);
    }

    // The stages of the long block and its output.
    static void LongBack(double* re, double* im, const double* twiddles, const double* cosines, const double* sines,
                         double* u)
    {
        Stages(re, im, 128, twiddles);
        LongOutput(re, im, cosines, sines, u);
    }

    // The stages from size 8 up; twiddles holds, stage after stage, the cosines then the sines.
    static void Stages(double* re, double* im, int n, const double* twiddles)
    {
        for (int size = 8; size <= n; size <<= 1) {
            const int half = size >> 1;
            for (int start = 0; start < n; start += size)
                Butterflies(re + start, im + start, re + start + half, im + start + half, half, twiddles,
                            twiddles + half);
            twiddles += size;
        }
    }
};

#ifdef __SSE2__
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
#else
using Sse2 = Portable; // never chosen: kSse2Built is false
#endif

} // namespace

CAc3Transform::CAc3Transform(bool sse2) : m_sse2(sse2 && kSse2Built)
{
    for (int k = 0; k < 128; ++k) {
        m_cos1[k] = -std::cos(2.0 * kPi * (8 * k + 1) / 4096.0);
        m_sin1[k] = -std::sin(2.0 * kPi * (8 * k + 1) / 4096.0);
    }
    for (int k = 0; k < 64; ++k) {
        m_cos2[k] = -std::cos(2.0 * kPi * (8 * k + 1) / 2048.0);
        m_sin2[k] = -std::sin(2.0 * kPi * (8 * k + 1) / 2048.0);
    }
    BuildTwiddles(m_twiddles128, 128);
    BuildTwiddles(m_twiddles64, 64);
    BuildReverse(m_reverse128, 7);
    BuildReverse(m_reverse64, 6);
    BuildFrontOrder(m_front128, 128, 2, m_cos1, m_sin1, m_reverse128);
    BuildFrontOrder(m_front64, 64, 4, m_cos2, m_sin2, m_reverse64);
}

void CAc3Transform::BuildFrontOrder(FrontOrder& order, int n, int step, const double* cosines, const double* sines,
                                    const unsigned char* reverse)
{
    for (int s = 0; s < n; s += 8) {
        for (int j = 0; j < 4; ++j) {
            for (int lane = 0; lane < 2; ++lane) {
                const int k = reverse[s + j + 4 * lane], at = s + 2 * j + lane;
                order.cosines[at] = cosines[k];
                order.sines[at] = sines[k];
                order.offset[at] = static_cast<short>(step * k);
            }
        }
    }
}

void CAc3Transform::Inverse(const double* x, bool shortBlocks, double* u) const
{
    if (m_sse2)
        InverseWith<Sse2>(x, shortBlocks, u);
    else
        InverseWith<Portable>(x, shortBlocks, u);
}

template <class Path> void CAc3Transform::InverseWith(const double* x, bool shortBlocks, double* u) const
{
    if (!shortBlocks) {
        double re[128], im[128];
        // Pre-twiddle into bit-reversed order and an in-place inverse FFT.
        Path::Front(x, 255, 0, 2, 128, m_cos1, m_sin1, m_reverse128, m_front128, re, im);
        Path::LongBack(re, im, m_twiddles128, m_cos1, m_sin1, u);
        return;
    }
    double y1r[64], y1i[64], y2r[64], y2i[64];
    for (int half = 0; half < 2; ++half) {
        double re[64], im[64];
        Path::Front(x, 254 + half, half, 4, 64, m_cos2, m_sin2, m_reverse64, m_front64, re, im);
        Path::Stages(re, im, 64, m_twiddles64);
        Path::PostTwiddle(re, im, 64, m_cos2, m_sin2, half ? y2r : y1r, half ? y2i : y1i);
    }
    Path::Interleave(u, y1i, true, y1r + 63, false);
    Path::Interleave(u + 128, y1r, true, y1i + 63, false);
    Path::Interleave(u + 256, y2r, true, y2i + 63, false);
    Path::Interleave(u + 384, y2i, false, y2r + 63, true);
}

} // namespace ac3
