// Writes the head-related tables: make_hrtf_tables KEMAR.sofa OUT.cpp
//
// For every direction of the ring grid and every table rate: the nearest KEMAR measurement (the set
// opened at the table's rate), each ear cut to 25 taps from its onset, the far ear's Delay the
// onset difference. A plain mix of two measurements would smear the onsets, so none is made.
#include <mysofa.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/engine/hrtf_tables.h"

namespace {

// The set's lowest ring; the grid's rings below it take its measurements.
constexpr double LowestMeasuredElevation = -40.0;
constexpr double OnsetFraction = 0.1;
constexpr double MaxTapSum = 65535.0;  // no 16-bit input can wrap the kernels' 32-bit sum
constexpr double MaxTap = 32767.0;

struct Ear {
    double Taps[25];
    int Onset;
};

struct Pair {
    Ear Far;
    Ear Near;
    bool Equal;  // straight ahead, straight behind and the poles: both ears the same
};

int OnsetOf(const std::vector<float>& ir)
{
    double peak = 0.0;
    for (float v : ir) {
        peak = std::max(peak, std::fabs(static_cast<double>(v)));
    }
    for (size_t i = 0; i < ir.size(); ++i) {
        if (std::fabs(static_cast<double>(ir[i])) >= OnsetFraction * peak) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

// Solves the symmetric positive definite system a x = b in place (Gaussian elimination).
void Solve(std::vector<double>& a, std::vector<double>& b, int n)
{
    for (int c = 0; c < n; ++c) {
        for (int r = c + 1; r < n; ++r) {
            const double f = a[r * n + c] / a[c * n + c];
            for (int k = c; k < n; ++k) {
                a[r * n + k] -= f * a[c * n + k];
            }
            b[r] -= f * b[c];
        }
    }
    for (int r = n - 1; r >= 0; --r) {
        for (int k = r + 1; k < n; ++k) {
            b[r] -= a[r * n + k] * b[k];
        }
        b[r] /= a[r * n + r];
    }
}

// The set's responses carry their low frequencies in a slow tail far beyond 25 taps: a plain cut
// leaves a 500 Hz tone anywhere from right to 20 dB down, direction by direction. A small smooth
// correction of the 25 taps brings their response up to 1 kHz back to the whole measurement's
// (least squares, lightly regularised so the onset and the high frequencies stay as measured).
constexpr int FitPoints = 21;  // 0 .. 1000 Hz in 50 Hz steps

// What the fit shares at one rate: the points' cosines and sines and the normal matrix.
struct FitBasis {
    int Length;
    std::vector<double> Cos, Sin;  // [point][sample], samples counted from the onset
    std::vector<double> Normal;    // 25 x 25, regularised

    FitBasis(double rate, int length) : Length(length), Cos(FitPoints * 2 * length), Sin(FitPoints * 2 * length)
    {
        // Offsets from -length to length - 1 cover any onset.
        for (int p = 0; p < FitPoints; ++p) {
            const double w = 2.0 * M_PI * 50.0 * p / rate;
            for (int d = -length; d < length; ++d) {
                Cos[p * 2 * length + d + length] = std::cos(w * d);
                Sin[p * 2 * length + d + length] = std::sin(w * d);
            }
        }
        Normal.assign(25 * 25, 0.0);
        for (int k = 0; k < 25; ++k) {
            for (int l = 0; l < 25; ++l) {
                for (int p = 0; p < FitPoints; ++p) {
                    Normal[k * 25 + l] += C(p, k - l);
                }
            }
            Normal[k * 25 + k] += 1.0;
        }
    }
    double C(int p, int d) const { return Cos[p * 2 * Length + d + Length]; }
    double S(int p, int d) const { return Sin[p * 2 * Length + d + Length]; }
};

struct LowFrequencyFit {
    const FitBasis& Basis;
    double Re[FitPoints], Im[FitPoints];  // the whole response, the onset's delay taken out

    LowFrequencyFit(const FitBasis& basis, const std::vector<float>& ir, int start) : Basis(basis)
    {
        for (int p = 0; p < FitPoints; ++p) {
            Re[p] = Im[p] = 0.0;
            for (int i = 0; i < static_cast<int>(ir.size()); ++i) {
                Re[p] += ir[i] * basis.C(p, i - start);
                Im[p] -= ir[i] * basis.S(p, i - start);
            }
        }
    }

    // Moves taps towards targetScale times the whole response.
    void Apply(double targetScale, double (&taps)[25]) const
    {
        std::vector<double> a = Basis.Normal, b(25, 0.0);
        for (int p = 0; p < FitPoints; ++p) {
            double tr = targetScale * Re[p], ti = targetScale * Im[p];
            for (int k = 0; k < 25; ++k) {
                tr -= taps[k] * Basis.C(p, k);
                ti += taps[k] * Basis.S(p, k);
            }
            for (int k = 0; k < 25; ++k) {
                b[k] += tr * Basis.C(p, k) - ti * Basis.S(p, k);
            }
        }
        Solve(a, b, 25);
        for (int k = 0; k < 25; ++k) {
            taps[k] += b[k];
        }
    }
};

Ear Cut(const FitBasis& basis, const std::vector<float>& ir, int shift)
{
    Ear ear{};
    ear.Onset = OnsetOf(ir) + shift;
    const int start = ear.Onset - shift;
    double whole = 0.0;
    for (float v : ir) {
        whole += static_cast<double>(v) * v;
    }
    const LowFrequencyFit fit(basis, ir, start);
    // The record keeps the ear's whole energy, so the pair keeps the measured level difference (the
    // far ear's response is the longer one and would lose more), and the whole low-frequency
    // response: fit the low frequencies to the measurement over the energy gain, then apply the
    // gain; a few rounds settle both.
    double gain = 1.0;
    double taps[25];
    for (int round = 0; round < 6; ++round) {
        for (int k = 0; k < 25; ++k) {
            const size_t i = static_cast<size_t>(start + k);
            taps[k] = i < ir.size() ? ir[i] : 0.0;
        }
        fit.Apply(1.0 / gain, taps);
        double kept = 0.0;
        for (double v : taps) {
            kept += v * v;
        }
        gain = kept > 0.0 ? std::sqrt(whole / kept) : 1.0;
    }
    for (int k = 0; k < 25; ++k) {
        ear.Taps[k] = taps[k] * gain;
    }
    return ear;
}

bool MakeTable(const char* sofa, ULONG t, std::vector<HrtfRecord>& out)
{
    const LONG rate = HrtfTableRates[t];
    int length = 0;
    int err = 0;
    MYSOFA_EASY* easy = mysofa_open_no_norm(sofa, static_cast<float>(rate), &length, &err);
    if (easy == nullptr || length <= 0) {
        std::fprintf(stderr, "make_hrtf_tables: cannot open %s at %ld Hz (error %d)\n", sofa, static_cast<long>(rate),
                     err);
        return false;
    }
    std::vector<float> left(static_cast<size_t>(length)), right(static_cast<size_t>(length));
    const FitBasis basis(rate, length);
    std::vector<Pair> pairs;
    for (const HrtfRing& ring : HrtfRings) {
        for (LONG j = 0; j < ring.Count; ++j) {
            const LONG azimuth = ring.Spacing == 0 ? 0 : HrtfRingAzimuth(ring, j);
            const double elevation = std::max(static_cast<double>(ring.Elevation), LowestMeasuredElevation);
            // The set's azimuths grow to the left, ours to the right.
            const double a = -azimuth * M_PI / 180.0;
            const double e = elevation * M_PI / 180.0;
            float delayLeft = 0.0f, delayRight = 0.0f;
            mysofa_getfilter_float_nointerp(easy, static_cast<float>(std::cos(e) * std::cos(a)),
                                            static_cast<float>(std::cos(e) * std::sin(a)), static_cast<float>(std::sin(e)),
                                            left.data(), right.data(), &delayLeft, &delayRight);
            const int shiftLeft = static_cast<int>(std::lround(delayLeft * rate));
            const int shiftRight = static_cast<int>(std::lround(delayRight * rate));
            // A source on the right: the left ear is the far one.
            Pair pair{Cut(basis, left, shiftLeft), Cut(basis, right, shiftRight), false};
            pair.Equal = ring.Spacing == 0 || azimuth == 0 || azimuth == 180;
            pairs.push_back(pair);
        }
    }
    mysofa_close(easy);

    double loudestSum = 0.0, loudestTap = 0.0;
    for (const Pair& p : pairs) {
        for (const Ear* ear : {&p.Far, &p.Near}) {
            double sum = 0.0;
            for (double v : ear->Taps) {
                sum += std::fabs(v);
                loudestTap = std::max(loudestTap, std::fabs(v));
            }
            loudestSum = std::max(loudestSum, sum);
        }
    }
    if (loudestSum <= 0.0) {
        std::fprintf(stderr, "make_hrtf_tables: silent responses at %ld Hz\n", static_cast<long>(rate));
        return false;
    }
    double scale = std::min(MaxTapSum / loudestSum, MaxTap / loudestTap);
    const USHORT cap = HrtfMaxDelay[t];
    for (;;) {
        out.clear();
        bool fits = true;
        auto record = [&](const Ear& ear, LONG delay) {
            HrtfRecord r{};
            LONG sum = 0;
            for (int k = 0; k < 25; ++k) {
                const long v = std::lround(ear.Taps[k] * scale);
                r.Taps[k] = static_cast<SHORT>(v);
                sum += std::labs(v);
            }
            fits = fits && sum <= static_cast<LONG>(MaxTapSum);
            r.Delay = static_cast<USHORT>(delay);
            out.push_back(r);
        };
        for (const Pair& p : pairs) {
            if (p.Equal) {
                record(p.Far, 0);
                record(p.Far, 0);
            } else {
                record(p.Far, std::clamp<LONG>(p.Far.Onset - p.Near.Onset, 0, cap));
                record(p.Near, 0);
            }
        }
        if (fits) {
            return true;
        }
        scale *= 0.9999;  // rounding lifted a sum over the limit
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_hrtf_tables KEMAR.sofa OUT.cpp\n");
        return 2;
    }
    std::vector<HrtfRecord> tables[HrtfRateCount];
    for (ULONG t = 0; t < HrtfRateCount; ++t) {
        if (!MakeTable(argv[1], t, tables[t]) || tables[t].size() != HrtfRecordCount) {
            return 1;
        }
    }
    const std::string partial = std::string(argv[2]) + ".partial";
    FILE* f = std::fopen(partial.c_str(), "w");
    if (f == nullptr) {
        std::perror(partial.c_str());
        return 1;
    }
    std::fprintf(f, "// Made by make_hrtf_tables from the KEMAR set; do not edit.\n");
    std::fprintf(f, "#include \"driver/engine/hrtf_tables.h\"\n\n");
    std::fprintf(f, "__attribute__((section(\"spx_hrtf\"))) const HrtfRecord HrtfTable[HrtfRateCount][HrtfRecordCount] = {\n");
    for (ULONG t = 0; t < HrtfRateCount; ++t) {
        std::fprintf(f, "    {  // %ld Hz\n", static_cast<long>(HrtfTableRates[t]));
        for (const HrtfRecord& r : tables[t]) {
            std::fprintf(f, "        {{");
            for (int k = 0; k < 25; ++k) {
                std::fprintf(f, k == 0 ? "%d" : ",%d", r.Taps[k]);
            }
            std::fprintf(f, "}, %u},\n", r.Delay);
        }
        std::fprintf(f, "    },\n");
    }
    std::fprintf(f, "};\n");
    if (std::fclose(f) != 0 || std::rename(partial.c_str(), argv[2]) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
