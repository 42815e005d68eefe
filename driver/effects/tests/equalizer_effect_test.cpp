/*
 * Drives one CEqualizerProcessor at a time through an EqEffectChain and checks its targets, its
 * glides, its settled response and its reaction to a new rate. Setters write targets into the
 * bands of the processor's Channels, and pulling periods with Run then moves the live values
 * towards them, one step per eight frames. The tests read those public fields between runs, so the
 * order of setting, running and checking matters. Each test that pulls audio first puts the
 * processor into KSSTATE_RUN. Response checks compare an impulse through the settled bands with
 * ffmpeg, while pass-through checks compare samples exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "driver/effects/equalizer_effect.h"
#include "effects_test_support.h"

namespace {

using effects_test::FfmpegImpulseResponse;
using effects_test::ImpulseResponseDb;
using effects_test::MonoAt;
using effects_test::ProcessorChain;

constexpr SampleFormat EqStereoAt(ULONG rate) { return {rate, SampleTypeFloat, 2, 3}; }

// Twelve significant digits keep rounding in the filter text far below the 0.05 dB tolerance. The
// longest finite result, such as -1.23456789012e-308, has 19 characters and fits the buffer.
std::string EqText(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.12g", v);
    return text;
}

struct EqEffectChain : ProcessorChain<CEqualizerProcessor> {
    explicit EqEffectChain(const SampleFormat& format) : ProcessorChain(format) {}
    CEqualizerProcessor& eq() { return *node; }
    // Periods of 8 frames until `done` holds; the count taken, or -1 after `limit`.
    template <class Done>
    int StepsUntil(Done done, int limit)
    {
        // The condition is tested before each period, so one that already holds gives 0 and pulls
        // nothing. Callers that have already run a period must add it to the count themselves.
        for (int steps = 0; steps <= limit; ++steps) {
            if (done()) return steps;
            Run(8, 1);
        }
        return -1;
    }
};

TEST(EqualizerEffect, WidthsGainsAndFrequenciesBecomeTheirTargets)
{
    EqEffectChain chain(MonoAt(48000));
    CEqualizerProcessor& eq = chain.eq();
    eq.SetMidWidth(0, 1.0f);
    eq.SetMidWidth(1, 0.01f);
    // Widths are in octaves, and Q is 1 / (2^(w/2) - 2^(-w/2)). Width 1 gives 1 / (1.41421 -
    // 0.70711) = 1.4142, and width 0.01 gives 1 / 0.0069315 = 144.27.
    EXPECT_NEAR(eq.Channels[0].Peaks[0].TargetQ, 1.4142, 1e-4);
    EXPECT_NEAR(eq.Channels[1].Peaks[1].TargetQ, 144.27, 0.05);
    eq.SetLowGain(1800);
    eq.SetHighGain(-1800);
    // Gains arrive in hundredths of a decibel: 1800 is 18 dB, or 10^(18/20) = 7.943 linear. The
    // second channel is checked here although the bus is mono, since setters write to both.
    EXPECT_FLOAT_EQ(eq.Channels[1].LowShelf.TargetGain, 7.9432823f);
    EXPECT_FLOAT_EQ(eq.Channels[0].HighShelf.TargetGain, 1.0f / 7.9432823f);
    eq.SetMidCenter(1, 6000.0f);
    EXPECT_EQ(eq.Channels[1].Peaks[1].TargetFrequency, 6000.0f / 48000.0f);
    EXPECT_EQ(eq.Channels[1].Peaks[1].FrequencyHz, 6000.0f);
    EXPECT_EQ(eq.Channels[1].Peaks[1].Frequency, 3000.0f / 48000.0f) << "it glides there";
}

TEST(EqualizerEffect, GainsAndFrequenciesGlideOneStepPerEightFrames)
{
    EqEffectChain chain(MonoAt(48000));
    CEqualizerProcessor& eq = chain.eq();
    ASSERT_EQ(eq.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    CEqEffectLowShelf& low = eq.Channels[0].LowShelf;
    eq.SetLowGain(1800);
    chain.Run(8, 1);
    // One period of eight frames is one step, a factor of 1.02. Reaching 7.943 takes ln 7.943 / ln
    // 1.02 = 104.6 steps, so the 105th is cut short at the target; one is spent here and 104
    // remain.
    EXPECT_EQ(low.Gain, 1.02f);
    EXPECT_EQ(chain.StepsUntil([&] { return low.Gain == low.TargetGain; }, 200), 104) << "105 steps in all";

    eq.SetLowCutOff(800.0f);
    // From 200 to 800 Hz is a factor of 4, and at 1.001 per step that is ln 4 / ln 1.001 = 1386.99
    // steps. This lies so near a whole number that accumulated float rounding can shift the count,
    // hence the range below.
    const int steps = chain.StepsUntil([&] { return low.Frequency == low.TargetFrequency; }, 2000);
    EXPECT_GE(steps, 1386);
    EXPECT_LE(steps, 1388);
    EXPECT_EQ(low.Frequency, 800.0f / 48000.0f);

    // A mono bus runs the first chain alone: the second's bands never move.
    EXPECT_EQ(eq.Channels[1].LowShelf.Gain, 1.0f);
    EXPECT_EQ(eq.Channels[1].LowShelf.Frequency, 200.0f / 48000.0f);
}

TEST(EqualizerEffect, AtZeroGainsTheInputPassesUnchanged)
{
    EqEffectChain chain(EqStereoAt(48000));
    std::mt19937 random{3};
    std::vector<float> noise(48000);
    for (float& x : noise) x = std::uniform_real_distribution<float>(-1.0f, 1.0f)(random);
    // Interleaved indexing gives the two channels different noise. The 12800 frames pulled use
    // 25600 of the 48000 values, so nothing repeats within the test.
    chain.source.generate = [&](ULONG position, ULONG frame) { return noise[(frame * 2 + position) % noise.size()]; };
    CEqualizerProcessor& eq = chain.eq();
    eq.SetMidWidth(0, 0.3f);
    eq.SetMidCenter(1, 7000.0f);
    ASSERT_EQ(eq.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    const auto out = chain.Run(128, 100);
    const auto in = chain.Reference(128, 100);
    // Exact equality is meant: at gain 1 a changed width or centre must not alter even the last
    // bit.
    EXPECT_EQ(out[0], in[0]);
    EXPECT_EQ(out[1], in[1]);
}

// The settled equaliser against ffmpeg's four filters in a cascade. The peaks' Q counts the other way there
// (Q/sqrt G boosting, Q sqrt G cutting); its shelves, of slope 1, turn over at the corner's gain midpoint,
// k^(1/4) from ours (k = G or 1/G), above it for the low shelf and below it for the high.
struct EqSetting {
    // Gains are in hundredths of a decibel, frequencies in Hz and widths in octaves.
    ULONG Rate;
    LONG LowGain;
    float LowCutOff;
    LONG Mid1Gain;
    float Mid1Center;
    float Mid1Width;
    LONG Mid2Gain;
    float Mid2Center;
    float Mid2Width;
    LONG HighGain;
    float HighCutOff;
};

std::string EqShelf(const char* name, double gainMb, double cutOff, double rate, double sign)
{
    const double g = std::pow(10.0, gainMb / 2000.0);
    const double k = std::max(g, 1.0 / g);
    // The corner moves in the tan domain and is then mapped back, so it stays right near Nyquist.
    // For -1500 at 9000 Hz and 48000 Hz, k^(-1/4) is 0.649 and the corner becomes 6255 Hz; plain
    // scaling would give 5844.
    const double f = rate / M_PI * std::atan(std::pow(k, sign / 4.0) * std::tan(M_PI * cutOff / rate));
    return std::string(name) + "=f=" + EqText(f) + ":t=q:w=0.7071:g=" + EqText(gainMb / 100.0);
}

std::string EqPeak(double gainMb, double centre, float width)
{
    const double g = std::pow(10.0, gainMb / 2000.0);
    const double q = 1.0 / (std::pow(2.0f, width / 2.0f) - std::pow(2.0f, -width / 2.0f));
    // Boost and cut of equal size get the same Q: at width 1 and 18 dB, 1.4142 / 2.818 and 1.4142
    // * 0.3548 both give 0.502.
    const double w = g > 1.0 ? q / std::sqrt(g) : q * std::sqrt(g);
    return "equalizer=f=" + EqText(centre) + ":t=q:w=" + EqText(w) + ":g=" + EqText(gainMb / 100.0);
}

TEST(EqualizerEffect, SettledItMatchesTheOutsideCascade)
{
    const EqSetting settings[] = {
        {48000, 1200, 100.0f, -900, 700.0f, 0.5f, 600, 4000.0f, 1.0f, -1500, 9000.0f},
        {48000, -1800, 400.0f, 1800, 2000.0f, 1.0f, -1800, 1500.0f, 0.5f, 1800, 4000.0f},
        {44100, 500, 50.0f, 300, 250.0f, 1.0f, -400, 8000.0f, 0.8f, 900, 16000.0f},
    };
    for (const EqSetting& s : settings) {
        SCOPED_TRACE(s.Rate);
        SCOPED_TRACE(s.LowGain);
        EqEffectChain chain(MonoAt(s.Rate));
        CEqualizerProcessor& eq = chain.eq();
        eq.SetLowGain(s.LowGain);
        eq.SetLowCutOff(s.LowCutOff);
        eq.SetMidGain(0, s.Mid1Gain);
        eq.SetMidCenter(0, s.Mid1Center);
        eq.SetMidWidth(0, s.Mid1Width);
        eq.SetMidGain(1, s.Mid2Gain);
        eq.SetMidCenter(1, s.Mid2Center);
        eq.SetMidWidth(1, s.Mid2Width);
        eq.SetHighGain(s.HighGain);
        eq.SetHighCutOff(s.HighCutOff);
        ASSERT_EQ(eq.SetState(KSSTATE_RUN), STATUS_SUCCESS);
        // Silence while the bands glide, then an impulse into the settled chain.
        const ULONG settle = 128 * 400;
        chain.Run(128, settle / 128);
        // The ffmpeg filters are fixed, so the comparison means something only once no band moves.
        // The 51200 frames allow 6400 steps, while a fourfold frequency change needs about 1387.
        for (ULONG i = 0; i < CEqEffectChannel::BandCount; ++i) ASSERT_FALSE(eq.Channels[0].Band(i).IsGliding()) << i;
        // A section clears itself on an all-silent block: a floor far below the response keeps the tail.
        chain.source.generate = [&](ULONG, ULONG frame) { return frame == settle ? 1.0f : 1e-30f; };
        const ULONG length = s.Rate / 2;
        // Only whole periods are pulled: 24000 frames at 48000 Hz become 187 * 128 = 23936, which
        // is why ffmpeg is asked for ours.size() samples.
        const auto out = chain.Run(128, length / 128);
        const std::vector<double> ours(out[0].begin(), out[0].end());

        const std::string cascade = EqShelf("lowshelf", s.LowGain, s.LowCutOff, s.Rate, 1.0) + "," +
                                    EqPeak(s.Mid1Gain, s.Mid1Center, s.Mid1Width) + "," +
                                    EqPeak(s.Mid2Gain, s.Mid2Center, s.Mid2Width) + "," +
                                    EqShelf("highshelf", s.HighGain, s.HighCutOff, s.Rate, -1.0);
        const std::vector<double> theirs = FfmpegImpulseResponse(cascade, static_cast<int>(s.Rate), static_cast<int>(ours.size()));
        ASSERT_FALSE(theirs.empty()) << "ffmpeg failed: " << cascade;
        for (double f = 20.0; f < 0.45 * s.Rate; f *= std::pow(2.0, 1.0 / 6.0)) {
            EXPECT_NEAR(ImpulseResponseDb(ours, f, s.Rate), ImpulseResponseDb(theirs, f, s.Rate), 0.05)
                << f << " Hz: " << cascade;
        }
    }
}

TEST(EqualizerEffect, BothChannelsOfAStereoBusTakeTheSameChain)
{
    EqEffectChain chain(EqStereoAt(48000));
    chain.source.generate = [](ULONG position, ULONG frame) {
        return position <= 1 ? std::sin(0.05f * static_cast<float>(frame)) : 0.0f;
    };
    CEqualizerProcessor& eq = chain.eq();
    eq.SetMidGain(0, 1200);
    eq.SetHighGain(-700);
    ASSERT_EQ(eq.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    const auto out = chain.Run(128, 50);
    const auto in = chain.Reference(128, 50);
    EXPECT_EQ(out[0], out[1]);
    // Without this check, a processor that did nothing would also pass the comparison of the two
    // channels.
    EXPECT_NE(out[0], in[0]);
}

TEST(EqualizerEffect, ARateChangeKeepsTheHertzAndClearsTheStates)
{
    EqEffectChain chain(MonoAt(48000));
    CEqualizerProcessor& eq = chain.eq();
    eq.SetLowGain(900);
    eq.SetMidCenter(0, 1000.0f);
    // Regular impulses keep feeding the bands, so their states have something to lose at the rate
    // change.
    chain.source.generate = [](ULONG, ULONG frame) { return frame % 50 == 0 ? 1.0f : 0.0f; };
    ASSERT_EQ(eq.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    chain.Run(128, 4);
    ASSERT_EQ(eq.OnInputFormat(MonoAt(44100)), STATUS_SUCCESS);
    EXPECT_EQ(eq.Rate, 44100.0f);
    const CEqEffectLowShelf& low = eq.Channels[0].LowShelf;
    EXPECT_EQ(low.Gain, low.TargetGain) << "the gain is taken at once";
    // Targets are normalised frequencies, so the same 200 Hz needs a new value at 44100 Hz; a kept
    // 200/48000 would put the corner at 183.75 Hz.
    EXPECT_EQ(low.TargetFrequency, 200.0f / 44100.0f);
    EXPECT_EQ(eq.Channels[0].Peaks[0].TargetFrequency, 1000.0f / 44100.0f);
    EXPECT_EQ(eq.Channels[0].Peaks[0].SampleRate, 44100.0f);
    for (ULONG i = 0; i < CEqEffectChannel::BandCount; ++i) {
        EXPECT_EQ(eq.Channels[0].Band(i).s1, 0.0f);
        EXPECT_EQ(eq.Channels[0].Band(i).s2, 0.0f);
    }
    EXPECT_EQ(eq.OnInputFormat(MonoAt(8000)), STATUS_NOT_SUPPORTED) << "below 16 kHz";
}

}  // namespace
