/*
 * Tests the spatialiser at two levels: the pan law and the state setters directly, and the mixed
 * output sample by sample. The output tests share one harness, which turns a gain and direction
 * into speaker gains and filter records, then mixes an input period by period and collects what
 * each speaker position receives. Settings must be in place before a period is mixed, so moving
 * sources are steered from a callback that runs ahead of each one. Expected output comes from the
 * filter records, from arithmetic on the gains, or from a second instance playing the same input.
 * The last test measures unwanted high-frequency energy instead.
 */
#include "driver/engine/spatialiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "driver/engine/portable_kernels.h"
#include "driver/engine/signal_kernel_table.h"
#include "driver/engine/testing/test_values.h"

namespace {

// The factor makes the peak product T(0) * T(0) = 2^-0.5, about 0.7071. The angle is doubled, so
// the value reaches 0 at k = 45 and is negative beyond, where the cases expect a gain of 0: a side
// speaker 60 degrees away gets nothing.
double T(int k) { return std::pow(2.0, -0.25) * std::cos(2.0 * k * M_PI / 180.0); }
// The product U(a) * U(b) is the squared gain T(a) * T(b), the part a pair gives up to the centre
// or side speaker. Straight ahead U(0) * U(0) = 0.5, so the front pair keeps 0.5 each beside a
// centre of 0.7071, and the squares 0.25 + 0.25 + 0.5 add up to 1.
double U(int k) { return T(k) * T(k); }

struct PanCase {
    const char* name;
    // Bit p of the mask puts speaker position p in the layout: 0x33 is positions 0, 1, 4 and 5,
    // and 0x63F is positions 0 to 5 plus 9 and 10. The count has to match the number of bits set.
    ULONG count, mask;
    float azimuth, elevation;
    // Scales how far the direction moves the front and back shares from an even split; 0 leaves
    // 0.5 each whatever the azimuth.
    double blend;
    // Expected gains by position for a voice gain of 1 (positions not listed stay 0).
    std::vector<std::pair<ULONG, double>> expected;
};

TEST(SpeakerPanGains, LawCases)
{
    // For "4ch blend 0.25 behind" the weight is (0.25 * 1 + 1) * 0.5 = 0.625, so the front share
    // is (0.75 - 0.625) * 2 = 0.25 and the back gets 0.75. Straight ahead the same formula gives
    // 1.5, which clamps to 1. In the 0x63F rows k is the distance from 90 degrees, so 120 gives
    // T(30); both 0xFF rows fit k = 30 - azimuth / 2. Positive azimuths feed positions 7 and 10,
    // negative ones position 9.
    const PanCase cases[] = {
        {"4ch behind", 4, 0x33, 180.0f, 0.0f, 1.0, {{0, 0.0}, {1, 0.0}, {4, 1.0}, {5, 1.0}}},
        {"4ch side", 4, 0x33, 90.0f, 0.0f, 1.0, {{0, 0.5}, {1, 0.5}, {4, 0.5}, {5, 0.5}}},
        {"4ch ahead", 4, 0x33, 0.0f, 0.0f, 1.0, {{0, 1.0}, {1, 1.0}, {4, 0.0}, {5, 0.0}}},
        {"4ch pole", 4, 0x33, 0.0f, 90.0f, 1.0, {{0, 0.5}, {1, 0.5}, {4, 0.5}, {5, 0.5}}},
        {"4ch blend 0 ahead", 4, 0x33, 0.0f, 0.0f, 0.0, {{0, 0.5}, {1, 0.5}, {4, 0.5}, {5, 0.5}}},
        {"4ch blend 0 behind", 4, 0x33, 180.0f, 0.0f, 0.0, {{0, 0.5}, {1, 0.5}, {4, 0.5}, {5, 0.5}}},
        {"4ch blend 0.25 behind", 4, 0x33, 180.0f, 0.0f, 0.25, {{0, 0.25}, {1, 0.25}, {4, 0.75}, {5, 0.75}}},
        {"4ch close ahead clamps", 4, 0x33, 20.0f, 10.0f, 1.0, {{0, 1.0}, {1, 1.0}, {4, 0.0}, {5, 0.0}}},
        {"6ch ahead",
         6,
         0x3F,
         0.0f,
         0.0f,
         1.0,
         {{0, 1.0 - U(0) * U(0)}, {1, 1.0 - U(0) * U(0)}, {2, T(0) * T(0)}, {3, 0.5}, {4, 0.0}, {5, 0.0}}},
        {"6ch behind", 6, 0x3F, 180.0f, 0.0f, 1.0, {{0, 0.0}, {1, 0.0}, {2, 0.0}, {3, 0.5}, {4, 1.0}, {5, 1.0}}},
        {"8ch 0xFF at 30",
         8,
         0xFF,
         30.0f,
         0.0f,
         1.0,
         {{2, 0.0}, {6, 0.0}, {7, T(15) * T(0)}, {3, 0.5}}},
        {"8ch 0xFF at 10", 8, 0xFF, 10.0f, 0.0f, 1.0, {{6, 0.0}, {7, T(25) * T(0)}}},
        {"8ch 0x63F at -90",
         8,
         0x63F,
         -90.0f,
         0.0f,
         1.0,
         {{9, T(0) * T(0)}, {10, 0.0}, {0, 0.25}, {1, 0.25}, {4, 0.25}, {5, 0.25}, {2, 0.0}, {3, 0.5}}},
        {"8ch 0x63F at 120", 8, 0x63F, 120.0f, 0.0f, 1.0, {{9, 0.0}, {10, T(30) * T(0)}}},
        {"8ch 0x63F at 30", 8, 0x63F, 30.0f, 0.0f, 1.0, {{9, 0.0}, {10, 0.0}}},
        {"NaN direction", 6, 0x3F, NaN, NaN, 1.0, {{0, 1.0}, {1, 1.0}, {2, 0.0}, {4, 0.0}, {5, 0.0}}},
    };
    for (const PanCase& c : cases) {
        SpeakerGains gains{};
        // The record is both input and output: positions 0 and 1 carry the voice gain in, and the
        // law overwrites them with the panned values.
        gains[0] = 1.0f;
        gains[1] = 1.0f;
        ComputeSpeakerPanGains(gains, c.count, c.mask, c.azimuth, c.elevation, c.blend);
        for (const auto& [position, want] : c.expected) {
            EXPECT_NEAR(gains[position], want, 2e-6) << c.name << " position " << position;
        }
        // Runs over the whole record, listed positions or not, so a NaN direction cannot leave a
        // NaN anywhere in it.
        for (float g : gains) {
            EXPECT_TRUE(std::isfinite(g)) << c.name;
        }
    }
}

// Off-centre on 6 channels: the front pair and centre share the front share h by the law's tables.
TEST(SpeakerPanGains, CentreSharesTheFrontByTheTables)
{
    SpeakerGains gains{};
    gains[0] = gains[1] = 0.8f;
    ComputeSpeakerPanGains(gains, 6, 0x3F, 40.0f, 30.0f, 1.0);
    // Back weight, 0 straight ahead and 1 behind; elevation pulls it towards 0.5. Here (2/3 * -5/9
    // + 1) * 0.5 = 0.3148, so h = 0.8704. The two asserts below keep h strictly between an even
    // split and the clamp, so the share itself is exercised.
    const double w = ((1.0 - 30.0 / 90.0) * (40.0 / 90.0 - 1.0) + 1.0) * 0.5;
    const double h = (0.75 - w) * 2.0;
    ASSERT_GT(h, 0.5);
    ASSERT_LT(h, 1.0);
    EXPECT_NEAR(gains[2], 0.8 * h * T(40) * T(30), 1e-6);
    EXPECT_NEAR(gains[0], 0.8 * h * (1.0 - U(40) * U(30)), 1e-6);
    EXPECT_NEAR(gains[1], gains[0], 1e-7);
    EXPECT_NEAR(gains[4], 0.8 * (1.0 - h), 1e-6);
    // The low-frequency position takes half the voice gain, independent of direction.
    EXPECT_NEAR(gains[3], 0.4, 1e-7);
    EXPECT_EQ(gains[8], 0.0f);
}

// Covers the step from float gains to the 16-bit ones the mixer uses. Configure comes first
// because the layout decides which positions may receive a gain at all.
TEST(SpatialiserGains, ApplyGainsRoundsClampsAndHalvesTheLowFrequency)
{
    CSpatialiser s;
    s.SetSampleRate(48000);
    s.Configure(0x3F, 6);
    SpeakerGains gains{};
    // One input for each rule: rounding, above 1, negative, low frequency, NaN, exactly 1, and six
    // positions outside the 0x3F mask.
    gains = {0.5f, 1.5f, -0.25f, 0.5f, NaN, 1.0f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f};
    s.ApplyGains(gains, true);
    EXPECT_EQ(s.Gains[0], 16384);
    EXPECT_EQ(s.Gains[1], 32767);  // above 1 clamps: the 16-bit gains would flip polarity
    EXPECT_EQ(s.Gains[2], 0);
    EXPECT_EQ(gains[3], 0.25f);  // halved in the caller's record
    EXPECT_EQ(s.Gains[3], 8192);
    EXPECT_EQ(s.Gains[4], 0);  // NaN is silence
    EXPECT_EQ(s.Gains[5], 32767);
    EXPECT_EQ(s.Gains[6], 0);  // not in the layout
    EXPECT_TRUE(s.Changed);
    EXPECT_TRUE(s.Fade);
    // Fade was raised by ApplyGains just above, so this shows that Configure withdraws a fade
    // already requested.
    s.Configure(0x3, 2);
    EXPECT_FALSE(s.Fade);  // a layout change switches hard
}

// One spatialiser fed period by period; `before` may change its settings before each period.
struct Rig {
    CSpatialiser S;
    // One growing sample stream for each speaker position, including positions outside the layout,
    // so tests can check that those stay silent.
    std::vector<std::vector<LONG>> Out = std::vector<std::vector<LONG>>(RenderBufferChannels);

