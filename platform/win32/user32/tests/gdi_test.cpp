// Measuring text: a context, a font selected into it, and extents that grow with the text and the font.
// Drawing: shapes into a bitmap through a memory context, and a window's own painting kept with it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/win32/user32/bitmap.h"
#include "platform/win32/user32/gdi.h"
#include "platform/win32/user32/window.h"

namespace {

// Passes the exact character count, since the call measures by count and not up to a terminator.
SIZE Extent(HDC dc, const std::u16string& text)
{
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size));
    return size;
}

TEST(Gdi, ExtentsGrowWithTheTextAndTheSelectedFontsHeight)
{
    // A negative height asks for the character height in pixels, a positive one for the cell
    // height. The description below gives 12 for -12.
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
    // Doubling the text doubles the width, less at most one pixel for rounding.
    EXPECT_GE(two.cx, 2 * one.cx - 1);
    EXPECT_GT(one.cy, 0);
    // Only the counted characters are measured.
    SIZE part{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"WideWide", 4, &part));
    EXPECT_EQ(part.cx, one.cx);
    // SelectObject answers the font it replaces, which is how a caller can put it back.
    EXPECT_EQ(SelectObject(dc, large), static_cast<HGDIOBJ>(small));
    // The height goes from 12 to 24, so the width should grow by clearly more than half, whatever
    // the exact font metrics are.
    EXPECT_GT(Extent(dc, u"Wide").cx, one.cx + one.cx / 2);
    // The context is released before the fonts are deleted, so neither is deleted while selected.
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
    // A length of -1 means the text ends at its terminator. DT_CENTER does not shift the result:
    // the rectangle keeps its corner (10, 5) and shrinks from 990 x 495 to the size of the line.
    EXPECT_EQ(DrawTextW(dc, text.c_str(), -1, &one, DT_CENTER | DT_CALCRECT), line.cy);
    EXPECT_EQ((std::vector<LONG>{one.left, one.top, one.right, one.bottom}), (std::vector<LONG>{10, 5, 10 + line.cx, 5 + line.cy}));
    // Half the width of the line cannot hold the text, so it must break at least once.
    const LONG narrow = line.cx / 2;
    RECT broken{0, 0, narrow, 20};
    const int height = DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &broken, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_GE(height, 2 * line.cy - 1) << "two lines at least";
    EXPECT_LE(broken.right, narrow);
    RECT single{0, 0, narrow, 20};
    // DT_SINGLELINE wins over DT_WORDBREAK: the height stays that of one line although the text is
    // wider than the rectangle.
    EXPECT_EQ(DrawTextW(dc, text.c_str(), -1, &single, DT_WORDBREAK | DT_SINGLELINE | DT_CALCRECT), line.cy);
    RECT untouched{0, 0, 5, 5};
    // Without DT_CALCRECT the answer is 0 and the rectangle keeps its values.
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
    // The address of an ordinary variable stands for a handle that no create call gave out.
    int notAFont = 0;
    EXPECT_EQ(SelectObject(dc, &notAFont), nullptr);
    // A height of 0 and no face name still give a font, as the successful delete shows.
    HFONT font = CreateFontW(0, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    EXPECT_TRUE(DeleteFontObject(font));
    EXPECT_EQ(SelectObject(dc, font), nullptr) << "a deleted font is no font";
    EXPECT_FALSE(GetFontDescription(font, nullptr, nullptr, nullptr));
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
    // The first release ends the context, so the second finds nothing to release.
    EXPECT_EQ(ReleaseDC(nullptr, dc), 0);
    EXPECT_FALSE(GetTextExtentPoint32W(dc, u"x", 1, &size)) << "a released context";
}

// Bitmap pixels hold red in the high byte of the three, while RGB() builds a COLORREF with red in
// the low byte. RGB(255, 0, 0) is 0x0000FF as a COLORREF and reads back as 0xFF0000.
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0x0000FF;

