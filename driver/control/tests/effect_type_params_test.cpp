/*
 * Checks eleven effect parameter records with one shared set of typed tests, then spot-checks the
 * named setters. The typed tests treat a record as a row of 4-byte words: property n lies at byte
 * 4n, owns change bit 1 << n and is described by Field(n). They probe ranges through that field
 * table, while defaults and masks come from the Expected specialisations. The named tests use
 * literal limits, so they can catch a wrong bound in the table that the typed tests would simply
 * follow.
 */
#include "driver/control/effect_type_params.h"
#include "driver/engine/testing/test_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

// What each record must start as, from the published tables: its defaults and its default change mask.
template <class Record> struct Expected;
// The primary template has no definition, so a record listed in Records without a specialisation
// fails to compile. Each mask is bit 28 for the reset plus one low bit per property, so a single
// property gives 0x10000001.
template <> struct Expected<AgcCompressorParams> {
    static constexpr ULONG Mask = 0x10000001;
    static constexpr AgcCompressorValues Defaults{1};
};
template <> struct Expected<AutoWahParams> {
    static constexpr ULONG Mask = 0x1000000F;
    static constexpr AutoWahValues Defaults{0.06f, 0.06f, 6000, 2100};
};
template <> struct Expected<ChorusParams> {
    static constexpr ULONG Mask = 0x1000003F;
    static constexpr ChorusValues Defaults{1, 90, 1.1f, 0.1f, 0.25f, 0.016f};
};
template <> struct Expected<DistortionParams> {
    static constexpr ULONG Mask = 0x1000001F;
    static constexpr DistortionValues Defaults{0.2f, -2600, 8000.0f, 3600.0f, 3600.0f};
};
template <> struct Expected<EchoParams> {
    static constexpr ULONG Mask = 0x1000001F;
    static constexpr EchoValues Defaults{0.1f, 0.1f, 0.5f, 0.5f, -1.0f};
};
template <> struct Expected<EqualizerParams> {
    static constexpr ULONG Mask = 0x100003FF;
    // Values stand in property order, so a position is also a bit number: the 3000.0f at index 6
    // is the second mid band's centre, checked with bit 6 further down.
    static constexpr EqualizerValues Defaults{0, 200.0f, 0, 500.0f, 1.0f, 0, 3000.0f, 1.0f, 0, 6000.0f};
};
template <> struct Expected<FlangerParams> {
    static constexpr ULONG Mask = 0x1000003F;
    static constexpr FlangerValues Defaults{1, 0, 0.27f, 1.0f, -0.5f, 0.0002f};
};
template <> struct Expected<FrequencyShifterParams> {
    static constexpr ULONG Mask = 0x10000007;
    static constexpr FrequencyShifterValues Defaults{0.0f, 0, 0};
};
template <> struct Expected<PitchShifterParams> {
    static constexpr ULONG Mask = 0x10000003;
    static constexpr PitchShifterValues Defaults{12, 0};
};
template <> struct Expected<RingModulatorParams> {
    static constexpr ULONG Mask = 0x10000007;
    static constexpr RingModulatorValues Defaults{440.0f, 800.0f, 0};
};
template <> struct Expected<VocalMorpherParams> {
    static constexpr ULONG Mask = 0x1000003F;
    static constexpr VocalMorpherValues Defaults{0, 0, 10, 0, 0, 1.41f};
};

template <class Record>
class EffectTypeParams : public ::testing::Test {};

using Records = ::testing::Types<AgcCompressorParams, AutoWahParams, ChorusParams, DistortionParams, EchoParams,
                                 EqualizerParams, FlangerParams, FrequencyShifterParams, PitchShifterParams,
                                 RingModulatorParams, VocalMorpherParams>;
TYPED_TEST_SUITE(EffectTypeParams, Records);

