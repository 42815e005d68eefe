/*
 * Checks the coefficient designs for peaks, shelves and a one-pole high-pass, without running
 * audio through them. Each design call fills a section, whose magnitude is then computed from its
 * coefficients and tested at fixed points or against ffmpeg's impulse responses. The ffmpeg tests
 * collect sections and matching filter texts as Reference entries, which ExpectAllMatch groups by
 * rate and hands to ExpectMatches one by one. Where the two sides define frequency, slope or Q
 * differently, the test converts the parameters before building the text. A last sweep checks that
 * the poles stay inside the unit circle.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "driver/effects/filter_design.h"
#include "effects_test_support.h"

namespace {

using effects_test::FfmpegImpulseResponses;
using effects_test::ImpulseResponseDb;
using effects_test::PolesInside;
using effects_test::SectionResponseDb;

// Centres in Hz. The tests treat the first as a low shelf, the last as a high shelf and the eight
// between as peaks.
constexpr double EqBands[10] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

std::string Num(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.12g", v);
    return text;
}

double Db(double linear) { return 20.0 * std::log10(linear); }

std::vector<double> ThirdOctaves()
{
    std::vector<double> f;
    // Yields 30 points from 20 Hz to about 16255 Hz. The next would be 20480 Hz, past the limit of
    // 20200, so the points stay below Nyquist even at 44100 Hz.
    for (double v = 20.0; v <= 20000.0 * 1.01; v *= std::pow(2.0, 1.0 / 3.0)) {
        f.push_back(v);
    }
    return f;
}

using SecondOrderDesign = std::function<void(BiquadSection&, float G)>;

TEST(FilterDesign, GainsOfZeroAndOneAreSilenceAndPassThrough)
{
    const std::vector<std::pair<const char*, SecondOrderDesign>> designs = {
        {"DesignPeakFilter", [](BiquadSection& s, float G) { DesignPeakFilter(s, G, 0.02f, 0.7f); }},
        {"DesignLowShelf", [](BiquadSection& s, float G) { DesignLowShelf(s, G, 0.02f); }},
        {"DesignHighShelf", [](BiquadSection& s, float G) { DesignHighShelf(s, G, 0.02f); }},
        {"DesignEqPeakBand", [](BiquadSection& s, float G) { DesignEqPeakBand(s, G, 0.02f, 1.0f); }},
        {"DesignEqLowShelfBand", [](BiquadSection& s, float G) { DesignEqLowShelfBand(s, G, 0.02f, 1.0f); }},
        {"DesignEqHighShelfBand", [](BiquadSection& s, float G) { DesignEqHighShelfBand(s, G, 0.02f, 1.4f); }},
    };
    for (const auto& [name, design] : designs) {
        BiquadSection s;
        // Starting from a real boost leaves non-trivial coefficients behind, so the checks below
        // show that gain 1 overwrites them rather than finding them at their defaults.
        design(s, 2.0f);
        s.s1 = 0.5f;
        s.s2 = -0.25f;
        design(s, 1.0f);
        EXPECT_EQ(s.b0, 1.0f) << name;
        EXPECT_EQ(s.b1, 0.0f) << name;
        EXPECT_EQ(s.b2, 0.0f) << name;
        EXPECT_EQ(s.A1, 0.0f) << name;
        EXPECT_EQ(s.A2, 0.0f) << name;
        // Gain 1 resets the coefficients but keeps the delay states, so a design call in
        // mid-stream does not discard the section's history.
        EXPECT_EQ(s.s1, 0.5f) << name;
        EXPECT_EQ(s.s2, -0.25f) << name;
        // Gain 0 clears the states too, so nothing held from earlier samples is left to play.
        design(s, 0.0f);
        for (float v : {s.A1, s.A2, s.b0, s.b1, s.b2, s.s1, s.s2}) {
            EXPECT_EQ(v, 0.0f) << name;
        }
    }
}

TEST(FilterDesign, EqPeakBandIsExactlyItsGainAtTheCentreAndOneAtTheEnds)
{
    // Linear tolerance: single-precision coefficients; wider at +24 dB.
    const std::pair<float, double> cases[] = {{2.0f, 1e-5}, {0.5f, 1e-5}, {15.85f, 1e-4}};
    for (const auto& [G, tolerance] : cases) {
        BiquadSection s;
        DesignEqPeakBand(s, G, 1000.0f / 48000.0f, 1.0f);
        auto linear = [&](double f) { return std::pow(10.0, SectionResponseDb(s, f, 48000) / 20.0); };
        // The tolerance scales with the gain: at 15.85, which is 24 dB, an error of about 0.0016
        // is accepted.
        EXPECT_NEAR(linear(1000), G, tolerance * G) << G;
        EXPECT_NEAR(linear(0), 1.0, tolerance) << G;
        EXPECT_NEAR(linear(24000), 1.0, tolerance) << G;
    }
}

TEST(FilterDesign, ShelvesReachTheirGainAtTheirEnd)
{
    // Gain 4 is 12.04 dB. The low shelf must reach it at 0 Hz and the high shelf at Nyquist, 24000
    // Hz here, and each must be back at 0 dB at the opposite end.
    BiquadSection low, high;
    DesignLowShelf(low, 4.0f, 1000.0f / 48000.0f);
    DesignHighShelf(high, 4.0f, 1000.0f / 48000.0f);
    EXPECT_NEAR(SectionResponseDb(low, 0, 48000), Db(4), 1e-3);
    EXPECT_NEAR(SectionResponseDb(low, 24000, 48000), 0.0, 1e-3);
    EXPECT_NEAR(SectionResponseDb(high, 0, 48000), 0.0, 1e-3);
    EXPECT_NEAR(SectionResponseDb(high, 24000, 48000), Db(4), 1e-3);
    // Cuts mirror them.
    DesignLowShelf(low, 0.25f, 1000.0f / 48000.0f);
    DesignHighShelf(high, 0.25f, 1000.0f / 48000.0f);
    EXPECT_NEAR(SectionResponseDb(low, 0, 48000), Db(0.25), 1e-3);
    EXPECT_NEAR(SectionResponseDb(high, 24000, 48000), Db(0.25), 1e-3);

    // Nothing to shelve at or above Nyquist, whatever the gain.
    DesignHighShelf(high, 4.0f, 0.5f);
    // The section still held the cut designed above, so these values show that the pass-through
    // case writes its coefficients instead of returning early.
    EXPECT_EQ(high.b0, 1.0f);
    EXPECT_EQ(high.A1, 0.0f);
    EXPECT_EQ(high.b2, 0.0f);
}

TEST(FilterDesign, OnePoleHighPassLimits)
{
    OnePoleSection s;
    s.s = 0.75f;
    DesignOnePoleFilter(s, 0.0f);
    // In all three cases g equals (1 + a) / 2. A cutoff of 0 lets everything through and keeps the
    // state, a cutoff of 0.5 (Nyquist) blocks everything and clears it, and 0.25 gives a = 0 and g
    // = 0.5.
    EXPECT_EQ(s.a, 1.0f);
    EXPECT_EQ(s.g, 1.0f);
    EXPECT_EQ(s.s, 0.75f);
    DesignOnePoleFilter(s, 0.5f);
    EXPECT_EQ(s.a, -1.0f);
    EXPECT_EQ(s.g, 0.0f);
    EXPECT_EQ(s.s, 0.0f);
    DesignOnePoleFilter(s, 0.25f);
    EXPECT_NEAR(s.g, 0.5f, 1e-7);
    EXPECT_NEAR(s.a, 0.0f, 1e-7);
}

// The designs against ffmpeg's filters, magnitude from the stored coefficients.
struct Reference {
    // Pairs a section from our design with the ffmpeg filter text meant to have the same response.
    std::string name;
    int rate;
    double centre;   // Hz, for the tolerance below 250 Hz at the high rates
    BiquadSection section;
    std::string filter;
};

void ExpectMatches(const Reference& r, const std::vector<double>& h)
{
    // Below the 250 Hz band the high rates put single-precision cos(omega) close to 1.
    const double tolerance = (r.rate > 48000 && r.centre < 250) ? 0.75 : 0.1;
    // The largest deviation is recorded as a test property even on success, so a slow loss of
    // accuracy shows before it crosses the tolerance.
    double worst = 0;
    for (double f : ThirdOctaves()) {
        const double ours = SectionResponseDb(r.section, f, r.rate);
        const double theirs = ImpulseResponseDb(h, f, r.rate);
        worst = std::max(worst, std::fabs(ours - theirs));
        EXPECT_NEAR(ours, theirs, tolerance) << r.name << " at " << f << " Hz, " << r.rate << " Hz: " << r.filter;
    }
    ::testing::Test::RecordProperty(r.name + "@" + std::to_string(r.rate), Num(worst));
}

// Each rate's references from one ffmpeg run.
void ExpectAllMatch(const std::vector<Reference>& references)
{
    std::map<int, std::vector<const Reference*>> byRate;
    // The groups hold pointers into the caller's vector, which must stay unchanged until the
    // comparison is done.
    for (const Reference& r : references) byRate[r.rate].push_back(&r);
    for (const auto& [rate, group] : byRate) {
        std::vector<std::string> chains;
        for (const Reference* r : group) chains.push_back(r->filter);
        // A quarter of a second per filter, with the responses expected in the order of the
        // chains; the loop below pairs them by index.
        const std::vector<std::vector<double>> h = FfmpegImpulseResponses(chains, rate, rate / 4);
        // A fatal failure leaves this function, so the remaining rates are not compared.
        ASSERT_EQ(h.size(), group.size()) << "ffmpeg failed at " << rate << " Hz";
        for (size_t i = 0; i < group.size(); ++i) ExpectMatches(*group[i], h[i]);
    }
}

TEST(FilterDesign, EqualiserBandsMatchTheOutsideFilters)
{
    struct Setting {
        double db;
        float q;
    };
    const Setting settings[] = {{12.0, 1.4144f}, {-9.0, 0.5f}};
    std::vector<Reference> references;
    for (int rate : {44100, 48000, 96000, 192000}) {
        for (int band = 0; band < 10; ++band) {
            for (const Setting& setting : settings) {
                const float G = std::pow(10.0f, static_cast<float>(setting.db) / 20.0f);
                const float fn = static_cast<float>(EqBands[band]) / static_cast<float>(rate);
                // The 16000 Hz shelf runs with Q from 1.3333 up.
                const float Q = band == 9 ? std::max(setting.q, 1.3333f) : setting.q;
                Reference r{"band " + std::to_string(band), rate, EqBands[band], {}, {}};
                const std::string gain = ":g=" + Num(Db(G));
                if (band == 0 || band == 9) {
                    const float w0 = (2.0f * std::numbers::pi_v<float>) * fn;
                    // The shelf's midpoint is moved off the band centre by a share of the
                    // bandwidth. For 31 Hz at Q 0.5 the factor is 1 + 2 / 1.5 = 2.333, giving 72.3
                    // Hz; for 16000 Hz at Q 1.3333 it is 1 - 0.3375 = 0.6625, giving 10600 Hz.
                    const float omega = band == 0 ? w0 + ((w0 / Q) * 2.0f) / 3.0f : w0 - 0.45f * (w0 / Q);
                    // The slope falls as the band widens. The low shelf at Q 0.5 gets 1.4 - 1.293
                    // * 0.4 = 0.883, and the high shelf at Q 1.3333 gets 1.4 - 0.043 * 2 = 1.314.
                    // At Q 0.5 the high shelf's formula would give -1.186, no usable slope, hence
                    // the lower bound on its Q.
                    const float S = band == 0 ? 1.4f - (1.0f / Q - 0.707f) * 0.4f
                                              : 1.4f - ((w0 / Q) / w0 - 0.707f) * 2.0f;
                    if (band == 0) {
                        DesignEqLowShelfBand(r.section, G, fn, Q);
                    } else {
                        DesignEqHighShelfBand(r.section, G, fn, Q);
                    }
                    r.filter = std::string(band == 0 ? "lowshelf" : "highshelf") + "=f=" + Num(omega * rate / (2 * M_PI)) +
                               ":t=s:w=" + Num(S) + gain;
                } else {
                    DesignEqPeakBand(r.section, G, fn, Q);
                    // Our peak takes its bandwidth through tan(pi * fn / Q) where ffmpeg uses
                    // sin(w0) / (2 * q), so q is solved to make the two equal. At 1000 Hz, 48000
                    // Hz and Q 1.4144 it is 1.409, hardly different; at 8000 Hz, 44100 Hz and Q
                    // 0.5 it drops to 0.209.
                    const double q = std::sin(2 * M_PI * fn) / (2 * std::tan(M_PI * fn / Q));
                    r.filter = "equalizer=f=" + Num(EqBands[band]) + ":t=q:w=" + Num(q) + gain;
                }
                references.push_back(r);
            }
        }
    }
    ExpectAllMatch(references);
}

TEST(FilterDesign, PeakFilterMatchesTheOutsideEqualiser)
{
    std::vector<Reference> references;
    for (int rate : {44100, 48000}) {
        for (double f : {100.0, 1000.0, 6000.0}) {
            for (double db : {9.0, -12.0}) {
                const float G = std::pow(10.0f, static_cast<float>(db) / 20.0f);
                const float Q = 2.0f;
                Reference r{"peak " + Num(f), rate, f, {}, {}};
                DesignPeakFilter(r.section, G, static_cast<float>(f / rate), Q);
                // The outside filter's Q is measured differently: narrower for a boost, wider for a cut.
                const double q = G > 1 ? Q / std::sqrt(G) : Q * std::sqrt(G);
                r.filter = "equalizer=f=" + Num(f) + ":t=q:w=" + Num(q) + ":g=" + Num(db);
                references.push_back(r);
            }
        }
    }
    ExpectAllMatch(references);
}

TEST(FilterDesign, EverySectionOverTheCallersRangesIsStable)
{
    int checked = 0;
    // The output chain runs from 44100 Hz up.
    for (int rate : {44100, 48000, 96000, 192000}) {
        for (double db = -24; db <= 24; db += 3) {
            // The sweep covers 17 gains from -24 to 24 dB, including 0 dB, where the designs
            // reduce to a pass-through.
            const float G = std::pow(10.0f, static_cast<float>(db) / 20.0f);
            for (int band = 0; band < 10; ++band) {
                const float fn = static_cast<float>(EqBands[band] / rate);
                if (fn >= 0.5f) {
                    continue;
                }
                for (float Q : {0.5f, 0.739f, 1.0f, 1.3333f, 1.4144f}) {
                    BiquadSection s;
                    if (band == 0) {
                        DesignEqLowShelfBand(s, G, fn, Q);
                    } else if (band == 9) {
                        // Both sides use the same float literal, so 1.3333f itself is tested and
                        // only the three smaller values are skipped.
                        if (Q < 1.3333f) {
                            continue;
                        }
                        DesignEqHighShelfBand(s, G, fn, Q);
                    } else {
                        DesignEqPeakBand(s, G, fn, Q);
                    }
                    // A section is stable when both poles lie inside the unit circle; otherwise
                    // its output could grow without end after any input.
                    EXPECT_TRUE(PolesInside(s)) << band << " " << db << " dB Q " << Q << " at " << rate;
                    ++checked;
                }
            }
            // These frequencies are already normalised, running from near 0 to just below Nyquist
            // at 0.5, where rounding strains the coefficients most.
            for (float fn : {0.0005f, 0.01f, 0.1f, 0.3f, 0.45f}) {
                for (float Q : {0.5f, 1.0f, 4.0f, 20.0f}) {
                    BiquadSection s;
                    DesignPeakFilter(s, G, fn, Q);
                    EXPECT_TRUE(PolesInside(s)) << "peak " << fn << " " << db << " Q " << Q;
                }
                // The shelves take no Q, so they are designed once per frequency, outside the Q
                // loop.
                BiquadSection low, high;
                DesignLowShelf(low, G, fn);
                DesignHighShelf(high, G, fn);
                EXPECT_TRUE(PolesInside(low)) << "low shelf " << fn << " " << db;
                EXPECT_TRUE(PolesInside(high)) << "high shelf " << fn << " " << db;
            }
        }
    }
    // Guards against skip conditions that leave almost nothing tested. Nine bands with five Qs and
    // one with two make 47 sections, and times 4 rates and 17 gains that is 3196.
    EXPECT_GT(checked, 1000);
}

}  // namespace
