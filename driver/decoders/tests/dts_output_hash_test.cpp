// The DTS decoder's output pinned bit for bit: every stream the other tests decode, the fuzzer's seeds and
// damaged frames, under every option set the fuzzer uses, hashed against what the decoder gave when its
// speed work began. A change that moves one bit of any sample, a produced count or a status fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "driver/decoders/testing/dts_frame_writer.h"
#include "driver/engine/portable_kernels.h"
#include "driver/engine/simd_kernels.h"

using namespace dtstest;

namespace {

struct Settings {
    LONG bits, layout, route, channels, esMatrix, upmix;
    BYTE highRate;
};

// The fuzzer's sets: every layout, every sample width, the matrix flags, the frequency extension on and off.
constexpr Settings kSettings[] = {
    {16, 8, 1, 7, 2, 0, 1}, {24, 2, 1, 2, 1, 1, 0}, {32, 9, 1, 8, 0, 1, 1}, {16, 9, 3, 8, 1, 1, 0},
    {24, 6, 2, 4, 2, 0, 1}, {16, 7, 1, 6, 1, 1, 0}, {32, 0, 0, 1, 2, 0, 1}, {16, 9, 2, 7, 0, 0, 1},
};

class Fnv {
public:
    void Add(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i)
            m_hash = (m_hash ^ p[i]) * 0x100000001B3ull;
    }
    void Add(int64_t v) { Add(&v, sizeof v); }
    uint64_t Value() const { return m_hash; }

private:
    uint64_t m_hash = 0xCBF29CE484222325ull;
};

std::unique_ptr<CDtsDecoder> Open(const Settings& s)
{
    return OpenDecoder([&](DtsOptions& o) {
        o.sampleBits = s.bits;
        o.outputLayout = s.layout;
        o.monoSurroundRoute = s.route;
        o.outputChannels = s.channels;
        o.esMatrixMode = s.esMatrix;
        o.stereoMatrixUpmix = s.upmix;
        o.highRateEnable = s.highRate;
    });
}

// Status, produced count and bytes of every frame, each frame decoded twice as the fuzzer does.
void HashDecode(Fnv& hash, CDtsDecoder& decoder, const std::vector<Bytes>& frames)
{
    std::vector<BYTE> buffer(4096 * 8 * 4);
    for (const Bytes& f : frames)
        for (int pass = 0; pass < 2; ++pass) {
            ULONG produced = 0;
            const LONG status = decoder.DecodeFrame(f.data(), static_cast<ULONG>(f.size()), buffer.data(),
                                                    static_cast<ULONG>(buffer.size()), &produced);
            hash.Add(status);
            hash.Add(static_cast<int64_t>(produced));
            hash.Add(buffer.data(), produced < buffer.size() ? produced : buffer.size());
        }
}

uint64_t HashUnderEverySet(const std::vector<Bytes>& frames)
{
    Fnv hash;
    for (const Settings& s : kSettings) {
        auto decoder = Open(s);
        HashDecode(hash, *decoder, frames);
    }
    return hash.Value();
}

const StreamCase kFive{"five48", "5.0(side)", 5, 48000, "1280k", ""};

std::vector<Bytes> SeedFrames(const char* name, const char* input, const char* encode)
{
    return SplitFrames(Encode(name, input, encode));
}

// Bytes flipped across the frames' bodies, past the sync word and header, so the Huffman books, the fields'
// checks and the overrun guard all see damaged codes.
std::vector<Bytes> Damaged(std::vector<Bytes> frames)
{
    uint32_t seed = 12345;
    for (Bytes& f : frames) {
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1664525u + 1013904223u;
            const size_t at = 16 + (seed >> 8) % (f.size() - 16);
            f[at] ^= static_cast<uint8_t>(1u << (seed & 7));
        }
    }
    return frames;
}

// Each frame's one subframe ends in a partial subsubframe of 1 to 7 samples, its block count raised to
// match: no codes are sent for those samples, which decode as silence.
std::vector<Bytes> WithPartialSubsubframes(std::vector<Bytes> frames)
{
    auto decoder = OpenDecoder();
    dts::DtsDecoderState& s = *decoder->State();
    auto put = [](Bytes& f, int64_t at, int bits, uint32_t value) {
        for (int b = 0; b < bits; ++b, ++at) {
            uint8_t& byte = f[static_cast<size_t>(at / 8)];
            const uint8_t mask = static_cast<uint8_t>(0x80u >> (at % 8));
            byte = static_cast<uint8_t>((value >> (bits - 1 - b)) & 1u ? byte | mask : byte & ~mask);
        }
    };
    for (size_t i = 0; i < frames.size(); ++i) {
        Bytes& f = frames[i];
        std::memset(s.frame, 0, sizeof s.frame);
        std::memcpy(s.frame, f.data(), std::min(f.size(), sizeof s.frame - 2 * sizeof s.frame[0]));
        s.reader.wordCount = static_cast<int>((f.size() + 3) / 4);
        if (CDtsDecoder::ReadFrameHeaders(s) <= 0 || s.coding.subframes != 1)
            continue;
        const uint32_t partial = 1 + static_cast<uint32_t>(i % 7);
        put(f, s.reader.Position(s.frame) + 2, 3, partial);  // PSC, after NSSC
        put(f, 39, 7, static_cast<uint32_t>(s.header.nblks) + partial);  // NBLKS
    }
    return frames;
}

