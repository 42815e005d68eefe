/*
 * Tests WaveLoad from two sides: against real encoder output, with ffprobe and the file's raw
 * bytes as the reference, and against small hand-built files whose headers may disagree with their
 * contents. Each case passes through Load into a fresh Loaded, which frees the returned blocks
 * when the loop iteration ends. WriteWave builds the hand-made files while the row tables are
 * being initialised, so they are on disk before the loops read them. The first test relies on
 * ffmpeg and ffprobe; the other two need only the build folder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/arcade/demo_wave_reader.h"
#include "platform/base/testing/build_files.h"
#include "platform/base/testing/command_output.h"
#include "platform/win32/path_map.h"

namespace {

using arcade::WaveFree;
using arcade::WaveLoad;

// Owns the two blocks WaveLoad hands out and frees them on every exit, a failed ASSERT's early
// return included. After a failed load WaveFree is given null pointers. A copy would free the same
// blocks twice, so it is passed by reference.
struct Loaded {
    DWORD error = 0;
    UINT size = 0;
    WAVEFORMATEX* format = nullptr;
    BYTE* data = nullptr;
    ~Loaded()
    {
        WaveFree(format);
        WaveFree(data);
    }
};

void Load(const std::string& path, Loaded& out)
{
    // Named so that the converted path outlives the call that uses its pointer.
    const std::u16string windows = LinuxPathToWindows(path);
    out.error = WaveLoad(reinterpret_cast<LPCWSTR>(windows.c_str()), &out.size, &out.format, &out.data);
}

// What ffprobe reads of the stream: "key=value" lines.
std::string Field(const std::string& probed, const std::string& key)
{
    std::istringstream lines(probed);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

TEST(DemoWaveReader, ReadsTheFormatAndDataOfEveryFormAsFfprobeReadsThem)
{
    struct Row {
        const char* name;
        const char* encode;  // ffmpeg's output options
        WORD blockBytes;     // bytes per frame
    };
    // The frame size is channels times bytes per sample, written out by hand as a check
    // independent of ffprobe: four 16-bit channels give 8, one 24-bit channel gives 3.
    const Row rows[] = {
        {"8-bit mono", "-ar 22050 -ac 1 -c:a pcm_u8", 1},
        {"16-bit mono", "-ar 22050 -ac 1 -c:a pcm_s16le", 2},
        {"16-bit stereo", "-ar 44100 -ac 2 -c:a pcm_s16le", 4},
        {"24-bit mono", "-ar 48000 -ac 1 -c:a pcm_s24le", 3},
        {"float stereo", "-ar 48000 -ac 2 -c:a pcm_f32le", 8},
        {"4-channel extensible", "-ar 48000 -ac 4 -c:a pcm_s16le", 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string command = std::string("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                                "sine=f=440:r=48000:d=0.3 ") + row.encode + " -f wav";
        ASSERT_FALSE(base_testing::CachedCommandFile(command, "demo.wav").empty());
        const std::string path = base_testing::CachedCommandPath(command, "demo.wav");
        const std::string probed = base_testing::RunCommand(
            "ffprobe -v error -show_entries stream=codec_tag,sample_rate,channels,bits_per_sample,duration_ts "
            "-of default=nw=1 " + path).output;
        Loaded wave;
        Load(path, wave);
        ASSERT_EQ(wave.error, 0u);
        ASSERT_NE(wave.format, nullptr);
        ASSERT_NE(wave.data, nullptr);
        // ffprobe names an extensible file's sub-format, whose first two bytes are the plain tag.
        WORD tag = wave.format->wFormatTag;
        if (tag == WAVE_FORMAT_EXTENSIBLE) {
            // SubFormat lies in the extension, so its presence is established before those bytes
            // are read.
            ASSERT_EQ(wave.format->cbSize, WAVEFORMATEXTENSIBLE_EXTENSION);
            std::memcpy(&tag, &reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wave.format)->SubFormat, sizeof tag);
        }
        // The tag is printed in hexadecimal with a 0x prefix, which std::stoul accepts in base 16.
        EXPECT_EQ(tag, std::stoul(Field(probed, "codec_tag"), nullptr, 16));
        EXPECT_EQ(wave.format->nChannels, std::stoul(Field(probed, "channels")));
        EXPECT_EQ(wave.format->nSamplesPerSec, std::stoul(Field(probed, "sample_rate")));
        EXPECT_EQ(wave.format->wBitsPerSample, std::stoul(Field(probed, "bits_per_sample")));
        EXPECT_EQ(wave.format->nBlockAlign, row.blockBytes);
        // For a WAV stream duration_ts counts sample frames: 0.3 s at 48000 Hz is 14400 frames, so
        // 24-bit mono holds 14400 * 3 = 43200 bytes.
        EXPECT_EQ(wave.size, std::stoul(Field(probed, "duration_ts")) * row.blockBytes);
        if (wave.format->wFormatTag == WAVE_FORMAT_PCM) {
            EXPECT_EQ(wave.format->cbSize, 0u);
        }
        // The samples are the file's last bytes but an odd chunk's pad (ffmpeg ends with the data chunk).
        const std::vector<uint8_t> bytes = base_testing::CachedCommandFile(command, "demo.wav");
        // An odd size is followed by one pad byte: with 6615 data bytes, the samples end one byte
        // before the file does.
        const size_t end = bytes.size() - (wave.size & 1);
        // Keeps the subtraction below from pointing before the start of the buffer.
        ASSERT_GE(end, wave.size);
        EXPECT_EQ(std::memcmp(wave.data, bytes.data() + end - wave.size, wave.size), 0);
    }
}

// Hand-made files: a PCM header of `fmtBytes` (a larger one padded with zeros), the data chunk's stated
// size, and the bytes actually behind it.
std::string WriteWave(const std::string& name, FOURCC form, DWORD fmtBytes, WORD tag, DWORD statedData, DWORD dataBytes,
                      std::vector<BYTE> extra = {})
{
    std::vector<BYTE> file;
    const auto put32 = [&file](DWORD v) { file.insert(file.end(), reinterpret_cast<BYTE*>(&v), reinterpret_cast<BYTE*>(&v) + 4); };
    const auto put16 = [&file](WORD v) { file.insert(file.end(), reinterpret_cast<BYTE*>(&v), reinterpret_cast<BYTE*>(&v) + 2); };
    put32(mmioFOURCC('R', 'I', 'F', 'F'));
    put32(0);  // filled below
    put32(form);
    put32(mmioFOURCC('f', 'm', 't', ' '));
    put32(fmtBytes);
    // The fields written from here to the bit depth take 16 bytes; fmtBytes is counted from this
    // point.
    const size_t fmtStart = file.size();
    put16(tag);
    put16(1);
    put32(22050);
    put32(44100);
    put16(2);
    put16(16);
    file.insert(file.end(), extra.begin(), extra.end());
    // Cuts as well as pads: a fmtBytes of 14 drops the two bytes of the bit depth, while 20 with
    // four extra bytes leaves nothing to pad.
    file.resize(fmtStart + fmtBytes, 0);
    put32(mmioFOURCC('d', 'a', 't', 'a'));
    // Written as given, whatever dataBytes is, which is how a header comes to promise more than
    // the file holds.
    put32(statedData);
    // Each byte is its own index modulo 256, so a test can tell a position from its value.
    for (DWORD i = 0; i < dataBytes; ++i) file.push_back(static_cast<BYTE>(i));
    // The RIFF size leaves out its own tag and size field, and follows the bytes really written:
    // 144 bytes in all give 136.
    const DWORD riffSize = static_cast<DWORD>(file.size() - 8);
    std::memcpy(file.data() + 4, &riffSize, 4);
    const std::string path = base_testing::BuildFolder("arcade-demo-wave") + "/" + name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return path;
}

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');

TEST(DemoWaveReader, BrokenFilesGiveTheirCodeAndLeaveNothingAllocated)
{
    struct Row {
        const char* name;
        std::string path;
        DWORD error;
    };
    // The 4 GB row also catches 32-bit wrapping: its data starts at offset 44, and 44 + 0xFFFFFFF0
    // wraps to 28, which would seem to fit in the 108-byte file. The extra-bytes row declares 0x40
    // bytes after an 18-byte chunk that has no room for them.
    const Row rows[] = {
        {"form WAVX", WriteWave("wavx.wav", mmioFOURCC('W', 'A', 'V', 'X'), 16, 1, 100, 100), arcade::kWaveNotWave},
        {"14-byte fmt", WriteWave("fmt14.wav", kWave, 14, 1, 100, 100), arcade::kWaveNotWave},
        {"data past the end", WriteWave("short.wav", kWave, 16, 1, 4000, 1000), arcade::kWaveShortData},
        {"a 4 GB data chunk in a short file", WriteWave("huge.wav", kWave, 16, 1, 0xFFFFFFF0u, 64), arcade::kWaveShortData},
        {"extra bytes the chunk cannot hold", WriteWave("extra.wav", kWave, 18, 3, 100, 100, {0x40, 0}), arcade::kWaveNotWave},
        {"missing", base_testing::BuildFolder("arcade-demo-wave") + "/none.wav", arcade::kWaveCannotOpen},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Loaded wave;
        Load(row.path, wave);
        EXPECT_EQ(wave.error, row.error);
        EXPECT_EQ(wave.format, nullptr);
        EXPECT_EQ(wave.data, nullptr);
        EXPECT_EQ(wave.size, 0u);
    }
}

TEST(DemoWaveReader, APcmHeaderOfAnySizeGivesAnEighteenByteFormatAndANonPcmOneItsExtraBytes)
{
    struct Row {
        const char* name;
        std::string path;
        WORD tag, extra;
    };
    // In the 20-byte PCM row the bytes 7, 0 stand where an extra count would be, yet the expected
    // count is 0: for PCM they must be ignored. The last row has the same layout under another
    // tag, and there its count of 2 must be honoured.
    const Row rows[] = {
        {"PCM, 16-byte fmt", WriteWave("pcm16.wav", kWave, 16, 1, 100, 100), 1, 0},
        {"PCM, 20-byte fmt", WriteWave("pcm20.wav", kWave, 20, 1, 100, 100, {7, 0, 9, 9}), 1, 0},
        {"float, extra count 0", WriteWave("float18.wav", kWave, 18, 3, 100, 100, {0, 0}), 3, 0},
        {"other, 2 extra bytes", WriteWave("other20.wav", kWave, 20, 0x55, 100, 100, {2, 0, 0xAB, 0xCD}), 0x55, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Loaded wave;
        Load(row.path, wave);
        ASSERT_EQ(wave.error, 0u);
        EXPECT_EQ(wave.format->wFormatTag, row.tag);
        EXPECT_EQ(wave.format->cbSize, row.extra);
        EXPECT_EQ(wave.size, 100u);
        // The last data byte has index 99, so this shows that the data starts at the right offset
        // and is read to its end.
        EXPECT_EQ(wave.data[99], 99);
        if (row.extra == 2) {
            // WAVEFORMATEX takes 18 bytes, so the two extra bytes sit at offsets 18 and 19;
            // checking the second shows that both were carried over.
            EXPECT_EQ(reinterpret_cast<const BYTE*>(wave.format)[19], 0xCD);
        }
    }
}

}  // namespace
