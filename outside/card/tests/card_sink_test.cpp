/*
 * Tests the two sinks that receive the card's played bytes: one keeps decoded samples in memory,
 * the other writes them as float WAV files. A test calls Begin with a format, then Play with raw
 * frames or Underrun with a count of silent frames, and reads the result back through
 * CWaveFileReader. Together the tests pin down sample scaling, when a format change opens a new
 * numbered file, how silence is recorded, how the header keeps up during writing, and what a
 * failed write does. Most file names carry the process id, so runs in parallel do not share files.
 */
#include "outside/card/card_sink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ks/ks_guids.h"

namespace {

TEST(CardSink, BothSinksDecodeEveryContainerToFullScale)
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
    // Samples are little-endian and divide by half their range. 8-bit is unsigned around 0x80:
    // 0x40 is 64 - 128 = -64, and -64 / 128 = -0.5. The wider integers are signed: 24-bit FF FF FF
    // must be sign-extended to -1, and 32-bit C0000000 is -2^30 / 2^31 = -0.5. The positive end
    // stops one step short of 1.0, as 32767 / 32768 shows.
    const Row rows[] = {
        {8, false, {0x40}, -0.5},
        {8, false, {0xFF}, 127 / 128.0},
        {16, false, {0x00, 0x80}, -1.0},
        {16, false, {0xFF, 0x7F}, 32767 / 32768.0},
        {24, false, {0x00, 0x00, 0x40}, 0.5},
        {24, false, {0xFF, 0xFF, 0xFF}, -1 / 8388608.0},
        {32, false, {0x00, 0x00, 0x00, 0xC0}, -0.5},
        {32, false, {0x01, 0x00, 0x00, 0x00}, 1 / 2147483648.0},
        {32, true, floatBytes, -0.5},
    };
    const auto path = std::filesystem::temp_directory_path() / ("card_sink_rows_" + std::to_string(::getpid()) + ".wav");
    // Every row reuses the same path, so the single frame read back also shows that a new sink
    // starts the file over.
    for (const Row& row : rows) {
        CardFormat format{row.Float ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM, 1, 0, row.Bits, row.Bits,
                          48000, false};
        CMemorySink sink;
        sink.Begin(format);
        sink.Play(row.Frame.data(), static_cast<ULONG>(row.Frame.size()));
        ASSERT_EQ(sink.Frames(), 1u);
        // Exact comparison is sound here: each expected value is a small integer over a power of
        // two, which a double holds without rounding, and a float does too.
        EXPECT_EQ(sink.Channel(0)[0], row.Expected) << row.Bits;
        // The file holds the same value, as a float; a part frame after the whole one is left out.
        {
            CWavFileSink file(path);
            file.Begin(format);
            std::vector<BYTE> data = row.Frame;
            // Appends the frame less its last byte: a 24-bit row passes 3 + 2 = 5 bytes and must
            // still yield one frame. For 8-bit nothing is added, as a one-byte frame has no part.
            data.insert(data.end(), row.Frame.begin(), row.Frame.end() - 1);
            file.Play(data.data(), static_cast<ULONG>(data.size()));
        }
        CWaveFileReader reader;
        ASSERT_EQ(reader.Open(path), WaveFileError::None) << row.Bits;
        ASSERT_EQ(reader.Frames(), 1u) << row.Bits;
        float sample = 0;
        ASSERT_EQ(reader.Read(&sample, 1), 1u);
        EXPECT_EQ(sample, static_cast<float>(row.Expected)) << row.Bits;
    }
    std::filesystem::remove(path);
}

