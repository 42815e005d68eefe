// The input path a mouse and a keyboard take, without a screen: which window a point belongs to, the
// messages and their coordinates, activation, focus and capture.
#include "platform/win32/user32/input.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/user32/dialog.h"
#include "platform/win32/user32/message_queue.h"
#include "platform/win32/user32/window.h"

namespace {

// Messages in the order the window procedure received them, sent and posted alike. A global,
// because a window procedure is a plain function that cannot reach the fixture.
std::vector<MSG> g_heard;

// Records the message and then leaves it to the default handling, so the window under test still
// behaves like an ordinary one. The time and the point of the stored MSG stay zero.
LRESULT Hearing(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_heard.push_back(MSG{hwnd, message, wParam, lParam, 0, {0, 0}});
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class InputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The two classes differ in CS_DBLCLKS alone, the style that asks for double-click
        // messages. From the second test on the names are already taken and the registration
        // fails; the first one still stands, so the result is not looked at.
        for (auto [name, style] : {std::pair{u"InputTestPlain", 0u}, std::pair{u"InputTestDouble", CS_DBLCLKS}}) {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.style = style;
            wc.lpfnWndProc = Hearing;
            wc.lpszClassName = name;
            RegisterClassExW(&wc);  // stays registered for the whole program
        }
        // Pump before clearing: messages still queued from an earlier test would otherwise be
        // recorded after the clear and counted in this one.
        PumpPendingMessages();
        g_heard.clear();
    }
    void TearDown() override
    {
        ReleaseCapture();
        // Backwards, so that children and owned windows go before the windows they were made
        // under. The IsWindow check passes over those a test has destroyed itself.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (IsWindow(*it)) DestroyWindow(*it);
        SetActiveWindow(nullptr);
        SetFocus(nullptr);
        PumpPendingMessages();
    }
    // Takes the edges of the window and turns them into the position and size that CreateWindowExW
    // wants. For WS_CHILD they are relative to the parent; for WS_POPUP they are screen
    // coordinates and the parent argument means the owner.
    HWND Make(DWORD style, RECT r, HWND parent = nullptr, LPCWSTR className = u"InputTestPlain")
    {
        HWND w = CreateWindowExW(0, className, nullptr, style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                                 nullptr, nullptr, nullptr);
        made_.push_back(w);
        return w;
    }
    // What reached windows once the posted input was handled.
    std::vector<MSG> Handled(UINT message)
    {
        // g_heard is filtered but not emptied, so the result covers everything since the last
        // clear. Of several calls in a row the first one pumps, and the others find what it
        // recorded.
        PumpPendingMessages();
        std::vector<MSG> out;
        for (const MSG& m : g_heard)
            if (m.message == message) out.push_back(m);
        return out;
    }
    std::vector<HWND> made_;
};

// On the screen under covers 110 to 310 across and 110 to 210 down, over covers 200 to 400 and 150
// to 250, and inner the first 20 pixels of over. The point 250,180 is thus inside both children,
// and 201,151 inside all three.
TEST_F(InputTest, APointBelongsToTheChildPaintedLastAndOwnedWindowsLieOverTheirOwners)
{
    HWND main = Make(WS_POPUP | WS_VISIBLE, RECT{100, 100, 500, 400});
    HWND under = Make(WS_CHILD | WS_VISIBLE, RECT{10, 10, 210, 110}, main);
    HWND over = Make(WS_CHILD | WS_VISIBLE, RECT{100, 50, 300, 150}, main);
    HWND inner = Make(WS_CHILD | WS_VISIBLE, RECT{0, 0, 20, 20}, over);
    HWND hidden = Make(WS_CHILD, RECT{0, 0, 400, 300}, main);
    struct Case {
        POINT screen;
        HWND expected;
    } cases[] = {
        {{115, 115}, under},  // only the first child there
        {{250, 180}, over},   // both children: the later one
        {{201, 151}, inner},  // inside the later child's own child
        {{450, 350}, main},   // no child there (the hidden one does not count)
        {{99, 99}, nullptr},  // outside everything
    };
    for (const auto& c : cases) EXPECT_EQ(WindowFromPoint(c.screen), c.expected) << c.screen.x << "," << c.screen.y;
    (void)hidden;

    // A disabled child leaves the point to its parent; a disabled top-level window takes no input.
    EnableWindow(over, FALSE);
    EXPECT_EQ(WindowFromPoint(POINT{250, 180}), main);
    EnableWindow(over, TRUE);

    // An owned window lies over its owner even when the owner was brought to the front later.
    HWND owned = Make(WS_POPUP | WS_VISIBLE, RECT{150, 150, 250, 250}, main);
    BringWindowToTop(main);
    EXPECT_EQ(WindowFromPoint(POINT{160, 160}), owned);
    // Disabling the owner does not disable the window it owns: the point over main alone finds
    // nothing, the other one still finds owned.
    EnableWindow(main, FALSE);
    EXPECT_EQ(WindowFromPoint(POINT{450, 350}), nullptr);
    EXPECT_EQ(WindowFromPoint(POINT{160, 160}), owned);
}

