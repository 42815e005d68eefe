#include "platform/wdm/dispatcher.h"

#include "platform/wdm/real_time.h"
#include "platform/wdm/spin_lock.h"

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr ULONG kThreadNotMutexOwner = 0x11;
constexpr ULONG kMaximumWaitObjectsExceeded = 0xC;
constexpr ULONG kSemaphoreLimitExceeded = 0xC0000047;

OBJECT_TYPE g_threadType{"Thread", nullptr};
POBJECT_TYPE g_threadTypePointer = &g_threadType;

struct DispatcherState {
    std::mutex Lock;            // the dispatcher lock: every signal state, wait list, timer and DPC queue
    LIST_ENTRY TimedWaits;      // threads waiting with a deadline
    LIST_ENTRY Timers;          // set timers, earliest due first
    LIST_ENTRY DpcQueue;
    std::mutex DpcRunner;       // DPCs run one at a time, as on one processor
    std::condition_variable ClockThreadWake;
    // A thread has begun to wait or has ended (WaitUntilThreadWaits): its own lock, so a caller waiting for
    // that does not take the dispatcher lock from the thread that has just begun to wait.
    std::mutex WaitsLock;
    std::condition_variable ThreadWaits;
    bool ClockThreadStarted = false;
    std::vector<PKTHREAD> LiveThreads;  // thread objects bound to a running OS thread

    DispatcherState()
    {
        InitializeListHead(&TimedWaits);
        InitializeListHead(&Timers);
        InitializeListHead(&DpcQueue);
    }
};

void OnClockChanged();

DispatcherState& TheDispatcher()
{
    static DispatcherState* state = [] {
        auto* created = new DispatcherState; // lives to the end of the process, past static destructors
        kernel_host::VirtualClock::AddListener(OnClockChanged);
        return created;
    }();
    return *state;
}

thread_local bool t_inDpc = false;
// Set by a signal whose caller waits next (KeSetEvent's Wait): the dispatcher lock is held for that wait.
// Initial-exec, as the current thread below: every wait reads it.
thread_local bool t_waitHoldsLock __attribute__((tls_model("initial-exec"))) = false;

// Called after a thread's Waiting or Ended has been set. The lock is taken and let go so that a caller
// between its check and its sleep is not missed.
void TellThreadWaits()
{
    DispatcherState& state = TheDispatcher();
    { std::lock_guard lock(state.WaitsLock); }
    state.ThreadWaits.notify_all();
}

// Wakes a thread whose wait is over. Under the dispatcher lock: the thread object cannot go first, as its
// OS thread's end takes that lock. (Posted after the lock was let go, the hand-off cost more: the waker
// and the woken then ran apart on two processors.)
void WakeLocked(PKTHREAD thread) { thread->WakeUp.Post(); }

void AddLiveThread(PKTHREAD thread)
{
    std::lock_guard lock(TheDispatcher().Lock);
    TheDispatcher().LiveThreads.push_back(thread);
}

void RemoveLiveThread(PKTHREAD thread)
{
    std::lock_guard lock(TheDispatcher().Lock);
    std::erase(TheDispatcher().LiveThreads, thread);
}

// The calling thread's object. Initial-exec: every program that uses this library links it at start (none
// loads it later), and the general model's lookup call took most of each KeGetCurrentThread.
thread_local PKTHREAD t_current __attribute__((tls_model("initial-exec"))) = nullptr;

// Ends the thread's object with the thread. Named where the object is bound, which registers the
// destructor: a thread-local with one is reached through a guard in the general model, so the object
// pointer above has none.
struct CurrentThreadEnd {
    ~CurrentThreadEnd() { kernel_host::EndCurrentThreadObject(); }
};
thread_local CurrentThreadEnd t_currentEnd;

DISPATCHER_HEADER* HeaderOf(PVOID object) { return static_cast<DISPATCHER_HEADER*>(object); }

void InitializeHeader(DISPATCHER_HEADER* header, UCHAR type, USHORT size, LONG signalState)
{
    header->Type = type;
    header->Inserted = 0;
    header->Size = size;
    header->SignalState = signalState;
    InitializeListHead(&header->WaitListHead);
}

bool SignalledFor(DISPATCHER_HEADER* header, PKTHREAD thread)
{
    if (header->Type == MutantObject)
        return header->SignalState > 0 || reinterpret_cast<PKMUTEX>(header)->OwnerThread == thread;
    return header->SignalState > 0;
}

