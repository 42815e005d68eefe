// The SDL display: one SDL window per visible, unowned top-level window of the display's thread, painted
// through the window manager's painter into the window's surface, and the SDL events turned into the
// window manager's input.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/wide_string.h"
#include "platform/win32/user32/display.h"
#include "platform/win32/user32/icon.h"
#include "platform/win32/user32/input.h"
#include "platform/win32/user32/message_queue.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/window_inspect.h"

namespace {

int Width(const RECT& r) { return std::max<LONG>(0, r.right - r.left); }
int Height(const RECT& r) { return std::max<LONG>(0, r.bottom - r.top); }

// SDL keys that have a virtual-key code of their own; letters and digits are mapped by range.
struct KeyPair {
    SDL_Keycode key;
    UINT vk;
};
constexpr KeyPair kKeys[] = {
    {SDLK_BACKSPACE, VK_BACK}, {SDLK_TAB, VK_TAB},       {SDLK_RETURN, VK_RETURN},   {SDLK_KP_ENTER, VK_RETURN},
    {SDLK_ESCAPE, VK_ESCAPE},  {SDLK_SPACE, VK_SPACE},   {SDLK_PAGEUP, VK_PRIOR},    {SDLK_PAGEDOWN, VK_NEXT},
    {SDLK_END, VK_END},        {SDLK_HOME, VK_HOME},     {SDLK_LEFT, VK_LEFT},       {SDLK_UP, VK_UP},
    {SDLK_RIGHT, VK_RIGHT},    {SDLK_DOWN, VK_DOWN},     {SDLK_INSERT, VK_INSERT},   {SDLK_DELETE, VK_DELETE},
    {SDLK_LSHIFT, VK_SHIFT},   {SDLK_RSHIFT, VK_SHIFT},  {SDLK_LCTRL, VK_CONTROL},   {SDLK_RCTRL, VK_CONTROL},
    {SDLK_LALT, VK_MENU},      {SDLK_RALT, VK_MENU},
};

UINT VirtualKeyOf(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<UINT>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<UINT>('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + static_cast<UINT>(key - SDLK_F1);
    for (const auto& pair : kKeys)
        if (pair.key == key) return pair.vk;
    return 0;
}

// The keys whose character comes with the key, not as text.
WCHAR ControlCharacterOf(UINT vk)
{
    switch (vk) {
    case VK_BACK:
        return 0x08;
    case VK_TAB:
        return 0x09;
    case VK_RETURN:
        return 0x0D;
    case VK_ESCAPE:
        return 0x1B;
    default:
        return 0;
    }
}

class SdlDisplay final : public DisplayBackend {
public:
    ~SdlDisplay() override
    {
        for (auto& [hwnd, shown] : shown_) SDL_DestroyWindow(shown.window);
        shown_.clear();
        // SDL itself stays up until the process ends: its quit closes the session bus it opened (for input
        // methods and the screen saver) without freeing that library's state, which the leak checker then
        // reports, and a display is not started twice in a process anyway.

    }

    bool Start(std::string* error)
    {
        // The program keeps its own signals (a stop is its own business), and a click on a window that was
        // not in front acts as well as bringing it forward.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        // The pictures are drawn by the CPU: the window's surface goes to the screen as it is, not through a
        // GL renderer (which brings threads and drivers for nothing).
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // Without a desktop to show windows on, SDL would pick a driver that shows them nowhere.
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if ((!x11 || !*x11) && (!wayland || !*wayland)) {
            *error = "no desktop to show windows on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
            return false;
        }
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            *error = std::string("no screen: ") + SDL_GetError();
            return false;
        }
        const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        if (driver != "x11" && driver != "wayland") {
            *error = "no desktop to show windows on (SDL found only \"" + driver + "\")";
            return false;
        }
        wakeEvent_ = SDL_RegisterEvents(1);
        SDL_DisplayMode mode{};
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) SetScreenSize(mode.w, mode.h);
        SDL_StartTextInput();
        return true;
    }

    void PumpInput() override
    {
        SDL_Event event;
        while (SDL_PollEvent(&event)) Handle(event);
    }

