// Writes polyphase_fir_tables.cpp: the two polyphase FIR tables of the 44.1 kHz converters.
//
// Each table is one symmetric low-pass prototype of 8 x M taps, read with stride M. A few rows
// are fixed (the rows the converters were tuned with); every other row is a Kaiser-windowed sinc
// fitted to those rows, with the fixed rows' mean sum and the delay of its phase, so the images of
// the 2x stream cancel.
#include <utility>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

struct FixedRow {
    int row;
    double taps[8];
};

double BesselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// t in samples of the 2x stream, zero at the prototype's centre; support (-4, 4).
double Model(double t, double cutoff, double beta)
{
    const double x = 2.0 * cutoff * t;
    const double sinc = x == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
    const double r = t / 4.0;
    const double window = r * r >= 1.0 ? 0.0 : BesselI0(beta * std::sqrt(1.0 - r * r)) / BesselI0(beta);
    return sinc * window;
}

// The prototype's shape at the 88.2 kHz rate: within 0.19 dB of its DC gain up to 20 kHz, and within
// 0.4 dB of the attenuation asked for at 44.1 kHz.
bool Shaped(const std::vector<double>& h, int phases, double at44100)
{
    const double centre = (static_cast<double>(h.size()) - 1) / 2.0;
    double dc = 0;
    for (double tap : h) dc += tap;
    const auto responseDb = [&](double hz) {
        double re = 0, im = 0;
        for (size_t p = 0; p < h.size(); ++p) {
            const double w = 2 * M_PI * hz / (88200.0 * phases) * (static_cast<double>(p) - centre);
            re += h[p] * std::cos(w);
            im += h[p] * std::sin(w);
        }
        return 20 * std::log10(std::hypot(re, im) / dc);
    };
    if (std::fabs(responseDb(44100) - at44100) > 0.4) return false;
    for (double hz = 500; hz <= 20000; hz += 500) {
        if (std::fabs(responseDb(hz)) > 0.19) return false;
    }
    return true;
}

// The prototype: the fixed rows as given, bit for bit, and every other row the model, with the fixed
// rows' mean sum and the delay of its phase. A row whose gain or delay strays from the others' leaves
// the images of the 2x stream (around multiples of 88.2 kHz) standing, and they alias into the output
// band as tones of their own.
std::vector<double> Build(int phases, const std::vector<FixedRow>& fixed, double cutoff, double beta)
{
    const int length = 8 * phases;
    const double centre = (length - 1) / 2.0;
    double meanSum = 0;
    for (const FixedRow& f : fixed) {
        for (double tap : f.taps) meanSum += tap;
    }
    meanSum /= static_cast<double>(fixed.size());
    std::vector<double> h(length);
    for (int row = 0; row < phases; ++row) {
        double taps[8];
        double sum = 0;
        for (int j = 0; j < 8; ++j) {
            taps[j] = Model((phases * j + (phases - 1 - row) - centre) / phases, cutoff, beta);
            sum += taps[j];
        }
        double moment = 0;
        for (int j = 0; j < 8; ++j) {
            taps[j] *= meanSum / sum;
            moment += j * taps[j];
        }
        // A tilt that keeps the sum moves the row's centroid (its delay at low frequencies) to its phase's.
        const double centroid = moment / meanSum;
        double spread = 0;
        for (int j = 0; j < 8; ++j) spread += taps[j] * (j - centroid) * (j - centroid);
        const double tilt = (3.0 + (row + 0.5) / phases - centroid) / (spread / meanSum);
        for (int j = 0; j < 8; ++j) h[phases * j + (phases - 1 - row)] = taps[j] * (1.0 + tilt * (j - centroid));
    }
    // Exactly symmetric: the second half mirrors the first.
    for (int p = 0; p < length / 2; ++p) {
        h[length - 1 - p] = h[p];
    }
    for (const FixedRow& f : fixed) {
        for (int j = 0; j < 8; ++j) {
            const int p = phases * j + (phases - 1 - f.row);
            h[p] = f.taps[j];
            h[length - 1 - p] = f.taps[j];
        }
    }
    return h;
}

