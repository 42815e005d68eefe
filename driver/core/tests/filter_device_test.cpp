/*
 * Sends IRPs to the driver's filter device, which sits on a recording card, and checks which go
 * down unchanged, which the driver answers itself, and how cancel and removal finish. The card
 * logs the IRPs it gets in Seen and, when HoldMajor is set, keeps that kind pending until
 * CompleteHeld. The remove lock count ties the tests together: it is 1 while the device is idle
 * and one higher with an IRP in progress, and a removal waits for that IRP. CountingFilter and
 * QueueingPin stand in for the driver's own objects, to own handles and queued writes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "driver/core/ks/ks_object.h"
#include "driver/core/ks/ks_pin.h"
#include "driver/core/base/pool.h"
#include "driver/core/tests/recording_card.h"
#include "platform/wdm/testing/thread_waits.h"
#include "platform/win32/device_io.h"

namespace {

// The four arguments differ, so one that is dropped or swapped on the way down shows up in
// SameParameters, which must use the same values.
void FillParameters(PIO_STACK_LOCATION stack, PVOID)
{
    stack->Flags = 0x5;
    stack->Parameters.Others.Argument1 = reinterpret_cast<PVOID>(0x1111);
    stack->Parameters.Others.Argument2 = reinterpret_cast<PVOID>(0x2222);
    stack->Parameters.Others.Argument3 = reinterpret_cast<PVOID>(0x3333);
    stack->Parameters.Others.Argument4 = reinterpret_cast<PVOID>(0x4444);
}

bool SameParameters(const SeenIrp& seen)
{
    return seen.Flags == 0x5 && seen.Parameters.Others.Argument1 == reinterpret_cast<PVOID>(0x1111) &&
           seen.Parameters.Others.Argument2 == reinterpret_cast<PVOID>(0x2222) &&
           seen.Parameters.Others.Argument3 == reinterpret_cast<PVOID>(0x3333) &&
           seen.Parameters.Others.Argument4 == reinterpret_cast<PVOID>(0x4444);
}

} // namespace

TEST(FilterDevice, EveryMajorFunctionTheDriverDoesNotOwnReachesTheCardUnchanged)
{
    SpatifexStack stack;
    ASSERT_EQ(stack.StartStatus, STATUS_SUCCESS);
    FILE_OBJECT file{}; // a file object none of the driver's objects owns
    for (UCHAR major = 0; major <= IRP_MJ_MAXIMUM_FUNCTION; ++major) {
        TheCard().ClearSeen();
        // A PnP minor the driver leaves alone; everything else with a file object nobody owns.
        UCHAR minor = major == IRP_MJ_PNP ? 0x09 : 0x03;
        auto result = stack.Send(major, minor, &file, 0, FillParameters);
        std::vector<SeenIrp> seen = TheCard().Seen();
        ASSERT_EQ(seen.size(), 1u) << int(major);
        EXPECT_EQ(seen[0].Major, major);
        EXPECT_EQ(seen[0].Minor, minor);
        EXPECT_EQ(seen[0].File, &file);
        EXPECT_TRUE(SameParameters(seen[0])) << int(major);
        EXPECT_FALSE(seen[0].CancelRoutineSet) << int(major); // taken back before the IRP went down
        // Through the dispatch routine: the remove lock was held (the device's own hold and this IRP's).
        EXPECT_EQ(seen[0].Note, 2) << int(major);
        // The bus under the card answers power; a PnP request nobody handles keeps its initial status.
        EXPECT_EQ(result.Final.Status, major == IRP_MJ_PNP ? STATUS_NOT_SUPPORTED : STATUS_SUCCESS) << int(major);
        EXPECT_EQ(stack.FilterObject()->GetRemoveLock().Count, 1) << int(major); // released after
    }
}

TEST(FilterDevice, WhileInitializingIrpsGoDownWithoutTheRemoveLock)
{
    SpatifexStack stack;
    // The flag is put back by hand on a filter that has already started; the dispatch routine then
    // forwards without taking the lock, so the card sees a count of 1, the device's own hold.
    stack.Filter()->Flags |= DO_DEVICE_INITIALIZING;
    stack.Send(IRP_MJ_READ, 0, nullptr, 0, FillParameters);
    std::vector<SeenIrp> seen = TheCard().Seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().Major, IRP_MJ_READ);
    EXPECT_EQ(seen.back().Note, 1);
    EXPECT_FALSE(seen.back().CancelRoutineSet);
    EXPECT_TRUE(SameParameters(seen.back()));
    stack.Filter()->Flags &= ~DO_DEVICE_INITIALIZING;
}

TEST(FilterDevice, AnIrpWithoutALocationLeftGoesDownAsACopy)
{
    SpatifexStack stack;
    // Holding the read gives the test time to look at the copy and the lock while the IRP is still
    // in progress.
    TheCard().HoldMajor = IRP_MJ_READ;
    PDEVICE_OBJECT filter = stack.Filter();
    FILE_OBJECT file{};
    PIRP irp = IoAllocateIrp(1, FALSE); // room for the filter's own location only
    UCHAR buffer[16];
    MDL mdl{};
    irp->MdlAddress = &mdl;
    irp->UserBuffer = buffer;
    irp->AssociatedIrp.SystemBuffer = buffer + 8;
    irp->RequestorMode = UserMode;
    // The IRP has not been sent yet, so its parameters go into the next location, which
    // IoCallDriver makes the filter's current one.
    PIO_STACK_LOCATION location = IoGetNextIrpStackLocation(irp);
    location->MajorFunction = IRP_MJ_READ;
    location->MinorFunction = 2;
    location->FileObject = &file;
    FillParameters(location, nullptr);
    wdm_testing::IrpCompletion outcome;
    outcome.Attach(irp);
    // Counted after the test's own IRP was allocated, so the rise by one further down is the copy.
    LONG irpsBefore = kernel_host::OutstandingIrps();
    ASSERT_EQ(IoCallDriver(filter, irp), STATUS_PENDING);

    std::vector<SeenIrp> seen = TheCard().Seen();
    ASSERT_EQ(seen.size(), 1u);
    const SeenIrp& copy = seen[0];
    EXPECT_NE(copy.Irp, irp);
    EXPECT_EQ(copy.StackCount, TheCard().Device()->StackSize + 1);
    EXPECT_EQ(copy.Major, IRP_MJ_READ);
    EXPECT_EQ(copy.Minor, 2);
    EXPECT_EQ(copy.File, &file);
    EXPECT_EQ(copy.Mode, UserMode);
    EXPECT_EQ(copy.UserBuffer, buffer);
    EXPECT_EQ(copy.SystemBuffer, buffer + 8);
    EXPECT_EQ(copy.Irp->MdlAddress, &mdl);
    EXPECT_TRUE(SameParameters(copy));
    EXPECT_EQ(kernel_host::OutstandingIrps(), irpsBefore + 1);
    EXPECT_EQ(stack.FilterObject()->GetRemoveLock().Count, 2); // held until the copy completes

    // A warning status with a byte count: both have to travel from the copy back to the original,
    // not just success or failure.
    TheCard().CompleteHeld(STATUS_BUFFER_OVERFLOW, 12);
    EXPECT_TRUE(outcome.Completed());
    EXPECT_EQ(outcome.Final.Status, STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(outcome.Final.Information, 12u);
    EXPECT_TRUE(outcome.PendingReturned);
    EXPECT_EQ(kernel_host::OutstandingIrps(), irpsBefore); // the copy is freed
    EXPECT_EQ(stack.FilterObject()->GetRemoveLock().Count, 1);
    // The test allocated this IRP and frees it; the driver frees only its copy.
    IoFreeIrp(irp);
}

TEST(FilterDevice, ACopyThatCannotBeMadeFailsTheIrp)
{
    SpatifexStack stack;
    PIRP irp = IoAllocateIrp(1, FALSE);
    PIO_STACK_LOCATION location = IoGetNextIrpStackLocation(irp);
    location->MajorFunction = IRP_MJ_READ;
    // A marker, to show that the failure path sets the status but does not touch Information.
    irp->IoStatus.Information = 77;
    // Armed after the test's own allocations, so the one failure lands on the driver's attempt to
    // copy the IRP.
    kernel_host::FailNextPoolAllocations(1);
    size_t before = TheCard().Seen().size();
    EXPECT_EQ(IoCallDriver(stack.Filter(), irp), STATUS_INSUFFICIENT_RESOURCES);
    kernel_host::FailNextPoolAllocations(0);
    EXPECT_EQ(irp->IoStatus.Status, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(irp->IoStatus.Information, 77u); // left as it was
    EXPECT_EQ(TheCard().Seen().size(), before);
    EXPECT_EQ(stack.FilterObject()->GetRemoveLock().Count, 1);
    IoFreeIrp(irp);
}

TEST(FilterDevice, ACreateAfterRemoveBeganFailsWithDeletePending)
{
    SpatifexStack stack;
    // An IRP in flight holds the remove lock, so the remove waits for it.
    TheCard().HoldMajor = IRP_MJ_READ;
    PDEVICE_OBJECT filter = stack.Filter();
    PIRP irp = IoAllocateIrp(1, FALSE);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
    ASSERT_EQ(IoCallDriver(filter, irp), STATUS_PENDING);

    // RemoveDevice does not return until the read is completed, so it needs a thread of its own.
    // Waiting for Blocked makes sure that removal has begun; a create sent sooner could still be
    // accepted.
    wdm_testing::Waiter removal([&] { return stack.Pnp.RemoveDevice(stack.Pdo); });
    ASSERT_TRUE(removal.Blocked());

    FILE_OBJECT file{};
    size_t before = TheCard().Seen().size();
    auto created = SpatifexStack::SendTo(filter, IRP_MJ_CREATE, 0, &file);
    EXPECT_EQ(created.Returned, STATUS_DELETE_PENDING);
    EXPECT_EQ(created.Final.Status, STATUS_DELETE_PENDING);
    EXPECT_EQ(created.Final.Information, 0u);
    EXPECT_EQ(TheCard().Seen().size(), before); // never reached the card

    // Completing the read gives back the hold that the removal is waiting for. Once Join returns,
    // filter no longer points to a device object.
    TheCard().CompleteHeld(STATUS_SUCCESS, 0);
    EXPECT_EQ(removal.Join(), STATUS_SUCCESS);
    EXPECT_EQ(stack.Pdo->AttachedDevice, nullptr);
    EXPECT_EQ(stack.Spatifex->DeviceObject, nullptr);
    IoFreeIrp(irp);
}

TEST(FilterDevice, PnpRequestsPassDownAndRemoveTakesTheFilterAway)
{
    SpatifexStack stack;
    EXPECT_EQ(stack.Pnp.QueryStopDevice(stack.Pdo), STATUS_SUCCESS);
    EXPECT_EQ(stack.Pnp.QueryRemoveDevice(stack.Pdo), STATUS_SUCCESS);
    // Set-power travels as IRP_MJ_POWER, so it is absent from the PnP minors collected below.
    EXPECT_EQ(stack.Pnp.SendSetPower(stack.Pdo, PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_EQ(stack.Pnp.SurpriseRemoveDevice(stack.Pdo), STATUS_SUCCESS);
    EXPECT_EQ(stack.Pnp.RemoveDevice(stack.Pdo), STATUS_SUCCESS);
    std::vector<UCHAR> minors;
    for (const SeenIrp& seen : TheCard().Seen())
        if (seen.Major == IRP_MJ_PNP) minors.push_back(seen.Minor);
    EXPECT_EQ(minors, (std::vector<UCHAR>{IRP_MN_QUERY_STOP_DEVICE, IRP_MN_QUERY_REMOVE_DEVICE,
                                          IRP_MN_SURPRISE_REMOVAL, IRP_MN_REMOVE_DEVICE}));
    EXPECT_EQ(stack.Spatifex->DeviceObject, nullptr);
    EXPECT_EQ(stack.Pdo->AttachedDevice, nullptr);
}

TEST(FilterDevice, AUserModeClientReachesTheCardThroughTheDriver)
{
    SpatifexStack stack;
    // No driver object answers to the name Wave, so the create and what follows on the handle go
    // on to the card.
    const char16_t* path = u"\\\\?\\ROOT#MEDIA#0007#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\Wave";
    HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
    UCHAR property[24] = {0xAB};
    UCHAR value[8] = {};
    DWORD returned = 0;
    // METHOD_NEITHER hands over the caller's pointers unbuffered, input in Type3InputBuffer and
    // output in UserBuffer, which is why the addresses of property and value can be compared
    // below. Their sizes, 24 and 8, differ, so swapped lengths would show.
    const ULONG code = CTL_CODE(FILE_DEVICE_KS, 0, METHOD_NEITHER, FILE_ANY_ACCESS);
    EXPECT_TRUE(DeviceIoControl(handle, code, property, sizeof property, value, sizeof value, &returned, nullptr));
    EXPECT_TRUE(CloseHandle(handle));

    std::vector<SeenIrp> seen;
    for (const SeenIrp& irp : TheCard().Seen())
        if (irp.Major != IRP_MJ_PNP) seen.push_back(irp);
    // Create, control, then two for CloseHandle: cleanup when the last handle goes, close when the
    // last reference goes.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].Major, IRP_MJ_CREATE);
    PFILE_OBJECT file = seen[0].File;
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(seen[1].Major, IRP_MJ_DEVICE_CONTROL);
    EXPECT_EQ(seen[1].Mode, UserMode);
    EXPECT_EQ(seen[1].File, file);
    EXPECT_EQ(seen[1].Parameters.DeviceIoControl.IoControlCode, code);
    EXPECT_EQ(seen[1].Parameters.DeviceIoControl.Type3InputBuffer, property);
    EXPECT_EQ(seen[1].Parameters.DeviceIoControl.InputBufferLength, sizeof property);
    EXPECT_EQ(seen[1].Parameters.DeviceIoControl.OutputBufferLength, sizeof value);
    EXPECT_EQ(seen[1].UserBuffer, value);
    EXPECT_EQ(seen[2].Major, IRP_MJ_CLEANUP);
    EXPECT_EQ(seen[3].Major, IRP_MJ_CLOSE);
    EXPECT_EQ(seen[3].File, file);
    for (const SeenIrp& irp : seen) EXPECT_EQ(irp.Note, 2);
    EXPECT_TRUE(stack.FilterObject()->FilterStarted()); // the first create started the (empty) filter
}

namespace {

// A KS filter object of the driver, enough to hold handles open.
class CountingFilter : public CKsObject {
public:
    // The base constructor enters the object in the device's list, from which a create finds it by
    // name.
    CountingFilter(CKsDevice* device, const CUnicodeString& name) : CKsObject(device, &device->Objects(), name) {}
    ~CountingFilter() override { ++Destroyed; }
    NTSTATUS IntersectDataRange(ULONG, const KSDATARANGE*, const KSDATARANGE*, ULONG, PVOID, PULONG) override
    {
        return STATUS_NOT_IMPLEMENTED;
    }
    NTSTATUS CreatePin(CKsPin**, ULONG, bool, const KSDATAFORMAT*) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS ClosePin(CKsPin*) override { return STATUS_NOT_IMPLEMENTED; }
    // Static, so that it can still be read once the object is gone; StartWithTestFilter sets it
    // back to 0.
    static inline int Destroyed = 0;
};

// Starts the device's filter with a first create, then puts a driver filter object named "\Spatifex" in
// its object list, as the filter start will.
CountingFilter* StartWithTestFilter(SpatifexStack& stack)
{
    PFILE_OBJECT first = nullptr;
    // Other is a name the driver does not own; the create matters only because the first one
    // starts the filter.
    EXPECT_EQ(kernel_host::CreateFileObject(stack.Pdo, nullptr, u"\\Other", GENERIC_READ, 0, UserMode, &first),
              STATUS_SUCCESS);
    if (first) ObDereferenceObject(first);
    EXPECT_TRUE(stack.FilterObject()->FilterStarted());
    CountingFilter::Destroyed = 0;
    // The object belongs to the device's list and is destroyed by the driver, so a test must not
    // delete the returned pointer.
    return new (NonPagedPool) CountingFilter(stack.FilterObject(), CUnicodeString(u"\\Spatifex", CUnicodeString::kMeasure));
}

} // namespace

TEST(FilterDevice, QueryRemoveKeepsABusyFilterAndTearsDownAnIdleOne)
{
    SpatifexStack stack;
    CFilterDevice* device = stack.FilterObject();
    StartWithTestFilter(stack);
    PFILE_OBJECT first = nullptr;
    size_t atCard = TheCard().Seen().size();

    PFILE_OBJECT file = nullptr;
    // The name differs in case from the one registered, so this also shows that the lookup ignores
    // case.
    ASSERT_EQ(kernel_host::CreateFileObject(stack.Pdo, nullptr, u"\\SPATIFEX", GENERIC_READ, 0, UserMode, &file),
              STATUS_SUCCESS);
    EXPECT_EQ(TheCard().Seen().size(), atCard); // the driver's own object answered

    // The query succeeds although the handle is open; being busy only means that the filter stays.
    // The same query after the close takes it down.
    EXPECT_EQ(stack.Pnp.QueryRemoveDevice(stack.Pdo), STATUS_SUCCESS);
    EXPECT_TRUE(device->FilterStarted());
    EXPECT_EQ(device->Objects().GetCount(), 1u);
    atCard = TheCard().Seen().size();
    ObDereferenceObject(file);
    EXPECT_EQ(TheCard().Seen().size(), atCard); // the close went to the object, not to the card
    EXPECT_EQ(stack.Pnp.QueryRemoveDevice(stack.Pdo), STATUS_SUCCESS);
    EXPECT_FALSE(device->FilterStarted());
    EXPECT_EQ(device->Objects().GetCount(), 0u);
    EXPECT_EQ(CountingFilter::Destroyed, 1);

    // The next create starts the filter again.
    ASSERT_EQ(kernel_host::CreateFileObject(stack.Pdo, nullptr, u"\\Other", GENERIC_READ, 0, UserMode, &first),
              STATUS_SUCCESS);
    EXPECT_TRUE(device->FilterStarted());
    ObDereferenceObject(first);
}

TEST(FilterDevice, RemovalFreesTheFilterAndTheDeviceOnceAlsoWithAHandleOpenAcrossSurpriseRemoval)
{
    struct Case {
        const char* What;
        bool Surprise;
        bool HandleOpen;
    };
    const Case cases[] = {
        {"surprise removal with a filter handle open, closed before the remove", true, true},
        {"surprise removal with nothing open", true, false},
        {"remove with nothing open", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // The device and the driver's filter objects both come from "PcNw".
        const SIZE_T blocksBefore = kernel_host::OutstandingPoolBlocks(kLargeObjectPoolTag);
        {
            // An inner scope, so that stack is destroyed and the driver unloaded before the pool
            // blocks are counted again.
            SpatifexStack stack;
            StartWithTestFilter(stack);
            PFILE_OBJECT file = nullptr;
            if (c.HandleOpen) {
                ASSERT_EQ(kernel_host::CreateFileObject(stack.Pdo, nullptr, u"\\Spatifex", GENERIC_READ, 0, UserMode,
                                                        &file),
                          STATUS_SUCCESS);
            }
            if (c.Surprise) {
                EXPECT_EQ(stack.Pnp.SurpriseRemoveDevice(stack.Pdo), STATUS_SUCCESS);
                // With a handle open the filter object outlives the surprise removal: 0 destroyed
                // here and 1 after the dereference. With none open it goes at once.
                EXPECT_EQ(CountingFilter::Destroyed, c.HandleOpen ? 0 : 1);
            }
            if (file) {
                TheCard().ClearSeen();
                ObDereferenceObject(file);
                for (const SeenIrp& seen : TheCard().Seen())
                    EXPECT_NE(seen.Major, IRP_MJ_CLOSE) << "the close belongs to the filter object, not the card";
                EXPECT_EQ(CountingFilter::Destroyed, 1) << "the handle's reference was the last";
            }
            EXPECT_EQ(stack.Pnp.RemoveDevice(stack.Pdo), STATUS_SUCCESS);
            // Still 1 on each path: a filter destroyed earlier must not be destroyed again, and
            // one left until now goes with the device.
            EXPECT_EQ(CountingFilter::Destroyed, 1);
            EXPECT_EQ(stack.Spatifex->DeviceObject, nullptr) << "the device's destructor deletes its device object";
        }
        // With the driver unloaded as well, nothing of the device or its filter is left.
        EXPECT_EQ(kernel_host::OutstandingPoolBlocks(kLargeObjectPoolTag), blocksBefore);
    }
}

namespace {

// A client pin that queues every write until it is completed or cancelled.
class QueueingPin : public CKsPin {
public:
    explicit QueueingPin(CKsObject* filter) : CKsPin(filter, 0, false) {}
    NTSTATUS ReadStream(PIRP, CKsObject*) override { return STATUS_INVALID_DEVICE_REQUEST; }
    NTSTATUS WriteStream(PIRP irp, CKsObject*) override
    {
        // A dispatch path that returns STATUS_PENDING has to mark the IRP first.
        IoMarkIrpPending(irp);
        Queued = irp;
        return STATUS_PENDING;
    }
    NTSTATUS CancelIrp(PIRP irp) override
    {
        // Forgets the IRP only if it is the one held, but counts the call in either case, so an
        // unexpected second cancel would show.
        if (Queued == irp) Queued = nullptr;
        ++Cancelled;
        return STATUS_SUCCESS;
    }
    NTSTATUS ResetState(ULONG, CKsObject*) override { return STATUS_SUCCESS; }
    NTSTATUS RouteRequest(PIRP) override { return STATUS_NOT_IMPLEMENTED; }

    PIRP Queued = nullptr;
    int Cancelled = 0;
};

// At namespace scope because the completion observer is a lambda without captures.
std::atomic<int> g_soundBoosts{0};

} // namespace

TEST(FilterDevice, AQueuedWriteCompletesExactlyOnceWhetherCancelledOrDone)
{
    SpatifexStack stack;
    CFilterDevice* device = stack.FilterObject();
    CountingFilter* filter = StartWithTestFilter(stack);
    PFILE_OBJECT file = nullptr;
    ASSERT_EQ(kernel_host::CreateFileObject(stack.Pdo, nullptr, u"\\Spatifex", GENERIC_WRITE, 0, UserMode, &file),
              STATUS_SUCCESS);
    QueueingPin pin(filter);
    // The driver takes the pin for a file from FsContext2, so stream requests on this file now
    // reach pin, which lives on the test's stack.
    file->FsContext2 = &pin;
    g_soundBoosts = 0;
    // Counts completions by their boost. The cancelled write must not add to it, so the second
    // round finds exactly 1 after its own completion.
    kernel_host::SetCompletionObserver([](PIRP, CCHAR boost) {
        if (boost == IO_SOUND_INCREMENT) ++g_soundBoosts;
    });

    for (bool cancelFirst : {true, false}) {
        PIRP irp = wdm_testing::NewIrp(stack.Filter(), IRP_MJ_DEVICE_CONTROL, 0, file);
        IoGetNextIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode = IOCTL_KS_WRITE_STREAM;
        wdm_testing::IrpCompletion completions;
        completions.Attach(irp);
        ASSERT_EQ(IoCallDriver(stack.Filter(), irp), STATUS_PENDING);
        EXPECT_EQ(pin.Queued, irp);
        EXPECT_EQ(device->GetRemoveLock().Count, 2); // the queued IRP holds the device

        if (cancelFirst) {
            // TRUE means the cancel routine ran; it took the write from the pin and completed it
            // before IoCancelIrp returned.
            EXPECT_TRUE(IoCancelIrp(irp));
            EXPECT_EQ(pin.Queued, nullptr); // the pin dropped it from its queue
            EXPECT_EQ(completions.Final.Status, STATUS_CANCELLED);
            EXPECT_EQ(pin.Cancelled, 1);
        } else {
            // CompleteDeviceIrp takes the result from IoStatus, so it is set before the call.
            irp->IoStatus.Status = STATUS_SUCCESS;
            CompleteDeviceIrp(device, irp, IO_SOUND_INCREMENT);
            EXPECT_FALSE(IoCancelIrp(irp)); // too late: nothing runs
            EXPECT_EQ(completions.Final.Status, STATUS_SUCCESS);
            EXPECT_EQ(g_soundBoosts, 1);
        }
        // The loser of the race does nothing.
        CompleteDeviceIrp(device, irp, IO_SOUND_INCREMENT);
        // The IRP may be handed in again after it finished because the test owns it until
        // IoFreeIrp below. Neither a second completion nor a second release of the lock may
        // follow.
        EXPECT_EQ(completions.Count, 1);
        EXPECT_EQ(device->GetRemoveLock().Count, 1);
        // The first round raised this to 1; the second leaves it there, as its write was completed
        // and not cancelled.
        EXPECT_EQ(pin.Cancelled, 1);
        IoFreeIrp(irp);
    }
    // The observer is global to the simulated kernel and would go on counting for later tests.
    kernel_host::SetCompletionObserver(nullptr);
    file->FsContext2 = nullptr; // the stand-in pin is not the filter's to close
    ObDereferenceObject(file);
}