// What a satisfied wait takes from the object.
void Acquire(DISPATCHER_HEADER* header, PKTHREAD thread)
{
    switch (header->Type) {
    case EventSynchronizationObject:
    case TimerSynchronizationObject:
        header->SignalState = 0;
        break;
    case SemaphoreObject:
        --header->SignalState;
        break;
    case MutantObject:
        --header->SignalState;
        reinterpret_cast<PKMUTEX>(header)->OwnerThread = thread;
        break;
    default:
        break;
    }
}

bool AllSignalled(PKTHREAD thread)
{
    for (ULONG i = 0; i < thread->WaitCount; ++i)
        if (!SignalledFor(HeaderOf(thread->WaitBlockList[i].Object), thread)) return false;
    return true;
}

void CompleteWait(PKTHREAD thread, NTSTATUS status)
{
    for (ULONG i = 0; i < thread->WaitCount; ++i) RemoveEntryList(&thread->WaitBlockList[i].WaitListEntry);
    if (thread->HasDeadline) RemoveEntryList(&thread->TimedWaitEntry);
    thread->HasDeadline = false;
    thread->WaitStatus = status;
    thread->Waiting = false;
    thread->WaitSatisfied = true;
    WakeLocked(thread);
}

// Satisfies waiters of an object that may have become signalled, first come first served.
void WakeWaiters(DISPATCHER_HEADER* header)
{
    bool progress = true;
    while (progress && header->SignalState > 0) {
        progress = false;
        for (PLIST_ENTRY entry = header->WaitListHead.Flink; entry != &header->WaitListHead; entry = entry->Flink) {
            auto* block = CONTAINING_RECORD(entry, KWAIT_BLOCK, WaitListEntry);
            PKTHREAD thread = block->Thread;
            if (thread->WaitType == WaitAny) {
                if (!SignalledFor(header, thread)) continue;
                Acquire(header, thread);
                CompleteWait(thread, STATUS_WAIT_0 + block->WaitKey);
            } else {
                if (!AllSignalled(thread)) continue;
                for (ULONG i = 0; i < thread->WaitCount; ++i) Acquire(HeaderOf(thread->WaitBlockList[i].Object), thread);
                CompleteWait(thread, STATUS_WAIT_0);
            }
            progress = true;
            break;
        }
    }
}

LONGLONG AbsoluteTime(LONGLONG dueTime, LONGLONG now)
{
    if (dueTime >= 0) return dueTime;
    if (dueTime == LLONG_MIN || -dueTime > LLONG_MAX - now) return LLONG_MAX;
    return now - dueTime;
}

void QueueDpcLocked(PKDPC dpc, PVOID argument1, PVOID argument2)
{
    DispatcherState& state = TheDispatcher();
    if (dpc->DpcData) return; // already queued
    dpc->SystemArgument1 = argument1;
    dpc->SystemArgument2 = argument2;
    dpc->DpcData = &state;
    InsertTailList(&state.DpcQueue, &dpc->DpcListEntry);
}

void InsertTimerLocked(PKTIMER timer)
{
    DispatcherState& state = TheDispatcher();
    PLIST_ENTRY entry = state.Timers.Flink;
    while (entry != &state.Timers &&
           CONTAINING_RECORD(entry, KTIMER, TimerListEntry)->DueTime.QuadPart <= timer->DueTime.QuadPart)
        entry = entry->Flink;
    InsertTailList(entry, &timer->TimerListEntry); // before entry
    timer->Header.Inserted = 1;
}

void ExpireTimersLocked(LONGLONG now)
{
    DispatcherState& state = TheDispatcher();
    while (!IsListEmpty(&state.Timers)) {
        PKTIMER timer = CONTAINING_RECORD(state.Timers.Flink, KTIMER, TimerListEntry);
        if (static_cast<LONGLONG>(timer->DueTime.QuadPart) > now) break;
        RemoveEntryList(&timer->TimerListEntry);
        timer->Header.Inserted = 0;
        ULARGE_INTEGER due = timer->DueTime;
        timer->Header.SignalState = 1;
        WakeWaiters(&timer->Header);
        if (timer->Period > 0) {
            timer->DueTime.QuadPart += static_cast<ULONGLONG>(timer->Period) * 10000;
            // A periodic timer that fell far behind skips the periods it missed.
            if (static_cast<LONGLONG>(timer->DueTime.QuadPart) <= now)
                timer->DueTime.QuadPart = static_cast<ULONGLONG>(now) + static_cast<ULONGLONG>(timer->Period) * 10000;
            InsertTimerLocked(timer);
        }
        if (timer->Dpc)
            QueueDpcLocked(timer->Dpc, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(due.u.LowPart)),
                           reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(due.u.HighPart)));
    }
}

