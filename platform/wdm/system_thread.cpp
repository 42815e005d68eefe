#include "platform/wdm/system_thread.h"

#include <future>
#include <thread>

namespace {

// Unwinds a system thread to its start frame, so that locals are destroyed as the routine returns.
struct ThreadExit {
    NTSTATUS Status;
};

} // namespace

NTSTATUS PsCreateSystemThread(PHANDLE threadHandle, ULONG desiredAccess, POBJECT_ATTRIBUTES, HANDLE, PCLIENT_ID clientId,
                              PKSTART_ROUTINE startRoutine, PVOID startContext)
{
    PKTHREAD thread = kernel_host::CreateThreadObject();
    NTSTATUS status = kernel_host::CreateHandle(thread, desiredAccess, KernelMode, threadHandle);
    if (!NT_SUCCESS(status)) {
        kernel_host::DereferenceObject(thread);
        return status;
    }
    // The thread counts among the kernel's live threads before its creator goes on, so that nobody sees
    // the kernel idle between the creation and the thread's first step.
    std::promise<void> bound;
    std::future<void> started = bound.get_future();
    try {
        std::thread([thread, startRoutine, startContext, bound = std::move(bound)]() mutable {
            kernel_host::BindCurrentThread(thread);
            kernel_host::DereferenceObject(thread); // the creator's reference moved to this OS thread
            bound.set_value();
            try {
                startRoutine(startContext);
            } catch (const ThreadExit&) {
            }
        }).detach();
    } catch (...) {
        ObCloseHandle(*threadHandle, KernelMode);
        kernel_host::DereferenceObject(thread);
        *threadHandle = nullptr;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    started.wait();
    if (clientId) *clientId = {nullptr, reinterpret_cast<HANDLE>(thread)};
    return STATUS_SUCCESS;
}

NTSTATUS PsTerminateSystemThread(NTSTATUS exitStatus) { throw ThreadExit{exitStatus}; }
