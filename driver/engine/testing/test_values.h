#pragma once
// What tests of the signal code feed it: the portable kernel table, NaN and infinity.
#include <limits>

#include "driver/engine/portable_kernels.h"

inline const SignalKernelTable& K = PortableKernels;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();