    Rig(LONG rate, ULONG mask, ULONG count)
    {
        S.SetSampleRate(rate);
        S.Configure(mask, count);
    }

    // Applies gains and direction together, as they must both be set before the next period. With
    // 2 channels the pan law is skipped and both ears keep the plain voice gain. The record is
    // built afresh on each call because ApplyGains halves the low-frequency entry in place: a gain
    // of 1 becomes 0.5 in the law, 0.25 there, and 8192 as a 16-bit gain.
    void Set(float gain, float azimuth, float elevation, bool fade, double blend = 1.0)
    {
        SpeakerGains gains{};
        gains[0] = gains[1] = gain;
        if (S.ChannelCount >= 4) {
            ComputeSpeakerPanGains(gains, S.ChannelCount, S.ChannelMask, azimuth, elevation, blend);
        }
        S.ApplyGains(gains, fade);
        S.SelectHrtf(azimuth, elevation, fade);
    }

    void Run(const std::vector<SHORT>& input, ULONG period, const std::function<void(ULONG)>& before = {})
    {
        // The first HistoryLength samples are room for earlier input. Run never writes them, so
        // continuity between periods rests on MixHrtf.
        std::vector<SHORT> work(CSpatialiser::HistoryLength + period);
        std::vector<std::vector<LONG>> block(RenderBufferChannels, std::vector<LONG>(period));
        // Only whole periods are mixed; a shorter remainder of the input would be dropped, so the
        // tests pass multiples of the period.
        for (ULONG start = 0, index = 0; start + period <= input.size(); start += period, ++index) {
            if (before) {
                before(index);
            }
            std::copy(input.begin() + start, input.begin() + start + period, work.begin() + CSpatialiser::HistoryLength);
            LONG* outputs[RenderBufferChannels];
            for (ULONG p = 0; p < RenderBufferChannels; ++p) {
                // Cleared for every period, so a position that MixHrtf leaves alone reads as
                // silence and not as the previous block.
                std::fill(block[p].begin(), block[p].end(), 0);
                outputs[p] = block[p].data();
            }
            S.MixHrtf(outputs, work.data(), period);
            for (ULONG p = 0; p < RenderBufferChannels; ++p) {
                Out[p].insert(Out[p].end(), block[p].begin(), block[p].end());
            }
        }
    }
};

// The fixed seed gives every rig in a test the same input. The amplitude must fit a SHORT.
std::vector<SHORT> Noise(size_t n, unsigned seed, int amplitude = 12000)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-amplitude, amplitude);
    std::vector<SHORT> v(n);
    for (SHORT& s : v) {
        s = static_cast<SHORT>(d(rng));
    }
    return v;
}

