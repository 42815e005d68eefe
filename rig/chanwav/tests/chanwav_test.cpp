// Chanwav on the effects driver above a simulated 5.1 card in this process, the card paced by the virtual
// clock: a file plays as a voice at its speaker position, WM_TESTTONE_DONE follows the card's last frame of
// it, a stop ends a tone without one, and bad input fails the entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "outside/card/card_identity.h"
#include "platform/base/wide_string.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/wavefile/wave_file.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "platform/win32/temp_folder.h"
#include "rig/testing/tone_card.h"

namespace {

// A 16-bit file of one channel at one speaker position; sample i is Sample(i).
int16_t Sample(size_t i) { return static_cast<int16_t>(static_cast<int>(i * 7919 % 20001) - 10000); }

void WriteMono(const std::filesystem::path& path, size_t frames, DWORD mask)
{
    std::vector<int16_t> samples(frames);
    for (size_t i = 0; i < frames; ++i) samples[i] = Sample(i);
    CWaveFileWriter writer;
    ASSERT_TRUE(writer.Open(path, {1, 48000, 16, 16, false, mask, true}));
    ASSERT_TRUE(writer.Write(samples.data(), samples.size() * 2));
    ASSERT_TRUE(writer.Close());
}

class ChanwavTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        card_.Start();
        module_ = LoadLibraryW(LinuxPathToWindows(CHANWAV_PATH).c_str());
        ASSERT_NE(module_, nullptr);
        init_ = reinterpret_cast<KVMChWavInitProc>(GetProcAddress(module_, "KVMChWavInit"));
        playEx_ = reinterpret_cast<KVMChWavPlayEXProc>(GetProcAddress(module_, "KVMChWavPlayEX"));
        stop_ = reinterpret_cast<KVMChWavStopProc>(GetProcAddress(module_, "KVMChWavStop"));
        end_ = reinterpret_cast<KVMChWavEndProc>(GetProcAddress(module_, "KVMChWavEnd"));
        ASSERT_TRUE(init_ && playEx_ && stop_ && end_);
        for (const char* name : {"KVMChWavInitEX", "KVMChWavPlay"}) EXPECT_NE(GetProcAddress(module_, name), nullptr) << name;
        ASSERT_TRUE(init_(card_.Window(), &player_));
        EXPECT_NE(player_, 0u);
    }
    void TearDown() override
    {
        if (end_ && player_) ToneCard::Stepping([&] { return end_(player_); });
        if (module_) FreeLibrary(module_);
    }

    BOOL Play(const std::u16string& file, const WCHAR* description = u"", GUID* device = nullptr)
    {
        const BOOL started = playEx_(file.c_str(), description, device, player_);
        if (started) card_.ToneStarted();
        return started;
    }
    BOOL Stop() { return ToneCard::Stepping([&] { return stop_(player_); }); }
    // Where the file's first sample lands in the card's channel (its frames before are silent).
    static size_t StartOf(const std::vector<double>& played)
    {
        const auto first = std::find_if(played.begin(), played.end(), [](double v) { return v != 0; });
        return static_cast<size_t>(first - played.begin());
    }

    ToneCard card_;
    TempFolder folder_;
    HMODULE module_ = nullptr;
    KVMChWavInitProc init_ = nullptr;
    KVMChWavPlayEXProc playEx_ = nullptr;
    KVMChWavStopProc stop_ = nullptr;
    KVMChWavEndProc end_ = nullptr;
    UINT player_ = 0;
};

// The done message comes once the card has played the file's last frame, not once its writes were sent;
// the file is at its speaker (front left, card channel 0) sample for sample, and nowhere else.
TEST_F(ChanwavTest, DoneFollowsTheCardsLastFrameOfTheFile)
{
    constexpr size_t kFrames = 30000;  // more than half a second: two writes
    WriteMono(folder_.Path() / "left.wav", kFrames, SPEAKER_FRONT_LEFT);
    ASSERT_EQ(Play(folder_.WindowsPath("left.wav")), 1);
    EXPECT_TRUE(card_.Done().empty()) << "every write is out, nothing played yet";
    const ULONG period = card_.PeriodFrames();
    ASSERT_TRUE(card_.RunUntilDone(kFrames / period + 100));

    const std::vector<double> played = card_.Sink()->Channel(0);
    const size_t start = StartOf(played);
    ASSERT_GE(played.size(), start + kFrames) << "done before the card played the last frame";
    for (size_t i = 0; i < kFrames; ++i) ASSERT_EQ(played[start + i], Sample(i) / 32768.0) << "frame " << i;
    for (ULONG c = 1; c < 6; ++c) {
        const std::vector<double> other = card_.Sink()->Channel(c);
        EXPECT_TRUE(std::all_of(other.begin(), other.end(), [](double v) { return v == 0; })) << "channel " << c;
    }
    // Nothing more comes for it.
    card_.RunPeriods(20);
    EXPECT_TRUE(card_.Done().empty());
}

