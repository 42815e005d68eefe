// The SDL display on the test's own X server: windows appear, move, retitle and go as the window layer has
// them, their pictures are the painter's, and what xdotool does reaches them as the window messages of a
// mouse and a keyboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "platform/win32/user32/testing/test_screen.h"
#include "platform/win32/user32/user32.h"

namespace {

using namespace std::chrono_literals;

// Colours a window by its handle: the test painter below fills every shown window (and its children, the
// last on top) with its colour, so a picture shows where each window is.
std::map<HWND, std::uint32_t> g_colours;
// Messages kept by Recording, in order of arrival and from every window of the test class. The
// tests clear it between steps, so a count such as "one WM_LBUTTONDOWN" speaks of one step only.
std::vector<MSG> g_heard;

// Right and bottom are exclusive: RECT{20, 30, 120, 90} fills columns 20 to 119 and rows 30 to 89.
// The rectangle is first cut to the clip and to the picture, so nothing is written outside the
// buffer, and an empty cut leaves the loops without a turn.
void FillRect(std::uint32_t* pixels, int width, int height, RECT r, const RECT& clip, std::uint32_t colour)
{
    r.left = std::max<LONG>({r.left, clip.left, 0});
    r.top = std::max<LONG>({r.top, clip.top, 0});
    r.right = std::min<LONG>({r.right, clip.right, width});
    r.bottom = std::min<LONG>({r.bottom, clip.bottom, height});
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = colour;
}

// Parents are painted before their children, so a child covers its parent. A hidden window ends
// the descent, which leaves its whole subtree out of the picture.
void PaintTree(HWND hwnd, POINT origin, std::uint32_t* pixels, int width, int height, const RECT& clip)
{
    WindowView view;
    if (!ViewWindow(hwnd, &view) || !(view.style & WS_VISIBLE)) return;
    // Only the size comes from view.rect. The place is the window's screen origin less the
    // picture's, so a nested child needs no adding up of its parents' offsets.
    const RECT r{view.screenOrigin.x - origin.x, view.screenOrigin.y - origin.y,
                 view.screenOrigin.x - origin.x + (view.rect.right - view.rect.left),
                 view.screenOrigin.y - origin.y + (view.rect.bottom - view.rect.top)};
    // A window without a colour of its own becomes grey. The count comes first because operator[]
    // alone would add a black entry for it.
    FillRect(pixels, width, height, r, clip, g_colours.count(hwnd) ? g_colours[hwnd] : 0x808080);
    for (HWND child : view.children) PaintTree(child, origin, pixels, width, height, clip);
}

void TestPainter(HWND window, const RECT& region, std::uint32_t* pixels, int width, int height)
{
    WindowView root;
    if (!ViewWindow(window, &root)) return;
    PaintTree(window, root.screenOrigin, pixels, width, height, region);
    // Owned windows over their owner, as the skin painter draws them.
    for (HWND h : TopLevelWindows()) {
        // The owner's origin is passed on, so an owned window lands at its screen offset from the
        // owner: one at (200, 100) over an owner at (0, 0) starts at pixel (200, 100).
        WindowView v;
        if (ViewWindow(h, &v) && v.owner == window) PaintTree(h, root.screenOrigin, pixels, width, height, region);
    }
}

LRESULT Recording(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The key range takes in WM_KEYUP, which lies between WM_KEYDOWN and WM_CHAR. The time and the
    // point of each MSG stay zero, so tests must read positions from lParam.
    if ((message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL) || (message >= WM_KEYDOWN && message <= WM_CHAR) ||
        message == WM_CLOSE)
        g_heard.push_back(MSG{hwnd, message, wParam, lParam, 0, {0, 0}});
    // DefWindowProcW would destroy the window on WM_CLOSE, and the close button test checks that
    // it still exists afterwards.
    if (message == WM_CLOSE) return 0;  // the test decides
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Each test gets the test painter, empty records and a list of its top-level windows. Windows
// should be created through Make, so that they have a colour and are destroyed at the end.
class SdlDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        // A fatal failure in SetUp keeps the test body from running without a screen.
        ASSERT_NE(TestScreen::Open(&why), nullptr) << why;
        previous_ = SetWindowPainter(TestPainter);
        // The static makes the registration happen once in the process, since registering the same
        // class name again would fail. Each later test asserts the remembered result.
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            // Without this style the second press of a double click would arrive as another
            // WM_LBUTTONDOWN.
            wc.style = CS_DBLCLKS;
            wc.lpfnWndProc = Recording;
            wc.lpszClassName = u"SdlDisplayTestWindow";
            return RegisterClassExW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        g_heard.clear();
        g_colours.clear();
    }
    void TearDown() override
    {
        // A test may have destroyed its window already, hence the IsWindow check.
        for (HWND w : made_)
            if (IsWindow(w)) DestroyWindow(w);
        // The condition never holds, so this pumps until its time limit and lets the destruction
        // be worked off before the painter is put back.
        PumpUntil([] { return false; }, 30ms);
        SetWindowPainter(previous_);
    }

