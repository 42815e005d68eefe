/*
 * Measures levels and spectra by direct sums at chosen frequencies, with a phasor turned once per
 * sample. ToneLevelDb scales the result of Dft; the others stand alone. Ranges are not checked
 * against the vector: from + count must not pass its end.
 */
#include "driver/effects/testing/signal_measures.h"

#include <cmath>
#include <complex>

namespace effects_test {

double ImpulseResponseDb(const std::vector<double>& h, double f, double rate)
{
    // A rotating phasor instead of a sine and cosine per sample: its drift over a second of
    // samples stays near 1e-11, far below the tolerances.
    const std::complex<double> rotation = std::polar(1.0, -2.0 * M_PI * f / rate);
    std::complex<double> phasor = 1.0, sum = 0.0;
    for (double v : h) {
        sum += v * phasor;
        phasor *= rotation;
    }
    // Not scaled by length, so a single unit sample reads 0 dB at every frequency.
    return 20.0 * std::log10(std::abs(sum));
}

std::complex<double> Dft(const std::vector<float>& x, double f, double rate, size_t from, size_t count)
{
    const std::complex<double> rotation = std::polar(1.0, -2.0 * M_PI * f / rate);
    std::complex<double> phasor = 1.0, sum = 0.0;
    for (size_t n = from; n < from + count; ++n) {
        sum += static_cast<double>(x[n]) * phasor;
        phasor *= rotation;
    }
    return sum;
}

double ToneLevelDb(const std::vector<float>& x, double f, double rate, size_t from, size_t count)
{
    // A sine of amplitude A over whole cycles sums to A x count / 2: 0.1 over 24000 samples gives
    // 1200, which comes back as 0.1, or -20 dB. A constant, at 0 Hz, reads twice its value.
    return 20.0 * std::log10(2.0 * std::abs(Dft(x, f, rate, from, count)) / static_cast<double>(count));
}

double PowerCentroid(const std::vector<float>& x, double rate, size_t from, size_t count, double lo, double hi)
{
    std::vector<double> w(count);
    for (size_t n = 0; n < count; ++n) {
        // The window's gain needs no correction, as it cancels in the ratio below.
        w[n] = x[from + n] * (0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(n) / static_cast<double>(count)));
    }
    const double binWidth = rate / static_cast<double>(count);
    double weighted = 0, total = 0;
    // Only whole bins inside the range count: with bins of 10 Hz, a lo of 995 starts at bin 100,
    // 1000 Hz.
    for (auto bin = static_cast<size_t>(std::ceil(lo / binWidth)); bin * binWidth <= hi; ++bin) {
        const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * static_cast<double>(bin) / static_cast<double>(count));
        std::complex<double> rotor = 1.0, sum = 0.0;
        for (size_t n = 0; n < count; ++n) {
            sum += w[n] * rotor;
            rotor *= step;
        }
        const double power = std::norm(sum);
        weighted += power * static_cast<double>(bin) * binWidth;
        total += power;
    }
    // No power, or no bin in the range, gives 0.
    return total > 0 ? weighted / total : 0.0;
}

double Rms(const std::vector<float>& x, size_t from, size_t count)
{
    double e = 0;
    // The count must be above 0, as the mean divides by it.
    for (size_t n = from; n < from + count; ++n) e += static_cast<double>(x[n]) * x[n];
    return std::sqrt(e / static_cast<double>(count));
}

}  // namespace effects_test
