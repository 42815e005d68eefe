#include "driver/engine/simd_kernels.h"

#if SPX_SIMD_KERNELS

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "driver/engine/portable_kernels.h"
#include "driver/engine/resampling.h"
#include "driver/engine/rounding.h"
#include "driver/engine/transform_kernels.h"

namespace {

// The replaced block kernels work on whole groups of G samples and leave the last n mod G samples
// neither read nor written; the caller's counts are multiples of 16, which every table does exactly.
inline ULONG WholeGroups(ULONG n, ULONG g) { return n - n % g; }

// body(i) once per 4-float vector of the whole groups of G; the inner loop has a constant count,
// so a group becomes straight-line code.
template <ULONG G, typename Body>
inline void EachVector(ULONG n, Body body)
{
    const ULONG end = WholeGroups(n, G);
    for (ULONG i = 0; i < end; i += G) {
        for (ULONG j = 0; j < G; j += 4) {
            body(i + j);
        }
    }
}

inline __m128 Load(const float* p) { return _mm_load_ps(p); }
inline void Store(float* p, __m128 v) { _mm_store_ps(p, v); }
template <typename T>
inline __m128i LoadInt(const T* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
template <typename T>
inline void StoreInt(T* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }

inline SHORT Saturate16(LONG v) { return static_cast<SHORT>(std::clamp<LONG>(v, -32768, 32767)); }

// Lane gains of a float ramp: g + j x s for lanes j = 0..3, each from one product and one sum; a
// lane moves on by 4s per vector.
struct FloatRamp {
    __m128 Gain;
    __m128 Step;
    FloatRamp(float g, float s)
        : Gain(_mm_add_ps(_mm_mul_ps(_mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f), _mm_set1_ps(s)), _mm_set1_ps(g))),
          Step(_mm_mul_ps(_mm_set1_ps(4.0f), _mm_set1_ps(s)))
    {
    }
    __m128 Next()
    {
        const __m128 g = Gain;
        Gain = _mm_add_ps(Gain, Step);
        return g;
    }
};

// Lane gains of a 16-bit ramp: first + j x step for lanes j = 0..7, saturated to the signed 16-bit
// range; a lane moves on by 8 x step per group, with signed saturation.
struct Int16Ramp {
    __m128i Gain;
    __m128i Step;
    Int16Ramp(LONG first, LONG step)
    {
        // j x step for lanes 0..3 and 4..7 as 32-bit products of 16-bit pairs, then narrowed with
        // saturation.
        const __m128i stepPairs = _mm_set1_epi32(static_cast<int>(static_cast<USHORT>(Saturate16(step))));
        const __m128i start = _mm_set1_epi32(first);
        const __m128i low = _mm_add_epi32(start, _mm_madd_epi16(_mm_setr_epi16(0, 0, 1, 0, 2, 0, 3, 0), stepPairs));
        const __m128i high = _mm_add_epi32(start, _mm_madd_epi16(_mm_setr_epi16(4, 0, 5, 0, 6, 0, 7, 0), stepPairs));
        Gain = _mm_packs_epi32(low, high);
        Step = _mm_set1_epi16(Saturate16(8 * step));
    }
    __m128i Next()
    {
        const __m128i g = Gain;
        Gain = _mm_adds_epi16(Gain, Step);
        return g;
    }
};

// Eight 16-bit lanes sign-extended into two vectors of four 32-bit lanes.
inline __m128i WidenLow(__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); }
inline __m128i WidenHigh(__m128i v) { return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16); }

// Four 32-bit lanes held as signed 16-bit values, the other eight from the other vector, narrowed
// with signed saturation: where a value would leave the 16-bit range it stops at the limit instead
// of wrapping into the opposite sign.
template <int Shift>
inline __m128i NarrowShifted(__m128i lo, __m128i hi)
{
    return _mm_packs_epi32(_mm_srai_epi32(lo, Shift), _mm_srai_epi32(hi, Shift));
}

// Full 32-bit products of two vectors of eight signed 16-bit lanes, shifted right by 14.
inline void ProductsShifted14(__m128i a, __m128i b, __m128i& lo, __m128i& hi)
{
    const __m128i low = _mm_mullo_epi16(a, b);
    const __m128i high = _mm_mulhi_epi16(a, b);
    lo = _mm_srai_epi32(_mm_unpacklo_epi16(low, high), 14);
    hi = _mm_srai_epi32(_mm_unpackhi_epi16(low, high), 14);
}

inline void AddInt(LONG* p, __m128i v) { StoreInt(p, _mm_add_epi32(LoadInt(p), v)); }

// Adds a group of eight 32-bit values, held in two vectors, to p[i .. i + 7].
inline void AddGroup(LONG* p, ULONG i, __m128i lo, __m128i hi)
{
    AddInt(p + i, lo);
    AddInt(p + i + 4, hi);
}

// Catmull-Rom on four lanes, in the portable routine's order of operations.
inline __m128 CatmullRom4(__m128 a, __m128 b, __m128 c, __m128 d, __m128 t)
{
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 h = _mm_mul_ps(_mm_sub_ps(c, a), half);
    const __m128 e = _mm_sub_ps(a, b);
    const __m128 g = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_sub_ps(d, e), c), half), _mm_sub_ps(b, c));
    const __m128 oneMinusT = _mm_sub_ps(_mm_set1_ps(1.0f), t);
    const __m128 inner = _mm_sub_ps(_mm_add_ps(e, h), _mm_mul_ps(g, oneMinusT));
    return _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(inner, t), h), t), b);
}

// Four outputs from four runs of four source samples (one unaligned load each), one run per
// output: the transpose turns them into the vectors of the first, second, third and fourth sample.
inline __m128 Interpolate4(const float* r0, const float* r1, const float* r2, const float* r3, __m128 t)
{
    __m128 a = _mm_loadu_ps(r0), b = _mm_loadu_ps(r1), c = _mm_loadu_ps(r2), d = _mm_loadu_ps(r3);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    return CatmullRom4(a, b, c, d, t);
}

