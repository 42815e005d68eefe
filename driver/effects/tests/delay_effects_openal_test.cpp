// The echo, chorus and flanger beside OpenAL Soft's effects of the same types and parameters: the echo's taps
// and levels sample for sample; the chorus's swept delay (its span, centre and rate); the flanger's rate only,
// as the library maps the flanger's depth otherwise.
#include <gtest/gtest.h>

#include <AL/efx.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "driver/effects/chorus_effect.h"
#include "driver/effects/echo_effect.h"
#include "driver/effects/flanger_effect.h"
#include "driver/effects/testing/delay_sweep.h"
#include "effects_test_support.h"
#include "openal_reference.h"

namespace delay_effects_openal_test {

using delay_sweep::TriangleFit;
using openal_reference::Float;
using openal_reference::Int;

// Every output position of the processor for `signal` (mono, 48 kHz, from the run state on).
template <typename Processor, typename SetUp>
std::vector<std::vector<float>> Ours(const std::vector<float>& signal, SetUp setUp)
{
    // The chain lives only for this call, while `signal` is captured by reference and belongs to
    // the caller.
    effects_test::ProcessorChain<Processor> chain(effects_test::MonoAt(48000));
    chain.source.generate = [&](ULONG, ULONG n) { return n < signal.size() ? signal[n] : 0.0f; };
    // Parameters are set before the run state so that they hold from the first sample instead of
    // fading in.
    setUp(*chain.node);
    // EXPECT is used because the ASSERT macros need a function that returns void.
    EXPECT_EQ(chain.node->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    // Only whole periods are run, so a length that is no multiple of 128 would lose its last
    // frames. The signals here, 48000 and 144000 frames, make exactly 375 and 1125 periods.
    return chain.Run(128, static_cast<ULONG>(signal.size() / 128));
}

std::vector<float> Clicks(size_t frames, size_t spacing)
{
    std::vector<float> x(frames, 0.0f);
    // The first click is at frame 0, so click k sits at k x spacing, which lets a delay be read
    // from a click's place in the output.
    for (size_t n = 0; n < frames; n += spacing) x[n] = 1.0f;
    return x;
}

// Measures the click delays between `lo` and `hi` frames and fits a triangle with a frequency
// between fLo and fHi hertz. The window must be narrower than `spacing`, or a late click could be
// taken for an early return of the next one.
TriangleFit Sweep(const std::vector<float>& out, size_t spacing, size_t lo, size_t hi, double fLo, double fHi)
{
    std::vector<double> at;
    const std::vector<double> delays = delay_sweep::ClickDelays(out, spacing, lo, hi, at);
    // Three seconds hold 600 clicks at a spacing of 240 and 360 at 400, so more than 300 readings
    // means that most were found in either case.
    EXPECT_GT(delays.size(), 300u);
    for (double& t : at) t /= 48000.0;
    return delay_sweep::FitTriangle(at, delays, fLo, fHi);
}

TEST(DelayEffectsOpenAl, TheEchosTapsAndLevelsAreTheLibrarysAtNoDamping)
{
    std::vector<float> impulse(48000, 0.0f);
    impulse[0] = 1.0f;
    // The delays are left at this processor's defaults, while the library is given 0.1 s for both
    // explicitly. The comparison therefore also pins those defaults.
    const auto ours = Ours<CEchoProcessor>(impulse, [](CEchoProcessor& e) {
        e.SetDamping(0.0f);
        e.SetFeedback(0.5f);
        e.SetSpread(-1.0f);
    });
    // The library renders as many frames as the impulse holds, so both outputs can be compared
    // index by index.
    const auto theirs = openal_reference::RenderEffect(
        AL_EFFECT_ECHO,
        {Float(AL_ECHO_DELAY, 0.1f), Float(AL_ECHO_LRDELAY, 0.1f), Float(AL_ECHO_DAMPING, 0.0f),
         Float(AL_ECHO_FEEDBACK, 0.5f), Float(AL_ECHO_SPREAD, -1.0f)},
        impulse, 48000, impulse.size());
    ASSERT_TRUE(theirs.Rendered) << theirs.Error;
    size_t taps = 0;
    for (size_t n = 0; n < impulse.size(); ++n) {
        ASSERT_NEAR(ours[0][n], theirs.Left[n], 1e-6) << n;
        ASSERT_NEAR(ours[1][n], theirs.Right[n], 1e-6) << n;
        // Adds one for a frame where either side is nonzero. The count proves that there were
        // echoes to compare, since two silent outputs would also agree.
        taps += ours[0][n] != 0.0f || ours[1][n] != 0.0f;
    }
    // At 48 kHz 0.1 s is 4800 frames; the tenth tap would fall on frame 48000, just past the end.
    EXPECT_EQ(taps, 9u) << "4800, 9600, ... 43200";
}

TEST(DelayEffectsOpenAl, TheChorusSweepsTheSameDelaysAtTheSameRate)
{
    const auto clicks = Clicks(3 * 48000, 240);
    // Only the feedback is changed, to get single returns. Waveform, phase, rate, depth and delay
    // are this processor's defaults, set against the same values spelled out for the library.
    const auto ours = Ours<CChorusProcessor>(clicks, [](CChorusProcessor& c) { c.SetFeedback(0.0f); });
    const auto theirs = openal_reference::RenderEffect(
        AL_EFFECT_CHORUS,
        {Int(AL_CHORUS_WAVEFORM, AL_CHORUS_WAVEFORM_TRIANGLE), Int(AL_CHORUS_PHASE, 90), Float(AL_CHORUS_RATE, 1.1f),
         Float(AL_CHORUS_DEPTH, 0.1f), Float(AL_CHORUS_FEEDBACK, 0.0f), Float(AL_CHORUS_DELAY, 0.016f)},
        clicks, 48000, clicks.size());
    ASSERT_TRUE(theirs.Rendered) << theirs.Error;
    // The window of 680 to 860 frames surrounds the expected span, 768 - 76.8 to 768 + 76.8, and
    // is narrower than the spacing of 240.
    const TriangleFit ourSides[2] = {Sweep(ours[0], 240, 680, 860, 1.0, 1.2), Sweep(ours[1], 240, 680, 860, 1.0, 1.2)};
    const TriangleFit theirSides[2] = {Sweep(theirs.Left, 240, 680, 860, 1.0, 1.2),
                                       Sweep(theirs.Right, 240, 680, 860, 1.0, 1.2)};
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        const TriangleFit& a = ourSides[side];
        const TriangleFit& b = theirSides[side];
        // Both 691.2 to 844.8 frames late (this line reads one frame nearer than the library's).
        EXPECT_NEAR(b.Mid - b.Amplitude, 691.2, 1.0);
        EXPECT_NEAR(b.Mid + b.Amplitude, 844.8, 1.0);
        // The half-width must agree within 1 percent, about 0.77 frames. It is independent of the
        // one-frame offset in reading, which moves only the middle and is covered by the 1.5
        // frames allowed there.
        EXPECT_NEAR(a.Amplitude, b.Amplitude, 0.01 * b.Amplitude);
        EXPECT_NEAR(a.Mid, b.Mid, 1.5);
        EXPECT_NEAR(a.Frequency, b.Frequency, 0.011);
        EXPECT_NEAR(b.Frequency, 1.1, 0.011);
        std::printf("chorus side %d: %.2f to %.2f frames at %.4f Hz here, %.2f to %.2f at %.4f Hz in OpenAL Soft\n",
                    side, a.Mid - a.Amplitude, a.Mid + a.Amplitude, a.Frequency, b.Mid - b.Amplitude,
                    b.Mid + b.Amplitude, b.Frequency);
    }
    // The same check runs on both pairs of fits: the right side leads by a quarter cycle, the 90
    // degrees set above. Removing the floor wraps the difference into one cycle.
    for (const TriangleFit* sides : {ourSides, theirSides}) {
        double ahead = sides[1].Phase - sides[0].Phase;
        EXPECT_NEAR(ahead - std::floor(ahead), 0.25, 0.01);
    }
}

TEST(DelayEffectsOpenAl, TheFlangerSweepsAtTheSameRate)
{
    // A delay of 0.004 s is 192 frames, and a full sweep could reach 384, so the clicks are 400
    // apart instead of 240.
    const auto clicks = Clicks(3 * 48000, 400);
    for (float rate : {0.5f, 1.0f, 2.0f}) {
        SCOPED_TRACE(rate);
        // The depth is not set here, because only the rates are compared.
        const auto ours = Ours<CFlangerProcessor>(clicks, [&](CFlangerProcessor& f) {
            f.SetFeedback(0.0f);
            f.SetDelay(0.004f);
            f.SetRate(rate);
        });
        const auto theirs = openal_reference::RenderEffect(
            AL_EFFECT_FLANGER,
            {Int(AL_FLANGER_WAVEFORM, AL_FLANGER_WAVEFORM_TRIANGLE), Int(AL_FLANGER_PHASE, 0),
             Float(AL_FLANGER_RATE, rate), Float(AL_FLANGER_DEPTH, 1.0f), Float(AL_FLANGER_FEEDBACK, 0.0f),
             Float(AL_FLANGER_DELAY, 0.004f)},
            clicks, 48000, clicks.size());
        ASSERT_TRUE(theirs.Rendered) << theirs.Error;
        // The two windows differ since the spans may differ. Both stay below the spacing of 400,
        // and the fit searches within 10 percent of the set rate.
        const TriangleFit a = Sweep(ours[0], 400, 2, 390, 0.9 * rate, 1.1 * rate);
        const TriangleFit b = Sweep(theirs.Left, 400, 0, 399, 0.9 * rate, 1.1 * rate);
        // Each rate is held to the requested one within 1 percent, which also bounds their
        // difference. The spans are printed for information and not checked.
        EXPECT_NEAR(a.Frequency, rate, 0.01 * rate);
        EXPECT_NEAR(b.Frequency, rate, 0.01 * rate);
        std::printf("flanger at %g Hz: %.1f to %.1f frames at %.4f Hz here, %.1f to %.1f at %.4f Hz in OpenAL Soft\n",
                    rate, a.Mid - a.Amplitude, a.Mid + a.Amplitude, a.Frequency, b.Mid - b.Amplitude,
                    b.Mid + b.Amplitude, b.Frequency);
    }
}

}  // namespace delay_effects_openal_test
