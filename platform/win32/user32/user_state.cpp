#include "platform/win32/user32/user_state.h"

#include <atomic>

namespace user_state {

State& Get()
{
    static State* state = new State;  // lives until exit: windows may be touched from static destructors
    return *state;
}

Window* FindLocked(HWND hwnd)
{
    State& s = Get();
    auto it = s.windows.find(reinterpret_cast<ULONG_PTR>(hwnd));
    return it == s.windows.end() ? nullptr : it->second.get();
}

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
    for (auto& [thread, queue] : s.queues) queue->wake.notify_all();
}

ULONG_PTR NewHandleLocked()
{
    ULONG_PTR value = Get().nextHandle;
    Get().nextHandle += 4;
    return value;
}

void PurgeWindowLocked(HWND hwnd)
{
    for (auto& [thread, queue] : Get().queues) {
        std::erase_if(queue->posted, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
        std::erase_if(queue->timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
    }
}

namespace {
std::atomic<ULONGLONG> g_popupSerial{0};
}  // namespace

ULONGLONG NextPopupSerial() { return ++g_popupSerial; }
ULONGLONG LatestPopupSerial() { return g_popupSerial.load(); }

}  // namespace user_state