TEST(CardSink, WavFileHoldsFloatFramesAndSilenceForUnderruns)
{
    const auto path = std::filesystem::temp_directory_path() / ("card_sink_" + std::to_string(::getpid()) + ".wav");
    {
        // The sink lives in its own block so that its destructor finishes the file before the
        // reader opens it.
        CWavFileSink sink(path);
        ASSERT_TRUE(sink.IsOpen());
        sink.Begin({KSDATAFORMAT_SUBTYPE_PCM, 2, 0, 16, 16, 44100, false});
        const int16_t frames[4] = {16384, -16384, 8192, 0};
        sink.Play(reinterpret_cast<const BYTE*>(frames), sizeof(frames));
        sink.Underrun(1);
        // 24-bit samples are held as exactly by the float file: the same file goes on.
        sink.Begin({KSDATAFORMAT_SUBTYPE_PCM, 2, 0, 24, 24, 44100, false});
        // Left is 0x800000, -2^23 / 2^23 = -1.0; right is 0x200000, 2^21 / 2^23 = 0.25.
        const BYTE frame24[6] = {0x00, 0x00, 0x80, 0x00, 0x00, 0x20};
        sink.Play(frame24, sizeof(frame24));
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
    // Two 16-bit frames, one silent frame and one 24-bit frame, each stored as two 4-byte floats.
    ASSERT_EQ(reader.Frames(), 4u);
    float samples[8] = {};
    ASSERT_EQ(reader.Read(samples, 4), 4u);
    std::filesystem::remove(path);
    const float expected[8] = {0.5f, -0.5f, 0.25f, 0.0f, 0.0f, 0.0f, -1.0f, 0.25f};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(samples[i], expected[i]) << i;
}

// Each file keeps where its underruns put silence, those in a row as one stretch.
TEST(CardSink, WavFileKeepsWhereUnderrunsPutSilence)
{
    const auto path = std::filesystem::temp_directory_path() / ("card_sink_gaps_" + std::to_string(::getpid()) + ".wav");
    {
        CWavFileSink sink(path);
        ASSERT_TRUE(sink.IsOpen());
        sink.Begin({KSDATAFORMAT_SUBTYPE_PCM, 2, 0, 16, 16, 48000, false});
        // Two stereo frames of four bytes each, so the later Play of 4 bytes adds a single frame.
        const int16_t frames[4] = {100, 100, 200, 200};
        sink.Play(reinterpret_cast<const BYTE*>(frames), sizeof(frames));
        sink.Underrun(3);
        sink.Underrun(2);
        sink.Play(reinterpret_cast<const BYTE*>(frames), 4);
        sink.Underrun(4);
        // Another rate: a file of its own, counted from its start.
        sink.Begin({KSDATAFORMAT_SUBTYPE_PCM, 2, 0, 16, 16, 44100, false});
        sink.Underrun(1);
        // Asked while the sink is still open, so the list includes the file being written.
        const std::vector<WavSinkFile> files = sink.Files();
        ASSERT_EQ(files.size(), 2u);
        // Each pair is start frame and length. Two frames play, then 3 + 2 silent ones merge into
        // {2, 5}; one frame plays at 7, and the next gap is {8, 4}, which ends the file at 12
        // frames.
        EXPECT_EQ(files[0].Underruns, (std::vector<SinkSilence>{{2, 5}, {8, 4}}));
        EXPECT_EQ(files[0].Frames, 12u);
        EXPECT_EQ(files[1].Underruns, (std::vector<SinkSilence>{{0, 1}}));
        ASSERT_TRUE(sink.Close());
    }
    for (size_t i = 0; i < 2; ++i) std::filesystem::remove(CWavFileSink::FilePath(path, i));
}

// What a killed host leaves: the header states every whole second played, whatever came after it.
TEST(CardSink, WavFileHeaderFollowsEachSecondPlayedWhileItIsWritten)
{
    const auto path = std::filesystem::temp_directory_path() / ("card_sink_live_" + std::to_string(::getpid()) + ".wav");
    CWavFileSink sink(path);
    sink.Begin({KSDATAFORMAT_SUBTYPE_PCM, 2, 0, 16, 16, 48000, false});
    // 480 stereo frames are 10 ms at 48 kHz, so 100 periods make the whole second at which the
    // header moves.
    const std::vector<int16_t> period(2 * 480, 1000);
    // Opens a new reader each time to see the header as it is on disk at that moment. A failed
    // open gives a count that no check expects.
    const auto framesInHeader = [&] {
        CWaveFileReader reader;
        return reader.Open(path) == WaveFileError::None ? reader.Frames() : ~0ull;
    };
    // 99 periods are 47520 frames, short of a second, so the header still states none.
    for (int i = 0; i < 99; ++i) sink.Play(reinterpret_cast<const BYTE*>(period.data()), 480 * 4);
    EXPECT_EQ(framesInHeader(), 0u);
    sink.Play(reinterpret_cast<const BYTE*>(period.data()), 480 * 4);
    EXPECT_EQ(framesInHeader(), 48000u);
    // Silence counts towards the second like played frames: 48000 + 47999 is one frame short of
    // 96000, and the next silent frame completes it.
    sink.Underrun(47999);
    EXPECT_EQ(framesInHeader(), 48000u);
    sink.Underrun(1);
    EXPECT_EQ(framesInHeader(), 96000u);
    CWaveFileReader reader;
    ASSERT_EQ(reader.Open(path), WaveFileError::None);
    std::vector<float> samples(2);
    ASSERT_EQ(reader.Read(samples.data(), 1), 1u);
    EXPECT_EQ(samples[0], 1000 / 32768.0f);
    EXPECT_TRUE(sink.Close());
    EXPECT_EQ(framesInHeader(), 96000u);
    std::filesystem::remove(path);
}

TEST(CardSink, AWavFileThatCannotBeWrittenStopsTheSinkAndSaysWhyOnce)
{
    std::vector<std::string> told;
    // On Linux /dev/full opens normally but fails every write with ENOSPC, so the sink starts out
    // healthy and breaks only when data reaches the device. The empty second argument is the
    // format-change callback, not needed here.
    CWavFileSink sink("/dev/full", {}, [&](NTSTATUS status, const std::string& why) {
        EXPECT_EQ(status, STATUS_DISK_FULL);
        told.push_back(why);
    });
    ASSERT_TRUE(sink.IsOpen());
    EXPECT_EQ(sink.Failure(), STATUS_SUCCESS);
    sink.Begin({KSDATAFORMAT_SUBTYPE_PCM, 2, 0, 16, 16, 48000, false});
    const std::vector<int16_t> period(2 * 480, 1000);
    // Three seconds of frames, then an underrun, keep calling the sink well after the failure; the
    // later calls must neither report again nor clear the status.
    for (int i = 0; i < 300; ++i) sink.Play(reinterpret_cast<const BYTE*>(period.data()), 480 * 4);
    sink.Underrun(480);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "writing /dev/full failed: " + std::string(std::strerror(ENOSPC)));
    EXPECT_EQ(sink.Failure(), STATUS_DISK_FULL);
    EXPECT_FALSE(sink.IsOpen());
    EXPECT_FALSE(sink.Close());
}

