/*
 * Runs the reverb engine offline and measures what comes out. ImpulseResponse gives one response
 * per engine output; OctaveT60 filters them to a band, adds their energies and fits the decay,
 * while Correlation compares two signals directly. Failures are returned as values: an engine that
 * can't be configured gives an empty response, for which OctaveT60 returns -1.
 */
#include "driver/effects/testing/reverb_test_support.h"

#include <algorithm>
#include <cmath>

namespace reverb_test {

std::vector<std::vector<float>> ImpulseResponse(const ReverbEngineParams& block, ULONG rate, double seconds)
{
    CReverbEngine engine;
    if (!engine.Configure(rate)) {
        return {};
    }
    ReverbEngineParams params = block;
    // Set on a copy, so every field counts whatever mask the caller's block carries.
    params.ChangeMask = ReverbAllFields;
    engine.ApplyParameters(params, true);
    constexpr ULONG Frames = 128;
    std::vector<float> input(Frames, 0.0f), out[4];
    for (auto& o : out) o.assign(Frames, 0.0f);
    float* pointers[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    engine.Process(input.data(), true, pointers, Frames);  // the fade-in period

    const size_t total = static_cast<size_t>(seconds * rate);
    std::vector<std::vector<float>> result(4);
    input[0] = 1.0f;
    // The length is rounded up to whole periods: one second at 44100 Hz gives 345 periods, 44160
    // frames.
    for (size_t done = 0; done < total; done += Frames) {
        for (auto& o : out) std::fill(o.begin(), o.end(), 0.0f);
        engine.Process(input.data(), true, pointers, Frames);
        // The impulse belongs to the first period only.
        input[0] = 0.0f;
        for (ULONG k = 0; k < 4; ++k) result[k].insert(result[k].end(), out[k].begin(), out[k].end());
    }
    return result;
}

namespace {

// A band-pass section of the octave (constant peak gain 1), run twice.
std::vector<double> OctaveBand(const std::vector<float>& x, double centre, double rate)
{
    const double w = 2.0 * M_PI * centre / rate;
    // Centre over bandwidth for one octave: 1 / (sqrt(2) - 1 / sqrt(2)) = 1.414.
    const double q = std::sqrt(2.0);
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<double> y(x.begin(), x.end());
    for (int pass = 0; pass < 2; ++pass) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : y) {
            // The coefficient of x1 is zero in this band-pass, so it has no term here.
            const double out = b0 * v + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = out;
            // Written back in place, so the second pass filters the first one's result.
            v = out;
        }
    }
    return y;
}

}  // namespace

double OctaveT60(const std::vector<std::vector<float>>& outputs, double centre, double rate)
{
    std::vector<double> energy;
    for (const auto& o : outputs) {
        const std::vector<double> band = OctaveBand(o, centre, rate);
        // The first output sets the length; none of the others may be longer.
        if (energy.empty()) energy.assign(band.size(), 0.0);
        for (size_t i = 0; i < band.size(); ++i) energy[i] += band[i] * band[i];
    }
    std::vector<double> curve(energy.size());
    double sum = 0.0;
    // Summing from the end makes curve[i] the energy still to come, so it never rises and curve[0]
    // is the total, 0 dB.
    for (size_t i = energy.size(); i-- > 0;) {
        sum += energy[i];
        curve[i] = sum;
    }
    if (sum <= 0.0) return -1.0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    size_t n = 0;
    bool reached = false;
    for (size_t i = 0; i < curve.size(); ++i) {
        // The floor keeps the logarithm finite where the tail is exactly zero.
        const double db = 10.0 * std::log10(std::max(curve[i], 1e-300) / sum);
        if (db <= -35.0) {
            reached = true;
            break;
        }
        if (db <= -5.0) {
            const double t = static_cast<double>(i) / rate;
            sx += t;
            sy += db;
            sxx += t * t;
            sxy += t * db;
            ++n;
        }
    }
    // A line needs two points, and a response cut off before -35 dB would be fitted on too short a
    // stretch.
    if (!reached || n < 2) return -1.0;
    const double slope = (static_cast<double>(n) * sxy - sx * sy) / (static_cast<double>(n) * sxx - sx * sx);
    // A slope of -120 dB per second gives 0.5 s.
    return -60.0 / slope;
}

double Correlation(const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    double ab = 0, aa = 0, bb = 0;
    // The range is clipped to the shorter signal, and means are not subtracted.
    for (size_t i = from; i < to && i < a.size() && i < b.size(); ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

}  // namespace reverb_test
