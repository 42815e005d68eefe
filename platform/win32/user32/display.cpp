/*
 * Chooses, starts and stops the process's one screen back-end and hands it window pictures, update
 * regions and icons. StartLocked settles on headless or loads a module and records the starting
 * thread; the pump, present and wait calls then find the back-end through BackendOfThisThread and
 * do nothing on other threads. g_startMutex guards the choice and the phase. Where both locks are
 * needed it is taken first and the window manager's lock second, and code added here must keep
 * that order.
 */
#include "platform/win32/user32/display.h"
#include "platform/win32/user32/display_reset.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win32/user32/user_state.h"
#include "platform/win32/user32/window_constants.h"

using user_state::FindLocked;
using user_state::Get;

namespace {

// The back-ends, by the name SPX_DISPLAY gives, and their module beside this library.
struct BackendModule {
    const char* name;
    const char* file;
};
constexpr BackendModule kBackends[] = {{"sdl", "spx_display_sdl.so"}};
constexpr const char* kHeadless = "headless";

// A start moves NotStarted to Headless, Running or Failed, and ShutDownDisplay moves Running to
// Off. Headless, Failed and Off are left only through ResetDisplay, so a failed start is not tried
// again for each new window.
enum class Phase { NotStarted, Headless, Running, Failed, Off };

std::mutex g_startMutex;  // choosing and starting; never taken under the window manager's lock
std::string g_chosen;     // empty: not chosen yet (SPX_DISPLAY decides)
Phase g_phase = Phase::NotStarted;
std::atomic<bool> g_settled{false};  // the phase left NotStarted: the message loop's fast path
// Written before g_backend is set, so a thread that sees a back-end there also sees which thread
// owns it.
std::thread::id g_thread;
std::atomic<DisplayBackend*> g_backend{nullptr};
std::atomic<WindowPainter> g_painter{nullptr};

// The face a window shows where nobody can draw it.
constexpr std::uint32_t kPlainFace = 0x00D8D8D8;

// Needs g_startMutex held. A name given to ChooseDisplay wins over the environment, and a variable
// that is set but empty counts as not set.
std::string ChosenLocked()
{
    if (!g_chosen.empty()) return g_chosen;
    const char* named = std::getenv(kDisplayVariable);
    return named && *named ? named : kHeadless;
}

const BackendModule* BackendNamed(const std::string& name)
{
    for (const auto& backend : kBackends)
        if (name == backend.name) return &backend;
    return nullptr;
}

// The folder this library was loaded from: back-ends are looked for there and nowhere else.
std::filesystem::path OwnFolder()
{
    // The address of ChooseDisplay lies inside this library, so dladdr reports this library's file
    // rather than the program's.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&ChooseDisplay), &info) || !info.dli_fname) return {};
    return std::filesystem::path(info.dli_fname).parent_path();
}

DisplayBackend* LoadBackend(const BackendModule& module, std::string* error)
{
    const std::filesystem::path path = OwnFolder() / module.file;
    // RTLD_NOW makes a missing symbol fail here, where it can be reported, instead of at the first
    // call into it. RTLD_LOCAL keeps the module's symbols from resolving references in libraries
    // loaded later.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        *error = std::string("the display module cannot be loaded: ") + dlerror();
        return nullptr;
    }
    // The module stays loaded for the process: the screen library it brings cannot be unloaded cleanly.
    auto create = reinterpret_cast<CreateDisplayBackendProc>(dlsym(library, kCreateDisplayBackendEntry));
    if (!create) {
        *error = path.string() + " is not a display module";
        return nullptr;
    }
    // The module may still refuse by returning null, with its reason in error; StartLocked treats
    // that like a module that did not load.
    return create(error);
}