TEST_F(InputTest, AClickIsPostedInTheTargetsCoordinatesAndActivatesItsTopLevelWindow)
{
    HWND main = Make(WS_POPUP | WS_VISIBLE, RECT{100, 100, 500, 400});
    HWND child = Make(WS_CHILD | WS_VISIBLE, RECT{10, 20, 110, 70}, main);
    HWND other = Make(WS_POPUP | WS_VISIBLE, RECT{600, 100, 700, 200});
    // Another window starts out active and focused, so the click has to change both.
    SetForegroundWindow(other);
    SetFocus(other);
    g_heard.clear();

    EXPECT_EQ(MouseButtonInput(POINT{130, 140}, MouseButton::Left, true), child);
    EXPECT_EQ(GetActiveWindow(), main);
    // The click is posted to the child, but the focus goes to the top-level window that was
    // activated.
    EXPECT_EQ(GetFocus(), main);
    EXPECT_EQ(MouseMoveInput(POINT{135, 145}), child);
    EXPECT_EQ(MouseButtonInput(POINT{135, 145}, MouseButton::Left, false), child);
    const auto down = Handled(WM_LBUTTONDOWN);
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].hwnd, child);
    // The child's corner is at 110,120 on the screen, so the press at 130,140 arrives as 20,20.
    EXPECT_EQ(GET_X_LPARAM(down[0].lParam), 20);
    EXPECT_EQ(GET_Y_LPARAM(down[0].lParam), 20);
    EXPECT_EQ(down[0].wParam, MK_LBUTTON);
    const auto move = Handled(WM_MOUSEMOVE);
    ASSERT_EQ(move.size(), 1u);
    EXPECT_EQ(move[0].wParam, MK_LBUTTON) << "the button is held while the pointer moves";
    const auto up = Handled(WM_LBUTTONUP);
    ASSERT_EQ(up.size(), 1u);
    // The flags describe the buttons after the event: a press already counts its own button, a
    // release no longer does.
    EXPECT_EQ(up[0].wParam, 0u);
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 135);
    EXPECT_EQ(cursor.y, 145);

    // The right and middle buttons have messages of their own; nothing under the point: nothing posted.
    EXPECT_EQ(MouseButtonInput(POINT{450, 350}, MouseButton::Right, true), main);
    EXPECT_EQ(MouseButtonInput(POINT{450, 350}, MouseButton::Middle, false), main);
    EXPECT_EQ(Handled(WM_RBUTTONDOWN).size(), 1u);
    EXPECT_EQ(Handled(WM_MBUTTONUP).size(), 1u);
    EXPECT_EQ(MouseButtonInput(POINT{5, 5}, MouseButton::Left, true), nullptr);
    MouseButtonInput(POINT{5, 5}, MouseButton::Left, false);
}

TEST_F(InputTest, ADoubleClickIsADoubleClickOnlyForClassesThatAskForIt)
{
    HWND plain = Make(WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
    HWND asking = Make(WS_POPUP | WS_VISIBLE, RECT{200, 0, 300, 100}, nullptr, u"InputTestDouble");
    for (POINT p : {POINT{50, 50}, POINT{250, 50}}) {
        MouseButtonInput(p, MouseButton::Left, true);
        MouseButtonInput(p, MouseButton::Left, false);
        // The fourth argument marks this press as the second of a double click. The plain class
        // gets an ordinary press in its place, so it ends up with two WM_LBUTTONDOWN and the
        // asking class with one.
        MouseButtonInput(p, MouseButton::Left, true, true);
        MouseButtonInput(p, MouseButton::Left, false);
    }
    const auto doubles = Handled(WM_LBUTTONDBLCLK);
    ASSERT_EQ(doubles.size(), 1u);
    EXPECT_EQ(doubles[0].hwnd, asking);
    std::vector<HWND> downs;
    for (const MSG& m : Handled(WM_LBUTTONDOWN)) downs.push_back(m.hwnd);
    EXPECT_EQ(downs, (std::vector<HWND>{plain, plain, asking}));
}

TEST_F(InputTest, TheCaptureTakesTheMouseWhereverItIsUntilReleased)
{
    HWND main = Make(WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 300});
    HWND child = Make(WS_CHILD | WS_VISIBLE, RECT{50, 50, 100, 100}, main);
    HWND other = Make(WS_POPUP | WS_VISIBLE, RECT{400, 100, 500, 200});
    EXPECT_EQ(SetCapture(child), nullptr);
    EXPECT_EQ(GetCapture(), child);
    // The point lies over other, which gets the same move further down once the capture is
    // released.
    EXPECT_EQ(MouseMoveInput(POINT{450, 150}), child);
    const auto moves = Handled(WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 1u);
    // Coordinates stay relative to the capturing child, whose corner is at 150,150, even outside
    // it: x becomes 300 and y 0.
    EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), 450 - 150);
    EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), 150 - 150);
    EXPECT_EQ(SetCapture(main), child);
    EXPECT_EQ(Handled(WM_CAPTURECHANGED).size(), 1u) << "the window that lost the capture hears so";
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(MouseMoveInput(POINT{450, 150}), other);
    // A window that goes takes its capture with it.
    SetCapture(child);
    DestroyWindow(child);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(InputTest, TheWheelGoesToTheWindowUnderThePointerWithTheScreenPoint)
{
    HWND main = Make(WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 300});
    EXPECT_EQ(MouseWheelInput(POINT{150, 160}, -2 * WHEEL_DELTA), main);
    const auto wheel = Handled(WM_MOUSEWHEEL);
    ASSERT_EQ(wheel.size(), 1u);
    // The amount travels as a signed value in the high word, so two notches of 120 towards the
    // user come back as -240. The point is not made relative to the window; that would give 50,60.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0].wParam), -240);
    EXPECT_EQ(GET_X_LPARAM(wheel[0].lParam), 150);
    EXPECT_EQ(GET_Y_LPARAM(wheel[0].lParam), 160);
}

