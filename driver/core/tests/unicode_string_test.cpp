/*
 * Checks CUnicodeString, a counted UTF-16 string that owns its buffer and can be passed where the
 * kernel expects a UNICODE_STRING. Construction, assignment, appending and joining are each
 * followed by a check of one shared invariant. Constructors and Concat have no status to return,
 * so they show failure as a null Buffer, whereas Append returns false and keeps the old text.
 */
#include "driver/core/base/unicode_string.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/core/base/pool.h"

namespace {

// Length counts bytes, so it is halved to get characters.
std::u16string Text(const CUnicodeString& s) { return s.Buffer ? std::u16string(s.Buffer, s.Length / 2) : u""; }

// A string either has no buffer and both lengths 0, or holds whole characters followed by a
// terminator that MaximumLength counts and Length does not.
void ExpectInvariant(const CUnicodeString& s)
{
    if (!s.Buffer) {
        EXPECT_EQ(s.Length, 0);
        EXPECT_EQ(s.MaximumLength, 0);
        return;
    }
    EXPECT_EQ(s.Length % 2, 0);
    EXPECT_EQ(s.MaximumLength, s.Length + 2);
    EXPECT_EQ(s.Buffer[s.Length / 2], 0);
}

TEST(UnicodeString, BuildsFromMeasuredOrCountedSource)
{
    // kMeasure and -1 both measure the source up to its terminator; 10 is a byte count, 5
    // characters of 2 bytes.
    for (int length : {CUnicodeString::kMeasure, -1, 10}) {
        CUnicodeString s(u"Hello", length);
        EXPECT_EQ(s.Length, 10) << length;
        EXPECT_EQ(s.MaximumLength, 12) << length;
        EXPECT_EQ(s.Buffer[5], 0) << length;
        EXPECT_EQ(Text(s), u"Hello");
    }
    CUnicodeString odd(u"Hello", 7);  // an odd byte length keeps whole characters only
    EXPECT_EQ(Text(odd), u"Hel");
    ExpectInvariant(odd);
    // A null source gives the empty string whatever count comes with it.
    CUnicodeString none(nullptr, 10);
    EXPECT_EQ(none.Buffer, nullptr);
    ExpectInvariant(none);
    // A count of 0 with a real source still allocates a buffer, holding just the terminator. This
    // differs from a null source, which leaves Buffer null.
    CUnicodeString zero(u"Hello", 0);
    EXPECT_EQ(zero.Length, 0);
    EXPECT_EQ(zero.MaximumLength, 2);
    ExpectInvariant(zero);
    CUnicodeString empty;
    ExpectInvariant(empty);
    // The layout is the kernel's own.
    static_assert(sizeof(CUnicodeString) == sizeof(UNICODE_STRING));
    // The conversion needs no cast, and the equal sizes mean the class adds no data of its own.
    // The 6 bytes are the 3 whole characters kept out of 7 bytes.
    PUNICODE_STRING asKernel = &odd;
    EXPECT_EQ(asKernel->Length, 6);
}

TEST(UnicodeString, FailedAllocationGivesTheEmptyString)
{
    kernel_host::FailNextPoolAllocations(1);
    CUnicodeString s(u"Hello", CUnicodeString::kMeasure);
    // The constructor cannot report the failure, so callers have to look at Buffer.
    EXPECT_EQ(s.Buffer, nullptr);
    ExpectInvariant(s);
}

TEST(UnicodeString, AssignAppendConcat)
{
    CUnicodeString a(u"\\Registry\\Machine", CUnicodeString::kMeasure);
    CUnicodeString b(u"\\Software", CUnicodeString::kMeasure);
    CUnicodeString copy;
    copy.Assign(a);
    EXPECT_EQ(Text(copy), u"\\Registry\\Machine");
    ExpectInvariant(copy);
    // Assigning to itself must not release the buffer before the text has been copied out of it.
    copy.Assign(copy);
    EXPECT_EQ(Text(copy), u"\\Registry\\Machine");
    copy.Assign(CUnicodeString());
    EXPECT_EQ(copy.Buffer, nullptr);

    CUnicodeString joined = CUnicodeString::Concat(a, b);
    EXPECT_EQ(Text(joined), u"\\Registry\\Machine\\Software");
    ExpectInvariant(joined);
    EXPECT_EQ(CUnicodeString::Concat(CUnicodeString(), CUnicodeString()).Buffer, nullptr);
    EXPECT_EQ(Text(CUnicodeString::Concat(CUnicodeString(), b)), u"\\Software");

    CUnicodeString grow;
    EXPECT_TRUE(grow.Append(a));
    EXPECT_TRUE(grow.Append(b));
    EXPECT_TRUE(grow.Append(CUnicodeString()));
    EXPECT_EQ(Text(grow), u"\\Registry\\Machine\\Software");
    ExpectInvariant(grow);
    // Source and target are the same object here, so the old buffer and length must stay usable
    // until both halves are copied: 26 characters become 52.
    EXPECT_TRUE(grow.Append(grow));
    EXPECT_EQ(Text(grow), u"\\Registry\\Machine\\Software\\Registry\\Machine\\Software");

    kernel_host::FailNextPoolAllocations(1);
    // The failed allocation must leave the old text in place, which means the new buffer is
    // obtained before the old one is given up.
    EXPECT_FALSE(grow.Append(b));
    EXPECT_EQ(Text(grow), u"\\Registry\\Machine\\Software\\Registry\\Machine\\Software");
    ExpectInvariant(grow);
}

// Two strings whose sum would not fit the 16-bit length are refused instead of wrapping the capacity.
TEST(UnicodeString, AppendPastTheLengthLimitIsRefused)
{
    // 30000 characters are 60000 bytes. Ten more make 60020, which fits in 16 bits; another 3000
    // characters would make 66020, beyond 65535.
    std::u16string big(30000, u'x');
    CUnicodeString s(big.c_str(), CUnicodeString::kMeasure);
    ASSERT_EQ(s.Length, 60000);
    CUnicodeString more(u"0123456789", CUnicodeString::kMeasure);
    EXPECT_TRUE(s.Append(more));
    std::u16string tooLong(3000, u'y');
    CUnicodeString tail(tooLong.c_str(), CUnicodeString::kMeasure);
    EXPECT_FALSE(s.Append(tail));
    EXPECT_EQ(s.Length, 60020);
    ExpectInvariant(s);
    EXPECT_EQ(CUnicodeString::Concat(s, tail).Buffer, nullptr);
}

TEST(UnicodeString, EqualsNoCaseFoldsOnlyAsciiLetters)
{
    struct Row {
        const char16_t* a;
        int aBytes;
        const char16_t* b;
        int bBytes;
        bool equal;
    };
    // The pairs [ and {, @ and `, and the two accented letters differ only in bit 0x20, just as a
    // and A do. Folding by that bit without checking for a letter would call them equal.
    const Row rows[] = {
        {u"Render", -1, u"rENDER", -1, true},
        {u"Render", -1, u"Rende", -1, false},
        {u"a", 0, u"b", 0, true},
        {u"ab", 1, u"cd", 1, true},  // one byte rounds down to nothing
        {u"\u00e9", -1, u"\u00c9", -1, false},
        {u"[", -1, u"{", -1, false},
        {u"@", -1, u"`", -1, false},
    };
    for (const auto& row : rows) {
        CUnicodeString a(row.a, row.aBytes), b(row.b, row.bBytes);
        // The pointer difference prints the index of the failing row.
        EXPECT_EQ(CUnicodeString::EqualsNoCase(a, b), row.equal) << (&row - rows);
    }
}

} // namespace