// The same on eight lanes.
__attribute__((target("avx"))) inline __m256 CatmullRom8(__m256 a, __m256 b, __m256 c, __m256 d, __m256 t)
{
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 h = _mm256_mul_ps(_mm256_sub_ps(c, a), half);
    const __m256 e = _mm256_sub_ps(a, b);
    const __m256 g = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_sub_ps(d, e), c), half), _mm256_sub_ps(b, c));
    const __m256 oneMinusT = _mm256_sub_ps(_mm256_set1_ps(1.0f), t);
    const __m256 inner = _mm256_sub_ps(_mm256_add_ps(e, h), _mm256_mul_ps(g, oneMinusT));
    return _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(inner, t), h), t), b);
}

// Four samples of two sources side by side, the first source's low.
__attribute__((target("avx"))) inline __m256 LoadPair(const float* r0, const float* r1)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(r0)), _mm_loadu_ps(r1), 1);
}

// The sums of the four lanes of each of a0..a3, as the four lanes of one vector.
inline __m128i LaneSums(__m128i a0, __m128i a1, __m128i a2, __m128i a3)
{
    const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(a0, a1), _mm_unpackhi_epi32(a0, a1));
    const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(a2, a3), _mm_unpackhi_epi32(a2, a3));
    return _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
}

// The 16.16 cubic walks' four lanes: lane j starts at Position + j x Step and moves on by 4 x Step
// per group, in 32-bit arithmetic as the portable walk, so the positions and fractions are its own.
class CubicLanes {
public:
    CubicLanes(ULONG position, ULONG step)
        : m_Lanes(_mm_setr_epi32(static_cast<int>(position), static_cast<int>(position + step),
                                 static_cast<int>(position + 2 * step), static_cast<int>(position + 3 * step))),
          m_Advance(_mm_set1_epi32(static_cast<int>(4 * step)))
    {
    }
    __m128 Fractions() const
    {
        return _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(m_Lanes, _mm_set1_epi32(0xFFFF))), _mm_set1_ps(1.0f / 65536.0f));
    }
    void Next() { m_Lanes = _mm_add_epi32(m_Lanes, m_Advance); }

private:
    __m128i m_Lanes;
    __m128i m_Advance;
};

}  // namespace

