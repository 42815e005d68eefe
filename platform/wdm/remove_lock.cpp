/*
 * Counts holders in IoCount, starting at 1 for the lock itself, and sets RemoveEvent when the
 * count reaches 0. With one caller holding it the count is 2, and IoReleaseRemoveLockAndWait drops
 * both.
 */
#include "platform/wdm/remove_lock.h"

#include "platform/base/interlocked.h"

void IoInitializeRemoveLock(PIO_REMOVE_LOCK lock, ULONG, ULONG, ULONG)
{
    lock->Removed = FALSE;
    lock->IoCount = 1;
    KeInitializeEvent(&lock->RemoveEvent, NotificationEvent, FALSE);
}

NTSTATUS IoAcquireRemoveLock(PIO_REMOVE_LOCK lock, PVOID)
{
    // Counted before Removed is read, so a removal racing with this call either waits for the hold
    // or makes it back out below.
    InterlockedIncrement(&lock->IoCount);
    if (__atomic_load_n(&lock->Removed, __ATOMIC_SEQ_CST)) {
        if (InterlockedDecrement(&lock->IoCount) == 0) KeSetEvent(&lock->RemoveEvent, IO_NO_INCREMENT, FALSE);
        return STATUS_DELETE_PENDING;
    }
    return STATUS_SUCCESS;
}

void IoReleaseRemoveLock(PIO_REMOVE_LOCK lock, PVOID)
{
    if (InterlockedDecrement(&lock->IoCount) == 0) KeSetEvent(&lock->RemoveEvent, IO_NO_INCREMENT, FALSE);
}

void IoReleaseRemoveLockAndWait(PIO_REMOVE_LOCK lock, PVOID tag)
{
    __atomic_store_n(&lock->Removed, TRUE, __ATOMIC_SEQ_CST);
    IoReleaseRemoveLock(lock, tag); // the caller's hold
    IoReleaseRemoveLock(lock, tag); // the lock's own
    KeWaitForSingleObject(&lock->RemoveEvent, Executive, KernelMode, FALSE, nullptr);
}
