/*
 * Takes IRPs sent to the filter's device object and either finishes them or hands them to the
 * card's driver below. DispatchIrp acquires the remove lock and sets the cancel routine, then
 * Dispatch picks a handler by major function. From there, whoever takes the cancel routine back
 * owns the IRP and must see that the lock is released. When PassDown sends a copy instead, that
 * release waits for ForwardedIrpCompletion.
 */
#include "driver/core/device/device_base.h"

#include "driver/core/device/filter_device.h"

CDeviceBase::CDeviceBase(PDEVICE_OBJECT physicalDevice, PDEVICE_OBJECT deviceObject, PDEVICE_OBJECT lowerDevice)
    : m_PhysicalDevice(physicalDevice), m_DeviceObject(deviceObject), m_LowerDevice(lowerDevice)
{
    m_RemoveLock.Initialize();
}

CDeviceBase::~CDeviceBase()
{
    if (m_LowerDevice) IoDetachDevice(m_LowerDevice);
    if (m_DeviceObject) IoDeleteDevice(m_DeviceObject);
}

NTSTATUS CDeviceBase::Dispatch(PIRP irp)
{
    switch (IoGetCurrentIrpStackLocation(irp)->MajorFunction) {
    case IRP_MJ_CREATE:
        return DispatchCreate(irp);
    case IRP_MJ_CLOSE:
        return DispatchClose(irp);
    case IRP_MJ_DEVICE_CONTROL:
        return DispatchDeviceControl(irp);
    case IRP_MJ_POWER:
        return DispatchPower(irp);
    case IRP_MJ_SYSTEM_CONTROL:
        return DispatchSystemControl(irp);
    case IRP_MJ_PNP:
        return DispatchPnp(irp);
    default:
        return PassDown(irp);
    }
}

NTSTATUS CDeviceBase::PassDown(PIRP irp)
{
    // Null means the cancel path already has the IRP and will complete it and release the lock, so
    // neither may be touched here.
    if (!IoSetCancelRoutine(irp, nullptr)) return STATUS_CANCELLED;
    // Location numbers count from 0 here: number 0 (CurrentLocation 1) leaves none for the lower driver.
    if (irp->CurrentLocation - 1 != 0) {
        IoSkipCurrentIrpStackLocation(irp);
        // The lower driver may have completed the IRP, and it may be gone, when this returns; only
        // the returned status is used afterwards.
        NTSTATUS status = IoCallDriver(m_LowerDevice, irp);
        m_RemoveLock.Release();
        return status;
    }
    // The extra location is this driver's own. Made current and given m_DeviceObject below, it
    // supplies the device object that ForwardedIrpCompletion receives. With a lower StackSize of 3
    // the copy gets 4.
    PIRP copy = IoAllocateIrp(static_cast<CCHAR>(m_LowerDevice->StackSize + 1), FALSE);
    if (!copy) {
        // Completed directly, because CompleteDeviceIrp would find the cancel routine already
        // taken and leave the IRP uncompleted.
        irp->IoStatus.Status = STATUS_INSUFFICIENT_RESOURCES;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        m_RemoveLock.Release();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    IoSetNextIrpStackLocation(copy);
    IoGetCurrentIrpStackLocation(copy)->DeviceObject = m_DeviceObject;
    copy->MdlAddress = irp->MdlAddress;
    copy->AssociatedIrp.SystemBuffer = irp->AssociatedIrp.SystemBuffer;
    copy->RequestorMode = irp->RequestorMode;
    copy->UserBuffer = irp->UserBuffer;
    PIO_STACK_LOCATION from = IoGetCurrentIrpStackLocation(irp);
    PIO_STACK_LOCATION to = IoGetNextIrpStackLocation(copy);
    to->MajorFunction = from->MajorFunction;
    to->MinorFunction = from->MinorFunction;
    to->Flags = from->Flags;
    // Drops the sender's pending and completion flags. This must precede IoSetCompletionRoutine,
    // which sets its own flags in the same field.
    to->Control = 0;
    to->Parameters = from->Parameters;
    to->DeviceObject = from->DeviceObject;
    to->FileObject = from->FileObject;
    IoSetCompletionRoutine(copy, ForwardedIrpCompletion, irp, TRUE, TRUE, TRUE);
    return IoCallDriver(m_LowerDevice, copy);
}

NTSTATUS ForwardedIrpCompletion(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context)
{
    auto* original = static_cast<PIRP>(context);
    original->IoStatus.Status = irp->IoStatus.Status;
    original->IoStatus.Information = irp->IoStatus.Information;
    // PassDown handed the lower driver's STATUS_PENDING back to the original's sender, so the
    // original must be marked to match.
    if (irp->PendingReturned) IoMarkIrpPending(original);
    IoCompleteRequest(original, IO_NO_INCREMENT);
    IoFreeIrp(irp);
    ExtensionOf(deviceObject)->Device->GetRemoveLock().Release();
    // The copy is freed: the I/O manager must not touch it again.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS CDeviceBase::DispatchPower(PIRP irp)
{
    if (!IoSetCancelRoutine(irp, nullptr)) return STATUS_CANCELLED;
    // Must run while this driver's stack location is still current, hence before the skip.
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    NTSTATUS status = PoCallDriver(m_LowerDevice, irp);
    m_RemoveLock.Release();
    return status;
}

NTSTATUS CDeviceBase::DispatchPnp(PIRP irp)
{
    if (IoGetCurrentIrpStackLocation(irp)->MinorFunction != IRP_MN_REMOVE_DEVICE) return PassDown(irp);
    NTSTATUS status = PassDown(irp);
    // The lock is a member of this object, so the wait has to end before Release can destroy it.
    m_RemoveLock.ReleaseAndWait();
    Release(); // the device's reference: the destructor detaches and deletes the device object
    return status;
}

void CDeviceBase::CancelIrp(PIRP irp)
{
    irp->Cancel = TRUE;
    irp->IoStatus.Status = STATUS_CANCELLED;
    // IoCompleteRequest must not be called with the cancel spin lock held.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    m_RemoveLock.Release();
}

NTSTATUS DispatchIrp(PDEVICE_OBJECT deviceObject, PIRP irp)
{
    DeviceExtension* extension = ExtensionOf(deviceObject);
    // Until AddDevice clears this flag, extension->Device may still be null, so the IRP goes
    // straight down without the remove lock or a cancel routine.
    if (deviceObject->Flags & DO_DEVICE_INITIALIZING) {
        IoSkipCurrentIrpStackLocation(irp);
        return IoCallDriver(extension->LowerDevice, irp);
    }
    CFilterDevice* device = extension->Device;
    NTSTATUS status = device->GetRemoveLock().Acquire();
    if (!NT_SUCCESS(status)) {
        irp->IoStatus.Status = status;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    IoSetCancelRoutine(irp, DeviceCancelRoutine);
    return device->Dispatch(irp);
}

void DeviceCancelRoutine(PDEVICE_OBJECT deviceObject, PIRP irp) { ExtensionOf(deviceObject)->Device->CancelIrp(irp); }

void CompleteDeviceIrp(CDeviceBase* device, PIRP irp, CCHAR priorityBoost)
{
    if (!IoSetCancelRoutine(irp, nullptr)) return; // the cancel path completes it
    IoCompleteRequest(irp, priorityBoost);
    device->GetRemoveLock().Release();
}
