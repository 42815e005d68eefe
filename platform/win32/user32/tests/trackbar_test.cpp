/*
 * Checks a trackbar's position, its thumb and what it tells its parent during a drag. The slider
 * has 100 pixels of track for the range 0 to 10, so one step is 10 pixels. Mouse and key messages
 * are sent straight to the slider; the WM_HSCROLL messages that reach the parent end up in
 * g_heard, which Heard() returns and empties.
 */
#include "platform/win32/user32/trackbar.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/win32/user32/user32.h"

namespace {

std::vector<std::pair<WORD, int>> g_heard;

LRESULT ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The low word is the scroll code, the high word the position.
    if (message == WM_HSCROLL) g_heard.emplace_back(LOWORD(wParam), static_cast<int>(HIWORD(wParam)));
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class TrackbarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = u"TrackbarTestParent";
        RegisterClassExW(&wc);
        parent_ = CreateWindowExW(0, u"TrackbarTestParent", nullptr, WS_POPUP, 0, 0, 200, 50, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        // 100 pixels of track between the margins.
        slider_ = CreateWindowExW(0, kTrackbarClassName, u"", WS_CHILD | WS_VISIBLE, 0, 0, 100 + 2 * kTrackbarMargin, 20,
                                  parent_, nullptr, nullptr, nullptr);
        ASSERT_NE(slider_, nullptr);
        SendMessageW(slider_, TBM_SETRANGE, FALSE, MAKELPARAM(0, 10));
        g_heard.clear();
    }
    void TearDown() override
    {
        DestroyWindow(slider_);
        DestroyWindow(parent_);
    }
    // The codes and positions the parent heard.
    static std::vector<std::pair<WORD, int>> Heard() { return std::exchange(g_heard, {}); }

    HWND parent_ = nullptr;
    HWND slider_ = nullptr;
};

TEST_F(TrackbarTest, KeepsItsPositionWithinTheRange)
{
    EXPECT_EQ(SendMessageW(slider_, TBM_GETRANGEMIN, 0, 0), 0);
    EXPECT_EQ(SendMessageW(slider_, TBM_GETRANGEMAX, 0, 0), 10);
    SendMessageW(slider_, TBM_SETPOS, TRUE, 7);
    EXPECT_EQ(SendMessageW(slider_, TBM_GETPOS, 0, 0), 7);
    // Seven steps of 10 pixels past the margin.
    EXPECT_EQ(TrackbarThumbX(slider_), kTrackbarMargin + 70);
    // Beyond the range the position stops at the nearer end, 10.
    SendMessageW(slider_, TBM_SETPOS, TRUE, 12);
    EXPECT_EQ(SendMessageW(slider_, TBM_GETPOS, 0, 0), 10);
    SendMessageW(slider_, TBM_SETRANGEMAX, TRUE, 4);
    EXPECT_EQ(SendMessageW(slider_, TBM_GETPOS, 0, 0), 4) << "a smaller range takes the thumb with it";
    EXPECT_TRUE(Heard().empty()) << "set by the program: nobody is told";
}

TEST_F(TrackbarTest, ADragMovesTheThumbAndTellsTheParent)
{
    // 31 pixels are 3.1 steps and 58 are 5.8; the thumb snaps to the nearest, first 3 and then 6.
    // The release reports the final position and then the end of the drag.
    SendMessageW(slider_, WM_LBUTTONDOWN, 0, MAKELPARAM(kTrackbarMargin + 31, 10));
    SendMessageW(slider_, WM_MOUSEMOVE, 0, MAKELPARAM(kTrackbarMargin + 58, 10));
    SendMessageW(slider_, WM_LBUTTONUP, 0, MAKELPARAM(kTrackbarMargin + 58, 10));
    EXPECT_EQ(SendMessageW(slider_, TBM_GETPOS, 0, 0), 6);
    const std::vector<std::pair<WORD, int>> expected{{TB_THUMBTRACK, 3}, {TB_THUMBTRACK, 6}, {TB_THUMBPOSITION, 6}, {TB_ENDTRACK, 6}};
    EXPECT_EQ(Heard(), expected);
    SendMessageW(slider_, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(SendMessageW(slider_, TBM_GETPOS, 0, 0), 5);
    EnableWindow(slider_, FALSE);
    // A press at the left margin would take an enabled slider to 0.
    SendMessageW(slider_, WM_LBUTTONDOWN, 0, MAKELPARAM(kTrackbarMargin, 10));
    EXPECT_EQ(SendMessageW(slider_, TBM_GETPOS, 0, 0), 5) << "disabled";
}

}  // namespace
