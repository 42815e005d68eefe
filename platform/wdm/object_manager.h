#pragma once
// Handles and object references: one table for kernel handles and one per-process table for user-mode
// handles (both live in this process), typed objects and the reference counts behind them.
#include "platform/wdm/dispatcher.h"
#include "platform/wdm/object_header.h"

extern POBJECT_TYPE* ExEventObjectType;
extern POBJECT_TYPE* ExSemaphoreObjectType;
extern POBJECT_TYPE* IoFileObjectType;

struct OBJECT_HANDLE_INFORMATION {
    ULONG HandleAttributes;
    ACCESS_MASK GrantedAccess;
};
using POBJECT_HANDLE_INFORMATION = OBJECT_HANDLE_INFORMATION*;

constexpr ACCESS_MASK EVENT_MODIFY_STATE = 0x0002;
constexpr ACCESS_MASK EVENT_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3;
constexpr ACCESS_MASK SEMAPHORE_MODIFY_STATE = 0x0002;
constexpr ACCESS_MASK THREAD_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFF;

// Object: a body made by the host (kernel_host::NewObject). User-mode callers (accessMode UserMode) may
// only name handles of the user-mode table and only with the access granted when the handle was made.
NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess, POBJECT_TYPE objectType,
                                   KPROCESSOR_MODE accessMode, PVOID* object,
                                   POBJECT_HANDLE_INFORMATION handleInformation);
void ObReferenceObject(PVOID object);
void ObDereferenceObject(PVOID object);
NTSTATUS ObCloseHandle(HANDLE handle, KPROCESSOR_MODE previousMode);

namespace kernel_host {

// A new handle to an object (takes a reference). Kernel handles carry the kernel bit as on Windows.
NTSTATUS CreateHandle(PVOID object, ACCESS_MASK grantedAccess, KPROCESSOR_MODE mode, PHANDLE handle);
bool IsKernelHandle(HANDLE handle);
// Whether the handle names an object of this table (registry handles and others live elsewhere).
bool IsObjectHandle(HANDLE handle);
// Runs when the last handle of an object of this type is closed (files send their cleanup request).
void SetLastHandleClosedProcedure(POBJECT_TYPE type, void (*procedure)(PVOID object));

// Event and semaphore objects for user-mode callers (what CreateEvent / CreateSemaphore make).
NTSTATUS CreateEventHandle(EVENT_TYPE type, BOOLEAN initialState, KPROCESSOR_MODE mode, PHANDLE handle);
NTSTATUS CreateSemaphoreHandle(LONG count, LONG limit, KPROCESSOR_MODE mode, PHANDLE handle);

} // namespace kernel_host
