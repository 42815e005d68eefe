/*
 * Turns pointer, button, wheel and key input into window messages: each input call finds its
 * target under the user state's mutex, then posts to it with the mutex released. Mouse input goes
 * through MouseTarget, which prefers the capture window and otherwise searches by point; keys and
 * characters go through KeyTarget, which weighs the focus against the active window. Held keys and
 * buttons live in g_down, outside that mutex, and feed both the MK_ flags of mouse messages and
 * GetKeyState. Helpers whose names end in Locked need the caller to hold the mutex.
 */
#include "platform/win32/user32/input.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "platform/win32/user32/message_queue.h"
#include "platform/win32/user32/user_state.h"
#include "platform/win32/user32/window.h"

using user_state::FindLocked;
using user_state::Get;
using user_state::Window;

namespace {

constexpr int VK_LBUTTON_CODE = 0x01;
constexpr int VK_RBUTTON_CODE = 0x02;
constexpr int VK_MBUTTON_CODE = 0x04;

// Which keys and buttons are down, as the input gave them.
std::array<std::atomic<bool>, 256> g_down{};

// Codes outside 0 to 255 read as up, so GetKeyState can pass on whatever number it is given.
bool Down(int key) { return key >= 0 && key < 256 && g_down[static_cast<size_t>(key)].load(); }

// Read from g_down at the moment of the call, so a caller that changes a button's state has to
// store it first.
WPARAM HeldFlags()
{
    WPARAM flags = 0;
    if (Down(VK_LBUTTON_CODE)) flags |= MK_LBUTTON;
    if (Down(VK_RBUTTON_CODE)) flags |= MK_RBUTTON;
    if (Down(VK_MBUTTON_CODE)) flags |= MK_MBUTTON;
    if (Down(static_cast<int>(VK_SHIFT))) flags |= MK_SHIFT;
    if (Down(static_cast<int>(VK_CONTROL))) flags |= MK_CONTROL;
    return flags;
}

// A visible child of a hidden or dying parent is not shown: one such window anywhere up the chain
// is enough.
bool ShownLocked(const Window* w)
{
    for (; w; w = w->parent ? FindLocked(w->parent) : nullptr)
        if (!(w->style & WS_VISIBLE) || w->destroying) return false;
    return true;
}

bool ContainsLocked(const Window* w, POINT screen)
{
    const POINT origin = user_state::ScreenOriginLocked(w);
    // The right and bottom edges lie outside: a window at x 100, 50 wide, holds 100 to 149, so
    // neighbours that touch do not share a pixel.
    return screen.x >= origin.x && screen.y >= origin.y && screen.x < origin.x + (w->rect.right - w->rect.left) &&
           screen.y < origin.y + (w->rect.bottom - w->rect.top);
}

bool OwnedByLocked(const Window* w, HWND owner)
{
    // The walk takes at most as many steps as there are windows, so a loop in the owner links
    // cannot hang it with the mutex held.
    size_t steps = Get().windows.size();
    for (const Window* o = w->owner ? FindLocked(w->owner) : nullptr; o && steps--; o = o->owner ? FindLocked(o->owner) : nullptr)
        if (o->hwnd == owner) return true;
    return false;
}

// The window's child painted last over the point, and so on down; a disabled child stops the walk.
HWND DeepestLocked(Window* w, POINT screen)
{
    for (int depth = 0; depth < 64; ++depth) {
        Window* hit = nullptr;
        for (auto it = w->children.rbegin(); it != w->children.rend() && !hit; ++it) {
            Window* c = FindLocked(*it);
            if (c && (c->style & WS_VISIBLE) && !c->destroying && ContainsLocked(c, screen)) hit = c;
        }
        if (!hit || (hit->style & WS_DISABLED)) return w->hwnd;
        w = hit;
    }
    return w->hwnd;
}

HWND WindowFromPointLocked(POINT screen)
{
    std::vector<Window*> hits;
    for (HWND h : Get().topLevel)
        if (Window* w = FindLocked(h); w && ShownLocked(w) && ContainsLocked(w, screen)) hits.push_back(w);
    if (hits.empty()) return nullptr;
    // Owned windows lie over their owners whatever the order says.
    Window* top = hits.front();
    // Each find restarts the scan, since the new top may own another hit window. If A owns B and B
    // owns C, all under the point, the search ends at C whichever is met first.
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (Window* w : hits)
            if (w != top && OwnedByLocked(w, top->hwnd)) {
                top = w;
                deeper = true;
                break;
            }
    }
    // A disabled top-level window still covers what is behind it: the point goes nowhere rather
    // than to the next window down.
    if (top->style & WS_DISABLED) return nullptr;
    return DeepestLocked(top, screen);
}

