#pragma once
// The pieces of a recording that follow from its words alone: the temporary file's name, the records the
// recorder is given, the message of a recorder error and a meter's percent.
#include <ctime>

#include "platform/ks/wave_format.h"
#include "platform/mfc/string.h"
#include "studio/outputs/record_settings.h"
#include "studio/recorder/kv_rec.h"

// The temporary recording without its extension: the folder, the record input's name with every character a
// file name may not hold (/ \ : * ? " < > |) and every control character as "_", then the local time
// " %Y-%m-%d %H-%M-%S".
CString RecordingTempName(const CString& folder, const CString& inputName, const std::tm& localTime);
// The extension the words' format writes: ".mp3", ".wma" or ".wav".
const WCHAR* RecordingExtension(DWORD format);

// WAV: the words' channels and bits for mono and stereo, else every speaker's channels (channelCount) with
// bits 0; MP3 and WMA: the stereo 44.1 kHz 16-bit capture the encoder takes.
WAVEFORMATEX RecordWaveFormat(const RecordSettings& words, WORD channelCount);
// The encoder's record of MP3 and WMA words.
_KVSTRUCT_ENCODER_FORMAT RecordEncoderFormat(const RecordSettings& words);

// The resource string a recorder error code shows; 0 for none.
UINT RecorderErrorString(DWORD code);

// Meters show levels from this floor up.
constexpr LONG kRecordMeterFloor = -72;
// A level's percent of the range; 0 for an empty or inverted range.
int RecordMeterPercent(LONG level, LONG low, LONG high);
