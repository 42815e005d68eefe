// Weftenc's encoders, made by name once the library is loaded, writing files that outside readers (ffprobe
// and ffmpeg) take as what they claim to be.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <vector>

#include "outside/weft/component.h"
#include "outside/weft/enc/mp3_encoder.h"
#include "outside/weft/encoder.h"
#include "platform/base/testing/build_files.h"
#include "platform/base/testing/command_output.h"
#include "platform/wavefile/wave_file.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"

namespace {

using namespace tavrin;
using base_testing::ProbeField;
using base_testing::RunCommand;

std::string EncodedFile(const std::string& name)
{
    // The process id keeps test processes that run side by side from writing over each other's
    // files; the folder is worked out once, at first use.
    static const std::string folder = base_testing::BuildFolder("weft-encoders");
    return folder + "/" + std::to_string(getpid()) + "-" + name;
}

// A 1 kHz tone at -20 dBFS (and 500 Hz on the second channel), 16-bit.
std::vector<BYTE> Tone(WORD channels, DWORD rate, size_t frames, WORD bits = 16)
{
    std::vector<BYTE> data(frames * channels * bits / 8);
    BYTE* out = data.data();
    for (size_t f = 0; f < frames; ++f)
        for (WORD c = 0; c < channels; ++c) {
            // A quarter period into the 1 kHz tone at 48000 Hz, frame 12, the value is 0.1: at 16
            // bits that is 3276.8, rounded to 3277 and stored low byte first as CD 0C.
            const double value = 0.1 * std::sin(2.0 * std::numbers::pi * (c % 2 ? 500.0 : 1000.0) * f / rate);
            const auto sample = static_cast<int32_t>(std::lround(value * std::ldexp(1.0, bits - 1)));
            for (int b = 0; b < bits / 8; ++b) *out++ = static_cast<BYTE>(sample >> (8 * b));
        }
    return data;
}

// Loads the encoder library once for the whole suite and keeps at most one encoder at a time. Each
// test releases its component in TearDown(), before the suite frees the library that holds the
// component's code.
class EncoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        library_ = LoadLibraryW(LinuxPathToWindows(WEFTENC_PATH).c_str());
        ASSERT_NE(library_, nullptr);
    }
    static void TearDownTestSuite()
    {
        if (library_) FreeLibrary(library_);
        library_ = nullptr;
    }
    void TearDown() override
    {
        if (component_) component_->ReleaseObject();
    }
    IEncoder* Encoder(const char* name)
    {
        // The encoder handed out before is released here, so a pointer from an earlier call in the
        // same test must no longer be used.
        if (component_) component_->ReleaseObject();
        component_ = CComponent::CreateComponentExternal(name);
        auto* encoder = dynamic_cast<IEncoder*>(component_);
        EXPECT_NE(encoder, nullptr) << name;
        return encoder;
    }
    std::string Write(const char* encoderName, const std::string& name, const PcmFormat& format,
                      const EncoderSettings& settings, size_t frames)
    {
        IEncoder* encoder = Encoder(encoderName);
        const std::string file = EncodedFile(name);
        EXPECT_EQ(encoder->Open(file, format, settings), EncoderResult::Ok);
        const std::vector<BYTE> pcm = Tone(format.Channels, format.SampleRate, frames, format.Bits);
        // In blocks of a hundredth of a second, as the schema writes.
        const size_t block = format.SampleRate / 100;
        // The last block may be short: 88533 frames at 44100 Hz make 200 blocks of 441 and one of
        // 333.
        for (size_t at = 0; at < frames; at += block)
            EXPECT_EQ(encoder->Write(pcm.data() + at * format.BlockAlign(), std::min(block, frames - at)), EncoderResult::Ok);
        EXPECT_EQ(encoder->Close(), EncoderResult::Ok);
        return file;
    }

    static HMODULE library_;
    CComponent* component_ = nullptr;
};
HMODULE EncoderTest::library_ = nullptr;

TEST_F(EncoderTest, WaveKeepsThePcmAsItCameWithAnExtensibleHeaderAboveTwoChannels)
{
    const std::string stereo = Write("CWaveEncoder", "stereo.wav", {2, 48000, 16, 0}, {}, 4800);
    CWaveFileReader reader;
    ASSERT_EQ(reader.Open(stereo), WaveFileError::None);
    EXPECT_FALSE(reader.Format().Extensible);
    // Two channels of 16 bits take 4 bytes a frame. The tone is computed the same way each time,
    // so a fresh one can be compared byte for byte with what was read.
    std::vector<BYTE> back(4800 * 4);
    ASSERT_EQ(reader.Read(back.data(), 4800), 4800u);
    EXPECT_EQ(back, Tone(2, 48000, 4800));

    // 0x3F has six bits set, one speaker for each of the six channels, which ffprobe names 5.1.
    const std::string surround = Write("CWaveEncoder", "surround.wav", {6, 48000, 24, 0x3F}, {}, 4800);
    EXPECT_EQ(ProbeField(surround, "channel_layout"), "5.1");
    EXPECT_EQ(ProbeField(surround, "codec_name"), "pcm_s24le");
    CWaveFileReader wide;
    ASSERT_EQ(wide.Open(surround), WaveFileError::None);
    EXPECT_TRUE(wide.Format().Extensible);
    EXPECT_EQ(wide.Format().ChannelMask, 0x3Fu);
}

