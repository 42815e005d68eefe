// Every replaced slot of the two SIMD tables against the portable table, on seeded random input
// (SPX_KERNEL_SEED overrides the seed; a failure prints it), counts 16 to 1024 in steps of 16, each
// under the control word the table's own EnterFloatMode sets.
#include "driver/engine/simd_kernels.h"

#if SPX_SIMD_KERNELS

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "driver/engine/filter_sections.h"
#include "driver/engine/portable_kernels.h"
#include "driver/engine/resampling.h"
#include "driver/engine/resampling_state.h"

namespace {

const SignalKernelTable& P = PortableKernels;

unsigned BaseSeed()
{
    const char* text = std::getenv("SPX_KERNEL_SEED");
    return text != nullptr ? static_cast<unsigned>(std::strtoul(text, nullptr, 0)) : 0x5EED2701u;
}

// The thread's control word as the table's slot 2 leaves it, restored afterwards.
class FloatMode {
public:
    explicit FloatMode(KernelTable k) : saved_(_mm_getcsr()) { k->EnterFloatMode(k); }
    ~FloatMode() { _mm_setcsr(saved_); }
    FloatMode(const FloatMode&) = delete;
    FloatMode& operator=(const FloatMode&) = delete;

private:
    unsigned saved_;
};

struct TableCase {
    const char* Name;
    const SignalKernelTable* Table;
    bool Second;  // SimdKernels2
};
// SimdKernels2 with the forms of its slots that never take AVX: where the processor has it, the tables
// run AVX routines in these slots, and this holds the others to the portable routines as well.
constexpr SignalKernelTable WithoutAvx(SignalKernelTable t)
{
    t.Mix = simd::MixSse2;
    t.MixScaled = simd::MixScaledSse2;
    t.ResampleCubicFloatPair = simd2::ResampleCubicFloatPairSse2;
    t.Resample44100To48000 = simd2::Resample44100To48000Sse2;
    t.Resample44100To96000 = simd2::Resample44100To96000Sse2;
    return t;
}
const SignalKernelTable SimdKernels2WithoutAvx = WithoutAvx(SimdKernels2);

const TableCase Tables[] = {{"SimdKernels", &SimdKernels, false},
                            {"SimdKernels2", &SimdKernels2, true},
                            {"SimdKernels2WithoutAvx", &SimdKernels2WithoutAvx, true}};
void PrintTo(const TableCase& t, std::ostream* os) { *os << t.Name; }

// ---------------------------------------------------------------------------------------------
// Block kernels: one world of blocks and parameters, copied for the portable and the SIMD run.

constexpr ULONG MaxCount = 1024;
constexpr ULONG Room = MaxCount + 32;

struct World {
    alignas(16) float F[3][Room];
    alignas(16) LONG L[2][Room];
    alignas(16) SHORT S[2][Room];
    alignas(16) BYTE U[3 * Room];
    float Gain, Step, A, B;
    USHORT GainQ15;
    SHORT StepQ15;
};

enum Block { F0, F1, F2, L0, L1, S0, S1, U8 };

BYTE* Bytes(World& w, Block b)
{
    switch (b) {
    case F0: case F1: case F2: return reinterpret_cast<BYTE*>(w.F[b - F0]);
    case L0: case L1: return reinterpret_cast<BYTE*>(w.L[b - L0]);
    case S0: case S1: return reinterpret_cast<BYTE*>(w.S[b - S0]);
    case U8: return w.U;
    }
    return nullptr;
}
const BYTE* Bytes(const World& w, Block b) { return Bytes(const_cast<World&>(w), b); }

size_t BlockBytes(Block b)
{
    switch (b) {
    case F0: case F1: case F2: case L0: case L1: return Room * 4;
    case S0: case S1: return Room * 2;
    case U8: return 3 * Room;
    }
    return 0;
}

constexpr Block AllBlocks[] = {F0, F1, F2, L0, L1, S0, S1, U8};

std::unique_ptr<World> RandomWorld(unsigned seed)
{
    auto w = std::make_unique<World>();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (auto& block : w->F) for (float& x : block) x = unit(rng);
    for (auto& block : w->L) for (LONG& x : block) x = static_cast<LONG>(rng());
    for (auto& block : w->S) for (SHORT& x : block) x = static_cast<SHORT>(rng());
    for (BYTE& x : w->U) x = static_cast<BYTE>(rng());
    w->Gain = std::uniform_real_distribution<float>(0.05f, 1.5f)(rng);
    w->Step = 0.0f;
    w->A = unit(rng);
    w->B = unit(rng);
    w->GainQ15 = static_cast<USHORT>(std::uniform_int_distribution<int>(1, 0x7FFF)(rng));
    w->StepQ15 = 0;
    return w;
}

struct Output {
    Block Where;
    ULONG BytesPerSample;
};

using Check = std::function<testing::AssertionResult(const World& before, const World& portable, const World& simd, ULONG n)>;

struct BlockCase {
    const char* Name;
    ULONG Slot;
    ULONG Group;
    bool SecondOnly;  // replaced in SimdKernels2 only
    std::vector<Output> Outputs;
    std::function<void(KernelTable, World&, ULONG)> Run;
    Check Compare = nullptr;  // null: the two runs leave identical worlds
    std::function<void(World&, std::mt19937&, ULONG)> Prepare = nullptr;
};

// The first byte where two worlds differ, named by block and sample.
testing::AssertionResult SameWorlds(const World& a, const World& b)
{
    for (Block block : AllBlocks) {
        const BYTE* x = Bytes(a, block);
        const BYTE* y = Bytes(b, block);
        for (size_t i = 0; i < BlockBytes(block); ++i) {
            if (x[i] != y[i]) {
                return testing::AssertionFailure() << "block " << block << " differs at byte " << i;
            }
        }
    }
    return testing::AssertionSuccess();
}

// Outside the first `count` samples of the outputs, nothing changed: other blocks, tails.
testing::AssertionResult UntouchedOutside(const World& before, const World& after, const std::vector<Output>& outputs,
                                          ULONG count)
{
    for (Block block : AllBlocks) {
        size_t from = 0;
        for (const Output& o : outputs) {
            if (o.Where == block) from = size_t{count} * o.BytesPerSample;
        }
        if (std::memcmp(Bytes(before, block) + from, Bytes(after, block) + from, BlockBytes(block) - from) != 0) {
            return testing::AssertionFailure() << "block " << block << " changed past sample " << count;
        }
    }
    return testing::AssertionSuccess();
}

template <typename T>
T At(const World& w, Block b, ULONG i)
{
    T v;
    std::memcpy(&v, Bytes(w, b) + size_t{i} * sizeof(T), sizeof v);
    return v;
}

// The change a kernel made to 32-bit accumulator i (wrapping).
LONG Added(const World& before, const World& after, Block b, ULONG i)
{
    return static_cast<LONG>(static_cast<ULONG>(At<LONG>(after, b, i)) - static_cast<ULONG>(At<LONG>(before, b, i)));
}

Check FloatsWithin(Block b, float tolerance)
{
    return [=](const World&, const World& p, const World& s, ULONG n) {
        for (ULONG i = 0; i < n; ++i) {
            const float x = At<float>(p, b, i), y = At<float>(s, b, i);
            if (!(std::fabs(x - y) <= tolerance)) {
                return testing::AssertionFailure() << "sample " << i << ": portable " << x << ", simd " << y;
            }
        }
        return testing::AssertionSuccess();
    };
}

// The SIMD term is the portable one with its lowest bit cleared.
Check LowestBitCleared(Block b)
{
    return [=](const World& before, const World& p, const World& s, ULONG n) {
        for (ULONG i = 0; i < n; ++i) {
            const LONG portable = Added(before, p, b, i), simd = Added(before, s, b, i);
            if (simd != (portable & ~1)) {
                return testing::AssertionFailure() << "sample " << i << ": portable adds " << portable << ", simd " << simd;
            }
        }
        return testing::AssertionSuccess();
    };
}

// Inputs a conversion must get right beyond random values: full scale, ties of the rounding,
// saturation and infinities (no NaN, whose code differs on purpose).
void SpecialFloats(World& w, std::mt19937& rng, float unit)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {1.0f, -1.0f, 0.99999994f, -0.99999994f, 1.0000001f, -1.0000001f, 2.0f, -2.0f, inf, -inf,
                              1e10f, -1e10f, 0.0f, -0.0f, 0.5f * unit, -0.5f * unit, 1.5f * unit, -1.5f * unit,
                              2.5f * unit, -2.5f * unit, 1e-30f, -1e-30f};
    std::uniform_int_distribution<ULONG> at(0, MaxCount - 1);
    for (float x : specials) {
        w.F[0][at(rng)] = x;
    }
    std::uniform_real_distribution<float> wide(-1.25f, 1.25f);
    for (ULONG i = 0; i < MaxCount; i += 3) {
        w.F[0][i] = wide(rng);
    }
}

// A float ramp whose gains stay within 0 .. 1 over n samples.
void FloatRampWithinUnit(World& w, std::mt19937& rng, ULONG n)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    w.Gain = unit(rng);
    w.Step = (unit(rng) - w.Gain) / static_cast<float>(n);
}


