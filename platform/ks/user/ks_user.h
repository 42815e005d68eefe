#pragma once
// The user-mode KS library's KsCreatePin: opens a pin on a filter a client opened with CreateFileW, by a
// create relative to the filter's handle named as the kernel side reads a pin's name. Include this in
// user-mode code only; the kernel's KsCreatePin (ks_create_pin.h) takes a const record and returns a status.
#include <vector>

#include "platform/ks/ks_types.h"
#include "platform/win32/device_io.h"

// The format follows the connect record in memory; FormatSize bytes of it go with the create. The result
// is a Win32 error (ERROR_SUCCESS with a user-mode handle in *connectionHandle), as the library returns it.
DWORD KsCreatePin(HANDLE filterHandle, KSPIN_CONNECT* connect, ACCESS_MASK desiredAccess, HANDLE* connectionHandle);

// The connect record a client passes KsCreatePin for a streaming pin: the standard streaming interface, the
// any-instance medium, normal priority, and the format's `formatSize` bytes after it (at least a
// KSDATAFORMAT header, zero-filled, whose FormatSize never claims more than was given).
std::vector<BYTE> KsStreamingConnect(ULONG pinId, const void* format, ULONG formatSize);
