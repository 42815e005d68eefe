/*
 * Keeps the virtual time as a base value plus, in real mode, the steady-clock time elapsed since
 * that base was taken. Changing the mode takes a new base, and stepping adds to it; both then call
 * the listeners on the same thread after the clock's lock is released. Listeners have a lock of
 * their own, so they can read or step the clock from inside a call.
 */
#include "platform/wdm/virtual_clock.h"

#include <map>
#include <mutex>
#include <vector>

namespace {

// 1601-01-01 to 1970-01-01 in 100-ns units.
constexpr LONGLONG kEpochOffset = 116444736000000000LL;

struct ClockState {
    std::mutex Lock;
    bool Manual = false;
    LONGLONG BaseVirtual = 0;
    std::chrono::steady_clock::time_point BaseReal;
    LONGLONG BootTime = 0;
    std::mutex ListenerLock;
    std::map<int, std::function<void()>> Listeners;
    int NextListener = 1;

    ClockState()
    {
        BaseReal = std::chrono::steady_clock::now();
        auto sinceUnix = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        // Nanoseconds divided by 100 give ticks. The wall clock is read only here; later progress
        // comes from the steady clock, so changes to the system's date do not move virtual time.
        BaseVirtual = kEpochOffset + sinceUnix.count() / 100;
        BootTime = BaseVirtual;
    }

    // The caller must hold Lock, since the mode and both bases have to belong together.
    LONGLONG NowLocked() const
    {
        if (Manual) return BaseVirtual;
        auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - BaseReal);
        return BaseVirtual + elapsed.count() / 100;
    }
};

ClockState& TheClock()
{
    // Deliberately not freed, so the clock stays usable while other static objects are destroyed
    // at exit.
    static auto* state = new ClockState;
    return *state;
}

void NotifyListeners()
{
    ClockState& state = TheClock();
    // The list's room is kept a thread, so that stepping the clock allocates nothing of its own on a thread
    // whose allocations a test counts; a listener that steps the clock again takes a fresh one.
    thread_local std::vector<std::function<void()>> t_spare;
    std::vector<std::function<void()>> listeners;
    listeners.swap(t_spare);
    {
        std::lock_guard lock(state.ListenerLock);
        // The listeners are copied so that they run without ListenerLock and may add or remove
        // listeners. One removed after this copy can still be called once more.
        for (auto& [id, listener] : state.Listeners) listeners.push_back(listener);
    }
    for (auto& listener : listeners) listener();
    // Destroys the copied functions but keeps the vector's capacity, which the swap hands back for
    // the next call.
    listeners.clear();
    t_spare.swap(listeners);
}

} // namespace

namespace kernel_host {

LONGLONG VirtualClock::Now()
{
    ClockState& state = TheClock();
    std::lock_guard lock(state.Lock);
    return state.NowLocked();
}

bool VirtualClock::IsManual()
{
    ClockState& state = TheClock();
    std::lock_guard lock(state.Lock);
    return state.Manual;
}

void VirtualClock::SetManual(bool manual)
{
    ClockState& state = TheClock();
    {
        std::lock_guard lock(state.Lock);
        if (state.Manual == manual) return;
        // The current time must be taken under the old mode, before Manual changes, so time
        // neither jumps nor loses what has elapsed.
        state.BaseVirtual = state.NowLocked();
        state.BaseReal = std::chrono::steady_clock::now();
        state.Manual = manual;
    }
    NotifyListeners();
}

void VirtualClock::Advance(LONGLONG ticks)
{
    ClockState& state = TheClock();
    {
        std::lock_guard lock(state.Lock);
        // Real time cannot be stepped and time does not run backwards, so both requests are
        // ignored and no listener is called.
        if (!state.Manual || ticks < 0) return;
        state.BaseVirtual += ticks;
    }
    NotifyListeners();
}

std::chrono::steady_clock::time_point VirtualClock::RealInstant(LONGLONG virtualTime)
{
    ClockState& state = TheClock();
    std::lock_guard lock(state.Lock);
    LONGLONG delta = virtualTime - state.NowLocked();
    auto now = std::chrono::steady_clock::now();
    // Far deadlines are capped so the conversion cannot overflow the steady clock.
    constexpr LONGLONG kYear = 365LL * 24 * 3600 * static_cast<LONGLONG>(kHundredNsPerSecond);
    if (delta > kYear) delta = kYear;
    // A time already past maps to now, so its waiter is due at once. One of 10,000,000 ticks ahead
    // maps to now plus one second.
    if (delta < 0) delta = 0;
    return now + std::chrono::nanoseconds(delta * 100);
}

int VirtualClock::AddListener(std::function<void()> listener)
{
    ClockState& state = TheClock();
    std::lock_guard lock(state.ListenerLock);
    int id = state.NextListener++;
    state.Listeners.emplace(id, std::move(listener));
    return id;
}

void VirtualClock::RemoveListener(int id)
{
    ClockState& state = TheClock();
    std::lock_guard lock(state.ListenerLock);
    state.Listeners.erase(id);
}

} // namespace kernel_host

void KeQuerySystemTime(PLARGE_INTEGER currentTime) { currentTime->QuadPart = kernel_host::VirtualClock::Now(); }

ULONGLONG KeQueryInterruptTime()
{
    // Counts from the clock's first use in this process. BootTime is not changed after
    // construction, so it is read without the lock.
    return static_cast<ULONGLONG>(kernel_host::VirtualClock::Now() - TheClock().BootTime);
}