void ExpireWaitsLocked(LONGLONG now)
{
    DispatcherState& state = TheDispatcher();
    PLIST_ENTRY entry = state.TimedWaits.Flink;
    while (entry != &state.TimedWaits) {
        PKTHREAD thread = CONTAINING_RECORD(entry, KTHREAD, TimedWaitEntry);
        entry = entry->Flink;
        if (thread->Deadline <= now)
            CompleteWait(thread, STATUS_TIMEOUT);
        else
            WakeLocked(thread); // a change of clock mode changes its real deadline
    }
}

void ClockThreadMain()
{
    DispatcherState& state = TheDispatcher();
    std::unique_lock lock(state.Lock);
    for (;;) {
        ExpireTimersLocked(kernel_host::VirtualClock::Now());
        if (!IsListEmpty(&state.DpcQueue)) {
            lock.unlock();
            kernel_host::RunPendingDpcs();
            lock.lock();
            continue;
        }
        if (IsListEmpty(&state.Timers) || kernel_host::VirtualClock::IsManual()) {
            state.ClockThreadWake.wait(lock);
        } else {
            LONGLONG due = CONTAINING_RECORD(state.Timers.Flink, KTIMER, TimerListEntry)->DueTime.QuadPart;
            state.ClockThreadWake.wait_until(lock, kernel_host::VirtualClock::RealInstant(due));
        }
    }
}

void StartClockThreadLocked()
{
    DispatcherState& state = TheDispatcher();
    if (state.ClockThreadStarted) return;
    state.ClockThreadStarted = true;
    std::thread(ClockThreadMain).detach();
}

void OnClockChanged()
{
    DispatcherState& state = TheDispatcher();
    {
        std::lock_guard lock(state.Lock);
        LONGLONG now = kernel_host::VirtualClock::Now();
        ExpireTimersLocked(now);
        ExpireWaitsLocked(now);
        // Manual time: the DPCs that became due run just below, on the thread that moved the clock, and the
        // clock thread has nothing to wait for; woken, it would only be one more hand-off per advance.
        if (!kernel_host::VirtualClock::IsManual()) state.ClockThreadWake.notify_all();
    }
    kernel_host::RunPendingDpcs();
}

// The real-time priority the calling thread last asked the system for (0: none).
thread_local KPRIORITY t_realTimeAsked = 0;

