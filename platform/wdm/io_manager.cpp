/*
 * Runs the request side of the driver model: device stacks, IRPs and their stack locations,
 * cancellation, MDLs and driver objects. A request is built, IoCallDriver moves it down one
 * location per call, and IoCompleteRequest walks it back up, running completion routines on the
 * way. IRPs marked as host-owned end in FinishHostIrp, which hands results to the caller and frees
 * the packet. Device links share one lock and cancellation another, both in IoState, which also
 * keeps the count of live IRPs.
 */
#include "platform/wdm/io_manager.h"

#include <cstring>
#include <mutex>

#include "platform/base/wide_string.h"
#include "platform/wdm/pool.h"

namespace {

constexpr ULONG kNoMoreIrpStackLocations = 0x35;
constexpr ULONG kMultipleIrpCompleteRequests = 0x44;
constexpr ULONG kInvalidDriverHandling = 0xCE; // a driver handed over something it must not
constexpr ULONG kIrpTag = kernel_host::PoolTag("Irp ");
constexpr ULONG kDeviceTag = kernel_host::PoolTag("Devi");
constexpr ULONG kMdlTag = kernel_host::PoolTag("Mdl ");
constexpr CSHORT IO_TYPE_IRP = 6;
constexpr CSHORT IO_TYPE_DEVICE = 3;
constexpr CSHORT IO_TYPE_DRIVER = 4;

struct IoState {
    std::mutex DeviceLock; // attachment links and driver device lists
    KSPIN_LOCK CancelLock = 0;
    UCHAR WdmMajor = 1;
    UCHAR WdmMinor = 0x30;
    volatile LONG Irps = 0;
    void (*volatile CompletionObserver)(PIRP, CCHAR) = nullptr;
};

IoState& TheIoManager()
{
    static auto* state = new IoState;
    return *state;
}

// Cancel is tested first and regardless of status: a cancelled IRP that still succeeded runs a
// routine registered only for cancellation. Otherwise the success or error flag decides.
bool ShouldInvoke(PIO_STACK_LOCATION stack, PIRP irp)
{
    if (!stack->CompletionRoutine) return false;
    if (irp->Cancel && (stack->Control & SL_INVOKE_ON_CANCEL)) return true;
    if (NT_SUCCESS(irp->IoStatus.Status)) return (stack->Control & SL_INVOKE_ON_SUCCESS) != 0;
    return (stack->Control & SL_INVOKE_ON_ERROR) != 0;
}

ULONG MethodOf(ULONG code) { return code & 3; }

// Last step of a host IRP: output to the caller, status block, the IRP freed, then the event and the APC.
void FinishHostIrp(PIRP irp)
{
    if ((irp->Flags & IRP_BUFFERED_IO) && (irp->Flags & IRP_INPUT_OPERATION) && irp->UserBuffer &&
        NT_SUCCESS(irp->IoStatus.Status) && irp->AssociatedIrp.SystemBuffer) {
        // Information is the driver's count; never copy more than the caller's buffer holds.
        ULONG_PTR length = irp->IoStatus.Information;
        // AuxiliaryBuffer is not a pointer here: IoBuildDeviceIoControlRequest stores the output
        // length in it. With 64 bytes reported and room for 16, 16 are copied.
        ULONG_PTR room = reinterpret_cast<ULONG_PTR>(irp->Tail.Overlay.AuxiliaryBuffer);
        std::memcpy(irp->UserBuffer, irp->AssociatedIrp.SystemBuffer, length < room ? length : room);
    }
    if (irp->UserIosb) *irp->UserIosb = irp->IoStatus;
    // Event, status and APC are copied out first, because IoFreeIrp takes the IRP away before they
    // are used.
    PKEVENT event = irp->UserEvent;
    IO_STATUS_BLOCK status = irp->IoStatus;
    auto apc = reinterpret_cast<PIO_APC_ROUTINE>(irp->Overlay.AsynchronousParameters.UserApcRoutine);
    PVOID apcContext = irp->Overlay.AsynchronousParameters.UserApcContext;
    // The builder sets this flag just for METHOD_BUFFERED; the direct methods keep the caller's
    // own input pointer in SystemBuffer, which must not be freed here.
    if ((irp->Flags & IRP_DEALLOCATE_BUFFER) && irp->AssociatedIrp.SystemBuffer) ExFreePool(irp->AssociatedIrp.SystemBuffer);
    if (irp->MdlAddress) IoFreeMdl(irp->MdlAddress);
    IoFreeIrp(irp);
    // Set after everything that writes through the caller's pointers, since the woken thread may
    // return and take its event and status block with it.
    if (event) KeSetEvent(event, IO_NO_INCREMENT, FALSE);
    if (apc) apc(apcContext, &status, 0);
}

} // namespace

