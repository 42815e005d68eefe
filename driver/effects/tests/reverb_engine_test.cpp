/*
 * Feeds impulses, noise and silence to the reverb engine and measures arrival times, decay,
 * denormals, the end of the tail and the fading of parameter changes. An engine is configured for
 * a rate and given parameters before it renders its four outputs; Process returns false while it
 * is unconfigured and once the tail has run out without input. The denormal test also swaps the
 * global kernel table, which it puts back at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "driver/effects/reverb_engine.h"
#include "driver/engine/portable_kernels.h"
#include "driver/engine/rounding.h"
#include "driver/engine/simd_kernels.h"
#include "driver/effects/testing/reverb_test_support.h"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

using reverb_test::ImpulseResponse;
using reverb_test::OctaveT60;

ReverbEngineParams Room(float decay, float hfRatio, float reflectionsDelay = 0.007f)
{
    ReverbEngineParams b;
    b.DecayTime = decay;
    b.DecayTimeHF = decay * hfRatio;
    b.DecayTimeLF = decay;
    b.ReflectionsDelay = reflectionsDelay;
    return b;
}

TEST(ReverbEngine, FirstReflectionArrivesAtTheReflectionsDelay)
{
    for (ULONG rate : {22050u, 44100u, 48000u}) {
        for (float delay : {0.0f, 0.007f, 0.02f, 0.3f}) {
            const auto ir = ImpulseResponse(Room(1.0f, 0.8f, delay), rate, 0.4);
            ASSERT_EQ(ir.size(), 4u);
            // The delay is cut to whole frames, then raised to a multiple of 4: at 22050 Hz 0.007
            // s is 154.35, then 154, then 156.
            const ULONG expected =
                Ceil4(static_cast<ULONG>(TruncateToInt(static_cast<float>(rate) * delay)));
            // The length stands for nothing found, so a silent response fails the comparison; the
            // loop stops at the first frame where some output passes 1e-5.
            size_t first = ir[0].size();
            for (size_t i = 0; i < ir[0].size() && first == ir[0].size(); ++i) {
                for (int k = 0; k < 4; ++k) {
                    if (std::fabs(ir[k][i]) > 1e-5f) first = i;
                }
            }
            EXPECT_EQ(first, expected) << rate << " Hz, " << delay << " s";
        }
    }
}

TEST(ReverbEngine, DecayInTheLowOctaveFollowsTheDecayTime)
{
    // Decay times (and HF decay times) from 0.7 s on; below that the late path's all-pass sets the floor
    // (next test). The network lines run up to 131 frames longer than their gains assume: up to +15 %.
    struct Case {
        float decay, hfRatio;
    } cases[] = {{0.8f, 0.9f}, {1.49f, 0.83f}, {3.0f, 0.6f}, {8.0f, 0.5f}, {2.0f, 1.0f}};
    for (ULONG rate : {22050u, 44100u, 48000u}) {
        for (const Case& c : cases) {
            const auto ir = ImpulseResponse(Room(c.decay, c.hfRatio), rate, c.decay * 0.9 + 0.4);
            const double t60 = OctaveT60(ir, 250.0, rate);
            EXPECT_GE(t60, 0.95 * c.decay) << rate << " Hz, decay " << c.decay;
            EXPECT_LE(t60, 1.15 * c.decay) << rate << " Hz, decay " << c.decay;
            // The octave round 8 kHz reaches up to about 11.3 kHz, past half of 22050 Hz, so it
            // isn't measured at that rate.
            if (rate != 22050) {
                const double hf = OctaveT60(ir, 8000.0, rate);
                EXPECT_NEAR(hf, c.decay * c.hfRatio, 0.15 * c.decay * c.hfRatio)
                    << rate << " Hz, decay " << c.decay << " HF";
            }
            const size_t from = static_cast<size_t>(0.1 * rate);
            EXPECT_NEAR(reverb_test::Correlation(ir[0], ir[1], from, ir[0].size()), 0.0, 0.3);
        }
    }
}

TEST(ReverbEngine, ShortDecaysRingForTheAllPassTime)
{
    // The longer all-pass (gain 0.7, about 1051 frames at 48 kHz) loses 20 log10(1/0.7) dB per pass: a
    // shorter decay than its own ring time measures as that ring time.
    const double ring = 60.0 / (20.0 * std::log10(1.0 / 0.7)) * 1051.0 / 48000.0;
    // Each pass loses about 3.1 dB, so 60 dB take about 19.4 passes of 21.9 ms, 0.424 s in all,
    // against the 0.3 s asked for. The same time is expected at both rates.
    for (ULONG rate : {22050u, 48000u}) {
        const auto ir = ImpulseResponse(Room(0.3f, 1.0f), rate, 1.0);
        const double t60 = OctaveT60(ir, 250.0, rate);
        EXPECT_GT(t60, 0.3 * 1.15) << rate;
        EXPECT_NEAR(t60, ring, 0.1 * ring) << rate;
    }
}

// Runs 1 s of noise and 10 s of silence (input present, then absent) and counts denormal values.
size_t DenormalsAfterSilence(ULONG rate)
{
    // Made inside this function, so it takes up the kernel table its caller has just chosen.
    CReverbEngine engine;
    // SIZE_MAX makes the callers' comparison with 0 fail, where returning 0 would pass without a
    // run.
    if (!engine.Configure(rate)) return SIZE_MAX;
    ReverbEngineParams b = Room(4.0f, 0.5f);
    b.EchoDepth = 0.5f;
    b.ModulationDepth = 0.5f;
    engine.ApplyParameters(b, true);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    constexpr ULONG Frames = 128;
    std::vector<float> input(Frames), out[4];
    for (auto& o : out) o.assign(Frames, 0.0f);
    float* pointers[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    for (ULONG done = 0; done < rate; done += Frames) {
        for (float& v : input) v = noise(random);
        engine.Process(input.data(), true, pointers, Frames);
    }
    for (ULONG done = 0; done < 10 * rate; done += Frames) {
        engine.Process(nullptr, false, pointers, Frames);
    }
    return engine.Network().CountDenormals();
}

TEST(ReverbEngine, NoDenormalsAfterTheTailWhateverTheFloatMode)
{
    // The portable table sets no flush-to-zero: the engine must stay out of denormals itself. The
    // reverb's own kernel table follows the signal kernels' choice when the engine is made.
    const KernelTable table = ActiveSignalKernels;
    ActiveSignalKernels = &PortableKernels;
    PortableKernels.EnterFloatMode(&PortableKernels);
#if defined(__x86_64__)
    // The flags are cleared after EnterFloatMode, so that call can't alter them again. The saved
    // control word and the table are both put back for later tests in this process.
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved & ~0x8040u);  // flush-to-zero and denormals-are-zero off
    EXPECT_EQ(DenormalsAfterSilence(48000), 0u);
#if SPX_SIMD_KERNELS
    ActiveSignalKernels = &SimdKernels2;
    EXPECT_EQ(DenormalsAfterSilence(48000), 0u) << "the SIMD table without the flush";
    // This last run follows the SIMD table's own choice of float mode.
    SimdKernels2.EnterFloatMode(&SimdKernels2);
    EXPECT_EQ(DenormalsAfterSilence(44100), 0u);
#endif
    _mm_setcsr(saved);
    ActiveSignalKernels = table;
#else
    EXPECT_EQ(DenormalsAfterSilence(48000), 0u);
    ActiveSignalKernels = table;
#endif
}

TEST(ReverbEngine, TailEndsAfterTheDecayTimeWithoutInput)
{
    CReverbEngine engine;
    float out[4][128] = {};
    float* pointers[4] = {out[0], out[1], out[2], out[3]};
    EXPECT_FALSE(engine.Process(nullptr, true, pointers, 128)) << "not configured";
    ASSERT_TRUE(engine.Configure(48000));
    ReverbEngineParams b = Room(0.1f, 1.0f);
    engine.ApplyParameters(b, true);
    EXPECT_EQ(engine.DecayFrames(), 4800u);
    float input[128] = {1.0f};
    EXPECT_TRUE(engine.Process(input, true, pointers, 128));
    // 37 calls return true, giving 37 times 128 = 4736; the 38th brings the count to 4864, past
    // 4800, and returns false without being added.
    ULONG silent = 0;
    while (engine.Process(nullptr, false, pointers, 128)) silent += 128;
    EXPECT_EQ(silent, 4736u) << "the call whose count passes 4800 is the last";
    EXPECT_TRUE(engine.Process(input, true, pointers, 128)) << "input again starts over";
}

TEST(ReverbEngine, LongCallsAreTakenInPiecesOf128)
{
    // 300 frames at once match three calls of 128, 128 and 44.
    CReverbEngine whole, parts;
    ASSERT_TRUE(whole.Configure(48000));
    ASSERT_TRUE(parts.Configure(48000));
    ReverbEngineParams a, b;
    whole.ApplyParameters(a, true);
    parts.ApplyParameters(b, true);
    std::vector<float> input(300);
    for (size_t i = 0; i < input.size(); ++i) input[i] = std::sin(0.01f * static_cast<float>(i));
    std::vector<float> w[4], p[4];
    for (int k = 0; k < 4; ++k) {
        w[k].assign(300 * 4, 0.0f);
        p[k].assign(300 * 4, 0.0f);
    }
    // By default the first tap is 336 frames at 48 kHz, so a single period of 300 would compare
    // little but silence. Four periods also cover pieces that begin away from multiples of 128.
    for (int period = 0; period < 4; ++period) {
        float* wp[4] = {w[0].data() + period * 300, w[1].data() + period * 300, w[2].data() + period * 300,
                        w[3].data() + period * 300};
        whole.Process(input.data(), true, wp, 300);
        for (ULONG off : {0u, 128u, 256u}) {
            const ULONG n = off == 256 ? 44 : 128;
            float* pp[4] = {p[0].data() + period * 300 + off, p[1].data() + period * 300 + off,
                            p[2].data() + period * 300 + off, p[3].data() + period * 300 + off};
            parts.Process(input.data() + off, true, pp, n);
        }
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(w[k], p[k]) << k;
    EXPECT_GT(std::fabs(w[0].back()), 0.0f);
}

TEST(ReverbEngine, ASecondChangeWaitsForTheFadeOfTheFirst)
{
    CReverbEngine engine;
    ASSERT_TRUE(engine.Configure(48000));
    ReverbEngineParams b;
    engine.ApplyParameters(b, true);
    float out[4][128] = {};
    float* pointers[4] = {out[0], out[1], out[2], out[3]};
    float input[128] = {};
    engine.Process(input, true, pointers, 128);

    b.DecayTime = 3.0f;
    b.ChangeMask = 1u << 5;
    // Bit 5 marks the decay time and bit 9 the reflections delay; the second change is held as
    // pending until the first fade is done.
    engine.ApplyParameters(b, false);
    engine.Process(input, true, pointers, 128);
    EXPECT_TRUE(engine.Network().IsFading());
    b.ReflectionsDelay = 0.02f;
    b.ChangeMask = 1u << 9;
    engine.ApplyParameters(b, false);
    // Counts the call made before the second change. After 14 times 512 = 7168 frames that change
    // is still pending, and the next call of 128 takes it up, 7296 in all.
    ULONG frames = 128;
    while (engine.Network().HasPending()) {
        engine.Process(input, true, pointers, 128);
        frames += 128;
        ASSERT_LT(frames, 20000u);
    }
    EXPECT_EQ(frames, 14u * 512u + 128u) << "the first fade runs 14 blocks of 512 frames";
    // The first change is now in force by itself: 3 s of decay gives the 2335-frame line about
    // 0.894, while the new tap is checked only after the second fade.
    const float gain = engine.Network().Current().Fdn[0].Damp.Gain;
    EXPECT_NEAR(gain, std::exp(-2335.0f / (48000.0f * 3.0f / 6.9077549f)), 1e-6f);
    while (engine.Network().IsFading()) engine.Process(input, true, pointers, 128);
    EXPECT_EQ(engine.Network().Current().Reflection[0].Tap0, 960u);
}

TEST(ReverbEngine, ReleasedNetworkIsUnconfigured)
{
    CReverbEngine engine;
    ASSERT_TRUE(engine.Configure(96000));
    EXPECT_TRUE(engine.Network().IsConfigured());
    EXPECT_TRUE(engine.Configure(96000)) << "same configuration kept";
    // After this the engine answers Process as it did before it was configured.
    engine.Destroy();
    EXPECT_FALSE(engine.Network().IsConfigured());
    float out[4][64] = {};
    float* pointers[4] = {out[0], out[1], out[2], out[3]};
    EXPECT_FALSE(engine.Process(nullptr, false, pointers, 64));
}

}  // namespace
