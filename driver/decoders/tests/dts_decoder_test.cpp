// The DTS decoder object: options, refusals, capacity, and decoders that never disturb each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "driver/decoders/testing/dts_test_support.h"

using namespace dtstest;

namespace {

// Drives the DTS decoder through its public interface and then, by way of State() and the static
// stage functions, straight into its synthesis, code book, LFE and mixing code. The clip built
// here is encoded once, on first use, and shared read-only by the tests of the object itself.
// Later tests skip the bitstream: they write subbands, LFE values or channel samples into a
// decoder's state, call one stage, and compare the output and the state left behind. Where vector
// rows exist, the portable rows are the reference, and two decoders fed identical input stand side
// by side.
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
    // Zeroed options ask for the defaults; the route is set beforehand because it is the one field
    // here that Open must leave as the caller gave it.
    DtsOptions o{};
    o.monoSurroundRoute = 2;
    ASSERT_EQ(decoder->Open(&o), 0);
    EXPECT_EQ(o.sampleBits, 16);
    EXPECT_EQ(o.outputLayout, 7);
    EXPECT_EQ(o.monoSurroundRoute, 2);
    EXPECT_EQ(o.outputChannels, 6);
    EXPECT_EQ(o.esMatrixMode, 1);
    EXPECT_EQ(o.stereoMatrixUpmix, 1);
    // 99 is no valid width, so it serves as a marker: had the second Open filled in defaults or
    // checked the fields, the value or the return code would differ.
    DtsOptions again{};
    again.sampleBits = 99;
    EXPECT_EQ(decoder->Open(&again), 0);
    EXPECT_EQ(again.sampleBits, 99);  // a second Open touches nothing
    // No frame has been decoded yet, so the rate and amode read here are what Open itself put in
    // place.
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
    // Pairs of sample width and channel count. Each pair breaks just one of the two, 20 and 8 bits
    // or 0 and 9 channels, so a refusal can be pinned on that field.
    for (auto bad : {std::pair<LONG, LONG>{20, 6}, {8, 6}, {16, 0}, {16, 9}}) {
        DtsOptions o = before;
        o.sampleBits = bad.first;
        o.outputChannels = bad.second;
        EXPECT_EQ(decoder->SetOptions(&o), -1) << bad.first << "/" << bad.second;
        // A refused set must not be half applied: in the 20/6 case the width is bad but the
        // channel count is fine, and neither may reach the live options.
        EXPECT_EQ(decoder->State()->options.sampleBits, before.sampleBits);
        EXPECT_EQ(decoder->State()->options.outputChannels, before.outputChannels);
    }
}

