#pragma once
// Kernels on pairs of channels and whole filter banks: FIR dot products, the mid/side FIR pair, the
// loudspeaker crosstalk canceller's section bank, the positional bus's damped delay pair and the
// polyphase half-band split, merge and interpolation. Every table runs these same routines; where
// one calls other slots it calls them through the table it was given.
#include "driver/engine/signal_kernel_table.h"

namespace portable {

void DotProducts(KernelTable k, float* out, const float* x, const float* h, ULONG taps, ULONG count);
void MidSideFir(KernelTable k, float* a, float* b, const float* x, const float* y, const float* hMid,
                const float* hSide, ULONG taps, ULONG count);
void StereoSectionBank(KernelTable k, float* left, float* right, float* sideA, float* sideB, ULONG count,
                       CrossfeedState* s);
void DampedDelayPairInt32(KernelTable k, LONG* chA, LONG* chB, ULONG count, const DampedDelayParams* p,
                          DampedDelayState* s);
void AllPassHalfBandSplit(KernelTable k, float* sumOut, float* differenceOut, const float* in, ULONG count,
                          HalfBandSection* s);
void AllPassHalfBandMerge(KernelTable k, float* out, const float* sumIn, const float* differenceIn, ULONG count,
                          HalfBandSection* s);
void AllPassHalfBandInterpolate(KernelTable k, float* out, const float* in, ULONG count, HalfBandSection* s);

}  // namespace portable

// Loads the crosstalk canceller's sections and delay for 22050, 44100 or 48000 Hz, with every
// state and both delay lines cleared; any other rate leaves the record as it is.
void LoadCrossfeedSections(CrossfeedState& s, ULONG rate);