// A memory context over a black bitmap of that size; both freed with the object.
struct Canvas {
    // The bitmap is made from dc, so dc must stay declared before bitmap: members are initialised
    // in the order of their declaration.
    explicit Canvas(int size) : dc(CreateCompatibleDC(nullptr)), bitmap(CreateCompatibleBitmap(dc, size, size)), side(size)
    {
        SelectObject(dc, bitmap);
    }
    ~Canvas()
    {
        // The context goes first, because a bitmap should not be deleted while it is selected into
        // one.
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // Reads the whole bitmap for each pixel asked for, which is fine at these sizes. The
    // coordinates are not checked and must lie inside the bitmap.
    std::uint32_t At(int x, int y) const
    {
        std::vector<std::uint32_t> pixels;
        int w = 0, h = 0;
        EXPECT_TRUE(ReadBitmapPixels(bitmap, &pixels, &w, &h));
        return pixels[static_cast<size_t>(y * w + x)];
    }
    HDC dc;
    HBITMAP bitmap;
    int side;
};

TEST(GdiDrawing, FillRectAndRectangleColourTheirPixelsWithBrushAndPen)
{
    Canvas canvas(20);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // Covers columns 2 to 5 and rows 3 to 7.
    const RECT area{2, 3, 6, 8};
    EXPECT_EQ(FillRect(canvas.dc, &area, red), 1);
    EXPECT_EQ(canvas.At(2, 3), kRed);
    EXPECT_EQ(canvas.At(5, 7), kRed);
    EXPECT_EQ(canvas.At(6, 7), 0u) << "right edge is exclusive";
    EXPECT_EQ(canvas.At(5, 8), 0u) << "bottom edge is exclusive";

    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    HPEN green = CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
    // The objects that were selected at first are kept, so that the test's own brush and pen can
    // be taken out of the context before they are deleted.
    const HGDIOBJ oldBrush = SelectObject(canvas.dc, blue);
    const HGDIOBJ oldPen = SelectObject(canvas.dc, green);
    ASSERT_NE(oldBrush, nullptr) << "the default brush comes back";
    ASSERT_NE(oldPen, nullptr);
    // Right and bottom are exclusive here too: the outline runs along columns 10 and 15 and rows
    // 10 and 17.
    EXPECT_TRUE(Rectangle(canvas.dc, 10, 10, 16, 18));
    EXPECT_EQ(canvas.At(10, 10), kGreen);
    EXPECT_EQ(canvas.At(15, 17), kGreen) << "the outline runs on the last pixels inside";
    EXPECT_EQ(canvas.At(12, 13), kBlue);
    EXPECT_EQ(canvas.At(16, 12), 0u);
    EXPECT_EQ(SelectObject(canvas.dc, oldPen), green);
    // Takes the blue brush out and puts in one that fills nothing.
    EXPECT_EQ(SelectObject(canvas.dc, GetStockObject(NULL_BRUSH)), blue);
    EXPECT_TRUE(Rectangle(canvas.dc, 0, 0, 20, 20));
    EXPECT_EQ(canvas.At(12, 13), kBlue) << "a hollow rectangle leaves its inside";
    EXPECT_EQ(canvas.At(0, 0), 0u) << "the default pen is black";
    SelectObject(canvas.dc, oldBrush);
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_TRUE(DeleteObject(blue));
    EXPECT_TRUE(DeleteObject(green));
    // The handle ended with the first delete.
    EXPECT_FALSE(DeleteObject(green));
}

TEST(GdiDrawing, ArcRunsCounterclockwiseFromTheStartRayToTheEndRay)
{
    // A circle of radius 20 about (25, 25): the start ray points right, the end ray up.
    struct Case {
        POINT start, end;
        POINT lit, dark;  // a point on the circle that is drawn, one that is not
    };
    // The rays only give directions from the centre, so their points need not lie on the circle.
    // The diagonal points are 20 * 0.707, about 14, away from the centre on each axis: (39, 11) is
    // upper right and (39, 39) lower right, since y grows downwards.
    const Case cases[] = {
        {{50, 25}, {25, 0}, {39, 11}, {39, 39}},   // right to up: the upper right quarter
        {{25, 0}, {50, 25}, {39, 39}, {39, 11}},   // up to right the long way: all but that quarter
        {{0, 25}, {50, 25}, {25, 45}, {25, 5}},    // left to right: the lower half
    };
    for (const auto& c : cases) {
        // A new canvas for each case, so one arc cannot light another's dark point. At 51 pixels a
        // side there is room around the circle for the neighbours read below.
        Canvas canvas(51);
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 0));
        SelectObject(canvas.dc, pen);
        EXPECT_TRUE(Arc(canvas.dc, 5, 5, 45, 45, c.start.x, c.start.y, c.end.x, c.end.y));
        // Looks at the 3 x 3 pixels around the point, because rounding may put the curve one pixel
        // beside it.
        auto near = [&](POINT p) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (canvas.At(p.x + dx, p.y + dy) == 0xFFFF00u) return true;
            return false;
        };
        EXPECT_TRUE(near(c.lit)) << c.lit.x << "," << c.lit.y;
        EXPECT_FALSE(near(c.dark)) << c.dark.x << "," << c.dark.y;
        DeleteObject(pen);
    }
}

