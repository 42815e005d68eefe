// The decoder against libavcodec and liba52 on streams that ffmpeg makes at test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "driver/decoders/ac3_transform.h"
#include "driver/decoders/testing/ac3_test_support.h"

using namespace ac3test;

namespace {

const char* kNames[6] = {"L", "C", "R", "Ls", "Rs", "LFE"};

struct StreamCase {
    const char* name;
    const char* layout;  // ffmpeg channel layout
    int channels;
    int rate;
    const char* bitrate;
    const char* extra;  // further encoder options
};

// Pink noise on the first channel and a tone on the others, so every channel carries its own signal.
std::string Input(const StreamCase& c)
{
    static const char* kMix[6] = {"c0", "3*c1+0.3*c2", "0.5*c0+0.5*c2", "c2", "c1+c2", "3*c1+0.2*c0"};
    std::string pan = std::string("pan=") + c.layout;
    for (int i = 0; i < c.channels; ++i)
        pan += "|c" + std::to_string(i) + "=" + kMix[i];
    std::string rate = std::to_string(c.rate);
    return "-f lavfi -i \"anoisesrc=c=pink:r=" + rate + ":a=0.6:d=0.6:s=7\" -f lavfi -i \"sine=f=441:r=" + rate +
           ":d=0.6\" -f lavfi -i \"anoisesrc=c=white:r=" + rate + ":a=0.4:d=0.6:s=3\" -filter_complex " +
           "\"[0][1][2]amerge=inputs=3," + pan + "\"";
}

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// Every decoded position within 1 LSB and 95 dB of both references.
void ExpectBothReferences(const Pcm& ours, const Pcm& ffm, const Pcm& a52)
{
    for (int p = 0; p < 6; ++p) {
        if (!(ffm.positions & (1 << p)))
            continue;
        ASSERT_FALSE(ours.channel[p].empty()) << kNames[p];
        Difference df = Compare(ours.channel[p], ffm.channel[p]);
        Difference da = Compare(ours.channel[p], a52.channel[p]);
        EXPECT_LE(df.maxAbs, 1.0 / 32768) << kNames[p] << " vs ffmpeg";
        EXPECT_GE(df.snrDb, 95.0) << kNames[p] << " vs ffmpeg";
        EXPECT_LE(da.maxAbs, 1.0 / 32768) << kNames[p] << " vs liba52";
        EXPECT_GE(da.snrDb, 95.0) << kNames[p] << " vs liba52";
    }
}

std::vector<Bytes> Frames(const StreamCase& c)
{
    std::string encode = std::string("-ar ") + std::to_string(c.rate) + " -b:a " + c.bitrate + " " + c.extra;
    return ClearDither(SplitFrames(Encode(std::string(c.name) + ".ac3", Input(c), encode)));
}

// The SSE2 and the portable routines give the same bytes: 64-bit samples (transform and windowing) and
// 16-bit samples (the conversion too).
void ExpectBothPathsAlike(const std::vector<Bytes>& frames)
{
    if (!ac3::kSse2Built)
        GTEST_SKIP() << "this build has the portable routines only";
    for (LONG format : {1, 16}) {
        std::vector<uint8_t> pcm[2];
        for (int path = 0; path < 2; ++path) {
            auto decoder = OpenPlainDecoder([&](Ac3Options& o) { o.OutputFormat = format; }, path == 0);
            ASSERT_NE(decoder, nullptr);
            std::vector<uint8_t> buffer(CAc3Decoder::kFrames * 6 * 8);
            for (const Bytes& f : frames) {
                ASSERT_EQ(decoder->DecodeFrame(reinterpret_cast<const USHORT*>(f.data()), static_cast<ULONG>(f.size()),
                                               buffer.data()),
                          S_OK);
                pcm[path].insert(pcm[path].end(), buffer.begin(),
                                 buffer.begin() + CAc3Decoder::kFrames * 6 * (format == 1 ? 8 : 2));
            }
        }
        ASSERT_EQ(pcm[0].size(), pcm[1].size());
        auto diff = std::mismatch(pcm[0].begin(), pcm[0].end(), pcm[1].begin());
        EXPECT_TRUE(diff.first == pcm[0].end())
            << "format " << format << ": first difference at byte " << (diff.first - pcm[0].begin()) << " of "
            << pcm[0].size();
    }
}

class ReferenceTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ReferenceTest, MatchesBothReferencesWithDitherOff)
{
    const StreamCase& c = GetParam();
    auto frames = Frames(c);
    ASSERT_GT(frames.size(), 10u);

