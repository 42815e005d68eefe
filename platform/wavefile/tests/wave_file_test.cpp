/*
 * Tests the wave file writer and reader against each other, against files built byte by byte, and
 * against ffprobe. The helpers at the top build chunks whose declared sizes and fields can
 * disagree with their contents, which the writer would not produce. Each test puts its file in the
 * test folder, apart from the full-device one, then checks frame counts, bytes or the exact error.
 */
#include "platform/wavefile/wave_file.h"
#include "platform/base/testing/command_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The process id in the name keeps test processes that run at the same time off each other's
// files. Within one process a name is reused from case to case, and each case overwrites the file.
std::filesystem::path Own(const std::string& name)
{
    return std::filesystem::path(::testing::TempDir()) / (std::to_string(getpid()) + "-" + name);
}

std::vector<BYTE> FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<BYTE>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Low byte first, as RIFF stores numbers: 0x1234 becomes 34 12. Bits above the sixteenth are
// dropped, which Put32 relies on for neither half, since it passes each one already cut to size.
void Put16(std::vector<BYTE>& out, uint32_t v)
{
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
}

void Put32(std::vector<BYTE>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The declared size is separate from the body so that a test can make a chunk claim more than it
// holds. The pad byte follows the real body length and is not counted: a body of 5 bytes declares
// 5 and takes 6.
void Chunk(std::vector<BYTE>& out, const char* tag, const std::vector<BYTE>& body, uint32_t declared)
{
    out.insert(out.end(), tag, tag + 4);
    Put32(out, declared);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1) out.push_back(0);
}

void Chunk(std::vector<BYTE>& out, const char* tag, const std::vector<BYTE>& body)
{
    Chunk(out, tag, body, static_cast<uint32_t>(body.size()));
}

// Makes the 16-byte form, with no extension size after it. The block size is taken as given rather
// than worked out from channels and bits, so a test can pass one that does not fit. The byte rate
// follows from it: 48000 * 4 = 192000.
std::vector<BYTE> PlainFmt(WORD tag, WORD channels, DWORD rate, WORD block, WORD bits)
{
    std::vector<BYTE> fmt;
    Put16(fmt, tag);
    Put16(fmt, channels);
    Put32(fmt, rate);
    Put32(fmt, rate * block);
    Put16(fmt, block);
    Put16(fmt, bits);
    return fmt;
}

// Comes to 40 bytes: the 16 plain ones, 2 for cbSize, then 2 + 4 + 16 = 22 for valid bits, mask
// and GUID, which is the default cbSize. Passing another cbSize changes only the number declared;
// all 22 bytes are still there.
std::vector<BYTE> ExtensibleFmt(WORD channels, WORD bits, WORD valid, DWORD mask, WORD subTag, WORD cbSize = 22)
{
    std::vector<BYTE> fmt = PlainFmt(WAVE_FORMAT_EXTENSIBLE, channels, 48000, static_cast<WORD>(channels * bits / 8), bits);
    Put16(fmt, cbSize);
    Put16(fmt, valid);
    Put32(fmt, mask);
    Put16(fmt, subTag); // the sub-format GUID: the tag, then the fixed tail
    const BYTE tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), tail, tail + 14);
    return fmt;
}

std::vector<BYTE> Riff(const std::vector<BYTE>& chunks)
{
    std::vector<BYTE> file = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own 8 header bytes but counts the four letters of WAVE, hence
    // the 4.
    Put32(file, static_cast<uint32_t>(chunks.size() + 4));
    file.insert(file.end(), {'W', 'A', 'V', 'E'});
    file.insert(file.end(), chunks.begin(), chunks.end());
    return file;
}

// Steps of 7 go through all 256 byte values before repeating, as 7 and 256 share no factor. Data
// read from a slightly wrong offset therefore does not compare equal.
std::vector<BYTE> Pattern(size_t bytes)
{
    std::vector<BYTE> data(bytes);
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<BYTE>(i * 7 + 3);
    return data;
}

struct FormatCase {
    const char* Name;
    WaveFileFormat Format;
};

