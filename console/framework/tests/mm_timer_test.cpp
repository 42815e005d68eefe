#include "console/framework/mm_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/wdm/virtual_clock.h"

namespace {

struct Ticks {
    std::atomic<int> count{0};
    std::atomic<bool> foreign{false};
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
    kernel_host::VirtualClock::Advance(std::chrono::milliseconds(120));
    EXPECT_EQ(ticks.count.load(), 3);
    EXPECT_TRUE(ticks.foreign.load());
    timer.Stop();
    kernel_host::VirtualClock::Advance(std::chrono::milliseconds(400));
    EXPECT_EQ(ticks.count.load(), 3);
    timer.Stop();
    EXPECT_FALSE(timer.Start(0, 1, &ticks, Tick));  // the service refuses a zero delay
}
