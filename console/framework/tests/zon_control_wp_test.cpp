/*
 * Checks that the button, label and scroll bar wrappers turn each call into the right request to
 * the skin engine. SetUp opens a screen and attaches one wrapper to each of three controls. The
 * tests then call a wrapper and look at the other end, through Control(id), at the requests
 * recorded there and at the control's rectangle, state or bitmap path. They cover the codes and
 * values sent, the calls that must send nothing, and the handling of text buffers and state bits.
 */
#include "console/framework/zon_control_wp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "console/framework/testing/themed_screen.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/mfc/module_state.h"
#include "platform/mfc/wnd.h"
#include "platform/win32/temp_folder.h"

namespace {

constexpr UINT kButton = 20001;
constexpr UINT kLabel = 3713;
constexpr UINT kSlider = 8854;

class ZonWrapperTest : public ThemedScreenTest<> {
protected:
    void SetUp() override
    {
        // A fatal assertion inside a helper only leaves that helper; the macro makes SetUp stop
        // too, and the test body is then skipped.
        ASSERT_NO_FATAL_FAILURE(OpenScreen(u"Probe\\Screen", 0, 0, 640, 500));
        ASSERT_TRUE(button_.Attach(engine_.GetControl(kButton)));
        ASSERT_TRUE(label_.Attach(engine_.GetControl(kLabel)));
        ASSERT_TRUE(slider_.Attach(engine_.GetControl(kSlider)));
    }

public:  // the table's calls reach the wrappers
    ZonButtonWP button_;
    ZonLabelWP label_;
    ZonScrollBarWP slider_;
};

TEST_F(ZonWrapperTest, EachMemberSendsItsCodeAndValues)
{
    // Static, so the lambdas can use it without a capture. The label row compares the address
    // itself, which means the wrapper has to pass the caller's pointer on and not a copy of the
    // text.
    static const char16_t kPath[] = u"Z:\\nowhere";
    struct Case {
        const char* member;
        UINT id;
        std::function<void(ZonWrapperTest&)> call;
        UINT code;
        LONG_PTR p1;  // -1: not compared (a pointer of the wrapper's own)
        LONG_PTR p2;
    };
    // Codes repeat between kinds of control: 0xCCFF0012 carries a path and 7 for the label but two
    // zeros for the slider. Each row is therefore read back from its own control.
    const Case cases[] = {
        {"Button Command0(1)", kButton, [](ZonWrapperTest& t) { t.button_.Command0(1); }, 0xCC010000, 1, 0},
        {"Button SetRecord24", kButton, [](ZonWrapperTest& t) { t.button_.SetRecord24(30, 40, 0, 0, 5); }, 0xCCFF0024, -1, 0},
        {"Label Command12", kLabel, [](ZonWrapperTest& t) { t.label_.Command12(reinterpret_cast<LONG_PTR>(kPath), 7); }, 0xCCFF0012,
         reinterpret_cast<LONG_PTR>(kPath), 7},
        {"Label Command3", kLabel, [](ZonWrapperTest& t) { t.label_.Command3(4, 9); }, 0xCC030003, 4, 9},
        {"Label GetImage", kLabel, [](ZonWrapperTest& t) { EXPECT_EQ(t.label_.GetImage(), nullptr); }, 0xCCFF0016, 0, 0},
        {"Label Command2A", kLabel, [](ZonWrapperTest& t) { t.label_.Command2A(11); }, 0xCCFF002A, 11, 0},
        {"Label GetText14", kLabel, [](ZonWrapperTest& t) { WCHAR b[8]; t.label_.GetText14(b, 8); }, 0xCCFF0014, 0, 0},
        {"Slider GetText12", kSlider, [](ZonWrapperTest& t) { WCHAR b[8]; t.slider_.GetText12(b, 8); }, 0xCCFF0012, 0, 0},
        {"Slider GetRect", kSlider, [](ZonWrapperTest& t) { RECT r; t.slider_.GetRect(&r); }, 0xCCFF0005, -1, 0},
        {"Slider SetPlacement24", kSlider, [](ZonWrapperTest& t) { t.slider_.SetPlacement24(1, 2, 3, 4, 0); }, 0xCCFF0024, -1, 0},
    };
    for (const Case& c : cases) {
        // Drops what SetUp and earlier rows have sent, so an empty list below means that this
        // member sent nothing.
        Control(c.id)->requests.clear();
        c.call(*this);
        const auto& requests = Control(c.id)->requests;
        // Must be fatal, since back() on an empty list is undefined. Only the last request is
        // compared, so a member may send others before it.
        ASSERT_FALSE(requests.empty()) << c.member;
        EXPECT_EQ(requests.back().code, c.code) << c.member;
        if (c.p1 != -1) { EXPECT_EQ(requests.back().p1, c.p1) << c.member; }
        EXPECT_EQ(requests.back().p2, c.p2) << c.member;
    }

    // What the placement record holds reaches the control: the button moves and keeps its size.
    const RECT before = Control(kButton)->rect;
    button_.SetRecord24(30, 40, 0, 0, 5);
    EXPECT_EQ(Control(kButton)->rect.left, 30);
    EXPECT_EQ(Control(kButton)->rect.top, 40);
    // The left edge is now 30, so right - 30 is the new width. It equals the old one although the
    // call passed a width of 0.
    EXPECT_EQ(Control(kButton)->rect.right - 30, before.right - before.left);
    slider_.SetPlacement24(5, 6, 70, 8, 0);
    // The call takes a position and a size, the control keeps edges: 5 + 70 = 75 and 6 + 8 = 14.
    EXPECT_EQ(Control(kSlider)->rect.right, 75);
    EXPECT_EQ(Control(kSlider)->rect.bottom, 14);
    // Filled with ones so that a GetRect that writes nothing fails the check for 5.
    RECT r{1, 1, 1, 1};
    slider_.GetRect(&r);
    EXPECT_EQ(r.left, 5);
    EXPECT_TRUE(button_.Command0(1));
    EXPECT_TRUE(Control(kButton)->checked);
    button_.Command0(0);
    EXPECT_FALSE(Control(kButton)->checked);
}

TEST_F(ZonWrapperTest, GuardsSendNothing)
{
    Control(kLabel)->requests.clear();
    // Either argument being 0 is enough to stop Command12, and a first argument of 0 stops
    // Command3. One look at the cleared list afterwards covers all three calls.
    EXPECT_FALSE(label_.Command12(0, 7));
    EXPECT_FALSE(label_.Command12(reinterpret_cast<LONG_PTR>(u"x"), 0));
    EXPECT_EQ(label_.Command3(0, 9), 0);
    EXPECT_TRUE(Control(kLabel)->requests.empty());

    // A missing file is not sent; an existing one is.
    Control(kButton)->requests.clear();
    EXPECT_EQ(button_.SetFile0B(u"Z:\\no such folder\\face.bmp"), 0);
    EXPECT_TRUE(Control(kButton)->requests.empty());
    TempFolder folder;
    const std::u16string path = folder.WindowsPath("face.bmp");
    {
        // An empty file will do, as the wrapper is tested on whether the file exists. Path()
        // serves the C library and WindowsPath the wrapper, both for the same file.
        std::FILE* f = std::fopen((folder.Path() / "face.bmp").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    EXPECT_EQ(button_.SetFile0B(path.c_str()), 1);
    EXPECT_EQ(Control(kButton)->requests.back().code, 0xCC01000Bu);
    EXPECT_EQ(Control(kButton)->bitmapPath, path);

    // Never attached to a control. The path was accepted a moment ago through button_, so the 0
    // here comes from the missing control and not from the file.
    ZonButtonWP none;
    EXPECT_EQ(none.SetFile0B(path.c_str()), 0);
    EXPECT_FALSE(none.GetText14(nullptr, 0));
    EXPECT_FALSE(none.SetPlacement24(1, 2, 3, 4, 5));
    button_.Detach();
    EXPECT_EQ(button_.Control(), nullptr);
    EXPECT_EQ(button_.Command0(1), 0);
}

TEST_F(ZonWrapperTest, TextsAreCutToTheBufferAndStateBitsKept)
{
    label_.SetText(u"Return volume", FALSE);
    WCHAR small[7];
    // Leaves no zero in the buffer, so the text can only end where GetText14 puts the terminator:
    // six characters and the zero fill the seven places.
    std::memset(small, 0x55, sizeof small);
    EXPECT_TRUE(label_.GetText14(small, 7));
    EXPECT_EQ(std::u16string(small), u"Return");
    slider_.SetValueText(u"25%");
    WCHAR value[16] = {};
    EXPECT_TRUE(slider_.GetText12(value, 16));
    EXPECT_EQ(std::u16string(value), u"25%");

    // The extra bit 0x40 stands for state the wrapper doesn't handle; it must survive both calls
    // below.
    Control(kSlider)->state = ZON_STATE_VISIBLE | ZON_STATE_ENABLED | 0x40;
    // The first argument works in reverse: FALSE sets bit 0x200 and TRUE clears it.
    EXPECT_TRUE(slider_.SetStateFlag200Off(FALSE, TRUE));
    EXPECT_EQ(Control(kSlider)->state, ZON_STATE_VISIBLE | ZON_STATE_ENABLED | 0x40 | 0x200u);
    EXPECT_TRUE(slider_.SetStateFlag200Off(TRUE, FALSE));
    EXPECT_EQ(Control(kSlider)->state, ZON_STATE_VISIBLE | ZON_STATE_ENABLED | 0x40u);
    EXPECT_TRUE(slider_.GetStateFlag4());
    Control(kSlider)->state = ZON_STATE_VISIBLE;
    EXPECT_FALSE(slider_.GetStateFlag4());
    EXPECT_EQ(slider_.GetControl(), static_cast<IThemeControl*>(Control(kSlider) ? reinterpret_cast<IThemeControl*>(engine_.GetControlObject(kSlider)) : nullptr));
    // Needed beside the comparison above, which two null pointers would also satisfy.
    EXPECT_NE(slider_.GetControl(), nullptr);
}

}  // namespace
