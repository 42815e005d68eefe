/*
 * Turns 256 coefficients into 512 samples through a complex inverse FFT with a rotation before and
 * after it: one FFT of 128 points for a long block, two of 64 points for short blocks. The
 * constructor settles which routines can run and builds every table; Inverse then only reads them
 * and passes the work to one template, instantiated per instruction set. The two order converters
 * move samples between natural order and the order in which the AVX long block stores them.
 */
#include "driver/decoders/ac3_transform.h"

#include <cassert>
#include <cmath>

#include "driver/decoders/ac3_transform_portable.h"
#include "driver/decoders/ac3_transform_avx.h"

namespace ac3 {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Moves bit b of i to bit log2n - 1 - b: with log2n = 7, entry 1 is 64 and entry 3 is 96. The
// largest entry, 127, fits a byte.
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
    // Each stage takes `size` doubles, so the stages of 128 points start at 0, 8, 24, 56 and 120
    // and use 248 of the 256 places. The AVX loops rely on these offsets.
    for (int size = 8; size <= n; size <<= 1) {
        for (int k = 0; k < size / 2; ++k) *table++ = std::cos(2.0 * kPi * k / size);
        for (int k = 0; k < size / 2; ++k) *table++ = std::sin(2.0 * kPi * k / size);
    }
}

using transform::Portable;
#ifdef __SSE2__
using transform::Sse2;
#else
using Sse2 = Portable; // never chosen: kSse2Built is false
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
constexpr bool kAvxBuilt = true;
using transform::Avx;
#else
constexpr bool kAvxBuilt = false;
using Avx = Sse2; // never chosen: kAvxBuilt is false
#endif

// The order of the tests matters: a refused AVX request becomes SSE2 first, which the second test
// can still lower to the portable loops.
Routines Usable(Routines wanted)
{
    if (wanted == Routines::Avx && !AvxUsable())
        wanted = Routines::Sse2;
    if (wanted == Routines::Sse2 && !kSse2Built)
        wanted = Routines::Portable;
    return wanted;
}

} // namespace

bool AvxUsable()
{
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
    static const bool supported = __builtin_cpu_supports("avx");
    return kAvxBuilt && supported;
#else
    return false;
#endif
}

bool Bmi2Usable()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool supported = __builtin_cpu_supports("bmi2");
    return supported;
#else
    return false;
#endif
}

CAc3Transform::CAc3Transform(Routines routines) : m_routines(Usable(routines))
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
    // Reads the cosines, sines and reversal table, so those must be filled first. The step is the
    // distance between coefficients taken for successive k: 2 for a long block, 4 for short ones.
    BuildFrontOrder(m_front128, 128, 2, m_cos1, m_sin1, m_reverse128);
    BuildFrontOrder(m_front64, 64, 4, m_cos2, m_sin2, m_reverse64);
}

void CAc3Transform::BuildFrontOrder(FrontOrder& order, int n, int step, const double* cosines, const double* sines,
                                    const unsigned char* reverse)
{
    for (int s = 0; s < n; s += 8) {
        for (int j = 0; j < 4; ++j) {
            for (int lane = 0; lane < 2; ++lane) {
                // For example s = 0, j = 1, lane = 1 reads reverse[5] = 80 in the 128-point table
                // and stores it at place 3, with offset 160.
                const int k = reverse[s + j + 4 * lane], at = s + 2 * j + lane;
                order.cosines[at] = cosines[k];
                order.sines[at] = sines[k];
                order.offset[at] = static_cast<short>(step * k);
            }
        }
    }
}

// Place 12 goes to sample 8 + 7 = 15. The buffers must not overlap, since a write can land on a
// value not yet read.
void FromAvxOrder(const double* in, double* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[(i & ~7) + kAvxOrder[i & 7]] = in[i];
}

void ToAvxOrder(const double* in, double* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = in[(i & ~7) + kAvxOrder[i & 7]];
}

void CAc3Transform::Inverse(const double* x, bool shortBlocks, double* u) const
{
    switch (m_routines) {
    case Routines::Avx:
        if (shortBlocks) {
            // The short blocks keep the SSE2 loops.
            double natural[512];
            // Avx inherits the later short-block steps from Sse2, which leave natural order, so
            // the result is reordered to keep what InAvxOrder promises.
            InverseWith<Avx>(x, true, natural);
            ToAvxOrder(natural, u, 512);
        } else {
            InverseWith<Avx>(x, false, u);
        }
        break;
    case Routines::Sse2: InverseWith<Sse2>(x, shortBlocks, u); break;
    default: InverseWith<Portable>(x, shortBlocks, u); break;
    }
}

template <class Path> void CAc3Transform::InverseWith(const double* x, bool shortBlocks, double* u) const
{
    if (!shortBlocks) {
        double re[128], im[128];
        // Pre-twiddle into bit-reversed order and an in-place inverse FFT.
        Path::LongFront(x, m_cos1, m_sin1, m_reverse128, m_front128, re, im);
        Path::LongBack(re, im, m_twiddles128, m_cos1, m_sin1, u);
        return;
    }
    double y1r[64], y1i[64], y2r[64], y2i[64];
    // The two short transforms are interleaved in x: the first takes the even coefficients, the
    // second the odd ones.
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