// The card's format changes as the driver retunes it: no file ever holds two formats.
TEST(CardSink, WavFileStartsANewFileWhenTheFormatChangesAfterFramesWereWritten)
{
    // A folder of its own lets the test check that no extra file appeared and remove everything at
    // once.
    const auto folder = std::filesystem::temp_directory_path() / ("card_sink_split_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto path = folder / "out.wav";
    const GUID pcm = KSDATAFORMAT_SUBTYPE_PCM;
    // Declared outside the block because the sink's callback writes to it by reference and the
    // checks run after the sink is gone.
    std::vector<std::pair<WavSinkFile, WavSinkFile>> changes;
    std::vector<WavSinkFile> files;
    {
        CWavFileSink sink(path, [&](const WavSinkFile& finished, const WavSinkFile& next) {
            changes.emplace_back(finished, next);
        });
        // Before any frame, a change only sets the header.
        sink.Begin({pcm, 2, 0, 16, 16, 48000, false});
        sink.Begin({pcm, 2, 0, 16, 16, 44100, false});
        const int16_t stereo[4] = {16384, -16384, 16384, -16384};
        sink.Play(reinterpret_cast<const BYTE*>(stereo), sizeof(stereo));
        // The same format again (a pin made anew) keeps the file.
        sink.Begin({pcm, 2, 0, 16, 16, 44100, false});
        // Lands in the same file as the two frames before it, which makes 2 + 3 = 5 frames at
        // 44100.
        sink.Underrun(3);
        sink.Begin({pcm, 2, 0, 16, 16, 48000, false});
        sink.Play(reinterpret_cast<const BYTE*>(stereo), sizeof(stereo));
        // Channels, and a speaker mask the header states, need a file of their own too.
        sink.Begin({pcm, 1, 0, 16, 16, 48000, false});
        const int16_t mono = -8192;
        sink.Play(reinterpret_cast<const BYTE*>(&mono), 2);
        // Rate, channel count and bits are unchanged; only the mask and the extensible flag
        // differ, and that is enough for a new file.
        sink.Begin({pcm, 1, 0x4, 16, 16, 48000, true});
        sink.Play(reinterpret_cast<const BYTE*>(&mono), 2);
        EXPECT_TRUE(sink.Close());
        files = sink.Files();
    }
    const struct {
        const char* Name;
        DWORD Rate;
        WORD Channels;
        DWORD Mask;
        uint64_t Frames;
        float First;
    } expected[] = {
        {"out.wav", 44100, 2, 0, 5, 0.5f},
        {"out.1.wav", 48000, 2, 0, 2, 0.5f},
        {"out.2.wav", 48000, 1, 0, 1, -0.25f},
        {"out.3.wav", 48000, 1, 0x4, 1, -0.25f},
    };
    ASSERT_EQ(files.size(), std::size(expected));
    // A change is told only between two files, so four files give three calls; the Begin that
    // replaced 48000 before any frame gives none.
    ASSERT_EQ(changes.size(), std::size(expected) - 1);
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& row = expected[i];
        EXPECT_EQ(files[i].Path, folder / row.Name);
        EXPECT_EQ(files[i].SampleRate, row.Rate) << row.Name;
        EXPECT_EQ(files[i].Frames, row.Frames) << row.Name;
        // Change i - 1 is the step from file i - 1 to file i, so the first file has none leading
        // to it.
        if (i) {
            EXPECT_EQ(changes[i - 1].first.Path, files[i - 1].Path);
            EXPECT_EQ(changes[i - 1].first.Frames, files[i - 1].Frames) << "the finished file is told in full";
            EXPECT_EQ(changes[i - 1].second.Path, files[i].Path);
            EXPECT_EQ(changes[i - 1].second.SampleRate, row.Rate);
        }
        CWaveFileReader reader;
        ASSERT_EQ(reader.Open(folder / row.Name), WaveFileError::None) << row.Name;
        EXPECT_FALSE(reader.Truncated()) << row.Name;
        EXPECT_EQ(reader.Format().SampleRate, row.Rate) << row.Name;
        EXPECT_EQ(reader.Format().Channels, row.Channels) << row.Name;
        EXPECT_EQ(reader.Format().ChannelMask, row.Mask) << row.Name;
        EXPECT_EQ(reader.Format().Extensible, row.Mask != 0) << row.Name;
        ASSERT_EQ(reader.Frames(), row.Frames) << row.Name;
        std::vector<float> samples(row.Frames * row.Channels);
        ASSERT_EQ(reader.Read(samples.data(), row.Frames), row.Frames);
        EXPECT_EQ(samples[0], row.First) << row.Name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "out.4.wav"));
    std::filesystem::remove_all(folder);
}

