#pragma once
// The terms the source gain models share: whole-millibel rounding, millibel gains, the cone factor, and the
// air and decay terms over the path beyond the minimum distance. Sums are single precision, in the order
// written, so every model gives the same millibel for the same inputs.
#include <array>
#include <cmath>

#include "platform/base/windows_types.h"

namespace source_gain {

// A level term is limited to this many mB either way, so an overflowed distance law or distance factor
// still gives a whole number and the sums of integers cannot overflow.
constexpr LONG LevelLimit = 100000;
constexpr float SpeedOfSound = 342.38f;  // metres per second
constexpr float MaxDistanceFactor = 3.4028235e38f;

// Whole millibels of x: nearly truncation toward zero, each step rounded to single precision, then to the
// nearest integer with ties to even. NaN gives -LevelLimit (silence).
inline LONG WholeMillibels(float x)
{
    if (std::isnan(x)) {
        return -LevelLimit;
    }
    float y;
    if (x < 0.0f) {
        y = x + 0.5f;
        y = y - 0.000000015f;
    } else {
        y = x - 0.5f;
        y = y + 0.000000015f;
    }
    if (y <= -static_cast<float>(LevelLimit)) {
        return -LevelLimit;
    }
    if (y >= static_cast<float>(LevelLimit)) {
        return LevelLimit;
    }
    return static_cast<LONG>(std::nearbyint(y));
}

// The gain of -9999 to -1 mB. Filled at run time by the library's single-precision power: a value folded at
// compile time may differ in the last bit. A base the compiler cannot see keeps it from folding.
inline std::array<float, 9999> ComputeNegativeMillibelGains()
{
    volatile float base = 10.0f;
    std::array<float, 9999> gains{};
    for (LONG n = -9999; n < 0; ++n) {
        gains[static_cast<size_t>(n + 9999)] = std::pow(static_cast<float>(base), static_cast<float>(n) * 0.0005f);
    }
    return gains;
}

// Worked out once: every moving voice needs several a period.
inline const std::array<float, 9999>& NegativeMillibelGains()
{
    static const std::array<float, 9999> gains = ComputeNegativeMillibelGains();
    return gains;
}

// The linear gain of n mB: 0 at -10000 and below, never above 1.
inline float MillibelGain(LONG n)
{
    if (n <= -10000) {
        return 0.0f;
    }
    if (n >= 0) {
        return 1.0f;
    }
    return NegativeMillibelGains()[static_cast<size_t>(n + 9999)];
}

// 0 inside the inside cone, 1 beyond the outside cone, linear between.
inline float ConeFactor(float angle, ULONG inside, ULONG outside)
{
    const float i = static_cast<float>(inside);
    const float o = static_cast<float>(outside);
    if (i >= angle) {
        return 0.0f;
    }
    if (angle >= o) {
        return 1.0f;
    }
    return (angle - i) / (o - i);
}

// The travel beyond the minimum distance, capped at the maximum: 0 inside the minimum distance and when the
// maximum does not lie beyond the minimum, so the air and decay terms never raise a level.
inline float PathBeyondMinimum(double distance, float minDistance, float maxDistance)
{
    if (distance <= minDistance || maxDistance <= minDistance) {
        return 0.0f;
    }
    return static_cast<float>(distance < maxDistance ? distance : static_cast<double>(maxDistance)) - minDistance;
}

// Metres per distance unit from two factors, formed in double and limited to the largest float.
inline float DistanceFactorProduct(float a, float b)
{
    const double k = static_cast<double>(a) * b;
    return k < MaxDistanceFactor ? static_cast<float>(k) : MaxDistanceFactor;
}

// h mB per metre times the source's factor, the rolloff r and k metres per unit over p units.
inline float AirTerm(float h, float airFactor, float r, float k, float p)
{
    return p > 0.0f ? h * airFactor * r * k * p : 0.0f;
}

// 6000 mB per decay time t over the extra travel time of p units.
inline float DecayTerm(float t, float r, float k, float p)
{
    return p > 0.0f ? -6000.0f * r * k * p / (t * SpeedOfSound) : 0.0f;
}

// The direct and room occlusion factors of an LF ratio with the direct or room ratio.
inline float OcclusionFactor(float lfRatio, float ratio)
{
    const float product = lfRatio * ratio;
    const float sum = lfRatio + ratio - 1.0f;
    return product > sum ? product : sum;
}

}  // namespace source_gain
