// The DTS decoder object: options, refusals, capacity, and decoders that never disturb each other.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "driver/decoders/tests/dts_test_support.h"

using namespace dtstest;

namespace {

const std::vector<Bytes>& Stream51()
{
    static const std::vector<Bytes> frames = SplitFrames(Encode(
        "object51.dts",
        "-f lavfi -i \"anoisesrc=c=pink:r=48000:a=0.4:d=0.3:s=9\" -filter_complex "
        "\"pan=5.1(side)|c0=c0|c1=0.8*c0|c2=0.6*c0|c3=0.5*c0|c4=0.4*c0|c5=0.3*c0\"",
        "-b:a 1509k"));
    return frames;
}

TEST(DtsDecoderObject, OpenWritesTheDefaultsOnceAndKeepsTheCallersRoute)
{
    IDtsDecoder* raw = nullptr;
    ASSERT_EQ(CreateDtsDecoder(&raw), S_OK);
    std::unique_ptr<IDtsDecoder> decoder(raw);
    DtsStreamInfo info{};
    EXPECT_EQ(decoder->GetStreamInfo(&info), -1);  // not opened
    DtsOptions o{};
    o.monoSurroundRoute = 2;
    ASSERT_EQ(decoder->Open(&o), 0);
    EXPECT_EQ(o.sampleBits, 16);
    EXPECT_EQ(o.outputLayout, 7);
    EXPECT_EQ(o.monoSurroundRoute, 2);
    EXPECT_EQ(o.outputChannels, 6);
    EXPECT_EQ(o.esMatrixMode, 1);
    EXPECT_EQ(o.stereoMatrixUpmix, 1);
    DtsOptions again{};
    again.sampleBits = 99;
    EXPECT_EQ(decoder->Open(&again), 0);
    EXPECT_EQ(again.sampleBits, 99);  // a second Open touches nothing
    ASSERT_EQ(decoder->GetStreamInfo(&info), 0);
    EXPECT_EQ(info.sampleRate, 48000);
    EXPECT_EQ(info.amode, 0);
    EXPECT_EQ(decoder->IsReady(1), 0);
    EXPECT_EQ(decoder->IsReady(0), -1);
    EXPECT_EQ(decoder->GetStreamInfo(nullptr), -1);
    EXPECT_EQ(decoder->SetOptions(nullptr), -1);
}

TEST(DtsDecoderObject, SetOptionsRefusesWidthsAndChannelCountsTheOutputCannotTake)
{
    auto decoder = OpenDecoder();
    const DtsOptions before = decoder->State()->options;
    for (auto bad : {std::pair<LONG, LONG>{20, 6}, {8, 6}, {16, 0}, {16, 9}}) {
        DtsOptions o = before;
        o.sampleBits = bad.first;
        o.outputChannels = bad.second;
        EXPECT_EQ(decoder->SetOptions(&o), -1) << bad.first << "/" << bad.second;
        EXPECT_EQ(decoder->State()->options.sampleBits, before.sampleBits);
        EXPECT_EQ(decoder->State()->options.outputChannels, before.outputChannels);
    }
}

TEST(DtsDecoderObject, NullArgumentsAndAShortBufferWriteNothing)
{
    const auto& frames = Stream51();
    ASSERT_GT(frames.size(), 3u);
    auto decoder = OpenDecoder();
    std::vector<BYTE> out(512 * 6 * 3 + 1, 0xA5);
    ULONG produced = 7;
    EXPECT_EQ(decoder->DecodeFrame(frames[0].data(), static_cast<ULONG>(frames[0].size()), out.data(), 0, nullptr), -2);
    EXPECT_EQ(decoder->DecodeFrame(nullptr, 0, out.data(), 0, &produced), -2);
    EXPECT_EQ(produced, 7u);
    // One byte short of the frame's 512 six-channel 24-bit sample frames: refused, the buffer untouched.
    EXPECT_EQ(decoder->DecodeFrame(frames[0].data(), static_cast<ULONG>(frames[0].size()), out.data(),
                                   512 * 6 * 3 - 1, &produced), 5);
    EXPECT_EQ(produced, 0u);
    for (BYTE b : out)
        ASSERT_EQ(b, 0xA5);
    EXPECT_EQ(decoder->DecodeFrame(frames[0].data(), static_cast<ULONG>(frames[0].size()), out.data(),
                                   512 * 6 * 3, &produced), 0);
    EXPECT_EQ(produced, 512u * 6 * 3);
    EXPECT_EQ(out.back(), 0xA5);
}

// Header fields patched in a real frame: the frame is refused and reports the last good frame's bytes.
TEST(DtsDecoderObject, RefusedHeadersReportTheLastGoodFramesBytes)
{
    const auto& frames = Stream51();
    auto decoder = OpenDecoder();
    ULONG produced = 0;
    std::vector<BYTE> out(4096 * 8 * 4);
    auto patch = [](Bytes f, int bit, int width, uint32_t value) {
        for (int k = 0; k < width; ++k) {
            int b = bit + k;
            uint8_t mask = static_cast<uint8_t>(0x80u >> (b & 7));
            f[b >> 3] = static_cast<uint8_t>((value >> (width - 1 - k)) & 1 ? f[b >> 3] | mask : f[b >> 3] & ~mask);
        }
        return f;
    };
    struct {
        const char* name;
        int bit, width;
        uint32_t value;
    } rows[] = {
        {"sync", 28, 4, 0},          {"NBLKS 4", 39, 7, 4},       {"FSIZE 95", 46, 14, 94},
        {"FSIZE 8193", 46, 14, 8192}, {"AMODE 10", 60, 6, 10},     {"LFF 3", 85, 2, 3},
        {"PCMR 4", 95, 3, 4},         {"PCMR 7", 95, 3, 7},
    };
    for (const auto& r : rows) {
        ASSERT_EQ(decoder->DecodeFrame(frames[1].data(), static_cast<ULONG>(frames[1].size()), out.data(),
                                       static_cast<ULONG>(out.size()), &produced), 0);
        Bytes bad = patch(frames[2], r.bit, r.width, r.value);
        EXPECT_EQ(decoder->DecodeFrame(bad.data(), static_cast<ULONG>(bad.size()), out.data(),
                                       static_cast<ULONG>(out.size()), &produced), 5) << r.name;
        EXPECT_EQ(produced, 512u * 6 * 3) << r.name;
    }
    // A payload cut short of its frame reads zeros past its end and is refused.
    Bytes cut(frames[3].begin(), frames[3].begin() + 200);
    EXPECT_NE(decoder->DecodeFrame(cut.data(), static_cast<ULONG>(cut.size()), out.data(),
                                   static_cast<ULONG>(out.size()), &produced), 0);
}

// Two decoders in two threads give what each gives alone: nothing mutable is shared.
TEST(DtsDecoderObject, TwoDecodersInTwoThreadsDoNotDisturbEachOther)
{
    const auto& frames = Stream51();
    auto alone = OpenDecoder();
    std::vector<int32_t> expected = DecodeWithOurs(*alone, frames);
    auto stereo = OpenDecoder([](DtsOptions& o) {
        o.outputLayout = 2;
        o.outputChannels = 2;
        o.sampleBits = 16;
    });
    std::vector<int32_t> expectedStereo = DecodeWithOurs(*stereo, frames);
    std::vector<int32_t> a, b;
    auto first = OpenDecoder();
    auto second = OpenDecoder([](DtsOptions& o) {
        o.outputLayout = 2;
        o.outputChannels = 2;
        o.sampleBits = 16;
    });
    for (int round = 0; round < 4; ++round) {
        std::thread t1([&] { a = DecodeWithOurs(*first, frames); });
        std::thread t2([&] { b = DecodeWithOurs(*second, frames); });
        t1.join();
        t2.join();
        if (round == 0) {
            EXPECT_EQ(a, expected);
            EXPECT_EQ(b, expectedStereo);
        }
    }
}

TEST(DtsSynthesis, FastTransformsMatchTheirDefinitions)
{
    float x[64], y[64];
    for (int i = 0; i < 64; ++i)
        x[i] = static_cast<float>(std::sin(i * 0.37) * 1000.0);
    const double pi = std::acos(-1.0);
    dts::DctIv32(x, y);
    for (int k = 0; k < 32; ++k) {
        double sum = 0;
        for (int i = 0; i < 32; ++i)
            sum += x[i] * std::cos((2 * i + 1) * (2 * k + 1) * pi / 128);
        EXPECT_NEAR(y[k], 0.25 * sum, 1e-3) << k;
    }
    dts::DctIv64(x, y);
    for (int k = 0; k < 64; ++k) {
        double sum = 0;
        for (int i = 0; i < 64; ++i)
            sum += x[i] * std::cos((2 * i + 1) * (2 * k + 1) * pi / 256);
        EXPECT_NEAR(y[k], std::sqrt(2.0) / 8 * sum, 1e-3) << k;
    }
}

TEST(DtsTables, EveryBookDecodesEachOfItsCodesAndFillsTheCodeSpace)
{
    for (int id = 0; id < dts::kBookCount; ++id) {
        const dts::DtsCodeBook& book = dts::CodeBook(id);
        double kraft = 0;
        DtsHuffmanCode code;
        ASSERT_TRUE(code.Init(book));
        for (int i = 0; i < book.count; ++i) {
            kraft += std::ldexp(1.0, -book.lengths[i]);
            uint32_t words[4] = {static_cast<uint32_t>(book.codes[i]) << (32 - book.lengths[i]), 0, 0, 0};
            DtsBitReader r;
            r.Start(words, 2);
            int32_t v = 0;
            ASSERT_TRUE(code.Read(r, v)) << dts::kCodeBookSources[id].name << " entry " << i;
            EXPECT_EQ(v, book.symbols[i]);
            EXPECT_EQ(r.bitPos, 1 + book.lengths[i]);
        }
        EXPECT_EQ(kraft, 1.0) << dts::kCodeBookSources[id].name;
    }
}

}  // namespace