    // The rectangle is given by its edges and turned into a place and a size. For a child the
    // place is relative to the parent, for a popup it is on the screen.
    HWND Make(LPCWSTR title, DWORD style, RECT r, HWND parent, std::uint32_t colour)
    {
        HWND w = CreateWindowExW(0, u"SdlDisplayTestWindow", title, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                 parent, nullptr, nullptr, nullptr);
        // The handle exists only after creation, so anything painted during CreateWindowExW would
        // still show the grey default.
        g_colours[w] = colour;
        // Children are left out because they are destroyed together with their parent.
        if (!(style & WS_CHILD)) made_.push_back(w);
        return w;
    }
    // The window on the X server, once the display shows it.
    XWindowId Shown(const std::string& title)
    {
        // Pending messages are handled first, so that work the window calls have queued is done
        // before the X server is searched.
        PumpPendingMessages();
        const auto id = FindXWindow(title);
        // gtest's ASSERT macros need a function returning void, so this one only notes the failure
        // and returns 0; the callers stop on that 0 themselves.
        EXPECT_TRUE(id.has_value()) << title << " never appeared";
        return id.value_or(0);
    }
    // Returns copies in order of arrival, so a result stays valid when g_heard is cleared or
    // grows.
    std::vector<MSG> Heard(UINT message)
    {
        std::vector<MSG> out;
        for (const MSG& m : g_heard)
            if (m.message == message) out.push_back(m);
        return out;
    }
    bool HeardAtLeast(UINT message, size_t count) { return Heard(message).size() >= count; }

    std::vector<HWND> made_;
    // The painter that was set before the test, put back by TearDown.
    WindowPainter previous_ = nullptr;
};

