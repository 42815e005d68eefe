/*
 * Checks that a kernel thread's priority decides its Linux scheduling policy once real-time
 * scheduling has been asked for, and that a refusal is reported a single time. PolicyAfterPriority
 * runs a worker through two waits and returns the policy it ends with, while SystemGrantsRealTime
 * finds out which outcome this machine allows. The fixture turns the asking on and off around its
 * test, and the last test relies on it being off.
 */
#include "platform/wdm/real_time.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/wdm/dispatcher.h"

namespace {

// A kernel thread that waits, is given `priority` while it waits, and waits once more: the scheduling
// policy it then runs under.
int PolicyAfterPriority(KPRIORITY priority)
{
    KEVENT go;
    KeInitializeEvent(&go, NotificationEvent, FALSE);
    std::atomic<PKTHREAD> thread{nullptr};
    int policy = -1;
    std::thread worker([&] {
        thread = KeGetCurrentThread();
        KeWaitForSingleObject(&go, Executive, KernelMode, FALSE, nullptr);
        // A notification event stays set, so this second wait returns at once; an event that reset
        // itself would leave the worker blocked here.
        KeWaitForSingleObject(&go, Executive, KernelMode, FALSE, nullptr);
        policy = sched_getscheduler(0);
    });
    while (!thread) std::this_thread::yield();
    // The priority must be set before the event: until then the worker cannot pass its first wait,
    // so its thread object is still alive.
    KeSetPriorityThread(thread, priority);
    KeSetEvent(&go, IO_NO_INCREMENT, FALSE);
    worker.join();
    return policy;
}

// Whether the system gives a thread of this process first-in-first-out scheduling.
bool SystemGrantsRealTime()
{
    // A thread of its own takes the policy change, leaving the test's thread as it was.
    return std::async(std::launch::async, [] {
        sched_param param{};
        param.sched_priority = 1;
        return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    }).get();
}

struct RealTimeAsking : ::testing::Test {
    void SetUp() override
    {
        kernel_host::AskRealTimeScheduling([this](const std::string& why) {
            // The refusal may be told from a worker thread, hence the lock.
            std::lock_guard lock(mutex);
            told.push_back(why);
        });
    }
    void TearDown() override { kernel_host::AskRealTimeScheduling({}); }

    std::mutex mutex;
    std::vector<std::string> told;
};

TEST_F(RealTimeAsking, AThreadAtARealTimePriorityIsGrantedItOrTheRefusalIsToldOnce)
{
    const bool granted = SystemGrantsRealTime();
    const int first = PolicyAfterPriority(HIGH_PRIORITY);
    const int second = PolicyAfterPriority(LOW_REALTIME_PRIORITY);
    EXPECT_EQ(PolicyAfterPriority(LOW_REALTIME_PRIORITY - 1), SCHED_OTHER) << "below the real-time band: not asked";
    std::lock_guard lock(mutex);
    if (granted) {
        EXPECT_EQ(first, SCHED_FIFO);
        EXPECT_EQ(second, SCHED_FIFO);
        EXPECT_TRUE(told.empty());
    } else {
        EXPECT_EQ(first, SCHED_OTHER);
        EXPECT_EQ(second, SCHED_OTHER);
        ASSERT_EQ(told.size(), 1u) << "told once, however many threads ask";
        EXPECT_NE(told[0].find("real-time scheduling was refused"), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("RLIMIT_RTPRIO"), std::string::npos) << told[0];
    }
}

TEST(RealTimeScheduling, NothingIsAskedUnlessTurnedOn)
{
    EXPECT_FALSE(kernel_host::AsksRealTimeScheduling());
    EXPECT_EQ(PolicyAfterPriority(HIGH_PRIORITY), SCHED_OTHER);
    EXPECT_FALSE(kernel_host::TakeRealTimeScheduling(HIGH_PRIORITY));
}

}  // namespace