template <class Values>
bool Same(const Values& a, const Values& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Returns property n as its raw 32 bits, which relies on the struct being 4-byte fields without
// padding. n is not checked and must be below the property count.
template <class Values>
ULONG Word(const Values& v, ULONG n)
{
    ULONG word;
    std::memcpy(&word, reinterpret_cast<const BYTE*>(&v) + n * 4, sizeof(word));
    return word;
}

ULONG FloatWord(float f)
{
    ULONG word;
    std::memcpy(&word, &f, sizeof(word));
    return word;
}

// Words just outside a property's range, and NaN for a float.
std::vector<ULONG> OutsideWords(const EffectField& f)
{
    // nextafter gives the closest float beyond each bound, so even the smallest slack in a range
    // check shows. NaN catches a check written so that a false comparison counts as in range.
    if (f.Kind == EffectFieldKind::Float) {
        return {FloatWord(std::nextafter(f.Low, -1e30f)), FloatWord(std::nextafter(f.High, 1e30f)), FloatWord(NaN)};
    }
    // Integer bounds are held as floats and go through LONG first, because converting a negative
    // float straight to ULONG is undefined.
    std::vector<ULONG> words{static_cast<ULONG>(static_cast<LONG>(f.High) + 1)};
    words.push_back(static_cast<ULONG>(static_cast<LONG>(f.Low) - 1));  // -1 for an unsigned property
    return words;
}

TYPED_TEST(EffectTypeParams, StartsClearedAndResetsToItsPublishedDefaults)
{
    using Record = TypeParam;
    Record record;
    EXPECT_EQ(record.Pending(), 0u);
    EXPECT_TRUE(Same(record.GetAll(), typename Record::Values{}));
    record.SetDefaults();
    EXPECT_EQ(record.Pending(), Expected<Record>::Mask);
    EXPECT_TRUE(Same(record.GetAll(), Expected<Record>::Defaults));
    // Taking moves the whole mask, reset bit included, from pending to latched; ClearChanges must
    // then empty the latched side as well.
    EXPECT_EQ(record.TakeChanges(), Expected<Record>::Mask);
    EXPECT_EQ(record.Masks.Latched(), Expected<Record>::Mask);
    record.ClearChanges();
    EXPECT_EQ(record.Masks.Latched(), 0u);
}

TYPED_TEST(EffectTypeParams, EachPropertyRefusesJustOutsideItsRangeAndTakesItsBounds)
{
    using Record = TypeParam;
    Record record;
    record.SetDefaults();
    record.ClearChanges();
    // The starting point for each property: a property is put back to its default at the end of
    // its turn, so the next one meets the same record.
    const typename Record::Values defaults = record.GetAll();
    for (ULONG n = 0; n < Record::PropertyCount; ++n) {
        SCOPED_TRACE(n);
        const EffectField& field = Record::Field(n);
        for (ULONG bad : OutsideWords(field)) {
            EXPECT_FALSE(record.SetProperty(n, bad)) << std::hex << bad;
            typename Record::Values whole = defaults;
            // The other words are valid defaults, so word n is what SetAll must refuse.
            std::memcpy(reinterpret_cast<BYTE*>(&whole) + n * 4, &bad, 4);
            EXPECT_FALSE(record.SetAll(whole)) << "one bad property refuses the whole value";
        }
        EXPECT_EQ(record.Pending(), 0u);
        EXPECT_TRUE(Same(record.GetAll(), defaults));

        // Both bounds are taken, each with its own bit only, and an equal value sets none.
        ULONG word = 0;
        // The first pass goes from the default to Low, the second from Low to High. A default that
        // already equals Low expects no bit in the first pass, hence the comparison with the value
        // read before the set.
        for (float bound : {field.Low, field.High}) {
            const ULONG before = record.GetProperty(n);
            word = field.Kind == EffectFieldKind::Float ? FloatWord(bound) : static_cast<ULONG>(static_cast<LONG>(bound));
            ASSERT_TRUE(record.SetProperty(n, word));
            EXPECT_EQ(record.GetProperty(n), word);
            EXPECT_EQ(record.TakeChanges(), before != word ? 1u << n : 0u);
            ASSERT_TRUE(record.SetProperty(n, word));
            EXPECT_EQ(record.Pending(), 0u);
        }
        // word still holds High from the loop, so restoring the default sets a bit unless the
        // default is the upper bound.
        ASSERT_TRUE(record.SetProperty(n, Word(defaults, n)));
        EXPECT_EQ(record.TakeChanges(), word != Word(defaults, n) ? 1u << n : 0u);
    }
    EXPECT_FALSE(record.SetProperty(Record::PropertyCount, 0)) << "no such property";
}

TYPED_TEST(EffectTypeParams, AWholeValueStoresOnlyWhatDiffersWithOneBitEach)
{
    using Record = TypeParam;
    Record record;
    record.SetDefaults();
    record.ClearChanges();
    typename Record::Values value = record.GetAll();
    ASSERT_TRUE(record.SetAll(value));
    EXPECT_EQ(record.Pending(), 0u) << "the same value changes nothing";
    // The last property moved to its lower bound, if that differs from its default.
    const ULONG last = Record::PropertyCount - 1;
    const EffectField& field = Record::Field(last);
    const ULONG low = field.Kind == EffectFieldKind::Float ? FloatWord(field.Low)
                                                           : static_cast<ULONG>(static_cast<LONG>(field.Low));
    // One word changes in an otherwise stored value, so at most one bit may appear. With six
    // properties the last index is 5 and that bit is 0x20.
    std::memcpy(reinterpret_cast<BYTE*>(&value) + last * 4, &low, 4);
    ASSERT_TRUE(record.SetAll(value));
    EXPECT_EQ(record.Pending(), low == Word(Expected<Record>::Defaults, last) ? 0u : 1u << last);
    EXPECT_TRUE(Same(record.GetAll(), value));
}

// A field's name finds that field and no other: the names are the record's and none repeats.
TYPED_TEST(EffectTypeParams, EachFieldIsFoundByItsName)
{
    using Record = TypeParam;
    for (ULONG n = 0; n < Record::PropertyCount; ++n) {
        ASSERT_NE(Record::Field(n).Name, nullptr);
        EXPECT_GT(std::strlen(Record::Field(n).Name), 0u);
        // If two fields shared a name, the lookup would give one index for both and the comparison
        // would fail for the other.
        EXPECT_EQ(Record::FindField(Record::Field(n).Name), n) << Record::Field(n).Name;
    }
    // A miss is reported as PropertyCount, one past the last index, so the result has to be
    // compared before it is used as an index.
    EXPECT_EQ(Record::FindField("NoSuchField"), Record::PropertyCount);
}

// Set builds a new record on each call, so the order of the rows does not matter.
struct NamedCase {
    const char* What;
    std::function<bool()> Set;
    bool Accepted;
};

// The named setters reach their own property with the published ranges.
TEST(EffectTypeParamsNamed, SettersOfTheTablesAreTheirPropertiesRanges)
{
    // Setters of the same name can have different ranges: a delay of 0.016 is taken by the chorus
    // and refused by the flanger.
    const NamedCase cases[] = {
        {"AGC on/off 2", [] { AgcCompressorParams r; return r.SetOnOff(2); }, false},
        {"auto-wah attack 0.0001", [] { AutoWahParams r; return r.SetAttackTime(0.0001f); }, true},
        {"auto-wah resonance 599", [] { AutoWahParams r; return r.SetResonance(599); }, false},
        {"auto-wah peak -9000", [] { AutoWahParams r; return r.SetPeakLevel(-9000); }, true},
        {"chorus delay 0.016", [] { ChorusParams r; return r.SetDelay(0.016f); }, true},
        {"flanger delay 0.016", [] { FlangerParams r; return r.SetDelay(0.016f); }, false},
        {"flanger phase -180", [] { FlangerParams r; return r.SetPhase(-180); }, true},
        {"flanger waveform -1", [] { FlangerParams r; return r.SetWaveform(0xFFFFFFFF); }, false},
        {"distortion gain 1", [] { DistortionParams r; return r.SetGain(1); }, false},
        {"distortion EQ bandwidth 79", [] { DistortionParams r; return r.SetEqBandwidth(79.0f); }, false},
        {"echo LR delay 0.404", [] { EchoParams r; return r.SetLRDelay(0.404f); }, true},
        {"echo damping 1.0", [] { EchoParams r; return r.SetDamping(1.0f); }, false},
        {"equaliser mid 2 centre 8000", [] { EqualizerParams r; return r.SetMid2Center(8000.0f); }, true},
        {"equaliser mid 1 width 0.009", [] { EqualizerParams r; return r.SetMid1Width(0.009f); }, false},
        {"equaliser high gain 1801", [] { EqualizerParams r; return r.SetHighGain(1801); }, false},
        {"shifter right direction 2", [] { FrequencyShifterParams r; return r.SetRightDirection(2); }, true},
        {"shifter frequency 24000.5", [] { FrequencyShifterParams r; return r.SetFrequency(24000.5f); }, false},
        {"pitch coarse -13", [] { PitchShifterParams r; return r.SetCoarseTune(-13); }, false},
        {"pitch fine 50", [] { PitchShifterParams r; return r.SetFineTune(50); }, true},
        {"ring high-pass 24000", [] { RingModulatorParams r; return r.SetHighPassCutOff(24000.0f); }, true},
        {"ring frequency 8001", [] { RingModulatorParams r; return r.SetFrequency(8001.0f); }, false},
        {"morpher phoneme B 30", [] { VocalMorpherParams r; return r.SetPhonemeB(30); }, false},
        {"morpher B tuning -24", [] { VocalMorpherParams r; return r.SetPhonemeBCoarseTuning(-24); }, true},
        {"morpher rate NaN", [] { VocalMorpherParams r; return r.SetRate(NaN); }, false},
    };
    for (const NamedCase& c : cases) EXPECT_EQ(c.Set(), c.Accepted) << c.What;

    EqualizerParams eq;
    eq.SetDefaults();
    eq.ClearChanges();
    // 4000 differs from the default of 3000; setting 3000 would succeed without a bit.
    ASSERT_TRUE(eq.SetMid2Center(4000.0f));
    EXPECT_EQ(eq.Pending(), 1u << 6);
    EXPECT_EQ(eq.GetAll().Mid2Center, 4000.0f);
    VocalMorpherParams morpher;
    morpher.SetDefaults();
    morpher.ClearChanges();
    ASSERT_TRUE(morpher.SetPhonemeB(29));
    EXPECT_EQ(morpher.Pending(), 1u << 2);
    // A float compared by value: -0 over 0 is no change.
    FrequencyShifterParams shifter;
    shifter.SetDefaults();
    shifter.ClearChanges();
    // The bit patterns are 0x80000000 and 0, so a comparison of raw words would set bit 0 here.
    ASSERT_TRUE(shifter.SetFrequency(-0.0f));
    EXPECT_EQ(shifter.Pending(), 0u);
}

}  // namespace
