/*
 * Stands in for the C library's allocation functions and notes calls from chosen threads before
 * passing them on. Opening an AllocationWatch fills a global thread list and then sets a flag;
 * from then on Note counts matching calls and saves the first call stacks, which Where turns into
 * text. All of this state is global, so two watches open together would overwrite each other's.
 */
#include "platform/base/testing/allocations/allocation_watch.h"

#include <errno.h>
#include <execinfo.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/base/sanitizer.h"

#if defined(SPX_ADDRESS_SANITIZER) || defined(SPX_THREAD_SANITIZER)
#define SPX_SANITIZER_MALLOC 1
#endif

namespace {

// Threads beyond the eighth given to a watch are ignored.
constexpr size_t kThreads = 8;
constexpr size_t kStacks = 64;
constexpr int kFrames = 24;

struct Stack {
    size_t Size;
    int Depth;
    void* Frames[kFrames];
};

std::atomic<bool> g_open{false};
std::atomic<size_t> g_threadCount{0};
pthread_t g_threads[kThreads];
std::atomic<size_t> g_count{0};
Stack g_stacks[kStacks];
// Set while a thread records a stack: the unwinder's own allocations are not the watched code's.
thread_local bool t_recording __attribute__((tls_model("initial-exec"))) = false;

// Called ahead of the real allocation, so a request that then fails is counted as well. It leaves
// early when no watch is open or this thread is already recording, which also stops backtrace's
// own allocations from recursing into it.
[[maybe_unused]] void Note(size_t size)
{
    if (!g_open.load(std::memory_order_acquire) || t_recording) return;
    const pthread_t self = pthread_self();
    const size_t threads = g_threadCount.load(std::memory_order_acquire);
    bool watched = false;
    for (size_t i = 0; i < threads && !watched; ++i) watched = pthread_equal(g_threads[i], self) != 0;
    if (!watched) return;
    t_recording = true;
    // The atomic add gives each caller its own slot, so threads never write the same stack. The
    // 65th call gets k = 64: it is counted, but no stack is kept.
    const size_t k = g_count.fetch_add(1, std::memory_order_relaxed);
    if (k < kStacks) {
        g_stacks[k].Size = size;
        g_stacks[k].Depth = backtrace(g_stacks[k].Frames, kFrames);
    }
    t_recording = false;
}

} // namespace

#ifndef SPX_SANITIZER_MALLOC
// The C library's own allocator, under the names it keeps for whoever replaces the public ones.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) noexcept
{
    Note(size);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept
{
    Note(count * size);
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) noexcept
{
    Note(size);
    return __libc_realloc(block, size);
}
void* memalign(size_t alignment, size_t size) noexcept
{
    Note(size);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    Note(size);
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, size_t alignment, size_t size) noexcept
{
    // Invalid alignments are refused before Note and so go uncounted. With 8-byte pointers, 24
    // passes the multiple test but fails the power-of-two one, as 24 & 23 is 16.
    if (alignment == 0 || alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    Note(size);
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *block = p;
    return 0;
}
}
#endif

namespace base_testing {

bool AllocationWatch::Available()
{
#ifdef SPX_SANITIZER_MALLOC
    return false;
#else
    return true;
#endif
}

AllocationWatch::AllocationWatch(std::initializer_list<std::thread::id> threads)
{
    // The unwinder loads on its first use: that happens here, not inside a watched allocation.
    void* warm[2];
    backtrace(warm, 2);
    size_t n = 0;
    for (std::thread::id id : threads) {
        if (n == kThreads) break;
        // std::thread::id holds the thread's pthread_t.
        static_assert(sizeof(std::thread::id) == sizeof(pthread_t));
        __builtin_memcpy(&g_threads[n++], &id, sizeof(pthread_t));
    }
    g_count.store(0);
    g_threadCount.store(n, std::memory_order_release);
    // Opened last: a thread that sees the flag through its acquire load also sees the finished
    // thread list and the cleared count.
    g_open.store(true, std::memory_order_release);
}

AllocationWatch::~AllocationWatch()
{
    g_open.store(false, std::memory_order_release);
    g_threadCount.store(0, std::memory_order_release);
}

size_t AllocationWatch::Count() const { return g_count.load(); }

std::string AllocationWatch::Where() const
{
    // Stacks seen more than once are shown once, with their count. What this allocates is not counted.
    t_recording = true;
    std::string text;
    // Count goes on past the stored stacks, so it is capped here to keep the loops inside
    // g_stacks.
    const size_t recorded = std::min(Count(), kStacks);
    std::vector<bool> shown(recorded, false);
    for (size_t k = 0; k < recorded; ++k) {
        if (shown[k]) continue;
        size_t same = 0;
        // Starts at k itself, so same is at least 1. For stacks A, B, A the first pass gives 2 and
        // marks the third as shown, leaving B with 1.
        for (size_t j = k; j < recorded; ++j) {
            // Equal depth is checked first, so only filled frames are compared. Sizes are not
            // compared: calls that differ only in size are merged under the first one's size.
            if (g_stacks[j].Depth == g_stacks[k].Depth &&
                std::equal(g_stacks[j].Frames, g_stacks[j].Frames + g_stacks[j].Depth, g_stacks[k].Frames)) {
                shown[j] = true;
                ++same;
            }
        }
        text += std::to_string(same) + " x " + std::to_string(g_stacks[k].Size) + " bytes:\n";
        // backtrace_symbols returns one block holding the names too, so a single free releases it;
        // when it returns null, the frame lines are left out.
        std::unique_ptr<char*, decltype(&std::free)> names(backtrace_symbols(g_stacks[k].Frames, g_stacks[k].Depth),
                                                           &std::free);
        for (int i = 0; names && i < g_stacks[k].Depth; ++i) text += std::string("  ") + names.get()[i] + "\n";
        text += "\n";
    }
    t_recording = false;
    return text;
}

} // namespace base_testing
