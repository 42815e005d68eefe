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

// Test hook: after skip more allocations succeed, the next count allocations fail (return null), so
// failure paths can run.
void FailNextPoolAllocations(ULONG count, ULONG skip = 0);
// Test hook: allocations left to fail before the pool behaves again.
ULONG PendingPoolFailures();
// Blocks not yet freed, all tags (tag 0) or one tag.
SIZE_T OutstandingPoolBlocks(ULONG tag = 0);

constexpr UCHAR kPoolFillByte = 0xCD;

// While one lives, allocations of this thread ignore the failure hook (the host making its own objects).
class PoolFailureExemption {
public:
    PoolFailureExemption();
    ~PoolFailureExemption();
    PoolFailureExemption(const PoolFailureExemption&) = delete;
    PoolFailureExemption& operator=(const PoolFailureExemption&) = delete;
};

// The host's own allocations that must not fail (the close of a file, say): the failure hook skips them.
PVOID AllocatePoolNoFail(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag);

} // namespace kernel_host
