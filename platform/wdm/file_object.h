#pragma once
// File objects and the requests a caller makes on them: create (also relative to another file object),
// device control, cleanup when the last handle goes and close when the last reference goes.
#include <string_view>

#include "platform/wdm/io_manager.h"

constexpr ULONG FILE_OPEN = 0x00000001;
constexpr ULONG FO_HANDLE_CREATED = 0x00040000;

constexpr ULONG_PTR FILE_OPENED = 0x00000001;

// Opens a device-interface path, or a name relative to the file handle in RootDirectory (a pin of a
// filter, say). OBJ_KERNEL_HANDLE gives a kernel handle. Only FILE_OPEN is offered: devices are not created.
NTSTATUS ZwCreateFile(PHANDLE fileHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes,
                      PIO_STATUS_BLOCK ioStatusBlock, PLARGE_INTEGER allocationSize, ULONG fileAttributes,
                      ULONG shareAccess, ULONG createDisposition, ULONG createOptions, PVOID eaBuffer, ULONG eaLength);

namespace kernel_host {

// Sends IRP_MJ_CREATE for a new file object on the device (to the top of its stack) and waits for it.
// With a related file object the request goes to that file's device and names it.
NTSTATUS CreateFileObject(PDEVICE_OBJECT device, PFILE_OBJECT related, std::u16string_view fileName,
                          ACCESS_MASK desiredAccess, ULONG shareAccess, KPROCESSOR_MODE requestorMode,
                          PFILE_OBJECT* file);
// Opens a device-interface path ("\\?\..." or "\??\..."): what follows the interface's link becomes the
// file name (its reference string and anything after it).
NTSTATUS OpenDevicePath(std::u16string_view path, ACCESS_MASK desiredAccess, ULONG shareAccess,
                        KPROCESSOR_MODE requestorMode, PFILE_OBJECT* file);
// A synchronous IRP_MJ_DEVICE_CONTROL on the file object; waits for completion.
NTSTATUS DeviceControlFile(PFILE_OBJECT file, ULONG ioControlCode, PVOID inputBuffer, ULONG inputBufferLength,
                           PVOID outputBuffer, ULONG outputBufferLength, KPROCESSOR_MODE requestorMode,
                           ULONG_PTR* information);
// The IRP DeviceControlFile sends to the file's device (RelatedDeviceObject), for a caller that sends it
// itself and waits for it in its own way; null when none can be had.
PIRP BuildDeviceControlIrp(PDEVICE_OBJECT device, PFILE_OBJECT file, ULONG ioControlCode, PVOID inputBuffer, ULONG inputBufferLength,
                           PVOID outputBuffer, ULONG outputBufferLength, KPROCESSOR_MODE requestorMode, PKEVENT event,
                           PIO_STATUS_BLOCK status);
// The device a file object's requests go to (the top of the stack it was opened on).
PDEVICE_OBJECT RelatedDeviceObject(PFILE_OBJECT file);

} // namespace kernel_host
