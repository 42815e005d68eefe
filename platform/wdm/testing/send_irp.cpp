/*
 * Plays the sender of an IRP: NewIrp allocates and fills one, Attach adds a completion routine
 * that copies the outcome and wakes the waiter, and SendIrpAndWait makes the whole round.
 */
#include "platform/wdm/testing/send_irp.h"

namespace wdm_testing {

void IrpCompletion::Attach(PIRP irp)
{
    IoSetCompletionRoutine(
        irp,
        [](PDEVICE_OBJECT, PIRP irp, PVOID context) {
            auto* self = static_cast<IrpCompletion*>(context);
            self->Final = irp->IoStatus;
            self->PendingReturned = irp->PendingReturned;
            ++self->Count;
            // Set last, because the waiter reads the copied fields as soon as it wakes.
            KeSetEvent(&self->Done, IO_NO_INCREMENT, FALSE);
            // Stops the completion here, so the IRP is still there for the caller to read and
            // free.
            return STATUS_MORE_PROCESSING_REQUIRED;
        },
        this, TRUE, TRUE, TRUE);
}

SendResult SendIrpAndWait(PDEVICE_OBJECT device, PIRP irp)
{
    IrpCompletion completion;
    completion.Attach(irp);
    NTSTATUS returned = IoCallDriver(device, irp);
    completion.Wait();
    IoFreeIrp(irp);
    return {returned, completion.Final, completion.PendingReturned};
}

PIRP NewIrp(PDEVICE_OBJECT device, UCHAR major, UCHAR minor, PFILE_OBJECT file, CCHAR stackSize)
{
    // A stackSize of 0 takes the device's own.
    PIRP irp = IoAllocateIrp(stackSize ? stackSize : device->StackSize, FALSE);
    if (!irp) return nullptr;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = major;
    next->MinorFunction = minor;
    next->FileObject = file;
    return irp;
}

} // namespace wdm_testing
