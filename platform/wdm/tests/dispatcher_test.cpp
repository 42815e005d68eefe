/*
 * Checks the dispatcher's mutexes, events, semaphores, waits and timers from the outside, with
 * blocked threads played by Waiter. The usual pattern is to start a Waiter, assert Blocked so that
 * the thread is known to be in its wait, signal or advance the clock, then Join for the wait's
 * status. Tests that hold a ManualClockScope move time themselves with VirtualClock::Advance, so
 * their time-outs and due times are exact. The others run on real time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/wdm/dispatcher.h"
#include "platform/wdm/testing/thread_waits.h"

using kernel_host::ManualClockScope;
using kernel_host::VirtualClock;
using wdm_testing::Waiter;

namespace {

// A negative value is a time from now and a positive one an absolute time, hence the sign change:
// Relative(5 * kMs) holds -50000.
LARGE_INTEGER Relative(LONGLONG ticks)
{
    LARGE_INTEGER value;
    value.QuadPart = -ticks;
    return value;
}

// Ticks are 100 ns long, so 10000 of them make a millisecond.
constexpr LONGLONG kMs = 10000;

} // namespace

TEST(Mutex, OwnerReentersAndOthersWaitForTheLastRelease)
{
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    ASSERT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    ASSERT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    // The state starts at 1 and drops by one with each acquisition: 0 when held once, -1 when held
    // twice.
    EXPECT_EQ(KeReadStateMutex(&mutex), -1);

    // Releases from the thread that acquired, since ownership belongs to a thread.
    Waiter other([&] {
        NTSTATUS status = KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr);
        KeReleaseMutex(&mutex, FALSE);
        return status;
    });
    ASSERT_TRUE(other.Blocked());
    // Each release returns the state from before it, so -1 and then 0; the second one frees the
    // mutex for the waiter.
    EXPECT_EQ(KeReleaseMutex(&mutex, FALSE), -1);
    EXPECT_TRUE(kernel_host::IsThreadWaiting(other.Thread())); // still held once
    EXPECT_EQ(KeReleaseMutex(&mutex, FALSE), 0);
    EXPECT_EQ(other.Join(), STATUS_SUCCESS);
    // Read after the join, by when the waiter has taken the mutex and given it back.
    EXPECT_EQ(KeReadStateMutex(&mutex), 1);
    EXPECT_EQ(mutex.OwnerThread, nullptr);
}

TEST(MutexDeathTest, ReleaseByNonOwnerStops)
{
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    // The mutex is free here, so the caller is not its owner. The stop ends the child process of
    // the death test and not this one.
    EXPECT_DEATH(KeReleaseMutex(&mutex, FALSE), "STOP: 0x00000011");
}

TEST(Event, NotificationWakesAllSynchronizationWakesOne)
{
    KEVENT notification, synchronization;
    KeInitializeEvent(&notification, NotificationEvent, FALSE);
    KeInitializeEvent(&synchronization, SynchronizationEvent, FALSE);
    std::atomic<int> woken{0};
    // Returns a body for a Waiter. The event pointer is captured by value, because the parameter
    // is gone by the time the thread runs.
    auto waitOn = [&](KEVENT* event) {
        return [&woken, event] {
            NTSTATUS status = KeWaitForSingleObject(event, Executive, KernelMode, FALSE, nullptr);
            ++woken;
            return status;
        };
    };
    {
        Waiter a(waitOn(&notification)), b(waitOn(&notification));
        ASSERT_TRUE(a.Blocked() && b.Blocked());
        EXPECT_EQ(KeSetEvent(&notification, IO_NO_INCREMENT, FALSE), 0);
        EXPECT_EQ(a.Join(), STATUS_SUCCESS);
        EXPECT_EQ(b.Join(), STATUS_SUCCESS);
        // A notification event stays signalled after its waiters have gone, until it is reset.
        EXPECT_EQ(KeReadStateEvent(&notification), 1);
    }
    // The first half left this at 2, and the second half counts from 0.
    woken = 0;
    {
        Waiter a(waitOn(&synchronization)), b(waitOn(&synchronization));
        ASSERT_TRUE(a.Blocked() && b.Blocked());
        KeSetEvent(&synchronization, IO_NO_INCREMENT, FALSE);
        // The wake is decided inside KeSetEvent: exactly one of them has left its wait.
        EXPECT_EQ(kernel_host::IsThreadWaiting(a.Thread()) + kernel_host::IsThreadWaiting(b.Thread()), 1);
        while (woken < 1) std::this_thread::yield();
        EXPECT_EQ(KeReadStateEvent(&synchronization), 0); // consumed by the one it woke
        EXPECT_EQ(kernel_host::IsThreadWaiting(a.Thread()) + kernel_host::IsThreadWaiting(b.Thread()), 1);
        EXPECT_EQ(woken, 1);
        // Wakes the second waiter; without it the joins below would not return.
        KeSetEvent(&synchronization, IO_NO_INCREMENT, FALSE);
        a.Join();
        b.Join();
        EXPECT_EQ(woken, 2);
    }
    EXPECT_EQ(KeResetEvent(&notification), 1);
    EXPECT_EQ(KeReadStateEvent(&notification), 0);
}

// A hand-over as the driver's pump makes it: it says it is done and waits to be let go on, and the other side
// lets it go, then clears that event again before its next hand-over. However late the pump gets from its
// signal to its wait, the let-go reaches it.
TEST(Event, ASignalWhoseCallerWaitsNextKeepsTheDispatcherUntilTheWaitHasBegun)
{
    KEVENT done, go;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    KeInitializeEvent(&go, NotificationEvent, FALSE);
    Waiter pump([&] {
        // TRUE says that a wait follows at once. The dispatcher is then held from this signal into
        // the wait, so the other side cannot set and clear `go` in between.
        KeSetEvent(&done, IO_NO_INCREMENT, TRUE);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // preempted before its wait
        // Turns a lost signal into STATUS_TIMEOUT after 2 seconds, so the test fails instead of
        // hanging.
        LARGE_INTEGER limit = Relative(2000 * kMs);
        return KeWaitForSingleObject(&go, Executive, KernelMode, FALSE, &limit);
    });
    ASSERT_EQ(KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    KeSetEvent(&go, IO_NO_INCREMENT, FALSE);
    // The event is clear again at once, so a pump that had not yet begun its wait would find
    // nothing.
    KeClearEvent(&go);
    EXPECT_EQ(pump.Join(), STATUS_SUCCESS);
}

TEST(Semaphore, CountsAndLimit)
{
    KSEMAPHORE semaphore;
    KeInitializeSemaphore(&semaphore, 0, 2);
    // A time-out of zero polls: the wait takes what is there or returns STATUS_TIMEOUT without
    // blocking.
    LARGE_INTEGER poll{};
    EXPECT_EQ(KeWaitForSingleObject(&semaphore, Executive, KernelMode, FALSE, &poll), STATUS_TIMEOUT);
    // Returns the count from before the release, 0; the count is now 2 and the wait below takes
    // one of them.
    EXPECT_EQ(KeReleaseSemaphore(&semaphore, IO_NO_INCREMENT, 2, FALSE), 0);
    EXPECT_EQ(KeWaitForSingleObject(&semaphore, Executive, KernelMode, FALSE, &poll), STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateSemaphore(&semaphore), 1);
    // The count is 1, so adding 2 would make 3, above the limit of 2.
    EXPECT_DEATH(KeReleaseSemaphore(&semaphore, IO_NO_INCREMENT, 2, FALSE), "STOP");
}

// Two threads handing over as a driver's pump does (one wakes the other, then waits for its answer): at
// every instant one of them runs, and neither one-instant read reports both waiting or the kernel idle.
TEST(Wait, AHandOverIsNeverSeenAsBothThreadsWaiting)
{
    constexpr int kRounds = 20000;
    KEVENT go, done, resume;
    KeInitializeEvent(&go, SynchronizationEvent, FALSE);
    KeInitializeEvent(&done, SynchronizationEvent, FALSE);
    KeInitializeEvent(&resume, SynchronizationEvent, FALSE);
    // Each round uses three events in turn: the asker sets `go`, the answerer sets `done`, the
    // asker sets `resume`. A thread sets the other's event before it begins its own wait, so there
    // is no instant at which both should be seen waiting.
    Waiter answerer([&] {
        for (int i = 0; i < kRounds; ++i) {
            KeWaitForSingleObject(&go, Executive, KernelMode, FALSE, nullptr);
            KeSetEvent(&done, IO_NO_INCREMENT, FALSE);
            KeWaitForSingleObject(&resume, Executive, KernelMode, FALSE, nullptr);
        }
        return STATUS_SUCCESS;
    });
    // The answerer must be in its first wait before the asker starts, so that the first hand-over
    // is a real wake.
    ASSERT_TRUE(answerer.Blocked());
    Waiter asker([&] {
        for (int i = 0; i < kRounds; ++i) {
            KeSetEvent(&go, IO_NO_INCREMENT, FALSE);
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
            KeSetEvent(&resume, IO_NO_INCREMENT, FALSE);
        }
        return STATUS_SUCCESS;
    });
    int seen = 0;
    int seenIdle = 0;
    // Samples as often as it can while the rounds run; one bad reading in either counter fails the
    // test.
    while (!asker.Done()) {
        if (kernel_host::AreThreadsWaiting({asker.Thread(), answerer.Thread()})) ++seen;
        // Read before the asker is seen done: once both have ended the kernel is idle indeed.
        if (kernel_host::AreOtherThreadsWaiting() && !asker.Done()) ++seenIdle;
    }
    EXPECT_EQ(asker.Join(), STATUS_SUCCESS);
    EXPECT_EQ(answerer.Join(), STATUS_SUCCESS);
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(seenIdle, 0);
    // A null entry counts as waiting.
    EXPECT_TRUE(kernel_host::AreThreadsWaiting({nullptr}));
}

// The kernel is left to the clock only while every kernel thread but the caller waits or has ended: a
// system thread or a waiter at work keeps it busy, as does a wait the dispatcher does not run unless it is
// marked as one.
TEST(Wait, OtherThreadsWaitOnlyWhileEveryOtherKernelThreadWaitsOrHasEnded)
{
    KeGetCurrentThread(); // the caller has a thread object, runs, and is not counted
    EXPECT_TRUE(kernel_host::AreOtherThreadsWaiting());

    // Lives on this test's stack, so the system thread must have ended before the test returns;
    // the wait on the thread object near the end sees to that.
    struct Work {
        std::atomic<bool> release{false};
        KEVENT go;
    } work;
    KeInitializeEvent(&work.go, NotificationEvent, FALSE);
    HANDLE handle = nullptr;
    ASSERT_EQ(PsCreateSystemThread(
                  &handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                  [](PVOID context) {
                      auto* w = static_cast<Work*>(context);
                      while (!w->release) std::this_thread::yield();
                      KeWaitForSingleObject(&w->go, Executive, KernelMode, FALSE, nullptr);
                  },
                  &work),
              STATUS_SUCCESS);
    PVOID system = nullptr;
    // This reference keeps the thread object usable after the handle is closed and after the
    // thread has ended.
    ASSERT_EQ(ObReferenceObjectByHandle(handle, SYNCHRONIZE, *PsThreadType, KernelMode, &system, nullptr), STATUS_SUCCESS);
    ZwClose(handle);
    EXPECT_FALSE(kernel_host::AreOtherThreadsWaiting()); // counted from its creation on, running
    work.release = true;
    // The thread may still be on its way from the spin loop to its wait, so its arrival is awaited
    // before the next check.
    ASSERT_TRUE(kernel_host::WaitUntilThreadWaits(static_cast<PKTHREAD>(system)));
    EXPECT_TRUE(kernel_host::AreOtherThreadsWaiting());

    std::atomic<int> step{0};
    // Goes through three stages set by `step`: spinning unmarked, which counts as running;
    // spinning inside PollingWaitScope, which counts as waiting; and ended.
    Waiter poller([&] {
        while (step < 1) std::this_thread::yield();
        {
            kernel_host::PollingWaitScope polling;
            while (step < 2) std::this_thread::yield();
        }
        return STATUS_SUCCESS;
    });
    EXPECT_FALSE(kernel_host::AreOtherThreadsWaiting());
    step = 1;
    ASSERT_TRUE(poller.Blocked());
    EXPECT_TRUE(kernel_host::AreOtherThreadsWaiting());
    step = 2;
    EXPECT_EQ(poller.Join(), STATUS_SUCCESS);
    EXPECT_TRUE(kernel_host::AreOtherThreadsWaiting()); // ended

    KeSetEvent(&work.go, IO_NO_INCREMENT, FALSE);
    // The thread object is signalled when the thread ends, so this serves as the join.
    EXPECT_EQ(KeWaitForSingleObject(system, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    ObDereferenceObject(system);
    EXPECT_TRUE(kernel_host::AreOtherThreadsWaiting());
}

TEST(Wait, TimeOutFollowsTheVirtualClockOnly)
{
    ManualClockScope manual;
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    Waiter waiter([&] {
        LARGE_INTEGER timeout = Relative(100 * kMs);
        return KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout);
    });
    ASSERT_TRUE(waiter.Blocked());
    // The time-out is due at 100 ms. At 99 ms the wait must still stand, and the last millisecond
    // below ends it.
    VirtualClock::Advance(99 * kMs); // expires what is due before it returns: not this wait
    EXPECT_TRUE(kernel_host::IsThreadWaiting(waiter.Thread()));
    EXPECT_FALSE(waiter.Done());
    VirtualClock::Advance(1 * kMs);
    EXPECT_EQ(waiter.Join(), STATUS_TIMEOUT);
}

TEST(Wait, AbsoluteTimeOutAndDelay)
{
    ManualClockScope manual;
    LARGE_INTEGER start;
    KeQuerySystemTime(&start);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    LARGE_INTEGER past;
    // One tick before the present, given as an absolute time: already due, so the wait times out
    // without the clock moving.
    past.QuadPart = start.QuadPart - 1;
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &past), STATUS_TIMEOUT);

    Waiter sleeper([] {
        LARGE_INTEGER interval = Relative(5 * kMs);
        return KeDelayExecutionThread(KernelMode, FALSE, &interval);
    });
    // The interval counts from when the delay begins, so the clock may move only once the sleeper
    // is in it.
    ASSERT_TRUE(sleeper.Blocked());
    VirtualClock::Advance(5 * kMs);
    EXPECT_EQ(sleeper.Join(), STATUS_SUCCESS);
    LARGE_INTEGER end;
    KeQuerySystemTime(&end);
    // The system time is read from the same manual clock, so the difference is exactly the 5 ms
    // advanced.
    EXPECT_EQ(end.QuadPart - start.QuadPart, 5 * kMs);
}

TEST(Wait, RealTimeModeTimesOutByItself)
{
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    // No ManualClockScope here: nobody advances the clock, and the wait has to end by the passing
    // of real time.
    LARGE_INTEGER timeout = Relative(2 * kMs);
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
}

TEST(Wait, AnyReturnsTheLowestSignalledIndex)
{
    KEVENT events[4];
    PVOID objects[4];
    for (int i = 0; i < 4; ++i) {
        KeInitializeEvent(&events[i], SynchronizationEvent, FALSE);
        objects[i] = &events[i];
    }
    KWAIT_BLOCK blocks[4];
    // The higher index is signalled first, so the result shows that position in the array decides
    // and not the order of signalling.
    KeSetEvent(&events[3], 0, FALSE);
    KeSetEvent(&events[1], 0, FALSE);
    EXPECT_EQ(KeWaitForMultipleObjects(4, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, blocks),
              STATUS_WAIT_1);
    // The first wait reset event 1, which leaves event 3. This wait resets that one too, so the
    // Waiter below finds nothing signalled and blocks.
    EXPECT_EQ(KeWaitForMultipleObjects(4, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, blocks),
              STATUS_WAIT_3);

    Waiter waiter([&] {
        KWAIT_BLOCK own[4];
        return KeWaitForMultipleObjects(4, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, own);
    });
    ASSERT_TRUE(waiter.Blocked());
    KeSetEvent(&events[2], 0, FALSE);
    EXPECT_EQ(waiter.Join(), STATUS_WAIT_2);
    EXPECT_EQ(KeReadStateEvent(&events[2]), 0);
    // A wait on 4 objects is more than a thread's built-in wait blocks can serve, so the caller
    // must pass its own array; null stops the kernel.
    EXPECT_DEATH(KeWaitForMultipleObjects(4, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr),
                 "STOP: 0x0000000C");
}

TEST(Wait, AllTakesEveryObjectAtOnce)
{
    KSEMAPHORE semaphore;
    KEVENT event;
    // One unit is available from the start, so the event alone holds the wait back.
    KeInitializeSemaphore(&semaphore, 1, 1);
    KeInitializeEvent(&event, SynchronizationEvent, FALSE);
    PVOID objects[2] = {&semaphore, &event};
    Waiter waiter([&] {
        // Two objects fit the thread's built-in wait blocks, so null is allowed here.
        return KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE, nullptr, nullptr);
    });
    ASSERT_TRUE(waiter.Blocked());
    EXPECT_EQ(KeReadStateSemaphore(&semaphore), 1); // nothing taken while the event is not signalled
    KeSetEvent(&event, 0, FALSE);
    EXPECT_EQ(waiter.Join(), STATUS_WAIT_0);
    // Both were taken in one step when the event came: the semaphore went from 1 to 0 and the
    // event was reset.
    EXPECT_EQ(KeReadStateSemaphore(&semaphore), 0);
    EXPECT_EQ(KeReadStateEvent(&event), 0);
}

TEST(Wait, ThreadObjectIsSignalledWhenItsThreadEnds)
{
    std::atomic<PKTHREAD> thread{nullptr};
    std::atomic<bool> go{false};
    std::thread worker([&] {
        PKTHREAD self = KeGetCurrentThread();
        // Taken by the thread itself while it runs, so that the object outlives it; the matching
        // dereference ends the test.
        kernel_host::ReferenceObject(self);
        thread = self;
        while (!go) std::this_thread::yield();
    });
    while (!thread) std::this_thread::yield();
    LARGE_INTEGER poll{};
    // The worker is still spinning on `go`, so its object is not signalled yet.
    EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, &poll), STATUS_TIMEOUT);
    go = true;
    worker.join();
    EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    kernel_host::DereferenceObject(thread);
}

namespace {

// What RecordDpc saw. It has no lock: the tests read it after Advance has returned, when the due
// DPCs have run.
struct DpcLog {
    std::vector<LONGLONG> Times;
    KIRQL Irql = PASSIVE_LEVEL;
};

void RecordDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* log = static_cast<DpcLog*>(context);
    log->Times.push_back(VirtualClock::Now());
    log->Irql = KeGetCurrentIrql();
}

} // namespace

// A timer set for 2 s is checked one tick before and exactly at its due time.
TEST(Timer, OneShotSignalsAndRunsItsDpcWhenTheClockPassesIt)
{
    ManualClockScope manual;
    KTIMER timer;
    KDPC dpc;
    DpcLog log;
    KeInitializeTimer(&timer);
    KeInitializeDpc(&dpc, RecordDpc, &log);
    LONGLONG start = VirtualClock::Now();
    // False because the timer was not queued before.
    EXPECT_FALSE(KeSetTimer(&timer, Relative(20000000), &dpc)); // 2 s
    // One tick short of 20000000, so neither the signal nor the DPC may have come.
    VirtualClock::Advance(19999999);
    EXPECT_FALSE(KeReadStateTimer(&timer));
    EXPECT_TRUE(log.Times.empty());
    VirtualClock::Advance(1);
    EXPECT_TRUE(KeReadStateTimer(&timer));
    ASSERT_EQ(log.Times.size(), 1u);
    EXPECT_EQ(log.Times[0], start + 20000000);
    EXPECT_EQ(log.Irql, DISPATCH_LEVEL);
    // The timer has expired and left the queue, so there is nothing to cancel.
    EXPECT_FALSE(KeCancelTimer(&timer));
    LARGE_INTEGER poll{};
    // This is a notification timer, which stays signalled after it has expired.
    EXPECT_EQ(KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, &poll), STATUS_SUCCESS);
}

TEST(Timer, CancelAndResetReportWhetherItWasSet)
{
    ManualClockScope manual;
    KTIMER timer;
    KDPC dpc;
    DpcLog log;
    KeInitializeTimer(&timer);
    KeInitializeDpc(&dpc, RecordDpc, &log);
    EXPECT_FALSE(KeSetTimer(&timer, Relative(10 * kMs), &dpc));
    EXPECT_TRUE(KeSetTimer(&timer, Relative(30 * kMs), &dpc)); // re-set moves the due time
    // At 20 ms the first due time of 10 ms has passed and the second of 30 ms has not, so a DPC
    // logged here would mean that the old setting survived.
    VirtualClock::Advance(20 * kMs);
    EXPECT_TRUE(log.Times.empty());
    // Cancelled 10 ms before it was due; the advance below takes the clock to 40 ms, past the due
    // time, and still nothing may run.
    EXPECT_TRUE(KeCancelTimer(&timer));
    VirtualClock::Advance(20 * kMs);
    EXPECT_TRUE(log.Times.empty());
    EXPECT_FALSE(KeReadStateTimer(&timer));
}

TEST(Timer, PeriodicTimerFiresEveryPeriod)
{
    ManualClockScope manual;
    KTIMER timer;
    KDPC dpc;
    DpcLog log;
    KeInitializeTimerEx(&timer, SynchronizationTimer);
    KeInitializeDpc(&dpc, RecordDpc, &log);
    LONGLONG start = VirtualClock::Now();
    // The due time is in ticks but the period is in milliseconds: first after 10 ms, then every 10
    // ms.
    KeSetTimerEx(&timer, Relative(10 * kMs), 10, &dpc);
    for (int i = 0; i < 3; ++i) VirtualClock::Advance(10 * kMs);
    ASSERT_EQ(log.Times.size(), 3u);
    // Firings come at 10, 20 and 30 ms after the start, so the third entry is the 30 ms one.
    EXPECT_EQ(log.Times[2], start + 30 * kMs);
    // A periodic timer stays queued after each firing, so cancelling it reports true.
    EXPECT_TRUE(KeCancelTimer(&timer));
}

namespace {

// A card's period timer: each firing re-arms it for the next point of a fixed grid from the start.
struct GridTimer {
    KTIMER Timer;
    KDPC Dpc;
    LONGLONG Start = 0;
    LONGLONG Period = 0;
    std::atomic<int> Fired{0};

    void Arm()
    {
        LARGE_INTEGER due;
        // An absolute time computed from Start, so late firings do not add up. With a period of 3
        // ms and 3 firings done, the next is due 12 ms after the start.
        due.QuadPart = Start + (Fired + 1) * Period;
        KeSetTimer(&Timer, due, &Dpc);
    }
    static void OnDpc(PKDPC, PVOID context, PVOID, PVOID)
    {
        auto* grid = static_cast<GridTimer*>(context);
        // Counted before Arm, which derives the next due time from Fired; the other way round, it
        // would arm for the point just passed.
        ++grid->Fired;
        grid->Arm();
    }
};

} // namespace

// A step of several periods runs all of them before the advance returns: a timer re-armed from its DPC to a
// point already passed is not left for the clock thread to run later.
TEST(Timer, AStepOfSeveralPeriodsRunsThemAllBeforeTheAdvanceReturns)
{
    ManualClockScope manual;
    GridTimer grid;
    KeInitializeTimer(&grid.Timer);
    KeInitializeDpc(&grid.Dpc, GridTimer::OnDpc, &grid);
    grid.Start = VirtualClock::Now();
    grid.Period = 3 * kMs;
    grid.Arm();
    for (int step = 1; step <= 200; ++step) {
        VirtualClock::Advance(10 * kMs);
        // Steps of 10 ms against a period of 3 ms: after step 1 the points 3, 6 and 9 have fired,
        // 10 / 3 = 3; after step 2 also 12, 15 and 18, 20 / 3 = 6; after step 3 there are 10, the
        // last one exactly at 30 ms.
        ASSERT_EQ(grid.Fired, step * 10 / 3) << "after step " << step;
    }
    // The timer and its DPC live on this stack: the timer is cancelled first, then queued DPCs are
    // flushed, so that none touches `grid` after the test returns.
    KeCancelTimer(&grid.Timer);
    KeFlushQueuedDpcs();
}

TEST(Timer, WaiterOnATimerWakesAtItsDueTime)
{
    ManualClockScope manual;
    KTIMER timer;
    KeInitializeTimer(&timer);
    // Without a DPC the expiry just signals the timer, which is what the waiter is blocked on; its
    // own wait has no time-out.
    KeSetTimer(&timer, Relative(50 * kMs), nullptr);
    Waiter waiter([&] { return KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, nullptr); });
    ASSERT_TRUE(waiter.Blocked());
    VirtualClock::Advance(50 * kMs);
    EXPECT_EQ(waiter.Join(), STATUS_SUCCESS);
}

TEST(Timer, RealTimeModeFiresOnTheClockThread)
{
    KTIMER timer;
    KeInitializeTimer(&timer);
    KeSetTimer(&timer, Relative(1 * kMs), nullptr);
    // The wait has no time-out and the test moves no clock, so it returns only when the timer
    // fires by itself.
    EXPECT_EQ(KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
}
