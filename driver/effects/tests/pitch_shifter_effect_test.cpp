/*
 * Drives the pitch shifter with generated tones and checks its two step values, the pitch that
 * comes out and when its stored samples are cleared. A tuning sets the target steps at once, while
 * the steps in use change only when the crossfade comes round. The tests that render first set
 * KSSTATE_RUN, which also clears the stored samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "driver/effects/pitch_shifter_effect.h"
#include "effects_test_support.h"

namespace pitch_shifter_test {

using effects_test::PowerCentroid;
using effects_test::ToneLevelDb;
using Chain = effects_test::ProcessorChain<CPitchShifterProcessor>;
constexpr auto Mono = effects_test::MonoAt;
constexpr double Rate = 48000.0;
// A multiple of rate / 1024: the two taps' grains are in phase.
constexpr double ToneHz = 468.75;

std::function<float(ULONG, ULONG)> Tone(double hz)
{
    return [=](ULONG, ULONG n) { return static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * n / Rate)); };
}

struct Tuning {
    LONG coarse;
    LONG fine;
};

// The step is 2^((coarse + fine / 100) / 12) + 1: 12 semitones give 2 + 1 = 3, none give 2, and 7
// with -30 gives about 1.473 + 1 = 2.473. The targets change without any rendering.
TEST(PitchShifter, TheTapsStepByTheRatioPlusOne)
{
    Chain chain(Mono(48000));
    EXPECT_EQ(chain.node->Step(), 3.0) << "an octave up at construction";
    EXPECT_EQ(chain.node->FadeStep(), static_cast<double>(3.0f * 3.1415927f / 2048.0f));

    const struct {
        Tuning tuning;
        double step;
    } cases[] = {{{12, 0}, 3.0}, {{0, 0}, 2.0}, {{-12, 0}, 1.5}, {{7, -30}, std::pow(2.0, 6.7 / 12.0) + 1.0},
                 {{-12, -50}, std::pow(2.0, -12.5 / 12.0) + 1.0}};
    for (const auto& c : cases) {
        chain.node->SetCoarseTune(c.tuning.coarse);
        chain.node->SetFineTune(c.tuning.fine);
        EXPECT_NEAR(chain.node->TargetStep(), c.step, 1e-6) << c.tuning.coarse << " " << c.tuning.fine;
        // Narrowed to float and multiplied in float, because the comparison below is exact;
        // 0.00048828125 is 1 / 2048.
        const auto r = static_cast<float>(chain.node->TargetStep());
        EXPECT_EQ(chain.node->TargetFadeStep(), static_cast<double>(r * 3.1415927f * 0.00048828125f));
    }
}

// The fade moves R times pi / 2048 per frame, so a full turn of two pi takes 4096 / R frames. A
// new step is taken at that turn: at frame 1366 for R = 3, then about 2048 frames later for R = 2.
TEST(PitchShifter, ATuningChangeWaitsForTheCrossfadeToComeRound)
{
    Chain chain(Mono(48000));
    chain.source.generate = Tone(ToneHz);
    ASSERT_EQ(chain.node->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    chain.node->SetCoarseTune(0);
    // At R = 3 the crossfade comes round every 4096 / 3 = 1365.3 frames.
    chain.Run(1365, 1);
    EXPECT_EQ(chain.node->Step(), 3.0) << "still the old step";
    chain.Run(1, 1);
    EXPECT_EQ(chain.node->Step(), 2.0);
    EXPECT_EQ(chain.node->FadeStep(), chain.node->TargetFadeStep());
    chain.node->SetCoarseTune(-12);
    chain.Run(2047, 1);
    EXPECT_EQ(chain.node->Step(), 2.0) << "at R = 2 the next wrap is 2048 frames after the last";
    chain.Run(2, 1);
    EXPECT_EQ(chain.node->Step(), 1.5);
}

// The output's power centroid near the target lies on the shifted tone; reading backwards, coarse 0 is the
// input's own pitch.
TEST(PitchShifter, ASineComesOutAtTheShiftedPitch)
{
    const Tuning tunings[] = {{12, -30}, {-12, -30}, {7, -30}, {12, 0}, {-12, 0}, {0, 0}, {5, 25}};
    for (const Tuning& t : tunings) {
        SCOPED_TRACE(testing::Message() << "coarse " << t.coarse << " fine " << t.fine);
        Chain chain(Mono(48000));
        chain.source.generate = Tone(ToneHz);
        chain.node->SetCoarseTune(t.coarse);
        chain.node->SetFineTune(t.fine);
        ASSERT_EQ(chain.node->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        const auto out = chain.Run(128, 400);
        // Coarse 12 with fine -30 is 11.7 semitones, a ratio of about 1.966, so the target is near
        // 921 Hz. The tolerance of 0.002 is about 3.5 cents.
        const double target = ToneHz * std::pow(2.0, (t.coarse + t.fine / 100.0) / 12.0);
        const double centroid = PowerCentroid(out[0], Rate, 16384, 32768, 0.7 * target, 1.3 * target);
        EXPECT_NEAR(centroid / target, 1.0, 0.002) << centroid << " Hz for " << target;
        // Without a shift the target is the input's own pitch, so its absence can't be asked for.
        if (t.coarse != 0 || t.fine != 0) {
            // A sine's peak is sqrt(2) times its RMS, so this expresses the whole output as the
            // level of one sine.
            const double total = 20.0 * std::log10(std::sqrt(2.0) * effects_test::Rms(out[0], 16384, 32768));
            EXPECT_LT(ToneLevelDb(out[0], ToneHz, Rate, 16384, 32768), total - 40.0) << "the input is gone";
        }
    }
}

TEST(PitchShifter, OnlyTheFirstChannelIsReadAndEveryChannelWritten)
{
    Chain stereo({48000, SampleTypeFloat, 2, 3});
    // Position 1 carries a sawtooth from -3 to 3 that would break the match with the mono run
    // below if it were read.
    stereo.source.generate = [](ULONG position, ULONG n) {
        return position == 0 ? static_cast<float>(std::sin(0.05 * n)) : static_cast<float>(n % 7) - 3.0f;
    };
    stereo.node->SetState(KSSTATE_RUN);
    const auto both = stereo.Run(128, 30);
    EXPECT_EQ(both[0], both[1]);

    Chain mono(Mono(48000));
    mono.source.generate = [](ULONG, ULONG n) { return static_cast<float>(std::sin(0.05 * n)); };
    mono.node->SetState(KSSTATE_RUN);
    EXPECT_EQ(mono.Run(128, 30)[0], both[0]);
}

TEST(PitchShifter, RunAndEveryFormatNoticeClearTheLine)
{
    // Plays 2560 frames of a sine, applies clear, then silences the source through the captured
    // flag. A sample other than zero in the next 128 frames can only come from what the shifter
    // stored.
    auto silentAfterLoud = [](auto clear) {
        Chain chain(Mono(48000));
        bool loud = true;
        chain.source.generate = [&](ULONG, ULONG n) { return loud ? static_cast<float>(std::sin(0.3 * n)) : 0.0f; };
        chain.node->SetState(KSSTATE_RUN);
        chain.Run(128, 20);
        clear(chain);
        loud = false;
        const auto out = chain.Run(128, 1);
        for (float v : out[0]) {
            if (v != 0.0f) return false;
        }
        return true;
    };
    // Control case: without a clearing step the probe must find sound.
    EXPECT_FALSE(silentAfterLoud([](Chain&) {})) << "the line still holds the tone";
    EXPECT_TRUE(silentAfterLoud([](Chain& c) {
        c.node->SetState(KSSTATE_STOP);
        c.node->SetState(KSSTATE_RUN);
    }));
    EXPECT_TRUE(silentAfterLoud([](Chain& c) { c.node->OnInputFormat({48000, SampleTypeFloat, 2, 3}); }))
        << "a new format at the same rate too";
    EXPECT_TRUE(silentAfterLoud([](Chain& c) { c.node->OnInputFormat(Mono(44100)); }));
}

TEST(PitchShifter, RatesOutsideTheRangeAreClamped)
{
    Chain high(Mono(96000));
    EXPECT_EQ(high.node->InputFormat, Mono(48000));
    Chain low(Mono(8000));
    EXPECT_EQ(low.node->InputFormat, Mono(22050));
}

// Both runs total 4096 frames from a fresh chain, so the split is their one difference.
TEST(PitchShifter, APeriodInTwoHalvesEqualsItWhole)
{
    auto run = [](ULONG frames, ULONG periods) {
        Chain chain(Mono(48000));
        chain.source.generate = Tone(1234.0);
        chain.node->SetCoarseTune(-5);
        chain.node->SetFineTune(13);
        chain.node->SetState(KSSTATE_RUN);
        return chain.Run(frames, periods)[0];
    };
    EXPECT_EQ(run(256, 16), run(128, 32));
}

}  // namespace pitch_shifter_test
