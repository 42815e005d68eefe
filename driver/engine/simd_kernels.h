#pragma once
// The two SIMD signal-kernel tables: SimdKernels is the portable table with its packed
// single-precision slots replaced, SimdKernels2 is SimdKernels with its packed integer slots
// replaced in turn. They exist on x86-64 only, where SSE2 is part of the architecture; both are
// always compiled there beside the portable code.
#include "driver/engine/signal_kernel_table.h"

#if defined(__x86_64__)
#define SPX_SIMD_KERNELS 1

extern const SignalKernelTable SimdKernels;
extern const SignalKernelTable SimdKernels2;

#else
#define SPX_SIMD_KERNELS 0
#endif
