/*
 * Checks that the frequency shifter moves a tone by a set number of hertz, up or down for each
 * side, with half the input's amplitude. A Chain joins a generated source, the processor and a
 * sink; tests set frequency and directions, switch to KSSTATE_RUN, render with Run, and compare
 * with Reference, the unprocessed input, or measure tone levels. The processor carries its carrier
 * phase and filter history from one period to the next, which the last two tests examine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "driver/effects/frequency_shifter_effect.h"
#include "effects_test_support.h"

namespace frequency_shifter_test {

using effects_test::ToneLevelDb;
using Chain = effects_test::ProcessorChain<CFrequencyShifterProcessor>;
constexpr auto Mono = effects_test::MonoAt;
constexpr SampleFormat Stereo{48000, SampleTypeFloat, 2, 3};
constexpr double Rate = 48000.0;

std::function<float(ULONG, ULONG)> Tone(double hz, double amplitude)
{
    return [=](ULONG, ULONG n) {
        return static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(n) / Rate));
    };
}

TEST(FrequencyShifter, TheCarrierTurnsByTwoPiTimesTheFrequencyOverTheRate)
{
    Chain chain(Mono(48000));
    chain.node->SetFrequency(1000.0f);
    // Compared exactly, so the float operations must keep this order: multiply by two pi first,
    // then divide by the rate. Another order could differ in the last bit.
    EXPECT_EQ(chain.node->PhaseStep(), 1000.0f * 6.2831855f / 48000.0f);
    EXPECT_NEAR(chain.node->PhaseStep(), 0.1309, 1e-4);

    // A new rate keeps the frequency and recomputes the step.
    ASSERT_EQ(chain.node->OnInputFormat(Mono(44100)), STATUS_SUCCESS);
    EXPECT_EQ(chain.node->PhaseStep(), 1000.0f * 6.2831855f / 44100.0f);
}

struct ShiftCase {
    double input;
    float shift;
    LONG direction;  // 0 down, 1 up
};

// The wanted sideband at half the input's amplitude, the mirror one far below: the two chains stay in
// quadrature over the whole band.
TEST(FrequencyShifter, OneSidebandAtHalfTheLevelAndTheMirrorFarBelow)
{
    const ShiftCase cases[] = {
        {1000, 100, 1}, {1000, 250, 0}, {10000, 500, 1}, {100, 50, 1},   {300, 100, 1},
        {3000, 100, 0}, {6000, 200, 1}, {15000, 300, 0}, {20000, 100, 1}, {19000, 1000, 0},
    };
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << " Hz " << (c.direction == 1 ? "up " : "down ") << c.shift);
        Chain chain(Mono(48000));
        // Amplitude 0.5 must come out as 0.25 in the wanted sideband, about -12.04 dB.
        chain.source.generate = Tone(c.input, 0.5);
        chain.node->SetFrequency(c.shift);
        chain.node->SetLeftDirection(c.direction);
        ASSERT_EQ(chain.node->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        // 750 periods are 96000 frames; the levels are taken over 48000 of them, past the start-up
        // of the chains. One second holds whole cycles of these integer frequencies.
        const auto out = chain.Run(128, 750);
        const double sign = c.direction == 1 ? 1.0 : -1.0;
        // For 1000 Hz up 100 the wanted tone is at 1100 Hz and the mirror at 900 Hz; for a
        // downward shift the sign swaps the two.
        const double wanted = ToneLevelDb(out[0], c.input + sign * c.shift, Rate, 48000, 48000);
        const double mirror = ToneLevelDb(out[0], c.input - sign * c.shift, Rate, 48000, 48000);
        EXPECT_NEAR(wanted, 20.0 * std::log10(0.25), 0.1);
        EXPECT_LT(mirror, wanted - 35.0);
        EXPECT_LT(ToneLevelDb(out[0], c.input, Rate, 48000, 48000), wanted - 35.0) << "no input left";
    }
}

TEST(FrequencyShifter, AtZeroHertzDownAndUpAreThePhaseShiftedInputOfOppositeSigns)
{
    Chain chain(Stereo);
    // No frequency is set, so the shift stays at its default of zero. The two sides get different
    // signals, because both outputs come from their mean and not from one side.
    chain.source.generate = [](ULONG position, ULONG n) {
        return static_cast<float>(position == 0 ? 0.5 * std::sin(0.07 * n) : 0.25 * std::cos(0.3 * n));
    };
    chain.node->SetLeftDirection(0);
    chain.node->SetRightDirection(1);
    ASSERT_EQ(chain.node->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    const auto out = chain.Run(128, 20);
    double energy = 0;
    for (size_t i = 0; i < out[0].size(); ++i) {
        // Exact negation, from the first frame on: both directions must use the same filtered
        // samples and differ in sign alone.
        ASSERT_EQ(out[0][i], -out[1][i]) << i;
        energy += out[0][i] * out[0][i];
    }
    EXPECT_GT(energy, 0.0);
    // An all-pass of the two inputs' mean at half level: the same power as that mean, halved.
    const auto in = chain.Reference(128, 20);
    double mean = 0;
    // 0.25 x (left + right) is the mean, halved. An all-pass alters phase but not power, so the
    // ratio should be 1; the 2 % allows for the short run and its start-up.
    for (size_t i = 0; i < in[0].size(); ++i) mean += std::pow(0.25 * (in[0][i] + in[1][i]), 2);
    EXPECT_NEAR(energy / mean, 1.0, 0.02);
}

TEST(FrequencyShifter, DirectionTwoLeavesItsChannelsInput)
{
    Chain off(Stereo);
    off.source.generate = [](ULONG position, ULONG n) { return static_cast<float>(std::sin(0.01 * n + position)); };
    off.node->SetFrequency(300.0f);
    off.node->SetLeftDirection(2);
    off.node->SetRightDirection(2);
    off.node->SetState(KSSTATE_RUN);
    // Exact equality: with direction 2 there is neither a level change nor a delay, even though a
    // shift frequency is set.
    EXPECT_EQ(off.Run(128, 4), off.Reference(128, 4));

    // One side off: that side keeps its input, the other carries the shifted mean of both.
    Chain half(Stereo);
    half.source.generate = off.source.generate;
    half.node->SetFrequency(300.0f);
    half.node->SetLeftDirection(1);
    half.node->SetRightDirection(2);
    half.node->SetState(KSSTATE_RUN);
    const auto out = half.Run(128, 4);
    const auto in = half.Reference(128, 4);
    EXPECT_EQ(out[1], in[1]);
    EXPECT_NE(out[0], in[0]);

    // Mono with mask 0 is position 0 and follows the left direction.
    Chain mono(Mono(48000));
    mono.source.generate = off.source.generate;
    mono.node->SetLeftDirection(2);
    // The right side is left active on purpose: if mono followed it, the output would no longer
    // equal the input.
    mono.node->SetRightDirection(0);
    mono.node->SetState(KSSTATE_RUN);
    EXPECT_EQ(mono.Run(128, 2), mono.Reference(128, 2));
}

TEST(FrequencyShifter, TwoInputsAreShiftedAsTheirMean)
{
    const auto left = Tone(1000, 0.4);
    const auto right = Tone(2500, 0.2);
    Chain stereo(Stereo);
    stereo.source.generate = [&](ULONG position, ULONG n) { return position == 0 ? left(0, n) : right(0, n); };
    stereo.node->SetFrequency(100.0f);
    stereo.node->SetLeftDirection(1);
    stereo.node->SetRightDirection(1);
    stereo.node->SetState(KSSTATE_RUN);
    // 51200 frames, enough for 24000 frames of settling and 24000 of measurement.
    const auto out = stereo.Run(128, 400);
    EXPECT_EQ(out[0], out[1]);
    // Left at 0.4 becomes 0.2 in the mean and 0.1 after the halving; right at 0.2 ends at 0.05 in
    // the same way.
    EXPECT_NEAR(ToneLevelDb(out[0], 1100, Rate, 24000, 24000), 20 * std::log10(0.1), 0.1);
    EXPECT_NEAR(ToneLevelDb(out[0], 2600, Rate, 24000, 24000), 20 * std::log10(0.05), 0.1);
}

TEST(FrequencyShifter, RunAndEveryFormatNoticeClearTheChains)
{
    // Runs a loud tone, applies the given clearing step, then feeds silence for one period. The
    // result is true if that period is exactly zero, which requires the filter history to have
    // been wiped.
    auto silentAfterLoud = [](auto clear) {
        Chain chain(Mono(48000));
        bool loud = true;
        // Captures the flag by reference, so clearing it later silences a source that is already
        // running.
        chain.source.generate = [&](ULONG, ULONG n) { return loud ? static_cast<float>(std::sin(0.3 * n)) : 0.0f; };
        chain.node->SetLeftDirection(1);
        chain.node->SetState(KSSTATE_RUN);
        chain.Run(128, 4);
        clear(chain);
        loud = false;
        const auto out = chain.Run(128, 1);
        for (float v : out[0]) {
            if (v != 0.0f) return false;
        }
        return true;
    };
    // The control case: with no clearing step the old tone must still be heard, otherwise the two
    // checks below would prove nothing.
    EXPECT_FALSE(silentAfterLoud([](Chain&) {})) << "the chains ring on";
    EXPECT_TRUE(silentAfterLoud([](Chain& c) {
        c.node->SetState(KSSTATE_PAUSE);
        c.node->SetState(KSSTATE_RUN);
    }));
    // The format notice arrives while the processor is running, and the history must be cleared
    // without a new start.
    EXPECT_TRUE(silentAfterLoud([](Chain& c) { c.node->OnInputFormat(Mono(44100)); }));
}

TEST(FrequencyShifter, APeriodInTwoHalvesEqualsItWhole)
{
    auto run = [](ULONG frames, ULONG periods) {
        Chain chain(Mono(48000));
        chain.source.generate = Tone(1234, 0.5);
        chain.node->SetFrequency(77.0f);
        chain.node->SetState(KSSTATE_RUN);
        return chain.Run(frames, periods)[0];
    };
    // Each run renders 2048 frames. Bit-exact equality means that carrier phase and filter history
    // cross a period boundary without being rounded or restarted.
    EXPECT_EQ(run(256, 8), run(128, 16));
    EXPECT_EQ(run(256, 8), run(64, 32));
}

}  // namespace frequency_shifter_test
