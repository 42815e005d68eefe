/*
 * Compares two tables of in-place block functions, PortableBlockMath and SimdBlockMath, for the
 * base-10 logarithm, the power of ten and the square root. The SIMD tests give both tables copies
 * of the same inputs and allow a few float steps of difference, then check special values; they
 * are built only where SPX_SIMD_KERNELS is set. The last test is built everywhere and ties the
 * portable table exactly to the standard library.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "driver/effects/block_math.h"

namespace {

#if SPX_SIMD_KERNELS
// 13 values, so the last one takes the scalar tail.
const std::vector<float> Inputs = {1e-40f, 1e-30f, 6.3095734e-7f, 1e-6f, 3e-5f, 1e-3f, 0.083f,
                                   0.5f,   1.0f,   4.0f,          1e10f, 3e38f, 2e-4f};

TEST(BlockMath, TheSimdLogarithmKeepsToThePortableOne)
{
    std::vector<float> portable = Inputs;
    std::vector<float> simd = Inputs;
    PortableBlockMath.Log10(portable.data(), static_cast<ULONG>(portable.size()));
    SimdBlockMath.Log10(simd.data(), static_cast<ULONG>(simd.size()));
    for (size_t i = 0; i < Inputs.size(); ++i) {
        // The relative part allows four float epsilons; the absolute 1e-7 is needed near an input
        // of 1, where the logarithm is 0 and a relative bound would vanish. For 1e-6 the result is
        // -6 and the bound about 3e-6.
        EXPECT_NEAR(simd[i], portable[i], 4.0f * std::numeric_limits<float>::epsilon() * std::fabs(portable[i]) + 1e-7f)
            << Inputs[i];
    }
    // Zero, NaN and infinity share one call with an ordinary 1, so a special value must not
    // disturb its neighbours.
    float edges[4] = {0.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f, std::numeric_limits<float>::infinity()};
    SimdBlockMath.Log10(edges, 4);
    EXPECT_EQ(edges[0], -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(edges[1]));
    EXPECT_EQ(edges[2], 0.0f);
    EXPECT_EQ(edges[3], std::numeric_limits<float>::infinity());
}

TEST(BlockMath, TheSimdPowerOfTenKeepsToThePortableOne)
{
    const std::vector<float> inputs = {-45.0f, -38.0f, -6.2f, -1.86f, -0.3f, -1e-7f, 0.0f,
                                       1e-7f,  0.5f,   1.1f,  7.25f,  38.0f, -0.18f};
    std::vector<float> portable = inputs;
    std::vector<float> simd = inputs;
    PortableBlockMath.Exp10(portable.data(), static_cast<ULONG>(portable.size()));
    SimdBlockMath.Exp10(simd.data(), static_cast<ULONG>(simd.size()));
    for (size_t i = 0; i < inputs.size(); ++i) {
        // For -45 the result is the smallest subnormal float and the relative bound underflows to
        // 0. The added 1e-45f, which rounds to that same subnormal, still lets the SIMD form
        // return 0.
        EXPECT_NEAR(simd[i], portable[i], 4.0f * std::numeric_limits<float>::epsilon() * portable[i] + 1e-45f)
            << inputs[i];
    }
    EXPECT_EQ(simd[6], 1.0f) << "10^0";
    // 10^39 is beyond the largest float, about 3.4e38, so 39 must give infinity, while 38 above
    // still fits.
    float edges[4] = {-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 39.0f, 1.0f};
    SimdBlockMath.Exp10(edges, 4);
    EXPECT_EQ(edges[0], 0.0f);
    EXPECT_TRUE(std::isnan(edges[1]));
    EXPECT_EQ(edges[2], std::numeric_limits<float>::infinity());
    EXPECT_NEAR(edges[3], 10.0f, 1e-5f);
}

TEST(BlockMath, TheSimdSquareRootKeepsToThePortableOne)
{
    const std::vector<float> inputs = {0.0f, 1e-40f, 1e-8f, 0.25f, 0.5f, 0.7071f, 0.98f, 1.0f, 2.0f, 1e30f, 0.3f};
    std::vector<float> portable = inputs;
    std::vector<float> simd = inputs;
    PortableBlockMath.SquareRoot(portable.data(), static_cast<ULONG>(portable.size()));
    SimdBlockMath.SquareRoot(simd.data(), static_cast<ULONG>(simd.size()));
    for (size_t i = 0; i < inputs.size(); ++i) {
        // The bound is purely relative, so an input of 0 must give exactly 0.
        EXPECT_NEAR(simd[i], portable[i], std::numeric_limits<float>::epsilon() * portable[i]) << inputs[i];
    }
    EXPECT_EQ(simd[3], 0.5f);
    EXPECT_EQ(simd[0], 0.0f);
}
#endif

TEST(BlockMath, ThePortableFormsAreTheScalarLibrary)
{
    float values[3] = {0.083f, 1.0f, 0.0f};
    PortableBlockMath.Log10(values, 3);
    EXPECT_EQ(values[0], std::log10(0.083f));
    EXPECT_EQ(values[1], 0.0f);
    EXPECT_EQ(values[2], -std::numeric_limits<float>::infinity());
    float powers[2] = {-1.86f, 1.1f};
    PortableBlockMath.Exp10(powers, 2);
    EXPECT_EQ(powers[0], std::pow(10.0f, -1.86f));
    EXPECT_EQ(powers[1], std::pow(10.0f, 1.1f));
    float roots[1] = {0.745f};
    PortableBlockMath.SquareRoot(roots, 1);
    // The portable root is pow(x, 0.5f) rather than sqrt, and exact equality holds it to that
    // form.
    EXPECT_EQ(roots[0], std::pow(0.745f, 0.5f));
}

}  // namespace
