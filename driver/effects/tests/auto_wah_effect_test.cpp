/*
 * Checks the auto-wah from its coefficients up to its sound. The early tests read the processor's
 * fields while parameters glide and the input falls silent; the later ones derive the filter's
 * centre from the detector level and compare it with the response measured on noise or on a faint
 * probe tone. The formula they share is sweep = 10^(envelope - 0.18) - 1, with the centre at
 * acos(-sweep) as an angle per sample. Fields are read between Run calls, which continue one
 * stream.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "driver/effects/auto_wah_effect.h"
#include "driver/engine/portable_kernels.h"
#include "effects_test_support.h"

namespace {

using effects_test::MonoAt;
using effects_test::ProcessorChain;

struct WahChain : ProcessorChain<CAutoWahProcessor> {
    explicit WahChain(ULONG rate = 48000) : ProcessorChain(MonoAt(rate)) {}
    CAutoWahProcessor& wah() { return *node; }
};

TEST(AutoWahEffect, ParametersBecomeTheirCoefficients)
{
    // The fraction kept per frame, 10^(-1 / (time x rate)), so a tenth is left after the set time:
    // 0.0001 s is 4.8 frames and gives 0.6190.
    EXPECT_NEAR(CAutoWahProcessor::EnvelopeCoefficient(0.0001f, 48000.0f), 0.6190, 1e-4);
    EXPECT_NEAR(CAutoWahProcessor::EnvelopeCoefficient(1.0f, 48000.0f), 0.99995, 1e-5);
    WahChain chain;
    CAutoWahProcessor& w = chain.wah();
    struct Case {
        float Mb;
        float Resonance;
        float Offset;
    };
    // The resonance fits 2^((mB - 2000) / 2000) and the offset 0.24 - mB / 5000: 6000 mB gives 4
    // and -0.96.
    const Case cases[] = {{600.0f, 0.6155722f, 0.12f}, {2000.0f, 1.0f, -0.16f}, {6000.0f, 4.0f, -0.96f},
                          {2100.0f, 1.0352649f, -0.18f}, {-9000.0f, 0.022097087f, 2.04f}, {9000.0f, 11.313708f, -1.56f}};
    for (const Case& c : cases) {
        w.SetResonance(c.Mb);
        w.SetPeakLevel(c.Mb);
        EXPECT_FLOAT_EQ(w.ResonanceTarget, c.Resonance) << c.Mb;
        EXPECT_FLOAT_EQ(w.PeakOffsetTarget, c.Offset) << c.Mb;
    }
    w.SetAttackTime(0.0001f);
    // A setter changes the target and marks the glide; the coefficient in use follows while
    // rendering.
    EXPECT_EQ(w.AttackTarget, CAutoWahProcessor::EnvelopeCoefficient(0.0001f, 48000.0f));
    EXPECT_EQ(w.Gliding & CAutoWahProcessor::GlideAttack, CAutoWahProcessor::GlideAttack);
}

TEST(AutoWahEffect, ChangesGlideAcrossTheirRangeIn20Ms)
{
    WahChain chain;
    chain.source.generate = [](ULONG, ULONG frame) { return 0.1f * std::sin(0.2f * static_cast<float>(frame)); };
    CAutoWahProcessor& w = chain.wah();
    // A new processor glides from the 0.06 s coefficients to the 0.018 s ones.
    EXPECT_EQ(w.Attack, CAutoWahProcessor::EnvelopeCoefficient(0.06f, 48000.0f));
    EXPECT_EQ(w.Gliding, CAutoWahProcessor::GlideAttack | CAutoWahProcessor::GlideRelease);
    ASSERT_EQ(w.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    w.SetResonance(600.0f);
    w.SetPeakLevel(-9000.0f);
    // 3.6 bels in 960 frames: -0.18 to 2.04 takes 592.
    chain.Run(1, 591);
    EXPECT_LT(w.PeakOffset, 2.04f);
    // One frame more than the sum asks for, which leaves room for float rounding; the value must
    // then equal the target exactly.
    chain.Run(1, 2);
    EXPECT_EQ(w.PeakOffset, 2.04f);
    // 993 frames in all, past the 960 that the full range takes.
    chain.Run(1, 400);
    EXPECT_EQ(w.Resonance, w.ResonanceTarget);
    EXPECT_EQ(w.Gliding, 0u);
}

TEST(AutoWahEffect, SilenceSweepsTheCentreDownTo0Hz)
{
    WahChain chain;
    ASSERT_EQ(chain.wah().SetState(KSSTATE_RUN), STATUS_SUCCESS);
    chain.Run(128, 375 * 2);
    // The detector takes log10(level + 1e-6), so silence settles at -6 and the sweep at 10^(-6.18)
    // - 1, just above -1. That puts the centre at acos(1) = 0.
    EXPECT_NEAR(chain.wah().Envelope, -6.0f, 1e-3f);
    EXPECT_NEAR(chain.wah().Sweep, -1.0f, 1e-5f);
}

// The filter's response |Y/X| at f, from the cross spectrum over segments of the run.
double ResponseDb(const std::vector<float>& x, const std::vector<float>& y, double f, size_t from, size_t to)
{
    // A remainder shorter than a segment is dropped, and the range must hold at least one whole
    // segment.
    constexpr size_t Segment = 4096;
    std::complex<double> cross = 0.0;
    double power = 0.0;
    for (size_t at = from; at + Segment <= to; at += Segment) {
        const std::complex<double> X = effects_test::Dft(x, f, 48000.0, at, Segment);
        const std::complex<double> Y = effects_test::Dft(y, f, 48000.0, at, Segment);
        // Output that doesn't follow the input, such as what the moving centre adds, tends to
        // average out over the segments, where a plain ratio of levels would count it.
        cross += Y * std::conj(X);
        power += std::norm(X);
    }
    return 20.0 * std::log10(std::abs(cross) / power);
}

struct WahPeak {
    double Hz;       // where the response peaks
    double Db;       // and how high
    double Expected; // the centre the mean detector level gives
};

WahPeak NoisePeak(float amplitude, float resonanceMb)
{
    WahChain chain;
    std::mt19937 random{11};
    std::vector<float> noise(48000 * 2);
    for (float& v : noise) v = std::uniform_real_distribution<float>(-amplitude, amplitude)(random);
    chain.source.generate = [&](ULONG, ULONG n) { return noise[n % noise.size()]; };
    CAutoWahProcessor& w = chain.wah();
    // Equal times smooth rises and falls alike; otherwise the envelope would lean towards the
    // peaks or the dips and its mean would say less about the level.
    w.SetAttackTime(0.06f);
    w.SetReleaseTime(0.06f);
    w.SetResonance(resonanceMb);
    EXPECT_EQ(w.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    std::vector<float> y;
    double envelope = 0.0;
    // 187 periods, about half a second, for the glides and the envelope to settle.
    const ULONG settle = 375 / 2;
    // One period at a time so that the envelope can be read after each. The noise is exactly 750
    // periods long, so y ends up as long as the noise, as ResponseDb needs.
    for (ULONG p = 0; p < static_cast<ULONG>(noise.size() / 128); ++p) {
        const auto out = chain.Run(128, 1);
        y.insert(y.end(), out[0].begin(), out[0].end());
        if (p >= settle) envelope += w.Envelope;
    }
    envelope /= static_cast<double>(noise.size() / 128 - settle);
    // The exponent is capped at 0, which puts the highest centre at a quarter of the rate, 12000
    // Hz. A mean envelope of -0.82 gives 10^(-1) = 0.1 and acos(0.9), about 3446 Hz.
    WahPeak peak{0.0, -1e9, std::acos(1.0 - std::pow(10.0, std::min(envelope - 0.18, 0.0))) * 48000.0 / (2.0 * M_PI)};
    // Steps of 0.5 % are well below the 5 % the caller allows.
    for (double f = 200.0; f < 11000.0; f *= 1.005) {
        const double db = ResponseDb(noise, y, f, settle * 128, noise.size());
        if (db > peak.Db) peak = {f, db, peak.Expected};
    }
    return peak;
}

TEST(AutoWahEffect, NoisePeaksWhereItsLevelPutsTheCentreAndLouderGoesHigher)
{
    double last = 0.0;
    for (float amplitude : {0.05f, 0.25f, 1.0f}) {
        SCOPED_TRACE(amplitude);
        const WahPeak peak = NoisePeak(amplitude, 6000.0f);
        EXPECT_NEAR(peak.Hz, peak.Expected, 0.05 * peak.Expected);
        // A centre that stands still gives 16.9 dB at this resonance; noise keeps it moving, so
        // less is asked.
        EXPECT_GE(peak.Db, 12.0);
        // Trivial for the first amplitude; each later one must peak more than 20 % higher than the
        // one before.
        EXPECT_GT(peak.Hz, last * 1.2);
        last = peak.Hz;
    }
}

// A steady level holds the centre still: 0.5 gives the detector log10(0.3535) and, with the default offset,
// the sweep 10^(-0.6316) - 1; a probe far below it measures the filter there. The probe sits on a whole
// number of cycles of the measured stretch, where the steady part contributes nothing.
double ProbeGainDb(float resonanceMb, double probeHz)
{
    WahChain chain;
    chain.source.generate = [&](ULONG, ULONG n) {
        // The probe is 500 times smaller than the steady level, so it hardly moves the detector.
        return 0.5f + 0.001f * static_cast<float>(std::sin(2.0 * M_PI * probeHz * n / 48000.0));
    };
    chain.wah().SetResonance(resonanceMb);
    EXPECT_EQ(chain.wah().SetState(KSSTATE_RUN), STATUS_SUCCESS);
    // 32000 frames: 8000 to settle, then the 24000 that are measured.
    const auto out = chain.Run(128, 250);
    const auto in = chain.Reference(128, 250);
    return effects_test::ToneLevelDb(out[0], probeHz, 48000.0, 8000, 24000) -
           effects_test::ToneLevelDb(in[0], probeHz, 48000.0, 8000, 24000);
}

TEST(AutoWahEffect, ResonanceSetsTheGainAtTheCentre)
{
    // 0.2336 - 1 = -0.7664, which puts the centre near 5329 Hz and the probe at 5328.
    const double sweep = std::pow(10.0, std::log10(0.707 * 0.5 + 1e-6) - 0.18) - 1.0;
    const double centre = std::acos(-sweep) * 48000.0 / (2.0 * M_PI);
    const double probe = 2.0 * std::round(centre / 2.0);  // 2 Hz: whole cycles in 24000 frames
    WahChain chain;
    chain.source.generate = [](ULONG, ULONG) { return 0.5f; };
    ASSERT_EQ(chain.wah().SetState(KSSTATE_RUN), STATUS_SUCCESS);
    chain.Run(128, 375);
    // Confirms that the sweep really settles there before the probe gains rely on it.
    EXPECT_NEAR(chain.wah().Sweep, sweep, 1e-4);
    // 2r - 1 at the centre: 7 (16.9 dB) for 6000 mB, 1 for 2000 mB, 0.2311 (-12.7 dB) for 600 mB.
    EXPECT_NEAR(ProbeGainDb(6000.0f, probe), 16.90, 0.1);
    EXPECT_NEAR(ProbeGainDb(600.0f, probe), -12.72, 0.1);
    // A resonance of 1 makes 2r - 1 = 1, so the filter is flat and the gain is 0 dB away from the
    // centre too.
    for (double f : {100.0, 1000.0, probe, 12000.0, 20000.0}) EXPECT_NEAR(ProbeGainDb(2000.0f, f), 0.0, 0.01) << f;
}

TEST(AutoWahEffect, ARateChangeKeepsTheSetTimes)
{
    WahChain chain;
    CAutoWahProcessor& w = chain.wah();
    w.SetAttackTime(0.01f);
    w.SetReleaseTime(0.5f);
    chain.source.generate = [](ULONG, ULONG frame) { return 0.5f * std::sin(0.02f * static_cast<float>(frame)); };
    ASSERT_EQ(w.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    chain.Run(128, 10);
    const float envelope = w.Envelope;
    // Coming back to 22050 shows that the coefficients are derived from the set times, not scaled
    // from the previous ones.
    for (ULONG rate : {44100u, 22050u, 48000u, 22050u}) {
        ASSERT_EQ(w.OnInputFormat(MonoAt(rate)), STATUS_SUCCESS);
        EXPECT_EQ(w.AttackTarget, CAutoWahProcessor::EnvelopeCoefficient(0.01f, static_cast<float>(rate))) << rate;
        EXPECT_EQ(w.ReleaseTarget, CAutoWahProcessor::EnvelopeCoefficient(0.5f, static_cast<float>(rate))) << rate;
        // The range between the coefficients of 0.0001 s and 1 s at 48000 Hz, crossed in 20 ms:
        // 960 frames at 48000, 441 at 22050. The range itself stays the same at every rate.
        EXPECT_EQ(w.AttackStep, 0.38098603f / (static_cast<float>(rate) * 0.02f));
        // The filter's state and the sweep start afresh at the new rate, unlike the envelope
        // checked below.
        EXPECT_EQ(w.States[0].S0, 0.0f);
        EXPECT_EQ(w.Sweep, 0.0f);
    }
    EXPECT_EQ(w.Envelope, envelope) << "the envelope is kept";
}

#if SPX_SIMD_KERNELS
TEST(AutoWahEffect, TheSimdAndPortableChoicesSoundTheSame)
{
    auto run = [](KernelTable table) {
        // The same seed for each table, so that a difference can only come from the kernels.
        std::mt19937 random{9};
        std::uniform_real_distribution<float> draw{-1.0f, 1.0f};
        // Loud and quiet stretches, so the centre sweeps both ways.
        return effects_test::RunBuiltWith<CAutoWahProcessor>(
            table, {48000, SampleTypeFloat, 2, 3},
            [=](ULONG, ULONG n) mutable { return draw(random) * (n % 12000 < 6000 ? 0.8f : 0.002f); }, 100, 500);
    };
    effects_test::ExpectDifferenceBelow(run(&SimdKernels2), run(&PortableKernels), 100.0);
}
#endif

}  // namespace
