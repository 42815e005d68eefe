/*
 * Holds the window manager's shared state and the helpers that work on it under one mutex.
 * Functions ending in Locked expect the caller to hold Get().mutex; CurrentQueue and WakeAllQueues
 * lock it themselves, and since it is not recursive they must not be called with it held. An
 * invalidation grows the window's own paint area, then the update area of the root window whose
 * picture shows it, and finally wakes the root's thread.
 */
#include "platform/win32/user32/user_state.h"

#include <algorithm>
#include <atomic>

#include "platform/win32/user32/display.h"

namespace user_state {

State& Get()
{
    static State* state = new State;  // lives until exit: windows may be touched from static destructors
    return *state;
}

// The table owns the window, so the pointer is good only while the mutex is held and the entry
// stays. An unknown or destroyed handle gives null.
Window* FindLocked(HWND hwnd)
{
    State& s = Get();
    auto it = s.windows.find(reinterpret_cast<ULONG_PTR>(hwnd));
    return it == s.windows.end() ? nullptr : it->second.get();
}

// Creates the queue the first time a thread is asked for. Sharing ownership lets a window or a
// waiting thread keep its queue alive.
std::shared_ptr<ThreadQueue> QueueOfThreadLocked(std::thread::id thread)
{
    auto& slot = Get().queues[thread];
    if (!slot) slot = std::make_shared<ThreadQueue>();
    return slot;
}

std::shared_ptr<ThreadQueue> CurrentQueue()
{
    std::lock_guard lock(Get().mutex);
    return QueueOfThreadLocked(std::this_thread::get_id());
}

void WakeAllQueues()
{
    State& s = Get();
    std::lock_guard lock(s.mutex);
    for (auto& [thread, queue] : s.queues) WakeQueueLocked(*queue);
}

void WakeQueueLocked(ThreadQueue& queue)
{
    queue.wake.notify_all();
    if (queue.display) WakeDisplay();
}

// Values go up in steps of 4: 0x10010, 0x10014, 0x10018.
ULONG_PTR NewHandleLocked()
{
    ULONG_PTR value = Get().nextHandle;
    Get().nextHandle += 4;
    return value;
}

// Goes through every thread's queue, as a message for the window may be waiting in any of them.
void PurgeWindowLocked(HWND hwnd)
{
    for (auto& [thread, queue] : Get().queues) {
        std::erase_if(queue->posted, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
        std::erase_if(queue->timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
    }
}

Window* PictureRootLocked(Window* w)
{
    // Parents and owners can be linked into a loop (SetParent, GWLP_HWNDPARENT): at most one step per window.
    for (size_t steps = Get().windows.size(); w && steps; --steps) {
        if (w->parent) w = FindLocked(w->parent);
        else if (w->owner) w = FindLocked(w->owner);
        else return w;
    }
    // Reached when w is null, a link names a window that is gone, or the steps ran out in a loop.
    return nullptr;
}

// Adds up the corners along the parent chain: a child at (10, 20) in a window at (100, 50) gives
// (110, 70). Owners are not followed, since an owned window's rect is already in screen
// coordinates. The step count ends a looped chain.
POINT ScreenOriginLocked(const Window* w)
{
    POINT origin{w->rect.left, w->rect.top};
    size_t steps = Get().windows.size();
    for (const Window* p = w->parent ? FindLocked(w->parent) : nullptr; p && steps--; p = p->parent ? FindLocked(p->parent) : nullptr) {
        origin.x += p->rect.left;
        origin.y += p->rect.top;
    }
    return origin;
}

void InvalidateLocked(Window* w, const RECT* rect)
{
    // The window paints the part again itself, and its picture shows it.
    const RECT all{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    const RECT own = rect ? *rect : all;
    // An empty rectangle must not start or stretch the pending area.
    if (own.right > own.left && own.bottom > own.top) {
        if (!w->paintPending) {
            w->paint = own;
            w->paintPending = true;
        } else {
            // One bounding rectangle is kept, not a list: {0, 0, 10, 10} and {50, 50, 60, 60}
            // become {0, 0, 60, 60}, including the untouched space between.
            w->paint.left = std::min(w->paint.left, own.left);
            w->paint.top = std::min(w->paint.top, own.top);
            w->paint.right = std::max(w->paint.right, own.right);
            w->paint.bottom = std::max(w->paint.bottom, own.bottom);
        }
    }
    InvalidatePictureLocked(w, rect);
}

void InvalidatePictureLocked(Window* w, const RECT* rect)
{
    Window* root = PictureRootLocked(w);
    if (!root) return;
    const POINT origin = ScreenOriginLocked(w);
    const POINT rootOrigin = ScreenOriginLocked(root);
    RECT r = rect ? *rect : RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    // Moves the rectangle from w's coordinates to the root's by the distance between their screen
    // corners. With w at (110, 70) and the root at (100, 50), {0, 0, 30, 40} becomes {10, 20, 40,
    // 60}.
    r.left += origin.x - rootOrigin.x;
    r.right += origin.x - rootOrigin.x;
    r.top += origin.y - rootOrigin.y;
    r.bottom += origin.y - rootOrigin.y;
    if (r.right <= r.left || r.bottom <= r.top) return;
    if (!root->hasUpdate) {
        root->update = r;
        root->hasUpdate = true;
    } else {
        root->update.left = std::min(root->update.left, r.left);
        root->update.top = std::min(root->update.top, r.top);
        root->update.right = std::max(root->update.right, r.right);
        root->update.bottom = std::max(root->update.bottom, r.bottom);
    }
    if (root->queue) WakeQueueLocked(*root->queue);
}

namespace {
// Atomic, so serials can be drawn and read without the state mutex.
std::atomic<ULONGLONG> g_popupSerial{0};
}  // namespace

// Returns the raised value, so the first serial is 1 and 0 stands before all popups.
ULONGLONG NextPopupSerial() { return ++g_popupSerial; }
ULONGLONG LatestPopupSerial() { return g_popupSerial.load(); }

}  // namespace user_state
