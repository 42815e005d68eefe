/*
 * Decides which kernel table the engine calls through and publishes it in ActiveSignalKernels. The
 * pointer starts at the portable table, is set again while the program loads, and once more when
 * SelectSignalKernels runs. Both later steps pass processor flags and the environment variable to
 * ChooseSignalKernels, which itself changes nothing.
 */
#include "driver/engine/signal_kernel_table.h"

#include <cstdlib>
#include <cstring>

#include "driver/core/device/startup.h"
#include "driver/engine/portable_kernels.h"
#include "driver/engine/simd_kernels.h"

// The slot order is the interface: check the members against their slot numbers.
static_assert(SPX_KERNEL_SLOT(GetAlignment) == 0 && SPX_KERNEL_SLOT(EnterFloatMode) == 2);
// Each line pins the ends of a run of slots, so a member added inside one stops the build: one
// more after slot 3 would move CopyBytes to 24.
static_assert(SPX_KERNEL_SLOT(FloatToFloat) == 3 && SPX_KERNEL_SLOT(CopyBytes) == 23);
static_assert(SPX_KERNEL_SLOT(AntiDenormalCopy) == 24 && SPX_KERNEL_SLOT(InterleaveChannel32x4) == 27);
static_assert(SPX_KERNEL_SLOT(DeinterleaveFrames32x4) == 32 && SPX_KERNEL_SLOT(ExtractChannel8) == 41);
static_assert(SPX_KERNEL_SLOT(ScaleCopy) == 42 && SPX_KERNEL_SLOT(Multiply) == 48);
static_assert(SPX_KERNEL_SLOT(ResampleLinearFloat) == 49 && SPX_KERNEL_SLOT(ResampleCubicFloatStep) == 55);
static_assert(SPX_KERNEL_SLOT(UpsampleByTwoA) == 56 && SPX_KERNEL_SLOT(Resample44100To96000) == 60);
static_assert(SPX_KERNEL_SLOT(SwapBlocks) == 61 && SPX_KERNEL_SLOT(MixMix15ToFloat) == 72);
static_assert(SPX_KERNEL_SLOT(SumScaledInPlace) == 73 && SPX_KERNEL_SLOT(ScaleToPair) == 80);
static_assert(SPX_KERNEL_SLOT(SectionPairInPlace) == 81 && SPX_KERNEL_SLOT(OnePoleAllPassInPlace) == 105);
static_assert(SPX_KERNEL_SLOT(DotProducts) == 106 && SPX_KERNEL_SLOT(LoadFirTaps) == 108);
static_assert(SPX_KERNEL_SLOT(StereoSectionBank) == 115 && SPX_KERNEL_SLOT(ForwardTransform1024) == 120);
static_assert(SPX_KERNEL_SLOT(SpectralIncoherence) == 130 && SPX_KERNEL_SLOT(ResampleCubicFloatPair) == 131);

// Constant initialization comes before any dynamic initializer, so code running that early finds a
// usable table, and the choice made at load is not overwritten.
constinit KernelTable ActiveSignalKernels = &PortableKernels;

KernelTable ChooseSignalKernels(BOOLEAN hasPackedIntegerSimd, BOOLEAN hasPackedSingleSimd, const char* forced)
{
#if SPX_SIMD_KERNELS
    if (forced != nullptr) {
        // The match is exact and case-sensitive: "SIMD2" or an empty string falls through to the
        // flags.
        if (std::strcmp(forced, "portable") == 0) return &PortableKernels;
        if (std::strcmp(forced, "simd") == 0) return &SimdKernels;
        if (std::strcmp(forced, "simd2") == 0) return &SimdKernels2;
    }
    // Tested first, since a processor with both flags would otherwise get SimdKernels.
    if (hasPackedIntegerSimd) return &SimdKernels2;
    if (hasPackedSingleSimd) return &SimdKernels;
#else
    (void)hasPackedIntegerSimd;
    (void)hasPackedSingleSimd;
    (void)forced;
#endif
    return &PortableKernels;
}

void SelectSignalKernels()
{
    // g_ProcessorFeatures has to be filled in before this runs. An unset variable makes getenv
    // return null, which means no override.
    ActiveSignalKernels = ChooseSignalKernels(g_ProcessorFeatures.HasPackedIntegerSimd,
                                              g_ProcessorFeatures.HasPackedSingleSimd, std::getenv("SPX_SIGNAL_KERNELS"));
}

namespace {

// Code that runs the engine without a driver start (tools, benchmarks, tests) finds the table the
// start would choose. The tables are constant, so the choice is safe whenever it is made.
[[maybe_unused]] const bool g_chosenAtLoad = [] {
    // Asks for the flags directly, so the choice does not depend on g_ProcessorFeatures being
    // filled in yet.
    const ProcessorFeatureFlags flags = ProcessorFeaturesOfThisBuild();
    ActiveSignalKernels =
        ChooseSignalKernels(flags.HasPackedIntegerSimd, flags.HasPackedSingleSimd, std::getenv("SPX_SIGNAL_KERNELS"));
    return true;
}();

}  // namespace

bool SimdKernels2Active()
{
#if SPX_SIMD_KERNELS
    return ActiveSignalKernels == &SimdKernels2;
#else
    return false;
#endif
}
