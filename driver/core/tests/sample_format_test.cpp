/*
 * Table tests for turning a wave format into the four words of a SampleFormat, for comparing two
 * SampleFormats, and for matching KS data formats with wildcards. The conversion rows pin down the
 * output as well as the status, because a rejected format may still leave a partly meaningful
 * result behind. The output is filled with a marker before each call, which separates words that
 * were written from words that were left alone.
 */
#include "driver/core/base/sample_format.h"

#include <gtest/gtest.h>

#include "platform/ks/ks_guids.h"

namespace {

// Fills the derived fields from the arguments, so 2 channels of 24 bits give a block of 2 * 24 / 8
// = 6 bytes. The extension fields are set for every tag, but only the extensible tag announces
// them.
WAVEFORMATEXTENSIBLE Wave(WORD tag, WORD channels, WORD bits, DWORD mask = 0, GUID sub = KSDATAFORMAT_SUBTYPE_PCM,
                          WORD cbSize = WAVEFORMATEXTENSIBLE_EXTENSION)
{
    WAVEFORMATEXTENSIBLE w{};
    w.Format.wFormatTag = tag;
    w.Format.nChannels = channels;
    w.Format.nSamplesPerSec = 48000;
    w.Format.wBitsPerSample = bits;
    w.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    w.Format.nAvgBytesPerSec = 48000u * w.Format.nBlockAlign;
    // For plain tags the size is 0, so the mask and sub-format behind the basic structure must be
    // ignored.
    w.Format.cbSize = tag == WAVE_FORMAT_EXTENSIBLE ? cbSize : 0;
    w.Samples.wValidBitsPerSample = bits;
    w.dwChannelMask = mask;
    w.SubFormat = sub;
    return w;
}

// A row expecting this in all four words says that the function returned before writing anything.
constexpr ULONG kUntouched = 0xDEADBEEF;
// The mask expected for tags that carry no channel mask. It differs from 0, which an extensible
// format yields when its own mask is 0.
constexpr ULONG kNoPositions = 0x80000000;

TEST(WaveFormatToSampleFormat, Table)
{
    // The expected words are rate, type, channels and mask. Types 1 to 4 are PCM with that many
    // bytes per sample, 5 is 32-bit float, and 0 goes with a rejected sample layout.
    struct Row {
        const char* what;
        WAVEFORMATEXTENSIBLE wave;
        NTSTATUS status;
        SampleFormat expected;
    };
    // Plain tags are refused with 3 or 4 channels, while extensible ones pass with 6 and 8. The
    // mask keeps its lowest bits up to the channel count: 0x30C with 2 channels becomes 0xC, and
    // 0x3 with 6 channels stays. Formats refused for their layout or channel count still fill the
    // output; an unknown tag or an extension of 21 bytes, one short, leaves it untouched.
    const Row rows[] = {
        {"pcm 8", Wave(WAVE_FORMAT_PCM, 1, 8), STATUS_SUCCESS, {48000, 1, 1, kNoPositions}},
        {"pcm 16", Wave(WAVE_FORMAT_PCM, 2, 16), STATUS_SUCCESS, {48000, 2, 2, kNoPositions}},
        {"pcm 24", Wave(WAVE_FORMAT_PCM, 2, 24), STATUS_SUCCESS, {48000, 3, 2, kNoPositions}},
        {"pcm 32", Wave(WAVE_FORMAT_PCM, 2, 32), STATUS_SUCCESS, {48000, 4, 2, kNoPositions}},
        {"pcm 3 channels", Wave(WAVE_FORMAT_PCM, 3, 16), STATUS_INVALID_PARAMETER, {48000, 2, 3, kNoPositions}},
        {"pcm 12 bits", Wave(WAVE_FORMAT_PCM, 2, 12), STATUS_INVALID_PARAMETER, {48000, 0, 2, kNoPositions}},
        {"float 32", Wave(WAVE_FORMAT_IEEE_FLOAT, 1, 32), STATUS_SUCCESS, {48000, 5, 1, kNoPositions}},
        {"float 64", Wave(WAVE_FORMAT_IEEE_FLOAT, 2, 64), STATUS_INVALID_PARAMETER, {48000, 0, 2, kNoPositions}},
        {"float 4 channels", Wave(WAVE_FORMAT_IEEE_FLOAT, 4, 32), STATUS_INVALID_PARAMETER,
         {48000, 5, 4, kNoPositions}},
        {"ext 2ch mask 0x3F", Wave(WAVE_FORMAT_EXTENSIBLE, 2, 16, 0x3F), STATUS_SUCCESS, {48000, 2, 2, 0x3}},
        {"ext 6ch mask 0x3", Wave(WAVE_FORMAT_EXTENSIBLE, 6, 16, 0x3), STATUS_SUCCESS, {48000, 2, 6, 0x3}},
        {"ext 2ch mask 0x30C", Wave(WAVE_FORMAT_EXTENSIBLE, 2, 16, 0x30C), STATUS_SUCCESS, {48000, 2, 2, 0xC}},
        {"ext mask 0", Wave(WAVE_FORMAT_EXTENSIBLE, 8, 24, 0), STATUS_SUCCESS, {48000, 3, 8, 0}},
        {"ext float", Wave(WAVE_FORMAT_EXTENSIBLE, 6, 32, 0x3F, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT), STATUS_SUCCESS,
         {48000, 5, 6, 0x3F}},
        {"ext float 24", Wave(WAVE_FORMAT_EXTENSIBLE, 2, 24, 0x3, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT),
         STATUS_INVALID_PARAMETER, {48000, 0, 2, 0x3}},
        {"ext other subformat", Wave(WAVE_FORMAT_EXTENSIBLE, 2, 16, 0x3, KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF),
         STATUS_INVALID_PARAMETER, {48000, 0, 2, 0x3}},
        {"ext short extension", Wave(WAVE_FORMAT_EXTENSIBLE, 2, 16, 0x3, KSDATAFORMAT_SUBTYPE_PCM, 21),
         STATUS_INVALID_PARAMETER, {kUntouched, kUntouched, kUntouched, kUntouched}},
        {"ac3 tag", Wave(WAVE_FORMAT_DOLBY_AC3_SPDIF, 2, 16), STATUS_INVALID_PARAMETER,
         {kUntouched, kUntouched, kUntouched, kUntouched}},
    };
    for (const auto& row : rows) {
        SampleFormat out{kUntouched, kUntouched, kUntouched, kUntouched};
        // Only the basic structure is passed, so the tag and cbSize are what tell the function
        // that more fields follow.
        EXPECT_EQ(WaveFormatToSampleFormat(&out, &row.wave.Format), row.status) << row.what;
        EXPECT_EQ(out.SampleRate, row.expected.SampleRate) << row.what;
        EXPECT_EQ(out.SampleType, row.expected.SampleType) << row.what;
        EXPECT_EQ(out.Channels, row.expected.Channels) << row.what;
        EXPECT_EQ(out.ChannelMask, row.expected.ChannelMask) << row.what;
    }
}

TEST(SampleFormat, EveryWordTakesPartInEquality)
{
    const SampleFormat base{48000, 5, 2, 0x3};
    EXPECT_TRUE(base == base);
    EXPECT_FALSE(base != base);
    // Flips the lowest bit of one word at a time: 48000 becomes 48001, type 5 becomes 4, 2
    // channels become 3 and mask 0x3 becomes 0x2. A word left out of the comparison would make its
    // round fail.
    for (int word = 0; word < 4; ++word) {
        SampleFormat other = base;
        (&other.SampleRate)[word] ^= 1;
        EXPECT_FALSE(base == other) << word;
        EXPECT_TRUE(base != other) << word;
    }
}

TEST(DataFormatMatches, Table)
{
    const KSDATAFORMAT wave{82, 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
                            KSDATAFORMAT_SPECIFIER_WAVEFORMATEX};
    // Matches on either side. Its size of 64 against 82 does not matter, so the size takes no part
    // in the match.
    const KSDATAFORMAT wildcard{64, 0, 0, 0, GUID_NULL, GUID_NULL, GUID_NULL};
    KSDATAFORMAT anySub = wave;
    anySub.SubFormat = GUID_NULL;
    KSDATAFORMAT otherSpecifier = wave;
    otherSpecifier.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
    KSDATAFORMAT otherSub = wave;
    otherSub.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    KSDATAFORMAT otherMajor = wave;
    // A null major format by itself is not a wildcard; the row using it expects no match.
    otherMajor.MajorFormat = GUID_NULL;
    KSDATAFORMAT nullSpecifier = wave;
    // The specifier, too, has to be equal once the major format is a real one. Only the sub-format
    // may then be null.
    nullSpecifier.Specifier = GUID_NULL;
    struct Row {
        const char* what;
        // References, so the formats above must stay alive and unchanged while the rows are used.
        const KSDATAFORMAT& a;
        const KSDATAFORMAT& b;
        bool match;
    };
    const Row rows[] = {
        {"same", wave, wave, true},
        {"wildcard left", wildcard, otherSub, true},
        {"wildcard right", otherSpecifier, wildcard, true},
        {"null sub-format", anySub, otherSub, true},
        {"other sub-format", wave, otherSub, false},
        {"other specifier", wave, otherSpecifier, false},
        {"null specifier is no wildcard", wave, nullSpecifier, false},
        {"other major", wave, otherMajor, false},
    };
    for (const auto& row : rows) EXPECT_EQ(DataFormatMatches(&row.a, &row.b), row.match) << row.what;
}

} // namespace
