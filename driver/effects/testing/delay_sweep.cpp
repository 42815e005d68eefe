/*
 * Recovers the modulation of a swept delay from its output in two steps. ClickDelays turns a click
 * train into delays and the frames they were seen at; FitTriangle then searches for the triangle
 * wave that best explains such points. The frames must be divided by the sample rate in between,
 * as the fit takes seconds.
 */
#include "driver/effects/testing/delay_sweep.h"

#include <cmath>

namespace delay_sweep {

std::vector<double> ClickDelays(const std::vector<float>& out, size_t spacing, size_t lo, size_t hi,
                                std::vector<double>& at)
{
    std::vector<double> delays;
    at.clear();
    // Clicks whose window would pass the end are left out. The spacing must be above 0.
    for (size_t click = 0; click + hi < out.size(); click += spacing) {
        double mass = 0.0, moment = 0.0;
        for (size_t n = click + lo; n <= click + hi; ++n) {
            mass += out[n];
            // The centre of mass resolves fractions: 0.25 at frame 110 and 0.75 at 111, for a
            // click at 100, give 110.75 and so a delay of 10.75.
            moment += out[n] * static_cast<double>(n);
        }
        // A lost click leaves no entry in either vector, so an index is not a click number.
        if (std::fabs(mass) < 1e-6) continue;
        delays.push_back(moment / mass - static_cast<double>(click));
        at.push_back(moment / mass);
    }
    return delays;
}

TriangleFit FitTriangle(const std::vector<double>& t, const std::vector<double>& y, double fLo, double fHi)
{
    TriangleFit best;
    double bestError = 1e300;
    const size_t n = t.size();
    std::vector<double> shape(n);
    auto trial = [&](double f, double phase) {
        // For a shape fixed by (f, phase), mid and amplitude are a linear least-squares fit.
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (size_t i = 0; i < n; ++i) {
            const double c = f * t[i] + phase;
            // Runs from 1 at phase 0 through 0 at a quarter to -1 at half a cycle.
            shape[i] = 2.0 * std::fabs(2.0 * (c - std::floor(c)) - 1.0) - 1.0;
            sx += shape[i];
            sy += y[i];
            sxx += shape[i] * shape[i];
            sxy += shape[i] * y[i];
        }
        const double det = n * sxx - sx * sx;
        // A constant shape, as f = 0 gives, can't tell mid from amplitude.
        if (std::fabs(det) < 1e-12) return;
        const double amplitude = (n * sxy - sx * sy) / det;
        const double mid = (sy - amplitude * sx) / n;
        double error = 0;
        for (size_t i = 0; i < n; ++i) {
            const double e = y[i] - mid - amplitude * shape[i];
            error += e * e;
        }
        if (error < bestError) {
            bestError = error;
            best = {f, phase, mid, amplitude};
        }
    };
    // A coarse grid, then a fine one around its best.
    for (double f = fLo; f <= fHi; f += (fHi - fLo) / 40.0) {
        for (double phase = 0.0; phase < 1.0; phase += 0.01) trial(f, phase);
    }
    // A copy, because trial changes best while the fine loops still need their centre.
    const TriangleFit coarse = best;
    const double fStep = (fHi - fLo) / 40.0;
    for (double f = coarse.Frequency - fStep; f <= coarse.Frequency + fStep; f += fStep / 40.0) {
        for (double phase = coarse.Phase - 0.01; phase <= coarse.Phase + 0.01; phase += 0.0005) {
            trial(f, phase - std::floor(phase));
        }
    }
    // A negative amplitude is the same triangle half a cycle on.
    if (best.Amplitude < 0) {
        // For example, amplitude -2 at phase 0.7 becomes 2 at 0.2.
        best.Amplitude = -best.Amplitude;
        best.Phase = best.Phase + 0.5 - std::floor(best.Phase + 0.5);
    }
    return best;
}

}  // namespace delay_sweep
