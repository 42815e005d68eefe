// The pitch shifter, frequency shifter and ring modulator beside OpenAL Soft's effects of the same types and
// parameters. The designs differ, so behaviour is compared, not samples: where the energy goes, and the
// levels of lines against each other (the library's effect output carries a panning gain of its own).
#include <gtest/gtest.h>

#include <AL/efx.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "driver/effects/frequency_shifter_effect.h"
#include "driver/effects/pitch_shifter_effect.h"
#include "driver/effects/ring_modulator_effect.h"
#include "effects_test_support.h"
#include "openal_reference.h"

namespace openal_reference_test {

using effects_test::PowerCentroid;
using effects_test::ToneLevelDb;
using openal_reference::Float;
using openal_reference::Int;
constexpr double Rate = 48000.0;
constexpr size_t Seconds = 2;
// Two seconds, so that the measurements starting at sample 48000 skip the onset and still have a
// full second of signal.
constexpr size_t Frames = Seconds * 48000;

std::vector<float> Sine(double hz, double amplitude)
{
    std::vector<float> x(Frames);
    for (size_t n = 0; n < x.size(); ++n) x[n] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * n / Rate));
    return x;
}

// The processor's output for `signal` (mono, 48 kHz, from the run state on).
template <typename Processor, typename SetUp>
std::vector<float> Ours(const std::vector<float>& signal, SetUp setUp)
{
    effects_test::ProcessorChain<Processor> chain(effects_test::MonoAt(48000));
    // Past the end of the signal the source gives silence.
    chain.source.generate = [&](ULONG, ULONG n) { return n < signal.size() ? signal[n] : 0.0f; };
    setUp(*chain.node);
    EXPECT_EQ(chain.node->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    // Whole periods only: 96000 samples make exactly 750, but a length that is not a multiple of
    // 128 would lose its tail.
    return chain.Run(128, static_cast<ULONG>(signal.size() / 128))[0];
}

// The frequency of the strongest line between lo and hi Hz: on a 1 Hz grid over 0.2 s, then on a 0.05 Hz grid
// within 2 Hz of that over the second second.
double Peak(const std::vector<float>& x, double lo, double hi)
{
    // A window of 0.2 s resolves about 5 Hz, so 1 Hz steps cannot miss a line. The one-second
    // window is sharper, at about 1 Hz, and needs the finer grid, but only around the coarse
    // result.
    auto search = [&](double from, double to, double step, size_t count) {
        double best = from, level = -1e9;
        for (double f = from; f <= to; f += step) {
            const double db = ToneLevelDb(x, f, Rate, 48000, count);
            if (db > level) {
                level = db;
                best = f;
            }
        }
        return best;
    };
    const double coarse = search(lo, hi, 1.0, 9600);
    return search(coarse - 2.0, coarse + 2.0, 0.05, 48000);
}

openal_reference::Rendering Theirs(int type, const std::vector<openal_reference::EffectParam>& params,
                                   const std::vector<float>& signal)
{
    auto out = openal_reference::RenderEffect(type, params, signal, 48000, signal.size());
    // An EXPECT, because an ASSERT cannot be used in a function that returns a value. Callers
    // check Rendered and leave out the comparison, with the failure already recorded.
    EXPECT_TRUE(out.Rendered) << out.Error;
    return out;
}

TEST(OpenAlReference, TheFrequencyShifterMovesASineByTheSameHertz)
{
    const struct {
        double input;
        float shift;
        int direction;
    } cases[] = {{1000, 100, 1}, {1000, 250, 0}, {10000, 500, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << " Hz " << (c.direction == 1 ? "up " : "down ") << c.shift);
        const auto signal = Sine(c.input, 0.5);
        const auto ours = Ours<CFrequencyShifterProcessor>(signal, [&](CFrequencyShifterProcessor& p) {
            p.SetFrequency(c.shift);
            p.SetLeftDirection(c.direction);
        });
        const auto theirs =
            Theirs(AL_EFFECT_FREQUENCY_SHIFTER,
                   {Float(AL_FREQUENCY_SHIFTER_FREQUENCY, c.shift), Int(AL_FREQUENCY_SHIFTER_LEFT_DIRECTION, c.direction),
                    Int(AL_FREQUENCY_SHIFTER_RIGHT_DIRECTION, c.direction)},
                   signal);
        if (!theirs.Rendered) continue;
        // The shifted line and its unwanted mirror lie on either side of the input: 1000 Hz
        // shifted down by 250 gives 750, with the image at 1250.
        const double shifted = c.input + (c.direction == 1 ? 1 : -1) * c.shift;
        const double image = c.input - (c.direction == 1 ? 1 : -1) * c.shift;
        // The range includes the input and the image, so a shift in the wrong direction or a
        // strong leftover of the input would be found as the peak and fail.
        EXPECT_NEAR(Peak(ours, c.input - 2 * c.shift, c.input + 2 * c.shift), shifted, 0.05);
        // The library's carrier moves in steps of rate / 4096 (11.7 Hz here): its line lies within half a step.
        const double theirLine = Peak(theirs.Left, c.input - 2 * c.shift, c.input + 2 * c.shift);
        EXPECT_NEAR(theirLine, shifted, 48000.0 / 4096 / 2);
        // Measured against the effect's own shifted line, so its overall gain cancels out.
        const double ourImage = ToneLevelDb(ours, image, Rate, 48000, 48000) - ToneLevelDb(ours, shifted, Rate, 48000, 48000);
        // The library's image mirrors the line it really produced, not the ideal one: a line at
        // 1104 Hz from a 1000 Hz input has its image at 896 Hz.
        const double theirImage = ToneLevelDb(theirs.Left, 2 * c.input - theirLine, Rate, 48000, 48000) -
                                  ToneLevelDb(theirs.Left, theirLine, Rate, 48000, 48000);
        // Only our image has a limit. The library's is printed for comparison.
        EXPECT_LT(ourImage, -35.0);
        std::printf("%g Hz shifted by %g Hz: image %.1f dB here; OpenAL Soft's line at %.2f Hz, its image %.1f dB\n",
                    c.input, (c.direction == 1 ? 1 : -1) * static_cast<double>(c.shift), ourImage, theirLine, theirImage);
    }
}

TEST(OpenAlReference, TheRingModulatorsSidebandsLieAtTheSameFrequenciesWithEqualLevels)
{
    // Multiplying 1000 Hz by a 300 Hz sine leaves the difference, 700 Hz, and the sum, 1300 Hz.
    // The high-pass cut-off is 0 on both sides so that filtering does not tilt the two levels.
    const auto signal = Sine(1000, 0.5);
    const auto ours = Ours<CRingModulatorProcessor>(signal, [](CRingModulatorProcessor& p) {
        p.SetFrequency(300.0f);
        p.SetHighPassCutOff(0.0f);
    });
    const auto theirs = Theirs(AL_EFFECT_RING_MODULATOR,
                               {Float(AL_RING_MODULATOR_FREQUENCY, 300.0f), Float(AL_RING_MODULATOR_HIGHPASS_CUTOFF, 0.0f),
                                Int(AL_RING_MODULATOR_WAVEFORM, AL_RING_MODULATOR_SINUSOID)},
                               signal);
    if (!theirs.Rendered) return;
    for (const auto* x : {&ours, &theirs.Left}) {
        // The two search ranges leave out 1000 Hz, so a remainder of the input cannot be taken for
        // a sideband.
        EXPECT_NEAR(Peak(*x, 500, 900), 700.0, 0.05);
        EXPECT_NEAR(Peak(*x, 1100, 1500), 1300.0, 0.05);
        EXPECT_NEAR(ToneLevelDb(*x, 700, Rate, 48000, 48000), ToneLevelDb(*x, 1300, Rate, 48000, 48000), 0.1);
    }
}

TEST(OpenAlReference, ThePitchShiftersPutTheToneAtTheSamePitch)
{
    const auto signal = Sine(468.75, 0.5);
    const struct {
        int coarse;
        int fine;
    } tunings[] = {{12, -30}, {-12, -30}, {7, -30}};
    for (const auto& t : tunings) {
        SCOPED_TRACE(testing::Message() << "coarse " << t.coarse << " fine " << t.fine);
        // Coarse tune counts semitones and fine tune hundredths of one: 12 and -30 make 11.7
        // semitones, a factor of 1.966, so the target is about 921.4 Hz.
        const double target = 468.75 * std::pow(2.0, (t.coarse + t.fine / 100.0) / 12.0);
        const auto ours = Ours<CPitchShifterProcessor>(signal, [&](CPitchShifterProcessor& p) {
            p.SetCoarseTune(t.coarse);
            p.SetFineTune(t.fine);
        });
        const auto theirs = Theirs(AL_EFFECT_PITCH_SHIFTER,
                                   {Int(AL_PITCH_SHIFTER_COARSE_TUNE, t.coarse), Int(AL_PITCH_SHIFTER_FINE_TUNE, t.fine)},
                                   signal);
        if (!theirs.Rendered) continue;
        // Our output is judged by the centre of its power in a band around the target, not by a
        // single strongest line. For all three tunings the band from 0.7 to 1.3 times the target
        // leaves out the 468.75 Hz input, so a remainder of it cannot pull the centroid.
        const double ourCentroid = PowerCentroid(ours, Rate, 32768, 32768, 0.7 * target, 1.3 * target);
        const double theirCentroid = PowerCentroid(theirs.Left, Rate, 32768, 32768, 0.7 * target, 1.3 * target);
        const double theirLine = Peak(theirs.Left, 0.7 * target, 1.3 * target);
        // A tolerance of 0.002 is about 3.5 cents. Ignoring the fine tune of -30 would be off by
        // 0.017 and fail.
        EXPECT_NEAR(ourCentroid / target, 1.0, 0.002);
        EXPECT_NEAR(theirLine / target, 1.0, 0.002);
        std::printf("coarse %d fine %d: target %.2f Hz, centroid %.2f Hz here; OpenAL Soft's line at %.2f Hz, its "
                    "centroid %.2f Hz\n",
                    t.coarse, t.fine, target, ourCentroid, theirLine, theirCentroid);
    }
}

TEST(OpenAlReference, TheLibraryHasNoVocalMorpher)
{
    // Calls RenderEffect directly, because Theirs would record a failure when nothing is rendered,
    // and that is the expected outcome here.
    const auto theirs = openal_reference::RenderEffect(AL_EFFECT_VOCAL_MORPHER, {}, Sine(440, 0.5), 48000, 4800);
    if (theirs.Rendered) {
        GTEST_SKIP() << "this OpenAL Soft renders a vocal morpher: compare its formants";
    }
    // Requires the type itself to be refused, so a missing loopback device does not pass as a
    // missing effect.
    EXPECT_TRUE(theirs.TypeRefused) << theirs.Error;
}

}  // namespace openal_reference_test
