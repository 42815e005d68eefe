/*
 * Checks that memory named by a request lies in a buffer registered for the current thread, and
 * raises a status as a C++ exception if not. UserBufferScope objects form a per-thread linked
 * list, innermost first, which IsUserBuffer walks for the probes.
 */
#include "platform/wdm/probe.h"

namespace {

thread_local kernel_host::UserBufferScope* t_userBuffers = nullptr;

void Probe(const volatile void* address, SIZE_T length, ULONG alignment, bool write)
{
    // Zero length passes before the address is looked at, so even a null or misaligned pointer is
    // accepted.
    if (length == 0) return;
    if (alignment > 1 && reinterpret_cast<ULONG_PTR>(address) % alignment != 0) ExRaiseStatus(STATUS_DATATYPE_MISALIGNMENT);
    if (!kernel_host::IsUserBuffer(address, length, write)) ExRaiseStatus(STATUS_ACCESS_VIOLATION);
}

} // namespace

void ExRaiseStatus(NTSTATUS status) { throw kernel_host::RaisedStatus{status}; }

void ProbeForRead(const volatile void* address, SIZE_T length, ULONG alignment) { Probe(address, length, alignment, false); }

void ProbeForWrite(volatile void* address, SIZE_T length, ULONG alignment) { Probe(address, length, alignment, true); }

void MmProbeAndLockPages(PMDL memoryDescriptorList, KPROCESSOR_MODE accessMode, LOCK_OPERATION operation)
{
    if (accessMode == UserMode)
        Probe(MmGetMdlVirtualAddress(memoryDescriptorList), memoryDescriptorList->ByteCount, 1, operation != IoReadAccess);
    memoryDescriptorList->MdlFlags |= MDL_PAGES_LOCKED;
}

void MmUnlockPages(PMDL memoryDescriptorList) { memoryDescriptorList->MdlFlags &= ~MDL_PAGES_LOCKED; }

namespace kernel_host {

UserBufferScope::UserBufferScope(const void* address, SIZE_T length, bool writable)
    : begin_(static_cast<const char*>(address)), length_(address ? length : 0), writable_(writable), outer_(t_userBuffers)
{
    t_userBuffers = this;
}

// Restoring the outer scope requires scopes to end in reverse order on the thread that made them.
UserBufferScope::~UserBufferScope() { t_userBuffers = outer_; }

bool IsUserBuffer(const volatile void* address, SIZE_T length, bool write)
{
    const auto start = reinterpret_cast<ULONG_PTR>(address);
    if (start + length < start) return false; // wraps around the address space
    for (const UserBufferScope* scope = t_userBuffers; scope; scope = scope->outer_) {
        const auto begin = reinterpret_cast<ULONG_PTR>(scope->begin_);
        if (write && !scope->writable_) continue;
        // Subtracting avoids overflow: in a 100-byte buffer, offset 16 allows a length up to 84.
        // The range must fit within a single scope.
        if (start >= begin && start - begin <= scope->length_ && length <= scope->length_ - (start - begin)) return true;
    }
    return false;
}

} // namespace kernel_host
