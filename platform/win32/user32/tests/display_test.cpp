// What a display reads from the window manager, without a screen: the part of a window's picture to paint
// again (in the coordinates of the window whose picture shows it), the painter hook and its stand-in, and
// the choice of display.
#include "platform/win32/user32/display.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/user32/message_queue.h"
#include "platform/win32/user32/window.h"

namespace {

// The windows that Make creates are noted in made_, so a test can end at any point and TearDown
// still removes them. Pending updates belong to those windows, which keeps one test's
// invalidations out of the next.
class DisplayHeadlessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"DisplayHeadlessTestWindow";
        RegisterClassExW(&wc);  // stays registered for the whole program
    }
    void TearDown() override
    {
        // Newest first, so children and owned windows go before the window they hang on. IsWindow
        // skips those that a test destroyed itself.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (IsWindow(*it)) DestroyWindow(*it);
    }
    HWND Make(DWORD style, RECT r, HWND parent = nullptr)
    {
        // The rectangle gives edges, while CreateWindowExW wants a size: {10, 20, 110, 70} becomes
        // 100 x 50 at (10, 20), measured from the parent for a child window.
        HWND w = CreateWindowExW(0, u"DisplayHeadlessTestWindow", u"text", style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, parent, nullptr, nullptr, nullptr);
        made_.push_back(w);
        return w;
    }
    static RECT Take(HWND root)
    {
        // No expected rectangle equals this start value, so a call that writes nothing fails the
        // comparison.
        RECT r{-1, -1, -1, -1};
        TakeWindowUpdate(root, &r);
        return r;
    }
    static bool Same(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }
    std::vector<HWND> made_;
};

TEST_F(DisplayHeadlessTest, InvalidatedPartsAddUpOnTheWindowWhosePictureShowsThem)
{
    HWND main = Make(WS_POPUP | WS_VISIBLE, RECT{100, 100, 500, 400});
    HWND child = Make(WS_CHILD | WS_VISIBLE, RECT{10, 20, 110, 70}, main);
    HWND grandchild = Make(WS_CHILD | WS_VISIBLE, RECT{5, 5, 15, 15}, child);
    HWND owned = Make(WS_POPUP | WS_VISIBLE, RECT{300, 150, 350, 200}, main);
    // Creating visible windows may leave parts pending; they are dropped here so that the next
    // Take answers only for what follows.
    Take(main);

    InvalidateRect(grandchild, nullptr, TRUE);
    // The grandchild's corner is (10 + 5, 20 + 5) in main, and its size is 10 x 10.
    EXPECT_TRUE(Same(Take(main), RECT{15, 25, 25, 35}));
    RECT none{};
    EXPECT_FALSE(TakeWindowUpdate(main, &none)) << "taken once";

    // Parts add up to the rectangle around them; an owned window's part lands where it lies over its owner.
    RECT part{1, 1, 2, 2};
    // In main's coordinates the child's part is {11, 21, 12, 22}. The owned window lies at (300 -
    // 100, 150 - 100), so its part is {200, 50, 250, 100}. Together they span {11, 21, 250, 100},
    // which the child sees as {1, 1, 240, 80} before the cut to its 100 x 50.
    InvalidateRect(child, &part, TRUE);
    InvalidateRect(owned, nullptr, TRUE);
    RECT pending{};
    EXPECT_TRUE(GetUpdateRect(child, &pending, FALSE));
    EXPECT_TRUE(Same(pending, RECT{1, 1, 100, 50})) << "the child's view of it, cut to the child";
    EXPECT_TRUE(Same(Take(main), RECT{11, 21, 250, 100}));
    // Taking the update from main also empties what the child sees as pending.
    EXPECT_FALSE(GetUpdateRect(child, &pending, FALSE));

    // What lies outside the window is cut off.
    RECT outside{-50, -50, 20, 20};
    InvalidateRect(main, &outside, TRUE);
    EXPECT_TRUE(Same(Take(main), RECT{0, 0, 20, 20}));
}