// Starts the chosen display on this thread unless one started (or failed) already.
bool StartLocked(std::string* error)
{
    switch (g_phase) {
    case Phase::Running:
        // A second start succeeds only on the thread that owns the display, because input and
        // painting are served there alone.
        if (g_thread == std::this_thread::get_id()) return true;
        *error = "the display runs on another thread";
        return false;
    case Phase::Failed:
        *error = "the display could not start";
        return false;
    case Phase::Off:
        *error = "the display was shut down";
        return false;
    case Phase::Headless:
        return true;
    case Phase::NotStarted:
        break;
    }
    // Set before the module loads: if loading leads back into StartChosenDisplay on this thread,
    // that call returns at once instead of locking g_startMutex a second time.
    g_settled = true;
    const std::string chosen = ChosenLocked();
    if (chosen == kHeadless) {
        g_phase = Phase::Headless;
        return true;
    }
    const BackendModule* module = BackendNamed(chosen);
    DisplayBackend* backend = module ? LoadBackend(*module, error) : nullptr;
    // ChooseDisplay checks its names beforehand, but one from SPX_DISPLAY is checked here for the
    // first time.
    if (!module) *error = "no display called \"" + chosen + "\" (headless or sdl)";
    if (!backend) {
        g_phase = Phase::Failed;
        return false;
    }
    g_thread = std::this_thread::get_id();
    {
        // The queues belong to the window manager, so its lock is needed to mark this thread's
        // queue as served by a display.
        std::lock_guard lock(Get().mutex);
        user_state::QueueOfThreadLocked(g_thread)->display = true;
    }
    g_backend = backend;
    g_phase = Phase::Running;
    return true;
}

// Needs no lock: g_backend is read first, and g_thread is compared only when there is a back-end.
// Null on every thread but the display's, and after a shutdown.
DisplayBackend* BackendOfThisThread()
{
    DisplayBackend* backend = g_backend.load();
    return backend && g_thread == std::this_thread::get_id() ? backend : nullptr;
}

}  // namespace

namespace user_state {

void StartChosenDisplay()
{
    if (g_settled) return;
    std::lock_guard lock(g_startMutex);
    // Looked at again under the lock, since another thread may have finished starting between the
    // check of g_settled and here.
    if (g_phase != Phase::NotStarted) return;
    std::string error;
    if (!StartLocked(&error) && g_phase == Phase::Failed)
        std::fprintf(stderr, "the screen cannot be used (%s): the windows stay headless\n", error.c_str());
}

}  // namespace user_state

bool ChooseDisplay(const std::string& name, std::string* error)
{
    std::lock_guard lock(g_startMutex);
    // Headless has no module and so no entry in kBackends, which is why it is tested apart. A
    // refused name leaves the earlier choice as it was.
    if (name != kHeadless && !BackendNamed(name)) {
        if (error) *error = "no display called \"" + name + "\" (headless or sdl)";
        return false;
    }
    if (g_phase != Phase::NotStarted) {
        if (error) *error = "a display was already started";
        return false;
    }
    g_chosen = name;
    return true;
}

std::string ChosenDisplay()
{
    std::lock_guard lock(g_startMutex);
    return ChosenLocked();
}

bool StartDisplay(std::string* error)
{
    std::lock_guard lock(g_startMutex);
    // StartLocked writes its reason without checking the pointer, so it gets a local string and
    // the caller may pass null.
    std::string why;
    const bool started = StartLocked(&why);
    if (!started && error) *error = why;
    return started;
}

int TakeDisplaySwitch(int* argc, char** argv)
{
    const char* program = *argc > 0 && argv[0] ? argv[0] : "program";
    // Arguments that stay are moved down over the removed ones. For example, "prog --display sdl
    // file" becomes "prog file" with a count of 2 and a null after it. If the switch is repeated,
    // the last name counts.
    int kept = 1;
    std::string chosen;
    for (int i = 1; i < *argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--display" || argument.rfind("--display=", 0) == 0) {
            if (argument == "--display" && i + 1 >= *argc) {
                std::fprintf(stderr, "%s: --display needs a name (headless or sdl)\n", program);
                return 2;
            }
            // The separate form also steps over the name that follows; the joined form cuts off
            // the 10 characters of "--display=".
            chosen = argument == "--display" ? argv[++i] : argument.substr(10);
            continue;
        }
        argv[kept++] = argv[i];
    }
    *argc = kept;
    argv[kept] = nullptr;
    std::string why;
    if (!chosen.empty() && !ChooseDisplay(chosen, &why)) {
        std::fprintf(stderr, "%s: %s\n", program, why.c_str());
        return 2;
    }
    // Runs without a switch too, so a screen named by SPX_DISPLAY also fails here, before the
    // program goes on.
    if (!StartDisplay(&why)) {
        std::fprintf(stderr, "%s: the screen cannot be used: %s\n", program, why.c_str());
        return 1;
    }
    return 0;
}

bool DisplayOnThisThread() { return BackendOfThisThread() != nullptr; }

