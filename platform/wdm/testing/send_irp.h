#pragma once
// For tests: send an IRP the way a caller above a device does and capture how it completes.
#include "platform/wdm/wdm.h"

namespace wdm_testing {

// What the originator's completion routine saw. It keeps the IRP (more processing required), so the
// caller reads the IRP afterwards and frees it.
struct IrpCompletion {
    KEVENT Done;
    IO_STATUS_BLOCK Final{};
    bool PendingReturned = false;
    int Count = 0;

    IrpCompletion() { KeInitializeEvent(&Done, NotificationEvent, FALSE); }
    IrpCompletion(const IrpCompletion&) = delete;
    IrpCompletion& operator=(const IrpCompletion&) = delete;

    // Sets the routine in the IRP's next location (the originator's).
    void Attach(PIRP irp);
    bool Completed() { return KeReadStateEvent(&Done) != 0; }
    void Wait() { KeWaitForSingleObject(&Done, Executive, KernelMode, FALSE, nullptr); }
};

struct SendResult {
    NTSTATUS Returned;
    IO_STATUS_BLOCK Final;
    bool PendingReturned;
};

// Calls the device with the IRP, waits until it completes and frees it.
SendResult SendIrpAndWait(PDEVICE_OBJECT device, PIRP irp);

// A fresh IRP for the device with its next location filled in (major, minor, file).
PIRP NewIrp(PDEVICE_OBJECT device, UCHAR major, UCHAR minor = 0, PFILE_OBJECT file = nullptr, CCHAR stackSize = 0);

} // namespace wdm_testing
