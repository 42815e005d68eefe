/*
 * Checks the ten-band CEqualizerNode from its solver down to the samples it delivers. Setting band
 * levels solves for gains and bandwidths whose overlapping responses add up near the wanted curve,
 * and the result becomes the targets of the bands in the node's Channels. Pull then moves the
 * bands towards those targets while audio passes, unless a glide of 0 has applied them at once.
 * The node alters samples only after SetEnable(1), so audio tests enable it before pulling. Solver
 * tests read the Solver and Channels fields directly, and audio tests compare the output with the
 * chain's Reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "driver/effects/equalizer_node.h"
#include "driver/effects/filter_design.h"
#include "driver/engine/testing/test_formats.h"
#include "effects_test_support.h"

namespace {

using namespace effects_test;

struct EqChain : NodeChain<CEqualizerNode> {
    explicit EqChain(const SampleFormat& format) : NodeChain(format)
    {
        // A fatal assertion cannot be used in a constructor, so a failed setup is reported here
        // and the test goes on.
        EXPECT_EQ(status, STATUS_SUCCESS);
        // The first sine's pitch and the second's phase depend on the channel, so swapped or mixed
        // channels would show up.
        source.generate = [](ULONG p, ULONG frame) {
            return static_cast<float>(0.3 * std::sin(0.01 * (p + 1) * frame) + 0.2 * std::sin(0.37 * frame + p));
        };
    }
};

// The summed response of the solved bands at the design rate, in dB at each centre.
std::vector<double> SummedResponse(const EqSolverState& s)
{
    std::vector<double> sum(EqBandCount, 0.0);
    for (ULONG i = 0; i < EqBandCount; ++i) {
        BiquadSection section;
        const float G = static_cast<float>(std::pow(10.0, s.GainDb[i] / 20.0));
        // Frequencies are fractions of the 192000 Hz design rate, whatever rate the stream runs
        // at.
        const float fn = static_cast<float>(s.CentreHz[i] / 192000.0);
        const float Q = static_cast<float>(s.CentreHz[i] / s.BandwidthHz[i]);
        if (i == 0) {
            DesignEqLowShelfBand(section, G, fn, Q);
        } else if (i == 9) {
            DesignEqHighShelfBand(section, G, fn, Q);
        } else {
            DesignEqPeakBand(section, G, fn, Q);
        }
        for (ULONG j = 0; j < EqBandCount; ++j) {
            // Bands run in series, so their magnitudes multiply and their decibels add. Each
            // centre therefore collects the skirts of the other nine bands as well as its own
            // gain.
            sum[j] += SectionResponseDb(section, s.CentreHz[j], 192000.0);
        }
    }
    return sum;
}

// Bandwidth is in Hz: a Q of 1.414 at 1000 Hz is a bandwidth of about 707 Hz.
double SolvedQ(const EqSolverState& s, ULONG band) { return s.CentreHz[band] / s.BandwidthHz[band]; }

TEST(EqualizerSolver, OneBandRaisedSolvesAgainstItsNeighbours)
{
    EqChain chain(Surround51);
    chain.node->SetBandLevel(5, 1200);
    const EqSolverState& s = chain.node->Solver;
    // The raised band is solved above the wanted 12 dB and its neighbours go negative, so their
    // cuts trim its skirts. Together they leave 11.4 dB at the centre and under 0.6 dB at the
    // other nine.
    EXPECT_NEAR(s.GainDb[5], 13.47, 0.05);
    EXPECT_NEAR(SolvedQ(s, 5), 1.414, 0.001);
    EXPECT_NEAR(s.GainDb[4], -2.07, 0.05);
    EXPECT_NEAR(s.GainDb[6], -2.91, 0.05);
    EXPECT_NEAR(SolvedQ(s, 4), 0.739, 0.001);
    EXPECT_NEAR(SolvedQ(s, 6), 0.739, 0.001);
    const std::vector<double> sum = SummedResponse(s);
    EXPECT_NEAR(sum[5], 11.4, 0.05);
    for (ULONG j = 0; j < EqBandCount; ++j) {
        if (j != 5) {
            EXPECT_LT(std::fabs(sum[j]), 0.6) << j;
        }
    }
    // Every channel glides to the solution.
    const CSmoothedBand& band = chain.node->Channels[7].Band(5);
    EXPECT_FLOAT_EQ(band.TargetGain, static_cast<float>(std::pow(10.0, s.GainDb[5] / 20.0)));
    EXPECT_FLOAT_EQ(band.TargetQ, 1000.0f / static_cast<float>(s.BandwidthHz[5]));
    // No audio has been pulled yet, so only the target has changed and the live gain is still 1.
    EXPECT_EQ(band.Gain, 1.0f);
}

TEST(EqualizerSolver, AllBandsRaisedKeepTheShelvesOfTheFirstPass)
{
    EqChain chain(Surround51);
    const LONG levels[EqBandCount] = {600, 600, 600, 600, 600, 600, 600, 600, 600, 600};
    chain.node->SetAllBandLevels(levels, 0);
    const EqSolverState& s = chain.node->Solver;
    EXPECT_NEAR(s.GainDb[0], 6.0, 1e-9);
    // The high shelf keeps what the first pass left for it, not the wanted level.
    EXPECT_NEAR(s.GainDb[9], 3.54, 0.05);
    for (ULONG i = 1; i < 9; ++i) {
        EXPECT_GE(s.GainDb[i], -0.05) << i;
        EXPECT_LE(s.GainDb[i], 3.55) << i;
        // Equal neighbours give the widest bands, Q 0.5, against 1.414 for a band standing 12 dB
        // above both sides. Band 8, next to the high shelf, comes out narrower than the other
        // peaks.
        EXPECT_NEAR(SolvedQ(s, i), i == 8 ? 0.667 : 0.5, 0.001) << i;
    }
    EXPECT_NEAR(SolvedQ(s, 9), 1.333, 0.001);
    // Glide 0 applies the solution at once.
    const CSmoothedBand& band = chain.node->Channels[0].Band(9);
    EXPECT_EQ(band.Gain, band.TargetGain);
    EXPECT_EQ(band.Q, band.TargetQ);
}

TEST(EqualizerSolver, NeighboursBelowEveryClampCountAsTheLargestStep)
{
    EqChain chain(Surround51);
    // Levels are in hundredths of a decibel, so this asks for -100 dB, far below the -24 dB at
    // which the solved gain stops.
    chain.node->SetBandLevel(3, -10000);
    chain.node->SetBandLevel(4, -10000);
    const EqSolverState& s = chain.node->Solver;
    for (ULONG i = 0; i < EqBandCount; ++i) {
        EXPECT_TRUE(std::isfinite(s.GainDb[i])) << i;
        EXPECT_TRUE(std::isfinite(s.BandwidthHz[i])) << i;
    }
    EXPECT_EQ(s.GainDb[3], -24.0);
    EXPECT_NEAR(SolvedQ(s, 3), 1.0 / 0.707, 1e-9);
    EXPECT_NEAR(SolvedQ(s, 4), 1.0 / 0.707, 1e-9);
    chain.node->SetEnable(1);
    const auto out = Pull(*chain.node, 128, 40);
    for (float v : out[0]) {
        ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(EqualizerBand, SixDecibelsGlideInThirtyFiveSteps)
{
    CEqPeakBand band;
    band.FrequencyHz = 1000;
    // Frequency starts on its target so that the gain alone decides how many steps the loop takes.
    band.Frequency = band.TargetFrequency = 1000.0f / 48000.0f;
    band.TargetGain = 1.9952623f;
    int steps = 0;
    while (band.IsGliding()) {
        band.StepTowardsTarget();
        ++steps;
    }
    // At 1.02 per step, 1.9953 needs ln 1.9953 / ln 1.02 = 34.9 steps, so the 35th is cut short
    // and lands on the target. If a step could overshoot, the loop would not end.
    EXPECT_EQ(steps, 35);
    band.TargetGain = 1.0f;
    steps = 0;
    while (band.IsGliding()) {
        band.StepTowardsTarget();
        ++steps;
    }
    EXPECT_EQ(steps, 35);
}

TEST(EqualizerNode, LeavesTheSamplesUntouchedWhenDisabledOrFlat)
{
    for (int enabled : {0, 1}) {
        EqChain chain(Surround51);
        // Up to 49 hundredths of a decibel either way still counts as flat: the output must equal
        // the input bit for bit even when enabled.
        const LONG flat[EqBandCount] = {0, 40, -49, 0, 0, 0, 0, 49, 0, 0};
        chain.node->SetAllBandLevels(flat, 0);
        chain.node->SetEnable(enabled);
        EXPECT_EQ(Pull(*chain.node, 128, 8), chain.Reference(128, 8)) << enabled;
    }
    // While the node is disabled, neither a raised band nor a preamp gain may reach the samples.
    EqChain off(Surround51);
    off.node->SetBandLevel(2, 900);
    off.node->SetPreampGain(0.5f);
    EXPECT_EQ(Pull(*off.node, 128, 8), off.Reference(128, 8));
}

TEST(EqualizerNode, TheLfeGetsThePreampOnly)
{
    EqChain chain(Surround51);
    chain.node->SetEnable(1);
    const LONG levels[EqBandCount] = {1200, 1200, 0, 0, 0, 0, 0, 0, 0, 0};
    chain.node->SetAllBandLevels(levels, 0);
    chain.node->SetPreampGain(0.5f);
    const auto out = Pull(*chain.node, 128, 4);
    const auto in = chain.Reference(128, 4);
    // The first 128 frames carry the preamp's ramp from 1 to 0.5, so the comparison starts after
    // them. Halving a float is exact here, which allows strict equality on channel 3, the LFE.
    for (ULONG i = 128; i < 512; ++i) {
        ASSERT_EQ(out[3][i], in[3][i] * 0.5f) << i;
    }
    EXPECT_NE(out[0], in[0]);

    // Without a mask, six channels all get the bands.
    EqChain plain({48000, SampleTypeFloat, 6, 0});
    plain.node->SetEnable(1);
    plain.node->SetAllBandLevels(levels, 0);
    const auto six = Pull(*plain.node, 128, 4);
    const auto sixIn = plain.Reference(128, 4);
    for (ULONG p = 0; p < 6; ++p) {
        EXPECT_NE(six[p], sixIn[p]) << p;
    }
}

TEST(EqualizerNode, APreampChangeRampsOverOnePeriodUnlessCancelled)
{
    EqChain chain({48000, SampleTypeFloat, 2, 3});
    // A constant input of 1 makes each output sample the gain applied to it.
    chain.source.generate = [](ULONG, ULONG) { return 1.0f; };
    chain.node->SetEnable(1);
    chain.node->SetPreampGain(0.5f);
    const auto out = Pull(*chain.node, 128, 2);
    EXPECT_EQ(out[0][0], 1.0f);
    // Frame i of the ramp has gain 1 - i * 0.5 / 128: 0.75 at frame 64 and 0.5039 at frame 127.
    // The full 0.5 first appears at frame 128, the start of the next period.
    EXPECT_NEAR(out[0][64], 0.75f, 1e-6);
    EXPECT_NEAR(out[0][127], 1.0f - 127.0f * 0.5f / 128.0f, 1e-6);
    EXPECT_EQ(out[0][128], 0.5f);
    EXPECT_EQ(out[0][255], 0.5f);

    chain.node->SetPreampGain(1.0f);
    chain.node->SetPreampGain(0.5f);  // the current gain again: the pending ramp is dropped
    const auto steady = Pull(*chain.node, 128, 1);
    EXPECT_EQ(steady[0], std::vector<float>(128, 0.5f));
}

TEST(EqualizerNode, ARateChangeClearsTheBandsAndGlidesTheirFrequencies)
{
    EqChain chain(Surround51);
    chain.node->SetEnable(1);
    const LONG levels[EqBandCount] = {300, -300, 600, 0, 900, 0, 0, -600, 0, 300};
    chain.node->SetAllBandLevels(levels, 0);
    Pull(*chain.node, 128, 4);
    // The state must be non-zero beforehand, or finding it zero after the format change would
    // prove nothing.
    EXPECT_NE(chain.node->Channels[0].Band(4).s1, 0.0f);

    const SampleFormat rate441{44100, SampleTypeFloat, 6, 0x3F};
    ASSERT_EQ(chain.node->OnInputFormat(rate441), STATUS_SUCCESS);
    const CSmoothedBand& band = chain.node->Channels[0].Band(4);
    EXPECT_EQ(band.s1, 0.0f);
    EXPECT_EQ(band.s2, 0.0f);
    EXPECT_EQ(band.TargetFrequency, 500.0f / 44100.0f);
    const float start = 500.0f / 48000.0f;
    // The live frequency keeps its old normalised value and only the target moves, so the
    // coefficients change gradually at the new rate.
    EXPECT_EQ(band.Frequency, start);

    chain.source.OutputFormat = rate441;
    Pull(*chain.node, 128, 1);
    float expected = start;
    // One period of 128 frames holds 16 steps. The way from 500/48000 to 500/44100 is a factor of
    // 1.0884, about 85 steps, so the target is not reached yet. Repeated multiplication reproduces
    // the band's own float rounding, as the exact comparison needs.
    for (int step = 0; step < 16; ++step) {
        expected *= 1.001f;
    }
    EXPECT_EQ(band.Frequency, expected);
}

TEST(EqualizerNode, SplitPeriodsGiveTheSameOutputWhenSettled)
{
    // Each call builds a fresh chain, so both runs start from the same states and cover the same
    // 1024 frames. With glide 0 nothing moves, and only the period length differs.
    auto run = [](ULONG frames, ULONG periods) {
        EqChain chain(Surround51);
        chain.node->SetEnable(1);
        const LONG levels[EqBandCount] = {300, -300, 600, 0, 900, 0, 1200, -600, 0, 300};
        chain.node->SetAllBandLevels(levels, 0);
        return Pull(*chain.node, frames, periods);
    };
    EXPECT_EQ(run(256, 4), run(128, 8));
}

// Channels are taken side by side, gliding ones sharing designs where their bands agree: channels
// whose bands glide apart each give what they give alone.
TEST(EqualizerNode, ChannelsGlidingApartEachGiveWhatTheyGiveAlone)
{
    const LONG levels[EqBandCount] = {300, -300, 600, 0, 900, 0, 1200, -600, 0, 300};
    auto retarget = [](CEqChannel& channel, ULONG as) {
        // Band 3 apart in gain, band 5 at equal gains apart in Q, band 9 gliding in one channel.
        channel.Band(3).TargetGain = as == 0 ? 0.5f : 1.9f;
        channel.Band(5).TargetQ = as == 0 ? 2.0f : 0.8f;
        if (as == 1) {
            channel.Band(9).TargetGain = 0.7f;
        }
    };
    EqChain both({48000, SampleTypeFloat, 2, 3});
    both.node->SetEnable(1);
    both.node->SetAllBandLevels(levels, 0);
    // Targets are written straight into the bands after the solver has settled them, since the
    // node's setters do not give channels different curves.
    retarget(both.node->Channels[0], 0);
    retarget(both.node->Channels[1], 1);
    const auto out = Pull(*both.node, 128, 6);
    for (ULONG c : {0u, 1u}) {
        EqChain alone({48000, SampleTypeFloat, 1, 0});
        // The generator is copied and called with c in place of the position, so the mono chain
        // hears exactly what channel c of the stereo chain heard.
        alone.source.generate = [generate = both.source.generate, c](ULONG, ULONG frame) { return generate(c, frame); };
        alone.node->SetEnable(1);
        alone.node->SetAllBandLevels(levels, 0);
        retarget(alone.node->Channels[0], c);
        EXPECT_EQ(Pull(*alone.node, 128, 6)[0], out[c]) << c;
    }
    // Both glides must have ended within the 768 frames, so the comparison has covered gliding and
    // settled samples alike.
    EXPECT_FALSE(both.node->Channels[0].Band(3).IsGliding());
    EXPECT_FALSE(both.node->Channels[1].Band(9).IsGliding());
}

TEST(EqualizerNode, ABandOutsideTheTenIsIgnored)
{
    EqChain chain(Surround51);
    // Bands run from 0 to 9, so 10 is the first index out of range; no wanted level may change.
    chain.node->SetBandLevel(10, 600);
    for (double wanted : chain.node->Solver.WantedDb) {
        EXPECT_EQ(wanted, 0.0);
    }
}

}  // namespace
