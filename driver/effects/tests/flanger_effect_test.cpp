/*
 * Feeds the flanger single-frame clicks and works out its delays from where the echoes land in the
 * output. A FlangerChain holds the source, the processor and the sink; a test applies settings,
 * moves the processor to KSSTATE_RUN, then renders 128-frame periods with Run. A delay set before
 * running is in force at once, while one set during a run needs rendered frames to complete, so
 * the tests read the processor's fields both before and after rendering.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "driver/effects/flanger_effect.h"
#include "driver/effects/testing/delay_sweep.h"
#include "effects_test_support.h"

namespace flanger_effect_test {

using delay_sweep::ClickDelays;
using delay_sweep::FitTriangle;
using effects_test::MonoAt;
using effects_test::ProcessorChain;
using delay_sweep::TriangleFit;

struct FlangerChain : ProcessorChain<CFlangerProcessor> {
    explicit FlangerChain(SampleFormat format = MonoAt(48000), ULONG spacing = 400) : ProcessorChain(format)
    {
        // Frames 0, 400, 800 and so on carry a click. The spacing must exceed the longest delay
        // under test, 376 frames, or an echo could be taken for that of the next click.
        source.generate = [spacing](ULONG, ULONG frame) { return frame % spacing == 0 ? 1.0f : 0.0f; };
    }
    CFlangerProcessor& flanger() { return *node; }
};

TEST(FlangerEffect, TheDelaySetsTheCentreAndTheDepthTheSweep)
{
    struct Case {
        // Seconds here, but frames at 48 kHz for Centre and Depth: 0.0002 s is 9.6 frames, which
        // the floor lifts to 10, leaving 10 - 8 = 2 for the sweep.
        float Delay;
        float Centre, Depth;
    };
    // base = max(delay x rate, 10); depth = min(depth x base, base - 8).
    for (const Case c : {Case{0.004f, 192.0f, 184.0f}, Case{0.0002f, 10.0f, 2.0f}, Case{0.002f, 96.0f, 88.0f}}) {
        FlangerChain chain;
        chain.flanger().SetDepth(1.0f);
        chain.flanger().SetDelay(c.Delay);
        EXPECT_EQ(chain.flanger().ModDelay.Current, c.Centre) << c.Delay;
        EXPECT_EQ(chain.flanger().FbDelay.Current, c.Centre) << c.Delay;
        EXPECT_FLOAT_EQ(chain.flanger().ModDepth.Current, c.Depth) << c.Delay;
    }
    FlangerChain chain;
    // One waveform cycle spans 2 phase units, hence 2 / rate per frame for each hertz. No setter
    // has run, so these are the defaults: 0.27 Hz, a triangle and a feedback of -0.5.
    EXPECT_EQ(chain.flanger().Oscillators[0].Increment, 0.27f * (2.0f / 48000.0f));
    EXPECT_EQ(chain.flanger().Oscillators[0].Waveform, &WaveTriangle);
    EXPECT_EQ(chain.flanger().FbGain[0].Current, -0.5f);
}

// Delay 0.004 s, depth 1, 1 Hz: each click comes back between 8 and 376 frames late on a 1 Hz triangle.
TEST(FlangerEffect, TheOutputTapSweepsATriangleAroundTheDelay)
{
    FlangerChain chain;
    CFlangerProcessor& f = chain.flanger();
    // Without feedback a click does not recirculate, so its echo is not followed by repeats that
    // would confuse the delay measurement.
    f.SetFeedback(0.0f);
    f.SetDelay(0.004f);
    f.SetRate(1.0f);
    ASSERT_EQ(f.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    const auto out = chain.Run(128, 1125);  // 3 s
    std::vector<double> at;
    const std::vector<double> delays = ClickDelays(out[0], 400, 2, 390, at);
    // 1125 x 128 = 144000 frames hold 360 clicks, so most of them must yield a delay before the
    // fit means anything.
    ASSERT_GT(delays.size(), 300u);
    // Frame positions become seconds so that the fitted frequency comes out in hertz.
    for (double& t : at) t /= 48000.0;
    const TriangleFit fit = FitTriangle(at, delays, 0.9, 1.1);
    EXPECT_NEAR(fit.Frequency, 1.0, 0.01);
    // Twice the amplitude is the full swing, 376 - 8 = 368 frames, allowed to be off by 1 %.
    EXPECT_NEAR(2.0 * fit.Amplitude, 368.0, 3.68);
    EXPECT_NEAR(fit.Mid, 192.0, 1.5);
}

TEST(FlangerEffect, TheRightSideReadsAQuarterCycleAhead)
{
    FlangerChain chain({48000, SampleTypeFloat, 2, 0});
    CFlangerProcessor& f = chain.flanger();
    ASSERT_EQ(f.OutputFormat.Channels, 2u);
    f.SetFeedback(0.0f);
    f.SetDelay(0.004f);
    f.SetRate(1.0f);
    f.SetPhase(90.0f);
    // 90 degrees is a quarter of the 2-unit cycle, so 0.5.
    EXPECT_EQ(f.ModPhase.Current, 0.5f);
    ASSERT_EQ(f.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    const auto out = chain.Run(128, 750);
    TriangleFit sides[2];
    for (ULONG side : {0u, 1u}) {
        std::vector<double> at;
        const std::vector<double> delays = ClickDelays(out[side], 400, 2, 390, at);
        for (double& t : at) t /= 48000.0;
        sides[side] = FitTriangle(at, delays, 0.9, 1.1);
    }
    double ahead = sides[1].Phase - sides[0].Phase;
    // Wraps the difference into 0 to 1 cycle: -0.75 minus its floor of -1 gives 0.25.
    ahead -= std::floor(ahead);
    EXPECT_NEAR(ahead, 0.25, 0.01);
}

TEST(FlangerEffect, ADelayChangeWhileRunningCrossFadesBothTapsOver20Milliseconds)
{
    FlangerChain chain;
    CFlangerProcessor& f = chain.flanger();
    f.SetDelay(0.004f);
    ASSERT_EQ(f.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    chain.Run(128, 1);
    f.SetDelay(0.002f);
    // While running, Current keeps the old delay and Pending holds the target until the cross-fade
    // has finished.
    EXPECT_EQ(f.ModDelay.Current, 192.0f);
    EXPECT_EQ(f.ModDelay.Pending, 96.0f);
    EXPECT_EQ(f.FbDelay.Pending, 96.0f);
    EXPECT_EQ(f.Flags[0] & (CFlangerProcessor::OutputFade | CFlangerProcessor::FeedbackFade),
              CFlangerProcessor::OutputFade | CFlangerProcessor::FeedbackFade);
    f.SetDelay(0.001f);  // waits for the fade
    EXPECT_EQ(f.ModDelay.Pending, 96.0f);
    // Seven periods are 896 frames, short of the 960 that 20 ms take at 48 kHz; the eighth reaches
    // 1024 and completes the fade.
    chain.Run(128, 7);
    EXPECT_EQ(f.ModDelay.Current, 192.0f);
    chain.Run(128, 1);  // 960 frames
    EXPECT_EQ(f.ModDelay.Current, 96.0f);
    EXPECT_EQ(f.FbDelay.Current, 96.0f);
    EXPECT_EQ(f.ModDelay.Pending, 48.0f) << "the waiting change starts when the fade ends";
    chain.Run(128, 8);
    EXPECT_EQ(f.ModDelay.Current, 48.0f);

    // The feedback glides.
    f.SetFeedback(0.5f);
    // A new gain is not applied in one jump: it still reads -0.5 right after the call and must sit
    // exactly on the target within 1024 frames.
    EXPECT_EQ(f.FbGain[0].Current, -0.5f);
    chain.Run(128, 8);
    EXPECT_EQ(f.FbGain[0].Current, 0.5f);
}

TEST(FlangerEffect, APauseIsPassedOnOnceTheTailHasPlayedAndAStopAtOnce)
{
    struct Case {
        const char* What;
        float Feedback;
        ULONG HeldFrames;
    };
    const Case cases[] = {
        {"-0.5: the loop falls 5 nepers", -0.5f, 1384},  // -5 x 192 / ln 0.5
        {"no feedback: the line drains", 0.0f, CFlangerProcessor::LineLength},
        {"1 never decays: 10 s", 1.0f, 480000},
        {"-1 never decays either: 10 s", -1.0f, 480000},
    };
    for (const Case& c : cases) {
        FlangerChain chain;
        chain.flanger().SetDelay(0.004f);
        chain.flanger().SetFeedback(c.Feedback);
        ASSERT_EQ(chain.flanger().SetState(KSSTATE_RUN), STATUS_SUCCESS);
        chain.Run(128, 4);
        ASSERT_EQ(chain.flanger().SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
        ULONG held = 0;
        // SetState has already reported success, yet State stays at KSSTATE_RUN until the tail
        // ends. The 600000 limit stops the loop if the pause never comes.
        while (chain.flanger().State.load() == KSSTATE_RUN && held < 600000) {
            ASSERT_FALSE(chain.Run(128, 1).empty());
            held += 128;
        }
        EXPECT_EQ(chain.sink->states.back(), KSSTATE_PAUSE) << c.What;
        EXPECT_GE(held, c.HeldFrames) << c.What;
        // The pause must arrive in the period where the tail runs out, so the excess stays below
        // one period.
        EXPECT_LT(held, c.HeldFrames + 128) << c.What;
    }
    FlangerChain chain;
    ASSERT_EQ(chain.flanger().SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(chain.flanger().SetState(KSSTATE_STOP), STATUS_SUCCESS);
    // Going up, the sink sees each intermediate state; the stop reaches it directly, with no
    // period rendered in between.
    EXPECT_EQ(chain.sink->states, (std::vector<KSSTATE>{KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN, KSSTATE_STOP}));
}

TEST(FlangerEffect, ARateChangeKeepsTheSweepInHertzAndAbove48kHzIsClamped)
{
    FlangerChain chain;
    chain.flanger().SetRate(3.0f);
    ASSERT_EQ(chain.flanger().OnInputFormat(MonoAt(44100)), STATUS_SUCCESS);
    EXPECT_EQ(chain.flanger().Oscillators[0].Increment, 3.0f * (2.0f / 44100.0f));
    EXPECT_EQ(chain.flanger().FadeStep, 1.0f / (0.02f * 44100.0f));
    // The exact value is 88.2 frames; the delay is kept in whole frames.
    EXPECT_EQ(chain.flanger().ModDelay.Current, 88.0f) << "0.002 s at 44100 Hz";
    EXPECT_EQ(chain.flanger().OnInputFormat(MonoAt(96000)), STATUS_NOT_SUPPORTED);
    // The refused format still leaves a mark: the input rate becomes 48000, not the 44100 accepted
    // before.
    EXPECT_EQ(chain.flanger().InputFormat.SampleRate, 48000u);
}

}  // namespace flanger_effect_test
