/*
 * Checks the sample conversion, copy and channel-moving kernels, plus the integer rounding
 * helpers, against small tables of exact expected values. Each kernel is a function pointer in the
 * table K and takes that table's address as its first argument, then destination, source and a
 * count. Destinations are often overfilled with a poison byte, so a write outside the intended
 * samples shows up as well as a wrong value. The tests share no mutable state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "driver/engine/portable_kernels.h"
#include "driver/engine/rounding.h"
#include "driver/engine/testing/test_values.h"

namespace {

// The expected values fit a shift of one half followed by rounding to even. For 3.0 truncation
// rounds 2.5 to 2 and the ceiling rounds 3.5 to 4, while for 2.0 both 1.5 and 2.5 give 2. So a
// whole input need not map to itself: 1.0 truncates to 0.
TEST(Rounding, TruncateAndCeilFollowTheBiasedRoundingRule)
{
    struct Case {
        float v;
        LONG truncated;
        LONG ceiling;
    };
    // Exact integers of magnitude 1 or more lose the bias and tie to even.
    const Case cases[] = {
        {0.0f, 0, 0},    {0.3f, 0, 1},    {0.7f, 0, 1},    {1.0f, 0, 2},    {1.2f, 1, 2},   {2.0f, 2, 2},
        {2.5f, 2, 3},    {3.0f, 2, 4},    {-0.3f, 0, 0},   {-1.0f, 0, 0},   {-1.7f, -1, -1}, {-3.0f, -2, -2},
        {131.38125f, 131, 132},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TruncateToInt(c.v), c.truncated) << c.v;
        EXPECT_EQ(CeilToInt(c.v), c.ceiling) << c.v;
    }
    // Ties go to the even neighbour, not away from zero, so 0.5 falls to 0 while 1.5 rises to 2.
    EXPECT_EQ(RoundToInt(0.5f), 0);
    EXPECT_EQ(RoundToInt(1.5f), 2);
    EXPECT_EQ(RoundToInt(-2.5f), -2);
}

TEST(SampleConversion, FloatToInt16RoundsAndSaturates)
{
    // NaN has no sample value: it converts to silence.
    const float in[] = {1.0f, -1.0f, 0.5f / 32768, 1.5f / 32768, 1.25f, -7.0f, Inf, -Inf, -0.5f / 32768, 2.5f / 32768,
                        std::numeric_limits<float>::quiet_NaN()};
    // The scale is 32768, so -1.0 fits exactly but 1.0 would be 32768 and clamps to 32767. The
    // half-step inputs land on 0.5, 1.5 and 2.5 and tie to 0, 2 and 2.
    const SHORT expected[] = {32767, -32768, 0, 2, 32767, -32768, 32767, -32768, 0, 2, 0};
    SHORT out[std::size(in)];
    K.FloatToInt16(&K, out, in, std::size(in));
    for (size_t i = 0; i < std::size(in); ++i) {
        EXPECT_EQ(out[i], expected[i]) << "input " << i;
    }
}

TEST(SampleConversion, FloatToOtherIntegerTypes)
{
    // Unsigned 8-bit silence is 128. 0.99 reaches 255 by rounding (0.99 * 128 + 128 = 254.72),
    // whereas 1.0 would be 256 and has to saturate.
    const float u8in[] = {0.0f, -1.0f, 1.0f, 0.99f, -Inf, 0.5f / 128};
    const BYTE u8expected[] = {128, 0, 255, 255, 0, 128};
    BYTE u8[std::size(u8in)];
    K.FloatToUInt8(&K, u8, u8in, std::size(u8in));
    EXPECT_EQ(0, std::memcmp(u8, u8expected, sizeof u8));

    const float i24in[] = {1.0f, -1.0f, 0.0f, 1.0f / 8388608, Inf};
    // Packed 24-bit samples are three bytes, lowest first, with no padding: FF FF 7F is 0x7FFFFF,
    // the positive limit, and 00 00 80 is the negative one.
    const BYTE i24expected[] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0, 0, 0, 1, 0, 0, 0xFF, 0xFF, 0x7F};
    BYTE i24[sizeof i24expected];
    K.FloatToInt24(&K, i24, i24in, std::size(i24in));
    EXPECT_EQ(0, std::memcmp(i24, i24expected, sizeof i24));

    const float i32in[] = {1.0f, -1.0f, 0.5f, -2.0f, 0.0f};
    // 1.0 scales to 2^31, one more than a LONG can hold, so it must clamp to 0x7FFFFFFF rather
    // than wrap to the negative limit.
    const LONG i32expected[] = {0x7FFFFFFF, static_cast<LONG>(0x80000000u), 0x40000000, static_cast<LONG>(0x80000000u), 0};
    LONG i32[std::size(i32in)];
    K.FloatToInt32(&K, i32, i32in, std::size(i32in));
    EXPECT_EQ(0, std::memcmp(i32, i32expected, sizeof i32));
}

TEST(SampleConversion, IntegerToFloat)
{
    // Negative full scale, the largest positive value and one step. Dividing by 2^23 makes -1.0
    // reachable but leaves the positive end one step short of 1.0.
    const BYTE i24[] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00};
    float f[3];
    K.Int24ToFloat(&K, f, i24, 3);
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[1], 8388607.0f / 8388608.0f);
    EXPECT_EQ(f[2], 1.0f / 8388608.0f);

    const SHORT i16[] = {-32768, 16384, 1};
    K.Int16ToFloat(&K, f, i16, 3);
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[1], 0.5f);
    EXPECT_EQ(f[2], 1.0f / 32768);

    // The offset of 128 comes off before scaling by 1/128, so 255 gives 127/128, not 1.0.
    const BYTE u8[] = {0, 128, 255};
    K.UInt8ToFloat(&K, f, u8, 3);
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[1], 0.0f);
    EXPECT_EQ(f[2], 127.0f / 128);

    // A 24-bit accumulator of 2^23 is full scale; a 16-bit one of 2^15.
    const LONG acc[] = {8388608, -32768, 3};
    K.Mix23ToFloat(&K, f, acc, 1);
    EXPECT_EQ(f[0], 1.0f);
    K.Mix15ToFloat(&K, f, acc + 1, 2);
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[1], 3.0f / 32768);
}

TEST(SampleConversion, Int32ToFloatConvertsInPlace)
{
    const LONG values[] = {0x7FFFFFFF, static_cast<LONG>(0x80000000u), 0x40000000, -1, 0x00000100};
    // Both members share storage, so the kernel gets the same address as source and destination.
    // Each sample must be read before its slot is overwritten, and no later slot may be touched
    // early.
    union {
        LONG i[5];
        float f[5];
    } block;
    std::memcpy(block.i, values, sizeof values);
    K.Int32ToFloat(&K, block.f, block.i, 5);
    EXPECT_EQ(block.f[0], 1.0f);  // 2^31 - 1 rounds to 2^31
    EXPECT_EQ(block.f[1], -1.0f);
    EXPECT_EQ(block.f[2], 0.5f);
    EXPECT_EQ(block.f[3], -1.0f / 2147483648.0f);
    EXPECT_EQ(block.f[4], 1.0f / 8388608.0f);
}

TEST(SampleConversion, IntegerNarrowingTruncatesTowardMinusInfinity)
{
    // Narrowing keeps the high 16 bits without rounding: 0x00018000 is 1.5 output steps and gives
    // 1, and -1 stays -1 instead of becoming 0.
    const LONG i32[] = {0x7FFFFFFF, -1, 0x00018000, static_cast<LONG>(0x80000000u)};
    SHORT out[4];
    K.Int32ToInt16(&K, out, i32, 4);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -1);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[3], -32768);

    const BYTE i24[] = {0xFF, 0xFF, 0xFF, 0x80, 0x34, 0x12, 0x00, 0x00, 0x80};
    K.Int24ToInt16(&K, out, i24, 3);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[1], 0x1234);
    EXPECT_EQ(out[2], -32768);

    // Widening shifts the 24-bit value up by 8 and leaves the low byte zero, so -1 becomes -256
    // and 0x123480 becomes 0x12348000.
    LONG wide[3];
    K.Int24ToInt32(&K, wide, i24, 3);
    EXPECT_EQ(wide[0], -256);
    EXPECT_EQ(wide[1], 0x12348000);
    EXPECT_EQ(wide[2], static_cast<LONG>(0x80000000u));

    // (255 - 128) * 256 is 32512: the 8-bit maximum is not stretched to 32767.
    const BYTE u8[] = {0, 128, 255};
    K.UInt8ToInt16(&K, out, u8, 3);
    EXPECT_EQ(out[0], -32768);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 32512);
}

TEST(SampleConversion, SharedCopyRoutinesAndWidths)
{
    // These entries must be the very same pointers, so float samples move as raw 32-bit patterns.
    // The zero-count test below therefore covers CopyInt32 and CopyFloat through FloatToFloat.
    EXPECT_EQ(K.FloatToFloat, K.CopyInt32);
    EXPECT_EQ(K.CopyFloat, K.CopyInt32);
    EXPECT_EQ(K.Int16ToInt16, K.CopyInt16);

    const BYTE src[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    BYTE dst[12];
    struct Case {
        void (*copy)(KernelTable, void*, const void*, ULONG);
        ULONG n;
        size_t bytes;
    };
    // Counts are in samples, not bytes: three 24-bit samples are 9 bytes. Each case must stay
    // under 12 bytes, because the byte just past the copy is read as a guard.
    for (const Case& c : {Case{K.CopyInt32, 2, 8}, Case{K.CopyInt24, 3, 9}, Case{K.CopyInt16, 5, 10},
                          Case{K.CopyBytes, 7, 7}}) {
        std::memset(dst, 0xEE, sizeof dst);
        c.copy(&K, dst, src, c.n);
        EXPECT_EQ(0, std::memcmp(dst, src, c.bytes));
        EXPECT_EQ(dst[c.bytes], 0xEE);
    }
}

// Every conversion with a count of 0 leaves a poisoned destination alone.
TEST(SampleConversion, ZeroCountWritesNothing)
{
    alignas(16) BYTE dst[64];
    alignas(16) const BYTE src[64] = {};
    std::memset(dst, 0xA5, sizeof dst);
    auto* f = reinterpret_cast<float*>(dst);
    const auto* fs = reinterpret_cast<const float*>(src);
    K.FloatToFloat(&K, dst, src, 0);
    K.Int32ToFloat(&K, f, reinterpret_cast<const LONG*>(src), 0);
    K.Int24ToFloat(&K, f, src, 0);
    K.Int16ToFloat(&K, f, reinterpret_cast<const SHORT*>(src), 0);
    K.UInt8ToFloat(&K, f, src, 0);
    K.FloatToInt32(&K, reinterpret_cast<LONG*>(dst), fs, 0);
    K.Int24ToInt32(&K, reinterpret_cast<LONG*>(dst), src, 0);
    K.FloatToInt24(&K, dst, fs, 0);
    K.FloatToInt16(&K, reinterpret_cast<SHORT*>(dst), fs, 0);
    K.Int32ToInt16(&K, reinterpret_cast<SHORT*>(dst), reinterpret_cast<const LONG*>(src), 0);
    K.Int24ToInt16(&K, reinterpret_cast<SHORT*>(dst), src, 0);
    K.UInt8ToInt16(&K, reinterpret_cast<SHORT*>(dst), src, 0);
    K.FloatToUInt8(&K, dst, fs, 0);
    K.Mix15ToFloat(&K, f, reinterpret_cast<const LONG*>(src), 0);
    K.Mix23ToFloat(&K, f, reinterpret_cast<const LONG*>(src), 0);
    K.CopyInt24(&K, dst, src, 0);
    K.CopyInt16(&K, dst, src, 0);
    K.CopyBytes(&K, dst, src, 0);
    for (BYTE b : dst) {
        ASSERT_EQ(b, 0xA5);
    }
}

// The channel movers against a direct index walk, for every width, and the x4 forms against
// their plain twins, over counts that leave every remainder.
TEST(ChannelMovers, MoveOneChannelBetweenBlockAndInterleavedBuffer)
{
    // A fixed seed keeps the block contents the same from run to run.
    std::mt19937 random(7);
    using Mover = void (*)(KernelTable, void*, const void*, ULONG, ULONG);
    struct Width {
        size_t bytes;
        Mover interleave;
        Mover extract;
    };
    const Width widths[] = {{4, K.InterleaveChannel32x4, K.ExtractChannel32x4}, {4, K.InterleaveChannel32, K.ExtractChannel32},
                            {3, K.InterleaveChannel24, K.ExtractChannel24},     {2, K.InterleaveChannel16, K.ExtractChannel16},
                            {1, K.InterleaveChannel8, K.ExtractChannel8}};
    for (const Width& w : widths) {
        for (ULONG n : {0u, 1u, 3u, 4u, 7u, 9u}) {
            for (ULONG stride : {1u, 2u, 6u}) {
                // The expected buffer starts as a copy of the poisoned one, so comparing them
                // whole also proves that the other channels' slots and the 8 tail bytes stay
                // untouched. The tail also keeps the buffer non-empty when n is 0.
                std::vector<BYTE> block(n * w.bytes), strided(n * stride * w.bytes + 8, 0xCC), expected(strided);
                for (BYTE& b : block) {
                    b = static_cast<BYTE>(random());
                }
                for (ULONG i = 0; i < n; ++i) {
                    std::memcpy(&expected[i * stride * w.bytes], &block[i * w.bytes], w.bytes);
                }
                w.interleave(&K, strided.data(), block.data(), n, stride);
                EXPECT_EQ(strided, expected) << w.bytes << " bytes, n " << n << ", stride " << stride;
                // Extraction reads what the interleave call just wrote, so the pair must
                // round-trip. The spare bytes hold a guard, and the comparison stops at the end of
                // the block.
                std::vector<BYTE> back(n * w.bytes + 4, 0xDD);
                w.extract(&K, back.data(), strided.data(), n, stride);
                EXPECT_TRUE(std::equal(block.begin(), block.end(), back.begin()));
                EXPECT_EQ(back[n * w.bytes], 0xDD);
            }
        }
    }
}

TEST(ChannelMovers, DeinterleaveFramesInChannelOrder)
{
    using Deinterleave = void (*)(KernelTable, void* const*, const void*, ULONG, ULONG);
    const std::pair<size_t, Deinterleave> widths[] = {{4, K.DeinterleaveFrames32x4}, {4, K.DeinterleaveFrames32},
                                                      {3, K.DeinterleaveFrames24},   {2, K.DeinterleaveFrames16},
                                                      {1, K.DeinterleaveFrames8}};
    for (const auto& [bytes, deinterleave] : widths) {
        for (ULONG channels : {1u, 2u, 5u, 8u}) {
            const ULONG frames = 5;
            std::vector<BYTE> src(frames * channels * bytes);
            // The largest source is 5 * 8 * 4 = 160 bytes, and multiplying by the odd 7 gives
            // distinct byte values over that range, so a misplaced byte cannot match by chance.
            for (size_t i = 0; i < src.size(); ++i) {
                src[i] = static_cast<BYTE>(i * 7 + 1);
            }
            std::vector<std::vector<BYTE>> blocks(channels, std::vector<BYTE>(frames * bytes));
            std::vector<void*> pointers;
            // The position in the pointer table selects the channel. The blocks must not be
            // resized after this, or the stored pointers would dangle.
            for (auto& b : blocks) {
                pointers.push_back(b.data());
            }
            deinterleave(&K, pointers.data(), src.data(), frames, channels);
            for (ULONG i = 0; i < frames; ++i) {
                for (ULONG c = 0; c < channels; ++c) {
                    // With 5 channels of 24-bit samples, frame 2 of channel 3 is sample 2 * 5 + 3
                    // = 13, at source byte 39, and belongs at byte 6 of block 3.
                    ASSERT_EQ(0, std::memcmp(&blocks[c][i * bytes], &src[(i * channels + c) * bytes], bytes))
                        << bytes << " bytes, channel " << c << ", frame " << i;
                }
            }
        }
    }
}

}  // namespace
