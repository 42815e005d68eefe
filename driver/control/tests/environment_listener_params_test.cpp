/*
 * Tests three listener reverb records and their conversion into the engine parameter block they
 * share. Setters check or clamp a value and mark change bits; ToEngineParams uses those bits up,
 * recomputes the engine fields that depend on them and reports these in the block's ChangeMask.
 * Version 1 clamps and loads table rows by environment, version 2 refuses bad single values and
 * rescales several properties with the environment size, and I3DL2 works with percentages.
 * Expected results are literals or are recomputed here, so an intended change to a conversion has
 * to be made in these formulas too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "driver/control/environment_listener_params.h"
#include "driver/engine/testing/test_values.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Turns hundredths of a decibel into linear gain: -1000 gives about 0.316 and 200 about 1.259. At
// -10000 and below the result is exactly 0 instead of the formula's tiny remainder.
double Gain(double mB) { return mB <= -10000 ? 0.0 : std::pow(10.0, mB / 2000.0); }

// A record loaded with its defaults and converted once, so later conversions show only their own changes.
template <class Record>
struct Loaded {
    // The first conversion after a reset carries the reset's changes, which would hide what a
    // later setter touches, so it is done here and its mask dropped.
    Loaded()
    {
        record.SetDefaults();
        record.ToEngineParams(engine);
        engine.ChangeMask = 0;
    }
    // Clears the mask first, so the returned bits come from this conversion alone. Setters called
    // since the last conversion are reported together.
    ULONG Convert()
    {
        engine.ChangeMask = 0;
        record.ToEngineParams(engine);
        return engine.ChangeMask;
    }
    Record record;
    ReverbEngineParams engine;
};

// Block bits by field.
constexpr ULONG kDensity = 1u << 0, kDiffusion = 1u << 1, kGain = 1u << 2, kGainHF = 1u << 3, kGainLF = 1u << 4,
                kDecay = 1u << 5, kDecayHF = 1u << 6, kDecayLF = 1u << 7, kReflections = 1u << 8,
                kReflectionsDelay = 1u << 9, kLate = 1u << 12, kLateDelay = 1u << 13, kHFReference = 1u << 20;

TEST(EnvironmentListenerParams, OnlyTheResetBitConvertsToTheBaseBlockWithEveryFieldMarked)
{
    const ReverbEngineParams base = ReverbBaseEngineValues();
    auto check = [&](auto& record) {
        ReverbEngineParams e;
        // Stands for an earlier value that the conversion has to overwrite.
        e.Gain = 0.123f;
        e.ChangeMask = 0;
        // Raises the reset bit without storing any values, so the block has to be filled from the
        // base values and not from the record's cleared fields.
        record.Masks.StoreDefaults(DefaultsLoadedBit);
        record.ToEngineParams(e);
        EXPECT_EQ(e.ChangeMask, 0x3FFFFFu);
        for (ULONG n = 0; n < ReverbFieldCount; ++n) EXPECT_EQ(e.Field(n), base.Field(n)) << n;
        // Nothing pending: the block is left alone.
        e.ChangeMask = 0;
        e.Gain = 0.5f;
        record.ToEngineParams(e);
        EXPECT_EQ(e.ChangeMask, 0u);
        EXPECT_EQ(e.Gain, 0.5f);
    };
    Orb1ReverbParams orb1;
    Orb2ListenerParams orb2;
    I3dl2ListenerParams i3dl2;
    EXPECT_EQ(orb1.Pending() | orb2.Pending() | i3dl2.Pending(), 0u) << "cleared until reset";
    check(orb1);
    check(orb2);
    check(i3dl2);
    orb1.SetDefaults();
    orb2.SetDefaults();
    i3dl2.SetDefaults();
    // Bit 28 marks the reset and the rest is one bit per field: four for version 1, fourteen for
    // version 2 and twelve for I3DL2.
    EXPECT_EQ(orb1.Pending(), 0x1000000Fu);
    EXPECT_EQ(orb2.Pending(), 0x10003FFFu);
    EXPECT_EQ(i3dl2.Pending(), 0x10000FFFu);
    orb2.ClearChanges();
    EXPECT_EQ(orb2.Pending(), 0u);
}

// ---- version 1 ----

TEST(Orb1ReverbParams, SettersClampAnythingButNaN)
{
    struct Case {
        bool (Orb1ReverbParams::*Setter)(float);
        float Orb1ReverbValues::*Field;
        float Value;
        bool Accepted;
        float Stored;
    };
    const Case cases[] = {
        {&Orb1ReverbParams::SetVolume, &Orb1ReverbValues::Volume, 2.0f, true, 1.0f},
        {&Orb1ReverbParams::SetVolume, &Orb1ReverbValues::Volume, -kInf, true, 0.0f},
        {&Orb1ReverbParams::SetVolume, &Orb1ReverbValues::Volume, 0.25f, true, 0.25f},
        {&Orb1ReverbParams::SetDecayTime, &Orb1ReverbValues::DecayTime, NaN, false, 1.493f},
        {&Orb1ReverbParams::SetDecayTime, &Orb1ReverbValues::DecayTime, kInf, true, 20.0f},
        {&Orb1ReverbParams::SetDecayTime, &Orb1ReverbValues::DecayTime, 0.0f, true, 0.1f},
        {&Orb1ReverbParams::SetDamping, &Orb1ReverbValues::Damping, 3.0f, true, 2.0f},
        {&Orb1ReverbParams::SetDamping, &Orb1ReverbValues::Damping, NaN, false, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        Orb1ReverbParams record;
        record.SetDefaults();
        record.ClearChanges();
        EXPECT_EQ((record.*c.Setter)(c.Value), c.Accepted);
        EXPECT_EQ(record.GetAll().*c.Field, c.Stored);
        // A bit is due when the set was accepted and the stored value differs from the default,
        // spelled out here as a literal. A decay time of 0 is stored as 0.1, which differs from
        // 1.493, so it sets one; NaN is refused and sets none.
        EXPECT_EQ(record.Pending() != 0, c.Accepted && c.Stored != (Orb1ReverbValues{0, 0.5f, 1.493f, 0.5f}.*c.Field));
    }
}

TEST(Orb1ReverbParams, AnEnvironmentLoadsItsRowAndTheWholeValueOverridesIt)
{
    Orb1ReverbParams record;
    record.SetDefaults();
    record.ClearChanges();
    // A number above the last row is clamped to it, so 40 loads row 25. All four of its values
    // differ from the defaults, hence 0xF.
    ASSERT_TRUE(record.SetEnvironment(40));
    Orb1ReverbValues v = record.GetAll();
    EXPECT_EQ(v.Environment, 25u);
    EXPECT_EQ(v.Volume, 0.486f);
    EXPECT_EQ(v.DecayTime, 7.563f);
    EXPECT_EQ(v.Damping, 0.806f);
    EXPECT_EQ(record.Masks.TakeChanges(), 0xFu);
    ASSERT_TRUE(record.SetEnvironment(25));
    EXPECT_EQ(record.Pending(), 0u) << "the row as it stands";
    ASSERT_TRUE(record.SetVolume(0.1f));
    record.ClearChanges();
    ASSERT_TRUE(record.SetEnvironment(25));
    EXPECT_EQ(record.Pending(), 0xFu) << "a value moved off the row reloads it";

    // NaN cannot be clamped and refuses the whole value, so the valid environment 3 beside it is
    // not stored either.
    EXPECT_FALSE(record.SetAll({3, 0.2f, NaN, 1.0f}));
    EXPECT_EQ(record.GetAll().Environment, 25u);
    // The caller's own volume and decay are stored with environment 11. The damping of 7 is
    // clamped to 2.
    ASSERT_TRUE(record.SetAll({11, 0.3f, 5.0f, 7.0f}));
    v = record.GetAll();
    EXPECT_EQ(v.Environment, 11u);
    EXPECT_EQ(v.Volume, 0.3f);
    EXPECT_EQ(v.DecayTime, 5.0f);
    EXPECT_EQ(v.Damping, 2.0f);
}

TEST(Orb1ReverbParams, ConvertsTheRowTheVolumeAndTheDampingThroughItsShape)
{
    struct Case {
        ULONG Environment;
        float Damping;
    };
    // The dampings lie on both sides of 1 and include 0. Environment 24 is here because its echo
    // depth must come out as 0 whatever its row says.
    for (const Case& c : {Case{11, 2.0f}, Case{5, 0.5f}, Case{14, 0.0f}, Case{24, 0.9f}, Case{8, 0.3f}}) {
        SCOPED_TRACE(c.Environment);
        Loaded<Orb1ReverbParams> l;
        ASSERT_TRUE(l.record.SetAll({c.Environment, 0.7f, 3.0f, c.Damping}));
        const ULONG mask = l.Convert();
        EXPECT_EQ(mask, 0x3FFFFFu & ~(3u << 10) & ~(3u << 14)) << "everything but the pans";
        const ReverbEngineParams& e = l.engine;
        const ReverbValues& row = ReverbPresetTable[c.Environment];
        const Orb1EnvironmentRow& shape = Orb1EnvironmentTable[c.Environment];
        double d = c.Damping;
        // Below 1 the damping is bent by the row's shape. At 0.5 the expression becomes 1 / (1 +
        // shape), so a shape of 1 gives back 0.5 and a shape of 0 gives 1. The floor under d keeps
        // damping 0 from dividing by zero, and the clamp holds the result between 0.1 and 2.
        if (d < 1.0) d = std::clamp(1.0 / (1.0 - (1.0 - 1.0 / std::max(d, 1.1920929e-7)) * shape.DampingShape), 0.1, 2.0);
        // The HF level in hundredths of a decibel: d = 1 gives 0, which is unity gain. A positive
        // n is capped at gain 1 below.
        const double n = std::nearbyint((1.0 / d - 1.0) * shape.RoomHFScale);
        const double size = row.EnvironmentSize;
        // Density grows with the cube of the size and is capped at 1: size 2 gives 8 / 16 = 0.5,
        // and sizes above about 2.52 give 1.
        EXPECT_NEAR(e.Density, std::min(1.0, size * size * size / 16.0), 1e-6);
        EXPECT_EQ(e.Diffusion, row.EnvironmentDiffusion);
        EXPECT_EQ(e.Gain, 0.7f) << "the volume is linear";
        EXPECT_EQ(e.DecayTime, 3.0f);
        EXPECT_NEAR(e.DecayTimeHF, d * 3.0, 1e-5);
        EXPECT_NEAR(e.GainHF, n > 0 ? 1.0 : Gain(n), 1e-6);
        EXPECT_NEAR(e.DecayTimeLF, row.DecayLFRatio * 3.0, 1e-6);
        EXPECT_NEAR(e.GainLF, Gain(row.RoomLF), 1e-6);
        // This level and the late one are raised by 300 over the row, a factor of about 1.41.
        EXPECT_NEAR(e.ReflectionsGain, Gain(row.Reflections + 300), 1e-6);
        EXPECT_NEAR(e.LateGain, Gain(row.Reverb + 300), 1e-6);
        EXPECT_EQ(e.ReflectionsDelay, row.ReflectionsDelay);
        EXPECT_EQ(e.LateDelay, row.ReverbDelay);
        EXPECT_EQ(e.EchoDepth, c.Environment == 24 ? 0.0f : row.EchoDepth);
        EXPECT_EQ(e.ModulationTime, row.ModulationTime);
    }

    // Environment 11 with damping 2: d is used as it is and n = 222 > 0.
    Loaded<Orb1ReverbParams> l;
    // With d = 2 the factor 1 / d - 1 is -0.5, so n = 222 means a scale near -444 for this row.
    // The decay is 1 s, so the HF decay is 2 * 1 = 2 s.
    ASSERT_TRUE(l.record.SetAll({11, 0.5f, 1.0f, 2.0f}));
    l.Convert();
    EXPECT_EQ(l.engine.DecayTimeHF, 2.0f);
    EXPECT_EQ(l.engine.GainHF, 1.0f);

    // The damping alone redoes only the HF values.
    ASSERT_TRUE(l.record.SetDamping(0.5f));
    EXPECT_EQ(l.Convert(), kDecayHF | kGainHF);
    ASSERT_TRUE(l.record.SetVolume(0.25f));
    EXPECT_EQ(l.Convert(), kGain);
}

// ---- version 2 ----

Orb2ListenerValues Orb2Defaults()
{
    // The values are positional and must follow the struct's field order. The closing 63 sets all
    // six flags, including those that tie decay, delays and levels to the size and flag 32, which
    // lets air absorption limit the HF decay.
    return {-1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 0, 7.5f, 1.0f, -5.0f, 63};
}

TEST(Orb2ListenerParams, SingleSettersRefuseOutsideTheirRanges)
{
    Orb2ListenerParams record;
    record.SetDefaults();
    record.ClearChanges();
    // The single setters of version 2 refuse where version 1 clamps: environment 26 fails here,
    // while version 1 turned 40 into 25.
    EXPECT_FALSE(record.SetRoom(1));
    EXPECT_FALSE(record.SetRoomHF(-10001));
    EXPECT_FALSE(record.SetRoomRolloffFactor(10.5f));
    EXPECT_FALSE(record.SetDecayTime(0.05f));
    EXPECT_FALSE(record.SetDecayTime(NaN));
    EXPECT_FALSE(record.SetDecayHFRatio(2.1f));
    EXPECT_FALSE(record.SetReflections(1001));
    EXPECT_FALSE(record.SetReflectionsDelay(0.31f));
    EXPECT_FALSE(record.SetReverb(2001));
    EXPECT_FALSE(record.SetReverbDelay(-0.01f));
    EXPECT_FALSE(record.SetEnvironment(26));
    EXPECT_FALSE(record.SetEnvironmentSize(0.5f));
    EXPECT_FALSE(record.SetEnvironmentSize(kInf));
    EXPECT_FALSE(record.SetEnvironmentDiffusion(NaN));
    EXPECT_FALSE(record.SetAirAbsorptionHF(1.0f));
    EXPECT_FALSE(record.SetFlags(64));
    EXPECT_EQ(record.Pending(), 0u);
    const Orb2ListenerValues now = record.GetAll();
    const Orb2ListenerValues defaults = Orb2Defaults();
    EXPECT_EQ(std::memcmp(&now, &defaults, sizeof(now)), 0);
    // Equal values succeed without a bit.
    EXPECT_TRUE(record.SetReverb(200));
    EXPECT_TRUE(record.SetFlags(63));
    EXPECT_TRUE(record.SetEnvironmentSize(7.5f));
    EXPECT_EQ(record.Pending(), 0u);
}

TEST(Orb2ListenerParams, DoublingTheSizeScalesTheFlaggedValues)
{
    Orb2ListenerParams record;
    record.SetDefaults();
    record.ClearChanges();
    // The factor is 15 / 7.5 = 2, so the decay and both delays double. Both levels fall by
    // log10(2) * 2000 = 602.06, cut to 602.
    ASSERT_TRUE(record.SetEnvironmentSize(15.0f));
    Orb2ListenerValues v = record.GetAll();
    EXPECT_FLOAT_EQ(v.DecayTime, 2.98f);
    EXPECT_FLOAT_EQ(v.ReverbDelay, 0.022f);
    EXPECT_FLOAT_EQ(v.ReflectionsDelay, 0.014f);
    EXPECT_EQ(v.Reverb, 200 - 602);
    EXPECT_EQ(v.Reflections, -2602 - 602);
    EXPECT_EQ(record.Pending(), ULONG{Orb2ListenerParams::EnvironmentSizeBit | Orb2ListenerParams::DecayTimeBit |
                                      Orb2ListenerParams::ReverbDelayBit | Orb2ListenerParams::ReflectionsDelayBit |
                                      Orb2ListenerParams::ReverbBit | Orb2ListenerParams::ReflectionsBit});
    // Back to the old size restores the values from their bases.
    ASSERT_TRUE(record.SetEnvironmentSize(7.5f));
    EXPECT_EQ(record.GetAll().Reverb, 200);
    EXPECT_FLOAT_EQ(record.GetAll().DecayTime, 1.49f);

    // Without the decay following, the reverb falls 3000 mB per decade; flag 2 without flag 4 leaves the
    // reflections as they are.
    ASSERT_TRUE(record.SetFlags(63 & ~ReverbFlagDecayTime & ~ReverbFlagReflectionsDelay));
    // The steeper slope gives log10(2) * 3000 = 903.09, cut to 903.
    ASSERT_TRUE(record.SetEnvironmentSize(15.0f));
    v = record.GetAll();
    EXPECT_EQ(v.Reverb, 200 - 903);
    EXPECT_FLOAT_EQ(v.DecayTime, 1.49f);
    EXPECT_EQ(v.Reflections, -2602);
    EXPECT_FLOAT_EQ(v.ReflectionsDelay, 0.007f);
}

TEST(Orb2ListenerParams, ASizeChangeAcrossTwentySecondsOfDecayRebasesTheReverbAtTheCrossing)
{
    Orb2ListenerParams record;
    record.SetDefaults();
    ASSERT_TRUE(record.SetDecayTime(10.0f));  // base 10 s at 7.5
    // Plain scaling would give 10 * 20 / 7.5 = 26.7 s, beyond the 20 s limit, so this one change
    // spans both slopes.
    ASSERT_TRUE(record.SetEnvironmentSize(20.0f));
    // The decay reaches 20 s at 15: up to there 2000 mB per decade, beyond it 3000.
    const float s20 = 7.5f * 20.0f / 10.0f;
    // The crossing is at size 15, where the reverb is 200 - 602 = -402. The rest adds log10(20 /
    // 15) * 3000 = 374.8, cut to 374, so it ends at -776. Each stretch is truncated by itself;
    // cutting the sum once could differ by one.
    const LONG atCrossing = 200 - static_cast<LONG>(std::log10(s20 / 7.5f) * 2000.0f);
    const LONG expected = atCrossing - static_cast<LONG>(std::log10(20.0f / s20) * 3000.0f);
    EXPECT_EQ(record.GetAll().Reverb, expected);
    EXPECT_EQ(record.GetAll().DecayTime, 20.0f) << "clamped";
    // And back below the crossing: from the moved base at 2000 mB per decade again.
    ASSERT_TRUE(record.SetEnvironmentSize(7.5f));
    EXPECT_EQ(record.GetAll().DecayTime, 10.0f);
    // The ratio is below 1, so the logarithm is negative and the level rises: -402 + 602 = 200.
    // The decay returns to 10 s because its base was not replaced by the clamped 20.
    EXPECT_EQ(record.GetAll().Reverb, atCrossing - static_cast<LONG>(std::log10(7.5f / s20) * 2000.0f));
}

TEST(Orb2ListenerParams, TheWholeValueIsCheckedFirstAndTheSizeClampedWithTheBasesAtIt)
{
    Orb2ListenerParams record;
    record.SetDefaults();
    record.ClearChanges();
    Orb2ListenerValues v = Orb2Defaults();
    v.Environment = 26;
    EXPECT_FALSE(record.SetAll(v));
    v = Orb2Defaults();
    v.Flags = 64;
    EXPECT_FALSE(record.SetAll(v));
    // A non-finite size gives no base to scale from.
    for (float size : {NaN, kInf, -kInf}) {
        v = Orb2Defaults();
        v.EnvironmentSize = size;
        // A second change beside the bad size, so the check for -1000 after the loop would reveal
        // a partly stored value.
        v.Room = -2000;
        EXPECT_FALSE(record.SetAll(v)) << size;
    }
    EXPECT_EQ(record.Pending(), 0u);
    EXPECT_EQ(record.GetAll().Room, -1000);

    v = Orb2Defaults();
    // In a whole value a finite size beyond the range is clamped, here to 100, whereas the single
    // setter refuses one.
    v.EnvironmentSize = 500.0f;
    v.DecayTime = 4.0f;
    v.Environment = 7;
    v.Flags = 31;
    ASSERT_TRUE(record.SetAll(v));
    const Orb2ListenerValues got = record.GetAll();
    EXPECT_EQ(got.EnvironmentSize, 100.0f);
    EXPECT_EQ(got.Environment, 7u) << "stored as a number";
    EXPECT_EQ(got.Room, -1000) << "no preset loaded";
    // The HF ratio bit is due although the ratio stays at 0.83: the new flags drop flag 32, on
    // which the HF decay depends.
    EXPECT_EQ(record.Pending(), ULONG{Orb2ListenerParams::EnvironmentSizeBit | Orb2ListenerParams::DecayTimeBit |
                                      Orb2ListenerParams::EnvironmentBit | Orb2ListenerParams::FlagsBit |
                                      Orb2ListenerParams::DecayHFRatioBit});
    // The bases sit at the stored size: half the size halves the decay.
    ASSERT_TRUE(record.SetEnvironmentSize(50.0f));
    EXPECT_EQ(record.GetAll().DecayTime, 2.0f);
}

TEST(Orb2ListenerParams, AnEnvironmentLoadsItsPresetAndItsBases)
{
    Orb2ListenerParams record;
    record.SetDefaults();
    record.ClearChanges();
    // Unlike the whole-value set, this setter loads the preset row, and a field that already
    // equals the row's value gets no bit.
    ASSERT_TRUE(record.SetEnvironment(3));
    const ReverbValues& row = ReverbPresetTable[3];
    const Orb2ListenerValues v = record.GetAll();
    EXPECT_EQ(v.Environment, 3u);
    EXPECT_EQ(v.EnvironmentSize, row.EnvironmentSize);
    EXPECT_EQ(v.RoomHF, row.RoomHF);
    EXPECT_EQ(v.DecayTime, row.DecayTime);
    EXPECT_EQ(v.Reverb, row.Reverb);
    const ULONG pending = record.Pending();
    EXPECT_EQ(pending & Orb2ListenerParams::RoomBit, 0u) << "-1000 in both";
    EXPECT_NE(pending & Orb2ListenerParams::RoomHFBit, 0u);
    EXPECT_NE(pending & Orb2ListenerParams::EnvironmentSizeBit, 0u);
    // Doubling the size must double the row's own decay, so the preset load has to move the
    // scaling bases along with the values.
    ASSERT_TRUE(record.SetEnvironmentSize(row.EnvironmentSize * 2.0f));
    EXPECT_FLOAT_EQ(record.GetAll().DecayTime, row.DecayTime * 2.0f);
}

TEST(Orb2ListenerParams, ConvertsWithTheHFDecayLimitedByAirAbsorption)
{
    Loaded<Orb2ListenerParams> l;
    // At the default absorption of -5 the limit has no effect, and the HF decay is the plain
    // ratio: 0.83 * 1.49 = 1.2367 s.
    EXPECT_NEAR(l.engine.DecayTimeHF, 0.83 * 1.49, 1e-6);
    EXPECT_NEAR(l.engine.Gain, Gain(-1000), 1e-7);
    EXPECT_NEAR(l.engine.LateGain, Gain(200), 1e-6);
    EXPECT_NEAR(l.engine.Density, 1.0, 1e-7);
    // With flag 32 still set, this stronger absorption cuts the HF decay to about 0.175 s.
    ASSERT_TRUE(l.record.SetAirAbsorptionHF(-100.0f));
    EXPECT_EQ(l.Convert(), kDecayHF);
    EXPECT_NEAR(l.engine.DecayTimeHF, 0.17524387, 1e-7);
    EXPECT_EQ(l.record.HFDecayTime(), l.engine.DecayTimeHF);
    // Flag 32 off: the ratio alone.
    ASSERT_TRUE(l.record.SetFlags(31));
    EXPECT_EQ(l.Convert(), kDecayHF);
    EXPECT_NEAR(l.engine.DecayTimeHF, 0.83 * 1.49, 1e-6);
    // The size also rescales the flagged values, so other bits come with it and the check picks
    // out the density bit. The density is 2 * 2 * 2 / 16 = 0.5.
    ASSERT_TRUE(l.record.SetEnvironmentSize(2.0f));
    EXPECT_EQ(l.Convert() & kDensity, kDensity);
    EXPECT_NEAR(l.engine.Density, 0.5, 1e-7);
    ASSERT_TRUE(l.record.SetEnvironment(24));
    l.Convert();
    EXPECT_EQ(l.engine.EchoDepth, 0.0f);
    EXPECT_EQ(l.engine.ModulationTime, ReverbPresetTable[24].ModulationTime);
    EXPECT_NEAR(l.engine.DecayTimeLF, ReverbPresetTable[24].DecayLFRatio * ReverbPresetTable[24].DecayTime, 1e-5);
}

// ---- I3DL2 ----

TEST(I3dl2ListenerParams, SettersRefuseOutsideTheirRangesAndTheWholeValueAtOnce)
{
    I3dl2ListenerParams record;
    record.SetDefaults();
    record.ClearChanges();
    EXPECT_FALSE(record.SetHFReference(19.0f));
    EXPECT_FALSE(record.SetDensity(100.5f));
    EXPECT_FALSE(record.SetDiffusion(NaN));
    EXPECT_FALSE(record.SetReflections(1001));
    EXPECT_FALSE(record.SetReverbDelay(0.2f));
    EXPECT_EQ(record.Pending(), 0u);
    // Starts from the stored defaults and changes two fields, so the set that is accepted later
    // must show exactly those two bits.
    I3dl2ListenerValues v = record.GetAll();
    v.Room = -500;
    v.HFReference = 20001.0f;
    EXPECT_FALSE(record.SetAll(v));
    EXPECT_EQ(record.GetAll().Room, -10000);
    v.HFReference = 20.0f;
    ASSERT_TRUE(record.SetAll(v));
    EXPECT_EQ(record.Pending(), ULONG{I3dl2ListenerParams::RoomBit | I3dl2ListenerParams::HFReferenceBit});
}

TEST(I3dl2ListenerParams, ConvertsPercentagesAndTheDecays)
{
    Loaded<I3dl2ListenerParams> l;
    // The default room level of -10000 converts to exactly 0, not to a very small gain.
    EXPECT_EQ(l.engine.Gain, 0.0f);
    EXPECT_EQ(l.engine.DecayTimeLF, 1.0f);
    EXPECT_EQ(l.engine.DecayTimeHF, 0.5f);
    ASSERT_TRUE(l.record.SetDensity(50.0f));
    EXPECT_EQ(l.Convert(), kDensity);
    EXPECT_EQ(l.engine.Density, 0.5f);
    // One setter marks three engine fields because the LF and HF decays are derived from the decay
    // time: 4 s gives 4 s for LF and, at a ratio of 0.5, 2 s for HF.
    ASSERT_TRUE(l.record.SetDecayTime(4.0f));
    EXPECT_EQ(l.Convert(), kDecay | kDecayLF | kDecayHF);
    EXPECT_EQ(l.engine.DecayTimeLF, 4.0f);
    EXPECT_EQ(l.engine.DecayTimeHF, 2.0f);
    // Three sets before one conversion must arrive together, with no decay bit left over from the
    // step before.
    ASSERT_TRUE(l.record.SetReflections(-600));
    ASSERT_TRUE(l.record.SetDiffusion(25.0f));
    ASSERT_TRUE(l.record.SetHFReference(8000.0f));
    EXPECT_EQ(l.Convert(), kReflections | kDiffusion | kHFReference);
    EXPECT_NEAR(l.engine.ReflectionsGain, Gain(-600), 1e-7);
    EXPECT_EQ(l.engine.Diffusion, 0.25f);
    EXPECT_EQ(l.engine.HFReference, 8000.0f);
}

}  // namespace