    void Present() override
    {
        std::vector<HWND> wanted;
        for (HWND hwnd : TopLevelWindows()) {
            WindowView view;
            if (!ViewWindow(hwnd, &view) || view.owner || (view.style & WS_CHILD) || !(view.style & WS_VISIBLE)) continue;
            if (Width(view.rect) < 1 || Height(view.rect) < 1 || !WindowOnThisThread(hwnd)) continue;
            wanted.push_back(hwnd);
            Show(view);
        }
        for (auto it = shown_.begin(); it != shown_.end();) {
            if (std::find(wanted.begin(), wanted.end(), it->first) != wanted.end()) {
                ++it;
                continue;
            }
            SDL_DestroyWindow(it->second.window);
            it = shown_.erase(it);
        }
    }

    void Wait(ULONGLONG ms) override
    {
        if (ms == kWaitForever) SDL_WaitEvent(nullptr);
        else SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<ULONGLONG>(ms, INT_MAX)));
    }

    void Wake() override
    {
        // One wake-up event at a time is enough: the wait ends, and the loop looks at everything.
        if (wakePending_.exchange(true)) return;
        SDL_Event event{};
        event.type = wakeEvent_;
        if (SDL_PushEvent(&event) != 1) wakePending_ = false;
    }

private:
    struct Shown {
        SDL_Window* window = nullptr;
        RECT rect{};  // where the window layer has it, as last given to SDL
        std::u16string title;
        HICON icon = nullptr;
        bool iconic = false;
        std::vector<std::uint32_t> pixels;  // the whole picture, as last painted
    };

    void Show(const WindowView& view)
    {
        auto it = shown_.find(view.hwnd);
        const bool fresh = it == shown_.end();
        if (fresh) {
            SDL_Window* window = SDL_CreateWindow(Utf16ToUtf8Lossy(view.text).c_str(), view.rect.left, view.rect.top,
                                                  Width(view.rect), Height(view.rect), SDL_WINDOW_HIDDEN);
            if (!window) return;
            Shown shown;
            shown.window = window;
            shown.rect = view.rect;
            shown.title = view.text;
            shown.pixels.assign(static_cast<size_t>(Width(view.rect)) * static_cast<size_t>(Height(view.rect)), 0);
            it = shown_.emplace(view.hwnd, std::move(shown)).first;
        }
        Shown& shown = it->second;
        bool repaintAll = fresh;
        if (Width(shown.rect) != Width(view.rect) || Height(shown.rect) != Height(view.rect)) {
            SDL_SetWindowSize(shown.window, Width(view.rect), Height(view.rect));
            shown.pixels.assign(static_cast<size_t>(Width(view.rect)) * static_cast<size_t>(Height(view.rect)), 0);
            repaintAll = true;
        }
        if (shown.rect.left != view.rect.left || shown.rect.top != view.rect.top)
            SDL_SetWindowPosition(shown.window, view.rect.left, view.rect.top);
        shown.rect = view.rect;
        if (shown.title != view.text) {
            SDL_SetWindowTitle(shown.window, Utf16ToUtf8Lossy(view.text).c_str());
            shown.title = view.text;
        }
        if (const HICON icon = WindowIcon(view.hwnd); icon != shown.icon) {
            SetIcon(shown.window, icon);
            shown.icon = icon;
        }
        RECT region{0, 0, Width(view.rect), Height(view.rect)};
        if (TakeWindowUpdate(view.hwnd, &region) || repaintAll) {
            if (repaintAll) region = RECT{0, 0, Width(view.rect), Height(view.rect)};
            Paint(view.hwnd, shown, region);
        }
        if (fresh) SDL_ShowWindow(shown.window);
        const bool iconic = (view.style & WS_MINIMIZE) != 0;
        if (iconic != shown.iconic) {
            if (iconic) SDL_MinimizeWindow(shown.window);
            else SDL_RestoreWindow(shown.window);
            shown.iconic = iconic;
        }
    }

    static void SetIcon(SDL_Window* window, HICON icon)
    {
        IconView view;
        if (!icon || !ViewIcon(icon, &view) || view.width < 1 || view.height < 1) return;
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(view.pixels.data(), view.width, view.height, 32,
                                                                  view.width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!surface) return;
        SDL_SetWindowIcon(window, surface);
        SDL_FreeSurface(surface);
    }

    static void Paint(HWND hwnd, Shown& shown, const RECT& region)
    {
        const int width = Width(shown.rect);
        const int height = Height(shown.rect);
        PaintWindowPicture(hwnd, region, shown.pixels.data(), width, height);
        SDL_Surface* surface = SDL_GetWindowSurface(shown.window);
        if (!surface) return;
        const SDL_Rect rect{region.left, region.top, Width(region), Height(region)};
        const auto* from = shown.pixels.data() + static_cast<size_t>(region.top) * static_cast<size_t>(width) + region.left;
        auto* to = static_cast<std::uint8_t*>(surface->pixels) + static_cast<size_t>(region.top) * static_cast<size_t>(surface->pitch) +
                   static_cast<size_t>(region.left) * surface->format->BytesPerPixel;
        if (surface->w < region.right || surface->h < region.bottom) return;
        // The picture is 0x00RRGGBB in the machine's order, the usual surface of an X window.
        SDL_ConvertPixels(rect.w, rect.h, SDL_PIXELFORMAT_RGB888, from, width * 4, surface->format->format, to, surface->pitch);
        SDL_UpdateWindowSurfaceRects(shown.window, &rect, 1);
    }

    HWND WindowOf(Uint32 id) const
    {
        SDL_Window* window = SDL_GetWindowFromID(id);
        for (const auto& [hwnd, shown] : shown_)
            if (shown.window == window) return hwnd;
        return nullptr;
    }

    // A point of an SDL window on the window layer's screen: the layer's place of the window, whatever
    // the desktop made of it.
    POINT ScreenPoint(HWND hwnd, int x, int y) const
    {
        const RECT& r = shown_.at(hwnd).rect;
        return POINT{r.left + x, r.top + y};
    }

    void Handle(const SDL_Event& event)
    {
        if (event.type == wakeEvent_) {
            wakePending_ = false;
            return;
        }
        switch (event.type) {
        case SDL_MOUSEMOTION:
            if (HWND hwnd = WindowOf(event.motion.windowID)) MouseMoveInput(ScreenPoint(hwnd, event.motion.x, event.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (HWND hwnd = WindowOf(event.button.windowID)) {
                const MouseButton button = event.button.button == SDL_BUTTON_RIGHT    ? MouseButton::Right
                                           : event.button.button == SDL_BUTTON_MIDDLE ? MouseButton::Middle
                                                                                      : MouseButton::Left;
                if (event.button.button > SDL_BUTTON_RIGHT) break;  // the extra buttons mean nothing here
                const bool down = event.type == SDL_MOUSEBUTTONDOWN;
                MouseButtonInput(ScreenPoint(hwnd, event.button.x, event.button.y), button, down, down && event.button.clicks == 2);
            }
            break;
        case SDL_MOUSEWHEEL:
            if (HWND hwnd = WindowOf(event.wheel.windowID)) {
                int x = 0;
                int y = 0;
                SDL_GetMouseState(&x, &y);
                const int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
                if (notches) MouseWheelInput(ScreenPoint(hwnd, x, y), notches * WHEEL_DELTA);
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (WindowOf(event.key.windowID)) {
                const UINT vk = VirtualKeyOf(event.key.keysym.sym);
                if (!vk) break;
                const bool down = event.type == SDL_KEYDOWN;
                KeyInput(vk, down);
                if (down)
                    if (const WCHAR c = ControlCharacterOf(vk)) CharInput(c);
            }
            break;
        case SDL_TEXTINPUT:
            if (WindowOf(event.text.windowID))
                for (char16_t c : Utf8ToUtf16Lossy(event.text.text)) CharInput(c);
            break;
        case SDL_WINDOWEVENT:
            HandleWindowEvent(event.window);
            break;
        default:
            break;
        }
    }

    void HandleWindowEvent(const SDL_WindowEvent& event)
    {
        const HWND hwnd = WindowOf(event.windowID);
        if (!hwnd) return;
        switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            PostMessageW(hwnd, WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            SDL_UpdateWindowSurface(shown_.at(hwnd).window);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (GetActiveWindow() != hwnd) SetForegroundWindow(hwnd);
            if (const HWND focus = GetFocus(); focus != hwnd && !IsChild(hwnd, focus)) SetFocus(hwnd);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            if (GetActiveWindow() == hwnd) SetActiveWindow(nullptr);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            shown_.at(hwnd).iconic = true;
            if (!IsIconic(hwnd)) PostMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
            break;
        case SDL_WINDOWEVENT_RESTORED:
            shown_.at(hwnd).iconic = false;
            if (IsIconic(hwnd)) PostMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
            break;
        default:
            break;
        }
    }

    std::map<HWND, Shown> shown_;
    Uint32 wakeEvent_ = 0;
    std::atomic<bool> wakePending_{false};
};

}  // namespace

extern "C" DisplayBackend* CreateDisplayBackend(std::string* error)
{
    auto display = std::make_unique<SdlDisplay>();
    if (!display->Start(error)) return nullptr;
    return display.release();
}
