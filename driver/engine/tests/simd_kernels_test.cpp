// Every replaced slot of the two SIMD tables against the portable table, on seeded random input
// (SPX_KERNEL_SEED overrides the seed; a failure prints it), counts 16 to 1024 in steps of 16, each
// under the control word the table's own EnterFloatMode sets.
#include "driver/engine/simd_kernels.h"

#if SPX_SIMD_KERNELS

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/engine/filter_sections.h"
#include "driver/engine/portable_kernels.h"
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
const TableCase Tables[] = {{"SimdKernels", &SimdKernels, false}, {"SimdKernels2", &SimdKernels2, true}};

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
         [E](const World& before, const World&, const World& s, ULONG n) {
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

}  // namespace

#endif
