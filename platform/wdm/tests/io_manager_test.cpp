/*
 * Checks the I/O manager's contract with drivers: IRPs going down a hand-built device stack and
 * back up through completion routines, cancellation, device attachment, version queries, remove
 * locks and buffered device control. An IRP test typically installs small dispatch routines in the
 * driver objects, sends the IRP with IoCallDriver, then examines the IRP, an event or a log.
 * Dispatch routines get no context argument, so they report through the globals g_log and g_held.
 * A test that compares g_log clears it first, and g_held passes a pended IRP to whoever completes
 * it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/wdm/testing/thread_waits.h"
#include "platform/wdm/wdm.h"

namespace {

// Two drivers stacked by hand: "upper" over "lower". Each test installs its own dispatch routines.
struct Stack {
    PDRIVER_OBJECT LowerDriver = kernel_host::CreateDriverObject(u"\\Driver\\Lower");
    PDRIVER_OBJECT UpperDriver = kernel_host::CreateDriverObject(u"\\Driver\\Upper");
    PDEVICE_OBJECT Lower = nullptr;
    PDEVICE_OBJECT Upper = nullptr;

    // EXPECT is used because a gtest ASSERT returns from the function and cannot stand in a
    // constructor. Lower starts with a StackSize of 1, and attaching Upper above it gives Upper 2,
    // one stack location per device on the way down.
    Stack()
    {
        EXPECT_EQ(IoCreateDevice(LowerDriver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &Lower), STATUS_SUCCESS);
        EXPECT_EQ(IoCreateDevice(UpperDriver, 16, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &Upper), STATUS_SUCCESS);
        EXPECT_EQ(IoAttachDeviceToDeviceStack(Upper, Lower), Lower);
    }
    ~Stack()
    {
        // IoDetachDevice takes the device that was attached to, so passing Lower unhooks Upper.
        // That comes before either device is deleted, and the driver objects go last because the
        // devices belong to them.
        IoDetachDevice(Lower);
        IoDeleteDevice(Upper);
        IoDeleteDevice(Lower);
        kernel_host::DeleteDriverObject(LowerDriver);
        kernel_host::DeleteDriverObject(UpperDriver);
    }
    // The caller owns the returned IRP. The major function goes into the next location because no
    // driver has been called yet; the first IoCallDriver makes that location current.
    PIRP NewIrp(UCHAR major)
    {
        PIRP irp = IoAllocateIrp(Upper->StackSize, FALSE);
        IoGetNextIrpStackLocation(irp)->MajorFunction = major;
        return irp;
    }
};

std::vector<std::string> g_log;
std::atomic<PIRP> g_held{nullptr}; // handed from the dispatch routine to the completing thread

NTSTATUS PassDownSkipping(PDEVICE_OBJECT device, PIRP irp)
{
    g_log.push_back("upper");
    // Skipping moves the current location up by one and IoCallDriver moves it down again (2, 3,
    // 2), so the lower driver runs in this driver's own location. A pending mark made there counts
    // for both, which is why the lower driver's status is returned unchanged.
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(device->DeviceObjectExtension->AttachedTo, irp);
}

NTSTATUS CompleteAtOnce(PDEVICE_OBJECT, PIRP irp)
{
    g_log.push_back("lower");
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 7;
    // Once completed, the IRP may belong to someone else or be freed, so the status returned below
    // is a constant and not read back from the IRP.
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

NTSTATUS HoldPending(PDEVICE_OBJECT, PIRP irp)
{
    // The mark comes before publishing: as soon as g_held is set another thread may complete the
    // IRP, so it is not touched after that.
    IoMarkIrpPending(irp);
    g_held = irp;
    return STATUS_PENDING;
}

// The context is a plain number used as a label, so 1 logs "completion 1". A result other than
// STATUS_MORE_PROCESSING_REQUIRED lets the walk go on to the location above.
NTSTATUS RecordCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID context)
{
    g_log.push_back("completion " + std::to_string(reinterpret_cast<ULONG_PTR>(context)));
    EXPECT_NE(device, nullptr);
    return irp->PendingReturned ? STATUS_SUCCESS : STATUS_SUCCESS;
}

// Halts the completion walk and signals the event in the context. The IRP then belongs to the code
// that set this routine, which must either free it or complete it again.
NTSTATUS KeepIrp(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS WithCompletionRoutine(PDEVICE_OBJECT device, PIRP irp)
{
    g_log.push_back("upper");
    // The copy comes first because it clears the next location's control flags, which would wipe
    // out a completion routine set earlier.
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, RecordCompletion, reinterpret_cast<PVOID>(1), TRUE, TRUE, TRUE);
    return IoCallDriver(device->DeviceObjectExtension->AttachedTo, irp);
}

} // namespace

TEST(Irp, StackLocationsWalkDownAndCompletionRoutinesRunUp)
{
    Stack stack;
    g_log.clear();
    stack.UpperDriver->MajorFunction[IRP_MJ_READ] = WithCompletionRoutine;
    stack.LowerDriver->MajorFunction[IRP_MJ_READ] = CompleteAtOnce;
    EXPECT_EQ(stack.Upper->StackSize, 2);

    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    PIRP irp = stack.NewIrp(IRP_MJ_READ);
    // With 2 locations a fresh IRP starts at 3, one past the last, because IoCallDriver decrements
    // before it calls: 2 for Upper, 1 for Lower.
    EXPECT_EQ(irp->CurrentLocation, 3);
    // The originator's own routine sits in the location of the first driver.
    IoSetCompletionRoutine(irp, KeepIrp, &done, TRUE, TRUE, TRUE);
    EXPECT_EQ(IoCallDriver(stack.Upper, irp), STATUS_SUCCESS);
    // The whole trip runs on this thread. Going up, RecordCompletion runs first, then KeepIrp,
    // which sets the event but logs nothing.
    EXPECT_EQ(g_log, (std::vector<std::string>{"upper", "lower", "completion 1"}));
    EXPECT_EQ(KeReadStateEvent(&done), 1);
    EXPECT_EQ(irp->IoStatus.Information, 7u);
    EXPECT_EQ(irp->CurrentLocation, 3); // back at the originator
    IoFreeIrp(irp);
}

TEST(Irp, MoreProcessingRequiredStopsTheWalkAndCompletionResumesIt)
{
    Stack stack;
    g_log.clear();
    stack.UpperDriver->MajorFunction[IRP_MJ_READ] = [](PDEVICE_OBJECT device, PIRP irp) {
        IoCopyCurrentIrpStackLocationToNext(irp);
        // Synchronous forward: the upper driver gets the IRP back and completes it again itself.
        KEVENT event;
        KeInitializeEvent(&event, NotificationEvent, FALSE);
        IoSetCompletionRoutine(irp, KeepIrp, &event, TRUE, TRUE, TRUE);
        NTSTATUS status = IoCallDriver(device->DeviceObjectExtension->AttachedTo, irp);
        // After STATUS_PENDING the wait also protects the local event, which KeepIrp sets from the
        // completing thread; returning earlier would leave it a dead stack frame. If the lower
        // driver completed at once, KeepIrp has already run and no wait is needed.
        if (status == STATUS_PENDING) KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        g_log.push_back("upper again");
        irp->IoStatus.Information += 1;
        // The walk stopped at this driver's location, so completing again resumes from there and
        // reaches the originator's KeepIrp. The request is finished before this routine returns,
        // so no pending mark is needed.
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    };
    stack.LowerDriver->MajorFunction[IRP_MJ_READ] = HoldPending;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    PIRP irp = stack.NewIrp(IRP_MJ_READ);
    IoSetCompletionRoutine(irp, KeepIrp, &done, TRUE, TRUE, TRUE);
    static std::atomic<int> soundBoosts{0};
    soundBoosts = 0;
    // The upper driver's second completion uses IO_NO_INCREMENT and is not counted, which leaves
    // the total at 1.
    kernel_host::SetCompletionObserver([](PIRP, CCHAR boost) {
        if (boost == IO_SOUND_INCREMENT) ++soundBoosts;
    });
    // This thread has to exist before IoCallDriver, since the upper driver blocks inside that call
    // until the IRP is completed. It spins until HoldPending publishes the IRP, and the exchange
    // empties g_held as it takes it.
    std::thread completer([&] {
        PIRP held;
        while (!(held = g_held.exchange(nullptr))) std::this_thread::yield();
        held->IoStatus.Status = STATUS_SUCCESS;
        held->IoStatus.Information = 40;
        IoCompleteRequest(held, IO_SOUND_INCREMENT); // on another thread, as a card does
    });
    EXPECT_EQ(IoCallDriver(stack.Upper, irp), STATUS_SUCCESS);
    completer.join();
    EXPECT_EQ(g_log, (std::vector<std::string>{"upper again"}));
    kernel_host::SetCompletionObserver(nullptr);
    // 40 from the completing thread, plus the 1 added by the upper driver.
    EXPECT_EQ(irp->IoStatus.Information, 41u);
    EXPECT_EQ(KeReadStateEvent(&done), 1);
    EXPECT_EQ(soundBoosts, 1); // the card's completion carried its boost
    IoFreeIrp(irp);
}

TEST(Irp, PendingReturnedReachesTheOriginator)
{
    Stack stack;
    stack.UpperDriver->MajorFunction[IRP_MJ_READ] = PassDownSkipping;
    stack.LowerDriver->MajorFunction[IRP_MJ_READ] = HoldPending;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    PIRP irp = stack.NewIrp(IRP_MJ_READ);
    struct Seen {
        PKEVENT Event;
        bool Pending;
    } seen{&done, false};
    // PassDownSkipping makes HoldPending mark the same location that holds this routine, and
    // completion turns that mark into PendingReturned before the call. STATUS_CANCELLED is an
    // error status, so a routine registered for success alone would be passed over.
    IoSetCompletionRoutine(
        irp,
        [](PDEVICE_OBJECT, PIRP irp, PVOID context) {
            auto* seen = static_cast<Seen*>(context);
            seen->Pending = irp->PendingReturned;
            KeSetEvent(seen->Event, IO_NO_INCREMENT, FALSE);
            return STATUS_MORE_PROCESSING_REQUIRED;
        },
        &seen, TRUE, TRUE, TRUE);
    EXPECT_EQ(IoCallDriver(stack.Upper, irp), STATUS_PENDING);
    // HoldPending ran on this thread, so g_held is already set when IoCallDriver returns and no
    // spinning is needed.
    PIRP held = g_held.exchange(nullptr);
    held->IoStatus.Status = STATUS_CANCELLED;
    IoCompleteRequest(held, IO_NO_INCREMENT);
    EXPECT_TRUE(seen.Pending);
    EXPECT_EQ(irp->IoStatus.Status, STATUS_CANCELLED);
    IoFreeIrp(irp);
}

TEST(IrpDeathTest, CompletingTwiceOrRunningOutOfLocationsStops)
{
    Stack stack;
    // A driver fault: calling the next driver without a location left for it.
    stack.LowerDriver->MajorFunction[IRP_MJ_READ] = [](PDEVICE_OBJECT device, PIRP irp) {
        return IoCallDriver(device, irp);
    };
    // The statement runs in a child process, so the stop does not end the test run. With one
    // location the IRP starts at 2, the first call takes it to 1, and the nested call finds none
    // left.
    EXPECT_DEATH(
        {
            PIRP irp = IoAllocateIrp(1, FALSE);
            IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
            IoCallDriver(stack.Lower, irp);
        },
        "STOP: 0x00000035");
    stack.LowerDriver->MajorFunction[IRP_MJ_READ] = CompleteAtOnce;
    // CompleteAtOnce makes the first completion inside IoCallDriver, so the explicit call after it
    // is the second for the same IRP.
    EXPECT_DEATH(
        {
            PIRP irp = IoAllocateIrp(1, FALSE);
            IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
            IoCallDriver(stack.Lower, irp);
            IoCompleteRequest(irp, IO_NO_INCREMENT);
        },
        "STOP: 0x00000044");
}

namespace {

std::atomic<int> g_cancelCalls{0};

// Entered with the cancel spin lock held. The routine must release it with the IRQL saved in the
// IRP, and does so before completing so that completion routines do not run under the lock.
void CancelHeld(PDEVICE_OBJECT, PIRP irp)
{
    ++g_cancelCalls;
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    IoReleaseCancelSpinLock(irp->CancelIrql);
    irp->IoStatus.Status = STATUS_CANCELLED;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

NTSTATUS HoldCancellable(PDEVICE_OBJECT, PIRP irp)
{
    IoMarkIrpPending(irp);
    IoSetCancelRoutine(irp, CancelHeld);
    g_held = irp;
    return STATUS_PENDING;
}

} // namespace

TEST(Cancel, RunsTheCancelRoutineExactlyOnce)
{
    Stack stack;
    stack.LowerDriver->MajorFunction[IRP_MJ_READ] = HoldCancellable;
    g_cancelCalls = 0;
    std::atomic<int> completions{0};
    PIRP irp = IoAllocateIrp(1, FALSE);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
    // Keeping the IRP after completion matters here: a slow canceller may still call IoCancelIrp
    // on it, so it is freed only after every thread has been joined.
    IoSetCompletionRoutine(
        irp,
        [](PDEVICE_OBJECT, PIRP, PVOID context) {
            ++*static_cast<std::atomic<int>*>(context);
            return STATUS_MORE_PROCESSING_REQUIRED;
        },
        &completions, TRUE, TRUE, TRUE);
    ASSERT_EQ(IoCallDriver(stack.Lower, irp), STATUS_PENDING);
    // Racing cancels and the driver's own attempt to complete: the exchange decides once.
    std::vector<std::thread> cancellers;
    std::atomic<int> cancelledTrue{0};
    for (int i = 0; i < 4; ++i)
        cancellers.emplace_back([&] {
            if (IoCancelIrp(irp)) ++cancelledTrue;
        });
    // A non-null result means this thread took CancelHeld out of the IRP and now owns the
    // completion. Null means a canceller took it first and CancelHeld completes the IRP.
    if (IoSetCancelRoutine(irp, nullptr)) {
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
    for (auto& t : cancellers) t.join();
    EXPECT_EQ(completions, 1);
    // Two outcomes are valid: the driver wins and both cancel counters are 0, or one canceller
    // wins and both are 1. There is one completion either way.
    EXPECT_LE(g_cancelCalls, 1);
    EXPECT_EQ(cancelledTrue, g_cancelCalls.load());
    EXPECT_TRUE(irp->Cancel);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    IoFreeIrp(irp);
}

TEST(Cancel, WithoutARoutineNothingRuns)
{
    PIRP irp = IoAllocateIrp(1, FALSE);
    // The result tells whether a cancel routine was called. The Cancel flag is set regardless, so
    // a driver can still notice the request later.
    EXPECT_FALSE(IoCancelIrp(irp));
    EXPECT_TRUE(irp->Cancel);
    IoFreeIrp(irp);
}

TEST(DeviceObjects, AttachFollowsTheTopAndRefusesADeviceBeingRemoved)
{
    Stack stack;
    PDEVICE_OBJECT third = nullptr;
    ASSERT_EQ(IoCreateDevice(stack.UpperDriver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &third), STATUS_SUCCESS);
    EXPECT_EQ(third->Flags & DO_DEVICE_INITIALIZING, DO_DEVICE_INITIALIZING);
    // The target is Lower, but the new device lands on the top of that stack, which is Upper, and
    // the device returned is the one directly beneath it. Its StackSize becomes 2 + 1 = 3.
    EXPECT_EQ(IoAttachDeviceToDeviceStack(third, stack.Lower), stack.Upper);
    EXPECT_EQ(third->StackSize, 3);
    IoDetachDevice(stack.Upper);
    EXPECT_EQ(stack.Upper->AttachedDevice, nullptr);
    kernel_host::MarkDeviceDeletePending(stack.Lower);
    EXPECT_EQ(IoAttachDeviceToDeviceStack(third, stack.Lower), nullptr);
    IoDeleteDevice(third);

    kernel_host::FailNextPoolAllocations(1);
    // Starts out non-null so that the last check proves IoCreateDevice itself cleared the pointer
    // on failure.
    PDEVICE_OBJECT none = reinterpret_cast<PDEVICE_OBJECT>(1);
    EXPECT_EQ(IoCreateDevice(stack.UpperDriver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &none),
              STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(none, nullptr);
}

TEST(DeviceObjects, WdmVersionTable)
{
    struct Case {
        UCHAR Major, Minor;
        UCHAR AskMajor, AskMinor;
        bool Available;
    } cases[] = {
        {1, 0x30, 1, 0x30, true}, {1, 0x30, 1, 0x31, false}, {1, 0x10, 1, 0x20, false},
        {1, 0x10, 1, 0x05, true}, {6, 0x00, 1, 0x30, true},  {1, 0x00, 2, 0x00, false},
    };
    // The major number decides first and the minor only on a tie: 6.00 satisfies a request for
    // 1.30, while 1.10 does not satisfy 1.20.
    for (const Case& c : cases) {
        kernel_host::SetWdmVersion(c.Major, c.Minor);
        EXPECT_EQ(IoIsWdmVersionAvailable(c.AskMajor, c.AskMinor) != FALSE, c.Available)
            << int(c.Major) << "." << int(c.Minor) << " asked " << int(c.AskMajor) << "." << int(c.AskMinor);
    }
    // The version is global state and the last row set it to 1.00, so 1.30 is put in place for
    // later tests.
    kernel_host::SetWdmVersion(1, 0x30);
}

TEST(RemoveLock, RemovalWaitsForTheLastHolderAndRefusesNewOnes)
{
    IO_REMOVE_LOCK lock;
    IoInitializeRemoveLock(&lock, 0, 0, 0);
    ASSERT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_SUCCESS); // the remover's hold
    ASSERT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_SUCCESS); // an I/O in flight
    std::atomic<bool> removed{false};
    // IoReleaseRemoveLockAndWait gives up the remover's own hold and then blocks until the other
    // one is released. It needs its own thread because the test thread performs that release.
    wdm_testing::Waiter remover([&] {
        IoReleaseRemoveLockAndWait(&lock, nullptr);
        removed = true;
        return STATUS_SUCCESS;
    });
    ASSERT_TRUE(remover.Blocked()); // waiting for the I/O still in flight
    // Removal must have begun for this to be refused, hence the Blocked check first. A refused
    // acquire takes no hold, so it has no matching release.
    EXPECT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_DELETE_PENDING);
    EXPECT_TRUE(kernel_host::IsThreadWaiting(remover.Thread()));
    EXPECT_FALSE(removed);
    IoReleaseRemoveLock(&lock, nullptr);
    remover.Join();
    EXPECT_TRUE(removed);
}

TEST(Irp, BufferedDeviceControlCopiesNoMoreThanTheCallerHolds)
{
    Stack stack;
    stack.LowerDriver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = [](PDEVICE_OBJECT, PIRP irp) {
        auto* buffer = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
        EXPECT_EQ(buffer[0], 0x11);
        for (int i = 0; i < 8; ++i) buffer[i] = static_cast<UCHAR>(0xA0 + i);
        irp->IoStatus.Status = STATUS_SUCCESS;
        irp->IoStatus.Information = 64; // more than the output buffer: only 4 may arrive
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    };
    UCHAR input[8] = {0x11};
    // Only 4 bytes are offered as output; the two 0x55 bytes after them reveal a copy that runs
    // too far. The system buffer is sized for the larger of input and output, 8 bytes, so the
    // driver's loop fits.
    UCHAR output[6] = {0, 0, 0, 0, 0x55, 0x55};
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    LONG before = kernel_host::OutstandingIrps();
    PIRP irp = IoBuildDeviceIoControlRequest(CTL_CODE(FILE_DEVICE_UNKNOWN, 1, METHOD_BUFFERED, FILE_ANY_ACCESS),
                                             stack.Lower, input, sizeof input, output, 4, FALSE, &event, &status);
    ASSERT_NE(irp, nullptr);
    EXPECT_EQ(IoCallDriver(stack.Lower, irp), STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    EXPECT_EQ(status.Information, 64u);
    EXPECT_EQ(output[3], 0xA3);
    EXPECT_EQ(output[4], 0x55);
    // An IRP from IoBuildDeviceIoControlRequest is freed on completion, so the test neither frees
    // it nor reads it after the call.
    EXPECT_EQ(kernel_host::OutstandingIrps(), before); // freed by the I/O manager
}

namespace {

struct ApcSeen {
    int Calls = 0;
    IO_STATUS_BLOCK Status{};
    UCHAR FirstByte = 0;
    LONG IrpsLeft = 0;
    const UCHAR* Output = nullptr;
};

// Samples the output and the IRP count inside the call, because checking them after the join could
// not show that the copy and the free came first.
void RecordApc(PVOID context, PIO_STATUS_BLOCK status, ULONG)
{
    auto* seen = static_cast<ApcSeen*>(context);
    ++seen->Calls;
    seen->Status = *status;
    seen->FirstByte = seen->Output[0];
    seen->IrpsLeft = kernel_host::OutstandingIrps();
}

} // namespace

// A caller that does not wait is told by its APC routine, on the thread that completes the request, once
// the output is the caller's and the IRP is gone.
TEST(Irp, AnApcRoutineRunsOnceTheRequestIsDoneAndItsIrpFreed)
{
    Stack stack;
    stack.LowerDriver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = HoldPending;
    UCHAR output[4] = {};
    ApcSeen seen;
    seen.Output = output;
    const LONG before = kernel_host::OutstandingIrps();
    PIRP irp = IoBuildDeviceIoControlRequest(CTL_CODE(FILE_DEVICE_UNKNOWN, 1, METHOD_BUFFERED, FILE_ANY_ACCESS),
                                             stack.Lower, nullptr, 0, output, sizeof output, FALSE, nullptr, nullptr);
    ASSERT_NE(irp, nullptr);
    // Set before IoCallDriver, since the request may complete at any moment after it is sent.
    irp->Overlay.AsynchronousParameters.UserApcRoutine = reinterpret_cast<PVOID>(&RecordApc);
    irp->Overlay.AsynchronousParameters.UserApcContext = &seen;
    g_held = nullptr;
    EXPECT_EQ(IoCallDriver(stack.Lower, irp), STATUS_PENDING);
    EXPECT_EQ(seen.Calls, 0);
    std::thread completer([] {
        PIRP held = g_held.exchange(nullptr);
        static_cast<UCHAR*>(held->AssociatedIrp.SystemBuffer)[0] = 0x5A;
        held->IoStatus.Status = STATUS_SUCCESS;
        held->IoStatus.Information = 1;
        IoCompleteRequest(held, IO_NO_INCREMENT);
    });
    // The join also makes the plain fields of seen, written on the other thread, fit to read here.
    completer.join();
    EXPECT_EQ(seen.Calls, 1);
    EXPECT_EQ(seen.Status.Status, STATUS_SUCCESS);
    EXPECT_EQ(seen.Status.Information, 1u);
    EXPECT_EQ(seen.FirstByte, 0x5A) << "the output was copied back first";
    EXPECT_EQ(seen.IrpsLeft, before);
}
