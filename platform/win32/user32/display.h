#pragma once
// Where windows are seen. Headless (the default) shows nothing: windows behave, pictures are taken on
// request. A display back-end shows the unowned top-level windows of one thread (the first that makes a
// top-level window, or calls StartDisplay, once the display is chosen) on a screen and turns the screen's
// input into that thread's messages; owned windows are drawn over their owner.
//
// The display is chosen by SPX_DISPLAY ("headless" or "sdl"), or by the program (ChooseDisplay) before it
// makes its first window. A back-end is a module of its own beside this library, loaded only when chosen.
#include <cstdint>
#include <string>

#include "platform/win32/user32/user_types.h"

inline constexpr const char* kDisplayVariable = "SPX_DISPLAY";

// What a display back-end does, each on the display's thread unless it says otherwise.
class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    // Turns the input that arrived into messages, without waiting.
    virtual void PumpInput() = 0;
    // The thread's queue is empty: brings the screen in line with the windows (made, placed, titled, shown,
    // hidden, gone) and paints what was invalidated.
    virtual void Present() = 0;
    // Waits up to ms milliseconds (kWaitForever: no limit) for input or a Wake.
    virtual void Wait(ULONGLONG ms) = 0;
    // Any thread: ends a Wait.
    virtual void Wake() = 0;
    static constexpr ULONGLONG kWaitForever = ~0ull;
};
// The entry a back-end module exports: the back-end, or null and why.
using CreateDisplayBackendProc = DisplayBackend* (*)(std::string* error);
inline constexpr const char* kCreateDisplayBackendEntry = "CreateDisplayBackend";

// "headless" or "sdl"; false (and why) for anything else, or once a display has started.
bool ChooseDisplay(const std::string& name, std::string* error);
// The display chosen ("headless" unless one was chosen or named by SPX_DISPLAY).
std::string ChosenDisplay();
// Starts the chosen display on this thread now (a program that wants to fail early when there is no
// screen); true for headless. Otherwise it starts on its own when first needed, and a display that cannot
// start says why on the error output once and leaves the process headless.
bool StartDisplay(std::string* error);
// A program's own switch: takes "--display NAME" (or "--display=NAME") out of the arguments, chooses that
// display, and starts the chosen one (this or SPX_DISPLAY's) on this thread. 0 when the program may go on;
// 2 for a bad switch and 1 for a screen that cannot be used, each said on the error output.
int TakeDisplaySwitch(int* argc, char** argv);
// True when the calling thread's windows are on a screen.
bool DisplayOnThisThread();
// Closes the back-end (its windows go from the screen); the process is headless from then on. On the
// display's thread.
void ShutDownDisplay();
// Any thread: wakes the display's thread if it waits.
void WakeDisplay();
// Called by the message loop of the display's thread (no-ops elsewhere).
void DisplayPumpInput();
void DisplayPresent();
// Waits as DisplayBackend::Wait; false when this thread has no display (the caller waits its own way).
bool DisplayWait(ULONGLONG ms);

// The screen's size as the display reports it (GetSystemMetrics answers with it).
void SetScreenSize(int width, int height);

// What draws a window's picture: the window, its child windows and what is shown over it (owned windows,
// menus, message boxes), as a picture of the window's size. Pixels are 0x00RRGGBB, rows top to bottom;
// only the part inside region must be drawn. Installed by whoever can draw the windows (the skin engine,
// a test's own); the previous painter is returned so it can be put back.
using WindowPainter = void (*)(HWND window, const RECT& region, std::uint32_t* pixels, int width, int height);
WindowPainter SetWindowPainter(WindowPainter painter);
// The painter's picture of the region, or the window's face colour where nobody installed one.
void PaintWindowPicture(HWND window, const RECT& region, std::uint32_t* pixels, int width, int height);

// For back-ends: the part of an unowned top-level window's picture to paint again since the last call
// (client coordinates, clipped to the window), which is then cleared; false when there is none.
bool TakeWindowUpdate(HWND window, RECT* region);
// True when the window belongs to the calling thread (the display shows no other thread's windows).
bool WindowOnThisThread(HWND window);
// The icon a window shows: its own big icon, else its small one, else its class's.
HICON WindowIcon(HWND window);
