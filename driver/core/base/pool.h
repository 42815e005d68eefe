#pragma once
// The driver's allocation operators. Ordinary objects, list nodes and string buffers come from non-paged
// pool ("Dflt"), large objects from the pool the caller names ("PcNw"); both are zero-filled and give
// null when the pool is exhausted, never an exception.
//
// They are class operators of PoolAllocated rather than replacements of the global operator new: the driver
// shares its process with the kernel host and user-mode code, whose allocations must stay their own.
#include <cstddef>

#include "platform/wdm/wdm.h"

constexpr ULONG kDefaultPoolTag = kernel_host::PoolTag("Dflt");
constexpr ULONG kLargeObjectPoolTag = kernel_host::PoolTag("PcNw");
// Buffers whose size comes from a query or request.
constexpr ULONG kQueryPoolTag = kernel_host::PoolTag("Wdm ");

// Zero-filled pool block, or null.
PVOID AllocateZeroedPool(POOL_TYPE poolType, SIZE_T size, ULONG tag) noexcept;
// "Dflt": non-paged, zero-filled.
PVOID DriverAllocate(SIZE_T size) noexcept;
// "PcNw": the caller's pool, zero-filled.
PVOID DriverAllocate(SIZE_T size, POOL_TYPE poolType) noexcept;
// Frees either kind; null is ignored.
void DriverFree(PVOID block) noexcept;

struct PoolAllocated {
    static void* operator new(std::size_t size) noexcept { return DriverAllocate(size); }
    static void* operator new[](std::size_t size) noexcept { return DriverAllocate(size); }
    static void* operator new(std::size_t size, POOL_TYPE poolType) noexcept { return DriverAllocate(size, poolType); }
    static void* operator new[](std::size_t size, POOL_TYPE poolType) noexcept
    {
        return DriverAllocate(size, poolType);
    }
    static void operator delete(void* block) noexcept { DriverFree(block); }
    static void operator delete[](void* block) noexcept { DriverFree(block); }
    static void operator delete(void* block, POOL_TYPE) noexcept { DriverFree(block); }
    static void operator delete[](void* block, POOL_TYPE) noexcept { DriverFree(block); }
};
