// The digital input's channel status against the standard's constants, and the format read from the card's
// digital input.
#include "studio/shared/spdif_status.h"

#include <alsa/asoundef.h>
#include <gtest/gtest.h>


namespace {

constexpr DWORD kAllValid = 0xFFFFFFFF;

// Byte 3 of the status is bits 24-31 of the first word; byte 4 is bits 0-7 of the second.
DWORD RateWord(DWORD code) { return code << 24; }

} // namespace

TEST(SpdifStatus, EveryRateCode)
{
    const struct {
        DWORD Code;
        DWORD Hertz;
    } cases[] = {
        {IEC958_AES3_CON_FS_44100, 44100}, {IEC958_AES3_CON_FS_NOTID, 0},     {IEC958_AES3_CON_FS_48000, 48000},
        {IEC958_AES3_CON_FS_32000, 32000}, {IEC958_AES3_CON_FS_22050, 22050}, {5, 0},
        {IEC958_AES3_CON_FS_24000, 24000}, {7, 0},                            {IEC958_AES3_CON_FS_88200, 88200},
        {IEC958_AES3_CON_FS_768000, 0},    {IEC958_AES3_CON_FS_96000, 96000}, {11, 0},
        {IEC958_AES3_CON_FS_176400, 176400}, {13, 0},                         {IEC958_AES3_CON_FS_192000, 192000},
        {15, 0},
    };
    static_assert(IEC958_AES3_CON_FS == 0xF);
    for (const auto& c : cases) {
        SpdifFormat format{};
        ASSERT_TRUE(CSpdifStatus().Decode(RateWord(c.Code), 0, kAllValid, kAllValid, &format));
        EXPECT_EQ(format.Rate, c.Hertz) << "code " << c.Code;
    }
    // A rate field with one mask bit missing is not valid.
    SpdifFormat format{};
    ASSERT_TRUE(CSpdifStatus().Decode(RateWord(IEC958_AES3_CON_FS_48000), 0, 0x07000000, kAllValid, &format));
    EXPECT_EQ(format.Rate, 0u);
}

TEST(SpdifStatus, EveryWordLengthCode)
{
    const struct {
        DWORD Code;
        DWORD Max24, Max20;
    } cases[] = {
        {IEC958_AES4_CON_WORDLEN_20_16, 20, 16}, {IEC958_AES4_CON_WORDLEN_22_18, 22, 18},
        {IEC958_AES4_CON_WORDLEN_23_19, 23, 19}, {IEC958_AES4_CON_WORDLEN_24_20, 24, 20},
        {IEC958_AES4_CON_WORDLEN_21_17, 21, 17}, {IEC958_AES4_CON_WORDLEN_NOTID, 20, 16},
        {3 << 1, 20, 16},                        {7 << 1, 20, 16},
    };
    static_assert(IEC958_AES4_CON_WORDLEN == 0xE && IEC958_AES4_CON_MAX_WORDLEN_24 == 0x1);
    for (const auto& c : cases) {
        SpdifFormat format{};
        ASSERT_TRUE(CSpdifStatus().Decode(0, c.Code | IEC958_AES4_CON_MAX_WORDLEN_24, kAllValid, kAllValid, &format));
        EXPECT_EQ(format.Width, c.Max24) << "code " << c.Code;
        ASSERT_TRUE(CSpdifStatus().Decode(0, c.Code, kAllValid, kAllValid, &format));
        EXPECT_EQ(format.Width, c.Max20) << "code " << c.Code;
        // The maximum length unknown: the longer one.
        ASSERT_TRUE(CSpdifStatus().Decode(0, c.Code, kAllValid, 0xE, &format));
        EXPECT_EQ(format.Width, c.Max24) << "code " << c.Code;
        // The length field not valid: the maximum's default.
        ASSERT_TRUE(CSpdifStatus().Decode(0, c.Code, kAllValid, 0x1, &format));
        EXPECT_EQ(format.Width, 16u) << "code " << c.Code;
    }
}

// The channel number of byte 2's upper half counts by its own mask bits.
TEST(SpdifStatus, ChannelNumberAndRefusedWords)
{
    const DWORD channel5 = static_cast<DWORD>(5 << 4) << 16;
    static_assert(IEC958_AES2_CON_CHANNEL == 0xF0);
    SpdifFormat format{};
    ASSERT_TRUE(CSpdifStatus().Decode(channel5, 0, 0x00F00000, 0, &format));
    EXPECT_EQ(format.Channel, 5u);
    ASSERT_TRUE(CSpdifStatus().Decode(channel5, 0, 0x0000000F, 0, &format));
    EXPECT_EQ(format.Channel, 0u);

    SpdifFormat untouched{1, 2, 3};
    EXPECT_FALSE(CSpdifStatus().Decode(0xFFFFFFFF, 0, kAllValid, kAllValid, &untouched));
    EXPECT_FALSE(CSpdifStatus().Decode(0, 0, 0, kAllValid, &untouched));
    EXPECT_FALSE(CSpdifStatus().Decode(0, 0, kAllValid, kAllValid, nullptr));
    EXPECT_EQ(untouched.Width, 1u);
    EXPECT_EQ(untouched.Rate, 2u);
    EXPECT_EQ(untouched.Channel, 3u);
}