TEST_F(SdlDisplayTest, AWindowAppearsWithItsTitleSizeAndPlaceAndGoesWhenHiddenOrDestroyed)
{
    HWND w = Make(u"Display probe one", WS_POPUP | WS_VISIBLE, RECT{100, 80, 420, 320}, nullptr, 0x204080);
    const XWindowId x = Shown("Display probe one");
    ASSERT_NE(x, 0u);
    const auto place = XWindowGeometry(x);
    ASSERT_TRUE(place);
    // 420 - 100 = 320 and 320 - 80 = 240: the X window has exactly the popup's size, without a
    // frame added.
    EXPECT_EQ(place->width, 320);
    EXPECT_EQ(place->height, 240);
    EXPECT_EQ(place->x, 100);
    EXPECT_EQ(place->y, 80);

    SetWindowTextW(w, u"Display probe renamed");
    PumpPendingMessages();
    // The name is asked of the same id x, so the existing X window must change its title; a new
    // one under the new name would not pass. The X server follows in its own time, hence the
    // polling.
    EXPECT_TRUE(PumpUntil([&] { return XWindowName(x) == "Display probe renamed"; }));

    // A window that grows is shown at its new size.
    SetWindowPos(w, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
    // SWP_NOMOVE makes the two zeros above count for nothing; only the size changes.
    EXPECT_TRUE(PumpUntil([&] {
        const auto now = XWindowGeometry(x);
        return now && now->width == 400 && now->height == 300;
    }));

    ShowWindow(w, SW_HIDE);
    PumpPendingMessages();
    EXPECT_TRUE(XWindowGone("Display probe renamed")) << "a hidden window leaves the screen";
    ShowWindow(w, SW_SHOW);
    // Looked up by title again, so the test does not demand that the window come back under its
    // former X id.
    EXPECT_NE(Shown("Display probe renamed"), 0u);
    DestroyWindow(w);
    EXPECT_TRUE(XWindowGone("Display probe renamed"));
}

TEST_F(SdlDisplayTest, ChildAndOwnedWindowsAreDrawnInsideTheirOwnersPicture)
{
    // The owner sits at (0, 0), so the child's parent coordinates, the owned window's screen
    // coordinates and the picture's pixels all agree.
    HWND main = Make(u"Display probe two", WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0x112233);
    HWND child = Make(nullptr, WS_CHILD | WS_VISIBLE, RECT{20, 30, 120, 90}, main, 0xAA0000);
    HWND owned = Make(u"Display probe owned", WS_POPUP | WS_VISIBLE, RECT{200, 100, 280, 180}, main, 0x00AA00);
    const XWindowId x = Shown("Display probe two");
    ASSERT_NE(x, 0u);
    // Not finding it is the expected result, so the wait is cut to 200 ms.
    EXPECT_FALSE(FindXWindow("Display probe owned", 200ms)) << "an owned window is drawn over its owner, not on its own";
    std::string why;
    auto picture = XScreenshot(x, &why);
    ASSERT_TRUE(picture) << why;
    ASSERT_EQ(picture->width, 300);
    ASSERT_EQ(picture->height, 200);
    // The points probe the edges: (20, 30) and (119, 89) are the child's first and last pixels,
    // (120, 90) is the first one diagonally outside it, and (250, 150) lies in the owned window.
    EXPECT_EQ(picture->At(5, 5), 0x112233u);
    EXPECT_EQ(picture->At(20, 30), 0xAA0000u);
    EXPECT_EQ(picture->At(119, 89), 0xAA0000u);
    EXPECT_EQ(picture->At(120, 90), 0x112233u);
    EXPECT_EQ(picture->At(250, 150), 0x00AA00u);

    // What is invalidated is painted again: the child in a new colour, the owned window moved away.
    g_colours[child] = 0x0000CC;
    // Changing the colour map tells the window layer nothing, so the child has to be invalidated
    // to be painted anew.
    InvalidateRect(child, nullptr, TRUE);
    SetWindowPos(owned, nullptr, 150, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The owned window keeps its 80 by 80 size and now covers columns 150 to 229 and rows 20 to
    // 99. So (160, 30) takes its colour and (250, 150) shows the owner again.
    EXPECT_TRUE(PumpUntil([&] {
        picture = XScreenshot(x, nullptr);
        return picture && picture->At(50, 50) == 0x0000CCu && picture->At(250, 150) == 0x112233u && picture->At(160, 30) == 0x00AA00u;
    }));
}

TEST_F(SdlDisplayTest, TheMouseReachesTheWindowUnderItInClientCoordinates)
{
    HWND main = Make(u"Display probe three", WS_POPUP | WS_VISIBLE, RECT{50, 50, 450, 350}, nullptr, 0x303030);
    HWND child = Make(nullptr, WS_CHILD | WS_VISIBLE, RECT{100, 100, 200, 160}, main, 0x909090);
    const XWindowId x = Shown("Display probe three");
    ASSERT_NE(x, 0u);

    // XClick takes a point in the X window. The child starts at (100, 100) there, so (130, 110)
    // becomes (30, 10) in its client coordinates.
    ASSERT_TRUE(XClick(x, 130, 110));
    ASSERT_TRUE(PumpUntil([&] { return HeardAtLeast(WM_LBUTTONUP, 1); }));
    auto downs = Heard(WM_LBUTTONDOWN);
    // Asserted, not merely expected, because the lines below index the first element.
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].hwnd, child);
    EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), 30);
    EXPECT_EQ(GET_Y_LPARAM(downs[0].lParam), 10);
    EXPECT_EQ(downs[0].wParam & MK_LBUTTON, MK_LBUTTON);
    EXPECT_EQ(Heard(WM_LBUTTONUP)[0].hwnd, child);
    EXPECT_EQ(GetActiveWindow(), main) << "a click activates the window it lands in";

    g_heard.clear();
    // Button 3 is X's right button. The point lies left of the child, so the owner hears it with
    // its coordinates unchanged.
    ASSERT_TRUE(XClick(x, 10, 280, 3));
    ASSERT_TRUE(PumpUntil([&] { return HeardAtLeast(WM_RBUTTONUP, 1); }));
    EXPECT_EQ(Heard(WM_RBUTTONDOWN).at(0).hwnd, main);
    EXPECT_EQ(GET_Y_LPARAM(Heard(WM_RBUTTONDOWN).at(0).lParam), 280);

    // The wheel: one message a notch, the turn in the high word, the point on the screen.
    g_heard.clear();
    // The window stands at (50, 50) on the screen, so the point (150, 120) in it is reported as
    // (200, 170), while the child's client coordinates would be (50, 20).
    ASSERT_TRUE(XWheel(x, 150, 120, 2));
    ASSERT_TRUE(PumpUntil([&] { return HeardAtLeast(WM_MOUSEWHEEL, 2); }));
    auto wheel = Heard(WM_MOUSEWHEEL);
    EXPECT_EQ(wheel[0].hwnd, child);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0].wParam), WHEEL_DELTA);
    EXPECT_EQ(GET_X_LPARAM(wheel[0].lParam), 200);
    EXPECT_EQ(GET_Y_LPARAM(wheel[0].lParam), 170);
    g_heard.clear();
    // A negative count turns the wheel the other way, and the sign must survive in the high word
    // of wParam.
    ASSERT_TRUE(XWheel(x, 150, 120, -1));
    ASSERT_TRUE(PumpUntil([&] { return HeardAtLeast(WM_MOUSEWHEEL, 1); }));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(Heard(WM_MOUSEWHEEL)[0].wParam), -WHEEL_DELTA);

    // A window that captured the mouse hears it outside itself, in its own coordinates.
    g_heard.clear();
    SetCapture(child);
    // The drag ends at (20, 20) in the window. Less the child's origin (100, 100) that is (-80,
    // -80), so the coordinates must be read as signed. Without the capture the owner would hear
    // that move.
    ASSERT_TRUE(XDrag(x, POINT{150, 120}, POINT{20, 20}));
    ASSERT_TRUE(PumpUntil([&] { return HeardAtLeast(WM_LBUTTONUP, 1); }));
    // Released only after the button came up, so the whole drag ran under the capture; the double
    // click below goes by position again.
    ReleaseCapture();
    const MSG last = Heard(WM_MOUSEMOVE).back();
    EXPECT_EQ(last.hwnd, child);
    EXPECT_EQ(GET_X_LPARAM(last.lParam), -80);
    EXPECT_EQ(GET_Y_LPARAM(last.lParam), -80);

    // A double click reaches a class that asks for them as WM_LBUTTONDBLCLK.
    g_heard.clear();
    ASSERT_TRUE(XDoubleClick(x, 300, 250));
    // Two releases mark the end of a double click: press, release, double click message, release.
    ASSERT_TRUE(PumpUntil([&] { return HeardAtLeast(WM_LBUTTONUP, 2); }));
    EXPECT_EQ(Heard(WM_LBUTTONDBLCLK).size(), 1u);
}