// Requires at < n. A single non-zero sample makes the output show the filter taps, or a plain
// path's delay and gain, directly.
std::vector<SHORT> Impulse(size_t n, size_t at, SHORT amplitude)
{
    std::vector<SHORT> v(n, 0);
    v[at] = amplitude;
    return v;
}

// The ear's output is its record scaled by the loaded gain, delayed by the record's Delay plus the
// kernels' 4 samples.
TEST(Spatialiser, StereoEarsPlayTheirRecordsAtTheirDelays)
{
    for (LONG rate : HrtfTableRates) {
        Rig rig(rate, 0x3, 2);
        rig.Set(1.0f, 60.0f, 0.0f, false);
        const size_t at = 100;
        rig.Run(Impulse(480, at, 16384), 96);
        const HrtfRecord* left = nullptr;
        const HrtfRecord* right = nullptr;
        FetchHrtfRecords(rate, 60.0f, 0.0f, &left, &right);
        // A zero delay would leave the Delay term untested for this ear.
        ASSERT_GT(left->Delay, 0);
        for (size_t i = 0; i < 480; ++i) {
            auto expect = [&](const HrtfRecord* r) {
                // Index into the taps: the first one appears at sample 100 + Delay + 4, and the 25
                // taps are followed by silence.
                const long k = static_cast<long>(i) - static_cast<long>(at) - r->Delay - 4;
                if (k < 0 || k >= 25) {
                    return LONG{0};
                }
                // Full gain is 32767, not 32768, and the division drops the fraction: a tap of
                // 1000 loads as 999. An impulse of 16384 then returns the loaded tap unchanged,
                // since the filter output is scaled down by 16384.
                const LONG tap = r->Taps[k] * 32767 / 32768;
                return tap * 16384 / 16384;
            };
            ASSERT_EQ(rig.Out[0][i], expect(left)) << rate << " " << i;
            ASSERT_EQ(rig.Out[1][i], expect(right)) << rate << " " << i;
        }
        for (ULONG p = 2; p < RenderBufferChannels; ++p) {
            ASSERT_EQ(rig.Out[p], std::vector<LONG>(480, 0));
        }
    }
}

