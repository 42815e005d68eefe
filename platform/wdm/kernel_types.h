/*
 * Supplies the scalar types, numeric levels and enums that kernel-style code expects, together
 * with an intrusive doubly linked list. The list owns no memory: a LIST_ENTRY is embedded in a
 * larger structure, the head is itself an entry closing the ring, and CONTAINING_RECORD leads from
 * an entry back to its structure. A head has to be initialized before the other helpers use it.
 * The helpers take no lock, so callers must serialize access to a shared list.
 */
#pragma once
// Kernel-mode base types of the kernel host: IRQLs, processor modes, wait and pool enums, list entries.
#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"

using KIRQL = UCHAR;
using PKIRQL = KIRQL*;
using KPRIORITY = LONG;
using CCHAR = char;
using CSHORT = SHORT;
using PLARGE_INTEGER = LARGE_INTEGER*;
using ACCESS_MASK = ULONG;
using PACCESS_MASK = ACCESS_MASK*;
using PHANDLE = HANDLE*;
using PSIZE_T = SIZE_T*;
using PUSHORT = USHORT*;
using PBOOLEAN = BOOLEAN*;
using PWCH = WCHAR*;
using PCHAR = CHAR*;
using LOGICAL = ULONG;

// Kernel time runs in 100-ns units: timers, waits, the system time, the driver's period.
constexpr ULONGLONG kHundredNsPerSecond = 10000000;

constexpr KIRQL PASSIVE_LEVEL = 0;
constexpr KIRQL LOW_LEVEL = 0;
constexpr KIRQL APC_LEVEL = 1;
constexpr KIRQL DISPATCH_LEVEL = 2;

// Being unscoped, the enumerators convert implicitly to KPROCESSOR_MODE, so they can be passed
// directly as a mode argument.
enum MODE : CCHAR { KernelMode = 0, UserMode = 1, MaximumMode };
using KPROCESSOR_MODE = CCHAR;

enum KWAIT_REASON {
    Executive = 0,
    FreePage,
    PageIn,
    PoolAllocation,
    DelayExecution,
    Suspended,
    UserRequest,
    WrExecutive,
    WrFreePage,
    WrPageIn,
    WrPoolAllocation,
    WrDelayExecution,
    WrSuspended,
    WrUserRequest,
};

enum WAIT_TYPE { WaitAll = 0, WaitAny = 1 };

enum POOL_TYPE {
    NonPagedPool = 0,
    PagedPool = 1,
    NonPagedPoolMustSucceed = 2,
    NonPagedPoolCacheAligned = 4,
    PagedPoolCacheAligned = 5,
    NonPagedPoolNx = 512,
};

enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };
enum TIMER_TYPE { NotificationTimer = 0, SynchronizationTimer = 1 };

// Priorities of KeSetPriorityThread.
constexpr KPRIORITY LOW_PRIORITY = 0;
constexpr KPRIORITY LOW_REALTIME_PRIORITY = 16;
constexpr KPRIORITY HIGH_PRIORITY = 31;
constexpr KPRIORITY MAXIMUM_PRIORITY = 32;

// Priority increments for KeSetEvent, KeReleaseSemaphore and IoCompleteRequest.
constexpr KPRIORITY IO_NO_INCREMENT = 0;
constexpr KPRIORITY EVENT_INCREMENT = 1;
constexpr KPRIORITY SEMAPHORE_INCREMENT = 1;
constexpr KPRIORITY IO_SOUND_INCREMENT = 8;

// The cast to the signed NTSTATUS turns codes with the top bit set negative: 0xC0000016 becomes
// -1073741802, while 0x40000000 stays positive and so counts as success in a sign test.
#define SPX_NTSTATUS(name, value) constexpr NTSTATUS name = static_cast<NTSTATUS>(value##u)
SPX_NTSTATUS(STATUS_MORE_PROCESSING_REQUIRED, 0xC0000016);
SPX_NTSTATUS(STATUS_DEVICE_REMOVED, 0xC00002B6);
SPX_NTSTATUS(STATUS_INVALID_DEVICE_OBJECT_PARAMETER, 0xC0000369);
SPX_NTSTATUS(STATUS_DEVICE_DOES_NOT_EXIST, 0xC00000C0);
SPX_NTSTATUS(STATUS_OBJECT_NAME_EXISTS, 0x40000000);
#undef SPX_NTSTATUS

// Doubly linked list with the kernel's inline helpers.
struct LIST_ENTRY {
    LIST_ENTRY* Flink;
    LIST_ENTRY* Blink;
};
using PLIST_ENTRY = LIST_ENTRY*;

// An empty list is a head linked to itself, which is why inserting and unlinking need no null
// checks.
inline void InitializeListHead(PLIST_ENTRY head) { head->Flink = head->Blink = head; }
inline bool IsListEmpty(const LIST_ENTRY* head) { return head->Flink == head; }
// Returns true when the list is now empty: with a single entry, both neighbours are the head. The
// entry keeps its old links, so unlinking it twice would write through stale pointers.
inline bool RemoveEntryList(PLIST_ENTRY entry)
{
    PLIST_ENTRY next = entry->Flink;
    PLIST_ENTRY prev = entry->Blink;
    prev->Flink = next;
    next->Blink = prev;
    return next == prev;
}
// On an empty list this returns the head itself, not null, so check IsListEmpty first.
inline PLIST_ENTRY RemoveHeadList(PLIST_ENTRY head)
{
    PLIST_ENTRY entry = head->Flink;
    RemoveEntryList(entry);
    return entry;
}
inline PLIST_ENTRY RemoveTailList(PLIST_ENTRY head)
{
    PLIST_ENTRY entry = head->Blink;
    RemoveEntryList(entry);
    return entry;
}
inline void InsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry)
{
    PLIST_ENTRY prev = head->Blink;
    entry->Flink = head;
    entry->Blink = prev;
    prev->Flink = entry;
    head->Blink = entry;
}
inline void InsertHeadList(PLIST_ENTRY head, PLIST_ENTRY entry)
{
    PLIST_ENTRY next = head->Flink;
    entry->Flink = next;
    entry->Blink = head;
    next->Blink = entry;
    head->Flink = entry;
}

// Steps back by the field's offset: a field at offset 16 found at 0x1010 gives 0x1000. Nothing
// checks the result, so passing a bare list head yields a meaningless pointer.
#define CONTAINING_RECORD(address, type, field) \
    (reinterpret_cast<type*>(reinterpret_cast<char*>(address) - offsetof(type, field)))

// A bug check stops the host with the code and parameters, as the kernel stops the machine.
[[noreturn]] void KeBugCheckEx(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3, ULONG_PTR p4);