std::vector<double> Design(int phases, const std::vector<FixedRow>& fixed, double at44100)
{
    const int length = 8 * phases;
    const double centre = (length - 1) / 2.0;
    auto timeOf = [&](int p) { return (p - centre) / phases; };

    // Known prototype points, mirrored so the fit stays symmetric.
    std::map<double, double> known;
    for (const FixedRow& f : fixed) {
        for (int j = 0; j < 8; ++j) {
            const int p = phases * j + (phases - 1 - f.row);
            known[timeOf(p)] = f.taps[j];
            known[timeOf(length - 1 - p)] = f.taps[j];
        }
    }

    // The model that fits the fixed rows best among those whose prototype has the shape asked for.
    double bestError = 1e300, bestCutoff = 0, bestBeta = 0;
    std::vector<double> best;
    for (int ci = 0; ci <= 400; ++ci) {
        const double cutoff = 0.25 + ci * 0.0005;
        for (int bi = 0; bi <= 200; ++bi) {
            const double beta = bi * 0.05;
            double mm = 0, my = 0;
            for (const auto& [t, y] : known) {
                const double m = Model(t, cutoff, beta);
                mm += m * m;
                my += m * y;
            }
            const double gain = my / mm;
            double error = 0;
            for (const auto& [t, y] : known) {
                const double d = y - gain * Model(t, cutoff, beta);
                error += d * d;
            }
            if (error >= bestError) continue;
            std::vector<double> h = Build(phases, fixed, cutoff, beta);
            if (!Shaped(h, phases, at44100)) continue;
            bestError = error;
            bestCutoff = cutoff;
            bestBeta = beta;
            best = std::move(h);
        }
    }
    std::fprintf(stderr, "M=%d: cutoff %.4f beta %.2f rms residual %.2e\n", phases, bestCutoff, bestBeta,
                 std::sqrt(bestError / known.size()));
    return best;
}

void Print(FILE* out, const char* name, int phases, const std::vector<double>& h)
{
    std::fprintf(out, "const double %s[%d][8] = {\n", name, phases);
    for (int r = 0; r < phases; ++r) {
        std::fprintf(out, "    {");
        for (int j = 0; j < 8; ++j) {
            std::fprintf(out, "%.17g%s", h[phases * j + (phases - 1 - r)], j < 7 ? ", " : "");
        }
        std::fprintf(out, "},\n");
    }
    std::fprintf(out, "};\n");
}

}  // namespace

int main()
{
    const std::vector<FixedRow> fir80 = {
        {0, {0.0125491304, -0.0585883711, 0.110863555, 0.800519506, 0.120110834, -0.0606409459, 0.012770369,
             0.000300006606}},
        {39, {0.00312985227, 0.0044482349, -0.0949018655, 0.561883594, 0.551154633, -0.0962647613, 0.00529892827,
              0.0029639588}},
    };
    const std::vector<FixedRow> fir160 = {
        {0, {0.0114421511, -0.0652493731, 0.12914755, 0.779761601, 0.133686283, -0.0661749177, 0.0115071694,
             0.000840969335}},
        {79, {0.00338550515, -0.00180143217, -0.08664408, 0.554979663, 0.549951368, -0.0875373961, -0.00131201185,
              0.00330213038}},
    };
    FILE* out = stdout;
    std::fprintf(out, "// Generated by gen/make_polyphase_fir.cpp; do not edit.\n");
    std::fprintf(out, "#include \"driver/engine/polyphase_fir.h\"\n\n");
    Print(out, "PolyphaseFir80", 80, Design(80, fir80, -13.0));
    std::fprintf(out, "\n");
    Print(out, "PolyphaseFir160", 160, Design(160, fir160, -14.0));
    return 0;
}