// Steady settings: the output does not depend on how the input is cut into periods (periods
// shorter than the history too).
TEST(Spatialiser, SteadyOutputIsTheSameWhateverThePeriod)
{
    const std::vector<SHORT> input = Noise(960, 5);
    Rig whole(48000, 0x3F, 6), pieces(48000, 0x3F, 6);
    whole.Set(0.9f, -20.0f, 12.0f, false);
    pieces.Set(0.9f, -20.0f, 12.0f, false);
    whole.Run(input, 480);
    // The plain paths delay by 32 samples at this rate, so with 32-sample periods their whole
    // output comes from the period before.
    pieces.Run(input, 32);
    for (ULONG p = 0; p < RenderBufferChannels; ++p) {
        EXPECT_EQ(whole.Out[p], pieces.Out[p]) << p;
    }
}

// The plain-gain paths play the input delayed by 32 samples (16 at 22050 Hz) at their gain.
TEST(Spatialiser, PlainPathsAreDelayedCopies)
{
    for (LONG rate : HrtfTableRates) {
        Rig rig(rate, 0x3F, 6);
        rig.Set(1.0f, 0.0f, 0.0f, false);
        const size_t at = 50;
        rig.Run(Impulse(320, at, 20000), 160);
        const ULONG delay = rate == 22050 ? 16 : 32;
        const LONG centre = rig.S.Gains[2];
        const LONG lfe = rig.S.Gains[3];
        EXPECT_NEAR(centre, 23170, 1);  // 0.7071 of full gain
        EXPECT_EQ(lfe, 8192);
        // The impulse must land at sample 82, or 66 at 22050 Hz, as (20000 * 23170) >> 15 = 14141
        // in the centre and 5000 in the low-frequency channel.
        for (size_t i = 0; i < 320; ++i) {
            // Within the SIMD kernels' 1 LSB of the Q15 product.
            EXPECT_NEAR(rig.Out[2][i], i == at + delay ? (20000 * centre) >> 15 : 0, 1) << rate << " " << i;
            EXPECT_NEAR(rig.Out[3][i], i == at + delay ? (20000 * lfe) >> 15 : 0, 1) << rate << " " << i;
            if (i != at + delay) {
                EXPECT_EQ(rig.Out[2][i], 0);
            }
            EXPECT_EQ(rig.Out[4][i], 0);  // straight ahead: no back share
            EXPECT_EQ(rig.Out[5][i], 0);
        }
    }
}

