#pragma once
// The device requests of device_io.h run by the kernel host inside this process, whatever the routing says:
// the service runs its clients' requests through these, on file objects it holds referenced.
#include <string_view>

#include "platform/base/guid.h"
#include "platform/base/ntstatus.h"
#include "platform/win32/win32_types.h"

namespace in_process {

// The enabled interfaces of a class as the kernel lists them ("\\??\\..." strings, one after another,
// each ended by a zero, the list by another).
NTSTATUS InterfaceList(const GUID& category, std::u16string* list);

NTSTATUS OpenDevice(std::u16string_view path, DWORD desiredAccess, DWORD shareMode, HANDLE* handle);
NTSTATUS OpenRelative(HANDLE root, std::u16string_view name, DWORD desiredAccess, HANDLE* handle);
NTSTATUS OpenRelativeTo(PVOID rootFile, std::u16string_view name, DWORD desiredAccess, HANDLE* handle);
// The access a handle needs for a control code.
ACCESS_MASK RequiredAccess(DWORD ioControlCode);
// The caller's buffers are taken as user memory for the request.
NTSTATUS Control(HANDLE device, DWORD ioControlCode, PVOID inBuffer, DWORD inBufferSize, PVOID outBuffer,
                 DWORD outBufferSize, ULONG_PTR* information);
NTSTATUS ControlFile(PVOID file, DWORD ioControlCode, PVOID inBuffer, DWORD inBufferSize, PVOID outBuffer,
                     DWORD outBufferSize, ULONG_PTR* information);

}  // namespace in_process
