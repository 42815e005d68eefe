// The waves the build wrote, as an outside reader reads them: one channel at its speaker (a demonstration's
// two at the front), at -20 dBFS RMS each.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "outside/chanwav/tone_waves.h"
#include "platform/base/testing/command_output.h"
#include "platform/ks/wave_format.h"
#include "platform/wavefile/wave_file.h"

namespace {

// The outside reader's name of a speaker layout.
std::string LayoutName(DWORD mask)
{
    if (mask == SPEAKER_FRONT_CENTER) return "mono";
    if (mask == (SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT)) return "stereo";
    const struct {
        DWORD bit;
        const char* name;
    } names[] = {{SPEAKER_FRONT_LEFT, "FL"},  {SPEAKER_FRONT_RIGHT, "FR"}, {SPEAKER_LOW_FREQUENCY, "LFE"},
                 {SPEAKER_BACK_LEFT, "BL"},   {SPEAKER_BACK_RIGHT, "BR"},  {SPEAKER_BACK_CENTER, "BC"},
                 {SPEAKER_SIDE_LEFT, "SL"},   {SPEAKER_SIDE_RIGHT, "SR"}};
    for (const auto& n : names)
        if (mask == n.bit) return std::string("1 channels (") + n.name + ")";
    return "?";
}

// One ffprobe reads every file (each a stream of its own), and one ffmpeg measures every file, each file
// an output with its own level meter, reported in the outputs' order.
TEST(ToneWaves, AnOutsideReaderFindsOneChannelAtItsSpeakerAtMinus20Dbfs)
{
    const std::filesystem::path folder = TONE_WAVE_FOLDER;
    std::string graph, inputs, outputs;
    std::vector<chanwav::ToneWave> tones;
    for (const chanwav::ToneWave& wave : chanwav::ToneWaves())
        if (wave.stretches.empty()) tones.push_back(wave);
    const std::span<const chanwav::ToneWave> waves = tones;
    for (size_t i = 0; i < waves.size(); ++i) {
        const std::string path = (folder / waves[i].name).string();
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        graph += (i ? ";" : "") + std::string("amovie=") + path + "[out" + std::to_string(i) + "]";
        inputs += " -i '" + path + "'";
        outputs += " -map " + std::to_string(i) + ":a -af astats=measure_perchannel=RMS_level:measure_overall=RMS_level"
                   " -f null -";
    }
    const std::string probed = base_testing::RunCommand("ffprobe -v error -f lavfi -i '" + graph +
        "' -show_entries stream=index,channels,channel_layout,sample_rate -of csv=p=0").output;
    const std::string stats = base_testing::RunCommand("ffmpeg -hide_banner -nostats" + inputs + outputs).output;
    constexpr std::string_view kLevel = "RMS level dB: ";
    size_t at = 0;
    for (size_t i = 0; i < waves.size(); ++i) {
        SCOPED_TRACE(waves[i].name);
        const int channels = std::popcount(waves[i].mask);
        const std::string layout = waves[i].plainHeader ? "mono" : LayoutName(waves[i].mask);
        const std::string row = std::to_string(i) + ",48000," + std::to_string(channels) + "," + layout + "\n";
        EXPECT_NE(probed.find(row), std::string::npos) << row << probed;
        // Each channel's level, then the whole file's.
        for (int level = 0; level <= channels; ++level) {
            at = stats.find(kLevel, at);
            ASSERT_NE(at, std::string::npos) << stats;
            at += kLevel.size();
            EXPECT_NEAR(std::strtod(stats.c_str() + at, nullptr), chanwav::kToneRmsDb, 0.5);
        }
    }
    EXPECT_EQ(stats.find(kLevel, at), std::string::npos) << "a level for every file, no more";
}

// A demonstration lasts 44.8 s; each stretch sounds at the tones' level on its sides and is silent on the
// others.
TEST(ToneWaves, EachDemonstrationStretchSoundsOnItsSidesAlone)
{
    const std::filesystem::path folder = TONE_WAVE_FOLDER;
    size_t demonstrations = 0;
    for (const chanwav::ToneWave& wave : chanwav::ToneWaves()) {
        if (wave.stretches.empty()) continue;
        ++demonstrations;
        SCOPED_TRACE(wave.name);
        CWaveFileReader reader;
        ASSERT_EQ(reader.Open(folder / wave.name), WaveFileError::None);
        ASSERT_EQ(reader.Format().Channels, 2);
        ASSERT_EQ(reader.Frames(), static_cast<uint64_t>(chanwav::kDemoSeconds * chanwav::kToneRate));
        std::vector<int16_t> samples(reader.Frames() * 2);
        ASSERT_EQ(reader.Read(samples.data(), reader.Frames()), reader.Frames());
        for (size_t s = 0; s < wave.stretches.size(); ++s) {
            const size_t from = wave.stretches[s].startMs * 48;
            const size_t to = s + 1 < wave.stretches.size() ? wave.stretches[s + 1].startMs * 48 : reader.Frames();
            for (DWORD side = 0; side < 2; ++side) {
                double energy = 0, peak = 0;
                for (size_t i = from; i < to; ++i) {
                    const double v = samples[i * 2 + side] / 32768.0;
                    energy += v * v;
                    peak = std::max(peak, std::abs(v));
                }
                if (wave.stretches[s].sides & (1u << side))
                    EXPECT_NEAR(10 * std::log10(energy / static_cast<double>(to - from)), chanwav::kToneRmsDb, 0.5) << s << " " << side;
                else
                    EXPECT_EQ(peak, 0.0) << s << " " << side;
            }
        }
    }
    EXPECT_EQ(demonstrations, 4u);
}

// The two spellings of the back centre's spoken file are both there, as two files.
TEST(ToneWaves, BothSpellingsOfTheBackCentreResolve)
{
    const std::filesystem::path folder = TONE_WAVE_FOLDER;
    EXPECT_TRUE(std::filesystem::exists(folder / "RCENTER.wav"));
    EXPECT_TRUE(std::filesystem::exists(folder / "RCenter.wav"));
}

} // namespace
