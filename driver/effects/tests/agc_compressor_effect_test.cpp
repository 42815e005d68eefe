/*
 * Checks the compressor by running it in a one-node chain on generated signals and comparing
 * levels, timing and its own fields with worked-out values. Each chain is set to run first;
 * successive Run calls continue the same stream, so a test can settle the gain, change something
 * and measure on. The last test compares two kernel tables on the same input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "driver/effects/agc_compressor_effect.h"
#include "driver/engine/portable_kernels.h"
#include "effects_test_support.h"

namespace {

using effects_test::MonoAt;
using effects_test::ProcessorChain;

struct AgcChain : ProcessorChain<CAgcCompressorProcessor> {
    explicit AgcChain(ULONG rate = 48000) : ProcessorChain(MonoAt(rate)) {}
    CAgcCompressorProcessor& agc() { return *node; }
};

// dbfs sets the peak, so -20 is an amplitude of 0.1. The phase follows from the absolute frame
// number, which lets a test compute a delayed copy of the input.
float AgcSine(ULONG frame, double dbfs, double hz = 4000.0)
{
    return static_cast<float>(std::pow(10.0, dbfs / 20.0) * std::sin(2.0 * M_PI * hz * frame / 48000.0));
}

TEST(AgcCompressorEffect, CoefficientsAndTapsFollowTheRate)
{
    AgcChain chain;
    const CAgcCompressorProcessor& c = chain.agc();
    // These fit 1 - 10^(-1 / n), where n frames cover nine tenths of a step: 1920 (40 ms) for the
    // power and 480 (10 ms) for the output.
    EXPECT_NEAR(c.PowerCoefficient, 0.0011985, 1e-7);
    EXPECT_NEAR(c.OutputCoefficient, 0.0047856, 1e-7);
    EXPECT_NEAR(c.AttackCoefficient, 0.025410, 1e-6);
    // 1 - powf(10, -1 / 384000): next to 1 a float holds this to about 1 %.
    EXPECT_NEAR(c.ReleaseCoefficient, 0.0000059963, 0.01 * 0.0000059963);
    // 1 / 3840: a cross-fade lasts 80 ms at 48000 Hz.
    EXPECT_NEAR(c.FadeStep, 0.00026042, 1e-8);
    // 22 dB, 10^(22 / 20).
    EXPECT_FLOAT_EQ(c.MakeUpGain, 12.589254f);
    // 20 ms at 48000 Hz, as are 882, 441 and 160 at the rates below.
    EXPECT_EQ(c.TapA, 960u);
    EXPECT_EQ(c.TapB, 960u);
    EXPECT_EQ(c.Detector.B, 0.9871f);
    struct Case {
        ULONG Rate;
        ULONG Tap;
        float B;
    };
    for (const Case& r : {Case{44100, 882, 0.986f}, Case{22050, 441, 0.9723f}, Case{8000, 160, 0.927f}}) {
        AgcChain other(r.Rate);
        EXPECT_EQ(other.agc().TapA, r.Tap) << r.Rate;
        EXPECT_EQ(other.agc().Detector.B, r.B) << r.Rate;
    }
    // Rates share values: 11024 gives the B that 8000 has, and the A of 200000 is the B of 96000
    // with its sign turned.
    EXPECT_EQ(CAgcCompressorProcessor::LookupRateCoefficients(200000).A, -0.9935f);
    EXPECT_EQ(CAgcCompressorProcessor::LookupRateCoefficients(96000).B, 0.9935f);
    EXPECT_EQ(CAgcCompressorProcessor::LookupRateCoefficients(11024).B, 0.927f);
}

TEST(AgcCompressorEffect, ASineComesOutAtItsCompressedLevel)
{
    struct Case {
        double In;
        double Out;
    };
    // The gain is 22 - 6 (L + 6.2) dB with L = log10(A^2 / 2), and at most 22. For -24 dBFS L is
    // -2.701, the gain 1.01 dB and the output -22.99. At -70 the limit holds: -70 + 22 = -48.
    // Above it, 12 dB more input gives 4.8 dB more output.
    const Case cases[] = {{-70, -48.00}, {-48, -32.59}, {-36, -27.79}, {-24, -22.99}, {-12, -18.19}, {0, -13.39}};
    for (const Case& c : cases) {
        AgcChain chain;
        chain.source.generate = [&](ULONG, ULONG n) { return AgcSine(n, c.In); };
        ASSERT_EQ(chain.agc().SetState(KSSTATE_RUN), STATUS_SUCCESS);
        const std::vector<float> out = chain.Run(128, 375)[0];
        // Only the second half second is measured, after the gain has settled; it holds 2000 whole
        // cycles of 4000 Hz.
        EXPECT_NEAR(effects_test::ToneLevelDb(out, 4000.0, 48000.0, 24000, 24000), c.Out, 0.1) << c.In;
    }
}

TEST(AgcCompressorEffect, TheInputComes959FramesLate)
{
    AgcChain chain;
    // Small enough to leave the gain at its +22 dB, and late enough for the gain to have risen there from 1.
    chain.source.generate = [](ULONG, ULONG n) { return n == 4000 ? 1e-4f : 0.0f; };
    ASSERT_EQ(chain.agc().SetState(KSSTATE_RUN), STATUS_SUCCESS);
    const std::vector<float> out = chain.Run(128, 48)[0];
    for (size_t n = 0; n < out.size(); ++n) {
        // A tap of 960 reads 959 frames back. Everywhere else the output must be exactly zero.
        if (n == 4000 + 959) {
            EXPECT_NEAR(out[n], 12.589254e-4f, 1e-6f);
        } else {
            ASSERT_EQ(out[n], 0.0f) << n;
        }
    }
}

// The gain applied, in dB, after each 16 frames of a sine that steps from one level to another at frame 0.
std::vector<double> GainAfterStep(double from, double to, double seconds, double before = 1.0)
{
    AgcChain chain;
    const auto step = static_cast<ULONG>(before * 48000);
    chain.source.generate = [&](ULONG, ULONG n) { return AgcSine(n, n < step ? from : to); };
    // EXPECT, because ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(chain.agc().SetState(KSSTATE_RUN), STATUS_SUCCESS);
    // The step should fall on a multiple of 16 so that this run ends just before it: one second is
    // 3000 periods.
    chain.Run(16, step / 16);
    std::vector<double> gain;
    for (ULONG p = 0; p < static_cast<ULONG>(seconds * 48000 / 16); ++p) {
        chain.Run(16, 1);
        // Read after each period, so entry p is the gain (p + 1) / 3 ms after the step.
        gain.push_back(20.0 * std::log10(chain.agc().OutputGain));
    }
    return gain;
}

TEST(AgcCompressorEffect, AStepUpPullsTheGainDownWithinTensOfMilliseconds)
{
    const std::vector<double> gain = GainAfterStep(-40.0, -10.0, 0.5);
    const double settled = gain.back();
    // 22 - 6 (L + 6.2) dB, L = log10(A^2 / 2) at -10 dBFS.
    EXPECT_NEAR(settled, 22.0 - 6.0 * (-1.0 - std::log10(2.0) + 6.2), 0.05);
    size_t within = 0;
    while (within < gain.size() && std::fabs(gain[within] - settled) >= 1.0) ++within;
    const double ms = 1000.0 * 16.0 * static_cast<double>(within + 1) / 48000.0;
    EXPECT_GE(ms, 15.0);
    EXPECT_LE(ms, 40.0);
    // Once inside the 1 dB band, the gain must not leave it again.
    for (size_t p = within; p < gain.size(); ++p) EXPECT_LT(std::fabs(gain[p] - settled), 1.0) << p;
}

TEST(AgcCompressorEffect, AStepDownReleasesOverSeconds)
{
    const std::vector<double> gain = GainAfterStep(-10.0, -40.0, 8.0);
    // About -7.39 dB here and 10.61 dB below, or 0.427 and 3.391 as factors. Nine tenths of the
    // way is about 3.095, 9.8 dB.
    const double loud = 22.0 - 6.0 * (-1.0 - std::log10(2.0) + 6.2);
    const double quiet = 22.0 - 6.0 * (-4.0 - std::log10(2.0) + 6.2);
    // The envelope moves in amplitude: 8 s of release take it nine tenths of the way.
    const double way = (std::pow(10.0, gain.back() / 20.0) - std::pow(10.0, loud / 20.0)) /
                       (std::pow(10.0, quiet / 20.0) - std::pow(10.0, loud / 20.0));
    EXPECT_NEAR(way, 0.90, 0.03);
}

TEST(AgcCompressorEffect, OffPassesTheInputAtUnityOn30FramesAfterTheCrossFade)
{
    AgcChain chain;
    chain.source.generate = [](ULONG, ULONG n) { return AgcSine(n, -20.0, 1000.0); };
    CAgcCompressorProcessor& c = chain.agc();
    ASSERT_EQ(c.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    chain.Run(128, 20);
    c.SetOnOff(0);
    // The short tap goes to B while the old delay is remembered for switching on again.
    EXPECT_EQ(c.TapB, 30u);
    EXPECT_EQ(c.RestoreDelay, 960u);
    EXPECT_TRUE(c.FadingDown);
    chain.Run(128, 31);  // 3840 frames of cross-fade (and a float's worth), the gain settled
    EXPECT_FALSE(c.FadingDown);
    EXPECT_EQ(c.Fade, 0.0f);
    const std::vector<float> out = chain.Run(128, 10)[0];
    // The 20 and 31 periods already run.
    const ULONG first = 128 * 51;
    // A tap of 30 delays by 29 frames.
    for (ULONG i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], AgcSine(first + i - 29, -20.0, 1000.0), 1e-4f) << i;

    c.SetOnOff(1);
    EXPECT_EQ(c.TapA, 960u) << "the look-ahead comes back";
    EXPECT_TRUE(c.FadingUp);
    c.SetOnOff(1);
    EXPECT_TRUE(c.FadingUp) << "on while on does nothing";
}

#if SPX_SIMD_KERNELS
TEST(AgcCompressorEffect, TheSimdAndPortableChoicesSoundTheSame)
{
    auto run = [](KernelTable table) {
        // Seeded inside the lambda, so both tables get the same noise.
        std::mt19937 random{5};
        std::uniform_real_distribution<float> draw{-1.0f, 1.0f};
        // Loud and quiet stretches on one channel, steady noise on the other.
        return effects_test::RunBuiltWith<CAgcCompressorProcessor>(
            table, {48000, SampleTypeFloat, 2, 3},
            [=](ULONG position, ULONG n) mutable {
                // The jumps between 0.9 and 0.001 exercise both attack and release.
                return draw(random) * (position == 1 ? 0.1f : (n % 30000 < 15000 ? 0.9f : 0.001f));
            },
            100, 600);
    };
    effects_test::ExpectDifferenceBelow(run(&SimdKernels2), run(&PortableKernels), 100.0);
}
#endif

}  // namespace