// Device, driver extension, DEVOBJ_EXTENSION and name share one zeroed block, in that order, so a
// single free releases them all. The name is copied, and the caller's string may go afterwards.
NTSTATUS IoCreateDevice(PDRIVER_OBJECT driverObject, ULONG deviceExtensionSize, PUNICODE_STRING deviceName,
                        DEVICE_TYPE deviceType, ULONG deviceCharacteristics, BOOLEAN exclusive,
                        PDEVICE_OBJECT* deviceObject)
{
    *deviceObject = nullptr;
    // Rounded up to a multiple of 16 so that the DEVOBJ_EXTENSION behind it stays aligned: 20
    // bytes take 32.
    SIZE_T extensionSpace = (static_cast<SIZE_T>(deviceExtensionSize) + 15) & ~SIZE_T{15};
    SIZE_T nameBytes = deviceName ? deviceName->Length : 0;
    SIZE_T total = sizeof(DEVICE_OBJECT) + extensionSpace + sizeof(DEVOBJ_EXTENSION) + nameBytes + sizeof(WCHAR);
    auto* block = static_cast<char*>(ExAllocatePoolWithTag(NonPagedPool, total, kDeviceTag));
    if (!block) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(block, 0, total);
    auto* device = reinterpret_cast<PDEVICE_OBJECT>(block);
    auto* extension = reinterpret_cast<DEVOBJ_EXTENSION*>(block + sizeof(DEVICE_OBJECT) + extensionSpace);
    auto* name = reinterpret_cast<PWSTR>(extension + 1);
    device->Type = IO_TYPE_DEVICE;
    device->Size = static_cast<USHORT>(sizeof(DEVICE_OBJECT) + deviceExtensionSize);
    device->ReferenceCount = 0;
    device->DriverObject = driverObject;
    device->Flags = DO_DEVICE_INITIALIZING | (exclusive ? DO_EXCLUSIVE : 0) | (deviceName ? DO_DEVICE_HAS_NAME : 0);
    device->Characteristics = deviceCharacteristics;
    device->DeviceExtension = deviceExtensionSize ? block + sizeof(DEVICE_OBJECT) : nullptr;
    device->DeviceType = deviceType;
    device->StackSize = 1;
    device->DeviceObjectExtension = extension;
    extension->Type = 13;
    extension->Size = sizeof(DEVOBJ_EXTENSION);
    extension->DeviceObject = device;
    if (deviceName) std::memcpy(name, deviceName->Buffer, nameBytes);
    extension->Name = {static_cast<USHORT>(nameBytes), static_cast<USHORT>(nameBytes + sizeof(WCHAR)), name};
    {
        std::lock_guard lock(TheIoManager().DeviceLock);
        device->NextDevice = driverObject->DeviceObject;
        driverObject->DeviceObject = device;
    }
    *deviceObject = device;
    return STATUS_SUCCESS;
}

void IoDeleteDevice(PDEVICE_OBJECT deviceObject)
{
    {
        std::lock_guard lock(TheIoManager().DeviceLock);
        PDEVICE_OBJECT* link = &deviceObject->DriverObject->DeviceObject;
        while (*link && *link != deviceObject) link = &(*link)->NextDevice;
        if (*link) *link = deviceObject->NextDevice;
        if (PDEVICE_OBJECT below = deviceObject->DeviceObjectExtension->AttachedTo) below->AttachedDevice = nullptr;
        deviceObject->DeviceObjectExtension->AttachedTo = nullptr;
        // A driver deletes its device after passing the remove down, while the filter above is still
        // attached: the object stays until that filter detaches.
        if (deviceObject->AttachedDevice) {
            // DeletePending makes IoAttachDeviceToDeviceStack refuse the stack; Deleted tells
            // IoDetachDevice to do the free that is skipped here.
            deviceObject->DeviceObjectExtension->DeletePending = true;
            deviceObject->DeviceObjectExtension->Deleted = true;
            return;
        }
    }
    ExFreePoolWithTag(deviceObject, kDeviceTag);
}

