/*
 * Derives what a recording needs from its settings and input name: the temporary path, the
 * extension, the capture and encoder records, the error text and the meter percent. The functions
 * keep no state and do not call one another, so they can be used in any order.
 */
#include "studio/outputs/record_names.h"

#include <string>

#include "platform/base/wide_string.h"

namespace {

bool ForbiddenInName(char16_t c)
{
    return c < 0x20 || c == 0x7F || std::u16string_view(u"/\\:*?\"<>|").find(c) != std::u16string_view::npos;
}

}  // namespace

// The folder is joined without a separator, so it must already end in one. Only the input name is
// cleaned: "Mic: A/B" becomes "Mic_ A_B".
CString RecordingTempName(const CString& folder, const CString& inputName, const std::tm& localTime)
{
    std::u16string name = inputName.Str();
    for (char16_t& c : name)
        if (ForbiddenInName(c)) c = u'_';
    char stamp[32] = {};
    // Hyphens separate the time because a colon is not allowed in a file name; the 20 characters
    // and the terminator fit the buffer.
    std::strftime(stamp, sizeof stamp, " %Y-%m-%d %H-%M-%S", &localTime);
    return CString((folder.Str() + name + Utf8ToUtf16Lossy(stamp)).c_str());
}

const WCHAR* RecordingExtension(DWORD format)
{
    if (format == kRecordWav) return u".wav";
    return format == kRecordMp3 ? u".mp3" : u".wma";
}

WAVEFORMATEX RecordWaveFormat(const RecordSettings& words, WORD channelCount)
{
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.cbSize = sizeof(WAVEFORMATEX);
    if (words.format != kRecordWav) {
        format.nChannels = 2;
        format.nSamplesPerSec = 44100;
        format.wBitsPerSample = 16;
    } else if (words.channel == 1 || words.channel == 2) {
        format.nChannels = static_cast<WORD>(words.channel);
        format.nSamplesPerSec = words.type;
        format.wBitsPerSample = static_cast<WORD>(words.quality);
    } else {
        format.nChannels = channelCount;
        format.nSamplesPerSec = words.type;
        format.wBitsPerSample = 0;
    }
    // Both sizes follow from the fields above: 16 bits and 2 channels give 4 bytes a block, and at
    // 44100 Hz 176400 bytes a second. With bits 0 both are 0.
    format.nBlockAlign = static_cast<WORD>(format.wBitsPerSample / 8 * format.nChannels);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    return format;
}

_KVSTRUCT_ENCODER_FORMAT RecordEncoderFormat(const RecordSettings& words)
{
    _KVSTRUCT_ENCODER_FORMAT record{};
    // The first word carries the record's own size; words not set here stay zero from the
    // initialiser.
    record.dwWords[0] = sizeof record;
    record.dwWords[1] = words.format == kRecordMp3 && words.type ? 1 : 0;
    record.dwWords[2] = words.quality;
    record.dwWords[4] = words.format == kRecordMp3 ? 0 : words.type;
    return record;
}

UINT RecorderErrorString(DWORD code)
{
    switch (code) {
    case 1:
    case 13:
        return 450;
    case 2:
        return 451;
    case 3:
        return 452;
    case 4:
        return 453;
    case 6:
        return 455;
    case 7:
        return 456;
    case 8:
    case 11:
        return 457;
    case 9:
        return 458;
    case 10:
    case 12:
        return 459;
    // Codes without a case, 5 among them, have no text.
    default:
        return 0;
    }
}

// Widened before subtracting so that extreme values cannot overflow. From -72 to 0, level -36
// gives 36 * 100 / 72 = 50. The result is not clamped: level 6 gives 108, and one below low a
// negative percent.
int RecordMeterPercent(LONG level, LONG low, LONG high)
{
    if (high <= low) return 0;
    return static_cast<int>((static_cast<long long>(level) - low) * 100 / (static_cast<long long>(high) - low));
}