TEST(GdiDrawing, BitBltCopiesTheSourcesPixelsAndKeepsInsideTheDestination)
{
    Canvas source(8);
    Canvas target(8);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const RECT all{0, 0, 8, 8};
    FillRect(source.dc, &all, red);
    // Of the 4 x 4 pixels only columns and rows 6 and 7 fit the 8 x 8 target; the rest is cut off
    // without making the call fail.
    EXPECT_TRUE(BitBlt(target.dc, 6, 6, 4, 4, source.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(target.At(7, 7), kRed);
    EXPECT_EQ(target.At(5, 5), 0u);
    EXPECT_FALSE(BitBlt(target.dc, 0, 0, 4, 4, source.dc, 0, 0, 0x00EE0086)) << "only copies";
    EXPECT_FALSE(BitBlt(target.dc, 0, 0, 4, 4, nullptr, 0, 0, SRCCOPY));
    HDC empty = CreateCompatibleDC(nullptr);
    EXPECT_EQ(FillRect(empty, &all, red), 0) << "a memory context draws nothing without a bitmap";
    DeleteDC(empty);
    DeleteObject(red);
}

// A window that paints its upper left quarter in the colour of the moment wherever it is asked to paint.
COLORREF g_quarterColour = RGB(0, 255, 0);
// BeginPaint gives a context clipped to the part to paint, and EndPaint must follow it on every
// path. When that part misses the quarter, RectVisible spares the fill. The quarter is 20 x 10, a
// fourth of the 40 x 20 window the test makes.
LRESULT QuarterPainter(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT) return DefWindowProcW(hwnd, message, wParam, lParam);
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    HBRUSH green = CreateSolidBrush(g_quarterColour);
    const RECT quarter{0, 0, 20, 10};
    if (RectVisible(dc, &quarter)) FillRect(dc, &quarter, green);
    DeleteObject(green);
    EndPaint(hwnd, &paint);
    return 0;
}

TEST(GdiDrawing, AWindowsPaintingIsKeptWithItAndClippedToThePartToPaint)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = QuarterPainter;
    wc.lpszClassName = u"GdiQuarterPainter";
    ASSERT_TRUE(RegisterClassW(&wc));
    HWND window = CreateWindowExW(0, wc.lpszClassName, u"", WS_VISIBLE, 0, 0, 40, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    // Set again here because the colour is global and the test changes it further down.
    g_quarterColour = RGB(0, 255, 0);
    PaintPendingWindows(window);  // shown: all of it
    ASSERT_TRUE(GetWindowCanvas(window, &pixels, &width, &height));
    EXPECT_EQ(width, 40);
    // A window's canvas carries alpha in the top byte: painted pixels are opaque, so green reads
    // 0xFF00FF00 and not kGreen.
    EXPECT_EQ(pixels[0], 0xFF00FF00u);
    g_quarterColour = RGB(255, 0, 0);
    // Starts at column 10, so the second painting reaches only columns 10 to 19 of the quarter.
    // Columns 0 to 9 keep the green of the first.
    const RECT part{10, 0, 40, 20};
    InvalidateRect(window, &part, FALSE);
    PaintPendingWindows(window);
    ASSERT_TRUE(GetWindowCanvas(window, &pixels, &width, &height));
    EXPECT_EQ(pixels[0], 0xFF00FF00u) << "outside the part to paint nothing is drawn";
    EXPECT_EQ(pixels[10], 0xFFFF0000u);
    // Row 5, column 19 is the quarter's last column; column 20 right after it was never painted.
    EXPECT_EQ(pixels[static_cast<size_t>(5 * width + 19)], 0xFFFF0000u);
    EXPECT_EQ(pixels[static_cast<size_t>(5 * width + 20)], 0u) << "unpainted pixels stay transparent";
    DestroyWindow(window);
    // A class can only be unregistered once its windows are gone.
    UnregisterClassW(wc.lpszClassName, nullptr);
}

}  // namespace
