/*
 * Checks the reverb's sample loops bit for bit against plain one-sample code, then checks how the
 * table holding those loops is shared between reverbs. The first two tests put the same noise
 * through each table from Tables() and through a scalar reference, and compare the results with
 * SameBits. The remaining tests make and drop engines and count the pool blocks under
 * ReverbPoolTag. Those counts are absolute, so no reverb may be alive when such a test begins.
 * ActiveSignalKernels is a global that steers the choice of table, so the test that changes it
 * also puts it back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "driver/effects/reverb_engine.h"
#include "driver/effects/reverb_kernels.h"
#include "driver/engine/portable_kernels.h"

namespace {

std::vector<float> NoiseBlock(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> draw(-2.0f, 2.0f);
    std::vector<float> v(n);
    for (float& x : v) x = draw(random);
    return v;
}

// Compares bytes, so 0.0 and -0.0 count as different, which == would let through. The size check
// comes first and keeps memcmp inside both blocks.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// What each block slot computes, sample by sample, from its definition.
struct Slot {
    const char* name;
    void (*run)(ReverbKernelTable k, float* p, const float* q, ULONG n);
    // Here i counts from the start of the block handed to the slot, not from the start of the
    // buffer, so a ramp begins at G whatever the offset.
    float (*expected)(float p, float q, ULONG i);
};
constexpr float G = 0.7f, Step = -0.003f;
// Adds Step i times, because G + i * Step could round differently and the comparison is of bits.
// Ramp(2) is 0.7 - 0.003 - 0.003, about 0.694.
float Ramp(ULONG i)
{
    float g = G;
    for (ULONG j = 0; j < i; ++j) g += Step;
    return g;
}
const Slot Slots[] = {
    {"RampScaleCopy", [](ReverbKernelTable k, float* p, const float* q, ULONG n) { k->RampScaleCopy(k, p, q, G, Step, n); },
     [](float, float q, ULONG i) { return Ramp(i) * q; }},
    {"RampScaleInPlace", [](ReverbKernelTable k, float* p, const float*, ULONG n) { k->RampScaleInPlace(k, p, G, Step, n); },
     [](float p, float, ULONG i) { return Ramp(i) * p; }},
    {"ScaleCopy", [](ReverbKernelTable k, float* p, const float* q, ULONG n) { k->ScaleCopy(k, p, q, G, n); },
     [](float, float q, ULONG) { return G * q; }},
    {"ScaleInPlace", [](ReverbKernelTable k, float* p, const float*, ULONG n) { k->ScaleInPlace(k, p, G, n); },
     [](float p, float, ULONG) { return G * p; }},
    {"Mix", [](ReverbKernelTable k, float* p, const float* q, ULONG n) { k->Mix(k, p, q, n); },
     [](float p, float q, ULONG) { return p + q; }},
    {"RampMixScaled", [](ReverbKernelTable k, float* p, const float* q, ULONG n) { k->RampMixScaled(k, p, q, G, Step, n); },
     [](float p, float q, ULONG i) { return p + Ramp(i) * q; }},
    {"MixScaled", [](ReverbKernelTable k, float* p, const float* q, ULONG n) { k->MixScaled(k, p, q, G, n); },
     [](float p, float q, ULONG) { return p + G * q; }},
};

std::vector<ReverbKernelTable> Tables()
{
#if SPX_SIMD_KERNELS
    return {&PortableReverbKernels, &SimdReverbKernels};
#else
    return {&PortableReverbKernels};
#endif
}

TEST(ReverbKernels, BlockSlotsComputeTheirDefinitionOnEveryTableAndAlignment)
{
    // The last sample a slot may touch is index 130 (offset 3 plus 128 samples), so nine of the
    // 140 lie behind it to show a write past the end.
    const auto p0 = NoiseBlock(140, 1), q0 = NoiseBlock(140, 2);
    for (ReverbKernelTable k : Tables()) {
        EXPECT_EQ(k->Prepare(k), 0u);
        for (const Slot& slot : Slots) {
            for (ULONG offset : {0u, 1u, 3u}) {
                for (ULONG n : {0u, 1u, 3u, 4u, 7u, 128u}) {
                    // Both start as the whole of p0, so samples before the offset and from offset
                    // + n on must come through unchanged.
                    std::vector<float> p(p0), expected(p0);
                    for (ULONG i = 0; i < n; ++i) {
                        expected[offset + i] = slot.expected(p0[offset + i], q0[offset + i], i);
                    }
                    slot.run(k, p.data() + offset, q0.data() + offset, n);
                    EXPECT_TRUE(SameBits(p, expected)) << slot.name << " offset " << offset << " n " << n;
                }
            }
        }
    }
}

// The biased section, one sample at a time, as the record defines it.
float Reference(const ReverbFilterRecord& r, ReverbFilterState& s, float x)
{
    float y;
    // With these four at zero the output doesn't depend on the past, so S1 and S2 are left as they
    // are.
    if (r.A1 == 0.0f && r.A2 == 0.0f && r.B1 == 0.0f && r.B2 == 0.0f) {
        y = r.B0 == 1.0f ? x : r.B0 * x;
    } else {
        // The constant terms make S1 = S2 = 1 the resting point. For records[0] with x = 0, u is
        // 1.6 - 0.7 + 0.1 = 1 and y is 0.3 + 0.2 + 0.1 - 0.6 = 0, apart from rounding.
        const float u = x + r.A1 * s.S1 + r.A2 * s.S2 + (1.0f - r.A1 - r.A2);
        y = r.B0 * u + r.B1 * s.S1 + r.B2 * s.S2 - (r.B0 + r.B1 + r.B2);
        s.S2 = s.S1;
        s.S1 = u;
    }
    return r.Gain == 1.0f ? y : y * r.Gain;
}

TEST(ReverbKernels, SectionsRunSideBySideAsOneAtATime)
{
    ReverbFilterRecord records[4];
    records[0] = {0.8f, 1.0f, 1.6f, -0.7f, 0.3f, 0.2f, 0.1f};   // second order with a gain
    records[1] = {1.0f, 1.0f, 0.5f, 0.0f, 0.6f, -0.1f, 0.0f};   // first order
    records[2] = {0.5f, 1.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f};    // a plain gain
    records[3] = {1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};    // a copy
    const auto input = NoiseBlock(100, 3);
    for (ReverbKernelTable k : Tables()) {
        // The arrays below hold four entries, so ReverbMaxSections must not go above 4.
        for (ULONG count = 1; count <= ReverbMaxSections; ++count) {
            ReverbFilterState states[4], refStates[4];
            states[0] = refStates[0] = {1.5f, 0.25f};
            std::vector<float> out[4], expected[4];
            ReverbSectionBlock blocks[4];
            for (ULONG s = 0; s < count; ++s) {
                out[s].assign(input.size(), 0.0f);
                // The last section takes the one before it, in the same call.
                const float* in = s == 0 || s + 1 < count ? input.data() : out[s - 1].data();
                // With count = 4, sections 0 to 2 read the input and section 3 reads out[2], which
                // this same call fills. A kernel must therefore have each sample of section 2
                // ready before section 3 takes it.
                blocks[s] = {&records[s], &states[s], in, out[s].data()};
            }
            k->Sections(k, blocks, count, static_cast<ULONG>(input.size()));
            for (ULONG s = 0; s < count; ++s) {
                expected[s].resize(input.size());
                const std::vector<float>& in = s == 0 || s + 1 < count ? input : expected[s - 1];
                for (size_t j = 0; j < input.size(); ++j) expected[s][j] = Reference(records[s], refStates[s], in[j]);
                EXPECT_TRUE(SameBits(out[s], expected[s])) << count << " sections, section " << s;
                // The next call goes on from these states, so they must match as exactly as the
                // samples do.
                EXPECT_EQ(states[s].S1, refStates[s].S1);
                EXPECT_EQ(states[s].S2, refStates[s].S2);
            }
        }
    }
}

TEST(ReverbKernels, SharedTableFollowsTheSignalKernelsAndLivesWithTheReverbs)
{
    ASSERT_EQ(kernel_host::OutstandingPoolBlocks(ReverbPoolTag), 0u);
    const KernelTable saved = ActiveSignalKernels;
    ActiveSignalKernels = &PortableKernels;
    EXPECT_EQ(ChooseReverbKernels(), &PortableReverbKernels);
    {
        CReverbEngine first;
        EXPECT_EQ(kernel_host::OutstandingPoolBlocks(ReverbPoolTag), 1u) << "the table, before any line";
        ActiveSignalKernels = saved;
        CReverbEngine second;
        ASSERT_TRUE(second.Configure(48000));
        EXPECT_EQ(kernel_host::OutstandingPoolBlocks(ReverbPoolTag), 2u) << "one table for both, and the lines";
    }
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(ReverbPoolTag), 0u);
#if SPX_SIMD_KERNELS
    ActiveSignalKernels = &SimdKernels2;
    EXPECT_EQ(ChooseReverbKernels(), &SimdReverbKernels);
    ActiveSignalKernels = &SimdKernels;
    EXPECT_EQ(ChooseReverbKernels(), &PortableReverbKernels) << "only the second SIMD table's choice";
#endif
    ActiveSignalKernels = saved;
}

TEST(ReverbKernels, NoTableNoConfiguration)
{
    kernel_host::FailNextPoolAllocations(1);
    CReverbEngine without;
    // The constructor has already used up the planned failure, so Configure below is refused for
    // want of a table, not because an allocation of its own fails.
    EXPECT_EQ(kernel_host::PendingPoolFailures(), 0u);
    EXPECT_FALSE(without.Configure(48000));
    float out[4][16] = {};
    float* pointers[4] = {out[0], out[1], out[2], out[3]};
    EXPECT_FALSE(without.Process(nullptr, false, pointers, 16));
    {
        CReverbEngine with;
        EXPECT_TRUE(with.Configure(48000)) << "a later reverb makes the table";
    }
    // The engine without a table is still alive here, so it must not count as a user of the table
    // that the other engine made and released.
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(ReverbPoolTag), 0u) << "the one without a table gave nothing back";
}

TEST(ReverbKernels, ReverbsOfSeveralCardsComeAndGoAtOnce)
{
    // Each card's graph lock guards only its own reverbs: the shared table must stand threads that
    // make and drop reverbs at the same time.
    std::vector<std::thread> cards;
    std::atomic<int> unconfigured{0};
    for (int card = 0; card < 4; ++card) {
        cards.emplace_back([&unconfigured] {
            // Configure is left out so that the rounds are spent on taking and releasing the
            // shared table, whose last user may leave just as another thread arrives.
            for (int i = 0; i < 200; ++i) {
                CReverbEngine engine;
                const ReverbKernelTable k = engine.Network().Kernels();
                if (k == nullptr || k->Prepare(k) != 0) ++unconfigured;
            }
        });
    }
    for (std::thread& card : cards) card.join();
    EXPECT_EQ(unconfigured.load(), 0);
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(ReverbPoolTag), 0u);
}

}  // namespace
