#pragma once
// State records of the resampling kernels. The caller owns them and passes them to every call; an
// unbroken sequence of calls on one record gives the output of one long call.
#include "platform/base/windows_types.h"

// Variable-step interpolators (16.16 fixed point).
struct ResampleState16 {
    LONG Step;      // source samples per output sample, 0x10000 = 1.0
    ULONG Position;  // upper half: index into the source block, lower half: fraction; wraps
};

// Float-step cubic interpolator.
struct ResampleStateFloat {
    float Step;
    float Position;  // after a call, its integer part is the number of source samples used up
};

// Fixed-ratio converters: half-band 2x stage, plus the polyphase FIR stage of the 44.1 kHz ones.
struct RateConverterState {
    LONG InputFramesUsed;   // written by every call
    float History[8];       // last 2x samples the FIR stage still needs
    double Position;        // FIR read position in the 2x stream, relative to the next call's start
    LONG Pending;           // 2x samples produced but not yet reached by the FIR (0 or 1)
    LONG Phase;             // FIR phase of the last output
    float PendingSample;
    float PathA[14];        // per all-pass section: last internal value w, then a x w
    float PathB[14];
};

// One channel of a 44.1 kHz converter call: its output, its input, its own work block (8 + 1 + twice
// the inputs of the call) and its record. A call converts one channel, or the two of a stereo pair at
// once, each as a call of its own would.
struct RateConverterRun {
    float* Out;
    const float* Src;
    float* Work;
    RateConverterState* State;
};

// A fresh or reset converter: all zero except the phase, so that the first output uses row 0.
constexpr LONG RateConverterInitialPhase = -147;
inline void ResetRateConverter(RateConverterState& state)
{
    state = RateConverterState{};
    state.Phase = RateConverterInitialPhase;
}