TEST_F(EncoderTest, WaveRefusesWhatItCannotWriteTruthfullyAndCreatesNothing)
{
    const std::string file = EncodedFile("refused.wav");
    IEncoder* encoder = Encoder("CWaveEncoder");
    EXPECT_EQ(encoder->Open(file, {3, 48000, 16, 0x3F}, {}), EncoderResult::FormatRefused) << "six speakers, three channels";
    EXPECT_EQ(encoder->Open(file, {2, 48000, 8, 0}, {}), EncoderResult::FormatRefused);
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    EXPECT_EQ(encoder->Open("/nonexistent-folder/x.wav", {2, 48000, 16, 0}, {}), EncoderResult::CannotWrite);
}

TEST_F(EncoderTest, Mp3AtAConstantRateIsThatRateAndDecodesCleanly)
{
    EncoderSettings settings;
    settings.RateOrQuality = 128000;
    const std::string file = Write("CMp3Encoder", "cbr.mp3", {2, 44100, 16, 0}, settings, 3 * 44100);
    EXPECT_EQ(ProbeField(file, "codec_name"), "mp3");
    EXPECT_EQ(ProbeField(file, "sample_rate"), "44100");
    EXPECT_EQ(ProbeField(file, "channels"), "2");
    EXPECT_NEAR(std::stod(ProbeField(file, "bit_rate")), 128000.0, 128000.0 * 0.02);
    // An MP3 frame holds 1152 samples, about 26 ms at 44100 Hz, so the length can only be near 3
    // seconds; the margin is a little over two frames.
    EXPECT_NEAR(std::stod(ProbeField(file, "duration")), 3.0, 0.06);
    // At this log level ffmpeg prints errors only, so empty output means that the whole file was
    // decoded without one.
    EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + file + "' -f null -").output, "");
}

TEST_F(EncoderTest, Mp3OfAQualityIsAVariableRateStreamThatDecodes)
{
    EncoderSettings settings;
    settings.QualityMode = true;
    settings.RateOrQuality = 60;
    // The input stays stereo while the file is asked for in mono; the probe below checks that the
    // file has one channel.
    settings.FileChannels = 1;
    const std::string file = Write("CMp3Encoder", "vbr.mp3", {2, 44100, 16, 0}, settings, 2 * 44100);
    std::ifstream in(file, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // The first frame carries the variable-rate summary ("Xing"; a constant rate writes "Info").
    EXPECT_NE(head.find("Xing"), std::string::npos);
    EXPECT_EQ(ProbeField(file, "channels"), "1");
    EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + file + "' -f null -").output, "");
    EXPECT_NEAR(std::stod(ProbeField(file, "duration")), 2.0, 0.06);
}

TEST(Mp3Quality, PercentMapsOntoTheEncodersScaleBestFirst)
{
    // The rows fit (100 - percent) / 10 held between 0 and 9: 60 gives 4, 5 would give 9.5 and is
    // held at 9, and 250 would fall below 0 and is held there.
    const struct {
        unsigned long percent;
        float quality;
    } rows[] = {{100, 0.0f}, {60, 4.0f}, {0, 9.0f}, {250, 0.0f}, {5, 9.0f}};
    for (const auto& row : rows) EXPECT_FLOAT_EQ(CMp3Encoder::VbrQuality(row.percent), row.quality) << row.percent;
}

TEST_F(EncoderTest, WmaIsWmav2InAsfAtTheRateAsked)
{
    EncoderSettings settings;
    settings.RateOrQuality = 128000;
    // The extra 333 frames leave the last block short, so the encoder also has to take an
    // incomplete one at the end.
    const std::string file = Write("CWmaEncoder", "take.wma", {2, 44100, 16, 0}, settings, 2 * 44100 + 333);
    EXPECT_EQ(ProbeField(file, "format=format_name"), "asf");
    EXPECT_EQ(ProbeField(file, "codec_name"), "wmav2");
    EXPECT_EQ(ProbeField(file, "sample_rate"), "44100");
    EXPECT_EQ(ProbeField(file, "channels"), "2");
    EXPECT_NEAR(std::stod(ProbeField(file, "bit_rate")), 128000.0, 128000.0 * 0.02);
    EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + file + "' -f null -").output, "");
}

TEST_F(EncoderTest, CompressedEncodersTakeSixteenBitStereoOrMonoOnly)
{
    for (const char* name : {"CMp3Encoder", "CWmaEncoder"}) {
        IEncoder* encoder = Encoder(name);
        EncoderSettings settings;
        settings.RateOrQuality = 128000;
        // The mask matches the six channels and a rate is set, so the channel count is left as the
        // reason to refuse. The same encoder is then opened again, so a refusal has to leave it
        // able to answer a second open.
        EXPECT_EQ(encoder->Open(EncodedFile("wide"), {6, 44100, 16, 0x3F}, settings), EncoderResult::FormatRefused) << name;
        EXPECT_EQ(encoder->Open(EncodedFile("deep"), {2, 44100, 24, 0}, settings), EncoderResult::FormatRefused) << name;
    }
}

}  // namespace
