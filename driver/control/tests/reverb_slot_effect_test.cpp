/*
 * Checks that the slot factory makes a CReverbSlotEffect once its class is installed, and that the
 * effect merges its per-version records into one Block. Setters and ResetToDefaults leave pending
 * changes in a record; ApplyChanges converts the records in a fixed order and clears them. For a
 * field changed in several records the later one wins, and a field pending in just one keeps that
 * one's value.
 */
#include <gtest/gtest.h>

#include "driver/control/reverb_slot_effect.h"
#include "driver/control/slot_effect_classes.h"
#include "driver/engine/stream_node.h"

namespace {

// A mono bus output that takes any format it is asked for.
struct Bus : INodeOutput {
    Bus() { OutputFormat = {48000, SampleTypeFloat, 1, 0}; }
    NTSTATUS RequestFormat(SampleFormat& format) override
    {
        OutputFormat = format;
        return STATUS_SUCCESS;
    }
    NTSTATUS Render(RenderBuffer&, const PeriodContext&) override { return STATUS_SUCCESS; }
};

TEST(ReverbSlotEffect, TheSlotFactoryMakesTheReverbWithItsRecords)
{
    // The class registration outlives this test, so the earlier constructor is kept and put back
    // at the end.
    const SlotEffectConstructor before = SetSlotEffectClass(EffectTypeReverb, nullptr);
    Bus bus;
    EXPECT_EQ(CreateSlotEffect(EffectTypeReverb, &bus, 0, 30000), nullptr);
    InstallSlotEffectClasses();
    CSlotEffect* effect = CreateSlotEffect(EffectTypeReverb, &bus, 0, 30000);
    ASSERT_NE(effect, nullptr);
    effect->AddRef();
    EXPECT_EQ(effect->GetType(), ULONG{EffectTypeReverb});
    EXPECT_EQ(bus.Downstream, &effect->GetProcessor());
    EXPECT_NE(dynamic_cast<CReverbSlotEffect*>(effect), nullptr);
    EXPECT_EQ(CreateSlotEffect(EffectTypeCount, &bus, 0, 30000), nullptr) << "no type beyond 12";
    // This drops the reference taken above and with it the effect, whose processor then clears the
    // bus's Downstream.
    effect->Release();
    EXPECT_EQ(bus.Downstream, nullptr) << "the processor unlinks from the bus";
    SetSlotEffectClass(EffectTypeReverb, before);
}

TEST(ReverbSlotEffect, RecordsStartClearedAndTheLastVersionWins)
{
    Bus bus;
    CReverbSlotEffect effect(&bus, 30000);
    EXPECT_EQ(effect.Orb3.Pending(), 0u);
    EXPECT_EQ(effect.Orb4.Pending(), 0u);
    EXPECT_EQ(effect.Orb5.Pending(), 0u);
    EXPECT_EQ(effect.Record(6), nullptr);

    effect.ResetToDefaults(4);
    effect.ResetToDefaults(5);
    effect.ResetToDefaults(7);  // nothing
    effect.ApplyChanges();
    EXPECT_EQ(effect.Block.ChangeMask, 0u) << "handed over";
    EXPECT_FLOAT_EQ(effect.Block.DecayTime, 1.49f);

    ASSERT_TRUE(effect.Orb4.SetDecayTime(2.0f));
    ASSERT_TRUE(effect.Orb5.SetDecayTime(3.0f));
    // Neither of the other records has a delay pending, so Orb3's 0.05 reaches the Block whatever
    // the order.
    ASSERT_TRUE(effect.Orb3.SetReverbDelay(0.05f));
    effect.ApplyChanges();
    EXPECT_EQ(effect.Block.DecayTime, 3.0f);
    EXPECT_EQ(effect.Block.LateDelay, 0.05f);
    EXPECT_EQ(effect.Block.ChangeMask, 0u);
    EXPECT_EQ(effect.Orb4.Pending() | effect.Orb5.Pending() | effect.Orb3.Pending(), 0u);
}

TEST(ReverbSlotEffect, EachListenerVersionsRecordIsResetAndConvertedInTurn)
{
    Bus bus;
    CReverbSlotEffect effect(&bus, 30000);
    EXPECT_EQ(effect.Orb1.Pending() | effect.Orb2.Pending() | effect.I3dl2.Pending(), 0u);
    effect.ResetToDefaults(1);
    EXPECT_EQ(effect.Orb1.Pending(), 0x1000000Fu);
    effect.ApplyChanges();
    EXPECT_EQ(effect.Block.Gain, 0.5f) << "version 1's volume";
    effect.ResetToDefaults(6);
    effect.ApplyChanges();
    EXPECT_EQ(effect.Block.Gain, 0.0f) << "I3DL2's room of -10000 mB";
    effect.ResetToDefaults(2);
    effect.ApplyChanges();
    // 10^(-1000 / 2000) = 0.3162; each reset here is converted alone, so the Block shows that
    // record's value.
    EXPECT_FLOAT_EQ(effect.Block.Gain, 0.31622776f) << "version 2's room of -1000 mB";
    EXPECT_EQ(effect.Orb1.Pending() | effect.Orb2.Pending() | effect.I3dl2.Pending(), 0u);

    // One period with changes in all: version 2 converts after I3DL2 and version 1, version 3 after it.
    ASSERT_TRUE(effect.Orb1.SetDecayTime(3.0f));
    ASSERT_TRUE(effect.I3dl2.SetDecayTime(4.0f));
    ASSERT_TRUE(effect.Orb2.SetDecayTime(5.0f));
    effect.ApplyChanges();
    EXPECT_EQ(effect.Block.DecayTime, 5.0f);
    // Resetting version 3 marks its decay time too; the set to 7 then replaces that default before
    // the conversion.
    effect.ResetToDefaults(3);
    ASSERT_TRUE(effect.Orb2.SetDecayTime(6.0f));
    ASSERT_TRUE(effect.Orb3.SetDecayTime(7.0f));
    effect.ApplyChanges();
    EXPECT_EQ(effect.Block.DecayTime, 7.0f);
}

}  // namespace
