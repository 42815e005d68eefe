/*
 * Checks the kernel tables as data and the choice between them, without running signal kernels.
 * The slot test walks each table as an array of pointers, and the housekeeping test calls the
 * portable table's small query slots. The selection test drives the choice through the environment
 * and reads the result from the global ActiveSignalKernels. Tests that change the control word,
 * the environment or globals put them back before they end.
 */
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "driver/core/device/startup.h"
#include "driver/engine/simd_kernels.h"

#include "driver/engine/portable_kernels.h"
#include "driver/engine/signal_kernel_table.h"

namespace {

// Every slot of every table is filled.
TEST(SignalKernelTable, EveryTableFillsEverySlot)
{
    std::vector<std::pair<const char*, const SignalKernelTable*>> tables = {{"PortableKernels", &PortableKernels}};
#if SPX_SIMD_KERNELS
    tables.push_back({"SimdKernels", &SimdKernels});
    tables.push_back({"SimdKernels2", &SimdKernels2});
#endif
    for (const auto& [name, table] : tables) {
        // Reading the table as an array works only while it holds nothing but pointer-sized slots.
        const auto* slots = reinterpret_cast<void* const*>(table);
        for (ULONG slot = 0; slot < SignalKernelSlotCount; ++slot) {
            EXPECT_NE(slots[slot], nullptr) << name << " slot " << slot;
        }
    }
    // A slot's number is its position, so a member inserted ahead of one of these shifts it and
    // fails here.
    EXPECT_EQ(SPX_KERNEL_SLOT(Resample44100To48000), 59u);
    EXPECT_EQ(SPX_KERNEL_SLOT(SpectralIncoherence), 130u);
    EXPECT_EQ(SPX_KERNEL_SLOT(ResampleCubicFloatPair), 131u);
}

TEST(SignalKernelTable, HousekeepingSlotsOfThePortableTable)
{
    const SignalKernelTable& k = PortableKernels;
    EXPECT_EQ(k.GetAlignment(&k), 4u);
    EXPECT_EQ(k.GetBlockMultiple(&k), 8u);
    const unsigned before = _mm_getcsr();
    _mm_setcsr(before ^ 0x8000);  // flush-to-zero flipped: the portable slot must not touch it
    k.EnterFloatMode(&k);
    EXPECT_EQ(_mm_getcsr(), before ^ 0x8000);
    _mm_setcsr(before);
}

// From the program's load on, callers reach the table the driver start chooses: the second SIMD
// table on x86-64, unless SPX_SIGNAL_KERNELS names another one.
TEST(SignalKernelTable, SelectionPointsEveryCallerAtTheOneTable)
{
    const KernelTable saved = ActiveSignalKernels;
    const char* variable = std::getenv("SPX_SIGNAL_KERNELS");
    // Copied because the setenv and unsetenv calls below may invalidate the text getenv returned;
    // afterwards the pointer is only compared with null.
    const std::string forced = variable != nullptr ? variable : "";
    EXPECT_EQ(ActiveSignalKernels, ChooseSignalKernels(ProcessorFeaturesOfThisBuild().HasPackedIntegerSimd, FALSE, variable));

    const ProcessorFeatureFlags flags = g_ProcessorFeatures;
    InitProcessorFeatureFlags();
    unsetenv("SPX_SIGNAL_KERNELS");
    SelectSignalKernels();
#if SPX_SIMD_KERNELS
    // EXPECT rather than ASSERT, since an early return would skip the restoring at the end.
    EXPECT_EQ(ActiveSignalKernels, &SimdKernels2);
    EXPECT_TRUE(SimdKernels2Active());
    setenv("SPX_SIGNAL_KERNELS", "portable", 1);
    SelectSignalKernels();
    EXPECT_EQ(ActiveSignalKernels, &PortableKernels);
    EXPECT_FALSE(SimdKernels2Active());
    setenv("SPX_SIGNAL_KERNELS", "simd", 1);
    SelectSignalKernels();
    EXPECT_EQ(ActiveSignalKernels, &SimdKernels);
    EXPECT_FALSE(SimdKernels2Active());
    setenv("SPX_SIGNAL_KERNELS", "avx", 1);
    SelectSignalKernels();
    EXPECT_EQ(ActiveSignalKernels, &SimdKernels2);
#else
    EXPECT_EQ(ActiveSignalKernels, &PortableKernels);
#endif

    // Unset and set-but-empty are restored differently.
    if (variable != nullptr) {
        setenv("SPX_SIGNAL_KERNELS", forced.c_str(), 1);
    } else {
        unsetenv("SPX_SIGNAL_KERNELS");
    }
    g_ProcessorFeatures = flags;
    ActiveSignalKernels = saved;
}

// What the engine asserts before it calls a kernel: whole multiples of 16 samples, 16-byte blocks.
TEST(SignalKernelTable, BlocksFitTheSimdContract)
{
    alignas(16) float block[40];
    EXPECT_TRUE(KernelBlocksFit(0, {}));
    EXPECT_TRUE(KernelBlocksFit(32, {block, block + 4, block + 16}));
    // 24 is a multiple of 8 but not of 16.
    EXPECT_FALSE(KernelBlocksFit(24, {block}));
    EXPECT_FALSE(KernelBlocksFit(127, {block}));
    // The count fits, so the second pointer, 4 bytes off alignment, decides.
    EXPECT_FALSE(KernelBlocksFit(32, {block, block + 1}));
    EXPECT_FALSE(KernelBlocksFit(16, {reinterpret_cast<const BYTE*>(block) + 8}));
}

}  // namespace
