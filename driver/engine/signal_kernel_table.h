#pragma once
// The signal-kernel table: every block-level DSP operation of the driver is called through one of
// these 132 slots, in this fixed order. The table is a record of function pointers; every kernel
// takes the table itself as its first argument (the transforms and the crossfeed bank make their
// inner calls through it). Kernels keep no state: what persists lives in records the caller owns.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "platform/base/windows_types.h"
#include "driver/engine/filter_sections.h"
#include "driver/engine/resampling_state.h"

struct SignalKernelTable;
using KernelTable = const SignalKernelTable*;

struct SignalKernelTable {
    // Housekeeping.
    ULONG (*GetAlignment)(KernelTable k);                                                       // 0
    ULONG (*GetBlockMultiple)(KernelTable k);                                                   // 1
    void (*EnterFloatMode)(KernelTable k);                                                      // 2

    // Sample-format conversion and copies (counts are samples).
    void (*FloatToFloat)(KernelTable k, void* dst, const void* src, ULONG n);                   // 3
    void (*Int32ToFloat)(KernelTable k, float* dst, const LONG* src, ULONG n);                  // 4
    void (*Int24ToFloat)(KernelTable k, float* dst, const BYTE* src, ULONG n);                  // 5
    void (*Int16ToFloat)(KernelTable k, float* dst, const SHORT* src, ULONG n);                 // 6
    void (*UInt8ToFloat)(KernelTable k, float* dst, const BYTE* src, ULONG n);                  // 7
    void (*FloatToInt32)(KernelTable k, LONG* dst, const float* src, ULONG n);                  // 8
    void (*Int24ToInt32)(KernelTable k, LONG* dst, const BYTE* src, ULONG n);                   // 9
    void (*FloatToInt24)(KernelTable k, BYTE* dst, const float* src, ULONG n);                  // 10
    void (*FloatToInt16)(KernelTable k, SHORT* dst, const float* src, ULONG n);                 // 11
    void (*Int32ToInt16)(KernelTable k, SHORT* dst, const LONG* src, ULONG n);                  // 12
    void (*Int24ToInt16)(KernelTable k, SHORT* dst, const BYTE* src, ULONG n);                  // 13
    void (*Int16ToInt16)(KernelTable k, void* dst, const void* src, ULONG n);                   // 14
    void (*UInt8ToInt16)(KernelTable k, SHORT* dst, const BYTE* src, ULONG n);                  // 15
    void (*FloatToUInt8)(KernelTable k, BYTE* dst, const float* src, ULONG n);                  // 16
    void (*Mix15ToFloat)(KernelTable k, float* dst, const LONG* src, ULONG n);                  // 17
    void (*Mix23ToFloat)(KernelTable k, float* dst, const LONG* src, ULONG n);                  // 18
    void (*CopyInt32)(KernelTable k, void* dst, const void* src, ULONG n);                      // 19
    void (*CopyFloat)(KernelTable k, void* dst, const void* src, ULONG n);                      // 20
    void (*CopyInt24)(KernelTable k, void* dst, const void* src, ULONG n);                      // 21
    void (*CopyInt16)(KernelTable k, void* dst, const void* src, ULONG n);                      // 22
    void (*CopyBytes)(KernelTable k, void* dst, const void* src, ULONG n);                      // 23

    // Offsets that keep recursive filter memories out of the denormal range.
    void (*AntiDenormalCopy)(KernelTable k, float* p, const float* q, ULONG n);                 // 24
    void (*AntiDenormalAdd)(KernelTable k, float* p, ULONG n);                                  // 25
    void (*AntiDenormalSub)(KernelTable k, float* p, ULONG n);                                  // 26

