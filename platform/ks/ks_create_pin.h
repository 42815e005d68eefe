#pragma once
// KsCreatePin as ks.sys offers it: a create relative to the filter's file object whose name is KSNAME_Pin
// in registry form, a backslash, then the KSPIN_CONNECT record and the data format that follows it.
#include <string>

#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_types.h"
#include "platform/wdm/object_manager.h"

// The format follows the connect record in memory. The new pin's handle is a kernel handle.
NTSTATUS KsCreatePin(HANDLE filterHandle, const KSPIN_CONNECT* connect, ACCESS_MASK desiredAccess,
                     PHANDLE connectionHandle);

// The create file name of a pin (rounded up to whole characters with a zero byte).
std::u16string KsPinCreateName(const KSPIN_CONNECT& connect, const KSDATAFORMAT& format);

// Offsets into a pin's create name: KSNAME_Pin in registry form, a backslash (where the string's
// terminator would be), the connect record, the format.
constexpr ULONG kKsPinNameConnectOffset = sizeof(KSSTRING_Pin);                           // 78
constexpr ULONG kKsPinNameFormatOffset = kKsPinNameConnectOffset + sizeof(KSPIN_CONNECT); // 150

// A pin's create name taken apart. The format is left where it lies in the name, unaligned.
struct KsPinCreateRequest {
    KSPIN_CONNECT Connect;
    const BYTE* Format;
    ULONG FormatLength; // bytes of the name from the format on
};

// Reads a create name that KsPinCreateName wrote. KSNAME_Pin matches in any case, as the kernel matches
// object names. STATUS_OBJECT_NAME_NOT_FOUND: not a pin's name (another name, or no backslash after it);
// STATUS_INVALID_PARAMETER: KSNAME_Pin but too short to hold the connect record and a data format.
NTSTATUS KsParsePinCreateName(const BYTE* name, ULONG length, KsPinCreateRequest* request);
