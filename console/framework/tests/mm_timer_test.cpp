/*
 * Checks a periodic timer's ticks, its stop and its refusal of a zero delay. Virtual time moves
 * only when a test advances it, so tick counts are exact, while the callbacks run on another
 * thread and report through atomics.
 */
#include "console/framework/mm_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/wdm/virtual_clock.h"

namespace {

struct Ticks {
    std::atomic<int> count{0};
    std::atomic<bool> foreign{false};
    // Taken when the object is built, so a Ticks has to be created on the test's own thread.
    std::thread::id ui = std::this_thread::get_id();
};

void Tick(void* context)
{
    auto* ticks = static_cast<Ticks*>(context);
    ++ticks->count;
    if (std::this_thread::get_id() != ticks->ui) ticks->foreign = true;
}

} // namespace

TEST(MMTimer, TicksOnTheServiceThreadUntilStopped)
{
    kernel_host::ManualClockScope manual;
    Ticks ticks;
    CMMTimer timer;
    timer.Stop();  // never started: nothing
    ASSERT_TRUE(timer.Start(40, 1, &ticks, Tick));
    // 120 ms at a 40 ms period gives three ticks.
    kernel_host::VirtualClock::Advance(std::chrono::milliseconds(120));
    EXPECT_EQ(ticks.count.load(), 3);
    EXPECT_TRUE(ticks.foreign.load());
    timer.Stop();
    // Another 400 ms would bring ten more ticks if the timer still ran.
    kernel_host::VirtualClock::Advance(std::chrono::milliseconds(400));
    EXPECT_EQ(ticks.count.load(), 3);
    timer.Stop();
    EXPECT_FALSE(timer.Start(0, 1, &ticks, Tick));  // the service refuses a zero delay
}

namespace {

// A callback that holds its tick until the test lets it go.
struct HeldTick {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> returned{false};
};

// Sets returned as its last act, so a stop that sees it true has waited for the whole callback.
void Hold(void* context)
{
    auto* tick = static_cast<HeldTick*>(context);
    tick->entered = true;
    while (!tick->release) std::this_thread::yield();
    tick->returned = true;
}

// Stops the timer from inside its own callback: the stop must not wait for itself.
struct SelfStop {
    CMMTimer timer;
    std::atomic<int> count{0};
};

void StopFromInside(void* context)
{
    auto* self = static_cast<SelfStop*>(context);
    ++self->count;
    self->timer.Stop();
}

} // namespace

TEST(MMTimer, StopReturnsOnlyOnceARunningCallbackHasReturned)
{
    kernel_host::ManualClockScope manual;
    HeldTick tick;
    CMMTimer timer;
    ASSERT_TRUE(timer.Start(50, 1, &tick, Hold));
    // Advances on its own thread, so the test thread stays free to release the tick even if the
    // advance waits for the callback.
    std::thread clock([] { kernel_host::VirtualClock::Advance(std::chrono::milliseconds(50)); });
    while (!tick.entered) std::this_thread::yield();
    std::atomic<bool> stopped{false};
    // A plain bool is enough: the stopper writes it and the test reads it only after the join.
    bool returnedFirst = false;
    std::thread stopper([&] {
        timer.Stop();
        returnedFirst = tick.returned.load();
        stopped = true;
    });
    // Gives the stop time to get under way while the callback is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(stopped.load());
    // Must come before the joins, because the stopper waits for the held callback.
    tick.release = true;
    stopper.join();
    clock.join();
    EXPECT_TRUE(stopped.load());
    EXPECT_TRUE(returnedFirst) << "the stop came back while the callback still ran";
}

TEST(MMTimer, ACallbackMayStopItsOwnTimer)
{
    kernel_host::ManualClockScope manual;
    SelfStop self;
    ASSERT_TRUE(self.timer.Start(40, 1, &self, StopFromInside));
    // 200 ms covers five periods, but the stop inside the first tick leaves the count at 1.
    kernel_host::VirtualClock::Advance(std::chrono::milliseconds(200));
    EXPECT_EQ(self.count.load(), 1);
}
