/*
 * Gives user-mode callers synchronous device opens, control requests and closes, and sends each to
 * the kernel host service or to the host inside this process. A path open or an interface listing
 * chooses by whether this process is connected to the service, while a call on an existing handle
 * chooses by the handle's own value, so a handle stays with the host that made it. Both routes
 * answer with a kernel status, which most of the public functions turn into a return value and a
 * last error. The in_process functions underneath work on file objects and give back each
 * reference they take.
 */
#include "platform/win32/device_io.h"

#include <string_view>

#include "platform/base/hresult.h"
#include "platform/base/wide_string.h"
#include "platform/wdm/device_interface.h"
#include "platform/wdm/file_object.h"
#include "platform/wdm/pool.h"
#include "platform/wdm/probe.h"
#include "platform/win32/device_io_in_process.h"
#include "platform/win32/device_route.h"

namespace {

// Beside the last error, as the system keeps it per thread.
thread_local NTSTATUS lastStatus = STATUS_SUCCESS;

// Keeps the exact status beside the mapped error because the mapping loses detail:
// STATUS_INVALID_HANDLE and STATUS_OBJECT_TYPE_MISMATCH both become ERROR_INVALID_HANDLE.
void SetLastStatus(NTSTATUS status)
{
    lastStatus = status;
    SetLastError(RtlNtStatusToDosError(status));
}

} // namespace

// A successful call leaves this value as it was, so it has a meaning only after a call that failed
// with a kernel status.
LONG RtlGetLastNtStatus() { return lastStatus; }

