#pragma once
// The four words that decide how the next recording is written, in the order the format dialog edits
// them; their text on the format button; and their place in the component's property store.
#include "platform/mfc/string.h"
#include "platform/win32/win32_types.h"

class CComponentSettings;

enum : DWORD { kRecordMp3 = 0, kRecordWma = 1, kRecordWav = 2 };

// Texts of the resource library both the button and the format dialog show.
enum : UINT {
    kRecordBitsString = 128,          // the sample size, one number ("Bits: %d")
    kRecordMonoString = 130,
    kRecordStereoString = 131,
    kRecordMultichannelString = 132,  // channel names for the codes 1, 2 and above
    kRecordBitRateModeString = 134,
    kRecordQualityModeString = 135,   // the two MP3 modes
};

struct RecordSettings {
    DWORD format = kRecordWma;
    DWORD channel = 2;   // 1 mono, 2 stereo, above: every speaker of the layout (WAV only)
    DWORD type = 0;      // WAV: rate in Hz; MP3: 1 quality mode; WMA: the option flag
    DWORD quality = 128000;  // WAV: bits per sample; MP3, WMA: bits per second (MP3 quality mode: percent)

    // Back to the defaults, then "Format", "Channel", "Quality", "Value" in this order; the first read that
    // fails leaves it and the later words at their defaults (FALSE).
    BOOL Load(CComponentSettings& store);
    // The four in the same order; FALSE at the first write that fails.
    BOOL Save(CComponentSettings& store) const;
};

// "128 kbps" of a bit rate in bits per second.
CString KbpsText(DWORD bitsPerSecond);

// "WAV, Stereo, 44.100 kHz, 16 bit": kind, channels (strings 130-132), then the format's detail and quality.
// MP3 while no MP3 encoder is installed reads as WMA and *mp3Missing says so (when not null).
CString FormatRecordFormatText(DWORD format, DWORD channel, DWORD type, DWORD quality, bool* mp3Missing = nullptr);

// The values the format dialog offers, by format.
inline constexpr DWORD kMp3MonoBitRates[] = {8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000};
inline constexpr DWORD kMp3StereoBitRates[] = {24000,  32000,  40000,  48000,  56000,  64000,  80000, 96000,
                                               112000, 128000, 160000, 192000, 224000, 256000, 320000};
inline constexpr DWORD kWmaMonoBitRates[] = {32000, 48000};
inline constexpr DWORD kWmaStereoBitRates[] = {64000, 80000, 96000, 128000, 160000, 192000, 256000, 320000};
inline constexpr DWORD kSampleRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 96000, 192000};
inline constexpr DWORD kMultichannelSampleRates[] = {44100, 48000, 96000};
inline constexpr DWORD kSampleSizes[] = {8, 16, 24};
// The most channels a multichannel recording has (7.1).
constexpr DWORD kMostRecordChannels = 8;

// Words the dialog could have written: a known format, its channels, and a rate, mode, option and
// quality from its lists.
bool IsKnownRecordSettings(const RecordSettings& words);
