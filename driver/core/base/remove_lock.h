#pragma once
// The device's remove lock: every IRP the driver takes holds it once; removal waits for the last holder.
#include "platform/wdm/wdm.h"

struct RemoveLock {
    volatile LONG Count;  // starts at 1, the device's own hold
    UCHAR Removing;
    KEVENT Event;         // set when the count reaches 0

    void Initialize();
    // STATUS_DELETE_PENDING once removal has begun.
    NTSTATUS Acquire();
    void Release();
    // Sets the removing flag, drops the device's own hold and waits until every holder has released.
    void ReleaseAndWait();
};
