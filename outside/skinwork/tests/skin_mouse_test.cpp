// The engine's controls under the mouse, as a person uses them: the driver's pixel-level actions take the
// window manager's input path, so these are the presses, moves and wheel turns a screen gives.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "outside/skinwork/skin_geometry.h"
#include "outside/skinwork/snapshot_painter.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/mfc/wnd.h"
#include "platform/win32/module.h"

namespace {

struct MouseHeard {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    ThmDialRequest dial;
};
std::vector<MouseHeard> g_mouseHeard;
// The presses the owner's own procedure heard, at their client points.
std::vector<POINT> g_pressesHeard;

UINT MouseKnob() { return RegisterWindowMessageW(u"WM_KNOBCTRL_SCROLL"); }

class MouseListener : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND || message == WM_ZONSCROLL_B201 || message == WM_ZONSCROLL_B202 || message == MouseKnob()) {
            MouseHeard h{m_hWnd, message, wParam, {}};
            if (message == MouseKnob()) h.dial = *reinterpret_cast<ThmDialRequest*>(lParam);
            g_mouseHeard.push_back(h);
            return 0;
        }
        if (message == WM_LBUTTONDOWN) g_pressesHeard.push_back(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class SkinMouseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_mouseHeard.clear();
        g_pressesHeard.clear();
        ASSERT_NE(driver_.Engine(), nullptr);
        module_ = LoadLibraryW((UiDriver::EngineFolder() + u"Skinwork.dll").c_str());
        call_ = reinterpret_cast<CallThemeEngineProc>(GetProcAddress(module_, "CallThemeEngine"));
        ASSERT_NE(call_, nullptr);
        ASSERT_TRUE(owner_.CreateEx(0, u"#32770", nullptr, WS_POPUP | WS_VISIBLE, 100, 50, 640, 500, nullptr, nullptr));
        ThemeApplyRequest request{};
        request.size = sizeof request;
        request.window = &owner_;
        request.instance = GetModuleHandleW(nullptr);
        request.flags = 2;
        std::memcpy(request.section, u"Probe\\Main", sizeof(u"Probe\\Main"));
        request.language = 1033;
        ASSERT_EQ(call_(&context_, THEME_APPLY, reinterpret_cast<LONG_PTR>(&request), 0), 0);
        slider()->Command(ZON_SCROLL_SET_RANGE, 0, 100);
        ThmDialRequest range{sizeof(ThmDialRequest), DIAL_MASK_RANGE | DIAL_MASK_POS, 50, 0, 100};
        SendMessageW(Dial(), MouseKnob(), DIAL_SET, reinterpret_cast<LPARAM>(&range));
        driver_.Pump();
        g_mouseHeard.clear();
    }
    void TearDown() override
    {
        if (context_) call_(&context_, THEME_CLOSE, 0, 0);
        owner_.DestroyWindow();
        if (callback_.m_hWnd) callback_.DestroyWindow();
        FreeLibrary(module_);
    }
    IThemeControl* Object(UINT id) { return reinterpret_cast<IThemeControl*>(call_(&context_, THEME_GET_CONTROL, id, 0)); }
    IThemeControl* slider() { return Object(8854); }
    HWND Dial() { return driver_.WindowControl(owner_.m_hWnd, 20111)->window; }
    std::vector<WPARAM> Commands()
    {
        std::vector<WPARAM> out;
        for (const auto& h : g_mouseHeard)
            if (h.message == WM_COMMAND) out.push_back(h.wParam);
        return out;
    }
    std::vector<UINT> Messages()
    {
        std::vector<UINT> out;
        for (const auto& h : g_mouseHeard) out.push_back(h.message);
        return out;
    }

    UiDriver driver_;
    HMODULE module_ = nullptr;
    CallThemeEngineProc call_ = nullptr;
    MouseListener owner_;
    MouseListener callback_;
    LONG_PTR context_ = 0;
};

