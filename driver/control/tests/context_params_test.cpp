/*
 * Checks the per-version context parameter records, the slot GUID mapping they depend on and the
 * lookup of an answer for a speaker mask. A record starts with its change bits raised, so a test
 * that wants to see which bits a setter raises first empties them with TakeChanges and then reads
 * Pending. Refused values are checked for leaving no bit behind. The slot GUIDs come from the
 * mapping functions, so a broken mapping also fails the record tests.
 */
#include "driver/control/context_params.h"

#include <gtest/gtest.h>

#include <limits>

#include "driver/control/context_properties.h"
#include "driver/control/fx_slot_guids.h"

namespace {

// NaN compares false with both bounds, so a range check written as "below the minimum or above the
// maximum" would let it through.
constexpr float kNotANumber = std::numeric_limits<float>::quiet_NaN();

// A failed mapping is reported here, but the test goes on with the zeroed GUID.
GUID SlotGuid(ULONG version, ULONG index)
{
    GUID guid{};
    EXPECT_TRUE(version == 5 ? Orb5FxSlotGuidFromIndex(guid, index) : Orb4FxSlotGuidFromIndex(guid, index));
    return guid;
}

TEST(FxSlotGuids, EachVersionsFourSlotsMapToTheirIndexAndBack)
{
    for (ULONG i = 0; i < 4; ++i) {
        ULONG index = 99;
        EXPECT_TRUE(Orb4FxSlotIndexFromGuid(index, SlotGuid(4, i)));
        EXPECT_EQ(index, i);
        EXPECT_TRUE(Orb5FxSlotIndexFromGuid(index, SlotGuid(5, i)));
        EXPECT_EQ(index, i);
        // Reset to a value no slot has, so that a refused lookup that still wrote to its output
        // would show.
        index = 99;
        EXPECT_FALSE(Orb4FxSlotIndexFromGuid(index, SlotGuid(5, i))) << "another version's slot";
        EXPECT_FALSE(Orb5FxSlotIndexFromGuid(index, GUID{}));
        EXPECT_EQ(index, 99u) << "untouched";
    }
    GUID guid{};
    EXPECT_FALSE(Orb4FxSlotGuidFromIndex(guid, 4));
    EXPECT_EQ(guid, GUID{});
}

TEST(OrbContextParams, StartOnSlot0WithEveryBitAndRefuseValuesOutOfRange)
{
    Orb4ContextParams v4;
    Orb5ContextParams v5;
    EXPECT_EQ(v4.ChangeMask.Pending(), 15u);
    EXPECT_EQ(v5.ChangeMask.Pending(), 31u);
    EXPECT_EQ(v4.GetAll().PrimaryFxSlotId, SlotGuid(4, 0));
    EXPECT_EQ(v5.GetAll().PrimaryFxSlotId, SlotGuid(5, 0));
    EXPECT_EQ(v5.GetAll().MacroFxFactor, 0.0f);
    // Clears the starting bits; without this the check for 0 after the refused sets could not
    // pass.
    v4.TakeChanges();

    EXPECT_FALSE(v4.SetPrimaryFxSlotId(SlotGuid(5, 1)));
    EXPECT_FALSE(v4.SetDistanceFactor(0.0f));
    EXPECT_FALSE(v4.SetDistanceFactor(kNotANumber));
    EXPECT_FALSE(v4.SetAirAbsorptionHF(0.5f));
    EXPECT_FALSE(v4.SetHFReference(999.0f));
    EXPECT_FALSE(v4.SetHFReference(kNotANumber));
    EXPECT_FALSE(v4.SetMacroFxFactor(0.5f)) << "version 4 has none";
    EXPECT_FALSE(v5.SetMacroFxFactor(1.5f));
    EXPECT_EQ(v4.ChangeMask.Pending(), 0u) << "nothing changed";

    // Both ends of the range are accepted: 1000 here, where 999 was refused above, and 20000.
    EXPECT_TRUE(v4.SetHFReference(1000.0f));
    EXPECT_TRUE(v4.SetHFReference(20000.0f));
    EXPECT_EQ(v4.ChangeMask.Pending(), Orb4ContextParams::HFReferenceBit);
    v4.TakeChanges();
    EXPECT_TRUE(v4.SetHFReference(20000.0f));
    EXPECT_EQ(v4.ChangeMask.Pending(), 0u) << "an equal value marks nothing";
    EXPECT_TRUE(v5.SetMacroFxFactor(1.0f));
    EXPECT_EQ(v5.GetAll().MacroFxFactor, 1.0f);
}

// The whole value is held to the single setters' ranges, the distance factor's included.
TEST(OrbContextParams, TheAllValuesSetRefusesAZeroDistanceFactorWhole)
{
    Orb4ContextParams v4;
    v4.TakeChanges();
    EXPECT_FALSE(v4.SetAll({SlotGuid(4, 2), 0.0f, -10.0f, 2000.0f}));
    EXPECT_FALSE(v4.SetAll({SlotGuid(4, 2), kNotANumber, -10.0f, 2000.0f}));
    EXPECT_FALSE(v4.SetAll({SlotGuid(5, 2), 2.0f, -10.0f, 2000.0f}));
    EXPECT_EQ(v4.ChangeMask.Pending(), 0u);
    EXPECT_EQ(v4.GetAll().DistanceFactor, 1.0f);

    // The distance factor 1.0 and the reference 5000.0 equal the starting values, so their bits
    // stay clear although all four fields are passed.
    EXPECT_TRUE(v4.SetAll({SlotGuid(4, 2), 1.0f, -10.0f, 5000.0f}));
    EXPECT_EQ(v4.ChangeMask.Pending(), Orb4ContextParams::PrimaryFxSlotBit | Orb4ContextParams::AirAbsorptionHFBit)
        << "only the changed fields";
    v4.TakeChanges();
    EXPECT_EQ(v4.PrimarySlotIndex(), 2);

    Orb5ContextParams v5;
    // Only the macro factor 2.0 is out of range, yet the whole value is refused.
    EXPECT_FALSE(v5.SetAll({{SlotGuid(5, 1), 1.0f, -5.0f, 5000.0f}, 2.0f}));
    EXPECT_TRUE(v5.SetAll({{GUID{}, 1.0f, -5.0f, 5000.0f}, 0.5f}));
    v5.TakeChanges();
    EXPECT_EQ(v5.PrimarySlotIndex(), -1) << "the null GUID";
}

TEST(OrbContextParams, TheLastErrorKeepsItsVersionsRangeAndIsReadAway)
{
    Orb4ContextParams v4;
    Orb5ContextParams v5;
    EXPECT_FALSE(v4.SetLastError(-5));
    EXPECT_FALSE(v4.SetLastError(1));
    EXPECT_TRUE(v4.SetLastError(-4));
    EXPECT_TRUE(v5.SetLastError(-6));
    EXPECT_EQ(v4.TakeLastError(), -4);
    EXPECT_EQ(v4.TakeLastError(), 0);
    EXPECT_EQ(v5.TakeLastError(), -6);
}

TEST(Orb5SpeakerConfiguration, ListedMasksAndOthersByTheirSpeakerCount)
{
    // Mask 0x3 is listed twice because the geometry decides there: 20 answers 1 and -1 answers 0.
    // By count, 0x107 has four bits set and answers 2, 0x1F has five and answers 3, 0xFFF has
    // twelve and answers 5.
    const struct {
        ULONG Mask;
        LONG Geometry;
        ULONG Answer;
    } cases[] = {
        {0x3, 20, 1},   {0x3, -1, 0},   {0x33, 20, 2},  {0x3F, 20, 3},  {0x60F, 20, 3}, {0x13F, 20, 4},
        {0x70F, 20, 4}, {0x63F, 20, 5}, {0x4, 20, 1},   {0x0, -1, 0},   {0x7, 20, 2},   {0x107, 20, 2},
        {0x1F, 20, 3},  {0x7F, 20, 4},  {0xFFF, 20, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Orb5SpeakerConfiguration(c.Mask, c.Geometry), c.Answer) << std::hex << c.Mask << " " << c.Geometry;
    }
}

}  // namespace
