/*
 * Opens, controls and closes file objects by turning each step into an IRP and waiting for it. An
 * open, by path or relative to another file, ends in CreateFileObject, which builds the object,
 * sends IRP_MJ_CREATE and sets FO_HANDLE_CREATED once that succeeds. The object type's two
 * callbacks later read this flag to decide whether cleanup and close are sent. Requests are built
 * by NewIrp or BuildDeviceControlIrp and sent by SendSynchronous, with the event and status block
 * on the sender's stack, so the sender must not leave before completion.
 */
#include "platform/wdm/file_object.h"

#include <cstring>

#include "platform/wdm/device_interface.h"
#include "platform/wdm/pool.h"

namespace {

constexpr ULONG kFileTag = kernel_host::PoolTag("File");

// Sends a request and waits for its completion; the IRP is freed by the I/O manager.
NTSTATUS SendSynchronous(PDEVICE_OBJECT device, PIRP irp, PIO_STATUS_BLOCK status, PKEVENT event)
{
    // The IRP may already be freed when this returns, so the outcome is never read from the IRP
    // itself.
    NTSTATUS result = IoCallDriver(device, irp);
    if (result == STATUS_PENDING) {
        KeWaitForSingleObject(event, Executive, KernelMode, FALSE, nullptr);
        // FinishHostIrp fills the status block before it sets the event, so the final status is
        // there once the wait ends.
        result = status->Status;
    }
    return result;
}

// With mustSucceed the packet comes from the no-fail allocator, for cleanup and close, which have
// no caller to report a shortage to; otherwise null is returned when memory runs out.
PIRP NewIrp(PDEVICE_OBJECT device, PFILE_OBJECT file, UCHAR major, KPROCESSOR_MODE mode, bool mustSucceed)
{
    CCHAR stackSize = device->StackSize;
    PIRP irp;
    if (mustSucceed) {
        USHORT size = IoSizeOfIrp(stackSize);
        // The tag has to match the one IoFreeIrp frees with, since the IRP ends there whichever
        // way it was allocated.
        irp = static_cast<PIRP>(kernel_host::AllocatePoolNoFail(NonPagedPool, size, kernel_host::PoolTag("Irp ")));
        IoInitializeIrp(irp, size, stackSize);
        // IoAllocateIrp counts its own IRPs; this one is counted here because IoFreeIrp takes one
        // off for either kind.
        kernel_host::CountHostIrp(irp);
    } else {
        irp = IoAllocateIrp(stackSize, FALSE);
        if (!irp) return nullptr;
    }
    // Makes IoCompleteRequest end in FinishHostIrp, which writes the status, frees the IRP and
    // sets the event; without the flag a waiting sender would not be woken.
    irp->AllocationFlags |= kernel_host::kIrpHostOwned;
    irp->RequestorMode = mode;
    irp->Tail.Overlay.OriginalFileObject = file;
    // Major function and file go in the next location, because IoCallDriver steps down to it
    // before dispatching.
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = major;
    stack->FileObject = file;
    return irp;
}

void SendCleanupOrClose(PFILE_OBJECT file, UCHAR major)
{
    PDEVICE_OBJECT device = kernel_host::RelatedDeviceObject(file);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    PIRP irp = NewIrp(device, file, major, KernelMode, true);
    irp->UserEvent = &event;
    irp->UserIosb = &status;
    SendSynchronous(device, irp, &status, &event);
}

void LastHandleClosed(PVOID object)
{
    auto* file = static_cast<PFILE_OBJECT>(object);
    if (file->Flags & FO_HANDLE_CREATED) SendCleanupOrClose(file, IRP_MJ_CLEANUP);
}

void DeleteFile(PVOID object)
{
    auto* file = static_cast<PFILE_OBJECT>(object);
    // Close goes out before the name and the related file are given up, so the driver can still
    // read both while handling it.
    if (file->Flags & FO_HANDLE_CREATED) SendCleanupOrClose(file, IRP_MJ_CLOSE);
    if (file->RelatedFileObject) ObDereferenceObject(file->RelatedFileObject);
    if (file->FileName.Buffer) ExFreePoolWithTag(file->FileName.Buffer, kFileTag);
}

OBJECT_TYPE g_fileType{"File", DeleteFile};
// The initializer registers the last-handle callback before the type's address becomes reachable
// through IoFileObjectType.
POBJECT_TYPE g_fileTypePointer = [] {
    kernel_host::SetLastHandleClosedProcedure(&g_fileType, LastHandleClosed);
    return &g_fileType;
}();

} // namespace