TEST_F(SkinMouseTest, AButtonClicksWhenTheMouseComesUpOverItWhereItWentDown)
{
    const HWND w = owner_.m_hWnd;
    ASSERT_TRUE(driver_.ClickAt(w, POINT{60, 22}));      // the button
    ASSERT_TRUE(driver_.ClickAt(w, POINT{200, 22}));     // the label
    ASSERT_TRUE(driver_.ClickAt(w, POINT{320, 22}));     // the check box
    ASSERT_TRUE(driver_.ClickAt(w, POINT{620, 20}));     // no control there
    EXPECT_EQ(Commands(), (std::vector<WPARAM>{20001, 3713, 24006}));
    EXPECT_TRUE(driver_.Control(w, 24006)->checked);

    // Down on the button, up elsewhere: no click; down elsewhere, up on the button: none either.
    g_mouseHeard.clear();
    ASSERT_TRUE(driver_.DragAt(w, POINT{60, 22}, POINT{300, 300}));
    ASSERT_TRUE(driver_.DragAt(w, POINT{300, 300}, POINT{60, 22}));
    EXPECT_TRUE(Commands().empty());

    // A hidden or disabled button takes no click; the second press of a double click is a double click.
    Object(20001)->Command(ZON_SET_STATE, ZON_STATE_VISIBLE, 0);
    ASSERT_TRUE(driver_.ClickAt(w, POINT{60, 22}));
    EXPECT_TRUE(Commands().empty());
    Object(20001)->Command(ZON_SET_STATE, ZON_STATE_VISIBLE | ZON_STATE_ENABLED, 0);
    ASSERT_TRUE(driver_.ClickAt(w, POINT{60, 22}));
    ASSERT_TRUE(driver_.ClickAt(w, POINT{60, 22}, true));
    EXPECT_EQ(Commands(), (std::vector<WPARAM>{20001, MAKEWPARAM(20001, 1)}));

    // Outside the window there is nothing to click.
    EXPECT_FALSE(driver_.ClickAt(w, POINT{640, 10}));
    EXPECT_FALSE(driver_.ClickAt(w, POINT{-1, 10}));
}

// A label is text on the window: the window hears the press on it (where the press fell) as well as the
// label's click; the engine keeps presses on buttons and check boxes to itself.
TEST_F(SkinMouseTest, APressOnALabelReachesTheWindowToo)
{
    const HWND w = owner_.m_hWnd;
    ASSERT_TRUE(driver_.ClickAt(w, POINT{60, 22}));   // the button
    ASSERT_TRUE(driver_.ClickAt(w, POINT{320, 22}));  // the check box
    EXPECT_TRUE(g_pressesHeard.empty());
    ASSERT_TRUE(driver_.ClickAt(w, POINT{200, 22}));  // the label
    ASSERT_EQ(g_pressesHeard.size(), 1u);
    EXPECT_EQ(g_pressesHeard[0].x, 200);
    EXPECT_EQ(g_pressesHeard[0].y, 22);
    EXPECT_EQ(Commands(), (std::vector<WPARAM>{20001, 24006, 3713}));

    // A disabled label clicks nothing, but the window still hears the press.
    g_mouseHeard.clear();
    g_pressesHeard.clear();
    Object(3713)->Command(ZON_SET_STATE, ZON_STATE_VISIBLE, 0);
    ASSERT_TRUE(driver_.ClickAt(w, POINT{150, 12}));
    EXPECT_EQ(g_pressesHeard.size(), 1u);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(SkinMouseTest, ASlidersThumbFollowsTheMouseFromWhereItWasTaken)
{
    const HWND w = owner_.m_hWnd;
    const RECT r = driver_.Control(w, 8854)->rect;  // 10,450 - 300,470: 280 pixels of travel
    const RECT thumb = SliderThumb(r, 0, 0, 100);
    ASSERT_EQ(thumb.left, 10);
    // Taken three pixels left of its centre and let go at 152: the centre is at 155, half way.
    ASSERT_TRUE(driver_.DragAt(w, POINT{12, 460}, POINT{152, 460}));
    EXPECT_EQ(driver_.Control(w, 8854)->position, 50);
    EXPECT_EQ(slider()->Command(ZON_SCROLL_GET_POS, 0, 0), 50);
    const auto messages = Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), WM_ZONSCROLL_B201) << "the change once the thumb is let go";
    EXPECT_EQ(std::count(messages.begin(), messages.end(), WM_ZONSCROLL_B201), 1);
    EXPECT_GE(std::count(messages.begin(), messages.end(), WM_ZONSCROLL_B202), 4) << "tracking while it moves";

    // A press on the track brings the thumb's centre to the point; the thumb stays inside the range.
    ASSERT_TRUE(driver_.ClickAt(w, POINT{290, 460}));
    EXPECT_EQ(driver_.Control(w, 8854)->position, 98);
    ASSERT_TRUE(driver_.DragAt(w, POINT{290, 460}, POINT{600, 200}));
    EXPECT_EQ(driver_.Control(w, 8854)->position, 100);
    ASSERT_TRUE(driver_.DragAt(w, POINT{295, 460}, POINT{0, 460}));
    EXPECT_EQ(driver_.Control(w, 8854)->position, 0);

    // A disabled slider does not move.
    slider()->Command(ZON_SET_STATE, ZON_STATE_VISIBLE, 0);
    ASSERT_TRUE(driver_.DragAt(w, POINT{15, 460}, POINT{200, 460}));
    EXPECT_EQ(driver_.Control(w, 8854)->position, 0);
}

