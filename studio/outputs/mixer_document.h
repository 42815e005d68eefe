#pragma once
// The mixer pane's settings as the document the console keeps with its presets: root "Mixer" of
// version 1 with the monitor state, the recording format words and the Play and Rec strips' levels.
#include <optional>

#include "platform/mfc/string.h"
#include "studio/outputs/record_settings.h"
#include "studio/shared/kvsd_plugin.h"

class CMasterVolume;

// What a document holds, every part that it holds and that is sound.
struct MixerDocument {
    std::optional<int> monitor;            // 0, 1 or 2
    std::optional<RecordSettings> words;   // only with every word there and known
    std::optional<DWORD> playVolume;       // percent, at most 100
    std::optional<BOOL> playMute;
    std::optional<DWORD> recordVolume;     // percent, at most 100
    std::optional<CString> recordSource;
};

// The text of the document ("%d" numbers) into out (length with the terminator); E_FAIL for a null out
// or when the XML library beside the component cannot be loaded.
HRESULT WriteMixerDocument(HMODULE component, const MixerDocument& document, KVSDSTATE* out);
// Reads a document; E_FAIL when the library cannot be loaded, the text does not parse, neither the root
// nor an element below it is "Mixer", or its "Version" is not "1" (any case). Parts that are missing or
// out of range are left empty.
HRESULT ReadMixerDocument(HMODULE component, LPCWSTR text, MixerDocument* out);

// A volume as percent of its range's span (the minimum is not taken from the volume first); nullopt for
// an empty range.
std::optional<DWORD> VolumePercent(DWORD volume, DWORD minimum, DWORD maximum);
// The volume of a percent (0 to 100) of the range.
DWORD VolumeOfPercent(DWORD percent, DWORD minimum, DWORD maximum);
// The Play strip's part read from the master volume (what can be read of it).
void ReadPlayLevels(CMasterVolume& volume, MixerDocument* document);
// The Play strip's part given to the master volume.
void ApplyPlayLevels(CMasterVolume& volume, const MixerDocument& document);
