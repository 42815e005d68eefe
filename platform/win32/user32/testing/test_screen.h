#pragma once
// For tests of the screen path: an X server of the test process's own (Xvfb, on a display number nobody
// else has), the window manager's display on it, and the outside tools a person's hand stands in for:
// xdotool moves, clicks, turns the wheel and types; xwd takes the window's picture; a client message asks
// a window to close as a window manager's close button does. Every wait is bounded.
#include <chrono>
#include <cstdint>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/user32/menu.h"
#include "platform/win32/user32/message_box.h"

#include "platform/win32/user32/user_types.h"

class TestScreen {
public:
    // The process's screen, started on first use with the display chosen on it; null (and why) when it
    // cannot be: Xvfb missing, or not starting. Stopped at the process's end.
    static TestScreen* Open(std::string* error);
    // The display taken down and the process headless again, as the tests after this one expect; the X
    // server stays for the next Open. On the display's thread.
    static void Close();
    std::string Display() const { return display_; }

    ~TestScreen();
    TestScreen(const TestScreen&) = delete;
    TestScreen& operator=(const TestScreen&) = delete;

private:
    TestScreen() = default;
    bool Start(std::string* error);
    bool Show(std::string* error);
    int pid_ = -1;
    std::string display_;
};

struct ToolRun {
    int status = -1;  // the exit status; -1 when it did not start, ended by a signal or ran out of time
    std::string output;
    std::string error;
};
// Runs an outside program, its output read; killed after the time limit.
ToolRun RunTool(const std::vector<std::string>& args, std::chrono::milliseconds limit = std::chrono::seconds(10));

using XWindowId = unsigned long;
// The X window whose name is exactly title (the first of them), waiting up to limit for it to appear.
std::optional<XWindowId> FindXWindow(const std::string& title, std::chrono::milliseconds limit = std::chrono::seconds(20));
// True once no X window has that name (the display handling this thread's messages meanwhile).
bool XWindowGone(const std::string& title, std::chrono::milliseconds limit = std::chrono::seconds(20));
struct XWindowPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
std::optional<XWindowPlace> XWindowGeometry(XWindowId window);
std::optional<std::string> XWindowName(XWindowId window);
// The pointer and keyboard, as a person uses them (points in the window's own coordinates).
bool XClick(XWindowId window, int x, int y, int button = 1);
bool XDoubleClick(XWindowId window, int x, int y);
bool XDrag(XWindowId window, POINT from, POINT to, int steps = 4);
// Wheel notches away from the user (negative: towards).
bool XWheel(XWindowId window, int x, int y, int notches);
// Keys by their X names ("Escape", "Return", "a"), the window given the keyboard first.
bool XKey(XWindowId window, const std::string& key);
// Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
bool XCloseButton(XWindowId window);

// A picture of an X window (xwd): 0x00RRGGBB per pixel, rows top to bottom.
struct XPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};
std::optional<XPicture> XScreenshot(XWindowId window, std::string* error);
// The window's picture once the pixel at a point (the window's coordinates) is the colour (0x00RRGGBB);
// nullopt when it is not within the limit. For a thread that does not handle the display's messages.
std::optional<XPicture> XScreenshotShowing(XWindowId window, POINT at, std::uint32_t colour,
                                           std::chrono::milliseconds limit = std::chrono::seconds(20));
// The pixels of an xwd file (ZPixmap, 24 or 32 bits per pixel, true colour); nullopt for anything else.
std::optional<XPicture> ReadXwd(const std::string& file);

// Handles this thread's messages and the display's input until done() holds or the limit passes; the
// input an outside tool gave arrives on the display's own connection, some time after the tool ends. The
// limits are long for a loaded machine under the sanitizers; a passing test never waits them out.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// A person's hand on a menu or a message box open on the screen. It works on a thread of its own, since the
// thread that opened the popup stays in it until the person is done. Should the popup stay open past the
// work (it never showed, or the work did not take), the hand ends it with Esc and then Enter to the owner,
// so that a test fails instead of hanging.
class PopupHand {
public:
    PopupHand(HWND owner, std::function<bool()> work);
    ~PopupHand();
    PopupHand(const PopupHand&) = delete;
    PopupHand& operator=(const PopupHand&) = delete;
    // On the popup's thread once the call that showed it returned: true when the work was done.
    bool Done();

private:
    std::atomic<bool> done_{false};
    std::atomic<bool> worked_{false};
    std::thread thread_;
};
// The newest menu or box with a serial above since, once it is open on the screen (the wait is bounded).
std::optional<TrackedMenuRecord> OpenMenu(ULONGLONG since);
std::optional<MessageBoxRecord> OpenMessageBox(ULONGLONG since);
// A rectangle of the screen's coordinates, its centre in an X window's own (the window's place given).
POINT CentreInWindow(HWND window, const RECT& screen);
