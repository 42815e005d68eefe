#pragma once
// What the tests of the swept delays share (the chorus and flanger, in the processors and through the tools):
// the delay a click train comes back with, and a triangle fitted to it.
#include <cstddef>
#include <vector>

namespace delay_sweep {

// The delay of each click of a train (one every `spacing` frames from frame 0) in an output that holds only
// delayed clicks, each between `lo` and `hi` frames late (hi - lo below the spacing): the click's centre of
// mass in the output, less its own frame. `at` gets the output frame of each.
std::vector<double> ClickDelays(const std::vector<float>& out, size_t spacing, size_t lo, size_t hi,
                                std::vector<double>& at);

// A triangle wave mid + amplitude x (2 |2 frac(f t + phase) - 1| - 1) fitted to samples by least squares, the
// frequency searched between fLo and fHi Hz (t in seconds); phase in cycles, 0 to 1.
struct TriangleFit {
    double Frequency = 0.0;
    double Phase = 0.0;
    double Mid = 0.0;
    double Amplitude = 0.0;
};
TriangleFit FitTriangle(const std::vector<double>& t, const std::vector<double>& y, double fLo, double fHi);

}  // namespace delay_sweep