NTSTATUS Wait(ULONG count, PVOID objects[], WAIT_TYPE waitType, PLARGE_INTEGER timeout, PKWAIT_BLOCK blocks)
{
    PKTHREAD thread = KeGetCurrentThread();
    DispatcherState& state = TheDispatcher();
    const bool held = std::exchange(t_waitHoldsLock, false);
    // A thread given a real-time priority asks for its scheduling itself, at its next wait, once a priority
    // (not while it holds the lock from its signal: at a later wait).
    if (!held && kernel_host::AsksRealTimeScheduling()) {
        KPRIORITY priority;
        {
            std::lock_guard lock(state.Lock);
            priority = thread->Priority;
        }
        if (priority >= LOW_REALTIME_PRIORITY && priority != t_realTimeAsked) {
            t_realTimeAsked = priority;
            kernel_host::TakeRealTimeScheduling(priority);
        }
    }
    std::unique_lock lock(state.Lock, std::defer_lock);
    if (held)
        lock = std::unique_lock(state.Lock, std::adopt_lock);
    else
        lock.lock();
    if (waitType == WaitAny) {
        for (ULONG i = 0; i < count; ++i) {
            DISPATCHER_HEADER* header = HeaderOf(objects[i]);
            if (SignalledFor(header, thread)) {
                Acquire(header, thread);
                return STATUS_WAIT_0 + static_cast<NTSTATUS>(i);
            }
        }
    } else if (count > 0) {
        bool all = true;
        for (ULONG i = 0; i < count && all; ++i) all = SignalledFor(HeaderOf(objects[i]), thread);
        if (all) {
            for (ULONG i = 0; i < count; ++i) Acquire(HeaderOf(objects[i]), thread);
            return STATUS_WAIT_0;
        }
    }
    LONGLONG deadline = LLONG_MAX;
    if (timeout) {
        LONGLONG now = kernel_host::VirtualClock::Now();
        if (timeout->QuadPart == 0) return STATUS_TIMEOUT;
        deadline = AbsoluteTime(timeout->QuadPart, now);
        if (deadline <= now) return STATUS_TIMEOUT;
    }
    thread->WaitBlockList = blocks;
    thread->WaitCount = count;
    thread->WaitType = waitType;
    thread->WaitSatisfied = false;
    thread->HasDeadline = timeout != nullptr;
    thread->Deadline = deadline;
    thread->WaitStatus = STATUS_PENDING;
    for (ULONG i = 0; i < count; ++i) {
        blocks[i].Thread = thread;
        blocks[i].Object = objects[i];
        blocks[i].WaitKey = static_cast<USHORT>(i);
        blocks[i].WaitType = static_cast<UCHAR>(waitType);
        InsertTailList(&HeaderOf(objects[i])->WaitListHead, &blocks[i].WaitListEntry);
    }
    const bool hasDeadline = thread->HasDeadline;
    if (hasDeadline) InsertTailList(&state.TimedWaits, &thread->TimedWaitEntry);
    thread->Waiting = true;
    lock.unlock();
    TellThreadWaits();
    // A post left from an earlier wait only sends the loop round once more.
    while (!thread->WaitSatisfied) {
        if (!hasDeadline || kernel_host::VirtualClock::IsManual()) {
            thread->WakeUp.Take();
        } else if (!thread->WakeUp.TakeUntil(kernel_host::VirtualClock::RealInstant(deadline)) &&
                   kernel_host::VirtualClock::Now() >= deadline) {
            std::lock_guard relock(state.Lock);
            if (!thread->WaitSatisfied) CompleteWait(thread, STATUS_TIMEOUT);
        }
    }
    // What was waited on may live on this thread's stack (a request's event), and its waker still reads it
    // under the lock: the wait ends once the lock is free.
    { std::lock_guard settled(state.Lock); }
    return thread->WaitStatus;
}

} // namespace

POBJECT_TYPE* PsThreadType = &g_threadTypePointer;

void KeBugCheckEx(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3, ULONG_PTR p4)
{
    std::fprintf(stderr, "*** STOP: 0x%08X (0x%zX, 0x%zX, 0x%zX, 0x%zX)\n", code, static_cast<size_t>(p1),
                 static_cast<size_t>(p2), static_cast<size_t>(p3), static_cast<size_t>(p4));
    std::fflush(stderr);
    std::abort();
}

void KeInitializeMutex(PRKMUTEX mutex, ULONG)
{
    InitializeHeader(&mutex->Header, MutantObject, sizeof(KMUTEX) / sizeof(LONG), 1);
    mutex->OwnerThread = nullptr;
    mutex->Abandoned = FALSE;
    mutex->ApcDisable = 1;
    InitializeListHead(&mutex->MutantListEntry);
}

LONG KeReleaseMutex(PRKMUTEX mutex, BOOLEAN)
{
    PKTHREAD thread = KeGetCurrentThread();
    std::lock_guard lock(TheDispatcher().Lock);
    if (mutex->OwnerThread != thread)
        KeBugCheckEx(kThreadNotMutexOwner, reinterpret_cast<ULONG_PTR>(thread), reinterpret_cast<ULONG_PTR>(mutex),
                     reinterpret_cast<ULONG_PTR>(mutex->OwnerThread), 0);
    LONG previous = mutex->Header.SignalState;
    if (++mutex->Header.SignalState == 1) {
        mutex->OwnerThread = nullptr;
        WakeWaiters(&mutex->Header);
    }
    return previous;
}

LONG KeReadStateMutex(PRKMUTEX mutex)
{
    std::lock_guard lock(TheDispatcher().Lock);
    return mutex->Header.SignalState;
}

void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state)
{
    InitializeHeader(&event->Header,
                     type == SynchronizationEvent ? EventSynchronizationObject : EventNotificationObject,
                     sizeof(KEVENT) / sizeof(LONG), state ? 1 : 0);
}

