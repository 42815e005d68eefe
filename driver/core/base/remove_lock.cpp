/*
 * Counts the current holders plus the device's own hold, and signals an event at zero so that a
 * waiting removal can go on.
 */
#include "driver/core/base/remove_lock.h"

void RemoveLock::Initialize()
{
    Count = 1;
    Removing = 0;
    KeInitializeEvent(&Event, NotificationEvent, FALSE);
}

NTSTATUS RemoveLock::Acquire()
{
    // Counted before the flag is tested: either the flag is seen here, or the removal sees this
    // hold and waits for it.
    InterlockedIncrement(&Count);
    if (__atomic_load_n(&Removing, __ATOMIC_SEQ_CST)) {
        // A refused caller is left without a hold and must not release one.
        Release();
        return STATUS_DELETE_PENDING;
    }
    return STATUS_SUCCESS;
}

void RemoveLock::Release()
{
    if (InterlockedDecrement(&Count) == 0) KeSetEvent(&Event, IO_NO_INCREMENT, FALSE);
}

void RemoveLock::ReleaseAndWait()
{
    __atomic_store_n(&Removing, 1, __ATOMIC_SEQ_CST);
    Release();
    KeWaitForSingleObject(&Event, Executive, KernelMode, FALSE, nullptr);
}