// The numbers are channels, rate, container bits, valid bits, float, speaker mask and extensible.
// In the extensible rows the mask has one bit for each channel, such as 0x33 with four bits for
// quad, except in the last, where two bits for three channels must be accepted too.
const FormatCase kFormats[] = {
    {"8-bit mono plain", {1, 8000, 8, 8, false, 0, false}},
    {"16-bit stereo plain", {2, 44100, 16, 16, false, 0, false}},
    {"float stereo plain", {2, 48000, 32, 32, true, 0, false}},
    {"24-bit 5.1 extensible", {6, 48000, 24, 24, false, 0x3F, true}},
    {"20 of 24 bits quad extensible", {4, 96000, 24, 20, false, 0x33, true}},
    {"32-bit 7.1 extensible", {8, 192000, 32, 32, false, 0x63F, true}},
    {"double mono extensible", {1, 22050, 64, 64, true, 0x4, true}},
    {"16-bit three channels, one unplaced", {3, 48000, 16, 16, false, 0x3, true}},
};

TEST(WaveFile, WhatTheWriterWritesTheReaderReadsBack)
{
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.Name);
        const std::filesystem::path path = Own("round.wav");
        const size_t frames = 37; // odd: an 8-bit mono data chunk needs its pad byte
        const std::vector<BYTE> data = Pattern(frames * c.Format.BlockAlign());
        CWaveFileWriter writer;
        ASSERT_TRUE(writer.Open(path, c.Format));
        // Written in two parts, 10 frames and then 27, so the sizes in the header have to cover
        // the sum and not just one call.
        ASSERT_TRUE(writer.Write(data.data(), 10 * c.Format.BlockAlign()));
        ASSERT_TRUE(writer.Write(data.data() + 10 * c.Format.BlockAlign(), data.size() - 10 * c.Format.BlockAlign()));
        ASSERT_TRUE(writer.Close());
        const std::vector<BYTE> file = FileBytes(path);
        EXPECT_EQ(file.size() % 2, 0u);
        // The plain header is 12 bytes of RIFF and WAVE, 8 + 16 of format chunk and 8 of data
        // chunk header, 44 in all; the 40-byte format makes it 68. For 8-bit mono the file is 44 +
        // 37 + 1 pad = 82 bytes.
        EXPECT_EQ(file.size(), (c.Format.Extensible ? 68u : 44u) + data.size() + data.size() % 2);

        CWaveFileReader reader;
        ASSERT_EQ(reader.Open(path), WaveFileError::None);
        const WaveFileFormat& read = reader.Format();
        EXPECT_EQ(read.Channels, c.Format.Channels);
        EXPECT_EQ(read.SampleRate, c.Format.SampleRate);
        EXPECT_EQ(read.ContainerBits, c.Format.ContainerBits);
        EXPECT_EQ(read.ValidBits, c.Format.ValidBits);
        EXPECT_EQ(read.Float, c.Format.Float);
        EXPECT_EQ(read.ChannelMask, c.Format.ChannelMask);
        EXPECT_EQ(read.Extensible, c.Format.Extensible);
        EXPECT_EQ(reader.Frames(), frames);
        EXPECT_FALSE(reader.Truncated());
        std::vector<BYTE> back(data.size() + 64);
        EXPECT_EQ(reader.Read(back.data(), 30), 30u);
        // Asks for 100 frames with 7 left, so the count must come back short. The next read, at
        // the end, must return 0 and leave the buffer alone: it is given the start of back, which
        // is compared below.
        EXPECT_EQ(reader.Read(back.data() + 30 * read.BlockAlign(), 100), frames - 30);
        EXPECT_EQ(reader.Read(back.data(), 100), 0u);
        back.resize(data.size());
        EXPECT_EQ(back, data);
    }
}

