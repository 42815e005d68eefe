/*
 * Tests the vocal morpher, which filters its input through the formants of two phonemes and blends
 * them with an oscillator. The first tests take the phoneme table and the coefficients designed
 * from it, including the limit that keeps tuned formants stable. The later ones render noise,
 * tones or an impulse through a chain and look at the formant peaks, the oscillator's shapes, the
 * separation of channels and the clearing of filter state. The last compares the SIMD lanes with
 * the portable loop bit for bit. Phonemes are passed as row numbers of PhonemeTable, so the order
 * of its rows matters throughout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "driver/interface/phoneme_table.h"
#include "driver/effects/vocal_morpher_effect.h"
#include "driver/engine/portable_kernels.h"
#include "driver/engine/simd_kernels.h"
#include "effects_test_support.h"

namespace vocal_morpher_test {

using Chain = effects_test::ProcessorChain<CVocalMorpherProcessor>;
constexpr auto Mono = effects_test::MonoAt;
constexpr ULONG Formants = CVocalMorpherProcessor::kFormants;

constexpr float Pi = 3.1415927f;

std::function<float(ULONG, ULONG)> Noise(unsigned seed)
{
    // The generator sits behind a shared pointer so that copies of the returned function draw from
    // one sequence. Both arguments are ignored: a value depends on how many were drawn before, so
    // the same sample can't be asked for twice.
    auto random = std::make_shared<std::mt19937>(seed);
    return [=](ULONG, ULONG) { return std::uniform_real_distribution<float>(-0.5f, 0.5f)(*random); };
}

// Both phonemes the same, the blend frozen: a fixed filter.
void Fixed(CVocalMorpherProcessor& node, ULONG phoneme, LONG tuning)
{
    node.SetPhonemeA(phoneme);
    node.SetPhonemeB(phoneme);
    node.SetPhonemeACoarseTuning(tuning);
    node.SetPhonemeBCoarseTuning(tuning);
    node.SetRate(0.0f);
}

TEST(VocalMorpher, ThePhonemeTableHasThirtyNamedRows)
{
    const char* names[] = {"A",  "E",  "I",  "O",  "U",  "AA", "AE", "AH", "AO", "EH", "ER", "IH", "IY", "UH", "UW",
                           "B",  "D",  "F",  "G",  "J",  "K",  "L",  "M",  "N",  "P",  "R",  "S",  "T",  "V",  "Z"};
    ASSERT_EQ(PhonemeCount, std::size(names));
    // The row number is the code that SetPhonemeA and SetPhonemeB take, so moving a row would
    // change the sound of stored settings. Row 10 is "ER" and row 29 is "Z".
    for (unsigned i = 0; i < PhonemeCount; ++i) EXPECT_EQ(std::string(PhonemeTable[i].Name), names[i]) << i;
    EXPECT_EQ(PhonemeTable[0].F[3], 2900.0);
    EXPECT_EQ(PhonemeTable[0].Q[0], 8.13);
    EXPECT_EQ(PhonemeTable[21].Q[2], 77.0);
    EXPECT_EQ(PhonemeTable[29].F[1], 1650.0);
}

TEST(VocalMorpher, FormantCoefficientsFollowTheTuning)
{
    Chain chain(Mono(48000));
    // These are references into the node, so the checks further down see the coefficients after
    // each setter without fetching them again.
    const auto& a = chain.node->PhonemeA();
    const auto& b = chain.node->PhonemeB();
    for (ULONG j = 0; j < Formants; ++j) {
        // For the first formant of "A", 650 Hz at 48000 Hz, f is 2 * sin(0.0425), about 0.085, and
        // q is 1 / 8.13, about 0.123. The comparison is exact, so the factors must be multiplied
        // in an order that rounds as the node's does.
        EXPECT_EQ(a.f[j], 2.0f * std::sin(Pi * static_cast<float>(PhonemeTable[0].F[j]) * 1.0f / 48000.0f)) << j;
        EXPECT_EQ(a.q[j], static_cast<float>(1.0 / PhonemeTable[0].Q[j]));
        EXPECT_EQ(b.f[j], 2.0f * std::sin(Pi * static_cast<float>(PhonemeTable[10].F[j]) / 48000.0f)) << "ER";
    }
    chain.node->SetPhonemeB(12);
    chain.node->SetPhonemeBCoarseTuning(12);
    for (ULONG j = 0; j < Formants; ++j) {
        // Tuning counts semitones, so 12 of them double the formant frequency.
        EXPECT_EQ(b.f[j], 2.0f * std::sin(Pi * static_cast<float>(PhonemeTable[12].F[j]) * 2.0f / 48000.0f));
    }
    // A new rate redesigns both phonemes.
    ASSERT_EQ(chain.node->OnInputFormat(Mono(22050)), STATUS_SUCCESS);
    EXPECT_EQ(a.f[0], 2.0f * std::sin(Pi * 650.0f / 22050.0f));
    EXPECT_EQ(chain.node->OscillatorIncrement(), std::sin(6.2831855f * 1.41f / 22050.0f));
}

// Every phoneme at every tuning and mixing rate keeps f + q within 1.9, and so f^2 + 2fq below 4 for every
// blend of two: "Z" two octaves up at 22050 Hz has f = 1.98 for q = 0.048 as designed.
TEST(VocalMorpher, EveryTunedFormantStaysInsideTheStableRange)
{
    for (ULONG rate : {22050u, 44100u, 48000u, 96000u, 192000u}) {
        Chain chain(Mono(rate));
        for (ULONG p = 0; p < PhonemeCount; ++p) {
            chain.node->SetPhonemeA(p);
            for (LONG tuning = -24; tuning <= 24; ++tuning) {
                chain.node->SetPhonemeACoarseTuning(tuning);
                const auto& a = chain.node->PhonemeA();
                for (ULONG j = 0; j < Formants; ++j) {
                    // A tuning of 24 gives a factor of 4 and -24 gives a quarter.
                    const float designed = 2.0f * std::sin(Pi * static_cast<float>(PhonemeTable[p].F[j]) *
                                                            std::pow(2.0f, tuning / 12.0f) / static_cast<float>(rate));
                    // f^2 + 2fq equals (f + q)^2 - q^2, so a sum of at most 1.9 keeps it at or
                    // below 3.61. A blend of two phonemes lies between their sums and so keeps the
                    // same bound. The small allowance covers the rounding of 1.9 - q.
                    ASSERT_LE(a.f[j] + a.q[j], 1.9f + 1e-6f) << rate << " " << p << " " << tuning << " " << j;
                    if (designed + a.q[j] <= 1.9f) {
                        ASSERT_EQ(a.f[j], designed) << "nothing changes below the bound";
                    }
                }
            }
        }
    }
    Chain z(Mono(22050));
    z.node->SetPhonemeA(29);
    z.node->SetPhonemeACoarseTuning(24);
    // The limit lowers f and leaves q alone: with q = 1 / 21, f becomes about 1.852 instead of the
    // designed 1.98.
    EXPECT_EQ(z.node->PhonemeA().f[2], 1.9f - static_cast<float>(1.0 / 21.0)) << "limited";
}

TEST(VocalMorpher, ZTwoOctavesUpAtTheLowestRateStaysFinite)
{
    Chain chain(Mono(22050));
    chain.source.generate = Noise(5);
    Fixed(*chain.node, 29, 24);
    // Must follow Fixed, which sets the rate to 0; here the blend has to move while both sides
    // hold the same extreme phoneme.
    chain.node->SetRate(1.41f);
    ASSERT_EQ(chain.node->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    const auto out = chain.Run(128, 22050 * 10 / 128);
    for (float v : out[0]) ASSERT_TRUE(std::isfinite(v));
    const auto in = chain.Reference(128, 22050 * 10 / 128);
    // Finite samples alone would also pass for a filter that grows slowly, so the level over the
    // roughly ten seconds is held to ten times that of the input.
    EXPECT_LE(effects_test::Rms(out[0], 0, out[0].size()), 10.0 * effects_test::Rms(in[0], 0, in[0].size()));
}

// The impulse response of a fixed phoneme peaks at its formants.
TEST(VocalMorpher, TheResponsePeaksAtThePhonemesFormants)
{
    const struct {
        ULONG phoneme;
        LONG tuning;
        // These are the frequencies after tuning: an octave down puts the first formant of "O" at
        // 200 Hz.
        double peaks[Formants];
    } cases[] = {{0, 0, {650, 1080, 2650, 2900}}, {12, 12, {540, 4580, 6020, 7520}}, {3, -12, {200, 400, 1300, 1400}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(PhonemeTable[c.phoneme].Name);
        Chain chain(Mono(48000));
        // Fixed leaves the filter constant over time, so the output for this single unit sample
        // describes it completely.
        chain.source.generate = [](ULONG, ULONG n) { return n == 0 ? 1.0f : 0.0f; };
        Fixed(*chain.node, c.phoneme, c.tuning);
        ASSERT_EQ(chain.node->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        // 64 periods give 8192 samples, about 0.17 s of ringing.
        const auto out = chain.Run(128, 64);
        const std::vector<double> h(out[0].begin(), out[0].end());
        for (double peak : c.peaks) {
            // The loudest point within 4 % each side, which must be a true maximum, not the window's edge.
            double best = peak, bestDb = -1e9;
            // The scan takes about 160 steps of 0.05 % each. For a peak at 650 Hz it covers 624 to
            // 676 Hz.
            const double from = 0.96 * peak, to = 1.04 * peak, step = peak / 2000.0;
            for (double f = from; f <= to; f += step) {
                const double db = effects_test::ImpulseResponseDb(h, f, 48000.0);
                if (db > bestDb) {
                    bestDb = db;
                    best = f;
                }
            }
            EXPECT_NEAR(best / peak, 1.0, 0.02) << peak;
            EXPECT_GT(best, from + step) << peak;
            EXPECT_LT(best, to - step) << peak;
        }
    }
}

TEST(VocalMorpher, AFrozenOscillatorHoldsTheBlend)
{
    auto run = [](ULONG a, ULONG b, float rate) {
        Chain chain(Mono(48000));
        // Each run builds its source anew from the same seed, so differences between runs come
        // from the settings alone.
        chain.source.generate = Noise(9);
        chain.node->SetPhonemeA(a);
        chain.node->SetPhonemeB(b);
        chain.node->SetRate(rate);
        chain.node->SetState(KSSTATE_RUN);
        auto out = chain.Run(128, 40)[0];
        EXPECT_EQ(chain.node->OscillatorValue(), rate == 0.0f ? 1.0f : chain.node->OscillatorValue());
        return out;
    };
    EXPECT_EQ(run(0, 10, 0.0f), run(10, 10, 0.0f)) << "at rate 0 the oscillator stays at 1: phoneme B alone";
    // Once the oscillator moves, phoneme A is heard as well, so a different A must change the
    // output.
    EXPECT_NE(run(0, 10, 5.0f), run(10, 10, 5.0f));

    // One phoneme on both sides: the oscillator changes nothing (but for rounding in the blend).
    const auto still = run(7, 7, 0.0f);
    const auto swept = run(7, 7, 7.5f);
    for (size_t i = 0; i < still.size(); ++i) ASSERT_NEAR(swept[i], still[i], 1e-5f) << i;
}

TEST(VocalMorpher, TheOscillatorShapes)
{
    Chain chain(Mono(48000));
    chain.node->SetWaveform(2);
    chain.node->SetRate(10.0f);
    const float k = 2.0f * 10.0f / 48000.0f;
    EXPECT_EQ(chain.node->OscillatorIncrement(), k);
    // Renders a single frame, so the oscillator can be read after each of its steps. It starts at
    // 1, and adding k takes it past the end at once.
    chain.Run(1, 1);
    EXPECT_EQ(chain.node->OscillatorValue(), -1.0f) << "the sawtooth snaps back to phoneme A from 1";
    float s = -1.0f;
    ULONG frames = 0;
    for (; frames < 10000; ++frames) {
        chain.Run(1, 1);
        // Adds k in float just as the node must, so rounding builds up alike and the values can be
        // compared exactly. A ramp from -1 to 1 takes 2 / k = 4800 frames.
        s = s + k;
        // Leaves before the comparison, because on this frame the node has already gone back to -1
        // while s has reached 1.
        if (s >= 1.0f) break;
        ASSERT_EQ(chain.node->OscillatorValue(), s) << frames;
    }
    EXPECT_EQ(chain.node->OscillatorValue(), -1.0f);
    EXPECT_NEAR(frames, 4800, 2) << "one ramp per 1 / 10 s";

    // The triangle turns at both ends.
    chain.node->SetWaveform(1);
    // Each starts at the opposite end, so the checks below pass only if the triangle really
    // reaches both -1 and 1, and exactly.
    float low = 1.0f, high = -1.0f;
    for (int i = 0; i < 3 * 4800; ++i) {
        chain.Run(1, 1);
        low = std::min(low, chain.node->OscillatorValue());
        high = std::max(high, chain.node->OscillatorValue());
    }
    EXPECT_EQ(low, -1.0f);
    EXPECT_EQ(high, 1.0f);

    // The sine's increment is its angle per frame.
    chain.node->SetWaveform(0);
    EXPECT_EQ(chain.node->OscillatorIncrement(), std::sin(6.2831855f * 10.0f / 48000.0f));
    chain.node->SetWaveform(3);
    EXPECT_EQ(chain.node->OscillatorIncrement(), std::sin(6.2831855f * 10.0f / 48000.0f)) << "other codes keep it";
}

TEST(VocalMorpher, TwoChannelsAreFilteredApart)
{
    auto left = Noise(1);
    auto right = Noise(2);
    // The noise is drawn in advance, because a draw depends on call order and the stereo and mono
    // runs ask in different orders. The 2560 samples are exactly what 20 periods of 128 frames
    // need.
    std::vector<float> l(128 * 20), r(128 * 20);
    for (ULONG n = 0; n < l.size(); ++n) {
        l[n] = left(0, n);
        r[n] = right(0, n);
    }
    Chain stereo({48000, SampleTypeFloat, 2, 3});
    stereo.source.generate = [&](ULONG position, ULONG n) { return position == 0 ? l[n] : r[n]; };
    stereo.node->SetState(KSSTATE_RUN);
    const auto both = stereo.Run(128, 20);
    for (ULONG side = 0; side < 2; ++side) {
        Chain mono(Mono(48000));
        mono.source.generate = [&](ULONG, ULONG n) { return side == 0 ? l[n] : r[n]; };
        mono.node->SetState(KSSTATE_RUN);
        EXPECT_EQ(mono.Run(128, 20)[0], both[side]) << side;
    }
}

TEST(VocalMorpher, RunAndEveryFormatNoticeClearTheFilters)
{
    auto silentAfterLoud = [](auto clear) {
        Chain chain(Mono(48000));
        bool loud = true;
        // Reads loud through the reference, so clearing the flag later silences the source without
        // touching the node.
        chain.source.generate = [&](ULONG, ULONG n) { return loud ? static_cast<float>(std::sin(0.1 * n)) : 0.0f; };
        chain.node->SetState(KSSTATE_RUN);
        chain.Run(128, 4);
        clear(chain);
        loud = false;
        const auto out = chain.Run(128, 1);
        for (float v : out[0]) {
            // Filter state left over from the loud part would give a non-zero sample in this
            // period, as the input is now exactly 0.
            if (v != 0.0f) return false;
        }
        return true;
    };
    // This run clears nothing and must fail to be silent; otherwise the two checks below would
    // prove nothing.
    EXPECT_FALSE(silentAfterLoud([](Chain&) {})) << "the formants ring on";
    EXPECT_TRUE(silentAfterLoud([](Chain& c) {
        c.node->SetState(KSSTATE_PAUSE);
        c.node->SetState(KSSTATE_RUN);
    }));
    EXPECT_TRUE(silentAfterLoud([](Chain& c) { c.node->OnInputFormat({48000, SampleTypeFloat, 2, 3}); }))
        << "a new format at the same rate too";
}

TEST(VocalMorpher, APeriodInTwoHalvesEqualsItWhole)
{
    auto run = [](ULONG frames, ULONG periods) {
        Chain chain(Mono(48000));
        chain.source.generate = Noise(3);
        chain.node->SetWaveform(1);
        chain.node->SetRate(3.0f);
        chain.node->SetState(KSSTATE_RUN);
        return chain.Run(frames, periods)[0];
    };
    // Both runs cover 2048 frames. They agree only if the triangle advances by frames rather than
    // by periods, and if filter state carries over from one period to the next.
    EXPECT_EQ(run(256, 8), run(128, 16));
}

// The side-by-side bank (chosen with the SIMD signal kernels) gives the portable loop's bits, mono and
// stereo, through every waveform (and a code outside them, which holds the oscillator).
TEST(VocalMorpher, TheFourFormantLanesGiveThePortableBits)
{
    auto run = [](KernelTable table, const SampleFormat& format, LONG waveform) {
        const KernelTable saved = ActiveSignalKernels;
        // The node makes its choice while it is being built, so the global is switched only around
        // the constructor and restored before anything is rendered.
        ActiveSignalKernels = table;
        Chain chain(format);
        ActiveSignalKernels = saved;
        chain.source.generate = [](ULONG position, ULONG n) {
            // The position changes the pitch, so the two stereo channels differ and lanes mixed up
            // between them would show.
            return static_cast<float>(std::sin(0.013 * n * (position + 1)) + 0.3 * std::sin(0.4 * n));
        };
        chain.node->SetPhonemeA(3);
        chain.node->SetPhonemeBCoarseTuning(7);
        chain.node->SetWaveform(waveform);
        chain.node->SetRate(9.0f);
        chain.node->SetState(KSSTATE_RUN);
        return std::make_pair(chain.node->Simd(), chain.Run(128, 40));
    };
    for (const SampleFormat& format : {Mono(48000), SampleFormat{44100, SampleTypeFloat, 2, 3}}) {
        for (LONG waveform = 0; waveform < 4; ++waveform) {
            const auto [portableLanes, portable] = run(&PortableKernels, format, waveform);
            EXPECT_FALSE(portableLanes);
#if SPX_SIMD_KERNELS
            const auto [simdLanes, simd] = run(&SimdKernels2, format, waveform);
            // Without this check the comparison below could pass with the portable loop on both
            // sides.
            EXPECT_TRUE(simdLanes);
            EXPECT_EQ(simd, portable) << format.Channels << " channels, waveform " << waveform;
#endif
        }
    }
}

}  // namespace vocal_morpher_test
