// spatifex-rec end to end: the recorder and its framework recording the simulated card into files that
// ffprobe and ffmpeg read back as what they claim to be.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/base/testing/build_files.h"
#include "platform/base/testing/command_output.h"
#include "platform/wavefile/wave_file.h"
#include "tools/rec/rec_command.h"

namespace {

using base_testing::CommandOutput;
using base_testing::ProbeField;
using base_testing::RunCommand;

// The single quotes are part of the text: these names go into a shell command line and hold spaces
// and brackets.
constexpr char kLineIn[] = "'Line In (Tavrin Sim Audio [0D10])'";
constexpr char kWaveIn[] = "'Tavrin Sim Audio [0D10]'";

// The process id in the name keeps test processes that run side by side from overwriting each
// other's files.
std::string Own(const std::string& name)
{
    static const std::string folder = base_testing::BuildFolder("rec");
    return folder + "/" + std::to_string(getpid()) + "-" + name;
}

// The tests also look in this output for messages the tool writes to standard error.
CommandOutput Rec(const std::string& arguments) { return RunCommand(std::string(SPATIFEX_REC_PATH) + " " + arguments); }

// The interleaved 16-bit samples of a WAV file (another format is decoded to it by ffmpeg first).
std::vector<int16_t> Samples16(const std::string& file, WORD* channels = nullptr)
{
    // The extension decides: anything but ".wav" is decoded into a second file beside the first.
    // The size check keeps substr within short names.
    std::string wav = file;
    if (file.size() < 4 || file.substr(file.size() - 4) != ".wav") {
        wav = file + ".decoded.wav";
        // At this log level ffmpeg prints errors only, so empty output means a clean decode.
        EXPECT_EQ(RunCommand("ffmpeg -v error -y -i '" + file + "' -c:a pcm_s16le '" + wav + "'").output, "");
    }
    CWaveFileReader reader;
    EXPECT_EQ(reader.Open(wav), WaveFileError::None) << wav;
    // The samples are read straight into 16-bit integers, so a file of another width has to fail
    // here.
    EXPECT_EQ(reader.Format().ContainerBits, 16);
    if (channels) *channels = reader.Format().Channels;
    std::vector<int16_t> samples(reader.Frames() * reader.Format().Channels);
    reader.Read(samples.data(), reader.Frames());
    return samples;
}

// Root mean square of the first channel over [from, from + frames), with 1.0 as full scale. The
// range must lie within the samples, which is not checked.
double Rms(const std::vector<int16_t>& samples, WORD channels, size_t from, size_t frames)
{
    double sum = 0;
    for (size_t f = from; f < from + frames; ++f) sum += double(samples[f * channels]) * samples[f * channels];
    return std::sqrt(sum / frames) / 32768.0;
}

// A tone's amplitude on the first channel over [from, from + frames).
double Amplitude(const std::vector<int16_t>& samples, WORD channels, size_t from, size_t frames, double frequency, double rate)
{
    // Correlates the samples with a cosine and a sine of the frequency, so the tone's phase does
    // not matter. Over whole cycles a sine of amplitude A sums to A * frames / 2, and the factor 2
    // / frames gives A back. The callers choose windows to suit: 44100 frames at 44100 Hz hold
    // exactly 1000 cycles of 1000 Hz.
    double re = 0, im = 0;
    for (size_t i = 0; i < frames; ++i) {
        const double x = samples[(from + i) * channels] / 32768.0;
        re += x * std::cos(2 * std::numbers::pi * frequency * double(i) / rate);
        im += x * std::sin(2 * std::numbers::pi * frequency * double(i) / rate);
    }
    return 2 * std::hypot(re, im) / double(frames);
}

std::string WriteWave(const std::string& name, WORD channels, DWORD rate, const std::vector<int16_t>& samples)
{
    const std::string path = Own(name);
    CWaveFileWriter writer;
    EXPECT_TRUE(writer.Open(path, {channels, rate, 16, 16, false, 0, false}));
    // The writer takes a count of bytes, two for each sample.
    EXPECT_TRUE(writer.Write(samples.data(), samples.size() * 2));
    EXPECT_TRUE(writer.Close());
    return path;
}

// Needs neither --device nor --out, and compares the whole output, so the order of the devices and
// any extra line on the listing count too.
TEST(SpatifexRec, ListsTheRecordingDevicesOneALine)
{
    const CommandOutput out = Rec("--list");
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.output, "Line In (Tavrin Sim Audio [0D10])\nDigital Input (Tavrin Sim Audio [0D10])\nTavrin Sim Audio [0D10]\n");
}

