/*
 * Exercises ReverbParams as a caller drives it: setters validate a value, store it and mark what
 * changed as pending, and ToEngineParams turns the pending fields into engine values and clears
 * the marks. The Loaded fixture makes the first conversion, so the bits and values a test then
 * sees come from its own calls. The last test ties the setters, the field table and preset 0
 * together, so that a range or default cannot change in one place alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "driver/control/reverb_params.h"

namespace {

// A level in millibels becomes a linear amplitude: -2000 gives 0.1 and -2602 about 0.05. At -10000
// the formula alone would give 0.00001, so the floor is tested first to make silence exactly 0.
double Gain(double mB) { return mB <= -10000 ? 0.0 : std::pow(10.0, mB / 2000.0); }

// A record loaded with its defaults and converted once.
struct Loaded {
    Loaded()
    {
        // The conversion uses up the pending bits that SetDefaults raises, so Pending() starts at
        // 0 in each test. ChangeMask is cleared afterwards because the conversion writes to it.
        record.SetDefaults();
        record.ToEngineParams(engine);
        engine.ChangeMask = 0;
    }
    ReverbParams record;
    ReverbEngineParams engine;
};

TEST(ReverbParams, EveryPresetConvertsToItsEngineValues)
{
    for (ULONG i = 0; i < ReverbPresetCount; ++i) {
        Loaded l;
        ASSERT_TRUE(l.record.SetEnvironment(i));
        l.record.ToEngineParams(l.engine);
        const ReverbValues& p = ReverbPresetTable[i];
        ASSERT_EQ(p.Environment, i);
        const ReverbEngineParams& e = l.engine;
        const double size = p.EnvironmentSize;
        const double decay = p.DecayTime;
        double hf = p.DecayHFRatio * decay;
        // Flag 0x20 limits the HF decay time by the air absorption. At -5 the limit is 17.524387 /
        // 5 = 3.505 s, so a decay of 1.49 s with a ratio of 0.83 keeps its 1.2367 s.
        if ((p.Flags & 0x20) != 0) hf = std::min(hf, -17.524387 / p.AirAbsorptionHF);
        // Density is the cube of the size over 16, limited to 1: a size of 2 gives 0.5. Preset 23
        // cubes the diffusion and takes three quarters of the decay time, while its HF and LF
        // decay still follow the full time; preset 24 drops the echo depth.
        const struct {
            const char* name;
            double got, expected;
        } checks[] = {
            {"size", e.Density, std::min(size * size * size / 16.0, 1.0)},
            {"diffusion", e.Diffusion, i == 23 ? std::pow(double(p.EnvironmentDiffusion), 3) : p.EnvironmentDiffusion},
            {"room", e.Gain, Gain(p.Room)},
            {"roomHF", e.GainHF, Gain(p.RoomHF)},
            {"roomLF", e.GainLF, Gain(p.RoomLF)},
            {"decay", e.DecayTime, i == 23 ? decay * 0.75 : decay},
            {"decayHF", e.DecayTimeHF, hf},
            {"decayLF", e.DecayTimeLF, p.DecayLFRatio * decay},
            {"reflections", e.ReflectionsGain, Gain(p.Reflections)},
            {"reflectionsDelay", e.ReflectionsDelay, p.ReflectionsDelay},
            {"reflectionsSpread", e.ReflectionsSpread, 1.0},
            {"reverb", e.LateGain, Gain(p.Reverb)},
            {"reverbDelay", e.LateDelay, p.ReverbDelay},
            {"reverbSpread", e.LateSpread, 1.0},
            {"echoTime", e.EchoTime, p.EchoTime},
            {"echoDepth", e.EchoDepth, i == 24 ? 0.0 : p.EchoDepth},
            {"modTime", e.ModulationTime, p.ModulationTime},
            {"modDepth", e.ModulationDepth, p.ModulationDepth},
            {"hfReference", e.HFReference, 5000.0},
            {"lfReference", e.LFReference, 250.0},
        };
        for (const auto& c : checks) {
            // The tolerance is 5e-4 up to a magnitude of 1 and relative above it, so 5000 Hz may
            // be off by 2.5.
            EXPECT_NEAR(c.got, c.expected, 5e-4 * std::max(1.0, std::fabs(c.expected))) << "preset " << i << " " << c.name;
        }
    }
    // A few rows as printed.
    EXPECT_EQ(ReverbPresetTable[6].DecayTime, 4.32f);
    EXPECT_EQ(ReverbPresetTable[15].ReflectionsDelay, 0.162f);
    EXPECT_EQ(ReverbPresetTable[22].ModulationDepth, 0.348f);
    EXPECT_EQ(ReverbPresetTable[25].ModulationTime, 4.0f);
    EXPECT_EQ(ReverbPresetTable[18].Reflections, -10000);
}

TEST(ReverbParams, DefaultsConvertToTheBaseValues)
{
    ReverbParams record;
    record.SetDefaults();
    // Bits 0 to 23 stand for the fields in record order, and the defaults raise bit 28 besides.
    EXPECT_EQ(record.Pending(), 0x10FFFFFFu);
    ReverbEngineParams e;
    e.ChangeMask = 0;
    e.DecayTime = 9.0f;
    record.ToEngineParams(e);
    EXPECT_EQ(e.ChangeMask, ReverbAllFields);
    EXPECT_FLOAT_EQ(e.DecayTime, 1.49f);
    EXPECT_NEAR(e.DecayTimeHF, 1.2367f, 1e-5f);
    EXPECT_NEAR(e.ReflectionsGain, 0.05000345f, 1e-7f);
    EXPECT_EQ(record.Pending(), 0u);
    EXPECT_NEAR(record.HFDecayTime(), 1.2367f, 1e-5f);
    // Nothing pending: nothing written.
    e.ChangeMask = 0;
    record.ToEngineParams(e);
    EXPECT_EQ(e.ChangeMask, 0u);
}

TEST(ReverbParams, SizeScalesTheFlaggedProperties)
{
    Loaded l;
    // The size doubles from 7.5 to 15, so the flagged times double and the flagged levels fall by
    // trunc(2000 x log10(2)) = 602: Reflections goes from -2602 to -3204 and Reverb from 200 to
    // -402. The default flags leave the echo and modulation times unscaled.
    ASSERT_TRUE(l.record.SetEnvironmentSize(15.0f));
    const ReverbValues v = l.record.GetAll();
    EXPECT_NEAR(v.DecayTime, 2.98f, 1e-5f);
    EXPECT_NEAR(v.ReflectionsDelay, 0.014f, 1e-6f);
    EXPECT_NEAR(v.ReverbDelay, 0.022f, 1e-6f);
    EXPECT_EQ(v.Reflections, -2602 - 602);
    EXPECT_EQ(v.Reverb, 200 - 602);
    EXPECT_EQ(v.EchoTime, 0.25f);
    EXPECT_EQ(v.ModulationTime, 0.25f);
    EXPECT_EQ(v.Environment, ReverbCustomEnvironment);
    // The size marks itself and the five properties it scaled. Environment has become custom as
    // well, yet its bit 0 is not raised.
    EXPECT_EQ(l.record.Pending(),
              ReverbBit(1) | ReverbBit(6) | ReverbBit(9) | ReverbBit(10) | ReverbBit(12) | ReverbBit(13));

    // Back to the base size restores the values.
    ASSERT_TRUE(l.record.SetEnvironmentSize(7.5f));
    const ReverbValues back = l.record.GetAll();
    EXPECT_FLOAT_EQ(back.DecayTime, 1.49f);
    EXPECT_EQ(back.Reflections, -2602);
    EXPECT_EQ(back.Reverb, 200);

    EXPECT_FALSE(l.record.SetEnvironmentSize(0.5f));
    EXPECT_FALSE(l.record.SetEnvironmentSize(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(l.record.SetEnvironmentSize(std::numeric_limits<float>::infinity()));
}

TEST(ReverbParams, DecayCapChangesTheLevelSlope)
{
    Loaded l;
    ASSERT_TRUE(l.record.SetDecayTime(10.0f));
    // 10 s x 30 / 7.5 would be 40 s, over the limit of 20. The limit is reached at size 7.5 x 20 /
    // 10 = 15, and from there to 30 the level falls by trunc(3000 x log10(2)) = 903 instead of
    // 602.
    ASSERT_TRUE(l.record.SetEnvironmentSize(30.0f));
    const ReverbValues v = l.record.GetAll();
    EXPECT_EQ(v.DecayTime, 20.0f);
    // Crossover at 15: 200 - trunc(log10(2) x 2000) there, then 3000 per decade beyond.
    EXPECT_EQ(v.Reverb, 200 - 602 - 903);
}

TEST(ReverbParams, FlagsAndPans)
{
    Loaded l;
    l.record.TakeChanges();
    // Flags default to 63, so only 0x20 changes. The HF decay time depends on that flag, so
    // DecayHFRatio, bit 7, is marked together with Flags, bit 23.
    ASSERT_TRUE(l.record.SetFlags(63 ^ 0x20));
    EXPECT_EQ(l.record.Pending(), ReverbBit(7) | ReverbBit(23));
    EXPECT_FALSE(l.record.SetFlags(256));

    float azimuth = -1, spread = -1;
    // Only x and z count: their length is 0.022, near enough to the centre to mean no direction,
    // which gives a full spread and azimuth 0. Farther out the spread is 1 minus the length, and
    // the azimuth runs from +z towards +x.
    ReverbPanToDirection({0.01f, 0.5f, 0.02f}, azimuth, spread);
    EXPECT_EQ(spread, 1.0f);
    EXPECT_EQ(azimuth, 0.0f);
    ReverbPanToDirection({1.0f, 0.0f, 0.0f}, azimuth, spread);
    EXPECT_EQ(spread, 0.0f);
    EXPECT_NEAR(azimuth, 90.0f, 1e-4f);
    ReverbPanToDirection({0.0f, 0.0f, -0.5f}, azimuth, spread);
    EXPECT_NEAR(spread, 0.5f, 1e-6f);
    EXPECT_NEAR(std::fabs(azimuth), 180.0f, 1e-4f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(l.record.SetReverbPan({nan, 0.0f, 0.0f}));
    ReverbValues all = l.record.GetAll();
    all.ReflectionsPan = {0.0f, std::numeric_limits<float>::infinity(), 0.0f};
    EXPECT_FALSE(l.record.SetAll(all)) << "a non-finite pan is refused by the whole-record set too";
    all.ReflectionsPan = {1.0f, 0.0f, 0.0f};
    all.Environment = 27;
    EXPECT_FALSE(l.record.SetAll(all));
    all.Environment = 26;
    EXPECT_TRUE(l.record.SetAll(all));
    l.record.ToEngineParams(l.engine);
    EXPECT_NEAR(l.engine.ReflectionsAzimuth, 90.0f, 1e-4f);
}

TEST(ReverbParams, PresetMarkerShapesTheConversion)
{
    Loaded l;
    ASSERT_TRUE(l.record.SetEnvironment(23));
    l.record.ToEngineParams(l.engine);
    EXPECT_FLOAT_EQ(l.engine.Diffusion, 0.125f);
    EXPECT_FLOAT_EQ(l.engine.DecayTime, 6.2925f);
    ASSERT_TRUE(l.record.SetEnvironment(24));
    l.record.ToEngineParams(l.engine);
    EXPECT_EQ(l.engine.EchoDepth, 0.0f);
    EXPECT_EQ(l.record.Marker(), 24u);

    // The same index again: nothing; after a single change the environment is custom and reloads.
    l.record.TakeChanges();
    ASSERT_TRUE(l.record.SetEnvironment(24));
    EXPECT_EQ(l.record.Pending(), 0u);
    // One set is enough to make the environment custom, so loading 24 again is no longer a repeat
    // and brings Room back, which bit 3 shows.
    ASSERT_TRUE(l.record.SetRoom(-10000));
    EXPECT_EQ(l.record.GetAll().Environment, ReverbCustomEnvironment);
    l.record.ToEngineParams(l.engine);
    EXPECT_EQ(l.engine.Gain, 0.0f);
    ASSERT_TRUE(l.record.SetEnvironment(24));
    EXPECT_NE(l.record.Pending() & ReverbBit(3), 0u);
    EXPECT_FALSE(l.record.SetEnvironment(26));
}

TEST(ReverbParams, SettersRefuseOutOfRange)
{
    Loaded l;
    l.record.TakeChanges();
    EXPECT_FALSE(l.record.SetRoom(1));
    EXPECT_FALSE(l.record.SetDecayTime(0.05f));
    EXPECT_FALSE(l.record.SetEchoTime(0.3f));
    EXPECT_FALSE(l.record.SetHFReference(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(l.record.Pending(), 0u);
    EXPECT_TRUE(l.record.SetDecayTime(1.49f)) << "unchanged is accepted";
    EXPECT_EQ(l.record.Pending(), 0u);
    EXPECT_TRUE(l.record.SetLFReference(100.0f));
    EXPECT_EQ(l.record.Pending(), ReverbBit(21));
}

// Every scalar setter takes exactly its field's range in the shared table, and the defaults are preset 0.
TEST(ReverbParams, SettersTakeTheSharedTableRanges)
{
    using Setter = bool (*)(ReverbParams&, float);
    const struct {
        ReverbRecordField field;
        Setter set;
    } cases[] = {
        {ReverbFieldEnvironmentSize, [](ReverbParams& r, float v) { return r.SetEnvironmentSize(v); }},
        {ReverbFieldEnvironmentDiffusion, [](ReverbParams& r, float v) { return r.SetEnvironmentDiffusion(v); }},
        {ReverbFieldRoom, [](ReverbParams& r, float v) { return r.SetRoom(LONG(v)); }},
        {ReverbFieldRoomHF, [](ReverbParams& r, float v) { return r.SetRoomHF(LONG(v)); }},
        {ReverbFieldRoomLF, [](ReverbParams& r, float v) { return r.SetRoomLF(LONG(v)); }},
        {ReverbFieldDecayTime, [](ReverbParams& r, float v) { return r.SetDecayTime(v); }},
        {ReverbFieldDecayHFRatio, [](ReverbParams& r, float v) { return r.SetDecayHFRatio(v); }},
        {ReverbFieldDecayLFRatio, [](ReverbParams& r, float v) { return r.SetDecayLFRatio(v); }},
        {ReverbFieldReflections, [](ReverbParams& r, float v) { return r.SetReflections(LONG(v)); }},
        {ReverbFieldReflectionsDelay, [](ReverbParams& r, float v) { return r.SetReflectionsDelay(v); }},
        {ReverbFieldReverb, [](ReverbParams& r, float v) { return r.SetReverb(LONG(v)); }},
        {ReverbFieldReverbDelay, [](ReverbParams& r, float v) { return r.SetReverbDelay(v); }},
        {ReverbFieldEchoTime, [](ReverbParams& r, float v) { return r.SetEchoTime(v); }},
        {ReverbFieldEchoDepth, [](ReverbParams& r, float v) { return r.SetEchoDepth(v); }},
        {ReverbFieldModulationTime, [](ReverbParams& r, float v) { return r.SetModulationTime(v); }},
        {ReverbFieldModulationDepth, [](ReverbParams& r, float v) { return r.SetModulationDepth(v); }},
        {ReverbFieldAirAbsorptionHF, [](ReverbParams& r, float v) { return r.SetAirAbsorptionHF(v); }},
        {ReverbFieldHFReference, [](ReverbParams& r, float v) { return r.SetHFReference(v); }},
        {ReverbFieldLFReference, [](ReverbParams& r, float v) { return r.SetLFReference(v); }},
        {ReverbFieldRoomRolloffFactor, [](ReverbParams& r, float v) { return r.SetRoomRolloffFactor(v); }},
        {ReverbFieldEnvironment, [](ReverbParams& r, float v) { return r.SetEnvironment(ULONG(v)); }},
        {ReverbFieldFlags, [](ReverbParams& r, float v) { return r.SetFlags(ULONG(v)); }},
    };
    for (const auto& c : cases) {
        const EffectField& f = ReverbRecordFields[c.field];
        // Integer fields step by one beyond their bounds; float fields by a part in a thousand of the range.
        const float beyond = f.Kind == EffectFieldKind::Float ? (f.High - f.Low) / 1000.0f : 1.0f;
        // Setting the size rescales other fields and setting the environment loads a preset, so
        // each field gets a record of its own.
        Loaded l;
        EXPECT_TRUE(c.set(l.record, f.Low)) << c.field;
        EXPECT_TRUE(c.set(l.record, f.High)) << c.field;
        EXPECT_FALSE(c.set(l.record, f.High + beyond)) << c.field;
        // A Uint field starting at 0 has no value below it: converting -1.0f to ULONG is undefined
        // in C++.
        if (f.Kind != EffectFieldKind::Uint || f.Low > 0) {
            EXPECT_FALSE(c.set(l.record, f.Low - beyond)) << c.field;
        }
    }
    // The pans take any finite component.
    Loaded l;
    EXPECT_TRUE(l.record.SetReverbPan({-3.0e38f, 0.0f, 3.0e38f}));
    EXPECT_FALSE(l.record.SetReflectionsPan({0.0f, std::numeric_limits<float>::infinity(), 0.0f}));

    const ReverbValues& d = ReverbPresetTable[0];
    ULONG words[ReverbRecordFieldCount];
    // The struct is read as 32-bit words, so its members must lie in the order of
    // ReverbRecordFields without padding. The copy keeps the bits, and Kind then decides whether a
    // word is a float or an integer.
    std::memcpy(words, &d, sizeof words);
    for (ULONG n = 0; n < ReverbRecordFieldCount; ++n) {
        const EffectField& f = ReverbRecordFields[n];
        if (f.Kind == EffectFieldKind::Float) {
            float v;
            std::memcpy(&v, &words[n], sizeof v);
            EXPECT_EQ(v, f.Default) << n;
        } else {
            EXPECT_EQ(LONG(words[n]), LONG(f.Default)) << n;
        }
    }
}

}  // namespace
