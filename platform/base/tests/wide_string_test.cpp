#include "platform/base/wide_string.h"

#include <gtest/gtest.h>

TEST(WideString, LengthStopsAtTerminatorOrBound)
{
    EXPECT_EQ(WideLength(u"abc"), 3u);
    EXPECT_EQ(WideLength(u"abc", 2), 2u);
    EXPECT_EQ(WideLength(nullptr), 0u);
    EXPECT_EQ(WideLength(u""), 0u);
}

TEST(WideString, BoundedCopyAlwaysTerminates)
{
    WCHAR buffer[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_TRUE(WideCopyBounded(buffer, 4, u"abc"));
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_FALSE(WideCopyBounded(buffer, 4, u"abcd"));
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_FALSE(WideCopyBounded(buffer, 0, u"a"));
    EXPECT_TRUE(WideCopyBounded(buffer, 1, u""));
    EXPECT_EQ(buffer[0], 0);
}

TEST(WideString, CaseFoldingIsAsciiOnly)
{
    EXPECT_TRUE(WideEqualNoCase(u"RenderFactory", u"RENDERFACTORY"));
    EXPECT_FALSE(WideEqualNoCase(u"\u00e9", u"\u00c9"));  // non-ASCII letters keep their case
    EXPECT_LT(WideCompareNoCase(u"abc", u"ABD"), 0);
    EXPECT_GT(WideCompareNoCase(u"abcd", u"ABC"), 0);
    EXPECT_TRUE(WideStartsWithNoCase(u"HDAUDIO\\FUNC_01", u"hdaudio\\"));
    EXPECT_FALSE(WideStartsWithNoCase(u"HD", u"hdaudio"));
    EXPECT_TRUE(WideEndsWithNoCase(u"C:\\Studio\\Studiodesk.CRL", u".crl"));
    EXPECT_FALSE(WideEndsWithNoCase(u"crl", u".crl"));
    // '[' (0x5B) sits between the cases: folding to lower puts letters after it, as wcsicmp does.
    EXPECT_GT(WideCompareNoCase(u"A", u"["), 0);
}

TEST(WideString, Utf8RoundTripIncludingSurrogatePairs)
{
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x8E\xB5";
    auto wide = Utf8ToUtf16(utf8);
    ASSERT_TRUE(wide);
    EXPECT_EQ(*wide, u"Gr\u00fc\u00df \u20ac \U0001F3B5");
    EXPECT_EQ(Utf16ToUtf8(*wide), utf8);
}

TEST(WideString, MalformedInputIsRefusedOrReplaced)
{
    struct Case {
        std::string utf8;
    } cases[] = {{"\xC3"}, {"\xE2\x82"}, {"\xC0\xAF"}, {"\xED\xA0\x80"}, {"\xF4\x90\x80\x80"}, {"\xFF"}, {"a\x80"}};
    for (const auto& c : cases) {
        EXPECT_FALSE(Utf8ToUtf16(c.utf8)) << c.utf8;
        EXPECT_NE(Utf8ToUtf16Lossy(c.utf8).find(u'\uFFFD'), std::u16string::npos);
    }
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_FALSE(Utf16ToUtf8(lone));
    EXPECT_EQ(Utf16ToUtf8Lossy(lone), "a\xEF\xBF\xBD" "b");
    const char16_t trailing[] = {0xDC00, 0};
    EXPECT_FALSE(Utf16ToUtf8(trailing));
}