TEST(SpatifexRec, LineInFedAFileIsRecordedSampleForSample)
{
    // A fixed seed makes each run the same. Noise, unlike a tone, does not repeat itself, so a
    // short match finds the one right place.
    std::mt19937 random(69);
    // Three seconds of stereo for a recording of two: the comparison at the end can never run past
    // the noise.
    std::vector<int16_t> noise(3 * 48000 * 2);
    // Maps 0 to 65535 onto -32768 to 32767, the full 16-bit range.
    for (int16_t& s : noise) s = static_cast<int16_t>(random() % 65536 - 32768);
    const std::string input = WriteWave("noise.wav", 2, 48000, noise);
    const std::string out = Own("line.wav");
    const CommandOutput run = Rec("--card-input 'Line In=" + input + "' --device " + kLineIn + " --out '" + out + "' --seconds 2");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("2 s recorded"), std::string::npos) << run.output;
    WORD channels = 0;
    const std::vector<int16_t> got = Samples16(out, &channels);
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(got.size(), 2u * 48000 * 2) << "two seconds exactly";
    // The input plays from the capture's start: whatever latency there is, the file is in it whole.
    size_t offset = 0;
    while (offset < 4800 && !std::equal(got.begin() + offset * 2, got.begin() + offset * 2 + 64, noise.begin())) ++offset;
    // The search compares 64 samples, which is 32 stereo frames, and gives up after 4800 frames, a
    // tenth of a second at 48000 Hz.
    ASSERT_LT(offset, 4800u) << "the file's first frames were not found";
    EXPECT_TRUE(std::equal(got.begin() + offset * 2, got.end(), noise.begin())) << "offset " << offset;
}

TEST(SpatifexRec, Mp3AtABitRateHoldsTheToneAsTheWaveRecordingDoes)
{
    const std::string mp3 = Own("tone.mp3"), wav = Own("tone44.wav");
    const CommandOutput run = Rec(std::string("--device ") + kLineIn + " --out '" + mp3 + "' --seconds 2 --bitrate 128000");
    ASSERT_EQ(run.status, 0) << run.output;
    // Recorded at 44100 Hz, the rate MP3 files are captured at, so the same window measures both
    // files.
    ASSERT_EQ(Rec(std::string("--device ") + kLineIn + " --out '" + wav + "' --seconds 2 --rate 44100").status, 0);
    EXPECT_EQ(ProbeField(mp3, "format=format_name"), "mp3");
    EXPECT_EQ(ProbeField(mp3, "codec_name"), "mp3");
    EXPECT_EQ(ProbeField(mp3, "sample_rate"), "44100");
    EXPECT_EQ(ProbeField(mp3, "channels"), "2");
    // Two percent of 128000 allows 2560 bits per second either way.
    EXPECT_NEAR(std::stod(ProbeField(mp3, "bit_rate")), 128000.0, 128000 * 0.02);
    EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + mp3 + "' -f null -").output, "");
    WORD mp3Channels = 0, wavChannels = 0;
    const std::vector<int16_t> decoded = Samples16(mp3, &mp3Channels), recorded = Samples16(wav, &wavChannels);
    // The window starts half a second in and lasts one second, which keeps the encoder's delay and
    // both ends of the file out of the measurement.
    const double a = Amplitude(decoded, mp3Channels, 22050, 44100, 1000, 44100);
    const double b = Amplitude(recorded, wavChannels, 22050, 44100, 1000, 44100);
    EXPECT_NEAR(b, 0.1, 0.002) << "Line In's tone is at -20 dBFS";
    // Half a decibel is a ratio of about 1.06, so the encoded tone may differ from the plain one
    // by some six percent.
    EXPECT_LT(std::abs(20 * std::log10(a / b)), 0.5);
}

