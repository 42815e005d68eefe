/*
 * Checks the text buffer behind OutputDebugStringW, which TakeDebugOutput returns and empties.
 */
#include "platform/win32/debug_output.h"

#include <gtest/gtest.h>

TEST(DebugOutput, KeepsTextInOrderUntilTakenAndKeepsOnlyTheLatest)
{
    // Drops whatever was written earlier in this process.
    TakeDebugOutput();
    OutputDebugStringW(u"first\n");
    OutputDebugStringW(nullptr);
    OutputDebugStringW(u"second\n");
    EXPECT_EQ(TakeDebugOutput(), u"first\nsecond\n");
    EXPECT_EQ(TakeDebugOutput(), u"");

    std::u16string block(40 * 1024, u'a');
    OutputDebugStringW(block.c_str());
    std::u16string tail(40 * 1024, u'b');
    OutputDebugStringW(tail.c_str());
    // 80 K characters went in and 64 K stay: the oldest 16 K are dropped, leaving 24 K of a's
    // before the 40 K of b's.
    const std::u16string kept = TakeDebugOutput();
    ASSERT_EQ(kept.size(), 64u * 1024);
    EXPECT_EQ(kept.substr(kept.size() - tail.size()), tail);
    EXPECT_EQ(kept.front(), u'a');
}
