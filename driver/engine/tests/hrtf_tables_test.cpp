/*
 * Pins down how a sample rate, azimuth and elevation become a left and a right HRTF record, and
 * what the tables behind that choice hold. A direction owns two neighbouring records, the even one
 * for the far ear and the odd one for the near ear, so the tests name a pair by its even number
 * and add 1 for its partner. A positive azimuth gives the left ear the even record; a negative one
 * exchanges the ears. The tests start with the lookup, go on to the direction index and end with
 * the contents of the tables.
 */
#include "driver/engine/hrtf_tables.h"
#include "driver/engine/testing/test_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// An unlisted rate gives HrtfRateCount, one past the last table. SelectionCases indexes HrtfTable
// with the result unchecked, so a new case there needs a rate found in HrtfTableRates.
ULONG TableOf(LONG rate)
{
    for (ULONG t = 0; t < HrtfRateCount; ++t) {
        if (HrtfTableRates[t] == rate) {
            return t;
        }
    }
    return HrtfRateCount;
}

// Record number of the first record of direction j of the ring at `elevation`.
LONG RecordOf(LONG elevation, LONG j)
{
    for (const HrtfRing& ring : HrtfRings) {
        if (ring.Elevation == elevation) {
            return 2 * (ring.FirstPair + j);
        }
    }
    // No ring has this elevation. The value is no usable index, so callers must name an existing
    // ring; j is not checked against the ring's Count either.
    return -1;
}

bool SameRecord(const HrtfRecord& a, const HrtfRecord& b)
{
    for (int k = 0; k < 25; ++k) {
        if (a.Taps[k] != b.Taps[k]) {
            return false;
        }
    }
    return a.Delay == b.Delay;
}

struct Selection {
    LONG rate;
    float azimuth, elevation;
    LONG left, right;  // record numbers in the rate's table
};

TEST(HrtfRecords, SelectionCases)
{
    // Directions on a ring count from behind to ahead: with 3-degree spacing the azimuth is 180 -
    // 3j, so j = 0 is 180, j = 30 is 90 and j = 60 is 0. The elevation picks the nearest ring
    // first, and that ring's spacing then rounds the azimuth. At elevation 32.9 the ring is 30 and
    // azimuth 3 is j = 59; at 33.0 the ring is 36, where 6-degree steps make it j = 29.
    const Selection cases[] = {
        {48000, 90.0f, 0.0f, RecordOf(0, 30), RecordOf(0, 30) + 1},
        {48000, -90.0f, 0.0f, RecordOf(0, 30) + 1, RecordOf(0, 30)},
        {48000, 0.0f, 0.0f, RecordOf(0, 60), RecordOf(0, 60) + 1},
        {48000, -0.0f, 0.0f, RecordOf(0, 60), RecordOf(0, 60) + 1},  // -0 is not left of centre
        {44100, 180.0f, 0.0f, RecordOf(0, 0), RecordOf(0, 0) + 1},
        {44100, -180.0f, 0.0f, RecordOf(0, 0) + 1, RecordOf(0, 0)},
        {22050, 0.0f, 32.9f, RecordOf(30, 60), RecordOf(30, 60) + 1},
        {22050, 3.0f, 32.9f, RecordOf(30, 59), RecordOf(30, 59) + 1},
        {22050, 3.0f, 33.0f, RecordOf(36, 29), RecordOf(36, 29) + 1},  // 6-degree grid: 3 rounds to 6
        {48000, 0.0f, -63.0f, RecordOf(-60, 30), RecordOf(-60, 30) + 1},
        {48000, 0.0f, -63.01f, RecordOf(-66, 15), RecordOf(-66, 15) + 1},
        {48000, 37.0f, 90.0f, 2220, 2221},
        {48000, -123.0f, 90.0f, 2221, 2220},
        {44100, 77.0f, -90.0f, 0, 1},
        {48000, 1.4f, 0.0f, RecordOf(0, 60), RecordOf(0, 60) + 1},
        {48000, 1.6f, 0.0f, RecordOf(0, 59), RecordOf(0, 59) + 1},
        {48000, -1.6f, 0.0f, RecordOf(0, 59) + 1, RecordOf(0, 59)},
        {48000, 100.0f, -70.0f, RecordOf(-72, 7), RecordOf(-72, 7) + 1},  // 12-degree grid: 100 to 96
    };
    for (const Selection& c : cases) {
        const HrtfRecord* left = nullptr;
        const HrtfRecord* right = nullptr;
        FetchHrtfRecords(c.rate, c.azimuth, c.elevation, &left, &right);
        const HrtfRecord* table = HrtfTable[TableOf(c.rate)];
        // Subtracting the table's start turns the pointer back into a record number, which is
        // meaningful because the lookup must have picked the table of this same rate.
        EXPECT_EQ(left - table, c.left) << c.rate << " " << c.azimuth << " " << c.elevation;
        EXPECT_EQ(right - table, c.right) << c.rate << " " << c.azimuth << " " << c.elevation;
    }
}