// One known sample in every form the reader converts to float: full scale maps to -1, half to 0.5.
TEST(WaveFile, SamplesReadAsFloatInEveryForm)
{
    struct Case {
        const char* Name;
        WaveFileFormat Format;
        std::vector<BYTE> Data;  // two samples
        float First, Second;
    };
    // The bytes are little-endian. 8-bit samples are unsigned around 128, so 0xC0 gives (192 -
    // 128) / 128 = 0.5, while 16-bit ones are signed, so 0x4000 gives 16384 / 32768 = 0.5. The
    // float rows hold the IEEE patterns of the same two values.
    const Case cases[] = {
        {"8-bit", {1, 8000, 8, 8, false, 0, false}, {0x00, 0xC0}, -1.0f, 0.5f},
        {"16-bit", {1, 8000, 16, 16, false, 0, false}, {0x00, 0x80, 0x00, 0x40}, -1.0f, 0.5f},
        {"24-bit", {1, 8000, 24, 24, false, 0, false}, {0x00, 0x00, 0x80, 0x00, 0x00, 0x40}, -1.0f, 0.5f},
        {"32-bit", {1, 8000, 32, 32, false, 0, false}, {0, 0, 0, 0x80, 0, 0, 0, 0x40}, -1.0f, 0.5f},
        {"float", {1, 8000, 32, 32, true, 0, false}, {0, 0, 0x80, 0xBF, 0, 0, 0, 0x3F}, -1.0f, 0.5f},
        {"double", {1, 8000, 64, 64, true, 0x4, true},
         {0, 0, 0, 0, 0, 0, 0xF0, 0xBF, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F}, -1.0f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::filesystem::path path = Own("float.wav");
        CWaveFileWriter writer;
        ASSERT_TRUE(writer.Open(path, c.Format));
        ASSERT_TRUE(writer.Write(c.Data.data(), c.Data.size()));
        ASSERT_TRUE(writer.Close());
        CWaveFileReader reader;
        ASSERT_EQ(reader.Open(path), WaveFileError::None);
        std::vector<float> samples;
        ASSERT_TRUE(ReadWaveFloat(reader, samples));
        ASSERT_EQ(samples.size(), 2u);
        // Exact comparison is right here: -1 and 0.5 have exact values in every one of these
        // forms, so no rounding is allowed for.
        EXPECT_EQ(samples[0], c.First);
        EXPECT_EQ(samples[1], c.Second);
    }
}

// Odd chunks stand before the format and again before the data. A reader that went on by the
// declared size alone would take the pad byte for the first letter of the next tag and lose both.
TEST(WaveFile, SkipsOtherChunksAndTheirPadBytes)
{
    std::vector<BYTE> chunks;
    Chunk(chunks, "LIST", {1, 2, 3, 4, 5});          // odd: one pad byte follows
    Chunk(chunks, "fmt ", PlainFmt(WAVE_FORMAT_PCM, 2, 48000, 4, 16));
    Chunk(chunks, "fact", {9, 9, 9});
    Chunk(chunks, "data", Pattern(12));
    const std::filesystem::path path = Own("chunks.wav");
    WriteBytes(path, Riff(chunks));
    CWaveFileReader reader;
    ASSERT_EQ(reader.Open(path), WaveFileError::None);
    // 12 bytes at 4 bytes a frame.
    EXPECT_EQ(reader.Frames(), 3u);
    std::vector<BYTE> back(12);
    ASSERT_EQ(reader.Read(back.data(), 3), 3u);
    EXPECT_EQ(back, Pattern(12));
}

TEST(WaveFile, DataCutShortGivesTheWholeFramesThatAreThere)
{
    std::vector<BYTE> chunks;
    Chunk(chunks, "fmt ", PlainFmt(WAVE_FORMAT_PCM, 2, 48000, 4, 16));
    // The RIFF size is set before the data is added, so it says 28 (4 + 8 + 16) and covers the
    // format chunk only. The reader has to find the data beyond it all the same.
    std::vector<BYTE> file = Riff(chunks);
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    Put32(file, 4000); // the writer never came back to fill this in
    // 43 bytes are there of the 4000 declared: 43 / 4 gives 10 whole frames, and the last 3 bytes
    // belong to none.
    const std::vector<BYTE> data = Pattern(10 * 4 + 3); // ten frames and part of one
    file.insert(file.end(), data.begin(), data.end());
    const std::filesystem::path path = Own("cut.wav");
    WriteBytes(path, file);
    CWaveFileReader reader;
    ASSERT_EQ(reader.Open(path), WaveFileError::None);
    EXPECT_TRUE(reader.Truncated());
    EXPECT_EQ(reader.Frames(), 10u);
    std::vector<BYTE> back(64);
    // Asks for 16 frames, all that 64 bytes can hold, so the 10 comes from the file and not from
    // the size of the request.
    EXPECT_EQ(reader.Read(back.data(), 16), 10u);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 40, back.begin()));
}

