#pragma once
// System threads: real OS threads with a thread object that is signalled when they end. Priorities are
// recorded, not applied (real-time scheduling is not required of the machine).
#include "platform/wdm/ntdef.h"
#include "platform/wdm/object_manager.h"

using PKSTART_ROUTINE = void (*)(PVOID startContext);
struct CLIENT_ID {
    HANDLE UniqueProcess;
    HANDLE UniqueThread;
};
using PCLIENT_ID = CLIENT_ID*;

NTSTATUS PsCreateSystemThread(PHANDLE threadHandle, ULONG desiredAccess, POBJECT_ATTRIBUTES objectAttributes,
                              HANDLE processHandle, PCLIENT_ID clientId, PKSTART_ROUTINE startRoutine,
                              PVOID startContext);
// Ends the calling system thread; its thread object becomes signalled.
[[noreturn]] NTSTATUS PsTerminateSystemThread(NTSTATUS exitStatus);