// Packed single-precision kernels, shared by both SIMD tables. Each vector gets the portable
// routine's operations in its order, so the values are the same apart from the ramps, the zero-gain
// paths and the offset pattern of AntiDenormalSub.
namespace simd {

ULONG GetAlignment(KernelTable) { return 16; }

// Flush-to-zero, every exception masked, round to nearest.
void EnterFloatMode(KernelTable) { _mm_setcsr(0x9F80); }

void AntiDenormalCopy(KernelTable, float* p, const float* q, ULONG n)
{
    const __m128 up = _mm_set1_ps(AntiDenormalOffset), down = _mm_set1_ps(-AntiDenormalOffset);
    EachVector<8>(n, [&](ULONG i) { Store(p + i, _mm_add_ps(Load(q + i), (i & 4) == 0 ? up : down)); });
}

void AntiDenormalAdd(KernelTable k, float* p, ULONG n) { AntiDenormalCopy(k, p, p, n); }

void AntiDenormalSub(KernelTable, float* p, ULONG n)
{
    constexpr float E = AntiDenormalOffset;
    const __m128 first = _mm_setr_ps(-E, E, -E, -E), second = _mm_setr_ps(-E, E, E, E);
    EachVector<8>(n, [&](ULONG i) { Store(p + i, _mm_add_ps(Load(p + i), (i & 4) == 0 ? first : second)); });
}

void ScaleCopy(KernelTable, float* p, const float* q, ULONG n, float g)
{
    const __m128 gain = _mm_set1_ps(g);
    EachVector<8>(n, [&](ULONG i) { Store(p + i, _mm_mul_ps(gain, Load(q + i))); });
}

void ScaleInPlace(KernelTable k, float* p, ULONG n, float g) { ScaleCopy(k, p, p, n, g); }

void RampScaleCopy(KernelTable, float* p, const float* q, ULONG n, float g, float step)
{
    FloatRamp ramp(g, step);
    EachVector<8>(n, [&](ULONG i) { Store(p + i, _mm_mul_ps(ramp.Next(), Load(q + i))); });
}

void RampScaleInPlace(KernelTable k, float* p, ULONG n, float g, float step) { RampScaleCopy(k, p, p, n, g, step); }

void Multiply(KernelTable, float* p, const float* q, const float* r, ULONG n)
{
    EachVector<4>(n, [&](ULONG i) { Store(p + i, _mm_mul_ps(Load(q + i), Load(r + i))); });
}

void MultiplyInPlace(KernelTable k, float* p, const float* q, ULONG n) { Multiply(k, p, p, q, n); }

void SwapBlocks(KernelTable, void* p, void* q, ULONG n)
{
    auto* a = static_cast<__m128i*>(p);
    auto* b = static_cast<__m128i*>(q);
    for (ULONG v = 0; v < n / 4; ++v) {
        const __m128i x = _mm_load_si128(a + v);
        _mm_store_si128(a + v, _mm_load_si128(b + v));
        _mm_store_si128(b + v, x);
    }
}

void MixScaledSse2(KernelTable, float* p, const float* q, ULONG n, float g)
{
    if (g == 0.0f) {
        return;
    }
    const __m128 gain = _mm_set1_ps(g);
    EachVector<8>(n, [&](ULONG i) { Store(p + i, _mm_add_ps(_mm_mul_ps(gain, Load(q + i)), Load(p + i))); });
}

void MixSse2(KernelTable, float* p, const float* q, ULONG n)
{
    EachVector<8>(n, [&](ULONG i) { Store(p + i, _mm_add_ps(Load(q + i), Load(p + i))); });
}

// The same eight samples a vector in AVX (the blocks are 16-byte aligned only).
__attribute__((target("avx"))) void MixScaledAvx(float* p, const float* q, ULONG n, float g)
{
    const __m256 gain = _mm256_set1_ps(g);
    const ULONG end = WholeGroups(n, 8);
    for (ULONG i = 0; i < end; i += 8) {
        _mm256_storeu_ps(p + i, _mm256_add_ps(_mm256_mul_ps(gain, _mm256_loadu_ps(q + i)), _mm256_loadu_ps(p + i)));
    }
    _mm256_zeroupper();
}

__attribute__((target("avx"))) void MixAvx(float* p, const float* q, ULONG n)
{
    const ULONG end = WholeGroups(n, 8);
    for (ULONG i = 0; i < end; i += 8) {
        _mm256_storeu_ps(p + i, _mm256_add_ps(_mm256_loadu_ps(q + i), _mm256_loadu_ps(p + i)));
    }
    _mm256_zeroupper();
}

void MixScaled(KernelTable k, float* p, const float* q, ULONG n, float g)
{
    if (g == 0.0f) {
        return;
    }
    if (!SimdAvxUsable()) {
        MixScaledSse2(k, p, q, n, g);
        return;
    }
    MixScaledAvx(p, q, n, g);
}

void Mix(KernelTable k, float* p, const float* q, ULONG n)
{
    if (!SimdAvxUsable()) {
        MixSse2(k, p, q, n);
        return;
    }
    MixAvx(p, q, n);
}

void MixRamp(KernelTable, float* p, const float* q, ULONG n, float g, float step)
{
    FloatRamp ramp(g, step);
    EachVector<8>(n, [&](ULONG i) { Store(p + i, _mm_add_ps(_mm_mul_ps(ramp.Next(), Load(q + i)), Load(p + i))); });
}

// A gain of exactly 0 writes +0.0 over all n samples without reading the inputs.
void SumScaled(KernelTable, float* p, const float* q, const float* r, ULONG n, float g)
{
    if (g == 0.0f) {
        std::fill(p, p + n, 0.0f);
        return;
    }
    const __m128 gain = _mm_set1_ps(g);
    EachVector<8>(n, [&](ULONG i) { Store(p + i, _mm_mul_ps(_mm_add_ps(Load(q + i), Load(r + i)), gain)); });
}

void SumScaledInPlace(KernelTable k, float* p, const float* q, ULONG n, float g) { SumScaled(k, p, p, q, n, g); }

void SumHalfPower(KernelTable, float* p, const float* q, const float* r, ULONG n)
{
    const __m128 gain = _mm_set1_ps(HalfPowerGain);
    EachVector<8>(n, [&](ULONG i) { Store(p + i, _mm_mul_ps(_mm_add_ps(Load(q + i), Load(r + i)), gain)); });
}

void SumHalfPowerInPlace(KernelTable k, float* p, const float* q, ULONG n) { SumHalfPower(k, p, p, q, n); }

void WeightedSum(KernelTable, float* p, const float* q, const float* r, ULONG n, float a, float b)
{
    const __m128 wa = _mm_set1_ps(a), wb = _mm_set1_ps(b);
    EachVector<8>(n, [&](ULONG i) { Store(p + i, _mm_add_ps(_mm_mul_ps(wa, Load(q + i)), _mm_mul_ps(wb, Load(r + i)))); });
}

// The 16-bit cubic, in both tables, on the walk of CubicLanes: each lane's four samples in one 64-bit load,
// transposed and widened, the portable interpolation and its bias, then the conversion (round to
// nearest) and the pack, which saturates to the 16-bit range as the portable clamp does. The last
// n mod 4 outputs go through the portable routine, which goes on from the position handed over.
void ResampleCubicInt16(KernelTable k, SHORT* out, const SHORT* src, ULONG n, ResampleState16* state)
{
    if (state->Step == 0x10000) {
        portable::ResampleCubicInt16(k, out, src, n, state);
        return;
    }
    const ULONG step = static_cast<ULONG>(state->Step);
    ULONG position = state->Position;
    CubicLanes lanes(position, step);
    const __m128 bias = _mm_set1_ps(RoundingBias);
    auto run = [&](ULONG p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + (p >> 16) - 1)); };
    const ULONG end = WholeGroups(n, 4);
    for (ULONG i = 0; i < end; i += 4) {
        const __m128 t = lanes.Fractions();
        const __m128i low = _mm_unpacklo_epi16(run(position), run(position + step));
        const __m128i high = _mm_unpacklo_epi16(run(position + 2 * step), run(position + 3 * step));
        const __m128i ab = _mm_unpacklo_epi32(low, high);
        const __m128i cd = _mm_unpackhi_epi32(low, high);
        const __m128 y = CatmullRom4(_mm_cvtepi32_ps(WidenLow(ab)), _mm_cvtepi32_ps(WidenHigh(ab)),
                                     _mm_cvtepi32_ps(WidenLow(cd)), _mm_cvtepi32_ps(WidenHigh(cd)), t);
        const __m128i codes = _mm_cvtps_epi32(_mm_add_ps(y, bias));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(codes, codes));
        lanes.Next();
        position += 4 * step;
    }
    state->Position = position;
    if (end < n) {
        portable::ResampleCubicInt16(k, out + end, src, n - end, state);
    }
}

}  // namespace simd

// Kernels of the second table: packed integer arithmetic, packed conversions, the cubic
// resamplers and the 25-tap FIR mixes (its 44.1 kHz converters are in simd_resampling.cpp).
namespace simd2 {
namespace {

template <typename T>
inline void ScaledToFloat(float* dst, const T* src, ULONG n, float scale)
{
    const __m128 s = _mm_set1_ps(scale);
    EachVector<16>(n, [&](ULONG i) { Store(dst + i, _mm_mul_ps(_mm_cvtepi32_ps(LoadInt(src + i)), s)); });
}

// The Q15 gain as the packed multiply reads it: a signed 16-bit lane. Gains of 0x8000 (unity) and
// above would read as negative and turn the sound's polarity, so they stop at 0x7FFF.
inline LONG Q15Lane(USHORT g) { return std::min<LONG>(g, 0x7FFF); }

// 2 x floor(q x g / 65536): the high half of the 16-bit product, shifted up one place.
inline void AddHighProducts(LONG* p, __m128i q, __m128i gain)
{
    const __m128i h = _mm_mulhi_epi16(q, gain);
    AddGroup(p, 0, _mm_slli_epi32(WidenLow(h), 1), _mm_slli_epi32(WidenHigh(h), 1));
}

}  // namespace

// Same result in place: the sizes are equal and every vector is read before it is written.
void Int32ToFloat(KernelTable, float* dst, const LONG* src, ULONG n) { ScaledToFloat(dst, src, n, Scale31); }

void Int16ToFloat(KernelTable, float* dst, const SHORT* src, ULONG n)
{
    const __m128 s = _mm_set1_ps(Scale15);
    const ULONG end = WholeGroups(n, 16);
    for (ULONG i = 0; i < end; i += 8) {
        const __m128i x = LoadInt(src + i);
        Store(dst + i, _mm_mul_ps(_mm_cvtepi32_ps(WidenLow(x)), s));
        Store(dst + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(WidenHigh(x)), s));
    }
}

