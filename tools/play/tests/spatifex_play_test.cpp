// spatifex-play end to end: its command line and files, and what the driver on the simulated card makes of
// what it plays.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/sanitizer.h"
#include "platform/base/testing/build_files.h"
#include <mysofa.h>

#include "platform/base/testing/command_output.h"
#include "platform/wavefile/wave_file.h"
#include "tools/play/play_command.h"
#include "tools/testing/tone_measure.h"

namespace {

using base_testing::CommandOutput;
using base_testing::RunCommand;

// Where a file's first frame comes out of a 48 kHz card: after the four periods of 128 frames the driver
// fills the card with as the streams start, before their data is written, and the limiter's look-ahead of
// 144 frames (3 ms).
constexpr size_t kLimiterDelay = 144;
constexpr size_t kDelay = 4 * 128 + kLimiterDelay;

// Files live in the build folder; each test process writes its own.
std::string TempDir()
{
    static const std::string dir = base_testing::BuildFolder("play");
    return dir;
}

std::string Own(const std::string& name) { return TempDir() + "/" + std::to_string(getpid()) + "-" + name; }

CommandOutput Play(const std::string& arguments) { return RunCommand(std::string(SPATIFEX_PLAY_PATH) + " " + arguments); }

// A WAV file whose sample (channel c, frame i) is value(c, i) in full scale -1..1, stored in the given form.
std::string WriteWave(const std::string& name, WaveFileFormat format, size_t frames,
                      const std::function<double(WORD, size_t)>& value)
{
    const std::string path = Own(name);
    CWaveFileWriter writer;
    EXPECT_TRUE(writer.Open(path, format));
    const WORD bytes = format.ContainerBits / 8;
    std::vector<BYTE> data(frames * format.BlockAlign());
    BYTE* out = data.data();
    for (size_t i = 0; i < frames; ++i)
        for (WORD c = 0; c < format.Channels; ++c, out += bytes) {
            const double v = value(c, i);
            if (format.Float && bytes == 8) {
                std::memcpy(out, &v, 8);
            } else if (format.Float) {
                const float f = static_cast<float>(v);
                std::memcpy(out, &f, 4);
            } else if (bytes == 1) {
                *out = static_cast<BYTE>(std::lround(v * 128) + 128);
            } else {
                const int32_t scaled = static_cast<int32_t>(std::llround(std::ldexp(v, 8 * bytes - 1)));
                std::memcpy(out, &scaled, bytes);  // little-endian: the low bytes
            }
        }
    EXPECT_TRUE(writer.Write(data.data(), data.size()));
    EXPECT_TRUE(writer.Close());
    return path;
}

WaveFileFormat Pcm16(WORD channels, DWORD rate = 48000, DWORD mask = 0)
{
    return {channels, rate, 16, 16, false, mask, mask != 0};
}

// What the card played: its format and each channel's values.
struct Played {
    WaveFileFormat format{};
    std::vector<std::vector<double>> channels;
};

Played ReadPlayed(const std::string& path)
{
    Played played;
    CWaveFileReader reader;
    EXPECT_EQ(reader.Open(path), WaveFileError::None) << path;
    played.format = reader.Format();
    EXPECT_TRUE(played.format.Float && played.format.ContainerBits == 32);
    std::vector<float> samples(reader.Frames() * played.format.Channels);
    EXPECT_EQ(reader.Read(samples.data(), reader.Frames()), reader.Frames());
    played.channels.assign(played.format.Channels, {});
    for (size_t i = 0; i < samples.size(); ++i) played.channels[i % played.format.Channels].push_back(samples[i]);
    return played;
}

// A value per channel and frame that shows a swap, a drop or a repeat, in 16-bit steps.
double Ramp(WORD channel, size_t frame)
{
    return (static_cast<int>((frame * 7 + channel * 1000) % 20000) - 10000) / 32768.0;
}

TEST(PlayCommand, BadArgumentsExitWithTwoAndSayWhatIsWrong)
{
    const std::string in = WriteWave("args.wav", Pcm16(2), 100, Ramp);
    const std::string out = Own("args-out.wav");
    struct Row {
        std::string arguments;
        std::string message;
    };
    const Row rows[] = {
        {"", "no file to play"},
        // The tests' processes keep the driver in process: no service plays the files.
        {in, "--out OUT.wav or a running spatifex-host is needed"},
        {"--in-process " + in, "--out OUT.wav is needed with --in-process"},
        {"--out " + out + " --set DynamicMix=2 " + in, "--set DynamicMix: '2' is not a valid value (0 or 1)"},
        {"--out " + out, "no file to play"},
        {"--out", "--out needs a value"},
        {"--out " + out + " --loud " + in, "unknown option --loud"},
        {"--out " + out + " --card-channels 9 " + in, "--card-channels must be 1 to 8, not 9"},
        {"--out " + out + " --card-channels two " + in, "--card-channels must be 1 to 8, not two"},
        {"--out " + out + " --card-rate 4000 " + in, "--card-rate must be a rate from 8000 to 192000, not 4000"},
        {"--out " + out + " --card-bits 20 " + in, "--card-bits must be 16, 24 or 32, not 20"},
        {"--out " + out + " --card-mask 0x7 --card-channels 2 " + in, "--card-mask names more speakers"},
        {"--out " + out + " --card-model 0 " + in, "--card-model must be a row from 1 to 2, not 0"},
        {"--out " + out + " --card-model 3 " + in, "--card-model must be a row from 1 to 2, not 3"},
        {"--out " + out + " --set " + in, "--set needs NAME=VALUE"},
        {"--out " + out + " --set Loudness=3 " + in, "--set: no control value is named 'Loudness'"},
        {"--out " + out + " --set EqualiserBandLevel[10]=0 " + in,
         "--set: no control value is named 'EqualiserBandLevel[10]'"},
        {"--out " + out + " --set EqualiserBandLevel[3]=1300 " + in,
         "--set EqualiserBandLevel[3]: '1300' is not a valid value (a whole number from -1200 to 1200)"},
        {"--out " + out + " --set EqualiserEnable=yes " + in, "--set EqualiserEnable: 'yes' is not a valid value"},
        {"--out " + out + " --set SpeakerGeometry=3 " + in, "--set SpeakerGeometry: '3' is not a valid value"},
        {"--out " + out + " --set GlobalReverbDecayTime=25 " + in, "--set GlobalReverbDecayTime: '25' is not a valid"},
        {"--out " + out + " --set GlobalReverbReflectionsPan=1,2 " + in,
         "--set GlobalReverbReflectionsPan: '1,2' is not a valid value (three finite numbers X,Y,Z)"},
        {"--out " + out + " --prop", "--prop needs a value"},
        {"--out " + out + " --prop ds3d-buffer.Place=1 " + in, "--prop ds3d-buffer.Place=1: ds3d-buffer has no id Place"},
        {"--out " + out + " --prop ds3d-buffer.Position=1,2 " + in,
         "--prop ds3d-buffer.Position=1,2: Position takes 3 comma-separated values"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        const CommandOutput result = Play(row.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.output.find("spatifex-play: " + row.message), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("usage: spatifex-play"), std::string::npos);
    }
}

TEST(PlayCommand, GoodSettingsAreKeptAsTheirFieldsHoldThem)
{
    struct Row {
        std::string text;
        std::vector<BYTE> bytes;
    };
    const float pan[3] = {0.5f, -1.0f, 2.0f};
    std::vector<BYTE> panBytes(12);
    std::memcpy(panBytes.data(), pan, 12);
    const float decay = 2.5f;
    std::vector<BYTE> decayBytes(4);
    std::memcpy(decayBytes.data(), &decay, 4);
    const Row rows[] = {
        {"EqualiserBandLevel[3]=600", {0x58, 0x02, 0, 0}},
        {"EqualiserBandLevel[0]=-1200", {0x50, 0xFB, 0xFF, 0xFF}},
        {"SpeakerConfiguration=0x3F", {0x3F, 0, 0, 0}},
        {"SpeakerGeometry=-1", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"GlobalReverbDecayTime=2.5", decayBytes},
        {"GlobalReverbReflectionsPan=0.5,-1,2", panBytes},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        StoredSetting setting;
        std::string error;
        ASSERT_TRUE(ParseSetting(row.text, setting, error)) << error;
        EXPECT_EQ(std::vector<BYTE>(setting.Data.begin(), setting.Data.begin() + row.bytes.size()), row.bytes);
        EXPECT_EQ(StateValueTable[setting.Index].Size, row.bytes.size());
    }
}

TEST(PlayFiles, BadFilesExitWithOneAndNameTheFile)
{
    const std::string good = WriteWave("good.wav", Pcm16(2), 100, Ramp);
    const std::string text = Own("text.wav");
    std::ofstream(text) << "Just some words, not a sound file at all.\n";
    // A RIFF WAVE header whose format chunk claims more bytes than the file holds.
    const std::string cut = Own("cut.wav");
    {
        std::ofstream file(cut, std::ios::binary);
        const char header[] = "RIFF\x40\x00\x00\x00WAVEfmt \x60\x00\x00\x00\x01\x00\x02\x00";
        file.write(header, sizeof(header) - 1);
    }
    const std::string out = Own("bad-out.wav");
    struct Row {
        std::string arguments;
        std::string message;
    };
    const Row rows[] = {
        {"--out " + out + " " + Own("missing.wav"), "cannot open " + Own("missing.wav")},
        {"--out " + out + " " + text, text + " is neither a WAV file nor IEC 61937 bursts"},
        {"--out " + out + " " + cut, cut + ": a chunk runs past the end of the file"},
        {"--out " + out + " " + good + " " + cut, cut + ": a chunk runs past the end of the file"},
        {"--out " + TempDir() + "/no-such-folder/out.wav " + good, "cannot write " + TempDir() + "/no-such-folder/out.wav"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        const CommandOutput result = Play(row.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.output.find("spatifex-play: " + row.message), std::string::npos) << result.output;
    }
}

TEST(PlayFiles, AnIec61937FilePlaysAlone)
{
    const std::string bursts = Own("alone.spdif");
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i \"sine=f=440:r=48000:d=0.2\" -c:a ac3 -f spdif " +
                    bursts).status,
              0);
    const std::string wav = WriteWave("beside.wav", Pcm16(2), 100, Ramp);
    const CommandOutput result = Play("--out " + Own("alone-out.wav") + " " + wav + " " + bursts);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find("spatifex-play: " + bursts +
                                 " holds IEC 61937 bursts: it plays alone, through the compressed pin"),
              std::string::npos)
        << result.output;
}

