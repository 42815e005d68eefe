// The waves the build wrote, as an outside reader reads them: one channel at its speaker (a demonstration's
// two at the front), at -20 dBFS RMS each.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <span>
#include <string_view>

#include "outside/chanwav/tone_waves.h"
#include "platform/base/testing/command_output.h"
#include "platform/ks/wave_format.h"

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
    const std::span<const chanwav::ToneWave> waves = chanwav::ToneWaves();
    std::string graph, inputs, outputs;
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
        const std::string row = std::to_string(i) + ",48000," + std::to_string(channels) + "," + LayoutName(waves[i].mask) + "\n";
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

// The two spellings of the back centre's spoken file are both there, as two files.
TEST(ToneWaves, BothSpellingsOfTheBackCentreResolve)
{
    const std::filesystem::path folder = TONE_WAVE_FOLDER;
    EXPECT_TRUE(std::filesystem::exists(folder / "RCENTER.wav"));
    EXPECT_TRUE(std::filesystem::exists(folder / "RCenter.wav"));
}

} // namespace