TEST(DtsDecoderObject, NullArgumentsAndAShortBufferWriteNothing)
{
    const auto& frames = Stream51();
    ASSERT_GT(frames.size(), 3u);
    auto decoder = OpenDecoder();
    // 512 * 6 * 3 is 9216 bytes of output; the extra byte at index 9216 is a guard that the final
    // successful decode must leave at 0xA5.
    std::vector<BYTE> out(512 * 6 * 3 + 1, 0xA5);
    // A nonzero start tells "left alone" (still 7 after the -2 return) from "set to zero" (after
    // the short buffer).
    ULONG produced = 7;
    EXPECT_EQ(decoder->DecodeFrame(frames[0].data(), static_cast<ULONG>(frames[0].size()), out.data(), 0, nullptr), -2);
    EXPECT_EQ(decoder->DecodeFrame(nullptr, 0, out.data(), 0, &produced), -2);
    EXPECT_EQ(produced, 7u);
    // One byte short of the frame's 512 six-channel 24-bit sample frames: refused, the buffer untouched.
    EXPECT_EQ(decoder->DecodeFrame(frames[0].data(), static_cast<ULONG>(frames[0].size()), out.data(),
                                   512 * 6 * 3 - 1, &produced), 5);
    // The count reported on a refusal is that of the last good frame, and this decoder has had
    // none, hence 0.
    EXPECT_EQ(produced, 0u);
    for (BYTE b : out)
        ASSERT_EQ(b, 0xA5);
    // The same frame again, now with exactly enough room: the refusal before it must not have used
    // the frame up or left the decoder unable to go on.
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
    // Room for far more than any frame here yields, so a refusal in this test comes from the
    // header or payload and not from capacity.
    std::vector<BYTE> out(4096 * 8 * 4);
    // Overwrites a field of width bits, counted from the top bit of byte 0, most significant bit
    // first. For bit 85, width 2, value 3: 85 >> 3 is byte 10 and 85 & 7 is 5, so masks 0x04 and
    // 0x02 are set there. Going bit by bit lets a field cross bytes, as the one at bit 39 does.
    // The frame is taken by value, so the shared stream stays as encoded.
    auto patch = [](Bytes f, int bit, int width, uint32_t value) {
        for (int k = 0; k < width; ++k) {
            int b = bit + k;
            uint8_t mask = static_cast<uint8_t>(0x80u >> (b & 7));
            f[b >> 3] = static_cast<uint8_t>((value >> (width - 1 - k)) & 1 ? f[b >> 3] | mask : f[b >> 3] & ~mask);
        }
        return f;
    };
    // The value column is what is stored in the field, which for FSIZE is one less than the size
    // in the name: 94 stands for 95 bytes and 8192 for 8193.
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
        // A good frame goes first in each round so that the count checked after the refusal has a
        // known source, and so that one row's refusal is shown not to block the next decode.
        ASSERT_EQ(decoder->DecodeFrame(frames[1].data(), static_cast<ULONG>(frames[1].size()), out.data(),
                                       static_cast<ULONG>(out.size()), &produced), 0);
        Bytes bad = patch(frames[2], r.bit, r.width, r.value);
        EXPECT_EQ(decoder->DecodeFrame(bad.data(), static_cast<ULONG>(bad.size()), out.data(),
                                       static_cast<ULONG>(out.size()), &produced), 5) << r.name;
        // 9216 bytes are reported although the call failed, so a caller has to look at the return
        // code before trusting the count.
        EXPECT_EQ(produced, 512u * 6 * 3) << r.name;
    }
    // A mono frame whose joint-intensity source is a second channel it does not carry.
    const std::vector<Bytes> mono = SplitFrames(Encode(
        "objectmono.dts", "-f lavfi -i \"anoisesrc=c=pink:r=48000:a=0.4:d=0.1:s=9\" -ac 1", "-b:a 256k"));
    ASSERT_GT(mono.size(), 2u);
    auto monoDecoder = OpenDecoder();
    ASSERT_EQ(monoDecoder->DecodeFrame(mono[0].data(), static_cast<ULONG>(mono[0].size()), out.data(),
                                       static_cast<ULONG>(out.size()), &produced), 0);
    // Bits 121 to 123 are in byte 15 under masks 0x40, 0x20 and 0x10; the value 2 sets the middle
    // one and clears the others.
    Bytes joint = patch(mono[1], 121, 3, 2);
    EXPECT_EQ(monoDecoder->DecodeFrame(joint.data(), static_cast<ULONG>(joint.size()), out.data(),
                                       static_cast<ULONG>(out.size()), &produced), 5);

    // A payload cut short of its frame reads zeros past its end and is refused.
    Bytes cut(frames[3].begin(), frames[3].begin() + 200);
    // Only failure is required here, not a particular code, because where the zeros first break
    // the decode depends on the encoded data.
    EXPECT_NE(decoder->DecodeFrame(cut.data(), static_cast<ULONG>(cut.size()), out.data(),
                                   static_cast<ULONG>(out.size()), &produced), 0);
}