// Attaches above the current top of the target's stack, which need not be the target itself, and
// returns that top, the device the source passes its requests to. Null means a device from the top
// down is being deleted, and no link has changed.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT sourceDevice, PDEVICE_OBJECT targetDevice)
{
    std::lock_guard lock(TheIoManager().DeviceLock);
    PDEVICE_OBJECT top = targetDevice;
    while (top->AttachedDevice) top = top->AttachedDevice;
    for (PDEVICE_OBJECT device = top; device; device = device->DeviceObjectExtension->AttachedTo)
        if (device->DeviceObjectExtension->DeletePending) return nullptr;
    top->AttachedDevice = sourceDevice;
    sourceDevice->DeviceObjectExtension->AttachedTo = top;
    // Each layer needs one more location than the one below: a bottom device with 1 gives a filter
    // 2, and the next filter 3.
    sourceDevice->StackSize = static_cast<CCHAR>(top->StackSize + 1);
    sourceDevice->AlignmentRequirement = top->AlignmentRequirement;
    return top;
}

// Takes the lower device, the one IoAttachDeviceToDeviceStack returned, not the one that is
// leaving.
void IoDetachDevice(PDEVICE_OBJECT targetDevice)
{
    bool free = false;
    {
        std::lock_guard lock(TheIoManager().DeviceLock);
        if (PDEVICE_OBJECT above = targetDevice->AttachedDevice) above->DeviceObjectExtension->AttachedTo = nullptr;
        targetDevice->AttachedDevice = nullptr;
        // Read under the lock and acted on after it: a device deleted while a filter was attached
        // is freed by this call.
        free = targetDevice->DeviceObjectExtension->Deleted;
    }
    if (free) ExFreePoolWithTag(targetDevice, kDeviceTag);
}

PDEVICE_OBJECT IoGetAttachedDeviceReference(PDEVICE_OBJECT deviceObject)
{
    std::lock_guard lock(TheIoManager().DeviceLock);
    PDEVICE_OBJECT top = deviceObject;
    while (top->AttachedDevice) top = top->AttachedDevice;
    InterlockedIncrement(&top->ReferenceCount);
    return top;
}

BOOLEAN IoIsWdmVersionAvailable(UCHAR majorVersion, UCHAR minorVersion)
{
    IoState& state = TheIoManager();
    // The major number decides first. With 1.0x30 set, 1.0x20 is available and 1.0x31 is not.
    if (majorVersion != state.WdmMajor) return majorVersion < state.WdmMajor;
    return minorVersion <= state.WdmMinor;
}

PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN)
{
    if (stackSize < 1) return nullptr;
    USHORT size = IoSizeOfIrp(stackSize);
    auto* irp = static_cast<PIRP>(ExAllocatePoolWithTag(NonPagedPool, size, kIrpTag));
    if (!irp) return nullptr;
    IoInitializeIrp(irp, size, stackSize);
    InterlockedIncrement(&TheIoManager().Irps);
    return irp;
}

void IoInitializeIrp(PIRP irp, USHORT packetSize, CCHAR stackSize)
{
    std::memset(irp, 0, packetSize);
    irp->Type = IO_TYPE_IRP;
    irp->Size = packetSize;
    irp->StackCount = stackSize;
    // Locations are numbered from 1 to StackCount and used from the highest down. A new IRP stands
    // one past the end: with two locations this is 3, and the first IoCallDriver makes it 2.
    irp->CurrentLocation = static_cast<CHAR>(stackSize + 1);
    InitializeListHead(&irp->ThreadListEntry);
    irp->Tail.Overlay.CurrentStackLocation = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1) + stackSize;
}

