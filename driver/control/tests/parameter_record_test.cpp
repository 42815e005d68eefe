/*
 * Exercises the setters that write one property of a parameter record and mark its bit in the
 * record's ParamChangeMask. Marked bits stay pending until TakeChanges hands them over and keeps
 * them readable as the latched set. A two-property record stands in for a real one, so an expected
 * mask reads directly: 1 for Level, 2 for Count, 3 for both.
 */
#include "driver/control/parameter_record.h"
#include "driver/engine/testing/test_values.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// One float property (bit 0) and one integer property (bit 1) of a record.
struct TestRecord {
    float Level = 0.5f;
    LONG Count = 3;
    ParamChangeMask Masks;
};

TEST(ParameterRecord, RejectingAndClampingSetters)
{
    enum Kind { Rejecting, Clamping };
    const struct {
        Kind kind;
        float value;
        bool accepted;
        float stored;
        ULONG bits;
    } cases[] = {
        {Rejecting, 0.5f, true, 0.5f, 0},  // equal: accepted, nothing marked
        {Rejecting, 1.0f, true, 1.0f, 1},
        {Rejecting, 0.0f, true, 0.0f, 1},
        {Rejecting, 1.0001f, false, 0.5f, 0},
        {Rejecting, -0.0001f, false, 0.5f, 0},
        {Rejecting, NaN, false, 0.5f, 0},
        {Rejecting, Inf, false, 0.5f, 0},
        {Clamping, 1.5f, true, 1.0f, 1},
        {Clamping, -3.0f, true, 0.0f, 1},
        {Clamping, -Inf, true, 0.0f, 1},
        {Clamping, 0.5f, true, 0.5f, 0},
        {Clamping, NaN, false, 0.5f, 0},
    };
    // A fresh record per case starts at Level 0.5 with no bits, so a refused value shows as 0.5
    // and a mask of 0.
    for (const auto& c : cases) {
        TestRecord r;
        const bool accepted = c.kind == Rejecting ? SetParamInRange(r.Level, c.value, 0.0f, 1.0f, r.Masks, 1)
                                                  : SetParamClamped(r.Level, c.value, 0.0f, 1.0f, r.Masks, 1);
        EXPECT_EQ(accepted, c.accepted) << c.kind << " " << c.value;
        EXPECT_EQ(r.Level, c.stored) << c.kind << " " << c.value;
        EXPECT_EQ(r.Masks.Pending(), c.bits) << c.kind << " " << c.value;
    }

    TestRecord r;
    // The refused -1 leaves Count at 3; the clamped -1 becomes 0, which differs from 3 and so
    // marks bit 2.
    EXPECT_FALSE(SetParamInRange(r.Count, LONG{-1}, LONG{0}, LONG{10}, r.Masks, 2));
    EXPECT_TRUE(SetParamClamped(r.Count, LONG{-1}, LONG{0}, LONG{10}, r.Masks, 2));
    EXPECT_EQ(r.Count, 0);
    EXPECT_EQ(r.Masks.Pending(), 2u);
}

TEST(ParameterRecord, AStoredNaNNeverComparesEqual)
{
    TestRecord r;
    r.Level = NaN;
    ULONG collected = 0;
    // NaN is unequal even to itself, so storing it over NaN still counts as a change. This
    // overload collects the bit in a plain ULONG, not in the record's masks.
    StoreParam(r.Level, NaN, 1, collected);
    EXPECT_EQ(collected, 1u);
    StoreParam(r.Level, 0.25f, r.Masks, 1);
    EXPECT_EQ(r.Masks.Pending(), 1u);
    EXPECT_EQ(r.Level, 0.25f);
}

TEST(ParameterRecord, MasksAccumulateUntilTakenAndClearToNothing)
{
    TestRecord r;
    SetParamInRange(r.Level, 0.25f, 0.0f, 1.0f, r.Masks, 1);
    SetParamInRange(r.Count, LONG{4}, LONG{0}, LONG{10}, r.Masks, 2);
    SetParamInRange(r.Level, 0.75f, 0.0f, 1.0f, r.Masks, 1);
    EXPECT_EQ(r.Masks.TakeChanges(), 3u);
    EXPECT_EQ(r.Masks.Latched(), 3u);
    EXPECT_EQ(r.Level, 0.75f) << "the last of two sets";
    EXPECT_EQ(r.Masks.TakeChanges(), 0u) << "taken once";

    r.Masks.StoreDefaults(DefaultsLoadedBit | 3);
    // Storing the same defaults twice must leave the same mask, as bits are merged and not added.
    r.Masks.StoreDefaults(DefaultsLoadedBit | 3);
    EXPECT_EQ(r.Masks.Pending(), DefaultsLoadedBit | 3);
    r.Masks.TakeChanges();
    // With 2 pending and the earlier bits latched, ClearChanges has both sets to empty.
    r.Masks.Mark(2);
    r.Masks.ClearChanges();
    EXPECT_EQ(r.Masks.Pending(), 0u);
    EXPECT_EQ(r.Masks.Latched(), 0u);
    EXPECT_EQ(r.Level, 0.75f) << "clearing leaves the fields";
}

}  // namespace