void UInt8ToFloat(KernelTable, float* dst, const BYTE* src, ULONG n)
{
    const __m128 s = _mm_set1_ps(Scale7);
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(128);
    const ULONG end = WholeGroups(n, 16);
    for (ULONG i = 0; i < end; i += 16) {
        const __m128i x = LoadInt(src + i);
        const __m128i halves[2] = {_mm_sub_epi16(_mm_unpacklo_epi8(x, zero), bias),
                                   _mm_sub_epi16(_mm_unpackhi_epi8(x, zero), bias)};
        for (ULONG h = 0; h < 2; ++h) {
            Store(dst + i + 8 * h, _mm_mul_ps(_mm_cvtepi32_ps(WidenLow(halves[h])), s));
            Store(dst + i + 8 * h + 4, _mm_mul_ps(_mm_cvtepi32_ps(WidenHigh(halves[h])), s));
        }
    }
}

// Clamped in single precision, then rounded to nearest-even; a NaN meets the upper clamp first.
void FloatToInt24(KernelTable, BYTE* dst, const float* src, ULONG n)
{
    const __m128 scale = _mm_set1_ps(8388608.0f), high = _mm_set1_ps(8388607.0f), low = _mm_set1_ps(-8388608.0f);
    EachVector<4>(n, [&](ULONG i) {
        const __m128 v = _mm_max_ps(_mm_min_ps(_mm_mul_ps(Load(src + i), scale), high), low);
        alignas(16) LONG codes[4];
        StoreInt(codes, _mm_cvtps_epi32(v));
        for (ULONG j = 0; j < 4; ++j) {
            const ULONG word = static_cast<ULONG>(codes[j]);
            BYTE* out = dst + size_t{i + j} * 3;
            out[0] = static_cast<BYTE>(word);
            out[1] = static_cast<BYTE>(word >> 8);
            out[2] = static_cast<BYTE>(word >> 16);
        }
    });
}

// The conversion gives 0x80000000 for anything out of range or NaN, which the pack saturates to
// -32768; the upper clamp comes first so that large positive values and +infinity give 32767.
void FloatToInt16(KernelTable, SHORT* dst, const float* src, ULONG n)
{
    const __m128 scale = _mm_set1_ps(32768.0f), high = _mm_set1_ps(32767.0f);
    const ULONG end = WholeGroups(n, 16);
    for (ULONG i = 0; i < end; i += 8) {
        const __m128i a = _mm_cvtps_epi32(_mm_min_ps(high, _mm_mul_ps(Load(src + i), scale)));
        const __m128i b = _mm_cvtps_epi32(_mm_min_ps(high, _mm_mul_ps(Load(src + i + 4), scale)));
        StoreInt(dst + i, _mm_packs_epi32(a, b));
    }
}

void Int32ToInt16(KernelTable, SHORT* dst, const LONG* src, ULONG n)
{
    const ULONG end = WholeGroups(n, 16);
    for (ULONG i = 0; i < end; i += 8) {
        StoreInt(dst + i, NarrowShifted<16>(LoadInt(src + i), LoadInt(src + i + 4)));
    }
}

void UInt8ToInt16(KernelTable, SHORT* dst, const BYTE* src, ULONG n)
{
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(128);
    const ULONG end = WholeGroups(n, 16);
    for (ULONG i = 0; i < end; i += 16) {
        const __m128i x = LoadInt(src + i);
        StoreInt(dst + i, _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(x, zero), bias), 8));
        StoreInt(dst + i + 8, _mm_slli_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(x, zero), bias), 8));
    }
}

// A stereo pair, the common client stream, eight frames a step and the rest one by one; other counts
// of channels as the portable routine. A client's frames and its blocks may lie anywhere: the moves
// are unaligned. Each 32-bit lane holds a frame: its low half sign-extended is the left sample, its
// high half the right, and the saturating pack of either keeps the value.
void DeinterleaveFrames16(KernelTable k, void* const* blocks, const void* src, ULONG frames, ULONG channels)
{
    if (channels != 2) {
        portable::DeinterleaveFrames16(k, blocks, src, frames, channels);
        return;
    }
    BYTE* left = static_cast<BYTE*>(blocks[0]);
    BYTE* right = static_cast<BYTE*>(blocks[1]);
    const BYTE* s = static_cast<const BYTE*>(src);
    ULONG i = 0;
    for (; i + 8 <= frames; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + size_t{i} * 4));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + size_t{i} * 4 + 16));
        const __m128i l = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
        const __m128i r = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(left + size_t{i} * 2), l);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(right + size_t{i} * 2), r);
    }
    for (; i < frames; ++i) {
        std::memcpy(left + size_t{i} * 2, s + size_t{i} * 4, 2);
        std::memcpy(right + size_t{i} * 2, s + size_t{i} * 4 + 2, 2);
    }
}

void Mix15ToFloat(KernelTable, float* dst, const LONG* src, ULONG n) { ScaledToFloat(dst, src, n, Scale15); }

void Mix23ToFloat(KernelTable, float* dst, const LONG* src, ULONG n) { ScaledToFloat(dst, src, n, Scale23); }

void MixMix15ToFloat(KernelTable, float* p, const LONG* q, ULONG n)
{
    const __m128 s = _mm_set1_ps(Scale15);
    EachVector<8>(n, [&](ULONG i) { Store(p + i, _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(LoadInt(q + i)), s), Load(p + i))); });
}