LONG KeSetEvent(PRKEVENT event, KPRIORITY, BOOLEAN wait)
{
    if (wait) KeGetCurrentThread();  // bound now: the wait that follows takes no lock before its own
    std::unique_lock lock(TheDispatcher().Lock);
    LONG previous = event->Header.SignalState;
    event->Header.SignalState = 1;
    WakeWaiters(&event->Header);
    // A caller that waits next keeps the lock for its wait, as the kernel keeps the dispatcher: a thread the
    // signal woke cannot signal back before the wait has begun, nor clear that signal again unseen.
    if (wait) {
        lock.release();
        t_waitHoldsLock = true;
    }
    return previous;
}

LONG KeResetEvent(PRKEVENT event)
{
    std::lock_guard lock(TheDispatcher().Lock);
    LONG previous = event->Header.SignalState;
    event->Header.SignalState = 0;
    return previous;
}

void KeClearEvent(PRKEVENT event) { KeResetEvent(event); }

LONG KeReadStateEvent(PRKEVENT event)
{
    std::lock_guard lock(TheDispatcher().Lock);
    return event->Header.SignalState;
}

void KeInitializeSemaphore(PRKSEMAPHORE semaphore, LONG count, LONG limit)
{
    InitializeHeader(&semaphore->Header, SemaphoreObject, sizeof(KSEMAPHORE) / sizeof(LONG), count);
    semaphore->Limit = limit;
}

LONG KeReleaseSemaphore(PRKSEMAPHORE semaphore, KPRIORITY, LONG adjustment, BOOLEAN)
{
    std::lock_guard lock(TheDispatcher().Lock);
    LONG previous = semaphore->Header.SignalState;
    if (adjustment <= 0 || previous > semaphore->Limit - adjustment)
        KeBugCheckEx(kSemaphoreLimitExceeded, reinterpret_cast<ULONG_PTR>(semaphore), static_cast<ULONG_PTR>(previous),
                     static_cast<ULONG_PTR>(adjustment), static_cast<ULONG_PTR>(semaphore->Limit));
    semaphore->Header.SignalState = previous + adjustment;
    WakeWaiters(&semaphore->Header);
    return previous;
}

LONG KeReadStateSemaphore(PRKSEMAPHORE semaphore)
{
    std::lock_guard lock(TheDispatcher().Lock);
    return semaphore->Header.SignalState;
}

void KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE deferredRoutine, PVOID deferredContext)
{
    dpc->Type = 0x13;
    dpc->Importance = 1;
    dpc->Number = 0;
    dpc->DpcListEntry = {nullptr, nullptr};
    dpc->DeferredRoutine = deferredRoutine;
    dpc->DeferredContext = deferredContext;
    dpc->SystemArgument1 = nullptr;
    dpc->SystemArgument2 = nullptr;
    dpc->DpcData = nullptr;
}

BOOLEAN KeRemoveQueueDpc(PRKDPC dpc)
{
    std::lock_guard lock(TheDispatcher().Lock);
    if (!dpc->DpcData) return FALSE;
    RemoveEntryList(&dpc->DpcListEntry);
    dpc->DpcData = nullptr;
    return TRUE;
}

void KeFlushQueuedDpcs()
{
    if (t_inDpc) return;
    // A DPC another thread took from the queue may still be running: its runner holds DpcRunner.
    std::lock_guard runner(TheDispatcher().DpcRunner);
}

void KeInitializeTimer(PKTIMER timer) { KeInitializeTimerEx(timer, NotificationTimer); }

void KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE type)
{
    InitializeHeader(&timer->Header, type == SynchronizationTimer ? TimerSynchronizationObject : TimerNotificationObject,
                     sizeof(KTIMER) / sizeof(LONG), 0);
    timer->DueTime.QuadPart = 0;
    timer->TimerListEntry = {nullptr, nullptr};
    timer->Dpc = nullptr;
    timer->Period = 0;
}

BOOLEAN KeSetTimer(PKTIMER timer, LARGE_INTEGER dueTime, PKDPC dpc) { return KeSetTimerEx(timer, dueTime, 0, dpc); }

