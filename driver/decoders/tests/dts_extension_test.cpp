// The channel extension (a back channel) and the frequency extension (96 kHz), on ffmpeg-encoded core frames
// with extension data from the test writer, against libavcodec's decoder on the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "driver/decoders/tests/dts_frame_writer.h"

using namespace dtstest;

namespace {

const char* kNames[8] = {"L", "R", "C", "LFE", "SL", "SR", "back", "7"};

const StreamCase kFive{"five48", "5.0(side)", 5, 48000, "1280k", ""};
const StreamCase kFiveOne{"five1_48", "5.1(side)", 6, 48000, "1509k", ""};
const StreamCase kStereo{"stereo48x", "stereo", 2, 48000, "768k", ""};

// A back channel with allocations across the quantisers: block codes, plain fields, and two predicted bands.
XchChannel BackChannel(uint32_t seed)
{
    XchChannel c;
    c.subs = 24;
    const int abits[] = {1, 3, 5, 7, 8, 9, 10, 12, 14, 6, 4, 2, 11, 13};
    for (int band = 0; band < 14; ++band) {
        BandContent b;
        b.band = band;
        b.abits = abits[band];
        b.scale = 92 - band - (abits[band] > 8 ? 2 * (abits[band] - 8) : 0);
        b.seed = seed + static_cast<uint32_t>(band) * 7919u;
        b.predictor = band == 3 || band == 9 ? 100 + band : -1;
        c.bands.push_back(b);
    }
    return c;
}

XchContent OneBack(uint32_t seed)
{
    XchContent x;
    x.arrangement = 1;
    x.channels.push_back(BackChannel(seed));
    return x;
}

// Every frame with the extension written for it; the codes differ from frame to frame.
std::vector<Bytes> WithXch(const std::vector<Bytes>& core, int pcmr, const std::function<XchContent(size_t)>& make)
{
    std::vector<Bytes> out;
    for (size_t i = 0; i < core.size(); ++i)
        out.push_back(Assemble(core[i], WriteXch(make(i), ShapeOf(core[i])), {}, 0, pcmr));
    return out;
}

std::unique_ptr<CDtsDecoder> OpenSeven(int bits, LONG layout = 8)
{
    return OpenDecoder([&](DtsOptions& o) {
        o.sampleBits = bits;
        o.outputLayout = layout;
        o.outputChannels = 7;
    });
}

double Rms(const std::vector<double>& x)
{
    double e = 0;
    for (double v : x)
        e += v * v;
    return x.empty() ? 0.0 : std::sqrt(e / static_cast<double>(x.size()));
}

// Every channel ffmpeg gives matches ours within 2 LSB at 16 bits; the back channel carries real signal.
void ExpectMatchesFfmpeg(const std::vector<Bytes>& frames, CDtsDecoder& ours16, int channels, int expectRate,
                         uint32_t expectSpeakers)
{
    Pcm ref = DecodeWithFfmpeg(frames);
    EXPECT_EQ(ref.rate, expectRate);
    EXPECT_EQ(static_cast<uint32_t>(ref.speakers), expectSpeakers);
    int failures = 0;
    std::vector<int32_t> pcm = DecodeWithOurs(ours16, frames, &failures);
    EXPECT_EQ(failures, 0);
    for (int s = 0; s < 8; ++s) {
        if (!(ref.speakers & (1 << s)))
            continue;
        std::vector<double> ours = Speaker(pcm, channels, s, 32768.0);
        ASSERT_EQ(ours.size(), ref.channel[s].size()) << kNames[s];
        ac3test::Difference d = ac3test::Compare(ours, ref.channel[s]);
        EXPECT_LE(d.maxAbs, 2.0 / 32768) << kNames[s];
        EXPECT_GT(Rms(ref.channel[s]), 0.01) << kNames[s] << " carries signal";
        std::printf("%s: max %.2f LSB, SNR %.1f dB, level %.1f dBFS\n", kNames[s], d.maxAbs * 32768, d.snrDb,
                    20 * std::log10(Rms(ref.channel[s])));
    }
}

TEST(DtsChannelExtension, BackChannelMatchesFfmpeg)
{
    auto core = Frames(kFive);
    ASSERT_GT(core.size(), 10u);
    for (int pcmr : {0, 1}) {
        SCOPED_TRACE(pcmr ? "extended-surround flag set: surrounds lose the back channel's share" : "flag clear");
        auto frames = WithXch(core, pcmr, [](size_t i) { return OneBack(static_cast<uint32_t>(i) * 31u + 5u); });
        auto ours = OpenSeven(16);
        // L R C, the side pair and the back centre.
        ExpectMatchesFfmpeg(frames, *ours, 7, 48000, 0x77);
        EXPECT_TRUE(ours->State()->xchPresent);
    }
}

}  // namespace

