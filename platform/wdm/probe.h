#pragma once
// Probing of user-mode buffers and the structured-exception stand-in around it. A probe that fails raises
// a status, as the kernel raises an exception; kernel_host::TryExcept is the guarded region that catches
// it, so no exception leaves the routine that probes.
#include <utility>

#include "platform/wdm/io_manager.h"

#define SPX_NTSTATUS(name, value) constexpr NTSTATUS name = static_cast<NTSTATUS>(value##u)
SPX_NTSTATUS(STATUS_DATATYPE_MISALIGNMENT, 0x80000002);
#undef SPX_NTSTATUS

enum LOCK_OPERATION { IoReadAccess = 0, IoWriteAccess = 1, IoModifyAccess = 2 };

constexpr CSHORT MDL_PAGES_LOCKED = 0x0002;

namespace kernel_host {
struct RaisedStatus {
    NTSTATUS Status;
};
} // namespace kernel_host

[[noreturn]] void ExRaiseStatus(NTSTATUS status);
// Raise unless [address, address + length) lies inside a user buffer of the current request; a length of
// 0 probes nothing.
void ProbeForRead(const volatile void* address, SIZE_T length, ULONG alignment);
void ProbeForWrite(volatile void* address, SIZE_T length, ULONG alignment);
// For a user-mode caller the MDL's range is probed first (and raises when it is not the caller's).
void MmProbeAndLockPages(PMDL memoryDescriptorList, KPROCESSOR_MODE accessMode, LOCK_OPERATION operation);
void MmUnlockPages(PMDL memoryDescriptorList);

namespace kernel_host {

// The guarded region: runs body and gives STATUS_SUCCESS, or the status a probe inside it raised.
template <class Body>
NTSTATUS TryExcept(Body&& body)
{
    try {
        std::forward<Body>(body)();
        return STATUS_SUCCESS;
    } catch (const RaisedStatus& raised) {
        return raised.Status;
    }
}

// While one lives, the calling thread's request owns this user buffer (what the client handed over).
class UserBufferScope {
public:
    UserBufferScope(const void* address, SIZE_T length, bool writable);
    ~UserBufferScope();
    UserBufferScope(const UserBufferScope&) = delete;
    UserBufferScope& operator=(const UserBufferScope&) = delete;

private:
    friend bool IsUserBuffer(const volatile void*, SIZE_T, bool);
    const char* begin_;
    SIZE_T length_;
    bool writable_;
    UserBufferScope* outer_;
};

bool IsUserBuffer(const volatile void* address, SIZE_T length, bool write);

} // namespace kernel_host