TEST(WaveFile, MalformedHeadersAreRefusedWithTheirReason)
{
    // Wraps a format chunk in an otherwise good file with 48 bytes of data, so that the format is
    // the only thing to refuse.
    auto file = [](std::vector<BYTE> fmt, bool withData = true) {
        std::vector<BYTE> chunks;
        Chunk(chunks, "fmt ", fmt);
        if (withData) Chunk(chunks, "data", Pattern(48));
        return Riff(chunks);
    };
    std::vector<BYTE> notWave = file(PlainFmt(WAVE_FORMAT_PCM, 2, 48000, 4, 16));
    // Byte 8 is the first letter of WAVE, after the RIFF tag and its size.
    notWave[8] = 'A';
    std::vector<BYTE> fmtPastEnd;
    Chunk(fmtPastEnd, "fmt ", PlainFmt(WAVE_FORMAT_PCM, 2, 48000, 4, 16), 400);
    std::vector<BYTE> listPastEnd;
    // The size is close to the top of 32 bits. The body starts at 12 + 8 = 20, and 20 + 0xFFFFFFF0
    // wraps to 4 in 32-bit arithmetic, which would look like a place inside the file. The good
    // format chunk after it must not be reached.
    Chunk(listPastEnd, "LIST", {1, 2}, 0xFFFFFFF0);
    Chunk(listPastEnd, "fmt ", PlainFmt(WAVE_FORMAT_PCM, 2, 48000, 4, 16));
    std::vector<BYTE> dataFirst;
    Chunk(dataFirst, "data", Pattern(8));
    Chunk(dataFirst, "fmt ", PlainFmt(WAVE_FORMAT_PCM, 2, 48000, 4, 16));
    std::vector<BYTE> shortFmt = PlainFmt(WAVE_FORMAT_PCM, 2, 48000, 4, 16);
    // 14 bytes end just before the bits per sample.
    shortFmt.resize(14);
    std::vector<BYTE> shortExtension = ExtensibleFmt(2, 16, 16, 0x3, WAVE_FORMAT_PCM);
    // 30 bytes stop inside the sub-format GUID, with 6 of its 16 bytes left, while cbSize still
    // says 22.
    shortExtension.resize(30);
    struct Row {
        const char* Name;
        std::vector<BYTE> Bytes;
        WaveFileError Error;
    };
    // The other fields are kept consistent so that the expected reason is the one found: nine
    // channels of 16 bits come with a block of 18, and the 12-bit container with 2 * 12 / 8 = 3.
    // The row with no channels has a block of 0 as well and must still be refused for its
    // channels. Data before the format counts as having no format, even though one follows. A mask
    // with more speakers than channels is refused, while one with fewer is accepted in kFormats.
    const Row rows[] = {
        {"empty file", {}, WaveFileError::NotRiff},
        {"RIFF header cut short", {'R', 'I', 'F', 'F', 4, 0}, WaveFileError::NotRiff},
        {"not WAVE", notWave, WaveFileError::NotRiff},
        {"format chunk past the end", Riff(fmtPastEnd), WaveFileError::ChunkPastEnd},
        {"other chunk past the end", Riff(listPastEnd), WaveFileError::ChunkPastEnd},
        {"data before the format", Riff(dataFirst), WaveFileError::NoFormat},
        {"no chunks at all", Riff({}), WaveFileError::NoFormat},
        {"no data", file(PlainFmt(WAVE_FORMAT_PCM, 2, 48000, 4, 16), false), WaveFileError::NoData},
        {"format chunk of 14 bytes", file(shortFmt), WaveFileError::FormatTooShort},
        {"extensible without its extension", file(shortExtension), WaveFileError::FormatTooShort},
        {"extensible declaring a short extension", file(ExtensibleFmt(2, 16, 16, 0x3, WAVE_FORMAT_PCM, 10)),
         WaveFileError::FormatTooShort},
        {"compressed tag", file(PlainFmt(WAVE_FORMAT_DOLBY_AC3_SPDIF, 2, 48000, 4, 16)), WaveFileError::UnsupportedType},
        {"compressed sub-format", file(ExtensibleFmt(2, 16, 16, 0x3, 0x0092)), WaveFileError::UnsupportedType},
        {"no channels", file(PlainFmt(WAVE_FORMAT_PCM, 0, 48000, 0, 16)), WaveFileError::BadChannels},
        {"nine channels", file(PlainFmt(WAVE_FORMAT_PCM, 9, 48000, 18, 16)), WaveFileError::BadChannels},
        {"rate zero", file(PlainFmt(WAVE_FORMAT_PCM, 2, 0, 4, 16)), WaveFileError::BadSampleRate},
        {"12-bit container", file(PlainFmt(WAVE_FORMAT_PCM, 2, 48000, 3, 12)), WaveFileError::BadBits},
        {"16-bit float", file(PlainFmt(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 4, 16)), WaveFileError::BadBits},
        {"valid bits above the container", file(ExtensibleFmt(2, 16, 20, 0x3, WAVE_FORMAT_PCM)), WaveFileError::BadBits},
        {"no valid bits", file(ExtensibleFmt(2, 16, 0, 0x3, WAVE_FORMAT_PCM)), WaveFileError::BadBits},
        {"block align off", file(PlainFmt(WAVE_FORMAT_PCM, 2, 48000, 3, 16)), WaveFileError::BadBlockAlign},
        {"block align zero", file(PlainFmt(WAVE_FORMAT_PCM, 2, 48000, 0, 16)), WaveFileError::BadBlockAlign},
        {"mask of three speakers on stereo", file(ExtensibleFmt(2, 16, 16, 0x7, WAVE_FORMAT_PCM)),
         WaveFileError::BadChannelMask},
    };
    const std::filesystem::path path = Own("bad.wav");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        WriteBytes(path, row.Bytes);
        CWaveFileReader reader;
        EXPECT_EQ(reader.Open(path), row.Error);
        std::vector<BYTE> out(64);
        EXPECT_EQ(reader.Read(out.data(), 4), 0u); // a refused file reads nothing
        // Each reason needs a text of its own kind; a new error without one would get the fallback
        // and fail here.
        EXPECT_STRNE(WaveFileErrorText(row.Error), "unknown error");
    }
    // No test makes this file. A file that cannot be opened is told apart from an empty one, which
    // opens and is refused as NotRiff.
    CWaveFileReader reader;
    EXPECT_EQ(reader.Open(Own("missing.wav")), WaveFileError::CannotOpen);
}

