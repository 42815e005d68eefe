#pragma once
// Process-wide state of the window manager: window table, classes and the message queue of each
// thread. Private to platform/win32; everything else goes through the Win32 functions.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/user32/user_types.h"

namespace user_state {

struct WindowClass {
    std::u16string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int clsExtra = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON iconSmall = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::u16string menuName;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    ULONGLONG due;
    TIMERPROC proc;
};

// A message sent from another thread, handled by the window's own thread.
struct SentMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
};

struct ThreadQueue {
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::vector<Timer> timers;
    bool quit = false;
    int quitCode = 0;
    std::condition_variable wake;
    struct IdleAction {
        std::function<void()> run;
        const void* owner = nullptr;  // who queued it (a test's driver), so it goes with its owner
    };
    std::deque<IdleAction> idleActions;
    bool display = false;  // this thread's windows are on the screen: its waits are the display's
};

struct Window {
    HWND hwnd = nullptr;
    std::u16string className;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;  // child windows only
    HWND owner = nullptr;   // top-level windows only
    RECT rect{};            // parent client coordinates for children, screen coordinates otherwise
    std::u16string text;
    LONG_PTR id = 0;
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    std::thread::id thread;
    std::shared_ptr<ThreadQueue> queue;
    std::vector<HWND> children;
    std::vector<BYTE> extra;
    HMENU systemMenu = nullptr;
    HICON iconBig = nullptr;    // WM_SETICON
    HICON iconSmall = nullptr;
    bool destroying = false;
    // Unowned top-level windows: the part of their picture (owned windows included) to paint again, in
    // client coordinates.
    RECT update{};
    bool hasUpdate = false;
    // Its own painting: the part still to paint (client coordinates), and what BeginPaint/EndPaint put
    // there, premultiplied ARGB of the client's size, transparent where nothing was painted.
    RECT paint{};
    bool paintPending = false;
    std::vector<std::uint32_t> canvas;
    int canvasWidth = 0;
    int canvasHeight = 0;
};

// An icon and, for a shared one, the resource bits it came from.
struct Icon {
    int width = 0;
    int height = 0;
    std::vector<DWORD> pixels;
    bool shared = false;
    const BYTE* source = nullptr;
    std::vector<BYTE> sourceBytes;
};

struct State {
    std::mutex mutex;
    std::map<ULONG_PTR, std::unique_ptr<Window>> windows;
    std::vector<HWND> topLevel;  // front of the z-order first
    std::map<std::u16string, WindowClass> classes;  // key: upper-cased name
    std::map<ULONG_PTR, std::unique_ptr<Icon>> icons;
    std::map<std::thread::id, std::shared_ptr<ThreadQueue>> queues;
    std::map<std::u16string, UINT> registeredMessages;  // key: upper-cased name
    UINT nextRegisteredMessage = 0xC000;
    ULONG_PTR nextHandle = 0x10010;
    HWND active = nullptr;
    HWND focus = nullptr;
    HWND foreground = nullptr;
    POINT cursor{0, 0};
    HWND capture = nullptr;
    SIZE screen{1920, 1080};  // the display's, once one runs
};

State& Get();
// Caller holds Get().mutex.
Window* FindLocked(HWND hwnd);
std::shared_ptr<ThreadQueue> QueueOfThreadLocked(std::thread::id thread);
std::shared_ptr<ThreadQueue> CurrentQueue();
void WakeAllQueues();
// Wakes the queue's thread wherever it waits: its condition, or the display's wait. Caller holds Get().mutex.
void WakeQueueLocked(ThreadQueue& queue);
// Hands out a handle value that is never reused in the process.
ULONG_PTR NewHandleLocked();
// Forgets the timers and queued messages of a window that is going away.
void PurgeWindowLocked(HWND hwnd);
// The unowned top-level window whose picture shows w (w itself, its top-level ancestor or that one's first
// unowned owner); null when the chain is broken.
Window* PictureRootLocked(Window* w);
// Screen position of the window's top-left corner.
POINT ScreenOriginLocked(const Window* w);
// Starts the display chosen for the process on this thread, once (display.cpp).
void StartChosenDisplay();
// Marks a rectangle of the window's (client coordinates; null: all of it) to be painted again by the
// window (WM_PAINT) and on its picture root, and wakes the thread that shows it.
void InvalidateLocked(Window* w, const RECT* rect);
// Only the picture: the root's update grows by the rectangle (client coordinates of w; null: all of w).
void InvalidatePictureLocked(Window* w, const RECT* rect);

// Message boxes and tracked menus share one count, so a picture can tell which came last.
ULONGLONG NextPopupSerial();
ULONGLONG LatestPopupSerial();
// How many of the latest boxes and menus are kept for pictures, taken or not.
constexpr size_t kPopupHistory = 16;

// The latest records of one kind (boxes or menus) with their serials; the owner's mutex guards it.
template <typename Record>
class PopupHistory {
public:
    void Add(const Record& record)
    {
        recent_.push_back(record);
        if (recent_.size() > kPopupHistory) recent_.pop_front();
    }
    // The record of the same serial takes the new one's place (a popup on screen as the user moves in it).
    void Replace(const Record& record)
    {
        for (auto& r : recent_)
            if (r.serial == record.serial) r = record;
    }
    std::vector<Record> Since(ULONGLONG serial) const
    {
        std::vector<Record> out;
        for (const auto& r : recent_)
            if (r.serial > serial) out.push_back(r);
        return out;
    }

private:
    std::deque<Record> recent_;
};

}  // namespace user_state