BOOLEAN KeSetTimerEx(PKTIMER timer, LARGE_INTEGER dueTime, LONG period, PKDPC dpc)
{
    DispatcherState& state = TheDispatcher();
    std::lock_guard lock(state.Lock);
    BOOLEAN wasSet = timer->Header.Inserted;
    if (wasSet) RemoveEntryList(&timer->TimerListEntry);
    timer->Header.Inserted = 0;
    timer->Header.SignalState = 0;
    timer->Dpc = dpc;
    timer->Period = period > 0 ? period : 0;
    LONGLONG now = kernel_host::VirtualClock::Now();
    timer->DueTime.QuadPart = static_cast<ULONGLONG>(AbsoluteTime(dueTime.QuadPart, now));
    InsertTimerLocked(timer);
    StartClockThreadLocked();
    // Manual time moves only by Advance, which expires timers on its own thread. A timer set already due (a
    // card's period timer catching up after a step of several periods) expires at once; set from a DPC, the
    // runner of that DPC runs its own next, so an advance returns with all it made due done. Left to the
    // clock thread, which no caller waits for, those periods came a step late, or after a picture was taken.
    const bool manual = kernel_host::VirtualClock::IsManual();
    const bool due = static_cast<LONGLONG>(timer->DueTime.QuadPart) <= now;
    if (manual && due) ExpireTimersLocked(now);
    if (!manual || (due && !t_inDpc)) state.ClockThreadWake.notify_all();
    return wasSet;
}

BOOLEAN KeCancelTimer(PKTIMER timer)
{
    std::lock_guard lock(TheDispatcher().Lock);
    BOOLEAN wasSet = timer->Header.Inserted;
    if (wasSet) RemoveEntryList(&timer->TimerListEntry);
    timer->Header.Inserted = 0;
    return wasSet;
}

BOOLEAN KeReadStateTimer(PKTIMER timer)
{
    std::lock_guard lock(TheDispatcher().Lock);
    return timer->Header.SignalState > 0;
}

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER timeout)
{
    PVOID objects[1] = {object};
    return Wait(1, objects, WaitAny, timeout, KeGetCurrentThread()->WaitBlock);
}

NTSTATUS KeWaitForMultipleObjects(ULONG count, PVOID object[], WAIT_TYPE waitType, KWAIT_REASON, KPROCESSOR_MODE,
                                  BOOLEAN, PLARGE_INTEGER timeout, PKWAIT_BLOCK waitBlockArray)
{
    if (count > MAXIMUM_WAIT_OBJECTS || (count > THREAD_WAIT_OBJECTS && !waitBlockArray))
        KeBugCheckEx(kMaximumWaitObjectsExceeded, count, reinterpret_cast<ULONG_PTR>(waitBlockArray), 0, 0);
    return Wait(count, object, waitType, timeout, waitBlockArray ? waitBlockArray : KeGetCurrentThread()->WaitBlock);
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER interval)
{
    Wait(0, nullptr, WaitAny, interval, KeGetCurrentThread()->WaitBlock);
    return STATUS_SUCCESS;
}

PKTHREAD KeGetCurrentThread()
{
    if (!t_current) {
        static_cast<void>(&t_currentEnd);
        t_current = kernel_host::CreateThreadObject();
        t_current->Id = std::this_thread::get_id();
        AddLiveThread(t_current);
    }
    return t_current;
}

KPRIORITY KeSetPriorityThread(PKTHREAD thread, KPRIORITY priority)
{
    std::lock_guard lock(TheDispatcher().Lock);
    KPRIORITY previous = thread->Priority;
    thread->Priority = priority;
    return previous;
}

KPRIORITY KeQueryPriorityThread(PKTHREAD thread)
{
    std::lock_guard lock(TheDispatcher().Lock);
    return thread->Priority;
}

