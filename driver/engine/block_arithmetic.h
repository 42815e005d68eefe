/*
 * Declares the portable kernels together with the two constants they share with their callers.
 * Counts are in samples, not bytes, and the first argument is the kernel table the call goes
 * through.
 */
#pragma once
// Portable gain, mix and block arithmetic kernels.
#include <bit>

#include "driver/engine/signal_kernel_table.h"

// Offset that keeps recursive filter memories fed from silence above the denormal range.
constexpr float AntiDenormalOffset = 1e-8f;
// Pins the exact bits, so a changed literal or a different rounding stops the build instead of
// altering the output.
static_assert(std::bit_cast<ULONG>(AntiDenormalOffset) == 0x322BCC77u);
// Single-precision 1/sqrt(2).
constexpr float HalfPowerGain = 0.70710677f;
// The same check for the gain: rounding to a neighbouring value would change mixed samples in
// their last bits.
static_assert(std::bit_cast<ULONG>(HalfPowerGain) == 0x3F3504F3u);

namespace portable {

// The three offset kernels work on the count rounded up to a multiple of 8, so blocks must be
// allocated with that room.
void AntiDenormalCopy(KernelTable k, float* p, const float* q, ULONG n);
void AntiDenormalAdd(KernelTable k, float* p, ULONG n);
void AntiDenormalSub(KernelTable k, float* p, ULONG n);
void ScaleCopy(KernelTable k, float* p, const float* q, ULONG n, float g);
void ScaleInPlace(KernelTable k, float* p, ULONG n, float g);
// Integer gains are unsigned with 0x8000 as unity.
void ScaleInt16(KernelTable k, SHORT* p, ULONG n, USHORT g);
// In the ramp kernels g applies to the first sample and step is added after each one.
void RampScaleCopy(KernelTable k, float* p, const float* q, ULONG n, float g, float step);
void RampScaleInPlace(KernelTable k, float* p, ULONG n, float g, float step);
void MultiplyInPlace(KernelTable k, float* p, const float* q, ULONG n);
void Multiply(KernelTable k, float* p, const float* q, const float* r, ULONG n);
void SwapBlocks(KernelTable k, void* p, void* q, ULONG n);
void MixScaled(KernelTable k, float* p, const float* q, ULONG n, float g);
void Mix(KernelTable k, float* p, const float* q, ULONG n);
void MixScaledInt16ToFloat(KernelTable k, float* p, const SHORT* q, ULONG n, float g);
void MixInt16ToFloat(KernelTable k, float* p, const SHORT* q, ULONG n);
void MixScaledInt16ToInt32(KernelTable k, LONG* p, const SHORT* q, ULONG n, USHORT g);
void MixInt16ToInt32(KernelTable k, LONG* p, const SHORT* q, ULONG n);
// The one mix here that limits its result; the 32-bit mixes wrap.
void MixScaledInt16Sat(KernelTable k, SHORT* p, const SHORT* q, ULONG n, USHORT g);
void MixRamp(KernelTable k, float* p, const float* q, ULONG n, float g, float step);
void MixRampInt16ToFloat(KernelTable k, float* p, const SHORT* q, ULONG n, float g, float step);
void MixRampInt16ToInt32(KernelTable k, LONG* p, const SHORT* q, ULONG n, USHORT g, SHORT step);
void MixMix15ToFloat(KernelTable k, float* p, const LONG* q, ULONG n);
void SumScaledInPlace(KernelTable k, float* p, const float* q, ULONG n, float g);
void SumHalfPowerInPlace(KernelTable k, float* p, const float* q, ULONG n);
void WeightedSum(KernelTable k, float* p, const float* q, const float* r, ULONG n, float a, float b);
void SumScaled(KernelTable k, float* p, const float* q, const float* r, ULONG n, float g);
void SumHalfPower(KernelTable k, float* p, const float* q, const float* r, ULONG n);
void AverageInt16InPlace(KernelTable k, SHORT* p, const SHORT* q, ULONG n);
void AverageInt16(KernelTable k, SHORT* p, const SHORT* q, const SHORT* r, ULONG n);
void ScaleToPair(KernelTable k, float* p, float* q, const float* r, ULONG n, float g);

}  // namespace portable
