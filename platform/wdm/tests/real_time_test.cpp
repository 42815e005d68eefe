#include "platform/wdm/real_time.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/wdm/dispatcher.h"
#include "platform/wdm/inheriting_mutex.h"
#include "platform/wdm/virtual_clock.h"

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
        KeWaitForSingleObject(&go, Executive, KernelMode, FALSE, nullptr);
        policy = sched_getscheduler(0);
    });
    while (!thread) std::this_thread::yield();
    KeSetPriorityThread(thread, priority);
    KeSetEvent(&go, IO_NO_INCREMENT, FALSE);
    worker.join();
    return policy;
}

// Whether the system gives a thread of this process first-in-first-out scheduling.
bool SystemGrantsRealTime()
{
    return std::async(std::launch::async, [] {
        sched_param param{};
        param.sched_priority = 1;
        return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    }).get();
}

// The policy the clock thread runs a timer's DPC under, on the real-time clock.
int ClockThreadPolicy()
{
    std::promise<int> policy;
    std::future<int> seen = policy.get_future();
    KDPC dpc;
    KeInitializeDpc(
        &dpc, [](PKDPC, PVOID context, PVOID, PVOID) { static_cast<std::promise<int>*>(context)->set_value(sched_getscheduler(0)); },
        &policy);
    KTIMER timer;
    KeInitializeTimer(&timer);
    LARGE_INTEGER due;
    due.QuadPart = -10000;  // 1 ms
    KeSetTimer(&timer, due, &dpc);
    return seen.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? seen.get() : -1;
}

// The calling thread's priority as the kernel schedules it now (the "prio" field of its stat): below 0 at a
// real-time priority, whether its own or lent.
int EffectivePriority()
{
    std::ifstream file("/proc/thread-self/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));  // from the third field, the state
    std::string field;
    for (int i = 3; i <= 18; ++i) fields >> field;
    return std::stoi(field);
}

struct RealTimeAsking : ::testing::Test {
    void SetUp() override
    {
        kernel_host::AskRealTimeScheduling([this](const std::string& why) {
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

// The clock thread plays the card's periods and completes the pumps' writes where no device keeps time.
TEST_F(RealTimeAsking, TheClockThreadRunsTimersAtRealTimePriorityUntilAskingEnds)
{
    ASSERT_FALSE(kernel_host::VirtualClock::IsManual());
    const bool granted = SystemGrantsRealTime();
    EXPECT_EQ(ClockThreadPolicy(), granted ? SCHED_FIFO : SCHED_OTHER);
    kernel_host::AskRealTimeScheduling({});
    EXPECT_EQ(ClockThreadPolicy(), SCHED_OTHER) << "given back once nothing asks";
    std::lock_guard lock(mutex);
    EXPECT_EQ(told.size(), granted ? 0u : 1u);
}

TEST(RealTimeScheduling, NothingIsAskedUnlessTurnedOn)
{
    EXPECT_FALSE(kernel_host::AsksRealTimeScheduling());
    EXPECT_EQ(PolicyAfterPriority(HIGH_PRIORITY), SCHED_OTHER);
    EXPECT_EQ(ClockThreadPolicy(), SCHED_OTHER);
    EXPECT_FALSE(kernel_host::TakeRealTimeScheduling(HIGH_PRIORITY));
}

TEST(InheritingMutex, ItsHolderRunsAtThePriorityOfARealTimeWaiterUntilItLetsGo)
{
    if (!SystemGrantsRealTime()) GTEST_SKIP() << "the system grants this process no real-time priority";
    kernel_host::CInheritingMutex mutex;
    std::unique_lock held(mutex);
    const int alone = EffectivePriority();
    std::atomic<bool> started{false};
    std::thread waiter([&] {
        sched_param param{};
        param.sched_priority = 1;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        started = true;
        std::lock_guard lock(mutex);
    });
    while (!started) std::this_thread::yield();
    // The priority is lent as soon as the waiter blocks on the mutex.
    int lent = alone;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         lent >= 0 && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(1)))
        lent = EffectivePriority();
    held.unlock();
    waiter.join();
    EXPECT_GE(alone, 0);
    EXPECT_LT(lent, 0);
    EXPECT_GE(EffectivePriority(), 0) << "given back with the mutex";
}

}  // namespace