LPARAM ClientPointLocked(const Window* w, POINT screen)
{
    const POINT origin = user_state::ScreenOriginLocked(w);
    // With the mouse captured the point can lie outside the window. Five pixels left of the origin
    // gives -5, stored as 0xFFFB, which reads back as -5 when the word is taken as signed.
    return MAKELPARAM(static_cast<WORD>(screen.x - origin.x), static_cast<WORD>(screen.y - origin.y));
}

// The window the mouse message goes to, and its point; null when none.
HWND MouseTarget(POINT screen, LPARAM* point)
{
    std::lock_guard lock(Get().mutex);
    // The pointer's position is stored even when no window takes the message.
    Get().cursor = screen;
    HWND target = Get().capture;
    // A capture handle whose window is gone is passed over, and the point decides instead.
    if (!target || !FindLocked(target)) target = WindowFromPointLocked(screen);
    Window* w = target ? FindLocked(target) : nullptr;
    if (!w) return nullptr;
    *point = ClientPointLocked(w, screen);
    return target;
}

HWND TopLevelOf(HWND hwnd)
{
    std::lock_guard lock(Get().mutex);
    Window* w = FindLocked(hwnd);
    for (size_t steps = Get().windows.size(); w && w->parent && steps--;) w = FindLocked(w->parent);
    return w ? w->hwnd : nullptr;
}

bool WantsDoubleClicks(HWND hwnd)
{
    WNDCLASSW wc{};
    WCHAR name[256] = {};
    // A failed lookup counts as no, and the second press then arrives as a plain down.
    return GetClassNameW(hwnd, name, 256) > 0 && GetClassInfoW(nullptr, name, &wc) && (wc.style & CS_DBLCLKS);
}

// A press activates the top-level window it lands in, as a click on an inactive window does.
void ActivateFor(HWND target)
{
    const HWND top = TopLevelOf(target);
    if (!top) return;
    if (GetActiveWindow() != top) SetForegroundWindow(top);
    // Read after the activation, which may itself have moved the focus; a focus already inside the
    // window is kept.
    const HWND focus = GetFocus();
    if (focus != top && !IsChild(top, focus)) SetFocus(top);
}

int ButtonKey(MouseButton button)
{
    switch (button) {
    case MouseButton::Right:
        return VK_RBUTTON_CODE;
    case MouseButton::Middle:
        return VK_MBUTTON_CODE;
    case MouseButton::Left:
        break;
    }
    return VK_LBUTTON_CODE;
}

UINT ButtonMessage(MouseButton button, bool down, bool doubleClick)
{
    // Each button's messages are down, up, double click in a row.
    const UINT first = button == MouseButton::Right ? WM_RBUTTONDOWN : button == MouseButton::Middle ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
    // For the right button: 0x0204 down, 0x0205 up, 0x0206 double click.
    return !down ? first + 1 : doubleClick ? first + 2 : first;
}

