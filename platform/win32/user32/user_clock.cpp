#include "platform/win32/user32/user_clock.h"

#include <atomic>
#include <chrono>

#include "platform/win32/user32/user_state.h"

namespace {
std::atomic<IUserClock*> g_clock{nullptr};

ULONGLONG RealNow()
{
    using namespace std::chrono;
    return static_cast<ULONGLONG>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
}  // namespace

void SetUserClock(IUserClock* clock)
{
    g_clock.store(clock);
    NotifyUserClockAdvanced();
}

ULONGLONG UserClockNow()
{
    IUserClock* clock = g_clock.load();
    return clock ? clock->NowMilliseconds() : RealNow();
}

bool UserClockFollowsRealTime()
{
    IUserClock* clock = g_clock.load();
    return clock ? clock->FollowsRealTime() : true;
}

void NotifyUserClockAdvanced() { user_state::WakeAllQueues(); }

ULONGLONG ManualUserClock::NowMilliseconds() { return __atomic_load_n(&now_, __ATOMIC_SEQ_CST); }

void ManualUserClock::Advance(ULONGLONG milliseconds)
{
    __atomic_add_fetch(&now_, milliseconds, __ATOMIC_SEQ_CST);
    NotifyUserClockAdvanced();
}
