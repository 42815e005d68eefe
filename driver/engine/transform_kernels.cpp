/*
 * Computes real transforms of 1024 and 2048 points and several per-bin spectral measures in
 * portable C++, using constant tables built at compile time. A forward transform widens the
 * samples to complex, runs the radix-4 core and packs half the spectrum; the inverse unpacks, runs
 * the core and keeps the real parts. These helper steps are called through the kernel table passed
 * in, so its entries must be filled. Packed spectra hold Re X[k] at element k and Im X[k] at n -
 * k. The only state carried between calls is in the caller's buffers, such as the averages of
 * SpectralIncoherence.
 */
#include "driver/engine/transform_kernels.h"

#include <cmath>

namespace {

// ---- constant tables, made by the compiler ----

// sin and cos of x within [0, pi/4] by their series (double, far beyond single precision).
constexpr double TurnSeriesSin(double x)
{
    double term = x;
    double sum = x;
    for (int i = 1; i < 12; ++i) {
        // Each term follows from the last: x, then -x^3/6, then x^5/120, up to x^23/23!.
        term *= -x * x / ((2 * i) * (2 * i + 1));
        sum += term;
    }
    return sum;
}

constexpr double TurnSeriesCos(double x)
{
    double term = 1.0;
    double sum = 1.0;
    for (int i = 1; i < 12; ++i) {
        term *= -x * x / ((2 * i - 1) * (2 * i));
        sum += term;
    }
    return sum;
}

struct TurnPoint {
    double Cos;
    double Sin;
};

// cos and sin of 2 pi j/n, reduced to an octant so that quarter turns are exact (their cosine +0).
constexpr TurnPoint Turn(unsigned long long j, unsigned long long n)
{
    constexpr double HalfPi = 1.57079632679489661923;
    j %= n;
    // For j = 300 and n = 1024, 4j = 1200 gives quadrant 1 and rest 176. Integer arithmetic keeps
    // the split exact, so a quarter turn has rest 0 and a sine of exactly 0.
    const unsigned long long quadrant = 4 * j / n;
    const unsigned long long rest = 4 * j - quadrant * n;  // angle within the quadrant: (pi/2) rest/n
    double c;
    double s;
    if (2 * rest <= n) {
        const double x = HalfPi * static_cast<double>(rest) / static_cast<double>(n);
        c = TurnSeriesCos(x);
        s = TurnSeriesSin(x);
    } else {
        // Past 45 degrees the complementary angle is used with sine and cosine swapped, which
        // keeps x within pi/4. A rest of 768 out of 1024 becomes 256, or pi/8.
        const double x = HalfPi * static_cast<double>(n - rest) / static_cast<double>(n);
        c = TurnSeriesSin(x);
        s = TurnSeriesCos(x);
    }
    switch (quadrant) {
    case 0: return {c + 0.0, s + 0.0};
    // Negating a zero sine gives -0; adding 0.0 turns it into +0.
    case 1: return {-s + 0.0, c + 0.0};
    case 2: return {-c + 0.0, -s + 0.0};
    default: return {s + 0.0, -c + 0.0};
    }
}

// Lays the factors out in the order FftRadix4 reads them: stage by stage from the widest span,
// then six floats per k for the steps k, 2k and 3k.
template <size_t Size>
constexpr std::array<float, Size> MakeRadix4Twiddles(ULONG n, ULONG finalRadix)
{
    std::array<float, Size> t{};
    size_t at = 0;
    for (ULONG span = n; span > finalRadix; span /= 4) {
        for (ULONG k = 0; k < span / 4; ++k) {
            for (ULONG m = 1; m <= 3; ++m) {
                const TurnPoint p = Turn(static_cast<unsigned long long>(m) * k, span);
                t[at++] = static_cast<float>(p.Cos);
                t[at++] = static_cast<float>(p.Sin);
            }
        }
    }
    // Reaching the throw during constant evaluation is a compile error, so a Size that is too
    // large does not build. One that is too small already fails at the out-of-range store.
    return at == Size ? t : throw "twiddle table size";
}

// Size is both the number of floats and the number of points in a full turn, so the Size / 2 pairs
// cover half a turn.
template <size_t Size>
constexpr std::array<float, Size> MakeUnitRoots()
{
    std::array<float, Size> t{};
    for (size_t i = 0; i < Size / 2; ++i) {
        const TurnPoint p = Turn(i, Size);
        t[2 * i] = static_cast<float>(p.Cos);
        t[2 * i + 1] = static_cast<float>(p.Sin);
    }
    return t;
}

constexpr std::array<LONG, 64> MakeBitReversal64()
{
    std::array<LONG, 64> t{};
    for (LONG i = 0; i < 64; ++i) {
        LONG r = 0;
        for (LONG b = 0; b < 6; ++b) {
            // Bit b moves to bit 5 - b: 6 = 000110 becomes 011000 = 24.
            r |= ((i >> b) & 1) << (5 - b);
        }
        t[static_cast<size_t>(i)] = r;
    }
    return t;
}

// ---- the portable complex core ----

struct Complex {
    // Re comes before Im because FftRadix4 views interleaved float buffers as arrays of this type.
    float Re;
    float Im;
};

inline Complex Add(Complex a, Complex b) { return {a.Re + b.Re, a.Im + b.Im}; }
inline Complex Sub(Complex a, Complex b) { return {a.Re - b.Re, a.Im - b.Im}; }
// a - i b and a + i b.
inline Complex MinusIB(Complex a, Complex b) { return {a.Re + b.Im, a.Im - b.Re}; }
inline Complex PlusIB(Complex a, Complex b) { return {a.Re - b.Im, a.Im + b.Re}; }
// x times (c - i s) forward, (c + i s) inverse.
template <bool Inverse>
inline Complex Rotate(Complex x, float c, float s)
{
    // The tables store the sine with a positive sign; the direction is chosen here, so both
    // transforms share one table.
    if constexpr (Inverse) {
        return {x.Re * c - x.Im * s, x.Im * c + x.Re * s};
    } else {
        return {x.Re * c + x.Im * s, x.Im * c - x.Re * s};
    }
}

// Exact for powers of two and rounded up otherwise: 1024 and 1000 both give 10.
inline ULONG Log2(ULONG n)
{
    ULONG bits = 0;
    while ((1u << bits) < n) {
        ++bits;
    }
    return bits;
}

// Radix-4 stages in place on `in` (destroyed), then the final radix-4 or radix-2 stage out of place
// into `out` in natural bin order. The inverse scales the final stage by 1/N.
template <bool Inverse>
void FftRadix4(ULONG n, float* inFloats, const float* twiddles, float* outFloats, const LONG* bitReversal,
               ULONG finalRadix)
{
    auto* d = reinterpret_cast<Complex*>(inFloats);
    auto* out = reinterpret_cast<Complex*>(outFloats);
    const float* tw = twiddles;
    // finalRadix must be what is left after dividing n by 4 repeatedly: 1024 runs spans 1024, 256,
    // 64 and 16 and leaves 4, while 2048 ends with span 8 and leaves 2.
    for (ULONG span = n; span > finalRadix; span /= 4) {
        const ULONG q = span / 4;
        for (ULONG group = 0; group < n; group += span) {
            Complex* g = d + group;
            for (ULONG k = 0; k < q; ++k) {
                const float* w = tw + 6 * k;
                const Complex x0 = g[k], x1 = g[k + q], x2 = g[k + 2 * q], x3 = g[k + 3 * q];
                const Complex s02 = Add(x0, x2), s13 = Add(x1, x3);
                const Complex a = Sub(x0, x2), b = Sub(x1, x3);
                g[k] = Add(s02, s13);
                // The second quarter receives bins 2 mod 4 and the third bins 1 mod 4, hence w[2],
                // w[3] before w[0], w[1]. This is the order two radix-2 stages would leave, so the
                // final stage can use plain bit reversal instead of base-4 digit reversal.
                g[k + q] = Rotate<Inverse>(Sub(s02, s13), w[2], w[3]);
                g[k + 2 * q] = Rotate<Inverse>(Inverse ? PlusIB(a, b) : MinusIB(a, b), w[0], w[1]);
                g[k + 3 * q] = Rotate<Inverse>(Inverse ? MinusIB(a, b) : PlusIB(a, b), w[4], w[5]);
            }
        }
        // Skips the finished stage's factors; for span 1024 that is 1536 floats.
        tw += 6 * q;
    }
    // Two 6-bit lookups reverse c as a 12-bit number, but c has only log2(n) - 2 bits, so the
    // surplus is shifted out. For n = 1024 the shift is 4 and c = 1 gives 2048 >> 4 = 128. The
    // scheme holds up to n = 16384.
    const ULONG shift = 14 - Log2(n);
    const float scale = 1.0f / static_cast<float>(n);
    const ULONG quarter = n / 4;
    for (ULONG c = 0; c < quarter; ++c) {
        const ULONG m = static_cast<ULONG>(bitReversal[c % 64] * 64 + bitReversal[c / 64]) >> shift;
        const Complex p0 = d[4 * c], p1 = d[4 * c + 1], p2 = d[4 * c + 2], p3 = d[4 * c + 3];
        Complex o[4];
        // The last stage needs no twiddles, since its only k is 0. out must not overlap the input:
        // results land a quarter of n apart while later groups are still unread.
        if (finalRadix == 4) {
            const Complex a = Sub(p0, p2), b = Sub(p1, p3);
            o[0] = Add(Add(p0, p1), Add(p2, p3));
            o[1] = Inverse ? PlusIB(a, b) : MinusIB(a, b);
            o[2] = Sub(Add(p0, p2), Add(p1, p3));
            o[3] = Inverse ? MinusIB(a, b) : PlusIB(a, b);
        } else {
            // Two separate pairs: p0 and p1 give bins m and m + n/2, p2 and p3 the bins a quarter
            // of n further on.
            o[0] = Add(p0, p1);
            o[1] = Add(p2, p3);
            o[2] = Sub(p0, p1);
            o[3] = Sub(p2, p3);
        }
        for (ULONG j = 0; j < 4; ++j) {
            if constexpr (Inverse) {
                o[j] = {o[j].Re * scale, o[j].Im * scale};
            }
            out[m + j * quarter] = o[j];
        }
    }
}

template <ULONG N>
void ForwardReal(KernelTable k, float* data, float* scratch, const float* twiddles, ULONG finalRadix)
{
    // Widened in place, so data needs room for 2N floats although only N hold samples.
    k->RealToComplex(k, data, N);
    FftRadix4<false>(N, data, twiddles, scratch, BitReversal64.data(), finalRadix);
    // The core has destroyed data by now, so the packed result can go there. scratch keeps the
    // full complex spectrum.
    k->PackRealSpectrum(k, data, scratch, N);
}

template <ULONG N>
void InverseReal(KernelTable k, float* data, float* scratch, const float* twiddles, ULONG finalRadix)
{
    k->UnpackRealSpectrum(k, scratch, data, N);
    FftRadix4<true>(N, scratch, twiddles, data, BitReversal64.data(), finalRadix);
    // The real parts are gathered in scratch and then copied, so the caller finds the samples in
    // the first N floats of data.
    k->ComplexRealPart(k, scratch, data, N);
    k->CopyInt32(k, data, scratch, N);
}

}  // namespace