// A focus window outside the active window's tree gets no keys; they go to the active window, or
// nowhere when there is none.
HWND KeyTarget()
{
    std::lock_guard lock(Get().mutex);
    const HWND active = Get().active && FindLocked(Get().active) ? Get().active : nullptr;
    Window* focus = Get().focus ? FindLocked(Get().focus) : nullptr;
    if (focus && active) {
        Window* top = focus;
        for (size_t steps = Get().windows.size(); top && top->parent && steps--;) top = FindLocked(top->parent);
        if (top && top->hwnd == active) return focus->hwnd;
    }
    return active;
}

}  // namespace

HWND MouseMoveInput(POINT screen)
{
    LPARAM point = 0;
    const HWND target = MouseTarget(screen, &point);
    if (target) PostMessageW(target, WM_MOUSEMOVE, HeldFlags(), point);
    return target;
}

HWND MouseButtonInput(POINT screen, MouseButton button, bool down, bool doubleClick)
{
    LPARAM point = 0;
    HWND target = MouseTarget(screen, &point);
    if (down && target) {
        ActivateFor(target);
        // Activation may have moved windows or taken the capture: the target is looked for again.
        target = MouseTarget(screen, &point);
    }
    // Stored before HeldFlags is read, so a press carries its own MK_ flag and a release does not.
    // It is stored without a target too, or a release outside the windows would leave the button
    // held.
    g_down[static_cast<size_t>(ButtonKey(button))] = down;
    if (!target) return nullptr;
    const bool dbl = down && doubleClick && WantsDoubleClicks(target);
    PostMessageW(target, ButtonMessage(button, down, dbl), HeldFlags(), point);
    return target;
}

HWND MouseWheelInput(POINT screen, int delta)
{
    LPARAM point = 0;
    const HWND target = MouseTarget(screen, &point);
    if (!target) return nullptr;
    // The low word holds the flags, the high word the signed delta: -120 becomes 0xFF88. The clamp
    // keeps a huge delta from wrapping to the opposite sign. Unlike the other mouse messages, this
    // one carries screen coordinates.
    const WPARAM wParam = MAKEWPARAM(static_cast<WORD>(HeldFlags()), static_cast<WORD>(static_cast<short>(std::clamp(delta, -32768, 32767))));
    PostMessageW(target, WM_MOUSEWHEEL, wParam, MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
    return target;
}

HWND KeyInput(UINT virtualKey, bool down)
{
    if (virtualKey < 256) g_down[virtualKey] = down;
    const HWND target = KeyTarget();
    if (!target) return nullptr;
    // lParam: a repeat count of one; a key going up has its previous-state and transition bits set.
    PostMessageW(target, down ? WM_KEYDOWN : WM_KEYUP, virtualKey, down ? 1 : static_cast<LPARAM>(0xC0000001u));
    return target;
}

HWND CharInput(WCHAR character)
{
    const HWND target = KeyTarget();
    if (target) PostMessageW(target, WM_CHAR, character, 1);
    return target;
}

HWND WindowFromPoint(POINT screen)
{
    std::lock_guard lock(Get().mutex);
    return WindowFromPointLocked(screen);
}

HWND SetCapture(HWND hwnd)
{
    HWND old = nullptr;
    {
        std::lock_guard lock(Get().mutex);
        // An unknown handle leaves the present capture as it was.
        if (!FindLocked(hwnd)) return nullptr;
        old = Get().capture;
        Get().capture = hwnd;
    }
    // Sent after the mutex is released, because the window's handler runs during the call and may
    // ask for the capture itself. Capturing again for the same window sends nothing.
    if (old && old != hwnd && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture()
{
    HWND old = nullptr;
    {
        std::lock_guard lock(Get().mutex);
        old = Get().capture;
        Get().capture = nullptr;
    }
    if (old && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture()
{
    std::lock_guard lock(Get().mutex);
    return Get().capture;
}

// 0x8000 makes a SHORT negative, so both a test of the high bit and a test for less than zero
// work.
SHORT GetKeyState(int virtualKey) { return Down(virtualKey) ? static_cast<SHORT>(0x8000) : 0; }