struct HashCase {
    const char* name;
    std::vector<Bytes> (*frames)();
    uint64_t expected;
};

void PrintTo(const HashCase& c, std::ostream* os) { *os << c.name; }

std::vector<Bytes> Stream(const char* name, const char* layout, int channels, int rate, const char* bitrate,
                          const char* extra)
{
    return Frames(StreamCase{name, layout, channels, rate, bitrate, extra});
}

const HashCase kCases[] = {
    {"mono48", [] { return Stream("mono48", "mono", 1, 48000, "384k", ""); }, 0x7c281060f99faa91ull},
    {"stereo44", [] { return Stream("stereo44", "stereo", 2, 44100, "768k", ""); }, 0x13f8a490e853d0b8ull},
    {"stereo48adpcm", [] { return Stream("stereo48adpcm", "stereo", 2, 48000, "512k", "-dca_adpcm 1"); }, 0x84ed023c6eb93c6full},
    {"quad48", [] { return Stream("quad48", "quad(side)", 4, 48000, "1024k", ""); }, 0x3240636f443d96d1ull},
    {"five44", [] { return Stream("five44", "5.0(side)", 5, 44100, "1280k", "-dca_adpcm 1"); }, 0x4b0bf70d23a88287ull},
    {"five1_48", [] { return Stream("five1_48", "5.1(side)", 6, 48000, "1509k", ""); }, 0xf245f72c925868cdull},
    {"five1_44", [] { return Stream("five1_44", "5.1(side)", 6, 44100, "960k", "-dca_adpcm 1"); }, 0xe0eecba266d9c8f8ull},
    {"five1_48_14bit",
     [] {
         std::vector<Bytes> frames = Stream("five1_48", "5.1(side)", 6, 48000, "1509k", "");
         for (Bytes& f : frames)
             f = ToForm(f, 4);
         return frames;
     },
     0xf245f72c925868cdull},
    {"backChannel",
     [] {
         std::vector<Bytes> frames;
         for (int pcmr : {0, 1})
             for (Bytes& f : WithXch(Frames(kFive), pcmr, [](size_t i) { return OneBack(static_cast<uint32_t>(i) * 31u + 5u); }))
                 frames.push_back(std::move(f));
         return frames;
     },
     0x44ad9c0bd6330d00ull},
    {"highRate",
     [] {
         std::vector<Bytes> frames;
         for (int start : {0, 20})
             for (bool high : {false, true})
                 for (Bytes& f : WithX96(Frames(kFive), [&](size_t i) {
                          return Extension(static_cast<uint32_t>(i) * 13u + 1u, 5, start, high);
                      }))
                     frames.push_back(std::move(f));
         return frames;
     },
     0x6212a5ace4329bull},
    {"seedPink51",
     [] {
         return SeedFrames("seed_s51.dts",
                           "-f lavfi -i \"anoisesrc=c=pink:r=48000:a=0.4:d=0.2:s=1\" -filter_complex "
                           "\"pan=5.1(side)|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0\"",
                           "-b:a 1509k");
     },
     0x891456d973c72fd4ull},
    {"seedStereoAdpcm",
     [] {
         return SeedFrames("seed_stereo.dts", "-f lavfi -i \"anoisesrc=r=44100:a=0.4:d=0.2:s=2\" -ac 2",
                           "-b:a 768k -dca_adpcm 1");
     },
     0x37d2b61cce43ac85ull},
    {"partialSubsubframes", [] { return WithPartialSubsubframes(Stream("five1_48", "5.1(side)", 6, 48000, "1509k", "")); },
     0xbcba7877345557a7ull},
    {"damaged51", [] { return Damaged(Stream("five1_48", "5.1(side)", 6, 48000, "1509k", "")); }, 0x47726aecc0d63a0ull},
    {"damagedAdpcm", [] { return Damaged(Stream("five1_44", "5.1(side)", 6, 44100, "960k", "-dca_adpcm 1")); }, 0x304a7f8b335530f2ull},
};

class DtsOutputHashTest : public ::testing::TestWithParam<HashCase> {};

// Under the portable kernel table and under the second SIMD table (the decoder's AVX rows where the
// processor has them): the same pinned output.
TEST_P(DtsOutputHashTest, MatchesThePinnedOutput)
{
    const HashCase& c = GetParam();
    const std::vector<Bytes> frames = c.frames();
    ASSERT_GT(frames.size(), 5u);
    const KernelTable saved = ActiveSignalKernels;
    std::vector<std::pair<const char*, KernelTable>> tables{{"portable", &PortableKernels}};
#if SPX_SIMD_KERNELS
    tables.emplace_back("simd2", &SimdKernels2);
#endif
    for (const auto& [name, table] : tables) {
        ActiveSignalKernels = table;
        const uint64_t hash = HashUnderEverySet(frames);
        EXPECT_EQ(hash, c.expected) << name << ": 0x" << std::hex << hash;
    }
    ActiveSignalKernels = saved;
}

INSTANTIATE_TEST_SUITE_P(Streams, DtsOutputHashTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HashCase>& info) { return std::string(info.param.name); });

}  // namespace
