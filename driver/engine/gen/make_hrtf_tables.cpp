// Writes the head-related tables: make_hrtf_tables KEMAR.sofa OUT.cpp
//
// For every direction of the ring grid and every table rate: the nearest KEMAR measurement (the set
// opened at the table's rate), each ear cut to 25 taps from its onset, the far ear's Delay the
// onset difference. A plain mix of two measurements would smear the onsets, so none is made.
//
// Then the channel renderer's virtual speakers at the same rates: the speaker pairs' sum and
// difference filters and the two back-centre filters (see virtual_speaker_tables.h).
#include <mysofa.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/engine/hrtf_tables.h"
#include "driver/engine/virtual_speaker_tables.h"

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

// ---- virtual speakers ----

// Both ears' whole responses for a direction (degrees, positive to the right), each shifted by the
// set's delay of that ear.
struct EarResponses {
    std::vector<double> Left, Right;
};

EarResponses MeasureDirection(MYSOFA_EASY* easy, int length, double rate, double azimuth)
{
    std::vector<float> left(static_cast<size_t>(length)), right(static_cast<size_t>(length));
    // The set's azimuths grow to the left, ours to the right.
    const double a = -azimuth * M_PI / 180.0;
    float delayLeft = 0.0f, delayRight = 0.0f;
    mysofa_getfilter_float_nointerp(easy, static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0.0f,
                                    left.data(), right.data(), &delayLeft, &delayRight);
    auto shifted = [rate](const std::vector<float>& ir, float delay) {
        const size_t shift = static_cast<size_t>(std::max(0L, std::lround(delay * rate)));
        std::vector<double> out(shift + ir.size(), 0.0);
        for (size_t i = 0; i < ir.size(); ++i) {
            out[shift + i] = ir[i];
        }
        return out;
    };
    return {shifted(left, delayLeft), shifted(right, delayRight)};
}

int OnsetOf(const std::vector<double>& ir)
{
    std::vector<float> narrow(ir.begin(), ir.end());
    return OnsetOf(narrow);
}

// `length` samples of ir from `start`, the last quarter faded out by a half cosine so that the cut
// adds no ripple of its own.
std::vector<double> CutFrom(const std::vector<double>& ir, int start, ULONG length)
{
    std::vector<double> out(length, 0.0);
    const ULONG fade = length / 4;
    for (ULONG t = 0; t < length; ++t) {
        const size_t i = static_cast<size_t>(start) + t;
        double v = i < ir.size() ? ir[i] : 0.0;
        if (t >= length - fade) {
            const double x = static_cast<double>(t - (length - fade) + 1) / static_cast<double>(fade + 1);
            v *= 0.5 * (1.0 + std::cos(M_PI * x));
        }
        out[t] = v;
    }
    return out;
}

double Energy(const std::vector<double>& v)
{
    double e = 0.0;
    for (double x : v) {
        e += x * x;
    }
    return e;
}

// Filter of `length` taps whose convolution with c comes closest to d (least squares, lightly
// regularised): the equaliser that makes what c plays sound like d.
std::vector<double> Deconvolve(const std::vector<double>& c, const std::vector<double>& d, int length)
{
    const int rows = static_cast<int>(c.size()) + length - 1;
    auto at = [&](int r, int k) {
        const int i = r - k;
        return i >= 0 && i < static_cast<int>(c.size()) ? c[static_cast<size_t>(i)] : 0.0;
    };
    std::vector<double> normal(static_cast<size_t>(length * length), 0.0), rhs(static_cast<size_t>(length), 0.0);
    for (int r = 0; r < rows; ++r) {
        const double target = r < static_cast<int>(d.size()) ? d[static_cast<size_t>(r)] : 0.0;
        for (int k = 0; k < length; ++k) {
            rhs[static_cast<size_t>(k)] += at(r, k) * target;
            for (int l = 0; l < length; ++l) {
                normal[static_cast<size_t>(k * length + l)] += at(r, k) * at(r, l);
            }
        }
    }
    const double lambda = 1e-2 * Energy(c);
    for (int k = 0; k < length; ++k) {
        normal[static_cast<size_t>(k * length + k)] += lambda;
    }
    Solve(normal, rhs, length);
    return rhs;
}

