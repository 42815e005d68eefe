/*
 * Fills the portable and the SIMD function table behind one interface, so a caller can pick a
 * table once and then run it over whole arrays. ChooseBlockMath makes that pick.
 */
#include "driver/effects/block_math.h"

#include <cmath>

#if SPX_SIMD_KERNELS
#include <xmmintrin.h>
#endif

namespace {

void Log10Portable(float* values, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) values[i] = std::log10(values[i]);
}

void Exp10Portable(float* values, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) values[i] = std::pow(10.0f, values[i]);
}

void SquareRootPortable(float* values, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) values[i] = std::pow(values[i], 0.5f);
}

}  // namespace

const BlockMath PortableBlockMath = {Log10Portable, Exp10Portable, SquareRootPortable};

#if SPX_SIMD_KERNELS

// glibc's vector math library, by the names of the x86-64 vector function ABI (four lanes, SSE).
extern "C" __m128 _ZGVbN4v_log10f(__m128 x);
extern "C" __m128 _ZGVbN4v_exp10f(__m128 x);

namespace {

template <__m128 (*Function)(__m128), void (*Tail)(float*, ULONG)>
void Simd(float* values, ULONG n)
{
    // Rounds down to a multiple of four: for n = 10 the loop covers values 0 to 7 and Tail takes
    // the last two. With n = 0 neither does anything. The unaligned load and store put no
    // alignment demand on the array.
    const ULONG whole = n & ~3u;
    for (ULONG i = 0; i < whole; i += 4) _mm_storeu_ps(values + i, Function(_mm_loadu_ps(values + i)));
    Tail(values + whole, n - whole);
}


__m128 PackedSquareRoot(__m128 x) { return _mm_sqrt_ps(x); }

}  // namespace

const BlockMath SimdBlockMath = {Simd<_ZGVbN4v_log10f, Log10Portable>, Simd<_ZGVbN4v_exp10f, Exp10Portable>, Simd<PackedSquareRoot, SquareRootPortable>};

#endif

const BlockMath& ChooseBlockMath()
{
#if SPX_SIMD_KERNELS
    if (SimdKernels2Active()) return SimdBlockMath;
#endif
    return PortableBlockMath;
}