TEST(HrtfRecords, SideDirectionHasTheDelayOnTheFarEarOnly)
{
    for (ULONG t = 0; t < HrtfRateCount; ++t) {
        const HrtfRecord* left = nullptr;
        const HrtfRecord* right = nullptr;
        FetchHrtfRecords(HrtfTableRates[t], 90.0f, 0.0f, &left, &right);
        // At +90 the source is on the right, so the sound reaches the left ear later.
        EXPECT_GT(left->Delay, 0) << HrtfTableRates[t];
        EXPECT_EQ(right->Delay, 0);
        const HrtfRecord* mirrorLeft = nullptr;
        const HrtfRecord* mirrorRight = nullptr;
        FetchHrtfRecords(HrtfTableRates[t], -90.0f, 0.0f, &mirrorLeft, &mirrorRight);
        // Pointers are compared, not contents: the mirrored direction must reuse the same two
        // records with the ears exchanged.
        EXPECT_EQ(mirrorLeft, right);
        EXPECT_EQ(mirrorRight, left);
    }
}

TEST(HrtfRecords, SameDirectionNumberInEveryTable)
{
    const float directions[][2] = {{13.0f, 7.0f}, {-151.0f, -45.0f}, {88.0f, 71.0f}, {-2.0f, -88.0f}};
    for (const auto& d : directions) {
        const HrtfRecord* first = nullptr;
        const HrtfRecord* unused = nullptr;
        // Table 0 is the reference for the others. Offsets are compared because the pointers
        // themselves lie in a different table for each rate.
        FetchHrtfRecords(HrtfTableRates[0], d[0], d[1], &first, &unused);
        for (ULONG t = 1; t < HrtfRateCount; ++t) {
            const HrtfRecord* left = nullptr;
            FetchHrtfRecords(HrtfTableRates[t], d[0], d[1], &left, &unused);
            EXPECT_EQ(left - HrtfTable[t], first - HrtfTable[0]) << d[0] << " " << d[1];
        }
    }
}

