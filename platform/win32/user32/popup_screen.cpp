/*
 * Runs a nested message loop that diverts mouse and key input to a popup while dispatching the
 * thread's other messages. OwnerOnScreen tells whether a popup can be shown over its owner, and
 * Run then loops until the popup reports it is done, the owner is gone or the thread quits. Run
 * also keeps the popup's serial in a mutex-guarded set shared by all threads, from which
 * ShownSince takes the oldest.
 */
#include "platform/win32/user32/popup_screen.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/win32/user32/display.h"
#include "platform/win32/user32/message_queue.h"
#include "platform/win32/user32/user_state.h"
#include "platform/win32/user32/window.h"

using user_state::FindLocked;
using user_state::Get;

namespace popup_screen {
namespace {

std::mutex g_openMutex;
std::multiset<ULONGLONG> g_open;  // serials of the popups on a screen now

bool IsMouse(UINT message) { return message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL; }
constexpr UINT kLastKeyMessage = 0x0109;
bool IsKey(UINT message) { return message >= WM_KEYDOWN && message <= kLastKeyMessage; }

// The screen point of a mouse message: its client point on the window it went to.
POINT ScreenPointOf(const MSG& msg)
{
    POINT point{static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam))};
    // The wheel message already carries screen coordinates, so converting it would shift the
    // point.
    if (msg.message != WM_MOUSEWHEEL) ClientToScreen(msg.hwnd, &point);
    return point;
}

HWND PictureRoot(HWND hwnd)
{
    std::lock_guard lock(Get().mutex);
    user_state::Window* w = FindLocked(hwnd);
    user_state::Window* root = w ? user_state::PictureRootLocked(w) : nullptr;
    return root ? root->hwnd : nullptr;
}

void Repaint(HWND owner)
{
    // PictureRoot has released the state mutex by the time InvalidateRect is called.
    if (const HWND root = PictureRoot(owner)) InvalidateRect(root, nullptr, FALSE);
}

class OpenMark {
public:
    explicit OpenMark(ULONGLONG serial) : serial_(serial)
    {
        std::lock_guard lock(g_openMutex);
        g_open.insert(serial_);
    }
    ~OpenMark()
    {
        std::lock_guard lock(g_openMutex);
        // Erasing by iterator removes one entry; erasing by value would drop every equal serial.
        g_open.erase(g_open.find(serial_));
    }
    OpenMark(const OpenMark&) = delete;
    OpenMark& operator=(const OpenMark&) = delete;

private:
    ULONGLONG serial_;
};

}  // namespace

bool OwnerOnScreen(HWND owner, RECT* place)
{
    if (!owner || !DisplayOnThisThread() || !WindowOnThisThread(owner)) return false;
    std::lock_guard lock(Get().mutex);
    user_state::Window* w = FindLocked(owner);
    user_state::Window* root = w ? user_state::PictureRootLocked(w) : nullptr;
    if (!root || !(root->style & WS_VISIBLE) || (root->style & WS_MINIMIZE)) return false;
    // One hidden ancestor is enough to hide the owner, so the whole parent chain is checked.
    for (user_state::Window* p = w; p; p = p->parent ? FindLocked(p->parent) : nullptr)
        if (!(p->style & WS_VISIBLE)) return false;
    const POINT origin = user_state::ScreenOriginLocked(w);
    *place = RECT{origin.x, origin.y, origin.x + (w->rect.right - w->rect.left), origin.y + (w->rect.bottom - w->rect.top)};
    return true;
}

void Run(HWND owner, ULONGLONG serial, Popup& popup, const std::function<bool()>& update)
{
    OpenMark mark(serial);
    const HWND root = PictureRoot(owner);
    Repaint(owner);
    HWND closeAfter = nullptr;
    bool quit = false;
    int quitCode = 0;
    for (bool done = false; !done;) {
        MSG msg{};
        // Checked before each wait, since a message dispatched in the last round may have
        // destroyed the owner.
        if (!IsWindow(owner)) {
            popup.Abandon();
            break;
        }
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
            quit = msg.message == WM_QUIT;
            quitCode = static_cast<int>(msg.wParam);
            popup.Abandon();
            break;
        }
        if (IsMouse(msg.message)) {
            done = popup.Mouse(msg.message, ScreenPointOf(msg));
        } else if (IsKey(msg.message)) {
            // Other key messages are swallowed: neither the popup nor the focused window sees
            // them.
            if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) done = popup.Key(static_cast<UINT>(msg.wParam));
        } else if (msg.message == WM_CLOSE && msg.hwnd == root) {
            bool passOn = false;
            done = popup.Close(&passOn);
            // Posted only after the loop; posted now, it would come back here as another close
            // request.
            if (passOn) closeAfter = msg.hwnd;
        } else {
            DispatchMessageW(&msg);
            continue;
        }
        if (update()) Repaint(owner);
    }
    Repaint(owner);
    if (closeAfter) PostMessageW(closeAfter, WM_CLOSE, 0, 0);
    // GetMessageW took the WM_QUIT off the queue, so it is posted again for the outer loop to end
    // too.
    if (quit) PostQuitMessage(quitCode);
}

ULONGLONG ShownSince()
{
    std::lock_guard lock(g_openMutex);
    // With serials 5 and 7 open this gives 4, so both count as shown.
    return g_open.empty() ? user_state::LatestPopupSerial() : *g_open.begin() - 1;
}

}  // namespace popup_screen
