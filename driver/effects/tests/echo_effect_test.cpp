/*
 * Runs the echo processor between a generated mono source and a recording sink, and compares its
 * left and right outputs with values worked out from the delays, feedback, spread and damping. A
 * chain carries its state from one call to the next: the source's frame count, the delay line and
 * the collected output all go on, so an index into the output counts from the first period pulled.
 * The pause tests depend on this, because a held pause moves on only while periods are pulled.
 * Injected pool failures belong to the whole process rather than to a chain, so the tests that arm
 * them disarm them before they end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "driver/effects/echo_effect.h"
#include "driver/engine/portable_kernels.h"
#include "effects_test_support.h"
#include "platform/wdm/pool.h"

namespace {

using effects_test::MonoAt;
using effects_test::ProcessorChain;

// An impulse into the echo; every period's output is kept.
struct EchoChain : ProcessorChain<CEchoProcessor> {
    explicit EchoChain(ULONG rate = 48000) : ProcessorChain(MonoAt(rate))
    {
        source.generate = [](ULONG, ULONG frame) { return frame == 0 ? 1.0f : 0.0f; };
    }
    CEchoProcessor& echo() { return *node; }
    // False when a period fails.
    bool Run(ULONG periods)
    {
        // The base name is needed because this Run hides the inherited one; an unqualified call
        // would look for a two-argument Run here and not compile.
        const auto periodOut = ProcessorChain::Run(128, periods);
        if (periodOut.empty()) return false;
        // Appending rather than replacing keeps indices absolute: after Run(100) and Run(80), the
        // second call's first frame is at index 12800.
        for (ULONG p = 0; p < RenderBufferChannels; ++p) out[p].insert(out[p].end(), periodOut[p].begin(), periodOut[p].end());
        return true;
    }
    std::vector<std::vector<float>> out = std::vector<std::vector<float>>(RenderBufferChannels);
};

TEST(EchoEffect, TapsSitAtTheDelaysAndEachEchoIsTheFeedbackTimesTheLast)
{
    EchoChain chain;
    chain.echo().SetDamping(0.0f);
    chain.echo().SetFeedback(0.5f);
    chain.echo().SetSpread(-1.0f);
    ASSERT_EQ(chain.echo().SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(chain.echo().ShortTap, 4800u);
    EXPECT_EQ(chain.echo().LongTap, 9600u);
    // 320 periods are 40960 frames, enough for four echoes on each side; the last one on the left
    // falls at 38400.
    ASSERT_TRUE(chain.Run(320));
    const std::vector<float>& left = chain.out[0];
    const std::vector<float>& right = chain.out[1];
    for (size_t n = 0; n < left.size(); ++n) {
        // Spread -1: the right output carries the short tap, the left the long tap; only the long one
        // feeds back.
        float expectedRight = 0.0f, expectedLeft = 0.0f;
        // At n = 14400 the exponent is (14400 - 4800) / 9600 = 1, so 0.5 is expected. Powers of
        // two are exact in a float, which is why the comparison can be exact too.
        if (n >= 4800 && (n - 4800) % 9600 == 0) expectedRight = std::ldexp(1.0f, -static_cast<int>((n - 4800) / 9600));
        // The long tap is itself the loop, so its first echo at 9600 is still at full level and
        // the one at 19200 is the first to be halved.
        if (n >= 9600 && n % 9600 == 0) expectedLeft = std::ldexp(1.0f, -static_cast<int>(n / 9600 - 1));
        ASSERT_EQ(right[n], expectedRight) << n;
        ASSERT_EQ(left[n], expectedLeft) << n;
    }
}

TEST(EchoEffect, DampedEchoesStartOnTheirFrameAndKeepTheirArea)
{
    EchoChain chain;
    chain.echo().SetFeedback(0.5f);
    ASSERT_EQ(chain.echo().SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_FLOAT_EQ(chain.echo().DampingCoefficient, std::sqrt(0.5f));
    ASSERT_TRUE(chain.Run(340));  // the fourth echo ends at 43200
    const std::vector<float>& right = chain.out[1];
    for (int k = 0; k < 4; ++k) {
        const size_t start = 4800 + 9600 * static_cast<size_t>(k);
        // What is left of the echo before has died away by then.
        EXPECT_LT(std::fabs(right[start - 1]), 1e-9f) << k;
        EXPECT_GT(right[start], 1e-4f) << k;
        double area = 0;
        // Damping spreads each echo over many frames, so no single sample shows its level. The sum
        // does, as a low-pass with unity gain at DC leaves it unchanged: echo k = 2 must add up to
        // 0.25, within 0.0025.
        for (size_t n = start; n < start + 9600; ++n) area += right[n];
        EXPECT_NEAR(area, std::pow(0.5, k), 0.01 * std::pow(0.5, k)) << k;
    }
}

TEST(EchoEffect, SpreadPansTheTapsBetweenTheSides)
{
    struct Case {
        float Spread;
        float LeftAtShort;
        float RightAtShort;
    };
    for (const Case c : {Case{0.0f, 0.5f, 0.5f}, Case{1.0f, 1.0f, 0.0f}, Case{-1.0f, 0.0f, 1.0f}}) {
        EchoChain chain;
        chain.echo().SetDamping(0.0f);
        chain.echo().SetFeedback(0.0f);
        chain.echo().SetSpread(c.Spread);
        // The spread glides by 0.001 a frame: let it arrive before the impulse.
        chain.echo().SpreadMix = chain.echo().SpreadMixTarget;
        ASSERT_EQ(chain.echo().SetState(KSSTATE_RUN), STATUS_SUCCESS);
        ASSERT_TRUE(chain.Run(80));
        EXPECT_EQ(chain.out[0][4800], c.LeftAtShort) << c.Spread;
        EXPECT_EQ(chain.out[1][4800], c.RightAtShort) << c.Spread;
        // The long tap is panned the opposite way, so only the sum of both sides is the same for
        // each spread. With feedback 0, nothing else arrives at this frame.
        EXPECT_EQ(chain.out[0][9600] + chain.out[1][9600], 1.0f) << c.Spread;
    }
}

TEST(EchoEffect, ADelayChangeCrossFadesToTheNewTapOverAFifthOfASecond)
{
    EchoChain chain;
    // The old and new taps are 4800 frames apart, which is 4.8 radians of this sine, so a wrong
    // mix of the two shows up clearly.
    chain.source.generate = [](ULONG, ULONG frame) { return std::sin(0.001f * static_cast<float>(frame)); };
    chain.echo().SetDamping(0.0f);
    chain.echo().SetFeedback(0.0f);
    ASSERT_EQ(chain.echo().SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_TRUE(chain.Run(100));
    const size_t changed = chain.out[1].size();
    // Once running, a new delay moves only the target; the tap in use changes when the fade has
    // finished.
    chain.echo().SetDelay(0.2f);
    EXPECT_EQ(chain.echo().ShortTap, 4800u);
    EXPECT_EQ(chain.echo().ShortTapTarget, 9600u);
    ASSERT_TRUE(chain.Run(80));
    EXPECT_EQ(chain.echo().ShortTap, 9600u) << "the fade takes 9600 frames at 48 kHz";
    EXPECT_EQ(chain.echo().LongTapTarget, 14400u);
    const std::vector<float>& right = chain.out[1];
    auto x = [](size_t n) { return std::sin(0.001f * static_cast<float>(n)); };
    for (size_t j : {size_t{0}, size_t{2400}, size_t{4800}, size_t{9000}, size_t{9700}}) {
        const size_t n = changed + j;
        // f is the weight of the old tap. At j = 2400 it is 0.75, so a quarter of the new tap is
        // already heard; at j = 9700 the bound at 0 takes over and only the new tap is left.
        const double f = std::max(0.0, 1.0 - static_cast<double>(j) / 9600.0);
        EXPECT_NEAR(right[n], (1.0 - f) * x(n - 9600) + f * x(n - 4800), 2e-3) << j;
    }
}

// How long a pause is held while the tail plays, for the tails the loop gives.
TEST(EchoEffect, APauseIsPassedOnOnceTheTailHasPlayed)
{
    struct Case {
        const char* What;
        float Delay, LRDelay, Damping, Feedback;
        ULONG HeldFrames;  // frames rendered with the input cut before the pause goes on
    };
    // At 48 kHz the short tap of 0.1 s is 4800 frames. That gives 0.5 x 4800 x 6 = 14400 and 4 x
    // 4800 = 19200; 0.05 s of long tap is 2400 frames plus one, and 10 s is 480000.
    const Case cases[] = {
        {"no feedback: (1 - damping) x short tap x 6", 0.1f, 0.1f, 0.5f, 0.0f, 14400},
        {"feedback 1 undamped: four short taps", 0.1f, 0.1f, 0.0f, 1.0f, 19200},
        {"no delay nor feedback: the long tap drains", 0.0f, 0.05f, 0.5f, 0.0f, 2401},
        {"feedback 1 heavily damped never decays: 10 s", 0.1f, 0.1f, 0.9f, 1.0f, 480000},
    };
    for (const Case& c : cases) {
        EchoChain chain;
        chain.echo().SetDelay(c.Delay);
        chain.echo().SetLRDelay(c.LRDelay);
        chain.echo().SetDamping(c.Damping);
        chain.echo().SetFeedback(c.Feedback);
        ASSERT_EQ(chain.echo().SetState(KSSTATE_RUN), STATUS_SUCCESS);
        ASSERT_TRUE(chain.Run(10));
        // The call succeeds although the step is only pending: the node and the sink both stay in
        // KSSTATE_RUN until enough periods have been rendered.
        ASSERT_EQ(chain.echo().SetState(KSSTATE_PAUSE), STATUS_SUCCESS) << c.What;
        EXPECT_EQ(chain.echo().State.load(), KSSTATE_RUN) << c.What;
        EXPECT_EQ(chain.sink->states.back(), KSSTATE_RUN) << c.What;
        ULONG held = 0;
        // The limit lies above the longest expected hold of 480000, so a pause that is not passed
        // on fails the checks below instead of looping forever.
        while (chain.echo().State.load() == KSSTATE_RUN && held < 600000) {
            ASSERT_TRUE(chain.Run(1));
            held += 128;
        }
        EXPECT_EQ(chain.sink->states.back(), KSSTATE_PAUSE) << c.What;
        // The state can change only at a period's end, so the hold is rounded up to whole periods:
        // 2401 frames become 19 periods, or 2432.
        EXPECT_GE(held, c.HeldFrames) << c.What;
        EXPECT_LT(held, c.HeldFrames + 128) << c.What;
        EXPECT_EQ(chain.source.frame, 10u * 128) << "no input is pulled while the tail plays";
    }
}

TEST(EchoEffect, AStopFromRunGoesOnAtOnce)
{
    EchoChain chain;
    ASSERT_EQ(chain.echo().SetState(KSSTATE_RUN), STATUS_SUCCESS);
    // Unlike the pause, a stop waits for no tail: no period is pulled between this call and the
    // checks.
    ASSERT_EQ(chain.echo().SetState(KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(chain.echo().State.load(), KSSTATE_STOP);
    EXPECT_EQ(chain.sink->states,
              (std::vector<KSSTATE>{KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN, KSSTATE_STOP}));
}

TEST(EchoEffect, WithoutALineTheEchoIsSilentAndKeepsItsLength)
{
    EchoChain chain;
    const ULONG length = chain.echo().Line.Length;
    EXPECT_EQ(length, 29329u) << "0.611 s at 48 kHz and one frame";
    ASSERT_EQ(chain.echo().SetState(KSSTATE_RUN), STATUS_SUCCESS);
    // Armed only after the chain is built and running, so the failure hits the reallocation for
    // the new rate and not the first line.
    kernel_host::FailNextPoolAllocations(1);
    chain.echo().OnInputFormat(MonoAt(44100));
    kernel_host::FailNextPoolAllocations(0);
    EXPECT_EQ(chain.echo().Line.Buffer, nullptr);
    EXPECT_EQ(chain.echo().Line.Length, length);
    EXPECT_EQ(chain.echo().Rate, 44100u);
    // The input is rendered into the same blocks: what the echo does not overwrite would show it.
    chain.source.generate = [](ULONG, ULONG) { return 1.0f; };
    ASSERT_TRUE(chain.Run(2));
    for (ULONG p : {0u, 1u}) {
        for (float v : chain.out[p]) ASSERT_EQ(v, 0.0f);
    }
    // The next rate change allocates again, sized for its rate.
    chain.echo().OnInputFormat(MonoAt(22050));
    ASSERT_NE(chain.echo().Line.Buffer, nullptr);
    // 0.611 x 22050 is 13472.55; with one frame added and the fraction dropped, 13473.
    EXPECT_EQ(chain.echo().Line.Length, 13473u);
    EXPECT_EQ(chain.echo().ShortTap, 2205u);
    EXPECT_EQ(chain.echo().LongTap, 4410u);
}

TEST(EchoEffect, NoPeriodAllocates)
{
    EchoChain chain;
    chain.source.generate = [](ULONG, ULONG frame) { return std::sin(0.01f * static_cast<float>(frame)); };
    ASSERT_EQ(chain.echo().SetState(KSSTATE_RUN), STATUS_SUCCESS);
    // The armed failure serves as a detector: any pool allocation from here on would use it up, so
    // finding it still pending at the end proves that none was made.
    kernel_host::FailNextPoolAllocations(1);
    chain.echo().SetDelay(0.15f);
    chain.echo().SetDamping(0.2f);
    // 25600 frames, well past the 9600 of the delay's cross-fade, so the whole fade runs with the
    // failure armed.
    ASSERT_TRUE(chain.Run(200));
    ASSERT_EQ(chain.echo().SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    ASSERT_TRUE(chain.Run(200));
    EXPECT_EQ(kernel_host::PendingPoolFailures(), 1u);
    kernel_host::FailNextPoolAllocations(0);
}

#if SPX_SIMD_KERNELS
TEST(EchoEffect, TheSimdAndPortableChoicesSoundTheSameWhileTheDampingGlides)
{
    auto run = [](KernelTable table) {
        // Seeded anew in each call and captured by value, so both kernel tables are fed exactly
        // the same noise.
        std::mt19937 random{11};
        std::uniform_real_distribution<float> draw{-1.0f, 1.0f};
        // 0.5 to 0.95 takes 4500 frames of glide.
        return effects_test::RunBuiltWith<CEchoProcessor>(
            table, effects_test::MonoAt(48000), [=](ULONG, ULONG) mutable { return draw(random); }, 100, 80,
            [](CEchoProcessor& echo) { echo.SetDamping(0.95f); });
    };
    // 80 periods of 100 frames are 8000, so the glide ends inside the run and the settled damping
    // is compared as well.
    effects_test::ExpectDifferenceBelow(run(&SimdKernels2), run(&PortableKernels), 120.0);
}
#endif

}  // namespace
