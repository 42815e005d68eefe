// The engine's output, bit for bit, over rooms, rates and a script that walks every path of a period:
// steady input, odd call sizes, calls longer than one step, a cross-fade with a second change waiting,
// the input stopping and starting again, and a long silent tail. The hashes were taken from the engine
// before its loops were reworked for speed; any change of arithmetic or order shows here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "driver/effects/reverb_engine.h"
#include "driver/engine/portable_kernels.h"
#include "driver/engine/simd_kernels.h"

namespace {

// Exact floats in [-0.5, 0.5) from a fixed sequence, the same on every library.
class Noise {
public:
    float Next()
    {
        m_State ^= m_State << 13;
        m_State ^= m_State >> 17;
        m_State ^= m_State << 5;
        return static_cast<float>(m_State >> 8) * (1.0f / 16777216.0f) - 0.5f;
    }

private:
    std::uint32_t m_State = 2463534242u;
};

class Fnv {
public:
    void Add(const void* data, size_t bytes)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < bytes; ++i) m_Hash = (m_Hash ^ p[i]) * 1099511628211ull;
    }
    std::uint64_t Value() const { return m_Hash; }

private:
    std::uint64_t m_Hash = 14695981039346656037ull;
};

// A room: the default block with some fields changed.
using P = ReverbEngineParams;
ReverbEngineParams Room(std::initializer_list<std::pair<float P::*, float>> fields)
{
    ReverbEngineParams b;
    for (const auto& [field, value] : fields) b.*field = value;
    return b;
}

ReverbEngineParams Hall()
{
    return Room({{&P::Density, 0.5f}, {&P::Diffusion, 0.7f}, {&P::GainLF, 0.5f}, {&P::DecayTime, 4.0f},
                 {&P::DecayTimeHF, 2.0f}, {&P::DecayTimeLF, 4.8f}, {&P::ReflectionsDelay, 0.02f},
                 {&P::ReflectionsAzimuth, 30.0f}, {&P::ReflectionsSpread, 0.4f}, {&P::LateDelay, 0.03f},
                 {&P::LateAzimuth, -60.0f}, {&P::LateSpread, 0.5f}, {&P::EchoTime, 0.15f}, {&P::EchoDepth, 0.5f},
                 {&P::ModulationTime, 0.5f}, {&P::ModulationDepth, 0.7f}});
}

ReverbEngineParams SmallRoom()
{
    return Room({{&P::Density, 0.0f}, {&P::Diffusion, 0.0f}, {&P::GainHF, 0.1f}, {&P::DecayTime, 0.3f},
                 {&P::DecayTimeHF, 0.1f}, {&P::DecayTimeLF, 0.5f}, {&P::ReflectionsDelay, 0.0f}, {&P::LateDelay, 0.0f},
                 {&P::EchoTime, 0.075f}, {&P::EchoDepth, 1.0f}, {&P::ModulationTime, 0.04f},
                 {&P::ModulationDepth, 1.0f}, {&P::HFReference, 2000.0f}, {&P::LFReference, 100.0f}});
}

ReverbEngineParams Cavern()
{
    return Room({{&P::DecayTime, 8.0f}, {&P::DecayTimeHF, 4.0f}, {&P::DecayTimeLF, 8.0f}, {&P::ReflectionsDelay, 0.3f},
                 {&P::LateDelay, 0.1f}, {&P::LateAzimuth, 180.0f}, {&P::LateSpread, 0.0f}, {&P::ModulationTime, 4.0f},
                 {&P::ModulationDepth, 0.3f}, {&P::EchoDepth, 0.2f}});
}

struct Played {
    std::uint64_t Hash;
    ULONG TrueCalls;
};

// Plays the script and hashes every output sample and every call's result.
Played Play(ULONG rate, const ReverbEngineParams& first, const ReverbEngineParams& second,
         const ReverbEngineParams& third)
{
    CReverbEngine engine;
    EXPECT_TRUE(engine.Configure(rate));
    EXPECT_EQ(engine.Network().Kernels()->MixScaled, ChooseReverbKernels()->MixScaled);
    ReverbEngineParams block = first;
    engine.ApplyParameters(block, true);
    Noise noise;
    Fnv hash;
    ULONG trueCalls = 0;
    std::vector<float> input(400), out[4];
    for (auto& o : out) o.resize(400);
    auto call = [&](ULONG frames, bool present) {
        for (ULONG i = 0; i < frames; ++i) input[i] = noise.Next();
        // The engine adds to what the outputs hold.
        for (ULONG k = 0; k < 4; ++k) {
            for (ULONG i = 0; i < frames; ++i) out[k][i] = 0.001f * static_cast<float>(k + 1);
        }
        float* pointers[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
        const bool more = engine.Process(present ? input.data() : nullptr, present, pointers, frames);
        trueCalls += more;
        for (ULONG k = 0; k < 4; ++k) hash.Add(out[k].data(), frames * sizeof(float));
        hash.Add(&more, sizeof more);
    };
    static constexpr ULONG Sizes[] = {128, 97, 128, 3, 300, 64, 1, 128, 255, 128};
    ULONG size = 0;
    auto next = [&] { return Sizes[size++ % std::size(Sizes)]; };
    for (int i = 0; i < 60; ++i) call(next(), true);
    block = second;
    engine.ApplyParameters(block, false);
    for (int i = 0; i < 20; ++i) call(next(), true);
    block = third;
    engine.ApplyParameters(block, false);
    while (engine.Network().IsFading() || engine.Network().HasPending()) call(next(), true);
    for (int i = 0; i < 30; ++i) call(next(), false);
    for (int i = 0; i < 10; ++i) call(next(), true);
    for (ULONG silent = 0; silent < rate * 2; silent += 128) call(128, false);
    return {hash.Value(), trueCalls};
}

TEST(ReverbOutputPin, EveryPathKeepsItsOutputBitForBit)
{
    struct Case {
        ULONG rate;
        ReverbEngineParams (*first)();
        ReverbEngineParams (*second)();
        ReverbEngineParams (*third)();
        Played expected;
    } cases[] = {
        {48000, [] { return ReverbEngineParams{}; }, Hall, SmallRoom, {0xbc7350c7e1071081ull, 352}},
        {44100, Hall, Cavern, [] { return ReverbEngineParams{}; }, {0xae0a63e8f0564ed1ull, 753}},
        {22050, SmallRoom, Hall, Cavern, {0x91b80b7b85282acaull, 585}},
        {96000, Cavern, SmallRoom, Hall, {0x580e0e9e5811f87dull, 1740}},
        {32000, Hall, [] { return ReverbEngineParams{}; }, Cavern, {0x2ff500de5b7cd14full, 740}},
    };
    // The reverb's kernel table follows the signal kernels' choice when the first reverb is made.
    const KernelTable saved = ActiveSignalKernels;
#if SPX_SIMD_KERNELS
    const KernelTable tables[] = {&PortableKernels, &SimdKernels2};
#else
    const KernelTable tables[] = {&PortableKernels};
#endif
    for (KernelTable table : tables) {
        ActiveSignalKernels = table;
        const char* name = table == &PortableKernels ? "portable" : "SIMD";
        for (const Case& c : cases) {
            const Played run = Play(c.rate, c.first(), c.second(), c.third());
            EXPECT_EQ(run.Hash, c.expected.Hash) << name << ", " << c.rate << " Hz: 0x" << std::hex << run.Hash;
            EXPECT_EQ(run.TrueCalls, c.expected.TrueCalls) << name << ", " << c.rate << " Hz";
        }
    }
    ActiveSignalKernels = saved;
}

}  // namespace