TEST_F(SkinMouseTest, ADialTurnsToWhereTheMouseDragsItAndByTheWheel)
{
    const HWND w = owner_.m_hWnd;
    // The dial lies at 320,450 - 360,490: its centre is 340,470. Straight up is the middle of the range,
    // a quarter turn to the right 225 of 270 degrees of the sweep.
    ASSERT_TRUE(driver_.DragAt(w, POINT{340, 455}, POINT{355, 470}));
    EXPECT_EQ(driver_.WindowControl(w, 20111)->position, 83);
    ASSERT_GE(g_mouseHeard.size(), 3u);
    EXPECT_EQ(g_mouseHeard.front().dial.mask & (DIAL_TRACK_START | DIAL_TRACK_DRAG | DIAL_TRACK_END), DIAL_TRACK_START);
    EXPECT_EQ(g_mouseHeard.front().dial.position, 50);
    EXPECT_EQ(g_mouseHeard[1].dial.mask & DIAL_TRACK_DRAG, DIAL_TRACK_DRAG);
    EXPECT_EQ(g_mouseHeard.back().dial.mask & DIAL_TRACK_END, DIAL_TRACK_END);
    EXPECT_EQ(g_mouseHeard.back().dial.position, 83);
    EXPECT_EQ(g_mouseHeard.back().wParam, 20111u);

    // Below the centre, beyond the sweep: the nearer end.
    ASSERT_TRUE(driver_.DragAt(w, POINT{340, 455}, POINT{338, 489}));
    EXPECT_EQ(driver_.WindowControl(w, 20111)->position, 0);

    // A notch of the wheel is a twentieth of the range.
    g_mouseHeard.clear();
    ASSERT_TRUE(driver_.WheelAt(w, POINT{340, 470}, 3));
    EXPECT_EQ(driver_.WindowControl(w, 20111)->position, 15);
    ASSERT_TRUE(driver_.WheelAt(w, POINT{340, 470}, -1));
    EXPECT_EQ(driver_.WindowControl(w, 20111)->position, 10);
    ASSERT_EQ(g_mouseHeard.size(), 2u);
    EXPECT_EQ(g_mouseHeard[1].dial.position, 10);

    // A disabled dial stays where it is.
    ThmDialRequest off{sizeof(ThmDialRequest), DIAL_MASK_ENABLE | DIAL_DISABLED, 0, 0, 0};
    SendMessageW(Dial(), MouseKnob(), DIAL_SET, reinterpret_cast<LPARAM>(&off));
    ASSERT_TRUE(driver_.WheelAt(w, POINT{340, 470}, 3));
    ASSERT_TRUE(driver_.DragAt(w, POINT{340, 455}, POINT{355, 470}));
    EXPECT_EQ(driver_.WindowControl(w, 20111)->position, 10);
}

