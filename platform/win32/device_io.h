#pragma once
// A user-mode client's way to a driver: open a device-interface path, send device-control requests, close.
// Each call builds the IRPs the I/O manager builds for it (requestor mode user) and waits for them.
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/guid.h"
#include "platform/wdm/file_access.h"
#include "platform/win32/files.h"
#include "platform/win32/win32_types.h"

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

constexpr LONG ERROR_GEN_FAILURE = 31;
constexpr LONG ERROR_NOT_READY = 21;
constexpr LONG ERROR_BAD_COMMAND = 22;
constexpr LONG ERROR_DEV_NOT_EXIST = 55;
constexpr LONG ERROR_DISK_FULL = 112;
constexpr LONG ERROR_IO_DEVICE = 1117;
constexpr LONG ERROR_OPERATION_ABORTED = 995;
constexpr LONG ERROR_NO_SYSTEM_RESOURCES = 1450;
constexpr LONG ERROR_MR_MID_NOT_FOUND = 317;

// Device-interface paths ("\\?\...") only; a device is opened for existing objects (OPEN_EXISTING).
// Overlapped opens are refused (ERROR_NOT_SUPPORTED): every request here is synchronous.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
// FALSE with GetLastError on failure; *bytesReturned is filled also for warnings (ERROR_MORE_DATA).
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped);
BOOL CloseHandle(HANDLE object);

// A create relative to an open handle, as the native create with a root handle does: the user-mode KS
// library opens pins on a filter through it. The name may hold any bytes (a pin's name carries records).
HANDLE CreateFileRelativeW(HANDLE root, std::u16string_view name, DWORD desiredAccess);

// The "\\?\..." paths of the enabled device interfaces of a class, from the kernel host this process's
// device requests reach (empty when there are none or the list cannot be had).
std::vector<std::u16string> DeviceInterfacePaths(const GUID& category);

// The Win32 error for a kernel status, as the system's user-mode layer maps it.
DWORD RtlNtStatusToDosError(LONG status);
// The kernel status behind the calling thread's last failed call here (its last error is that status mapped).
LONG RtlGetLastNtStatus();
