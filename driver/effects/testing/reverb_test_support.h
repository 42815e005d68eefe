#pragma once
// What the reverb tests share: impulse responses of the engine and their decay measured in octave bands.
#include <vector>

#include "driver/effects/reverb_engine.h"

namespace reverb_test {

// The four outputs of the engine for a unit impulse that arrives after one silent period (the input
// fades in over it), `seconds` long from the impulse on. The input stays present throughout.
std::vector<std::vector<float>> ImpulseResponse(const ReverbEngineParams& block, ULONG rate, double seconds);

// T60 in seconds of a response in the octave band around `centre` Hz: Schroeder's backward integral,
// a least-squares line through its -5 to -35 dB part. Negative when the band never falls 35 dB.
double OctaveT60(const std::vector<std::vector<float>>& outputs, double centre, double rate);

// Correlation coefficient of two signals over [from, to).
double Correlation(const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to);

}  // namespace reverb_test
