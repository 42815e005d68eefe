#include <gtest/gtest.h>

#include "driver/control/reverb_slot_effect.h"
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
    NTSTATUS Render(RenderBuffer&) override { return STATUS_SUCCESS; }
};

TEST(ReverbSlotEffect, TheSlotFactoryMakesTheReverbWithItsRecords)
{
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
    EXPECT_EQ(CreateSlotEffect(EffectTypeChorus, &bus, 0, 30000), nullptr) << "other types are not built";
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
    ASSERT_TRUE(effect.Orb3.SetReverbDelay(0.05f));
    effect.ApplyChanges();
    EXPECT_EQ(effect.Block.DecayTime, 3.0f);
    EXPECT_EQ(effect.Block.LateDelay, 0.05f);
    EXPECT_EQ(effect.Block.ChangeMask, 0u);
    EXPECT_EQ(effect.Orb4.Pending() | effect.Orb5.Pending() | effect.Orb3.Pending(), 0u);
}

}  // namespace