// Out-of-range directions and rates stay inside the tables.
TEST(HrtfRecords, OutOfRangeInputsStayInsideTheTables)
{
    // Pairs an unusual input with an ordinary one that must select the very same records.
    struct Case {
        LONG rate;
        float azimuth, elevation;
        LONG sameAsRate;
        float sameAsAzimuth, sameAsElevation;
    };
    // Azimuths wrap by whole turns (400 - 360 = 40, -270 + 360 = 90) while elevations are clamped
    // (200 becomes 90). NaN counts as 0 for either angle, and so does an infinite azimuth. 540
    // must end at -180 rather than 180: both name the pair behind the head, but with the ears
    // exchanged, and the pointers would differ.
    const Case cases[] = {
        {48000, NaN, 0.0f, 48000, 0.0f, 0.0f},
        {48000, 30.0f, NaN, 48000, 30.0f, 0.0f},
        {48000, Inf, -Inf, 48000, 0.0f, -90.0f},
        {48000, 540.0f, 0.0f, 48000, -180.0f, 0.0f},
        {48000, 400.0f, 0.0f, 48000, 40.0f, 0.0f},
        {48000, -270.0f, 10.0f, 48000, 90.0f, 10.0f},
        {48000, 270.0f, 10.0f, 48000, -90.0f, 10.0f},
        {48000, 45.0f, 200.0f, 48000, 45.0f, 90.0f},
        {48000, 45.0f, -95.0f, 48000, 45.0f, -90.0f},
        {32000, 45.0f, 0.0f, 22050, 45.0f, 0.0f},
        {0, 45.0f, 0.0f, 22050, 45.0f, 0.0f},
        {96000, 45.0f, 0.0f, 48000, 45.0f, 0.0f},
        {45000, 45.0f, 0.0f, 44100, 45.0f, 0.0f},
        {INT_MIN, 45.0f, 0.0f, 22050, 45.0f, 0.0f},
        {INT_MAX, 45.0f, 0.0f, 48000, 45.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const HrtfRecord *left = nullptr, *right = nullptr, *wantLeft = nullptr, *wantRight = nullptr;
        FetchHrtfRecords(c.rate, c.azimuth, c.elevation, &left, &right);
        FetchHrtfRecords(c.sameAsRate, c.sameAsAzimuth, c.sameAsElevation, &wantLeft, &wantRight);
        EXPECT_EQ(left, wantLeft) << c.rate << " " << c.azimuth << " " << c.elevation;
        EXPECT_EQ(right, wantRight) << c.rate << " " << c.azimuth << " " << c.elevation;
    }
}

TEST(HrtfDirectionIndex, FollowsTheRingRule)
{
    // The index is stored column by column, HrtfRingCount entries to a column, and holds even
    // record numbers. Columns mirror around the middle because left and right directions share a
    // pair; the entry does not say which ear takes which record.
    for (ULONG c = 0; c < HrtfColumnCount; ++c) {
        EXPECT_EQ(HrtfDirectionIndex[c * HrtfRingCount], 0) << c;  // the lower pole in every column
        EXPECT_EQ(HrtfDirectionIndex[c * HrtfRingCount + HrtfRingCount - 1], 2220) << c;
        for (ULONG r = 0; r < HrtfRingCount; ++r) {
            EXPECT_EQ(HrtfDirectionIndex[c * HrtfRingCount + r],
                      HrtfDirectionIndex[(HrtfColumnCount - 1 - c) * HrtfRingCount + r]);
        }
    }
    // Every grid point of a ring lands on its own direction.
    for (const HrtfRing& ring : HrtfRings) {
        for (LONG j = 0; j < ring.Count; ++j) {
            // A ring with spacing 0 has no azimuth steps, so 0 stands in for its direction.
            const float azimuth = ring.Spacing == 0 ? 0.0f : static_cast<float>(HrtfRingAzimuth(ring, j));
            EXPECT_EQ(HrtfRecordIndex(azimuth, static_cast<float>(ring.Elevation)), 2 * (ring.FirstPair + j))
                << ring.Elevation << " " << azimuth;
            EXPECT_EQ(HrtfRecordIndex(-azimuth, static_cast<float>(ring.Elevation)), 2 * (ring.FirstPair + j));
        }
    }
}

TEST(HrtfTable, RecordsKeepTheirRanges)
{
    for (ULONG t = 0; t < HrtfRateCount; ++t) {
        LONG loudest = 0;
        LONG longestDelay = 0;  // the largest interaural delay: a KEMAR-sized head, 0.55 ms or more
        for (ULONG i = 0; i < HrtfRecordCount; ++i) {
            const HrtfRecord& r = HrtfTable[t][i];
            // The sum of absolute taps bounds the filter's output. At the limit, an input of
            // -32768 gives at most 65535 x 32768 = 2147450880, just under the 32-bit maximum of
            // 2147483647.
            LONG sum = 0;
            for (SHORT tap : r.Taps) {
                sum += std::abs(static_cast<LONG>(tap));
            }
            // No 16-bit input can wrap the 32-bit sum of the kernels.
            ASSERT_LE(sum, 65535) << t << " " << i;
            loudest = std::max(loudest, sum);
            if (i % 2 == 1) {
                ASSERT_EQ(r.Delay, 0) << t << " " << i;  // near ear
            } else {
                ASSERT_LE(r.Delay, HrtfMaxDelay[t]) << t << " " << i;
                longestDelay = std::max<LONG>(longestDelay, r.Delay);
            }
        }
        // One scale per table, as loud as the limit allows.
        EXPECT_GT(loudest, 60000) << t;
        // Delay is in samples, so this converts it to milliseconds. At 48000 Hz, 26 samples are
        // 0.542 ms and fall short, while 27 are 0.5625 ms and pass.
        EXPECT_GE(longestDelay * 1000.0 / HrtfTableRates[t], 0.55) << t;
    }
}

TEST(HrtfTable, PairsAheadBehindAndAtThePolesAreEqual)
{
    for (ULONG t = 0; t < HrtfRateCount; ++t) {
        for (const HrtfRing& ring : HrtfRings) {
            const LONG last = ring.Count - 1;
            // Direction 0 is straight behind and the last one straight ahead, where both ears hear
            // the same. In a ring of one direction the two coincide and the pair is simply checked
            // twice.
            for (LONG j : {LONG{0}, last}) {
                const LONG i = 2 * (ring.FirstPair + j);
                EXPECT_TRUE(SameRecord(HrtfTable[t][i], HrtfTable[t][i + 1])) << t << " " << ring.Elevation << " " << j;
            }
            // Any other direction has two different ears.
            if (ring.Count > 2) {
                // The middle direction lies at or near the side, where the ears differ clearly: 61
                // / 2 = 30 is 90 degrees on a 3-degree ring.
                const LONG i = 2 * (ring.FirstPair + ring.Count / 2);
                EXPECT_FALSE(SameRecord(HrtfTable[t][i], HrtfTable[t][i + 1])) << t << " " << ring.Elevation;
            }
        }
    }
}

// The measured set ends at -40 degrees: the rings below it repeat that ring's measurements.
TEST(HrtfTable, RingsBelowTheLowestMeasurementRepeatIt)
{
    for (ULONG t = 0; t < HrtfRateCount; ++t) {
        // These rings share one azimuth grid, so j matches j. The first check takes the far ear's
        // record, the second the near ear's.
        for (LONG j = 0; j < 31; ++j) {
            EXPECT_TRUE(SameRecord(HrtfTable[t][RecordOf(-48, j)], HrtfTable[t][RecordOf(-42, j)])) << j;
            EXPECT_TRUE(SameRecord(HrtfTable[t][RecordOf(-60, j) + 1], HrtfTable[t][RecordOf(-42, j) + 1])) << j;
        }
        // This ring has 12-degree steps against 6 in the ring at -42, hence 2j: j = 7 is 180 - 84
        // = 96 degrees, and so is 14 there.
        for (LONG j = 0; j < 16; ++j) {
            EXPECT_TRUE(SameRecord(HrtfTable[t][RecordOf(-84, j)], HrtfTable[t][RecordOf(-42, 2 * j)])) << j;
        }
        // A measured ring differs from it.
        EXPECT_FALSE(SameRecord(HrtfTable[t][RecordOf(-30, 20)], HrtfTable[t][RecordOf(-42, 10)]));
    }
}

}  // namespace