// Two decoders in two threads give what each gives alone: nothing mutable is shared.
TEST(DtsDecoderObject, TwoDecodersInTwoThreadsDoNotDisturbEachOther)
{
    const auto& frames = Stream51();
    // The reference output comes from decoders run one after the other, before a thread exists;
    // this also gets the shared stream built ahead of the threads.
    auto alone = OpenDecoder();
    std::vector<int32_t> expected = DecodeWithOurs(*alone, frames);
    // Different layout, channel count and width from the other decoder, so that options or tables
    // leaking between the two would change the samples.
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
        // Each thread has its own decoder and its own result vector and only reads the frames; the
        // vectors are looked at after both joins.
        std::thread t1([&] { a = DecodeWithOurs(*first, frames); });
        std::thread t2([&] { b = DecodeWithOurs(*second, frames); });
        t1.join();
        t2.join();
        // Only the first round starts from fresh decoders as the references did. Later rounds
        // carry on from the state the previous pass left, so their first samples may differ; they
        // are run for the concurrent load alone.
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
    // The sums below read x after the call, so the transform must leave its input unchanged.
    dts::DctIv32(x, y);
    for (int k = 0; k < 32; ++k) {
        double sum = 0;
        for (int i = 0; i < 32; ++i)
            sum += x[i] * std::cos((2 * i + 1) * (2 * k + 1) * pi / 128);
        // 0.25 is sqrt(2/32), the factor that makes a 32-point DCT-IV its own inverse. The
        // tolerance is absolute, against inputs of up to 1000 in single precision.
        EXPECT_NEAR(y[k], 0.25 * sum, 1e-3) << k;
    }
    dts::DctIv64(x, y);
    for (int k = 0; k < 64; ++k) {
        double sum = 0;
        for (int i = 0; i < 64; ++i)
            sum += x[i] * std::cos((2 * i + 1) * (2 * k + 1) * pi / 256);
        // The same scaling for 64 points: sqrt(2/64) equals sqrt(2)/8, about 0.1768.
        EXPECT_NEAR(y[k], std::sqrt(2.0) / 8 * sum, 1e-3) << k;
    }
}

TEST(DtsTables, EveryBookDecodesEachOfItsCodesAndFillsTheCodeSpace)
{
    for (int id = 0; id < dts::kBookCount; ++id) {
        const dts::DtsCodeBook& book = dts::CodeBook(id);
        // Sum of 2^-length over the book. A prefix code that leaves no bit pattern unused gives
        // exactly 1, as lengths 1, 2, 2 give 0.5 + 0.25 + 0.25. Powers of two add without rounding
        // here, so the final check can ask for equality.
        double kraft = 0;
        DtsHuffmanCode code;
        code.Init(id);
        for (int i = 0; i < book.count; ++i) {
            kraft += std::ldexp(1.0, -book.lengths[i]);
            // Moves the code to the top of the first word, where reading starts: a three-bit code
            // 5 becomes 5 << 29, or 0xA0000000. A length of 0 would shift by 32, which is
            // undefined, so each entry needs at least one bit.
            uint32_t words[4] = {static_cast<uint32_t>(book.codes[i]) << (32 - book.lengths[i]), 0, 0, 0};
            DtsBitReader r;
            r.Start(words, 2);
            int32_t v = 0;
            ASSERT_TRUE(code.Read(r, v)) << dts::kCodeBookSources[id].name << " entry " << i;
            EXPECT_EQ(v, book.symbols[i]);
            // The position after Start counts as 1, so a three-bit code must end at 4; a reader
            // that took too many bits would return the right symbol and still fail here.
            EXPECT_EQ(r.bitPos, 1 + book.lengths[i]);
        }
        EXPECT_EQ(kraft, 1.0) << dts::kCodeBookSources[id].name;
    }
}

