#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/framework/play_mch_wav2.h"

namespace {

std::vector<std::u16string> Queue(const CPlayMChWav2& player)
{
    return {player.WaveQueue().begin(), player.WaveQueue().end()};
}

std::vector<std::u16string> In(const std::u16string& folder, std::vector<std::u16string> files)
{
    for (auto& file : files) file = folder + file;
    return files;
}

constexpr char16_t kFolder[] = u"Z:\\suite\\WaveFile\\";

TEST(PlayMChWav2, NoiseAndVoiceSequencesFollowTheLayoutAndTheMask)
{
    struct Case {
        int layout;
        DWORD mask;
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
        player.QueueFile(u"x.wav");
        EXPECT_FALSE(player.QueueVoiceSequence(layout, kFolder, 0xFFFFFFFF)) << layout;
        EXPECT_TRUE(player.WaveQueue().empty());
    }
}

TEST(PlayMChWav2, SingleWavesByChannelPositionAndSelection)
{
    CPlayMChWav2 player;
    struct Case {
        BOOL (CPlayMChWav2::*queue)(int, const WCHAR*);
        int key;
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
        player.QueueFile(u"left over.wav");
        EXPECT_EQ((player.*c.queue)(c.key, kFolder), c.file != nullptr) << c.key;
        EXPECT_EQ(Queue(player), c.file ? In(kFolder, {c.file}) : std::vector<std::u16string>{}) << c.key;
    }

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
    EXPECT_TRUE(player.IsIdle());
    EXPECT_FALSE(player.PlayNext());
    EXPECT_FALSE(player.ReplayCurrent());
    EXPECT_TRUE(player.StopCurrent());
    EXPECT_EQ(Queue(player), In(kFolder, {u"FRNoise.wav"}));

    // No folder is refused rather than looked for at the root; a folder without the library fails to load.
    EXPECT_FALSE(player.Open(nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(player.Open(nullptr, nullptr, nullptr, u""));
    EXPECT_FALSE(player.Open(nullptr, nullptr, nullptr, u"Z:\\no such folder"));
    EXPECT_FALSE(player.PlayNext());
    EXPECT_FALSE(player.ReplayCurrent());
    EXPECT_TRUE(player.ClearQueue());
    EXPECT_TRUE(player.WaveQueue().empty());
    EXPECT_TRUE(player.IsIdle());
}

}  // namespace
