/*
 * Drives slot effects that keep one parameter record for version 4 and one for version 5. A
 * property is written into a record through an EffectRecordView, and ApplyChanges then passes what
 * is pending to the effect's processor, version 4 before version 5. The tests read the processor's
 * own fields to see what arrived, and check creation through the factory, the link to the bus and
 * the lookup of properties by name.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "driver/control/record_slot_effect.h"
#include "driver/control/slot_effect_classes.h"
#include "driver/engine/stream_node.h"

namespace {

// A mono bus output that takes any format it is asked for.
struct RecordBus : INodeOutput {
    RecordBus() { OutputFormat = {48000, SampleTypeFloat, 1, 0}; }
    NTSTATUS RequestFormat(SampleFormat& format) override
    {
        OutputFormat = format;
        return STATUS_SUCCESS;
    }
    NTSTATUS Render(RenderBuffer&) override { return STATUS_SUCCESS; }
};

ULONG Word(float v)
{
    // Copies the float's bits, since SetProperty takes every value as a raw ULONG. A cast would
    // convert the number instead and turn 0.2f into 0.
    ULONG w;
    std::memcpy(&w, &v, sizeof(w));
    return w;
}

// Each installed type: made by the factory, its records reached by version, each property handed to the
// processor's setter of that property.
struct TypeCase {
    EffectType Type;
    const char* Field;     // a property of the type's record, by name
    ULONG Word;            // a value for it, other than its default
    std::function<float(CSlotEffect&)> Seen;  // what the processor took
    // May differ from the value written: a Spread of 0.5 is seen as 0.75, because that case reads
    // the mix target derived from it.
    float Expected;
};

const TypeCase TypeCases[] = {
    {EffectTypeEcho, "LRDelay", Word(0.2f),
     [](CSlotEffect& e) { return static_cast<CEchoSlotEffect&>(e).Processor.LRDelay; }, 0.2f},
    {EffectTypeEcho, "Spread", Word(0.5f),
     [](CSlotEffect& e) { return static_cast<CEchoSlotEffect&>(e).Processor.SpreadMixTarget; }, 0.75f},
};

TEST(RecordSlotEffect, TheFactoryMakesEachTypeWithItsTwoRecords)
{
    InstallSlotEffectClasses();
    for (const TypeCase& c : TypeCases) {
        RecordBus bus;
        CSlotEffect* effect = CreateSlotEffect(c.Type, &bus, 1, 30000);
        ASSERT_NE(effect, nullptr) << c.Type;
        // The test's own reference keeps the effect alive to the Release below, which destroys it
        // while the bus still exists.
        effect->AddRef();
        EXPECT_EQ(effect->GetType(), ULONG{c.Type});
        EXPECT_EQ(bus.Downstream, &effect->GetProcessor());
        auto* records = dynamic_cast<IEffectTypeRecords*>(effect);
        ASSERT_NE(records, nullptr);
        EXPECT_FALSE(records->RecordView(3));
        EXPECT_FALSE(records->RecordView(6));
        const EffectRecordView v4 = records->RecordView(4), v5 = records->RecordView(5);
        ASSERT_TRUE(v4 && v5);
        EXPECT_EQ(v4.Pending(), 0u) << "a new effect's records start cleared";

        // Version 4 first, then version 5: a property both changed ends with version 5's value.
        const ULONG n = v5.FindField(c.Field);
        ASSERT_LT(n, v5.PropertyCount()) << c.Field;
        // Loads and applies version 5's defaults first, to get the baseline that the reset at the
        // end must bring back.
        v5.SetDefaults();
        effect->ApplyChanges();
        const float defaults = c.Seen(*effect);
        ASSERT_TRUE(v5.SetProperty(n, c.Word));
        // Version 4 is written last on purpose. Its defaults cover the same property, so LRDelay
        // ends at 0.2 only if the order of applying, not of writing, decides.
        v4.SetDefaults();
        effect->ApplyChanges();
        EXPECT_EQ(c.Seen(*effect), c.Expected) << c.Type << " " << c.Field;
        effect->ResetToDefaults(5);
        effect->ApplyChanges();
        EXPECT_EQ(c.Seen(*effect), defaults) << c.Type << " " << c.Field;
        effect->Release();
        EXPECT_EQ(bus.Downstream, nullptr) << "the processor unlinks from the bus";
    }
}

TEST(RecordSlotEffect, ANewEffectAppliesNothingUntilARecordIsResetOrWritten)
{
    RecordBus bus;
    CEchoSlotEffect echo(&bus, 30000);
    // Set directly on the processor, past the records. Had a new record anything pending,
    // ApplyChanges would overwrite these, for example Delay 0.05 with its default 0.1.
    echo.Processor.SetSpread(0.5f);
    echo.Processor.SetDelay(0.05f);
    echo.ApplyChanges();
    EXPECT_EQ(echo.Processor.Spread, 0.5f);
    EXPECT_EQ(echo.Processor.Delay, 0.05f);

    echo.ResetToDefaults(3);
    echo.ResetToDefaults(6);
    echo.ApplyChanges();
    EXPECT_EQ(echo.Processor.Delay, 0.05f) << "only versions 4 and 5 have records";

    // The reset only fills the record and marks it; the processor takes the defaults at the next
    // ApplyChanges, which moves the mask from pending to latched.
    echo.ResetToDefaults(4);
    EXPECT_EQ(echo.Orb4.Pending(), EchoParams::DefaultMask);
    echo.ApplyChanges();
    EXPECT_EQ(echo.Processor.Spread, -1.0f);
    EXPECT_EQ(echo.Processor.Delay, 0.1f);
    EXPECT_EQ(echo.Orb4.Pending(), 0u);
    EXPECT_EQ(echo.Orb4.Masks.Latched(), EchoParams::DefaultMask);
}

TEST(RecordSlotEffect, FieldsAreFoundByTheirRecordNames)
{
    EqualizerParams eq;
    const EffectRecordView view(eq);
    EXPECT_EQ(view.FindField("Mid2Width"), 7u);
    EXPECT_EQ(EqualizerParams::FindField("HighCutOff"), 9u);
    // A name not found gives PropertyCount, one past the last index, so callers must compare
    // before using the result.
    EXPECT_EQ(view.FindField("mid2width"), view.PropertyCount()) << "names are exact";
    EXPECT_EQ(view.FindField(""), view.PropertyCount());
    EXPECT_EQ(std::string(view.Field(0).Name), "LowGain");
    EXPECT_FALSE(view.SetProperty(view.FindField("LowGain"), static_cast<ULONG>(1801)));
    // A negative integer travels as its two's complement word: -1800 is passed as 4294965496 and
    // is read back as -1800 from the record.
    EXPECT_TRUE(view.SetProperty(view.FindField("LowGain"), static_cast<ULONG>(-1800)));
    EXPECT_EQ(eq.GetAll().LowGain, -1800);
    EXPECT_EQ(view.GetProperty(0), static_cast<ULONG>(-1800));
}

}  // namespace