TEST_F(SkinMouseTest, AToolbarsItemClicksToItsCallbackWindow)
{
    const HWND w = owner_.m_hWnd;
    ASSERT_TRUE(callback_.CreateEx(0, u"#32770", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    const HWND bar = driver_.WindowControl(w, 24016)->window;
    for (UINT command : {777u, 778u}) {
        ThmToolBarItemRecord item{-1, nullptr, u"Item", command, 0, 2, -1};
        SendMessageW(bar, WM_THEMECTL_PRIVATE, TOOLBAR_ADD_ITEM, reinterpret_cast<LPARAM>(&item));
    }
    // The bar lies at 450,450 - 600,470; its items side by side from its left, 48 pixels wide.
    ASSERT_TRUE(driver_.ClickAt(w, POINT{470, 460}));
    ASSERT_TRUE(driver_.ClickAt(w, POINT{525, 460}));
    ASSERT_TRUE(driver_.ClickAt(w, POINT{570, 460}));  // the bar, but no item there
    ASSERT_EQ(g_mouseHeard.size(), 2u);
    EXPECT_EQ(g_mouseHeard[0].hwnd, w) << "without a callback window the owner hears it";
    EXPECT_EQ(LOWORD(g_mouseHeard[0].wParam), 777);
    EXPECT_EQ(LOWORD(g_mouseHeard[1].wParam), 778);
    // The driver clicks an item by its command; a command no item carries clicks nothing.
    g_mouseHeard.clear();
    EXPECT_TRUE(driver_.ClickToolBarItem(w, 24016, 778));
    EXPECT_FALSE(driver_.ClickToolBarItem(w, 24016, 779));
    ASSERT_EQ(g_mouseHeard.size(), 1u);
    EXPECT_EQ(LOWORD(g_mouseHeard[0].wParam), 778);

    g_mouseHeard.clear();
    SendMessageW(bar, RegisterWindowMessageW(u"WM_THMTOOLBAR_CALLBACK"), reinterpret_cast<WPARAM>(callback_.m_hWnd), 0);
    ASSERT_TRUE(driver_.ClickAt(w, POINT{470, 460}));
    ASSERT_EQ(g_mouseHeard.size(), 1u);
    EXPECT_EQ(g_mouseHeard[0].hwnd, callback_.m_hWnd);
    EXPECT_EQ(LOWORD(g_mouseHeard[0].wParam), 777);
}

TEST_F(SkinMouseTest, AChangedControlIsPaintedAgainAndTheScreenDrawsWhatPicturesDraw)
{
    const HWND w = owner_.m_hWnd;
    RECT pending{};
    TakeWindowUpdate(w, &pending);
    Object(20001)->Command(ZON_BUTTON_SET_CHECKED, 0, 0);
    ASSERT_TRUE(TakeWindowUpdate(w, &pending));
    EXPECT_TRUE(EqualRect(&pending, &driver_.Control(w, 20001)->rect));
    Object(20001)->Command(ZON_BUTTON_GET_CHECK, 0, 0);
    EXPECT_FALSE(TakeWindowUpdate(w, &pending)) << "a question changes nothing";
    ASSERT_TRUE(driver_.WheelAt(w, POINT{340, 470}, 1));
    ASSERT_TRUE(TakeWindowUpdate(w, &pending));
    EXPECT_TRUE(EqualRect(&pending, &driver_.WindowControl(w, 20111)->rect));

    // While the engine is loaded the screen's painter is the pictures' drawing.
    std::vector<std::uint32_t> screen(640 * 500, 0);
    PaintWindowPicture(w, RECT{0, 0, 640, 500}, screen.data(), 640, 500);
    const SnapshotImage picture = PaintSnapshot(ReadSnapshotTree(w, driver_.Engine(), LatestPopupSerial()));
    ASSERT_EQ(picture.pixels.size(), screen.size());
    EXPECT_TRUE(picture.pixels == screen);
}

}  // namespace
