/*
 * Tests setting, ticking and killing multimedia timers, including a kill from inside the callback
 * and one made while the callback runs. Most tests that start a timer hold the clock manually and
 * move it with VirtualClock::Advance; they check counts straight after, so due callbacks must have
 * finished when it returns. The last test uses no manual clock and steers its callback with atomic
 * flags. Callbacks reach a test's local record through the user argument, so the timer has to be
 * finished before that record goes out of scope.
 */
#include "platform/winmm/timer/mm_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/wdm/testing/thread_waits.h"
#include "platform/wdm/virtual_clock.h"

namespace {

using kernel_host::ManualClockScope;
using kernel_host::VirtualClock;
using namespace std::chrono_literals;

// Filled on the timer's thread and read on the test's, so the lock guards both vectors.
struct Ticks {
    std::mutex Lock;
    std::vector<std::thread::id> Threads;
    std::vector<UINT> Ids;
    size_t Count()
    {
        std::lock_guard lock(Lock);
        return Threads.size();
    }
};

void CALLBACK_Record(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    auto* ticks = reinterpret_cast<Ticks*>(user);
    std::lock_guard lock(ticks->Lock);
    ticks->Threads.push_back(std::this_thread::get_id());
    ticks->Ids.push_back(id);
}

}  // namespace

TEST(MultimediaTimer, PeriodicTicksFollowTheVirtualClockOnTheServiceThread)
{
    ManualClockScope manual;
    Ticks ticks;
    const MMRESULT id = timeSetEvent(100, 10, CALLBACK_Record, reinterpret_cast<DWORD_PTR>(&ticks), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    VirtualClock::Advance(99ms);
    EXPECT_EQ(ticks.Count(), 0u);
    VirtualClock::Advance(1ms);
    EXPECT_EQ(ticks.Count(), 1u);
    VirtualClock::Advance(350ms);  // due at 200, 300 and 400
    EXPECT_EQ(ticks.Count(), 4u);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    VirtualClock::Advance(1000ms);
    EXPECT_EQ(ticks.Count(), 4u);  // never after the kill
    // Read without the lock: the timer has been killed, so no callback adds to the vectors any
    // more.
    for (size_t i = 0; i < ticks.Threads.size(); ++i) {
        EXPECT_NE(ticks.Threads[i], std::this_thread::get_id());
        EXPECT_EQ(ticks.Threads[i], ticks.Threads[0]);
        EXPECT_EQ(ticks.Ids[i], id);
    }
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
}

TEST(MultimediaTimer, OneShotFiresOnceAndIsGone)
{
    ManualClockScope manual;
    Ticks ticks;
    const MMRESULT id = timeSetEvent(50, 0, CALLBACK_Record, reinterpret_cast<DWORD_PTR>(&ticks), TIME_ONESHOT);
    ASSERT_NE(id, 0u);
    // Ten times the delay passes, but a one-shot ticks once and its id is then unknown to the
    // kill.
    VirtualClock::Advance(500ms);
    EXPECT_EQ(ticks.Count(), 1u);
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
}

TEST(MultimediaTimer, RefusesWhatTheServiceCannotRun)
{
    Ticks ticks;
    const auto user = reinterpret_cast<DWORD_PTR>(&ticks);
    // Each case breaks one argument: no delay, a delay one above the maximum, no callback, an
    // unaccepted type. The answer is 0, which is therefore never a valid id, and killing 0 is
    // refused too.
    struct Case {
        UINT delay;
        LPTIMECALLBACK procedure;
        UINT type;
    } cases[] = {
        {0, CALLBACK_Record, TIME_PERIODIC},
        {kTimerMaximumPeriod + 1, CALLBACK_Record, TIME_PERIODIC},
        {10, nullptr, TIME_PERIODIC},
        {10, CALLBACK_Record, 0x10},
    };
    for (const Case& c : cases) EXPECT_EQ(timeSetEvent(c.delay, 0, c.procedure, user, c.type), 0u);
    EXPECT_EQ(timeKillEvent(0), MMSYSERR_INVALPARAM);
}

namespace {

struct SelfKill {
    std::atomic<UINT> Id{0};
    std::atomic<int> Calls{0};
    // Starts as an error, so TIMERR_NOERROR can only come from the kill inside the callback.
    MMRESULT Result = MMSYSERR_INVALPARAM;
};

// Kills the timer from its own callback. Here the kill must not wait for the running callback, as
// it does for other threads: it would wait for itself and never return.
void CALLBACK_KillSelf(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    auto* self = reinterpret_cast<SelfKill*>(user);
    ++self->Calls;
    self->Result = timeKillEvent(id);
}

}  // namespace

TEST(MultimediaTimer, ACallbackMayKillItsOwnTimer)
{
    ManualClockScope manual;
    SelfKill self;
    ASSERT_NE(timeSetEvent(10, 0, CALLBACK_KillSelf, reinterpret_cast<DWORD_PTR>(&self), TIME_PERIODIC), 0u);
    VirtualClock::Advance(100ms);
    // 100 ms would hold ten ticks of 10 ms; the kill in the first one stops the rest.
    EXPECT_EQ(self.Calls.load(), 1);
    EXPECT_EQ(self.Result, TIMERR_NOERROR);
}

TEST(MultimediaTimer, KillWaitsForARunningCallback)
{
    // The callback holds the service until the test lets it go, once the kill is known to wait for it.
    std::atomic<bool> inside{false}, release{false}, after{false};
    // Carries pointers to the flags because the callback is a plain function pointer, so its
    // lambda cannot capture them.
    struct Gate {
        std::atomic<bool>* Inside;
        std::atomic<bool>* Release;
        std::atomic<bool>* After;
    } gate{&inside, &release, &after};
    auto procedure = [](UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
        auto* g = reinterpret_cast<Gate*>(user);
        *g->Inside = true;
        while (!*g->Release) std::this_thread::yield();
        *g->After = true;
    };
    const MMRESULT id = timeSetEvent(1, 0, procedure, reinterpret_cast<DWORD_PTR>(&gate), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    while (!inside) std::this_thread::yield();
    // Run through a waiter because the kill is expected to block; made on this thread it would
    // keep the test from ever setting release.
    wdm_testing::Waiter kill([id] { return static_cast<NTSTATUS>(timeKillEvent(id)); });
    const bool waited = kill.Blocked();
    EXPECT_FALSE(kill.Done());
    // Released before the result of the wait is checked. Leaving the test earlier would keep the
    // callback spinning on flags that no longer exist.
    release = true;
    EXPECT_TRUE(waited);
    EXPECT_EQ(static_cast<MMRESULT>(kill.Join()), TIMERR_NOERROR);
    EXPECT_TRUE(after.load());  // the kill returned only after the running callback ended
}
