#include "outside/card/card_sink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/ks/ks_guids.h"

namespace {

std::vector<BYTE> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <typename T>
T At(const std::vector<BYTE>& bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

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
    std::vector<BYTE> file = ReadFile(path);
    std::filesystem::remove(path);
    ASSERT_EQ(file.size(), 44u + 4 * 8);
    EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
    EXPECT_EQ(At<uint32_t>(file, 4), file.size() - 8);
    EXPECT_EQ(At<uint16_t>(file, 20), WAVE_FORMAT_IEEE_FLOAT);
    EXPECT_EQ(At<uint16_t>(file, 22), 2);
    EXPECT_EQ(At<uint32_t>(file, 24), 44100u);
    EXPECT_EQ(At<uint32_t>(file, 40), 32u);
    const float expected[8] = {0.5f, -0.5f, 0.25f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(At<float>(file, 44 + i * 4), expected[i]) << i;
}

} // namespace