void MixScaledInt16ToInt32(KernelTable, LONG* p, const SHORT* q, ULONG n, USHORT g)
{
    if (g == 0) {
        return;
    }
    const __m128i gain = _mm_set1_epi16(static_cast<SHORT>(Q15Lane(g)));
    const ULONG end = WholeGroups(n, 8);
    for (ULONG i = 0; i < end; i += 8) {
        AddHighProducts(p + i, LoadInt(q + i), gain);
    }
}

void MixRampInt16ToInt32(KernelTable, LONG* p, const SHORT* q, ULONG n, USHORT g, SHORT step)
{
    Int16Ramp ramp(Q15Lane(g), step);
    const ULONG end = WholeGroups(n, 8);
    for (ULONG i = 0; i < end; i += 8) {
        AddHighProducts(p + i, LoadInt(q + i), ramp.Next());
    }
}

// The float cubic on the walk of CubicLanes, for the Channels sources of one walk. A step of exactly
// 1.0 copies all n samples as the portable routine does. A group whose four outputs read from four
// successive source indices (most of them at a step near 1.0, as a pitch near 1.0 gives) takes its
// first, second, third and fourth samples as four unaligned loads, which are what the transpose would
// give. For a step between 0 and 2.0 the lanes' indices are then successive exactly when the last is
// the first plus 3: each lane's index is one of two neighbours past the one before, and a position that
// wrapped past 2^32 within the group would make the difference close to 2^32 instead. The fractions and
// indices of a group serve every source.
template <ULONG Channels>
void CubicFloatWalk(float* const (&out)[Channels], const float* const (&src)[Channels], ULONG n,
                    ResampleState16* state)
{
    const ULONG step = static_cast<ULONG>(state->Step);
    ULONG position = state->Position;
    CubicLanes lanes(position, step);
    const ULONG end = WholeGroups(n, 4);
    // The test for successive indices is left out of the loop where the step rules them out.
    auto run = [&](auto belowTwo) {
        for (ULONG i = 0; i < end; i += 4) {
            const __m128 t = lanes.Fractions();
            const ULONG first = position >> 16;
            const ULONG last = (position + 3 * step) >> 16;
            if (belowTwo() && last - first == 3) {
                for (ULONG c = 0; c < Channels; ++c) {
                    const float* r = src[c] + first - 1;
                    Store(out[c] + i, CatmullRom4(_mm_loadu_ps(r), _mm_loadu_ps(r + 1), _mm_loadu_ps(r + 2),
                                                  _mm_loadu_ps(r + 3), t));
                }
            } else {
                const ULONG second = (position + step) >> 16, third = (position + 2 * step) >> 16;
                for (ULONG c = 0; c < Channels; ++c) {
                    const float* r = src[c] - 1;
                    Store(out[c] + i, Interpolate4(r + first, r + second, r + third, r + last, t));
                }
            }
            lanes.Next();
            position += 4 * step;
        }
    };
    if (step - 1 < 0x20000 - 1) {
        run(std::true_type{});
    } else {
        run(std::false_type{});
    }
    state->Position = position;
}

void ResampleCubicFloat(KernelTable k, float* out, const float* src, ULONG n, ResampleState16* state)
{
    if (state->Step == 0x10000) {
        portable::ResampleCubicFloat(k, out, src, n, state);
        return;
    }
    CubicFloatWalk<1>({out}, {src}, n, state);
}

// CubicFloatWalk for two sources in AVX: where a group's four outputs read successive samples, both
// sources' groups are interpolated in one register.
template <bool BelowTwo>
__attribute__((target("avx"))) void CubicFloatWalkPairAvx(float* out0, float* out1, const float* src0,
                                                          const float* src1, ULONG n, ULONG step, ULONG& position)
{
    CubicLanes lanes(position, step);
    const ULONG end = WholeGroups(n, 4);
    for (ULONG i = 0; i < end; i += 4) {
        const __m128 t = lanes.Fractions();
        const ULONG first = position >> 16;
        const ULONG last = (position + 3 * step) >> 16;
        if (BelowTwo && last - first == 3) {
            const float* r0 = src0 + first - 1;
            const float* r1 = src1 + first - 1;
            const __m256 y = CatmullRom8(LoadPair(r0, r1), LoadPair(r0 + 1, r1 + 1), LoadPair(r0 + 2, r1 + 2),
                                         LoadPair(r0 + 3, r1 + 3), _mm256_set_m128(t, t));
            Store(out0 + i, _mm256_castps256_ps128(y));
            Store(out1 + i, _mm256_extractf128_ps(y, 1));
        } else {
            const ULONG second = (position + step) >> 16, third = (position + 2 * step) >> 16;
            Store(out0 + i, Interpolate4(src0 - 1 + first, src0 - 1 + second, src0 - 1 + third, src0 - 1 + last, t));
            Store(out1 + i, Interpolate4(src1 - 1 + first, src1 - 1 + second, src1 - 1 + third, src1 - 1 + last, t));
        }
        lanes.Next();
        position += 4 * step;
    }
    // The compiler may leave the upper halves in use, which would slow the SSE code that follows.
    _mm256_zeroupper();
}

void ResampleCubicFloatPair(KernelTable k, float* out0, float* out1, const float* src0, const float* src1, ULONG n,
                            ResampleState16* state)
{
    if (state->Step == 0x10000) {
        portable::ResampleCubicFloatPair(k, out0, out1, src0, src1, n, state);
        return;
    }
    if (!SimdAvxUsable()) {
        CubicFloatWalk<2>({out0, out1}, {src0, src1}, n, state);
        return;
    }
    const ULONG step = static_cast<ULONG>(state->Step);
    ULONG position = state->Position;
    // The test for successive indices is left out of the loop where the step rules them out.
    if (step - 1 < 0x20000 - 1) {
        CubicFloatWalkPairAvx<true>(out0, out1, src0, src1, n, step, position);
    } else {
        CubicFloatWalkPairAvx<false>(out0, out1, src0, src1, n, step, position);
    }
    state->Position = position;
}