POBJECT_TYPE* IoFileObjectType = &g_fileTypePointer;

NTSTATUS ZwCreateFile(PHANDLE fileHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes,
                      PIO_STATUS_BLOCK ioStatusBlock, PLARGE_INTEGER, ULONG, ULONG shareAccess, ULONG createDisposition,
                      ULONG, PVOID, ULONG)
{
    *fileHandle = nullptr;
    if (!objectAttributes || !objectAttributes->ObjectName || createDisposition != FILE_OPEN)
        return STATUS_INVALID_PARAMETER;
    const UNICODE_STRING* name = objectAttributes->ObjectName;
    std::u16string_view text(name->Buffer ? name->Buffer : u"", name->Length / sizeof(WCHAR));
    PFILE_OBJECT file = nullptr;
    NTSTATUS status;
    if (objectAttributes->RootDirectory) {
        PVOID root = nullptr;
        status = ObReferenceObjectByHandle(objectAttributes->RootDirectory, 0, *IoFileObjectType, KernelMode, &root, nullptr);
        if (!NT_SUCCESS(status)) return status;
        auto* related = static_cast<PFILE_OBJECT>(root);
        status = kernel_host::CreateFileObject(related->DeviceObject, related, text, desiredAccess, shareAccess, KernelMode,
                                               &file);
        // CreateFileObject took its own reference on the root if it needed one, so the one from
        // the handle lookup is dropped whether or not the open worked.
        ObDereferenceObject(root);
    } else {
        status = kernel_host::OpenDevicePath(text, desiredAccess, shareAccess, KernelMode, &file);
    }
    if (ioStatusBlock) *ioStatusBlock = {};
    if (!NT_SUCCESS(status)) {
        if (ioStatusBlock) ioStatusBlock->Status = status;
        return status;
    }
    KPROCESSOR_MODE handleMode = (objectAttributes->Attributes & OBJ_KERNEL_HANDLE) ? KernelMode : UserMode;
    status = kernel_host::CreateHandle(file, desiredAccess | SYNCHRONIZE, handleMode, fileHandle);
    ObDereferenceObject(file); // the handle holds it now
    if (ioStatusBlock) {
        ioStatusBlock->Status = status;
        ioStatusBlock->Information = FILE_OPENED;
    }
    return status;
}

