/*
 * Tests the reference-counted base object, the pool-backed new and delete, and the mutex with its
 * scope guard. A probe object exposes its count and reports its destruction through a flag that
 * outlives it. Threads are used to show that no release or increment is lost and that ownership
 * belongs to one thread at a time.
 */
#include "driver/core/base/ref_object.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "driver/core/base/mutex.h"

namespace {

struct Probe : CRefObject {
    explicit Probe(bool* destroyed) : destroyed(destroyed) {}
    ~Probe() override { *destroyed = true; }
    LONG Count() const { return m_RefCount; }
    bool* destroyed;
    // The constructor never writes these words, so they show what operator new left in the block.
    ULONG untouched[8];
};

TEST(RefObject, LastReleaseDestroysOnce)
{
    bool destroyed = false;
    auto* probe = new Probe(&destroyed);
    ASSERT_NE(probe, nullptr);
    // A new object starts at zero references, so its creator must call AddRef before a Release can
    // balance it.
    EXPECT_EQ(probe->Count(), 0);
    EXPECT_EQ(probe->AddRef(), 1);
    EXPECT_EQ(probe->AddRef(), 2);
    EXPECT_EQ(probe->Release(), 1);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(probe->Release(), 0);
    EXPECT_TRUE(destroyed);
}

// A holder that must not destroy the object where it stands drops any reference but the last one.
TEST(RefObject, ReleaseUnlessLastLeavesTheLastReference)
{
    bool destroyed = false;
    auto* probe = new Probe(&destroyed);
    probe->AddRef();
    probe->AddRef();
    EXPECT_TRUE(probe->ReleaseUnlessLast());
    EXPECT_EQ(probe->Count(), 1);
    // With one reference left the call returns false and changes nothing; the holder still owes a
    // real Release.
    EXPECT_FALSE(probe->ReleaseUnlessLast());
    EXPECT_EQ(probe->Count(), 1);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(probe->Release(), 0);
    EXPECT_TRUE(destroyed);
}

TEST(RefObject, ReleasesFromManyThreads)
{
    bool destroyed = false;
    auto* probe = new Probe(&destroyed);
    probe->AddRef();
    // 401 references in all; the threads drop 4 * 100, so exactly one must remain.
    for (int i = 0; i < 400; ++i) probe->AddRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) probe->Release();
        });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(probe->Release(), 0);
    EXPECT_TRUE(destroyed);
}

TEST(PoolOperators, ZeroFilledTaggedAndNullOnFailure)
{
    bool destroyed = false;
    const SIZE_T dflt = kernel_host::OutstandingPoolBlocks(kDefaultPoolTag);
    const SIZE_T large = kernel_host::OutstandingPoolBlocks(kLargeObjectPoolTag);
    auto* ordinary = new Probe(&destroyed);
    // Naming a pool type puts the block under the large-object tag, while plain new uses the
    // default tag. The same plain delete gives back either kind.
    auto* paged = new (PagedPool) Probe(&destroyed);
    ASSERT_NE(ordinary, nullptr);
    ASSERT_NE(paged, nullptr);
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(kDefaultPoolTag), dflt + 1);
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(kLargeObjectPoolTag), large + 1);
    for (ULONG word : ordinary->untouched) EXPECT_EQ(word, 0u);  // the pool fills fresh blocks with a pattern
    for (ULONG word : paged->untouched) EXPECT_EQ(word, 0u);
    delete ordinary;
    delete paged;
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(kDefaultPoolTag), dflt);
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(kLargeObjectPoolTag), large);

    destroyed = false;
    // Allocation failure yields a null pointer instead of an exception, and the constructor is not
    // run, so callers must check the result.
    kernel_host::FailNextPoolAllocations(1);
    Probe* failed = new Probe(&destroyed);
    EXPECT_EQ(failed, nullptr);
    DriverFree(nullptr);
}

TEST(Mutex, KnowsItsOwnerAndExcludes)
{
    CMutex mutex;
    EXPECT_FALSE(mutex.IsOwnedByCurrentThread());
    mutex.Lock();
    EXPECT_TRUE(mutex.IsOwnedByCurrentThread());
    // Starts as true so that the expected false can only come from the other thread's query.
    bool ownedElsewhere = true;
    std::thread([&] { ownedElsewhere = mutex.IsOwnedByCurrentThread(); }).join();
    EXPECT_FALSE(ownedElsewhere);
    mutex.Unlock();
    EXPECT_FALSE(mutex.IsOwnedByCurrentThread());

    // Deliberately not atomic: 4 * 2000 = 8000 is certain only if the mutex keeps the increments
    // apart.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                CMutexLock hold(mutex);
                EXPECT_TRUE(mutex.IsOwnedByCurrentThread());
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 8000);
}

TEST(Mutex, ScopeGuardReleasesOnEveryWayOut)
{
    CMutex mutex;
    // The early path returns with the guard still holding, so its destructor must unlock. The
    // other path unlocks and locks again through the guard, which must then release once more at
    // the end.
    auto leaveEarly = [&](bool early) {
        CMutexLock hold(mutex);
        if (early) return 1;
        hold.Unlock();
        EXPECT_FALSE(mutex.IsOwnedByCurrentThread());
        hold.Lock();
        EXPECT_TRUE(mutex.IsOwnedByCurrentThread());
        return 2;
    };
    EXPECT_EQ(leaveEarly(true), 1);
    EXPECT_FALSE(mutex.IsOwnedByCurrentThread());
    EXPECT_EQ(leaveEarly(false), 2);
    EXPECT_FALSE(mutex.IsOwnedByCurrentThread());
    {
        CMutexLock hold(mutex);
        hold.Unlock(); // released by hand: the guard does not release it again
    }
    bool taken = false;
    // A different thread must be able to take the mutex now; had it stayed locked, this thread
    // would block and the join would not return.
    std::thread([&] {
        CMutexLock hold(mutex);
        taken = mutex.IsOwnedByCurrentThread();
    }).join();
    EXPECT_TRUE(taken);
}

} // namespace