void IoFreeIrp(PIRP irp)
{
    InterlockedDecrement(&TheIoManager().Irps);
    irp->Type = 0; // a freed IRP handed back in is caught by its type
    ExFreePoolWithTag(irp, kIrpTag);
}

void IoReuseIrp(PIRP irp, NTSTATUS status)
{
    UCHAR allocationFlags = irp->AllocationFlags;
    // Clears the whole packet, so the allocation flags, kIrpHostOwned among them, are carried
    // across by hand. Size and stack count are passed by value and are not lost.
    IoInitializeIrp(irp, irp->Size, irp->StackCount);
    irp->AllocationFlags = allocationFlags;
    irp->IoStatus.Status = status;
}

void IoCopyCurrentIrpStackLocationToNext(PIRP irp)
{
    PIO_STACK_LOCATION current = IoGetCurrentIrpStackLocation(irp);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    // The copy stops before the completion routine and its context, or the routine of the driver
    // above would run twice. Control lies in the copied part, so it is cleared separately.
    std::memcpy(next, current, offsetof(IO_STACK_LOCATION, CompletionRoutine));
    next->Control = 0;
}

// The routine goes into the next lower location, so it runs when the driver below completes. Call
// this after IoCopyCurrentIrpStackLocationToNext, which clears Control and with it the invoke
// flags set here.
void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE completionRoutine, PVOID context, BOOLEAN invokeOnSuccess,
                            BOOLEAN invokeOnError, BOOLEAN invokeOnCancel)
{
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->CompletionRoutine = completionRoutine;
    next->Context = context;
    next->Control = 0;
    if (invokeOnSuccess) next->Control |= SL_INVOKE_ON_SUCCESS;
    if (invokeOnError) next->Control |= SL_INVOKE_ON_ERROR;
    if (invokeOnCancel) next->Control |= SL_INVOKE_ON_CANCEL;
}

NTSTATUS IoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp)
{
    if (irp->Type != IO_TYPE_IRP) KeBugCheckEx(kInvalidDriverHandling, reinterpret_cast<ULONG_PTR>(irp), 0, 0, 0);
    // The number and the stack pointer move together. An IRP with one location goes from 2 to 1 on
    // the first call; a second call would reach 0 and stop the system.
    --irp->CurrentLocation;
    if (irp->CurrentLocation <= 0)
        KeBugCheckEx(kNoMoreIrpStackLocations, reinterpret_cast<ULONG_PTR>(irp), 0, 0, 0);
    PIO_STACK_LOCATION stack = --irp->Tail.Overlay.CurrentStackLocation;
    stack->DeviceObject = deviceObject;
    PDRIVER_DISPATCH dispatch = deviceObject->DriverObject->MajorFunction[stack->MajorFunction];
    return dispatch(deviceObject, irp);
}

// Walks from the current location up to the originator, running the routines that apply. With two
// locations, both used, CurrentLocation goes 1, 2, 3, and then 4 once finished, a value the first
// check below rejects.
void IoCompleteRequest(PIRP irp, CCHAR priorityBoost)
{
    if (auto observer = TheIoManager().CompletionObserver) observer(irp, priorityBoost);
    if (irp->CurrentLocation > irp->StackCount + 1 || irp->Type != IO_TYPE_IRP)
        KeBugCheckEx(kMultipleIrpCompleteRequests, reinterpret_cast<ULONG_PTR>(irp), 0, 0, 0);
    if (irp->IoStatus.Status == STATUS_PENDING)
        KeBugCheckEx(kInvalidDriverHandling, reinterpret_cast<ULONG_PTR>(irp), 0, 0, 0);
    if (__atomic_load_n(&irp->CancelRoutine, __ATOMIC_ACQUIRE)) // a late IoCancelIrp may exchange it meanwhile
        KeBugCheckEx(kInvalidDriverHandling, reinterpret_cast<ULONG_PTR>(irp), 1, 0, 0); // completed while cancellable
    while (irp->CurrentLocation <= irp->StackCount) {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) != 0;
        // Step up before calling: a routine runs with the location of the driver that registered
        // it as current.
        IoSkipCurrentIrpStackLocation(irp);
        if (ShouldInvoke(stack, irp)) {
            PDEVICE_OBJECT above =
                irp->CurrentLocation <= irp->StackCount ? IoGetCurrentIrpStackLocation(irp)->DeviceObject : nullptr;
            PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
            PVOID context = stack->Context;
            // Cleared before the call, with the routine and context already saved, because the
            // routine may free the IRP or send it down again.
            std::memset(stack, 0, sizeof(*stack));
            // The routine has taken the IRP back and may have freed it, so nothing may touch it
            // after this. A later IoCompleteRequest resumes from the location where this one
            // stopped.
            if (routine(above, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
        } else {
            // With no routine to do it, the pending mark is passed up here; a routine that runs
            // must mark the IRP itself.
            if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount) IoMarkIrpPending(irp);
            std::memset(stack, 0, sizeof(*stack));
        }
    }
    // Past the originator's location: a second completion of the same IRP is caught.
    IoSkipCurrentIrpStackLocation(irp);
    if (irp->AllocationFlags & kernel_host::kIrpHostOwned) FinishHostIrp(irp);
}

