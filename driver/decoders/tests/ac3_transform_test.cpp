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

#ifdef __SSE2__
// A block and overlap to window, in their own order and in the AVX transform's: values past the limits,
// halves that round, NaNs, both zeros and infinities.
struct WindowInput {
    std::vector<double> mixed, overlap, mixedAvx, overlapAvx;
};

WindowInput MakeWindowInput(std::mt19937& rng)
{
    std::uniform_real_distribution<double> value(-1.2, 1.2);
    std::uniform_int_distribution<int> kind(0, 11);
    const double special[] = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                              0.0, -0.0, 1.5 / 65536, -2.5 / 65536, 1e300, -1e300,
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    WindowInput in{std::vector<double>(512), std::vector<double>(256), std::vector<double>(512),
                   std::vector<double>(256)};
    for (double& v : in.mixed)
        v = kind(rng) < 9 ? value(rng) : special[rng() % std::size(special)];
    for (double& v : in.overlap)
        v = kind(rng) < 10 ? value(rng) / 4 : special[rng() % std::size(special)];
    ac3::ToAvxOrder(in.mixed.data(), in.mixedAvx.data(), 512);
    ac3::ToAvxOrder(in.overlap.data(), in.overlapAvx.data(), 256);
    return in;
}

// The overlap a routine left in the AVX order against the one left in its own, bit for bit.
void ExpectSameOverlap(const std::vector<double>& own, const std::vector<double>& avx, const char* what, int trial)
{
    std::vector<double> fromAvx(256);
    ac3::FromAvxOrder(avx.data(), fromAvx.data(), 256);
    for (int n = 0; n < 256; ++n)
        ASSERT_EQ(std::memcmp(&fromAvx[n], &own[n], sizeof(double)), 0) << what << ", overlap " << n << ", trial " << trial;
}

// The decoder windows with the SSE2 routines in the AVX transform's order when that transform runs, in
// its own order otherwise: the same samples at the same places and the same overlap either way.
TEST(Ac3Window, Sse2RoutinesGiveTheSameSamplesInTheAvxOrder)
{
    using Run = void (*)(const double* mixed, const double* w, const double* falling, double* overlap, bool avxOrder,
                         std::vector<uint8_t>& out);
    struct Routine {
        const char* name;
        Run run;
    };
    const Routine routines[] = {
        {"rows",
         [](const double* m, const double* w, const double* f, double* ov, bool avx, std::vector<uint8_t>& out) {
             std::vector<double> rows(256 * 6, 7.0);
             ac3::WindowRowsSse2(m, w, f, ov, rows.data() + 2, avx);
             out.resize(rows.size() * sizeof(double));
             std::memcpy(out.data(), rows.data(), out.size());
         }},
        {"16-bit, one channel",
         [](const double* m, const double* w, const double* f, double* ov, bool avx, std::vector<uint8_t>& out) {
             std::vector<int16_t> pcm(256, 0x5A5A);
             ac3::WindowPcm16Sse2(m, w, f, ov, pcm.data(), 1, avx);
             out.resize(pcm.size() * sizeof(int16_t));
             std::memcpy(out.data(), pcm.data(), out.size());
         }},
        {"16-bit, five channels",
         [](const double* m, const double* w, const double* f, double* ov, bool avx, std::vector<uint8_t>& out) {
             std::vector<int16_t> pcm(256 * 5, 0x5A5A);
             ac3::WindowPcm16Sse2(m, w, f, ov, pcm.data() + 3, 5, avx);
             out.resize(pcm.size() * sizeof(int16_t));
             std::memcpy(out.data(), pcm.data(), out.size());
         }},
    };
    std::mt19937 rng(45);
    for (int trial = 0; trial < 50; ++trial) {
        WindowInput in = MakeWindowInput(rng);
        for (const Routine& routine : routines) {
            std::vector<double> overlap = in.overlap, overlapAvx = in.overlapAvx;
            std::vector<uint8_t> own, avx;
            routine.run(in.mixed.data(), ac3::Window(), ac3::FallingWindow(), overlap.data(), false, own);
            routine.run(in.mixedAvx.data(), ac3::AvxOrderWindow(), ac3::AvxOrderFallingWindow(), overlapAvx.data(),
                        true, avx);
            ASSERT_TRUE(own == avx) << routine.name << ", trial " << trial;
            ExpectSameOverlap(overlap, overlapAvx, routine.name, trial);
        }
    }
}
#endif

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
// The AVX row against the SSE2 row (held to the portable windowing by the decoder tests): samples and the
// overlap, through the limits, halves that round, NaNs and both zeros. The AVX row takes the block and
// overlap in the AVX transform's order and keeps the overlap in it.
TEST(Ac3Window, AvxRowGivesTheSse2RowsSamplesAndOverlap)
{
    if (!ac3::AvxUsable())
        GTEST_SKIP() << "the processor has no AVX";
    std::mt19937 rng(44);
    for (int trial = 0; trial < 50; ++trial) {
        WindowInput in = MakeWindowInput(rng);
        int16_t rowSse2[256], rowAvx[256];
        ac3::WindowRowPcm16Sse2(in.mixed.data(), ac3::Window(), ac3::FallingWindow(), in.overlap.data(), rowSse2);
        ac3::WindowRowPcm16Avx(in.mixedAvx.data(), ac3::AvxOrderWindow(), ac3::AvxOrderFallingWindow(),
                               in.overlapAvx.data(), rowAvx);
        for (int n = 0; n < 256; ++n)
            ASSERT_EQ(rowAvx[n], rowSse2[n]) << "sample " << n << ", trial " << trial;
        ExpectSameOverlap(in.overlap, in.overlapAvx, "AVX row", trial);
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
