/*
 * Checks how VoicePinLevels turns the levels set on a pin into linear gains. Each test goes
 * through the setters, calls TakeChanges and then reads the resulting fields. TakeChanges also
 * returns the bits of what was set and leaves none pending, so tests that look for particular bits
 * drain the defaults first.
 */
#include "driver/control/voice_pin_levels.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// Volumes count in 1/65536 dB, so Db(-6) is -393216.
constexpr LONG Db(double db) { return static_cast<LONG>(db * 65536.0); }

TEST(VoicePinLevels, DefaultsAreUnityAndEverythingPending)
{
    VoicePinLevels levels;
    EXPECT_EQ(levels.ChangeMask.Pending(), VoicePinLevels::AllBits);
    EXPECT_EQ(levels.TakeChanges(), VoicePinLevels::AllBits);
    for (float g : levels.ChannelGain) {
        EXPECT_EQ(g, 1.0f);
    }
    for (float g : levels.SendGain) {
        EXPECT_EQ(g, 0.0f) << "sends start at -10000 mB";
    }
    EXPECT_EQ(levels.FrequencyRatio, 1.0f);
    EXPECT_EQ(levels.Quality, 3u);
    EXPECT_EQ(levels.TakeChanges(), 0u);
}

// The two volume nodes add in dB per side; centre, LFE, back centre and top take the louder side.
TEST(VoicePinLevels, VolumesBecomeChannelGains)
{
    VoicePinLevels levels;
    levels.TakeChanges();
    // -6 dB on the pin and -6 dB on the node make -12 dB, a gain of about 0.251.
    ASSERT_TRUE(levels.SetVolume(0, Db(-6)));
    ASSERT_TRUE(levels.SetNodeVolume(0, Db(-6)));
    EXPECT_EQ(levels.TakeChanges(), VoicePinLevels::VolumeBit | VoicePinLevels::NodeVolumeBit);
    const float left = std::pow(10.0f, -12.0f / 20.0f);
    for (ULONG p : {0u, 4u, 6u, 9u}) {
        EXPECT_NEAR(levels.ChannelGain[p], left, 1e-6f) << p;
    }
    // The right side is still at 0 dB and, as the louder side, also holds the four shared
    // positions at 1.
    for (ULONG p : {1u, 5u, 7u, 10u, 2u, 3u, 8u, 11u}) {
        EXPECT_EQ(levels.ChannelGain[p], 1.0f) << p;
    }

    // Right quieter than left: the middle positions follow the louder left.
    ASSERT_TRUE(levels.SetVolume(1, Db(-20)));
    levels.TakeChanges();
    EXPECT_NEAR(levels.ChannelGain[1], 0.1f, 1e-6f);
    for (ULONG p : {2u, 3u, 8u, 11u}) {
        EXPECT_NEAR(levels.ChannelGain[p], left, 1e-6f) << p;
    }
}

TEST(VoicePinLevels, VolumeBelowTheFloorIsSilence)
{
    VoicePinLevels levels;
    // A level under the floor is accepted and clamped, not refused.
    ASSERT_TRUE(levels.SetVolume(1, Db(-200)));
    EXPECT_EQ(levels.Volume[1], VoicePinLevels::SilentVolume);
    levels.TakeChanges();
    EXPECT_EQ(levels.ChannelGain[1], 0.0f);
    // Two levels near the 32-bit limit add without wrapping round to a loud gain.
    ASSERT_TRUE(levels.SetVolume(0, std::numeric_limits<LONG>::min()));
    // -6553599 is one step above -100 dB; a plain 32-bit sum with the minimum would wrap to a
    // large positive level.
    ASSERT_TRUE(levels.SetNodeVolume(0, -6553599));
    levels.TakeChanges();
    EXPECT_EQ(levels.ChannelGain[0], 0.0f);
}

TEST(VoicePinLevels, SendLevelsBecomeSendGains)
{
    VoicePinLevels levels;
    levels.TakeChanges();
    // Sends count in hundredths of a dB: -2000 is -20 dB, a gain of 0.1, and 0 is unity.
    ASSERT_TRUE(levels.SetSendLevel(1, -2000));
    ASSERT_TRUE(levels.SetSendLevel(3, 0));
    EXPECT_EQ(levels.TakeChanges(), VoicePinLevels::SendLevelsBit);
    EXPECT_EQ(levels.SendGain[0], 0.0f);
    EXPECT_NEAR(levels.SendGain[1], 0.1f, 1e-6f);
    EXPECT_EQ(levels.SendGain[2], 0.0f);
    EXPECT_EQ(levels.SendGain[3], 1.0f);
}

TEST(VoicePinLevels, SettersRefuseOutOfRangeAndSkipEqualValues)
{
    VoicePinLevels levels;
    levels.TakeChanges();
    struct Case {
        const char* name;
        bool accepted;
    };
    // The setters run here, in order, while the array is built. Entries for equal values are
    // negated because those calls succeed, so each row should hold false.
    const Case cases[] = {
        {"volume channel 2", levels.SetVolume(2, 0)},
        {"node volume channel -1", levels.SetNodeVolume(static_cast<ULONG>(-1), 0)},
        {"send 4", levels.SetSendLevel(4, 0)},
        {"ratio NaN", levels.SetFrequencyRatio(std::numeric_limits<float>::quiet_NaN())},
        {"ratio negative", levels.SetFrequencyRatio(-0.5f)},
        {"ratio infinite", levels.SetFrequencyRatio(std::numeric_limits<float>::infinity())},
        {"quality 7", levels.SetQuality(7)},
        {"equal volume", !levels.SetVolume(0, 0)},
        {"equal send", !levels.SetSendLevel(0, -10000)},
        {"equal ratio", !levels.SetFrequencyRatio(1.0f)},
        {"equal quality", !levels.SetQuality(3)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.accepted) << c.name;
    }
    EXPECT_EQ(levels.ChangeMask.Pending(), 0u) << "nothing changed";
    EXPECT_EQ(levels.Quality, 3u);

    ASSERT_TRUE(levels.SetFrequencyRatio(0.5f));
    // Two changes to one field leave a single bit, and the ratio has no upper limit short of
    // infinity.
    ASSERT_TRUE(levels.SetFrequencyRatio(FLT_MAX));
    ASSERT_TRUE(levels.SetQuality(0));
    EXPECT_EQ(levels.TakeChanges(), VoicePinLevels::FrequencyRatioBit | VoicePinLevels::QualityBit);
    EXPECT_EQ(levels.FrequencyRatio, FLT_MAX);
    EXPECT_EQ(levels.Quality, 0u);
}

} // namespace
