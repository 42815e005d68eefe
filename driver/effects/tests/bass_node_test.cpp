/*
 * Runs tones and constants through a CBassNode and checks its two jobs: a boost section for stereo
 * or unmasked layouts, and bass management for 5.1. BassChain puts a signal source in front of the
 * node, Pull draws whole periods from it, and the results are measured as tone levels, settled
 * values or exact sample equality. Each chain sets the node's gains and enables before pulling.
 * Filter memories live in the node between pulls, so several tests depend on the order of
 * enabling, pulling and changing the format.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "driver/effects/bass_node.h"
#include "driver/engine/testing/test_formats.h"
#include "effects_test_support.h"

namespace {

using namespace effects_test;

using BassChain = NodeChain<CBassNode>;

// The 48000 Hz rate is fixed here, so a tone has its stated frequency only in chains running at
// that rate.
double Sine(double f, ULONG frame) { return std::sin(2.0 * M_PI * f * frame / 48000.0); }

// The level of a tone through the boost after one second of settling, measured over half a second.
double BoostLevelDb(float G, double f)
{
    BassChain chain(Stereo48k);
    chain.node->SetBoostGain(G);
    chain.node->BoostEnabled = 1;
    chain.source.generate = [f](ULONG, ULONG frame) { return static_cast<float>(Sine(f, frame)); };
    // 563 periods of 128 frames give 72064 frames, just enough for the 48000 skipped and the 24000
    // measured. Fewer than 563 would end inside the measuring window.
    const auto out = Pull(*chain.node, 128, 563);
    return ToneLevelDb(out[0], f, 48000, 48000, 24000);
}

TEST(BassNode, BoostResponseAtTwiceTheGain)
{
    // Pairs of frequency and expected level. A gain of 2 is 6.02 dB; the response peaks near 100
    // Hz at 6.28 dB, is about 1.2 dB lower at 60 and 200 Hz, and falls to -8.04 dB at 10 Hz.
    const std::pair<double, double> points[] = {{100, 6.28}, {60, 5.03}, {200, 5.05}, {10, -8.04}};
    for (const auto& [f, db] : points) {
        EXPECT_NEAR(BoostLevelDb(2.0f, f), db, 0.02) << f << " Hz";
    }
    // At unity gain the section still leaves a hump and the low cut.
    EXPECT_NEAR(BoostLevelDb(1.0f, 150), 1.24, 0.02);
    EXPECT_NEAR(BoostLevelDb(1.0f, 10), -14.1, 0.05);
}

TEST(BassNode, SubwooferFeedIsTheInvertedLowPassOfTheMix)
{
    BassChain chain(Surround51);
    chain.node->ManagementEnabled = 1;
    chain.node->SetSubwooferGain(2.0f);
    // Constant inputs: the low-pass settles at -1 times its input.
    const float levels[6] = {0.1f, 0.2f, 0.05f, 0.5f, -0.1f, 0.3f};
    chain.source.generate = [&](ULONG p, ULONG) { return levels[p]; };
    const auto out = Pull(*chain.node, 128, 200);
    // Position 3 enters the mix at -5 dB (0.56234133) and the other five at -15 dB (0.17782794).
    // That makes 0.28117 + 0.09781 = 0.37898, and the subwoofer gain of 2 brings the expected
    // output to -0.75795.
    const double sum = 0.56234133 * 0.5 + 0.17782794 * (0.1 + 0.2 + 0.05 - 0.1 + 0.3);
    // Single-precision coefficients put the low-pass's gain at 0 Hz within 0.01 dB of -1.
    EXPECT_NEAR(out[3].back(), -sum * 2.0, 1e-3 * sum * 2.0);
    // The satellites are high-passed: a constant dies away (the guard offset leaves ~1e-8).
    for (ULONG p : {0u, 1u, 2u, 4u, 5u}) {
        // Position 3 is left out because it carries the subwoofer feed, which does not decay for a
        // constant input.
        EXPECT_NEAR(out[p].back(), 0.0f, 1e-6) << p;
    }
}

TEST(BassNode, CrossoverMatchesTheOutsideLowPassAndTheSatelliteCorner)
{
    BassChain chain(Surround51);
    chain.node->ManagementEnabled = 1;
    chain.source.generate = [](ULONG, ULONG) { return 0.0f; };
    // One silent period runs the node's update, so the coefficients are read after it has
    // processed something.
    Pull(*chain.node, 128, 1);
    const float* c = chain.node->Crossover;
    const std::vector<double> h = FfmpegImpulseResponse("lowpass=f=100:t=q:w=0.5", 48000, 48000);
    ASSERT_FALSE(h.empty());
    for (double f = 20; f <= 2000; f *= std::pow(2.0, 1.0 / 3.0)) {
        // Entries 3 to 5 are the numerator and 6 and 7 the denominator, whose leading 1 is not
        // stored. The steps are a third of an octave, 20 points from 20 Hz to about 1613 Hz.
        const double ours = PolynomialResponseDb({c[3], c[4], c[5]}, {1.0, c[6], c[7]}, f, 48000);
        EXPECT_NEAR(ours, ImpulseResponseDb(h, f, 48000), 0.05) << f;
    }
    // A tone on one satellite: -3.01 dB at 1.5 times the crossover.
    BassChain tone(Surround51);
    tone.node->ManagementEnabled = 1;
    tone.source.generate = [](ULONG p, ULONG frame) { return p == 0 ? static_cast<float>(Sine(150, frame)) : 0.0f; };
    // Only position 0 carries the 150 Hz tone, so its output level is the high-pass response
    // alone, at half power.
    const auto out = Pull(*tone.node, 128, 563);
    EXPECT_NEAR(ToneLevelDb(out[0], 150, 48000, 48000, 24000), -3.01, 0.02);
}

TEST(BassNode, TheJobFollowsTheLayoutAndItsOwnEnable)
{
    // `changes` says whether the output must differ from the input. The layout picks the job and
    // that job's own switch decides if it acts, so enabling the other job has no effect.
    struct Case {
        const char* name;
        SampleFormat format;
        bool boost, management;
        bool changes;
    };
    const Case cases[] = {
        {"5.1, boost only: management is the job, and it is off", Surround51, true, false, false},
        {"5.1, management", Surround51, false, true, true},
        {"stereo, boost", Stereo48k, true, false, true},
        {"stereo, management only", Stereo48k, false, true, false},
        {"mask 0, six channels, boost", {48000, SampleTypeFloat, 6, 0}, true, false, true},
    };
    for (const Case& c : cases) {
        BassChain chain(c.format);
        chain.node->BoostEnabled = c.boost;
        chain.node->ManagementEnabled = c.management;
        chain.source.generate = [](ULONG p, ULONG frame) { return static_cast<float>(Sine(50 + 20 * p, frame)); };
        const auto out = Pull(*chain.node, 128, 4);
        // A second source with the same generator, pulled without a node, gives the untouched
        // signal to compare with.
        SignalSource reference(c.format);
        reference.generate = chain.source.generate;
        const auto in = Pull(reference, 128, 4);
        for (ULONG p = 0; p < c.format.Channels; ++p) {
            // The comparison covers a position's whole vector: an expected pass-through must match
            // in every sample, while an expected change needs one differing sample at every
            // position.
            EXPECT_EQ(out[p] != in[p], c.changes) << c.name << ", position " << p;
        }
    }
}

TEST(BassNode, SplitPeriodsGiveTheSameOutput)
{
    for (const SampleFormat& format : {Stereo48k, Surround51}) {
        auto run = [&](ULONG frames, ULONG periods) {
            BassChain chain(format);
            chain.node->BoostEnabled = 1;
            chain.node->ManagementEnabled = 1;
            chain.node->SetBoostGain(1.8f);
            chain.source.generate = [](ULONG p, ULONG frame) { return static_cast<float>(0.5 * Sine(70 + 90 * p, frame)); };
            return Pull(*chain.node, frames, periods);
        };
        // Both runs make 1024 frames and must agree exactly, so nothing in the processing may
        // depend on where a period ends.
        EXPECT_EQ(run(256, 4), run(128, 8)) << format.Channels;
    }
}

TEST(BassNode, EnablingClearsTheStatesAndAFrequencyChangeDoesNot)
{
    BassChain chain(Stereo48k);
    chain.source.generate = [](ULONG, ULONG frame) { return static_cast<float>(Sine(80, frame)); };
    chain.node->BoostEnabled = 1;
    Pull(*chain.node, 128, 4);
    EXPECT_NE(chain.node->BoostBank.Sections[0].o, 0.0f);
    chain.node->BoostEnabled = 0;
    Pull(*chain.node, 128, 1);
    EXPECT_NE(chain.node->BoostBank.Sections[0].o, 0.0f);  // untouched while off

    // Back on: the first period starts from rest, exactly as a fresh node would.
    chain.node->BoostEnabled = 1;
    // Rewinding the source restarts the tone at phase zero. Otherwise the output would differ from
    // the fresh chain's even with cleared states.
    chain.source.frame = 0;
    const auto again = Pull(*chain.node, 128, 1);
    BassChain fresh(Stereo48k);
    fresh.source.generate = chain.source.generate;
    fresh.node->BoostEnabled = 1;
    EXPECT_EQ(again[0], Pull(*fresh.node, 128, 1)[0]);

    // A new frequency redesigns and keeps the memories (an empty period runs only the update).
    const BassBoostSection before = chain.node->BoostBank.Sections[0];
    chain.node->SetBoostFrequency(150);
    PeriodBlocks empty(0);
    // With zero frames no sample passes the filter, so any change in o or l could only come from
    // the redesign.
    ASSERT_EQ(chain.node->Render(empty.buffer, PeriodContext(0)), STATUS_SUCCESS);
    const BassBoostSection& after = chain.node->BoostBank.Sections[0];
    EXPECT_NE(after.c0, before.c0);
    EXPECT_EQ(after.o, before.o);
    EXPECT_EQ(after.l, before.l);
}

TEST(BassNode, ALayoutChangeThatSwapsTheJobDesignsTheNewOne)
{
    // Six channels without a mask (boost), then 5.1 (management), both jobs on at 100 Hz.
    BassChain chain({48000, SampleTypeFloat, 6, 0});
    chain.node->BoostEnabled = 1;
    chain.node->ManagementEnabled = 1;
    chain.source.generate = [](ULONG, ULONG) { return 0.25f; };
    Pull(*chain.node, 128, 2);
    // The node learns the new layout before the source starts to deliver it, so the next pull
    // already finds both in agreement.
    ASSERT_EQ(chain.node->OnInputFormat(Surround51), STATUS_SUCCESS);
    chain.source.OutputFormat = Surround51;
    const auto out = Pull(*chain.node, 128, 100);
    // All six positions carry 0.25, so the feed settles at -(0.56234 + 0.88914) x 0.25 = -0.36287.
    // The tolerance negates `expected` to stay positive.
    const double expected = -(0.56234133 + 5 * 0.17782794) * 0.25;
    EXPECT_NEAR(out[3].back(), expected, -1e-3 * expected);
}

TEST(BassNode, OnlyFloatPeriodsAreSupported)
{
    SignalSource pcm({48000, 2, 2, 3});
    NTSTATUS status = STATUS_SUCCESS;
    // The constructor reports refusal through `status`, and the object still exists afterwards and
    // has to be destroyed. `pcm` is declared first so that it outlives the node.
    std::unique_ptr<CBassNode> refused(new CBassNode(&status, &pcm));
    EXPECT_EQ(status, STATUS_NOT_SUPPORTED);
    refused.reset();
    BassChain chain(Stereo48k);
    EXPECT_EQ(chain.status, STATUS_SUCCESS);
    EXPECT_EQ(chain.node->OutputFormat, Stereo48k);
}

}  // namespace