    // Channel movers: strided (interleaved) buffers against contiguous blocks.
    void (*InterleaveChannel32x4)(KernelTable k, void* dst, const void* src, ULONG n, ULONG stride); // 27
    void (*InterleaveChannel32)(KernelTable k, void* dst, const void* src, ULONG n, ULONG stride);   // 28
    void (*InterleaveChannel24)(KernelTable k, void* dst, const void* src, ULONG n, ULONG stride);   // 29
    void (*InterleaveChannel16)(KernelTable k, void* dst, const void* src, ULONG n, ULONG stride);   // 30
    void (*InterleaveChannel8)(KernelTable k, void* dst, const void* src, ULONG n, ULONG stride);    // 31
    void (*DeinterleaveFrames32x4)(KernelTable k, void* const* blocks, const void* src, ULONG frames,
                                   ULONG channels);                                             // 32
    void (*DeinterleaveFrames32)(KernelTable k, void* const* blocks, const void* src, ULONG frames,
                                 ULONG channels);                                               // 33
    void (*DeinterleaveFrames24)(KernelTable k, void* const* blocks, const void* src, ULONG frames,
                                 ULONG channels);                                               // 34
    void (*DeinterleaveFrames16)(KernelTable k, void* const* blocks, const void* src, ULONG frames,
                                 ULONG channels);                                               // 35
    void (*DeinterleaveFrames8)(KernelTable k, void* const* blocks, const void* src, ULONG frames,
                                ULONG channels);                                                // 36
    void (*ExtractChannel32x4)(KernelTable k, void* dst, const void* src, ULONG n, ULONG stride);    // 37
    void (*ExtractChannel32)(KernelTable k, void* dst, const void* src, ULONG n, ULONG stride);      // 38
    void (*ExtractChannel24)(KernelTable k, void* dst, const void* src, ULONG n, ULONG stride);      // 39
    void (*ExtractChannel16)(KernelTable k, void* dst, const void* src, ULONG n, ULONG stride);      // 40
    void (*ExtractChannel8)(KernelTable k, void* dst, const void* src, ULONG n, ULONG stride);       // 41

    // Gains and products.
    void (*ScaleCopy)(KernelTable k, float* p, const float* q, ULONG n, float g);               // 42
    void (*ScaleInPlace)(KernelTable k, float* p, ULONG n, float g);                            // 43
    void (*ScaleInt16)(KernelTable k, SHORT* p, ULONG n, USHORT g);                             // 44
    void (*RampScaleCopy)(KernelTable k, float* p, const float* q, ULONG n, float g, float step); // 45
    void (*RampScaleInPlace)(KernelTable k, float* p, ULONG n, float g, float step);            // 46
    void (*MultiplyInPlace)(KernelTable k, float* p, const float* q, ULONG n);                  // 47
    void (*Multiply)(KernelTable k, float* p, const float* q, const float* r, ULONG n);         // 48

    // Resampling.
    void (*ResampleLinearFloat)(KernelTable k, float* out, const float* src, ULONG n,
                                ResampleState16* state);                                        // 49
    void (*ResampleLinearInt32)(KernelTable k, LONG* out, const LONG* src, ULONG n,
                                ResampleState16* state);                                        // 50
    void (*ResampleLinearInt16)(KernelTable k, SHORT* out, const SHORT* src, ULONG n,
                                ResampleState16* state);                                        // 51
    void (*ResampleCubicFloat)(KernelTable k, float* out, const float* src, ULONG n,
                               ResampleState16* state);                                         // 52
    void (*ResampleCubicInt32)(KernelTable k, LONG* out, const LONG* src, ULONG n,
                               ResampleState16* state);                                         // 53
    void (*ResampleCubicInt16)(KernelTable k, SHORT* out, const SHORT* src, ULONG n,
                               ResampleState16* state);                                         // 54
    void (*ResampleCubicFloatStep)(KernelTable k, float* out, const float* src, ULONG n,
                                   ResampleStateFloat* state);                                  // 55
    void (*UpsampleByTwoA)(KernelTable k, float* out, const float* src, ULONG n,
                           RateConverterState* state);                                          // 56
    void (*UpsampleByTwoB)(KernelTable k, float* out, const float* src, ULONG n,
                           RateConverterState* state);                                          // 57
    void (*UpsampleByTwoC)(KernelTable k, float* out, const float* src, ULONG n,
                           RateConverterState* state);                                          // 58
    // One channel or a stereo pair (count 1 or 2), n outputs each.
    void (*Resample44100To48000)(KernelTable k, const RateConverterRun* runs, ULONG count, ULONG n);   // 59
    void (*Resample44100To96000)(KernelTable k, const RateConverterRun* runs, ULONG count, ULONG n);   // 60