void ResampleCubicFloatPairSse2(KernelTable k, float* out0, float* out1, const float* src0, const float* src1, ULONG n,
                                ResampleState16* state)
{
    if (state->Step == 0x10000) {
        portable::ResampleCubicFloatPair(k, out0, out1, src0, src1, n, state);
        return;
    }
    CubicFloatWalk<2>({out0, out1}, {src0, src1}, n, state);
}

// Lane positions p0 + j x Step, each moving on by 4 x Step per group; the index is the exact
// truncation of the position. The position handed back is the portable one.
void ResampleCubicFloatStep(KernelTable k, float* out, const float* src, ULONG n, ResampleStateFloat* state)
{
    const float step = state->Step;
    if (step == 1.0f) {
        portable::ResampleCubicFloatStep(k, out, src, n, state);
        return;
    }
    float position = state->Position - static_cast<float>(TruncateToInt(state->Position));
    position = position + 0.0f;
    const float p0 = position;
    const LONG last = TruncateToInt(static_cast<float>(static_cast<LONG>(n) - 1) * step + p0) + 1;
    __m128 lanes = _mm_add_ps(_mm_mul_ps(_mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f), _mm_set1_ps(step)), _mm_set1_ps(p0));
    const __m128 advance = _mm_mul_ps(_mm_set1_ps(4.0f), _mm_set1_ps(step));
    const ULONG end = WholeGroups(n, 4);
    for (ULONG i = 0; i < end; i += 4) {
        const __m128i index = _mm_cvttps_epi32(lanes);
        const __m128 t = _mm_sub_ps(lanes, _mm_cvtepi32_ps(index));
        alignas(16) LONG k4[4];
        StoreInt(k4, index);
        Store(out + i, Interpolate4(src + k4[0], src + k4[1], src + k4[2], src + k4[3], t));
        lanes = _mm_add_ps(lanes, advance);
    }
    position = static_cast<float>(n) * step + p0;
    if (TruncateToInt(position) < last) {
        position = static_cast<float>(last);
    }
    state->Position = position;
}

// The 25-tap FIR mixes. The tap area holds eight rows of 40 columns; row r serves output r of a group
// of eight and holds the taps shifted by r and by the delay's phase, so that every output of the
// group multiplies the same aligned source vectors. The window of a group starting at output i
// begins at src + i - Delay - Lead, where Lead (32 or 40) is the smallest multiple of 8 that reaches
// the oldest sample the phase needs: 8 x ceil((DelayPhase + 28) / 8).
namespace {

constexpr ULONG FirRowLength = 40;
constexpr ULONG FirRows = 8;
constexpr ULONG FirRowVectors = FirRowLength / 8;
static_assert(FirRowLength * FirRows == FirTapAreaEntries);

constexpr LONG FirLead(LONG phase) { return 8 * ((phase + 28 + 7) / 8); }

// Column of tap 0 in row 0: a source sample at offset i - Delay - DelayPhase - 28 + k sits at column
// Lead - DelayPhase - 28 + k of the window.
constexpr LONG FirFirstColumn(LONG phase) { return FirLead(phase) - phase - 28; }

// The 25 taps of a row span 25 columns, so they lie within four of its five vectors: the vector of
// its first tap and the three after it. The fifth holds zeros only, and its products add nothing.
constexpr ULONG FirRowStart(LONG phase, ULONG row) { return (static_cast<ULONG>(FirFirstColumn(phase)) + row) / 8; }
static_assert(FirRowStart(7, FirRows - 1) + 4 <= FirRowVectors);

// The sum S of one row: its four tap vectors against the window's vectors from the same place.
template <ULONG Start>
inline __m128i FirRowSum(const __m128i* v, const __m128i* row)
{
    const __m128i a = _mm_add_epi32(_mm_madd_epi16(v[Start], _mm_load_si128(row + Start)),
                                    _mm_madd_epi16(v[Start + 1], _mm_load_si128(row + Start + 1)));
    const __m128i b = _mm_add_epi32(_mm_madd_epi16(v[Start + 2], _mm_load_si128(row + Start + 2)),
                                    _mm_madd_epi16(v[Start + 3], _mm_load_si128(row + Start + 3)));
    return _mm_add_epi32(a, b);
}

// The sums of outputs R .. R + 3 of a group, one per lane.
template <LONG Phase, ULONG R>
inline __m128i FirQuarterSums(const __m128i* v, const __m128i* rows)
{
    return LaneSums(FirRowSum<FirRowStart(Phase, R)>(v, rows + R * FirRowVectors),
                    FirRowSum<FirRowStart(Phase, R + 1)>(v, rows + (R + 1) * FirRowVectors),
                    FirRowSum<FirRowStart(Phase, R + 2)>(v, rows + (R + 2) * FirRowVectors),
                    FirRowSum<FirRowStart(Phase, R + 3)>(v, rows + (R + 3) * FirRowVectors));
}

// One phase's loop, unrolled: the window vectors its rows reach are loaded once per group.
template <LONG Phase, typename Sums>
inline void FirGroupsAt(const SHORT* window, const __m128i* rows, ULONG end, Sums& groupSums)
{
    constexpr ULONG Vectors = FirRowStart(Phase, FirRows - 1) + 4;
    for (ULONG i = 0; i < end; i += 8) {
        __m128i v[FirRowVectors];
        v[0] = LoadInt(window + i);
        v[1] = LoadInt(window + i + 8);
        v[2] = LoadInt(window + i + 16);
        v[3] = LoadInt(window + i + 24);
        if constexpr (Vectors > 4) {
            v[4] = LoadInt(window + i + 32);
        }
        groupSums(i, FirQuarterSums<Phase, 0>(v, rows), FirQuarterSums<Phase, 4>(v, rows));
    }
}

// groupSums(i, lo, hi) once per group of eight outputs, with the 32-bit sums S of outputs i..i+3 in
// lo and i+4..i+7 in hi (products and sums wrap modulo 2^32, as in the portable kernels). One
// branch per call on the delay's phase picks the unrolled loop.
template <typename Sums>
inline void FirGroups(const SHORT* src, ULONG n, const FirMixState* s, Sums groupSums)
{
    const __m128i* rows = reinterpret_cast<const __m128i*>(s->Taps);
    const LONG phase = s->DelayPhase & 7;
    const SHORT* window = src - s->Delay - FirLead(phase);
    const ULONG end = WholeGroups(n, 8);
    switch (phase) {
    case 0: FirGroupsAt<0>(window, rows, end, groupSums); break;
    case 1: FirGroupsAt<1>(window, rows, end, groupSums); break;
    case 2: FirGroupsAt<2>(window, rows, end, groupSums); break;
    case 3: FirGroupsAt<3>(window, rows, end, groupSums); break;
    case 4: FirGroupsAt<4>(window, rows, end, groupSums); break;
    case 5: FirGroupsAt<5>(window, rows, end, groupSums); break;
    case 6: FirGroupsAt<6>(window, rows, end, groupSums); break;
    default: FirGroupsAt<7>(window, rows, end, groupSums); break;
    }
}

// The two accumulators of a pair kernel in the roles Swap gives, and the cross gain in every lane;
// read once per call.
struct FirPair {
    LONG* First;
    LONG* Second;
    __m128i CrossGain;
    FirPair(LONG* accA, LONG* accB, const FirMixState* s)
        : First(s->Swap != 0 ? accB : accA), Second(s->Swap != 0 ? accA : accB), CrossGain(_mm_set1_epi16(s->CrossGain))
    {
    }
    // first += y; second += (y >> 1, held in 16 bits) x CrossGain >> 14.
    void Add(ULONG i, __m128i lo, __m128i hi) const
    {
        AddGroup(First, i, lo, hi);
        __m128i crossLo, crossHi;
        ProductsShifted14(NarrowShifted<1>(lo, hi), CrossGain, crossLo, crossHi);
        AddGroup(Second, i, crossLo, crossHi);
    }
};

// The faded term (S >> 15, held in 16 bits) x g >> 14, with the portable start and step of g
// held in signed 16-bit lanes.
template <typename Add>
inline void FirFade(const SHORT* src, ULONG n, const FirMixState* s, bool fadeIn, Add add)
{
    if (n == 0) {
        return;
    }
    const LONG magnitude = 0x8000 / static_cast<LONG>(n);
    const LONG step = fadeIn ? static_cast<SHORT>(magnitude) : -magnitude;
    Int16Ramp ramp(fadeIn ? 0 : 0x7FFF, step);
    FirGroups(src, n, s, [&](ULONG i, __m128i lo, __m128i hi) {
        __m128i termLo, termHi;
        ProductsShifted14(NarrowShifted<15>(lo, hi), ramp.Next(), termLo, termHi);
        add(i, termLo, termHi);
    });
}

}  // namespace