TEST_F(SdlDisplayTest, KeysAndTextReachTheFocusedWindowAndTheCloseButtonSendsWmClose)
{
    HWND main = Make(u"Display probe four", WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 100}, nullptr, 0x404040);
    const XWindowId x = Shown("Display probe four");
    ASSERT_NE(x, 0u);
    ASSERT_TRUE(XKey(x, "a"));
    // The release is awaited as the end of the keystroke; the key and its character must both have
    // been heard by then.
    ASSERT_TRUE(PumpUntil([&] { return HeardAtLeast(WM_KEYUP, 1); }));
    ASSERT_EQ(Heard(WM_KEYDOWN).size(), 1u);
    EXPECT_EQ(Heard(WM_KEYDOWN)[0].hwnd, main);
    // The key message carries the virtual key, which is the capital letter's code with or without
    // Shift; the character message carries the small letter actually typed.
    EXPECT_EQ(Heard(WM_KEYDOWN)[0].wParam, static_cast<WPARAM>('A'));
    ASSERT_EQ(Heard(WM_CHAR).size(), 1u);
    EXPECT_EQ(Heard(WM_CHAR)[0].wParam, static_cast<WPARAM>(u'a'));
    EXPECT_EQ(GetFocus(), main);

    g_heard.clear();
    ASSERT_TRUE(XKey(x, "Escape"));
    ASSERT_TRUE(PumpUntil([&] { return HeardAtLeast(WM_KEYUP, 1); }));
    EXPECT_EQ(Heard(WM_KEYDOWN).at(0).wParam, static_cast<WPARAM>(VK_ESCAPE));
    // Escape also yields a character, the control code 0x1B.
    EXPECT_EQ(Heard(WM_CHAR).at(0).wParam, 0x1Bu);

    g_heard.clear();
    ASSERT_TRUE(XCloseButton(x));
    ASSERT_TRUE(PumpUntil([&] { return HeardAtLeast(WM_CLOSE, 1); }));
    EXPECT_EQ(Heard(WM_CLOSE)[0].hwnd, main);
    // The window survives because Recording answers WM_CLOSE with 0 and does not hand it on.
    EXPECT_TRUE(IsWindow(main)) << "the window decides what a close means";
}

