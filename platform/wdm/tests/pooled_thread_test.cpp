#include <gtest/gtest.h>

#include <thread>

#include "platform/wdm/dispatcher.h"
#include "platform/wdm/object_manager.h"
#include "platform/wdm/pooled_thread.h"

namespace {

struct Seen {
    PKTHREAD Thread = nullptr;
    std::thread::id OsThread;
};

// Runs one call that notes its thread object (kept readable) and OS thread, and waits for its end.
Seen RunNoting()
{
    Seen seen;
    kernel_host::WakeCount ended;
    kernel_host::RunOnPooledThread(
        [&] {
            seen.Thread = KeGetCurrentThread();
            ObReferenceObject(seen.Thread);
            seen.OsThread = std::this_thread::get_id();
        },
        ended);
    ended.Take();
    return seen;
}

bool Signalled(PKTHREAD thread)
{
    LARGE_INTEGER now{};
    return KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, &now) == STATUS_SUCCESS;
}

}  // namespace

// A pooled OS thread runs each call as a kernel thread of its own, ended when the call returns: the next
// call on it has another thread object, and between calls it counts as no live kernel thread.
TEST(PooledThread, EachCallIsAKernelThreadThatEndsWithIt)
{
    const bool othersWaited = kernel_host::AreOtherThreadsWaiting();
    const Seen first = RunNoting();
    EXPECT_NE(first.OsThread, std::this_thread::get_id());
    EXPECT_TRUE(first.Thread->Ended);
    EXPECT_TRUE(Signalled(first.Thread));
    EXPECT_EQ(kernel_host::AreOtherThreadsWaiting(), othersWaited);

    const Seen second = RunNoting();
    EXPECT_EQ(second.OsThread, first.OsThread) << "the idle thread is taken again";
    EXPECT_NE(second.Thread, first.Thread);
    EXPECT_TRUE(second.Thread->Ended);
    ObDereferenceObject(first.Thread);
    ObDereferenceObject(second.Thread);
}

// A call that waits in the kernel holds its thread: the next call runs on another and can end the wait.
TEST(PooledThread, ACallWaitingInTheKernelLeavesTheNextCallAThreadOfItsOwn)
{
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    kernel_host::WakeCount waiterEnded, setterEnded;
    NTSTATUS waited = STATUS_PENDING;
    kernel_host::RunOnPooledThread(
        [&] { waited = KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr); }, waiterEnded);
    kernel_host::RunOnPooledThread([&] { KeSetEvent(&event, 0, FALSE); }, setterEnded);
    setterEnded.Take();
    waiterEnded.Take();
    EXPECT_EQ(waited, STATUS_SUCCESS);
}