// constinit guarantees that the tables are ready before any dynamic initialization, so other
// static objects may use them.
constinit const std::array<float, 2040> Radix4Twiddles1024 = MakeRadix4Twiddles<2040>(1024, 4);
constinit const std::array<float, 4092> Radix4Twiddles2048 = MakeRadix4Twiddles<4092>(2048, 2);
constinit const std::array<LONG, 64> BitReversal64 = MakeBitReversal64();
constinit const std::array<float, 1024> UnitRoots1024 = MakeUnitRoots<1024>();
constinit const std::array<float, 2048> UnitRoots2048 = MakeUnitRoots<2048>();

namespace portable {

void ForwardTransform1024(KernelTable k, float* data, float* scratch)
{
    ForwardReal<1024>(k, data, scratch, Radix4Twiddles1024.data(), 4);
}

void InverseTransform1024(KernelTable k, float* data, float* scratch)
{
    InverseReal<1024>(k, data, scratch, Radix4Twiddles1024.data(), 4);
}

void ForwardTransform2048(KernelTable k, float* data, float* scratch)
{
    // 2048 is 2 * 4^5, so one radix-2 stage remains; 1024 is 4^5 and ends in radix 4.
    ForwardReal<2048>(k, data, scratch, Radix4Twiddles2048.data(), 2);
}

void InverseTransform2048(KernelTable k, float* data, float* scratch)
{
    InverseReal<2048>(k, data, scratch, Radix4Twiddles2048.data(), 2);
}

// Runs from the last sample down because it works in place: element i spreads to 2i and 2i + 1,
// which by then have been read. Going up, the first step would clear sample 1 before it was moved.
// n = 0 does nothing.
void RealToComplex(KernelTable, float* buffer, ULONG n)
{
    for (ULONG i = n; i-- > 0;) {
        buffer[2 * i + 1] = 0.0f;
        buffer[2 * i] = buffer[i];
    }
}

void ComplexRealPart(KernelTable, float* dst, const float* src, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        dst[i] = src[2 * i];
    }
}