TEST_F(SdlDisplayTest, TheWindowsIconIsTheXWindowsIcon)
{
    // Every pixel is opaque green in ARGB, one colour throughout, so the order of the rows does
    // not matter to the check below.
    std::vector<DWORD> pixels(16 * 16, 0xFF00FF00u);
    const IconImage image = EncodeIconImage(16, 16, pixels);
    // TRUE asks for an icon, not a cursor, and 0x30000 is the format version this call expects.
    HICON icon = CreateIconFromResourceEx(image.data.data(), static_cast<DWORD>(image.data.size()), TRUE, 0x30000, 0, 0, 0);
    ASSERT_NE(icon, nullptr);
    HWND main = Make(u"Display probe five", WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100}, nullptr, 0x404040);
    SendMessageW(main, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    const XWindowId x = Shown("Display probe five");
    ASSERT_NE(x, 0u);
    // The icon property: width, height, then the pixels as ARGB.
    const ToolRun run = RunTool({"/usr/bin/xprop", "-id", std::to_string(x), "-f", "_NET_WM_ICON", "32c", "=$0+", "_NET_WM_ICON"});
    ASSERT_EQ(run.status, 0) << run.error;
    // xprop prints the values in decimal: 16, 16, then the first pixel, 0xFF00FF00 = 4278255360.
    EXPECT_NE(run.output.find("=16, 16, 4278255360, "), std::string::npos) << run.output.substr(0, 200);
    // The window goes before the icon, because it was given the handle through WM_SETICON.
    // TearDown then skips it.
    DestroyWindow(main);
    DestroyIcon(icon);
}

// What the hand does, in turn: "click N" clicks the centre of the N-th place (a box's button, a menu's
// row; screen rectangles), anything else is a key's X name.
bool Act(XWindowId x, HWND window, const std::vector<std::string>& acts, const std::function<RECT(size_t)>& place)
{
    // Places count from zero, so "click 1" means the second button or row. The first act that
    // fails ends the turn, since the later ones build on it.
    for (const std::string& act : acts) {
        bool done = false;
        // rfind with position 0 tests for the prefix alone; substr(6) then leaves the number after
        // "click ".
        if (act.rfind("click ", 0) == 0) {
            const POINT p = CentreInWindow(window, place(std::stoul(act.substr(6))));
            done = XClick(x, p.x, p.y);
        } else {
            done = XKey(x, act);
        }
        if (!done) return false;
    }
    return true;
}

// One message box to open: its MB_ flags, what the hand does to it in the words Act understands,
// and the ID the call must return.
struct BoxCase {
    UINT type;
    std::vector<std::string> acts;
    int answer;
};

