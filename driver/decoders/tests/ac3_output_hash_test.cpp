// The AC-3 decoder's output pinned bit for bit: streams of several layouts and rates with their dither,
// and the same frames damaged with repaired CRCs, in 64-bit and 16-bit output under each routine set,
// hashed against what the decoder gave before its AVX routines came.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "driver/decoders/testing/ac3_test_support.h"

using namespace ac3test;

namespace {

struct Ac3HashCase {
    const char* name;
    const char* input;   // lavfi graph options
    const char* encode;  // encoder options
    bool damaged;
    uint64_t expected;
};

void PrintTo(const Ac3HashCase& c, std::ostream* os) { *os << c.name; }

uint64_t Fnv1a(uint64_t hash, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ p[i]) * 0x100000001B3ull;
    return hash;
}

// Bits flipped past each frame's header, the CRCs repaired so that the damaged codes are decoded.
std::vector<Bytes> DamagedAc3(std::vector<Bytes> frames)
{
    uint32_t seed = 4321;
    for (Bytes& f : frames) {
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1664525u + 1013904223u;
            const size_t at = 8 + (seed >> 8) % (f.size() - 10);
            f[at] ^= static_cast<uint8_t>(1u << (seed & 7));
        }
        RepairCrcs(f);
    }
    return frames;
}

// Status and samples of every frame, 64-bit then 16-bit output.
uint64_t HashAc3Decode(const std::vector<Bytes>& frames, const Ac3RoutineSet& routines)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    for (LONG format : {1, 16}) {
        auto decoder = OpenPlainDecoder([&](Ac3Options& o) { o.OutputFormat = format; }, routines.sse2, routines.avx);
        if (!decoder)
            return 0;
        std::vector<uint8_t> buffer(CAc3Decoder::kFrames * 6 * 8);
        for (const Bytes& f : frames) {
            const HRESULT status = decoder->DecodeFrame(reinterpret_cast<const USHORT*>(f.data()),
                                                        static_cast<ULONG>(f.size()), buffer.data());
            hash = Fnv1a(hash, &status, sizeof status);
            hash = Fnv1a(hash, buffer.data(), CAc3Decoder::kFrames * 6 * (format == 1 ? 8 : 2));
        }
    }
    return hash;
}

class Ac3OutputHashTest : public ::testing::TestWithParam<Ac3HashCase> {};

TEST_P(Ac3OutputHashTest, MatchesThePinnedOutput)
{
    const Ac3HashCase& c = GetParam();
    std::vector<Bytes> frames = SplitFrames(Encode(std::string("hash_") + c.name + ".ac3", c.input, c.encode));
    ASSERT_GT(frames.size(), 10u);
    if (c.damaged)
        frames = DamagedAc3(std::move(frames));
    for (const Ac3RoutineSet& routines : kAc3RoutineSets) {
        if (routines.sse2 && !ac3::kSse2Built)
            continue;
        const uint64_t hash = HashAc3Decode(frames, routines);
        EXPECT_EQ(hash, c.expected) << c.name << " " << routines.name << ": 0x" << std::hex << hash;
    }
}

constexpr const char* kNoise51 =
    "-f lavfi -i \"anoisesrc=c=pink:r=48000:a=0.5:d=0.5:s=11\" -f lavfi -i \"sine=f=523:r=48000:d=0.5\" "
    "-filter_complex \"[0][1]amerge=inputs=2,pan=5.1|c0=c0|c1=c1+0.2*c0|c2=0.5*c0|c3=c1|c4=0.3*c0|c5=c1\"";
constexpr const char* kNoiseStereo =
    "-f lavfi -i \"anoisesrc=c=white:r=44100:a=0.3:d=0.5:s=5\" -f lavfi -i \"sine=f=300:r=44100:d=0.5\" "
    "-filter_complex \"[0][1]amerge=inputs=2,pan=stereo|c0=c0+c1|c1=0.5*c0\"";
constexpr const char* kToneMono = "-f lavfi -i \"sine=f=1000:r=32000:d=0.5\" -ac 1";

const Ac3HashCase kAc3HashCases[] = {
    {"s51_448", kNoise51, "-ar 48000 -b:a 448k", false, 0x0bba4c46502cadcaull},
    {"s51_96", kNoise51, "-ar 48000 -b:a 96k", false, 0xafe22ac2b5aec473ull},
    {"s51_640_damaged", kNoise51, "-ar 48000 -b:a 640k", true, 0x9ac933a2f17d9bdaull},
    {"stereo_coupled_96", kNoiseStereo, "-ar 44100 -b:a 96k -channel_coupling 1 -cpl_start_band 1", false,
     0x63e9396b3565d6c8ull},
    {"stereo_192_damaged", kNoiseStereo, "-ar 44100 -b:a 192k", true, 0x65cd63c22362dc79ull},
    {"mono_64", kToneMono, "-ar 32000 -b:a 64k", false, 0x9952fadbd6f59adeull},
};

INSTANTIATE_TEST_SUITE_P(Streams, Ac3OutputHashTest, ::testing::ValuesIn(kAc3HashCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
