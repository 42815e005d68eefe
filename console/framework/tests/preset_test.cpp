/*
 * Checks how CPreset keeps a narrow or wide key together with a display name and an extra value,
 * and how the free key helpers copy, compare and allocate. Set takes the key's size in bytes and a
 * wide flag, and Matches compares against both as well as the text. The first Set decides how much
 * room the key has, so the order of Set calls on one entry matters until Clear.
 */
#include "console/framework/preset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Turns a null pointer into an empty string, so a missing text fails a comparison instead of
// crashing the test.
std::u16string Text(const WCHAR* text) { return text ? std::u16string(text) : std::u16string(); }

}  // namespace

TEST(Preset, LongKeysAreCutToTheirBuffers)
{
    const std::u16string wide(200, u'w');
    const std::string narrow(200, 'n');
    CPreset w, n;
    w.Set(wide.c_str(), PresetKeyBufferSize(TRUE), 1, u"Wide", 128, 7);
    n.Set(narrow.c_str(), PresetKeyBufferSize(FALSE), 0, u"Narrow", 128, 8);
    EXPECT_EQ(PresetKeyBufferSize(TRUE), 320u);
    EXPECT_EQ(PresetKeyBufferSize(FALSE), 128u);
    // 320 bytes are 160 wide characters, 159 of text and the terminator; the 128 narrow bytes
    // leave 127.
    EXPECT_EQ(Text(static_cast<const WCHAR*>(w.GetKey())), wide.substr(0, 159));
    EXPECT_EQ(std::string(static_cast<const char*>(n.GetKey())), narrow.substr(0, 127));
    EXPECT_EQ(w.GetKeySize(), 320u);
    EXPECT_EQ(w.IsWide(), 1u);
    EXPECT_EQ(n.IsWide(), 0u);
    EXPECT_EQ(Text(w.GetDisplayName()), u"Wide");
    EXPECT_EQ(w.GetExtra(), 7u);
    EXPECT_EQ(n.GetExtra(), 8u);
}

TEST(Preset, MatchesNeedsTheSameSizeFlagAndText)
{
    CPreset entry;
    entry.Set(u"EQ.Rock", 320, 1, u"Rock", 128, 0);
    EXPECT_TRUE(entry.Matches(u"EQ.Rock", 320, 1));
    EXPECT_FALSE(entry.Matches(u"EQ.rock", 320, 1));  // case counts
    EXPECT_FALSE(entry.Matches(u"EQ.Rock", 128, 1));
    EXPECT_FALSE(entry.Matches("EQ.Rock", 320, 0));
    EXPECT_FALSE(entry.Matches(nullptr, 320, 1));
    CPreset narrow;
    narrow.Set("EQ.Jazz", 128, 0, u"Jazz", 128, 0);
    EXPECT_TRUE(narrow.Matches("EQ.Jazz", 128, 0));
    EXPECT_FALSE(narrow.Matches("EQ.Jaz", 128, 0));
    CPreset empty;
    // An entry that was never Set matches nothing, not even an empty key of size 0.
    EXPECT_FALSE(empty.Matches(u"", 0, 0));
}

TEST(Preset, NamesAreCutToTheLimitAndTo127)
{
    const std::u16string name(300, u'a');
    CPreset entry;
    entry.Set(u"k", 320, 1, name.c_str(), 1000, 0);
    EXPECT_EQ(Text(entry.GetDisplayName()).size(), 127u);
    // The limit counts characters without the terminator: 5 keeps "Envir".
    entry.Set(u"k", 320, 1, u"Environment 3", 5, 0);
    EXPECT_EQ(Text(entry.GetDisplayName()), u"Envir");
    entry.Set(u"k", 320, 1, nullptr, 5, 0);
    EXPECT_EQ(Text(entry.GetDisplayName()), u"");
}

// The first Set fixes the buffer: a later, larger key is cut to it, never written past it.
TEST(Preset, ALaterSetNeverWritesPastTheFirstBuffer)
{
    CPreset entry;
    entry.Set("ab", 4, 0, u"", 0, 0);
    EXPECT_EQ(std::string(static_cast<const char*>(entry.GetKey())), "ab");
    const std::string longer(100, 'x');
    entry.Set(longer.c_str(), 128, 0, u"", 0, 0);
    EXPECT_EQ(std::string(static_cast<const char*>(entry.GetKey())), "xxx");
    // The size reported is the one last passed to Set, not the room in the buffer, which is still
    // 4 bytes.
    EXPECT_EQ(entry.GetKeySize(), 128u);
    entry.Set(u"wide key", 320, 1, u"", 0, 0);  // a wide key in 4 bytes: one character and the terminator
    EXPECT_EQ(Text(static_cast<const WCHAR*>(entry.GetKey())), u"w");
    CPreset tiny;
    tiny.Set("abc", 0, 0, u"", 0, 0);  // a size of 0 holds no text, but the key is still terminated
    EXPECT_EQ(std::string(static_cast<const char*>(tiny.GetKey())), "");
    tiny.Clear();
    EXPECT_EQ(tiny.GetKey(), nullptr);
}

TEST(Preset, KeyHelpers)
{
    char narrow[128] = "unchanged";
    CopyNarrowKey(narrow, nullptr);
    EXPECT_STREQ(narrow, "unchanged");
    CopyNarrowKey(narrow, "EQ.Pop");
    EXPECT_STREQ(narrow, "EQ.Pop");
    WCHAR wide[8] = {};
    // The size is in bytes: 16 bytes hold seven characters and the terminator.
    CopyWideKey(wide, u"Environment", sizeof wide);
    EXPECT_EQ(Text(wide), u"Environ");
    EXPECT_TRUE(PresetKeyEquals(u"a", u"a", 320, 1));
    EXPECT_FALSE(PresetKeyEquals("a", "b", 128, 0));
    EXPECT_FALSE(NarrowKeyEquals(nullptr, "a"));
    void* block = AllocIfEmpty(nullptr, 16);
    ASSERT_NE(block, nullptr);
    // A block that exists is handed back as it is, so one free is enough.
    EXPECT_EQ(AllocIfEmpty(block, 16), block);
    FreeIfSet(block);
    FreeIfSet(nullptr);
}
