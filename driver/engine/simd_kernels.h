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

// Whether the processor (and the system, which keeps the wider registers) has AVX: both tables' mixes,
// and SimdKernels2's stereo cubic walk and 44.1 kHz pair pass, use it where it does.
bool SimdAvxUsable();

// The mixes without the AVX form their slots take where the processor has it, so that the tests hold
// both to the portable routine on any processor.
namespace simd {

void MixSse2(KernelTable k, float* p, const float* q, ULONG n);
void MixScaledSse2(KernelTable k, float* p, const float* q, ULONG n, float g);

}  // namespace simd

#else
#define SPX_SIMD_KERNELS 0
#endif
