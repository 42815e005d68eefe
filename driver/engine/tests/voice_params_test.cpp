/*
 * Checks the change tracking of the voice parameter records: a setter stores its value and raises
 * a bit in ChangeMask only when the value differs from the stored one. Fresh records start with
 * their bits already raised, so the tests clear ChangeMask by hand before looking at a setter's
 * effect. Bits accumulate until they are cleared.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "driver/engine/voice_params.h"

namespace {

TEST(VoiceParams, FreshRecordsReportEverything)
{
    CVoiceMixParams mix;
    CVoiceSendParams send;
    CVoiceSpatialParams spatial;
    // Bits 0 to 2. The spatial record's 0xFF is bits 0 to 7, one per setter in the case table
    // further down.
    EXPECT_EQ(mix.ChangeMask, 7u);
    EXPECT_EQ(send.ChangeMask, 0x37u);  // bits 0, 1, 2, 4 and 5
    EXPECT_EQ(spatial.ChangeMask, 0xFFu);
    EXPECT_EQ(send.Cutoff, 5000.0f);
    EXPECT_EQ(spatial.Cutoff, 4000.0f);
    for (ULONG p = 0; p < RenderBufferChannels; ++p) {
        EXPECT_EQ(mix.ChannelGain[p], 1.0f);
        EXPECT_EQ(send.ChannelGain[p], 1.0f);
    }
}

TEST(VoiceParams, SettersMarkOnlyWhatChanged)
{
    CVoiceMixParams mix;
    mix.ChangeMask = 0;
    mix.SetChannelGain(3, 1.0f);
    EXPECT_EQ(mix.ChangeMask, 0u) << "the current value changes nothing";
    mix.SetChannelGain(3, 0.5f);
    EXPECT_EQ(mix.ChangeMask, 1u);
    EXPECT_EQ(mix.ChannelGain[3], 0.5f);
    mix.ChangeMask = 0;
    // Both calls pass the value a fresh record already holds, so no bit may appear.
    mix.SetFrequencyRatio(1.0f);
    mix.SetRouting(0);
    EXPECT_EQ(mix.ChangeMask, 0u);
    mix.SetRouting(2);
    EXPECT_EQ(mix.ChangeMask, 4u);

    CVoiceSendParams send;
    send.ChangeMask = 0;
    send.SetHighFrequencyGain(0.25f);
    send.SetCutoff(5000.0f);
    EXPECT_EQ(send.ChangeMask, 2u);
    send.SetCutoff(2000.0f);
    // The earlier bit stays: 2 from the gain plus 4 from the cutoff.
    EXPECT_EQ(send.ChangeMask, 6u);
}

// NaN compares unequal even to itself, so storing it twice counts as a change both times.
TEST(VoiceParams, NaNSetsTheBitEveryTime)
{
    CVoiceMixParams mix;
    for (int i = 0; i < 2; ++i) {
        mix.ChangeMask = 0;
        mix.SetChannelGain(0, std::nanf(""));
        EXPECT_EQ(mix.ChangeMask, 1u) << "call " << i;
    }
    CVoiceSpatialParams spatial;
    for (int i = 0; i < 2; ++i) {
        spatial.ChangeMask = 0;
        spatial.SetDirection(std::nanf(""), 0.0f);
        EXPECT_EQ(spatial.ChangeMask, 1u << 5) << "call " << i;
    }
}

TEST(VoiceParams, SpatialSettersUseTheirOwnBits)
{
    CVoiceSpatialParams spatial;
    spatial.SetDirection(30.0f, 10.0f);
    spatial.ChangeMask = 0;
    // Only the elevation differs from the stored pair, and that is enough to raise the bit shared
    // by both angles.
    spatial.SetDirection(30.0f, 0.0f);
    EXPECT_EQ(spatial.ChangeMask, 1u << 5);
    EXPECT_EQ(spatial.Azimuth, 30.0f);
    EXPECT_EQ(spatial.Elevation, 0.0f);

    struct Case {
        // The lambdas capture nothing and so convert to this plain function pointer.
        void (*Set)(CVoiceSpatialParams&);
        ULONG Bit;
    };
    const Case cases[] = {
        {[](CVoiceSpatialParams& s) { s.SetGain(0.5f); }, 0},
        {[](CVoiceSpatialParams& s) { s.SetPitchFactor(2.0f); }, 1},
        {[](CVoiceSpatialParams& s) { s.SetHighFrequencyGain(0.5f); }, 2},
        {[](CVoiceSpatialParams& s) { s.SetCutoff(1000.0f); }, 3},
        {[](CVoiceSpatialParams& s) { s.SetPositional(1); }, 4},
        {[](CVoiceSpatialParams& s) { s.SetDirection(-90.0f, 0.0f); }, 5},
        {[](CVoiceSpatialParams& s) { s.SetSecondPair(1.0f, 2.0f); }, 6},
        {[](CVoiceSpatialParams& s) { s.SetBlend(0.25); }, 7},
    };
    for (const Case& c : cases) {
        // A new record per case keeps one setter's stored value from hiding another's change.
        CVoiceSpatialParams fresh;
        fresh.ChangeMask = 0;
        c.Set(fresh);
        EXPECT_EQ(fresh.ChangeMask, 1u << c.Bit);
        fresh.ChangeMask = 0;
        c.Set(fresh);
        EXPECT_EQ(fresh.ChangeMask, 0u) << "bit " << c.Bit << ": the same value again";
    }
}

}  // namespace