    // Mixing and block arithmetic.
    void (*SwapBlocks)(KernelTable k, void* p, void* q, ULONG n);                               // 61
    void (*MixScaled)(KernelTable k, float* p, const float* q, ULONG n, float g);               // 62
    void (*Mix)(KernelTable k, float* p, const float* q, ULONG n);                              // 63
    void (*MixScaledInt16ToFloat)(KernelTable k, float* p, const SHORT* q, ULONG n, float g);   // 64
    void (*MixInt16ToFloat)(KernelTable k, float* p, const SHORT* q, ULONG n);                  // 65
    void (*MixScaledInt16ToInt32)(KernelTable k, LONG* p, const SHORT* q, ULONG n, USHORT g);   // 66
    void (*MixInt16ToInt32)(KernelTable k, LONG* p, const SHORT* q, ULONG n);                   // 67
    void (*MixScaledInt16Sat)(KernelTable k, SHORT* p, const SHORT* q, ULONG n, USHORT g);      // 68
    void (*MixRamp)(KernelTable k, float* p, const float* q, ULONG n, float g, float step);     // 69
    void (*MixRampInt16ToFloat)(KernelTable k, float* p, const SHORT* q, ULONG n, float g,
                                float step);                                                    // 70
    void (*MixRampInt16ToInt32)(KernelTable k, LONG* p, const SHORT* q, ULONG n, USHORT g,
                                SHORT step);                                                    // 71
    void (*MixMix15ToFloat)(KernelTable k, float* p, const LONG* q, ULONG n);                   // 72
    void (*SumScaledInPlace)(KernelTable k, float* p, const float* q, ULONG n, float g);        // 73
    void (*SumHalfPowerInPlace)(KernelTable k, float* p, const float* q, ULONG n);              // 74
    void (*WeightedSum)(KernelTable k, float* p, const float* q, const float* r, ULONG n, float a,
                        float b);                                                               // 75
    void (*SumScaled)(KernelTable k, float* p, const float* q, const float* r, ULONG n, float g); // 76
    void (*SumHalfPower)(KernelTable k, float* p, const float* q, const float* r, ULONG n);     // 77
    void (*AverageInt16InPlace)(KernelTable k, SHORT* p, const SHORT* q, ULONG n);              // 78
    void (*AverageInt16)(KernelTable k, SHORT* p, const SHORT* q, const SHORT* r, ULONG n);     // 79
    void (*ScaleToPair)(KernelTable k, float* p, float* q, const float* r, ULONG n, float g);   // 80

    // Recursive filter sections (state records in filter_sections.h). In-place kernels take
    // (block, n, state), the others (out, in, n, state).
    void (*SectionPairInPlace)(KernelTable k, float* p, ULONG n, BassBoostSection* s);         // 81
    void (*FourthOrderSectionInPlace)(KernelTable k, float* p, ULONG n, QuarticSection* s);    // 82
    void (*ThirdOrderSection)(KernelTable k, float* out, const float* in, ULONG n,
                              CubicSection* s);                                                 // 83
    void (*Biquad)(KernelTable k, float* out, const float* in, ULONG n, BiquadSection* s);     // 84
    void (*BiquadInPlace)(KernelTable k, float* p, ULONG n, BiquadSection* s);                 // 85
    void (*FirstOrderSection)(KernelTable k, float* out, const float* in, ULONG n,
                              PoleZeroSection* s);                                              // 86
    void (*FirstOrderSectionInPlace)(KernelTable k, float* p, ULONG n, PoleZeroSection* s);    // 87
    void (*HighPassRamp)(KernelTable k, float* out, const float* in, ULONG n,
                         HighPassRampSection* s);                                               // 88
    void (*HighPassRampInPlace)(KernelTable k, float* p, ULONG n, HighPassRampSection* s);     // 89
    void (*HighPass)(KernelTable k, float* out, const float* in, ULONG n, OnePoleSection* s);  // 90
    void (*HighPassInPlace)(KernelTable k, float* p, ULONG n, OnePoleSection* s);              // 91
    void (*TwoPoleLowPassRamp)(KernelTable k, float* out, const float* in, ULONG n,
                               TwoPoleRampSection* s);                                          // 92
    void (*TwoPoleLowPassRampInPlace)(KernelTable k, float* p, ULONG n, TwoPoleRampSection* s); // 93
    void (*TwoPoleLowPassInt16Ramp)(KernelTable k, SHORT* out, const SHORT* in, ULONG n,
                                    TwoPoleRampSectionQ15* s);                                  // 94
    void (*TwoPoleLowPassInt16RampInPlace)(KernelTable k, SHORT* p, ULONG n,
                                           TwoPoleRampSectionQ15* s);                           // 95
    void (*TwoPoleLowPass)(KernelTable k, float* out, const float* in, ULONG n,
                           TwoPoleSection* s);                                                  // 96
    void (*TwoPoleLowPassInPlace)(KernelTable k, float* p, ULONG n, TwoPoleSection* s);        // 97
    void (*TwoPoleLowPassInt16)(KernelTable k, SHORT* out, const SHORT* in, ULONG n,
                                TwoPoleSectionQ15* s);                                          // 98
    void (*TwoPoleLowPassInt16InPlace)(KernelTable k, SHORT* p, ULONG n, TwoPoleSectionQ15* s); // 99
    void (*OnePoleLowPass)(KernelTable k, float* out, const float* in, ULONG n,
                           LowPassSection* s);                                                  // 100
    void (*OnePoleLowPassInPlace)(KernelTable k, float* p, ULONG n, LowPassSection* s);        // 101
    void (*OnePoleLowPassInt16)(KernelTable k, SHORT* out, const SHORT* in, ULONG n,
                                LowPassSectionQ15* s);                                          // 102
    void (*OnePoleLowPassInt16InPlace)(KernelTable k, SHORT* p, ULONG n, LowPassSectionQ15* s); // 103
    void (*OnePoleAllPass)(KernelTable k, float* out, const float* in, ULONG n,
                           AllPassSection* s);                                                  // 104
    void (*OnePoleAllPassInPlace)(KernelTable k, float* p, ULONG n, AllPassSection* s);        // 105