// The atomic exchange lets just one side get a given routine. A driver that set one, clears it and
// gets null back has lost the race to IoCancelIrp and must leave the IRP to its cancel routine.
PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL cancelRoutine)
{
    return __atomic_exchange_n(&irp->CancelRoutine, cancelRoutine, __ATOMIC_SEQ_CST);
}

void IoAcquireCancelSpinLock(PKIRQL irql) { KeAcquireSpinLock(&TheIoManager().CancelLock, irql); }

void IoReleaseCancelSpinLock(KIRQL irql) { KeReleaseSpinLock(&TheIoManager().CancelLock, irql); }

BOOLEAN IoCancelIrp(PIRP irp)
{
    KIRQL irql;
    // Cancel is set under the cancel spin lock before the routine is taken, so a driver that sets its
    // routine and then reads Cancel either sees the flag or has its routine called.
    IoAcquireCancelSpinLock(&irql);
    irp->Cancel = TRUE;
    PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
    // Without a routine the flag stays set for the driver to find, and FALSE tells the caller that
    // nothing was called.
    if (!routine) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    irp->CancelIrql = irql;
    PDEVICE_OBJECT device =
        irp->CurrentLocation <= irp->StackCount ? IoGetCurrentIrpStackLocation(irp)->DeviceObject : nullptr;
    routine(device, irp); // releases the cancel spin lock
    return TRUE;
}

PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT deviceObject, PVOID inputBuffer,
                                   ULONG inputBufferLength, PVOID outputBuffer, ULONG outputBufferLength,
                                   BOOLEAN internalDeviceIoControl, PKEVENT event, PIO_STATUS_BLOCK ioStatusBlock)
{
    PIRP irp = IoAllocateIrp(deviceObject->StackSize, FALSE);
    if (!irp) return nullptr;
    irp->AllocationFlags |= kernel_host::kIrpHostOwned;
    irp->RequestorMode = KernelMode;
    irp->UserEvent = event;
    irp->UserIosb = ioStatusBlock;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = internalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    stack->Parameters.DeviceIoControl.IoControlCode = ioControlCode;
    stack->Parameters.DeviceIoControl.InputBufferLength = inputBufferLength;
    stack->Parameters.DeviceIoControl.OutputBufferLength = outputBufferLength;
    switch (MethodOf(ioControlCode)) {
    case METHOD_BUFFERED: {
        // One buffer carries input down and output back, so it takes the larger size: 8 in and 64
        // out gives 64. With both zero there is no system buffer.
        ULONG size = inputBufferLength > outputBufferLength ? inputBufferLength : outputBufferLength;
        if (size) {
            PVOID buffer = ExAllocatePoolWithTag(NonPagedPool, size, kIrpTag);
            if (!buffer) {
                IoFreeIrp(irp);
                return nullptr;
            }
            std::memset(buffer, 0, size);
            if (inputBuffer && inputBufferLength) std::memcpy(buffer, inputBuffer, inputBufferLength);
            irp->AssociatedIrp.SystemBuffer = buffer;
            irp->Flags |= IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER;
            if (outputBuffer && outputBufferLength) irp->Flags |= IRP_INPUT_OPERATION;
        }
        irp->UserBuffer = outputBuffer;
        irp->Tail.Overlay.AuxiliaryBuffer = reinterpret_cast<PCHAR>(static_cast<ULONG_PTR>(outputBufferLength));
        break;
    }
    case METHOD_IN_DIRECT:
    case METHOD_OUT_DIRECT:
        // No copy is made: the driver works on the caller's input, and the MDL describes the
        // caller's output, so both must stay valid until completion.
        irp->AssociatedIrp.SystemBuffer = inputBuffer;
        if (outputBuffer && outputBufferLength) {
            irp->MdlAddress = IoAllocateMdl(outputBuffer, outputBufferLength, FALSE, FALSE, nullptr);
            if (!irp->MdlAddress) {
                IoFreeIrp(irp);
                return nullptr;
            }
            MmBuildMdlForNonPagedPool(irp->MdlAddress);
        }
        break;
    default:
        stack->Parameters.DeviceIoControl.Type3InputBuffer = inputBuffer;
        irp->UserBuffer = outputBuffer;
        break;
    }
    return irp;
}