struct VirtualRate {
    std::vector<double> FrontSum, FrontDifference, SideSum, SideDifference, RearSum, RearDifference;
    std::vector<double> BackCentreHeadphones, BackCentreSpeakers;
};

bool MakeVirtualSpeakers(const char* sofa, const VirtualSpeakerLengths& lengths, VirtualRate& out)
{
    const double rate = lengths.Rate;
    int irLength = 0;
    int err = 0;
    MYSOFA_EASY* easy = mysofa_open_no_norm(sofa, static_cast<float>(rate), &irLength, &err);
    if (easy == nullptr || irLength <= 0) {
        std::fprintf(stderr, "make_hrtf_tables: cannot open %s at %lu Hz (error %d)\n", sofa,
                     static_cast<unsigned long>(lengths.Rate), err);
        return false;
    }
    // A left speaker: the left ear is the same side, both cut from its onset; the opposite ear starts
    // later and so holds nothing at the first tap. The far ear keeps more of its energy in its slow
    // tail than the near one: each cut is brought back to its ear's whole energy, so the pair keeps
    // the measured level difference.
    struct Cut {
        std::vector<double> Same, Opposite;
    };
    auto keepEnergy = [](std::vector<double>& cut, const std::vector<double>& whole) {
        const double kept = Energy(cut);
        if (kept > 0.0) {
            const double gain = std::sqrt(Energy(whole) / kept);
            for (double& v : cut) {
                v *= gain;
            }
        }
    };
    auto pair = [&](double azimuth, ULONG length) {
        const EarResponses e = MeasureDirection(easy, irLength, rate, azimuth);
        const int start = OnsetOf(e.Left);
        Cut c{CutFrom(e.Left, start, length), CutFrom(e.Right, start, length)};
        c.Opposite[0] = 0.0;
        keepEnergy(c.Same, e.Left);
        keepEnergy(c.Opposite, e.Right);
        return c;
    };
    const Cut front = pair(VirtualFrontAzimuth, lengths.Front);
    const Cut side = pair(VirtualSideAzimuth, lengths.Side);
    const Cut rear = pair(VirtualRearAzimuth, lengths.Rear);
    const EarResponses behind = MeasureDirection(easy, irLength, rate, VirtualBackCentreAzimuth);
    std::vector<double> centre(std::max(behind.Left.size(), behind.Right.size()), 0.0);
    for (size_t i = 0; i < centre.size(); ++i) {
        centre[i] = 0.5 * ((i < behind.Left.size() ? behind.Left[i] : 0.0) + (i < behind.Right.size() ? behind.Right[i] : 0.0));
    }
    const std::vector<double> centreCut = CutFrom(centre, OnsetOf(centre), lengths.BackCentre);
    // On loudspeakers the back centre plays from both front speakers: what both ears get from them
    // is equalised towards what they get from behind.
    const EarResponses frontLeft = MeasureDirection(easy, irLength, rate, VirtualFrontAzimuth);
    const int frontOnset = OnsetOf(frontLeft.Left);
    std::vector<double> speakers = CutFrom(frontLeft.Left, frontOnset, 2 * lengths.BackCentre);
    const std::vector<double> crossing = CutFrom(frontLeft.Right, frontOnset, 2 * lengths.BackCentre);
    for (size_t i = 0; i < speakers.size(); ++i) {
        speakers[i] += crossing[i];
    }
    const std::vector<double> equaliser = Deconvolve(speakers, centreCut, static_cast<int>(lengths.BackCentre));
    mysofa_close(easy);

    // One scale per rate keeps the level differences between ears and directions: the front pair's
    // same-side ear at unit energy.
    const double scale = 1.0 / std::sqrt(Energy(front.Same));
    auto sumAndDifference = [scale](const Cut& c, std::vector<double>& sum, std::vector<double>& difference) {
        const size_t n = c.Same.size();
        sum.assign(n, 0.0);
        difference.assign(n, 0.0);
        // Oldest tap first: element n - 1 - t holds time t.
        for (size_t t = 0; t < n; ++t) {
            sum[n - 1 - t] = scale * 0.5 * (c.Same[t] + c.Opposite[t]);
            difference[n - 1 - t] = scale * 0.5 * (c.Same[t] - c.Opposite[t]);
        }
    };
    sumAndDifference(front, out.FrontSum, out.FrontDifference);
    sumAndDifference(side, out.SideSum, out.SideDifference);
    sumAndDifference(rear, out.RearSum, out.RearDifference);
    const size_t bc = lengths.BackCentre;
    out.BackCentreHeadphones.assign(bc, 0.0);
    out.BackCentreSpeakers.assign(bc, 0.0);
    for (size_t t = 0; t < bc; ++t) {
        out.BackCentreHeadphones[bc - 1 - t] = scale * centreCut[t];
        out.BackCentreSpeakers[bc - 1 - t] = equaliser[t];
    }
    return true;
}

