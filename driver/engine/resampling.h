#pragma once
// Portable resampling kernels: 16.16 interpolators, the float-step cubic, the half-band 2x
// upsamplers and the 44.1 kHz converters with their polyphase FIR stage.
#include <bit>

#include "driver/engine/signal_kernel_table.h"

// All-pass coefficients of one path of a half-band interpolator, one per section.
struct HalfBandPath {
    const float* Coefficients;
    ULONG Sections;
};

struct HalfBandSet {
    HalfBandPath A;  // even output samples
    HalfBandPath B;  // odd output samples
};

extern const HalfBandSet HalfBand14;    // UpsampleByTwoA
extern const HalfBandSet HalfBand8;     // UpsampleByTwoB
extern const HalfBandSet HalfBand4;     // UpsampleByTwoC
extern const HalfBandSet HalfBand8Fir;  // the 44.1 kHz converters

// 10^(-0.5/20): the 2x upsamplers give up half a decibel of headroom.
constexpr float UpsampleGain = 0.944060862f;
static_assert(std::bit_cast<ULONG>(UpsampleGain) == 0x3F71ADF9u);

// Four-point Catmull-Rom between b (t = 0) and c (t = 1), single precision in this order.
inline float CatmullRom(float a, float b, float c, float d, float t)
{
    const float h = (c - a) * 0.5f;
    const float e = a - b;
    const float g = ((d - e) - c) * 0.5f + (b - c);
    return ((e + h - g * (1.0f - t)) * t + h) * t + b;
}

// One all-pass path: each section with memories (w, a x w) turns its input into the next one's.
float RunHalfBandPath(const HalfBandPath& path, float* memory, float x);

namespace portable {

void ResampleLinearFloat(KernelTable k, float* out, const float* src, ULONG n, ResampleState16* state);
void ResampleLinearInt32(KernelTable k, LONG* out, const LONG* src, ULONG n, ResampleState16* state);
void ResampleLinearInt16(KernelTable k, SHORT* out, const SHORT* src, ULONG n, ResampleState16* state);
void ResampleCubicFloat(KernelTable k, float* out, const float* src, ULONG n, ResampleState16* state);
void ResampleCubicFloatPair(KernelTable k, float* out0, float* out1, const float* src0, const float* src1, ULONG n,
                            ResampleState16* state);
void ResampleCubicInt32(KernelTable k, LONG* out, const LONG* src, ULONG n, ResampleState16* state);
void ResampleCubicInt16(KernelTable k, SHORT* out, const SHORT* src, ULONG n, ResampleState16* state);
void ResampleCubicFloatStep(KernelTable k, float* out, const float* src, ULONG n, ResampleStateFloat* state);
void UpsampleByTwoA(KernelTable k, float* out, const float* src, ULONG n, RateConverterState* state);
void UpsampleByTwoB(KernelTable k, float* out, const float* src, ULONG n, RateConverterState* state);
void UpsampleByTwoC(KernelTable k, float* out, const float* src, ULONG n, RateConverterState* state);
void Resample44100To48000(KernelTable k, const RateConverterRun* runs, ULONG count, ULONG n);
void Resample44100To96000(KernelTable k, const RateConverterRun* runs, ULONG count, ULONG n);

}  // namespace portable

// The SIMD tables' resamplers (simd_resampling.cpp). SimdKernels carries the 2x upsamplers and the
// 44.1 kHz converters in packed single precision; SimdKernels2 the converters with their FIR stage in
// packed double precision; a stereo pair runs in one pass, both channels' all-pass paths side by side
// and, while their records agree, one walk of the FIR positions for both. Each gives the portable
// routine's output and state bit for bit.
namespace simd {

void UpsampleByTwoA(KernelTable k, float* out, const float* src, ULONG n, RateConverterState* state);
void UpsampleByTwoB(KernelTable k, float* out, const float* src, ULONG n, RateConverterState* state);
void UpsampleByTwoC(KernelTable k, float* out, const float* src, ULONG n, RateConverterState* state);
void Resample44100To48000(KernelTable k, const RateConverterRun* runs, ULONG count, ULONG n);
void Resample44100To96000(KernelTable k, const RateConverterRun* runs, ULONG count, ULONG n);

}  // namespace simd

// Where the processor has AVX, SimdKernels2's pair pass sums four outputs of both channels at a time
// in it, and its stereo cubic walk interpolates both channels in one register; the Sse2 forms never
// do, so that the tests hold both to the portable routine on any processor.
namespace simd2 {

void Resample44100To48000(KernelTable k, const RateConverterRun* runs, ULONG count, ULONG n);
void Resample44100To96000(KernelTable k, const RateConverterRun* runs, ULONG count, ULONG n);
void Resample44100To48000Sse2(KernelTable k, const RateConverterRun* runs, ULONG count, ULONG n);
void Resample44100To96000Sse2(KernelTable k, const RateConverterRun* runs, ULONG count, ULONG n);
void ResampleCubicFloatPairSse2(KernelTable k, float* out0, float* out1, const float* src0, const float* src1, ULONG n,
                                ResampleState16* state);

}  // namespace simd2
