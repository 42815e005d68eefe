#include "platform/win32/device_io.h"

#include <string_view>

#include "platform/base/wide_string.h"
#include "platform/wdm/file_object.h"
#include "platform/wdm/probe.h"

namespace {

// Beside the last error, as the system keeps it per thread.
thread_local NTSTATUS lastStatus = STATUS_SUCCESS;

void SetLastStatus(NTSTATUS status)
{
    lastStatus = status;
    SetLastError(RtlNtStatusToDosError(status));
}

} // namespace

LONG RtlGetLastNtStatus() { return lastStatus; }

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
        {STATUS_NOT_SUPPORTED, ERROR_NOT_SUPPORTED},
        {STATUS_CANCELLED, ERROR_OPERATION_ABORTED},
        {STATUS_INVALID_DEVICE_STATE, ERROR_BAD_COMMAND},
        {STATUS_NOT_FOUND, ERROR_NOT_FOUND},
        {STATUS_DEVICE_REMOVED, ERROR_DEV_NOT_EXIST},
    };
    for (const Entry& entry : table)
        if (entry.Status == status) return static_cast<DWORD>(entry.Error);
    return ERROR_MR_MID_NOT_FOUND;
}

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
    PFILE_OBJECT file = nullptr;
    NTSTATUS status = kernel_host::OpenDevicePath(std::u16string_view(fileName), desiredAccess, shareMode, UserMode, &file);
    if (!NT_SUCCESS(status)) {
        SetLastStatus(status);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = nullptr;
    status = kernel_host::CreateHandle(file, desiredAccess | SYNCHRONIZE, UserMode, &handle);
    ObDereferenceObject(file); // the handle holds the file now (or the close goes out when it failed)
    if (!NT_SUCCESS(status)) {
        SetLastStatus(status);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return handle;
}

HANDLE CreateFileRelativeW(HANDLE root, std::u16string_view name, DWORD desiredAccess)
{
    PVOID object = nullptr;
    NTSTATUS status = ObReferenceObjectByHandle(root, 0, *IoFileObjectType, UserMode, &object, nullptr);
    if (!NT_SUCCESS(status)) {
        SetLastStatus(status);
        return INVALID_HANDLE_VALUE;
    }
    PFILE_OBJECT file = nullptr;
    status = kernel_host::CreateFileObject(nullptr, static_cast<PFILE_OBJECT>(object), name, desiredAccess, 0,
                                           UserMode, &file);
    ObDereferenceObject(object);
    HANDLE handle = nullptr;
    if (NT_SUCCESS(status)) {
        status = kernel_host::CreateHandle(file, desiredAccess | SYNCHRONIZE, UserMode, &handle);
        ObDereferenceObject(file); // the handle holds the file now (or the close goes out when it failed)
    }
    if (!NT_SUCCESS(status)) {
        SetLastStatus(status);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return handle;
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
    // The access bits of the control code must have been granted to the handle.
    ACCESS_MASK required = ((ioControlCode >> 14) & FILE_READ_ACCESS ? FILE_READ_DATA : 0) |
                           ((ioControlCode >> 14) & FILE_WRITE_ACCESS ? FILE_WRITE_DATA : 0);
    PVOID object = nullptr;
    NTSTATUS status = ObReferenceObjectByHandle(device, required, *IoFileObjectType, UserMode, &object, nullptr);
    if (!NT_SUCCESS(status)) {
        SetLastStatus(status);
        return FALSE;
    }
    ULONG_PTR information = 0;
    // The caller's buffers are user memory for the length of this request: the driver may probe them.
    kernel_host::UserBufferScope input(inBuffer, inBufferSize, false);
    kernel_host::UserBufferScope output(outBuffer, outBufferSize, true);
    status = kernel_host::DeviceControlFile(static_cast<PFILE_OBJECT>(object), ioControlCode, inBuffer, inBufferSize,
                                            outBuffer, outBufferSize, UserMode, &information);
    ObDereferenceObject(object);
    if (bytesReturned && !NT_ERROR(status)) *bytesReturned = static_cast<DWORD>(information);
    if (!NT_SUCCESS(status)) {
        SetLastStatus(status);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CloseHandle(HANDLE object)
{
    NTSTATUS status = ObCloseHandle(object, UserMode);
    if (!NT_SUCCESS(status)) {
        SetLastStatus(status);
        return FALSE;
    }
    return TRUE;
}