namespace {

// Residual content for one channel: coded bands above the start band, predicted and vector bands among them.
X96Channel Residual(uint32_t seed, int start, bool high)
{
    X96Channel c;
    c.subs = 56;
    const int low[] = {2, 3, 4, 5, 6, 7, 1, 2, 3, 4};
    const int wide[] = {2, 5, 8, 11, 15, 12, 1, 9, 3, 14};
    for (int i = 0; i < 10; ++i) {
        BandContent b;
        b.band = start + 3 * i + (i & 1);
        b.abits = high ? wide[i] : low[i];
        b.scale = 46 - i;
        b.seed = seed + static_cast<uint32_t>(i) * 104729u;
        b.predictor = i == 2 || i == 5 ? 200 + i : -1;
        c.bands.push_back(b);
    }
    return c;
}

X96Content Extension(uint32_t seed, int channels, int start, bool high)
{
    X96Content x;
    x.revision = 1;
    x.highResolution = high ? 1 : 0;
    x.startBand = start;
    for (int ch = 0; ch < channels; ++ch)
        x.channels.push_back(Residual(seed + static_cast<uint32_t>(ch) * 77u, start, high));
    return x;
}

std::vector<Bytes> WithX96(const std::vector<Bytes>& core, const std::function<X96Content(size_t)>& make)
{
    std::vector<Bytes> out;
    for (size_t i = 0; i < core.size(); ++i)
        out.push_back(Assemble(core[i], {}, WriteX96(make(i), ShapeOf(core[i])), 2));
    return out;
}

std::unique_ptr<CDtsDecoder> OpenHighRate(int bits, LONG channels = 6)
{
    return OpenDecoder([&](DtsOptions& o) {
        o.sampleBits = bits;
        o.outputChannels = channels;
        o.highRateEnable = 1;
    });
}

struct X96Case {
    const char* name;
    int start;
    bool high;
};

class DtsFrequencyExtensionTest : public ::testing::TestWithParam<X96Case> {};

TEST_P(DtsFrequencyExtensionTest, MatchesFfmpeg)
{
    const X96Case& c = GetParam();
    auto core = Frames(kFive);
    ASSERT_GT(core.size(), 10u);
    auto frames = WithX96(core, [&](size_t i) { return Extension(static_cast<uint32_t>(i) * 13u + 1u, 5, c.start, c.high); });
    auto ours = OpenHighRate(16);
    ExpectMatchesFfmpeg(frames, *ours, 6, 96000, 0x37);
    EXPECT_EQ(ours->State()->highResolution, c.high ? 1 : 0);

    // The residual is loud enough for the match to mean something: without it the output moves far.
    auto silent = WithX96(core, [&](size_t) {
        X96Content x = Extension(0, 5, c.start, c.high);
        for (X96Channel& ch : x.channels)
            ch.bands.clear();
        return x;
    });
    auto a = OpenHighRate(16);
    auto b = OpenHighRate(16);
    std::vector<int32_t> with = DecodeWithOurs(*a, frames), without = DecodeWithOurs(*b, silent);
    ASSERT_EQ(with.size(), without.size());
    int32_t moved = 0;
    for (size_t i = 0; i < with.size(); ++i)
        moved = std::max(moved, std::abs(with[i] - without[i]));
    EXPECT_GT(moved, 200);
}

INSTANTIATE_TEST_SUITE_P(Residuals, DtsFrequencyExtensionTest,
                         ::testing::Values(X96Case{"fromBand0", 0, false}, X96Case{"fromBand20", 20, false},
                                           X96Case{"highResolution", 4, true}),
                         [](const ::testing::TestParamInfo<X96Case>& info) { return std::string(info.param.name); });

}  // namespace