namespace kernel_host {

void RunPendingDpcs()
{
    if (t_inDpc) return; // a DPC that advances the clock leaves the queue to its caller
    DispatcherState& state = TheDispatcher();
    std::lock_guard runner(state.DpcRunner);
    for (;;) {
        PKDPC dpc;
        PVOID context, argument1, argument2;
        PKDEFERRED_ROUTINE routine;
        {
            std::lock_guard lock(state.Lock);
            if (IsListEmpty(&state.DpcQueue)) return;
            dpc = CONTAINING_RECORD(RemoveHeadList(&state.DpcQueue), KDPC, DpcListEntry);
            dpc->DpcData = nullptr;
            routine = dpc->DeferredRoutine;
            context = dpc->DeferredContext;
            argument1 = dpc->SystemArgument1;
            argument2 = dpc->SystemArgument2;
        }
        t_inDpc = true;
        KIRQL oldIrql;
        KeRaiseIrql(DISPATCH_LEVEL, &oldIrql);
        routine(dpc, context, argument1, argument2);
        KeLowerIrql(oldIrql);
        t_inDpc = false;
    }
}

bool IsThreadWaiting(PKTHREAD thread) { return thread->Waiting; }

bool AreThreadsWaiting(std::initializer_list<PKTHREAD> threads)
{
    std::lock_guard lock(TheDispatcher().Lock);
    for (PKTHREAD thread : threads)
        if (thread && !thread->Waiting) return false;
    return true;
}

bool AreOtherThreadsWaiting()
{
    const PKTHREAD self = t_current;
    std::lock_guard lock(TheDispatcher().Lock);
    for (PKTHREAD thread : TheDispatcher().LiveThreads)
        if (thread != self && !thread->Waiting && thread->Header.SignalState == 0) return false;
    return true;
}

bool WaitUntilThreadWaits(PKTHREAD thread, std::chrono::milliseconds limit)
{
    std::unique_lock lock(TheDispatcher().WaitsLock);
    return TheDispatcher().ThreadWaits.wait_for(lock, limit, [thread] { return thread->Waiting.load(); });
}

bool WaitUntilThreadWaitsOrEnds(PKTHREAD thread, std::chrono::milliseconds limit)
{
    std::unique_lock lock(TheDispatcher().WaitsLock);
    return TheDispatcher().ThreadWaits.wait_for(lock, limit,
                                                [thread] { return thread->Waiting.load() || thread->Ended.load(); });
}

PollingWaitScope::PollingWaitScope() : thread_(KeGetCurrentThread())
{
    {
        std::lock_guard lock(TheDispatcher().Lock);
        thread_->Waiting = true;
    }
    TellThreadWaits();
}

PollingWaitScope::~PollingWaitScope()
{
    std::lock_guard lock(TheDispatcher().Lock);
    thread_->Waiting = false;
}

WakeCount::WakeCount() { sem_init(&count_, 0, 0); }

WakeCount::~WakeCount() { sem_destroy(&count_); }

void WakeCount::Post() { sem_post(&count_); }

void WakeCount::Take()
{
    while (sem_wait(&count_) != 0) {
    }
}

bool WakeCount::TakeUntil(std::chrono::steady_clock::time_point until)
{
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count();
    const timespec at{static_cast<time_t>(since / 1000000000), static_cast<long>(since % 1000000000)};
    for (;;) {
        if (sem_clockwait(&count_, CLOCK_MONOTONIC, &at) == 0) return true;
        if (errno == ETIMEDOUT) return false;
    }
}

PKTHREAD CreateThreadObject()
{
    PKTHREAD thread = NewObject<KTHREAD>(*PsThreadType);
    InitializeHeader(&thread->Header, ThreadObject, sizeof(DISPATCHER_HEADER) / sizeof(LONG), 0);
    thread->Priority = 8;
    thread->WaitBlockList = nullptr;
    thread->WaitCount = 0;
    thread->WaitType = WaitAny;
    thread->Waiting = false;
    thread->Ended = false;
    thread->WaitSatisfied = false;
    thread->HasDeadline = false;
    thread->WaitStatus = STATUS_SUCCESS;
    thread->Deadline = 0;
    thread->TimedWaitEntry = {nullptr, nullptr};
    return thread;
}

void BindCurrentThread(PKTHREAD thread)
{
    ReferenceObject(thread);
    thread->Id = std::this_thread::get_id();
    static_cast<void>(&t_currentEnd);
    if (t_current) {
        RemoveLiveThread(t_current);
        DereferenceObject(t_current);
    }
    t_current = thread;
    AddLiveThread(thread);
}

void EndCurrentThreadObject()
{
    if (!t_current) return;
    RemoveLiveThread(t_current);
    SignalThreadTerminated(t_current);
    DereferenceObject(t_current);
    t_current = nullptr;
    if (std::exchange(t_realTimeAsked, 0) != 0) {
        const sched_param normal{};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
    }
}

void SignalThreadTerminated(PKTHREAD thread)
{
    {
        std::lock_guard lock(TheDispatcher().Lock);
        thread->Header.SignalState = 1;
        thread->Ended = true;
        WakeWaiters(&thread->Header);
    }
    TellThreadWaits();
}

} // namespace kernel_host
