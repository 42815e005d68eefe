#pragma once
// The real transforms of 1024 and 2048 points and the per-bin measures of two spectra.
//
// A real block's spectrum travels packed in N floats: Re X[0], Re X[1] .. Re X[N/2], then
// Im X[N/2-1] .. Im X[1] (element N-k holds Im X[k]). The portable core is a radix-4
// decimation-in-frequency transform with e^(-i...) forward; the SIMD core is a radix-2 self-sorting
// transform with the opposite sign, so its forward spectrum of a real block is the conjugate of the
// portable one. Each inverts its own transform; a spectrum of one convention inverted by the other
// comes back reversed in time.
#include <array>

#include "driver/engine/signal_kernel_table.h"

// Twiddles of the radix-4 stages, span after span (L = N, N/4 ... while L is above the final radix):
// for k < L/4 the cosines and sines of 2 pi k/L, 4 pi k/L and 6 pi k/L.
extern const std::array<float, 2040> Radix4Twiddles1024;
extern const std::array<float, 4092> Radix4Twiddles2048;
// i with its six low bits reversed.
extern const std::array<LONG, 64> BitReversal64;
// cos and sin of 2 pi t/N for t < N/2, interleaved.
extern const std::array<float, 1024> UnitRoots1024;
extern const std::array<float, 2048> UnitRoots2048;

namespace portable {

void ForwardTransform1024(KernelTable k, float* data, float* scratch);
void InverseTransform1024(KernelTable k, float* data, float* scratch);
void ForwardTransform2048(KernelTable k, float* data, float* scratch);
void InverseTransform2048(KernelTable k, float* data, float* scratch);
void RealToComplex(KernelTable k, float* buffer, ULONG n);
void ComplexRealPart(KernelTable k, float* dst, const float* src, ULONG n);
void PackRealSpectrum(KernelTable k, float* dst, const float* src, ULONG n);
void UnpackRealSpectrum(KernelTable k, float* dst, const float* src, ULONG n);
void CrossSpectrum(KernelTable k, float* powerX, float* powerY, float* crossRe, float* crossIm, float* similarity,
                   const float* x, const float* y, float threshold, ULONG n);
void SpectralWeighting(KernelTable k, float* dst, const float* src, const float* weights, ULONG firstBin, float blend,
                       float nyquistGain, float scale, float lowGain, ULONG n);
void SpectralIncoherence(KernelTable k, float* out, float* avgPowerX, float* avgPowerY, float* avgCrossRe,
                         float* avgCrossIm, const float* powerX, const float* powerY, const float* crossRe,
                         const float* crossIm, float alpha, float threshold, ULONG n);

}  // namespace portable

// The SIMD transforms and the two spectral kernels the SIMD tables carry (both tables share them).
namespace simd {

void ForwardTransform1024(KernelTable k, float* data, float* scratch);
void InverseTransform1024(KernelTable k, float* data, float* scratch);
void ForwardTransform2048(KernelTable k, float* data, float* scratch);
void InverseTransform2048(KernelTable k, float* data, float* scratch);
void SpectralWeighting(KernelTable k, float* dst, const float* src, const float* weights, ULONG firstBin, float blend,
                       float nyquistGain, float scale, float lowGain, ULONG n);
void SpectralIncoherence(KernelTable k, float* out, float* avgPowerX, float* avgPowerY, float* avgCrossRe,
                         float* avgCrossIm, const float* powerX, const float* powerY, const float* crossRe,
                         const float* crossIm, float alpha, float threshold, ULONG n);

}  // namespace simd
