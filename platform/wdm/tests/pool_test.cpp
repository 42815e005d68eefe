/*
 * Checks the pool allocator's bookkeeping: tag layout, alignment and fill of new blocks, the
 * outstanding count per tag, injected failures and the stop on a mismatched tag. The tests free
 * what they allocate and use up the failures they set, so that neither carries over into a later
 * test.
 */
#include <gtest/gtest.h>

#include "platform/wdm/pool.h"

using kernel_host::PoolTag;

TEST(Pool, TagsAreStoredFirstCharacterLow)
{
    // 'D' (0x44) lands in the lowest byte and 't' (0x74) in the highest, so little-endian memory
    // holds the tag in written order.
    EXPECT_EQ(PoolTag("Dflt"), 0x746C6644u);
    EXPECT_EQ(PoolTag("Wdm "), 0x206D6457u);
}

TEST(Pool, AllocationsAreAlignedCountedAndFreed)
{
    const ULONG tag = PoolTag("TstA");
    SIZE_T before = kernel_host::OutstandingPoolBlocks(tag);
    void* a = ExAllocatePoolWithTag(NonPagedPool, 24, tag);
    // A request for zero bytes still yields a block that is counted and must be freed.
    void* b = ExAllocatePoolWithTag(PagedPool, 0, tag);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(a) % 16, 0u);
    EXPECT_EQ(static_cast<unsigned char*>(a)[23], kernel_host::kPoolFillByte);
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(tag), before + 2);
    ExFreePoolWithTag(a, tag);
    ExFreePool(b);
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(tag), before);
}

TEST(Pool, NextAllocationsFailOnRequest)
{
    // Tagged and untagged allocations use up the same failure count.
    kernel_host::FailNextPoolAllocations(2);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, PoolTag("TstB")), nullptr);
    EXPECT_EQ(ExAllocatePool(PagedPool, 8), nullptr);
    EXPECT_EQ(kernel_host::PendingPoolFailures(), 0u);
    void* p = ExAllocatePoolWithTag(NonPagedPool, 8, PoolTag("TstB"));
    ASSERT_NE(p, nullptr);
    ExFreePoolWithTag(p, PoolTag("TstB"));

    // The second allocation from now fails, the first and third succeed.
    kernel_host::FailNextPoolAllocations(1, 1);
    void* first = ExAllocatePool(PagedPool, 8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(ExAllocatePool(PagedPool, 8), nullptr);
    void* third = ExAllocatePool(PagedPool, 8);
    EXPECT_NE(third, nullptr);
    ExFreePool(first);
    ExFreePool(third);
}

TEST(PoolDeathTest, FreeWithWrongTagStops)
{
    void* p = ExAllocatePoolWithTag(NonPagedPool, 8, PoolTag("TstC"));
    EXPECT_DEATH(ExFreePoolWithTag(p, PoolTag("TstD")), "STOP: 0x000000C2");
    // The death test frees in a child process, so this process still owns the block.
    ExFreePool(p);
}