    int mode = 0;
    Pcm ffm = DecodeWithFfmpeg(frames);
    Pcm a52 = DecodeWithLiba52(frames);
    // Decode in the stream's own configuration.
    int positions = ffm.positions & 0x1F;
    switch (positions) {
    case 0x02: mode = 1; break;
    case 0x05: mode = 2; break;
    case 0x07: mode = 3; break;
    case 0x0D: mode = 4; break;
    case 0x0F: mode = 5; break;
    case 0x1D: mode = 6; break;
    case 0x1F: mode = 7; break;
    default: FAIL() << "layout " << positions;
    }
    Pcm ours = DecodeWithOurs(frames, mode);
    EXPECT_EQ(ours.rate, c.rate);
    ExpectBothReferences(ours, ffm, a52);
}

const StreamCase kCases[] = {
    {"mono_48_96", "mono", 1, 48000, "96k", ""},
    {"mono_lfe_44_128", "FC+LFE", 2, 44100, "128k", ""},
    {"stereo_48_192", "stereo", 2, 48000, "192k", ""},
    {"stereo_32_128_plain", "stereo", 2, 32000, "128k", "-stereo_rematrixing 0 -channel_coupling 0"},
    {"stereo_44_96_coupled", "stereo", 2, 44100, "96k", "-channel_coupling 1 -cpl_start_band 1"},
    {"stereo_48_128_surround", "stereo", 2, 48000, "128k", "-dsur_mode on -channel_coupling 1"},
    {"s21_48_160", "2.1", 3, 48000, "160k", ""},
    {"s30_44_224", "3.0", 3, 44100, "224k", ""},
    {"s31_32_256", "3.1", 4, 32000, "256k", ""},
    {"s30back_48_192", "3.0(back)", 3, 48000, "192k", ""},
    {"s21back_44_192", "FL+FR+LFE+BC", 4, 44100, "192k", ""},
    {"s40_48_256", "4.0", 4, 48000, "256k", ""},
    {"s41_32_320", "4.1", 5, 32000, "320k", ""},
    {"quad_44_256", "quad", 4, 44100, "256k", "-channel_coupling 1"},
    {"s50_48_384_plain", "5.0", 5, 48000, "384k", "-channel_coupling 0"},
    {"s51_48_448", "5.1", 6, 48000, "448k", ""},
    {"s51_44_640", "5.1", 6, 44100, "640k", ""},
    {"s51_32_384_coupled", "5.1(side)", 6, 32000, "384k", "-channel_coupling 1 -cpl_start_band 3"},
    {"s51_48_96", "5.1", 6, 48000, "96k", ""},
    {"s51_48_384_annex", "5.1", 6, 48000, "384k",
     "-dmix_mode loro -ltrt_cmixlev 0.5 -ltrt_surmixlev 0.5 -loro_cmixlev 0.707 -loro_surmixlev 0.707 -dsurex_mode on"},
};

TEST_P(ReferenceTest, Sse2AndPortableRoutinesDecodeAlike)
{
    auto frames = Frames(GetParam());
    ASSERT_GT(frames.size(), 10u);
    ExpectBothPathsAlike(frames);
}

const StreamCase kBlockSwitched{"blksw", "5.1", 6, 48000, "448k", ""};

