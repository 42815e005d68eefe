#pragma once
// Device-control requests on the driver's KS objects: properties, events, methods, streaming and
// resets, found through the file object's FsContext in the device's KS object list.
#include "driver/core/ks/ks_object_list.h"
#include "platform/wdm/io_manager.h"

// STATUS_NOT_IMPLEMENTED: not the driver's, the IRP goes down unchanged. STATUS_PENDING: the IRP now
// belongs to a pin. Anything else: complete the IRP with that status and *information.
NTSTATUS KsDispatchDeviceControl(CKsObjectList& objects, PIRP irp, ULONG_PTR* information);

// Property and value buffers larger than this are refused before anything is copied.
constexpr ULONG kMaxCapturedRequestBytes = 0x100000;
