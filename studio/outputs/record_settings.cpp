/*
 * Loads, saves, describes and checks the four words that define a recording's format. The meaning
 * of type and quality depends on format, so the text and the check both branch on format first.
 * Load accepts whatever numbers the store holds; IsKnownRecordSettings is the separate test for
 * whether they form a usable combination.
 */
#include "studio/outputs/record_settings.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "studio/shared/component_settings.h"
#include "studio/shared/encoder_format_query.h"

namespace {

constexpr WCHAR kFormatValue[] = u"Format";
constexpr WCHAR kChannelValue[] = u"Channel";
constexpr WCHAR kQualityValue[] = u"Quality";
// The type word is stored as "Value"; renaming it would lose the settings users have saved.
constexpr WCHAR kTypeValue[] = u"Value";

}  // namespace

// The division is in whole numbers and drops the remainder: 128000 gives "128 kbps" and 22050
// gives "22 kbps".
CString KbpsText(DWORD bitsPerSecond)
{
    CString text;
    text.Format(u"%.0f kbps", static_cast<double>(bitsPerSecond / 1000));
    return text;
}

BOOL RecordSettings::Load(CComponentSettings& store)
{
    *this = RecordSettings{};
    const std::pair<LPCWSTR, DWORD*> words[] = {
        {kFormatValue, &format}, {kChannelValue, &channel}, {kQualityValue, &quality}, {kTypeValue, &type}};
    for (const auto& [name, word] : words) {
        // Read into a copy, so that a failing read cannot disturb the default in the member.
        DWORD value = *word;
        if (store.ReadDword(name, &value) != 0) return FALSE;
        *word = value;
    }
    return TRUE;
}

BOOL RecordSettings::Save(CComponentSettings& store) const
{
    const std::pair<LPCWSTR, DWORD> words[] = {
        {kFormatValue, format}, {kChannelValue, channel}, {kQualityValue, quality}, {kTypeValue, type}};
    // Words written before a failure stay in the store; nothing is rolled back.
    for (const auto& [name, value] : words)
        if (store.SaveDword(name, value) != 0) return FALSE;
    return TRUE;
}

CString FormatRecordFormatText(DWORD format, DWORD channel, DWORD type, DWORD quality, bool* mp3Missing)
{
    if (mp3Missing) *mp3Missing = false;
    CString kind;
    CString detail;
    CString amount;
    if (format == kRecordMp3 && !IsMp3EncoderAvailable()) {
        if (mp3Missing) *mp3Missing = true;
        // Only the local copy changes, so the caller's setting stays MP3 and shows as such again
        // once an encoder is available.
        format = kRecordWma;
    }
    if (format == kRecordMp3) {
        kind = u"MP3";
        if (type == 1) {
            detail.LoadString(kRecordQualityModeString);
            amount.Format(u"%d%%", static_cast<int>(quality));
        } else {
            detail.LoadString(kRecordBitRateModeString);
            amount = KbpsText(quality);
        }
    } else if (format == kRecordWma) {
        kind = u"WMA";
        amount = KbpsText(quality);
    } else {
        kind = u"WAV";
        if (channel == 1 || channel == 2) {
            CString unit;
            unit.LoadString(kRecordBitsString);
            // Cuts the unit out of a translatable pattern: "Bits: %d" has its colon at 4, so 16
            // gives "16 Bits". Without a usable colon the text before "%" serves, and without
            // either the whole string.
            int end = unit.Find(u':');
            if (end <= 0) end = unit.Find(u'%');
            amount.Format(u"%d ", static_cast<int>(quality));
            amount += end >= 0 ? unit.Left(end) : unit;
            detail.Format(u"%.3f kHz", type * 0.001);
        }
    }
    CString channels;
    // Any code other than 1 or 2, including 0, reads as multichannel.
    channels.LoadString(channel == 1 ? kRecordMonoString : channel == 2 ? kRecordStereoString : kRecordMultichannelString);
    CString text = kind;
    // Empty parts are skipped, so multichannel WAV, which sets neither detail nor amount, ends
    // after the channels without stray commas.
    for (const CString* part : {&channels, &detail, &amount})
        if (!part->IsEmpty()) text += u", " + *part;
    return text;
}

namespace {

template <size_t N>
bool IsListed(const DWORD (&list)[N], DWORD value)
{
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

}  // namespace

bool IsKnownRecordSettings(const RecordSettings& words)
{
    const bool mono = words.channel == 1;
    switch (words.format) {
    case kRecordMp3:
        if (words.channel != 1 && words.channel != 2) return false;
        // In quality mode the word is a percent, so it is checked as a range; otherwise it must be
        // a listed bit rate. 320000 passes for stereo and fails for mono.
        if (words.type == 1) return words.quality >= 1 && words.quality <= 100;
        return words.type == 0 && (mono ? IsListed(kMp3MonoBitRates, words.quality) : IsListed(kMp3StereoBitRates, words.quality));
    case kRecordWma:
        if (words.channel != 1 && words.channel != 2) return false;
        return words.type <= 1 && (mono ? IsListed(kWmaMonoBitRates, words.quality) : IsListed(kWmaStereoBitRates, words.quality));
    case kRecordWav:
        if (words.channel == 0 || words.channel > kMostRecordChannels) return false;
        // Above two channels a sample size of 0 is valid too, matching RecordWaveFormat, which
        // leaves the bits at 0 for such recordings.
        if (words.channel > 2) return IsListed(kMultichannelSampleRates, words.type) && (words.quality == 0 || IsListed(kSampleSizes, words.quality));
        return IsListed(kSampleRates, words.type) && IsListed(kSampleSizes, words.quality);
    default:
        return false;
    }
}