// Front and back on one side play the same filtered signal. The filter is loaded for the louder of
// the two, Swap tells that this is the back one, and CrossGain is the quieter one's gain relative
// to it.
TEST(Spatialiser, RearPairSharesTheFilterThroughTheCrossGain)
{
    struct Case {
        float azimuth;
        BYTE swap;
        SHORT crossGain;
    };
    // Behind, all goes to the back, so the pair is swapped with nothing crossing over. At 90
    // degrees both gains are 0.5, a ratio of 1, stored as 32767. Ahead, the back is silent.
    const Case cases[] = {{180.0f, 1, 0}, {90.0f, 0, 32767}, {0.0f, 0, 0}};
    KernelTable saved = ActiveSignalKernels;
    ActiveSignalKernels = &PortableKernels;  // the exact arithmetic
    for (const Case& c : cases) {
        Rig rig(48000, 0x33, 4);
        rig.Set(1.0f, c.azimuth, 0.0f, false);
        rig.Run(Noise(480, 9), 480);
        EXPECT_EQ(rig.S.LeftFilter.Swap, c.swap) << c.azimuth;
        EXPECT_EQ(rig.S.LeftFilter.CrossGain, c.crossGain) << c.azimuth;
        EXPECT_EQ(rig.S.RightFilter.Swap, c.swap) << c.azimuth;
        for (size_t i = 0; i < 480; ++i) {
            const LONG front = rig.Out[0][i], back = rig.Out[4][i];
            if (c.azimuth == 180.0f) {
                ASSERT_EQ(front, 0);
            } else if (c.azimuth == 0.0f) {
                ASSERT_EQ(back, 0);
            } else {
                // The product is taken in 64 bits because a front sample beyond about 65000 times
                // 32767 no longer fits 32 bits.
                ASSERT_EQ(back, static_cast<LONG>(static_cast<long long>(front) * 32767 / 32768)) << i;
            }
        }
    }
    ActiveSignalKernels = saved;
}

TEST(Spatialiser, GainZeroMutesEverything)
{
    Rig rig(44100, 0x3F, 6);
    rig.Set(0.0f, 30.0f, 0.0f, false);
    rig.Run(Noise(448, 3), 448);
    // With no fade requested the filters are muted from the first period, so there is no ramp to
    // allow for.
    EXPECT_EQ(rig.S.LeftFilter.Muted, 1);
    EXPECT_EQ(rig.S.RightFilter.Muted, 1);
    for (ULONG p = 0; p < RenderBufferChannels; ++p) {
        EXPECT_EQ(rig.Out[p], std::vector<LONG>(448, 0)) << p;
    }
}

