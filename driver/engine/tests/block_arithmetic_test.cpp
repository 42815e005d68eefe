/*
 * Feeds small hand-made blocks to the mixing, scaling, averaging, swapping and offset kernels of
 * the portable table and compares the results exactly. Calls go through K, which also passes
 * itself as the first argument. The inputs are mostly binary fractions and small integers, so the
 * expected floats carry no rounding doubt. Within a test the calls are chained: one kernel's
 * output block is often the next one's input, so reordering them changes the expected numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "driver/engine/block_arithmetic.h"
#include "driver/engine/portable_kernels.h"
#include "driver/engine/testing/test_values.h"

namespace {

constexpr float E = 1e-8f;

TEST(BlockArithmetic, MixScaledWithZeroGainLeavesTheBlockAlone)
{
    // NaN and infinity times zero give NaN, so a kernel that multiplied by the zero gain would
    // spoil p[0] and p[1]. The gain must be tested first, and -0.0f has to count as zero too.
    const float q[4] = {NaN, std::numeric_limits<float>::infinity(), 1.0f, 2.0f};
    for (float g : {0.0f, -0.0f}) {
        float p[4] = {1, 2, 3, 4};
        K.MixScaled(&K, p, q, 4, g);
        EXPECT_EQ(p[0], 1.0f);
        EXPECT_EQ(p[1], 2.0f);
        const SHORT q16[4] = {1, 2, 3, 4};
        K.MixScaledInt16ToFloat(&K, p, q16, 4, g);
        EXPECT_EQ(p[3], 4.0f);
    }
    float p[2] = {1.0f, 1.0f};
    K.MixScaled(&K, p, q + 2, 2, 0.5f);
    EXPECT_EQ(p[0], 1.5f);
    EXPECT_EQ(p[1], 2.0f);
}

TEST(BlockArithmetic, Q15MixesRoundTowardMinusInfinityAndSaturateOnlyTheSixteenBitSum)
{
    struct Case {
        SHORT p;
        SHORT q;
        USHORT g;
        SHORT expected;
    };
    // 0x8000 is unit gain and the unsigned gain reaches almost 2: 100 x 0xFFFF >> 15 is 199, plus
    // 100 gives 299. -1 x 0.5 rounds down to -1, while 3 x 0.5 gives 1.
    const Case saturating[] = {{30000, 10000, 0x8000, 32767}, {-30000, -10000, 0x8000, -32768}, {5, 7, 0, 5},
                               {0, -1, 0x4000, -1},           {0, 3, 0x4000, 1},                {100, 100, 0xFFFF, 299}};
    for (const Case& c : saturating) {
        SHORT p = c.p;
        K.MixScaledInt16Sat(&K, &p, &c.q, 1, c.g);
        EXPECT_EQ(p, c.expected) << c.p << " + " << c.q << " x " << c.g;
    }

    LONG acc[3] = {0, 0x7FFFFFFF, 10};
    const SHORT q[3] = {-1, 1, 0x7FFF};
    // The count of 2 keeps acc[2] at 10 for the zero-gain check further down.
    K.MixScaledInt16ToInt32(&K, acc, q, 2, 0x4000);
    EXPECT_EQ(acc[0], -1);
    EXPECT_EQ(acc[1], 0x7FFFFFFF);  // 1 x 0.5 rounds down to 0
    K.MixInt16ToInt32(&K, acc + 1, q + 1, 1);
    EXPECT_EQ(acc[1], static_cast<LONG>(0x80000000u));  // accumulators wrap
    K.MixScaledInt16ToInt32(&K, acc + 2, q + 2, 1, 0);
    EXPECT_EQ(acc[2], 10);

    // The ramped Q15 gain steps after each sample and is held in 32 bits.
    LONG ramp[4] = {};
    const SHORT ones[4] = {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF};
    K.MixRampInt16ToInt32(&K, ramp, ones, 4, 0x8000, -0x2000);
    EXPECT_EQ(ramp[0], 0x7FFF);
    EXPECT_EQ(ramp[1], (0x6000 * 0x7FFF) >> 15);
    EXPECT_EQ(ramp[3], (0x2000 * 0x7FFF) >> 15);

    // -3 x 0.5 is -1.5 and becomes -2; truncation toward zero would give -1.
    SHORT scaled[2] = {-3, 0x4000};
    K.ScaleInt16(&K, scaled, 2, 0x4000);
    EXPECT_EQ(scaled[0], -2);
    EXPECT_EQ(scaled[1], 0x2000);
}

TEST(BlockArithmetic, AveragesTruncateTowardZero)
{
    // -3 / 2 gives -1 here, where an arithmetic shift would give -2. The last two pairs sum to
    // 65534 and -65535, so the sum needs more than 16 bits before it is halved.
    const SHORT q[4] = {-3, 3, 32767, -32768};
    const SHORT r[4] = {0, 0, 32767, -32767};
    SHORT p[4];
    K.AverageInt16(&K, p, q, r, 4);
    EXPECT_EQ(p[0], -1);
    EXPECT_EQ(p[1], 1);
    EXPECT_EQ(p[2], 32767);
    EXPECT_EQ(p[3], -32767);
    SHORT in[2] = {-3, 7};
    K.AverageInt16InPlace(&K, in, r, 2);
    EXPECT_EQ(in[0], -1);
    EXPECT_EQ(in[1], 3);
}

TEST(BlockArithmetic, RampsApplyTheGainThenStepIt)
{
    float p[4] = {1, 1, 1, 1};
    K.RampScaleInPlace(&K, p, 4, 0.0f, 0.25f);
    EXPECT_EQ(std::vector<float>(p, p + 4), (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));

    const float q[5] = {2, 2, 2, 2, 2};
    float out[5];
    // Sample 4 has gain 1 - 4 x 0.125 = 0.5, and 2 x 0.5 is 1.
    K.RampScaleCopy(&K, out, q, 5, 1.0f, -0.125f);
    EXPECT_EQ(out[4], 1.0f);
    float mix[5] = {1, 1, 1, 1, 1};
    K.MixRamp(&K, mix, q, 5, 0.5f, 0.25f);
    EXPECT_EQ(mix[0], 2.0f);
    EXPECT_EQ(mix[4], 4.0f);

    // The 16-bit ramp forms its scaled gain and step once.
    const SHORT q16[3] = {16384, 16384, -32768};
    float acc[3] = {0, 0, 0};
    // The gains are 1, 1.5 and 2 over 32768, so the last sample gives -32768 x 2 / 32768 = -2.
    K.MixRampInt16ToFloat(&K, acc, q16, 3, 1.0f, 0.5f);
    EXPECT_EQ(acc[0], 16384.0f * (1.0f / 32768));
    EXPECT_EQ(acc[1], 16384.0f * (1.0f / 32768 + 0.5f / 32768));
    EXPECT_EQ(acc[2], -2.0f);
}

TEST(BlockArithmetic, SumsProductsAndPairs)
{
    const float q[3] = {1.0f, -2.0f, 0.5f};
    const float r[3] = {3.0f, 4.0f, 0.25f};
    float p[3] = {0, 0, 0};
    // p[1] is -2 x 2 + 4 x 0.5 = -2.
    K.WeightedSum(&K, p, q, r, 3, 2.0f, 0.5f);
    EXPECT_EQ(p[1], -2.0f);
    K.SumScaled(&K, p, q, r, 3, 0.5f);
    EXPECT_EQ(p[0], 2.0f);
    K.SumHalfPower(&K, p, q, r, 3);
    EXPECT_EQ(p[1], 2.0f * HalfPowerGain);
    // Works on the p left by SumHalfPower: p[0] enters as 4 x HalfPowerGain, gains q[0] = 1 and is
    // scaled once more.
    K.SumHalfPowerInPlace(&K, p, q, 3);
    EXPECT_EQ(p[0], (4.0f * HalfPowerGain + 1.0f) * HalfPowerGain);
    float s[3] = {1, 1, 1};
    K.SumScaledInPlace(&K, s, q, 3, 2.0f);
    EXPECT_EQ(s[1], -2.0f);
    K.Multiply(&K, p, q, r, 3);
    EXPECT_EQ(p[2], 0.125f);
    K.MultiplyInPlace(&K, p, r, 3);
    EXPECT_EQ(p[1], -32.0f);
    K.ScaleCopy(&K, p, q, 3, -3.0f);
    EXPECT_EQ(p[1], 6.0f);
    K.ScaleInPlace(&K, p, 3, 0.5f);
    EXPECT_EQ(p[1], 3.0f);
    float a[3], b[3];
    K.ScaleToPair(&K, a, b, r, 3, 2.0f);
    EXPECT_EQ(a[1], 8.0f);
    EXPECT_EQ(b[1], 8.0f);
    K.Mix(&K, a, r, 3);
    EXPECT_EQ(a[2], 0.75f);
    const SHORT q16[2] = {-32768, 16384};
    float f[2] = {1.0f, 1.0f};
    K.MixInt16ToFloat(&K, f, q16, 2);
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[1], 1.5f);
    const LONG acc[2] = {32768 * 3, -16384};
    // The accumulators hold samples scaled by 32768, so 32768 x 3 adds 3.0 to the 0.0 left in
    // f[0], and -16384 takes 0.5 from the 1.5 in f[1].
    K.MixMix15ToFloat(&K, f, acc, 2);
    EXPECT_EQ(f[0], 3.0f);
    EXPECT_EQ(f[1], 1.0f);
}

TEST(BlockArithmetic, SwapExchangesFourByteSamples)
{
    LONG p[3] = {1, 2, 3};
    float q[3] = {0.5f, 1.5f, 2.5f};
    // The two sides differ in type, so the bit patterns move unconverted. The count of 2 must
    // leave the third pair in place.
    K.SwapBlocks(&K, p, q, 2);
    EXPECT_EQ(p[0], std::bit_cast<LONG>(0.5f));
    EXPECT_EQ(q[1], std::bit_cast<float>(2));
    EXPECT_EQ(p[2], 3);
    EXPECT_EQ(q[2], 2.5f);
}

// The offset kernels work on whole groups of 8: 3 samples still change 8.
TEST(BlockArithmetic, AntiDenormalPatternsCoverWholeGroupsOfEight)
{
    std::vector<float> p(24, 0.0f);
    K.AntiDenormalAdd(&K, p.data(), 3);
    EXPECT_EQ(std::vector<float>(p.begin(), p.begin() + 9), (std::vector<float>{E, E, E, E, -E, -E, -E, -E, 0.0f}));

    std::vector<float> sub(24, 0.0f);
    // 12 samples round up to two groups, so indexes 0 to 15 change and 16 stays zero.
    K.AntiDenormalSub(&K, sub.data(), 12);
    const std::vector<float> subPattern = {-E, -E, E, -E, E, E, E, -E};
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(sub[i], subPattern[i % 8]) << i;
    }
    EXPECT_EQ(sub[16], 0.0f);

    const std::vector<float> q(16, 1.0f);
    std::vector<float> copy(17, 5.0f);
    // 9 samples also round up to 16; the extra element at index 16 guards the end.
    K.AntiDenormalCopy(&K, copy.data(), q.data(), 9);
    EXPECT_EQ(copy[0], 1.0f + E);
    EXPECT_EQ(copy[12], 1.0f - E);
    EXPECT_EQ(copy[16], 5.0f);

    std::vector<float> none(8, 0.0f);
    K.AntiDenormalAdd(&K, none.data(), 0);
    EXPECT_EQ(none[0], 0.0f);
}

}  // namespace
