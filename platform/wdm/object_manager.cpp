/*
 * Maps handle values to reference-counted objects through one table guarded by a single mutex.
 * Each handle holds its own reference and adds to a per-object handle count; looking a handle up
 * gives the caller a further reference to drop later. Closing removes the entry first, then runs
 * the type's registered procedure if that was the last handle, and finally drops the handle's
 * reference. An object can therefore outlive its last handle while pointers to it are still
 * referenced.
 */
#include "platform/wdm/object_manager.h"

#include <map>
#include <mutex>

#include "platform/wdm/zw_registry.h"

namespace {

OBJECT_TYPE g_eventType{"Event", nullptr};
OBJECT_TYPE g_semaphoreType{"Semaphore", nullptr};
// The exported symbols point at these pointers, so callers write *ExEventObjectType to get the
// type that NewObject and the type check compare.
POBJECT_TYPE g_eventTypePointer = &g_eventType;
POBJECT_TYPE g_semaphoreTypePointer = &g_semaphoreType;

// Kernel handles have the top bit set, as on 64-bit Windows; values step by 4.
constexpr ULONG_PTR kKernelHandleBit = ULONG_PTR{1} << 63;

struct HandleEntry {
    PVOID Object;
    ACCESS_MASK GrantedAccess;
};

// HandleCounts holds an object only while it has at least one open handle, and counts handles
// rather than pointer references. NextValue only grows, so a closed value is not handed out again,
// and starting at 4 keeps the null handle unused.
struct HandleTables {
    std::mutex Lock;
    std::map<ULONG_PTR, HandleEntry> Entries;
    std::map<PVOID, ULONG> HandleCounts;
    std::map<POBJECT_TYPE, void (*)(PVOID)> LastHandleClosed;
    ULONG_PTR NextValue = 4;
};

// Built once on first use and not freed, so the table stays usable while other statics are being
// destroyed.
HandleTables& Tables()
{
    static HandleTables* tables = [] {
        auto* created = new HandleTables;
        // ZwClose hands every handle that is not a registry key to this table.
        kernel_host::SetNonKeyCloseRoutine([](HANDLE handle) { return ObCloseHandle(handle, KernelMode); });
        return created;
    }();
    return *tables;
}

// Generic rights map as they map for files (the objects user mode opens here).
ACCESS_MASK MapGeneric(ACCESS_MASK access)
{
    // Drops the four generic bits and adds the specific rights they stand for: GENERIC_READ alone
    // becomes 0x00120089. Grants and requests both pass through here, so they are compared in the
    // same terms.
    ACCESS_MASK mapped = access & 0x0FFFFFFF;
    if (access & GENERIC_READ) mapped |= 0x00120089;
    if (access & GENERIC_WRITE) mapped |= 0x00120116;
    if (access & GENERIC_EXECUTE) mapped |= 0x001200A0;
    if (access & GENERIC_ALL) mapped |= 0x001F01FF;
    return mapped;
}

} // namespace

POBJECT_TYPE* ExEventObjectType = &g_eventTypePointer;
POBJECT_TYPE* ExSemaphoreObjectType = &g_semaphoreTypePointer;

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess, POBJECT_TYPE objectType,
                                   KPROCESSOR_MODE accessMode, PVOID* object,
                                   POBJECT_HANDLE_INFORMATION handleInformation)
{
    *object = nullptr;
    HandleTables& tables = Tables();
    std::lock_guard lock(tables.Lock);
    auto it = tables.Entries.find(reinterpret_cast<ULONG_PTR>(handle));
    if (it == tables.Entries.end()) return STATUS_INVALID_HANDLE;
    // A user-mode caller naming a kernel handle gets the same status as for an unknown value.
    if (accessMode == UserMode && kernel_host::IsKernelHandle(handle)) return STATUS_INVALID_HANDLE;
    if (objectType && kernel_host::TypeOfObject(it->second.Object) != objectType) return STATUS_OBJECT_TYPE_MISMATCH;
    if (accessMode == UserMode) {
        ACCESS_MASK wanted = MapGeneric(desiredAccess);
        // Every requested right must have been granted; asking for none passes. Kernel-mode
        // callers skip this check.
        if ((wanted & it->second.GrantedAccess) != wanted) return STATUS_ACCESS_DENIED;
    }
    // Taken under the lock, so a concurrent close cannot drop the last reference between the
    // lookup and this increment.
    kernel_host::ReferenceObject(it->second.Object);
    *object = it->second.Object;
    if (handleInformation) *handleInformation = {0, it->second.GrantedAccess};
    return STATUS_SUCCESS;
}

