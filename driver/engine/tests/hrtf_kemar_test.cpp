// The spatialiser's ears held to the KEMAR measurements themselves, read with libmysofa.
#include <mysofa.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "driver/engine/spatialiser.h"

namespace {

// Owns one libmysofa handle: the constructor opens it, the destructor closes it, and copying is
// deleted because two owners would close the same handle twice. Length is filled in by the open
// call and sizes the buffers in Ears. A failed open leaves Easy null, so a test must assert on
// Easy before it calls Ears.
struct SofaSet {
    MYSOFA_EASY* Easy = nullptr;
    int Length = 0;
    explicit SofaSet(LONG rate)
    {
        int err = 0;
        // The set is resampled to the requested rate on opening, so its lags count the same
        // samples as ours. The no_norm variant skips the library's loudness normalisation.
        Easy = mysofa_open_no_norm(SPX_KEMAR_SOFA, static_cast<float>(rate), &Length, &err);
    }
    ~SofaSet()
    {
        if (Easy != nullptr) {
            mysofa_close(Easy);
        }
    }
    SofaSet(const SofaSet&) = delete;
    SofaSet& operator=(const SofaSet&) = delete;

    // The nearest measurement; azimuth positive to the right, as ours.
    void Ears(float azimuth, float elevation, std::vector<double>& left, std::vector<double>& right) const
    {
        std::vector<float> l(static_cast<size_t>(Length)), r(static_cast<size_t>(Length));
        float dl = 0.0f, dr = 0.0f;
        // SOFA's Cartesian axes are x to the front, y to the left and z up, hence the change of
        // sign: azimuth 90 gives a = -90 degrees and y = -1, the right-hand side.
        const double a = -azimuth * M_PI / 180.0;
        const double e = elevation * M_PI / 180.0;
        mysofa_getfilter_float_nointerp(Easy, static_cast<float>(std::cos(e) * std::cos(a)),
                                        static_cast<float>(std::cos(e) * std::sin(a)), static_cast<float>(std::sin(e)),
                                        l.data(), r.data(), &dl, &dr);
        left.assign(l.begin(), l.end());
        right.assign(r.begin(), r.end());
    }
};

// Both ears of the spatialiser for an impulse, on a stereo layout at full gain.
void OurEars(LONG rate, float azimuth, float elevation, std::vector<double>& left, std::vector<double>& right)
{
    // A new spatialiser for each call, so no filter state or earlier direction carries over into
    // the response.
    CSpatialiser s;
    s.SetSampleRate(rate);
    s.Configure(0x3, 2);
    SpeakerGains gains{};
    gains[0] = gains[1] = 1.0f;
    s.ApplyGains(gains, false);
    s.SelectHrtf(azimuth, elevation, false);
    const ULONG frames = 128;
    std::vector<SHORT> work(CSpatialiser::HistoryLength + frames, 0);
    // The impulse follows HistoryLength zeros, so the samples before it are silent. Its height of
    // 16384 does not matter to the tests, which compare only lags and level ratios.
    work[CSpatialiser::HistoryLength] = 16384;
    std::vector<LONG> l(frames, 0), r(frames, 0);
    LONG* outputs[RenderBufferChannels] = {l.data(), r.data()};
    std::vector<LONG> unused(frames);
    // Outputs past the first two share one scratch buffer, which gives each entry a valid pointer;
    // its contents are never read.
    for (ULONG p = 2; p < RenderBufferChannels; ++p) {
        outputs[p] = unused.data();
    }
    s.MixHrtf(outputs, work.data(), frames);
    left.assign(l.begin(), l.end());
    right.assign(r.begin(), r.end());
}

// The lag (samples) by which `left` follows `right`, at the peak of their cross-correlation.
int InterauralLag(const std::vector<double>& left, const std::vector<double>& right)
{
    int best = 0;
    double bestValue = -1e300;
    // The range must exceed the longest expected lag: at 48 kHz, 0.75 ms is 36 samples.
    for (int lag = -48; lag <= 48; ++lag) {
        double sum = 0.0;
        for (size_t n = 0; n < right.size(); ++n) {
            // With right peaking at sample 10 and left at 15, the products line up at lag 5, so a
            // positive result means the sound reached the right ear first. The index is signed
            // because n + lag can fall below zero.
            const long m = static_cast<long>(n) + lag;
            if (m >= 0 && m < static_cast<long>(left.size())) {
                sum += right[n] * left[static_cast<size_t>(m)];
            }
        }
        // The strict comparison keeps the smallest lag on a tie; silent input therefore returns
        // -48.
        if (sum > bestValue) {
            bestValue = sum;
            best = lag;
        }
    }
    return best;
}

double LevelDifference(const std::vector<double>& left, const std::vector<double>& right)
{
    double el = 0.0, er = 0.0;
    for (double v : left) {
        el += v * v;
    }
    for (double v : right) {
        er += v * v;
    }
    // Positive when the right ear is louder: ten times the energy gives +10 dB.
    return 10.0 * std::log10(er / el);
}

double MagnitudeAt(const std::vector<double>& h, double frequency, double rate)
{
    double re = 0.0, im = 0.0;
    for (size_t n = 0; n < h.size(); ++n) {
        // One term of a Fourier sum, evaluated directly so that the frequency need not fall on a
        // bin of the response's length. The sum is not normalised and grows with the response's
        // scale.
        re += h[n] * std::cos(2.0 * M_PI * frequency * n / rate);
        im -= h[n] * std::sin(2.0 * M_PI * frequency * n / rate);
    }
    return std::hypot(re, im);
}

double Energy(const std::vector<double>& h)
{
    double e = 0.0;
    for (double v : h) {
        e += v * v;
    }
    return e;
}

// Cut to 25 taps, a response keeps its low frequencies where the whole measurement has them: a
// 500 Hz tone keeps its level relative to the ear's energy within 3 dB of KEMAR's, every direction
// of the horizon.
TEST(HrtfAgainstKemar, LowFrequenciesKeepTheirLevel)
{
    for (LONG rate : HrtfTableRates) {
        SofaSet sofa(rate);
        ASSERT_NE(sofa.Easy, nullptr);
        for (int azimuth = 0; azimuth <= 180; azimuth += 3) {
            std::vector<double> kl, kr, ol, orr;
            sofa.Ears(static_cast<float>(azimuth), 0.0f, kl, kr);
            OurEars(rate, static_cast<float>(azimuth), 0.0f, ol, orr);
            const std::vector<double>* kemar[] = {&kl, &kr};
            const std::vector<double>* ours[] = {&ol, &orr};
            for (int ear = 0; ear < 2; ++ear) {
                // Dividing by the root of the energy cancels the scale, so integer output can be
                // compared with the float measurement.
                const double k = 20.0 * std::log10(MagnitudeAt(*kemar[ear], 500.0, rate) / std::sqrt(Energy(*kemar[ear])));
                const double o = 20.0 * std::log10(MagnitudeAt(*ours[ear], 500.0, rate) / std::sqrt(Energy(*ours[ear])));
                EXPECT_NEAR(o, k, 3.0) << rate << " Hz, azimuth " << azimuth << ", ear " << ear;
            }
        }
    }
}

TEST(HrtfAgainstKemar, InterauralLagWithinOneSampleUpToSixtyDegrees)
{
    for (LONG rate : HrtfTableRates) {
        SofaSet sofa(rate);
        ASSERT_NE(sofa.Easy, nullptr) << SPX_KEMAR_SOFA;
        for (float elevation : {-30.0f, 0.0f, 30.0f}) {
            for (int azimuth = -60; azimuth <= 60; azimuth += 3) {
                std::vector<double> kl, kr, ol, orr;
                // The measurement of the right-hand direction, mirrored: where two measurements are
                // equally near, the set may pick the other one on the left.
                sofa.Ears(std::fabs(static_cast<float>(azimuth)), elevation, kl, kr);
                OurEars(rate, static_cast<float>(azimuth), elevation, ol, orr);
                // Mirroring the head swaps the ears and negates the lag: if +30 degrees measures
                // 12 samples, -30 must give -12.
                const int kemar = azimuth < 0 ? -InterauralLag(kl, kr) : InterauralLag(kl, kr);
                const int ours = InterauralLag(ol, orr);
                EXPECT_NEAR(ours, kemar, 1) << rate << " Hz, azimuth " << azimuth << ", elevation " << elevation;
            }
        }
    }
}

TEST(HrtfAgainstKemar, SideTimeAndLevelDifferences)
{
    for (LONG rate : HrtfTableRates) {
        SofaSet sofa(rate);
        ASSERT_NE(sofa.Easy, nullptr);
        for (float azimuth : {90.0f, -90.0f}) {
            std::vector<double> kl, kr, ol, orr;
            sofa.Ears(azimuth, 0.0f, kl, kr);
            OurEars(rate, azimuth, 0.0f, ol, orr);
            // Samples to milliseconds: 30 samples at 44100 Hz are 0.68 ms.
            const double itd = std::fabs(InterauralLag(ol, orr)) * 1000.0 / rate;
            EXPECT_GE(itd, 0.55) << rate << " " << azimuth;
            EXPECT_LE(itd, 0.75) << rate << " " << azimuth;
            const double kemar = LevelDifference(kl, kr);
            const double ours = LevelDifference(ol, orr);
            EXPECT_NEAR(ours, kemar, 1.5) << rate << " " << azimuth;
            // Rate and side go into the key because a repeated property name would overwrite the
            // earlier value.
            const std::string key = std::to_string(rate) + (azimuth > 0.0f ? "_right" : "_left");
            RecordProperty("itd_ms_" + key, std::to_string(itd));
            RecordProperty("ild_db_" + key, std::to_string(ours) + " kemar " + std::to_string(kemar));
            EXPECT_GT(std::fabs(ours), 8.0) << rate << " " << azimuth;  // the near ear is the louder
            // The sign must match the side: at -90 the left ear is louder, the difference is
            // negative and both comparisons are false.
            EXPECT_EQ(ours > 0.0, azimuth > 0.0f);
        }
    }
}

}  // namespace
