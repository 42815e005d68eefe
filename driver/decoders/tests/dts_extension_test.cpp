// The channel extension (a back channel) and the frequency extension (96 kHz), on ffmpeg-encoded core frames
// with extension data from the test writer, against libavcodec's decoder on the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "driver/decoders/testing/dts_frame_writer.h"

using namespace dtstest;

namespace {

const char* kNames[8] = {"L", "R", "C", "LFE", "SL", "SR", "back", "7"};

const StreamCase kFive{"five48", "5.0(side)", 5, 48000, "1280k", ""};
const StreamCase kFiveOne{"five1_48", "5.1(side)", 6, 48000, "1509k", ""};
const StreamCase kStereo{"stereo48x", "stereo", 2, 48000, "768k", ""};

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
    bool joint;  // channel 2 takes its bands above 40 from channel 1
};

class DtsFrequencyExtensionTest : public ::testing::TestWithParam<X96Case> {};

TEST_P(DtsFrequencyExtensionTest, MatchesFfmpeg)
{
    const X96Case& c = GetParam();
    auto core = Frames(kFive);
    ASSERT_GT(core.size(), 10u);
    auto frames = WithX96(core, [&](size_t i) {
        X96Content x = Extension(static_cast<uint32_t>(i) * 13u + 1u, 5, c.start, c.high);
        if (c.joint) {
            X96Channel& ch = x.channels[2];
            ch.joinx = 2;
            ch.subs = 40;
            ch.jointScale = 20 + static_cast<int>(i % 30);
            ch.bands.erase(std::remove_if(ch.bands.begin(), ch.bands.end(), [](const BandContent& b) { return b.band >= 40; }),
                           ch.bands.end());
        }
        return x;
    });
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
                         ::testing::Values(X96Case{"fromBand0", 0, false, false}, X96Case{"fromBand20", 20, false, false},
                                           X96Case{"highResolution", 4, true, false},
                                           X96Case{"jointIntensity", 20, false, true}),
                         [](const ::testing::TestParamInfo<X96Case>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

struct Decoded {
    std::vector<int32_t> pcm;
    int failures = 0;
};
Decoded DecodeAll(CDtsDecoder& decoder, const std::vector<Bytes>& frames)
{
    Decoded d;
    d.pcm = DecodeWithOurs(decoder, frames, &d.failures);
    return d;
}

// Speaker s of two decodes with `channels` channels are identical (and not silent).
void ExpectSameSpeaker(const std::vector<int32_t>& a, const std::vector<int32_t>& b, int channels, int s)
{
    std::vector<double> x = Speaker(a, channels, s, 1.0), y = Speaker(b, channels, s, 1.0);
    EXPECT_EQ(x, y) << kNames[s];
    EXPECT_GT(Rms(x), 100.0) << kNames[s];
}

std::vector<Bytes> Head(std::vector<Bytes> frames, size_t n)
{
    frames.resize(std::min(frames.size(), n));
    return frames;
}

struct SearchCase {
    const char* name;
    int sizeOffset;    // size field = distance - 1 + sizeOffset
    int blockBytes;    // 0: the writer's padding to 96
    bool decoyAfter;   // a sync word with a wrong size nearer the frame end
    bool found;
};

class DtsXchSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(DtsXchSearchTest, FindsTheBlockWhoseSizeMatchesItsDistance)
{
    const SearchCase& c = GetParam();
    auto core = Head(Frames(kFive), 4);
    std::vector<Bytes> frames;
    for (const Bytes& f : core) {
        XchContent x = OneBack(9);
        x.channels[0].bands.resize(2);  // a short block, so it may be smaller than 96 bytes
        Bytes block = WriteXch(x, ShapeOf(f), c.blockBytes ? c.blockBytes : 96);
        Bytes decoy;
        if (c.decoyAfter) {
            decoy.assign(96, 0);
            decoy[0] = decoy[1] = decoy[2] = decoy[3] = 0x5A;
            SetBits(decoy, 32, 200, 10);
        }
        Bytes frame = Assemble(f, block, {}, 0, 1);
        // The block's size field counts to the frame end, a decoy included.
        const size_t at = (f.size() + 3) / 4 * 4;
        frame.insert(frame.end(), decoy.begin(), decoy.end());
        SetBits(frame, 46, static_cast<uint32_t>(frame.size() - 1), 14);
        SetBits(frame, at * 8 + 32, static_cast<uint32_t>(static_cast<int>(frame.size() - at) - 1 + c.sizeOffset), 10);
        frames.push_back(frame);
    }
    auto ours = OpenSeven(24);
    Decoded d = DecodeAll(*ours, frames);
    EXPECT_EQ(d.failures, 0);
    EXPECT_EQ(ours->State()->xchPresent, c.found);
    DtsStreamInfo info{};
    ours->GetStreamInfo(&info);
    EXPECT_EQ(info.extensionCount, c.found ? 2 : 0);  // the ES flag (set) is kept only with the extension
    EXPECT_EQ(info.esFlag, c.found ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Blocks, DtsXchSearchTest,
                         ::testing::Values(SearchCase{"sizeIsDistanceLessOne", 0, 0, false, true},
                                           SearchCase{"sizeIsDistance", 1, 0, false, true},
                                           SearchCase{"sizeIsDistancePlusOne", 2, 0, false, false},
                                           SearchCase{"below95", 0, 92, false, false},
                                           SearchCase{"exactly96", 0, 96, false, true},
                                           SearchCase{"decoyNearerTheEnd", 0, 0, true, true}),
                         [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

// Frames whose extension must be set aside decode exactly as their core alone.
TEST(DtsChannelExtension, IgnoredExtensionsDecodeAsTheCore)
{
    auto five = Head(Frames(kFive), 8);
    auto stereo = Head(Frames(kStereo), 8);
    struct Case {
        const char* name;
        const std::vector<Bytes>* core;
        int declared;
        LONG layout;
    } cases[] = {
        {"three channels declared", &five, 3, 8},
        {"eight channels declared", &five, 8, 8},
        {"stereo core", &stereo, 0, 8},
        {"layout 7", &five, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto frames = WithXch(*c.core, 1, [&](size_t i) {
            XchContent x = OneBack(static_cast<uint32_t>(i));
            x.declaredCount = c.declared;
            return x;
        });
        auto withExtension = OpenSeven(24, c.layout);
        auto plain = OpenSeven(24, c.layout);
        Decoded a = DecodeAll(*withExtension, frames), b = DecodeAll(*plain, *c.core);
        EXPECT_EQ(a.failures, 0);
        EXPECT_FALSE(withExtension->State()->xchPresent);
        EXPECT_EQ(withExtension->State()->header.esFlag, 0);
        EXPECT_EQ(a.pcm, b.pcm);
        EXPECT_FALSE(b.pcm.empty());
    }
}

// Two identical back channels (arrangement 2) take from the surrounds what one (arrangement 1) takes from
// both; with the extended-surround flag clear the surrounds stay as the core decodes them.
TEST(DtsChannelExtension, BackChannelsLeaveTheSurroundsAsTheFlagSays)
{
    auto core = Head(Frames(kFive), 8);
    auto one = [](size_t i) { return OneBack(static_cast<uint32_t>(i) + 3u); };
    auto two = [](size_t i) {
        XchContent x = OneBack(static_cast<uint32_t>(i) + 3u);
        x.arrangement = 2;
        x.channels.push_back(x.channels[0]);
        return x;
    };
    auto plainDecoder = OpenSeven(24);
    Decoded plain = DecodeAll(*plainDecoder, core);
    for (int pcmr : {0, 1}) {
        SCOPED_TRACE(pcmr);
        auto d1 = OpenSeven(24);
        auto d2 = OpenSeven(24);
        Decoded a = DecodeAll(*d1, WithXch(core, pcmr, one)), b = DecodeAll(*d2, WithXch(core, pcmr, two));
        EXPECT_EQ(a.failures + b.failures, 0);
        EXPECT_EQ(d2->State()->xchChannels, 2);
        for (int s : {0, 1, 2, 4, 5, 6})
            ExpectSameSpeaker(a.pcm, b.pcm, 7, s);
        for (int s : {4, 5}) {
            std::vector<double> x = Speaker(a.pcm, 7, s, 1.0), y = Speaker(plain.pcm, 7, s, 1.0);
            if (pcmr == 0)
                EXPECT_EQ(x, y) << kNames[s];
            else
                EXPECT_NE(x, y) << kNames[s];
        }
    }
}

// With the surround flag set, each surround loses 0.7071 of the back channel (within output rounding).
TEST(DtsChannelExtension, SurroundsLoseTheBackChannelsShare)
{
    auto core = Head(Frames(kFive), 8);
    auto make = [](size_t i) { return OneBack(static_cast<uint32_t>(i) * 5u); };
    auto clear = OpenSeven(24), set = OpenSeven(24);
    Decoded a = DecodeAll(*clear, WithXch(core, 0, make)), b = DecodeAll(*set, WithXch(core, 1, make));
    ASSERT_EQ(a.pcm.size(), b.pcm.size());
    double worst = 0, removed = 0;
    for (size_t f = 0; f < a.pcm.size() / 7; ++f)
        for (int s : {4, 5}) {
            const double expect = a.pcm[f * 7 + s] - 0.7071068286895752 * a.pcm[f * 7 + 6];
            worst = std::max(worst, std::fabs(b.pcm[f * 7 + s] - expect));
            removed = std::max(removed, std::fabs(double(b.pcm[f * 7 + s]) - a.pcm[f * 7 + s]));
        }
    // 24-bit units: three rounded outputs and two roundings inside the mix, each up to one unit.
    EXPECT_LE(worst, 4.0);
    EXPECT_GT(removed, 100000.0);
}

TEST(DtsFrequencyExtension, DecodedOnlyWhenEnabledAndOfAKnownRevision)
{
    auto core = Head(Frames(kFive), 6);
    auto make = [](int revision) {
        return [revision](size_t i) {
            X96Content x = Extension(static_cast<uint32_t>(i), 5, 0, false);
            x.revision = revision;
            return x;
        };
    };
    auto coreDecoder = OpenSeven(24);
    Decoded plain = DecodeAll(*coreDecoder, core);
    struct Case {
        const char* name;
        int revision;
        bool enable;
        bool high;
    } cases[] = {{"disabled", 1, false, false}, {"revision 7", 7, true, true}, {"revision 8", 8, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = OpenDecoder([&](DtsOptions& o) {
            o.outputChannels = 7;
            o.highRateEnable = c.enable ? 1 : 0;
        });
        Decoded d = DecodeAll(*decoder, WithX96(core, make(c.revision)));
        EXPECT_EQ(d.failures, 0);
        DtsStreamInfo info{};
        decoder->GetStreamInfo(&info);
        EXPECT_EQ(info.sampleRate, c.enable ? 96000 : 48000);
        if (c.high) {
            EXPECT_EQ(d.pcm.size(), 2 * plain.pcm.size());
        } else {
            EXPECT_EQ(d.pcm, plain.pcm);
        }
    }
}

TEST(DtsFrequencyExtension, RefusesWhatItCannotHold)
{
    auto core = Head(Frames(kFive), 2);
    // A joint source beyond the channels, and a SHUFF96 of 7 (no such scale-factor reader).
    X96Content badJoint = Extension(1, 5, 0, false);
    badJoint.channels[0].joinx = 5;
    X96Content badShuff = Extension(1, 5, 0, false);
    badShuff.channels[2].shuff = 7;
    struct Case {
        const char* name;
        X96Content content;
        LONG status;
    } cases[] = {{"JOINX96 5", badJoint, 5}, {"SHUFF96 7", badShuff, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes frame = Assemble(core[0], {}, WriteX96(c.content, ShapeOf(core[0])), 2);
        auto decoder = OpenHighRate(24, 7);
        std::vector<BYTE> out(4096 * 8 * 4);
        ULONG produced = 99;
        EXPECT_EQ(decoder->DecodeFrame(frame.data(), static_cast<ULONG>(frame.size()), out.data(),
                                       static_cast<ULONG>(out.size()), &produced),
                  c.status);
        EXPECT_EQ(produced, 0u);
    }
    // Room for the core's 512 frames but not the doubled rate's: refused before anything is written.
    Bytes frame = Assemble(core[1], {}, WriteX96(Extension(2, 5, 0, false), ShapeOf(core[1])), 2);
    auto decoder = OpenHighRate(16, 6);
    std::vector<BYTE> out(512 * 6 * 2, 0xA5);
    ULONG produced = 99;
    EXPECT_EQ(decoder->DecodeFrame(frame.data(), static_cast<ULONG>(frame.size()), out.data(),
                                   static_cast<ULONG>(out.size()), &produced),
              5);
    EXPECT_EQ(produced, 0u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](BYTE b) { return b == 0xA5; }));
}

// Allocation 0 is noise as loud as the scale factor (uniform, width 3.4641 x scale), running on across
// frames; two decoders start the same sequence.
TEST(DtsFrequencyExtension, NoiseBandsHaveTheScaleFactorsLevel)
{
    auto core = Head(Frames(kFive), 30);
    const int band = 40, scaleIndex = 30;
    auto make = [&](size_t) {
        X96Content x = Extension(0, 5, 0, false);
        for (X96Channel& ch : x.channels)
            ch.bands.clear();
        BandContent b;
        b.band = band;
        b.abits = 0;
        b.scale = scaleIndex;
        x.channels[1].bands.push_back(b);
        return x;
    };
    auto frames = WithX96(core, make);
    auto first = OpenHighRate(24), second = OpenHighRate(24);
    std::vector<BYTE> out(4096 * 8 * 4);
    const double scale = dts::kScaleFactors6[scaleIndex];
    double energy = 0;
    int count = 0;
    std::vector<float> previous;
    for (const Bytes& f : frames) {
        ULONG produced = 0;
        ASSERT_EQ(first->DecodeFrame(f.data(), static_cast<ULONG>(f.size()), out.data(), static_cast<ULONG>(out.size()), &produced), 0);
        ASSERT_EQ(second->DecodeFrame(f.data(), static_cast<ULONG>(f.size()), out.data(), static_cast<ULONG>(out.size()), &produced), 0);
        const float* a = first->State()->channel[1].bands[band].residual + 4;
        const float* b = second->State()->channel[1].bands[band].residual + 4;
        std::vector<float> now(a, a + 16);
        EXPECT_EQ(now, std::vector<float>(b, b + 16));
        EXPECT_NE(now, previous);  // the sequence runs on
        for (float v : now) {
            EXPECT_LE(std::fabs(v), 3.4641013 * scale / 2 + 1e-3);
            energy += double(v) * v;
            ++count;
        }
        previous = now;
    }
    EXPECT_NEAR(std::sqrt(energy / count) / scale, 1.0, 0.08);
}

// A high-resolution frame switches the allocation books for good: a later ordinary frame is read with the
// wider books, exactly as if it were high resolution itself.
TEST(DtsFrequencyExtension, HighResolutionBooksStayLatched)
{
    auto core = Head(Frames(kFive), 3);
    auto content = [](bool high) {
        X96Content x = Extension(21, 5, 2, false);  // allocations up to 7: selectors coded either way
        x.highResolution = high ? 1 : 0;
        x.allocationBits = 4;
        return x;
    };
    Bytes opener = Assemble(core[0], {}, WriteX96(Extension(5, 5, 0, true), ShapeOf(core[0])), 2);
    std::vector<Bytes> ordinary = {opener}, high = {opener};
    for (size_t i = 1; i < core.size(); ++i) {
        ordinary.push_back(Assemble(core[i], {}, WriteX96(content(false), ShapeOf(core[i])), 2));
        high.push_back(Assemble(core[i], {}, WriteX96(content(true), ShapeOf(core[i])), 2));
    }
    auto a = OpenHighRate(24), b = OpenHighRate(24);
    Decoded latched = DecodeAll(*a, ordinary), reference = DecodeAll(*b, high);
    EXPECT_EQ(latched.failures + reference.failures, 0);
    EXPECT_EQ(a->State()->highResolution, 1);
    EXPECT_EQ(latched.pcm, reference.pcm);
    // Without the opener the same ordinary frames are read with the narrow books: not the same decode.
    auto fresh = OpenHighRate(24), freshHigh = OpenHighRate(24);
    std::vector<Bytes> tail(ordinary.begin() + 1, ordinary.end()), tailHigh(high.begin() + 1, high.end());
    Decoded narrow = DecodeAll(*fresh, tail), wide = DecodeAll(*freshHigh, tailHigh);
    EXPECT_EQ(fresh->State()->highResolution, 0);
    EXPECT_TRUE(narrow.failures > 0 || narrow.pcm != wide.pcm);
}

// Both extensions in one frame: six channels at 96 kHz; the back channel is the one the channel extension
// alone gives, at twice the rate.
TEST(DtsExtensions, BothInOneFrame)
{
    auto core = Head(Frames(kFive), 6);
    std::vector<Bytes> both, xchOnly;
    for (size_t i = 0; i < core.size(); ++i) {
        const CoreShape shape = ShapeOf(core[i]);
        Bytes xch = WriteXch(OneBack(static_cast<uint32_t>(i)), shape);
        both.push_back(Assemble(core[i], xch, WriteX96(Extension(static_cast<uint32_t>(i), 6, 0, false), shape), 3, 1));
        xchOnly.push_back(Assemble(core[i], xch, {}, 0, 1));
    }
    auto high = OpenDecoder([](DtsOptions& o) {
        o.outputChannels = 7;
        o.highRateEnable = 1;
    });
    Decoded d = DecodeAll(*high, both);
    EXPECT_EQ(d.failures, 0);
    EXPECT_TRUE(high->State()->xchPresent);
    EXPECT_EQ(high->State()->x96.channels, 6);
    EXPECT_GT(Rms(Speaker(d.pcm, 7, 6, 1.0)), 1000.0);

    // Without the high rate the frame is its core and back channel, as with the channel extension alone.
    auto low = OpenSeven(24), reference = OpenSeven(24);
    Decoded a = DecodeAll(*low, both), b = DecodeAll(*reference, xchOnly);
    EXPECT_EQ(a.failures, 0);
    EXPECT_EQ(a.pcm, b.pcm);
    EXPECT_EQ(d.pcm.size(), 2 * a.pcm.size());
}

// With an LFE the 96 kHz path interpolates it from its by-64 form; the primary channels still match ffmpeg.
TEST(DtsFrequencyExtension, FiveOneMatchesFfmpegWithItsLfe)
{
    auto core = Frames(kFiveOne);
    ASSERT_GT(core.size(), 10u);
    auto frames = WithX96(core, [](size_t i) { return Extension(static_cast<uint32_t>(i) + 40u, 5, 8, false); });
    Pcm ref = DecodeWithFfmpeg(frames);
    auto ours = OpenHighRate(16);
    Decoded d = DecodeAll(*ours, frames);
    EXPECT_EQ(d.failures, 0);
    for (int s : {0, 1, 2, 4, 5}) {
        std::vector<double> x = Speaker(d.pcm, 6, s, 32768.0);
        ASSERT_EQ(x.size(), ref.channel[s].size());
        EXPECT_LE(ac3test::Compare(x, ref.channel[s]).maxAbs, 2.0 / 32768) << kNames[s];
    }
    std::vector<double> lfe = Speaker(d.pcm, 6, 3, 32768.0);
    ASSERT_EQ(lfe.size(), ref.channel[3].size());
    const double level = 20 * std::log10(Rms(lfe) / Rms(ref.channel[3]));
    // The decoder's own LFE interpolator differs from the reference's filter by under 1 dB (as at 48 kHz).
    EXPECT_NEAR(level, 0.0, 1.0);
    std::printf("LFE at 96 kHz: %+.2f dB against ffmpeg\n", level);
}

}  // namespace
