#include "driver/engine/hrtf_tables.h"

#include <cmath>
#include <cstdlib>

#include "driver/engine/rounding.h"

USHORT HrtfRecordIndex(float azimuth, float elevation)
{
    LONG step = 12;
    if (elevation >= -33.0f && elevation < 33.0f) {
        step = 3;
    } else if (elevation >= -63.0f && elevation < 63.0f) {
        step = 6;
    }
    // Half a step before dividing lands each angle on the nearest grid point of its ring.
    const LONG n = TruncateToInt((azimuth + 180.0f) + static_cast<float>(step) / 2.0f);
    const LONG c = step == 3 ? n / 3 : step == 6 ? (n / 6) * 2 : (n / 12) * 4;
    const LONG r = TruncateToInt((elevation + 90.0f) + 3.0f) / 6;
    return HrtfDirectionIndex[static_cast<ULONG>(c) * HrtfRingCount + static_cast<ULONG>(r)];
}

void FetchHrtfRecords(LONG rate, float azimuth, float elevation, const HrtfRecord** left, const HrtfRecord** right)
{
    // Only the three table rates reach here from the voices; any other takes the nearest table
    // rather than reading outside them.
    ULONG t = 0;
    for (ULONG i = 1; i < HrtfRateCount; ++i) {
        if (std::llabs(LONGLONG{rate} - HrtfTableRates[i]) < std::llabs(LONGLONG{rate} - HrtfTableRates[t])) {
            t = i;
        }
    }
    // A direction out of range must not index past the tables: wrap the azimuth, clamp the
    // elevation, and a NaN (or an infinite azimuth) is straight ahead.
    if (!(azimuth >= -180.0f && azimuth <= 180.0f)) {
        azimuth = std::isfinite(azimuth) ? std::remainder(azimuth, 360.0f) : 0.0f;
    }
    if (std::isnan(elevation)) {
        elevation = 0.0f;
    }
    elevation = elevation < -90.0f ? -90.0f : elevation > 90.0f ? 90.0f : elevation;
    const HrtfRecord* table = HrtfTable[t];
    const USHORT i = HrtfRecordIndex(azimuth, elevation);
    if (azimuth >= 0.0f) {
        *left = &table[i];
        *right = &table[i + 1];
    } else {
        *left = &table[i + 1];
        *right = &table[i];
    }
}