// Runs of eight codes read through the register-held reader (four at a time for the two-bit book) give the
// values and end where the frame's reader reading one code at a time does, over random bits.
TEST(DtsTables, RunsOfCodesMatchCodesReadOneAtATime)
{
    // 64 words of pseudo-random bits and two zero words behind them. The fixed seed and the
    // wrapping 32-bit arithmetic give the same bits on every run.
    uint32_t words[66] = {};
    uint32_t seed = 12345;
    for (int i = 0; i < 64; ++i) {
        seed = seed * 1664525u + 1013904223u;
        words[i] = seed;
    }
    for (int id = 0; id < dts::kBookCount; ++id) {
        const char* name = dts::kCodeBookSources[id].name;
        DtsHuffmanCode code;
        code.Init(id);
        DtsBitReader single, runs;
        single.Start(words, 64);
        runs.Start(words, 64);
        for (int group = 0; group < 32; ++group) {
            // The run reader picks up where runs stands, and StoreTo writes the new position back;
            // without that the next group would read the same bits again.
            DtsRunReader run(runs);
            // Asks for room for eight codes of up to 32 bits, 256 bits in all, before the run is
            // read.
            ASSERT_TRUE(run.Fits(runs, 8 * 32));
            int32_t fromRun[8], fromSingle[8];
            // Random bits can be required to decode because each book fills its code space: no bit
            // pattern lacks a code.
            ASSERT_TRUE(code.ReadCodes(run, fromRun, 8)) << name;
            run.StoreTo(runs);
            for (int k = 0; k < 8; ++k) {
                ASSERT_TRUE(code.Read(single, fromSingle[k])) << name;
                EXPECT_EQ(fromRun[k], fromSingle[k]) << name << " group " << group << " code " << k;
            }
            // Equal values are not enough, since a repeated symbol could hide a slip in position;
            // this stops the test at the first group where the two readers part.
            ASSERT_EQ(runs.Position(words), single.Position(words)) << name << " group " << group;
        }
    }
}

}  // namespace