namespace kernel_host {

PDEVICE_OBJECT RelatedDeviceObject(PFILE_OBJECT file)
{
    // The lookup adds a reference that is dropped at once, so callers get a plain pointer and owe
    // no release.
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(file->DeviceObject);
    InterlockedDecrement(&top->ReferenceCount);
    return top;
}

NTSTATUS CreateFileObject(PDEVICE_OBJECT device, PFILE_OBJECT related, std::u16string_view fileName,
                          ACCESS_MASK desiredAccess, ULONG shareAccess, KPROCESSOR_MODE requestorMode,
                          PFILE_OBJECT* file)
{
    *file = nullptr;
    if (related) device = related->DeviceObject;
    // Keeps the byte counts within USHORT: 0x7FFE characters are 0xFFFC bytes, 0xFFFE with the
    // terminator, while one more character would wrap MaximumLength to 0.
    if (fileName.size() > 0x7FFE) return STATUS_OBJECT_NAME_INVALID;
    PFILE_OBJECT created = NewObject<FILE_OBJECT>(*IoFileObjectType);
    created->Type = 5;
    created->Size = sizeof(FILE_OBJECT);
    created->DeviceObject = device;
    created->RelatedFileObject = related;
    if (related) ObReferenceObject(related);
    created->ReadAccess = (desiredAccess & (GENERIC_READ | FILE_READ_DATA)) != 0;
    created->WriteAccess = (desiredAccess & (GENERIC_WRITE | FILE_WRITE_DATA)) != 0;
    created->SharedRead = (shareAccess & FILE_SHARE_READ) != 0;
    created->SharedWrite = (shareAccess & FILE_SHARE_WRITE) != 0;
    created->SharedDelete = (shareAccess & FILE_SHARE_DELETE) != 0;
    KeInitializeEvent(&created->Event, NotificationEvent, FALSE);
    USHORT bytes = static_cast<USHORT>(fileName.size() * sizeof(WCHAR));
    // Even an empty name gets a two-byte buffer for its terminator. DeleteFile frees it with the
    // same tag.
    auto* name = static_cast<PWSTR>(AllocatePoolNoFail(NonPagedPool, bytes + sizeof(WCHAR), kFileTag));
    std::memcpy(name, fileName.data(), bytes);
    name[fileName.size()] = 0;
    created->FileName = {bytes, static_cast<USHORT>(bytes + sizeof(WCHAR)), name};

    PDEVICE_OBJECT target = RelatedDeviceObject(created);
    PIRP irp = NewIrp(target, created, IRP_MJ_CREATE, requestorMode, false);
    if (!irp) {
        // FO_HANDLE_CREATED is not set yet, so DeleteFile sends no close and just releases the
        // name and the related file.
        ObDereferenceObject(created);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    // The create disposition sits in the top byte of the options, so FILE_OPEN (1) becomes
    // 0x01000000.
    IO_SECURITY_CONTEXT security{nullptr, nullptr, desiredAccess, FILE_OPEN << 24};
    irp->UserEvent = &event;
    irp->UserIosb = &status;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->Parameters.Create.SecurityContext = &security;
    stack->Parameters.Create.Options = FILE_OPEN << 24;
    stack->Parameters.Create.ShareAccess = static_cast<USHORT>(shareAccess);
    NTSTATUS result = SendSynchronous(target, irp, &status, &event);
    if (!NT_SUCCESS(result)) {
        ObDereferenceObject(created); // no close is owed for a failed create
        return result;
    }
    // Set only after the driver accepted the create; from here on, cleanup and close are owed.
    created->Flags |= FO_HANDLE_CREATED;
    *file = created;
    return result;
}

NTSTATUS OpenDevicePath(std::u16string_view path, ACCESS_MASK desiredAccess, ULONG shareAccess,
                        KPROCESSOR_MODE requestorMode, PFILE_OBJECT* file)
{
    *file = nullptr;
    PDEVICE_OBJECT device = nullptr;
    std::u16string remainder;
    NTSTATUS status = ResolveDeviceInterfacePath(path, &device, &remainder);
    if (!NT_SUCCESS(status)) return status;
    return CreateFileObject(device, nullptr, remainder, desiredAccess, shareAccess, requestorMode, file);
}

PIRP BuildDeviceControlIrp(PDEVICE_OBJECT device, PFILE_OBJECT file, ULONG ioControlCode, PVOID inputBuffer,
                           ULONG inputBufferLength, PVOID outputBuffer, ULONG outputBufferLength,
                           KPROCESSOR_MODE requestorMode, PKEVENT event, PIO_STATUS_BLOCK status)
{
    PIRP irp = IoBuildDeviceIoControlRequest(ioControlCode, device, inputBuffer, inputBufferLength, outputBuffer,
                                             outputBufferLength, FALSE, event, status);
    if (!irp) return nullptr;
    // IoBuildDeviceIoControlRequest sets KernelMode, so the requestor's mode must be put in
    // afterwards.
    irp->RequestorMode = requestorMode;
    irp->Tail.Overlay.OriginalFileObject = file;
    IoGetNextIrpStackLocation(irp)->FileObject = file;
    return irp;
}

NTSTATUS DeviceControlFile(PFILE_OBJECT file, ULONG ioControlCode, PVOID inputBuffer, ULONG inputBufferLength,
                           PVOID outputBuffer, ULONG outputBufferLength, KPROCESSOR_MODE requestorMode,
                           ULONG_PTR* information)
{
    if (information) *information = 0;
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    PDEVICE_OBJECT device = RelatedDeviceObject(file);
    PIRP irp = BuildDeviceControlIrp(device, file, ioControlCode, inputBuffer, inputBufferLength, outputBuffer,
                                     outputBufferLength, requestorMode, &event, &status);
    if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS result = SendSynchronous(device, irp, &status, &event);
    if (information && result != STATUS_PENDING) *information = status.Information;
    return result;
}

} // namespace kernel_host