void PackRealSpectrum(KernelTable, float* dst, const float* src, ULONG n)
{
    const ULONG half = n / 2;
    for (ULONG k = 0; k <= half; ++k) {
        dst[k] = src[2 * k];
    }
    // The imaginary parts come from the upper half, negated.
    for (ULONG j = 1; j < half; ++j) {
        // For n = 1024, element 724 receives -Im X[724], which equals Im X[300] for a real signal.
        // The imaginary parts of bins 0 and n/2 are dropped.
        dst[half + j] = -src[2 * (half + j) + 1];
    }
}

void UnpackRealSpectrum(KernelTable, float* dst, const float* src, ULONG n)
{
    const ULONG half = n / 2;
    dst[0] = src[0];
    dst[1] = 0.0f;
    for (ULONG k = 1; k < half; ++k) {
        dst[2 * k] = src[k];
        dst[2 * k + 1] = src[n - k];
        // The upper half is the conjugate mirror of the lower one; this symmetry is what makes the
        // inverse transform real. dst must be a separate buffer of 2n floats.
        dst[2 * (n - k)] = src[k];
        dst[2 * (n - k) + 1] = -src[n - k];
    }
    dst[2 * half] = src[half];
    dst[2 * half + 1] = 0.0f;
}

// Writes bins 0 to n/2 - 1 and leaves the rest of the outputs alone. Bin 0 gets fixed values, as
// y[n - 0] would lie past the spectrum.
void CrossSpectrum(KernelTable, float* powerX, float* powerY, float* crossRe, float* crossIm, float* similarity,
                   const float* x, const float* y, float threshold, ULONG n)
{
    powerX[0] = powerY[0] = crossRe[0] = crossIm[0] = 0.0f;
    similarity[0] = 1.0f;
    for (ULONG k = 1; k < n / 2; ++k) {
        const float xr = x[k], xi = x[n - k], yr = y[k], yi = y[n - k];
        const float px = xr * xr + xi * xi;
        const float py = yr * yr + yi * yi;
        const float cr = xr * yr - xi * yi;
        const float ci = xr * yi + xi * yr;
        powerX[k] = px;
        powerY[k] = py;
        crossRe[k] = cr;
        crossIm[k] = ci;
        const float s = px + py;
        // A positive threshold also keeps silent bins from dividing 0 by 0. Magnitudes 3 and 1
        // give 2 * 3 / 10 = 0.6.
        similarity[k] = threshold > s ? 1.0f : 2.0f * std::sqrt(cr * cr + ci * ci) / s;
    }
}