TEST(SpatifexRec, Mp3AtAQualityIsAVariableRateStreamThatDecodes)
{
    const std::string mp3 = Own("quality.mp3");
    const CommandOutput run = Rec(std::string("--device ") + kLineIn + " --out '" + mp3 + "' --seconds 1 --quality 60");
    ASSERT_EQ(run.status, 0) << run.output;
    std::ifstream in(mp3, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // MP3 files of variable bit rate carry a "Xing" tag in their first frame, so the head of the
    // file is enough to search.
    EXPECT_NE(head.find("Xing"), std::string::npos);
    EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + mp3 + "' -f null -").output, "");
    // A sine's root mean square is its amplitude over the square root of 2: 0.1 gives about 0.071.
    // The half second measured lies in the middle of the one recorded.
    EXPECT_NEAR(Rms(Samples16(mp3), 2, 11025, 22050), 0.1 / std::sqrt(2.0), 0.01);
}

// No option names the format; the extension alone selects it. The 44100 Hz below comes from the
// fixed capture format for encoded files.
TEST(SpatifexRec, WmaIsWmav2InAsf)
{
    const std::string wma = Own("take.wma");
    const CommandOutput run = Rec(std::string("--device ") + kLineIn + " --out '" + wma + "' --seconds 1 --bitrate 128000");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ProbeField(wma, "format=format_name"), "asf");
    EXPECT_EQ(ProbeField(wma, "codec_name"), "wmav2");
    EXPECT_EQ(ProbeField(wma, "sample_rate"), "44100");
    EXPECT_EQ(ProbeField(wma, "channels"), "2");
}

// A second of a tone, 16-bit stereo at 48 kHz.
std::string ToneFile(const std::string& name, double frequency, double seconds = 1.0)
{
    std::vector<int16_t> tone(static_cast<size_t>(seconds * 48000) * 2);
    // i / 2 is the frame number, so both channels get the same value: samples 2 and 3 belong to
    // frame 1. The peak of 8000 is about 0.24 of full scale.
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * std::numbers::pi * frequency * double(i / 2) / 48000)));
    return WriteWave(name, 2, 48000, tone);
}

TEST(SpatifexRec, ATonePlayedThroughTheDriverIsHeardOnStereoMix)
{
    const std::string tone = ToneFile("play440.wav", 440);
    const std::string out = Own("loopback.wav");
    const CommandOutput run = Rec(std::string("--device ") + kWaveIn + " --input 'Stereo Mix' --out '" + out +
                                  "' --seconds 2 --play '" + tone + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<int16_t> got = Samples16(out);
    double best = 0;
    // The tone lasts one second of the two, and where it starts is not known, so blocks of a tenth
    // of a second are measured and the loudest counts. Each block holds 44 whole cycles of 440 Hz.
    for (size_t at = 0; at + 4800 <= got.size() / 2; at += 4800) best = std::max(best, Amplitude(got, 2, at, 4800, 440, 48000));
    EXPECT_GT(best, 0.05) << "the tone";
    // Measured over the whole recording at 1000 Hz, the frequency found on Line In in the MP3
    // test.
    EXPECT_LT(Amplitude(got, 2, 0, got.size() / 2, 1000, 48000), 0.005) << "Line In's tone is not what Stereo Mix hears";
}

TEST(SpatifexRec, SixChannelsOfLoopbackFromAFivePointOneCardAreAnExtensibleFile)
{
    const std::string out = Own("surround.wav");
    // No --mask is given, so the layout checked below comes from the default mask for six
    // channels.
    const CommandOutput run = Rec(std::string("--card-channels 6 --device ") + kWaveIn + " --input 'Stereo Mix' --channels 6 --out '" +
                                  out + "' --seconds 1");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ProbeField(out, "channels"), "6");
    EXPECT_EQ(ProbeField(out, "channel_layout"), "5.1");
    std::ifstream in(out, std::ios::binary);
    char header[22] = {};
    in.read(header, sizeof header);
    // Bytes 20 and 21 of a plain RIFF WAVE header are the format tag, low byte first; 0xFFFE marks
    // the extensible format.
    EXPECT_EQ(static_cast<unsigned char>(header[20]) | static_cast<unsigned char>(header[21]) << 8, 0xFFFE);
}

