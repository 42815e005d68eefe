#pragma once
// Portable filter-section and 25-tap FIR-mix kernels.
#include "driver/engine/signal_kernel_table.h"

namespace portable {

void SectionPairInPlace(KernelTable k, float* p, ULONG n, BassBoostSection* s);
void FourthOrderSectionInPlace(KernelTable k, float* p, ULONG n, QuarticSection* s);
void ThirdOrderSection(KernelTable k, float* out, const float* in, ULONG n, CubicSection* s);
void Biquad(KernelTable k, float* out, const float* in, ULONG n, BiquadSection* s);
void BiquadInPlace(KernelTable k, float* p, ULONG n, BiquadSection* s);
void FirstOrderSection(KernelTable k, float* out, const float* in, ULONG n, PoleZeroSection* s);
void FirstOrderSectionInPlace(KernelTable k, float* p, ULONG n, PoleZeroSection* s);
void HighPassRamp(KernelTable k, float* out, const float* in, ULONG n, HighPassRampSection* s);
void HighPassRampInPlace(KernelTable k, float* p, ULONG n, HighPassRampSection* s);
void HighPass(KernelTable k, float* out, const float* in, ULONG n, OnePoleSection* s);
void HighPassInPlace(KernelTable k, float* p, ULONG n, OnePoleSection* s);
void TwoPoleLowPassRamp(KernelTable k, float* out, const float* in, ULONG n, TwoPoleRampSection* s);
void TwoPoleLowPassRampInPlace(KernelTable k, float* p, ULONG n, TwoPoleRampSection* s);
void TwoPoleLowPassInt16Ramp(KernelTable k, SHORT* out, const SHORT* in, ULONG n, TwoPoleRampSectionQ15* s);
void TwoPoleLowPassInt16RampInPlace(KernelTable k, SHORT* p, ULONG n, TwoPoleRampSectionQ15* s);
void TwoPoleLowPass(KernelTable k, float* out, const float* in, ULONG n, TwoPoleSection* s);
void TwoPoleLowPassInPlace(KernelTable k, float* p, ULONG n, TwoPoleSection* s);
void TwoPoleLowPassInt16(KernelTable k, SHORT* out, const SHORT* in, ULONG n, TwoPoleSectionQ15* s);
void TwoPoleLowPassInt16InPlace(KernelTable k, SHORT* p, ULONG n, TwoPoleSectionQ15* s);
void OnePoleLowPass(KernelTable k, float* out, const float* in, ULONG n, LowPassSection* s);
void OnePoleLowPassInPlace(KernelTable k, float* p, ULONG n, LowPassSection* s);
void OnePoleLowPassInt16(KernelTable k, SHORT* out, const SHORT* in, ULONG n, LowPassSectionQ15* s);
void OnePoleLowPassInt16InPlace(KernelTable k, SHORT* p, ULONG n, LowPassSectionQ15* s);
void OnePoleAllPass(KernelTable k, float* out, const float* in, ULONG n, AllPassSection* s);
void OnePoleAllPassInPlace(KernelTable k, float* p, ULONG n, AllPassSection* s);

void LoadFirTaps(KernelTable k, FirMixState* s, const SHORT* taps, LONG gain, LONG delay);
void FirMixInt16(KernelTable k, LONG* acc, const SHORT* src, ULONG n, FirMixState* s);
void FirMixInt16Pair(KernelTable k, LONG* accA, LONG* accB, const SHORT* src, ULONG n, FirMixState* s);
void FirMixInt16FadeIn(KernelTable k, LONG* acc, const SHORT* src, ULONG n, FirMixState* s);
void FirMixInt16PairFadeIn(KernelTable k, LONG* accA, LONG* accB, const SHORT* src, ULONG n, FirMixState* s);
void FirMixInt16FadeOut(KernelTable k, LONG* acc, const SHORT* src, ULONG n, FirMixState* s);
void FirMixInt16PairFadeOut(KernelTable k, LONG* accA, LONG* accB, const SHORT* src, ULONG n, FirMixState* s);

}  // namespace portable

// One section on each of several blocks: bit for bit what the in-place slot gives each block
// alone. A single section's recursion waits on its own last result every sample; run side by side,
// several of them keep the arithmetic units busy. The blocks may not overlap (the up to 3 samples
// a section writes past the count included). A table whose section is not the portable one has its
// slot called block by block.
void BiquadInPlaceEach(KernelTable k, float* const* blocks, BiquadSection* const* sections, ULONG count, ULONG n);
void FirstOrderSectionInPlaceEach(KernelTable k, float* const* blocks, PoleZeroSection* const* sections, ULONG count,
                                  ULONG n);
