#pragma once
// Head-related impulse responses per mixing rate and the lookup from a direction to a record pair.
// The responses are measured data made at build time (gen/make_hrtf_tables.cpp); the ring layout
// below is the one fact both the generator and the lookup read.
#include <array>

#include "platform/base/windows_types.h"

// One ear's response: at full gain a tap of 16384 is unity; Delay is the ear's onset delay in
// samples at the table's rate (0 for the near ear).
struct HrtfRecord {
    SHORT Taps[25];
    USHORT Delay;
};
static_assert(sizeof(HrtfRecord) == 52);

constexpr ULONG HrtfRateCount = 3;
constexpr LONG HrtfTableRates[HrtfRateCount] = {22050, 44100, 48000};
// Largest far-ear delay per table: the 25-tap kernels read at most 28 + 31 samples back.
constexpr USHORT HrtfMaxDelay[HrtfRateCount] = {14, 29, 31};

// One ring of constant elevation: the right half circle from 180 down to 0 in `Spacing` steps (a
// pole holds one direction).
struct HrtfRing {
    LONG Elevation;
    LONG Spacing;  // 0 at the poles
    LONG Count;
    LONG FirstPair;
};

constexpr ULONG HrtfRingCount = 31;
constexpr std::array<HrtfRing, HrtfRingCount> MakeHrtfRings()
{
    std::array<HrtfRing, HrtfRingCount> rings{};
    LONG first = 0;
    for (ULONG r = 0; r < HrtfRingCount; ++r) {
        const LONG elevation = -90 + 6 * static_cast<LONG>(r);
        const LONG magnitude = elevation < 0 ? -elevation : elevation;
        const LONG spacing = magnitude == 90 ? 0 : magnitude >= 66 ? 12 : magnitude >= 36 ? 6 : 3;
        const LONG count = spacing == 0 ? 1 : 180 / spacing + 1;
        rings[r] = {elevation, spacing, count, first};
        first += count;
    }
    return rings;
}
constexpr std::array<HrtfRing, HrtfRingCount> HrtfRings = MakeHrtfRings();

constexpr ULONG HrtfDirectionCount =
    static_cast<ULONG>(HrtfRings[HrtfRingCount - 1].FirstPair + HrtfRings[HrtfRingCount - 1].Count);
constexpr ULONG HrtfRecordCount = 2 * HrtfDirectionCount;
static_assert(HrtfDirectionCount == 1111 && HrtfRings[10].FirstPair == 220 && HrtfRings[26].FirstPair == 1046);

// |azimuth| of direction j of a ring.
constexpr LONG HrtfRingAzimuth(const HrtfRing& ring, LONG j) { return 180 - j * ring.Spacing; }

// The quantised cells: 121 azimuth columns (-180 + 3c) by 31 rings, column by column.
constexpr ULONG HrtfColumnCount = 121;
constexpr ULONG HrtfIndexEntries = HrtfColumnCount * HrtfRingCount;

constexpr std::array<USHORT, HrtfIndexEntries> MakeHrtfDirectionIndex()
{
    std::array<USHORT, HrtfIndexEntries> index{};
    for (ULONG c = 0; c < HrtfColumnCount; ++c) {
        const LONG azimuth = -180 + 3 * static_cast<LONG>(c);
        const LONG magnitude = azimuth < 0 ? -azimuth : azimuth;
        for (ULONG r = 0; r < HrtfRingCount; ++r) {
            const HrtfRing& ring = HrtfRings[r];
            // A pole is one direction: every column of its row holds the pole pair.
            const LONG j = ring.Spacing == 0 ? 0 : (180 - magnitude) / ring.Spacing;
            index[c * HrtfRingCount + r] = static_cast<USHORT>(2 * (ring.FirstPair + j));
        }
    }
    return index;
}
constexpr std::array<USHORT, HrtfIndexEntries> HrtfDirectionIndex = MakeHrtfDirectionIndex();

// The measured tables, one per rate of HrtfTableRates, in a read-only section of their own.
extern const HrtfRecord HrtfTable[HrtfRateCount][HrtfRecordCount];

// Record number of the first record of the pair nearest the direction (degrees; the caller keeps
// azimuth within [-180, 180] and elevation within [-90, 90]).
USHORT HrtfRecordIndex(float azimuth, float elevation);

// The left- and right-ear records of a direction at a rate; a source on the left takes the mirror
// pair. The records live as long as the driver.
void FetchHrtfRecords(LONG rate, float azimuth, float elevation, const HrtfRecord** left, const HrtfRecord** right);