TEST(SpatifexRec, WhatTheFrameworkRefusesEndsWith1AndItsCode)
{
    const std::string missing = Own("missing.wav");
    // The parser does not compare the name with the card's devices, so this passes it and fails
    // only when the framework opens the device: exit code 1, not 2.
    CommandOutput run = Rec("--device 'No Such Device' --out '" + missing + "' --seconds 1");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("error 1"), std::string::npos) << run.output;
    EXPECT_NE(access(missing.c_str(), F_OK), 0) << "no file for a device that did not open";

    // Here the device exists and the folder does not, which gives the code for a file that cannot
    // be written.
    run = Rec(std::string("--device ") + kLineIn + " --out /nonexistent-folder/take.wav --seconds 1");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("error 2"), std::string::npos) << run.output;
}

TEST(SpatifexRec, ABadCommandLineEndsWith2)
{
    // Rows the parser must refuse, so the tool ends before a card or the framework is started. In
    // the mask row 0x3F names six speakers for two channels.
    const char* rows[] = {
        "--out x.wav",
        "--device X",
        "--device X --out x.ogg",
        "--device X --out x.mp3 --rate 48000",
        "--device X --out x.wav --bitrate 128000",
        "--device X --out x.wma --quality 50",
        "--device X --out x.mp3 --channels 6",
        "--device X --out x.wav --channels 2 --mask 0x3F",
        "--device X --out x.wav --seconds 0",
        "--device X --out x.wav --input Somewhere",
        "--device X --out x.wav --card-input 'Line In=nothing.wav'",
        "--device X --out x.wav --frobnicate",
    };
    for (const char* row : rows) {
        const CommandOutput run = Rec(row);
        EXPECT_EQ(run.status, 2) << row << "\n" << run.output;
        EXPECT_NE(run.output.find("usage: spatifex-rec"), std::string::npos) << row;
    }
}

TEST(RecCommand, TakesTheFormatOfTheFilesExtension)
{
    // The upper-case extension checks that the file kind is found whatever its case.
    const char* argv[] = {"spatifex-rec", "--device", "D", "--out", "a.MP3", "--quality", "60", "--channels", "1"};
    RecCommand command;
    std::string error;
    // The count includes the program name, which the parser skips.
    ASSERT_TRUE(ParseRecCommand(9, argv, command, error)) << error;
    EXPECT_EQ(command.kind, RecFileKind::Mp3);
    EXPECT_TRUE(command.qualityMode);
    EXPECT_EQ(command.quality, 60u);
    EXPECT_EQ(command.channels, 1);
    const char* wide[] = {"spatifex-rec", "--device", "D", "--out", "a.wav", "--channels", "6"};
    // A new object is needed: qualityMode would still be set in the first one, and a WAV file
    // refuses it.
    RecCommand six;
    ASSERT_TRUE(ParseRecCommand(7, wide, six, error)) << error;
    EXPECT_EQ(six.mask, 0x3Fu) << "the usual mask of six channels";
}

}  // namespace