TEST(Spatialiser, SelectionChangesOnlyWithTheLeftRecord)
{
    CSpatialiser s;
    s.SetSampleRate(48000);
    s.Configure(0x3, 2);
    s.SelectHrtf(60.0f, 0.0f, false);
    const HrtfRecord* first = s.LeftRecord;
    // Cleared by hand so that the checks below see only the effect of the next selection.
    s.Changed = false;
    s.SelectHrtf(60.4f, 0.0f, true);  // the same grid direction
    EXPECT_FALSE(s.Changed);
    EXPECT_FALSE(s.Fade);
    s.SelectHrtf(-60.0f, 0.0f, true);  // the mirror: the left record changes
    EXPECT_TRUE(s.Changed);
    EXPECT_TRUE(s.Fade);
    EXPECT_NE(s.LeftRecord, first);
    // Both ears draw on the same records: at -60 the right ear gets the very record the left ear
    // had at +60.
    EXPECT_EQ(s.RightRecord, first);
}

// A change is crossfaded over exactly one period: the old filters fade out while the new fade in,
// and the period after plays the new filters alone.
TEST(Spatialiser, ChangeCrossfadesOverOnePeriod)
{
    const ULONG period = 480;
    const std::vector<SHORT> input = Noise(4 * period, 11);
    Rig moving(48000, 0x3F, 6), oldOnly(48000, 0x3F, 6), newOnly(48000, 0x3F, 6);
    moving.Set(0.8f, 60.0f, 0.0f, false);
    oldOnly.Set(0.8f, 60.0f, 0.0f, false);
    newOnly.Set(0.5f, -30.0f, 20.0f, false);
    // The new settings arrive ahead of the third period, so periods 0 and 1 are old, period 2 is
    // the crossfade and period 3 is new.
    moving.Run(input, period, [&](ULONG index) {
        if (index == 2) {
            moving.Set(0.5f, -30.0f, 20.0f, true);
        }
    });
    oldOnly.Run(input, period);
    // The new settings play the same input from its start, so by the third period this rig has the
    // same input history as the moving one.
    newOnly.Run(input, period);
    for (ULONG p : {0u, 1u, 2u, 3u, 4u, 5u}) {
        for (ULONG i = 0; i < 2 * period; ++i) {
            ASSERT_EQ(moving.Out[p][i], oldOnly.Out[p][i]) << p << " " << i;
        }
        // The weights step in whole units per sample: the filters by 32768 / period from full scale,
        // the plain paths by their gain / period.
        const bool filtered = p < 2 || p == 4 || p == 5;
        const double oldGain = filtered ? 32768.0 : oldOnly.S.DirectGains[p];
        const double newGain = filtered ? 32768.0 : moving.S.DirectGains[p];
        // Rounding the step down leaves a remainder. Filters step by 68 over 480 samples and end
        // at 196 of 32768, but a plain gain of 6554 steps by 13 and still has 327, or 5%, at the
        // last sample. The expected weights must therefore use the rounded steps, not an ideal
        // ramp.
        const double outStep = std::floor(oldGain / period), inStep = std::floor(newGain / period);
        for (ULONG i = 0; i < period; ++i) {
            const double before = oldOnly.Out[p][2 * period + i], after = newOnly.Out[p][2 * period + i];
            // A path with gain 0 has no ramp, and the test avoids dividing 0 by 0.
            const double outWeight = oldGain == 0.0 ? 0.0 : (oldGain - i * outStep) / oldGain;
            const double inWeight = newGain == 0.0 ? 0.0 : i * inStep / newGain;
            ASSERT_NEAR(moving.Out[p][2 * period + i], before * outWeight + after * inWeight,
                        5.0 + 0.002 * (std::fabs(before) + std::fabs(after)))  // each product floors
                << p << " " << i;
        }
        for (ULONG i = 3 * period; i < 4 * period; ++i) {
            ASSERT_EQ(moving.Out[p][i], newOnly.Out[p][i]) << p << " " << i;
        }
    }
}

