#pragma once
// KsCreatePin as ks.sys offers it: a create relative to the filter's file object whose name is KSNAME_Pin
// in registry form, a backslash, then the KSPIN_CONNECT record and the data format that follows it.
#include <string>

#include "platform/ks/ks_types.h"
#include "platform/wdm/object_manager.h"

// The format follows the connect record in memory. The new pin's handle is a kernel handle.
NTSTATUS KsCreatePin(HANDLE filterHandle, const KSPIN_CONNECT* connect, ACCESS_MASK desiredAccess,
                     PHANDLE connectionHandle);

// The create file name of a pin (rounded up to whole characters with a zero byte).
std::u16string KsPinCreateName(const KSPIN_CONNECT& connect, const KSDATAFORMAT& format);
