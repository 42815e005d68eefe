// The pitch shifter, frequency shifter, ring modulator and vocal morpher through spatifex-fx at 48 kHz: a
// signal at unity into the slot, the effect's record set by field name, the effect's return measured.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver/effects/testing/signal_measures.h"
#include "tools/fx/fx_command.h"

namespace fx_pitch_and_modulation_test {

using effects_test::ToneLevelDb;
constexpr double Rate = 48000.0;

std::vector<float> Sine(double hz, double amplitude, double seconds, double rate = Rate)
{
    std::vector<float> x(static_cast<size_t>(seconds * rate));
    for (size_t n = 0; n < x.size(); ++n) x[n] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * n / rate));
    return x;
}

std::vector<float> Noise(double seconds, double rate)
{
    std::vector<float> x(static_cast<size_t>(seconds * rate));
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random{11};
    std::uniform_real_distribution<float> draw{-0.5f, 0.5f};
    for (float& v : x) v = draw(random);
    return x;
}

// The effect's single output channel for `input`.
std::vector<float> Render(const char* effect, std::vector<FxParam> params, const std::vector<float>& input,
                          ULONG rate = 48000)
{
    FxCommand command;
    command.Effect = FindFxType(effect);
    command.Params = std::move(params);
    std::vector<std::vector<float>> out;
    std::ostringstream log;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // if nothing was rendered the caller gets an empty vector.
    EXPECT_EQ(RenderFx(command, input, rate, out, log), FxDone) << log.str();
    EXPECT_EQ(out.size(), 1u) << effect << " returns one channel";
    return out.empty() ? std::vector<float>{} : out[0];
}

double Db(double amplitude) { return 20.0 * std::log10(amplitude); }

TEST(FxPitchShifter, A46875HzSineComesOutAtTheShiftedPitch)
{
    const auto input = Sine(468.75, 0.5, 2.0);
    for (const char* coarse : {"12", "-12", "7"}) {
        SCOPED_TRACE(coarse);
        const auto out = Render("pitch-shifter", {{"CoarseTune", coarse}, {"FineTune", "-30"}}, input);
        // The shift is the coarse semitones less 30 cents: for 12 that is 11.7 semitones, a factor
        // of 1.966, so the target is 921.4 Hz.
        const double target = 468.75 * std::pow(2.0, (std::stoi(coarse) - 0.3) / 12.0);
        // The band around the target leaves out the input's own 468.75 Hz in all three cases, most
        // narrowly for 7, where it starts at 483 Hz. The 0.002 allowed below is about 3.5 cents.
        const double centroid = effects_test::PowerCentroid(out, Rate, 32768, 32768, 0.7 * target, 1.3 * target);
        EXPECT_NEAR(centroid / target, 1.0, 0.002) << centroid;
        // The root of 2 turns an RMS value into the amplitude of a sine of equal power, the scale
        // ToneLevelDb uses.
        const double total = Db(std::sqrt(2.0) * effects_test::Rms(out, 32768, 32768));
        EXPECT_LT(ToneLevelDb(out, 468.75, Rate, 32768, 32768), total - 40.0) << "the input is gone";
    }
}