namespace {

TEST(DtsSynthesis, SilenceFlushesTheRingAndTheOffsetCyclesInSixteenBlocks)
{
    auto decoder = OpenDecoder();
    dts::ChannelBlock& ch = decoder->State()->channel[0];
    const float* window = dts::Windows().nonPerfect32;
    const float scale = decoder->State()->synthesisScale32;
    // A fixed pattern of whole numbers from -5 to 5 in each band, so the ring is known to hold
    // signal; p = 4 gives 31 % 11 - 5 = 4.
    for (auto& band : ch.bands)
        for (int p = 0; p < 36; ++p)
            band.samples[p] = static_cast<float>((p * 7 + 3) % 11) - 5.0f;
    // The second and third arguments are the first block and the one past the last. 32 blocks are
    // two full turns of a sixteen-block ring, so the offset returns to 0.
    CDtsDecoder::Synthesize32(ch, 4, 36, 0, window, scale);  // 32 blocks of signal
    EXPECT_EQ(ch.ringOffset, 0);
    CDtsDecoder::Synthesize32(ch, 4, 4, 0, window, scale);  // no block: nothing moves
    EXPECT_EQ(ch.ringOffset, 0);
    for (auto& band : ch.bands)
        for (float& v : band.samples)
            v = 0.0f;
    CDtsDecoder::Synthesize32(ch, 4, 5, 0, window, scale);  // silence: the earlier signal still sounds
    EXPECT_NE(ch.pcm[5], 0.0);
    // Blocks 4 to 18 are fifteen more, which with the single one before make sixteen: each place
    // in the ring has been overwritten with silence and the offset is back at its start.
    CDtsDecoder::Synthesize32(ch, 4, 19, 0, window, scale);  // 16 blocks of silence in all
    EXPECT_EQ(ch.ringOffset, 0);
    for (float v : ch.history32)
        ASSERT_EQ(v, 0.0f);
    CDtsDecoder::Synthesize32(ch, 4, 5, 0, window, scale);  // the 17th: nothing left
    for (int j = 0; j < 32; ++j)
        EXPECT_EQ(ch.pcm[j], 0.0) << j;
}

// Each set of AVX rows against the portable ones: two channels fed the same blocks, every sample, ring,
// carry and offset equal bit for bit after each call, for both banks and runs of 0 to 32 blocks (whole
// groups of four blocks and the ones left over).
class DtsSynthesisRows : public testing::TestWithParam<dts::SynthesisRows> {};

TEST_P(DtsSynthesisRows, GiveThePortableRowsSamplesBitForBit)
{
    const dts::SynthesisRows rows = GetParam();
    // The AVX-512 case needs both checks to pass, the AVX case only the first.
    if (!dts::AvxRowsBuilt() || (rows == dts::SynthesisRows::Avx512 && !dts::Avx512RowsBuilt()))
        GTEST_SKIP() << "these rows are not available on this processor";
    auto portableDecoder = OpenDecoder();
    auto avxDecoder = OpenDecoder();
    dts::ChannelBlock& portable = portableDecoder->State()->channel[0];
    dts::ChannelBlock& avx = avxDecoder->State()->channel[0];
    // Both decoders are given the portable one's scales, so a difference can only come from the
    // rows.
    const float scale32 = portableDecoder->State()->synthesisScale32;
    const float scale64 = portableDecoder->State()->synthesisScale64;
    uint32_t seed = 12345;
    // The top four bits pick the kind and the low 24 bits a value in [-1, 1). Kinds 0 and 1 give
    // the two zeros; the others scale by 2^(3 * kind - 20), from 2^-14 to 2^25. A seed of
    // 0xF0C00000 has kind 15 and unit 0.5, which gives 2^24.
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // Magnitudes from tiny to large, both signs, and zeros of both signs.
        const int kind = static_cast<int>(seed >> 28);
        const float unit = static_cast<float>(seed & 0xFFFFFF) / 8388608.0f - 1.0f;
        return kind == 0 ? 0.0f : kind == 1 ? -0.0f : std::ldexp(unit, kind * 3 - 20);
    };
    // State is carried from run to run, so the uneven lengths also move the starting offset. In
    // the 32-band bank they leave it at 1, 8, 11 and 4, and the last run of nine, from 11, crosses
    // the end of the sixteen-block ring.
    const int runs[] = {32, 0, 1, 7, 16, 3, 32, 9};
    for (int bank : {32, 64})
        for (int round = 0; round < 3; ++round)
            for (int blocks : runs) {
                for (int b = 0; b < 64; ++b)
                    for (int p = 0; p < 36; ++p) {
                        // The two initialisers run in order, so v takes the earlier number and r
                        // the later, the same on every compiler.
                        const float v = next(), r = next();
                        portable.bands[b].samples[p] = avx.bands[b].samples[p] = v;
                        portable.bands[b].residual[p] = avx.bands[b].residual[p] = r;
                    }
                if (bank == 32) {
                    // Only the 32-band bank has two windows to choose from; the middle round uses
                    // the perfect one.
                    const float* window = round == 1 ? dts::Windows().perfect32 : dts::Windows().nonPerfect32;
                    CDtsDecoder::Synthesize32(portable, 4, 4 + blocks, 0, window, scale32, dts::SynthesisRows::Portable);
                    CDtsDecoder::Synthesize32(avx, 4, 4 + blocks, 0, window, scale32, rows);
                } else {
                    CDtsDecoder::Synthesize64(portable, 4, 4 + blocks, dts::Windows().window64, scale64,
                                              dts::SynthesisRows::Portable);
                    CDtsDecoder::Synthesize64(avx, 4, 4 + blocks, dts::Windows().window64, scale64, rows);
                }
                // Bytes are compared, not values, so a zero of the wrong sign counts as a
                // difference. With 0 blocks the length is 0 and this passes; the state checks
                // below then show that an empty run moved nothing.
                ASSERT_EQ(std::memcmp(portable.pcm, avx.pcm, sizeof(double) * bank * blocks), 0)
                    << bank << " bands, round " << round << ", " << blocks << " blocks";
                // The history, mirror and carry of both banks are checked after each call,
                // whichever bank ran, so a write into the other bank's state is caught too.
                ASSERT_EQ(std::memcmp(portable.history32, avx.history32, sizeof portable.history32), 0);
                ASSERT_EQ(std::memcmp(portable.mirror32, avx.mirror32, sizeof portable.mirror32), 0);
                ASSERT_EQ(std::memcmp(portable.carry32, avx.carry32, sizeof portable.carry32), 0);
                ASSERT_EQ(std::memcmp(portable.history64, avx.history64, sizeof portable.history64), 0);
                ASSERT_EQ(std::memcmp(portable.mirror64, avx.mirror64, sizeof portable.mirror64), 0);
                ASSERT_EQ(std::memcmp(portable.carry64, avx.carry64, sizeof portable.carry64), 0);
                ASSERT_EQ(portable.ringOffset, avx.ringOffset);
            }
    // The runs moved real signal: the last output is not silent.
    double energy = 0;
    // The last run was nine blocks of 64 bands, so 576 samples are current. Without this, rows
    // that all gave silence would pass as equal.
    for (int j = 0; j < 64 * 9; ++j)
        energy += portable.pcm[j] * portable.pcm[j];
    EXPECT_GT(energy, 0.0);
}

