#pragma once
// Pool allocation with tags. Blocks are not zeroed (a fill pattern shows reads of memory never written).
#include "platform/wdm/kernel_types.h"

PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag);
PVOID ExAllocatePool(POOL_TYPE poolType, SIZE_T numberOfBytes);
void ExFreePool(PVOID p);
// The tag must be the one the block was allocated with; a mismatch is a bug check.
void ExFreePoolWithTag(PVOID p, ULONG tag);

namespace kernel_host {

// Tag as the kernel stores it: the first character in the low byte ("Dflt" -> 'tlfD').
constexpr ULONG PoolTag(const char (&text)[5])
{
    return static_cast<ULONG>(static_cast<UCHAR>(text[0])) | static_cast<ULONG>(static_cast<UCHAR>(text[1])) << 8 |
           static_cast<ULONG>(static_cast<UCHAR>(text[2])) << 16 | static_cast<ULONG>(static_cast<UCHAR>(text[3])) << 24;
}

// Test hook: the next count allocations fail (return null), so failure paths can run.
void FailNextPoolAllocations(ULONG count);
// Test hook: allocations left to fail before the pool behaves again.
ULONG PendingPoolFailures();
// Blocks not yet freed, all tags (tag 0) or one tag.
SIZE_T OutstandingPoolBlocks(ULONG tag = 0);

constexpr UCHAR kPoolFillByte = 0xCD;

} // namespace kernel_host
