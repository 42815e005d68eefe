/*
 * Sends allocations through one zero-filling helper, differing only in pool type and tag, and
 * frees them through one null-tolerant call.
 */
#include "driver/core/base/pool.h"

#include <cstring>

PVOID AllocateZeroedPool(POOL_TYPE poolType, SIZE_T size, ULONG tag) noexcept
{
    // A zero-byte request still takes one byte, so null means only that the allocation failed.
    PVOID block = ExAllocatePoolWithTag(poolType, size ? size : 1, tag);
    if (block) std::memset(block, 0, size);
    return block;
}

PVOID DriverAllocate(SIZE_T size) noexcept { return AllocateZeroedPool(NonPagedPool, size, kDefaultPoolTag); }

PVOID DriverAllocate(SIZE_T size, POOL_TYPE poolType) noexcept
{
    return AllocateZeroedPool(poolType, size, kLargeObjectPoolTag);
}

void DriverFree(PVOID block) noexcept
{
    if (block) ExFreePool(block);
}
