/*
 * Checks a node that applies a fixed equaliser curve to each processed channel and, on the front
 * channels, adds low and high shelves driven by an analysis in 128-frame blocks. A GlintizerChain
 * supplies repeatable noise; a test enables the node, sets amount and cap, and renders with Pull.
 * New settings reach the coefficients when a period is rendered, so tests pull before they read
 * them. Expected output is rebuilt from Reference with StaticCurve, which applies the node's own
 * section to the input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "driver/effects/glintizer_node.h"
#include "driver/engine/portable_kernels.h"
#include "driver/engine/testing/test_formats.h"
#include "effects_test_support.h"

namespace {

using namespace effects_test;

// 3 ms in units of 100 ns.
constexpr LONG Period3ms = 30000;

struct GlintizerChain : NodeChain<CGlintizerNode> {
    explicit GlintizerChain(const SampleFormat& format, float level = 1e-3f) : NodeChain(format, Period3ms)
    {
        InitGlintizerParameterSets();
        // Seeding from position and frame makes each sample independent of call order and period
        // length, so Reference can produce it again. The factor 13 exceeds the highest position,
        // so no two position and frame pairs nearby share a seed.
        source.generate = [level](ULONG p, ULONG frame) {
            // A fixed noise per position and frame.
            std::minstd_rand rng(frame * 13 + p + 1);
            return level * (static_cast<float>(rng()) / 2147483647.0f * 2.0f - 1.0f);
        };
    }
};

// The static section's own run of a block, from rest, in periods of 128 frames.
std::vector<float> StaticCurve(BiquadSection section, const std::vector<float>& in)
{
    // The section was passed by value, so clearing its history here leaves the node's own filter
    // alone.
    section.s1 = section.s2 = 0.0f;
    std::vector<float> out(in);
    for (size_t at = 0; at < out.size(); at += 128) {
        // The same kernel and block length as in the node's run allow bit-exact comparison. The
        // input length must be a multiple of 128, or the last call would run past the end.
        PortableKernels.BiquadInPlace(&PortableKernels, out.data() + at, 128, &section);
    }
    return out;
}

TEST(GlintizerParameters, TheTablesAreTheBuiltInOnes)
{
    InitGlintizerParameterSets();
    // One sum for each table: a single altered entry moves it by more than the tolerance unless
    // the change is tiny.
    const double columnSums[GlintizerParameterSetCount] = {4.325295, 6.8637085, 8.432928, 11.249702};
    for (ULONG set = 0; set < GlintizerParameterSetCount; ++set) {
        double sum = 0;
        for (float v : GlintizerParameterSets[set].Values) {
            sum += v;
        }
        EXPECT_NEAR(sum, columnSums[set], 1e-5) << set;
    }
    GlintizerChain chain(Surround51);
    double analysis = 0;
    for (ULONG rate : {22050u, 44100u, 48000u, 96000u, 192000u}) {
        ASSERT_TRUE(chain.node->Configure(rate)) << rate;
        for (const CubicSection* s : {&chain.node->LowBand, &chain.node->HighBand}) {
            // Seven coefficients, two bands and five rates give 70 values. Absolute values keep
            // positive and negative coefficients from cancelling in the sum.
            for (float v : {s->a1, s->a2, s->a3, s->d0, s->d1, s->d2, s->d3}) {
                analysis += std::fabs(v);
            }
        }
    }
    EXPECT_NEAR(analysis, 52.6418419152, 1e-5);
}

TEST(GlintizerNode, StaticCurveAtAmountZero)
{
    GlintizerChain chain(Surround51);
    ASSERT_EQ(chain.status, STATUS_SUCCESS);
    chain.node->SetEnable(1);
    // The static sections are read after a rendered period, with the amount still at its default
    // of zero.
    Pull(*chain.node, 128, 1);
    const BiquadSection& s = chain.node->StaticSections[0];
    // Frequency in hertz and expected gain in decibels at 48 kHz, from 0 Hz up to half the rate.
    const std::pair<double, double> points[] = {{0, 0.845}, {250, 0.255}, {4400, 0.874}, {24000, 1.645}};
    for (const auto& [f, db] : points) {
        EXPECT_NEAR(SectionResponseDb(s, f, 48000), db, 0.02) << f << " Hz";
    }
}

TEST(GlintizerNode, FrontChannelsComeOutOneBlockLateAndTheLfeUntouched)
{
    GlintizerChain chain(Surround51);
    chain.node->SetEnable(1);
    constexpr ULONG periods = 12;
    const auto out = Pull(*chain.node, 128, periods);
    const auto in = chain.Reference(128, periods);
    // Position 3 bypasses both the curve and the block delay, so it must match bit for bit.
    EXPECT_EQ(out[3], in[3]);
    // The first block of the processed channels is silent (cleared overlap area).
    for (ULONG p : {0u, 1u, 2u}) {
        for (ULONG i = 0; i < 128; ++i) {
            ASSERT_EQ(out[p][i], 0.0f) << p;
        }
    }
    for (ULONG p : {0u, 1u, 2u, 4u, 5u}) {
        // Positions 0 to 2 pass through the block analysis and come out 128 frames late; 4 and 5
        // get the static curve with no delay.
        const bool delayed = p <= 2;
        std::vector<float> shifted(in[p].size(), 0.0f);
        const ULONG lag = delayed ? 128 : 0;
        // Moves the input back by the lag and leaves zeros in front, which also stand for the
        // silent first block.
        std::copy(in[p].begin(), in[p].end() - lag, shifted.begin() + lag);
        const std::vector<float> expected = StaticCurve(chain.node->StaticSections[p], shifted);
        for (size_t i = 0; i < expected.size(); ++i) {
            // The neutral low shelf cancels its double pole near z = 0.98 only within rounding, which
            // it amplifies: 1e-4 of the 1e-3 level (a frame's misalignment would be 1e-3).
            ASSERT_NEAR(out[p][i], expected[i], 1e-7) << "position " << p << " frame " << i;
        }
    }
}

TEST(GlintizerNode, MonoRunsOnlyTheStaticCurve)
{
    GlintizerChain chain({48000, SampleTypeFloat, 1, 0x4});
    chain.node->SetEnable(1);
    const auto out = Pull(*chain.node, 128, 4);
    const auto in = chain.Reference(128, 4);
    // Position 2 is delayed in the six-channel test, yet here there is no lag: mono skips the
    // block analysis. Without the shelves there is no rounding residue either, so equality is
    // exact.
    EXPECT_EQ(out[2], StaticCurve(chain.node->StaticSections[2], in[2]));
}

TEST(GlintizerNode, AmountIsCappedAndTheCapLowersIt)
{
    GlintizerChain chain(Surround51);
    chain.node->SetEnable(1);
    chain.node->SetAmount(100);
    // The default cap is 75, so a request for 100 is cut as soon as it is set.
    EXPECT_EQ(chain.node->Amount, 75u);
    Pull(*chain.node, 128, 1);
    // 75 % shapes to 0.7: sets 1 and 2 with t = 0.32 / 0.37.
    const float t = (0.7f - 0.38f) / 0.37f;
    for (ULONG j = 0; j < GlintizerParameterCount; ++j) {
        const float expected = (1.0f - t) * GlintizerParameterSets[1].Values[j] + t * GlintizerParameterSets[2].Values[j];
        EXPECT_NEAR(chain.node->Current.Values[j], expected, 1e-6) << j;
    }
    // The cap has to be raised before the amount is set again, or 100 would be cut to 75 once
    // more. At 100 the result is exactly set 3, with no blending.
    chain.node->SetCap(100);
    chain.node->SetAmount(100);
    Pull(*chain.node, 128, 1);
    for (ULONG j = 0; j < GlintizerParameterCount; ++j) {
        EXPECT_EQ(chain.node->Current.Values[j], GlintizerParameterSets[3].Values[j]) << j;
    }
    const float before = chain.node->StaticSections[0].b0;
    chain.node->SetCap(20);
    // Lowering the cap pulls down an amount already set, from 100 to 20, at once; the filter
    // coefficients follow with the next period.
    EXPECT_EQ(chain.node->Amount, 20u);
    Pull(*chain.node, 128, 1);
    EXPECT_NE(chain.node->StaticSections[0].b0, before);
}

TEST(GlintizerNode, ATransientLiftsTheLowShelfAndItsEnvelopeDecays)
{
    // Quiet bass, then one loud block of it, then quiet again.
    GlintizerChain chain({48000, SampleTypeFloat, 2, 0x3});
    chain.source.generate = [](ULONG, ULONG frame) {
        // Block 60 alone is loud, frames 7680 to 7807, at 80 times the level of the blocks around
        // it.
        const float level = (frame >= 60 * 128 && frame < 61 * 128) ? 0.8f : 0.01f;
        return level * static_cast<float>(std::sin(2.0 * M_PI * 100.0 * frame / 48000.0));
    };
    chain.node->SetEnable(1);
    Pull(*chain.node, 128, 60);
    // A steady tone, however long, must not open the envelope; only a rise in level counts as a
    // transient.
    EXPECT_EQ(chain.node->LowEnvelope, 0.0f);
    Pull(*chain.node, 128, 1);
    const float lifted = chain.node->LowEnvelope;
    EXPECT_GT(lifted, 0.0f);
    // A low shelf with b0 above 1 is boosting, so the envelope has reached the filter within the
    // same period.
    EXPECT_GT(chain.node->DynamicLowShelves[0].b0, 1.0f);
    // Afterwards the envelope falls by the release factor per block while nothing new comes.
    const float release = chain.node->Current.Values[12];
    float previous = lifted;
    for (int block = 0; block < 3; ++block) {
        Pull(*chain.node, 128, 1);
        const float now = chain.node->LowEnvelope;
        // The loud block can still influence the analysis after it has passed, so the release law
        // is checked just for blocks where the envelope fell. Each such block keeps 1 - release of
        // the previous value.
        if (now < previous) {
            EXPECT_NEAR(now, (1.0f - release) * previous, 1e-6f * previous);
        }
        previous = now;
    }
    Pull(*chain.node, 128, 2000);
    // After 256000 quiet frames, about 5.3 s, the envelope must be exactly zero and not merely
    // very small.
    EXPECT_EQ(chain.node->LowEnvelope, 0.0f);
}

TEST(GlintizerNode, DisabledIsBitExactAndSplitPeriodsAgree)
{
    GlintizerChain off(Surround51, 0.5f);
    // The node starts disabled, and then even the block delay is absent: output equals input bit
    // for bit.
    EXPECT_EQ(Pull(*off.node, 128, 8), off.Reference(128, 8));

    auto run = [](ULONG frames, ULONG periods) {
        GlintizerChain chain(Surround51, 0.5f);
        chain.node->SetEnable(1);
        chain.node->SetAmount(60);
        return Pull(*chain.node, frames, periods);
    };
    // Both runs render 7680 frames. A 256-frame period spans two analysis blocks, and the result
    // must not depend on that grouping.
    EXPECT_EQ(run(256, 30), run(128, 60));
}

TEST(GlintizerNode, RatesFormatsAndLowRateWorkBlocks)
{
    GlintizerChain chain(Surround51);
    EXPECT_EQ(chain.node->OnInputFormat({32000, SampleTypeFloat, 6, 0x3F}), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(chain.node->OnInputFormat({48000, 2, 6, 0x3F}), STATUS_NOT_SUPPORTED);
    ASSERT_EQ(chain.node->OnInputFormat({44100, SampleTypeFloat, 2, 0x3}), STATUS_SUCCESS);
    EXPECT_EQ(chain.node->RateIndex, 1);
    // 3 ms at 44100 Hz is 132.3 frames, kept as 132.
    EXPECT_EQ(chain.node->Work.Buffer.Frames, 132u);
    ASSERT_EQ(chain.node->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    // This format is otherwise acceptable; it is refused because the node is running.
    EXPECT_EQ(chain.node->OnInputFormat({48000, SampleTypeFloat, 2, 0x3}), STATUS_INVALID_DEVICE_STATE);

    SignalSource odd({32000, SampleTypeFloat, 2, 3});
    NTSTATUS status = STATUS_SUCCESS;
    std::unique_ptr<CGlintizerNode> refused(new CGlintizerNode(&status, &odd, Period3ms));
    EXPECT_EQ(status, STATUS_NOT_SUPPORTED);
    // The node was built on the local source, so it is released first.
    refused.reset();

    // At 22050 Hz the period holds 66 frames, but an analysis block writes 128.
    GlintizerChain low({22050, SampleTypeFloat, 2, 0x3}, 0.5f);
    ASSERT_EQ(low.status, STATUS_SUCCESS);
    // The work buffer must be sized by the larger of the period and the analysis block; 66 frames
    // would let a block write past its end.
    EXPECT_GE(low.node->Work.Buffer.Frames, 128u);
    low.node->SetEnable(1);
    const auto out = Pull(*low.node, 128, 4);
    for (float v : out[0]) {
        ASSERT_TRUE(std::isfinite(v));
    }
}

}  // namespace
