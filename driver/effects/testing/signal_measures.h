#pragma once
// Measures of rendered signals that the effect tests of every folder share: a line's level, a band's power
// centroid, a response at one frequency, the RMS.
#include <complex>
#include <cstddef>
#include <vector>

namespace effects_test {

// |DFT| in dB of a (long enough) impulse response at f Hz.
double ImpulseResponseDb(const std::vector<double>& h, double f, double rate);
// The DFT of x[from, from + count) at f Hz (its phase counted from sample `from`).
std::complex<double> Dft(const std::vector<float>& x, double f, double rate, size_t from, size_t count);
// Level in dB, relative to amplitude 1, of the f Hz component of x[from, from + count).
double ToneLevelDb(const std::vector<float>& x, double f, double rate, size_t from, size_t count);
// The power-weighted mean frequency of x[from, from + count) between lo and hi Hz (Hann window).
double PowerCentroid(const std::vector<float>& x, double rate, size_t from, size_t count, double lo, double hi);
// Root mean square of x[from, from + count).
double Rms(const std::vector<float>& x, size_t from, size_t count);

}  // namespace effects_test
