#include "platform/base/guid.h"

#include <gtest/gtest.h>

namespace {
constexpr GUID kWmiBlock{0x16F15197, 0xF045, 0x4EA6, {0x8F, 0x7B, 0xAF, 0x25, 0x0D, 0xBD, 0xCC, 0xD5}};
}

TEST(Guid, FormatsInRegistryForm)
{
    EXPECT_EQ(GuidToString(kWmiBlock), "{16F15197-F045-4EA6-8F7B-AF250DBDCCD5}");
    EXPECT_EQ(GuidToWideString(GUID_NULL), u"{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, ParsesEitherCaseAndRoundTrips)
{
    auto parsed = GuidFromString("{16f15197-f045-4ea6-8f7b-af250dbdccd5}");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, kWmiBlock);
    EXPECT_EQ(GuidFromString(GuidToWideString(kWmiBlock)), kWmiBlock);
}

TEST(Guid, RefusesMalformedText)
{
    for (const char* text : {"", "16F15197-F045-4EA6-8F7B-AF250DBDCCD5", "{16F15197-F045-4EA6-8F7B-AF250DBDCCD}",
                             "{16F15197-F045-4EA6-8F7BAAF250DBDCCD5}", "{16F15197-F045-4EA6-8F7B-AF250DBDCCDG}",
                             "{16F15197-F045-4EA6-8F7B-AF250DBDCCD5}x", " {16F15197-F045-4EA6-8F7B-AF250DBDCCD5}"})
        EXPECT_FALSE(GuidFromString(text)) << text;
}

TEST(Guid, ComparesEveryField)
{
    GUID other = kWmiBlock;
    other.Data4[7] ^= 1;
    EXPECT_FALSE(IsEqualGUID(kWmiBlock, other));
    EXPECT_TRUE(GuidLess{}(other, kWmiBlock) != GuidLess{}(kWmiBlock, other));
}
