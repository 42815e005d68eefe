/*
 * Drives a CChorusProcessor with a mono click train and checks its sweep settings, the delays it
 * produces, its fades while running and how it ends. Setters called before the run state take
 * effect at once; afterwards they set targets that are reached over a fade, which is why the order
 * of SetState and the setters matters. ClickDelays turns the output into a list of delays and
 * FitTriangle recovers the sweep from them. A pause is held back until the tail has played.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "driver/effects/chorus_effect.h"
#include "driver/effects/testing/delay_sweep.h"
#include "effects_test_support.h"

namespace chorus_effect_test {

using delay_sweep::ClickDelays;
using delay_sweep::FitTriangle;
using effects_test::MonoAt;
using effects_test::ProcessorChain;
using delay_sweep::TriangleFit;

struct ChorusChain : ProcessorChain<CChorusProcessor> {
    explicit ChorusChain(ULONG rate = 48000, ULONG spacing = 240) : ProcessorChain(MonoAt(rate))
    {
        // The default spacing of 240 frames puts a click every 5 ms, or 200 delay readings a
        // second at 48 kHz.
        source.generate = [spacing](ULONG, ULONG frame) { return frame % spacing == 0 ? 1.0f : 0.0f; };
    }
    CChorusProcessor& chorus() { return *node; }
};

TEST(ChorusEffect, DefaultsAt48kHz)
{
    ChorusChain chain;
    CChorusProcessor& c = chain.chorus();
    EXPECT_EQ(c.OutputFormat, (SampleFormat{48000, SampleTypeFloat, 2, 3}));
    EXPECT_EQ(c.Centre, 768.0f);
    EXPECT_EQ(c.Tap, 768.0f);
    // The delay of 0.016 s is 768 frames at 48 kHz, and the depth of 0.1 sweeps a tenth of that to
    // either side.
    EXPECT_FLOAT_EQ(c.Sweep, 76.8f);
    // A cycle spans 2 units of phase, as the increment of rate x 2 / 48000 shows, so 0.5 is a
    // quarter cycle.
    EXPECT_EQ(c.PhaseOffset, 0.5f) << "the right side 90 degrees ahead";
    EXPECT_EQ(c.Feedback, 0.25f);
    for (ULONG k : {0u, 1u}) {
        EXPECT_EQ(c.Oscillators[k].Waveform, &WaveTriangle);
        EXPECT_EQ(c.Oscillators[k].Increment, 1.1f * (2.0f / 48000.0f));
    }
}

TEST(ChorusEffect, TheSweepStaysInsideTheLine)
{
    struct Case {
        float Delay, Depth;
        float Centre, Sweep;
    };
    // D = max(delay x rate, 25); sweep = min(D x depth, D - 25).
    for (const Case c : {Case{0.0f, 0.1f, 25.0f, 0.0f}, Case{0.016f, 1.0f, 768.0f, 743.0f},
                         Case{0.001f, 0.5f, 48.0f, 23.0f}}) {
        ChorusChain chain;
        chain.chorus().SetDepth(c.Depth);
        chain.chorus().SetDelay(c.Delay);
        EXPECT_EQ(chain.chorus().Centre, c.Centre) << c.Delay;
        EXPECT_FLOAT_EQ(chain.chorus().Sweep, c.Sweep) << c.Delay;
        // Even the longest delay plus one frame must lie inside the line; the largest case here
        // reaches 768 + 743 + 1 = 1512.
        EXPECT_LT(chain.chorus().Centre + chain.chorus().Sweep + 1.0f, float(CChorusProcessor::LineLength));
    }
}

// A click train: each click comes back late by the swept delay, a 1.1 Hz triangle of 768 +- 76.8 frames;
// the right side runs a quarter cycle ahead of the left.
TEST(ChorusEffect, TheDelayOfEachSideIsATriangleAroundTheSetDelay)
{
    ChorusChain chain;
    // Without feedback a click returns once per side, so no repeats confuse the delay search.
    chain.chorus().SetFeedback(0.0f);
    ASSERT_EQ(chain.chorus().SetState(KSSTATE_RUN), STATUS_SUCCESS);
    const auto out = chain.Run(128, 1125);  // 3 s
    TriangleFit sides[2];
    for (ULONG side : {0u, 1u}) {
        std::vector<double> at;
        // The search window, 680 to 860 frames, contains the whole sweep of 691.2 to 844.8 and is
        // narrower than the click spacing, so a returning click can belong to only one source
        // click.
        const std::vector<double> delays = ClickDelays(out[side], 240, 680, 860, at);
        ASSERT_GT(delays.size(), 500u);
        // Times go from frames to seconds so that the fitted frequency is in hertz.
        for (double& t : at) t /= 48000.0;
        sides[side] = FitTriangle(at, delays, 1.0, 1.2);
        EXPECT_NEAR(sides[side].Frequency, 1.1, 0.011) << side;
        EXPECT_NEAR(2.0 * sides[side].Amplitude, 153.6, 1.536) << side;
        EXPECT_NEAR(sides[side].Mid, 768.0, 1.5) << side;
    }
    double ahead = sides[1].Phase - sides[0].Phase;
    // Phases are in cycles; taking off the floor wraps the difference into 0 to 1, whatever whole
    // cycle each fit settled on.
    ahead -= std::floor(ahead);
    EXPECT_NEAR(ahead, 0.25, 0.01) << "a quarter cycle ahead";
}

TEST(ChorusEffect, ChangesWhileRunningCrossFadeOver20Milliseconds)
{
    ChorusChain chain;
    ASSERT_EQ(chain.chorus().SetState(KSSTATE_RUN), STATUS_SUCCESS);
    chain.Run(128, 2);
    CChorusProcessor& c = chain.chorus();
    c.SetDelay(0.008f);
    EXPECT_EQ(c.Centre, 768.0f) << "not at once";
    EXPECT_EQ(c.CentreTarget, 384.0f);
    EXPECT_EQ(c.TapTarget, 384.0f);
    EXPECT_TRUE(c.Flags[0] & CChorusProcessor::TapFade);
    // A second change during the fade waits for its end.
    c.SetDelay(0.004f);
    EXPECT_EQ(c.CentreTarget, 384.0f);
    EXPECT_TRUE(c.Flags[0] & CChorusProcessor::DelayChangeWaiting);
    chain.Run(128, 7);  // 896 frames: still fading
    EXPECT_EQ(c.Centre, 768.0f);
    // The first fade ends 64 frames before this period does, and the waiting change starts in the
    // same period. The 8 periods that follow therefore complete the second fade too.
    chain.Run(128, 1);  // the 960th frame ends the first fade and starts the waiting one
    EXPECT_EQ(c.Centre, 384.0f);
    EXPECT_EQ(c.Tap, 384.0f);
    EXPECT_EQ(c.CentreTarget, 192.0f);
    chain.Run(128, 8);
    EXPECT_EQ(c.Centre, 192.0f);
    EXPECT_FALSE(c.Flags[0] & (CChorusProcessor::ChannelFade | CChorusProcessor::TapFade));

    // The feedback glides by the fade step.
    c.SetFeedback(-0.25f);
    EXPECT_EQ(c.Feedback, 0.25f);
    chain.Run(128, 8);
    EXPECT_EQ(c.Feedback, -0.25f);
}

TEST(ChorusEffect, APauseIsPassedOnOnceTheTailHasPlayed)
{
    struct Case {
        const char* What;
        float Feedback;
        ULONG HeldFrames;
    };
    // A round trip of 768 frames multiplies the signal by the feedback. At 0.25, falling 5 nepers
    // takes 5 / ln 4 = 3.607 trips, or 2769 whole frames. At 1 or -1 that formula has no finite
    // answer, so the hold is capped at 10 s.
    const Case cases[] = {
        {"0.25: the loop falls 5 nepers", 0.25f, 2769},
        {"no feedback: the line drains", 0.0f, CChorusProcessor::LineLength},
        {"1 never decays: 10 s", 1.0f, 480000},
        {"-1 never decays either: 10 s", -1.0f, 480000},
    };
    for (const Case& c : cases) {
        ChorusChain chain;
        chain.chorus().SetFeedback(c.Feedback);
        ASSERT_EQ(chain.chorus().SetState(KSSTATE_RUN), STATUS_SUCCESS);
        chain.Run(128, 10);
        ASSERT_EQ(chain.chorus().SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
        // SetState succeeds but the state stays at run: the pause is only pending until the tail
        // ends.
        EXPECT_EQ(chain.chorus().State.load(), KSSTATE_RUN) << c.What;
        ULONG held = 0;
        double energy = 0.0;
        // The 600000-frame limit ends the loop if the pause is never passed on.
        while (chain.chorus().State.load() == KSSTATE_RUN && held < 600000) {
            const auto out = chain.Run(128, 1);
            ASSERT_FALSE(out.empty());
            for (float v : out[0]) energy += double(v) * v;
            held += 128;
        }
        EXPECT_EQ(chain.sink->states.back(), KSSTATE_PAUSE) << c.What;
        EXPECT_GE(held, c.HeldFrames) << c.What;
        // The state changes only at a period's end, so the hold may exceed the exact length by
        // less than one period. For 2769 frames it is 22 periods, or 2816.
        EXPECT_LT(held, c.HeldFrames + 128) << c.What;
        EXPECT_TRUE(std::isfinite(energy)) << c.What;
        EXPECT_EQ(chain.source.frame, 10u * 128) << "nothing is pulled while the tail plays";
    }
}

TEST(ChorusEffect, ARateChangeKeepsTheSweepInHertz)
{
    ChorusChain chain;
    chain.chorus().SetRate(2.0f);
    ASSERT_EQ(chain.chorus().OnInputFormat(MonoAt(22050)), STATUS_SUCCESS);
    EXPECT_EQ(chain.chorus().OutputFormat, (SampleFormat{22050, SampleTypeFloat, 2, 3}));
    EXPECT_EQ(chain.chorus().Oscillators[1].Increment, 2.0f * (2.0f / 22050.0f));
    // The exact product is 352.8 frames, and the delay is rounded to a whole frame.
    EXPECT_EQ(chain.chorus().Centre, 353.0f) << "0.016 s at 22050 Hz";
    // The refusal still leaves its mark: the processor has taken the clamped 48 kHz as its input
    // format and retuned the oscillators to it, as the next two checks show.
    ASSERT_EQ(chain.chorus().OnInputFormat(MonoAt(96000)), STATUS_NOT_SUPPORTED) << "clamped to 48 kHz";
    EXPECT_EQ(chain.chorus().InputFormat.SampleRate, 48000u);
    EXPECT_EQ(chain.chorus().Oscillators[0].Increment, 2.0f * (2.0f / 48000.0f));
}

}  // namespace chorus_effect_test
