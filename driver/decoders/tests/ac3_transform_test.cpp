// The AC-3 transform's, windowing's and dither's routine sets against the portable loops, bit for bit, on
// values of every magnitude: the decoder tests see only the set the processor and kernel table choose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "driver/decoders/ac3_dither.h"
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
                if (routines->InAvxOrder()) {
                    double inOrder[512];
                    ac3::FromAvxOrder(got, inOrder, 512);
                    std::memcpy(got, inOrder, sizeof got);
                }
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
// overlap, through the limits, halves that round, NaNs and both zeros. The AVX row takes the block and
// overlap in the AVX transform's order and keeps the overlap in it.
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
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<double> mixed(512), overlap(256);
        for (double& v : mixed)
            v = kind(rng) < 9 ? value(rng) : special[rng() % std::size(special)];
        for (double& v : overlap)
            v = kind(rng) < 10 ? value(rng) / 4 : special[rng() % std::size(special)];
        std::vector<double> overlapSse2 = overlap, mixedAvx(512), overlapAvx(256);
        ac3::ToAvxOrder(mixed.data(), mixedAvx.data(), 512);
        ac3::ToAvxOrder(overlap.data(), overlapAvx.data(), 256);
        int16_t rowSse2[256], rowAvx[256];
        ac3::WindowRowPcm16Sse2(mixed.data(), w, falling, overlapSse2.data(), rowSse2);
        ac3::WindowRowPcm16Avx(mixedAvx.data(), ac3::AvxOrderWindow(), ac3::AvxOrderFallingWindow(),
                               overlapAvx.data(), rowAvx);
        ac3::FromAvxOrder(std::vector<double>(overlapAvx).data(), overlapAvx.data(), 256);
        for (int n = 0; n < 256; ++n) {
            ASSERT_EQ(rowAvx[n], rowSse2[n]) << "sample " << n << ", trial " << trial;
            ASSERT_EQ(std::memcmp(&overlapAvx[n], &overlapSse2[n], sizeof(double)), 0)
                << "overlap " << n << ", trial " << trial;
        }
    }
}
#endif

#ifdef __SSE2__
TEST(Ac3Dither, Sse2GivesThePortableValuesAndGeneratorState)
{
    std::mt19937 rng(46);
    std::vector<double> scale(256), pow2(64);
    for (int e = 0; e < 64; ++e)
        pow2[e] = std::ldexp(1.0, -e);
    const double scales[] = {0.707106781, 0.5, 0.35, 0.1};
    // Lists of every length up to a whole channel (tails of one to three bins after the steps of four),
    // from generator states that include 0 and the largest.
    for (int count = 0; count <= 256; ++count) {
        std::vector<uint8_t> bins(256), exps(256);
        for (int bin = 0; bin < 256; ++bin)
            bins[bin] = static_cast<uint8_t>(bin), exps[bin] = static_cast<uint8_t>(rng() % 25);
        std::shuffle(bins.begin(), bins.end(), rng);
        std::sort(bins.begin(), bins.begin() + count);
        for (double& s : scale)
            s = scales[rng() % 4];
        const uint16_t first = count == 0 ? 0 : count == 1 ? 0xFFFF : static_cast<uint16_t>(rng());
        uint16_t portableState = first, sse2State = first;
        std::vector<double> portable(256, 9.0), sse2(256, 9.0);
        ac3::DitherUnallocated(bins.data(), count, portableState, scale.data(), pow2.data(), exps.data(),
                               portable.data());
        ac3::DitherUnallocatedSse2(bins.data(), count, sse2State, scale.data(), pow2.data(), exps.data(), sse2.data());
        ASSERT_EQ(sse2State, portableState) << count << " bins";
        ASSERT_EQ(std::memcmp(sse2.data(), portable.data(), 256 * sizeof(double)), 0) << count << " bins";
    }
}
#endif

}  // namespace