TEST_F(SdlDisplayTest, AMessageBoxOverItsOwnerOnTheScreenAnswersWithTheButtonClickedOrTheKeyPressed)
{
    HWND main = Make(u"Display probe six", WS_POPUP | WS_VISIBLE, RECT{40, 30, 520, 390}, nullptr, 0x404040);
    const XWindowId x = Shown("Display probe six");
    ASSERT_NE(x, 0u);
    // Buttons stand in the order of the flag's name: "click 1" on Yes, No, Cancel gives IDNO, and
    // "click 2" on Abort, Retry, Ignore gives IDIGNORE. Esc on a box with OK alone answers IDOK.
    // In the last case Tab moves from Yes to No before Return.
    const BoxCase cases[] = {
        {MB_YESNOCANCEL | MB_ICONQUESTION, {"click 1"}, IDNO},
        {MB_ABORTRETRYIGNORE, {"click 2"}, IDIGNORE},
        {MB_OKCANCEL, {"Escape"}, IDCANCEL},
        {MB_OK, {"Escape"}, IDOK},
        {MB_YESNO | MB_DEFBUTTON2, {"Return"}, IDNO},
        // Esc does not close a box that has no way to cancel; Tab moves the default button on.
        {MB_YESNO, {"Escape", "Tab", "Return"}, IDNO},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.type);
        // Taken before the box opens, so the hand can tell this case's box from those of earlier
        // cases.
        const ULONGLONG before = LatestPopupSerial();
        const std::u16string text = u"Keep the change?";
        // The hand must be ready before MessageBoxW, because that call does not return until the
        // box is answered.
        PopupHand hand(main, [&] {
            if (!OpenMessageBox(before)) return false;
            RECT owner{};
            GetWindowRect(main, &owner);
            // The button places are computed from the text, the type and the owner's rectangle, so
            // these must be the same as those of the MessageBoxW call below.
            const RECT rect = MessageBoxLayoutRect(text, c.type, owner);
            return Act(x, main, c.acts, [&](size_t i) { return MessageBoxButtonRect(rect, c.type, i); });
        });
        EXPECT_EQ(MessageBoxW(main, text.c_str(), u"Probe", c.type), c.answer);
        EXPECT_TRUE(hand.Done()) << "the box never opened on the screen, or the hand could not act";
        const auto records = TakeMessageBoxRecords();
        // Stops here on an empty list, since back() on it would be undefined.
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().answer, c.answer);
        EXPECT_FALSE(records.back().open);
        EXPECT_EQ(ScreenPopupsSince(), LatestPopupSerial()) << "the screen shows no box once it is answered";
    }
}

TEST_F(SdlDisplayTest, AScriptedAnswerStillAnswersABoxOnTheScreenWithoutShowingIt)
{
    HWND main = Make(u"Display probe seven", WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0x404040);
    ASSERT_NE(Shown("Display probe seven"), 0u);
    // Nothing acts on this box, so the answer has to be in place before the call; the same goes
    // for the menu choice below.
    ScriptMessageBoxAnswer(IDRETRY);
    EXPECT_EQ(MessageBoxW(main, u"Again?", u"Probe", MB_RETRYCANCEL), IDRETRY);
    QueueMenuChoice(7);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 7, u"Seven");
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, main, nullptr), 7);
    DestroyMenu(menu);
    // Taken and dropped, so that these two answers are not left among the records a later test
    // reads.
    TakeMessageBoxRecords();
    TakeTrackedMenus();
}

// One menu to open: the TPM_ flags, the hand's acts, and the item id that must come out, with 0
// for no choice. The items' own ids must therefore not be 0.
struct MenuCase {
    UINT flags;
    std::vector<std::string> acts;
    UINT chosen;
};

