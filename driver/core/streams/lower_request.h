#pragma once
// Requests the driver itself sends towards the card: opening the card's filter or a pin on it with a kernel
// handle, and synchronous KS device-control requests on a file object of the card's.
#include "platform/wdm/wdm.h"

// Opens `name` for a kernel handle: an interface path, or a name relative to the file `root` names.
// The open passes through the device stack from its top, as a create of the system's does.
NTSTATUS OpenKernelFile(const UNICODE_STRING& name, HANDLE root, ACCESS_MASK access, ULONG shareAccess, PHANDLE handle);
NTSTATUS CloseKernelHandle(HANDLE handle);
// ObReferenceObjectByHandle for a file object, in kernel mode.
NTSTATUS ReferenceFileObject(HANDLE handle, PFILE_OBJECT* file);

// One device-control request built for `device` with `file` in its stack location, waited for without a
// time-out. *returned gets the request's Information. No request could be built: STATUS_INSUFFICIENT_RESOURCES.
NTSTATUS SendSynchronousControl(PDEVICE_OBJECT device, PFILE_OBJECT file, ULONG code, PVOID input, ULONG inputLength,
                                PVOID output, ULONG outputLength, ULONG_PTR* returned);
