// The equaliser beside OpenAL Soft's of the same parameters: each band's gain at its centre (the peaks) or on
// its plateau (the shelves), measured on a tone against the same run with every gain at 0 dB. The band shapes
// between differ (other shelf slopes and width conventions), so only these points are compared.
#include <gtest/gtest.h>

#include <AL/efx.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "driver/effects/equalizer_effect.h"
#include "effects_test_support.h"
#include "openal_reference.h"

namespace equalizer_openal_test {

using openal_reference::Float;

constexpr ULONG Rate = 48000;

struct BandCase {
    const char* Name;
    int Band;        // 0 low shelf, 1 and 2 the peaks, 3 high shelf
    LONG GainMb;
    double ToneHz;   // the centre or a point on the plateau
};

std::vector<float> Tone(double hz)
{
    std::vector<float> x(Rate);
    for (size_t n = 0; n < x.size(); ++n) x[n] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * hz * n / Rate));
    return x;
}

// The level of the tone over the second half second.
double LevelDb(const std::vector<float>& out, double hz) { return effects_test::ToneLevelDb(out, hz, Rate, Rate / 2, Rate / 2); }

double OursDb(const BandCase& c, LONG gainMb)
{
    const std::vector<float> tone = Tone(c.ToneHz);
    effects_test::ProcessorChain<CEqualizerProcessor> chain(effects_test::MonoAt(Rate));
    chain.source.generate = [&](ULONG, ULONG n) { return n < tone.size() ? tone[n] : 0.0f; };
    CEqualizerProcessor& eq = *chain.node;
    eq.SetMidWidth(0, 1.0f);
    eq.SetMidWidth(1, 1.0f);
    switch (c.Band) {
    case 0: eq.SetLowGain(gainMb); break;
    case 1: eq.SetMidGain(0, gainMb); break;
    case 2: eq.SetMidGain(1, gainMb); break;
    default: eq.SetHighGain(gainMb); break;
    }
    EXPECT_EQ(eq.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    return LevelDb(chain.Run(128, Rate / 128)[0], c.ToneHz);
}

double TheirsDb(const BandCase& c, LONG gainMb)
{
    // The library's range ends at 0.126 and 7.943, a hair inside +-18 dB.
    const float gain = std::clamp(std::pow(10.0f, static_cast<float>(gainMb) / 2000.0f), 0.126f, 7.943f);
    const int params[] = {AL_EQUALIZER_LOW_GAIN, AL_EQUALIZER_MID1_GAIN, AL_EQUALIZER_MID2_GAIN, AL_EQUALIZER_HIGH_GAIN};
    const std::vector<float> tone = Tone(c.ToneHz);
    const auto theirs = openal_reference::RenderEffect(
        AL_EFFECT_EQUALIZER,
        {Float(AL_EQUALIZER_LOW_CUTOFF, 200.0f), Float(AL_EQUALIZER_MID1_CENTER, 500.0f),
         Float(AL_EQUALIZER_MID1_WIDTH, 1.0f), Float(AL_EQUALIZER_MID2_CENTER, 3000.0f),
         Float(AL_EQUALIZER_MID2_WIDTH, 1.0f), Float(AL_EQUALIZER_HIGH_CUTOFF, 6000.0f), Float(params[c.Band], gain)},
        tone, Rate, tone.size());
    EXPECT_TRUE(theirs.Rendered) << theirs.Error;
    return theirs.Rendered ? LevelDb(theirs.Left, c.ToneHz) : 0.0;
}

TEST(EqualizerOpenAl, EachBandsGainAtItsCentreOrPlateauIsTheLibrarys)
{
    const BandCase cases[] = {
        {"low shelf", 0, -1200, 25.0},
        {"low shelf", 0, 1500, 25.0},
        {"mid 1", 1, 900, 500.0},
        {"mid 1", 1, -1800, 500.0},
        {"mid 2", 2, -600, 3000.0},
        {"mid 2", 2, 1800, 3000.0},
        {"high shelf", 3, 1200, 20000.0},
        {"high shelf", 3, -900, 20000.0},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SCOPED_TRACE(c.GainMb);
        const double ours = OursDb(c, c.GainMb) - OursDb(c, 0);
        const double theirs = TheirsDb(c, c.GainMb) - TheirsDb(c, 0);
        EXPECT_NEAR(ours, c.GainMb / 100.0, 0.3);
        EXPECT_NEAR(ours, theirs, 0.3);
    }
}

}  // namespace equalizer_openal_test