// A stop ends the tone where it is and posts nothing; the player then plays the next file to its end.
TEST_F(ChanwavTest, StopEndsAToneEarlyWithoutDone)
{
    constexpr size_t kLong = 96000, kShort = 4800;
    WriteMono(folder_.Path() / "long.wav", kLong, SPEAKER_FRONT_CENTER);
    WriteMono(folder_.Path() / "short.wav", kShort, SPEAKER_FRONT_CENTER);
    ASSERT_EQ(Play(folder_.WindowsPath("long.wav")), 1);
    card_.RunPeriods(50);
    ASSERT_TRUE(Stop());
    EXPECT_TRUE(card_.Done().empty());
    const std::vector<double> played = card_.Sink()->Channel(2);
    const size_t heard = static_cast<size_t>(std::count_if(played.begin(), played.end(), [](double v) { return v != 0; }));
    EXPECT_GT(heard, 0u);
    EXPECT_LT(heard, kLong / 2) << "the stop ended the tone";

    card_.Sink()->Clear();
    ASSERT_EQ(Play(folder_.WindowsPath("short.wav")), 1);
    ASSERT_TRUE(card_.RunUntilDone(kShort / card_.PeriodFrames() + 100));
    card_.RunPeriods(10);
    EXPECT_TRUE(card_.Done().empty()) << "one done, for the file that played to its end";
    // Stopping a player with nothing playing is harmless.
    EXPECT_TRUE(Stop());
    EXPECT_TRUE(Stop());
}

// The device is an active render endpoint of the card by its GUID, or by a part of its friendly name.
TEST_F(ChanwavTest, TheDeviceIsOneOfTheCardsRenderEndpoints)
{
    WriteMono(folder_.Path() / "tone.wav", 480, SPEAKER_FRONT_LEFT);
    const std::u16string file = folder_.WindowsPath("tone.wav");
    cardaudio::EndpointInfo speakers;
    ASSERT_TRUE(cardaudio::CardAudio::Get().Endpoint(cardaudio::kSpeakers, &speakers));
    EXPECT_EQ(Play(file, u"", &speakers.EndpointGuid), 1);
    EXPECT_TRUE(Stop());
    EXPECT_EQ(Play(file, u"Speakers"), 1);
    EXPECT_TRUE(Stop());

    GUID unknown = speakers.EndpointGuid;
    unknown.Data1 ^= 1;
    cardaudio::EndpointInfo microphone;
    ASSERT_TRUE(cardaudio::CardAudio::Get().Endpoint(cardaudio::kMicrophone, &microphone));
    EXPECT_FALSE(playEx_(file.c_str(), u"", &unknown, player_));
    EXPECT_FALSE(playEx_(file.c_str(), u"", &microphone.EndpointGuid, player_)) << "a capture endpoint";
    EXPECT_FALSE(playEx_(file.c_str(), u"No such card", nullptr, player_));
    // Speakers of another device: that device's driver, not this card, would play them.
    const cardaudio::EndpointIndex other = CoreAudioSim_AddRenderEndpoint(u"Other Speakers", kOtherCardInstanceId);
    cardaudio::EndpointInfo otherSpeakers;
    ASSERT_TRUE(cardaudio::CardAudio::Get().Endpoint(other, &otherSpeakers));
    EXPECT_FALSE(playEx_(file.c_str(), u"", &otherSpeakers.EndpointGuid, player_));
    CoreAudioSim_Reset();
    EXPECT_TRUE(card_.Done().empty());
}

// Bad input fails the entry with FALSE; the player still plays afterwards.
TEST_F(ChanwavTest, BadInputFailsTheEntry)
{
    WriteMono(folder_.Path() / "good.wav", 480, SPEAKER_FRONT_LEFT);
    std::ofstream(folder_.Path() / "garbage.wav") << "RIFF\x10\0\0\0WAVEjunk, not a format chunk";
    std::ofstream(folder_.Path() / "text.wav") << "just words";
    {
        CWaveFileWriter empty;
        ASSERT_TRUE(empty.Open(folder_.Path() / "empty.wav", {1, 48000, 16, 16, false, 1, true}));
        ASSERT_TRUE(empty.Close());
    }
    const std::u16string files[] = {folder_.WindowsPath("missing.wav"), folder_.WindowsPath("garbage.wav"),
                                    folder_.WindowsPath("text.wav"), folder_.WindowsPath("empty.wav"),
                                    u"good.wav", u"\\good.wav", u"C:\\good.wav", folder_.WindowsPath()};
    for (const std::u16string& file : files) EXPECT_FALSE(playEx_(file.c_str(), u"", nullptr, player_)) << Utf16ToUtf8Lossy(file);
    EXPECT_FALSE(playEx_(nullptr, u"", nullptr, player_));

    const std::u16string good = folder_.WindowsPath("good.wav");
    EXPECT_FALSE(playEx_(good.c_str(), u"", nullptr, player_ + 1000)) << "no such player";
    EXPECT_FALSE(stop_(player_ + 1000));
    EXPECT_FALSE(end_(player_ + 1000));
    UINT other = 0;
    EXPECT_FALSE(init_(card_.Window(), nullptr));
    EXPECT_FALSE(init_(nullptr, &other)) << "no window to post to";
    EXPECT_EQ(other, 0u);
    EXPECT_TRUE(card_.Done().empty());

    EXPECT_EQ(Play(good), 1);
    ASSERT_TRUE(card_.RunUntilDone(100));
}

// Without the effects driver there is nothing to play on.
TEST_F(ChanwavTest, NoDriverFailsThePlay)
{
    WriteMono(folder_.Path() / "tone.wav", 480, SPEAKER_FRONT_LEFT);
    card_.Stop();
    EXPECT_FALSE(playEx_(folder_.WindowsPath("tone.wav").c_str(), u"", nullptr, player_));
    EXPECT_TRUE(stop_(player_));
}

} // namespace