// The first settings of a run and a layout change switch at once.
TEST(Spatialiser, UnfadedChangesSwitchHard)
{
    const ULONG period = 480;
    const std::vector<SHORT> input = Noise(2 * period, 13);
    Rig first(48000, 0x3, 2), reference(48000, 0x3, 2);
    first.Set(0.7f, 45.0f, 0.0f, false);
    first.Run(input, period, [&](ULONG index) {
        if (index == 1) {
            first.Set(0.7f, -100.0f, 0.0f, true);
            // Must follow Set: it withdraws the fade just requested while keeping the new gains
            // and records. In the other order Set would ask for the fade again and the period
            // would be a crossfade.
            first.S.Configure(0x3, 2);
        }
    });
    reference.Set(0.7f, -100.0f, 0.0f, false);
    reference.Run(input, period);
    for (ULONG i = period; i < 2 * period; ++i) {
        ASSERT_EQ(first.Out[0][i], reference.Out[0][i]) << i;
        ASSERT_EQ(first.Out[1][i], reference.Out[1][i]) << i;
    }
}

// A direction and its mirror give the same output with the channels of each side exchanged.
TEST(Spatialiser, MirroredDirectionsSwapTheChannelsExactly)
{
    struct Layout {
        ULONG mask, count;
    };
    const Layout layouts[] = {{0x3, 2}, {0x33, 4}, {0x3F, 6}, {0x63F, 8}, {0xFF, 8}};
    // Maps each position to its opposite: 0 and 1, 4 and 5, 6 and 7, 9 and 10 trade places, and 2,
    // 3, 8 and 11 map to themselves.
    const ULONG mirror[RenderBufferChannels] = {1, 0, 2, 3, 5, 4, 7, 6, 8, 10, 9, 11};
    const float path[][2] = {{30.0f, 0.0f}, {75.0f, 10.0f}, {120.0f, -20.0f}, {170.0f, 40.0f}, {5.0f, 70.0f}, {100.0f, -50.0f}};
    const std::vector<SHORT> input = Noise(480 * 8, 21);
    // The list is built once before the first pass, so its second entry is the table that was
    // active on entry, whatever the loop installs meanwhile.
    for (KernelTable table : {&PortableKernels, ActiveSignalKernels}) {
        KernelTable saved = ActiveSignalKernels;
        ActiveSignalKernels = table;
        for (const Layout& layout : layouts) {
            Rig right(48000, layout.mask, layout.count), left(48000, layout.mask, layout.count);
            auto steer = [&](Rig& rig, float side) {
                return [&rig, side, &path](ULONG index) {
                    // Eight periods walk the six directions and start over. Each change after the
                    // first is faded, so the exact match covers the crossfades too.
                    const auto& d = path[index % 6];
                    rig.Set(0.9f, side * d[0], d[1], index != 0);
                };
            };
            right.Run(input, 480, steer(right, 1.0f));
            left.Run(input, 480, steer(left, -1.0f));
            for (ULONG p = 0; p < RenderBufferChannels; ++p) {
                EXPECT_EQ(right.Out[p], left.Out[mirror[p]]) << std::hex << layout.mask << " position " << p;
            }
        }
        ActiveSignalKernels = saved;
    }
}

}  // namespace

