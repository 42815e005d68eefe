/*
 * Opens kernel handles to files by name, turns handles into file objects and sends device control
 * requests that are waited for. OpenKernelFile makes a file object, either relative to a root
 * handle or from a full path, and wraps it in a handle that CloseKernelHandle later closes.
 */
#include "driver/core/lower_request.h"

#include <string_view>

NTSTATUS OpenKernelFile(const UNICODE_STRING& name, HANDLE root, ACCESS_MASK access, ULONG shareAccess, PHANDLE handle)
{
    *handle = nullptr;
    // A null Buffer is accepted with a zero Length, which gives an empty name.
    if (!name.Buffer && name.Length) return STATUS_INVALID_PARAMETER;
    const std::u16string_view text(name.Buffer, name.Length / sizeof(WCHAR));
    PFILE_OBJECT file = nullptr;
    NTSTATUS status;
    // Seam: the host has no ZwCreateFile yet; its file-object services are what that call comes down to.
    if (root) {
        PFILE_OBJECT related = nullptr;
        status = ReferenceFileObject(root, &related);
        if (!NT_SUCCESS(status)) return status;
        status = kernel_host::CreateFileObject(nullptr, related, text, access, shareAccess, KernelMode, &file);
        ObDereferenceObject(related);
    } else {
        status = kernel_host::OpenDevicePath(text, access, shareAccess, KernelMode, &file);
    }
    if (!NT_SUCCESS(status)) return status;
    status = kernel_host::CreateHandle(file, access, KernelMode, handle);
    ObDereferenceObject(file);  // the handle holds the file now (or its close went out)
    return status;
}

NTSTATUS CloseKernelHandle(HANDLE handle) { return ObCloseHandle(handle, KernelMode); }

NTSTATUS ReferenceFileObject(HANDLE handle, PFILE_OBJECT* file)
{
    PVOID object = nullptr;
    // Asking for IoFileObjectType makes a handle to another kind of object fail. On success the
    // caller owns a reference and must drop it with ObDereferenceObject.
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
    PIRP irp = IoBuildDeviceIoControlRequest(code, device, input, inputLength, output, outputLength, FALSE, &event,
                                             &status);
    if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
    // IoBuildDeviceIoControlRequest leaves the file object unset, so it goes into the next stack
    // location before the call.
    IoGetNextIrpStackLocation(irp)->FileObject = file;
    NTSTATUS result = IoCallDriver(device, irp);
    if (result == STATUS_PENDING) {
        // The event and the status block live on this stack, so the function must not return while
        // the request is pending.
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        result = status.Status;
    } else {
        result = status.Status;
    }
    if (returned) *returned = status.Information;
    return result;
}
