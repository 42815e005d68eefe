/*
 * Checks which wave files a player queues for each speaker layout, channel and selection, then
 * plays some of them on a simulated card. The queue functions need no sound library, so their
 * tests compare file lists only. The card tests open the library, play the front file, and measure
 * each card channel to see that the tone came out of the right speaker. A last test confirms that
 * the files named by the tables exist in the wave folder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console/framework/play_mch_wav2.h"
#include "outside/chanwav/tone_waves.h"
#include "platform/win32/path_map.h"
#include "rig/testing/tone_card.h"

namespace {

// Copies the queue so it can be compared with a vector. It takes begin and end from two calls,
// which is valid only while WaveQueue returns a reference to the same container.
std::vector<std::u16string> Queue(const CPlayMChWav2& player)
{
    return {player.WaveQueue().begin(), player.WaveQueue().end()};
}

std::vector<std::u16string> In(const std::u16string& folder, std::vector<std::u16string> files)
{
    for (auto& file : files) file = folder + file;
    return files;
}

// Ends with a separator, because the player puts the folder directly in front of the file name.
constexpr char16_t kFolder[] = u"Z:\\suite\\WaveFile\\";

TEST(PlayMChWav2, NoiseAndVoiceSequencesFollowTheLayoutAndTheMask)
{
    // The mask follows the Windows speaker bits, such as 0x10 for rear left, and picks from what
    // the layout offers. The front pair is queued even without its bits: layout 1 with 0x10 gives
    // FL, FR and RL. Layouts 0 and 5 stay stereo under any mask shown here, and layout 11 gives
    // its eight files with a mask of 0.
    struct Case {
        int layout;
        DWORD mask;
        // Files go round the room from front left by way of the right side, with the LFE last. The
        // voice list has no LFE entry, so 0x3F gives six noise files but five voices.
        std::vector<std::u16string> noise, voice;
    } cases[] = {
        {0, 0, {u"FLNoise.wav", u"FRNoise.wav"}, {u"Left.wav", u"Right.wav"}},
        {5, 0xFFFFFFFF, {u"FLNoise.wav", u"FRNoise.wav"}, {u"Left.wav", u"Right.wav"}},
        {1, 0x10, {u"FLNoise.wav", u"FRNoise.wav", u"RLNoise.wav"}, {u"FLeft.wav", u"FRight.wav", u"RLeft.wav"}},
        {2, 0x3F,
         {u"FLNoise.wav", u"FCNoise.wav", u"FRNoise.wav", u"RRNoise.wav", u"RLNoise.wav", u"LFENoise.wav"},
         {u"FLeft.wav", u"FCenter.wav", u"FRight.wav", u"RRight.wav", u"RLeft.wav"}},
        {2, 0x3, {u"FLNoise.wav", u"FRNoise.wav"}, {u"FLeft.wav", u"FRight.wav"}},
        {3, 0x13F,
         {u"FLNoise.wav", u"FCNoise.wav", u"FRNoise.wav", u"RRNoise.wav", u"RCNoise.wav", u"RLNoise.wav",
          u"LFENoise.wav"},
         {u"FLeft.wav", u"FCenter.wav", u"FRight.wav", u"RRight.wav", u"RCenter.wav", u"RLeft.wav"}},
        {4, 0x63F,
         {u"FLNoise.wav", u"FCNoise.wav", u"FRNoise.wav", u"SRNoise.wav", u"RRNoise.wav", u"RLNoise.wav",
          u"SLNoise.wav", u"LFENoise.wav"},
         {u"FLeft.wav", u"FCenter.wav", u"FRight.wav", u"SRight.wav", u"RRight.wav", u"RLeft.wav", u"SLeft.wav"}},
        {7, 0x600, {u"FLNoise.wav", u"FRNoise.wav", u"SRNoise.wav", u"SLNoise.wav"},
         {u"FLeft.wav", u"FRight.wav", u"SRight.wav", u"SLeft.wav"}},
        {8, 0x60F,
         {u"FLNoise.wav", u"FCNoise.wav", u"FRNoise.wav", u"SRNoise.wav", u"SLNoise.wav", u"LFENoise.wav"},
         {u"FLeft.wav", u"FCenter.wav", u"FRight.wav", u"SRight.wav", u"SLeft.wav"}},
        {9, 0x70F,
         {u"FLNoise.wav", u"FCNoise.wav", u"FRNoise.wav", u"SRNoise.wav", u"RCNoise.wav", u"SLNoise.wav",
          u"LFENoise.wav"},
         {u"FLeft.wav", u"FCenter.wav", u"FRight.wav", u"SRight.wav", u"RCenter.wav", u"SLeft.wav"}},
        {11, 0,
         {u"FLNoise.wav", u"FCNoise.wav", u"FRNoise.wav", u"SRNoise.wav", u"RRNoise.wav", u"RCNoise.wav",
          u"RLNoise.wav", u"SLNoise.wav"},
         {u"FLeft.wav", u"FCenter.wav", u"FRight.wav", u"SRight.wav", u"RRight.wav", u"RCenter.wav", u"RLeft.wav",
          u"SLeft.wav"}},
    };
    CPlayMChWav2 player;
    // One player serves all cases without being cleared, so each call must replace the queue, not
    // add to it.
    for (const Case& c : cases) {
        EXPECT_TRUE(player.QueueNoiseSequence(c.layout, kFolder, c.mask));
        EXPECT_EQ(Queue(player), In(kFolder, c.noise)) << c.layout << " " << c.mask;
        EXPECT_TRUE(player.QueueVoiceSequence(c.layout, kFolder, c.mask));
        EXPECT_EQ(Queue(player), In(kFolder, c.voice)) << c.layout << " " << c.mask;
    }
    // Layouts the tables do not know leave the queue empty.
    for (int layout : {6, 10, 13, -1}) {
        EXPECT_FALSE(player.QueueNoiseSequence(layout, kFolder, 0xFFFFFFFF)) << layout;
        EXPECT_TRUE(player.WaveQueue().empty());
        // Puts a file in the queue so that the refused voice call has something to clear; a
        // refusal must not leave old files behind.
        player.QueueFile(u"x.wav");
        EXPECT_FALSE(player.QueueVoiceSequence(layout, kFolder, 0xFFFFFFFF)) << layout;
        EXPECT_TRUE(player.WaveQueue().empty());
    }
}

TEST(PlayMChWav2, SingleWavesByChannelPositionAndSelection)
{
    CPlayMChWav2 player;
    struct Case {
        // A member pointer lets one table drive the three functions, which share this signature.
        BOOL (CPlayMChWav2::*queue)(int, const WCHAR*);
        int key;
        // The LFE channel, key 8, has no voice and uses its noise wave; the headphone function
        // refuses the same key.
        const char16_t* file;  // null: unknown
    } cases[] = {
        {&CPlayMChWav2::QueueChannelWave, 0, u"Left.wav"},
        {&CPlayMChWav2::QueueChannelWave, 21, u"Right.wav"},
        {&CPlayMChWav2::QueueChannelWave, 6, u"RCENTER.wav"},
        {&CPlayMChWav2::QueueChannelWave, 8, u"LFENoise.wav"},
        {&CPlayMChWav2::QueueChannelWave, 10, u"SRight.wav"},
        {&CPlayMChWav2::QueueChannelWave, 11, nullptr},
        {&CPlayMChWav2::QueueHeadphoneChannelWave, 0, u"LEISURE_3DHEADPHONE_OFF_L.wav"},
        {&CPlayMChWav2::QueueHeadphoneChannelWave, 4, u"LEISURE_3DHEADPHONE_ON_FRONTC.wav"},
        {&CPlayMChWav2::QueueHeadphoneChannelWave, 8, nullptr},
        {&CPlayMChWav2::QueueHeadphoneChannelWave, 10, u"LEISURE_3DHEADPHONE_ON_SIDER.wav"},
        {&CPlayMChWav2::Queue3DSwitchWave, 0, u"LEISURE_3DVIRTUAL_OFF.wav"},
        {&CPlayMChWav2::Queue3DSwitchWave, 5, u"LEISURE_3DHEADPHONE_OFF.wav"},
        {&CPlayMChWav2::Queue3DSwitchWave, 11, u"LEISURE_3DHEADPHONE_ON.wav"},
        {&CPlayMChWav2::Queue3DSwitchWave, 12, u"LEISURE_3DVIRTUAL_ON.wav"},
        {&CPlayMChWav2::Queue3DSwitchWave, 1, nullptr},
    };
    for (const Case& c : cases) {
        // This file must be gone afterwards, whether the key is known or not.
        player.QueueFile(u"left over.wav");
        // The BOOL is compared with a bool, so success has to be exactly 1, not just nonzero.
        EXPECT_EQ((player.*c.queue)(c.key, kFolder), c.file != nullptr) << c.key;
        EXPECT_EQ(Queue(player), c.file ? In(kFolder, {c.file}) : std::vector<std::u16string>{}) << c.key;
    }

    // Key 5 gives the plain stereo pair, while 11 gives eight headphone files from front left
    // round to side left. Key 0 is refused and empties the queue.
    EXPECT_TRUE(player.QueueHeadphoneSequence(5, kFolder));
    EXPECT_EQ(Queue(player), In(kFolder, {u"Left.wav", u"Right.wav"}));
    EXPECT_TRUE(player.QueueHeadphoneSequence(11, kFolder));
    ASSERT_EQ(player.WaveQueue().size(), 8u);
    EXPECT_EQ(player.WaveQueue().front(), std::u16string(kFolder) + u"LEISURE_3DHEADPHONE_ON_FRONTL.wav");
    EXPECT_EQ(player.WaveQueue().back(), std::u16string(kFolder) + u"LEISURE_3DHEADPHONE_ON_SIDEL.wav");
    EXPECT_FALSE(player.QueueHeadphoneSequence(0, kFolder));
    EXPECT_TRUE(player.WaveQueue().empty());
}

// Without a library the queue is only a list: nothing plays, stopping drops the front file.
TEST(PlayMChWav2, WithoutALibraryNothingPlays)
{
    CPlayMChWav2 player;
    ASSERT_TRUE(player.QueueNoiseSequence(0, kFolder, 0));
    // Idle although two files are queued: the answer is about playing, not about what waits.
    EXPECT_TRUE(player.IsIdle());
    EXPECT_FALSE(player.PlayNext());
    EXPECT_FALSE(player.ReplayCurrent());
    EXPECT_TRUE(player.StopCurrent());
    EXPECT_EQ(Queue(player), In(kFolder, {u"FRNoise.wav"}));

    // No folder is refused rather than looked for at the root; a folder without the library fails to load.
    EXPECT_FALSE(player.Open(nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(player.Open(nullptr, nullptr, nullptr, u""));
    EXPECT_FALSE(player.Open(nullptr, nullptr, nullptr, u"Z:\\no such folder"));
    // The queue still holds FRNoise.wav after the failed opens, so these refusals come from the
    // missing library and not from an empty list.
    EXPECT_FALSE(player.PlayNext());
    EXPECT_FALSE(player.ReplayCurrent());
    EXPECT_TRUE(player.ClearQueue());
    EXPECT_TRUE(player.WaveQueue().empty());
    EXPECT_TRUE(player.IsIdle());
}

}  // namespace

// On the card: the test-tone library playing the build's waves through the effects driver.
namespace {

// The separator is added because the mapped folder is joined directly to the file names.
const std::u16string kWaveFolder = LinuxPathToWindows(TONE_WAVE_FOLDER) + u"\\";

class TonePlayerOnTheCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        card_.Start();
        // Built only after the card has started, and held in an optional so that TearDown can end
        // it at a chosen moment.
        player_.emplace();
    }
    // Ending the player stops its tone, which drains the card.
    void TearDown() override
    {
        // The reset runs inside Stepping, as StopCurrent does below, so the card keeps moving
        // while the player waits for it to drain.
        ToneCard::Stepping([&] {
            player_.reset();
            return TRUE;
        });
    }

    // A channel's level over the tone's length: every frame the card played of it, silence included.
    double LevelDb(ULONG channel)
    {
        // Divides the energy by the tone's nominal frame count, not by the number of frames
        // captured, so silence before or after the tone does not lower the result. A mean square
        // of 0.01 gives -20 dB. The added 1e-30 keeps the logarithm finite, so pure silence reads
        // as -300 dB.
        double energy = 0;
        for (double v : card_.Sink()->Channel(channel)) energy += v * v;
        return 10 * std::log10(energy / (chanwav::kToneSeconds * chanwav::kToneRate) + 1e-30);
    }
    void ExpectOnlyIn(ULONG channel)
    {
        // Goes through all six channels of the 5.1 card, so a tone leaking into a wrong speaker
        // fails as surely as a missing one.
        for (ULONG c = 0; c < 6; ++c)
            if (c == channel)
                EXPECT_NEAR(LevelDb(c), -20.0, 0.5) << "card channel " << c;
            else
                EXPECT_LT(LevelDb(c), -90.0) << "card channel " << c;
    }
    // The tone's length in card periods; the division rounds down, and the extra 100 periods leave
    // room for the start and the tail.
    ULONG TonePeriods() { return static_cast<ULONG>(chanwav::kToneSeconds * chanwav::kToneRate) / card_.PeriodFrames() + 100; }

    ToneCard card_;
    std::optional<CPlayMChWav2> player_;
};

// On a 5.1 card at 5.1: the noise sequence of all six speakers; the first file is the front left alone at
// -20 dBFS; once it is done, the caller's step to the next file plays the centre alone.
TEST_F(TonePlayerOnTheCard, TheNoiseSequencePlaysEachSpeakerAlone)
{
    const std::u16string library = LinuxPathToWindows(CHANWAV_FOLDER);
    ASSERT_TRUE(player_->Open(card_.Window(), u"Speakers", nullptr, library.c_str()));
    // Mask 0x3F asks for all six speakers of layout 2, in the order FL, FC, FR, RR, RL, LFE.
    ASSERT_TRUE(player_->QueueNoiseSequence(2, kWaveFolder.c_str(), 0x3F));
    ASSERT_EQ(player_->WaveQueue().size(), 6u);

    ASSERT_TRUE(player_->PlayNext());
    // Told to the card after the play call has succeeded and before the run that waits for the end
    // of the tone.
    card_.ToneStarted();
    ASSERT_TRUE(card_.RunUntilDone(TonePeriods()));
    ExpectOnlyIn(0);

    // Drops the first tone's frames, which would otherwise be counted in the second measurement.
    card_.Sink()->Clear();
    // The finished file is still at the front of the queue, since playing does not remove it.
    // StopCurrent drops it, and ReplayCurrent then starts the new front file.
    ASSERT_TRUE(ToneCard::Stepping([&] { return player_->StopCurrent(); }));
    EXPECT_EQ(player_->WaveQueue().front(), kWaveFolder + u"FCNoise.wav");
    ASSERT_TRUE(player_->ReplayCurrent());
    card_.ToneStarted();
    ASSERT_TRUE(card_.RunUntilDone(TonePeriods()));
    // The centre is second in the sequence but is channel 2 on the card, after front left and
    // front right.
    ExpectOnlyIn(2);
}

// Every file a queue table names is among the build's waves (both spellings of the back centre's).
TEST(PlayMChWav2Waves, EveryFileTheTablesNameIsInTheWaveFolder)
{
    CPlayMChWav2 player;
    size_t files = 0;
    // A failed ASSERT inside the lambda leaves only the lambda, so the loop below goes on with the
    // next queue.
    const auto check = [&] {
        for (const std::u16string& file : player.WaveQueue()) {
            ++files;
            // The queue holds Windows paths, which are mapped back before the file system is
            // asked.
            const std::optional<std::string> path = WindowsPathToLinux(file);
            ASSERT_TRUE(path.has_value());
            EXPECT_TRUE(std::filesystem::exists(*path)) << *path;
        }
    };
    // Runs past both ends of the keys used above. A refused key leaves an empty queue, so its
    // check passes without looking at a file.
    for (int key = -1; key <= 22; ++key) {
        player.QueueNoiseSequence(key, kWaveFolder.c_str(), 0xFFFFFFFF), check();
        player.QueueVoiceSequence(key, kWaveFolder.c_str(), 0xFFFFFFFF), check();
        player.QueueChannelWave(key, kWaveFolder.c_str()), check();
        player.QueueHeadphoneSequence(key, kWaveFolder.c_str()), check();
        player.QueueHeadphoneChannelWave(key, kWaveFolder.c_str()), check();
        player.Queue3DSwitchWave(key, kWaveFolder.c_str()), check();
    }
    // Guards against an empty success: if the queue calls were all refused, no file would have
    // been checked.
    EXPECT_GT(files, 100u);
}

}  // namespace
