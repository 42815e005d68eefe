#pragma once
// Dispatcher objects and waits: mutexes, events, semaphores, timers with DPCs and thread objects share one
// header {Type, SignalState, wait list} and one dispatcher lock. Time-outs and timers run on the virtual clock.
#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <string>
#include <thread>

#include "platform/wdm/kernel_types.h"
#include "platform/wdm/object_header.h"
#include "platform/wdm/spin_lock.h"
#include "platform/wdm/virtual_clock.h"

enum KOBJECTS : UCHAR {
    EventNotificationObject = 0,
    EventSynchronizationObject = 1,
    MutantObject = 2,
    SemaphoreObject = 5,
    ThreadObject = 6,
    TimerNotificationObject = 8,
    TimerSynchronizationObject = 9,
};

struct DISPATCHER_HEADER {
    UCHAR Type;
    UCHAR Inserted;
    USHORT Size;
    LONG SignalState;
    LIST_ENTRY WaitListHead;
};

struct KTHREAD;
using PKTHREAD = KTHREAD*;
using PRKTHREAD = KTHREAD*;

extern POBJECT_TYPE* PsThreadType;

struct KWAIT_BLOCK {
    LIST_ENTRY WaitListEntry;
    KTHREAD* Thread;
    PVOID Object;
    USHORT WaitKey;
    UCHAR WaitType;
};
using PKWAIT_BLOCK = KWAIT_BLOCK*;

constexpr ULONG THREAD_WAIT_OBJECTS = 3;
constexpr ULONG MAXIMUM_WAIT_OBJECTS = 64;

namespace kernel_host {

// Wake-ups posted to a blocked thread and not yet taken: a post before the sleep is not lost, and a post
// with nobody asleep costs no system call.
class WakeCount {
public:
    WakeCount();
    ~WakeCount();
    WakeCount(const WakeCount&) = delete;
    WakeCount& operator=(const WakeCount&) = delete;
    void Post();
    void Take();
    // False when the instant passed first.
    bool TakeUntil(std::chrono::steady_clock::time_point until);

private:
    sem_t count_;
};

} // namespace kernel_host

// A thread object. Kernel code holds it by pointer only; the fields after Header belong to the host.
struct KTHREAD {
    DISPATCHER_HEADER Header;
    KPRIORITY Priority;
    KWAIT_BLOCK WaitBlock[THREAD_WAIT_OBJECTS];
    // Wait in progress (guarded by the dispatcher lock).
    PKWAIT_BLOCK WaitBlockList;
    ULONG WaitCount;
    WAIT_TYPE WaitType;
    // Stored under the dispatcher lock, read without it: a caller polling for the wait does not contend
    // with the threads it watches, and the blocked thread sleeps on WakeUp, not on the lock.
    std::atomic<bool> Waiting;
    std::atomic<bool> Ended;
    std::atomic<bool> WaitSatisfied;
    bool HasDeadline;
    NTSTATUS WaitStatus;
    LONGLONG Deadline;
    LIST_ENTRY TimedWaitEntry;
    kernel_host::WakeCount WakeUp;
    std::thread::id Id;
};

struct KMUTEX {
    DISPATCHER_HEADER Header;
    LIST_ENTRY MutantListEntry;
    KTHREAD* OwnerThread;
    BOOLEAN Abandoned;
    UCHAR ApcDisable;
};
using PKMUTEX = KMUTEX*;
using PRKMUTEX = KMUTEX*;
using KMUTANT = KMUTEX;

struct KEVENT {
    DISPATCHER_HEADER Header;
};
using PKEVENT = KEVENT*;
using PRKEVENT = KEVENT*;

struct KSEMAPHORE {
    DISPATCHER_HEADER Header;
    LONG Limit;
};
using PKSEMAPHORE = KSEMAPHORE*;
using PRKSEMAPHORE = KSEMAPHORE*;

struct KDPC;
using PKDPC = KDPC*;
using PKDEFERRED_ROUTINE = void (*)(PKDPC dpc, PVOID deferredContext, PVOID systemArgument1, PVOID systemArgument2);

struct KDPC {
    UCHAR Type;
    UCHAR Importance;
    USHORT Number;
    LIST_ENTRY DpcListEntry;
    PKDEFERRED_ROUTINE DeferredRoutine;
    PVOID DeferredContext;
    PVOID SystemArgument1;
    PVOID SystemArgument2;
    PVOID DpcData; // non-null while queued
};
using PRKDPC = KDPC*;

struct KTIMER {
    DISPATCHER_HEADER Header;
    ULARGE_INTEGER DueTime;
    LIST_ENTRY TimerListEntry;
    PKDPC Dpc;
    LONG Period;
};
using PKTIMER = KTIMER*;

// Mutexes: owner re-entrant; releasing one not owned is a bug check, as in the kernel.
void KeInitializeMutex(PRKMUTEX mutex, ULONG level);
LONG KeReleaseMutex(PRKMUTEX mutex, BOOLEAN wait);
LONG KeReadStateMutex(PRKMUTEX mutex);