// The parameterised test has no cases until this line supplies them. Test names may hold only
// letters, digits and underscores, so the set is spelled out as a word.
INSTANTIATE_TEST_SUITE_P(Sets, DtsSynthesisRows, testing::Values(dts::SynthesisRows::Avx, dts::SynthesisRows::Avx512),
                         [](const testing::TestParamInfo<dts::SynthesisRows>& info) {
                             return info.param == dts::SynthesisRows::Avx ? std::string("Avx") : std::string("Avx512");
                         });

TEST(DtsLfe, EachValueBecomesOneHundredTwentyEightOrSixtyFourSamples)
{
    for (int lff : {1, 2}) {
        auto decoder = OpenDecoder();
        dts::LfeBlock& lfe = decoder->State()->lfe;
        // Two values at 128 samples each or four at 64: either way 256 outputs, which puts the
        // marker at index 256 just past the end.
        lfe.valueCount = lff == 1 ? 2 : 4;
        for (int i = 0; i < lfe.valueCount; ++i)
            lfe.values[i] = 100000.0f;
        lfe.output[256] = 12345;
        CDtsDecoder::InterpolateLfe(lfe, lff);
        EXPECT_EQ(lfe.output[256], 12345) << "LFF " << lff;  // 256 samples and no more
        EXPECT_NE(lfe.output[255], 0) << "LFF " << lff;
    }
    // A steady level settles at that level: the filter passes DC at unity after zero-stuffing by 64.
    auto decoder = OpenDecoder();
    dts::LfeBlock& lfe = decoder->State()->lfe;
    // The filter state stays in lfe between calls, so 200 rounds let the start-up transient die
    // away; only the last round's 16 * 64 = 1024 samples are averaged below.
    for (int round = 0; round < 200; ++round) {
        lfe.valueCount = 16;
        for (int i = 0; i < 16; ++i)
            lfe.values[i] = 1000.0f;
        CDtsDecoder::InterpolateLfe(lfe, 2);
    }
    double mean = 0;
    for (int i = 0; i < 1024; ++i)
        mean += lfe.output[i];
    EXPECT_NEAR(mean / 1024, 1000.0, 1.0);
}

