// Writes polyphase_fir_tables.cpp: the two polyphase FIR tables of the 44.1 kHz converters.
//
// Each table is one symmetric low-pass prototype of 8 x M taps, read with stride M. A few rows
// are fixed (the rows the converters were tuned with); the rest of the prototype is a Kaiser-
// windowed sinc fitted to those rows, plus the fixed rows' residual interpolated linearly between
// them, so the fixed rows come out exactly and the prototype stays smooth.
#include <algorithm>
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

std::vector<double> Design(int phases, const std::vector<FixedRow>& fixed)
{
    const int length = 8 * phases;
    const double centre = (length - 1) / 2.0;
    auto timeOf = [&](int p) { return (p - centre) / phases; };

    // Known prototype points, mirrored so the fit and the residual stay symmetric.
    std::map<double, double> known;
    for (const FixedRow& f : fixed) {
        for (int j = 0; j < 8; ++j) {
            const int p = phases * j + (phases - 1 - f.row);
            known[timeOf(p)] = f.taps[j];
            known[timeOf(length - 1 - p)] = f.taps[j];
        }
    }

    double bestError = 1e300, bestCutoff = 0, bestBeta = 0, bestGain = 0;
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
            if (error < bestError) {
                bestError = error;
                bestCutoff = cutoff;
                bestBeta = beta;
                bestGain = gain;
            }
        }
    }
    std::fprintf(stderr, "M=%d: cutoff %.4f beta %.2f gain %.6f rms residual %.2e\n", phases, bestCutoff, bestBeta,
                 bestGain, std::sqrt(bestError / known.size()));

    std::vector<double> ts, residual;
    for (const auto& [t, y] : known) {
        ts.push_back(t);
        residual.push_back(y - bestGain * Model(t, bestCutoff, bestBeta));
    }
    std::vector<double> h(length);
    for (int p = 0; p < length; ++p) {
        const double t = timeOf(p);
        double r;
        if (t <= ts.front()) {
            r = residual.front();
        } else if (t >= ts.back()) {
            r = residual.back();
        } else {
            const size_t i = std::upper_bound(ts.begin(), ts.end(), t) - ts.begin();
            const double u = (t - ts[i - 1]) / (ts[i] - ts[i - 1]);
            r = residual[i - 1] + u * (residual[i] - residual[i - 1]);
        }
        h[p] = bestGain * Model(t, bestCutoff, bestBeta) + r;
    }
    // Exactly symmetric: the second half mirrors the first.
    for (int p = 0; p < length / 2; ++p) {
        h[length - 1 - p] = h[p];
    }
    // The fixed rows are taken as given, bit for bit.
    for (const FixedRow& f : fixed) {
        for (int j = 0; j < 8; ++j) {
            const int p = phases * j + (phases - 1 - f.row);
            h[p] = f.taps[j];
            h[length - 1 - p] = f.taps[j];
        }
    }
    return h;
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
    Print(out, "PolyphaseFir80", 80, Design(80, fir80));
    std::fprintf(out, "\n");
    Print(out, "PolyphaseFir160", 160, Design(160, fir160));
    return 0;
}
