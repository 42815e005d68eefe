#include "platform/base/testing/allocations/allocation_watch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

using base_testing::AllocationWatch;

// Keeps the compiler from dropping an allocation it can see is unused.
void* volatile g_kept = nullptr;

class AllocationWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!AllocationWatch::Available()) GTEST_SKIP() << "the sanitizer owns malloc in this build";
    }
};

TEST_F(AllocationWatchTest, EveryKindOfAllocationOnAWatchedThreadIsCountedAndNamed)
{
    AllocationWatch watch({std::this_thread::get_id()});
    const size_t before = watch.Count();
    EXPECT_EQ(before, 0u);
    auto block = std::make_unique<int[]>(1000);
    g_kept = block.get();
    EXPECT_EQ(watch.Count(), 1u) << "operator new";
    void* raw = std::malloc(40);
    g_kept = raw;
    raw = std::realloc(raw, 4000);
    g_kept = raw;
    std::free(raw);
    void* aligned = std::aligned_alloc(64, 128);
    g_kept = aligned;
    std::free(aligned);
    void* zeroed = std::calloc(3, 5);
    g_kept = zeroed;
    std::free(zeroed);
    EXPECT_EQ(watch.Count(), 5u);
    const std::string where = watch.Where();
    EXPECT_NE(where.find("1 x 4000 bytes:"), std::string::npos) << where;
}

TEST_F(AllocationWatchTest, OnlyTheWatchedThreadsAllocationsCountAndOnlyWhileTheWatchIsOpen)
{
    std::promise<void> go;
    std::thread worker([started = go.get_future()]() mutable {
        started.wait();
        std::free(std::malloc(24));
    });
    {
        AllocationWatch watch({worker.get_id()});
        std::free(std::malloc(10));
        EXPECT_EQ(watch.Count(), 0u) << "the test's own thread is not watched";
        go.set_value();
        worker.join();
        EXPECT_EQ(watch.Count(), 1u) << "the worker's allocation";
    }
    AllocationWatch later({std::thread::id{}});
    std::free(std::malloc(10));
    EXPECT_EQ(later.Count(), 0u) << "a watch of no running thread";
}

} // namespace
