/*
 * Checks the intrusive order, node ownership and iteration of the driver's pointer lists. The
 * typed tests run the same steps on the plain and the locked list, and mostly compare the result
 * of a full walk with the expected item and priority pairs. Pool block counts and forced
 * allocation failures show how nodes are allocated and freed. Separate tests cover the iterator's
 * end states and concurrent use of the locked list.
 */
#include "driver/core/base/ptr_list.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Only the addresses matter: the lists store them as items, and no test reads the values.
int a, b, c, d;

// Copies the list from head to tail. The lock is taken before the iterator is built and held until
// the walk ends, so another thread cannot change the nodes in between.
std::vector<std::pair<PVOID, LONG>> Walk(CPtrList& list)
{
    std::vector<std::pair<PVOID, LONG>> out;
    list.Lock();
    CPtrListIterator it(&list);
    PVOID item;
    LONG priority;
    while (it.Next(&item, &priority)) out.emplace_back(item, priority);
    list.Unlock();
    return out;
}

template <class List> class PtrListTest : public ::testing::Test {};
using ListTypes = ::testing::Types<CPtrList, CLockedPtrList>;
TYPED_TEST_SUITE(PtrListTest, ListTypes);

TYPED_TEST(PtrListTest, InsertByPriorityKeepsAscendingOrderNewestFirstAmongEquals)
{
    TypeParam list;
    ASSERT_TRUE(list.InsertByPriority(&a, 5));
    ASSERT_TRUE(list.InsertByPriority(&b, 1));
    ASSERT_TRUE(list.InsertByPriority(&c, 5));
    ASSERT_TRUE(list.InsertByPriority(&d, 3));
    // After a(5), b(1) goes in front; c(5) goes before a because an equal priority is inserted
    // ahead of the older one; d(3) lands between b and c.
    EXPECT_EQ(Walk(list), (std::vector<std::pair<PVOID, LONG>>{{&b, 1}, {&d, 3}, {&c, 5}, {&a, 5}}));
    int e, f;
    ASSERT_TRUE(list.InsertByPriority(&e, 9));   // above all: the tail
    ASSERT_TRUE(list.InsertByPriority(&f, -2));  // below all: the head
    PVOID item = nullptr;
    LONG priority = 0;
    ASSERT_TRUE(list.GetHead(&item, &priority));
    EXPECT_EQ(item, &f);
    EXPECT_EQ(priority, -2);
    ASSERT_TRUE(list.GetTail(&item, &priority));
    EXPECT_EQ(item, &e);
    EXPECT_EQ(list.GetCount(), 6u);
}

TYPED_TEST(PtrListTest, AddHeadAddTailAndRemove)
{
    TypeParam list;
    PVOID item = &a;
    // An arbitrary marker: GetHead on an empty list nulls the item but leaves the priority as it
    // was.
    LONG priority = 77;
    EXPECT_FALSE(list.GetHead(&item, &priority));
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(priority, 77);
    EXPECT_FALSE(list.Remove(&a));

    ASSERT_TRUE(list.AddTail(&b));
    ASSERT_TRUE(list.AddHead(&a));
    ASSERT_TRUE(list.AddTail(&c));
    // AddHead and AddTail give their nodes priority 0.
    EXPECT_EQ(Walk(list), (std::vector<std::pair<PVOID, LONG>>{{&a, 0}, {&b, 0}, {&c, 0}}));
    EXPECT_FALSE(list.Remove(&d));
    EXPECT_TRUE(list.Remove(&a));  // the head: the next node becomes the head
    ASSERT_TRUE(list.GetHead(&item, nullptr));
    EXPECT_EQ(item, &b);
    EXPECT_TRUE(list.Remove(&c));
    EXPECT_TRUE(list.Remove(&b));
    EXPECT_EQ(list.GetCount(), 0u);
    // An emptied list starts afresh with a self-linked node.
    ASSERT_TRUE(list.AddTail(&d));
    EXPECT_EQ(Walk(list), (std::vector<std::pair<PVOID, LONG>>{{&d, 0}}));
    ASSERT_TRUE(list.GetTail(&item, nullptr));
    EXPECT_EQ(item, &d);
}

