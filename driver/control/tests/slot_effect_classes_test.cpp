/*
 * Checks the slot effect classes from creation to the values their processors hold. The factory
 * makes an effect whose processor links to the given bus; setters, ResetToDefaults or a RecordView
 * leave pending changes in the version 4 and 5 records, and ApplyChanges passes just those to the
 * processor, version 4 first. A property changed in both therefore ends with version 5's value,
 * while one changed in version 4 alone survives. The installed classes are shared state, so the
 * factory test puts back the constructor of each type it removes.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "driver/control/slot_effect_classes.h"
#include "driver/engine/stream_node.h"

namespace slot_effect_classes_test {

// A mono 48 kHz bus output that takes any format it is asked for.
struct Bus : INodeOutput {
    Bus() { OutputFormat = {48000, SampleTypeFloat, 1, 0}; }
    NTSTATUS RequestFormat(SampleFormat& format) override
    {
        OutputFormat = format;
        return STATUS_SUCCESS;
    }
    NTSTATUS Render(RenderBuffer&, const PeriodContext&) override { return STATUS_SUCCESS; }
};

struct Installed {
    ULONG type;
    bool (*isItsClass)(CSlotEffect*);
};

// Gives a plain function pointer for the table below; the dynamic_cast yields null, and so false,
// when the factory made another class.
template <class T>
bool Is(CSlotEffect* effect)
{
    return dynamic_cast<T*>(effect) != nullptr;
}

TEST(SlotEffectClasses, EachTypeIsRefusedUntilItsClassIsInstalled)
{
    const Installed types[] = {
        {EffectTypeEcho, &Is<CEchoSlotEffect>},
        {EffectTypeFrequencyShifter, &Is<CFrequencyShifterSlotEffect>},
        {EffectTypePitchShifter, &Is<CPitchShifterSlotEffect>},
        {EffectTypeReverb, &Is<CReverbSlotEffect>},
        {EffectTypeRingModulator, &Is<CRingModulatorSlotEffect>},
        {EffectTypeVocalMorpher, &Is<CVocalMorpherSlotEffect>},
    };
    for (const Installed& t : types) {
        SCOPED_TRACE(t.type);
        // Installing null removes the class, so the factory must return null for this type until
        // InstallSlotEffectClasses registers it again.
        const SlotEffectConstructor before = SetSlotEffectClass(t.type, nullptr);
        Bus bus;
        EXPECT_EQ(CreateSlotEffect(t.type, &bus, 0, 30000), nullptr);
        InstallSlotEffectClasses();
        CSlotEffect* effect = CreateSlotEffect(t.type, &bus, 0, 30000);
        ASSERT_NE(effect, nullptr);
        effect->AddRef();
        EXPECT_EQ(effect->GetType(), t.type);
        EXPECT_TRUE(t.isItsClass(effect));
        EXPECT_EQ(bus.Downstream, &effect->GetProcessor());
        // The processor's INodeOutput base can sit at another address in the object, so the cast
        // is needed before the pointers are compared.
        EXPECT_EQ(effect->GetProcessorOutput(), dynamic_cast<INodeOutput*>(&effect->GetProcessor()));
        effect->Release();
        EXPECT_EQ(bus.Downstream, nullptr) << "the processor unlinks from the bus";
        SetSlotEffectClass(t.type, before);
    }
}

TEST(SlotEffectClasses, AnIntegerPropertyReachesAFloatSetterAsItsNumber)
{
    const EffectField phase{"Phase", EffectFieldKind::Int, -180, 180, 0};
    // An Int word is converted by value: -90 is stored as 0xFFFFFFA6 and must come out as -90.0f.
    // Taking its bits as a float would give a NaN, and reading it unsigned about 4.29e9. A Float
    // word, in contrast, is its own bit pattern.
    EXPECT_EQ(recorded_effect::FieldValue<float>(phase, static_cast<ULONG>(-90)), -90.0f);
    const EffectField rate{"Rate", EffectFieldKind::Float, 0, 10, 1};
    EXPECT_EQ(recorded_effect::FieldValue<float>(rate, std::bit_cast<ULONG>(2.5f)), 2.5f);
    const EffectField code{"Waveform", EffectFieldKind::Uint, 0, 2, 0};
    EXPECT_EQ(recorded_effect::FieldValue<LONG>(code, 2u), 2);
}

TEST(SlotEffectClasses, RingModulatorRecordsReachTheProcessorVersionFiveLast)
{
    Bus bus;
    CRingModulatorSlotEffect effect(&bus);
    EXPECT_EQ(effect.Record(4), &effect.Orb4);
    EXPECT_EQ(effect.Record(5), &effect.Orb5);
    EXPECT_EQ(effect.Record(3), nullptr);
    EXPECT_EQ(effect.Orb4.Pending() | effect.Orb5.Pending(), 0u);

    // Nothing reset or written: nothing applied.
    effect.ApplyChanges();
    EXPECT_EQ(effect.Processor.TargetCut(), 0.0f);

    effect.ResetToDefaults(3);  // no record: nothing
    effect.ResetToDefaults(4);
    EXPECT_EQ(effect.Orb4.Pending(), 0x10000007u);
    effect.ApplyChanges();
    EXPECT_EQ(effect.Orb4.Pending(), 0u);
    // The processor keeps the cut-off as a share of the 48000 Hz sample rate, and the carrier's
    // increment as twice the frequency over that rate, so 440 Hz gives about 0.01833.
    EXPECT_EQ(effect.Processor.TargetCut(), 800.0f / 48000.0f);
    EXPECT_EQ(effect.Processor.Carrier().Increment, 440.0f * (2.0f / 48000.0f));
    EXPECT_EQ(effect.Processor.Carrier().WaveformCode, 1u);

    ASSERT_TRUE(effect.Orb4.SetFrequency(1000.0f));
    ASSERT_TRUE(effect.Orb4.SetWaveform(2));
    ASSERT_TRUE(effect.Orb5.SetFrequency(2000.0f));
    effect.ApplyChanges();
    EXPECT_EQ(effect.Processor.Carrier().Increment, 2000.0f * (2.0f / 48000.0f)) << "version 5 wins";
    EXPECT_EQ(effect.Processor.Carrier().WaveformCode, 4u) << "the square, from version 4";
}

TEST(SlotEffectClasses, PitchShifterRecordsReachTheProcessor)
{
    Bus bus;
    CPitchShifterSlotEffect effect(&bus);
    ASSERT_TRUE(effect.Orb4.SetCoarseTune(-12));
    effect.ResetToDefaults(4);  // the defaults replace the written value
    effect.ApplyChanges();
    // The step is 2^(semitones / 12) + 1. The default coarse tune of 12 gives 2 + 1 = 3, whereas
    // the overwritten -12 would have given 1.5.
    EXPECT_EQ(effect.Processor.TargetStep(), 3.0);

    ASSERT_TRUE(effect.Orb4.SetCoarseTune(0));
    ASSERT_TRUE(effect.Orb5.SetFineTune(50));
    effect.ApplyChanges();
    EXPECT_EQ(effect.Processor.TargetStep(), static_cast<double>(std::pow(2.0f, 0.5f / 12.0f) + 1.0f))
        << "version 4's coarse and version 5's fine";
    ASSERT_TRUE(effect.Orb4.SetCoarseTune(7));
    ASSERT_TRUE(effect.Orb5.SetCoarseTune(-7));
    effect.ApplyChanges();
    // The fine tune of 50 from the earlier apply still stands, so the total is -7 + 0.5 = -6.5
    // semitones.
    EXPECT_EQ(effect.Processor.TargetStep(), static_cast<double>(std::pow(2.0f, -6.5f / 12.0f) + 1.0f));
}

TEST(SlotEffectClasses, FrequencyShifterRecordsReachTheProcessor)
{
    Bus bus;
    CFrequencyShifterSlotEffect effect(&bus);
    ASSERT_TRUE(effect.Orb5.SetFrequency(300.0f));
    effect.ApplyChanges();
    EXPECT_EQ(effect.Processor.PhaseStep(), 300.0f * 6.2831855f / 48000.0f);
    effect.ResetToDefaults(5);
    EXPECT_EQ(effect.Orb5.Pending(), 0x10000007u);
    effect.ApplyChanges();
    EXPECT_EQ(effect.Processor.PhaseStep(), 0.0f) << "the default of 0 Hz";
}

TEST(SlotEffectClasses, VocalMorpherRecordsReachTheProcessor)
{
    Bus bus;
    CVocalMorpherSlotEffect effect(&bus);
    // Read before anything is applied, so the final check can show that the processor did not
    // start at 0 and the rate of 0 was really handed over.
    const float ownRate = effect.Processor.OscillatorIncrement();
    effect.ResetToDefaults(4);
    EXPECT_EQ(effect.Orb4.Pending(), 0x1000003Fu);
    ASSERT_TRUE(effect.Orb4.SetPhonemeA(12));
    ASSERT_TRUE(effect.Orb5.SetPhonemeACoarseTuning(12));
    ASSERT_TRUE(effect.Orb4.SetRate(0.0f));
    effect.ApplyChanges();
    // Twelve semitones double the 270 Hz of phoneme 12 to 540 Hz, and the coefficient is 2 sin(pi
    // x 540 / 48000), about 0.0707.
    EXPECT_EQ(effect.Processor.PhonemeA().f[0], 2.0f * std::sin(3.1415927f * 270.0f * 2.0f / 48000.0f))
        << "IY from version 4, an octave up from version 5";
    ASSERT_TRUE(effect.Orb5.SetRate(0.0f)) << "equal to the cleared record's 0: no change";
    EXPECT_EQ(effect.Orb5.Pending(), 0u);
    EXPECT_EQ(effect.Processor.OscillatorIncrement(), 0.0f);
    EXPECT_NE(ownRate, 0.0f);
}

// Every type's records reached by version through the one accessor the slot sets and the tools use, and a
// property set there handed to the processor's setter of that property.
struct RecordCase {
    ULONG Type;
    const char* Field;  // a property of the type's record, by name
    ULONG Word;         // a value for it, other than its default
    // Each reader casts statically to the class of its row's Type, so the two must be changed
    // together.
    float (*Seen)(CSlotEffect&);  // what the processor took
    float Expected;
};

// Expected is what the processor holds, not the property itself: a cut-off of 2400 Hz becomes 2400
// / 48000 = 0.05, and a fine tune of -50 beside the default coarse 12 becomes 11.5 semitones.
const RecordCase RecordCases[] = {
    {EffectTypeEcho, "LRDelay", std::bit_cast<ULONG>(0.2f),
     [](CSlotEffect& e) { return static_cast<CEchoSlotEffect&>(e).Processor.LRDelay; }, 0.2f},
    {EffectTypeEcho, "Spread", std::bit_cast<ULONG>(0.5f),
     [](CSlotEffect& e) { return static_cast<CEchoSlotEffect&>(e).Processor.SpreadMixTarget; }, 0.75f},
    {EffectTypeRingModulator, "HighPassCutOff", std::bit_cast<ULONG>(2400.0f),
     [](CSlotEffect& e) { return static_cast<CRingModulatorSlotEffect&>(e).Processor.TargetCut(); }, 0.05f},
    {EffectTypeFrequencyShifter, "Frequency", std::bit_cast<ULONG>(1000.0f),
     [](CSlotEffect& e) { return static_cast<CFrequencyShifterSlotEffect&>(e).Processor.PhaseStep(); },
     1000.0f * 6.2831855f / 48000.0f},
    {EffectTypePitchShifter, "FineTune", static_cast<ULONG>(-50),
     [](CSlotEffect& e) { return static_cast<float>(static_cast<CPitchShifterSlotEffect&>(e).Processor.TargetStep()); },
     std::pow(2.0f, 11.5f / 12.0f) + 1.0f},
    {EffectTypeVocalMorpher, "Rate", std::bit_cast<ULONG>(5.0f),
     [](CSlotEffect& e) { return static_cast<CVocalMorpherSlotEffect&>(e).Processor.OscillatorIncrement(); },
     std::sin(6.2831855f * 5.0f / 48000.0f)},
};

TEST(SlotEffectClasses, RecordsAreReachedByVersionAndFieldName)
{
    InstallSlotEffectClasses();
    for (const RecordCase& c : RecordCases) {
        SCOPED_TRACE(c.Field);
        Bus bus;
        CSlotEffect* effect = CreateSlotEffect(c.Type, &bus, 1, 30000);
        ASSERT_NE(effect, nullptr);
        effect->AddRef();
        auto* records = dynamic_cast<IEffectTypeRecords*>(effect);
        ASSERT_NE(records, nullptr);
        EXPECT_FALSE(records->RecordView(3));
        EXPECT_FALSE(records->RecordView(6));
        const EffectRecordView v4 = records->RecordView(4), v5 = records->RecordView(5);
        ASSERT_TRUE(v4 && v5);
        EXPECT_EQ(v4.Pending() | v5.Pending(), 0u) << "a new effect's records start cleared";

        // An unknown name gives PropertyCount(), which the next check catches before n is used as
        // an index.
        const ULONG n = v5.FindField(c.Field);
        ASSERT_LT(n, v5.PropertyCount());
        v5.SetDefaults();
        effect->ApplyChanges();
        // Taken from the processor after a defaults-only pass, as the value the final reset must
        // bring back.
        const float defaults = c.Seen(*effect);
        // Version 4 is handed over first: its defaults do not undo version 5's value.
        ASSERT_TRUE(v5.SetProperty(n, c.Word));
        v4.SetDefaults();
        effect->ApplyChanges();
        EXPECT_EQ(c.Seen(*effect), c.Expected);
        effect->ResetToDefaults(5);
        effect->ApplyChanges();
        EXPECT_EQ(c.Seen(*effect), defaults);
        effect->Release();
    }
}

TEST(SlotEffectClasses, EchoRecordsReachTheProcessorOnlyOnceResetOrWritten)
{
    Bus bus;
    CEchoSlotEffect echo(&bus);
    // Written to the processor directly, past the records, so the values survive only if
    // ApplyChanges passes on nothing that is not pending.
    echo.Processor.SetSpread(0.5f);
    echo.Processor.SetDelay(0.05f);
    echo.ApplyChanges();
    EXPECT_EQ(echo.Processor.Spread, 0.5f);
    EXPECT_EQ(echo.Processor.Delay, 0.05f);
    echo.ResetToDefaults(3);
    echo.ResetToDefaults(6);
    echo.ApplyChanges();
    EXPECT_EQ(echo.Processor.Delay, 0.05f) << "only versions 4 and 5 have records";

    echo.ResetToDefaults(4);
    EXPECT_EQ(echo.Orb4.Pending(), EchoParams::DefaultMask);
    echo.ApplyChanges();
    EXPECT_EQ(echo.Processor.Spread, -1.0f);
    EXPECT_EQ(echo.Processor.Delay, 0.1f);
    EXPECT_EQ(echo.Processor.DampingTarget, 0.5f);
    // The applied bits have moved from pending to latched, where they show what the last
    // ApplyChanges handed over.
    EXPECT_EQ(echo.Orb4.Masks.Latched(), EchoParams::DefaultMask);
}

TEST(SlotEffectClasses, FieldsAreFoundByTheirRecordNames)
{
    EqualizerParams eq;
    const EffectRecordView view(eq);
    EXPECT_EQ(view.FindField("Mid2Width"), 7u);
    EXPECT_EQ(EqualizerParams::FindField("HighCutOff"), 9u);
    EXPECT_EQ(view.FindField("mid2width"), view.PropertyCount()) << "names are exact";
    EXPECT_EQ(view.FindField(""), view.PropertyCount());
    EXPECT_FALSE(view.SetProperty(view.FindField("LowGain"), static_cast<ULONG>(1801)));
    // Negative levels travel as their two's complement word. The view refers to eq itself, so the
    // set shows in eq.GetAll() and comes back unchanged from GetProperty.
    EXPECT_TRUE(view.SetProperty(view.FindField("LowGain"), static_cast<ULONG>(-1800)));
    EXPECT_EQ(eq.GetAll().LowGain, -1800);
    EXPECT_EQ(view.GetProperty(0), static_cast<ULONG>(-1800));
}

}  // namespace slot_effect_classes_test
