// The themed picture's wrapper: each member sends its command with its value or record, the picture
// keeps the record it was given and hands it back, and the wrapper reads its place in the parent.
#include "console/framework/thm_control_wp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "console/framework/testing/themed_screen.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/mfc/module_state.h"

namespace {

constexpr UINT kPicture = 38021;

// Opens the screen and attaches one wrapper to its picture. The tests call the wrapper and then
// read the driver's record of the same control to see what arrived.
class PictureWrapperTest : public ThemedScreenTest<> {
protected:
    void SetUp() override
    {
        // A fatal failure inside OpenScreen would only leave that function; this macro stops SetUp
        // too, before Attach works on a screen that was not opened.
        ASSERT_NO_FATAL_FAILURE(OpenScreen(u"Probe\\Screen", 50, 60, 640, 500));
        ASSERT_TRUE(picture_.Attach(engine_.GetControl(kPicture)));
    }
    SkinWindowData* Picture() { return WindowControl(kPicture); }

public:  // the table's calls reach the wrapper
    ThmPictureCtrlWP picture_;
};

// Runs each member once and checks that exactly one private message went out with the right
// command number and value.
TEST_F(PictureWrapperTest, EachMemberSendsItsCommandAndValue)
{
    struct Case {
        const char* member;
        // The call receives the fixture as an argument, since the table's functions capture
        // nothing.
        std::function<void(PictureWrapperTest&)> call;
        WPARAM command;
        LPARAM value;  // -1: a record of the wrapper's own
    };
    // Command1, Command1b and Command1c all send command 1 and differ only in how they fill the
    // record, which the next test checks.
    const Case cases[] = {
        {"GetState4", [](PictureWrapperTest& t) { t.picture_.GetState4(); }, 4, 0},
        {"Command21(5)", [](PictureWrapperTest& t) { t.picture_.Command21(5); }, 21, 5},
        {"Command22(6)", [](PictureWrapperTest& t) { t.picture_.Command22(6); }, 22, 6},
        {"Command23(7)", [](PictureWrapperTest& t) { t.picture_.Command23(7); }, 23, 7},
        {"Command1", [](PictureWrapperTest& t) { t.picture_.Command1(1, 2, 3, 4, 5); }, 1, -1},
        {"Command1b", [](PictureWrapperTest& t) { t.picture_.Command1b(1, 2, 3, 4, 5); }, 1, -1},
        {"Command1c", [](PictureWrapperTest& t) { t.picture_.Command1c(1, 2, 3, 4, 5, 6); }, 1, -1},
        {"Command2", [](PictureWrapperTest& t) { t.picture_.Command2(); }, 2, 0},
        {"Command3", [](PictureWrapperTest& t) { t.picture_.Command3(); }, 3, 0},
        {"Command5", [](PictureWrapperTest& t) { t.picture_.Command5(); }, 5, 0},
        {"Command6", [](PictureWrapperTest& t) { t.picture_.Command6(nullptr, nullptr, nullptr, nullptr); }, 6, -1},
        {"Command7", [](PictureWrapperTest& t) { t.picture_.Command7(); }, 7, 0},
        {"Command9", [](PictureWrapperTest& t) { t.picture_.Command9(); }, 9, 0},
        {"SetFrame(2)", [](PictureWrapperTest& t) { t.picture_.SetFrame(2); }, 8, 2},
    };
    for (const Case& c : cases) {
        // Cleared for each row, otherwise the count of one would include the rows before.
        Picture()->requests.clear();
        c.call(*this);
        const auto& requests = Picture()->requests;
        ASSERT_EQ(requests.size(), 1u) << c.member;
        EXPECT_EQ(requests[0].code, WM_THEMECTL_PRIVATE) << c.member;
        EXPECT_EQ(static_cast<WPARAM>(requests[0].p1), c.command) << c.member;
        // For a record the value is an address that cannot be known beforehand, so only the
        // command number is compared.
        if (c.value != -1) {
            EXPECT_EQ(requests[0].p2, c.value) << c.member;
        }
        EXPECT_NE(requests[0].result, 0) << c.member;  // the picture answered
    }
}

TEST_F(PictureWrapperTest, RecordsCarryTheirValuesAtTheirBytes)
{
    struct Case {
        const char* member;
        std::function<void(ThmPictureCtrlWP&)> call;
        // Command1 and Command1b put their first argument at byte 0 and the other four at bytes 16
        // to 28. Command1c leaves the first two values zero and fills all six from byte 8 on.
        LONG expected[8];  // the record's 32 bytes as eight values
    };
    const Case cases[] = {
        {"Command1", [](ThmPictureCtrlWP& p) { p.Command1(11, 12, 13, 14, 15); }, {11, 0, 0, 0, 12, 13, 14, 15}},
        {"Command1b", [](ThmPictureCtrlWP& p) { p.Command1b(21, 22, 23, 24, 25); }, {21, 0, 0, 0, 22, 23, 24, 25}},
        {"Command1c", [](ThmPictureCtrlWP& p) { p.Command1c(31, 32, 33, 34, 35, 36); }, {0, 0, 31, 32, 33, 34, 35, 36}},
    };
    for (const Case& c : cases) {
        // Every value starts at -1, so a zero found afterwards was really sent by the wrapper and
        // is not left over.
        Picture()->pictureRecord = PictureRecord{{-1, -1, -1, -1, -1, -1, -1, -1}};
        c.call(picture_);
        // The failure text turns the index into a byte offset: i = 5 is reported as byte 20.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(Picture()->pictureRecord.values[i], c.expected[i]) << c.member << " byte " << 4 * i;
    }

    // The picture gives back bytes 16 to 28; the outputs take bytes 20, 16, 24 and 28 in that order.
    picture_.Command1(1, 16, 20, 24, 28);
    // The Command1 call above stored 16, 20, 24 and 28 at the bytes with those same numbers, so
    // each output names the byte it was read from: a = 20 came from byte 20.
    LONG a = 0, b = 0, c = 0, d = 0;
    EXPECT_NE(picture_.Command6(&a, &b, &c, &d), 0);
    EXPECT_EQ(a, 20);
    EXPECT_EQ(b, 16);
    EXPECT_EQ(c, 24);
    EXPECT_EQ(d, 28);
    LONG only = 0;
    EXPECT_NE(picture_.Command6(nullptr, nullptr, &only, nullptr), 0);  // null outputs are skipped
    EXPECT_EQ(only, 24);
}

TEST_F(PictureWrapperTest, StateRectangleAndTheGoneWindow)
{
    // The state is a set of bits. Hiding the picture removes the visible bit and leaves the
    // enabled one, as the next check shows.
    EXPECT_EQ(picture_.GetState4(), static_cast<LRESULT>(ZON_STATE_VISIBLE | ZON_STATE_ENABLED));
    picture_.Show(FALSE);
    EXPECT_EQ(picture_.GetState4(), static_cast<LRESULT>(ZON_STATE_ENABLED));
    picture_.Show(TRUE);

    RECT rect{};
    SIZE size{};
    ASSERT_TRUE(picture_.GetRectInParent(&rect, &size));
    // The screen stands at 50, 60, so in screen coordinates this would be 450. Getting 400 shows
    // that the place is relative to the parent.
    EXPECT_EQ(rect.left, 400);  // the skin's place, in the screen's client area
    EXPECT_EQ(rect.top, 450);
    // Left edge plus width: 400 + 40.
    EXPECT_EQ(rect.right, 440);
    EXPECT_EQ(size.cx, 40);
    EXPECT_EQ(size.cy, 40);
    // The size output is optional.
    EXPECT_TRUE(picture_.GetRectInParent(&rect, nullptr));
    EXPECT_TRUE(picture_.Update());

    // Once the window is gone the live-window members send nothing.
    ThmPictureCtrlWP kept;
    // A second wrapper on the same picture, used to see what happens when the window is destroyed
    // while a wrapper is still attached.
    ASSERT_TRUE(kept.Attach(engine_.GetControl(kPicture)));
    ::DestroyWindow(kept.Window()->m_hWnd);
    EXPECT_EQ(kept.GetState4(), 0);
    EXPECT_EQ(kept.Command21(1), 0);

    // Detaching comes after the window is gone and must still work; from then on the wrapper holds
    // no window and every call below returns 0 or FALSE.
    picture_.Detach();
    EXPECT_EQ(picture_.Window(), nullptr);
    EXPECT_EQ(picture_.Command2(), 0);
    EXPECT_FALSE(picture_.Update());
    EXPECT_FALSE(picture_.GetRectInParent(&rect, &size));
}

}  // namespace