TEST(WaveFile, WriterRefusesWritesBeforeItsHeaderAndFailsClose)
{
    CWaveFileWriter writer;
    // Create does not make missing folders. The failure must leave the writer usable, since the
    // same one creates the next file.
    EXPECT_FALSE(writer.Create(Own("no-folder") / "x.wav"));
    ASSERT_TRUE(writer.Create(Own("headless.wav")));
    const BYTE sample[2] = {1, 2};
    // Create, unlike Open, is given no format, so there is no header yet for samples to follow.
    // Closing in that state reports failure, as the file left behind is not a wave file.
    EXPECT_FALSE(writer.Write(sample, 2));
    EXPECT_FALSE(writer.Close());
}

TEST(WaveFile, ACommittedFileReadsWholeWhileItsWriterStillWrites)
{
    const std::filesystem::path path = Own("growing.wav");
    const WaveFileFormat format{2, 48000, 16, 16, false, 0, false};
    // One second of sound: 48000 frames of 4 bytes, 192000 bytes.
    const std::vector<BYTE> second = Pattern(48000 * format.BlockAlign());
    CWaveFileWriter writer;
    ASSERT_TRUE(writer.Open(path, format));
    ASSERT_TRUE(writer.Write(second.data(), second.size()));
    ASSERT_TRUE(writer.Commit());
    // What is written after the commit stays out of the header until the next one.
    ASSERT_TRUE(writer.Write(second.data(), 1000 * format.BlockAlign()));
    {
        // The reader opens the file by its path while the writer still has it open, so it sees
        // only what the commit handed over. The header must say 48000 frames even if some of the
        // later 1000 have reached the file.
        CWaveFileReader reader;
        ASSERT_EQ(reader.Open(path), WaveFileError::None);
        EXPECT_EQ(reader.Frames(), 48000u);
        std::vector<BYTE> read(second.size());
        EXPECT_EQ(reader.Read(read.data(), 48000), 48000u);
        EXPECT_EQ(read, second);
    }
    // A commit can be repeated and counts everything since the start: 48000 + 1000 = 49000 frames.
    ASSERT_TRUE(writer.Commit());
    {
        CWaveFileReader reader;
        ASSERT_EQ(reader.Open(path), WaveFileError::None);
        EXPECT_EQ(reader.Frames(), 49000u);
    }
    ASSERT_TRUE(writer.Write(second.data(), 3));  // odd: Close pads it
    ASSERT_TRUE(writer.Close());
    CWaveFileReader reader;
    ASSERT_EQ(reader.Open(path), WaveFileError::None);
    EXPECT_EQ(reader.Frames(), 49000u);
    // The 3 stray bytes and their pad byte are in the file, which makes the last 4, but they do
    // not fill a frame that can be read, so the count above stays at 49000.
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 49000u * 4 + 4);
}