namespace {

// Kaiser-windowed sinc high-pass: 511 taps, about -90 dB from 300 Hz below the cut-off at every table
// rate.
std::vector<double> HighPass(double rate, double cutoff)
{
    const int taps = 511, centre = taps / 2;
    const double beta = 9.0;
    // Power series of the Bessel function behind the Kaiser window. Its arguments here stay at or
    // below 9, where 39 terms leave a negligible rest.
    auto i0 = [](double x) {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 40; ++k) {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    std::vector<double> h(taps);
    const double fc = cutoff / rate;
    for (int n = 0; n < taps; ++n) {
        const double t = n - centre;
        // At t = 0 the quotient would be 0 / 0, so its limit is used.
        const double sinc = t == 0 ? 2.0 * fc : std::sin(2.0 * M_PI * fc * t) / (M_PI * t);
        const double r = t / centre;
        h[n] = -sinc * i0(beta * std::sqrt(1.0 - r * r)) / i0(beta);
    }
    // A unit impulse minus the low-pass gives the high-pass. This needs an odd number of taps, so
    // that one sits exactly at the centre.
    h[centre] += 1.0;
    return h;
}

// A 500 Hz tone moving from -90 to +90 degrees in 2 s, its direction set every period: in every
// 1 ms window each ear's energy above 4 kHz stays 50 dB below its level (a hard switch of filters
// would splash to about -25 dB).
TEST(Spatialiser, MovingToneStaysCleanAboveFourKilohertz)
{
    for (LONG rate : HrtfTableRates) {
        const ULONG period = rate == 48000 ? 480 : rate == 44100 ? 448 : 224;
        // Cut to whole periods so that Run mixes all of it and the output has exactly this many
        // samples: 196 periods of 448, or 87808, at 44100 Hz.
        const size_t total = static_cast<size_t>(2 * rate) / period * period;
        std::vector<SHORT> tone(total);
        for (size_t n = 0; n < total; ++n) {
            tone[n] = static_cast<SHORT>(std::lround(16000.0 * std::sin(2.0 * M_PI * 500.0 * n / rate)));
        }
        Rig rig(rate, 0x3, 2);
        rig.Run(tone, period, [&](ULONG index) {
            // The direction is taken at the middle of the period. At 48000 Hz there are 200
            // periods, so it moves 0.9 degrees each time, from -89.55 to +89.55.
            const double middle = (index + 0.5) * period / static_cast<double>(total);
            rig.Set(1.0f, static_cast<float>(-90.0 + 180.0 * middle), 0.0f, index != 0);
        });
        const std::vector<double> h = HighPass(rate, 3700.0);  // passes from 4 kHz on
        // 1 ms is half a cycle of the tone, so the level in a window hardly depends on where the
        // window starts and does not vanish at a zero crossing.
        const size_t window = static_cast<size_t>(rate) / 1000;
        // It must also be at least the filter's 255-sample reach on either side, or the
        // convolution would index outside the output. The smallest value is 441, at 22050 Hz.
        const size_t skip = static_cast<size_t>(rate) / 50;  // the tone's own start and end
        const size_t centre = h.size() / 2;
        for (ULONG ear : {0u, 1u}) {
            const std::vector<LONG>& y = rig.Out[ear];
            double worst = -1e9;
            for (size_t start = skip; start + window + skip <= total; start += window) {
                double high = 0.0, level = 0.0;
                for (size_t n = start; n < start + window; ++n) {
                    double v = 0.0;
                    for (size_t k = 0; k < h.size(); ++k) {
                        // Adding centre cancels the filter's delay, so both energies describe the
                        // same samples.
                        v += h[k] * y[n + centre - k];
                    }
                    high += v * v;
                    level += static_cast<double>(y[n]) * y[n];
                }
                const double db = 10.0 * std::log10(high / level);
                if (db > -52.0) printf("DBG %ld ear %u t=%.4f pos %zu (%zu in period) db %.2f\n", (long)rate, ear, start / (double)rate, start, start % period, db);
                worst = std::max(worst, db);
            }
            EXPECT_LE(worst, -50.0) << rate << " Hz, ear " << ear;
            // Stored in the test report for each rate and ear, for example as worst_db_48000_0,
            // whether or not the limit was met.
            RecordProperty(std::string("worst_db_") + std::to_string(rate) + "_" + std::to_string(ear),
                           std::to_string(worst));
        }
    }
}

}  // namespace