std::vector<BlockCase> BlockCases()
{
    constexpr float E = 1e-8f;
    return {
        {"Int32ToFloat", 4, 16, true, {{F0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->Int32ToFloat(k, w.F[0], w.L[0], n); }},
        {"Int32ToFloatInPlace", 4, 16, true, {{L0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->Int32ToFloat(k, reinterpret_cast<float*>(w.L[0]), w.L[0], n); }},
        {"Int16ToFloat", 6, 16, true, {{F0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->Int16ToFloat(k, w.F[0], w.S[0], n); }},
        {"UInt8ToFloat", 7, 16, true, {{F0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->UInt8ToFloat(k, w.F[0], w.U, n); }},
        {"FloatToInt24", 10, 4, true, {{U8, 3}},
         [](KernelTable k, World& w, ULONG n) { k->FloatToInt24(k, w.U, w.F[0], n); }, nullptr,
         [](World& w, std::mt19937& rng, ULONG) { SpecialFloats(w, rng, 1.0f / 8388608.0f); }},
        {"FloatToInt16", 11, 16, true, {{S0, 2}},
         [](KernelTable k, World& w, ULONG n) { k->FloatToInt16(k, w.S[0], w.F[0], n); }, nullptr,
         [](World& w, std::mt19937& rng, ULONG) { SpecialFloats(w, rng, 1.0f / 32768.0f); }},
        {"Int32ToInt16", 12, 16, true, {{S0, 2}},
         [](KernelTable k, World& w, ULONG n) { k->Int32ToInt16(k, w.S[0], w.L[0], n); }},
        {"UInt8ToInt16", 15, 16, true, {{S0, 2}},
         [](KernelTable k, World& w, ULONG n) { k->UInt8ToInt16(k, w.S[0], w.U, n); }},
        // Stereo frames from the 32-bit block to two 16-bit blocks, at odd byte offsets, with zero to
        // seven frames past the last group of eight.
        {"DeinterleaveFrames16", 35, 1, true, {{S0, 2}, {S1, 2}},
         [](KernelTable k, World& w, ULONG n) {
             void* const blocks[] = {reinterpret_cast<BYTE*>(w.S[0]) + 1, reinterpret_cast<BYTE*>(w.S[1]) + 1};
             k->DeinterleaveFrames16(k, blocks, reinterpret_cast<BYTE*>(w.L[0]) + 1, n - 1 - (n / 16) % 8, 2);
         }},
        {"Mix15ToFloat", 17, 16, true, {{F0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->Mix15ToFloat(k, w.F[0], w.L[0], n); }},
        {"Mix23ToFloat", 18, 16, true, {{F0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->Mix23ToFloat(k, w.F[0], w.L[0], n); }},
        {"AntiDenormalCopy", 24, 8, false, {{F0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->AntiDenormalCopy(k, w.F[0], w.F[1], n); }},
        {"AntiDenormalAdd", 25, 8, false, {{F0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->AntiDenormalAdd(k, w.F[0], n); }},
        {"AntiDenormalSub", 26, 8, false, {{F0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->AntiDenormalSub(k, w.F[0], n); },
         [](const World& before, const World&, const World& s, ULONG n) {
             const float pattern[8] = {-E, E, -E, -E, -E, E, E, E};
             for (ULONG i = 0; i < n; ++i) {
                 if (At<float>(s, F0, i) != before.F[0][i] + pattern[i % 8]) {
                     return testing::AssertionFailure() << "sample " << i << " is not offset by " << pattern[i % 8];
                 }
             }
             return testing::AssertionSuccess();
         }},
        {"ScaleCopy", 42, 8, false, {{F0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->ScaleCopy(k, w.F[0], w.F[1], n, w.Gain); }},
        {"ScaleInPlace", 43, 8, false, {{F0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->ScaleInPlace(k, w.F[0], n, w.Gain); }},
        {"RampScaleCopy", 45, 8, false, {{F0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->RampScaleCopy(k, w.F[0], w.F[1], n, w.Gain, w.Step); },
         FloatsWithin(F0, 3e-5f), FloatRampWithinUnit},
        {"RampScaleInPlace", 46, 8, false, {{F0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->RampScaleInPlace(k, w.F[0], n, w.Gain, w.Step); },
         FloatsWithin(F0, 3e-5f), FloatRampWithinUnit},
        {"MultiplyInPlace", 47, 4, false, {{F0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->MultiplyInPlace(k, w.F[0], w.F[1], n); }},
        {"Multiply", 48, 4, false, {{F0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->Multiply(k, w.F[0], w.F[1], w.F[2], n); }},
        {"SwapBlocks", 61, 4, false, {{F0, 4}, {F1, 4}},
         [](KernelTable k, World& w, ULONG n) { k->SwapBlocks(k, w.F[0], w.F[1], n); }},
        {"MixScaled", 62, 8, false, {{F0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->MixScaled(k, w.F[0], w.F[1], n, w.Gain); }},
        {"Mix", 63, 8, false, {{F0, 4}}, [](KernelTable k, World& w, ULONG n) { k->Mix(k, w.F[0], w.F[1], n); }},
        {"MixScaledInt16ToInt32", 66, 8, true, {{L0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->MixScaledInt16ToInt32(k, w.L[0], w.S[0], n, w.GainQ15); },
         LowestBitCleared(L0)},
        {"MixRamp", 69, 8, false, {{F0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->MixRamp(k, w.F[0], w.F[1], n, w.Gain, w.Step); },
         FloatsWithin(F0, 3e-5f), FloatRampWithinUnit},
        {"MixRampInt16ToInt32", 71, 8, true, {{L0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->MixRampInt16ToInt32(k, w.L[0], w.S[0], n, w.GainQ15, w.StepQ15); },
         LowestBitCleared(L0),
         [](World& w, std::mt19937& rng, ULONG n) {
             // A ramp whose gains stay within 0 .. 0x7FFF over the n samples.
             const LONG first = std::uniform_int_distribution<LONG>(0, 0x7FFF)(rng);
             const LONG last = std::uniform_int_distribution<LONG>(0, 0x7FFF)(rng);
             w.GainQ15 = static_cast<USHORT>(first);
             w.StepQ15 = static_cast<SHORT>((last - first) / static_cast<LONG>(n));
         }},
        {"MixMix15ToFloat", 72, 8, true, {{F0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->MixMix15ToFloat(k, w.F[0], w.L[0], n); }},
        {"SumScaledInPlace", 73, 8, false, {{F0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->SumScaledInPlace(k, w.F[0], w.F[1], n, w.Gain); }},
        {"SumHalfPowerInPlace", 74, 8, false, {{F0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->SumHalfPowerInPlace(k, w.F[0], w.F[1], n); }},
        {"WeightedSum", 75, 8, false, {{F0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->WeightedSum(k, w.F[0], w.F[1], w.F[2], n, w.A, w.B); }},
        {"SumScaled", 76, 8, false, {{F0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->SumScaled(k, w.F[0], w.F[1], w.F[2], n, w.Gain); }},
        {"SumHalfPower", 77, 8, false, {{F0, 4}},
         [](KernelTable k, World& w, ULONG n) { k->SumHalfPower(k, w.F[0], w.F[1], w.F[2], n); }},
    };
}

const std::vector<BlockCase>& AllBlockCases()
{
    static const std::vector<BlockCase> cases = BlockCases();
    return cases;
}

class BlockKernels : public testing::TestWithParam<std::tuple<TableCase, size_t>> {};

// For every count: the SIMD run against the portable one, and nothing outside the count touched.
// For counts that are not a multiple of the group, only the whole groups are processed.
TEST_P(BlockKernels, MatchesThePortableRoutine)
{
    const TableCase table = std::get<0>(GetParam());
    const auto* slots = reinterpret_cast<void* const*>(table.Table);
    const auto* portableSlots = reinterpret_cast<void* const*>(&P);
    {
        const BlockCase& c = AllBlockCases()[std::get<1>(GetParam())];
        SCOPED_TRACE(std::string(table.Name) + "." + c.Name + ", seed " + std::to_string(BaseSeed()));
        if (c.SecondOnly && !table.Second) {
            EXPECT_EQ(slots[c.Slot], portableSlots[c.Slot]) << "slot " << c.Slot << " is replaced in SimdKernels2 only";
            return;
        }
        ASSERT_NE(slots[c.Slot], portableSlots[c.Slot]) << "slot " << c.Slot << " keeps the portable routine";
        std::mt19937 rng(BaseSeed() ^ c.Slot);
        for (ULONG n = 16; n <= MaxCount; n += 16) {
            const auto before = RandomWorld(BaseSeed() + n * 131 + c.Slot);
            if (c.Prepare) c.Prepare(*before, rng, n);
            auto portable = std::make_unique<World>(*before);
            auto simd = std::make_unique<World>(*before);
            FloatMode mode(table.Table);
            c.Run(&P, *portable, n);
            c.Run(table.Table, *simd, n);
            if (c.Compare) {
                ASSERT_TRUE(c.Compare(*before, *portable, *simd, n)) << "n = " << n;
            } else {
                ASSERT_TRUE(SameWorlds(*portable, *simd)) << "n = " << n;
            }
            ASSERT_TRUE(UntouchedOutside(*before, *simd, c.Outputs, n)) << "n = " << n;

            // A count past the last whole group: the rest stays as it was.
            if (n <= 256) {
                const ULONG count = n + 1 + (n / 16) % 15;
                const ULONG whole = count - count % c.Group;
                auto tail = std::make_unique<World>(*before);
                c.Run(table.Table, *tail, count);
                ASSERT_TRUE(UntouchedOutside(*before, *tail, c.Outputs, whole)) << "count " << count;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Slots, BlockKernels,
                         testing::Combine(testing::ValuesIn(Tables), testing::Range<size_t>(0, AllBlockCases().size())),
                         [](const testing::TestParamInfo<BlockKernels::ParamType>& info) {
                             const BlockCase& c = AllBlockCases()[std::get<1>(info.param)];
                             return std::string(std::get<0>(info.param).Name) + "_" + std::to_string(c.Slot) + "_" + c.Name;
                         });

// ---------------------------------------------------------------------------------------------
// Housekeeping slots, the slots that stay portable, and the selection.

// Slot numbers each table replaces; every other slot is the portable routine itself.
const std::vector<ULONG> SimdSlots = {0,  2,  24, 25, 26, 42, 43, 45, 46, 47,  48,  54,  56,  57,  58, 59,
                                      60, 61, 62, 63, 69, 73, 74, 75, 76, 77, 120, 121, 122, 123, 129, 130};
const std::vector<ULONG> Simd2Slots = {2,  4,  6,  7,  10,  11,  12,  15,  17,  18,  35,  52, 55,
                                       59, 60, 66, 71, 72, 108, 109, 110, 111, 112, 113, 114, 131};

bool Contains(const std::vector<ULONG>& list, ULONG slot) { return std::find(list.begin(), list.end(), slot) != list.end(); }

TEST(SimdKernelTables, EveryUnlistedSlotIsThePortableRoutine)
{
    const auto* portable = reinterpret_cast<void* const*>(&P);
    const auto* simd = reinterpret_cast<void* const*>(&SimdKernels);
    const auto* simd2 = reinterpret_cast<void* const*>(&SimdKernels2);
    for (ULONG slot = 0; slot < SignalKernelSlotCount; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        EXPECT_EQ(simd[slot] != portable[slot], Contains(SimdSlots, slot));
        if (Contains(Simd2Slots, slot)) {
            EXPECT_NE(simd2[slot], simd[slot]);
            EXPECT_NE(simd2[slot], portable[slot]);
        } else {
            EXPECT_EQ(simd2[slot], simd[slot]);
        }
    }
}

TEST(SimdKernelTables, HousekeepingSlots)
{
    EXPECT_EQ(SimdKernels.GetAlignment(&SimdKernels), 16u);
    EXPECT_EQ(SimdKernels2.GetAlignment(&SimdKernels2), 16u);
    EXPECT_EQ(SimdKernels.GetBlockMultiple(&SimdKernels), 8u);
    EXPECT_EQ(SimdKernels2.GetBlockMultiple(&SimdKernels2), 8u);
    const unsigned saved = _mm_getcsr();
    SimdKernels.EnterFloatMode(&SimdKernels);
    EXPECT_EQ(_mm_getcsr() & 0xFFC0u, 0x9F80u);
    SimdKernels2.EnterFloatMode(&SimdKernels2);
    EXPECT_EQ(_mm_getcsr() & 0xFFC0u, 0x9FC0u);
    _mm_setcsr(saved);
}

// Flush-to-zero under both tables; denormal operands read as zero under the second only.
TEST(SimdKernelTables, ControlWordGovernsDenormals)
{
    const volatile float tiny = 1e-39f;  // denormal
    const volatile float half = 0.5f;
    {
        FloatMode mode(&SimdKernels);
        EXPECT_EQ(tiny * half, 0.0f);
        EXPECT_TRUE(tiny > 0.0f);
    }
    {
        FloatMode mode(&SimdKernels2);
        EXPECT_EQ(tiny * half, 0.0f);
        EXPECT_FALSE(tiny > 0.0f);
    }
}

TEST(SignalKernelSelection, FlagsAndForcedNames)
{
    struct Case {
        BOOLEAN Integer, Single;
        const char* Forced;
        KernelTable Expected;
    } cases[] = {
        {TRUE, FALSE, nullptr, &SimdKernels2}, {TRUE, TRUE, nullptr, &SimdKernels2}, {FALSE, TRUE, nullptr, &SimdKernels},
        {FALSE, FALSE, nullptr, &P},           {TRUE, FALSE, "portable", &P},        {TRUE, FALSE, "simd", &SimdKernels},
        {FALSE, FALSE, "simd2", &SimdKernels2}, {TRUE, FALSE, "sse9", &SimdKernels2}, {FALSE, TRUE, "", &SimdKernels},
        {TRUE, FALSE, "Portable", &SimdKernels2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseSignalKernels(c.Integer, c.Single, c.Forced), c.Expected)
            << int{c.Integer} << int{c.Single} << " " << (c.Forced ? c.Forced : "(none)");
    }
}

// ---------------------------------------------------------------------------------------------
// Edge cases of the replaced slots.

TEST(SimdKernelTables, WholeGroupsOnly)
{
    for (const TableCase& t : Tables) {
        KernelTable k = t.Table;
        alignas(16) float p[16], q[16], r[16];
        std::fill(q, q + 16, 2.0f);
        std::fill(r, r + 16, 3.0f);
        std::fill(p, p + 16, -7.0f);
        k->ScaleCopy(k, p, q, 12, 0.5f);
        EXPECT_EQ(std::count(p, p + 16, 1.0f), 8) << t.Name;
        EXPECT_EQ(std::count(p + 8, p + 16, -7.0f), 8) << t.Name;
        std::fill(p, p + 16, -7.0f);
        k->Multiply(k, p, q, r, 6);
        EXPECT_EQ(std::count(p, p + 4, 6.0f), 4) << t.Name;
        EXPECT_EQ(std::count(p + 4, p + 16, -7.0f), 12) << t.Name;
    }
    alignas(16) float p[16], q[16];
    std::fill(q, q + 16, 2.0f);
    std::fill(p, p + 16, -7.0f);
    P.ScaleCopy(&P, p, q, 12, 0.5f);
    EXPECT_EQ(std::count(p, p + 12, 1.0f), 12);
    std::fill(p, p + 16, 0.0f);
    P.AntiDenormalAdd(&P, p, 12);
    EXPECT_EQ(std::count(p, p + 16, 0.0f), 0);

    alignas(16) SHORT s[32];
    alignas(16) float f[32];
    std::fill(s, s + 32, SHORT{16384});
    std::fill(f, f + 32, -7.0f);
    SimdKernels2.Int16ToFloat(&SimdKernels2, f, s, 24);
    EXPECT_EQ(std::count(f, f + 16, 0.5f), 16);
    EXPECT_EQ(std::count(f + 16, f + 32, -7.0f), 16);
}

TEST(SimdKernelTables, AntiDenormalSubPattern)
{
    constexpr float E = 1e-8f;
    for (const TableCase& t : Tables) {
        alignas(16) float p[8] = {};
        t.Table->AntiDenormalSub(t.Table, p, 8);
        const float expected[8] = {-E, E, -E, -E, -E, E, E, E};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], expected[i]) << t.Name << " " << i;
    }
}

// A zero gain writes +0.0 over all n samples without reading the sums (portable: -0.0 or NaN).
TEST(SimdKernelTables, ZeroGainSumsAreZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (const TableCase& t : Tables) {
        alignas(16) float p[16], q[16], r[16];
        std::fill(q, q + 16, -1.0f);
        std::fill(r, r + 16, 0.25f);
        q[3] = inf;
        std::fill(p, p + 16, 5.0f);
        t.Table->SumScaled(t.Table, p, q, r, 12, 0.0f);
        for (int i = 0; i < 12; ++i) EXPECT_TRUE(p[i] == 0.0f && !std::signbit(p[i])) << t.Name << " " << i;
        EXPECT_EQ(p[12], 5.0f);
        std::copy(q, q + 16, p);
        t.Table->SumScaledInPlace(t.Table, p, r, 16, 0.0f);
        for (int i = 0; i < 16; ++i) EXPECT_TRUE(p[i] == 0.0f && !std::signbit(p[i])) << t.Name << " " << i;
    }
}

TEST(SimdKernelTables, ConversionsOfInfinityAndNaN)
{
    KernelTable k = &SimdKernels2;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    alignas(16) float f[16] = {inf, -inf, nan, 1.0f, -1.0f, 40000.0f, -40000.0f, 0.5f / 32768.0f};
    alignas(16) SHORT s[16];
    k->FloatToInt16(k, s, f, 16);
    EXPECT_EQ(s[0], 32767);
    EXPECT_EQ(s[1], -32768);
    EXPECT_EQ(s[2], -32768);
    EXPECT_EQ(s[3], 32767);
    EXPECT_EQ(s[4], -32768);
    EXPECT_EQ(s[5], 32767);
    EXPECT_EQ(s[6], -32768);
    EXPECT_EQ(s[7], 0);
    alignas(16) BYTE b[48];
    k->FloatToInt24(k, b, f, 4);
    const auto code = [&](int i) { return static_cast<LONG>((ULONG{b[3 * i]} | ULONG{b[3 * i + 1]} << 8 | ULONG{b[3 * i + 2]} << 16) << 8) >> 8; };
    EXPECT_EQ(code(0), 8388607);
    EXPECT_EQ(code(1), -8388608);
    EXPECT_EQ(code(2), 8388607);
    EXPECT_EQ(code(3), 8388607);
}

// The term of the 16-bit mixes is the portable one with its lowest bit cleared; gains from 0x8000
// (unity) up stop at 0x7FFF instead of turning negative.
TEST(SimdKernelTables, Int16MixTermsAndGainsAtUnity)
{
    KernelTable k = &SimdKernels2;
    alignas(16) SHORT q[8] = {3, -3, 1000, -1000, 32767, -32768, 0, 1};
    alignas(16) LONG p[8] = {};
    alignas(16) LONG portable[8] = {};
    k->MixScaledInt16ToInt32(k, p, q, 8, 0x4000);
    P.MixScaledInt16ToInt32(&P, portable, q, 8, 0x4000);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(portable[0], 1);
    EXPECT_EQ(p[1], -2);
    EXPECT_EQ(portable[1], -2);
    for (USHORT g : {USHORT{0x8000}, USHORT{0xC000}, USHORT{0xFFFF}}) {
        std::fill(p, p + 8, 0);
        k->MixScaledInt16ToInt32(k, p, q, 8, g);
        alignas(16) LONG full[8] = {};
        k->MixScaledInt16ToInt32(k, full, q, 8, 0x7FFF);
        EXPECT_EQ(0, std::memcmp(p, full, sizeof p)) << g;
        EXPECT_GT(p[2], 990);
        EXPECT_LT(p[3], -990);
    }
    // A ramp starting at unity and rising: every lane stays at the top instead of wrapping.
    std::fill(p, p + 8, 0);
    k->MixRampInt16ToInt32(k, p, q, 8, 0x8000, 100);
    EXPECT_EQ(p[2], 2 * ((1000 * 32767) >> 16));
    EXPECT_EQ(p[4], 2 * ((32767 * 32767) >> 16));
    // A falling ramp from 0x7FFF keeps its portable gains.
    alignas(16) SHORT ones[16];
    std::fill(ones, ones + 16, SHORT{32767});
    alignas(16) LONG a[16] = {}, b[16] = {};
    k->MixRampInt16ToInt32(k, a, ones, 16, 0x7FFF, -2000);
    P.MixRampInt16ToInt32(&P, b, ones, 16, 0x7FFF, -2000);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a[i], b[i] & ~1) << i;
}

// ---------------------------------------------------------------------------------------------
// The float resamplers.

class Resamplers : public testing::TestWithParam<ULONG> {};

TEST_P(Resamplers, CubicFloatMatchesThePortablePositionsAndValues)
{
    const ULONG n = GetParam();
    const unsigned seed = BaseSeed() + n;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<float> source(2 * MaxCount + 16);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (float& x : source) x = unit(rng);
    const float* src = source.data() + 1;  // one sample of history in front
    KernelTable k = &SimdKernels2;
    FloatMode mode(k);
    // Steps near 1.0 and 2.0 mix groups that read four successive source indices with groups that do not.
    for (LONG step : {LONG{0x10000}, LONG{0x8000}, LONG{0x10290}, LONG{0xFF00}, LONG{0x1FFFF}, LONG{0x20000},
                      std::uniform_int_distribution<LONG>(0x4000, 0x1FFFF)(rng)}) {
        ResampleState16 a{step, std::uniform_int_distribution<ULONG>(0, 0x2FFFF)(rng)};
        ResampleState16 b = a;
        alignas(16) float outA[MaxCount + 8], outB[MaxCount + 8];
        std::fill(outA, outA + MaxCount + 8, 9.0f);
        std::fill(outB, outB + MaxCount + 8, 9.0f);
        P.ResampleCubicFloat(&P, outA, src, n, &a);
        k->ResampleCubicFloat(k, outB, src, n, &b);
        EXPECT_EQ(0, std::memcmp(outA, outB, sizeof outA)) << "step " << step;
        EXPECT_EQ(a.Position, b.Position) << "step " << step;
    }
}

// The pair slot gives each of two sources what the portable single walk gives it, and its position, on
// every table (SimdKernels2 also without its AVX routines).
TEST_P(Resamplers, CubicFloatPairIsTheSingleWalkForEachSource)
{
    const ULONG n = GetParam();
    const unsigned seed = BaseSeed() + 3 * n;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<float> left(2 * MaxCount + 16), right(2 * MaxCount + 16);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (float& x : left) x = unit(rng);
    for (float& x : right) x = unit(rng);
    for (KernelTable k : {&P, &SimdKernels, &SimdKernels2, &SimdKernels2WithoutAvx}) {
        FloatMode mode(k);
        for (LONG step : {LONG{0x10000}, LONG{0x8000}, LONG{0x10290}, LONG{0xFF00}, LONG{0x1FFFF}, LONG{0x20000},
                          std::uniform_int_distribution<LONG>(0x4000, 0x1FFFF)(rng)}) {
            const ResampleState16 start{step, std::uniform_int_distribution<ULONG>(0, 0x2FFFF)(rng)};
            ResampleState16 a = start, b = start, pair = start;
            alignas(16) float outA[MaxCount + 8], outB[MaxCount + 8], out0[MaxCount + 8], out1[MaxCount + 8];
            for (float* out : {outA, outB, out0, out1}) std::fill(out, out + MaxCount + 8, 9.0f);
            P.ResampleCubicFloat(&P, outA, left.data() + 1, n, &a);
            P.ResampleCubicFloat(&P, outB, right.data() + 1, n, &b);
            k->ResampleCubicFloatPair(k, out0, out1, left.data() + 1, right.data() + 1, n, &pair);
            EXPECT_EQ(0, std::memcmp(outA, out0, sizeof outA)) << "step " << step;
            EXPECT_EQ(0, std::memcmp(outB, out1, sizeof outB)) << "step " << step;
            EXPECT_EQ(a.Position, pair.Position) << "step " << step;
        }
    }
}

TEST_P(Resamplers, CubicFloatStepWithinRoundingAtStepTwo)
{
    const ULONG n = GetParam();
    const unsigned seed = BaseSeed() + 7 * n;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<float> source(2 * MaxCount + 16);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (float& x : source) x = unit(rng);
    KernelTable k = &SimdKernels2;
    FloatMode mode(k);
    // A start on a 1/256 grid keeps every position exact in single precision in both walks, so the
    // outputs differ only by the kernel's own arithmetic.
    ResampleStateFloat a{2.0f, static_cast<float>(std::uniform_int_distribution<int>(0, 255)(rng)) / 256.0f};
    ResampleStateFloat b = a;
    alignas(16) float outA[MaxCount + 8], outB[MaxCount + 8];
    std::fill(outA, outA + MaxCount + 8, 9.0f);
    std::fill(outB, outB + MaxCount + 8, 9.0f);
    P.ResampleCubicFloatStep(&P, outA, source.data(), n, &a);
    k->ResampleCubicFloatStep(k, outB, source.data(), n, &b);
    for (ULONG i = 0; i < n; ++i) ASSERT_NEAR(outA[i], outB[i], 1e-6f) << i;
    EXPECT_EQ(outB[n], 9.0f);
    EXPECT_EQ(a.Position, b.Position);
}

INSTANTIATE_TEST_SUITE_P(Counts, Resamplers, testing::Range<ULONG>(16, MaxCount + 1, 16));

TEST(SimdKernelTables, CubicFloatStepOnASine)
{
    constexpr ULONG n = 128;
    std::vector<float> sine(n + 16);
    for (size_t i = 0; i < sine.size(); ++i) {
        sine[i] = static_cast<float>(std::sin(2.0 * 3.141592653589793 * 1000.0 * static_cast<double>(i) / 48000.0));
    }
    KernelTable k = &SimdKernels2;
    FloatMode mode(k);
    ResampleStateFloat a{0.91875f, 0.0f};
    ResampleStateFloat b = a;
    alignas(16) float outA[n], outB[n];
    P.ResampleCubicFloatStep(&P, outA, sine.data(), n, &a);
    k->ResampleCubicFloatStep(k, outB, sine.data(), n, &b);
    for (ULONG i = 0; i < n; ++i) ASSERT_NEAR(outA[i], outB[i], 1e-4f) << i;
    EXPECT_EQ(a.Position, b.Position);

    // Step 2.0 from position 0 over four outputs: the portable samples.
    const float src[12] = {0.1f, -0.2f, 0.3f, 0.4f, -0.5f, 0.6f, 0.7f, -0.8f, 0.9f, 0.15f, 0.25f, 0.35f};
    ResampleStateFloat c{2.0f, 0.0f}, d{2.0f, 0.0f};
    alignas(16) float four[4], fourPortable[4];
    P.ResampleCubicFloatStep(&P, fourPortable, src, 4, &c);
    k->ResampleCubicFloatStep(k, four, src, 4, &d);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(four[i], fourPortable[i]);
    EXPECT_EQ(c.Position, d.Position);
}

// The 16-bit cubic: every count (with a tail past the last group of four), steps below and above
// 1.0 and a start near the wrap of the position's index half; full-scale input, whose overshoot
// saturates. Outputs and position are the portable ones exactly, on both tables.
void CubicInt16MatchesThePortableOne(KernelTable k, ULONG n)
{
    const unsigned seed = BaseSeed() + 11 * n;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<SHORT> source(4 * MaxCount + 64);
    for (SHORT& x : source) x = static_cast<SHORT>(rng() & 1 ? (rng() & 1 ? 32767 : -32768) : static_cast<SHORT>(rng()));
    const SHORT* src = source.data() + 1;  // one sample of history in front
    ASSERT_NE(k->ResampleCubicInt16, P.ResampleCubicInt16);
    FloatMode mode(k);
    const ULONG counts[] = {n, n + 1 + (n / 16) % 3};
    for (ULONG count : counts) {
        for (LONG step : {LONG{0x10000}, LONG{60211}, LONG{0x3A5F}, std::uniform_int_distribution<LONG>(0x100, 0x3FFFF)(rng)}) {
            ResampleState16 a{step, std::uniform_int_distribution<ULONG>(0, 0x2FFFF)(rng)};
            ResampleState16 b = a;
            alignas(16) SHORT outA[MaxCount + 16], outB[MaxCount + 16];
            std::fill(outA, outA + MaxCount + 16, SHORT{-7});
            std::fill(outB, outB + MaxCount + 16, SHORT{-7});
            P.ResampleCubicInt16(&P, outA, src, count, &a);
            k->ResampleCubicInt16(k, outB, src, count, &b);
            ASSERT_EQ(0, std::memcmp(outA, outB, sizeof outA)) << "count " << count << ", step " << step;
            ASSERT_EQ(a.Position, b.Position) << "count " << count << ", step " << step;
        }
    }
    // Positions whose index half wraps back to the front of the block during the call.
    ResampleState16 a{0x8000, 0xFFFF0000u - 0x8000u * 4}, b = a;
    std::vector<SHORT> wide(0x10000 + 64);
    for (SHORT& x : wide) x = static_cast<SHORT>(rng());
    alignas(16) SHORT outA[32], outB[32];
    P.ResampleCubicInt16(&P, outA, wide.data() + 1, 32, &a);
    k->ResampleCubicInt16(k, outB, wide.data() + 1, 32, &b);
    EXPECT_EQ(0, std::memcmp(outA, outB, sizeof outA));
    EXPECT_EQ(a.Position, b.Position);
}

TEST_P(Resamplers, CubicInt16GivesThePortableSamplesAndPosition)
{
    for (const TableCase& table : Tables) {
        SCOPED_TRACE(table.Name);
        CubicInt16MatchesThePortableOne(table.Table, GetParam());
    }
}

TEST(SimdKernelTables, CubicInt16SaturatesItsOvershoot)
{
    for (const TableCase& table : Tables) {
        SCOPED_TRACE(table.Name);
        KernelTable k = table.Table;
        FloatMode mode(k);
        // A full-scale step overshoots on both sides of the edge.
        alignas(16) SHORT src[24] = {};
        for (int i = 0; i < 24; ++i) src[i] = i < 8 || (i >= 12 && i < 16) ? SHORT{-32768} : SHORT{32767};
        ResampleState16 a{0x4000, 0x10000}, b = a;
        alignas(16) SHORT outA[64], outB[64];
        P.ResampleCubicInt16(&P, outA, src, 64, &a);
        k->ResampleCubicInt16(k, outB, src, 64, &b);
        EXPECT_EQ(0, std::memcmp(outA, outB, sizeof outA));
        EXPECT_NE(std::count(outB, outB + 64, SHORT{32767}), 0);
        EXPECT_NE(std::count(outB, outB + 64, SHORT{-32768}), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// The 2x upsamplers and the 44.1 kHz converters: a stream cut into calls of many counts, each call
// starting where the last one left its input, from a fresh state and from one left by an earlier
// stream. After every call the outputs and every field of the state are the portable ones bit for
// bit. The stream holds zeros of both signs, denormal values and full-scale steps besides noise, so
// the sections' flush of tiny values is met.

struct ConverterCase {
    const char* Name;
    ULONG Slot;
    bool Fir;  // takes a work block
};
const ConverterCase ConverterCases[] = {{"UpsampleByTwoA", 56, false},      {"UpsampleByTwoB", 57, false},
                                        {"UpsampleByTwoC", 58, false},      {"Resample44100To48000", 59, true},
                                        {"Resample44100To96000", 60, true}};
void PrintTo(const ConverterCase& c, std::ostream* os) { *os << c.Name; }

void RunConverter(KernelTable k, ULONG slot, float* out, const float* src, ULONG n, float* work, RateConverterState* s)
{
    switch (slot) {
    case 56: k->UpsampleByTwoA(k, out, src, n, s); break;
    case 57: k->UpsampleByTwoB(k, out, src, n, s); break;
    case 58: k->UpsampleByTwoC(k, out, src, n, s); break;
    default: {
        const RateConverterRun run{out, src, work, s};
        (slot == 59 ? k->Resample44100To48000 : k->Resample44100To96000)(k, &run, 1, n);
        break;
    }
    }
}

// Zeros of both signs, denormal values (negative ones in a row right after the zeros, which a fresh
// record's sections flush into runs of -0, and ones of alternating signs) and full-scale steps between
// stretches of noise.
std::vector<float> ConverterStream(std::mt19937& rng)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> stream(64 * MaxCount);
    for (size_t i = 0; i < stream.size(); ++i) {
        switch ((i / 97) % 7) {
        case 0: stream[i] = i % 2 ? 0.0f : -0.0f; break;
        case 1: stream[i] = -1e-39f * static_cast<float>(1 + i % 3); break;
        case 2: stream[i] = (i / 5) % 2 ? 1.0f : -1.0f; break;
        case 3: stream[i] = (i % 2 ? 1.0f : -1.0f) * 1e-39f * static_cast<float>(i % 5); break;
        default: stream[i] = unit(rng); break;
        }
    }
    return stream;
}

// The counts of a stream's calls: mostly whole periods, every fourth a short one (0 among them).
ULONG ConverterCallCount(std::mt19937& rng, int call)
{
    return call % 4 == 3 ? std::uniform_int_distribution<ULONG>(0, 40)(rng)
                         : 16 * std::uniform_int_distribution<ULONG>(1, MaxCount / 16)(rng);
}

testing::AssertionResult SameConverterStates(const RateConverterState& a, const RateConverterState& b)
{
    auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    if (!same(a.InputFramesUsed, b.InputFramesUsed)) return testing::AssertionFailure() << "InputFramesUsed";
    if (!same(a.History, b.History)) return testing::AssertionFailure() << "History";
    if (!same(a.Position, b.Position)) return testing::AssertionFailure() << "Position " << a.Position << " / " << b.Position;
    if (!same(a.Pending, b.Pending)) return testing::AssertionFailure() << "Pending";
    if (!same(a.Phase, b.Phase)) return testing::AssertionFailure() << "Phase";
    if (a.Pending != 0 && !same(a.PendingSample, b.PendingSample)) return testing::AssertionFailure() << "PendingSample";
    if (!same(a.PathA, b.PathA)) return testing::AssertionFailure() << "PathA";
    if (!same(a.PathB, b.PathB)) return testing::AssertionFailure() << "PathB";
    return testing::AssertionSuccess();
}

class Converters : public testing::TestWithParam<std::tuple<TableCase, ConverterCase>> {};

TEST_P(Converters, GiveThePortableOutputAndStateOnEveryCall)
{
    const TableCase table = std::get<0>(GetParam());
    const ConverterCase c = std::get<1>(GetParam());
    const auto* slots = reinterpret_cast<void* const*>(table.Table);
    ASSERT_NE(slots[c.Slot], reinterpret_cast<void* const*>(&P)[c.Slot]) << "slot " << c.Slot << " keeps the portable routine";
    const unsigned seed = BaseSeed() + 61 * c.Slot + (table.Second ? 7 : 0);
    SCOPED_TRACE(std::string(table.Name) + "." + c.Name + ", seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const std::vector<float> stream = ConverterStream(rng);
    FloatMode mode(table.Table);
    for (int start = 0; start < 2; ++start) {
        RateConverterState portable{}, simd{};
        ResetRateConverter(portable);
        if (start == 1) {
            // A state left by an earlier stream: memories, history and position of its own.
            alignas(16) float out[MaxCount + 8], work[8 + 2 * MaxCount + 8];
            RunConverter(&P, c.Slot, out, stream.data() + 5000, 333, work, &portable);
        }
        simd = portable;
        size_t at = 0;
        for (int call = 0; call < 60 && at + 2 * MaxCount < stream.size(); ++call) {
            const ULONG n = ConverterCallCount(rng, call);
            SCOPED_TRACE("start " + std::to_string(start) + ", call " + std::to_string(call) + ", n " + std::to_string(n));
            alignas(16) static float outP[MaxCount + 8], outS[MaxCount + 8];
            alignas(16) static float workP[8 + 2 * MaxCount + 8], workS[8 + 2 * MaxCount + 8];
            std::fill(std::begin(outP), std::end(outP), 9.0f);
            std::fill(std::begin(outS), std::end(outS), 9.0f);
            RunConverter(&P, c.Slot, outP, stream.data() + at, n, workP, &portable);
            RunConverter(table.Table, c.Slot, outS, stream.data() + at, n, workS, &simd);
            ASSERT_EQ(0, std::memcmp(outP, outS, sizeof outP));
            ASSERT_TRUE(SameConverterStates(portable, simd));
            at += static_cast<size_t>(portable.InputFramesUsed);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Slots, Converters, testing::Combine(testing::ValuesIn(Tables), testing::ValuesIn(ConverterCases)),
                         [](const testing::TestParamInfo<Converters::ParamType>& info) {
                             return std::string(std::get<0>(info.param).Name) + "_" + std::get<1>(info.param).Name;
                         });

// Streams of equal periods, several at once on one thread, through each 44.1 kHz converter: every
// call's outputs and record are the portable ones. With periods of whole walk cycles each record comes
// back to the same position and phase, so the SIMD tables replay walks kept from earlier calls; the
// records differ only in position, only in phase or only in count, so a walk replayed for a record
// that merely resembles its own shows.
class ConverterWalks : public testing::TestWithParam<std::tuple<TableCase, ConverterCase>> {};

TEST_P(ConverterWalks, ReplayedForEqualPeriodsGiveThePortableOutputAndState)
{
    const TableCase table = std::get<0>(GetParam());
    const ConverterCase c = std::get<1>(GetParam());
    struct StreamCase {
        double Position;
        LONG Phase;
        ULONG Count;
    };
    const StreamCase cases[] = {{0.0, RateConverterInitialPhase, 160},
                                {0.25, RateConverterInitialPhase, 160},
                                {0.0, 40, 160},
                                {0.0, RateConverterInitialPhase, 320}};
    constexpr size_t Streams = std::size(cases);
    std::mt19937 rng(BaseSeed() + c.Slot);
    const std::vector<float> stream = ConverterStream(rng);
    FloatMode mode(table.Table);
    RateConverterState portable[Streams], simd[Streams];
    size_t at[Streams];
    for (size_t r = 0; r < Streams; ++r) {
        ResetRateConverter(portable[r]);
        portable[r].Position = cases[r].Position;
        portable[r].Phase = cases[r].Phase;
        simd[r] = portable[r];
        at[r] = 1000 * r;
    }
    for (int call = 0; call < 12; ++call) {
        for (size_t r = 0; r < Streams; ++r) {
            const ULONG n = cases[r].Count;
            SCOPED_TRACE(std::string(table.Name) + "." + c.Name + ", stream " + std::to_string(r) + ", call " +
                         std::to_string(call));
            ASSERT_LT(at[r] + 2 * n, stream.size());
            alignas(16) static float outP[MaxCount + 8], outS[MaxCount + 8];
            alignas(16) static float workP[8 + 2 * MaxCount + 8], workS[8 + 2 * MaxCount + 8];
            std::fill(std::begin(outP), std::end(outP), 9.0f);
            std::fill(std::begin(outS), std::end(outS), 9.0f);
            RunConverter(&P, c.Slot, outP, stream.data() + at[r], n, workP, &portable[r]);
            RunConverter(table.Table, c.Slot, outS, stream.data() + at[r], n, workS, &simd[r]);
            ASSERT_EQ(0, std::memcmp(outP, outS, sizeof outP));
            ASSERT_TRUE(SameConverterStates(portable[r], simd[r]));
            at[r] += static_cast<size_t>(portable[r].InputFramesUsed);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Slots, ConverterWalks,
                         testing::Combine(testing::ValuesIn(Tables), testing::ValuesIn(ConverterCases + 3, ConverterCases + 5)),
                         [](const testing::TestParamInfo<ConverterWalks::ParamType>& info) {
                             return std::string(std::get<0>(info.param).Name) + "_" + std::get<1>(info.param).Name;
                         });

// A stereo pair through one call of a 44.1 kHz converter: each channel's outputs and record are those
// of the portable routine on that channel alone, on every table (SimdKernels2 also without its AVX
// routines), whether the records start alike (fresh, or left by earlier streams of their own with the
// same counts), apart (the second channel a call ahead, so that each runs its own walk), or alike with a
// phase so far out of range that the first call's phase sum wraps between two outputs the pass takes
// as a pair.
struct PairCase {
    const char* Name;
    int Start;  // 0 fresh, 1 alike after earlier streams, 2 apart, 3 out-of-range phase
};
const PairCase PairCases[] = {{"Fresh", 0}, {"Alike", 1}, {"Apart", 2}, {"PhaseOutOfRange", 3}};

// The sum starts 700 short of 2^32 and wraps at the fifth step: between outputs 4 and 5.
constexpr LONG PhaseWrappingAtFive = RateConverterInitialPhase - 700;

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.Name; }

class ConverterPairs : public testing::TestWithParam<std::tuple<ULONG, PairCase>> {};

TEST_P(ConverterPairs, GiveEachChannelThePortableOutputAndState)
{
    const ULONG slot = std::get<0>(GetParam());
    const PairCase start = std::get<1>(GetParam());
    const unsigned seed = BaseSeed() + 17 * slot + static_cast<unsigned>(start.Start);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const std::vector<float> streams[2] = {ConverterStream(rng), ConverterStream(rng)};
    const SignalKernelTable* tables[] = {&P, &SimdKernels, &SimdKernels2, &SimdKernels2WithoutAvx};
    for (KernelTable k : tables) {
        SCOPED_TRACE(k == &P              ? "portable"
                     : k == &SimdKernels  ? "SimdKernels"
                     : k == &SimdKernels2 ? "SimdKernels2"
                                          : "SimdKernels2WithoutAvx");
        FloatMode mode(k);
        RateConverterState alone[2], paired[2];
        size_t at[2] = {0, 0};
        for (int c = 0; c < 2; ++c) {
            ResetRateConverter(alone[c]);
            alignas(16) float out[MaxCount + 8], work[8 + 2 * MaxCount + 8];
            if (start.Start == 1) {
                RunConverter(&P, slot, out, streams[c].data() + 5000 + 700 * c, 333, work, &alone[c]);
            } else if (start.Start == 2 && c == 1) {
                RunConverter(&P, slot, out, streams[c].data(), 77, work, &alone[c]);
                at[c] = static_cast<size_t>(alone[c].InputFramesUsed);
            } else if (start.Start == 3) {
                alone[c].Phase = PhaseWrappingAtFive;
                at[c] = 400;  // in noise: the stream starts with zeros, which any row turns into zeros
            }
            paired[c] = alone[c];
        }
        std::mt19937 counts(seed);
        for (int call = 0; call < 40 && at[0] + 2 * MaxCount < streams[0].size() && at[1] + 2 * MaxCount < streams[1].size();
             ++call) {
            const ULONG n = ConverterCallCount(counts, call);
            SCOPED_TRACE("call " + std::to_string(call) + ", n " + std::to_string(n));
            alignas(16) static float outAlone[2][MaxCount + 8], outPaired[2][MaxCount + 8];
            alignas(16) static float workAlone[8 + 2 * MaxCount + 8], workPaired[2][8 + 2 * MaxCount + 8];
            RateConverterRun runs[2];
            for (int c = 0; c < 2; ++c) {
                std::fill(std::begin(outAlone[c]), std::end(outAlone[c]), 9.0f);
                std::fill(std::begin(outPaired[c]), std::end(outPaired[c]), 9.0f);
                RunConverter(&P, slot, outAlone[c], streams[c].data() + at[c], n, workAlone, &alone[c]);
                runs[c] = {outPaired[c], streams[c].data() + at[c], workPaired[c], &paired[c]};
            }
            (slot == 59 ? k->Resample44100To48000 : k->Resample44100To96000)(k, runs, 2, n);
            for (int c = 0; c < 2; ++c) {
                SCOPED_TRACE("channel " + std::to_string(c));
                ASSERT_EQ(0, std::memcmp(outAlone[c], outPaired[c], sizeof outAlone[c]));
                ASSERT_TRUE(SameConverterStates(alone[c], paired[c]));
                at[c] += static_cast<size_t>(alone[c].InputFramesUsed);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Slots, ConverterPairs, testing::Combine(testing::Values(59u, 60u), testing::ValuesIn(PairCases)),
                         [](const testing::TestParamInfo<ConverterPairs::ParamType>& info) {
                             return std::string(std::get<0>(info.param) == 59 ? "Resample44100To48000_"
                                                                              : "Resample44100To96000_") +
                                    std::get<1>(info.param).Name;
                         });

// A tone through each SIMD converter keeps the portable converter's samples exactly, and the
// samples are the tone's (the converter is not bypassed): a 1 kHz sine at 44.1 kHz comes out of the
// 48 kHz converter with its level and its zero crossings at 48 kHz spacing.
TEST(SimdKernelTables, ConverterOnAToneKeepsItsLevel)
{
    constexpr ULONG n = 960;
    std::vector<float> tone(2 * n);
    for (size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<float>(0.5 * std::sin(2.0 * 3.141592653589793 * 1000.0 * static_cast<double>(i) / 44100.0));
    }
    for (const TableCase& t : Tables) {
        KernelTable k = t.Table;
        FloatMode mode(k);
        RateConverterState s{};
        ResetRateConverter(s);
        alignas(16) static float out[n], work[8 + 2 * n + 8];
        const RateConverterRun run{out, tone.data(), work, &s};
        k->Resample44100To48000(k, &run, 1, n);
        float peak = 0.0f;
        for (ULONG i = n / 2; i < n; ++i) peak = std::max(peak, std::fabs(out[i]));
        // The FIR rows sum to about 0.9377: the level is the tone's times that, within the ripple.
        EXPECT_NEAR(peak, 0.5f * 0.9377f, 0.02f) << t.Name;
        EXPECT_NEAR(static_cast<double>(s.InputFramesUsed), n * 44100.0 / 48000.0, 2.0) << t.Name;
    }
}

// ---------------------------------------------------------------------------------------------
// The 25-tap FIR mixes. The source block sits at the end of a heap block holding exactly the
// history the SIMD kernels read, so AddressSanitizer stops a read further back.

struct FirSource {
    std::unique_ptr<SHORT[]> Storage;
    const SHORT* Src;
    FirSource(const std::vector<SHORT>& history, const std::vector<SHORT>& block)
        : Storage(new SHORT[history.size() + block.size()])
    {
        std::copy(history.begin(), history.end(), Storage.get());
        std::copy(block.begin(), block.end(), Storage.get() + history.size());
        Src = Storage.get() + history.size();
    }
};

// The oldest sample the SIMD kernels read: 8 x ceil((delay + 28) / 8) before the block.
size_t FirHistory(LONG delay) { return static_cast<size_t>(8 * ((delay + 28 + 7) / 8)); }

// S of output i, from the portable taps: the 32-bit sum the kernels form.
LONG FirSum(const FirMixState& portable, const SHORT* src, LONG delay, ULONG i)
{
    ULONG sum = 0;
    for (ULONG k = 0; k < FirTapCount; ++k) {
        sum += static_cast<ULONG>(LONG{portable.Taps[k]} * LONG{src[static_cast<long>(i) - delay - 28 + static_cast<long>(k)]});
    }
    return static_cast<LONG>(sum);
}

enum class FirKind { Single, Pair, FadeIn, PairFadeIn, FadeOut, PairFadeOut };

void RunFir(KernelTable k, FirKind kind, LONG* a, LONG* b, const SHORT* src, ULONG n, FirMixState* s)
{
    switch (kind) {
    case FirKind::Single: k->FirMixInt16(k, a, src, n, s); break;
    case FirKind::Pair: k->FirMixInt16Pair(k, a, b, src, n, s); break;
    case FirKind::FadeIn: k->FirMixInt16FadeIn(k, a, src, n, s); break;
    case FirKind::PairFadeIn: k->FirMixInt16PairFadeIn(k, a, b, src, n, s); break;
    case FirKind::FadeOut: k->FirMixInt16FadeOut(k, a, src, n, s); break;
    case FirKind::PairFadeOut: k->FirMixInt16PairFadeOut(k, a, b, src, n, s); break;
    }
}

bool IsPair(FirKind kind) { return kind == FirKind::Pair || kind == FirKind::PairFadeIn || kind == FirKind::PairFadeOut; }

struct FirCase {
    const char* Name;
    ULONG Slot;
    FirKind Kind;
};
// The terms the SIMD kernels add for output i of n with filter sum S: the shifts, the narrowing to
// 16 bits (with saturation) and the fade gains of their own arithmetic. {first, second}.
std::pair<LONG, LONG> SimdFirTerms(FirKind kind, LONG sum, ULONG i, ULONG n, SHORT crossGain)
{
    auto narrow = [](LONG v) { return std::clamp<LONG>(v, -32768, 32767); };
    LONG first = sum >> 14;
    if (kind != FirKind::Single && kind != FirKind::Pair) {
        const LONG step = static_cast<LONG>(0x8000 / n);
        const bool in = kind == FirKind::FadeIn || kind == FirKind::PairFadeIn;
        const LONG gain = in ? static_cast<LONG>(i) * step : 0x7FFF - static_cast<LONG>(i) * step;
        first = (narrow(sum >> 15) * gain) >> 14;
    }
    return {first, (narrow(first >> 1) * crossGain) >> 14};
}

const FirCase FirCases[] = {{"FirMixInt16", 109, FirKind::Single},          {"FirMixInt16Pair", 110, FirKind::Pair},
                            {"FirMixInt16FadeIn", 111, FirKind::FadeIn},    {"FirMixInt16PairFadeIn", 112, FirKind::PairFadeIn},
                            {"FirMixInt16FadeOut", 113, FirKind::FadeOut}, {"FirMixInt16PairFadeOut", 114, FirKind::PairFadeOut}};

void PrintTo(const FirCase& c, std::ostream* os) { *os << c.Name; }

class FirKernels : public testing::TestWithParam<FirCase> {};

// Every count and every delay phase: each slot adds exactly the terms of its shifts and fade gains,
// slot 109 S >> 14, the others within 3 of the portable term (5 on a pair's second accumulator);
// nothing past the count changes.
TEST_P(FirKernels, MatchThePortableSumsWithinTheirShifts)
{
    const FirCase c = GetParam();
    KernelTable k = &SimdKernels2;
    for (ULONG n = 16; n <= MaxCount; n += 16) {
        const unsigned seed = BaseSeed() + 977 * n + c.Slot;
        SCOPED_TRACE(std::string(c.Name) + ", n " + std::to_string(n) + ", seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> tap(-4000, 4000), sample(-8000, 8000), acc(-1 << 30, 1 << 30);
        SHORT taps[FirTapCount];
        for (SHORT& t : taps) t = static_cast<SHORT>(tap(rng));
        const LONG gain = std::uniform_int_distribution<LONG>(1, 0x7FFF)(rng);
        const LONG delay = static_cast<LONG>((n / 16) % 48);
        std::vector<SHORT> history(FirHistory(delay)), block(n);
        for (SHORT& x : history) x = static_cast<SHORT>(sample(rng));
        for (SHORT& x : block) x = static_cast<SHORT>(sample(rng));
        FirSource source(history, block);

        FirMixState portable, simd;
        P.LoadFirTaps(&P, &portable, taps, gain, delay);
        k->LoadFirTaps(k, &simd, taps, gain, delay);
        portable.Swap = simd.Swap = static_cast<BYTE>(rng() & 1);
        portable.CrossGain = simd.CrossGain = static_cast<SHORT>(std::uniform_int_distribution<int>(0, 0x7FFF)(rng));
        EXPECT_EQ(simd.Delay + simd.DelayPhase, delay);
        EXPECT_EQ(simd.Delay % 8, 0);

        std::vector<LONG> before(2 * (n + 16));
        for (LONG& x : before) x = acc(rng);
        alignas(16) static LONG pa[MaxCount + 16], pb[MaxCount + 16], sa[MaxCount + 16], sb[MaxCount + 16];
        std::copy(before.begin(), before.begin() + n + 16, pa);
        std::copy(before.begin() + n + 16, before.end(), pb);
        std::copy(pa, pa + n + 16, sa);
        std::copy(pb, pb + n + 16, sb);
        RunFir(&P, c.Kind, pa, pb, source.Src, n, &portable);
        RunFir(k, c.Kind, sa, sb, source.Src, n, &simd);

        const bool swapped = IsPair(c.Kind) && portable.Swap != 0;  // the single kernels ignore Swap
        for (ULONG i = 0; i < n; ++i) {
            const LONG first = swapped ? LONG(sb[i] - before[n + 16 + i]) : LONG(sa[i] - before[i]);
            const LONG firstPortable = swapped ? LONG(pb[i] - before[n + 16 + i]) : LONG(pa[i] - before[i]);
            if (c.Kind == FirKind::Single) {
                const LONG sum = FirSum(portable, source.Src, delay, i);
                ASSERT_EQ(sa[i] - before[i], sum >> 14) << i;
                ASSERT_EQ(pa[i] - before[i], sum / 16384) << i;
                continue;
            }
            const auto terms = SimdFirTerms(c.Kind, FirSum(portable, source.Src, delay, i), i, n, simd.CrossGain);
            ASSERT_EQ(first, terms.first) << i;
            ASSERT_LE(std::abs(first - firstPortable), 3) << i;
            if (IsPair(c.Kind)) {
                const LONG second = swapped ? LONG(sa[i] - before[i]) : LONG(sb[i] - before[n + 16 + i]);
                const LONG secondPortable = swapped ? LONG(pa[i] - before[i]) : LONG(pb[i] - before[n + 16 + i]);
                ASSERT_EQ(second, terms.second) << i;
                ASSERT_LE(std::abs(second - secondPortable), 5) << i;
            }
        }
        for (ULONG i = n; i < n + 16; ++i) {
            ASSERT_EQ(sa[i], before[i]);
            ASSERT_EQ(sb[i], before[n + 16 + i]);
        }
        if (!IsPair(c.Kind)) {
            ASSERT_EQ(0, std::memcmp(sb, before.data() + n + 16, (n + 16) * sizeof(LONG)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Slots, FirKernels, testing::ValuesIn(FirCases),
                         [](const testing::TestParamInfo<FirCase>& info) { return std::string(info.param.Name); });

// Loading writes the eight shifted rows; a muted filter adds nothing, while the fades still run.
TEST(FirKernels, LoadingAndMuting)
{
    KernelTable k = &SimdKernels2;
    SHORT taps[FirTapCount] = {};
    taps[24] = 2;  // loaded at 32767 as 2 x 32767 / 32768 = 1 in tap 0
    FirMixState s;
    k->LoadFirTaps(k, &s, taps, 32767, 13);
    EXPECT_EQ(s.Delay, 8);
    EXPECT_EQ(s.DelayPhase, 5);
    EXPECT_EQ(s.Muted, 0);
    EXPECT_EQ(std::count(s.TapArea, s.TapArea + FirTapAreaEntries, SHORT{1}), 8);

    // S = -1: the shift adds -1 where the portable division adds 0.
    std::vector<SHORT> history(FirHistory(13), SHORT{-1}), block(16, SHORT{-1});
    FirSource source(history, block);
    alignas(16) LONG acc[16] = {};
    k->FirMixInt16(k, acc, source.Src, 16, &s);
    EXPECT_EQ(std::count(acc, acc + 16, -1), 16);

    k->LoadFirTaps(k, &s, taps, 0, 13);
    EXPECT_EQ(s.Muted, 1);
    std::fill(acc, acc + 16, 5);
    alignas(16) LONG other[16] = {};
    k->FirMixInt16(k, acc, source.Src, 16, &s);
    k->FirMixInt16Pair(k, acc, other, source.Src, 16, &s);
    k->FirMixInt16FadeIn(k, acc, source.Src, 16, &s);
    EXPECT_EQ(std::count(acc, acc + 16, 5), 16);
    EXPECT_EQ(std::count(other, other + 16, 0), 16);
}

// Every gain, the Q15 ones and those beyond, loads the portable taps into each row, in place for
// the delay's phase: full-scale taps of both signs, truncated toward zero.
TEST(FirKernels, LoadedRowsHoldThePortableTaps)
{
    KernelTable k = &SimdKernels2;
    SHORT taps[FirTapCount];
    for (ULONG i = 0; i < FirTapCount; ++i) {
        taps[i] = static_cast<SHORT>(i % 3 == 0 ? -32768 : i % 3 == 1 ? 32767 : -1 - static_cast<LONG>(977 * i));
    }
    for (const LONG gain : {1L, 3L, 0x4000L, 0x7FFFL, 0x8000L, 0x10000L, -0x4000L}) {
        for (LONG delay = 0; delay < 8; ++delay) {
            SCOPED_TRACE("gain " + std::to_string(gain) + ", delay " + std::to_string(delay));
            FirMixState portable, simd;
            P.LoadFirTaps(&P, &portable, taps, gain, delay);
            k->LoadFirTaps(k, &simd, taps, gain, delay);
            const LONG first = 8 * ((delay + 28 + 7) / 8) - delay - 28;
            for (ULONG r = 0; r < 8; ++r) {
                const SHORT* row = simd.TapArea + 40 * r;
                for (LONG c = 0; c < 40; ++c) {
                    const LONG k25 = c - first - static_cast<LONG>(r);
                    const SHORT expected = k25 >= 0 && k25 < static_cast<LONG>(FirTapCount) ? portable.Taps[k25] : SHORT{0};
                    ASSERT_EQ(row[c], expected) << "row " << r << ", column " << c;
                }
            }
        }
    }
}

// Near full scale (|S| of 2^30 and more) the narrowed values saturate: every added term keeps the
// sign of the source instead of flipping.
TEST(FirKernels, FullScaleSumsKeepTheirSign)
{
    KernelTable k = &SimdKernels2;
    SHORT taps[FirTapCount] = {};
    taps[24] = 32767;
    taps[23] = 16000;
    for (FirKind kind : {FirKind::Pair, FirKind::FadeIn, FirKind::PairFadeIn, FirKind::FadeOut, FirKind::PairFadeOut}) {
        for (SHORT level : {SHORT{32767}, SHORT{-32768}}) {
            FirMixState simd, portable;
            k->LoadFirTaps(k, &simd, taps, 32767, 0);
            P.LoadFirTaps(&P, &portable, taps, 32767, 0);
            simd.CrossGain = portable.CrossGain = 30000;
            std::vector<SHORT> history(FirHistory(0), level), block(64, level);
            FirSource source(history, block);
            ASSERT_GE(std::llabs(static_cast<long long>(FirSum(portable, source.Src, 0, 0))), 1LL << 30);
            alignas(16) LONG sa[64] = {}, sb[64] = {}, pa[64] = {}, pb[64] = {};
            RunFir(k, kind, sa, sb, source.Src, 64, &simd);
            RunFir(&P, kind, pa, pb, source.Src, 64, &portable);
            const LONG sign = level > 0 ? 1 : -1;
            for (int i = 0; i < 64; ++i) {
                const bool fadeStart = (kind == FirKind::FadeIn || kind == FirKind::PairFadeIn) && i == 0;
                ASSERT_GE(sign * sa[i], 0) << i << " level " << level;
                ASSERT_GE(sign * sb[i], 0) << i << " level " << level;
                if (!fadeStart) {
                    ASSERT_NE(sa[i], 0) << i;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Transforms and spectral kernels: the SIMD forward spectrum is the conjugate of the portable one
// within rounding, each table inverts its own; the weighting and the incoherence give the portable
// values themselves.

struct AlignedFloats {
    explicit AlignedFloats(size_t n) : Data(new (std::align_val_t{16}) float[n]()) {}
    ~AlignedFloats() { operator delete[](Data, std::align_val_t{16}); }
    AlignedFloats(const AlignedFloats&) = delete;
    AlignedFloats& operator=(const AlignedFloats&) = delete;
    float* Data;
};

class SpectralSlots : public testing::TestWithParam<TableCase> {};

TEST_P(SpectralSlots, ForwardIsThePortableConjugateAndEachInvertsItsOwn)
{
    KernelTable k = GetParam().Table;
    using Fn = void (*)(KernelTable, float*, float*);
    struct Size {
        ULONG N;
        Fn SignalKernelTable::*Forward;
        Fn SignalKernelTable::*Inverse;
    };
    const Size sizes[] = {{1024, &SignalKernelTable::ForwardTransform1024, &SignalKernelTable::InverseTransform1024},
                          {2048, &SignalKernelTable::ForwardTransform2048, &SignalKernelTable::InverseTransform2048}};
    for (const Size& size : sizes) {
        const ULONG n = size.N;
        SCOPED_TRACE("N = " + std::to_string(n));
        std::mt19937 rng(BaseSeed() + n);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        AlignedFloats p(2 * n), q(2 * n), ps(2 * n), qs(2 * n);
        std::vector<float> x(n);
        for (float& v : x) v = noise(rng);
        std::copy(x.begin(), x.end(), p.Data);
        std::copy(x.begin(), x.end(), q.Data);
        (P.*size.Forward)(&P, p.Data, ps.Data);
        {
            FloatMode mode(k);
            (k->*size.Forward)(k, q.Data, qs.Data);
        }
        double err = 0.0, ref = 0.0;
        for (ULONG i = 0; i < n; ++i) {
            const double want = i > n / 2 ? -p.Data[i] : p.Data[i];
            err += (q.Data[i] - want) * (q.Data[i] - want);
            ref += want * want;
        }
        EXPECT_LE(std::sqrt(err / ref), 1e-5);
        {
            FloatMode mode(k);
            (k->*size.Inverse)(k, q.Data, qs.Data);
        }
        err = ref = 0.0;
        for (ULONG i = 0; i < n; ++i) {
            err += (q.Data[i] - x[i]) * (q.Data[i] - x[i]);
            ref += static_cast<double>(x[i]) * x[i];
        }
        EXPECT_LE(std::sqrt(err / ref), 2e-6);
    }
}

TEST_P(SpectralSlots, WeightingAndIncoherenceGiveThePortableValues)
{
    KernelTable k = GetParam().Table;
    constexpr ULONG N = 1024;
    for (ULONG round = 0; round < 8; ++round) {
        std::mt19937 rng(BaseSeed() + 31 * round);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        AlignedFloats src(N), weights(N / 2), pd(N), sd(N);
        for (ULONG i = 0; i < N; ++i) src.Data[i] = 40.0f * unit(rng);
        for (ULONG i = 0; i < N / 2; ++i) weights.Data[i] = unit(rng) + 1.0f;
        const ULONG first = round % 6;
        const float blend = 0.5f + 0.5f * unit(rng), scale = 2.0f + unit(rng), low = unit(rng), nyquist = unit(rng);
        P.SpectralWeighting(&P, pd.Data, src.Data, weights.Data, first, blend, nyquist, scale, low, N);
        {
            FloatMode mode(k);
            k->SpectralWeighting(k, sd.Data, src.Data, weights.Data, first, blend, nyquist, scale, low, N);
        }
        ASSERT_EQ(std::memcmp(pd.Data, sd.Data, N * sizeof(float)), 0) << "round " << round;

        // Running averages carried over several frames, some bins below the threshold.
        AlignedFloats avg[2][4] = {{AlignedFloats(N / 2), AlignedFloats(N / 2), AlignedFloats(N / 2), AlignedFloats(N / 2)},
                                   {AlignedFloats(N / 2), AlignedFloats(N / 2), AlignedFloats(N / 2), AlignedFloats(N / 2)}};
        AlignedFloats outP(N / 2), outS(N / 2);
        for (ULONG frame = 0; frame < 4; ++frame) {
            AlignedFloats cur[4] = {AlignedFloats(N / 2), AlignedFloats(N / 2), AlignedFloats(N / 2), AlignedFloats(N / 2)};
            for (ULONG i = 0; i < N / 2; ++i) {
                cur[0].Data[i] = i % 37 == 0 ? 0.0f : 2.0f + unit(rng);
                cur[1].Data[i] = i % 41 == 0 ? 0.0f : 2.0f + unit(rng);
                cur[2].Data[i] = unit(rng);
                cur[3].Data[i] = unit(rng);
            }
            const float alpha = 0.625427f, threshold = 0.0016070808f;
            P.SpectralIncoherence(&P, outP.Data, avg[0][0].Data, avg[0][1].Data, avg[0][2].Data, avg[0][3].Data,
                                  cur[0].Data, cur[1].Data, cur[2].Data, cur[3].Data, alpha, threshold, N);
            {
                FloatMode mode(k);
                k->SpectralIncoherence(k, outS.Data, avg[1][0].Data, avg[1][1].Data, avg[1][2].Data, avg[1][3].Data,
                                       cur[0].Data, cur[1].Data, cur[2].Data, cur[3].Data, alpha, threshold, N);
            }
            ASSERT_EQ(std::memcmp(outP.Data, outS.Data, N / 2 * sizeof(float)), 0) << "frame " << frame;
            for (ULONG a = 0; a < 4; ++a) {
                ASSERT_EQ(std::memcmp(avg[0][a].Data, avg[1][a].Data, N / 2 * sizeof(float)), 0) << "average " << a;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, SpectralSlots, testing::ValuesIn(Tables),
                         [](const testing::TestParamInfo<TableCase>& info) { return std::string(info.param.Name); });

}  // namespace

#endif
