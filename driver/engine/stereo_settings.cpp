/*
 * Stores a switch and raises its change bit only when the value differs, so setting the same value
 * again triggers no reconfiguration; TakeChanges then moves the raised bits into PreviousFlags.
 */
#include "driver/engine/stereo_settings.h"

void StereoDuplicationSettings::SetEnable(LONG value)
{
    if (Enable.load() != value) {
        Enable = value;
        ChangeFlags.fetch_or(1);
    }
}

void StereoDuplicationSettings::SetFocus(LONG value)
{
    if (Focus.load() != value) {
        Focus = value;
        ChangeFlags.fetch_or(2);
    }
}

void StereoDuplicationSettings::TakeChanges() { PreviousFlags = TakeChangeBits(ChangeFlags); }

void StereoUpmixSettings::SetEnable(ULONG mode, LONG value)
{
    if (Enable[mode].load() != value) {
        Enable[mode] = value;
        ChangeFlags[mode].fetch_or(1);
    }
}

void StereoUpmixSettings::SetFocus(ULONG mode, LONG value)
{
    if (Focus[mode].load() != value) {
        Focus[mode] = value;
        ChangeFlags[mode].fetch_or(2);
    }
}

void StereoUpmixSettings::TakeChanges()
{
    // Each take overwrites PreviousFlags, so a change shows there until the next take only.
    for (ULONG m = 0; m < 3; ++m) {
        PreviousFlags[m] = TakeChangeBits(ChangeFlags[m]);
    }
}
