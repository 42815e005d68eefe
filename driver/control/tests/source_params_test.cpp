// The source records of every API version: each field at its range's edges and one step past them, NaN,
// the defaults and change bits a client's values are known by, the whole and group setters' all-or-nothing
// (I3DL2's field by field), the sends and the active slots of versions 4 and 5.
#include "driver/control/source_params.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "driver/control/fx_slot_guids.h"
#include "driver/interface/driver_property_sets.h"

namespace {

// NaN compares false with both ends of a range, so a check that only looks for "below low" or
// "above high" would let it through. That is why the float fields are probed with it separately.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Copies the bits instead of converting the number, since SetField and Word carry every field as a
// raw 32-bit word. 0.25f becomes 0x3E800000, and a NaN can be passed the same way.
ULONG Word(float f)
{
    ULONG w;
    std::memcpy(&w, &f, 4);
    return w;
}
// The cast wraps modulo 2^32, so a negative level keeps its two's complement pattern: -10000
// becomes 0xFFFFD8F0.
ULONG Word(LONG l) { return static_cast<ULONG>(l); }

// One field as the records publish it, written out here on its own.
struct FieldRow {
    const char* Name;
    bool Float;  // else a signed level, or (Flags) an unsigned word
    // Low and High are both accepted values. Doubles hold the integer levels and the float limits
    // of these tables alike, and the helpers cast them back to the field's own type.
    double Low;
    double High;
    double Default;
    // The change bit expected when the stored value differs. It is listed per row because it need
    // not follow the row's index: version 2 has RoomRolloffFactor at index 4 with bit 0x400.
    ULONG Bit;
};

// Values for a field: its edges, one step past each (1 for integers, the next float), and NaN.
struct Probe {
    ULONG Word;
    bool Accepted;
};
// Builds the words to try, accepted ones first. A level of -10000 to 1000 gives -10000 and 1000 as
// accepted, then 1001 and -10001 as refused.
std::vector<Probe> ProbesOf(const FieldRow& f, bool unsignedWord)
{
    if (f.Float) {
        const float low = static_cast<float>(f.Low), high = static_cast<float>(f.High);
        // nextafter gives the closest float outside the range. For a low of 0 that is the smallest
        // negative subnormal, so even the slightest tolerance in the range check would show up.
        return {{Word(low), true},
                {Word(high), true},
                {Word(std::nextafter(low, -1e30f)), false},
                {Word(std::nextafter(high, 1e30f)), false},
                {Word(kNaN), false}};
    }
    const LONG low = static_cast<LONG>(f.Low), high = static_cast<LONG>(f.High);
    std::vector<Probe> probes = {{Word(low), true}, {Word(high), true}, {Word(high + 1), false}};
    // An unsigned word below 0 reads as a large number; a level one below its floor is out of range.
    probes.push_back({unsignedWord ? 0xFFFFFFFFu : Word(low - 1), false});
    return probes;
}

// Needs a freshly built record, because each field's default is read from the record itself. Each
// field is put back to its default after its probes, so a write that spills over into a later
// field shows up when that field's default is checked. The unsignedField argument is the index of
// the flags word.
template <class Record>
void CheckFields(Record& record, const std::vector<FieldRow>& rows, ULONG unsignedField)
{
    // Stops here on a mismatch, since the loop below indexes the record by row number. It also
    // makes a field added to a record without a row here fail the test.
    ASSERT_EQ(Record::FieldCount, rows.size());
    for (ULONG n = 0; n < rows.size(); ++n) {
        const FieldRow& f = rows[n];
        SCOPED_TRACE(f.Name);
        EXPECT_STREQ(Record::Field(n).Name, f.Name);
        const ULONG defaultWord = f.Float ? Word(static_cast<float>(f.Default)) : Word(static_cast<LONG>(f.Default));
        EXPECT_EQ(record.Word(n), defaultWord) << "default";
        for (const Probe& p : ProbesOf(f, n == unsignedField)) {
            // Clears the bits left by the previous probe, so that Pending() afterwards shows the
            // effect of this one call only.
            record.Masks.TakeChanges();
            const ULONG before = record.Word(n);
            EXPECT_EQ(record.SetField(n, p.Word), p.Accepted) << std::hex << p.Word;
            if (p.Accepted) {
                EXPECT_EQ(record.Word(n), p.Word);
                // A probe can equal what is already stored, and then no bit is expected.
                // ObstructionLFRatio starts at 0, so its low probe of 0 leaves Pending() at 0,
                // while the next probe of 1.0 must set 0x20.
                EXPECT_EQ(record.Masks.Pending(), before == p.Word ? 0u : f.Bit) << std::hex << p.Word;
            } else {
                EXPECT_EQ(record.Word(n), before) << "kept";
                EXPECT_EQ(record.Masks.Pending(), 0u);
            }
        }
        // Back to its default; the same value again sets no bit.
        ASSERT_TRUE(record.SetField(n, defaultWord));
        // The restore above normally sets the field's bit, because the last accepted probe was the
        // high edge. It has to be taken before the repeated write can be judged.
        record.Masks.TakeChanges();
        ASSERT_TRUE(record.SetField(n, defaultWord));
        EXPECT_EQ(record.Masks.Pending(), 0u);
    }
}

// The eighteen words of versions 3 to 5, in value order with bit n.
std::vector<FieldRow> SourceRows(double doppler, double flagsHigh, double flagsDefault)
{
    return {
        {"Direct", false, -10000, 1000, 0, 1u << 0},
        {"DirectHF", false, -10000, 0, 0, 1u << 1},
        {"Room", false, -10000, 1000, 0, 1u << 2},
        {"RoomHF", false, -10000, 0, 0, 1u << 3},
        {"Obstruction", false, -10000, 0, 0, 1u << 4},
        {"ObstructionLFRatio", true, 0, 1, 0, 1u << 5},
        {"Occlusion", false, -10000, 0, 0, 1u << 6},
        {"OcclusionLFRatio", true, 0, 1, 0.25, 1u << 7},
        {"OcclusionRoomRatio", true, 0, 10, 1.5, 1u << 8},
        {"OcclusionDirectRatio", true, 0, 10, 1.0, 1u << 9},
        {"Exclusion", false, -10000, 0, 0, 1u << 10},
        {"ExclusionLFRatio", true, 0, 1, 1.0, 1u << 11},
        {"OutsideVolumeHF", false, -10000, 0, 0, 1u << 12},
        {"DopplerFactor", true, 0, 10, doppler, 1u << 13},
        {"RolloffFactor", true, 0, 10, 0, 1u << 14},
        {"RoomRolloffFactor", true, 0, 10, 0, 1u << 15},
        {"AirAbsorptionFactor", true, 0, 10, 0, 1u << 16},
        {"Flags", false, 0, flagsHigh, flagsDefault, 1u << 17},
    };
}

TEST(SourceParams, Version2FieldsKeepTheirRangesDefaultsAndBits)
{
    Orb2BufferParams record(nullptr);
    // A new record starts with every change bit set, here 13 bits for the 13 rows below.
    EXPECT_EQ(record.Pending(), 0x1FFFu);
    const std::vector<FieldRow> rows = {
        {"Direct", false, -10000, 1000, 0, 0x1},
        {"DirectHF", false, -10000, 0, 0, 0x2},
        {"Room", false, -10000, 1000, 0, 0x4},
        {"RoomHF", false, -10000, 0, 0, 0x8},
        {"RoomRolloffFactor", true, 0, 10, 0, 0x400},
        {"Obstruction", false, -10000, 0, 0, 0x10},
        {"ObstructionLFRatio", true, 0, 1, 0, 0x20},
        {"Occlusion", false, -10000, 0, 0, 0x40},
        {"OcclusionLFRatio", true, 0, 1, 0.25, 0x80},
        {"OcclusionRoomRatio", true, 0, 10, 0.5, 0x100},
        {"OutsideVolumeHF", false, -10000, 0, 0, 0x200},
        {"AirAbsorptionFactor", true, 0, 10, 0, 0x800},
        {"Flags", false, 0, 7, 7, 0x1000},
    };
    CheckFields(record, rows, Orb2BufferParams::Flags);
}

TEST(SourceParams, Version3FieldsKeepTheirRangesDefaultsAndBits)
{
    Orb3BufferParams record(nullptr);
    EXPECT_EQ(record.Pending(), 0x3FFFFu);
    CheckFields(record, SourceRows(0.0, 7, 7), SourceFlags);
}

TEST(SourceParams, Version4And5FieldsKeepTheirRangesDefaultsAndBits)
{
    Orb4SourceParams four(nullptr);
    // Nineteen bits: the 18 fields plus 0x40000, which the active slots use in this version.
    EXPECT_EQ(four.Pending(), 0x7FFFFu);
    EXPECT_EQ(four.SendPending(), 0xFFFu);
    CheckFields(four, SourceRows(1.0, 7, 7), SourceFlags);

    Orb5SourceParams five(nullptr);
    // Twenty bits: the 17 fields before Flags, then MacroFxFactor at 0x20000, Flags at 0x40000 and
    // the active slots at 0x80000.
    EXPECT_EQ(five.Pending(), 0xFFFFFu);
    EXPECT_EQ(five.SendPending(), 0xFFFu);
    std::vector<FieldRow> rows = SourceRows(1.0, 63, 23);
    // Flags keeps index 17 but not bit 17, which belongs to MacroFxFactor in version 5. Index and
    // bit therefore must not be derived from one another here.
    rows[SourceFlags].Bit = 0x40000;
    rows.push_back({"MacroFxFactor", true, 0, 1, 1.0, 0x20000});
    CheckFields(five, rows, SourceFlags);
}

TEST(SourceParams, I3dl2FieldsKeepTheirRangesDefaultsAndBits)
{
    I3dl2BufferParams record(nullptr);
    EXPECT_EQ(record.Pending(), 0x1FFu);
    const std::vector<FieldRow> rows = {
        {"Direct", false, -10000, 1000, 0, 0x1},
        {"DirectHF", false, -10000, 0, 0, 0x2},
        {"Room", false, -10000, 1000, 0, 0x4},
        {"RoomHF", false, -10000, 0, 0, 0x8},
        {"RoomRolloffFactor", true, 0, 10, 0, 0x10},
        {"Obstruction", false, -10000, 0, 0, 0x20},
        {"ObstructionLFRatio", true, 0, 1, 0, 0x40},
        {"Occlusion", false, -10000, 0, 0, 0x80},
        {"OcclusionLFRatio", true, 0, 1, 0.25, 0x100},
    };
    // This record has no flags word, and ~0u matches no row index, so every integer field is
    // probed as a signed level.
    CheckFields(record, rows, ~0u);
}

TEST(SourceParams, TheVersion1MixIsClampedButForAutomaticAndNaN)
{
    Orb1BufferParams record(nullptr);
    EXPECT_EQ(record.ReverbMix(), -1.0f);
    EXPECT_EQ(record.Pending(), 1u);
    // The cases run in order on one record, and the NaN row depends on that: its 0.25 is what the
    // row before it stored. Only exactly -1 escapes the clamp to 0..1, so -3 becomes 0.
    const struct {
        float Value;
        bool Accepted;
        float Stored;
    } cases[] = {{1.5f, true, 1.0f},  {-3.0f, true, 0.0f}, {-1.0f, true, -1.0f},
                 {0.25f, true, 0.25f}, {kNaN, false, 0.25f}, {-std::numeric_limits<float>::infinity(), true, 0.0f},
                 {std::numeric_limits<float>::infinity(), true, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(record.SetReverbMix(c.Value), c.Accepted);
        EXPECT_EQ(record.ReverbMix(), c.Stored);
    }
    record.Masks.TakeChanges();
    // The last case left 1.0 stored, so this write changes nothing and must set no bit.
    const float same = 1.0f;
    EXPECT_TRUE(record.SetAll(&same));
    EXPECT_EQ(record.Pending(), 0u) << "unchanged";
    const float automatic = -1.0f;
    EXPECT_TRUE(record.SetAll(&automatic));
    EXPECT_EQ(record.Pending(), 1u);
}

TEST(SourceParams, WholeValuesAndGroupsAreAllOrNothing)
{
    Orb3BufferParams record(nullptr);
    // Starting from the stored values keeps the untouched fields equal, so the accepted call
    // further down can mark just the three edited ones.
    Orb3BufferValues all = record.GetAll();
    all.Direct = -100;
    all.Occlusion = -2000;
    all.ExclusionLFRatio = 1.5f;  // out of range
    record.Masks.TakeChanges();
    EXPECT_FALSE(record.SetAll(all));
    EXPECT_EQ(record.GetAll().Direct, 0) << "nothing stored";
    EXPECT_EQ(record.Pending(), 0u);
    all.ExclusionLFRatio = 0.5f;
    EXPECT_TRUE(record.SetAll(all));
    EXPECT_EQ(record.Pending(), (1u << SourceDirect) | (1u << SourceOcclusion) | (1u << SourceExclusionLFRatio))
        << "only what differs";

    record.Masks.TakeChanges();
    // The first three arguments are valid and only the last is bad. A setter that stored while it
    // checked would leave Occlusion at -100 instead of -2000.
    EXPECT_FALSE(record.SetOcclusionParameters(-100, 0.5f, 0.5f, kNaN));
    EXPECT_EQ(record.GetAll().Occlusion, -2000);
    EXPECT_TRUE(record.SetOcclusionParameters(-100, 0.5f, 0.5f, 2.0f));
    EXPECT_EQ(record.GetAll().OcclusionDirectRatio, 2.0f);
    EXPECT_FALSE(record.SetObstructionParameters(1, 0.5f));
    EXPECT_TRUE(record.SetObstructionParameters(-50, 0.5f));
    EXPECT_FALSE(record.SetExclusionParameters(-10001, 0.0f));
    EXPECT_TRUE(record.SetExclusionParameters(-10000, 0.0f));
    const Orb3BufferValues now = record.GetAll();
    EXPECT_EQ(now.Obstruction, -50);
    EXPECT_EQ(now.Exclusion, -10000);

    Orb2BufferParams two(nullptr);
    Orb2BufferValues twoAll = two.GetAll();
    // 8 is one past the highest flags value of 7. The valid Room of -500 must be refused along
    // with it.
    twoAll.Flags = 8;
    twoAll.Room = -500;
    EXPECT_FALSE(two.SetAll(twoAll));
    EXPECT_EQ(two.GetAll().Room, 0);
}

TEST(SourceParams, I3dl2WholeAndPairSettersStoreEachValidFieldAndAlwaysSucceed)
{
    I3dl2BufferParams record(nullptr);
    I3dl2BufferValues all = record.GetAll();
    all.Room = 2000;
    all.Direct = -300;
    record.Masks.TakeChanges();
    // Room at 2000 exceeds its limit of 1000 and is dropped, yet the call returns true. The caller
    // learns of it only by reading the values back.
    EXPECT_TRUE(record.SetAll(all));
    EXPECT_EQ(record.GetAll().Direct, -300);
    EXPECT_EQ(record.GetAll().Room, 0) << "kept";
    EXPECT_EQ(record.Pending(), 0x1u);
    EXPECT_TRUE(record.SetOcclusionAll(-700, kNaN));
    EXPECT_EQ(record.GetAll().Occlusion, -700);
    EXPECT_EQ(record.GetAll().OcclusionLFRatio, 0.25f);
    EXPECT_TRUE(record.SetObstructionAll(1, 0.75f));
    EXPECT_EQ(record.GetAll().Obstruction, 0);
    EXPECT_EQ(record.GetAll().ObstructionLFRatio, 0.75f);
}

TEST(SourceParams, SendsAreCheckedWholeAndMarkEveryAcceptedCall)
{
    Orb4SourceParams record(nullptr);
    for (ULONG slot = 0; slot < SourceSlotCount; ++slot) {
        const SourceSendParams send = record.GetSendParameters(slot);
        EXPECT_EQ(send.Send, 0);
        EXPECT_EQ(send.OcclusionLFRatio, 0.25f);
        EXPECT_EQ(send.OcclusionRoomRatio, 1.5f);
        EXPECT_EQ(send.OcclusionDirectRatio, 1.0f);
        EXPECT_EQ(send.ExclusionLFRatio, 1.0f);
    }
    record.SendMasks.TakeChanges();
    EXPECT_TRUE(record.SetSendParameters(2, 0, 0));
    // Send bits are laid out as group * 4 + slot, with group 0 for the send levels, 1 for
    // occlusion and 2 for exclusion. Slot 2's levels give bit 2, or 0x4; slot 1's occlusion gives
    // bit 5, or 0x20; slot 3's exclusion gives bit 11, or 0x800.
    EXPECT_EQ(record.SendPending(), 0x4u) << "marked though unchanged";
    record.SendMasks.TakeChanges();
    EXPECT_FALSE(record.SetSendParameters(2, -100, 1));
    EXPECT_EQ(record.GetSendParameters(2).Send, 0);
    EXPECT_EQ(record.SendPending(), 0u);
    EXPECT_TRUE(record.SetOcclusionSendParameters(1, -1000, 0.5f, 2.0f, 3.0f));
    EXPECT_EQ(record.SendPending(), 0x20u);
    EXPECT_FALSE(record.SetOcclusionSendParameters(1, -1000, 0.5f, 10.5f, 3.0f));
    EXPECT_TRUE(record.SetExclusionSendParameters(3, -200, 0.5f));
    // Nothing has been taken since the occlusion call, so its bit is still there. The refused call
    // in between neither added a bit nor cleared one.
    EXPECT_EQ(record.SendPending(), 0x20u | 0x800u);
    EXPECT_FALSE(record.SetExclusionSendParameters(3, -200, kNaN));
    record.SendMasks.TakeChanges();
    // Only the last member, a ratio of 2.0, is out of range, so the whole struct must be refused
    // because of it.
    const SourceSendParams bad{-1, -1, -1, 0.5f, 1, 1, -1, 2.0f};
    EXPECT_FALSE(record.SetAllSendParameters(0, bad));
    EXPECT_EQ(record.SendPending(), 0u);
    const SourceSendParams good{-1, -2, -3, 0.5f, 1, 1, -4, 0.0f};
    EXPECT_TRUE(record.SetAllSendParameters(0, good));
    // Setting everything for slot 0 marks all three of its groups: bits 0, 4 and 8.
    EXPECT_EQ(record.SendPending(), 0x111u);
    const SourceSendParams read = record.GetSendParameters(0);
    EXPECT_EQ(std::memcmp(&read, &good, sizeof(good)), 0);
    EXPECT_EQ(record.GetSendParameters(1).Occlusion, -1000);
    EXPECT_EQ(record.GetSendParameters(3).Exclusion, -200);
}

TEST(SourceParams, TheActiveSlotsTakeNoSlotThePrimaryOrTheirOwnVersionsSlots)
{
    GUID four1{}, five1{}, five3{};
    ASSERT_TRUE(Orb4FxSlotGuidFromIndex(four1, 1));
    ASSERT_TRUE(Orb5FxSlotGuidFromIndex(five1, 1));
    ASSERT_TRUE(Orb5FxSlotGuidFromIndex(five3, 3));

    Orb4SourceParams four(nullptr);
    EXPECT_EQ(four.GetActiveFxSlot(0), GUID{});
    EXPECT_EQ(four.GetActiveFxSlot(1), ORB_PrimaryFXSlotID);
    four.Masks.TakeChanges();
    EXPECT_FALSE(four.SetActiveFxSlot(1, five1));
    // The same empty GUID is accepted at index 0 below, so it is the index that is refused:
    // version 4 has active slots 0 and 1 only.
    EXPECT_FALSE(four.SetActiveFxSlot(2, GUID{}));
    EXPECT_EQ(four.Pending(), 0u);
    EXPECT_TRUE(four.SetActiveFxSlot(0, GUID{}));
    EXPECT_EQ(four.Pending(), 0x40000u) << "marked though unchanged";
    EXPECT_TRUE(four.SetActiveFxSlot(0, four1));
    EXPECT_EQ(four.GetActiveFxSlot(0), four1);

    Orb5SourceParams five(nullptr);
    EXPECT_EQ(five.GetActiveFxSlot(1), ORB_PrimaryFXSlotID);
    EXPECT_EQ(five.GetActiveFxSlot(2), GUID{});
    EXPECT_EQ(five.GetActiveFxSlot(3), GUID{});
    five.Masks.TakeChanges();
    EXPECT_FALSE(five.SetActiveFxSlot(0, four1));
    // five1 belongs to the right version, which leaves the index as the reason for refusal:
    // version 5 ends at active slot 3.
    EXPECT_FALSE(five.SetActiveFxSlot(4, five1));
    EXPECT_TRUE(five.SetActiveFxSlot(3, five3));
    EXPECT_EQ(five.Pending(), 0x80000u);
    EXPECT_EQ(five.GetActiveFxSlot(3), five3);
    EXPECT_TRUE(five.SetMacroFxFactor(0.5f));
    EXPECT_EQ(five.GetAll().MacroFxFactor, 0.5f);
    EXPECT_FALSE(five.SetMacroFxFactor(1.5f));
}

TEST(SourceParams, AConcurrentWriterLosesNoChange)
{
    Orb3BufferParams record(nullptr);
    record.Masks.TakeChanges();
    constexpr int kSteps = 2000;
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 1; i <= kSteps; ++i) {
            // The loop's values stay between -999 and 0, inside the field's range, and never reach
            // the final -1234. Seeing -1234 therefore proves that the last write was noticed.
            record.SetDirect(-(i % 1000));
            record.SetOcclusionParameters(-(i % 500), 0.5f, 1.0f, 1.0f);
        }
        record.SetDirect(-1234);
        writing = false;
    });
    LONG seenDirect = 0;
    while (writing.load()) {
        // The bits are taken before the value is read. A write landing after the take sets its bit
        // again for the next round; with the order reversed, a write between the read and the take
        // would have its bit cleared while the old value was kept.
        if (record.Masks.TakeChanges() & (1u << SourceDirect)) {
            seenDirect = record.GetAll().Direct;
        }
    }
    writer.join();
    // The loop can end with the last bit still pending, as the writer may store -1234 and clear
    // the flag after the final take. This extra take after the join picks it up.
    if (record.Masks.TakeChanges() & (1u << SourceDirect)) {
        seenDirect = record.GetAll().Direct;
    }
    EXPECT_EQ(seenDirect, -1234) << "the last value's bit is never lost";
}

} // namespace