TYPED_TEST(PtrListTest, FailedNodeAllocationLeavesTheListAsItWas)
{
    TypeParam list;
    ASSERT_TRUE(list.AddTail(&a));
    // One failure for each of the three insertions below, so none is left over for a later
    // allocation.
    kernel_host::FailNextPoolAllocations(3);
    EXPECT_FALSE(list.AddHead(&b));
    EXPECT_FALSE(list.AddTail(&b));
    EXPECT_FALSE(list.InsertByPriority(&b, 1));
    EXPECT_EQ(Walk(list), (std::vector<std::pair<PVOID, LONG>>{{&a, 0}}));
}

TYPED_TEST(PtrListTest, DestructionFreesEveryNodeButNoItem)
{
    const SIZE_T before = kernel_host::OutstandingPoolBlocks(kDefaultPoolTag);
    {
        TypeParam list;
        // The same item goes in five times: duplicates are accepted, and each insertion costs one
        // pool block.
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(list.InsertByPriority(&a, i));
        EXPECT_EQ(kernel_host::OutstandingPoolBlocks(kDefaultPoolTag), before + 5);
    }
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(kDefaultPoolTag), before);
    auto* list = new TypeParam;
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->AddTail(&a));
    delete list;
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(kDefaultPoolTag), before);
}

TEST(PtrListIterator, WalksBothWaysAndStaysFinished)
{
    CPtrList list;
    list.AddTail(&a);
    list.AddTail(&b);
    list.AddTail(&c);
    PVOID item = nullptr;
    CPtrListIterator forward(&list);
    // Current on a fresh iterator gives the head without consuming it, so the first Next below
    // still returns a.
    ASSERT_TRUE(forward.Current(&item, nullptr));
    EXPECT_EQ(item, &a);
    std::vector<PVOID> seen;
    while (forward.Next(&item, nullptr)) seen.push_back(item);
    EXPECT_EQ(seen, (std::vector<PVOID>{&a, &b, &c}));
    EXPECT_FALSE(forward.Next(nullptr, nullptr));
    // A finished iterator cannot be turned round, yet Current keeps giving the last item it
    // reached.
    EXPECT_FALSE(forward.Previous(nullptr, nullptr));
    ASSERT_TRUE(forward.Current(&item, nullptr));
    EXPECT_EQ(item, &c);

    // The first Previous on a fresh iterator starts at the tail.
    CPtrListIterator backward(&list);
    seen.clear();
    while (backward.Previous(&item, nullptr)) seen.push_back(item);
    EXPECT_EQ(seen, (std::vector<PVOID>{&c, &b, &a}));
    EXPECT_FALSE(backward.Previous(&item, nullptr));

    CPtrList empty;
    CPtrListIterator none(&empty);
    EXPECT_FALSE(none.Current(&item, nullptr));
    EXPECT_FALSE(none.Next(&item, nullptr));
    EXPECT_FALSE(none.Previous(&item, nullptr));
}

TEST(LockedPtrList, ConcurrentChangesKeepEveryNode)
{
    CLockedPtrList list;
    // Sized once before the threads start, so item addresses stay valid. Each thread has its own
    // 100 slots: t = 2, i = 5 uses items[205].
    std::vector<int> items(400);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                int* item = &items[t * 100 + i];
                EXPECT_TRUE(list.InsertByPriority(item, i % 7));
                // Odd i are taken out again, which leaves 50 items per thread and 200 in all.
                if (i % 2) {
                    EXPECT_TRUE(list.Remove(item));
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(list.GetCount(), 200u);
    auto walked = Walk(list);
    ASSERT_EQ(walked.size(), 200u);
    for (size_t i = 1; i < walked.size(); ++i) EXPECT_LE(walked[i - 1].second, walked[i].second);
}

} // namespace