// The AVX sections give the portable samples and leave the same state, subframe after subframe, for both
// interpolation factors and the 96 kHz path, with loud, quiet, negative and silent values and the counts a
// subframe can have.
TEST(DtsLfe, AvxSectionsGiveThePortableSamples)
{
    if (!dts::AvxRowsBuilt())
        GTEST_SKIP() << "no AVX on this processor";
    // 1 and 2 are the LFF values given to InterpolateLfe; 96 is only this test's label for the
    // separate 96 kHz function.
    for (int path : {1, 2, 96}) {
        auto portable = OpenDecoder();
        auto avx = OpenDecoder();
        dts::LfeBlock& p = portable->State()->lfe;
        dts::LfeBlock& a = avx->State()->lfe;
        uint32_t seed = 7;
        for (int round = 0; round < 24; ++round) {
            // Six counts against five loudness steps: the pairing does not repeat within the 24
            // rounds. The zero count checks that an empty subframe leaves both filter states
            // equal.
            static constexpr int kCounts[] = {4, 0, 8, 16, 2, 12};
            const int count = kCounts[round % 6];
            for (dts::LfeBlock* lfe : {&p, &a}) {
                lfe->valueCount = count;
                // Restarting from the round's seed for each block gives both decoders the same
                // values; the seed itself moves on only after both are filled.
                uint32_t values = seed;
                for (int i = 0; i < count; ++i) {
                    values = values * 1664525u + 1013904223u;
                    const float scale = round % 5 == 0 ? 0.0f : round % 5 == 1 ? 1e-3f : 3e5f;
                    lfe->values[i] = scale * (static_cast<float>(values >> 8) / 8388608.0f - 1.0f);
                }
            }
            seed = seed * 22695477u + 1u;
            if (path == 96) {
                CDtsDecoder::InterpolateLfeX96(p, false);
                CDtsDecoder::InterpolateLfeX96(a, true);
            } else {
                CDtsDecoder::InterpolateLfe(p, path, false);
                CDtsDecoder::InterpolateLfe(a, path, true);
            }
            // Eight values, for instance, give 1024 samples on path 1 or 96 and 512 on path 2.
            const int samples = count * (path == 1 ? 128 : path == 2 ? 64 : 128);
            for (int i = 0; i < samples; ++i)
                ASSERT_EQ(a.output[i], p.output[i]) << "path " << path << " round " << round << " sample " << i;
            // The filter state is compared as bytes: a difference too small to alter this
            // subframe's samples could still surface in a later one.
            for (int i = 0; i < 6; ++i)
                ASSERT_EQ(std::memcmp(&a.sections[i], &p.sections[i], sizeof(double)), 0) << "path " << path;
        }
    }
}

// One sample of one channel straight through the output stage.
// Whole subframes through the mix and the interleave under each set of rows the processor has: one source
// and several per speaker, halves that round either way, values past every range, infinities and NaN, at
// every width, six and eight channels, and a length that leaves a tail past every run of whole vectors.
TEST(DtsMix, EveryRowSetGivesThePortableSamples)
{
    // 509 is odd and leaves a remainder for each vector width: 1 past groups of four, 5 past
    // groups of eight, 13 past groups of sixteen.
    constexpr int kLength = 509;
    for (LONG bits : {16, 24, 32})
        for (LONG channels : {6, 8}) {
            auto decoder = OpenDecoder([&](DtsOptions& o) {
                o.sampleBits = bits;
                o.outputChannels = channels;
            });
            dts::DtsDecoderState& s = *decoder->State();
            s.samplesPerChannel = kLength;
            s.channelCount = 5;
            // Both matrix modes are turned off so that the coefficients written below are the ones
            // the mix uses. The first index is the output speaker, the second the source channel.
            s.esMatrix = s.stereoUpmix = 0;
            std::memset(s.subframeMatrix, 0, sizeof s.subframeMatrix);
            s.subframeMatrix[0][1] = 1.0;  // one source
            s.subframeMatrix[1][2] = 0.71;
            s.subframeMatrix[2][0] = 1.0;  // several
            s.subframeMatrix[2][3] = -0.707;
            s.subframeMatrix[2][4] = 0.5;
            s.subframeMatrix[5][3] = 0.71;
            s.subframeMatrix[5][4] = 0.71;
            s.lfe.valueCount = 0;
            const double special[] = {0.5, -0.5, 1.5, 2.5, -2.5, 3e9, -3e9, 1e300,
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN(), 8388607.5};
            uint32_t seed = 99;
            for (int slot = 0; slot < 5; ++slot)
                for (int k = 0; k < kLength; ++k) {
                    seed = seed * 1664525u + 1013904223u;
                    // Each channel has its special values at its own remainder of 37, so two never
                    // meet at the same sample and cancel or mask each other. k / 37 reaches 13, so
                    // each channel goes through all twelve.
                    s.channel[slot].pcm[k] = k % 37 == slot
                                                 ? special[(k / 37) % 12]
                                                 : (static_cast<double>(seed >> 4) / 134217728.0 - 16.0) * 1e6;
                }
            // Sized for the widest case, eight channels of four bytes. Narrower runs leave the
            // rest at zero in both buffers, and since whole vectors are compared, a row set
            // writing past its output shows up as well.
            std::vector<BYTE> portable(kLength * 8 * 4), rows(kLength * 8 * 4);
            std::memset(s.accumulators, 0x5A, sizeof s.accumulators);  // nothing left from another run
            const ULONG produced = CDtsDecoder::MixToOutput(s, portable.data(), dts::SynthesisRows::Portable);
            ASSERT_EQ(produced, static_cast<ULONG>(kLength * channels * (bits / 8)));
            for (dts::SynthesisRows set : {dts::SynthesisRows::Avx, dts::SynthesisRows::Avx512}) {
                std::fill(rows.begin(), rows.end(), BYTE{0});
                // Refilled before each set, so that a row set relying on sums left by the portable
                // run would give wrong samples instead of passing.
                std::memset(s.accumulators, 0x5A, sizeof s.accumulators);
                ASSERT_EQ(CDtsDecoder::MixToOutput(s, rows.data(), set), produced);
                EXPECT_EQ(rows, portable) << bits << " bits, " << channels << " channels, set "
                                          << static_cast<int>(set);
            }
        }
}

