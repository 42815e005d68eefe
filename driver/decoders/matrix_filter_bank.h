#pragma once
// The 64-band cosine-modulated filter bank of the matrix surround decoder: one analysis per input and one
// synthesis per output channel, 64 samples a step, all in double precision.

namespace matrix {

constexpr int kBands = 64;
constexpr int kTaps = 1024;

// The DTS 64-band prototype in double precision (the single-precision table is the one source).
const double* Window();

// Unscaled DCT-IV: X[k] = sum x[n] cos(pi/64 (n + 1/2)(k + 1/2)). out must not alias in.
void Dct4Size64(const double* in, double* out);

struct AnalysisState {
    double x[kTaps];  // oldest first; a block's new samples go to x[960..1023]
    double z[128];
    double y[kBands];
    double s[kBands];
};

struct SynthesisState {
    double o[kBands];
    double a[kBands];
    double b[kBands];
    double v[kTaps];  // newest block first
    double out[kBands];
};

// History x[960..1023] already holds the block; fills s.
void Analyse(AnalysisState& state);
// Drops the oldest block of the history.
void ShiftHistory(AnalysisState& state);
// From state.o to state.out (half-unit offset away from zero kept in the double).
void Synthesise(SynthesisState& state);

}  // namespace matrix
