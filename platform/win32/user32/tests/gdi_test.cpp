// Measuring text: a context, a font selected into it, and extents that grow with the text and the font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/user32/gdi.h"

namespace {

SIZE Extent(HDC dc, const std::u16string& text)
{
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size));
    return size;
}

TEST(Gdi, ExtentsGrowWithTheTextAndTheSelectedFontsHeight)
{
    HFONT small = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
    HFONT large = CreateFontW(24, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
    std::u16string face;
    int pixels = 0;
    ASSERT_TRUE(GetFontDescription(small, &face, &pixels, nullptr));
    EXPECT_EQ(face, u"DejaVu Sans");
    EXPECT_EQ(pixels, 12);
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(SelectObject(dc, small), nullptr);  // nothing was selected before
    const SIZE one = Extent(dc, u"Wide");
    const SIZE two = Extent(dc, u"WideWide");
    EXPECT_GT(one.cx, 10);
    EXPECT_GE(two.cx, 2 * one.cx - 1);
    EXPECT_GT(one.cy, 0);
    // Only the counted characters are measured.
    SIZE part{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"WideWide", 4, &part));
    EXPECT_EQ(part.cx, one.cx);
    EXPECT_EQ(SelectObject(dc, large), static_cast<HGDIOBJ>(small));
    EXPECT_GT(Extent(dc, u"Wide").cx, one.cx + one.cx / 2);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
    EXPECT_TRUE(DeleteFontObject(small));
    EXPECT_TRUE(DeleteFontObject(large));
}

TEST(Gdi, DrawTextMeasuresFromTheRectanglesCornerAndBreaksAtWordsWithinItsWidth)
{
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    const std::u16string text = u"Get MP3 recording online";
    const SIZE line = Extent(dc, text);
    RECT one{10, 5, 1000, 500};
    EXPECT_EQ(DrawTextW(dc, text.c_str(), -1, &one, DT_CENTER | DT_CALCRECT), line.cy);
    EXPECT_EQ((std::vector<LONG>{one.left, one.top, one.right, one.bottom}), (std::vector<LONG>{10, 5, 10 + line.cx, 5 + line.cy}));
    const LONG narrow = line.cx / 2;
    RECT broken{0, 0, narrow, 20};
    const int height = DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &broken, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_GE(height, 2 * line.cy - 1) << "two lines at least";
    EXPECT_LE(broken.right, narrow);
    RECT single{0, 0, narrow, 20};
    EXPECT_EQ(DrawTextW(dc, text.c_str(), -1, &single, DT_WORDBREAK | DT_SINGLELINE | DT_CALCRECT), line.cy);
    RECT untouched{0, 0, 5, 5};
    EXPECT_EQ(DrawTextW(dc, text.c_str(), -1, &untouched, DT_CENTER), 0) << "only measured here";
    EXPECT_EQ(untouched.right, 5);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
    EXPECT_EQ(DrawTextW(dc, text.c_str(), -1, &untouched, DT_CALCRECT), 0) << "a released context";
}

TEST(Gdi, BadContextsTextsAndObjectsAreRefused)
{
    SIZE size{};
    EXPECT_FALSE(GetTextExtentPoint32W(nullptr, u"x", 1, &size));
    HDC dc = GetDC(nullptr);
    EXPECT_FALSE(GetTextExtentPoint32W(dc, nullptr, 1, &size));
    EXPECT_FALSE(GetTextExtentPoint32W(dc, u"x", -1, &size));
    EXPECT_FALSE(GetTextExtentPoint32W(dc, u"x", 1, nullptr));
    int notAFont = 0;
    EXPECT_EQ(SelectObject(dc, &notAFont), nullptr);
    HFONT font = CreateFontW(0, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    EXPECT_TRUE(DeleteFontObject(font));
    EXPECT_EQ(SelectObject(dc, font), nullptr) << "a deleted font is no font";
    EXPECT_FALSE(GetFontDescription(font, nullptr, nullptr, nullptr));
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 0);
    EXPECT_FALSE(GetTextExtentPoint32W(dc, u"x", 1, &size)) << "a released context";
}

}  // namespace
