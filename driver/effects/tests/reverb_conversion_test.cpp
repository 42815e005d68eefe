/*
 * Checks the arithmetic that turns reverb settings into line lengths, taps, gains and filter
 * coefficients, without rendering audio. A configuration is made from the sample rate first; the
 * conversion then reads the marked fields of the parameter block, writes the network set and
 * clears the marks. Some tests repeat that call on the same state to see which derived values a
 * mark renews, and filters are judged by evaluating their response.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "driver/effects/reverb_conversion.h"
#include "driver/effects/reverb_engine.h"

namespace {

// |H| of a record's section (without its Gain) at f Hz.
double RecordResponse(const ReverbFilterRecord& r, double f, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / rate);
    const std::complex<double> num = double(r.B0) + double(r.B1) * z1 + double(r.B2) * z1 * z1;
    // A1 and A2 are stored as feedback terms that are added to the output, hence the minus signs
    // here.
    const std::complex<double> den = 1.0 - double(r.A1) * z1 - double(r.A2) * z1 * z1;
    return std::abs(num / den);
}

struct Converted {
    explicit Converted(ULONG rate, ReverbEngineParams b = {}) : block(b)
    {
        state.Config = MakeReverbConfig(rate);
        // Marks all fields, since a change that isn't marked is not converted and the set starts
        // out empty.
        block.ChangeMask = ReverbAllFields;
        ConvertReverbParameters(state, set, block);
    }
    ReverbConversionState state;
    ReverbNetworkParams set{};
    ReverbEngineParams block;
};

TEST(ReverbConversion, LineLengthsOfEachRate)
{
    // Lengths follow the rate: the first network line is 2335 frames at 48000 Hz and 2145 at
    // 44100, both about 48.6 ms. At 22050 Hz the base is 2204, one below a tenth of the rate, so a
    // change of rounding shows here.
    struct Case {
        ULONG rate, inputLine, base, oneSecond, fourSeconds, fdn[4];
    } cases[] = {
        {48000, 25939, 4800, 48000, 192000, {2335, 2784, 3374, 4091}},
        {44100, 23831, 4410, 44100, 176400, {2145, 2558, 3100, 3758}},
        {22050, 11915, 2204, 22050, 88200, {1072, 1279, 1550, 1879}},
    };
    for (const Case& c : cases) {
        const ReverbConfig config = MakeReverbConfig(c.rate);
        EXPECT_EQ(config.Outputs, 4u);
        EXPECT_EQ(config.InputLineLength, c.inputLine) << c.rate;
        EXPECT_EQ(config.ReflectionBase, c.base) << c.rate;
        EXPECT_EQ(config.OneSecond, c.oneSecond) << c.rate;
        EXPECT_EQ(config.FourSeconds, c.fourSeconds) << c.rate;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(config.FdnLength[i], c.fdn[i]) << c.rate << " line " << i;
    }
    // A prime comes back as it is, 1051 and 337, but 2 gives 3. Other values go up to the next
    // prime: 24 passes 25 and 27 to reach 29.
    EXPECT_EQ(ReverbNextPrime(1051), 1051u);
    EXPECT_EQ(ReverbNextPrime(337), 337u);
    EXPECT_EQ(ReverbNextPrime(965), 967u);
    EXPECT_EQ(ReverbNextPrime(309), 311u);
    EXPECT_EQ(ReverbNextPrime(2), 3u);
    EXPECT_EQ(ReverbNextPrime(24), 29u);
}

TEST(ReverbConversion, DefaultBlockAt48kHz)
{
    const Converted c(48000);
    const ULONG tap1[4] = {952, 732, 1356, 1744};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c.set.Reflection[i].Tap0, 336u);
        EXPECT_EQ(c.set.Reflection[i].Tap1, tap1[i]) << i;
    }
    EXPECT_EQ(c.set.Fdn[0].TapA, 528u);
    EXPECT_EQ(c.block.ChangeMask, 0u);
    // 0.3162278 is -10 dB, or -1000 mB.
    EXPECT_EQ(c.set.InputLowPass.Gain, 0.3162278f);
    EXPECT_EQ(c.set.InputHighPass.Gain, 1.0f);
    // GainLF 1 is 0 mB: the high-pass is a pass-through.
    EXPECT_EQ(c.set.InputHighPass.A1, 0.0f);
    EXPECT_EQ(c.set.InputHighPass.B0, 1.0f);
    // Spread 1: every pan gain is a quarter (four outputs) or a half (two).
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c.state.R[i], 0.25f);
    EXPECT_FLOAT_EQ(c.set.Diffuser[0].OutGain, 1.2589254f * 0.2f * 0.5f);
}

TEST(ReverbConversion, PanGainsFollowTheAzimuth)
{
    float g[4];
    // The expected gains fit inverse squared distances on a unit circle with the outputs at 45 and
    // 135 degrees to either side: from 90 degrees these are 0.586 and 3.414, whose inverses,
    // divided by the four outputs' sum of 4, give 0.427 and 0.073.
    ComputeReverbPanGains(90.0f, 0.0f, g, 4);
    const float expected[4] = {0.073f, 0.427f, 0.073f, 0.427f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(g[i], expected[i], 5e-4f) << i;
    float two[2];
    ComputeReverbPanGains(90.0f, 0.0f, two, 2);
    EXPECT_NEAR(two[0], 0.0f, 1e-6f);
    EXPECT_NEAR(two[1], 1.0f, 1e-6f);
    ComputeReverbPanGains(-30.0f, 1.0f, two, 2);
    EXPECT_EQ(two[0], 0.5f);
    EXPECT_EQ(two[1], 0.5f);
    // Sum of the four inverse-square weights is 1.
    ComputeReverbPanGains(200.0f, 0.3f, g, 4);
    EXPECT_NEAR(g[0] + g[1] + g[2] + g[3], 1.0f, 1e-6f);
    EXPECT_GT(g[2] + g[3], g[0] + g[1]) << "200 degrees is behind";
}

TEST(ReverbConversion, InputFilters)
{
    ReverbFilterRecord r;
    DesignInputLowPass(r, 0, 5000.0f, 48000.0f);
    EXPECT_EQ(r.A1, 0.0f);
    EXPECT_EQ(r.B0, 1.0f);
    // -100 mB: a Butterworth low-pass at 5000 x 2^(200/1200) Hz.
    DesignInputLowPass(r, -100, 5000.0f, 48000.0f);
    const double fc = 5000.0 * std::pow(2.0, 200.0 / 1200.0);
    EXPECT_NEAR(RecordResponse(r, 10.0, 48000.0), 1.0, 1e-3);
    EXPECT_NEAR(20.0 * std::log10(RecordResponse(r, fc, 48000.0)), -3.01, 0.05);

    // The high-pass never lifts a frequency, down to the lowest level.
    for (LONG mB : {-1, -100, -3000, -6000, -10000}) {
        for (float rate : {22050.0f, 48000.0f, 96000.0f}) {
            DesignInputHighPass(r, mB, 250.0f, rate);
            double peak = 0.0;
            // Steps of 5 percent put as many points in the lowest octave as in a high one, so a
            // lift near a very low corner is not stepped over.
            for (double f = 1.0; f < rate / 2; f *= 1.05) peak = std::max(peak, RecordResponse(r, f, rate));
            EXPECT_LE(peak, 1.0 + 1e-4) << mB << " at " << rate;
            EXPECT_NEAR(RecordResponse(r, rate / 2, rate), 1.0, 1e-4) << mB << " at " << rate;
        }
    }
    // Millibels are 2000 times log10 of the gain, held at -10000: 1e-9 would be -18000. Zero gain,
    // which has no finite logarithm, gets the same floor.
    EXPECT_EQ(ReverbGainToMillibels(0.0f), -10000);
    EXPECT_EQ(ReverbGainToMillibels(1e-9f), -10000);
    EXPECT_EQ(ReverbGainToMillibels(0.8912509f), -100);
    EXPECT_EQ(ReverbGainToMillibels(1.0f), 0);
}

TEST(ReverbConversion, DecayShelfHoldsItsRatios)
{
    ReverbFilterRecord r;
    DesignDecayShelf(r, 1.5f, 250.0f, 0.5f, 5000.0f, 48000.0f);
    EXPECT_NEAR(RecordResponse(r, 0.0, 48000.0), 1.5, 0.02);
    EXPECT_NEAR(RecordResponse(r, 24000.0, 48000.0), 0.5, 0.03);
    const double middle = RecordResponse(r, std::sqrt(250.0 * 5000.0), 48000.0);
    EXPECT_GT(middle, 0.5);
    EXPECT_LT(middle, 1.5);
    // Both ratios 1: exactly flat.
    DesignDecayShelf(r, 1.0f, 250.0f, 1.0f, 5000.0f, 48000.0f);
    EXPECT_NEAR(RecordResponse(r, 1000.0, 48000.0), 1.0, 1e-5);
    // Ratios are held within 0.00001 to 50.
    ReverbFilterRecord held;
    DesignDecayShelf(r, 1000.0f, 250.0f, 0.0f, 5000.0f, 48000.0f);
    DesignDecayShelf(held, 50.0f, 250.0f, 0.00001f, 5000.0f, 48000.0f);
    EXPECT_EQ(r.A1, held.A1);
    EXPECT_EQ(r.B1, held.B1);
    EXPECT_EQ(r.B2, held.B2);
    EXPECT_GT(RecordResponse(r, 0.0, 48000.0), 40.0);
}

TEST(ReverbConversion, DecayGainsAndWhatEachChangePullsIn)
{
    Converted c(48000);
    // 6.9077549 is ln(1000), so tau is the frame count for a factor of e when the level falls 60
    // dB in 1.49 s: about 10354. The 2335-frame line then gets a gain of about 0.798 per pass.
    const float tau = 48000.0f * 1.49f / 6.9077549f;
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(c.set.Fdn[i].Damp.Gain, std::exp(-double(c.state.Config.FdnLength[i]) / tau), 1e-6) << i;
    }
    EXPECT_NEAR(c.set.EchoFeedback, std::exp(-48000.0 * 0.25 / tau), 1e-6);

    // A density change alone keeps the diffusers' decay filters as they were.
    const ReverbFilterRecord before = c.set.Diffuser[0].Damp;
    const ULONG lengthBefore = c.set.Diffuser[0].Length;
    // Half a second is 24000 frames, already a multiple of 4. The decay gain keeps the value for
    // the old length until the echo time change below redoes it as exp(-24000 / tau), about 0.098.
    c.block.Density = 0.5f;
    c.block.ChangeMask = 1u << 0;
    ConvertReverbParameters(c.state, c.set, c.block);
    EXPECT_EQ(c.set.Diffuser[0].Length, Ceil4(24000));
    EXPECT_NE(c.set.Diffuser[0].Length, lengthBefore);
    EXPECT_EQ(c.set.Diffuser[0].Damp.Gain, before.Gain);
    EXPECT_FLOAT_EQ(c.set.Fdn[0].DiffB, -0.5f) << "the diffusion gains follow the density";

    // An echo time change redoes the echo length and every decay filter.
    c.block.EchoTime = 0.1f;
    c.block.ChangeMask = 1u << 16;
    ConvertReverbParameters(c.state, c.set, c.block);
    EXPECT_EQ(c.set.EchoLength, 4800u);
    EXPECT_NEAR(c.set.Diffuser[0].Damp.Gain, std::exp(-24000.0 / tau), 1e-6);
    EXPECT_NEAR(c.set.EchoFeedback, std::exp(-4800.0 / tau), 1e-6);

    // Nothing marked: nothing changes.
    const ULONG echo = c.set.EchoLength;
    // The last conversion cleared the mask, so this new value is not converted.
    c.block.EchoTime = 0.2f;
    ConvertReverbParameters(c.state, c.set, c.block);
    EXPECT_EQ(c.set.EchoLength, echo);
}

TEST(ReverbConversion, TapsOfTheDiffusersLieInTheirQuarterSeconds)
{
    const Converted c(44100);
    // At 44100 Hz the base is 4410 and q is 11025, so tap 2 must lie between 26460 and 37485.
    const ULONG base = c.state.Config.ReflectionBase, q = 44100 / 4;
    for (int d = 0; d < 2; ++d) {
        for (ULONG i = 0; i < 4; ++i) {
            const ULONG tap = c.set.Diffuser[d].Tap[i];
            EXPECT_EQ(tap % 4, 0u);
            EXPECT_GE(tap, base + i * q - (i == 0 ? 0 : 0)) << d << " " << i;
            EXPECT_LE(tap, base + (i + 1) * q) << d << " " << i;
        }
    }
    for (int s = 0; s < 3; ++s) {
        // Of each pair of taps the later one sets the segment's source.
        EXPECT_EQ(c.set.SegmentSource[s], std::max(c.set.Diffuser[0].Tap[s], c.set.Diffuser[1].Tap[s]));
    }
}

}  // namespace
