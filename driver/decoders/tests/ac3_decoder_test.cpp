// Output modes, concealment, options and sample conversion of the AC-3 decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>

#include "driver/decoders/ac3_decoder.h"
#include "driver/decoders/ac3_tables.h"
#include "driver/decoders/testing/ac3_test_support.h"
#include "platform/wdm/pool.h"

using namespace ac3test;

namespace {

// One step of a 16-bit sample at full scale 1.0, about 0.0000305. It is the largest error allowed
// wherever our output is compared with a reference decode times a known matrix or gain.
constexpr double kLsb = 1.0 / 32768;
// Sample frames in one AC-3 frame: six blocks of 256, so 1536. The block limits in the tests (256,
// 512, 768, 1024) are offsets into this span.
constexpr int kFrames = CAc3Decoder::kFrames;

// Streams are made once per test program; dither is cleared so every decoder agrees.
const std::vector<Bytes>& Stream(const std::string& name)
{
    // A std::map keeps its elements in place when others are added, so the returned references
    // stay valid and a test can hold two streams at once, as the latch test does with "plain" and
    // "annex".
    static std::map<std::string, std::vector<Bytes>> cache;
    auto it = cache.find(name);
    if (it != cache.end())
        return it->second;
    // Each of the six channels gets its own blend of noise and tone, so a swapped channel or a
    // wrong weight in a matrix changes the result instead of cancelling out.
    const std::string input =
        "-f lavfi -i \"anoisesrc=c=pink:r=48000:a=0.3:d=0.5:s=5\" -f lavfi -i \"sine=f=997:r=48000:d=0.5\" "
        "-filter_complex \"[0][1]amerge=inputs=2,pan=5.1|c0=c0|c1=2*c1|c2=0.5*c0+c1|c3=c1|c4=0.4*c0|c5=0.3*c0+c1\"";
    // Names without a branch of their own get this encode unchanged and are cached under that
    // name. A mistyped name therefore tests the plain stream without any error.
    std::string encode = "-ar 48000 -b:a 448k";
    if (name == "annex")
        encode += " -dmix_mode loro -ltrt_cmixlev 0.5 -ltrt_surmixlev 0.5 -loro_cmixlev 0.707 -loro_surmixlev 0.707";
    if (name == "stereo_ds")
        return cache[name] = ClearDither(SplitFrames(Encode(name + ".ac3",
            "-f lavfi -i \"anoisesrc=c=pink:r=48000:a=0.3:d=0.5:s=9\" -f lavfi -i \"sine=f=500:r=48000:d=0.5\" "
            "-filter_complex \"[0][1]amerge=inputs=2,pan=stereo|c0=c0+c1|c1=c1-0.5*c0\"",
            "-ar 48000 -b:a 192k -dsur_mode on")));
    return cache[name] = ClearDither(SplitFrames(Encode(name + ".ac3", input, encode)));
}

// Base signal for the matrix tests. Its channels are indexed L C R Ls Rs LFE, the same order as
// the columns of the weight rows, so Mix can multiply them index by index.
Pcm Multichannel(const std::vector<Bytes>& frames) { return DecodeWithLiba52(frames); }

// Expected output of a matrix applied to the multichannel decode, limited as the decoder limits.
std::vector<double> Mix(const Pcm& pcm, const double (&row)[6])
{
    std::vector<double> out(pcm.Frames(), 0.0);
    for (int p = 0; p < 6; ++p) {
        // Positions with weight zero are not read at all. That lets a row be applied to a decode
        // that lacks those channels, as the dual mono test does with a reference that has only
        // positions 0 and 2.
        if (row[p] == 0.0)
            continue;
        for (size_t n = 0; n < out.size(); ++n)
            out[n] += row[p] * pcm.channel[p][n];
    }
    // Limiting comes after the whole sum, not after each term. With L = 0.9 and C = 0.8, the Lt/Rt
    // row gives 0.9 + 0.566 = 1.466, which becomes the value just under 1.0; the negative side may
    // reach -1.0 exactly.
    for (double& v : out)
        v = std::clamp(v, -1.0, 0.99999999999);
    return out;
}

// One output mode and the matrix it must amount to. An output row made only of zeros marks a
// position the test does not look at; it does not assert that the position is silent or absent.
struct DownmixCase {
    const char* name;
    const char* stream;
    int mode;
    // Goes into StereoDownmix. With 2 the plain stream must come out as Lo/Ro. With 0 in mode 2
    // the stream decides: Lt/Rt for "plain", Lo/Ro for "annex".
    int stereoChoice;
    double rows[6][6];  // per output position: weights of the input positions L C R Ls Rs LFE
};

constexpr double h = 0.707106781;
constexpr double cm = 0.594603557;  // the encoder's default centre level
constexpr double sm = 0.5;          // and surround level

// Lt/Rt and Lo/Ro differ in the surrounds: Lt takes both Ls and Rs with a minus sign and Rt both
// with a plus, while Lo takes only Ls and Ro only Rs. In TwoOne the two surrounds share position 3
// at half level each, and in TwoTwo they pass through at 1. The LFE row is the same in every case,
// because no mode here folds the LFE into another channel.
const DownmixCase kDownmix[] = {
    {"LtRt", "plain", 0, 0, {{1, h, 0, -h, -h, 0}, {}, {0, h, 1, h, h, 0}, {}, {}, {0, 0, 0, 0, 0, 1}}},
    {"LoRo", "plain", 2, 2, {{1, cm, 0, sm, 0, 0}, {}, {0, cm, 1, 0, sm, 0}, {}, {}, {0, 0, 0, 0, 0, 1}}},
    {"StreamChoiceWithoutAnnex", "plain", 2, 0, {{1, h, 0, -h, -h, 0}, {}, {0, h, 1, h, h, 0}, {}, {}, {0, 0, 0, 0, 0, 1}}},
    {"Mono", "plain", 1, 0, {{}, {0.5, cm * 0.5, 0.5, sm * 0.5, sm * 0.5, 0}, {}, {}, {}, {0, 0, 0, 0, 0, 1}}},
    {"ThreeFront", "plain", 3, 0, {{1, 0, 0, sm, 0, 0}, {0, 1, 0, 0, 0, 0}, {0, 0, 1, 0, sm, 0}, {}, {}, {0, 0, 0, 0, 0, 1}}},
    {"TwoOne", "plain", 4, 0, {{1, cm, 0, 0, 0, 0}, {}, {0, cm, 1, 0, 0, 0}, {0, 0, 0, sm, sm, 0}, {}, {0, 0, 0, 0, 0, 1}}},
    {"TwoTwo", "plain", 6, 0, {{1, cm, 0, 0, 0, 0}, {}, {0, cm, 1, 0, 0, 0}, {0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 1}}},
    // Extended bit-stream information: Lo/Ro centre and surround 0.707 (normalisation 1), Lt/Rt 0.5.
    {"AnnexLoRoByStream", "annex", 2, 0, {{1, h, 0, h, 0, 0}, {}, {0, h, 1, 0, h, 0}, {}, {}, {0, 0, 0, 0, 0, 1}}},
    {"AnnexLtRt", "annex", 0, 0, {{1, 0.5, 0, -0.5, -0.5, 0}, {}, {0, 0.5, 1, 0.5, 0.5, 0}, {}, {}, {0, 0, 0, 0, 0, 1}}},
};

// GoogleTest finds this overload by argument type and prints the case name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const DownmixCase& c, std::ostream* os) { *os << c.name; }

class DownmixTest : public ::testing::TestWithParam<DownmixCase> {};

// The reference decodes all channels and the matrix is applied here in double precision, while our
// decoder downmixes internally. Up to the limiter a downmix is linear, so both routes must agree
// to within rounding.
TEST_P(DownmixTest, EqualsMultichannelDecodeTimesTheMatrix)
{
    const DownmixCase& c = GetParam();
    const auto& frames = Stream(c.stream);
    ASSERT_FALSE(frames.empty());
    Pcm multi = Multichannel(frames);
    Pcm ours = DecodeWithOurs(frames, c.mode, [&](Ac3Options& o) { o.StereoDownmix = c.stereoChoice; });
    for (int p = 0; p < 6; ++p) {
        // An expected position must also be present in our output; the ASSERT below stops the test
        // before an empty channel is compared.
        bool expected = false;
        for (double w : c.rows[p])
            expected = expected || w != 0.0;
        if (!expected)
            continue;
        ASSERT_FALSE(ours.channel[p].empty()) << "position " << p;
        Difference d = Compare(ours.channel[p], Mix(multi, c.rows[p]));
        EXPECT_LE(d.maxAbs, kLsb) << "position " << p;
        // The peak limit above lets every sample be off by nearly one step. The 95 dB ratio, an
        // amplitude factor of about 56000, also catches a small error spread over the whole
        // signal.
        EXPECT_GE(d.snrDb, 95.0) << "position " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, DownmixTest, ::testing::ValuesIn(kDownmix),
                         [](const auto& info) { return std::string(info.param.name); });

// Mode 2 following the stream: a frame asking for Lo/Ro switches every later frame to Lo/Ro.
TEST(Ac3Decoder, StereoChoiceLatchesTheStreamsPreference)
{
    const auto& plain = Stream("plain");
    const auto& annex = Stream("annex");
    // Ten frames: 0 to 3 plain, 4 from the annex stream, 5 to 9 plain again. Both streams are
    // encoded from the same input, and the frame is taken from the same index, so the sound runs
    // on through the switch.
    std::vector<Bytes> frames(plain.begin(), plain.begin() + 4);
    frames.push_back(annex[4]);
    frames.insert(frames.end(), plain.begin() + 5, plain.begin() + 10);
    Pcm multi = Multichannel(frames);
    Pcm ours = DecodeWithOurs(frames, 2);
    const double ltrt[6] = {1, h, 0, -h, -h, 0};
    // These are the plain stream's own levels, cm and sm, not the 0.707 of the annex frame. Only
    // the preference for Lo/Ro outlasts that frame; the mix levels follow the frame being decoded.
    const double loro[6] = {1, cm, 0, sm, 0, 0};
    auto segment = [](const std::vector<double>& v, int first, int count) {
        return std::vector<double>(v.begin() + first * kFrames, v.begin() + (first + count) * kFrames);
    };
    std::vector<double> ltrtMix = Mix(multi, ltrt), loroMix = Mix(multi, loro);
    // Whole frames away from the switch (the overlap of a changed matrix spans one block).
    EXPECT_LE(Compare(segment(ours.channel[0], 1, 3), segment(ltrtMix, 1, 3)).maxAbs, kLsb);
    // Frames 6 to 9 do not ask for Lo/Ro themselves, so they match this matrix only if the request
    // of frame 4 was kept. Frames 4 and 5 are left out because the change of matrix falls there.
    EXPECT_LE(Compare(segment(ours.channel[0], 6, 4), segment(loroMix, 6, 4)).maxAbs, kLsb);
}

// Dither left on: each decoder draws its own dither, so we must stay within the references' own spread.
TEST(Ac3Decoder, TonalStreamWithDitherStaysWithinTheReferencesSpread)
{
    // Few pure tones leave much of the spectrum without coded mantissas, which is where a decoder
    // fills in dither. ClearDither is deliberately not applied to this stream.
    Bytes stream = Encode("tonal.ac3",
                          "-f lavfi -i \"sine=f=440:r=48000:d=0.5\" -f lavfi -i \"sine=f=1250:r=48000:d=0.5\" "
                          "-filter_complex \"[0][1]amerge=inputs=2,pan=5.1|c0=4*c0|c1=4*c1|c2=2*c0+2*c1|c3=2*c1|c4=3*c0|c5=3*c1\"",
                          "-ar 48000 -b:a 384k");
    auto frames = SplitFrames(stream);
    ASSERT_FALSE(frames.empty());
    Pcm ffm = DecodeWithFfmpeg(frames);
    Pcm a52 = DecodeWithLiba52(frames);
    Pcm ours = DecodeWithOurs(frames, 7);
    for (int p = 0; p < 6; ++p) {
        // The difference between the two references sets the scale, since it already contains two
        // independent dither signals.
        Difference peers = Compare(a52.channel[p], ffm.channel[p]);
        Difference usFfmpeg = Compare(ours.channel[p], ffm.channel[p]);
        Difference usA52 = Compare(ours.channel[p], a52.channel[p]);
        // A margin of 3 dB lets our error amplitude be about 1.41 times the references' own. The
        // peak check further down allows 1.5 times plus one step, because single extremes vary
        // more than the average.
        EXPECT_GE(usFfmpeg.snrDb, peers.snrDb - 3.0) << "position " << p;
        EXPECT_GE(usA52.snrDb, peers.snrDb - 3.0) << "position " << p;
        EXPECT_LE(usFfmpeg.maxAbs, peers.maxAbs * 1.5 + kLsb) << "position " << p;
    }
}

// Callers pass *Opened() straight into DecodeAll. The temporary decoder lives until that
// expression ends, so each such run starts with fresh overlap state and two runs can be compared
// sample by sample.
std::unique_ptr<CAc3Decoder> Opened(const OptionTweak& tweak = {})
{
    auto decoder = OpenPlainDecoder(tweak);
    EXPECT_NE(decoder, nullptr);
    return decoder;
}

// Decodes the frames in order and returns six interleaved slots per sample frame, one AC-3 frame
// after the other. Overlap state stays in the decoder, so a second call with the same decoder
// continues the stream, which the block rule test relies on.
std::vector<double> DecodeAll(CAc3Decoder& decoder, const std::vector<Bytes>& frames, std::vector<HRESULT>* results = nullptr)
{
    std::vector<double> out;
    std::vector<double> buffer(kFrames * 8);
    for (const Bytes& f : frames) {
        // 12345.0 is far outside the range of samples, so a slot the decoder leaves unwritten
        // shows up as a huge value and cannot pass for silence or for the previous frame.
        std::fill(buffer.begin(), buffer.end(), 12345.0);
        HRESULT hr = decoder.DecodeFrame(reinterpret_cast<const USHORT*>(f.data()), static_cast<ULONG>(f.size()), buffer.data());
        if (results)
            results->push_back(hr);
        out.insert(out.end(), buffer.begin(), buffer.begin() + kFrames * 6);
    }
    return out;
}

// Samples [from, to) of frame f, every slot.
double MaxAbs(const std::vector<double>& pcm, int frame, int from, int to)
{
    // Index arithmetic shared with MaxDiff: frame 3 from sample 512 starts at (3 x 1536 + 512) x 6
    // = 30720. The layout of six slots is the one DecodeAll returns.
    double m = 0.0;
    for (int n = from; n < to; ++n)
        for (int s = 0; s < 6; ++s)
            m = std::max(m, std::fabs(pcm[(static_cast<size_t>(frame) * kFrames + n) * 6 + s]));
    return m;
}

double MaxDiff(const std::vector<double>& a, const std::vector<double>& b, int frame, int from, int to)
{
    double m = 0.0;
    for (int n = from; n < to; ++n)
        for (int s = 0; s < 6; ++s) {
            size_t i = (static_cast<size_t>(frame) * kFrames + n) * 6 + s;
            m = std::max(m, std::fabs(a[i] - b[i]));
        }
    return m;
}

// Two fresh decoders get the same six frames, one of them with a damaged frame 3. Frame 2 must
// match exactly, frame 3 shows the concealment and frame 4 the recovery; every call still returns
// S_OK.
TEST(Ac3Decoder, Crc1ErrorRepeatsOneBlockThenMutesUntilTheNextFrame)
{
    std::vector<Bytes> frames(Stream("plain").begin(), Stream("plain").begin() + 6);
    std::vector<double> clean = DecodeAll(*Opened(), frames);
    // Bytes 2 and 3, right after the syncword, hold the stored check. Flipping a bit there leaves
    // the audio data intact, so whatever differs in the output comes from concealment alone.
    frames[3][2] ^= 0x10;  // crc1
    std::vector<HRESULT> results;
    std::vector<double> bad = DecodeAll(*Opened(), frames, &results);
    for (HRESULT hr : results)
        EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(MaxDiff(bad, clean, 2, 0, kFrames), 0.0);
    EXPECT_GT(MaxAbs(bad, 3, 0, 256), 0.01);       // block 0 repeats the last block
    EXPECT_EQ(MaxAbs(bad, 3, 512, kFrames), 0.0);  // blocks 2 to 5 silent; block 1 is the fade
    // Without this check a decoder that ignored the wrong CRC would also satisfy the loudness test
    // on block 0, since the real block is loud too.
    EXPECT_GT(MaxDiff(bad, clean, 3, 0, 256), 0.001);
    // Starts at sample 256 because the first block of frame 4 overlaps with the end of the muted
    // frame and so cannot match the undamaged run.
    EXPECT_LT(MaxDiff(bad, clean, 4, 256, kFrames), 1e-12);  // the next frame decodes normally
}

// crc1 covers the first 5/8 of a frame, where blocks 0 and 1 lie, so with only crc2 wrong they are
// still played as decoded. Block 2 (512 to 767) repeats, block 3 is the fade and is not checked,
// and from 1024 on there is silence.
TEST(Ac3Decoder, Crc2ErrorKeepsTwoBlocksRepeatsOneAndMutesTheRest)
{
    std::vector<Bytes> frames(Stream("plain").begin(), Stream("plain").begin() + 6);
    std::vector<double> clean = DecodeAll(*Opened(), frames);
    // The last two bytes of a frame hold crc2, so this again damages the stored check and not the
    // audio.
    frames[3][frames[3].size() - 1] ^= 0x01;  // crc2
    std::vector<double> bad = DecodeAll(*Opened(), frames);
    EXPECT_EQ(MaxDiff(bad, clean, 3, 0, 512), 0.0);
    EXPECT_GT(MaxDiff(bad, clean, 3, 512, 768), 0.001);
    EXPECT_GT(MaxAbs(bad, 3, 512, 768), 0.01);
    EXPECT_EQ(MaxAbs(bad, 3, 1024, kFrames), 0.0);
}

// The function edits the frame in place. Lambdas without captures convert to this plain pointer,
// which keeps the table a simple constant array.
struct BrokenFrame {
    const char* name;
    void (*breakIt)(Bytes&);
};

// Byte 4 has the sample rate code in its top two bits and the frame size code in the low six.
// ReservedFrameSize keeps the rate and writes 40, past the last defined code 37; ReservedRate sets
// the rate code to 3. FutureBsid puts 12 into the top five bits of byte 5 and keeps the low three.
const BrokenFrame kBroken[] = {
    {"Truncated", [](Bytes& f) { f.resize(f.size() / 2); }},
    {"Empty", [](Bytes& f) { f.clear(); }},
    {"ReservedFrameSize", [](Bytes& f) { f[4] = static_cast<uint8_t>((f[4] & 0xC0) | 40); }},
    {"ReservedRate", [](Bytes& f) { f[4] |= 0xC0; }},
    {"NoSyncword", [](Bytes& f) { f[0] = 0; }},
    {"FutureBsid", [](Bytes& f) { f[5] = static_cast<uint8_t>((f[5] & 0x07) | (12 << 3)); }},
};

void PrintTo(const BrokenFrame& c, std::ostream* os) { *os << c.name; }

class BrokenFrameTest : public ::testing::TestWithParam<BrokenFrame> {};

TEST_P(BrokenFrameTest, MutesTheFrameAndReportsSuccess)
{
    std::vector<Bytes> frames(Stream("plain").begin(), Stream("plain").begin() + 4);
    // Frame 2 is broken after two good ones, so the overlap holds real sound to fade out. That is
    // why the silence check starts at sample 256 and not at 0.
    GetParam().breakIt(frames[2]);
    std::vector<HRESULT> results;
    std::vector<double> out = DecodeAll(*Opened(), frames, &results);
    for (HRESULT hr : results)
        EXPECT_EQ(hr, S_OK);
    // The frame fades out through the overlap of the last good block, then is silent.
    EXPECT_EQ(MaxAbs(out, 2, 256, kFrames), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Frames, BrokenFrameTest, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

// Corruption behind valid CRCs reaches the block rules: never a crash, always bounded output.
TEST(Ac3Decoder, CorruptedFramesWithRepairedCrcsStayBounded)
{
    std::vector<Bytes> frames = Stream("plain");
    std::mt19937 rng(1234);
    // Eight output channels fill the whole buffer of kFrames x 8 doubles, so the range check below
    // reads only samples this decoder wrote. The same decoder serves all rounds, so state left by
    // one damaged frame also meets the next.
    auto decoder = Opened([](Ac3Options& o) { o.OutputChannels = 8; o.OutputMode = 9; });
    std::vector<double> buffer(kFrames * 8);
    for (int round = 0; round < 300; ++round) {
        Bytes f = frames[round % frames.size()];
        int flips = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < flips; ++k) {
            // Flips start at bit 40, which spares the syncword, crc1, and the rate and size codes.
            // In a 1792-byte frame the choice is thus bit 40 to 14335; damage reaches the rest of
            // the header and the blocks, but the frame keeps its declared length.
            size_t bit = 40 + rng() % (f.size() * 8 - 40);
            f[bit >> 3] ^= static_cast<uint8_t>(0x80u >> (bit & 7));
        }
        // Without matching CRCs the frame would be concealed as a whole and the damaged fields
        // would never reach the block parser.
        RepairCrcs(f);
        ASSERT_EQ(decoder->DecodeFrame(reinterpret_cast<const USHORT*>(f.data()), static_cast<ULONG>(f.size()), buffer.data()), S_OK);
        // A NaN fails both comparisons, so this catches it as well as samples out of range.
        for (double v : buffer)
            ASSERT_TRUE(v >= -1.0 && v < 1.0);
    }
}

// Swapping the bytes of every 16-bit word turns the stream into its little-endian form. The
// decoder has to recognise that by itself, since no option tells it.
TEST(Ac3Decoder, SwappedPayloadDecodesTheSameAndStaysUntouched)
{
    std::vector<Bytes> frames(Stream("plain").begin(), Stream("plain").begin() + 3);
    std::vector<double> plain = DecodeAll(*Opened(), frames);
    std::vector<Bytes> swapped = frames;
    for (Bytes& f : swapped)
        for (size_t i = 0; i + 1 < f.size(); i += 2)
            std::swap(f[i], f[i + 1]);
    // Copied before decoding, so the last comparison shows whether the decoder reordered the bytes
    // inside the caller's buffer.
    std::vector<Bytes> before = swapped;
    std::vector<double> out = DecodeAll(*Opened(), swapped);
    EXPECT_EQ(out, plain);
    EXPECT_EQ(swapped, before);
}

// The decoding pin's settings: eight channels L R C LFE - - Ls Rs.
TEST(Ac3Decoder, PinSettingsArrangeEightChannels)
{
    const auto& frames = Stream("plain");
    Pcm six = DecodeWithOurs(frames, 7);
    auto decoder = std::make_unique<CAc3Decoder>();
    Ac3Options o;
    // Open fills the record with defaults first and the lines below change single fields, so
    // whatever they do not name keeps a valid value. Calling Open later would overwrite these
    // settings.
    decoder->Open(&o);
    o.OutputChannels = 8;
    o.OutputMode = 9;
    // Indexed by position, the entries send L C R Ls Rs LFE to slots 0 2 1 4 5 3. With eight
    // channels arranged as set below, the surrounds end up in slots 6 and 7 instead, which is what
    // slotOf expects, and slots 4 and 5 stay silent.
    const LONG map[8] = {0, 2, 1, 4, 5, 3, 6, 7};
    std::copy(map, map + 8, o.OutputMap);
    const LONG routing[6] = {0, 2, 1, 4, 5, 3};
    std::copy(routing, routing + 6, o.MatrixRouting);
    o.DynamicRangeMode = 2;
    o.LfeOutput = 1;
    o.MatrixOutputMode = 7;
    o.ProLogicMode = 0;
    o.BackSurroundMode = 0;
    o.EightChannelArrangement = 1;
    // Format 1 delivers 64-bit samples, which is why the output buffer holds doubles and the
    // result can be compared to 1e-12.
    o.OutputFormat = 1;
    // The default surround delay of 5 ms would shift Ls and Rs by 240 samples at 48 kHz against
    // the six-channel decode they are compared with.
    o.SurroundDelay = o.BackSurroundDelay = 0.0f;
    ASSERT_EQ(decoder->SetOptions(&o), S_OK);
    std::vector<double> out(kFrames * 8);
    const int slotOf[6] = {0, 2, 1, 6, 7, 3};  // L C R Ls Rs LFE
    double worst = 0.0, silent = 0.0;
    for (size_t f = 0; f < frames.size(); ++f) {
        decoder->DecodeFrame(reinterpret_cast<const USHORT*>(frames[f].data()), static_cast<ULONG>(frames[f].size()), out.data());
        for (int n = 0; n < kFrames; ++n) {
            for (int p = 0; p < 6; ++p)
                worst = std::max(worst, std::fabs(out[n * 8 + slotOf[p]] - six.channel[p][f * kFrames + n]));
            silent = std::max({silent, std::fabs(out[n * 8 + 4]), std::fabs(out[n * 8 + 5])});
        }
    }
    EXPECT_LT(worst, 1e-12);
    EXPECT_EQ(silent, 0.0);
}

TEST(Ac3Decoder, OpenWritesTheDefaults)
{
    CAc3Decoder decoder;
    Ac3Options o;
    // A pattern that matches none of the expected values: a field checked below that Open failed
    // to write would keep it and fail, where a zeroed record could hide the omission.
    std::memset(&o, 0x5A, sizeof o);
    ASSERT_EQ(decoder.Open(&o), S_OK);
    EXPECT_EQ(o.OutputFormat, 16);
    EXPECT_EQ(o.OutputChannels, 2);
    EXPECT_EQ(o.OutputMode, 0);
    EXPECT_EQ(o.OutputMap[1], 2);
    EXPECT_EQ(o.MatrixRouting[5], 3);
    EXPECT_EQ(o.DynamicRangeMode, 2);
    EXPECT_EQ(o.KaraokePreset, 3);
    EXPECT_EQ(o.Reserved2, -1);
    EXPECT_EQ(o.ProLogicMode, 2);
    EXPECT_FLOAT_EQ(o.ProLogicSurroundDelay, 20.0f);
    EXPECT_FLOAT_EQ(o.SurroundDelay, 5.0f);
    EXPECT_EQ(o.BackSurroundMode, 1);
    EXPECT_EQ(o.EightChannelArrangement, 1);
    Ac3Options back;
    ASSERT_EQ(decoder.GetOptions(&back), S_OK);
    EXPECT_EQ(back.OutputChannels, 2);
    EXPECT_FLOAT_EQ(back.SurroundDelay, 5.0f);  // 240 samples at 48 kHz
}

// Each function spoils one field of a record that is otherwise acceptable, so the refusal can only
// come from that field.
struct RefusedOption {
    const char* name;
    void (*set)(Ac3Options&);
};

// The values sit at or near the edge of what is accepted: 0 and 9 channels, mode 10, 33 bits. The
// map entry is 7 and not 6, because a 6 among the first six entries can be valid, as the back
// surround swap test shows.
const RefusedOption kRefused[] = {
    {"NoChannels", [](Ac3Options& o) { o.OutputChannels = 0; }},
    {"NineChannels", [](Ac3Options& o) { o.OutputChannels = 9; }},
    {"ModeTen", [](Ac3Options& o) { o.OutputMode = 10; }},
    {"NegativeMode", [](Ac3Options& o) { o.OutputMode = -1; }},
    {"FormatWiderThan32", [](Ac3Options& o) { o.OutputFormat = 33; }},
    {"MapEntryOutsideSixSlots", [](Ac3Options& o) { o.OutputMap[2] = 7; }},
    {"NegativeMapEntry", [](Ac3Options& o) { o.OutputMap[0] = -1; }},
    {"BackSurroundSlotOutsideSeven", [](Ac3Options& o) { o.OutputMap[6] = 7; }},
    {"RoutingOutsideSixSlots", [](Ac3Options& o) { o.MatrixRouting[3] = 6; }},
    {"KaraokePreset", [](Ac3Options& o) { o.KaraokePreset = 4; }},
    {"DualMono", [](Ac3Options& o) { o.DualMono = -1; }},
};

void PrintTo(const RefusedOption& c, std::ostream* os) { *os << c.name; }

class RefusedOptionTest : public ::testing::TestWithParam<RefusedOption> {};

TEST_P(RefusedOptionTest, StoresNothing)
{
    CAc3Decoder decoder;
    Ac3Options o;
    decoder.Open(&o);
    Ac3Options before;
    decoder.GetOptions(&before);
    // Four valid changes are made before the bad one. If SetOptions stored fields while still
    // checking the record, one of these would show up in the comparison at the end.
    o.OutputChannels = 6;
    o.OutputMode = 7;
    o.OutputFormat = 32;
    o.SurroundDelay = 9.0f;
    GetParam().set(o);
    EXPECT_EQ(decoder.SetOptions(&o), E_FAIL);
    Ac3Options after;
    decoder.GetOptions(&after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

INSTANTIATE_TEST_SUITE_P(Records, RefusedOptionTest, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// Each row gives the requested values and what GetOptions must report. The mode is lowered to fit
// the channel count: one channel turns 7 into 1, three turn 7 into 4, four turn 8 into 6, while
// six keep 9. Delays are cut to whole milliseconds and then held to 511 samples for the surrounds
// and 1023 for the back surround, about 10.65 and 21.31 ms at 48 kHz. NaN and negative delays
// become 0.
TEST(Ac3Decoder, SetOptionsCapsTheModeAndKeepsDelaysInTheirRings)
{
    CAc3Decoder decoder;
    Ac3Options o;
    decoder.Open(&o);
    struct {
        LONG channels, mode, capped;
        float surround, back;
        float surroundBack, backBack;
    } rows[] = {
        {1, 7, 1, 7.9f, 0.0f, 7.0f, 0.0f},          // whole milliseconds: 336 samples
        {2, 9, 2, -3.0f, 2.0f, 0.0f, 2.0f},         // a negative delay is no delay
        {3, 7, 4, 100.0f, 100.0f, 511 / 48.0f, 1023 / 48.0f},
        {4, 8, 6, 1e30f, NAN, 511 / 48.0f, 0.0f},
        {6, 9, 9, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& r : rows) {
        o.OutputChannels = r.channels;
        o.OutputMode = r.mode;
        o.SurroundDelay = r.surround;
        o.BackSurroundDelay = r.back;
        ASSERT_EQ(decoder.SetOptions(&o), S_OK);
        Ac3Options got;
        decoder.GetOptions(&got);
        EXPECT_EQ(got.OutputMode, r.capped);
        // The delay comes back from a sample count as a float, so it is not compared exactly. The
        // tolerance is far below one sample, which is about 0.0208 ms.
        EXPECT_NEAR(got.SurroundDelay, r.surroundBack, 1e-4);
        EXPECT_NEAR(got.BackSurroundDelay, r.backBack, 1e-4);
    }
}

TEST(Ac3Decoder, BackSurroundSwapMovesTheEntryHoldingSix)
{
    CAc3Decoder decoder;
    Ac3Options o;
    decoder.Open(&o);
    const LONG map[8] = {0, 1, 2, 3, 4, 6, 5, 7};  // LFE in slot 6, back surround in slot 5
    std::copy(map, map + 8, o.OutputMap);
    // Entry 5 holds 6 and entry 6 holds 5. SetOptions must exchange the two, so the back surround
    // entry holds 6 and the LFE takes the slot it gave up.
    ASSERT_EQ(decoder.SetOptions(&o), S_OK);
    Ac3Options got;
    decoder.GetOptions(&got);
    EXPECT_EQ(got.OutputMap[5], 5);
    EXPECT_EQ(got.OutputMap[6], 6);
}

// The expected value is 64 bits wide so that one field can hold the results of all formats,
// including the extremes of 32-bit output.
struct ConversionCase {
    LONG format;
    double in;
    int64_t out;
};

TEST(Ac3Decoder, ConvertsSamplesAsEachFormatRounds)
{
    // The 16-bit ties go to the even value: 0.5 steps give 0, while 1.5 and 2.5 both give 2.
    // Positive full scale saturates, so 1.0 becomes 32767, and NaN becomes 0. For 20 bits, -0.5 is
    // -262144 steps, shifted up by 12 bits to fill the top of the 32-bit word; 24-bit values are
    // shifted by 8. Format 0 gives the same result as 16.
    const ConversionCase cases[] = {
        {16, 1.0, 32767},         {16, -1.0, -32768},       {16, 0.5 / 32768, 0},      {16, 1.5 / 32768, 2},
        {16, 2.5 / 32768, 2},     {0, -0.25, -8192},        {32, 1.0, 2147483647},     {32, -1.0, INT32_MIN},
        {32, 0.25, 536870912},    {24, 0.5, 4194304 << 8},  {24, 1.0, 8388607 << 8},   {24, -1.0, -8388608LL << 8},
        {20, -0.5, -(1 << 18) * 4096LL}, {16, NAN, 0},             {32, NAN, 0},              {24, NAN, 0},
    };
    for (const auto& c : cases) {
        uint8_t buffer[8] = {};
        ConvertAc3Samples(&c.in, 1, 1, 1, c.format, buffer);
        int64_t got;
        if (c.format == 16 || c.format == 0) {
            int16_t v;
            std::memcpy(&v, buffer, 2);
            got = v;
        } else if (c.format == 32) {
            int32_t v;
            std::memcpy(&v, buffer, 4);
            got = v;
        } else {
            // Three bytes, least significant first, of the word shifted to the top of 32 bits.
            int32_t v = static_cast<int32_t>((uint32_t(buffer[0]) << 8) | (uint32_t(buffer[1]) << 16) | (uint32_t(buffer[2]) << 24));
            got = v;
        }
        EXPECT_EQ(got, c.out) << "format " << c.format << " value " << c.in;
    }
    // Format 1 copies the double through without rounding.
    double x = 0.125, y;
    ConvertAc3Samples(&x, 1, 1, 1, 1, &y);
    EXPECT_EQ(y, 0.125);
}

// The CRC against the register shifted one bit at a time, on every length up to 80 bytes (every
// remainder of the multi-byte steps, by the table below 64 bytes and by carry-less products from there
// where the processor has them) and a whole largest frame.
TEST(Ac3Decoder, Crc16MatchesTheBitSerialRegister)
{
    // Plain form of the CRC with polynomial 0x8005, highest bit first and starting from 0. For the
    // single byte 0x01 the first seven bits leave the register at 0, and the last one makes top
    // true, giving 0x8005.
    auto serial = [](const uint8_t* data, size_t bytes) {
        uint16_t crc = 0;
        for (size_t i = 0; i < bytes; ++i)
            for (int b = 7; b >= 0; --b) {
                const bool top = ((crc >> 15) ^ (data[i] >> b)) & 1;
                crc = static_cast<uint16_t>(crc << 1);
                if (top)
                    crc ^= 0x8005;
            }
        return crc;
    };
    std::mt19937 rng(27);
    Bytes data(3840);
    for (uint8_t& v : data)
        v = static_cast<uint8_t>(rng());
    for (size_t length : {size_t{0}, size_t{1}, size_t{2}, size_t{3840}})
        EXPECT_EQ(ac3::Crc16(data.data(), length), serial(data.data(), length)) << length << " bytes";
    // The three starting offsets move the data across alignment boundaries, so the multi-byte
    // steps are also tried on unaligned input.
    for (size_t start = 0; start < 3; ++start)
        for (size_t length = 0; length <= 80; ++length)
            EXPECT_EQ(ac3::Crc16(data.data() + start, length), serial(data.data() + start, length))
                << length << " bytes from " << start;
}

// 16-bit output is written while windowing when nothing processes the frame afterwards: it must be the
// conversion of the 64-bit output, whatever the channel count, map or routine, through a damaged frame too.
struct SixteenBitCase {
    // The map has one entry per position L C R Ls Rs LFE, giving its slot. Mono sends C to slot 0;
    // "four of six slots" puts LFE and C in slots 4 and 5, which four channels do not output.
    const char* name;
    LONG channels, mode;
    LONG map[8];
    float surroundDelay;
};

TEST(Ac3Decoder, SixteenBitOutputIsTheConversionOfTheSamples)
{
    std::vector<Bytes> frames(Stream("plain").begin(), Stream("plain").begin() + 6);
    frames[3][40] ^= 0x10;  // a crc1 error: one block repeated, the rest muted
    const SixteenBitCase cases[] = {
        {"six", 6, 7, {0, 2, 1, 4, 5, 3, 6, 7}, 0.0f},
        {"stereo", 2, 0, {0, 1, 2, 3, 4, 5, 6, 7}, 0.0f},
        {"mono", 1, 1, {1, 0, 2, 3, 4, 5, 6, 7}, 0.0f},
        {"four of six slots", 4, 6, {0, 5, 1, 2, 3, 4, 6, 7}, 0.0f},
        {"five, slots reordered", 5, 7, {4, 3, 2, 1, 0, 5, 6, 7}, 0.0f},
        {"delayed surrounds", 6, 7, {0, 2, 1, 4, 5, 3, 6, 7}, 10.0f},
    };
    for (const auto& c : cases) {
        for (const Ac3RoutineSet& routines : kAc3RoutineSets) {
            // Sets that need SSE2 are skipped when the library was built without those routines.
            if (routines.sse2 && !ac3::kSse2Built)
                continue;
            const bool sse2 = routines.sse2;
            std::unique_ptr<CAc3Decoder> decoder[2];
            // Decoder 0 writes doubles and decoder 1 writes 16 bits, with all other settings
            // equal. Both see every frame, so their overlap state stays in step even through the
            // damaged one.
            for (int d = 0; d < 2; ++d) {
                decoder[d] = OpenPlainDecoder([&](Ac3Options& o) {
                    o.OutputChannels = c.channels;
                    o.OutputMode = c.mode;
                    std::copy(c.map, c.map + 8, o.OutputMap);
                    o.SurroundDelay = c.surroundDelay;
                    o.OutputFormat = d == 0 ? 1 : 16;
                }, sse2, routines.avx);
                ASSERT_NE(decoder[d], nullptr);
            }
            std::vector<double> samples(kFrames * 8);
            std::vector<int16_t> pcm(kFrames * 8), expected(kFrames * 8);
            for (size_t f = 0; f < frames.size(); ++f) {
                const auto* payload = reinterpret_cast<const USHORT*>(frames[f].data());
                const auto bytes = static_cast<ULONG>(frames[f].size());
                // Refilled for every frame, so samples left over from the previous frame cannot
                // stand in for ones that were not written.
                std::fill(pcm.begin(), pcm.end(), int16_t{0x5A5A});
                ASSERT_EQ(decoder[0]->DecodeFrame(payload, bytes, samples.data()), S_OK);
                ASSERT_EQ(decoder[1]->DecodeFrame(payload, bytes, pcm.data()), S_OK);
                // The expected result uses the same SSE2 choice as the decoders, so any difference
                // comes from writing during windowing and not from another conversion routine.
                ConvertAc3Samples(samples.data(), static_cast<int>(c.channels), static_cast<int>(c.channels), kFrames,
                                  16, expected.data(), sse2);
                const size_t count = static_cast<size_t>(kFrames) * c.channels;
                auto diff = std::mismatch(expected.begin(), expected.begin() + count, pcm.begin());
                EXPECT_TRUE(diff.first == expected.begin() + count)
                    << c.name << " " << routines.name << ", frame " << f << ": first difference at sample "
                    << (diff.first - expected.begin());
                // The first sample behind the frame must still hold the fill pattern. At most six
                // channels are used, so index 1536 x 6 = 9216 stays inside the buffer of 12288.
                EXPECT_EQ(pcm[count], 0x5A5A) << c.name << ": written past the frame";
            }
        }
    }
}

// The length of 12 samples stands for two frames of six, hence a delay of two frames. Only five
// channels are stored, so each frame advances the position by 5 and it wraps at 10: 0, 5, 0, 5, 0
// over the four frames.
TEST(Ac3Decoder, DelayMainChannelsDelaysFiveChannelsThroughTheRing)
{
    CAc3Decoder decoder;
    Ac3Options o;
    decoder.Open(&o);
    int16_t samples[4 * 6];
    // Every value names its origin: 203 is frame 1, slot 3. A sample from the wrong frame or
    // channel is recognisable at once.
    for (int f = 0; f < 4; ++f)
        for (int c = 0; c < 6; ++c)
            samples[f * 6 + c] = static_cast<int16_t>(100 * (f + 1) + c);
    // The ring starts at zero, and that is what the first two frames receive in the delayed
    // channels.
    int16_t ring[12] = {};
    LONG position = 0;
    EXPECT_EQ(decoder.DelayMainChannels(samples, sizeof samples, ring, &position, 12), 1);
    for (int c : {0, 1, 2, 4, 5}) {
        EXPECT_EQ(samples[0 * 6 + c], 0);
        EXPECT_EQ(samples[1 * 6 + c], 0);
        EXPECT_EQ(samples[2 * 6 + c], 100 + c);  // two frames late
        EXPECT_EQ(samples[3 * 6 + c], 200 + c);
    }
    EXPECT_EQ(samples[0 * 6 + 3], 103);  // the LFE slot is untouched
    EXPECT_EQ(position, 0);              // four frames through a ring of two wrap at 10
}

TEST(Ac3Decoder, DeriveLfeLowPassesTheSurroundsOfStereoFramesOnly)
{
    CAc3Decoder a, b;
    Ac3Options o;
    a.Open(&o);
    b.Open(&o);
    // The two decoders get different cutoffs and are still expected to write identical samples, so
    // the derived LFE must not depend on this value.
    a.SetLfeCutoff(5.0);
    b.SetLfeCutoff(9.0);
    // The top three bits of byte 6 hold the channel mode: 2 is stereo, 7 is three front and two
    // surround channels. DeriveLfe gets this header separately from the samples it works on.
    const BYTE stereo[8] = {0x0B, 0x77, 0, 0, 0, 0, 2 << 5, 0};
    const BYTE surround[8] = {0x0B, 0x77, 0, 0, 0, 0, 7 << 5, 0};
    // One second at 48 kHz, long enough for the low-pass to settle so that the last frame shows
    // its DC gain. Only the surround slots 4 and 5 carry a signal.
    std::vector<int16_t> x(6 * 48000, 0), y;
    for (int f = 0; f < 48000; ++f)
        x[f * 6 + 4] = x[f * 6 + 5] = 1000;
    y = x;
    a.DeriveLfe(stereo, x.data(), static_cast<ULONG>(x.size() * 2));
    b.DeriveLfe(stereo, y.data(), static_cast<ULONG>(y.size() * 2));
    EXPECT_EQ(x, y);
    // A constant input settles at the DC gain: (1000 + 1000) x -0.3167363.
    EXPECT_NEAR(x[47999 * 6 + 3], -633, 1);
    // Filled with 7 in every slot, so writing an LFE channel, even a silent one, would be noticed
    // for a frame that is not stereo.
    std::vector<int16_t> z(6 * 16, 7);
    std::vector<int16_t> zBefore = z;
    a.DeriveLfe(surround, z.data(), static_cast<ULONG>(z.size() * 2));
    EXPECT_EQ(z, zBefore);
}

}  // namespace

namespace {

// Dialogue normalisation applies in dynamic-range modes 1 to 3 and not in mode 0; the references ignore it.
TEST(Ac3Decoder, DialogueLevelScalesByItsDistanceFromMinus31)
{
    auto frames = ClearDither(SplitFrames(Encode("dialnorm.ac3",
        "-f lavfi -i \"anoisesrc=c=pink:r=48000:a=0.4:d=0.3:s=6\"", "-ac 2 -ar 48000 -b:a 192k -dialnorm -20")));
    ASSERT_FALSE(frames.empty());
    Pcm multi = DecodeWithLiba52(frames);
    Pcm normal = DecodeWithOurs(frames, 2);
    Pcm off = DecodeWithOurs(frames, 2, [](Ac3Options& o) { o.DynamicRangeMode = 0; });
    // Every 6 units of dialogue level halve the amplitude. At -20 the distance from -31 is 11, so
    // the gain is 2 to the power -11/6, about 0.281.
    const double gain = std::pow(2.0, (20 - 31) / 6.0);
    // The stream is stereo, so only L and R (positions 0 and 2) are compared; mode 2 has nothing
    // to mix here.
    for (int p : {0, 2}) {
        std::vector<double> scaled = multi.channel[p];
        for (double& v : scaled)
            v *= gain;
        EXPECT_LE(Compare(normal.channel[p], scaled).maxAbs, kLsb);
        EXPECT_LE(Compare(off.channel[p], multi.channel[p]).maxAbs, kLsb);
    }
}

// Bits are numbered from the top bit of the first byte, as the stream is read. Bit 10 is in byte 1
// under mask 0x20.
bool BitAt(const Bytes& f, size_t bit) { return (f[bit >> 3] >> (7 - (bit & 7))) & 1; }

// A 1+1 stream from a plain stereo one (no coupling, no rematrixing): acmod 0, no dsurmod, a second
// dialogue/compression set in the header, dynrng2e in every block and no rematrixing fields.
std::vector<Bytes> DualMono()
{
    auto frames = ClearDither(SplitFrames(Encode("dual.ac3",
        "-f lavfi -i \"anoisesrc=c=pink:r=48000:a=0.3:d=0.4:s=8\" -f lavfi -i \"sine=f=660:r=48000:d=0.4\" "
        "-filter_complex \"[0][1]amerge=inputs=2,pan=stereo|c0=c0|c1=3*c1\"",
        "-ar 48000 -b:a 192k -channel_coupling 0 -stereo_rematrixing 0")));
    // Room is made before the bit offsets are measured. The edits can lengthen the content: the
    // header gains 8 bits and loses 2, while each block trades one or five bits for one.
    for (Bytes& f : frames)
        f = GrowFrame(f);
    // The probe supplies the bit offsets of each frame's dither flags. Six blocks of two channels
    // make 12, and the edits below depend on that count.
    RewriteFrames(frames, [](Bytes& f, const Ac3FieldProbe& probe) {
        EXPECT_EQ(probe.Count, 12u);
        // Blocks from the last to the first, so the offsets found before stay valid.
        for (int block = 5; block >= 0; --block) {
            // The second channel's dither flag is directly followed by dynrnge, and that by
            // cplstre. This holds only while dynrnge is 0, which the next check ensures; otherwise
            // a gain word would lie between them.
            size_t dynrnge = probe.DitherFlagBits[block * 2 + 1] + 1;
            EXPECT_FALSE(BitAt(f, dynrnge));
            size_t cplstre = dynrnge + 1;
            // A set cplstre is followed by cplinu, one more bit to step over. With coupling off
            // nothing else comes before rematstr.
            size_t rematstr = cplstre + (BitAt(f, cplstre) ? 2 : 1);
            bool flags = BitAt(f, rematstr);
            // A set rematstr is followed by four flags, so five bits go; otherwise only the
            // strategy bit itself. This comes before the insertion below, which would move
            // rematstr by one bit.
            f = RemoveBits(f, rematstr, flags ? 5 : 1);
            f = InsertBits(f, dynrnge + 1, 0, 1);  // dynrng2e 0
        }
        // Header: dialnorm 5, compre, langcode, audprodie of the first set end at bit 62.
        EXPECT_FALSE(BitAt(f, 59) || BitAt(f, 60) || BitAt(f, 61));
        // 0xF8 is five ones followed by three zeros. It goes in before dsurmod is removed: bit 51
        // lies ahead of bit 62, so the removal would shift this place by two.
        f = InsertBits(f, 62, 0xF8, 8);  // dialnorm2 31, compr2e, langcod2e, audprodi2e 0
        f = RemoveBits(f, 51, 2);        // dsurmod
        f[6] &= 0x1F;                    // acmod 0
        // Comes last because the checks have to cover every bit changed above.
        RepairCrcs(f);
    });
    return frames;
}

// option goes into DualMono. A channel sent to both L and R gets 0.5 in each, one sent alone to
// the centre keeps 1, and both mixed together get 0.5 each.
struct DualMonoCase {
    int mode, option;
    double rows[3][2];  // outputs L, C, R from Ch1, Ch2
};

TEST(Ac3Decoder, DualMonoOptionsPlaceTheTwoChannels)
{
    auto frames = DualMono();
    ASSERT_FALSE(frames.empty());
    Pcm ffm = DecodeWithFfmpeg(frames);
    Pcm a52 = DecodeWithLiba52(frames);
    // Bits 0 and 2 are L and R, so the references report Ch1 as left and Ch2 as right. The mask
    // leaves out the LFE bit.
    ASSERT_EQ(ffm.positions & 0x1F, 0x05);
    ASSERT_EQ(a52.positions & 0x1F, 0x05);
    ASSERT_LE(Compare(a52.channel[0], ffm.channel[0]).maxAbs, kLsb);  // both references read it alike
    const DualMonoCase cases[] = {
        {2, 0, {{1, 0}, {0, 0}, {0, 1}}}, {2, 1, {{0.5, 0}, {0, 0}, {0.5, 0}}}, {2, 2, {{0, 0.5}, {0, 0}, {0, 0.5}}},
        {6, 3, {{0.5, 0.5}, {0, 0}, {0.5, 0.5}}}, {1, 0, {{0, 0}, {0.5, 0.5}, {0, 0}}}, {1, 1, {{0, 0}, {1, 0}, {0, 0}}},
        {1, 2, {{0, 0}, {0, 1}, {0, 0}}}, {3, 0, {{1, 0}, {0, 0}, {0, 1}}}, {7, 1, {{0, 0}, {1, 0}, {0, 0}}},
        {3, 3, {{0, 0}, {0.5, 0.5}, {0, 0}}},
    };
    for (const auto& c : cases) {
        Pcm ours = DecodeWithOurs(frames, c.mode, [&](Ac3Options& o) { o.DualMono = c.option; });
        for (int out = 0; out < 3; ++out) {
            // Ch1 is taken from position 0 of the reference and Ch2 from position 2; the other
            // weights are 0, so Mix does not read the channels the reference lacks.
            const double row[6] = {c.rows[out][0], 0, c.rows[out][1], 0, 0, 0};
            if (!(ours.positions & (1 << out)))
                continue;
            Difference d = Compare(ours.channel[out], Mix(a52, row));
            EXPECT_LE(d.maxAbs, kLsb) << "mode " << c.mode << " option " << c.option << " output " << out;
        }
    }
}

// A stereo stream whose blocks use coupling; dither cleared.
const std::vector<Bytes>& Coupled()
{
    // A static inside the function is filled on first use, so ffmpeg runs only when a test needs
    // this stream, not when the program starts.
    static const std::vector<Bytes> frames = ClearDither(SplitFrames(Encode("coupled.ac3",
        "-f lavfi -i \"anoisesrc=c=pink:r=48000:a=0.3:d=0.3:s=3\" -f lavfi -i \"sine=f=3000:r=48000:d=0.3\" "
        "-filter_complex \"[0][1]amerge=inputs=2,pan=stereo|c0=c0+c1|c1=0.7*c0-c1\"",
        "-ar 48000 -b:a 96k -channel_coupling 1 -cpl_start_band 1")));
    return frames;
}

const std::vector<Bytes>& DualMonoStream()
{
    static const std::vector<Bytes> frames = DualMono();
    return frames;
}

using Rewrite = void (*)(Bytes&, const Ac3FieldProbe&, int block);

// The stream is a function pointer and not a reference, so building the table of cases does not
// encode anything. word and flag are separate because a block can be refused without any bit in
// its error word.
struct BlockRuleCase {
    const char* name;
    const std::vector<Bytes>& (*stream)();
    int block;
    Rewrite rewrite;
    ULONG word;  // expected block error word of the rewritten block
    bool flag;   // expected block error flag of that block
};

const std::vector<Bytes>& Plain() { return Stream("plain"); }

// Zero means that the block does not carry the field. It cannot be a real offset, since the
// syncword is there.
size_t Field(const Ac3FieldProbe& probe, int block, Ac3ProbedField field)
{
    size_t at = probe.FieldBits[block][static_cast<int>(field)];
    EXPECT_NE(at, 0u) << "the block does not carry the field";
    return at;
}

// Template arguments carry the constants, so each instance fits the plain function pointer in the
// table. The field is overwritten at its own width, so no later bit moves, though the decoder may
// then read the following bits differently.
template <Ac3ProbedField F, uint32_t V, int N>
void Set(Bytes& f, const Ac3FieldProbe& probe, int block)
{
    WriteBits(f, Field(probe, block, F), V, N);
}

// deltbaie set and, for a stream without coupling, the first channel's new delta allocation: one mode
// field per channel (01 for the first, 00 for the second), deltnseg 1 (two segments), then the two
// segments of 12 bits each (offset 5, length 4, deltba 3).
template <uint32_t First, uint32_t Second>
void Delta(Bytes& f, const Ac3FieldProbe& probe, int block)
{
    size_t at = Field(probe, block, Ac3ProbedField::deltbaie);
    // The flag must be clear in the encoded stream. If it were set, delta data would already
    // follow and the new fields would be placed in front of it.
    EXPECT_FALSE(BitAt(f, at));
    f = GrowFrame(f);
    WriteBits(f, at, 1, 1);
    // 31 bits in stream order: two 2-bit modes (0100), the 3-bit segment count code 1, then the
    // two 12-bit segments. The upper 15 bits go in right behind the flag and the lower 16 behind
    // those, hence the offsets at + 1 and at + 16.
    constexpr uint64_t kFields = (uint64_t{0x4} << 27) | (uint64_t{1} << 24) | (uint64_t{First} << 12) | Second;
    f = InsertBits(f, at + 1, static_cast<uint32_t>(kFields >> 16), 15);
    f = InsertBits(f, at + 16, static_cast<uint32_t>(kFields & 0xFFFF), 16);
}

// A segment of 12 bits: offset (5), length (4), deltba (3).
constexpr uint32_t Segment(uint32_t offset, uint32_t length) { return (offset << 7) | (length << 3) | 4; }

// Cases that write 0 clear a flag or strategy which block 0 has to set, because no earlier block
// exists whose values it could reuse. CouplingBeginPastEnd writes begin 15 and end 0 as one byte.
// In the delta cases the second offset counts from the end of the first segment: 31 + 19 = 50 is
// refused and 31 + 18 = 49 is accepted, while 31 + 15 = 46 with length 5 runs past band 49.
const BlockRuleCase kBlockRules[] = {
    {"CleanFrame", Plain, 0, [](Bytes&, const Ac3FieldProbe&, int) {}, 0, false},
    {"NoCouplingStrategy", Plain, 0, Set<Ac3ProbedField::cplstre, 0, 1>, 0x1, true},
    {"CouplingInDualMono", DualMonoStream, 0, Set<Ac3ProbedField::cplinu, 1, 1>, 0x2, true},
    {"CouplingBeginPastEnd", Coupled, 0, Set<Ac3ProbedField::cplbegf, 0xF0, 8>, 0x4, true},
    {"NoRematrixStrategy", Coupled, 0, Set<Ac3ProbedField::rematstr, 0, 1>, 0x10, true},
    {"CouplingExponentsReused", Coupled, 0, Set<Ac3ProbedField::cplexpstr, 0, 2>, 0x20, true},
    {"ChannelExponentsReused", Plain, 0, Set<Ac3ProbedField::chexpstr, 0, 2>, 0x80, true},
    {"LfeExponentsReused", Plain, 0, Set<Ac3ProbedField::lfeexpstr, 0, 1>, 0x200, true},
    {"BandwidthCode61", DualMonoStream, 0, Set<Ac3ProbedField::chbwcod, 61, 6>, 0x400, true},
    {"NoBitAllocation", Plain, 0, Set<Ac3ProbedField::baie, 0, 1>, 0x800, true},
    {"NoSnrOffsets", Plain, 0, Set<Ac3ProbedField::snroffste, 0, 1>, 0x1000, true},
    {"NoCouplingLeak", Coupled, 0, Set<Ac3ProbedField::cplleake, 0, 1>, 0x2000, true},
    // Segments of length 0 change no band: only where the second one starts decides.
    {"DeltaSegmentStartsAtBand50", DualMonoStream, 2, Delta<Segment(31, 0), Segment(19, 0)>, 0x4000, true},
    {"DeltaSegmentRunsPastBand49", DualMonoStream, 2, Delta<Segment(31, 15), Segment(0, 5)>, 0x4000, true},
    {"DeltaSegmentEndsAtBand49", DualMonoStream, 2, Delta<Segment(31, 0), Segment(18, 0)>, 0, false},
    // A rule of its own without a bit: a grouped exponent code that does not exist.
    {"ExponentGroupCode127", Plain, 0, [](Bytes& f, const Ac3FieldProbe& probe, int block) {
         // The first 4 bits are the absolute exponent, and the 7-bit groups follow. A group packs
         // three values of five levels each, so only the codes 0 to 124 exist.
         WriteBits(f, Field(probe, block, Ac3ProbedField::exps) + 4, 127, 7);
     }, 0, true},
};

void PrintTo(const BlockRuleCase& c, std::ostream* os) { *os << c.name; }

class BlockRuleTest : public ::testing::TestWithParam<BlockRuleCase> {};

// Each rule sets its bit in the block error word of the block that breaks it and mutes the rest of the
// frame; the word and the flag start clear in every block.
TEST_P(BlockRuleTest, SetsItsBitAndMutesTheRestOfTheFrame)
{
    const BlockRuleCase& c = GetParam();
    const std::vector<Bytes>& stream = c.stream();
    ASSERT_GE(stream.size(), 4u);
    std::vector<Bytes> frames(stream.begin(), stream.begin() + 4);
    // A separate decoder runs all four frames undamaged, as the measure for blocks before the
    // error and for the frame after it.
    std::vector<double> clean = DecodeAll(*Opened(), frames);

    std::vector<Bytes> target{frames[2]};
    RewriteFrames(target, [&](Bytes& f, const Ac3FieldProbe& probe) {
        c.rewrite(f, probe, c.block);
        // The CRCs are made valid again so that the block rule itself has to find the error;
        // otherwise the CRC concealment would step in first.
        RepairCrcs(f);
    });
    frames[2] = target[0];

    auto decoder = Opened();
    Ac3FieldProbe probe{};
    decoder->SetFieldProbe(&probe);
    // Decoding stops after frame 2 so that the probe still describes the rewritten frame when it
    // is read. Frame 3 follows on the same decoder and shows the recovery.
    std::vector<double> out = DecodeAll(*decoder, std::vector<Bytes>(frames.begin(), frames.begin() + 3));
    for (int b = 0; b < 6; ++b) {
        EXPECT_EQ(probe.BlockErrorWord[b], b == c.block ? c.word : 0u) << "block " << b;
        EXPECT_EQ(probe.BlockErrorFlag[b], b == c.block && c.flag) << "block " << b;
    }
    std::vector<double> rest = DecodeAll(*decoder, {frames[3]});
    out.insert(out.end(), rest.begin(), rest.end());
    // Blocks before the broken one must be untouched. For block 2 that is samples 0 to 511; for
    // block 0 the range is empty and the check holds trivially.
    EXPECT_EQ(MaxDiff(out, clean, 2, 0, 256 * c.block), 0.0);
    if (c.flag) {
        // The broken block itself still carries the fade from the last good overlap, so silence is
        // required only from the block after it: sample 768 on for block 2.
        EXPECT_EQ(MaxAbs(out, 2, 256 * (c.block + 1), kFrames), 0.0);
        EXPECT_LT(MaxDiff(out, clean, 3, 256, kFrames), 1e-12);  // the next frame decodes normally
    } else {
        // A rewrite that breaks no rule must leave the whole output equal, including the delta
        // segments of length 0, which add bits to the frame but change no band.
        EXPECT_EQ(out, clean);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, BlockRuleTest, ::testing::ValuesIn(kBlockRules),
                         [](const auto& info) { return std::string(info.param.name); });

// The caller owns the decoder and deletes it through the interface pointer. The record that Open
// fills in is accepted by SetOptions as it stands, and a null result pointer is refused with
// E_FAIL.
TEST(Ac3Decoder, FactoryHandsOutAnOpenableDecoder)
{
    IAc3Decoder* decoder = nullptr;
    ASSERT_EQ(CreateAc3Decoder(&decoder), S_OK);
    ASSERT_NE(decoder, nullptr);
    Ac3Options o;
    EXPECT_EQ(decoder->Open(&o), S_OK);
    EXPECT_EQ(decoder->SetOptions(&o), S_OK);
    delete decoder;
    EXPECT_EQ(CreateAc3Decoder(nullptr), E_FAIL);
}

TEST(Ac3Decoder, ExhaustedPoolFailsTheFactoryAndOpen)
{
    // An arbitrary marker that is only compared, never followed. It shows that a failed factory
    // call leaves the caller's pointer as it was.
    IAc3Decoder* untouched = reinterpret_cast<IAc3Decoder*>(0x1234);
    kernel_host::FailNextPoolAllocations(1);
    EXPECT_EQ(CreateAc3Decoder(&untouched), E_FAIL);
    EXPECT_EQ(untouched, reinterpret_cast<IAc3Decoder*>(0x1234));

    IAc3Decoder* decoder = nullptr;
    ASSERT_EQ(CreateAc3Decoder(&decoder), S_OK);
    Ac3Options o;
    // The factory has already succeeded here, so the one failing allocation falls inside Open.
    kernel_host::FailNextPoolAllocations(1);
    EXPECT_EQ(decoder->Open(&o), E_OUTOFMEMORY);
    // The missing matrix stage fails the reconfiguration a new output mode asks for, but the options
    // are stored and every frame that does not need the stage still decodes.
    o.OutputChannels = 6;
    o.OutputMode = 7;
    // Unlike a refused record, which stores nothing, this E_FAIL comes after the new options have
    // been taken over.
    EXPECT_EQ(decoder->SetOptions(&o), E_FAIL);
    const auto& frames = Stream("plain");
    // The format is still the default of 16 bits, so the buffer holds int16_t, six per sample
    // frame.
    std::vector<int16_t> out(kFrames * 6);
    EXPECT_EQ(decoder->DecodeFrame(reinterpret_cast<const USHORT*>(frames[0].data()), static_cast<ULONG>(frames[0].size()), out.data()), S_OK);
    delete decoder;
    // Deleting the decoder after the failed Open must return all blocks allocated under this tag,
    // so the count has to end at zero.
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(kLargeObjectPoolTag), 0u);
}

}  // namespace