    // FIR dot products: out[i] = sum over k of h[k] x[i + 1 + k]; and a mid/side FIR pair worked in
    // place.
    void (*DotProducts)(KernelTable k, float* out, const float* x, const float* h, ULONG taps,
                        ULONG count);                                                           // 106
    void (*MidSideFir)(KernelTable k, float* a, float* b, const float* x, const float* y, const float* hMid,
                       const float* hSide, ULONG taps, ULONG count);                            // 107
    // 25-tap FIR mixes of a delayed 16-bit source into 32-bit accumulators.
    void (*LoadFirTaps)(KernelTable k, FirMixState* s, const SHORT* taps, LONG gain, LONG delay); // 108
    void (*FirMixInt16)(KernelTable k, LONG* acc, const SHORT* src, ULONG n, FirMixState* s);  // 109
    void (*FirMixInt16Pair)(KernelTable k, LONG* accA, LONG* accB, const SHORT* src, ULONG n,
                            FirMixState* s);                                                    // 110
    void (*FirMixInt16FadeIn)(KernelTable k, LONG* acc, const SHORT* src, ULONG n,
                              FirMixState* s);                                                  // 111
    void (*FirMixInt16PairFadeIn)(KernelTable k, LONG* accA, LONG* accB, const SHORT* src,
                                  ULONG n, FirMixState* s);                                     // 112
    void (*FirMixInt16FadeOut)(KernelTable k, LONG* acc, const SHORT* src, ULONG n,
                               FirMixState* s);                                                 // 113
    void (*FirMixInt16PairFadeOut)(KernelTable k, LONG* accA, LONG* accB, const SHORT* src,
                                   ULONG n, FirMixState* s);                                    // 114
    // The crossfeed bank of the loudspeaker virtualiser, the positional bus's damped delays, and the
    // polyphase half-band split, merge and interpolation.
    void (*StereoSectionBank)(KernelTable k, float* left, float* right, float* sideA, float* sideB, ULONG count,
                              CrossfeedState* s);                                               // 115
    void (*DampedDelayPairInt32)(KernelTable k, LONG* chA, LONG* chB, ULONG count, const DampedDelayParams* p,
                                 DampedDelayState* s);                                          // 116
    void (*AllPassHalfBandSplit)(KernelTable k, float* sumOut, float* differenceOut, const float* in, ULONG count,
                                 HalfBandSection* s);                                           // 117
    void (*AllPassHalfBandMerge)(KernelTable k, float* out, const float* sumIn, const float* differenceIn,
                                 ULONG count, HalfBandSection* s);                              // 118
    void (*AllPassHalfBandInterpolate)(KernelTable k, float* out, const float* in, ULONG count,
                                       HalfBandSection* s);                                     // 119