void PoStartNextPowerIrp(PIRP) {}

NTSTATUS PoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp) { return IoCallDriver(deviceObject, irp); }

PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN, BOOLEAN, PIRP irp)
{
    auto* mdl = static_cast<PMDL>(ExAllocatePoolWithTag(NonPagedPool, sizeof(MDL), kMdlTag));
    if (!mdl) return nullptr;
    std::memset(mdl, 0, sizeof(MDL));
    mdl->Size = sizeof(MDL);
    mdl->StartVa = virtualAddress;
    mdl->ByteCount = length;
    if (irp && !irp->MdlAddress) irp->MdlAddress = mdl;
    return mdl;
}

void IoFreeMdl(PMDL mdl) { ExFreePoolWithTag(mdl, kMdlTag); }

void MmBuildMdlForNonPagedPool(PMDL mdl) { mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl); }

PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG)
{
    if (!mdl->MappedSystemVa) mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
    return mdl->MappedSystemVa;
}

namespace kernel_host {

void SetWdmVersion(UCHAR major, UCHAR minor)
{
    TheIoManager().WdmMajor = major;
    TheIoManager().WdmMinor = minor;
}

// Blocks new attachments without deleting: Deleted is not set here, so this mark alone does not
// make a detach free the device.
void MarkDeviceDeletePending(PDEVICE_OBJECT deviceObject)
{
    std::lock_guard lock(TheIoManager().DeviceLock);
    deviceObject->DeviceObjectExtension->DeletePending = true;
}

PDRIVER_OBJECT CreateDriverObject(const char16_t* name)
{
    auto* driver = new DRIVER_OBJECT{};
    auto* extension = new DRIVER_EXTENSION{};
    driver->Type = IO_TYPE_DRIVER;
    driver->Size = sizeof(DRIVER_OBJECT);
    driver->DriverExtension = extension;
    extension->DriverObject = driver;
    size_t length = WideLength(name);
    auto* copy = new WCHAR[length + 1];
    std::memcpy(copy, name, (length + 1) * sizeof(WCHAR));
    driver->DriverName = {static_cast<USHORT>(length * 2), static_cast<USHORT>(length * 2 + 2), copy};
    // Each entry starts with a handler that completes the IRP as an invalid request, so
    // IoCallDriver finds something to call for functions a driver leaves alone.
    for (auto& entry : driver->MajorFunction)
        entry = [](PDEVICE_OBJECT, PIRP irp) {
            irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
            return STATUS_INVALID_DEVICE_REQUEST;
        };
    return driver;
}

// Frees the three allocations made by CreateDriverObject; devices on the driver's list are not
// touched.
void DeleteDriverObject(PDRIVER_OBJECT driver)
{
    delete[] driver->DriverName.Buffer;
    delete driver->DriverExtension;
    delete driver;
}

LONG OutstandingIrps() { return TheIoManager().Irps; }

void SetCompletionObserver(void (*observer)(PIRP irp, CCHAR priorityBoost)) { TheIoManager().CompletionObserver = observer; }

void CountHostIrp(PIRP) { InterlockedIncrement(&TheIoManager().Irps); }

} // namespace kernel_host
