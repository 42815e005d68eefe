#pragma once
// The kernel's registry calls over the machine's registry store (RegistryStore::Default()).
// A key handle names its key by path: it keeps working across other processes' writes.
#include "platform/base/ntstatus.h"
#include "platform/registry/registry_types.h"
#include "platform/wdm/ntdef.h"

// Any number a caller passes is a value of the type (int underneath), which the call refuses unless it is one
// of these.
enum KEY_VALUE_INFORMATION_CLASS : int {
    KeyValueBasicInformation = 0,
    KeyValueFullInformation = 1,
    KeyValuePartialInformation = 2,
};

struct KEY_VALUE_BASIC_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG NameLength;
    WCHAR Name[1];
};
using PKEY_VALUE_BASIC_INFORMATION = KEY_VALUE_BASIC_INFORMATION*;

struct KEY_VALUE_FULL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataOffset;
    ULONG DataLength;
    ULONG NameLength;
    WCHAR Name[1];
};
using PKEY_VALUE_FULL_INFORMATION = KEY_VALUE_FULL_INFORMATION*;

struct KEY_VALUE_PARTIAL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataLength;
    UCHAR Data[1];
};
using PKEY_VALUE_PARTIAL_INFORMATION = KEY_VALUE_PARTIAL_INFORMATION*;

NTSTATUS ZwOpenKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes);
// The parent key must exist (STATUS_OBJECT_NAME_NOT_FOUND otherwise).
NTSTATUS ZwCreateKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes,
                     ULONG titleIndex, PUNICODE_STRING className, ULONG createOptions, PULONG disposition);
// *resultLength is always the size the whole answer needs; a buffer below the fixed part gives
// STATUS_BUFFER_TOO_SMALL, one below the whole answer STATUS_BUFFER_OVERFLOW with the fixed part filled.
NTSTATUS ZwQueryValueKey(HANDLE keyHandle, PUNICODE_STRING valueName,
                         KEY_VALUE_INFORMATION_CLASS keyValueInformationClass, PVOID keyValueInformation,
                         ULONG length, PULONG resultLength);
NTSTATUS ZwSetValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, ULONG titleIndex, ULONG type, PVOID data,
                       ULONG dataSize);
NTSTATUS ZwDeleteValueKey(HANDLE keyHandle, PUNICODE_STRING valueName);
// Deletes a key without subkeys; the handle stays open until closed.
NTSTATUS ZwDeleteKey(HANDLE keyHandle);
// Closes a key handle; any other handle goes to the close handler the kernel host installs.
NTSTATUS ZwClose(HANDLE handle);

namespace kernel_host {

using CloseHandleRoutine = NTSTATUS (*)(HANDLE handle);
// The routine ZwClose calls for handles that are not registry keys (none: STATUS_INVALID_HANDLE).
void SetNonKeyCloseRoutine(CloseHandleRoutine routine);
bool IsRegistryKeyHandle(HANDLE handle);
SIZE_T OpenRegistryKeyHandles();

} // namespace kernel_host
