/*
 * Wraps the I/O and object manager calls that reach a lower device from kernel code. A caller
 * opens a name, turns the handle into a referenced file object, may then close the handle, and
 * sends controls on the file object until it dereferences it.
 */
#include "driver/core/streams/lower_request.h"

NTSTATUS OpenKernelFile(const UNICODE_STRING& name, HANDLE root, ACCESS_MASK access, ULONG shareAccess, PHANDLE handle)
{
    *handle = nullptr;
    if (!name.Buffer && name.Length) return STATUS_INVALID_PARAMETER;
    UNICODE_STRING objectName = name;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &objectName, OBJ_KERNEL_HANDLE, root, nullptr);
    IO_STATUS_BLOCK ioStatus{};
    return ZwCreateFile(handle, access, &attributes, &ioStatus, nullptr, 0, shareAccess, FILE_OPEN, 0, nullptr, 0);
}

NTSTATUS CloseKernelHandle(HANDLE handle) { return ObCloseHandle(handle, KernelMode); }

NTSTATUS ReferenceFileObject(HANDLE handle, PFILE_OBJECT* file)
{
    PVOID object = nullptr;
    // The type argument makes a handle to any other kind of object fail, which is what the cast
    // below relies on.
    NTSTATUS status = ObReferenceObjectByHandle(handle, 0, *IoFileObjectType, KernelMode, &object, nullptr);
    *file = NT_SUCCESS(status) ? static_cast<PFILE_OBJECT>(object) : nullptr;
    return status;
}

NTSTATUS SendSynchronousControl(PDEVICE_OBJECT device, PFILE_OBJECT file, ULONG code, PVOID input, ULONG inputLength,
                                PVOID output, ULONG outputLength, ULONG_PTR* returned)
{
    if (returned) *returned = 0;
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    PIRP irp =
        IoBuildDeviceIoControlRequest(code, device, input, inputLength, output, outputLength, FALSE, &event, &status);
    if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
    // IoBuildDeviceIoControlRequest leaves the file object unset, yet KS finds the addressed
    // filter or pin through it.
    IoGetNextIrpStackLocation(irp)->FileObject = file;
    NTSTATUS result = IoCallDriver(device, irp);
    if (result == STATUS_PENDING) {
        // The event and the status block live on this stack frame, so returning before completion
        // would let the I/O manager write into a dead frame.
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        result = status.Status;
    } else {
        result = status.Status;
    }
    // Handed out with a warning status too: the size probe in CPassThroughPin's constructor needs
    // it together with STATUS_BUFFER_OVERFLOW.
    if (returned) *returned = status.Information;
    return result;
}