TEST_F(SdlDisplayTest, AMenuOverItsOwnerOnTheScreenTakesTheItemClickedOrTheKeysChoice)
{
    HWND main = Make(u"Display probe eight", WS_POPUP | WS_VISIBLE, RECT{60, 40, 560, 440}, nullptr, 0x404040);
    const XWindowId x = Shown("Display probe eight");
    ASSERT_NE(x, 0u);
    // The rows are First (0, id 11), the separator (1), Greyed (2, id 12) and Third (3, id 13).
    // Down twice goes to First and then past the separator and the greyed item to Third; Up from
    // no selection goes to the last item, again Third.
    const MenuCase cases[] = {
        {TPM_RETURNCMD, {"click 3"}, 13},
        {TPM_RETURNCMD, {"click 0"}, 11},
        // A greyed item does not take the click, and Esc closes the menu without a choice.
        {TPM_RETURNCMD, {"click 2", "Escape"}, 0},
        {TPM_RETURNCMD, {"Down", "Down", "Return"}, 13},
        {TPM_RETURNCMD, {"Up", "Return"}, 13},
        // Without TPM_RETURNCMD the choice comes to the owner as WM_COMMAND.
        {0, {"click 0"}, 11},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.acts.front());
        HMENU menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, 11, u"&First");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING | MF_GRAYED, 12, u"Greyed");
        AppendMenuW(menu, MF_STRING, 13, u"Third\tCtrl+T");
        // A screen point, 100 right and 80 down from the owner's corner at (60, 40). The hand's
        // layout and TrackPopupMenu must both use it, or the clicks would miss the rows.
        const POINT at{60 + 100, 40 + 80};
        const ULONGLONG before = LatestPopupSerial();
        PopupHand hand(main, [&] {
            const auto open = OpenMenu(before);
            if (!open) return false;
            const RECT rect = MenuLayoutRect(open->items, open->flags, at);
            return Act(x, main, c.acts, [&](size_t i) { return MenuLayoutRow(rect, open->items, i); });
        });
        // Cleared right before the menu opens, so the check for stray presses and keys covers this
        // menu alone.
        g_heard.clear();
        const BOOL result = TrackPopupMenu(menu, c.flags, at.x, at.y, 0, main, nullptr);
        EXPECT_TRUE(hand.Done()) << "the menu never opened on the screen, or the hand could not act";
        // With TPM_RETURNCMD the result is the item's id or 0. Without it the result only says
        // whether the call succeeded, and the id is looked for in the queued WM_COMMAND, so a case
        // of that kind needs a nonzero choice.
        if (c.flags & TPM_RETURNCMD) {
            EXPECT_EQ(static_cast<UINT>(result), c.chosen);
        } else {
            EXPECT_EQ(result, c.chosen ? TRUE : FALSE);
            MSG msg;
            ASSERT_TRUE(PeekMessageW(&msg, main, WM_COMMAND, WM_COMMAND, PM_REMOVE));
            EXPECT_EQ(msg.wParam, c.chosen);
        }
        EXPECT_TRUE(Heard(WM_LBUTTONDOWN).empty() && Heard(WM_KEYDOWN).empty()) << "the menu holds the mouse and the keys";
        const auto tracked = TakeTrackedMenus();
        ASSERT_FALSE(tracked.empty());
        // The record names the chosen item in both ways of reporting, also where the call itself
        // returned only TRUE.
        EXPECT_EQ(tracked.back().result, c.chosen);
        DestroyMenu(menu);
    }
}

// A press outside the menu closes it; a WM_CLOSE that came meanwhile closes the menu and still reaches the
// window; the thread's other messages are handled while the menu is open.
TEST_F(SdlDisplayTest, AMenuOnTheScreenClosesOnAPressOutsideAndLetsTheThreadsOtherMessagesThrough)
{
    HWND main = Make(u"Display probe nine", WS_POPUP | WS_VISIBLE, RECT{0, 0, 500, 400}, nullptr, 0x404040);
    const XWindowId x = Shown("Display probe nine");
    ASSERT_NE(x, 0u);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 21, u"Only");
    // The same menu is opened twice: first it is closed by a press at (450, 350), far from its
    // corner at (20, 20), then by the window's close button.
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing);
        const ULONGLONG before = LatestPopupSerial();
        PopupHand hand(main, [&] {
            if (!OpenMenu(before)) return false;
            // Posted while the menu is open, so only the menu's own message handling can take it
            // before the call returns.
            PostMessageW(main, WM_USER + 5, 0, 0);
            return closing ? XCloseButton(x) : XClick(x, 450, 350);
        });
        g_heard.clear();
        EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 20, 20, 0, main, nullptr), 0);
        EXPECT_TRUE(hand.Done());
        // The press that closes the menu is used up by it and must not reach the window as a
        // click.
        EXPECT_TRUE(Heard(WM_LBUTTONDOWN).empty());
        if (closing) {
            // The close may reach the window only after the menu has returned, so it is waited
            // for.
            EXPECT_TRUE(PumpUntil([&] { return HeardAtLeast(WM_CLOSE, 1); }));
        }
        MSG msg;
        EXPECT_FALSE(PeekMessageW(&msg, main, WM_USER + 5, WM_USER + 5, PM_NOREMOVE)) << "the thread's own message waited for the menu";
    }
    TakeTrackedMenus();
    DestroyMenu(menu);
}

}  // namespace
