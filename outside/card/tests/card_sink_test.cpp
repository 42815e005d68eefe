#include "outside/card/card_sink.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/ks/ks_guids.h"

namespace {

TEST(CardSink, MemoryDecodesEveryContainerToFullScale)
{
    struct Row {
        WORD Bits;
        bool Float;
        std::vector<BYTE> Frame;  // one mono sample
        double Expected;
    };
    float half = -0.5f;
    std::vector<BYTE> floatBytes(4);
    std::memcpy(floatBytes.data(), &half, 4);
    const Row rows[] = {
        {16, false, {0x00, 0x80}, -1.0},
        {16, false, {0xFF, 0x7F}, 32767 / 32768.0},
        {24, false, {0x00, 0x00, 0x40}, 0.5},
        {24, false, {0xFF, 0xFF, 0xFF}, -1 / 8388608.0},
        {32, false, {0x00, 0x00, 0x00, 0xC0}, -0.5},
        {32, true, floatBytes, -0.5},
    };
    for (const Row& row : rows) {
        CMemorySink sink;
        CardFormat format{row.Float ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM, 1, 0, row.Bits, row.Bits,
                          48000, false};
        sink.Begin(format);
        sink.Play(row.Frame.data(), static_cast<ULONG>(row.Frame.size()));
        ASSERT_EQ(sink.Frames(), 1u);
        EXPECT_EQ(sink.Channel(0)[0], row.Expected) << row.Bits;
    }
}

TEST(CardSink, WavFileHoldsFloatFramesAndSilenceForUnderruns)
{
    const auto path = std::filesystem::temp_directory_path() / ("card_sink_" + std::to_string(::getpid()) + ".wav");
    {
        CWavFileSink sink(path);
        ASSERT_TRUE(sink.IsOpen());
        sink.Begin({KSDATAFORMAT_SUBTYPE_PCM, 2, 0, 16, 16, 44100, false});
        const int16_t frames[4] = {16384, -16384, 8192, 0};
        sink.Play(reinterpret_cast<const BYTE*>(frames), sizeof(frames));
        sink.Underrun(1);
        // A later mono format still fills the file's two channels, the missing one silent.
        sink.Begin({KSDATAFORMAT_SUBTYPE_PCM, 1, 0, 16, 16, 44100, false});
        const int16_t mono = -32768;
        sink.Play(reinterpret_cast<const BYTE*>(&mono), 2);
    }
    // The plain header: 44 bytes, then the frames.
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 4 * 8);
    CWaveFileReader reader;
    ASSERT_EQ(reader.Open(path), WaveFileError::None);
    EXPECT_FALSE(reader.Format().Extensible);
    EXPECT_TRUE(reader.Format().Float);
    EXPECT_EQ(reader.Format().Channels, 2);
    EXPECT_EQ(reader.Format().SampleRate, 44100u);
    EXPECT_EQ(reader.Format().ContainerBits, 32);
    ASSERT_EQ(reader.Frames(), 4u);
    float samples[8] = {};
    ASSERT_EQ(reader.Read(samples, 4), 4u);
    std::filesystem::remove(path);
    const float expected[8] = {0.5f, -0.5f, 0.25f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(samples[i], expected[i]) << i;
}

TEST(CardSink, WavFileKeepsAnExtensibleFormatsMask)
{
    const auto path = std::filesystem::temp_directory_path() / ("card_sink_x_" + std::to_string(::getpid()) + ".wav");
    {
        CWavFileSink sink(path);
        ASSERT_TRUE(sink.IsOpen());
        sink.Begin({KSDATAFORMAT_SUBTYPE_PCM, 6, 0x3F, 16, 16, 48000, true});
        const int16_t frame[6] = {16384, 0, 0, 0, 0, -16384};
        sink.Play(reinterpret_cast<const BYTE*>(frame), sizeof(frame));
    }
    CWaveFileReader reader;
    ASSERT_EQ(reader.Open(path), WaveFileError::None);
    EXPECT_TRUE(reader.Format().Extensible);
    EXPECT_EQ(reader.Format().ChannelMask, 0x3Fu);
    EXPECT_EQ(reader.Format().Channels, 6);
    ASSERT_EQ(reader.Frames(), 1u);
    float samples[6] = {};
    ASSERT_EQ(reader.Read(samples, 1), 1u);
    std::filesystem::remove(path);
    EXPECT_EQ(samples[0], 0.5f);
    EXPECT_EQ(samples[5], -0.5f);
}

} // namespace