void ObReferenceObject(PVOID object) { kernel_host::ReferenceObject(object); }

void ObDereferenceObject(PVOID object) { kernel_host::DereferenceObject(object); }

NTSTATUS ObCloseHandle(HANDLE handle, KPROCESSOR_MODE previousMode)
{
    HandleTables& tables = Tables();
    PVOID object;
    // Chosen under the lock but called after it is released: the mutex is not recursive, and the
    // procedure or the object's destruction may itself close handles.
    void (*lastClosed)(PVOID) = nullptr;
    {
        std::lock_guard lock(tables.Lock);
        auto it = tables.Entries.find(reinterpret_cast<ULONG_PTR>(handle));
        if (it == tables.Entries.end()) return STATUS_INVALID_HANDLE;
        if (previousMode == UserMode && kernel_host::IsKernelHandle(handle)) return STATUS_INVALID_HANDLE;
        object = it->second.Object;
        tables.Entries.erase(it);
        if (--tables.HandleCounts[object] == 0) {
            tables.HandleCounts.erase(object);
            auto procedure = tables.LastHandleClosed.find(kernel_host::TypeOfObject(object));
            if (procedure != tables.LastHandleClosed.end()) lastClosed = procedure->second;
        }
    }
    // The closed handle's reference is still held here, so the procedure sees a live object.
    if (lastClosed) lastClosed(object);
    kernel_host::DereferenceObject(object);
    return STATUS_SUCCESS;
}

namespace kernel_host {

// Adds a reference for the handle and leaves the caller's own untouched. The first value is 4 for
// user mode, or 0x8000000000000004 if made for kernel mode.
NTSTATUS CreateHandle(PVOID object, ACCESS_MASK grantedAccess, KPROCESSOR_MODE mode, PHANDLE handle)
{
    HandleTables& tables = Tables();
    std::lock_guard lock(tables.Lock);
    ULONG_PTR value = tables.NextValue;
    tables.NextValue += 4;
    if (mode == KernelMode) value |= kKernelHandleBit;
    ReferenceObject(object);
    tables.Entries[value] = {object, MapGeneric(grantedAccess)};
    ++tables.HandleCounts[object];
    *handle = reinterpret_cast<HANDLE>(value);
    return STATUS_SUCCESS;
}

bool IsKernelHandle(HANDLE handle) { return (reinterpret_cast<ULONG_PTR>(handle) & kKernelHandleBit) != 0; }

bool IsObjectHandle(HANDLE handle)
{
    HandleTables& tables = Tables();
    std::lock_guard lock(tables.Lock);
    return tables.Entries.count(reinterpret_cast<ULONG_PTR>(handle)) != 0;
}

// Replaces any earlier procedure for the type. It is looked up at close time, so handles that are
// already open are covered too.
void SetLastHandleClosedProcedure(POBJECT_TYPE type, void (*procedure)(PVOID object))
{
    HandleTables& tables = Tables();
    std::lock_guard lock(tables.Lock);
    tables.LastHandleClosed[type] = procedure;
}

NTSTATUS CreateEventHandle(EVENT_TYPE type, BOOLEAN initialState, KPROCESSOR_MODE mode, PHANDLE handle)
{
    PKEVENT event = NewObject<KEVENT>(*ExEventObjectType);
    KeInitializeEvent(event, type, initialState);
    NTSTATUS status = CreateHandle(event, EVENT_ALL_ACCESS, mode, handle);
    // NewObject starts with one reference and CreateHandle adds another; dropping the first leaves
    // the handle as sole owner, so closing it destroys the event unless someone else holds a
    // reference.
    DereferenceObject(event);
    return status;
}

NTSTATUS CreateSemaphoreHandle(LONG count, LONG limit, KPROCESSOR_MODE mode, PHANDLE handle)
{
    // Checked before anything is allocated. A count of 0 is valid, but a count of 2 with a limit
    // of 1 is refused.
    if (limit <= 0 || count < 0 || count > limit) return STATUS_INVALID_PARAMETER;
    PKSEMAPHORE semaphore = NewObject<KSEMAPHORE>(*ExSemaphoreObjectType);
    KeInitializeSemaphore(semaphore, count, limit);
    NTSTATUS status = CreateHandle(semaphore, STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3, mode, handle);
    DereferenceObject(semaphore);
    return status;
}

} // namespace kernel_host