TEST(CardSink, WavFileNumbersFilesBeforeTheExtension)
{
    EXPECT_EQ(CWavFileSink::FilePath("/a/b/out.wav", 0), std::filesystem::path("/a/b/out.wav"));
    EXPECT_EQ(CWavFileSink::FilePath("/a/b/out.wav", 2), std::filesystem::path("/a/b/out.2.wav"));
    // Only a dot in the last path component counts as an extension: the one in the folder b.d is
    // ignored and the number goes at the end.
    EXPECT_EQ(CWavFileSink::FilePath("/a/b.d/card", 1), std::filesystem::path("/a/b.d/card.1"));
    // With several dots, the number goes before the last one only.
    EXPECT_EQ(CWavFileSink::FilePath("take.one.wav", 12), std::filesystem::path("take.one.12.wav"));
}

TEST(CardSink, WavFileKeepsAnExtensibleFormatsMask)
{
    const auto path = std::filesystem::temp_directory_path() / ("card_sink_x_" + std::to_string(::getpid()) + ".wav");
    {
        CWavFileSink sink(path);
        ASSERT_TRUE(sink.IsOpen());
        sink.Begin({KSDATAFORMAT_SUBTYPE_PCM, 6, 0x3F, 16, 16, 48000, true});
        // Only the first and last of the six channels carry sound, with opposite signs, so dropped
        // or reordered channels would show.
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
