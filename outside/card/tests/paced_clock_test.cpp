#include "outside/card/paced_clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/wdm/virtual_clock.h"

namespace {

using kernel_host::VirtualClock;

// An output the test hands steps to one at a time; it notes the clock at each StepDone.
class CGrantedPace : public CPaceSource {
public:
    explicit CGrantedPace(LONGLONG step) : step_(step) {}
    void Grant(int steps, bool thenFail = false)
    {
        std::lock_guard guard(lock_);
        granted_ += steps;
        failAfter_ = thenFail;
        wake_.notify_all();
    }
    LONGLONG WaitForStep(std::stop_token stop) override
    {
        std::unique_lock guard(lock_);
        wake_.wait(guard, stop, [this] { return granted_ > 0 || failAfter_; });
        if (stop.stop_requested()) return 0;
        if (!granted_) return -1;
        --granted_;
        return step_;
    }
    void StepDone() override
    {
        std::lock_guard guard(lock_);
        doneAt_.push_back(VirtualClock::Now());
    }
    std::string Error() const override { return "the test's output broke"; }
    std::vector<LONGLONG> DoneAt() const
    {
        std::lock_guard guard(lock_);
        return doneAt_;
    }

private:
    const LONGLONG step_;
    mutable std::mutex lock_;
    std::condition_variable_any wake_;
    int granted_ = 0;
    bool failAfter_ = false;
    std::vector<LONGLONG> doneAt_;
};

TEST(PeriodGridTest, StepsAddUpToTheCardsPeriodTimesWithoutDrift)
{
    CPeriodGrid grid;
    grid.Reset(128, 48000);  // 26666.67 ticks: steps of 26666 and 26667
    LONGLONG total = 0;
    for (int k = 1; k <= 3000; ++k) {
        const LONGLONG step = grid.Next();
        EXPECT_TRUE(step == 26666 || step == 26667) << k;
        total += step;
        ASSERT_EQ(total, LONGLONG(k) * 128 * 10000000 / 48000);
    }
    grid.Reset(441, 44100);
    EXPECT_EQ(grid.Next(), 100000);
}

TEST(PacedClockTest, MovesTheClockOneStepPerGrantAndStopsWhileWaiting)
{
    const bool wasManual = VirtualClock::IsManual();
    CGrantedPace pace(26667);
    CPacedClock clock(pace);
    clock.Start();
    EXPECT_TRUE(VirtualClock::IsManual());
    const LONGLONG start = VirtualClock::Now();  // stands still until a step
    pace.Grant(3);
    ASSERT_TRUE(clock.WaitForSteps(3));
    const std::vector<LONGLONG> done = pace.DoneAt();
    ASSERT_EQ(done.size(), 3u);
    // Each step is seen as done only once the clock has moved by it.
    for (size_t k = 0; k < done.size(); ++k) EXPECT_EQ(done[k], start + LONGLONG(k + 1) * 26667);
    clock.Stop();  // the clock's thread is waiting for a grant: the stop ends the wait
    EXPECT_EQ(clock.Steps(), 3u);
    EXPECT_EQ(clock.Advanced(), 3 * 26667);
    EXPECT_EQ(clock.Error(), "");
    EXPECT_EQ(VirtualClock::IsManual(), wasManual);

    clock.Start();  // and runs again after a stop
    pace.Grant(1);
    EXPECT_TRUE(clock.WaitForSteps(4));
    clock.Stop();
}

TEST(PacedClockTest, AFailingOutputEndsTheSteppingWithItsReason)
{
    kernel_host::ManualClockScope manual;
    CGrantedPace pace(1000);
    CPacedClock clock(pace);
    std::mutex lock;
    std::string told;
    clock.Start([&](const std::string& why) {
        std::lock_guard guard(lock);
        told = why;
    });
    pace.Grant(2, true);
    EXPECT_FALSE(clock.WaitForSteps(3));  // ends after two steps instead of waiting out the limit
    EXPECT_EQ(clock.Steps(), 2u);
    EXPECT_EQ(clock.Error(), "the test's output broke");
    clock.Stop();
    std::lock_guard guard(lock);
    EXPECT_EQ(told, "the test's output broke");
    EXPECT_TRUE(VirtualClock::IsManual());  // Stop gives back the mode it found
}

TEST(WallClockPaceTest, StepsTheCardsPeriodAndAStopCutsALongWaitShort)
{
    {
        CWallClockPace pace(48000, 48);  // 1 ms steps
        CPacedClock clock(pace);
        const LONGLONG start = VirtualClock::Now();
        clock.Start();
        ASSERT_TRUE(clock.WaitForSteps(3));
        clock.Stop();
        const ULONGLONG steps = clock.Steps();
        EXPECT_EQ(clock.Advanced(), LONGLONG(steps) * 10000);
        EXPECT_GE(VirtualClock::Now() - start, clock.Advanced());
    }
    {
        CWallClockPace card(48000);
        EXPECT_EQ(card.WaitForStep({}), 26666);  // the card's own period at 48 kHz
    }
    CWallClockPace hour(1, 3600);
    CPacedClock clock(hour);
    clock.Start();
    clock.Stop();  // would hang for an hour if the wait did not end on the stop
    EXPECT_EQ(clock.Steps(), 0u);
}

} // namespace
