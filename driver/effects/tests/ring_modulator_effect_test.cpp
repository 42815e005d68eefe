/*
 * Drives the ring modulator through a small chain with a generated source, and checks its output
 * and its settings. The tests cover the carrier (waveform, frequency, phase) and the high-pass
 * whose cut-off glides towards its target. Several of them depend on call order: a cut-off set
 * before KSSTATE_RUN is in force at once, while one set after it glides as periods are rendered.
 * Where two ways of rendering must agree, samples are compared exactly; only the sideband levels
 * have a tolerance in dB.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "driver/effects/ring_modulator_effect.h"
#include "effects_test_support.h"

namespace ring_modulator_test {

using effects_test::ToneLevelDb;
using Chain = effects_test::ProcessorChain<CRingModulatorProcessor>;
constexpr auto Mono = effects_test::MonoAt;
constexpr double Rate = 48000.0;

// Takes a linear amplitude: 0.25 gives about -12.04 dB. An amplitude of 0 gives minus infinity.
double Db(double amplitude) { return 20.0 * std::log10(amplitude); }

void Sine(Chain& chain, double hz, double amplitude)
{
    // Captures by value, because the chain calls this long after the arguments of Sine are gone.
    chain.source.generate = [=](ULONG, ULONG n) {
        return static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(n) / Rate));
    };
}

struct Line {
    double hz;
    double amplitude;  // linear; 0 for "at least `floor` dB below the first line"
};

struct SidebandCase {
    const char* name;
    LONG waveform;
    float cutOff;
    std::vector<Line> lines;
    double tolerance;
};

TEST(RingModulator, SidebandsOfA1kHzToneAgainstA300HzCarrier)
{
    // A tone of 0.5 times a unit sine carrier splits into two lines of 0.5 / 2 = 0.25, at 1000 -
    // 300 and 1000 + 300 Hz.
    const double sideband = 0.25;
    const double hp = 1.0 / std::sqrt(2.0);  // the first-order high-pass at its own cut-off
    // The second row scales both sidebands by the same hp, which holds only if the high-pass acts
    // on the 1 kHz tone before the carrier does. In the square row the carrier's fundamental is 4
    // / pi, giving 0.5 * (4 / pi) / 2 = 1 / pi, and its third harmonic at 900 Hz gives a third of
    // that at 100 and 1900 Hz.
    const std::vector<SidebandCase> cases = {
        {"sine, no high-pass", 0, 0.0f, {{700, sideband}, {1300, sideband}}, 0.05},
        {"sine, high-pass at 1 kHz", 0, 1000.0f, {{700, sideband * hp}, {1300, sideband * hp}}, 0.05},
        {"square", 2, 0.0f, {{700, 1 / M_PI}, {1300, 1 / M_PI}, {100, 1 / (3 * M_PI)}, {1900, 1 / (3 * M_PI)}}, 0.1},
    };
    for (const SidebandCase& c : cases) {
        SCOPED_TRACE(c.name);
        Chain chain(Mono(48000));
        Sine(chain, 1000.0, 0.5);
        chain.node->SetFrequency(300.0f);
        chain.node->SetHighPassCutOff(c.cutOff);
        chain.node->SetWaveform(c.waveform);
        ASSERT_EQ(chain.node->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        // 750 periods of 128 frames are 96000 samples. The measured second holds whole cycles of
        // these lines, as their frequencies are whole numbers of Hz.
        const auto out = chain.Run(128, 750);  // 2 s; the second one is measured
        for (const Line& line : c.lines) {
            EXPECT_NEAR(ToneLevelDb(out[0], line.hz, Rate, 48000, 48000), Db(line.amplitude), c.tolerance) << line.hz;
        }
        if (c.waveform == 0) {
            EXPECT_LT(ToneLevelDb(out[0], 1000.0, Rate, 48000, 48000), Db(c.lines[0].amplitude) - 80.0)
                << "the input itself is suppressed";
        }
    }
}

TEST(RingModulator, AZeroFrequencyHoldsTheCarrierAtItsPhase)
{
    Chain sine(Mono(48000));
    Sine(sine, 1000.0, 0.5);
    sine.node->SetFrequency(0.0f);
    ASSERT_EQ(sine.node->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    const auto silenced = sine.Run(128, 4);
    for (float v : silenced[0]) ASSERT_EQ(v, 0.0f) << "sin(0) silences";

    Chain square(Mono(48000));
    Sine(square, 1000.0, 0.5);
    square.node->SetFrequency(0.0f);
    square.node->SetWaveform(2);
    ASSERT_EQ(square.node->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(square.Run(128, 4)[0], square.Reference(128, 4)[0]) << "a cut-off of 0 and a carrier of +1 pass the input";
    EXPECT_EQ(square.node->Carrier().Phase, 0.0f);
}

TEST(RingModulator, ACutOffAtHalfTheRateSilencesOnceTheGlideArrives)
{
    Chain chain(Mono(48000));
    Sine(chain, 1000.0, 0.5);
    chain.node->SetFrequency(0.0f);
    // A square carrier at frequency 0 stays at +1, so the zeros expected below can come only from
    // the high-pass.
    chain.node->SetWaveform(2);
    ASSERT_EQ(chain.node->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    chain.node->SetHighPassCutOff(24000.0f);
    EXPECT_EQ(chain.node->TargetCut(), 0.5f);
    // The glide needs about 856 steps of 1 % to get from 0.0001 to 0.5, which is some 54 periods
    // at 16 steps each. The limit of 1000 only stops a glide that never arrives.
    ULONG periods = 0;
    while (chain.node->IsGliding()) {
        chain.Run(128, 1);
        ASSERT_LT(++periods, 1000u);
    }
    const auto out = chain.Run(128, 2);
    for (float v : out[0]) ASSERT_EQ(v, 0.0f);
}

TEST(RingModulator, TheCutOffGlidesByOnePercentPerEightFrames)
{
    Chain chain(Mono(48000));
    Sine(chain, 1000.0, 0.5);
    chain.node->SetHighPassCutOff(800.0f);
    ASSERT_EQ(chain.node->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_FALSE(chain.node->IsGliding()) << "entering run completes a pending glide";
    EXPECT_EQ(chain.node->CurrentCut(), 800.0f / 48000.0f);

    auto blocksToArrive = [&] {
        ULONG blocks = 0;
        while (chain.node->IsGliding() && blocks < 1000) {
            chain.Run(8, 1);
            ++blocks;
        }
        return blocks;
    };
    chain.node->SetHighPassCutOff(1600.0f);
    // Doubling at 1 % a step takes ln 2 / ln 1.01 = 69.7 steps, so the 70th arrives and must land
    // exactly on the target.
    EXPECT_EQ(blocksToArrive(), 70u);
    EXPECT_EQ(chain.node->CurrentCut(), 1600.0f / 48000.0f);
    chain.node->SetHighPassCutOff(800.0f);
    // The way down also takes 70 steps, which fits dividing by 1.01; multiplying by 0.99 would
    // take 69.
    EXPECT_EQ(blocksToArrive(), 70u);

    // A period of 128 frames takes 16 steps.
    chain.node->SetHighPassCutOff(1600.0f);
    chain.Run(128, 1);
    float expected = 800.0f / 48000.0f;
    // Multiplies step by step to round as the node does. Sixteen steps raise the cut-off by a
    // factor of about 1.173.
    for (int i = 0; i < 16; ++i) expected *= 1.01f;
    EXPECT_EQ(chain.node->CurrentCut(), expected);

    // From 0, the glide starts at 0.0001; down to 0 it stops below that.
    Chain fromZero(Mono(48000));
    ASSERT_EQ(fromZero.node->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    fromZero.node->SetHighPassCutOff(800.0f);
    fromZero.Run(8, 1);
    EXPECT_EQ(fromZero.node->CurrentCut(), 0.0001f);
    fromZero.Run(8, 1);
    EXPECT_EQ(fromZero.node->CurrentCut(), 0.0001f * 1.01f);
    fromZero.node->SetHighPassCutOff(0.0f);
    float last = fromZero.node->CurrentCut();
    for (int blocks = 0; fromZero.node->IsGliding(); ++blocks) {
        ASSERT_LT(blocks, 3);
        // Keeps the value from before each step, so after the loop it holds the one from which the
        // glide dropped to 0. Starting at about 0.000101, one step down gives about 0.0001 and the
        // next falls below it.
        last = fromZero.node->CurrentCut();
        fromZero.Run(8, 1);
    }
    EXPECT_GE(last, 0.0001f) << "it falls to 0 from the first value below 0.0001";
    EXPECT_EQ(fromZero.node->CurrentCut(), 0.0f);
}

TEST(RingModulator, AFrequencyAboveHalfTheRateIsIgnored)
{
    Chain chain(Mono(8000));
    EXPECT_EQ(chain.node->InputFormat, Mono(8000));
    chain.node->SetFrequency(440.0f);
    EXPECT_EQ(chain.node->Carrier().Increment, 440.0f * (2.0f / 8000.0f));
    chain.node->SetFrequency(6000.0f);
    // The increment is twice the frequency over the rate, here 0.11. The refused 6000 Hz lies
    // above the limit of 4000 Hz and leaves the 440 Hz setting in force.
    EXPECT_EQ(chain.node->Carrier().Increment, 440.0f * (2.0f / 8000.0f));
}

TEST(RingModulator, ARateChangeKeepsTheSettingsInHertz)
{
    Chain chain(Mono(48000));
    chain.node->SetFrequency(1000.0f);
    chain.node->SetHighPassCutOff(800.0f);
    ASSERT_EQ(chain.node->OnInputFormat(Mono(44100)), STATUS_SUCCESS);
    EXPECT_EQ(chain.node->Carrier().Increment, 1000.0f * (2.0f / 44100.0f));
    EXPECT_EQ(chain.node->TargetCut(), 800.0f / 44100.0f);
    EXPECT_FALSE(chain.node->IsGliding()) << "a new rate jumps to its cut-off";
}

TEST(RingModulator, TwoChannelsHaveTheirOwnSectionsAndOneCarrier)
{
    auto setUp = [](Chain& chain) {
        chain.node->SetFrequency(300.0f);
        chain.node->SetHighPassCutOff(500.0f);
        chain.node->SetWaveform(1);
        chain.node->SetState(KSSTATE_RUN);
        chain.node->SetHighPassCutOff(2000.0f);  // gliding through the first periods
    };
    auto left = [](ULONG n) { return static_cast<float>(0.5 * std::sin(0.05 * n)); };
    auto right = [](ULONG n) { return static_cast<float>(0.3 * std::sin(0.21 * n + 1.0)); };

    // If the carrier advanced once per channel instead of once per frame, or if the channels
    // shared filter state, the stereo output would differ from the two mono runs.
    Chain stereo({48000, SampleTypeFloat, 2, 3});
    stereo.source.generate = [&](ULONG position, ULONG n) { return position == 0 ? left(n) : right(n); };
    setUp(stereo);
    const auto both = stereo.Run(128, 8);

    for (ULONG side = 0; side < 2; ++side) {
        Chain mono(Mono(48000));
        mono.source.generate = [&](ULONG, ULONG n) { return side == 0 ? left(n) : right(n); };
        setUp(mono);
        EXPECT_EQ(mono.Run(128, 8)[0], both[side]) << side;
    }
}

TEST(RingModulator, APeriodInTwoHalvesEqualsItWhole)
{
    auto run = [](ULONG frames, ULONG periods) {
        Chain chain(Mono(48000));
        Sine(chain, 1234.0, 0.5);
        chain.node->SetFrequency(440.0f);
        chain.node->SetState(KSSTATE_RUN);
        // The glide from 0 to 800 Hz needs over 500 steps and the 2048 frames hold 256, so it is
        // under way at each period boundary in both runs.
        chain.node->SetHighPassCutOff(800.0f);
        return chain.Run(frames, periods)[0];
    };
    EXPECT_EQ(run(256, 8), run(128, 16));
}

TEST(RingModulator, AnUpstreamFailureLeavesTheBufferAlone)
{
    Chain chain(Mono(48000));
    chain.node->SetState(KSSTATE_RUN);
    chain.source.renderStatus = STATUS_DEVICE_NOT_READY;
    effects_test::PeriodBlocks blocks(128);
    // A known value in the buffer shows that the node returns the upstream status without
    // processing or clearing the samples.
    for (float& v : blocks.storage) v = 0.25f;
    EXPECT_EQ(chain.node->Render(blocks.buffer, PeriodContext(0)), STATUS_DEVICE_NOT_READY);
    for (float v : blocks.Channel(0)) ASSERT_EQ(v, 0.25f);
}

}  // namespace ring_modulator_test