TEST(DtsMix, SaturationAndWidths)
{
    // Samples are on the 24-bit scale: 32-bit output multiplies by 256, so 1000 becomes 256000,
    // and 16-bit output divides by 256.
    struct {
        LONG bits;
        double sample;
        int64_t expected;
    } rows[] = {
        {16, 8388607.0, 32767},     // 8388607 / 256 + 0.5 passes the top
        {16, -8388608.0, -32768},
        {16, 895.0, 4},    // 895 + 0.5 accumulates as 896 (ties to even), 3.5 + 0.5 gives 4
        {16, 894.4, 4},    // 894.9 rounds to 895: 3.496 + 0.5 rounds to 4
        {24, 1000.0, 1000},  // both half biases meet ties to even
        {24, 1000.7, 1002},  // 1001 from the mix, then 1001.5 rounds to even
        {32, 1000.0, 256000},
        // Past the 32-bit range and NaN (converted to the bottom of the 32-bit range) at every width.
        {16, 3e9, 32767},
        {24, 1e300, 8388607},
        {32, 3e9, 2147483647},
        {32, -std::numeric_limits<double>::infinity(), -2147483648LL},
        {16, std::numeric_limits<double>::quiet_NaN(), -32768},
        {24, std::numeric_limits<double>::quiet_NaN(), -8388608},
        {32, std::numeric_limits<double>::quiet_NaN(), -2147483648LL},
    };
    for (const auto& r : rows) {
        auto decoder = OpenDecoder([&](DtsOptions& o) {
            o.sampleBits = r.bits;
            o.outputChannels = 1;
        });
        dts::DtsDecoderState& s = *decoder->State();
        s.samplesPerChannel = 1;
        s.channelCount = 1;
        s.esMatrix = s.stereoUpmix = 0;
        std::memset(s.subframeMatrix, 0, sizeof s.subframeMatrix);
        // One source at unity into one speaker, so the result shows only the rounding, scaling and
        // clamping.
        s.subframeMatrix[0][0] = 1.0;
        s.channel[0].pcm[0] = r.sample;
        BYTE out[8] = {};
        ASSERT_EQ(CDtsDecoder::MixToOutput(s, out), static_cast<ULONG>(r.bits / 8));
        int64_t v = 0;
        // The output is little-endian: starting from the highest byte, the bytes 00 80 build up to
        // 0x8000.
        for (int b = r.bits / 8 - 1; b >= 0; --b)
            v = (v << 8) | out[b];
        const int shift = 64 - r.bits;
        // Extends the sign from the output width to 64 bits. For 16 bits, 0x8000 is shifted up by
        // 48 and back down arithmetically to -32768; the left shift is done unsigned so that it
        // cannot overflow a signed value.
        v = static_cast<int64_t>(static_cast<uint64_t>(v) << shift) >> shift;
        EXPECT_EQ(v, r.expected) << r.bits << " bits, " << r.sample;
    }
}

}  // namespace