TEST_F(DisplayHeadlessTest, ShowingHidingMovingRetitlingAndDestroyingAChildPaintsItsPlaceAgain)
{
    HWND main = Make(WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 300});
    HWND child = Make(WS_CHILD | WS_VISIBLE, RECT{10, 10, 60, 60}, main);
    Take(main);
    ShowWindow(child, SW_HIDE);
    EXPECT_TRUE(Same(Take(main), RECT{10, 10, 60, 60}));
    SetWindowTextW(child, u"hidden: nothing to paint");
    RECT none{};
    EXPECT_FALSE(TakeWindowUpdate(main, &none));
    ShowWindow(child, SW_SHOW);
    EXPECT_TRUE(Same(Take(main), RECT{10, 10, 60, 60}));
    // SWP_NOSIZE makes the two zeros after the position count for nothing, so the child stays 50 x
    // 50.
    SetWindowPos(child, nullptr, 100, 110, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_TRUE(Same(Take(main), RECT{10, 10, 150, 160})) << "where it was and where it is";
    SetWindowTextW(child, u"shown");
    EXPECT_TRUE(Same(Take(main), RECT{100, 110, 150, 160}));
    EnableWindow(child, FALSE);
    EXPECT_TRUE(Same(Take(main), RECT{100, 110, 150, 160}));
    DestroyWindow(child);
    EXPECT_TRUE(Same(Take(main), RECT{100, 110, 150, 160}));
}

std::vector<RECT> g_painted;

// Marks the first pixel of the region at top * width + left. Nothing is checked against the
// picture's size, so the region must start inside it.
void RecordingPainter(HWND, const RECT& region, std::uint32_t* pixels, int width, int)
{
    g_painted.push_back(region);
    pixels[static_cast<size_t>(region.top) * static_cast<size_t>(width) + static_cast<size_t>(region.left)] = 0x123456;
}

TEST_F(DisplayHeadlessTest, PicturesComeFromTheInstalledPainterOrAPlainFace)
{
    HWND main = Make(WS_POPUP | WS_VISIBLE, RECT{0, 0, 4, 3});
    std::vector<std::uint32_t> pixels(12, 0xFFFFFFFF);
    // The painter is global to the program; the previous one is kept here and put back at the end.
    const WindowPainter before = SetWindowPainter(nullptr);
    // The region asks for rows 1 to 8 of a picture with three rows, so only rows 1 and 2 change,
    // in columns 1 and 2: indexes 5, 6, 9 and 10.
    PaintWindowPicture(main, RECT{1, 1, 3, 9}, pixels.data(), 4, 3);
    const std::uint32_t plain = pixels[5];
    EXPECT_NE(plain, 0xFFFFFFFFu);
    EXPECT_EQ(pixels, (std::vector<std::uint32_t>{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, plain, plain,
                                                  0xFFFFFFFF, 0xFFFFFFFF, plain, plain, 0xFFFFFFFF}))
        << "only the region, cut to the picture";

    g_painted.clear();
    EXPECT_EQ(SetWindowPainter(RecordingPainter), nullptr);
    PaintWindowPicture(main, RECT{2, 1, 3, 2}, pixels.data(), 4, 3);
    ASSERT_EQ(g_painted.size(), 1u);
    EXPECT_TRUE(Same(g_painted[0], RECT{2, 1, 3, 2}));
    // Row 1, column 2 of a picture 4 wide is index 1 * 4 + 2 = 6.
    EXPECT_EQ(pixels[6], 0x123456u);
    EXPECT_EQ(SetWindowPainter(before), RecordingPainter);
}

TEST_F(DisplayHeadlessTest, ADisplayIsChosenByNameOnceAndOnlyBeforeItStarts)
{
    std::string why;
    EXPECT_FALSE(ChooseDisplay("teletype", &why));
    EXPECT_NE(why.find("teletype"), std::string::npos) << why;
    Make(WS_POPUP, RECT{0, 0, 10, 10});  // the first top-level window settles the display: headless here
    EXPECT_EQ(ChosenDisplay(), "headless");
    // Once the display is settled, another name is turned down.
    EXPECT_FALSE(ChooseDisplay("sdl", &why));
    EXPECT_FALSE(DisplayOnThisThread());
    EXPECT_TRUE(StartDisplay(&why)) << "headless always starts";
    EXPECT_FALSE(DisplayWait(0)) << "a headless thread waits its own way";
}

}  // namespace
