/*
 * Hands out tagged memory blocks, each behind a hidden header that lets a free check the block and
 * its tag. Allocations go through Allocate and frees through FreeBlock; both update the per-tag
 * counts in one locked PoolState. The same state holds the counters of the failure hook, which a
 * thread can bypass through an exemption.
 */
#include "platform/wdm/pool.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

constexpr ULONG kBadPoolCaller = 0xC2;
constexpr ULONG kPoolMagic = 0x6C6F6F50; // "Pool"

// Sits in front of every block; 32 bytes keep the caller's block 16-byte aligned.
struct alignas(16) PoolHeader {
    ULONG Magic;
    ULONG Tag;
    POOL_TYPE Type;
    SIZE_T Size;
};
static_assert(sizeof(PoolHeader) == 32);

// Lock guards all the other fields. Outstanding maps a tag to its number of live blocks, not
// bytes, and an entry is erased when it reaches zero.
struct PoolState {
    std::mutex Lock;
    ULONG FailuresLeft = 0;
    ULONG SuccessesFirst = 0;
    std::map<ULONG, SIZE_T> Outstanding;
};

PoolState& ThePool()
{
    static auto* state = new PoolState; // lives to the end of the process, past static destructors
    return *state;
}

// A counter rather than a flag, so nested exemptions on one thread end only with the outermost.
thread_local int t_exemptions = 0;

PoolHeader* PoolHeaderOf(PVOID p)
{
    auto* header = reinterpret_cast<PoolHeader*>(static_cast<char*>(p) - sizeof(PoolHeader));
    if (header->Magic != kPoolMagic)
        KeBugCheckEx(kBadPoolCaller, 0x43, reinterpret_cast<ULONG_PTR>(p), 0, 0);
    return header;
}

void FreeBlock(PVOID p, bool checkTag, ULONG tag)
{
    if (!p) KeBugCheckEx(kBadPoolCaller, 0x46, 0, 0, 0);
    PoolHeader* header = PoolHeaderOf(p);
    // Checked before the count and header change, so a mismatch stops with the block still intact.
    if (checkTag && header->Tag != tag) KeBugCheckEx(kBadPoolCaller, 0xA, reinterpret_cast<ULONG_PTR>(p), header->Tag, tag);
    {
        PoolState& state = ThePool();
        std::lock_guard lock(state.Lock);
        auto it = state.Outstanding.find(header->Tag);
        if (it != state.Outstanding.end() && --it->second == 0) state.Outstanding.erase(it);
    }
    header->Magic = 0; // a second free of the same block is caught
    std::free(header);
}

PVOID Allocate(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag, bool honourFailures)
{
    PoolState& state = ThePool();
    if (honourFailures && t_exemptions == 0) {
        std::lock_guard lock(state.Lock);
        if (state.FailuresLeft > 0) {
            // Skipped successes are used up first: with count 1 and skip 2, two calls pass, the
            // third returns null and the fourth passes again.
            if (state.SuccessesFirst > 0) {
                --state.SuccessesFirst;
            } else {
                --state.FailuresLeft;
                return nullptr;
            }
        }
    }
    // The limit keeps the size sum below from wrapping. That sum is rounded up to a multiple of
    // 16, as aligned_alloc needs: 20 bytes give 32 + 20 + 15 = 67, rounded down to 64. A request
    // for 0 bytes still yields a non-null block that must be freed.
    if (numberOfBytes > static_cast<SIZE_T>(-1) / 2) return nullptr;
    void* raw = std::aligned_alloc(alignof(PoolHeader), (sizeof(PoolHeader) + numberOfBytes + 15) & ~SIZE_T{15});
    if (!raw) return nullptr;
    auto* header = static_cast<PoolHeader*>(raw);
    header->Magic = kPoolMagic;
    header->Tag = tag;
    header->Type = poolType;
    header->Size = numberOfBytes;
    {
        std::lock_guard lock(state.Lock);
        ++state.Outstanding[tag];
    }
    PVOID block = header + 1;
    std::memset(block, kernel_host::kPoolFillByte, numberOfBytes);
    return block;
}

} // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag)
{
    return Allocate(poolType, numberOfBytes, tag, true);
}

PVOID ExAllocatePool(POOL_TYPE poolType, SIZE_T numberOfBytes)
{
    return ExAllocatePoolWithTag(poolType, numberOfBytes, kernel_host::PoolTag("None"));
}

void ExFreePool(PVOID p) { FreeBlock(p, false, 0); }

void ExFreePoolWithTag(PVOID p, ULONG tag) { FreeBlock(p, true, tag); }

namespace kernel_host {

PoolFailureExemption::PoolFailureExemption() { ++t_exemptions; }
PoolFailureExemption::~PoolFailureExemption() { --t_exemptions; }

PVOID AllocatePoolNoFail(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag)
{
    return Allocate(poolType, numberOfBytes, tag, false);
}

// Replaces any earlier setting instead of adding to it; a count of 0 turns the hook off and drops
// the skip.
void FailNextPoolAllocations(ULONG count, ULONG skip)
{
    PoolState& state = ThePool();
    std::lock_guard lock(state.Lock);
    state.FailuresLeft = count;
    state.SuccessesFirst = count ? skip : 0;
}

ULONG PendingPoolFailures()
{
    PoolState& state = ThePool();
    std::lock_guard lock(state.Lock);
    return state.FailuresLeft;
}

SIZE_T OutstandingPoolBlocks(ULONG tag)
{
    PoolState& state = ThePool();
    std::lock_guard lock(state.Lock);
    if (tag != 0) {
        auto it = state.Outstanding.find(tag);
        return it == state.Outstanding.end() ? 0 : it->second;
    }
    SIZE_T total = 0;
    for (const auto& [key, count] : state.Outstanding) total += count;
    return total;
}

} // namespace kernel_host
