/*
 * Checks the text composed for a recording format and the way its four words are loaded from and
 * saved to a component settings store. The expected texts are built with S from the same string
 * resources, so the tests follow the resource library's wording. The fixture holds that library
 * loaded for the whole test body. It also clears the variable by which one test hides the MP3
 * encoder, so the next test starts with the encoder visible.
 */
#include "studio/outputs/record_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "outside/codecprobe/codecprobe_api.h"
#include "platform/registry/temp_registry.h"
#include "studio/outputs/tests/studio_resources.h"
#include "studio/shared/component_settings.h"
#include "studio/shared/kvsd_manager.h"

namespace {

std::u16string S(UINT id) { return StudioResources::Text(id); }

class RecordSettingsTest : public ::testing::Test {
protected:
    void TearDown() override { unsetenv(kCodecprobeWithoutVariable); }
    StudioResources resources_;
};

TEST_F(RecordSettingsTest, TheTextNamesKindChannelsDetailAndQuality)
{
    // Takes the part of the label before its first colon; without a colon find gives npos and the
    // whole string is kept.
    const std::u16string bits = S(128).substr(0, S(128).find(u':'));
    ASSERT_FALSE(bits.empty());
    struct Case {
        // The meaning of type and quality depends on the format. For WAV they are the sample rate
        // and the bits, so 44100 reads 44.100 kHz. For MP3 type 0 makes quality a bit rate, cut to
        // whole kbps (128999 gives 128), and type 1 makes it a percentage.
        RecordSettings words;
        std::u16string text;
    } cases[] = {
        {{kRecordWav, 2, 44100, 16}, u"WAV, " + S(131) + u", 44.100 kHz, 16 " + bits},
        {{kRecordWav, 1, 8000, 8}, u"WAV, " + S(130) + u", 8.000 kHz, 8 " + bits},
        {{kRecordWav, 6, 48000, 0}, u"WAV, " + S(132)},
        {{kRecordMp3, 2, 0, 128000}, u"MP3, " + S(131) + u", " + S(134) + u", 128 kbps"},
        {{kRecordMp3, 1, 1, 60}, u"MP3, " + S(130) + u", " + S(135) + u", 60%"},
        {{kRecordMp3, 2, 0, 128999}, u"MP3, " + S(131) + u", " + S(134) + u", 128 kbps"},
        {{kRecordWma, 2, 0, 96000}, u"WMA, " + S(131) + u", 96 kbps"},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a call that never writes it fails the
        // check.
        bool missing = true;
        EXPECT_EQ(FormatRecordFormatText(c.words.format, c.words.channel, c.words.type, c.words.quality, &missing).Str(),
                  c.text);
        EXPECT_FALSE(missing);
    }
}

TEST_F(RecordSettingsTest, Mp3WithoutItsEncoderReadsAsWma)
{
    setenv(kCodecprobeWithoutVariable, "mp3", 1);
    bool missing = false;
    EXPECT_EQ(FormatRecordFormatText(kRecordMp3, 2, 0, 128000, &missing).Str(), u"WMA, " + S(131) + u", 128 kbps");
    EXPECT_TRUE(missing);
}

TEST_F(RecordSettingsTest, TheWordsLiveInThePropertyStoreAndAFailingReadLeavesTheDefaults)
{
    TempRegistry registry;
    CComponentSettings store;
    store.clsid = CLSID_StudioOutputs;
    // Every word differs from its default, so the checks below prove that a failing Load
    // overwrites old values instead of keeping them.
    RecordSettings words{kRecordWav, 1, 48000, 24};
    EXPECT_FALSE(words.Load(store)) << "nothing stored yet";
    EXPECT_EQ(words.format, static_cast<DWORD>(kRecordWma));
    EXPECT_EQ(words.channel, 2u);
    EXPECT_EQ(words.type, 0u);
    EXPECT_EQ(words.quality, 128000u);

    // With two words stored Load still returns false, yet it takes those two. A false result
    // therefore does not mean that nothing was read.
    ASSERT_EQ(store.SaveDword(u"Format", kRecordWav), 0);
    ASSERT_EQ(store.SaveDword(u"Channel", 1), 0);
    EXPECT_FALSE(words.Load(store)) << "no Quality: it and Value keep their defaults";
    EXPECT_EQ(words.format, static_cast<DWORD>(kRecordWav));
    EXPECT_EQ(words.channel, 1u);
    EXPECT_EQ(words.quality, 128000u);

    const RecordSettings saved{kRecordMp3, 2, 1, 60};
    EXPECT_TRUE(saved.Save(store));
    RecordSettings read;
    EXPECT_TRUE(read.Load(store));
    EXPECT_EQ(read.format, saved.format);
    EXPECT_EQ(read.channel, saved.channel);
    EXPECT_EQ(read.type, saved.type);
    EXPECT_EQ(read.quality, saved.quality);
}

}  // namespace
