// The AC-3 transform's and windowing's routine sets against the portable loops, bit for bit, on values of
// every magnitude: the decoder tests see only the set the processor and kernel table choose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "driver/decoders/ac3_tables.h"
#include "driver/decoders/ac3_transform.h"
#include "driver/decoders/ac3_window_sse2.h"

namespace {

// 256 coefficients: signed values from 2^-40 to 2^4, exact zeros of both signs, runs of one value.
std::vector<double> TransformInput(std::mt19937& rng)
{
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-40, 4), kind(0, 9);
    std::vector<double> x(256);
    for (double& v : x) {
        switch (kind(rng)) {
        case 0: v = 0.0; break;
        case 1: v = -0.0; break;
        case 2: v = 1.0; break;
        default: v = std::ldexp(mantissa(rng), exponent(rng)); break;
        }
    }
    return x;
}

TEST(Ac3Transform, EveryRoutineSetGivesThePortableValuesBitForBit)
{
    const ac3::CAc3Transform portable(ac3::Routines::Portable), sse2(ac3::Routines::Sse2), avx(ac3::Routines::Avx);
    if (!ac3::kSse2Built)
        GTEST_SKIP() << "this build has the portable loops only";
    if (!ac3::AvxUsable())
        std::printf("no AVX here: the AVX set falls back to SSE2\n");
    std::mt19937 rng(43);
    for (int trial = 0; trial < 200; ++trial) {
        const std::vector<double> x = TransformInput(rng);
        for (bool shortBlocks : {false, true}) {
            double expected[512], got[512];
            portable.Inverse(x.data(), shortBlocks, expected);
            for (const ac3::CAc3Transform* routines : {&sse2, &avx}) {
                std::memset(got, 0x5A, sizeof got);
                routines->Inverse(x.data(), shortBlocks, got);
                int first = 0;
                while (first < 512 && std::memcmp(&expected[first], &got[first], sizeof(double)) == 0)
                    ++first;
                ASSERT_EQ(first, 512) << (routines == &sse2 ? "SSE2" : "AVX") << (shortBlocks ? " short" : " long")
                                      << " blocks, trial " << trial << ": " << expected[first] << " against "
                                      << got[first];
            }
        }
    }
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
// The AVX row against the SSE2 row (held to the portable windowing by the decoder tests): samples and the
// overlap, through the limits, halves that round, NaNs and both zeros.
TEST(Ac3Window, AvxRowGivesTheSse2RowsSamplesAndOverlap)
{
    if (!ac3::AvxUsable())
        GTEST_SKIP() << "the processor has no AVX";
    std::mt19937 rng(44);
    std::uniform_real_distribution<double> value(-1.2, 1.2);
    std::uniform_int_distribution<int> kind(0, 11);
    const double* w = ac3::Window();
    const double* falling = ac3::FallingWindow();
    const double special[] = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                              0.0, -0.0, 1.5 / 65536, -2.5 / 65536, 1e300, -1e300,
                              std::numeric_limits<double>::infinity()};
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<double> mixed(512), overlap(256);
        for (double& v : mixed)
            v = kind(rng) < 9 ? value(rng) : special[rng() % std::size(special)];
        for (double& v : overlap)
            v = kind(rng) < 10 ? value(rng) / 4 : special[rng() % std::size(special)];
        std::vector<double> overlapSse2 = overlap, overlapAvx = overlap;
        int16_t rowSse2[256], rowAvx[256];
        ac3::WindowRowPcm16Sse2(mixed.data(), w, falling, overlapSse2.data(), rowSse2);
        ac3::WindowRowPcm16Avx(mixed.data(), w, falling, overlapAvx.data(), rowAvx);
        for (int n = 0; n < 256; ++n) {
            ASSERT_EQ(rowAvx[n], rowSse2[n]) << "sample " << n << ", trial " << trial;
            ASSERT_EQ(std::memcmp(&overlapAvx[n], &overlapSse2[n], sizeof(double)), 0)
                << "overlap " << n << ", trial " << trial;
        }
    }
}
#endif

}  // namespace