    // Real transforms (data and scratch each hold 2N floats; spectra in the packed order: Re X[0] ..
    // Re X[N/2], then Im X[N/2-1] .. Im X[1]) and the per-bin measures of two packed spectra.
    void (*ForwardTransform1024)(KernelTable k, float* data, float* scratch);                  // 120
    void (*InverseTransform1024)(KernelTable k, float* data, float* scratch);                  // 121
    void (*ForwardTransform2048)(KernelTable k, float* data, float* scratch);                  // 122
    void (*InverseTransform2048)(KernelTable k, float* data, float* scratch);                  // 123
    void (*RealToComplex)(KernelTable k, float* buffer, ULONG n);                               // 124
    void (*ComplexRealPart)(KernelTable k, float* dst, const float* src, ULONG n);              // 125
    void (*PackRealSpectrum)(KernelTable k, float* dst, const float* src, ULONG n);             // 126
    void (*UnpackRealSpectrum)(KernelTable k, float* dst, const float* src, ULONG n);           // 127
    void (*CrossSpectrum)(KernelTable k, float* powerX, float* powerY, float* crossRe, float* crossIm,
                          float* similarity, const float* x, const float* y, float threshold,
                          ULONG n);                                                             // 128
    void (*SpectralWeighting)(KernelTable k, float* dst, const float* src, const float* weights, ULONG firstBin,
                              float blend, float nyquistGain, float scale, float lowGain, ULONG n); // 129
    void (*SpectralIncoherence)(KernelTable k, float* out, float* avgPowerX, float* avgPowerY, float* avgCrossRe,
                                float* avgCrossIm, const float* powerX, const float* powerY, const float* crossRe,
                                const float* crossIm, float alpha, float threshold, ULONG n);   // 130

    // Slot 52 for the two channels of a stereo pair on one walk: each output is the one slot 52 gives
    // its channel from the same state, which ends as slot 52 leaves it.
    void (*ResampleCubicFloatPair)(KernelTable k, float* out0, float* out1, const float* src0, const float* src1,
                                   ULONG n, ResampleState16* state);                             // 131
};

constexpr ULONG SignalKernelSlotCount = 132;
static_assert(sizeof(SignalKernelTable) == SignalKernelSlotCount * sizeof(void*));

// Slot number of a member, for checking the order.
#define SPX_KERNEL_SLOT(name) (offsetof(SignalKernelTable, name) / sizeof(void*))

// The engine's side of the calling contract the SIMD tables rely on: a count that is a whole
// multiple of 16 samples (every table then processes exactly that many) and 16-byte aligned blocks.
// The engine asserts it at its call sites in debug builds.
inline bool KernelBlocksFit(ULONG n, std::initializer_list<const void*> blocks)
{
    if (n % 16 != 0) {
        return false;
    }
    for (const void* block : blocks) {
        if (reinterpret_cast<std::uintptr_t>(block) % 16 != 0) {
            return false;
        }
    }
    return true;
}

// The one table every caller goes through. Set by SelectSignalKernels before any device exists
// and never changed while the driver is loaded; from the program's load on it already points at
// the table that selection chooses.
extern KernelTable ActiveSignalKernels;

// The choice itself: packed integer SIMD gives SimdKernels2, else packed single-precision SIMD gives
// SimdKernels, else the portable table. A forced name ("portable", "simd", "simd2", as the
// SPX_SIGNAL_KERNELS variable gives it) overrides the flags; null or any other text keeps the normal
// choice. A build for a processor without the SIMD tables has the portable table only.
KernelTable ChooseSignalKernels(BOOLEAN hasPackedIntegerSimd, BOOLEAN hasPackedSingleSimd, const char* forced);

// Chooses the table at driver start from g_ProcessorFeatures and SPX_SIGNAL_KERNELS (read once per
// selection) and points ActiveSignalKernels at it.
void SelectSignalKernels();

// True while SimdKernels2 is the table in use; code with SIMD paths of its own outside the table
// (the AC-3 decoder) follows this choice.
bool SimdKernels2Active();
