/*
 * Gives drivers the constants and binary layouts of WMI requests, and tests a way to read, clear
 * and steer the registration calls. The layouts are shared with code that works by byte offset, so
 * the static_asserts pin their sizes. Structures ending in a one-element array are the start of a
 * longer buffer; measure those from the array's offset, not with sizeof.
 */
#pragma once
// WMI registration control and the published WNODE / WMIREGINFO layouts the WMI IRPs carry.
#include <vector>

#include "platform/base/guid.h"
#include "platform/wdm/io_manager.h"

constexpr ULONG WMIREG_ACTION_REGISTER = 1;
constexpr ULONG WMIREG_ACTION_DEREGISTER = 2;
constexpr ULONG WMIREG_ACTION_REREGISTER = 3;
constexpr ULONG WMIREG_ACTION_UPDATE_GUIDS = 4;

// IRP_MN_REGINFO data paths.
constexpr ULONG_PTR WMIREGISTER = 0;
constexpr ULONG_PTR WMIUPDATE = 1;

constexpr ULONG WMIREG_FLAG_EXPENSIVE = 0x00000001;
constexpr ULONG WMIREG_FLAG_INSTANCE_LIST = 0x00000004;
constexpr ULONG WMIREG_FLAG_INSTANCE_BASENAME = 0x00000008;
constexpr ULONG WNODE_FLAG_ALL_DATA = 0x00000001;
constexpr ULONG WNODE_FLAG_SINGLE_INSTANCE = 0x00000002;
constexpr ULONG WNODE_FLAG_TOO_SMALL = 0x00000020;

struct WNODE_HEADER {
    ULONG BufferSize;
    ULONG ProviderId;
    union {
        ULONG64 HistoricalContext;
        struct {
            ULONG Version;
            ULONG Linkage;
        };
    };
    union {
        HANDLE KernelHandle;
        LARGE_INTEGER TimeStamp;
    };
    GUID Guid;
    ULONG ClientContext;
    ULONG Flags;
};
// 4 + 4 + 8 + 8 + 16 + 4 + 4 = 48, without padding.
static_assert(sizeof(WNODE_HEADER) == 48);

struct OFFSETINSTANCEDATAANDLENGTH {
    ULONG OffsetInstanceData;
    ULONG LengthInstanceData;
};

struct WNODE_ALL_DATA {
    WNODE_HEADER WnodeHeader;
    ULONG DataBlockOffset;
    ULONG InstanceCount;
    ULONG OffsetInstanceNameOffsets;
    union {
        ULONG FixedInstanceSize;
        OFFSETINSTANCEDATAANDLENGTH OffsetInstanceDataAndLength[1];
    };
};
// The union starts at 48 + 12 = 60 and takes 8 bytes; 68 is rounded up to 72 for the header's
// 8-byte alignment.
static_assert(sizeof(WNODE_ALL_DATA) == 72);

struct WNODE_SINGLE_INSTANCE {
    WNODE_HEADER WnodeHeader;
    ULONG OffsetInstanceName;
    ULONG InstanceIndex;
    ULONG DataBlockOffset;
    ULONG SizeDataBlock;
    UCHAR VariableData[1];
};
// 48 + 4 * 4 = 64, so the variable data starts on an 8-byte boundary.
static_assert(offsetof(WNODE_SINGLE_INSTANCE, VariableData) == 64);

struct WNODE_TOO_SMALL {
    WNODE_HEADER WnodeHeader;
    ULONG SizeNeeded;
};
// 48 + 4 = 52, padded to 56.
static_assert(sizeof(WNODE_TOO_SMALL) == 56);

struct WMIREGGUIDW {
    GUID Guid;
    ULONG Flags;
    ULONG InstanceCount;
    union {
        ULONG InstanceNameList;
        ULONG BaseNameOffset;
        ULONG_PTR Pdo;
        ULONG_PTR InstanceInfo;
    };
};
// 16 + 4 + 4 + 8 = 32, which needs an 8-byte ULONG_PTR.
static_assert(sizeof(WMIREGGUIDW) == 32);

struct WMIREGINFOW {
    ULONG BufferSize;
    ULONG NextWmiRegInfo;
    ULONG RegistryPath;
    ULONG MofResourceName;
    ULONG GuidCount;
    WMIREGGUIDW WmiRegGuid[1];
};
// Five ULONGs end at 20; the array's 8-byte alignment moves it to 24.
static_assert(offsetof(WMIREGINFOW, WmiRegGuid) == 24);

NTSTATUS IoWMIRegistrationControl(PDEVICE_OBJECT deviceObject, ULONG action);

namespace kernel_host {

struct WmiRegistrationCall {
    PDEVICE_OBJECT Device;
    ULONG Action;
};
// The registration calls made so far, oldest first.
std::vector<WmiRegistrationCall> WmiRegistrationCalls();
// Empties the list only; a status set below stays in force.
void ClearWmiRegistrationCalls();
// The status the next registration calls return (STATUS_SUCCESS unless a test says otherwise).
void SetWmiRegistrationStatus(NTSTATUS status);

} // namespace kernel_host