void LoadFirTaps(KernelTable, FirMixState* s, const SHORT* taps, LONG gain, LONG delay)
{
    const LONG phase = delay & 7;
    s->Delay = delay - phase;
    s->DelayPhase = phase;
    s->Muted = gain == 0 ? 1 : 0;
    s->Taps = s->TapArea;
    // Row 0 with eight zeros on either side: row r is this line read from r entries further back.
    alignas(16) SHORT line[FirRowLength + 16] = {};
    const LONG first = FirFirstColumn(phase);
    if (gain >= 0 && gain <= 0x7FFF) {
        // The 32-bit products of 16-bit taps and gain, divided toward zero: four vectors of eight
        // (the seven past the taps are zeros and stay zeros), the quotients within 16 bits.
        alignas(16) SHORT reversed[32] = {};
        for (ULONG i = 0; i < FirTapCount; ++i) {
            reversed[i] = taps[FirTapCount - 1 - i];
        }
        const __m128i g = _mm_set1_epi16(static_cast<SHORT>(gain));
        auto quotients = [](__m128i p) { return _mm_srai_epi32(_mm_add_epi32(p, _mm_srli_epi32(_mm_srai_epi32(p, 31), 17)), 15); };
        for (ULONG c = 0; c < 4; ++c) {
            const __m128i t = LoadInt(reversed + 8 * c);
            const __m128i low = _mm_mullo_epi16(t, g), high = _mm_mulhi_epi16(t, g);
            const __m128i q = _mm_packs_epi32(quotients(_mm_unpacklo_epi16(low, high)), quotients(_mm_unpackhi_epi16(low, high)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 8 + first + 8 * c), q);
        }
    } else {
        for (ULONG i = 0; i < FirTapCount; ++i) {
            const LONG product = static_cast<LONG>(static_cast<ULONG>(taps[FirTapCount - 1 - i]) * static_cast<ULONG>(gain));
            line[8 + static_cast<ULONG>(first) + i] = static_cast<SHORT>(product / 32768);
        }
    }
    for (ULONG r = 0; r < FirRows; ++r) {
        for (ULONG c = 0; c < FirRowVectors; ++c) {
            const SHORT* from = line + 8 - r + 8 * c;
            StoreInt(s->TapArea + r * FirRowLength + 8 * c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        }
    }
}

// acc += S >> 14.
void FirMixInt16(KernelTable, LONG* acc, const SHORT* src, ULONG n, FirMixState* s)
{
    if (s->Muted != 0) {
        return;
    }
    FirGroups(src, n, s, [&](ULONG i, __m128i lo, __m128i hi) {
        AddGroup(acc, i, _mm_srai_epi32(lo, 14), _mm_srai_epi32(hi, 14));
    });
}

void FirMixInt16Pair(KernelTable, LONG* accA, LONG* accB, const SHORT* src, ULONG n, FirMixState* s)
{
    if (s->Muted != 0) {
        return;
    }
    const FirPair pair(accA, accB, s);
    FirGroups(src, n, s, [&](ULONG i, __m128i lo, __m128i hi) { pair.Add(i, _mm_srai_epi32(lo, 14), _mm_srai_epi32(hi, 14)); });
}

void FirMixInt16FadeIn(KernelTable, LONG* acc, const SHORT* src, ULONG n, FirMixState* s)
{
    FirFade(src, n, s, true, [&](ULONG i, __m128i lo, __m128i hi) { AddGroup(acc, i, lo, hi); });
}

void FirMixInt16PairFadeIn(KernelTable, LONG* accA, LONG* accB, const SHORT* src, ULONG n, FirMixState* s)
{
    const FirPair pair(accA, accB, s);
    FirFade(src, n, s, true, [&](ULONG i, __m128i lo, __m128i hi) { pair.Add(i, lo, hi); });
}

void FirMixInt16FadeOut(KernelTable, LONG* acc, const SHORT* src, ULONG n, FirMixState* s)
{
    FirFade(src, n, s, false, [&](ULONG i, __m128i lo, __m128i hi) { AddGroup(acc, i, lo, hi); });
}

void FirMixInt16PairFadeOut(KernelTable, LONG* accA, LONG* accB, const SHORT* src, ULONG n, FirMixState* s)
{
    const FirPair pair(accA, accB, s);
    FirFade(src, n, s, false, [&](ULONG i, __m128i lo, __m128i hi) { pair.Add(i, lo, hi); });
}

// Flush-to-zero and denormals-are-zero, every exception masked, round to nearest.
void EnterFloatMode(KernelTable) { _mm_setcsr(0x9FC0); }

}  // namespace simd2