void SpectralWeighting(KernelTable, float* dst, const float* src, const float* weights, ULONG firstBin, float blend,
                       float nyquistGain, float scale, float lowGain, ULONG n)
{
    const float weighted = blend * scale;
    const float flat = (1.0f - blend) * scale;
    // Bin 0 has no imaginary part (element N lies past the spectrum) and keeps its value below.
    for (ULONG k = firstBin == 0 ? 1 : firstBin; k < n / 2; ++k) {
        // Each output element depends only on the input element at the same index, so dst may be
        // the same buffer as src.
        const float g = weighted * weights[k] + flat;
        dst[k] = g * src[k];
        dst[n - k] = g * src[n - k];
    }
    dst[0] = src[0];
    // Runs only for firstBin of 2 or more. firstBin is not clamped and has to stay within n / 2.
    for (ULONG k = 1; k < firstBin; ++k) {
        dst[k] = lowGain * src[k];
        dst[n - k] = lowGain * src[n - k];
    }
    dst[n / 2] = nyquistGain * src[n / 2];
}

void SpectralIncoherence(KernelTable, float* out, float* avgPowerX, float* avgPowerY, float* avgCrossRe,
                         float* avgCrossIm, const float* powerX, const float* powerY, const float* crossRe,
                         const float* crossIm, float alpha, float threshold, ULONG n)
{
    const float keep = 1.0f - alpha;
    for (ULONG k = 0; k < n / 2; ++k) {
        const float ax = keep * powerX[k] + alpha * avgPowerX[k];
        const float ay = keep * powerY[k] + alpha * avgPowerY[k];
        const float ar = keep * crossRe[k] + alpha * avgCrossRe[k];
        const float ai = keep * crossIm[k] + alpha * avgCrossIm[k];
        avgPowerX[k] = ax;
        avgPowerY[k] = ay;
        avgCrossRe[k] = ar;
        avgCrossIm[k] = ai;
        // Tested after the averages are stored, so quiet bins keep decaying. A positive threshold
        // also keeps the divisor above zero.
        if (threshold > ax || threshold > ay) {
            out[k] = 0.0f;
        } else {
            // Rises when the phase of the product changes between frames. With alpha 0.5, averages
            // starting at zero, unit powers and products of +1 then -1, the averages end at 0.75
            // and -0.25, giving 1 - 0.25 / 0.75 = 0.667.
            out[k] = 1.0f - std::sqrt(ar * ar + ai * ai) / std::sqrt(ay * ax);
        }
    }
}

}  // namespace portable