TEST(PlayFiles, AnIec61937FileReachesTheSpdifOutputByteForByteBetweenNullBursts)
{
    const std::string bursts = Own("bursts.spdif");
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i \"sine=f=1000:r=48000:d=0.5\" -ac 2 -c:a ac3 "
                    "-b:a 192k -f spdif " +
                    bursts).status,
              0);
    const std::string out = Own("bursts-out.wav");
    const CommandOutput result = Play("--out " + out + " " + bursts);
    ASSERT_EQ(result.status, 0) << result.output;

    std::ifstream in(bursts, std::ios::binary);
    const std::string sent((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CWaveFileReader reader;
    ASSERT_EQ(reader.Open(out), WaveFileError::None);
    EXPECT_EQ(reader.Format().Channels, 2u);
    EXPECT_EQ(reader.Format().ContainerBits, 16u);
    std::string played(reader.Frames() * 4, '\0');
    ASSERT_EQ(reader.Read(played.data(), reader.Frames()), reader.Frames());

    const size_t start = played.find(sent.substr(0, 64));
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(played.compare(start, sent.size(), sent), 0);
    // Before and after the stream the card gets null bursts, never stale or torn data.
    const std::string null("\x72\xF8\x1F\x4E\x00\xE0\x00\x00", 8);
    EXPECT_EQ(played.compare(0, null.size(), null), 0);
    ASSERT_GE(played.size(), start + sent.size() + null.size());
    EXPECT_EQ(played.compare(start + sent.size(), null.size(), null), 0);
}

TEST(PlayFiles, AStereo16BitFileComesOutSampleForSampleButForTheStartAndTheLimitersDelay)
{
    constexpr size_t kFrames = 30000;
    const std::string in = WriteWave("stereo.wav", Pcm16(2), kFrames, Ramp);
    const std::string out = Own("stereo-out.wav");
    const CommandOutput result = Play("--out " + out + " " + in);
    ASSERT_EQ(result.status, 0) << result.output;
    const Played played = ReadPlayed(out);
    EXPECT_EQ(played.format.SampleRate, 48000u);
    ASSERT_EQ(played.format.Channels, 2);
    for (WORD c = 0; c < 2; ++c) {
        const std::vector<double>& channel = played.channels[c];
        ASSERT_GT(channel.size(), kFrames + kDelay);
        for (size_t i = 0; i < kFrames + kDelay; ++i) {
            const double expected = i < kDelay ? 0.0 : Ramp(c, i - kDelay);
            ASSERT_EQ(channel[i], expected) << "channel " << c << " frame " << i;
        }
        for (size_t i = kFrames + kDelay; i < channel.size(); ++i)
            ASSERT_EQ(channel[i], 0.0) << "silence once the file has ended, frame " << i;
    }
}

// Every sample form a file may hold, each with values a 16-bit card plays exactly: the client side turns
// none of them into anything else.
TEST(PlayFiles, EverySampleFormPlaysExactly)
{
    constexpr size_t kFrames = 6000;
    const auto value = [](WORD c, size_t i) { return (static_cast<int>((i * 3 + c * 50) % 250) - 125) / 128.0; };
    struct Row {
        const char* what;
        WaveFileFormat format;
    };
    const Row rows[] = {
        {"8-bit", {2, 48000, 8, 8, false, 0, false}},
        {"24-bit", {2, 48000, 24, 24, false, 0, true}},
        {"32-bit", {2, 48000, 32, 32, false, 0x3, true}},
        {"20 valid bits in 24", {2, 48000, 24, 20, false, 0x3, true}},
        {"32-bit float", {2, 48000, 32, 32, true, 0, false}},
        {"64-bit float", {2, 48000, 64, 64, true, 0, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string in = WriteWave("form.wav", row.format, kFrames, value);
        const std::string out = Own("form-out.wav");
        const CommandOutput result = Play("--out " + out + " " + in);
        ASSERT_EQ(result.status, 0) << result.output;
        const Played played = ReadPlayed(out);
        ASSERT_EQ(played.channels.size(), 2u);
        for (WORD c = 0; c < 2; ++c) {
            ASSERT_GE(played.channels[c].size(), kFrames + kDelay);
            for (size_t i = 0; i < kFrames; ++i)
                ASSERT_EQ(played.channels[c][i + kDelay], value(c, i)) << "channel " << c << " frame " << i;
        }
    }
}

TEST(PlayFiles, MonoAndFivePointOneLandOnTheirSpeakersOfAFivePointOneCard)
{
    constexpr size_t kFrames = 4000;
    struct Row {
        const char* what;
        WaveFileFormat format;
        std::vector<WORD> cardChannels;  // where each file channel lands
    };
    const Row rows[] = {
        {"a plain mono file at the centre", Pcm16(1), {2}},
        {"5.1", Pcm16(6, 48000, 0x3F), {0, 1, 2, 3, 4, 5}},
        {"a stereo pair at the back", Pcm16(2, 48000, 0x30), {4, 5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string in = WriteWave("layout.wav", row.format, kFrames, Ramp);
        const std::string out = Own("layout-out.wav");
        const CommandOutput result = Play("--out " + out + " --card-channels 6 " + in);
        ASSERT_EQ(result.status, 0) << result.output;
        const Played played = ReadPlayed(out);
        ASSERT_EQ(played.format.Channels, 6);
        EXPECT_EQ(played.format.ChannelMask, 0x3Fu);
        for (WORD card = 0; card < 6; ++card) {
            ASSERT_GE(played.channels[card].size(), kFrames + kDelay);
            const auto it = std::find(row.cardChannels.begin(), row.cardChannels.end(), card);
            const WORD c = static_cast<WORD>(it - row.cardChannels.begin());
            for (size_t i = 0; i < kFrames; ++i) {
                const double expected = it == row.cardChannels.end() ? 0.0 : Ramp(c, i);
                ASSERT_EQ(played.channels[card][i + kDelay], expected) << "card channel " << card << " frame " << i;
            }
        }
    }
}

TEST(PlayFiles, SeveralFilesPlayTogetherAsVoices)
{
    constexpr size_t kFrames = 5000;
    const auto low = [](WORD c, size_t i) { return (static_cast<int>((i + c * 40) % 300) - 150) / 1024.0; };
    const auto high = [](WORD, size_t i) { return (static_cast<int>((i * 5) % 200) - 100) / 2048.0; };
    const std::string stereo = WriteWave("voice-a.wav", Pcm16(2), kFrames, low);
    const std::string mono = WriteWave("voice-b.wav", {1, 48000, 32, 32, true, 0, false}, kFrames / 2, high);
    const std::string out = Own("voices-out.wav");
    const CommandOutput result = Play("--out " + out + " --card-channels 6 " + stereo + " " + mono);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("2 voices to " + out), std::string::npos) << result.output;
    const Played played = ReadPlayed(out);
    for (WORD card = 0; card < 3; ++card)
        for (size_t i = 0; i < kFrames; ++i) {
            const double expected = card < 2 ? low(card, i) : i < kFrames / 2 ? high(0, i) : 0.0;
            ASSERT_EQ(played.channels[card][i + kDelay], expected) << "card channel " << card << " frame " << i;
        }
}

// The peak resident memory, in KiB, of spatifex-play run with these arguments (-1 when it failed).
long PeakKilobytesOfPlay(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words{SPATIFEX_PLAY_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

// Each input is read a little ahead of the driver as it plays: thirty seconds of 96 kHz float stereo (23 MB)
// take about the memory one second of it takes: far less than the file, which is never held whole.
TEST(PlayFiles, MemoryDoesNotGrowWithTheInputsLength)
{
#if defined(SPX_ADDRESS_SANITIZER) || defined(SPX_THREAD_SANITIZER)
    GTEST_SKIP() << "the sanitizer's own bookkeeping (freed blocks held back, each thread's history) grows with the run";
#endif
    const WaveFileFormat form{2, 96000, 32, 32, true, 0, false};
    const auto value = [](WORD c, size_t i) { return Ramp(c, i); };
    const std::string shortFile = WriteWave("memory-short.wav", form, 96000, value);
    const std::string longFile = WriteWave("memory-long.wav", form, 30 * 96000, value);
    const std::string out = Own("memory-out.wav");
    const long shortPeak = PeakKilobytesOfPlay({"--card-rate", "96000", "--out", out, shortFile});
    const long longPeak = PeakKilobytesOfPlay({"--card-rate", "96000", "--out", out, longFile});
    unlink(longFile.c_str());
    unlink(out.c_str());
    ASSERT_GT(shortPeak, 0);
    ASSERT_GT(longPeak, 0);
    struct stat file{};
    ASSERT_EQ(stat(shortFile.c_str(), &file), 0);
    const long fileKilobytes = 30 * file.st_size / 1024;
    EXPECT_LT(longPeak - shortPeak, fileKilobytes / 4)
        << "peak " << longPeak << " KiB for the long file, " << shortPeak << " KiB for the short one";
}

// The Glintizer is built only on the card model whose table row has it; a stored setting the model does not
// read is named, and then changes nothing.
TEST(PlayFiles, StoredSettingsReachTheDriverOnTheCardModelThatReadsThem)
{
    constexpr size_t kFrames = 20000;
    const auto tone = [](WORD, size_t i) { return std::round(8000 * std::sin(2 * M_PI * 6000.0 * i / 48000.0)) / 32768.0; };
    const std::string in = WriteWave("tone.wav", Pcm16(2), kFrames, tone);
    const std::string settings = "--set GlintizerEnable=1 --set GlintizerPercentage=100 ";
    struct Row {
        const char* model;
        bool changed;
    };
    for (const Row row : {Row{"1", false}, Row{"2", true}}) {
        SCOPED_TRACE(std::string("card model ") + row.model);
        const std::string out = Own("model-out.wav");
        const CommandOutput result = Play("--out " + out + " --card-model " + row.model + " " + settings + in);
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(result.output.find("warning: card model 1 does not read GlintizerEnable") != std::string::npos,
                  !row.changed)
            << result.output;
        const Played played = ReadPlayed(out);
        size_t differing = 0;
        for (size_t i = 0; i < kFrames; ++i)
            if (played.channels[0][i + kDelay] != tone(0, i)) ++differing;
        if (row.changed)
            EXPECT_GT(differing, kFrames / 2) << "the Glintizer shapes the tone";
        else
            EXPECT_EQ(differing, 0u) << "nothing on the way changes the tone";
    }
}

// The global reverb's values reach the driver through its properties: one click comes out with a room's
// tail after it, and without them the output is silent after the click.
TEST(PlayFiles, TheGlobalReverbSetThroughItsPropertiesAddsATail)
{
    constexpr size_t kFrames = 48000;
    const std::string in = WriteWave("click.wav", Pcm16(2), kFrames,
                                     [](WORD, size_t i) { return i == 0 ? 20000 / 32768.0 : 0.0; });
    double tails[2] = {};
    for (int reverb = 0; reverb < 2; ++reverb) {
        const std::string out = Own("click-out.wav");
        const std::string settings =
            reverb ? "--set GlobalReverbEnable=1 --set GlobalReverbLevel=0 --set GlobalReverbEnvironment=2 " : "";
        const CommandOutput result = Play("--out " + out + " " + settings + in);
        ASSERT_EQ(result.status, 0) << result.output;
        const Played played = ReadPlayed(out);
        for (const auto& channel : played.channels)
            for (size_t i = kDelay + 4000; i < channel.size(); ++i) tails[reverb] += channel[i] * channel[i];
    }
    EXPECT_EQ(tails[0], 0.0);
    EXPECT_GT(tails[1], 1e-6);
}

TEST(PlayFiles, TheStoredSpeakerConfigurationWinsOverTheCardsLayout)
{
    constexpr size_t kFrames = 3000;
    const std::string in = WriteWave("pair.wav", Pcm16(2), kFrames, Ramp);
    const std::string out = Own("speakers-out.wav");
    // Speakers for stereo only on a 5.1 card: the driver renders for the front pair alone.
    const CommandOutput result = Play("--out " + out + " --card-channels 6 --set SpeakerConfiguration=3 " + in);
    ASSERT_EQ(result.status, 0) << result.output;
    const Played played = ReadPlayed(out);
    ASSERT_EQ(played.channels.size(), 6u);
    for (WORD card = 0; card < 6; ++card) {
        ASSERT_GE(played.channels[card].size(), kFrames + kDelay);
        for (size_t i = 0; i < kFrames; ++i)
            ASSERT_EQ(played.channels[card][i + kDelay], card < 2 ? Ramp(card, i) : 0.0)
                << "card channel " << card << " frame " << i;
    }
}

// --set values go through their properties on the running filter: what the driver refuses there ends the
// run, naming the value and the driver's status, though a stored value would have been taken as it is.
TEST(PlayFiles, ASettingTheDriverRefusesEndsTheRunWithItsStatus)
{
    const std::string in = WriteWave("refused.wav", Pcm16(2), 1000, Ramp);
    const std::string out = Own("refused-out.wav");
    struct Row {
        std::string arguments;
        std::string refused;
    };
    const Row rows[] = {
        {"--set SpeakerConfiguration=0", "SpeakerConfiguration=0"},
        {"--card-channels 6 --set SpeakerGeometry=-1", "SpeakerGeometry=-1"},
        {"--card-channels 6 --card-model 2 --set BassBoostEnable=1", "BassBoostEnable=1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        const CommandOutput result = Play("--out " + out + " " + row.arguments + " " + in);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.output.find("spatifex-play: the driver refused --set " + row.refused + " (status 0xc0000001)"),
                  std::string::npos)
            << result.output;
    }
}

// The speaker values go out first and each set's switch before its values, whatever the command's order.
TEST(PlayFiles, SpeakersGoFirstAndASwitchBeforeItsValues)
{
    constexpr size_t kFrames = 24000;
    const auto tone = [](WORD, size_t i) { return std::round(2000 * std::sin(2 * M_PI * 100.0 * i / 48000.0)) / 32768.0; };
    const std::string in = WriteWave("low.wav", Pcm16(2), kFrames, tone);
    const std::string out = Own("order-out.wav");
    CommandOutput result = Play("--out " + out + " --card-channels 6 --set SpeakerGeometry=-1 --set SpeakerConfiguration=3 " + in);
    EXPECT_EQ(result.status, 0) << result.output;

    result = Play("--out " + out +
                  " --card-model 2 --set BassBoostLevel=1200 --set BassBoostFrequency=100 --set BassBoostEnable=1 " + in);
    ASSERT_EQ(result.status, 0) << result.output;
    const Played played = ReadPlayed(out);
    ASSERT_GE(played.channels[0].size(), kFrames + kDelay);
    double peak = 0;
    for (size_t i = kFrames / 2; i < kFrames; ++i) peak = std::max(peak, std::abs(played.channels[0][i + kDelay]));
    EXPECT_GT(peak, 2 * 2000 / 32768.0) << "the boost took its level and frequency";
}

TEST(PlayFiles, TheOutputIsReadByFfprobeWithTheStatedRateChannelsAndLength)
{
    // The card starts at 96 kHz and the driver retunes it to the player's 44.1 kHz: the file is at the rate
    // the card played.
    const std::string in = WriteWave("probe.wav", Pcm16(6, 44100, 0x3F), 10000, Ramp);
    const std::string out = Own("probe-out.wav");
    const CommandOutput result = Play("--out " + out + " --card-channels 8 --card-rate 96000 --card-bits 24 " + in);
    ASSERT_EQ(result.status, 0) << result.output;
    // "<rate> Hz, <channels> channels, <frames> frames": the number before " Hz" starts the statement.
    const size_t hz = result.output.find(" Hz, ");
    ASSERT_NE(hz, std::string::npos) << result.output;
    const size_t start = result.output.find_last_not_of("0123456789", hz - 1) + 1;
    unsigned rate = 0, channels = 0, frames = 0;
    ASSERT_EQ(std::sscanf(result.output.c_str() + start, "%u Hz, %u channels, %u frames", &rate, &channels, &frames), 3)
        << result.output;
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(channels, 8u);
    const CommandOutput probe = RunCommand("ffprobe -v error -show_entries stream=sample_rate,channels,duration_ts -of "
                               "default=noprint_wrappers=1 " + out);
    ASSERT_EQ(probe.status, 0) << probe.output;
    EXPECT_NE(probe.output.find("sample_rate=" + std::to_string(rate) + "\n"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("channels=" + std::to_string(channels) + "\n"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("duration_ts=" + std::to_string(frames) + "\n"), std::string::npos) << probe.output;
}

// Files at the rates music comes in, played as a new user plays them: every file the tool writes is at the
// rate the card played it (ffprobe reads what the tool says), holds one rate only (the tone's frequency is
// the same in its first and second halves), and every tone sounds at its own frequency.
TEST(PlayFiles, EveryFileIsAtTheRateTheCardPlayedAndItsTonesAtTheirFrequencies)
{
    struct Input {
        unsigned rate;
        double frequency;
    };
    struct Row {
        const char* name;
        std::vector<Input> inputs;
        std::string options;
        std::vector<unsigned> fileRates;  // OUT.wav, OUT.1.wav, ...
    };
    const Row rows[] = {
        {"44100", {{44100, 1000}}, "", {44100}},
        // The card goes no lower than 44.1 kHz for a slower player.
        {"22050", {{22050, 1000}}, "", {44100}},
        {"32000", {{32000, 1000}}, "", {44100}},
        // The driver does not take the card above 48 kHz: a faster player is resampled.
        {"96000", {{96000, 1000}}, "", {48000}},
        // The tool runs the faster first, which takes the card to 48 kHz; the slower is resampled to it.
        {"both", {{44100, 1000}, {48000, 2500}}, "", {48000}},
        {"fixed", {{44100, 1000}, {48000, 2500}}, "--set DynamicMix=0 ", {48000}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string inputs;
        for (const Input& input : row.inputs) {
            const std::string path = Own(std::string("rates-") + row.name + "-" + std::to_string(input.rate) + ".wav");
            tools_testing::WriteToneFile(path, input.rate, input.frequency, 1.0);
            inputs += " " + path;
        }
        const std::string out = Own(std::string("rates-") + row.name + "-out.wav");
        const CommandOutput result = Play("--out " + out + " " + row.options + inputs);
        ASSERT_EQ(result.status, 0) << result.output;
        std::vector<bool> heard(row.inputs.size(), false);
        for (size_t index = 0; index < row.fileRates.size(); ++index) {
            const std::string path = index ? out.substr(0, out.size() - 4) + "." + std::to_string(index) + ".wav" : out;
            SCOPED_TRACE(path);
            const tools_testing::ProbedFile probed = tools_testing::Probe(path);
            EXPECT_EQ(probed.Rate, row.fileRates[index]) << probed.Output;
            const tools_testing::PlayedFile played = tools_testing::ReadPlayedFile(path);
            ASSERT_EQ(played.Channels.size(), 2u);
            EXPECT_EQ(probed.Frames, played.Channels[0].size()) << probed.Output;
            const std::string statement = path + ": " + std::to_string(row.fileRates[index]) + " Hz, 2 channels, " +
                                          std::to_string(played.Channels[0].size()) + " frames";
            EXPECT_NE(result.output.find(statement), std::string::npos) << statement << "\n" << result.output;
            const std::vector<double>& left = played.Channels[0];
            const double rate = played.Format.SampleRate;
            for (size_t k = 0; k < row.inputs.size(); ++k) {
                const double f0 = row.inputs[k].frequency;
                const double whole = tools_testing::ToneFrequency(left, rate, f0);
                if (whole == 0) continue;
                heard[k] = true;
                EXPECT_NEAR(whole, f0, f0 * 1e-4) << "the tone of the " << row.inputs[k].rate << " Hz file";
                const size_t half = left.size() / 2;
                const std::vector<double> first(left.begin(), left.begin() + half), second(left.begin() + half, left.end());
                EXPECT_NEAR(tools_testing::ToneFrequency(first, rate, f0), f0, f0 * 1e-4) << "in the first half";
                EXPECT_NEAR(tools_testing::ToneFrequency(second, rate, f0), f0, f0 * 1e-4) << "in the second half";
            }
        }
        for (size_t k = 0; k < row.inputs.size(); ++k)
            EXPECT_TRUE(heard[k]) << "the " << row.inputs[k].rate << " Hz file's tone is in no file";
        const std::string next = out.substr(0, out.size() - 4) + "." + std::to_string(row.fileRates.size()) + ".wav";
        EXPECT_FALSE(std::ifstream(next).good()) << next << " was not expected";
    }
}

TEST(PlayFiles, AProgressLineOnlyOnATerminal)
{
    const std::string in = WriteWave("progress.wav", Pcm16(2), 96000, Ramp);
    const std::string out = Own("progress-out.wav");
    const std::string command = std::string(SPATIFEX_PLAY_PATH) + " --out " + out + " " + in;
    const CommandOutput plain = RunCommand(command);
    ASSERT_EQ(plain.status, 0) << plain.output;
    EXPECT_EQ(plain.output.find('\r'), std::string::npos) << plain.output;
    if (RunCommand("command -v script").status != 0) GTEST_SKIP() << "no script(1) here to give the tool a terminal";
    // script(1) runs the tool on a pseudo-terminal of its own.
    const CommandOutput terminal = RunCommand("script -qec '" + command + "' /dev/null");
    ASSERT_EQ(terminal.status, 0) << terminal.output;
    EXPECT_NE(terminal.output.find("\rspatifex-play: 1.4 s of 2.0 s (68 %)"), std::string::npos) << terminal.output;
    EXPECT_NE(terminal.output.find("\rspatifex-play: 2.0 s of 2.0 s (100 %)"), std::string::npos) << terminal.output;
}

// ---- speakers the card lacks ----

// A float file whose channel c is a tone of frequencies[c] at `amplitude`.
std::string WriteTones(const std::string& name, WORD channels, DWORD rate, DWORD mask, const std::vector<double>& frequencies,
                       double amplitude, size_t frames)
{
    const WaveFileFormat format{channels, rate, 32, 32, true, mask, true};
    return WriteWave(name, format, frames, [&](WORD c, size_t i) {
        return amplitude * std::sin(2.0 * M_PI * frequencies[c] * static_cast<double>(i) / rate);
    });
}

// The amplitude of a tone of whole hertz in one second of x from `first`: the tones of the other
// channels are orthogonal to it over that second.
double ToneIn(const std::vector<double>& x, size_t first, double frequency, DWORD rate)
{
    double c = 0, s = 0;
    for (size_t i = 0; i < rate; ++i) {
        const double w = 2.0 * M_PI * frequency * static_cast<double>(i) / rate;
        c += x[first + i] * std::cos(w);
        s += x[first + i] * std::sin(w);
    }
    return 2.0 * std::hypot(c, s) / rate;
}

// Each file channel a tone of its own; what the card plays holds each tone at the gain of its fold
// (within 0.05 dB) and nothing of the tones that do not reach it.
TEST(PlayFiles, SpeakersTheCardLacksAreFoldedOntoItsOwn)
{
    const double root = std::sqrt(0.5);
    struct Gain {
        WORD in;
        double gain;
    };
    struct Row {
        const char* what;
        WORD channels;
        DWORD rate, mask;
        std::string card;
        std::vector<std::vector<Gain>> expected;  // per card channel
    };
    // 5.1 channels: FL FR FC LFE BL BR; 7.1 adds SL SR.
    const std::vector<std::vector<Gain>> fiveOnStereo = {{{0, 1}, {2, root}, {3, root}, {4, 1}},
                                                         {{1, 1}, {2, root}, {3, root}, {5, 1}}};
    const Row rows[] = {
        {"5.1 on stereo", 6, 48000, 0x3F, "", fiveOnStereo},
        {"a centre voice on stereo", 1, 48000, 0x4, "", {{{0, root}}, {{0, root}}}},
        {"7.1 on 5.1", 8, 48000, 0x63F, "--card-channels 6 --card-mask 0x3F",
         {{{0, 1}, {6, 0.366}}, {{1, 1}, {7, 0.366}}, {{2, 1}}, {{3, 1}}, {{4, 1}, {6, 0.634}}, {{5, 1}, {7, 0.634}}}},
        {"5.1 on quad", 6, 48000, 0x3F, "--card-channels 4 --card-mask 0x33",
         {{{0, 1}, {2, root}, {3, 0.5}}, {{1, 1}, {2, root}, {3, 0.5}}, {{4, 1}, {3, 0.5}}, {{5, 1}, {3, 0.5}}}},
        {"5.1 on 5.1 with a side pair", 6, 48000, 0x3F, "--card-channels 6 --card-mask 0x60F",
         {{{0, 1}}, {{1, 1}}, {{2, 1}}, {{3, 1}}, {{4, 1}}, {{5, 1}}}},
        // The virtual speakers have filters for 22.05, 44.1 and 48 kHz only.
        {"5.1 at 96 kHz on headphones", 6, 96000, 0x3F,
         "--card-rate 96000 --set SpeakerGeometry=-1 --set PanorellStereoUpmixEnable[Headphone]=1", fiveOnStereo},
    };
    const std::vector<double> frequencies = {200, 300, 500, 110, 1100, 1300, 1700, 1900};
    constexpr double amplitude = 0.1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string in =
            WriteTones("fold.wav", row.channels, row.rate, row.mask, frequencies, amplitude, row.rate * 3 / 2);
        const std::string out = Own("fold-out.wav");
        const CommandOutput result = Play("--out " + out + " --card-bits 32 " + row.card + " " + in);
        ASSERT_EQ(result.status, 0) << result.output;
        const Played played = ReadPlayed(out);
        ASSERT_EQ(played.channels.size(), row.expected.size());
        ASSERT_EQ(played.format.SampleRate, row.rate);
        const size_t first = row.rate / 4;
        for (size_t card = 0; card < row.expected.size(); ++card) {
            ASSERT_GE(played.channels[card].size(), first + row.rate);
            for (WORD c = 0; c < row.channels; ++c) {
                double want = 0.0;
                for (const Gain& g : row.expected[card]) {
                    if (g.in == c) want = g.gain;
                }
                const double got = ToneIn(played.channels[card], first, frequencies[c], row.rate) / amplitude;
                if (want == 0.0) {
                    EXPECT_LT(got, 1e-4) << "card channel " << card << ", file channel " << c;
                } else {
                    EXPECT_NEAR(20.0 * std::log10(got / want), 0.0, 0.05) << "card channel " << card << ", file channel " << c;
                }
            }
        }
    }
}

// An ear's first sample of at least a tenth of its peak.
size_t Onset(const std::vector<double>& x, size_t first, size_t count)
{
    double peak = 0.0;
    for (size_t i = first; i < first + count; ++i) peak = std::max(peak, std::fabs(x[i]));
    for (size_t i = first; i < first + count; ++i) {
        if (std::fabs(x[i]) >= 0.1 * peak) return i;
    }
    return first + count;
}

double EnergyOf(const std::vector<double>& x, size_t first, size_t count)
{
    double e = 0.0;
    for (size_t i = first; i < first + count; ++i) e += x[i] * x[i];
    return e;
}

// KEMAR's measurement of a source at `azimuth` (degrees, positive to the right): each ear's response
// with its delay, at 48 kHz.
struct KemarEars {
    std::vector<double> left, right;
};
KemarEars Kemar(double azimuth)
{
    KemarEars ears;
    int length = 0, err = 0;
    MYSOFA_EASY* easy = mysofa_open_no_norm(SPX_KEMAR_SOFA, 48000.0f, &length, &err);
    EXPECT_NE(easy, nullptr) << err;
    if (easy == nullptr) return ears;
    std::vector<float> l(static_cast<size_t>(length)), r(static_cast<size_t>(length));
    float dl = 0, dr = 0;
    const double a = -azimuth * M_PI / 180.0;  // the set's azimuths grow to the left
    mysofa_getfilter_float_nointerp(easy, static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0.0f, l.data(),
                                    r.data(), &dl, &dr);
    mysofa_close(easy);
    ears.left.assign(static_cast<size_t>(std::lround(dl * 48000)), 0.0);
    ears.right.assign(static_cast<size_t>(std::lround(dr * 48000)), 0.0);
    ears.left.insert(ears.left.end(), l.begin(), l.end());
    ears.right.insert(ears.right.end(), r.begin(), r.end());
    return ears;
}

// On headphones with the virtualiser, a click in the back left reaches the ears as KEMAR heard a
// source at -135 degrees: the far ear later by its time difference (within a frame) and quieter by its
// level difference (within 2 dB) over the direct sound, before the first reflection; a click in the
// back right is its exact mirror.
TEST(PlayFiles, HeadphonesHearTheBackSpeakersWhereKemarDid)
{
    constexpr size_t kFrames = 4000, kClick = 1000, kDirect = 270;
    auto play = [&](WORD channel) {
        const WaveFileFormat format{6, 48000, 32, 32, true, 0x3F, true};
        const std::string in = WriteWave("click.wav", format, kFrames, [&](WORD c, size_t i) {
            return c == channel && i == kClick ? 0.5 : 0.0;
        });
        const std::string out = Own("click-out.wav");
        const CommandOutput result = Play("--out " + out + " --card-bits 32 --set SpeakerGeometry=-1 "
                                          "--set PanorellStereoUpmixEnable[Headphone]=1 " + in);
        EXPECT_EQ(result.status, 0) << result.output;
        return ReadPlayed(out);
    };
    const Played backLeft = play(4), backRight = play(5);
    ASSERT_EQ(backLeft.channels.size(), 2u);
    ASSERT_EQ(backRight.channels.size(), 2u);
    const size_t first = kDelay + kClick;
    ASSERT_GE(backLeft.channels[0].size(), first + kDirect);
    for (size_t i = 0; i < first; ++i) ASSERT_EQ(backLeft.channels[0][i], 0.0) << i;
    const std::vector<double>& near = backLeft.channels[0];
    const std::vector<double>& far = backLeft.channels[1];
    const KemarEars kemar = Kemar(-135.0);
    const long kemarItd = static_cast<long>(Onset(kemar.right, 0, kemar.right.size())) -
                          static_cast<long>(Onset(kemar.left, 0, kemar.left.size()));
    const long itd = static_cast<long>(Onset(far, first, kDirect)) - static_cast<long>(Onset(near, first, kDirect));
    EXPECT_NEAR(itd, kemarItd, 1) << "KEMAR's " << kemarItd;
    const double kemarIld = 10.0 * std::log10(EnergyOf(kemar.left, 0, kemar.left.size()) /
                                              EnergyOf(kemar.right, 0, kemar.right.size()));
    const double ild = 10.0 * std::log10(EnergyOf(near, first, kDirect) / EnergyOf(far, first, kDirect));
    EXPECT_NEAR(ild, kemarIld, 2.0) << "KEMAR's " << kemarIld << " dB";
    EXPECT_GT(ild, 3.0);
    for (size_t i = 0; i < first + kDirect; ++i) {
        ASSERT_EQ(backRight.channels[1][i], near[i]) << i;
        ASSERT_EQ(backRight.channels[0][i], far[i]) << i;
    }
}

// ---- stereo spread over more speakers ----

size_t FirstAtLeast(const std::vector<double>& x, double level)
{
    for (size_t i = 0; i < x.size(); ++i) {
        if (std::fabs(x[i]) >= level) return i;
    }
    return x.size();
}

// The duplication switch on a 5.1 card: the link copies the pair to the back and shares it with the
// centre (focus 0); the LFE stays silent.
TEST(PlayFiles, TheDuplicationSwitchCopiesAStereoFileToTheOtherSpeakers)
{
    const std::vector<double> frequencies = {300, 700};
    constexpr double amplitude = 0.1;
    const std::string in = WriteTones("pair.wav", 2, 48000, 0x3, frequencies, amplitude, 72000);
    const std::string out = Own("pair-out.wav");
    const CommandOutput result =
        Play("--out " + out + " --card-bits 32 --card-channels 6 --card-mask 0x3F --set PanorellStereoDuplicationEnable=1 " + in);
    ASSERT_EQ(result.status, 0) << result.output;
    const Played played = ReadPlayed(out);
    ASSERT_EQ(played.channels.size(), 6u);
    const size_t first = 12000;
    struct Expected {
        WORD card, in;
        double gain;
    };
    const Expected expected[] = {{0, 0, 0.9535}, {1, 1, 0.9535}, {2, 0, 0.3015}, {2, 1, 0.3015},
                                 {4, 0, 1.0},    {5, 1, 1.0},    {0, 1, 0.0},    {4, 1, 0.0}};
    for (const Expected& e : expected) {
        const double got = ToneIn(played.channels[e.card], first, frequencies[e.in], 48000) / amplitude;
        if (e.gain == 0.0) {
            EXPECT_LT(got, 1e-4) << "card channel " << e.card << ", file channel " << e.in;
        } else {
            EXPECT_NEAR(20.0 * std::log10(got / e.gain), 0.0, 0.05) << "card channel " << e.card << ", file channel " << e.in;
        }
    }
    for (size_t i = 0; i < played.channels[3].size(); ++i) ASSERT_EQ(played.channels[3][i], 0.0) << i;
}

// On the card model with the upmix, its multichannel switch moves a pair's common sound to the centre,
// two blocks (2048 frames) later than the plain pair would play; the LFE stays silent.
TEST(PlayFiles, TheUpmixSwitchMovesACommonSoundToTheCentre)
{
    constexpr size_t kFrames = 3 * 48000;
    const std::string in = WriteWave("common.wav", WaveFileFormat{2, 48000, 32, 32, true, 0x3, true}, kFrames,
                                     [](WORD, size_t i) { return 0.2 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0); });
    auto play = [&](const std::string& switches) {
        const std::string out = Own("common-out.wav");
        const CommandOutput result =
            Play("--out " + out + " --card-bits 32 --card-channels 6 --card-mask 0x3F --card-model 2 " + switches + in);
        EXPECT_EQ(result.status, 0) << result.output;
        return ReadPlayed(out);
    };
    const Played plain = play("");
    const Played played = play("--set PanorellStereoUpmixEnable[Multichannel]=1 ");
    ASSERT_EQ(played.channels.size(), 6u);
    ASSERT_EQ(plain.channels.size(), 6u);
    const size_t plainStart = FirstAtLeast(plain.channels[0], 0.01);
    const size_t first = plainStart + 2048 + 2 * 48000 - 48000 / 2;
    ASSERT_GE(played.channels[2].size(), first + 48000);
    const double centre = ToneIn(played.channels[2], first, 1000.0, 48000);
    const double front = ToneIn(played.channels[0], first, 1000.0, 48000);
    EXPECT_GT(20.0 * std::log10(centre / 0.2), 0.0) << "the centre carries the common tone";
    EXPECT_LT(20.0 * std::log10(front / centre), -40.0);
    for (size_t i = 0; i < played.channels[3].size(); ++i) ASSERT_EQ(played.channels[3][i], 0.0) << i;
    // The pair reaches the card two blocks after it would plainly, within the half-band filters' phase.
    const size_t start = FirstAtLeast(played.channels[0], 0.01);
    EXPECT_GE(start, plainStart + 2048);
    EXPECT_LE(start, plainStart + 2060);
}

// ---- 3D voices ----

// White noise from a fixed seed, in 16-bit steps.
double Noise(WORD, size_t frame)
{
    uint32_t x = static_cast<uint32_t>(frame) * 2654435761u + 12345u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return (static_cast<int>(x % 20000) - 10000) / 32768.0;
}

// A voice placed on the right and one placed on the left are mirror images: the card plays the one's
// left channel as the other's right, sample for sample.
TEST(PlayThreeD, OppositeSidesPlayChannelSwappedBitForBit)
{
    const std::string in = WriteWave("noise.wav", Pcm16(1), 12000, Noise);
    Played sides[2];
    const char* const positions[2] = {"1,0,0", "-1,0,0"};
    for (int side = 0; side < 2; ++side) {
        const std::string out = Own(std::string("side-") + std::to_string(side) + ".wav");
        const CommandOutput result =
            Play("--in-process --out " + out + " --prop ds3d-buffer.Position=" + positions[side] + " " + in);
        ASSERT_EQ(result.status, 0) << result.output;
        sides[side] = ReadPlayed(out);
        ASSERT_EQ(sides[side].format.Channels, 2);
    }
    const std::vector<double>& rightLeft = sides[0].channels[0];
    const std::vector<double>& rightRight = sides[0].channels[1];
    ASSERT_EQ(rightLeft.size(), sides[1].channels[1].size());
    double nearEar = 0, farEar = 0;
    for (size_t i = 0; i < rightLeft.size(); ++i) {
        ASSERT_EQ(rightLeft[i], sides[1].channels[1][i]) << "frame " << i;
        ASSERT_EQ(rightRight[i], sides[1].channels[0][i]) << "frame " << i;
        nearEar += rightRight[i] * rightRight[i];
        farEar += rightLeft[i] * rightLeft[i];
    }
    EXPECT_GT(nearEar, farEar * 1.5) << "a source on the right is louder in the right ear";
}

TEST(PlayThreeD, AValueTheDriverRefusesEndsTheRunWithItsStatus)
{
    const std::string in = WriteWave("refused-3d.wav", Pcm16(1), 1000, Noise);
    const std::string out = Own("refused-3d-out.wav");
    // Rolloff beyond 10; a version-5 context on a card model without version 5; an inside cone past 360.
    const char* const refused[] = {"ds3d-listener.RolloffFactor=10.5", "orb5-context.MacroFxFactor=0.5",
                                   "ds3d-buffer.ConeAngles=361,0"};
    for (const char* prop : refused) {
        SCOPED_TRACE(prop);
        const CommandOutput result = Play("--in-process --out " + out + " --prop " + prop + " " + in);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.output.find("spatifex-play: the driver refused --prop " + std::string(prop) +
                                     " (status 0xc0000001)"),
                  std::string::npos)
            << result.output;
    }
}

TEST(PlayThreeD, ASlotsEffectValueIsNamedAsTheEffectTheSlotHoldsNamesIt)
{
    const std::string in = WriteWave("slot-3d.wav", Pcm16(1), 1000, Noise);
    const std::string out = Own("slot-3d-out.wav");
    // Version 4 puts the reverb in slot 0: its decay time is known by name, deferred or not; a value out
    // of the reverb's range is the driver's to refuse.
    CommandOutput result = Play("--in-process --out " + out +
                                " --prop orb4-slot0.0x80000008=2.0 --prop orb4-slot0.None= --prop "
                                "orb4-slot0.DecayTime=3.5 " + in);
    EXPECT_EQ(result.status, 0) << result.output;
    result = Play("--in-process --out " + out + " --prop orb4-slot0.DecayTime=25 " + in);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("refused --prop orb4-slot0.DecayTime=25 (status 0xc0000001)"), std::string::npos)
        << result.output;
    // A name the loaded effect does not have is a bad command line, found once the slot is asked.
    result = Play("--in-process --out " + out + " --prop orb4-slot0.Rate=1 " + in);
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_NE(result.output.find("spatifex-play: --prop orb4-slot0.Rate=1: the slot's effect has no id Rate"),
              std::string::npos)
        << result.output;
}

// A voice placed at (1, 0, 0) on headphones, as the tool plays it and as spatifex-3d renders it alone: the
// right ear leads by the head's time difference, the level difference is KEMAR's, and the two renderings
// agree sample for sample once aligned.
TEST(PlayThreeD, ASourceOnTheRightIsHeardAsKemarHeardItAndAsTheSpatialiserAloneRendersIt)
{
    constexpr size_t kFrames = 24000;
    const auto quiet = [](WORD c, size_t i) { return 0.5 * Noise(c, i); };
    const std::string in = WriteWave("kemar-noise.wav", Pcm16(1), kFrames, quiet);
    const std::string out = Own("kemar-play.wav");
    const CommandOutput result = Play("--in-process --out " + out + " --set SpeakerGeometry=-1 --prop "
                                      "ds3d-buffer.Mode=0 --prop ds3d-buffer.Position=1,0,0 " + in);
    ASSERT_EQ(result.status, 0) << result.output;
    const Played played = ReadPlayed(out);
    ASSERT_EQ(played.channels.size(), 2u);
    const std::vector<double>& left = played.channels[0];
    const std::vector<double>& right = played.channels[1];
    ASSERT_GE(left.size(), kDelay + kFrames);
    const size_t first = kDelay + 2400, count = kFrames - 4800;

    // The lag at which the left ear best matches the right one.
    long lag = 0;
    double best = -1e300;
    for (long l = -96; l <= 96; ++l) {
        double sum = 0;
        for (size_t i = first; i < first + count; ++i) sum += left[i] * right[static_cast<size_t>(static_cast<long>(i) - l)];
        if (sum > best) {
            best = sum;
            lag = l;
        }
    }
    const double ms = 1000.0 * static_cast<double>(lag) / 48000.0;
    EXPECT_GE(ms, 0.55);
    EXPECT_LE(ms, 0.75);

    const KemarEars kemar = Kemar(90);
    ASSERT_FALSE(kemar.left.empty());
    const double kemarDb =
        10 * std::log10(EnergyOf(kemar.right, 0, kemar.right.size()) / EnergyOf(kemar.left, 0, kemar.left.size()));
    const double playedDb = 10 * std::log10(EnergyOf(right, first, count) / EnergyOf(left, first, count));
    EXPECT_NEAR(playedDb, kemarDb, 1.5) << "KEMAR's level difference " << kemarDb << " dB";

    const std::string alone = Own("kemar-3d.wav");
    const CommandOutput rendered =
        RunCommand(std::string(SPATIFEX_3D_PATH) + " --rate 48000 --position 1,0,0 " + in + " " + alone);
    ASSERT_EQ(rendered.status, 0) << rendered.output;
    const Played spatial = ReadPlayed(alone);
    ASSERT_EQ(spatial.channels.size(), 2u);
    ASSERT_GE(spatial.channels[0].size(), kFrames);
    // Aligned where the two left ears match best, within the driver's start and output delay.
    long shift = 0;
    best = -1e300;
    for (long d = 0; d <= static_cast<long>(kDelay) + 512; ++d) {
        double sum = 0;
        for (size_t i = 2400; i < 2400 + 4800; ++i) sum += spatial.channels[0][i] * left[i + static_cast<size_t>(d)];
        if (sum > best) {
            best = sum;
            shift = d;
        }
    }
    double worst = 0;
    for (WORD c = 0; c < 2; ++c)
        for (size_t i = 2400; i < kFrames - 2400; ++i)
            worst = std::max(worst, std::fabs(played.channels[c][i + static_cast<size_t>(shift)] - spatial.channels[c][i]));
    EXPECT_LE(worst * 32768.0, 2.0) << "aligned by " << shift << " frames";
}

} // namespace


// ---- 3D voices in the environment ----

namespace {

constexpr DWORD kRate = 48000;

double Db(double ratio) { return 20.0 * std::log10(ratio); }

// A mono file of equal sines, `seconds` long.
std::string WriteTones(const std::string& name, std::vector<double> frequencies, double seconds)
{
    return WriteWave(name, Pcm16(1), static_cast<size_t>(seconds * kRate), [frequencies](WORD, size_t i) {
        double v = 0;
        for (double f : frequencies) v += 0.2 * std::sin(2.0 * M_PI * f * static_cast<double>(i) / kRate);
        return v;
    });
}

Played PlayWith(const std::string& name, const std::string& in, const std::string& props)
{
    const std::string out = Own(name);
    const CommandOutput result = Play("--in-process --out " + out + " " + props + " " + in);
    EXPECT_EQ(result.status, 0) << result.output;
    return ReadPlayed(out);
}

// A tone's amplitude over both ears, in the second from `first`.
double ToneLevel(const Played& played, size_t first, double frequency)
{
    double power = 0;
    for (const auto& channel : played.channels) {
        if (channel.size() < first + kRate) {
            ADD_FAILURE() << "the output is " << channel.size() << " frames";
            return 0;
        }
        const double a = ToneIn(channel, first, frequency, kRate);
        power += a * a;
    }
    return std::sqrt(power);
}

// A tone's frequency from its zero crossings upward, each placed between its two samples.
double FrequencyOf(const std::vector<double>& x, size_t first, size_t count)
{
    double firstCrossing = -1, lastCrossing = -1;
    size_t crossings = 0;
    for (size_t i = first; i + 1 < first + count && i + 1 < x.size(); ++i) {
        if (x[i] < 0 && x[i + 1] >= 0) {
            const double at = static_cast<double>(i) + x[i] / (x[i] - x[i + 1]);
            if (firstCrossing < 0) firstCrossing = at;
            lastCrossing = at;
            ++crossings;
        }
    }
    return crossings < 2 ? 0 : (crossings - 1) * kRate / (lastCrossing - firstCrossing);
}

}  // namespace

// Occlusion of -1000 mB at the default LF ratio 0.25: -250 mB on the direct path, and the positional
// low-pass two sections of 10^(-750/2000) at its 5000 Hz cut-off.
TEST(PlayEnvironment, AnOccludedSourceIsHeardMuffled)
{
    const std::string in = WriteTones("occlusion.wav", {200, 1000, 5000}, 1.5);
    const std::string unfed = "--prop orb2-buffer.Room=-10000";
    const Played open = PlayWith("occlusion-open.wav", in, unfed);
    const Played occluded = PlayWith("occlusion-occluded.wav", in, unfed + " --prop orb2-buffer.Occlusion=-1000");
    const size_t first = kDelay + 4800;
    const struct {
        double Frequency;
        double Db;
    } drops[] = {{200, 2.52}, {1000, 2.98}, {5000, 10.00}};
    for (const auto& d : drops) {
        EXPECT_NEAR(Db(ToneLevel(open, first, d.Frequency) / ToneLevel(occluded, first, d.Frequency)), d.Db, 0.1)
            << d.Frequency << " Hz";
    }
}

// Version 3's rolloff adds the source's factor to the listener's: at four units, -2000 log10(1 + 2 x 3) mB
// where the listener's alone gives -2000 log10(4).
TEST(PlayEnvironment, VersionThreeRollsOffWithTheSourcesFactorBesideTheListeners)
{
    const std::string in = WriteTones("rolloff.wav", {1000}, 1.5);
    const size_t first = kDelay + 4800;
    const struct {
        const char* Props;
        double Db;
    } cases[] = {
        {"--prop orb3-buffer.Room=-10000 --prop orb3-buffer.RolloffFactor=1", -16.90},
        {"", -12.04},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Props);
        double level[2] = {};
        const char* const positions[2] = {"0,0,1", "0,0,4"};
        for (int p = 0; p < 2; ++p) {
            const Played played = PlayWith("rolloff-out.wav", in,
                                           std::string(c.Props) + " --prop ds3d-buffer.Mode=0 --prop ds3d-buffer.Position=" +
                                               positions[p]);
            level[p] = ToneLevel(played, first, 1000);
        }
        EXPECT_NEAR(Db(level[1] / level[0]), c.Db, 0.1);
    }
}

// A 1 kHz source ten units ahead coming closer at a tenth of the speed of sound: its Doppler factor is
// the listener's plus the source's in version 3, their product in version 4.
TEST(PlayEnvironment, TheDopplerFactorsOfVersionsThreeAndFour)
{
    const std::string in = WriteTones("doppler.wav", {1000}, 1.5);
    const std::string moving = "--prop ds3d-buffer.Mode=0 --prop ds3d-buffer.Position=0,0,10 "
                               "--prop ds3d-buffer.Velocity=0,0,-34.238 ";
    const struct {
        const char* Props;
        double Hz;
    } cases[] = {
        {"--prop orb3-buffer.Room=-10000 --prop orb3-buffer.DopplerFactor=1", 1250.0},
        {"--prop orb4-source.Room=-10000 --prop orb4-source.DopplerFactor=2", 1250.0},
        {"--prop orb4-source.Room=-10000", 1111.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Props);
        const Played played = PlayWith("doppler-out.wav", in, moving + c.Props);
        ASSERT_FALSE(played.channels.empty());
        EXPECT_NEAR(FrequencyOf(played.channels[0], kDelay + 4800, kRate), c.Hz, 0.5);
    }
}

namespace {

// One second-order section, run in place.
void Biquad(std::vector<double>& x, double b0, double b1, double b2, double a1, double a2)
{
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : x) {
        const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = v, y2 = y1, y1 = y, v = y;
    }
}

// The 250 Hz octave (177 to 354 Hz): two high-pass and two low-pass Butterworth sections.
std::vector<double> OctaveBand250(std::vector<double> x)
{
    const auto pass = [&](double f, bool high) {
        const double w = 2.0 * M_PI * f / kRate, c = std::cos(w), alpha = std::sin(w) / (2.0 * M_SQRT1_2);
        const double a0 = 1 + alpha;
        const double b0 = high ? (1 + c) / 2 : (1 - c) / 2, b1 = high ? -(1 + c) : 1 - c;
        Biquad(x, b0 / a0, b1 / a0, b0 / a0, -2 * c / a0, (1 - alpha) / a0);
    };
    pass(177, true), pass(177, true), pass(354, false), pass(354, false);
    return x;
}

// T60 from the Schroeder integral's fall from -5 to -25 dB, fitted by least squares.
double ReverberationTime(const std::vector<double>& energy)
{
    std::vector<double> backward(energy.size() + 1, 0.0);
    for (size_t i = energy.size(); i-- > 0;) backward[i] = backward[i + 1] + energy[i];
    double sx = 0, sy = 0, sxx = 0, sxy = 0, n = 0;
    for (size_t i = 0; i < energy.size(); ++i) {
        const double db = 10 * std::log10(backward[i] / backward[0]);
        if (db > -5) continue;
        if (db < -25) break;
        const double t = static_cast<double>(i) / kRate;
        sx += t, sy += db, sxx += t * t, sxy += t * db, ++n;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return -60.0 / slope;
}

}  // namespace

// An impulse heard through the version-3 reverb with a 2 s decay, minus the same impulse with the room
// send closed: what is left is the room, and it decays in 2 s in the 250 Hz octave.
TEST(PlayEnvironment, TheRoomSendFeedsTheReverb)
{
    const std::string in = WriteWave("room-click.wav", Pcm16(1), 4 * kRate,
                                     [](WORD, size_t i) { return i == 0 ? 0.5 : 0.0; });
    const std::string decay = "--prop orb3-listener.DecayTime=2.0";
    const Played wet = PlayWith("room-wet.wav", in, decay);
    const Played dry = PlayWith("room-dry.wav", in, decay + " --prop orb3-buffer.Room=-10000");
    ASSERT_EQ(wet.channels.size(), dry.channels.size());
    std::vector<double> energy;
    for (size_t c = 0; c < wet.channels.size(); ++c) {
        ASSERT_EQ(wet.channels[c].size(), dry.channels[c].size());
        std::vector<double> room(wet.channels[c].size());
        for (size_t i = 0; i < room.size(); ++i) room[i] = wet.channels[c][i] - dry.channels[c][i];
        const std::vector<double> band = OctaveBand250(room);
        energy.resize(band.size());
        for (size_t i = kDelay; i < band.size(); ++i) energy[i - kDelay] += band[i] * band[i];
    }
    const double t60 = ReverberationTime(energy);
    EXPECT_GE(t60, 2.0 * 0.95);
    EXPECT_LE(t60, 2.0 * 1.15);
}
