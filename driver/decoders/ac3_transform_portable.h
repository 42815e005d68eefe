#pragma once
// The portable loops of the AC-3 inverse transform, the path CAc3Transform takes without SSE2; the SSE2
// twins are in ac3_transform_sse2.h.
#include "driver/decoders/ac3_transform.h"

namespace ac3::transform {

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

    // Front for the long block: a = x[255 - 2k], b = x[2k].
    static void LongFront(const double* x, const double* cosines, const double* sines, const unsigned char* reverse,
                          const CAc3Transform::FrontOrder& order, double* re, double* im)
    {
        Front(x, 255, 0, 2, 128, cosines, sines, reverse, order, re, im);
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

} // namespace ac3::transform