// Short transforms: the encoder never switches blocks, but blksw only chooses the transform, so setting
// it in every other block keeps the frame valid for every decoder.
std::vector<Bytes> BlockSwitchedFrames()
{
    auto frames = Frames(kBlockSwitched);
    RewriteFrames(frames, [](Bytes& f, const Ac3FieldProbe& probe) {
        ASSERT_EQ(probe.Count, 30u);  // five channels, six blocks
        // blksw[ch] of a block sits five bits before its dithflag[ch].
        for (ULONG i = 0; i < probe.Count; ++i) {
            int block = static_cast<int>(i / 5), ch = static_cast<int>(i % 5);
            if ((block + ch) % 2 == 0) {
                ULONG bit = probe.DitherFlagBits[i] - 5;
                f[bit >> 3] |= static_cast<uint8_t>(0x80u >> (bit & 7));
            }
        }
        RepairCrcs(f);
    });
    return frames;
}

TEST(Ac3Reference, BlockSwitchedChannelsMatchBothReferences)
{
    auto frames = BlockSwitchedFrames();
    ASSERT_FALSE(frames.empty());
    Pcm ours = DecodeWithOurs(frames, 7);
    ExpectBothReferences(ours, DecodeWithFfmpeg(frames), DecodeWithLiba52(frames));
    // And the switch is heard: the same frames without it decode differently.
    Pcm plain = DecodeWithOurs(Frames(kBlockSwitched), 7);
    EXPECT_GT(Compare(ours.channel[0], plain.channel[0]).maxAbs, 0.01);
}

// Dynamic-range words (the encoder writes none): a cut in block 0 that later blocks keep, a boost from
// block 3. The splice takes its bits from the unused aux space at the end of each frame.
TEST(Ac3Reference, DynamicRangeWordsMatchBothReferences)
{
    StreamCase c{"dynrng", "5.1", 6, 48000, "448k", ""};
    auto frames = ClearDither(SplitFrames(Encode("dynrng.ac3", Input(c), "-ar 48000 -b:a 448k")));
    ASSERT_FALSE(frames.empty());
    for (Bytes& f : frames)
        f = GrowFrame(f);
    RewriteFrames(frames, [](Bytes& f, const Ac3FieldProbe& probe) {
        ASSERT_EQ(probe.Count, 30u);
        ASSERT_LE(probe.AudioEndBit + 16, f.size() * 8 - 18) << "no room for the words";
        // dynrnge follows the last channel's dithflag; later blocks move by the bits inserted before them.
        size_t block3 = probe.DitherFlagBits[3 * 5 + 4] + 1;
        f = InsertBits(f, block3 + 1, 0x10, 8);  // +0.5 steps: x 1.5
        f[block3 >> 3] |= static_cast<uint8_t>(0x80u >> (block3 & 7));
        size_t block0 = probe.DitherFlagBits[4] + 1;
        f = InsertBits(f, block0 + 1, 0xF0, 8);  // -0.5 steps: x 0.75
        f[block0 >> 3] |= static_cast<uint8_t>(0x80u >> (block0 & 7));
        RepairCrcs(f);
    });
    Pcm ffm = DecodeWithFfmpeg(frames);
    Pcm a52 = DecodeWithLiba52(frames, true);
    Pcm ours = DecodeWithOurs(frames, 7);
    Pcm plain = DecodeWithOurs(ClearDither(SplitFrames(Encode("dynrng.ac3", Input(c), "-ar 48000 -b:a 448k"))), 7);
    // The boost drives the loudest channel past full scale: the references limited as the decoder limits.
    for (Pcm* ref : {&ffm, &a52})
        for (auto& channel : ref->channel)
            for (double& v : channel)
                v = std::clamp(v, -1.0, 0.99999999999);
    ExpectBothReferences(ours, ffm, a52);
    EXPECT_GT(Compare(ours.channel[0], plain.channel[0]).maxAbs, 0.01);
}

TEST(Ac3Reference, BlockSwitchedChannelsDecodeAlikeOnBothRoutines)
{
    auto frames = BlockSwitchedFrames();
    ASSERT_FALSE(frames.empty());
    ExpectBothPathsAlike(frames);
}

INSTANTIATE_TEST_SUITE_P(Streams, ReferenceTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