void ShutDownDisplay()
{
    std::lock_guard lock(g_startMutex);
    DisplayBackend* backend = BackendOfThisThread();
    if (!backend) return;
    {
        // Wakes are given under the window manager's lock: none can reach the back-end once this is done.
        std::lock_guard stateLock(Get().mutex);
        for (auto& [thread, queue] : Get().queues) queue->display = false;
        g_backend = nullptr;
    }
    // The back-end is deleted only after g_backend is null and the window manager's lock is
    // released, so its destructor does not run under that lock.
    g_phase = Phase::Off;
    delete backend;
}

bool ResetDisplay(std::string* error)
{
    // Allowed from any phase but Running. The back-end pointer is null in the others, so only the
    // choice, the phase and the fast-path flag need to go back.
    std::lock_guard lock(g_startMutex);
    if (g_phase == Phase::Running) {
        if (error) *error = "a display runs";
        return false;
    }
    g_chosen.clear();
    g_phase = Phase::NotStarted;
    g_settled = false;
    return true;
}

void WakeDisplay()
{
    // Reads g_backend directly instead of through BackendOfThisThread, because the caller is
    // usually not the display's thread.
    if (DisplayBackend* backend = g_backend.load()) backend->Wake();
}

void DisplayPumpInput()
{
    if (DisplayBackend* backend = BackendOfThisThread()) backend->PumpInput();
}

void DisplayPresent()
{
    if (DisplayBackend* backend = BackendOfThisThread()) backend->Present();
}

bool DisplayWait(ULONGLONG ms)
{
    DisplayBackend* backend = BackendOfThisThread();
    if (!backend) return false;
    backend->Wait(ms);
    return true;
}

void SetScreenSize(int width, int height)
{
    // A size without area is ignored and the last good one stays.
    if (width <= 0 || height <= 0) return;
    std::lock_guard lock(Get().mutex);
    Get().screen = SIZE{width, height};
}

WindowPainter SetWindowPainter(WindowPainter painter) { return g_painter.exchange(painter); }

void PaintWindowPicture(HWND window, const RECT& region, std::uint32_t* pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0) return;
    if (WindowPainter painter = g_painter.load()) {
        painter(window, region, pixels, width, height);
        return;
    }
    // The region is cut to the picture before any pixel is written. With a width of 200, a region
    // from 10 to 500 fills columns 10 to 199 of each row.
    const LONG left = std::clamp<LONG>(region.left, 0, width);
    const LONG right = std::clamp<LONG>(region.right, 0, width);
    for (LONG y = std::clamp<LONG>(region.top, 0, height); y < std::clamp<LONG>(region.bottom, 0, height); ++y)
        std::fill(pixels + static_cast<size_t>(y) * static_cast<size_t>(width) + left,
                  pixels + static_cast<size_t>(y) * static_cast<size_t>(width) + right, kPlainFace);
}

bool TakeWindowUpdate(HWND window, RECT* region)
{
    std::lock_guard lock(Get().mutex);
    user_state::Window* w = FindLocked(window);
    // Without a place for the region, the update stays pending for a later call.
    if (!w || !w->hasUpdate || !region) return false;
    // Cleared before clipping, so an update that lies wholly outside the window is used up as well
    // and does not come back on each call.
    w->hasUpdate = false;
    // The window's rectangle gives the size to clip to. In a window of 40 by 30, an update of (-5,
    // 0, 50, 20) becomes (0, 0, 40, 20).
    const RECT r{std::max<LONG>(w->update.left, 0), std::max<LONG>(w->update.top, 0),
                 std::min<LONG>(w->update.right, w->rect.right - w->rect.left),
                 std::min<LONG>(w->update.bottom, w->rect.bottom - w->rect.top)};
    if (r.right <= r.left || r.bottom <= r.top) return false;
    *region = r;
    return true;
}

HICON WindowIcon(HWND window)
{
    std::lock_guard lock(Get().mutex);
    user_state::Window* w = FindLocked(window);
    if (!w) return nullptr;
    if (w->iconBig) return w->iconBig;
    if (w->iconSmall) return w->iconSmall;
    auto& classes = Get().classes;
    // Classes are matched by name alone, whatever their key, and the first match decides even when
    // it has no icon.
    for (const auto& [key, c] : classes)
        if (c.name == w->className) return c.icon ? c.icon : c.iconSmall;
    return nullptr;
}

bool WindowOnThisThread(HWND window)
{
    std::lock_guard lock(Get().mutex);
    const user_state::Window* w = FindLocked(window);
    return w && w->thread == std::this_thread::get_id();
}
