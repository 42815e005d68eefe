#pragma once
// Logarithms and powers of ten over a block of floats, in place, for effects whose per-frame levels and gains
// depend on nothing but their input: the portable forms call the scalar library one value at a time; the
// SIMD forms call glibc's vector math library four values at a time, within a few units in the last place
// of the scalar results.
#include "driver/engine/simd_kernels.h"

struct BlockMath {
    void (*Log10)(float* values, ULONG n);  // log10f; -inf for 0, NaN stays NaN
    void (*Exp10)(float* values, ULONG n);  // powf(10, x)
    // x^0.5 for x >= 0: powf(x, 0.5f) in the portable form, the packed square root in the SIMD form.
    void (*SquareRoot)(float* values, ULONG n);
};

extern const BlockMath PortableBlockMath;
#if SPX_SIMD_KERNELS
extern const BlockMath SimdBlockMath;
#endif

// The SIMD forms while the signal kernels use SIMD, else the portable ones.
const BlockMath& ChooseBlockMath();