void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state);
LONG KeSetEvent(PRKEVENT event, KPRIORITY increment, BOOLEAN wait);
LONG KeResetEvent(PRKEVENT event);
void KeClearEvent(PRKEVENT event);
LONG KeReadStateEvent(PRKEVENT event);

void KeInitializeSemaphore(PRKSEMAPHORE semaphore, LONG count, LONG limit);
// Returns the previous count; going past the limit is a bug check (the kernel raises).
LONG KeReleaseSemaphore(PRKSEMAPHORE semaphore, KPRIORITY increment, LONG adjustment, BOOLEAN wait);
LONG KeReadStateSemaphore(PRKSEMAPHORE semaphore);

void KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE deferredRoutine, PVOID deferredContext);
// Takes a DPC out of the queue before it runs; TRUE when it was queued.
BOOLEAN KeRemoveQueueDpc(PRKDPC dpc);
// Returns once no DPC is running on another thread (a no-op inside a DPC, which cannot wait for itself).
void KeFlushQueuedDpcs();

void KeInitializeTimer(PKTIMER timer);
void KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE type);
// Due time: negative is relative (100 ns), positive is an absolute system time. Returns whether the
// timer was already set.
BOOLEAN KeSetTimer(PKTIMER timer, LARGE_INTEGER dueTime, PKDPC dpc);
BOOLEAN KeSetTimerEx(PKTIMER timer, LARGE_INTEGER dueTime, LONG period, PKDPC dpc);
// Returns whether the timer was still set.
BOOLEAN KeCancelTimer(PKTIMER timer);
BOOLEAN KeReadStateTimer(PKTIMER timer);

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON waitReason, KPROCESSOR_MODE waitMode, BOOLEAN alertable,
                               PLARGE_INTEGER timeout);
// More than THREAD_WAIT_OBJECTS objects need a caller's array of wait blocks, as in the kernel.
NTSTATUS KeWaitForMultipleObjects(ULONG count, PVOID object[], WAIT_TYPE waitType, KWAIT_REASON waitReason,
                                  KPROCESSOR_MODE waitMode, BOOLEAN alertable, PLARGE_INTEGER timeout,
                                  PKWAIT_BLOCK waitBlockArray);
inline NTSTATUS KeWaitForMutexObject(PRKMUTEX mutex, KWAIT_REASON waitReason, KPROCESSOR_MODE waitMode,
                                     BOOLEAN alertable, PLARGE_INTEGER timeout)
{
    return KeWaitForSingleObject(mutex, waitReason, waitMode, alertable, timeout);
}
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE waitMode, BOOLEAN alertable, PLARGE_INTEGER interval);

PKTHREAD KeGetCurrentThread();
KPRIORITY KeSetPriorityThread(PKTHREAD thread, KPRIORITY priority);
KPRIORITY KeQueryPriorityThread(PKTHREAD thread);

namespace kernel_host {

// Runs the DPCs queued so far on the calling thread (the clock thread runs them otherwise).
void RunPendingDpcs();
// True while the thread is blocked in a wait; lets tests advance the clock once a thread has reached it.
bool IsThreadWaiting(PKTHREAD thread);
// True while every one of the threads (null ones aside) waits, all read at one instant: a hand-over between
// them (one wakes the other, then waits) is never seen as both waiting, as two separate reads can see it.
bool AreThreadsWaiting(std::initializer_list<PKTHREAD> threads);
// True while every kernel thread but the caller waits or has ended, all read at one instant: nothing but
// the clock can move the kernel on. A kernel thread is any OS thread with a thread object (a system
// thread, or one that has waited or asked for its thread); a wait the dispatcher does not run counts only
// inside a PollingWaitScope.
bool AreOtherThreadsWaiting();
// Blocks the caller (in real time) until the thread waits or the real-time limit passes.
bool WaitUntilThreadWaits(PKTHREAD thread, std::chrono::milliseconds limit = std::chrono::seconds(10));
// As WaitUntilThreadWaits, but a thread that has ended also ends the wait.
bool WaitUntilThreadWaitsOrEnds(PKTHREAD thread, std::chrono::milliseconds limit = std::chrono::seconds(10));
// Marks the calling thread as waiting for a wait the dispatcher does not run itself (one that polls an
// object shared between processes), so IsThreadWaiting sees it as it sees a kernel wait.
class PollingWaitScope {
public:
    PollingWaitScope();
    ~PollingWaitScope();
    PollingWaitScope(const PollingWaitScope&) = delete;
    PollingWaitScope& operator=(const PollingWaitScope&) = delete;

private:
    PKTHREAD thread_;
};
// A fresh thread object with one reference (ObDereferenceObject frees it).
PKTHREAD CreateThreadObject();
// Makes the thread object the calling OS thread's own (takes a reference, dropped when the OS thread ends).
void BindCurrentThread(PKTHREAD thread);
// Signals a thread object: the thread has ended.
void SignalThreadTerminated(PKTHREAD thread);
// Ends the calling OS thread's thread object as the thread's end would; its next KeGetCurrentThread makes a
// new one. A real-time scheduling the object asked for is given back.
void EndCurrentThreadObject();

} // namespace kernel_host