TEST_F(InputTest, KeysGoToTheFocusInsideTheActiveWindowElseToTheActiveWindow)
{
    HWND main = Make(WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
    HWND child = Make(WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, main);
    HWND other = Make(WS_POPUP | WS_VISIBLE, RECT{200, 0, 300, 100});
    SetActiveWindow(nullptr);
    SetFocus(nullptr);
    EXPECT_EQ(KeyInput('A', true), nullptr) << "nothing active: the key goes nowhere";
    KeyInput('A', false);
    SetActiveWindow(main);
    SetFocus(child);
    EXPECT_EQ(KeyInput(VK_ESCAPE, true), child);
    EXPECT_EQ(CharInput(0x1B), child);
    EXPECT_EQ(GetKeyState(VK_ESCAPE) & 0x8000, 0x8000);
    EXPECT_EQ(KeyInput(VK_ESCAPE, false), child);
    EXPECT_EQ(GetKeyState(VK_ESCAPE), 0);
    SetFocus(other);  // focus outside the active window
    EXPECT_EQ(KeyInput('B', true), main);
    KeyInput('B', false);
    const auto downs = Handled(WM_KEYDOWN);
    // The press of 'A' had no target and was not posted, which leaves Esc and 'B'.
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0].wParam, VK_ESCAPE);
    // A repeat count of 1. The release adds bit 30, the key was down before, and bit 31, the key
    // is going up, which makes 0xC0000001.
    EXPECT_EQ(downs[0].lParam, 1);
    EXPECT_EQ(Handled(WM_KEYUP).at(0).lParam, static_cast<LPARAM>(0xC0000001u));
    EXPECT_EQ(Handled(WM_CHAR).at(0).wParam, 0x1Bu);
}

// Esc is a dialog's cancel command: through the dialog manager, or through the dialog's own procedure
// when the keys come from a loop that does not call it.
TEST_F(InputTest, EscCancelsADialogThroughTheDialogManagerOrItsOwnProcedure)
{
    // Static, because a lambda that serves as a DLGPROC cannot capture. It outlives the test,
    // hence the clear for repeated runs.
    static std::vector<WPARAM> commands;
    commands.clear();
    DLGPROC proc = [](HWND, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_COMMAND) commands.push_back(wParam);
        return message == WM_COMMAND ? TRUE : FALSE;
    };
    DialogTemplateInfo info;
    info.style = WS_POPUP | WS_VISIBLE;
    info.cx = 100;
    info.cy = 100;
    HWND dialog = CreateDialogIndirectParamW(nullptr, &info, nullptr, proc, 0);
    ASSERT_NE(dialog, nullptr);
    made_.push_back(dialog);
    HWND child = Make(WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, dialog);
    HWND stranger = Make(WS_POPUP | WS_VISIBLE, RECT{300, 0, 310, 10});

    // The key press produces the cancel command; the character after it is swallowed without a
    // second one, so commands holds a single IDCANCEL. A message for a window outside the dialog
    // is refused even when the key is Esc.
    MSG esc{child, WM_KEYDOWN, VK_ESCAPE, 1, 0, {0, 0}};
    EXPECT_TRUE(IsDialogMessageW(dialog, &esc));
    MSG character{child, WM_CHAR, 0x1B, 1, 0, {0, 0}};
    EXPECT_TRUE(IsDialogMessageW(dialog, &character));
    MSG other{child, WM_KEYDOWN, 'A', 1, 0, {0, 0}};
    EXPECT_FALSE(IsDialogMessageW(dialog, &other));
    MSG elsewhere{stranger, WM_KEYDOWN, VK_ESCAPE, 1, 0, {0, 0}};
    EXPECT_FALSE(IsDialogMessageW(dialog, &elsewhere));
    EXPECT_EQ(commands, std::vector<WPARAM>{IDCANCEL});

    SetActiveWindow(dialog);
    SetFocus(dialog);
    // The press adds one more IDCANCEL, the release none.
    KeyInput(VK_ESCAPE, true);
    KeyInput(VK_ESCAPE, false);
    PumpPendingMessages();
    EXPECT_EQ(commands, (std::vector<WPARAM>{IDCANCEL, IDCANCEL}));
}

}  // namespace
