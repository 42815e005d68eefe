/*
 * Checks the recursive filter sections, their versions for several blocks at once, and the 25-tap
 * FIR mixes into 32-bit accumulators. A section keeps its coefficients and memories in a struct
 * handed to the kernel, so a test sets the struct, runs a block through K and then checks both the
 * samples and what the struct holds afterwards. Expected values come from hand-worked numbers,
 * from scalar loops written out in the test, or from a second run of the same filter cut up
 * differently. Comparisons are exact, so the loops must also round as the kernels do.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "driver/engine/portable_kernels.h"
#include "driver/engine/testing/test_values.h"

namespace {

// Returns n + 8 elements, the last eight being zero, and the same seed gives the same samples
// again. Callers that need an exact size must resize the result.
std::vector<float> Noise(ULONG n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n + 8);
    for (ULONG i = 0; i < n; ++i) {
        v[i] = d(rng);
    }
    return v;
}

// Compares bytes, so 0.0f and -0.0f differ here although == calls them equal. Both vectors must
// hold at least n elements.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b, ULONG n)
{
    return std::memcmp(a.data(), b.data(), n * sizeof(float)) == 0;
}

TEST(FilterKernels, OnePoleLowPassPassesAndSilencesAtItsSpecialCoefficients)
{
    const float in[8] = {0.5f, -0.25f, 0.75f, 1.0f, 0, 0, 0, 0};
    float out[8];
    LowPassSection s;
    s.b = 1.0f;
    s.y = 9.0f;
    // With b = 1 the stale 9.0 must not reach the output, and y ends as the last of the four
    // inputs.
    K.OnePoleLowPass(&K, out, in, 4, &s);
    EXPECT_EQ(0, std::memcmp(out, in, 4 * sizeof(float)));
    EXPECT_EQ(s.y, 1.0f);

    s.b = 0.0f;
    s.y = 9.0f;
    // With b = 0 the block is silenced but the memory is frozen: y keeps 9.0, and that held value
    // must not appear in the output.
    K.OnePoleLowPass(&K, out, in, 4, &s);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i], 0.0f);
    }
    EXPECT_EQ(s.y, 9.0f);
}

TEST(FilterKernels, TwoPoleLowPassPassThroughKeepsTheLastTwoInputs)
{
    float block[8] = {1, 2, 3, 4};
    TwoPoleSection s;
    s.b = 1.0f;
    // The recursion with b = 1 would leave the last input in both memories. The pass-through
    // instead stores the second-to-last input, 3, in s1 and the last, 4, in s2.
    K.TwoPoleLowPassInPlace(&K, block, 4, &s);
    EXPECT_EQ(s.s1, 3.0f);
    EXPECT_EQ(s.s2, 4.0f);
    EXPECT_EQ(block[3], 4.0f);

    // One sample: the memory before it stands for the second-to-last input.
    TwoPoleSectionQ15 q;
    q.b = 0x8000;
    q.s2 = 7;
    SHORT one[4] = {11};
    K.TwoPoleLowPassInt16InPlace(&K, one, 1, &q);
    EXPECT_EQ(q.s1, 7);
    EXPECT_EQ(q.s2, 11);
}

TEST(FilterKernels, SilenceRuleClearsOnlyOnPositiveZeroAndDenormals)
{
    const float denormal = std::bit_cast<float>(0x00000001u);
    // The sign bit is set but the exponent is zero, so this is a negative denormal. It must count
    // as silence, unlike the -0.0f used below.
    const float negativeDenormal = std::bit_cast<float>(0x80400000u);
    std::vector<float> in = {0.0f, denormal, 0.0f, negativeDenormal, 0.0f, 0.0f, denormal, 0.0f};
    std::vector<float> out(8, 5.0f);
    BiquadSection s;
    s.A1 = 0.5f;
    s.b0 = 1.0f;
    s.s1 = 0.25f;
    s.s2 = -0.125f;
    // The memories of 0.25 and -0.125 would ring on through A1, so all-zero output shows that the
    // silent block was recognised and not filtered.
    K.Biquad(&K, out.data(), in.data(), 8, &s);
    for (float v : out) {
        EXPECT_EQ(std::bit_cast<ULONG>(v), 0u);
    }
    EXPECT_EQ(s.s1, 0.0f);
    EXPECT_EQ(s.s2, 0.0f);

    // One negative zero is enough to make the whole block count as sound, so it is filtered and
    // the memories decay instead of being cleared.
    in[5] = -0.0f;
    s.s1 = 0.25f;
    s.s2 = -0.125f;
    K.Biquad(&K, out.data(), in.data(), 8, &s);
    EXPECT_EQ(out[0], 0.125f);  // b0 (A1 s1 + x) with the memories of before
    EXPECT_NE(s.s1, 0.0f);
}

TEST(FilterKernels, Int16SectionsTruncateTowardZero)
{
    LowPassSectionQ15 s;
    s.b = 0x4000;
    const SHORT in[4] = {-1, 0, 0, 0};
    SHORT out[4];
    // -1 x 0.5 is -0.5 and truncates to 0. Rounding down would give -1 and keep the memory at -1
    // on silent input.
    K.OnePoleLowPassInt16(&K, out, in, 1, &s);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(s.y, 0);

    // Two poles at half: 1000 -> s1 500 -> s2 250, then s1 250 + 0, s2 (250 + 250) / 2.
    TwoPoleSectionQ15 t;
    t.b = 0x4000;
    const SHORT step[4] = {1000, 0, 0, 0};
    K.TwoPoleLowPassInt16(&K, out, step, 4, &t);
    EXPECT_EQ(out[0], 250);
    EXPECT_EQ(out[1], 250);
    // On the third sample s1 falls to 125, and (250 + 125) / 2 = 187.5 truncates to 187.
    EXPECT_EQ(out[2], 187);
}

TEST(FilterKernels, Int16RampFadeOutAppliesFallingGainsThenRests)
{
    TwoPoleRampSectionQ15 s;
    s.b = 0x8000;
    s.target = 0;
    SHORT block[8];
    for (SHORT& v : block) {
        v = 1000;
    }
    // A ramp to zero scales the samples one by one and does not move the coefficient per group of
    // four: 0x8000 over 8 samples is a step of 0x1000, so the second sample is 1000 x 7 / 8 = 875.
    K.TwoPoleLowPassInt16RampInPlace(&K, block, 8, &s);
    // Gains 0x8000, 0x7000 ... 0x1000 on a steady 1000.
    const SHORT expected[8] = {1000, 875, 750, 625, 500, 375, 250, 125};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(block[i], expected[i]) << i;
    }
    // The section ends at its target with both memories cleared, so nothing of this block rings on
    // into the next.
    EXPECT_EQ(s.b, 0);
    EXPECT_EQ(s.s1, 0);
    EXPECT_EQ(s.s2, 0);
}

TEST(FilterKernels, RampsMoveTheCoefficientPerGroupOfFourAndEndAtTheTarget)
{
    // Float: from 0.25 to 0.75 over 16 samples moves by 0.125 after each group of four.
    std::vector<float> in = Noise(16, 3);
    std::vector<float> out(24);
    TwoPoleRampSection s;
    s.b = 0.25f;
    s.target = 0.75f;
    K.TwoPoleLowPassRamp(&K, out.data(), in.data(), 16, &s);
    float b = 0.25f, s1 = 0, s2 = 0;
    for (int i = 0; i < 16; ++i) {
        if (i > 0 && i % 4 == 0) {
            b += 0.125f;
        }
        // The exact comparison depends on this form of the recursion. The equivalent s1 + b x (in
        // - s1) can round differently in the last bit.
        s1 = b * in[i] + (1.0f - b) * s1;
        s2 = (1.0f - b) * s2 + b * s1;
        EXPECT_EQ(out[i], s2) << i;
    }
    // The four groups ran at 0.25, 0.375, 0.5 and 0.625; the target of 0.75 is stored only after
    // the last group.
    EXPECT_EQ(s.b, 0.75f);
    EXPECT_EQ(s.s2, s2);

    // Q15: ((target - b) x 4) / n per group.
    TwoPoleRampSectionQ15 q;
    q.b = 0x2000;
    q.target = 0x6000;
    SHORT qin[8] = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000};
    K.TwoPoleLowPassInt16RampInPlace(&K, qin, 8, &q);
    LONG qb = 0x2000, q1 = 0, q2 = 0;
    for (int i = 0; i < 8; ++i) {
        if (i == 4) {
            // (0x4000 x 4) / 8 = 0x2000, so the second group runs at 0x4000 and the target 0x6000
            // is first used by a later block.
            qb += 0x2000;
        }
        // The division truncates after each pole, and q2 uses the already truncated q1. The first
        // sample gives q1 = 250 and q2 = 62, from 62.5.
        q1 = ((0x8000 - qb) * q1 + qb * 1000) / 0x8000;
        q2 = ((0x8000 - qb) * q2 + qb * q1) / 0x8000;
        EXPECT_EQ(qin[i], q2) << i;
    }
    EXPECT_EQ(q.b, 0x6000);
}

TEST(FilterKernels, RampsWithoutAWholeGroupOrWithoutSamples)
{
    // Zero samples: nothing changes, nothing is written.
    float poison[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    TwoPoleRampSection s;
    s.b = 0.5f;
    s.target = 0.25f;
    s.s1 = 0.125f;
    // An empty block must not jump to the target: b stays at 0.5 and the ramp is still to come.
    // The step is a division by the sample count, so zero needs its own path.
    K.TwoPoleLowPassRampInPlace(&K, poison, 0, &s);
    EXPECT_EQ(s.b, 0.5f);
    EXPECT_EQ(s.s1, 0.125f);
    EXPECT_EQ(poison[0], 7.0f);

    HighPassRampSection h;
    h.c = 0.5f;
    h.target = 0.9f;
    K.HighPassRampInPlace(&K, poison, 0, &h);
    EXPECT_EQ(h.c, 0.5f);

    TwoPoleRampSectionQ15 q;
    q.b = 0x4000;
    q.target = 0;
    SHORT qp[4] = {3, 3, 3, 3};
    K.TwoPoleLowPassInt16RampInPlace(&K, qp, 0, &q);
    EXPECT_EQ(q.b, 0x4000);
    EXPECT_EQ(qp[0], 3);

    // One to three samples: the target applies at once.
    float three[8] = {1.0f, 0.5f, -0.5f};
    // The memories must start from zero again, because s1 was set to 0.125 for the empty block
    // above.
    s = TwoPoleRampSection{};
    s.b = 0.5f;
    s.target = 0.25f;
    // Three samples hold no whole group, so there is no step to take, and b = 0.25 holds from the
    // first sample: 1.0 gives s1 = 0.25 and s2 = 0.0625.
    K.TwoPoleLowPassRampInPlace(&K, three, 3, &s);
    float s1 = 0, s2 = 0;
    // A copy of the input, needed because the kernel has already overwritten three in place.
    const float x[3] = {1.0f, 0.5f, -0.5f};
    for (int i = 0; i < 3; ++i) {
        s1 = 0.25f * x[i] + 0.75f * s1;
        s2 = 0.75f * s2 + 0.25f * s1;
        EXPECT_EQ(three[i], s2);
    }
    EXPECT_EQ(s.b, 0.25f);
}

TEST(FilterKernels, HighPassRampFadesInAndOutOverTheBlock)
{
    std::vector<float> in(8, 1.0f);
    std::vector<float> out(8);
    HighPassRampSection s;
    s.c = 0.0f;
    s.target = 0.5f;
    s.f = 3.0f;  // a fade-in starts from a cleared memory
    K.HighPassRamp(&K, out.data(), in.data(), 8, &s);
    float m = 0.0f;
    for (int i = 0; i < 8; ++i) {
        const float f = m * 0.0f + 1.0f;
        // The gain of sample i is (i + 1) / 8 of the target, so the first output is 1 x 0.0625.
        // After that f equals m and the output is 0. Had the stale f = 3 been used, the first
        // output would be (1 - 3) x 0.0625 = -0.125.
        EXPECT_EQ(out[i], (f - m) * ((static_cast<float>(i + 1) / 8.0f) * 0.5f)) << i;
        m = f;
    }
    EXPECT_EQ(s.c, 0.5f);

    s.target = 0.0f;
    K.HighPassRamp(&K, out.data(), in.data(), 8, &s);
    EXPECT_EQ(out[0], 0.0f);  // a = 0: f - f' = 0 on a steady input
    // A completed fade-out leaves the coefficient and the memory at zero.
    EXPECT_EQ(s.c, 0.0f);
    EXPECT_EQ(s.f, 0.0f);

    // Plain high-pass: g = 1 passes and keeps the last input, g = 0 silences and keeps the memory.
    OnePoleSection p;
    p.g = 1.0f;
    in[7] = 0.25f;
    K.HighPass(&K, out.data(), in.data(), 8, &p);
    EXPECT_EQ(out[7], 0.25f);
    EXPECT_EQ(p.s, 0.25f);
    p.g = 0.0f;
    K.HighPass(&K, out.data(), in.data(), 8, &p);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(p.s, 0.25f);
}

// Every float section run over 256 non-silent samples gives the same bits as 128 + 128 and 4 x 64.
struct SectionCase {
    // Names the kernel in failure messages, since the cases share one loop.
    const char* name;
    std::function<void(float* block, ULONG n)> run;  // runs the section in place on its own state
    // Restores the coefficients and clears the memories. It must run before each pass over the
    // input, or the second pass would start from the memories the first one left.
    std::function<void()> reset;
};

TEST(FilterKernels, FloatSectionsAreSplitInvariant)
{
    BassBoostSection bass;
    QuarticSection quartic;
    CubicSection cubic;
    BiquadSection biquad;
    PoleZeroSection poleZero;
    OnePoleSection highPass;
    TwoPoleSection twoPole;
    // Both ramp sections are tested with the coefficient already at its target. A moving ramp
    // finishes within each call, so cutting the block in pieces would change its steps and its
    // output.
    TwoPoleRampSection ramp;
    HighPassRampSection hpRamp;
    LowPassSection onePole;
    AllPassSection allPass;
    // The slots with separate input and output read from this copy, so they can be run through the
    // same in-place interface as the others.
    std::vector<float> scratch(264);
    const std::vector<SectionCase> cases = {
        {"SectionPairInPlace", [&](float* p, ULONG n) { K.SectionPairInPlace(&K, p, n, &bass); },
         [&] { bass = {}; bass.c0 = -0.9869f; bass.c1 = 0.0197f; bass.c2 = 0.9934f; }},
        {"FourthOrderSectionInPlace", [&](float* p, ULONG n) { K.FourthOrderSectionInPlace(&K, p, n, &quartic); },
         [&] {
             quartic = {};
             quartic.a1 = 1.2f; quartic.a2 = -0.7f; quartic.a3 = 0.2f; quartic.a4 = -0.05f;
             quartic.b0 = 0.3f; quartic.b1 = 0.2f; quartic.b2 = 0.1f; quartic.b3 = 0.05f; quartic.b4 = 0.01f;
         }},
        {"ThirdOrderSection", [&](float* p, ULONG n) {
             std::memcpy(scratch.data(), p, n * sizeof(float));
             K.ThirdOrderSection(&K, p, scratch.data(), n, &cubic);
         },
         [&] {
             cubic = {};
             cubic.a1 = 2.8623576f; cubic.a2 = -2.7337382f; cubic.a3 = 0.87102467f;
             cubic.d0 = 0.013870146f; cubic.d1 = -0.013692186f; cubic.d2 = -0.013692186f; cubic.d3 = 0.013870146f;
         }},
        {"Biquad", [&](float* p, ULONG n) {
             std::memcpy(scratch.data(), p, n * sizeof(float));
             K.Biquad(&K, p, scratch.data(), n, &biquad);
         },
         [&] { biquad = {}; biquad.A1 = 1.6f; biquad.A2 = -0.7f; biquad.b0 = 0.4f; biquad.b1 = -0.3f; biquad.b2 = 0.2f; }},
        {"BiquadInPlace", [&](float* p, ULONG n) { K.BiquadInPlace(&K, p, n, &biquad); },
         [&] { biquad = {}; biquad.A1 = 1.6f; biquad.A2 = -0.7f; biquad.b0 = 0.4f; biquad.b1 = -0.3f; biquad.b2 = 0.2f; }},
        {"FirstOrderSectionInPlace", [&](float* p, ULONG n) { K.FirstOrderSectionInPlace(&K, p, n, &poleZero); },
         [&] { poleZero = {}; poleZero.a = 0.7f; poleZero.b = 1.2f; poleZero.c = -0.7f; }},
        {"FirstOrderSection", [&](float* p, ULONG n) {
             std::memcpy(scratch.data(), p, n * sizeof(float));
             K.FirstOrderSection(&K, p, scratch.data(), n, &poleZero);
         },
         [&] { poleZero = {}; poleZero.a = -0.3f; poleZero.b = 0.9f; poleZero.c = 0.2f; }},
        {"HighPassInPlace", [&](float* p, ULONG n) { K.HighPassInPlace(&K, p, n, &highPass); },
         [&] { highPass = {}; highPass.a = 0.95f; highPass.g = 0.975f; }},
        {"TwoPoleLowPassInPlace", [&](float* p, ULONG n) { K.TwoPoleLowPassInPlace(&K, p, n, &twoPole); },
         [&] { twoPole = {}; twoPole.b = 0.3f; }},
        {"TwoPoleLowPassRampInPlace (settled)", [&](float* p, ULONG n) { K.TwoPoleLowPassRampInPlace(&K, p, n, &ramp); },
         [&] { ramp = {}; ramp.b = ramp.target = 0.2f; }},
        {"HighPassRampInPlace (settled)", [&](float* p, ULONG n) { K.HighPassRampInPlace(&K, p, n, &hpRamp); },
         [&] { hpRamp = {}; hpRamp.c = hpRamp.target = 0.9f; }},
        {"OnePoleLowPassInPlace", [&](float* p, ULONG n) { K.OnePoleLowPassInPlace(&K, p, n, &onePole); },
         [&] { onePole = {}; onePole.b = 0.1f; }},
        {"OnePoleAllPassInPlace", [&](float* p, ULONG n) { K.OnePoleAllPassInPlace(&K, p, n, &allPass); },
         [&] { allPass = {}; allPass.a = 0.6f; }},
    };
    // Noise rather than zeros, because a silent piece would clear the memories and the cut runs
    // would no longer match the whole one.
    const std::vector<float> input = Noise(256, 11);
    for (const SectionCase& c : cases) {
        // Resets once, then runs the pieces in time order so the memories carry over from one to
        // the next. The piece must divide 256, or the last one would run past the samples.
        auto runSplit = [&](ULONG piece) {
            c.reset();
            std::vector<float> block = input;
            for (ULONG at = 0; at < 256; at += piece) {
                c.run(block.data() + at, piece);
            }
            return block;
        };
        const std::vector<float> whole = runSplit(256);
        EXPECT_TRUE(SameBits(whole, runSplit(128), 256)) << c.name;
        EXPECT_TRUE(SameBits(whole, runSplit(64), 256)) << c.name;
        // A kernel that did nothing would pass both comparisons above, so the block must also
        // differ from its input.
        EXPECT_FALSE(SameBits(whole, input, 256)) << c.name << " left the block unchanged";
    }
}

// Several sections side by side equal the slot run block by block, bit for bit: every lane count
// of the groups of four, silent blocks among the others (their memories cleared), counts that are
// not whole groups of four, each lane with its own coefficients and memories.
template <typename Section>
void ExpectEachEqualsTheSlot(const char* name, void (*slot)(KernelTable, float*, ULONG, Section*),
                             void (*each)(KernelTable, float* const*, Section* const*, ULONG, ULONG),
                             Section (*make)(ULONG c), std::vector<float> (*memories)(const Section&))
{
    // Nine blocks make two full groups of four and one left over, so counts from 1 to 9 give every
    // possible remainder.
    constexpr ULONG MaxBlocks = 9;
    // More than the longest n, and compared in full below, so a write past n that only one of the
    // two versions makes shows up.
    constexpr ULONG Room = 264;
    for (ULONG n : {1u, 6u, 128u, 256u}) {
        for (ULONG count = 1; count <= MaxBlocks; ++count) {
            std::vector<std::vector<float>> alone(count), together(count);
            std::vector<Section> aloneState, togetherState;
            for (ULONG c = 0; c < count; ++c) {
                // Every third block silent (a denormal among zeros), the others noise.
                std::vector<float> in = c % 3 == 1 ? std::vector<float>(Room, 0.0f) : Noise(Room, 100 + c);
                // Noise returns eight elements more than asked for; cutting them off gives silent
                // and noisy blocks the same size.
                in.resize(Room);
                if (c % 3 == 1) {
                    // n / 2 lies inside the samples processed, even for n = 1. Blocks 1, 4 and 7
                    // are the silent ones, which puts them at places 1, 0 and 3 of their groups of
                    // four.
                    in[n / 2] = 1e-40f;
                }
                alone[c] = together[c] = in;
                aloneState.push_back(make(c));
                togetherState.push_back(make(c));
            }
            std::vector<float*> blocks(count);
            std::vector<Section*> sections(count);
            for (ULONG c = 0; c < count; ++c) {
                slot(&K, alone[c].data(), n, &aloneState[c]);
                blocks[c] = together[c].data();
                // Pointers into togetherState are taken only now that it is full, because
                // push_back can move the elements.
                sections[c] = &togetherState[c];
            }
            each(&K, blocks.data(), sections.data(), count, n);
            for (ULONG c = 0; c < count; ++c) {
                const auto where = ::testing::Message() << name << " n " << n << " count " << count << " block " << c;
                EXPECT_TRUE(SameBits(alone[c], together[c], Room)) << where;
                const std::vector<float> kept = memories(togetherState[c]);
                EXPECT_TRUE(SameBits(memories(aloneState[c]), kept, kept.size())) << where;
                // Works in both directions: silent blocks must end with all memories zero, and
                // blocks of noise must not. This needs make to give the silent blocks non-zero
                // memories at the start.
                EXPECT_EQ(c % 3 == 1, std::all_of(kept.begin(), kept.end(), [](float m) { return m == 0.0f; })) << where;
            }
        }
    }
}

TEST(FilterKernels, SectionsOnEachBlockEqualTheSlotBlockByBlock)
{
    ExpectEachEqualsTheSlot<BiquadSection>(
        "biquad", K.BiquadInPlace, BiquadInPlaceEach,
        [](ULONG c) {
            BiquadSection s;
            // Coefficients vary with c, so a lane that picked up its neighbour's section would
            // give different bits.
            s.A1 = 1.6f - 0.05f * c;
            s.A2 = -0.7f + 0.01f * c;
            s.b0 = 0.4f;
            s.b1 = -0.3f + 0.02f * c;
            s.b2 = 0.2f;
            // Non-zero for blocks 1, 4 and 7, so that clearing the memories of the silent blocks
            // can be seen.
            s.s1 = 0.25f * c;
            s.s2 = -0.125f * c;
            return s;
        },
        [](const BiquadSection& s) { return std::vector<float>{s.s1, s.s2}; });
    ExpectEachEqualsTheSlot<PoleZeroSection>(
        "first order", K.FirstOrderSectionInPlace, FirstOrderSectionInPlaceEach,
        [](ULONG c) {
            PoleZeroSection s;
            s.a = 0.7f - 0.03f * c;
            s.b = 1.2f + 0.01f * c;
            s.c = -0.7f;
            s.s = 0.5f - 0.1f * c;
            return s;
        },
        [](const PoleZeroSection& s) { return std::vector<float>{s.s}; });
}

// A table with a biquad of its own keeps it: the slot is called once per block.
TEST(FilterKernels, BiquadOnEachBlockCallsATablesOwnBiquad)
{
    // Static because the lambda below must convert to a plain function pointer and so cannot
    // capture a local. It is set to zero separately so that a repeated run of the test starts
    // afresh.
    static int calls;
    calls = 0;
    SignalKernelTable own = PortableKernels;
    own.BiquadInPlace = [](KernelTable, float* p, ULONG n, BiquadSection*) {
        ++calls;
        std::fill(p, p + n, 7.0f);
    };
    std::vector<float> a = Noise(16, 1), b = Noise(16, 2);
    float* blocks[] = {a.data(), b.data()};
    BiquadSection sa, sb;
    BiquadSection* sections[] = {&sa, &sb};
    // Takes the changed copy of the table, not K: the choice between the side-by-side path and the
    // slot depends on the table passed in.
    BiquadInPlaceEach(&own, blocks, sections, 2, 16);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(a[15], 7.0f);
    EXPECT_EQ(b[0], 7.0f);
}

// The reference: the 25-tap sum in 64-bit arithmetic, truncated as the kernel does.
LONG DirectFir(const std::vector<SHORT>& taps, LONG gain, const SHORT* src, long i, LONG delay)
{
    long long sum = 0;
    for (int k = 0; k < 25; ++k) {
        // The taps are read in reverse, and the gain is applied to each one with its own
        // truncation before the sum. Scaling the finished sum instead would give other low bits.
        const long long tap = (static_cast<long long>(taps[24 - k]) * gain) / 32768;
        // k = 24 reads the sample delay + 4 back and k = 0 the one delay + 28 back, so that many
        // samples must exist before src.
        sum += tap * src[i - delay - 28 + k];
    }
    // A tap of 16384 stands for 1.0.
    return static_cast<LONG>(sum / 16384);
}

// Random taps and a random source with history in front, plus a state loaded from those taps. src
// points into source, so a copied fixture would still read the samples of the one it was copied
// from.
struct FirFixture {
    // Must be at least the delay plus 28; the largest delay used below is 13, which needs 41.
    static constexpr long History = 64;
    std::vector<SHORT> taps = std::vector<SHORT>(25);
    std::vector<SHORT> source;
    const SHORT* src = nullptr;
    FirMixState state;

    FirFixture(ULONG n, LONG gain, LONG delay)
    {
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> d(-32768, 32767);
        // Small enough for 32-bit sums: 25 x 2000 x 32768 is about 1.64e9, below 2^31.
        std::uniform_int_distribution<int> t(-2000, 2000);
        for (SHORT& v : taps) {
            v = static_cast<SHORT>(t(rng));
        }
        source.resize(History + n);
        for (SHORT& v : source) {
            v = static_cast<SHORT>(d(rng));
        }
        src = source.data() + History;
        PortableKernels.LoadFirTaps(&PortableKernels, &state, taps.data(), gain, delay);
    }
};

TEST(FirMixKernels, PlainAndPairMixesEqualTheDirectSum)
{
    constexpr ULONG n = 96;
    constexpr LONG gain = 0x6000, delay = 13;
    FirFixture f(n, gain, delay);
    f.state.CrossGain = -0x3000;
    EXPECT_EQ(f.state.Delay, delay);
    EXPECT_EQ(f.state.Muted, 0);

    // Starts at 100 rather than 0 to show that the kernel adds to the accumulator and does not
    // overwrite it.
    std::vector<LONG> acc(n, 100);
    K.FirMixInt16(&K, acc.data(), f.src, n, &f.state);
    for (ULONG i = 0; i < n; ++i) {
        ASSERT_EQ(acc[i], 100 + DirectFir(f.taps, gain, f.src, i, delay)) << i;
    }

    for (BYTE swap : {BYTE{0}, BYTE{1}}) {
        f.state.Swap = swap;
        std::vector<LONG> a(n, 0), b(n, 0);
        K.FirMixInt16Pair(&K, a.data(), b.data(), f.src, n, &f.state);
        const std::vector<LONG>& first = swap ? b : a;
        const std::vector<LONG>& second = swap ? a : b;
        for (ULONG i = 0; i < n; ++i) {
            const LONG y = DirectFir(f.taps, gain, f.src, i, delay);
            ASSERT_EQ(first[i], y) << i;
            // The second output is made from the finished, truncated y, not from a second sum with
            // scaled taps. Swap only decides which accumulator receives which.
            ASSERT_EQ(second[i], (-0x3000 * y) / 0x8000) << i;
        }
    }
}

TEST(FirMixKernels, FadesRampTheGainAcrossTheBlock)
{
    constexpr ULONG n = 64;
    constexpr LONG gain = 0x7FFF, delay = 3;
    FirFixture f(n, gain, delay);
    f.state.CrossGain = 0x4000;
    std::vector<LONG> in(n, 0), out(n, 0), a(n, 0), b(n, 0), swappedA(n, 0), swappedB(n, 0);
    K.FirMixInt16FadeIn(&K, in.data(), f.src, n, &f.state);
    K.FirMixInt16FadeOut(&K, out.data(), f.src, n, &f.state);
    K.FirMixInt16PairFadeOut(&K, a.data(), b.data(), f.src, n, &f.state);
    // Set after the fade-out pair has run, so a and b are in plain order while the fade-in pair is
    // exchanged.
    f.state.Swap = 1;
    K.FirMixInt16PairFadeIn(&K, swappedA.data(), swappedB.data(), f.src, n, &f.state);
    // 0x8000 / 64 = 512: the fade-in runs from 0 to 32256 and the fade-out from 32767 down to 511,
    // so neither reaches its end value inside the block.
    const LONG step = 0x8000 / n;
    for (ULONG i = 0; i < n; ++i) {
        const LONG y = DirectFir(f.taps, gain, f.src, i, delay);
        const LONG gIn = static_cast<LONG>(i) * step;
        const LONG gOut = 0x7FFF - static_cast<LONG>(i) * step;
        ASSERT_EQ(in[i], (gIn * y) / 0x8000) << i;
        ASSERT_EQ(out[i], (gOut * y) / 0x8000) << i;
        ASSERT_EQ(a[i], out[i]) << i;
        // The cross gain acts on the faded and truncated value, so there are two truncations in a
        // row; merging them could differ by one.
        ASSERT_EQ(b[i], (0x4000 * out[i]) / 0x8000) << i;
        ASSERT_EQ(swappedB[i], in[i]) << i;
        ASSERT_EQ(swappedA[i], (0x4000 * in[i]) / 0x8000) << i;
    }
}

TEST(FirMixKernels, MutedStopsThePlainMixesButNotTheFades)
{
    FirFixture f(32, 0, 0);
    // Loading with a gain of 0 sets the flag by itself and leaves all 25 taps at zero.
    EXPECT_EQ(f.state.Muted, 1);
    for (ULONG k = 0; k < 25; ++k) {
        EXPECT_EQ(f.state.Taps[k], 0);
    }
    // Taps loaded with a gain, then muted: only the fade kernels still add.
    PortableKernels.LoadFirTaps(&PortableKernels, &f.state, f.taps.data(), 0x7FFF, 0);
    // Set by hand because loading with a non-zero gain leaves the flag clear. The taps now hold
    // values, so silence from the plain mixes can only come from the flag.
    f.state.Muted = 1;
    std::vector<LONG> plain(32, 0), a(32, 0), b(32, 0), fade(32, 0);
    K.FirMixInt16(&K, plain.data(), f.src, 32, &f.state);
    K.FirMixInt16Pair(&K, a.data(), b.data(), f.src, 32, &f.state);
    K.FirMixInt16FadeOut(&K, fade.data(), f.src, 32, &f.state);
    EXPECT_EQ(plain, std::vector<LONG>(32, 0));
    EXPECT_EQ(a, std::vector<LONG>(32, 0));
    EXPECT_EQ(b, std::vector<LONG>(32, 0));
    EXPECT_NE(fade, std::vector<LONG>(32, 0));

    // A fade over no samples does nothing rather than divide by zero.
    std::vector<LONG> untouched(4, 9);
    K.FirMixInt16PairFadeIn(&K, untouched.data(), untouched.data(), f.src, 0, &f.state);
    EXPECT_EQ(untouched, std::vector<LONG>(4, 9));
}

TEST(FirMixKernels, SingleLastTapAddsTheSourceFourSamplesBack)
{
    std::vector<SHORT> taps(25, 0);
    taps[0] = 16384;  // reversed on load: lands at k = 24
    std::vector<SHORT> source(40);
    for (size_t i = 0; i < source.size(); ++i) {
        // A rising line gives every position its own value, so reading one sample off shows as an
        // error of 100.
        source[i] = static_cast<SHORT>(100 * i - 1500);
    }
    const SHORT* src = source.data() + 32;
    FirMixState s;
    // A gain of 0x8000 keeps the tap at exactly 16384, whereas 0x7FFF would truncate it to 16383.
    K.LoadFirTaps(&K, &s, taps.data(), 0x8000, 0);
    EXPECT_EQ(s.Taps[24], 16384);
    std::vector<LONG> acc(8, 1);
    K.FirMixInt16(&K, acc.data(), src, 8, &s);
    for (long i = 0; i < 8; ++i) {
        // For i = 0 the kernel reads source[28] = 1300, and with the starting 1 the accumulator
        // holds 1301.
        EXPECT_EQ(acc[i], 1 + src[i - 4]) << i;
    }
}

}  // namespace
