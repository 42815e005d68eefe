/*
 * Checks the helper functions behind recording: the temporary file name, the extension, the wave
 * and encoder formats, the error strings and the meter percentage. Most tests walk a table of
 * inputs and expected results, and they share no fixture, so a new case is normally one more row.
 */
#include "studio/outputs/record_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// std::tm counts years from 1900 and months from 0, so 2026 and 12 become 126 and 11. The weekday
// and day of the year stay zero.
std::tm At(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

struct NameCase {
    std::u16string input;
    std::u16string name;
};

TEST(RecordingTempName, EveryCharacterAFileNameMayNotHoldBecomesAnUnderscore)
{
    const std::tm when = At(2026, 12, 17, 0, 5, 9);
    // Replacement is one for one: in the second name the slash, the backslash with the quote, and
    // the colon give one, two and one underscores. Control characters count as forbidden too. The
    // time is zero-padded and uses hyphens, since a colon could not stand in the name.
    const std::vector<NameCase> cases{
        {u"Line In", u"Line In 2026-12-17 00-05-09"},
        {u"a/b\\\"c:d", u"a_b__c_d 2026-12-17 00-05-09"},
        {u"*?<>|", u"_____ 2026-12-17 00-05-09"},
        {u"Mic\tfront\x01", u"Mic_front_ 2026-12-17 00-05-09"},
        {u"", u" 2026-12-17 00-05-09"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(std::u16string(RecordingTempName(u"Z:\\tmp\\", c.input.c_str(), when).Str()), u"Z:\\tmp\\" + c.name)
            << std::string(c.input.begin(), c.input.end());
}

TEST(RecordingExtension, ByFormat)
{
    EXPECT_EQ(std::u16string(RecordingExtension(kRecordMp3)), u".mp3");
    EXPECT_EQ(std::u16string(RecordingExtension(kRecordWma)), u".wma");
    EXPECT_EQ(std::u16string(RecordingExtension(kRecordWav)), u".wav");
}

struct FormatCase {
    const char* name;
    RecordSettings words;
    WORD speakers;
    // tag, channels, rate, average bytes, block align, bits, cbSize
    std::vector<DWORD> expected;
};

TEST(RecordWaveFormat, ChannelsBitsAndTheDerivedSizes)
{
    // Block align is channels * bits / 8 and average bytes is rate * block align: 2 * 16 / 8 = 4
    // and 44100 * 4 = 176400. Channel word 3 takes its channel count from speakers and leaves the
    // bits and derived sizes zero. MP3 and WMA give 44100 Hz, 16-bit stereo whatever their words
    // say.
    const std::vector<FormatCase> cases{
        {"WAV stereo", {kRecordWav, 2, 44100, 16}, 6, {1, 2, 44100, 176400, 4, 16, 18}},
        {"WAV mono 24", {kRecordWav, 1, 96000, 24}, 6, {1, 1, 96000, 288000, 3, 24, 18}},
        {"WAV every speaker", {kRecordWav, 3, 48000, 16}, 6, {1, 6, 48000, 0, 0, 0, 18}},
        {"MP3", {kRecordMp3, 1, 0, 64000}, 6, {1, 2, 44100, 176400, 4, 16, 18}},
        {"WMA", {kRecordWma, 2, 1, 128000}, 8, {1, 2, 44100, 176400, 4, 16, 18}},
    };
    for (const FormatCase& c : cases) {
        const WAVEFORMATEX f = RecordWaveFormat(c.words, c.speakers);
        EXPECT_EQ((std::vector<DWORD>{f.wFormatTag, f.nChannels, f.nSamplesPerSec, f.nAvgBytesPerSec, f.nBlockAlign, f.wBitsPerSample, f.cbSize}),
                  c.expected)
            << c.name;
    }
}

TEST(RecordEncoderFormat, WordsCountFromOne)
{
    // The first word, 24, equals the size of the six words in bytes. MP3 puts its type in the
    // second word; WMA leaves that at 0 and puts its type in the fifth.
    const _KVSTRUCT_ENCODER_FORMAT quality = RecordEncoderFormat({kRecordMp3, 2, 1, 60});
    EXPECT_EQ(std::vector<DWORD>(quality.dwWords, quality.dwWords + 6), (std::vector<DWORD>{24, 1, 60, 0, 0, 0}));
    const _KVSTRUCT_ENCODER_FORMAT rate = RecordEncoderFormat({kRecordMp3, 2, 0, 128000});
    EXPECT_EQ(std::vector<DWORD>(rate.dwWords, rate.dwWords + 6), (std::vector<DWORD>{24, 0, 128000, 0, 0, 0}));
    const _KVSTRUCT_ENCODER_FORMAT wma = RecordEncoderFormat({kRecordWma, 2, 1, 96000});
    EXPECT_EQ(std::vector<DWORD>(wma.dwWords, wma.dwWords + 6), (std::vector<DWORD>{24, 0, 96000, 0, 1, 0}));
}

TEST(RecorderErrorString, TheTableOfCodes)
{
    // Several codes share a string: 1 and 13, 8 and 11, 10 and 12. Codes without one, such as 5
    // and those from 14 up, give 0.
    const std::vector<std::pair<DWORD, UINT>> table{{0, 0},    {1, 450},  {2, 451},  {3, 452},  {4, 453},  {5, 0},   {6, 455},
                                                    {7, 456},  {8, 457},  {9, 458},  {10, 459}, {11, 457}, {12, 459}, {13, 450},
                                                    {14, 0},   {15, 0},   {0xFFFFFFFF, 0}};
    for (const auto& [code, text] : table) EXPECT_EQ(RecorderErrorString(code), text) << code;
}

TEST(RecordMeterPercent, OfTheRangeAndZeroForAnEmptyOne)
{
    EXPECT_EQ(RecordMeterPercent(-36, -72, 0), 50);
    EXPECT_EQ(RecordMeterPercent(-72, -72, 0), 0);
    EXPECT_EQ(RecordMeterPercent(0, -72, 0), 100);
    // (-1 + 72) * 100 / 72 is 98.6, cut to 98. A range whose low end equals or exceeds its high
    // end gives 0, which also avoids dividing by zero.
    EXPECT_EQ(RecordMeterPercent(-1, -72, 0), 98) << "integer division";
    EXPECT_EQ(RecordMeterPercent(5, 0, 0), 0);
    EXPECT_EQ(RecordMeterPercent(5, 10, 0), 0);
}

}  // namespace