TEST(WaveFile, AFullDeviceFailsTheWriterWithItsReason)
{
    CWaveFileWriter writer;
    // On Linux /dev/full opens like a file and fails writes with ENOSPC, so opening succeeds and
    // the error shows up later.
    ASSERT_TRUE(writer.Open("/dev/full", {2, 48000, 16, 16, false, 0, false}));
    const std::vector<BYTE> data = Pattern(4096);
    // The library may hold the first bytes; a commit hands them over at the latest.
    bool ok = writer.Write(data.data(), data.size());
    if (ok) ok = writer.Commit();
    EXPECT_FALSE(ok);
    EXPECT_EQ(writer.Error(), ENOSPC);
    // A failure stays: later commits and the close fail too, and the error number is still the
    // first one, so a caller may ask for the reason after closing.
    EXPECT_FALSE(writer.Commit());
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(writer.Error(), ENOSPC);
}

// Reader and writer could share a mistake and still agree with each other, so ffprobe gives a
// second opinion. It has to be installed where the tests run.
TEST(WaveFile, AnOutsideReaderReadsWhatTheWriterWrites)
{
    struct Row {
        const char* Name;
        WaveFileFormat Format;
        const char* Expected; // ffprobe's stream fields
    };
    const Row rows[] = {
        {"16-bit stereo plain", {2, 44100, 16, 16, false, 0, false},
         "codec_name=pcm_s16le\nsample_rate=44100\nchannels=2\nduration_ts=4410\n"},
        {"24-bit 5.1 extensible", {6, 48000, 24, 24, false, 0x3F, true},
         "codec_name=pcm_s24le\nsample_rate=48000\nchannels=6\nchannel_layout=5.1\nduration_ts=4800\n"},
        {"float 7.1 extensible", {8, 96000, 32, 32, true, 0x63F, true},
         "codec_name=pcm_f32le\nsample_rate=96000\nchannels=8\nchannel_layout=7.1\nduration_ts=9600\n"},
        {"8-bit mono plain", {1, 8000, 8, 8, false, 0, false},
         "codec_name=pcm_u8\nsample_rate=8000\nchannels=1\nduration_ts=800\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        const std::filesystem::path path = Own("probe.wav");
        // A tenth of a second. ffprobe counts a wave file's duration_ts in sample frames, so 44100
        // / 10 = 4410 is the number expected in the first row.
        const std::vector<BYTE> data = Pattern(row.Format.SampleRate / 10 * row.Format.BlockAlign());
        CWaveFileWriter writer;
        ASSERT_TRUE(writer.Open(path, row.Format));
        ASSERT_TRUE(writer.Write(data.data(), data.size()));
        ASSERT_TRUE(writer.Close());
        // The speaker layout is asked for only where the header carries a mask; a plain header has
        // no field for it.
        const std::string fields = row.Format.Extensible ? "codec_name,sample_rate,channels,channel_layout,duration_ts"
                                                         : "codec_name,sample_rate,channels,duration_ts";
        // The nw=1 option drops the section lines around the fields, which leaves bare key=value
        // lines to compare with the expected text.
        const std::string probe = "ffprobe -v error -show_entries stream=" + fields + " -of default=nw=1 " + path.string();
        EXPECT_EQ(base_testing::RunCommand(probe).output, row.Expected);
    }
}

} // namespace
