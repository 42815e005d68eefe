#pragma once
// The kernel's remove lock: I/O in flight holds it; removal waits for the last holder.
#include "platform/wdm/dispatcher.h"

struct IO_REMOVE_LOCK {
    BOOLEAN Removed;
    volatile LONG IoCount;
    KEVENT RemoveEvent;
};
using PIO_REMOVE_LOCK = IO_REMOVE_LOCK*;

void IoInitializeRemoveLock(PIO_REMOVE_LOCK lock, ULONG allocateTag, ULONG maxLockedMinutes, ULONG highWatermark);
// STATUS_DELETE_PENDING once removal has begun.
NTSTATUS IoAcquireRemoveLock(PIO_REMOVE_LOCK lock, PVOID tag);
void IoReleaseRemoveLock(PIO_REMOVE_LOCK lock, PVOID tag);
// Drops the caller's hold and the lock's own, then waits until every other holder has released.
void IoReleaseRemoveLockAndWait(PIO_REMOVE_LOCK lock, PVOID tag);