// The wanted tone is the input plus or minus the shift, with the image on the other side: 1000 Hz
// moved by 250 with direction 0 gives 750 and must hardly show 1250. Whole numbers of hertz make
// whole cycles in the one second measured.
TEST(FxFrequencyShifter, OneSidebandAtHalfTheInputsAmplitude)
{
    const struct {
        double input;
        const char* shift;
        const char* direction;
        double wanted;
        double image;
    } cases[] = {{1000, "100", "1", 1100, 900}, {1000, "250", "0", 750, 1250}, {10000, "500", "1", 10500, 9500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        const auto out = Render("frequency-shifter", {{"Frequency", c.shift}, {"LeftDirection", c.direction}},
                                Sine(c.input, 0.5, 2.0));
        const double wanted = ToneLevelDb(out, c.wanted, Rate, 48000, 48000);
        EXPECT_NEAR(wanted, Db(0.25), 0.1);
        EXPECT_LT(ToneLevelDb(out, c.image, Rate, 48000, 48000), wanted - 35.0);
    }
}

// Multiplying two sines leaves half the amplitude at their difference and at their sum, and
// nothing at the input's pitch: 0.5 at 1000 Hz with 300 Hz gives 0.25 at 700 and 1300.
TEST(FxRingModulator, SidebandsOfA1kHzTone)
{
    const auto input = Sine(1000, 0.5, 2.0);
    auto level = [](const std::vector<float>& out, double hz) { return ToneLevelDb(out, hz, Rate, 48000, 48000); };

    const auto plain = Render("ring-modulator", {{"Frequency", "300"}, {"HighPassCutOff", "0"}}, input);
    for (double hz : {700.0, 1300.0}) EXPECT_NEAR(level(plain, hz), Db(0.25), 0.05) << hz;
    EXPECT_LT(level(plain, 1000), Db(0.25) - 80.0);

    const auto filtered = Render("ring-modulator", {{"Frequency", "300"}, {"HighPassCutOff", "1000"}}, input);
    // Both sidebands drop by the same 3.01 dB, the filter's loss at its cut-off, because it acts
    // on the 1000 Hz tone before the multiplication; after it, 700 and 1300 Hz would lose
    // different amounts.
    for (double hz : {700.0, 1300.0}) EXPECT_NEAR(level(filtered, hz), level(plain, hz) - 3.01, 0.05) << hz;

    const auto square = Render("ring-modulator", {{"Frequency", "300"}, {"HighPassCutOff", "0"}, {"Waveform", "2"}}, input);
    // A square wave's fundamental is 4/pi, so these sidebands get 0.5 * 4/pi / 2 = 1/pi. Its third
    // harmonic, at 900 Hz, is a third of that and lands on 100 and 1900 Hz.
    for (double hz : {700.0, 1300.0}) EXPECT_NEAR(level(square, hz), Db(1.0 / M_PI), 0.1) << hz;
    for (double hz : {100.0, 1900.0}) EXPECT_NEAR(level(square, hz), Db(1.0 / (3.0 * M_PI)), 0.1) << hz;
}

// The response of a phoneme on both sides, measured with noise: the output's spectrum over the input's,
// averaged over one-second stretches (cross spectrum over input power).
TEST(FxVocalMorpher, TheResponseOfNoisePeaksAtTheFormants)
{
    constexpr size_t Stretches = 8;
    // One second more than is averaged: the stretches start at s = 1, which leaves out the
    // effect's onset.
    const auto input = Noise(Stretches + 1.0, Rate);
    const struct {
        const char* phoneme;
        const char* tuning;
        double peaks[4];
    } cases[] = {{"0", "0", {650, 1080, 2650, 2900}}, {"12", "12", {540, 4580, 6020, 7520}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phoneme);
        const auto out = Render("vocal-morpher",
                                {{"PhonemeA", c.phoneme}, {"PhonemeB", c.phoneme}, {"PhonemeACoarseTuning", c.tuning},
                                 {"PhonemeBCoarseTuning", c.tuning}},
                                input);
        auto gain = [&](double hz) {
            std::complex<double> cross = 0.0;
            double power = 0.0;
            for (size_t s = 1; s <= Stretches; ++s) {
                const auto x = effects_test::Dft(input, hz, Rate, s * 48000, 48000);
                // The conjugate cancels the input's random phase, so what follows the input adds
                // up over the stretches and what does not averages out.
                cross += effects_test::Dft(out, hz, Rate, s * 48000, 48000) * std::conj(x);
                power += std::norm(x);
            }
            return std::abs(cross) / power;
        };
        for (double peak : c.peaks) {
            // The loudest point within 4 % each side on a grid of 0.25 %, which must be a true maximum.
            double best = 0, bestGain = 0;
            for (int step = -16; step <= 16; ++step) {
                const double hz = peak * (1.0 + 0.0025 * step);
                const double g = gain(hz);
                if (g > bestGain) {
                    bestGain = g;
                    best = hz;
                }
            }
            EXPECT_NEAR(best / peak, 1.0, 0.02) << peak;
            EXPECT_GT(best, 0.96 * peak) << peak;
            EXPECT_LT(best, 1.04 * peak) << peak;
        }
    }
}

TEST(FxVocalMorpher, ZTwoOctavesUpAtTheLowestRateStaysFinite)
{
    const auto input = Noise(10.0, 22050);
    const auto out = Render("vocal-morpher",
                            {{"PhonemeA", "29"}, {"PhonemeB", "29"}, {"PhonemeACoarseTuning", "24"},
                             {"PhonemeBCoarseTuning", "24"}},
                            input, 22050);
    // The size check keeps an empty result from passing the loop below.
    ASSERT_EQ(out.size(), input.size());
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    // A filter that has become unstable can grow for a while and still be finite, so the level is
    // bounded too, at 10 times the input's, or 20 dB.
    EXPECT_LE(effects_test::Rms(out, 0, out.size()), 10.0 * effects_test::Rms(input, 0, input.size()));
}

}  // namespace fx_pitch_and_modulation_test
