// The DTS decoder against libavcodec and libdca on streams that ffmpeg's encoder makes at test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "driver/decoders/testing/dts_test_support.h"

using namespace dtstest;

namespace {

// Indexed by speaker number, the same number that is a bit position in Pcm::speakers and a column
// in the downmix gains below. The comparison loop stops at 5, so the last two entries are not
// reached.
const char* kNames[8] = {"L", "R", "C", "LFE", "SL", "SR", "6", "7"};

// Level below 120 Hz (one-pole smoothing twice) and the best normalised correlation within +-64 samples.
struct LfeMatch {
    // Energy of the first signal over the second, so a positive value means the decoder under test
    // is the louder one.
    double levelDb;
    double correlation;
};
// Waveforms of different interpolators cannot be matched sample by sample, so level and shape are
// judged apart: the energy ratio gives the level, and the peak correlation ignores both gain and a
// small delay.
LfeMatch CompareLfe(const std::vector<double>& ours, const std::vector<double>& ref, int rate)
{
    auto lowpass = [&](const std::vector<double>& x) {
        // One-pole coefficient for a 120 Hz corner; at 48000 Hz it is exp(-0.0157), about 0.984,
        // so each step takes in some 1.6% of the new sample.
        const double a = std::exp(-2.0 * std::acos(-1.0) * 120.0 / rate);
        std::vector<double> y(x.size());
        double s1 = 0, s2 = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            s1 = (1 - a) * x[i] + a * s1;
            s2 = (1 - a) * s1 + a * s2;
            y[i] = s2;
        }
        return y;
    };
    size_t n = std::min(ours.size(), ref.size());
    std::vector<double> a = lowpass(std::vector<double>(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(n)));
    std::vector<double> b = lowpass(std::vector<double>(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(n)));
    // The smoothing starts from zero state, so the first 2048 samples are left out of both
    // measures. It also has to stay at least 64, or a negative lag would index before the start of
    // b.
    const size_t skip = 2048;
    double ea = 0, eb = 0;
    for (size_t i = skip; i < n; ++i) {
        ea += a[i] * a[i];
        eb += b[i] * b[i];
    }
    double best = -1;
    for (int lag = -64; lag <= 64; ++lag) {
        double ab = 0, aa = 0, bb = 0;
        // Stopping 64 samples early keeps i + lag below n at the largest lag. The index is added
        // as a signed number because lag may be negative.
        for (size_t i = skip; i + 64 < n; ++i) {
            double x = a[i], y = b[static_cast<size_t>(static_cast<std::ptrdiff_t>(i) + lag)];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        // Silence, or input no longer than the skip, gives 0/0 here. std::max keeps its first
        // argument when the second is NaN, so the correlation stays at -1 and the caller's check
        // fails.
        best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return {10.0 * std::log10(ea / eb), best};
}

class DtsReferenceTest : public ::testing::TestWithParam<StreamCase> {};

// Each stream is decoded by both references and by two decoders of our own, one per sample width,
// then compared speaker by speaker. The LFE takes the looser path through CompareLfe and the other
// speakers are held to sample accuracy.
TEST_P(DtsReferenceTest, MatchesBothReferences)
{
    const StreamCase& c = GetParam();
    auto frames = Frames(c);
    // Without this an encoder that delivered nothing would leave the comparisons below with
    // nothing to compare.
    ASSERT_GT(frames.size(), 10u);
    Pcm ffm = DecodeWithFfmpeg(frames);
    Pcm dca = DecodeWithLibdca(frames);
    ASSERT_NE(ffm.speakers, 0);

    auto decoder24 = OpenDecoder();
    int failures = 0;
    std::vector<int32_t> pcm24 = DecodeWithOurs(*decoder24, frames, &failures);
    EXPECT_EQ(failures, 0);
    auto decoder16 = OpenDecoder([](DtsOptions& o) { o.sampleBits = 16; });
    std::vector<int32_t> pcm16 = DecodeWithOurs(*decoder16, frames);

    for (int s = 0; s < 6; ++s) {
        // ffmpeg's speaker mask decides what is compared. Our output always has six interleaved
        // slots, whatever the stream's own channel count.
        if (!(ffm.speakers & (1 << s)))
            continue;
        // The divisors are 2^23 and 2^15, which bring both widths to the references' scale, where
        // full scale is 1.0.
        std::vector<double> ours24 = Speaker(pcm24, 6, s, 8388608.0);
        std::vector<double> ours16 = Speaker(pcm16, 6, s, 32768.0);
        // Both signals are compared from their first sample, so equal length is a precondition and
        // a mismatch ends the test.
        ASSERT_EQ(ours24.size(), ffm.channel[s].size()) << kNames[s];
        if (s == 3) {
            LfeMatch m = CompareLfe(ours24, ffm.channel[s], c.rate);
            // The decoder's own recursive interpolator is flat to 90 Hz; the references' interpolation filter
            // is not: measured here 0.53 dB apart at 20 Hz, 0.61 dB at 30 Hz, 0.94 dB at 60 Hz.
            EXPECT_NEAR(m.levelDb, 0.0, 1.0) << "LFE level against ffmpeg";
            EXPECT_GE(m.correlation, 0.98) << "LFE against ffmpeg";
            LfeMatch d = CompareLfe(ours24, dca.channel[s], c.rate);
            EXPECT_NEAR(d.levelDb, 0.0, 1.0) << "LFE level against libdca";
            EXPECT_GE(d.correlation, 0.98) << "LFE against libdca";
            std::printf("%s LFE: %+.2f dB, correlation %.4f (ffmpeg); %+.2f dB, %.4f (libdca)\n", c.name, m.levelDb,
                        m.correlation, d.levelDb, d.correlation);
            continue;
        }
        ac3test::Difference f24 = ac3test::Compare(ours24, ffm.channel[s]);
        ac3test::Difference d24 = ac3test::Compare(ours24, dca.channel[s]);
        ac3test::Difference f16 = ac3test::Compare(ours16, ffm.channel[s]);
        ac3test::Difference d16 = ac3test::Compare(ours16, dca.channel[s]);
        // Rounding to 16 bits alone can hold a quiet signal below 90 dB, so the SNR limit applies
        // to the 24-bit output, while the 16-bit output is judged by its worst sample: 2 / 32768
        // is two steps.
        EXPECT_GE(f24.snrDb, 90.0) << kNames[s] << " 24-bit vs ffmpeg";
        EXPECT_GE(d24.snrDb, 90.0) << kNames[s] << " 24-bit vs libdca";
        EXPECT_LE(f16.maxAbs, 2.0 / 32768) << kNames[s] << " 16-bit vs ffmpeg";
        EXPECT_LE(d16.maxAbs, 2.0 / 32768) << kNames[s] << " 16-bit vs libdca";
        std::printf("%s %s: 24-bit SNR %.1f dB (ffmpeg) %.1f dB (libdca); 16-bit max %.2f LSB (ffmpeg) %.2f LSB (libdca)\n",
                    c.name, kNames[s], f24.snrDb, d24.snrDb, f16.maxAbs * 32768, d16.maxAbs * 32768);
    }
}

// The stream name becomes the test name, so it must be unique and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(
    Streams, DtsReferenceTest,
    ::testing::Values(StreamCase{"mono48", "mono", 1, 48000, "384k", ""},
                      StreamCase{"stereo44", "stereo", 2, 44100, "768k", ""},
                      StreamCase{"stereo48adpcm", "stereo", 2, 48000, "512k", "-dca_adpcm 1"},
                      StreamCase{"quad48", "quad(side)", 4, 48000, "1024k", ""},
                      StreamCase{"five44", "5.0(side)", 5, 44100, "1280k", "-dca_adpcm 1"},
                      StreamCase{"five1_48", "5.1(side)", 6, 48000, "1509k", ""},
                      StreamCase{"five1_44", "5.1(side)", 6, 44100, "960k", "-dca_adpcm 1"}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

const StreamCase k51{"five1_48", "5.1(side)", 6, 48000, "1509k", ""};

// Rewriting a frame changes how its bits are packed and not what they say, so the output must be
// equal sample for sample, with no tolerance. Each form gets a fresh decoder because filter
// history carries over between frames.
TEST(DtsWordForms, EveryFormDecodesIdentically)
{
    auto frames = Frames(k51);
    ASSERT_GT(frames.size(), 10u);
    frames.resize(12);
    auto plain = OpenDecoder();
    std::vector<int32_t> expected = DecodeWithOurs(*plain, frames);
    ASSERT_FALSE(expected.empty());
    for (int form = 1; form < 8; ++form) {
        std::vector<Bytes> rewritten;
        for (const Bytes& f : frames)
            rewritten.push_back(ToForm(f, form));
        auto decoder = OpenDecoder();
        int failures = 0;
        EXPECT_EQ(DecodeWithOurs(*decoder, rewritten, &failures), expected) << "form " << form;
        EXPECT_EQ(failures, 0) << "form " << form;
    }
}

// A downmix equals the multichannel decode times the speaker matrix (0.71 gains), within 2 LSB.
TEST(DtsDownmix, StereoAndQuadEqualTheMatrixTimesTheMultichannelDecode)
{
    auto frames = Frames(k51);
    ASSERT_GT(frames.size(), 10u);
    auto full = OpenDecoder();
    std::vector<int32_t> multi = DecodeWithOurs(*full, frames);
    // With every speaker at 1000, layout 2 gives 1000 + 710 - 710 - 710 = 290 on the left and 1000
    // + 3 x 710 = 3130 on the right. The LFE column is zero in both layouts.
    struct Case {
        LONG layout;
        int channels;
        double gains[4][6];  // output channel <- speaker L, R, C, LFE, SL, SR
    } cases[] = {
        {2, 2, {{1, 0, 0.71, 0, -0.71, -0.71}, {0, 1, 0.71, 0, 0.71, 0.71}}},
        {6, 4, {{1, 0, 0.71, 0, 0, 0}, {0, 1, 0.71, 0, 0, 0}, {0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 1}}},
    };
    for (const Case& k : cases) {
        auto mixed = OpenDecoder([&](DtsOptions& o) {
            o.outputLayout = k.layout;
            o.outputChannels = k.channels;
        });
        std::vector<int32_t> out = DecodeWithOurs(*mixed, frames);
        // Both sides must hold the same number of sample frames, since the loop below indexes
        // multi by the frame count of out.
        ASSERT_EQ(out.size() / k.channels, multi.size() / 6);
        int worst = 0;
        for (size_t i = 0; i < out.size() / k.channels; ++i)
            for (int ch = 0; ch < k.channels; ++ch) {
                double expect = 0;
                for (int sp = 0; sp < 6; ++sp)
                    expect += k.gains[ch][sp] * multi[i * 6 + sp];
                expect = std::clamp(expect, -8388608.0, 8388607.0);  // the output saturates
                worst = std::max(worst, static_cast<int>(std::lround(std::fabs(out[i * k.channels + ch] - expect))));
            }
        // 24-bit output: 2 LSB at 16 bits is 512 at 24.
        EXPECT_LE(worst, 512) << "layout " << k.layout;
    }
}

}  // namespace