namespace {

// SimdKernels: the portable table with the packed single-precision slots replaced. The one-pole and
// high-pass slots keep the portable routines: their SIMD form is the same scalar arithmetic, and a
// pass-through block stores its last sample as the filter memory as the portable one does.
constexpr SignalKernelTable WithSimdSlots(SignalKernelTable t)
{
    t.GetAlignment = simd::GetAlignment;
    t.EnterFloatMode = simd::EnterFloatMode;
    t.AntiDenormalCopy = simd::AntiDenormalCopy;
    t.AntiDenormalAdd = simd::AntiDenormalAdd;
    t.AntiDenormalSub = simd::AntiDenormalSub;
    t.ScaleCopy = simd::ScaleCopy;
    t.ScaleInPlace = simd::ScaleInPlace;
    t.RampScaleCopy = simd::RampScaleCopy;
    t.RampScaleInPlace = simd::RampScaleInPlace;
    t.MultiplyInPlace = simd::MultiplyInPlace;
    t.Multiply = simd::Multiply;
    t.SwapBlocks = simd::SwapBlocks;
    t.MixScaled = simd::MixScaled;
    t.Mix = simd::Mix;
    t.MixRamp = simd::MixRamp;
    t.SumScaledInPlace = simd::SumScaledInPlace;
    t.SumHalfPowerInPlace = simd::SumHalfPowerInPlace;
    t.WeightedSum = simd::WeightedSum;
    t.SumScaled = simd::SumScaled;
    t.SumHalfPower = simd::SumHalfPower;
    t.ForwardTransform1024 = simd::ForwardTransform1024;
    t.InverseTransform1024 = simd::InverseTransform1024;
    t.ForwardTransform2048 = simd::ForwardTransform2048;
    t.InverseTransform2048 = simd::InverseTransform2048;
    t.SpectralWeighting = simd::SpectralWeighting;
    t.SpectralIncoherence = simd::SpectralIncoherence;
    t.ResampleCubicInt16 = simd::ResampleCubicInt16;
    t.UpsampleByTwoA = simd::UpsampleByTwoA;
    t.UpsampleByTwoB = simd::UpsampleByTwoB;
    t.UpsampleByTwoC = simd::UpsampleByTwoC;
    t.Resample44100To48000 = simd::Resample44100To48000;
    t.Resample44100To96000 = simd::Resample44100To96000;
    return t;
}

// SimdKernels2: SimdKernels with its own slot 2 and the packed integer slots replaced in turn.
constexpr SignalKernelTable WithSimd2Slots(SignalKernelTable t)
{
    t.EnterFloatMode = simd2::EnterFloatMode;
    t.Int32ToFloat = simd2::Int32ToFloat;
    t.Int16ToFloat = simd2::Int16ToFloat;
    t.UInt8ToFloat = simd2::UInt8ToFloat;
    t.FloatToInt24 = simd2::FloatToInt24;
    t.FloatToInt16 = simd2::FloatToInt16;
    t.Int32ToInt16 = simd2::Int32ToInt16;
    t.UInt8ToInt16 = simd2::UInt8ToInt16;
    t.DeinterleaveFrames16 = simd2::DeinterleaveFrames16;
    t.Mix15ToFloat = simd2::Mix15ToFloat;
    t.Mix23ToFloat = simd2::Mix23ToFloat;
    t.ResampleCubicFloat = simd2::ResampleCubicFloat;
    t.ResampleCubicFloatPair = simd2::ResampleCubicFloatPair;
    t.ResampleCubicFloatStep = simd2::ResampleCubicFloatStep;
    t.Resample44100To48000 = simd2::Resample44100To48000;
    t.Resample44100To96000 = simd2::Resample44100To96000;
    t.MixScaledInt16ToInt32 = simd2::MixScaledInt16ToInt32;
    t.MixRampInt16ToInt32 = simd2::MixRampInt16ToInt32;
    t.MixMix15ToFloat = simd2::MixMix15ToFloat;
    t.LoadFirTaps = simd2::LoadFirTaps;
    t.FirMixInt16 = simd2::FirMixInt16;
    t.FirMixInt16Pair = simd2::FirMixInt16Pair;
    t.FirMixInt16FadeIn = simd2::FirMixInt16FadeIn;
    t.FirMixInt16PairFadeIn = simd2::FirMixInt16PairFadeIn;
    t.FirMixInt16FadeOut = simd2::FirMixInt16FadeOut;
    t.FirMixInt16PairFadeOut = simd2::FirMixInt16PairFadeOut;
    return t;
}

}  // namespace

bool SimdAvxUsable()
{
    static const bool supported = __builtin_cpu_supports("avx");
    return supported;
}

constinit const SignalKernelTable SimdKernels = WithSimdSlots(PortableKernelSlots());
constinit const SignalKernelTable SimdKernels2 = WithSimd2Slots(WithSimdSlots(PortableKernelSlots()));

#endif
