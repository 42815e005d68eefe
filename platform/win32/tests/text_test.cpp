/*
 * Pins the text functions to exact return values, error codes and boundary cases. The first test
 * converts one word from UTF-8 to UTF-16 and back, and tries short buffers, malformed input and a
 * foreign code page. The second covers cut copies, ordering, null arguments and stepping over a
 * surrogate pair. GetLastError is read directly after the failing call, since a later call could
 * replace the code.
 */
#include "platform/win32/text.h"

#include <gtest/gtest.h>

TEST(Text, AnsiCodePageIsUtf8BothWays)
{
    WCHAR wide[16];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "Gr\xC3\xBC\xC3\x9F", -1, wide, 16), 5);  // with the terminator
    EXPECT_EQ(std::u16string(wide), u"Grüß");
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 0), 3);  // size asked, no terminator
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcdef", -1, wide, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "\xFF", 1, wide, 16), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", 1, wide, 16), 0);  // no other code page here

    char narrow[16];
    // Starts as TRUE so that the later check proves the call wrote FALSE.
    BOOL usedDefault = TRUE;
    // Two ASCII bytes, two bytes each for ü and ß, and the terminator make 7.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"Grüß", -1, narrow, 16, nullptr, &usedDefault), 7);
    EXPECT_STREQ(narrow, "Gr\xC3\xBC\xC3\x9F");
    EXPECT_FALSE(usedDefault);
    const char16_t lone[] = {0xD800, 0};
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, lone, -1, narrow, 16, nullptr, nullptr), 0);
}

TEST(Text, BoundedCopiesAndComparisons)
{
    WCHAR wide[4];
    EXPECT_EQ(lstrcpynW(wide, u"abcdef", 4), wide);
    EXPECT_EQ(std::u16string(wide), u"abc");
    char narrow[128];
    lstrcpynA(narrow, std::string(300, 'x').c_str(), 128);
    EXPECT_EQ(std::string(narrow).size(), 127u);
    EXPECT_EQ(lstrcpynW(wide, u"a", 0), nullptr);

    EXPECT_EQ(lstrcmpiW(u"{ABC}\\Device", u"{abc}\\device"), 0);
    EXPECT_NE(lstrcmpW(u"ABC", u"abc"), 0);
    EXPECT_LT(lstrcmpW(u"ab", u"abc"), 0);
    EXPECT_LT(lstrcmpW(nullptr, u""), 0);
    EXPECT_EQ(lstrlenW(u"four"), 4);
    EXPECT_EQ(lstrlenW(nullptr), 0);

    const char16_t pair[] = {u'a', 0xD83D, 0xDE00, u'b', 0};
    EXPECT_EQ(CharNextW(pair), pair + 1);
    EXPECT_EQ(CharNextW(pair + 1), pair + 3);
    EXPECT_EQ(CharNextW(pair + 4), pair + 4);
}
