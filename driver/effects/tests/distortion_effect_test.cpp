/*
 * Checks a CDistortionProcessor from its parameters to its sound. The setters turn edge, cut-off,
 * centre and bandwidth into coefficient targets, and the working values glide towards them as
 * frames are processed, with the Gliding bits marking what is still moving. The early tests read
 * targets and coefficients directly, the middle ones run frames to watch a glide and to compare
 * harmonics with a double-precision model, and the last changes the format during operation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "driver/effects/distortion_effect.h"
#include "effects_test_support.h"

namespace {

using effects_test::MonoAt;
using effects_test::ProcessorChain;
using effects_test::ToneLevelDb;

struct DistortionChain : ProcessorChain<CDistortionProcessor> {
    explicit DistortionChain(ULONG rate = 48000) : ProcessorChain(MonoAt(rate)) {}
    CDistortionProcessor& fx() { return *node; }
};

TEST(DistortionEffect, TheEdgeSetsTheDriveAndItsGain)
{
    struct Case {
        float Edge;
        float Drive;
        float EdgeGain;
    };
    // Edge 1 counts as 0.95.
    const Case cases[] = {{1.0f, 1543.5f, 1.9436346f}, {0.95f, 1543.5f, 1.9436346f}, {0.0f, 2370.0f, 1.2658228f},
                          {0.2f, 2196.0f, 1.3661202f}};
    for (const Case& c : cases) {
        DistortionChain chain;
        chain.fx().SetEdge(c.Edge);
        EXPECT_FLOAT_EQ(chain.fx().DriveTarget, c.Drive) << c.Edge;
        EXPECT_FLOAT_EQ(chain.fx().EdgeGain, c.EdgeGain) << c.Edge;
        // The glide is flagged even for 0.2, where the drive already stands at its target.
        EXPECT_NE(chain.fx().Gliding & CDistortionProcessor::GlideDrive, 0u);
    }
}

TEST(DistortionEffect, ANewProcessorStartsSettledOnTheDefaults)
{
    DistortionChain chain;
    const CDistortionProcessor& d = chain.fx();
    EXPECT_EQ(d.Gliding, 0u);
    EXPECT_FLOAT_EQ(d.Drive, 2196.0f);
    // This is 10^(-2600/2000), a level of -26 dB given in hundredths of a decibel.
    EXPECT_FLOAT_EQ(d.Gain, 0.050118722f);
    // 8000 Hz at 48 kHz: X = (2 cos(pi/3) + 3)/5 = 0.8.
    EXPECT_FLOAT_EQ(d.P2, std::sqrt(0.8f));
    // The squares of P1 and P2 add up to 1, so P1 follows from 1 - 0.8.
    EXPECT_FLOAT_EQ(d.P1, std::sqrt(0.2f));
    EXPECT_FLOAT_EQ(d.K1, -std::cos(2.0f * 3.1415927f * 3600.0f / 48000.0f));
    const float t = std::tan(3.1415927f * 3600.0f / 48000.0f);
    EXPECT_FLOAT_EQ(d.K2, (1.0f - t) / (1.0f + t));
    EXPECT_FLOAT_EQ(d.OutputGain, d.EqNorm * d.EdgeGain * d.Gain);
}

TEST(DistortionEffect, FrequenciesAtHalfTheRateTakeTheirLimits)
{
    DistortionChain chain;
    CDistortionProcessor& d = chain.fx();
    d.SetLowPassCutOff(24000.0f);
    // At half the rate the cosine is -1 and X = (-2 + 3)/5 = 0.2, so P1 is the root of 0.8 and P2
    // the root of 0.2.
    EXPECT_EQ(d.P1Target, 0.8944272f);
    EXPECT_EQ(d.P2Target, 0.4472136f);
    d.SetEqCenter(24000.0f);
    EXPECT_EQ(d.K1Target, 1.0f);
    // The centre goes back to 3600 Hz first, because K1 = 1 would make the normalising factor zero
    // by itself and hide the effect of the bandwidth.
    d.SetEqCenter(3600.0f);
    d.SetEqBandwidth(30000.0f);
    EXPECT_EQ(d.K2Target, -1.0f);
    EXPECT_EQ(d.EqNorm, 0.0f);
    EXPECT_EQ(d.OutputGainTarget, 0.0f) << "a bandwidth at half the rate or above silences it";
    // No frames run between the setters, so their glide flags have gathered and can be checked
    // together.
    EXPECT_EQ(d.Gliding & 0x3Bu, 0x3Bu);
}

TEST(DistortionEffect, TheDriveGlidesOneHundredthPerFrame)
{
    DistortionChain chain;
    chain.source.generate = [](ULONG, ULONG frame) { return std::sin(0.1f * static_cast<float>(frame)); };
    CDistortionProcessor& d = chain.fx();
    ASSERT_EQ(d.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    d.SetEdge(0.95f);
    // A single frame shows the size of one step.
    chain.Run(1, 1);
    EXPECT_NEAR(d.Drive, 2196.0f - 0.01f, 0.001f);
    ULONG frames = 1;
    // The limit of 70000 lies a little above the expected length, so a glide that never ends fails
    // the test instead of hanging it.
    while ((d.Gliding & CDistortionProcessor::GlideDrive) != 0 && frames < 70000) {
        chain.Run(64, 1);
        frames += 64;
    }
    // Exact equality: the last step lands on the target instead of passing it or stopping short.
    EXPECT_EQ(d.Drive, d.DriveTarget);
    EXPECT_FLOAT_EQ(d.Drive, 1543.5f);
    // 65250 steps of exactly 0.01; at these magnitudes a float step is 0.0100098.
    EXPECT_NEAR(static_cast<double>(frames), 65250.0, 0.005 * 65250);
}

// The processing in double precision: the pre-filter, the waveshaper and the resonator with the default
// coefficients, settled.
std::vector<double> DoubleDistortion(const std::vector<float>& x, double rate)
{
    // The default edge of 0.2 gives a = 0.732, from which both the drive and its compensating gain
    // follow.
    const double a = (1.0 - 0.2) * 0.29 + 0.5;
    const double drive = a * 3000.0, edgeGain = 1.0 / a, gain = std::pow(10.0, -2600.0 / 2000.0);
    const double X = (2.0 * std::cos(2.0 * M_PI * 8000.0 / rate) + 3.0) / 5.0;
    const double p2 = std::sqrt(X), p1 = std::sqrt(1.0 - X);
    const double k1 = -std::cos(2.0 * M_PI * 3600.0 / rate);
    const double t = std::tan(M_PI * 3600.0 / rate);
    const double k2 = (1.0 - t) / (1.0 + t);
    const double outputGain = std::sqrt(1.0 - k1 * k1) * std::sqrt(1.0 - k2 * k2) * edgeGain * gain;
    std::vector<double> y(x.size());
    double m = 0.0, s1 = 0.0, s0 = 0.0;
    for (size_t n = 0; n < x.size(); ++n) {
        // A one-pole low-pass; the tiny constant keeps its memory from decaying into subnormal
        // numbers.
        m = p2 * m + p1 * x[n] + 1e-8;
        // The logarithm is taken of the magnitude and the sign is put back afterwards, so the
        // curve is odd and a sine gains odd harmonics only.
        double w = std::log10(std::fabs(m) * drive + 1.0) * outputGain;
        if (m < 0.0) w = -w;
        const double v = w - k2 * s1 - k1 * s0;
        // s1 needs the previous s0, so it is updated first. Together the lines give v[n] = w[n] -
        // k1(1 + k2) v[n-1] - k2 v[n-2], a two-pole resonator.
        s1 = k1 * v + s0;
        s0 = v;
        y[n] = v;
    }
    return y;
}

TEST(DistortionEffect, ASinesHarmonicsAreThoseOfTheDoublePrecisionRun)
{
    const double rate = 48000.0;
    const ULONG frames = 48000;
    std::vector<float> sine(frames);
    for (ULONG n = 0; n < frames; ++n) sine[n] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1000.0 * n / rate));
    DistortionChain chain;
    chain.source.generate = [&](ULONG, ULONG n) { return sine[n % frames]; };
    ASSERT_EQ(chain.fx().SetState(KSSTATE_RUN), STATUS_SUCCESS);
    const std::vector<float> ours = chain.Run(128, frames / 128)[0];
    const std::vector<double> reference = DoubleDistortion(sine, rate);
    // Narrowed to float only so that the same level measurement can read both runs.
    const std::vector<float> theirs(reference.begin(), reference.end());
    // Whole cycles of the second half second.
    const size_t from = 24000, count = 24000;
    const double h1 = ToneLevelDb(ours, 1000.0, rate, from, count);
    EXPECT_NEAR(h1, ToneLevelDb(theirs, 1000.0, rate, from, count), 0.1);
    for (int h : {3, 5, 7}) {
        const double level = ToneLevelDb(ours, 1000.0 * h, rate, from, count);
        EXPECT_NEAR(level, ToneLevelDb(theirs, 1000.0 * h, rate, from, count), 0.2) << "H" << h;
        // Without a floor on the level, two nearly absent harmonics could agree and prove nothing.
        EXPECT_GT(level, h1 - 60.0) << "H" << h << " is there to compare";
    }
    for (int h : {2, 4, 6}) EXPECT_LT(ToneLevelDb(ours, 1000.0 * h, rate, from, count), h1 - 80.0) << "H" << h;
}

TEST(DistortionEffect, ARateChangeGlidesToTheNewRatesCoefficients)
{
    DistortionChain chain;
    chain.source.generate = [](ULONG, ULONG frame) { return std::sin(0.1f * static_cast<float>(frame)); };
    CDistortionProcessor& d = chain.fx();
    ASSERT_EQ(d.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    chain.Run(128, 2);
    const float oldK1 = d.K1;
    ASSERT_EQ(d.OnInputFormat(MonoAt(22050)), STATUS_SUCCESS);
    EXPECT_EQ(d.K1, oldK1) << "it glides there";
    EXPECT_FLOAT_EQ(d.K1Target, -std::cos(2.0f * 3.1415927f * 3600.0f / 22050.0f));
    // The filter memories are cleared at once, although the coefficients move gradually.
    for (const auto& s : d.States) EXPECT_EQ(s.M, 0.0f);
    // 2560 frames are enough here because the rate does not affect the drive, whose long glide
    // would need far more.
    chain.Run(128, 20);
    EXPECT_EQ(d.Gliding, 0u);
    EXPECT_EQ(d.K1, d.K1Target);
    EXPECT_EQ(d.P2, d.P2Target);
    EXPECT_EQ(d.OutputGain, d.OutputGainTarget);

    // Without a change of rate (two channels now), a format notice stops any glide where it is.
    d.SetEdge(1.0f);
    // One period moves the drive by only about 1.28 of the 652.5 it has to go, so the format
    // notice arrives in the middle of the glide.
    chain.Run(128, 1);
    const float drive = d.Drive;
    ASSERT_EQ(d.OnInputFormat({22050, SampleTypeFloat, 2, 0}), STATUS_SUCCESS);
    EXPECT_EQ(d.Gliding, 0u);
    chain.Run(128, 1);
    // The drive stays at its intermediate value and does not jump to the target or resume its
    // glide.
    EXPECT_EQ(d.Drive, drive);
}

}  // namespace
