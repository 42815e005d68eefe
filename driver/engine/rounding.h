#pragma once
// Float-to-integer rounding of the signal code. Every value is formed in single precision first;
// the small bias pushes exact halves of positive values up before the round-to-even step.
#include <bit>
#include <cmath>

#include "platform/base/windows_types.h"

constexpr float RoundingBias = 1.5e-8f;
static_assert(std::bit_cast<ULONG>(RoundingBias) == 0x3280D959u);

// Round to nearest, ties to even (the thread's rounding mode is never changed). Like the
// processor's conversion, a result outside the 32-bit range (or NaN) gives 0x80000000.
inline LONG RoundToInt(float v)
{
    const float r = std::nearbyint(v);
    if (!(r >= -2147483648.0f && r < 2147483648.0f)) {
        return static_cast<LONG>(0x80000000u);
    }
    return static_cast<LONG>(r);
}

// Rounds and saturates to [low, high]; infinities saturate too. NaN gives 0 (silence).
inline LONG RoundToIntSaturated(float v, LONG low, LONG high)
{
    const float r = std::nearbyint(v);
    if (r >= static_cast<float>(high)) {
        return high;
    }
    if (r <= static_cast<float>(low)) {
        return low;
    }
    if (r != r) {
        return 0;
    }
    return static_cast<LONG>(r);
}

// Truncation toward zero by rounding; at exact integers of magnitude 1 or more the bias is lost in
// single precision and the tie goes to the even neighbour (3.0 gives 2, -3.0 gives -2).
inline LONG TruncateToInt(float v)
{
    if (v >= 0.0f) {
        return RoundToInt((v - 0.5f) + RoundingBias);
    }
    return RoundToInt((v + 0.5f) - RoundingBias);
}

// Ceiling by rounding; exact odd integers of 1 or more give the next even integer (1.0 gives 2).
inline LONG CeilToInt(float v) { return RoundToInt((v + 0.5f) - RoundingBias); }