// Looks for an exact match from the top of the table. Warnings and pending have rows of their own
// beside the errors, so STATUS_BUFFER_OVERFLOW gives ERROR_MORE_DATA. Several statuses share one
// error, so the result cannot be mapped back.
DWORD RtlNtStatusToDosError(LONG status)
{
    struct Entry {
        NTSTATUS Status;
        LONG Error;
    };
    static const Entry table[] = {
        {STATUS_SUCCESS, ERROR_SUCCESS},
        {STATUS_PENDING, ERROR_IO_PENDING},
        {STATUS_BUFFER_OVERFLOW, ERROR_MORE_DATA},
        {STATUS_UNSUCCESSFUL, ERROR_GEN_FAILURE},
        {STATUS_NOT_IMPLEMENTED, ERROR_INVALID_FUNCTION},
        {STATUS_INVALID_DEVICE_REQUEST, ERROR_INVALID_FUNCTION},
        {STATUS_INVALID_HANDLE, ERROR_INVALID_HANDLE},
        {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {STATUS_NO_SUCH_DEVICE, ERROR_FILE_NOT_FOUND},
        {STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
        {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {STATUS_BUFFER_TOO_SMALL, ERROR_INSUFFICIENT_BUFFER},
        {STATUS_OBJECT_TYPE_MISMATCH, ERROR_INVALID_HANDLE},
        {STATUS_OBJECT_NAME_INVALID, ERROR_INVALID_NAME},
        {STATUS_OBJECT_NAME_NOT_FOUND, ERROR_FILE_NOT_FOUND},
        {STATUS_OBJECT_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
        {STATUS_DELETE_PENDING, ERROR_ACCESS_DENIED},
        {STATUS_INSUFFICIENT_RESOURCES, ERROR_NO_SYSTEM_RESOURCES},
        {STATUS_DEVICE_NOT_READY, ERROR_NOT_READY},
        {STATUS_DISK_FULL, ERROR_DISK_FULL},
        {STATUS_IO_DEVICE_ERROR, ERROR_IO_DEVICE},
        {STATUS_REGISTRY_CORRUPT, ERROR_REGISTRY_CORRUPT},
        {STATUS_REGISTRY_IO_FAILED, ERROR_REGISTRY_IO_FAILED},
        {STATUS_NOT_SUPPORTED, ERROR_NOT_SUPPORTED},
        {STATUS_CANCELLED, ERROR_OPERATION_ABORTED},
        {STATUS_INVALID_DEVICE_STATE, ERROR_BAD_COMMAND},
        {STATUS_NOT_FOUND, ERROR_NOT_FOUND},
        {STATUS_DEVICE_REMOVED, ERROR_DEV_NOT_EXIST},
    };
    for (const Entry& entry : table)
        if (entry.Status == status) return static_cast<DWORD>(entry.Error);
    // A status without a row still gives a nonzero error, so a failed call never looks like
    // ERROR_SUCCESS.
    return ERROR_MR_MID_NOT_FOUND;
}

// The security attributes and the template handle are ignored. Arguments are checked before the
// route is chosen, so a refused call reaches neither host.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE)
{
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (flagsAndAttributes & FILE_FLAG_OVERLAPPED) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    if (creationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = nullptr;
    const NTSTATUS status =
        device_route::UseService()
            ? device_route::ServiceCreate(nullptr, std::u16string_view(fileName), desiredAccess, shareMode, &handle)
            : in_process::OpenDevice(std::u16string_view(fileName), desiredAccess, shareMode, &handle);
    if (!NT_SUCCESS(status)) {
        SetLastStatus(status);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return handle;
}

NTSTATUS in_process::OpenDevice(std::u16string_view path, DWORD desiredAccess, DWORD shareMode, HANDLE* handle)
{
    PFILE_OBJECT file = nullptr;
    NTSTATUS status = kernel_host::OpenDevicePath(path, desiredAccess, shareMode, UserMode, &file);
    if (!NT_SUCCESS(status)) return status;
    // SYNCHRONIZE is added whatever access the caller asked for, as the Win32 open does.
    status = kernel_host::CreateHandle(file, desiredAccess | SYNCHRONIZE, UserMode, handle);
    ObDereferenceObject(file); // the handle holds the file now (or the close goes out when it failed)
    return status;
}

// The route follows the root handle and not UseService, because only the host that holds the root
// can open something beneath it. The name travels with its length, so zeros inside it survive. The
// share mode is 0 on both routes.
HANDLE CreateFileRelativeW(HANDLE root, std::u16string_view name, DWORD desiredAccess)
{
    HANDLE handle = nullptr;
    const NTSTATUS status = device_route::IsServiceHandle(root)
                                ? device_route::ServiceCreate(root, name, desiredAccess, 0, &handle)
                                : in_process::OpenRelative(root, name, desiredAccess, &handle);
    if (!NT_SUCCESS(status)) {
        SetLastStatus(status);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return handle;
}

NTSTATUS in_process::OpenRelative(HANDLE root, std::u16string_view name, DWORD desiredAccess, HANDLE* handle)
{
    PVOID object = nullptr;
    // Asks no access of the root, only that it is a file object. The reference keeps that object
    // alive through the create even if another thread closes the root handle meanwhile.
    NTSTATUS status = ObReferenceObjectByHandle(root, 0, *IoFileObjectType, UserMode, &object, nullptr);
    if (!NT_SUCCESS(status)) return status;
    status = OpenRelativeTo(object, name, desiredAccess, handle);
    ObDereferenceObject(object);
    return status;
}

// The root must be a file object that the caller keeps referenced: the pointer is cast without a
// check and no reference is taken here.
NTSTATUS in_process::OpenRelativeTo(PVOID rootFile, std::u16string_view name, DWORD desiredAccess, HANDLE* handle)
{
    PFILE_OBJECT file = nullptr;
    NTSTATUS status = kernel_host::CreateFileObject(nullptr, static_cast<PFILE_OBJECT>(rootFile), name, desiredAccess,
                                                    0, UserMode, &file);
    if (NT_SUCCESS(status)) {
        status = kernel_host::CreateHandle(file, desiredAccess | SYNCHRONIZE, UserMode, handle);
        ObDereferenceObject(file); // the handle holds the file now (or the close goes out when it failed)
    }
    return status;
}

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped)
{
    if (overlapped) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // A caller that gives a length must give the buffer with it.
    if ((inBufferSize && !inBuffer) || (outBufferSize && !outBuffer)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ULONG_PTR information = 0;
    const NTSTATUS status =
        device_route::IsServiceHandle(device)
            ? device_route::ServiceControl(device, ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize,
                                           &information)
            : in_process::Control(device, ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize,
                                  &information);
    // A warning is neither a success nor an error. STATUS_BUFFER_OVERFLOW therefore fills the
    // count here and then returns FALSE with ERROR_MORE_DATA below, while a real error leaves the
    // caller's count untouched.
    if (bytesReturned && !NT_ERROR(status)) *bytesReturned = static_cast<DWORD>(information);
    if (!NT_SUCCESS(status)) {
        SetLastStatus(status);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Bits 14 and 15 of a control code hold its required access. For 0x2F8003 the shift gives 0xBE,
// where bit 0 is clear and bit 1 set, so only FILE_WRITE_DATA is needed. With both bits clear the
// result is 0 and no particular access is demanded.
ACCESS_MASK in_process::RequiredAccess(DWORD ioControlCode)
{
    return ((ioControlCode >> 14) & FILE_READ_ACCESS ? FILE_READ_DATA : 0) |
           ((ioControlCode >> 14) & FILE_WRITE_ACCESS ? FILE_WRITE_DATA : 0);
}

NTSTATUS in_process::Control(HANDLE device, DWORD ioControlCode, PVOID inBuffer, DWORD inBufferSize, PVOID outBuffer,
                             DWORD outBufferSize, ULONG_PTR* information)
{
    // The access bits of the control code must have been granted to the handle.
    PVOID object = nullptr;
    NTSTATUS status =
        ObReferenceObjectByHandle(device, RequiredAccess(ioControlCode), *IoFileObjectType, UserMode, &object, nullptr);
    if (!NT_SUCCESS(status)) return status;
    status = ControlFile(object, ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize, information);
    ObDereferenceObject(object);
    return status;
}

// Makes no access check of its own: a caller that comes with a file object instead of a handle has
// to compare RequiredAccess with what was granted first.
NTSTATUS in_process::ControlFile(PVOID file, DWORD ioControlCode, PVOID inBuffer, DWORD inBufferSize, PVOID outBuffer,
                                 DWORD outBufferSize, ULONG_PTR* information)
{
    // The caller's buffers are user memory for the length of this request: the driver may probe them.
    kernel_host::UserBufferScope input(inBuffer, inBufferSize, false);
    // Both scopes are named locals so that they last until the request has returned; a temporary
    // would end at its own semicolon, before the driver runs.
    kernel_host::UserBufferScope output(outBuffer, outBufferSize, true);
    return kernel_host::DeviceControlFile(static_cast<PFILE_OBJECT>(file), ioControlCode, inBuffer, inBufferSize,
                                          outBuffer, outBufferSize, UserMode, information);
}

BOOL CloseHandle(HANDLE object)
{
    // INVALID_HANDLE_VALUE has its top two bits set, and a service handle only the lower of them,
    // so it goes to ObCloseHandle.
    const NTSTATUS status =
        device_route::IsServiceHandle(object) ? device_route::ServiceClose(object) : ObCloseHandle(object, UserMode);
    if (!NT_SUCCESS(status)) {
        SetLastStatus(status);
        return FALSE;
    }
    // Unlike the opens and DeviceIoControl, a successful close leaves the last error alone.
    return TRUE;
}

NTSTATUS in_process::InterfaceList(const GUID& category, std::u16string* list)
{
    PWSTR entries = nullptr;
    // With flags of 0 the kernel lists enabled interfaces only. It allocates the list, which must
    // be freed here.
    const NTSTATUS status = IoGetDeviceInterfaces(&category, nullptr, 0, &entries);
    if (!NT_SUCCESS(status)) return status;
    list->clear();
    // Each step skips a string and its zero, and an empty string ends the list. That final zero is
    // not copied, so a class without interfaces gives an empty result.
    for (PWSTR entry = entries; entries && *entry; entry += WideLength(entry) + 1) {
        list->append(entry);
        list->push_back(u'\0');
    }
    if (entries) ExFreePool(entries);
    return STATUS_SUCCESS;
}

// A failure gives an empty vector and sets no last error here, so a caller cannot tell it from a
// class without interfaces.
std::vector<std::u16string> DeviceInterfacePaths(const GUID& category)
{
    std::u16string list;
    const NTSTATUS status = device_route::UseService() ? device_route::ServiceInterfaces(category, &list)
                                                       : in_process::InterfaceList(category, &list);
    std::vector<std::u16string> paths;
    if (!NT_SUCCESS(status)) return paths;
    for (size_t at = 0; at < list.size();) {
        const size_t end = list.find(u'\0', at);
        // Stops at an empty entry, or at a tail without its zero, which is dropped. A
        // five-character entry at 0 has its zero at 5, and the next search starts at 6.
        if (end == std::u16string::npos || end == at) break;
        std::u16string path = list.substr(at, end - at);
        // User mode names the same link "\\?\..." where the kernel lists "\??\...".
        if (path.rfind(u"\\??\\", 0) == 0) path[1] = u'\\';
        paths.push_back(std::move(path));
        at = end + 1;
    }
    return paths;
}