void WriteArray(FILE* f, const char* name, const std::vector<double>& v)
{
    std::fprintf(f, "const float %s[%zu] = {", name, v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        std::fprintf(f, "%s%.9gf", i == 0 ? "" : ", ", v[i]);
    }
    std::fprintf(f, "};\n");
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
    VirtualRate virtualRates[VirtualSpeakerRateCount];
    for (ULONG r = 0; r < VirtualSpeakerRateCount; ++r) {
        if (!MakeVirtualSpeakers(argv[1], VirtualSpeakerLayout[r], virtualRates[r])) {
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
    std::fprintf(f, "};\n\n");

    std::fprintf(f, "#include \"driver/engine/virtual_speaker_tables.h\"\n\nnamespace {\n");
    for (ULONG r = 0; r < VirtualSpeakerRateCount; ++r) {
        const VirtualRate& v = virtualRates[r];
        const std::string at = std::to_string(VirtualSpeakerLayout[r].Rate);
        WriteArray(f, ("FrontSum" + at).c_str(), v.FrontSum);
        WriteArray(f, ("FrontDifference" + at).c_str(), v.FrontDifference);
        WriteArray(f, ("SideSum" + at).c_str(), v.SideSum);
        WriteArray(f, ("SideDifference" + at).c_str(), v.SideDifference);
        WriteArray(f, ("RearSum" + at).c_str(), v.RearSum);
        WriteArray(f, ("RearDifference" + at).c_str(), v.RearDifference);
        WriteArray(f, ("BackCentreHeadphones" + at).c_str(), v.BackCentreHeadphones);
        WriteArray(f, ("BackCentreSpeakers" + at).c_str(), v.BackCentreSpeakers);
    }
    std::fprintf(f, "}  // namespace\n\nconst VirtualSpeakerArrays VirtualSpeakerTables[VirtualSpeakerRateCount] = {\n");
    for (ULONG r = 0; r < VirtualSpeakerRateCount; ++r) {
        const VirtualSpeakerLengths& l = VirtualSpeakerLayout[r];
        const unsigned long at = l.Rate;
        std::fprintf(f,
                     "    {%lu, FrontSum%lu, FrontDifference%lu, SideSum%lu, SideDifference%lu, RearSum%lu, "
                     "RearDifference%lu, BackCentreHeadphones%lu, BackCentreSpeakers%lu, %lu, %lu, %lu, %lu},\n",
                     at, at, at, at, at, at, at, at, at, static_cast<unsigned long>(l.Front),
                     static_cast<unsigned long>(l.Side), static_cast<unsigned long>(l.Rear),
                     static_cast<unsigned long>(l.BackCentre));
    }
    std::fprintf(f, "};\n");
    if (std::fclose(f) != 0 || std::rename(partial.c_str(), argv[2]) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
