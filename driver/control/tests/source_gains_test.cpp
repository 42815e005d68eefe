#include "driver/control/source_gain_terms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <cstring>
#include <limits>

#include "driver/control/ds3d_listener_params.h"
#include "driver/control/environment_listener_params.h"
#include "driver/control/fx_slot_guids.h"
#include "driver/control/reverb_params.h"
#include "driver/control/reverb_slot_effect.h"
#include "driver/control/source_params.h"
#include "driver/control/tests/slot_host_bench.h"
#include "driver/control/voice_params.h"
#include "driver/interface/driver_property_sets.h"

using namespace source_gain;

namespace {

constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// 10^(mB / 2000) in double: what a whole millibel level should give.
double Linear(double mb) { return mb <= -10000.0 ? 0.0 : (mb >= 0.0 ? 1.0 : std::pow(10.0, mb / 2000.0)); }

// An exact millibel: the gain of that whole level to 1e-6.
void ExpectLevel(float gain, LONG mb, const char* what)
{
    EXPECT_NEAR(gain, Linear(mb), 1e-6) << what;
}

// A level worked out in double: the gain is that of a whole level within 1 mB of it, to 1e-6.
void ExpectNearLevel(float gain, double mb, const char* what)
{
    const double whole = std::trunc(mb);
    bool close = false;
    for (double n = whole - 1.0; n <= whole + 1.0; n += 1.0) {
        close = close || std::fabs(gain - Linear(n)) <= 1e-6;
    }
    EXPECT_TRUE(close) << what << ": gain " << gain << " is " << 2000.0 * std::log10(gain) << " mB, not " << mb;
}

// A voice's 3D block heard through a listener at the origin, facing +z.
struct Geometry {
    Geometry() { ds3d.Listener = &listener; }
    // The source at (0, 0, z) in normal mode, then the period's geometry pass.
    void Place(float z, float minDistance = 1.0f, float maxDistance = 1000000000.0f)
    {
        EXPECT_TRUE(ds3d.SetMode(Ds3dBufferParams::ModeNormal));
        EXPECT_TRUE(ds3d.SetPosition({0.0f, 0.0f, z}));
        EXPECT_TRUE(ds3d.SetMinDistance(minDistance));
        EXPECT_TRUE(ds3d.SetMaxDistance(maxDistance));
        Period();
    }
    void Period()
    {
        listener.TakeChanges();
        ds3d.UpdateGeometry();
    }

    Ds3dListenerParams listener;
    Ds3dBufferParams ds3d;
};

TEST(SourceGainTerms, WholeMillibelsIsNearlyTruncation)
{
    const struct {
        float x;
        LONG mb;
    } cases[] = {
        {-250.7f, -250}, {-251.0f, -250}, {-252.0f, -252}, {3.0f, 2}, {-750.0f, -750}, {-250.0f, -250},
        {-125.0f, -124}, {0.0f, 0},       {0.4f, 0},       {-0.4f, 0},
        // Out of range and undefined levels are limited, NaN to silence.
        {-Inf, -LevelLimit}, {Inf, LevelLimit}, {1e30f, LevelLimit}, {-1e30f, -LevelLimit}, {NaN, -LevelLimit},
        {-99999.0f, -99998}, {-100001.0f, -LevelLimit},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WholeMillibels(c.x), c.mb) << c.x;
    }
}

TEST(SourceGainTerms, MillibelGainStaysWithinZeroAndOne)
{
    EXPECT_EQ(MillibelGain(-10000), 0.0f);
    EXPECT_EQ(MillibelGain(-LevelLimit), 0.0f);
    EXPECT_EQ(MillibelGain(0), 1.0f);
    EXPECT_EQ(MillibelGain(500), 1.0f);
    EXPECT_NEAR(MillibelGain(-1000), std::pow(10.0, -0.5), 1e-7);
    EXPECT_NEAR(MillibelGain(-9999), std::pow(10.0, -4.9995), 1e-9);
}

// The table gives each level the very single-precision power it stands for.
TEST(SourceGainTerms, MillibelGainIsTheSinglePrecisionPowerAtEveryLevel)
{
    for (LONG n = -9999; n < 0; ++n) {
        const float direct = std::pow(10.0f, static_cast<float>(n) * 0.0005f);
        ASSERT_EQ(MillibelGain(n), direct) << n << " " << std::hexfloat << MillibelGain(n) << " " << direct;
    }
}

TEST(SourceGainTerms, ConeFactorAndPathEdges)
{
    EXPECT_EQ(ConeFactor(10.0f, 30, 90), 0.0f) << "inside the inside cone";
    EXPECT_EQ(ConeFactor(30.0f, 30, 90), 0.0f);
    EXPECT_EQ(ConeFactor(90.0f, 30, 90), 1.0f);
    EXPECT_EQ(ConeFactor(60.0f, 30, 90), 0.5f);
    EXPECT_EQ(ConeFactor(60.0f, 90, 30), 0.0f) << "outside narrower than inside";
    EXPECT_EQ(ConeFactor(100.0f, 90, 30), 1.0f);

    EXPECT_EQ(PathBeyondMinimum(11.0, 1.0f, 1e9f), 10.0f);
    EXPECT_EQ(PathBeyondMinimum(11.0, 1.0f, 5.0f), 4.0f) << "capped at the maximum distance";
    EXPECT_EQ(PathBeyondMinimum(1.0, 1.0f, 5.0f), 0.0f) << "at the minimum distance";
    EXPECT_EQ(PathBeyondMinimum(11.0, 5.0f, 2.0f), 0.0f) << "a maximum below the minimum never raises a level";
    EXPECT_EQ(PathBeyondMinimum(11.0, 5.0f, 5.0f), 0.0f);

    EXPECT_EQ(DistanceFactorProduct(3e38f, 10.0f), MaxDistanceFactor);
    EXPECT_EQ(DistanceFactorProduct(2.0f, 0.5f), 1.0f);
    EXPECT_NEAR(DecayTerm(1.49f, 1.0f, 1.0f, 10.0f), -117.61, 0.01);
    EXPECT_EQ(DecayTerm(1.49f, 1.0f, 1.0f, 0.0f), 0.0f);
    EXPECT_EQ(AirTerm(-5.0f, 1.0f, 1.0f, MaxDistanceFactor, 0.0f), 0.0f) << "no path, no term, even for huge k";
}

// ---- version 1 ----

TEST(Orb1Gains, AFixedMixIgnoresDistanceAndTheAutomaticOneFollowsIt)
{
    Geometry g;
    Orb1BufferParams record(&g.ds3d);
    g.Place(7.0f);
    ASSERT_TRUE(record.SetReverbMix(0.3f));
    record.UpdateGains(false);
    EXPECT_FLOAT_EQ(record.ReverbShare, 0.3f);
    EXPECT_FLOAT_EQ(record.DirectShare, 0.7f);

    // Automatic at the listener's point, minimum distance 1, both factors 1, unity gains: 1.55 / 5.
    Geometry same;
    Orb1BufferParams automatic(&same.ds3d);
    same.Place(0.0f);
    automatic.UpdateGains(false);
    EXPECT_FLOAT_EQ(automatic.ReverbShare, 0.31f);
    EXPECT_FLOAT_EQ(automatic.DirectShare, 0.69f);

    // Moving the automatic source recomputes without a change of the record: g = 4, cone x distance gain.
    ASSERT_TRUE(same.ds3d.SetPosition({0.0f, 0.0f, 4.0f}));
    same.Period();
    automatic.UpdateGains(false);
    EXPECT_NEAR(automatic.ReverbShare, same.ds3d.DistanceGain * (0.75 * 4 + 0.8) / 8.0, 1e-6);
}

// ---- version 2 ----

struct Orb2Case {
    const char* name;
    LONG direct, directHF, room, roomHF;
    LONG obstruction;
    float obstructionLF;
    LONG occlusion;
    float occlusionLF, occlusionRoom;
    ULONG flags;
    float z;
    LONG expectDirect, expectDirectHF, expectRoom, expectRoomHF;
};

TEST(Orb2Gains, TheCasesWorkedByHand)
{
    // Default reverb: decay 1.49 s, HF ratio 0.83, air absorption -5 mB/m, no room rolloff.
    const Orb2Case cases[] = {
        {"direct above unity", 500, 0, 0, 0, 0, 0.0f, 0, 0.25f, 0.5f, 7, 0.0f, 0, 0, 0, 0},
        // Occlusion -1000 at LF ratio 0.25: -250 direct, -750 HF; the room takes -125, which rounds to -124.
        // The HF room: -1500 - (-125) = -1375, which rounds to -1374.
        {"occluded", 0, 0, 0, 0, 0, 0.0f, -1000, 0.25f, 0.5f, 7, 0.0f, -250, -750, -124, -1374},
        {"silent direct", -10000, 0, 0, 0, 0, 0.0f, 0, 0.25f, 0.5f, 7, 0.0f, -10000, 0, 0, 0},
        {"obstructed", -300, -200, -100, -50, -1000, 0.5f, 0, 0.25f, 0.5f, 7, 0.0f, -800, -700, -100, -50},
    };
    for (const Orb2Case& c : cases) {
        Geometry g;
        Orb2BufferParams record(&g.ds3d);
        Orb2ListenerParams reverb;
        reverb.SetDefaults();
        ASSERT_TRUE(record.SetAll({c.direct, c.directHF, c.room, c.roomHF, 0.0f, c.obstruction, c.obstructionLF,
                                   c.occlusion, c.occlusionLF, c.occlusionRoom, 0, 0.0f, c.flags}));
        g.Place(c.z);
        record.UpdateGains(reverb, false);
        ExpectLevel(record.DirectGain, c.expectDirect, c.name);
        ExpectLevel(record.DirectHFGain, c.expectDirectHF, c.name);
        ExpectLevel(record.RoomGain, c.expectRoom, c.name);
        ExpectLevel(record.RoomHFGain, c.expectRoomHF, c.name);
    }
}

TEST(Orb2Gains, TheRoomDecaysOverTheExtraTravel)
{
    Geometry g;
    Orb2BufferParams record(&g.ds3d);
    Orb2ListenerParams reverb;
    reverb.SetDefaults();
    ASSERT_TRUE(reverb.SetDecayTime(1.49f));
    ASSERT_TRUE(record.SetRoom(-1000));
    g.Place(11.0f);
    record.UpdateGains(reverb, false);
    // -6000 x 10 / (1.49 x 342.38) = -117.61 mB.
    ExpectLevel(record.RoomGain, -1000 - 117, "decay");

    // A reference worked in double for the HF room: cone limit 0, decay over the HF decay time, air.
    const Orb2ListenerValues rv = reverb.GetAll();
    double hfTime = rv.DecayTime * rv.DecayHFRatio;
    if ((rv.Flags & 0x20) != 0 && rv.AirAbsorptionHF != 0.0f) {
        hfTime = std::min(hfTime, -6000.0 / (rv.AirAbsorptionHF * 342.38));
    }
    const double p = 10.0;
    const double hfDecay = -6000.0 * p / (hfTime * 342.38);
    ExpectNearLevel(record.RoomHFGain, hfDecay + 0.0, "room HF without air factor");

    ASSERT_TRUE(record.SetAirAbsorptionFactor(2.0f));
    record.UpdateGains(reverb, false);
    const double air = -5.0 * 2.0 * 1.0 * 1.0 * p;
    ExpectNearLevel(record.RoomHFGain, hfDecay + air, "room HF with air");
    ExpectNearLevel(record.DirectHFGain, air, "direct HF with air");
}

TEST(Orb2Gains, AMaximumBelowTheMinimumNeverRaisesTheRoom)
{
    Geometry g;
    Orb2BufferParams record(&g.ds3d);
    Orb2ListenerParams reverb;
    reverb.SetDefaults();
    ASSERT_TRUE(record.SetRoom(-1000));
    ASSERT_TRUE(record.SetAirAbsorptionFactor(10.0f));
    g.Place(11.0f, 5.0f, 2.0f);
    record.UpdateGains(reverb, false);
    ExpectLevel(record.RoomGain, -1000, "no decay term");
    ExpectLevel(record.DirectHFGain, 0, "no air term");
}

TEST(Orb2Gains, AnOverflowingDistanceLawSilencesTheRoomWithoutUndefinedConversions)
{
    Geometry g;
    Orb2BufferParams record(&g.ds3d);
    Orb2ListenerParams reverb;
    reverb.SetDefaults();
    ASSERT_TRUE(record.SetRoomRolloffFactor(1.0f));
    // Max / min overflows single precision: the distance law is minus infinity.
    g.Place(2e9f, 1e-30f, 1e9f);
    ASSERT_TRUE(std::isinf(g.ds3d.DistanceLevel(1.0f)));
    record.UpdateGains(reverb, false);
    EXPECT_EQ(record.RoomGain, 0.0f);
    EXPECT_EQ(record.DirectGain, 1.0f) << "the direct path has no rolloff in this version";
}

// Each value follows only its own sources: a change outside them leaves it, even when it would differ.
TEST(Orb2Gains, ValuesAreRecomputedOnlyFromTheirSources)
{
    Geometry g;
    Orb2BufferParams record(&g.ds3d);
    Orb2ListenerParams reverb;
    reverb.SetDefaults();
    reverb.Masks.TakeChanges();  // the slot's conversion took the defaults
    g.Place(11.0f);
    record.UpdateGains(reverb, false);
    const float room = record.RoomGain;
    const float direct = record.DirectGain;

    // The reverb's decay time alone stops at the first test, as its table says.
    ASSERT_TRUE(reverb.SetDecayTime(5.0f));
    reverb.Masks.TakeChanges();
    g.Period();
    record.UpdateGains(reverb, false);
    EXPECT_EQ(record.RoomGain, room);

    // The direct level changes nothing of the room.
    reverb.Masks.TakeChanges();
    ASSERT_TRUE(record.SetDirect(-600));
    record.UpdateGains(reverb, false);
    ExpectLevel(record.DirectGain, -600, "direct");
    EXPECT_NE(record.DirectGain, direct);
    EXPECT_EQ(record.RoomGain, room) << "the room is not among the direct level's sinks";

    // A room change with the decay now in place.
    ASSERT_TRUE(record.SetRoom(-10));
    record.UpdateGains(reverb, false);
    ExpectNearLevel(record.RoomGain, -10 - 6000.0 * 10 / (5.0 * 342.38), "room after the decay change");
}

// ---- version 3 ----

TEST(Orb3Gains, OcclusionFactorsAndTheRecordsOwnRolloff)
{
    Geometry g;
    Orb3BufferParams record(&g.ds3d);
    ReverbParams reverb;
    reverb.SetDefaults();
    ASSERT_TRUE(record.SetOcclusionParameters(-2000, 0.25f, 1.5f, 1.0f));
    g.Place(0.0f);
    record.UpdateGains(reverb, false);
    ExpectLevel(record.DirectGain, -500, "FD 0.25");
    // HF: -2000 x 1.0 + 500 = -1500.
    ExpectLevel(record.DirectHFGain, -1500, "FD 0.25 HF");

    ASSERT_TRUE(record.SetOcclusionParameters(-1000, 0.5f, 1.5f, 2.0f));
    record.UpdateGains(reverb, false);
    ExpectLevel(record.DirectGain, -1500, "FD 1.5");
    ExpectLevel(record.DirectHFGain, -500, "FD 1.5 HF");

    // Rolloff 1 beside the listener's 1 at four units: -2000 log10(1 + 2 x 3).
    ASSERT_TRUE(record.SetOcclusionParameters(0, 0.25f, 1.5f, 1.0f));
    ASSERT_TRUE(record.SetRolloffFactor(1.0f));
    g.Place(4.0f);
    record.UpdateGains(reverb, false);
    ExpectNearLevel(record.DirectGain, -2000.0 * std::log10(7.0), "rolloff 2");
}

TEST(Orb3Gains, TheRoomWithExclusionAndDecayAgainstADoubleReference)
{
    Geometry g;
    Orb3BufferParams record(&g.ds3d);
    ReverbParams reverb;
    reverb.SetDefaults();
    reverb.TakeChanges();
    const ReverbValues rv = reverb.GetAll();
    ASSERT_TRUE(record.SetRoom(-200));
    ASSERT_TRUE(record.SetRoomHF(-100));
    ASSERT_TRUE(record.SetOcclusionParameters(-800, 0.5f, 1.2f, 1.0f));
    ASSERT_TRUE(record.SetExclusionParameters(-400, 0.5f));
    ASSERT_TRUE(record.SetAirAbsorptionFactor(1.0f));
    ASSERT_TRUE(record.SetRoomRolloffFactor(0.5f));
    g.Place(21.0f);
    record.UpdateGains(reverb, false);

    const double r = 1.0, k = 1.0, p = 20.0;
    const double fr = std::max(0.5 * 1.2, 0.5 + 1.2 - 1.0);
    const double oL = std::min(-800.0 * fr + -400.0 * 0.5, 0.0);  // the default cone averages 0 mB
    const double distance = -2000.0 * std::log10(1.0 + (rv.RoomRolloffFactor + 0.5) * (21.0 - 1.0));
    const double decay = -6000.0 * r * k * p / (rv.DecayTime * 342.38);
    ExpectNearLevel(record.RoomGain, -200 + distance + oL + decay, "room");
    const double h = -800.0 * 1.2 + -400.0;
    const double hfDecay = -6000.0 * r * k * p / (rv.DecayTime * rv.DecayHFRatio * 342.38);
    const double air = rv.AirAbsorptionHF * 1.0 * r * k * p;
    ExpectNearLevel(record.RoomHFGain, -100 + std::min(h, 0.0) - oL + hfDecay + air, "room HF");
}

TEST(Orb3Gains, TheDopplerFactorsAdd)
{
    Geometry g;
    Orb3BufferParams record(&g.ds3d);
    ReverbParams reverb;
    reverb.SetDefaults();
    ASSERT_TRUE(record.SetDopplerFactor(1.0f));  // with the listener's 1: 2
    ASSERT_TRUE(g.ds3d.SetVelocity({0.0f, 0.0f, -34.238f}));
    g.Place(10.0f);
    record.UpdateGains(reverb, false);
    EXPECT_NEAR(g.ds3d.PitchFactor, 1.25f, 1e-5f);

    // A velocity change alone stops at the first test: the geometry pass's pitch stays.
    ASSERT_TRUE(g.ds3d.SetVelocity({0.0f, 0.0f, -68.476f}));
    g.Period();
    const float geometryPitch = g.ds3d.PitchFactor;
    record.UpdateGains(reverb, false);
    EXPECT_EQ(g.ds3d.PitchFactor, geometryPitch);
}

// ---- I3DL2 ----

TEST(I3dl2Gains, TheRoomTakesTheHighFrequencyShareOfOcclusion)
{
    Geometry g;
    I3dl2BufferParams record(&g.ds3d);
    I3dl2ListenerParams reverb;
    reverb.SetDefaults();
    ASSERT_TRUE(record.SetOcclusionAll(-1000, 0.25f));
    ASSERT_TRUE(record.SetObstructionAll(-400, 0.5f));
    g.Place(1.0f);
    record.UpdateGains(reverb, false);
    ExpectLevel(record.DirectGain, -450, "direct");
    ExpectLevel(record.DirectHFGain, -950, "direct HF");
    ExpectLevel(record.RoomGain, -750, "room");
    ExpectLevel(record.RoomHFGain, -750, "room HF");

    // No cone, air or decay: the room only rolls off.
    ASSERT_TRUE(record.SetRoomRolloffFactor(1.0f));
    g.Place(10.0f);
    record.UpdateGains(reverb, false);
    ExpectNearLevel(record.RoomGain, -750 - 2000.0 * std::log10(1.0 + (reverb.GetAll().RoomRolloffFactor + 1.0) * 9.0),
                    "rolled-off room");
    ExpectLevel(record.RoomHFGain, -750, "room HF keeps no distance");
}

// ---- versions 4 and 5, without effect slots ----

struct SlotlessSource : Geometry {
    Orb4ContextParams context;
    Orb4SourceParams record{&ds3d};
    CEffectSlot* const slots[SourceSlotCount] = {};

    void Update()
    {
        context.TakeChanges();
        record.UpdateGains(slots, context, false);
    }
};

TEST(Orb4Gains, TheActiveSlotsFollowTheListAndThePrimarySlot)
{
    SlotlessSource s;
    s.Place(0.0f);
    s.Update();
    EXPECT_EQ(s.record.ActiveSlotMask, 1u) << "no slot and the primary slot 0";

    GUID two{};
    ASSERT_TRUE(Orb4FxSlotGuidFromIndex(two, 2));
    ASSERT_TRUE(s.record.SetActiveFxSlot(0, two));
    ASSERT_TRUE(s.record.SetActiveFxSlot(1, two));
    s.Update();
    EXPECT_EQ(s.record.ActiveSlotMask, 4u) << "a slot named twice";

    ASSERT_TRUE(s.record.SetActiveFxSlot(1, ORB_PrimaryFXSlotID));
    ASSERT_TRUE(s.context.SetPrimaryFxSlotId(GUID{}));
    s.Update();
    EXPECT_EQ(s.record.ActiveSlotMask, 4u) << "no primary slot selects none";
}

TEST(Orb4Gains, ADrySlotFollowsTheDirectLevel)
{
    SlotlessSource s;
    ASSERT_TRUE(s.record.SetSendParameters(1, -600, -300));
    ASSERT_TRUE(s.record.SetObstructionParameters(-1000, 0.5f));
    s.Place(1.0f);
    s.Update();
    EXPECT_EQ(s.record.DirectLevel, -500);
    EXPECT_EQ(s.record.DirectHFLevel, -1000);
    ExpectLevel(s.record.SendGain[1], -1100, "dry send");
    ExpectLevel(s.record.SendHFGain[1], -1300, "dry send HF");
    ExpectLevel(s.record.SendGain[0], -500, "untouched send");
}

TEST(Orb4Gains, WithoutAPrimarySlotTheAirIsTheContexts)
{
    SlotlessSource s;
    ASSERT_TRUE(s.context.SetPrimaryFxSlotId(GUID{}));
    ASSERT_TRUE(s.context.SetAirAbsorptionHF(-7.0f));
    ASSERT_TRUE(s.context.SetDistanceFactor(2.0f));
    ASSERT_TRUE(s.record.SetAirAbsorptionFactor(1.5f));
    s.Place(11.0f);
    s.Update();
    // r = 1 (the listener's), k = 2 x 1, p = 10.
    ExpectNearLevel(s.record.DirectHFGain, -7.0 * 1.5 * 1.0 * 2.0 * 10.0, "context air");
    EXPECT_NEAR(s.record.DirectLevel, -2000.0 * std::log10(11.0), 1.0);
}

TEST(Orb4Gains, AnOverflowingDistanceFactorIsLimitedAndSilencesTheAir)
{
    SlotlessSource s;
    ASSERT_TRUE(s.context.SetDistanceFactor(3e38f));
    ASSERT_TRUE(s.listener.SetDistanceFactor(10.0f));
    ASSERT_TRUE(s.record.SetAirAbsorptionFactor(1.0f));
    s.Place(11.0f);
    s.Update();
    EXPECT_EQ(s.record.DirectHFGain, 0.0f);
    EXPECT_TRUE(std::isfinite(s.ds3d.PitchFactor));
}

TEST(Orb4Gains, TheDopplerFactorsMultiplyUpToTen)
{
    SlotlessSource s;
    ASSERT_TRUE(s.listener.SetDopplerFactor(2.0f));
    ASSERT_TRUE(s.record.SetDopplerFactor(6.0f));
    ASSERT_TRUE(s.ds3d.SetVelocity({0.0f, 0.0f, -10.0f}));
    s.Place(10.0f);
    s.Update();
    // Approaching at 10 m/s with factor 10: 342.38 / (342.38 - 100).
    EXPECT_NEAR(s.ds3d.PitchFactor, 342.38 / 242.38, 1e-5);

    ASSERT_TRUE(s.record.SetDopplerFactor(1.0f));
    s.Update();
    EXPECT_NEAR(s.ds3d.PitchFactor, 342.38 / 322.38, 1e-5);
}

// ---- versions 4 and 5 on the filter's effect slots ----

class SlotSources : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(bench.status, STATUS_SUCCESS);
        host = bench.host;
        host->ApplyDefaultRouting(4);  // a reverb in slot 0, a chorus in slot 1
        for (ULONG i = 0; i < SourceSlotCount; ++i) {
            slots[i] = host->GetSlot(i);
        }
    }
    // The period: slots take their changes, then the context, then the model.
    void Update()
    {
        for (CEffectSlot* slot : slots) {
            slot->MarkChanged();
            slot->Update();
        }
        context.TakeChanges();
        record.UpdateGains(slots, context, false);
    }
    ReverbParams& Reverb() { return static_cast<CReverbSlotEffect*>(host->GetSlot(0)->Effect)->Orb4; }

    SlotHostBench bench;
    CEffectSlotHost* host = nullptr;
    CEffectSlot* slots[SourceSlotCount] = {};
    Geometry g;
    Orb4ContextParams context;
    Orb4SourceParams record{&g.ds3d};
};

TEST_F(SlotSources, AnEnvironmentSlotIsFedLikeARoom)
{
    ASSERT_TRUE(slots[0]->Orb4.SetFlags(1));
    ASSERT_TRUE(record.SetRoom(1000));
    ASSERT_TRUE(record.SetSendParameters(0, -1000, 0));
    g.Place(1.0f);
    Update();
    EXPECT_EQ(record.SendGain[0], 1.0f) << "G(0) at the minimum distance";

    // Beyond it the reverb's decay and air reach the HF send; a double reference.
    ASSERT_TRUE(record.SetRoom(0));
    ASSERT_TRUE(record.SetAirAbsorptionFactor(1.0f));
    g.Place(11.0f);
    Update();
    const ReverbValues rv = Reverb().GetAll();
    const double p = 10.0;
    const double decay = -6000.0 * p / (rv.DecayTime * 342.38);
    ExpectNearLevel(record.SendGain[0], -1000.0 + decay, "room send");
    const double hfDecay = -6000.0 * p / (rv.DecayTime * rv.DecayHFRatio * 342.38);
    ExpectNearLevel(record.SendHFGain[0], hfDecay + rv.AirAbsorptionHF * p, "room HF send");
}

// The model keeps the cone's average levels between periods: each cone value and the source's
// OutsideVolumeHF, changed after a period, reaches the room sends as a model starting afresh gives them.
TEST_F(SlotSources, EachConeChangeReachesTheRoomSends)
{
    ASSERT_TRUE(slots[0]->Orb4.SetFlags(1));
    g.Place(11.0f);
    Update();
    const std::function<void()> changes[] = {
        [&] {  // a full cone has no outside to average
            ASSERT_TRUE(g.ds3d.SetConeAngles(90, 180));
            ASSERT_TRUE(g.ds3d.SetConeOutsideVolume(-3000));
        },
        [&] { ASSERT_TRUE(g.ds3d.SetConeAngles(30, 180)); },
        [&] { ASSERT_TRUE(g.ds3d.SetConeOutsideVolume(-1000)); },
        [&] { ASSERT_TRUE(record.SetOutsideVolumeHF(-2000)); },
        [&] { ASSERT_TRUE(record.SetFlags(0)); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        const float send = record.SendGain[0];
        const float sendHF = record.SendHFGain[0];
        changes[i]();
        g.Period();
        Update();
        EXPECT_TRUE(record.SendGain[0] != send || record.SendHFGain[0] != sendHF) << "the change reaches a send";
        Orb4SourceParams fresh{&g.ds3d};
        fresh.SetOutsideVolumeHF(record.GetAll().OutsideVolumeHF);
        fresh.SetFlags(record.GetAll().Flags);
        fresh.UpdateGains(slots, context, true);
        EXPECT_EQ(record.SendGain[0], fresh.SendGain[0]);
        EXPECT_EQ(record.SendHFGain[0], fresh.SendHFGain[0]);
    }
}

TEST_F(SlotSources, TheDecayHFLimitNeedsAirAbsorption)
{
    ASSERT_TRUE(slots[0]->Orb4.SetFlags(1));
    ASSERT_TRUE(Reverb().SetFlags(ReverbFlagDecayHFLimit));
    ASSERT_TRUE(Reverb().SetAirAbsorptionHF(0.0f));
    g.Place(11.0f);
    Update();
    const ReverbValues rv = Reverb().GetAll();
    ExpectNearLevel(record.SendHFGain[0], -6000.0 * 10.0 / (rv.DecayTime * rv.DecayHFRatio * 342.38),
                    "unlimited HF decay");

    // With air absorption the HF decay time is the smaller of the two.
    ASSERT_TRUE(Reverb().SetAirAbsorptionHF(-100.0f));
    Update();
    const double limited = std::min<double>(rv.DecayTime * rv.DecayHFRatio, -6000.0 / (-100.0 * 342.38));
    ExpectNearLevel(record.SendHFGain[0], -6000.0 * 10.0 / (limited * 342.38), "limited HF decay");
}

TEST_F(SlotSources, AnEnvironmentSlotWithoutReverbOnlyRollsOff)
{
    ASSERT_TRUE(slots[1]->Orb4.SetFlags(1));  // the chorus's slot
    ASSERT_TRUE(record.SetRoomRolloffFactor(1.0f));
    GUID one{};
    ASSERT_TRUE(Orb4FxSlotGuidFromIndex(one, 1));
    ASSERT_TRUE(record.SetActiveFxSlot(0, one));
    g.Place(11.0f);
    Update();
    ExpectNearLevel(record.SendGain[1], -2000.0 * std::log10(11.0), "rolloff alone");
    ExpectLevel(record.SendHFGain[1], 0, "no decay, no air");
    EXPECT_EQ(record.ActiveSlotMask, 3u);
}

TEST_F(SlotSources, OcclusionReachesOnlyThePrimarySlotsSend)
{
    ASSERT_TRUE(slots[0]->Orb4.SetFlags(1));
    ASSERT_TRUE(slots[2]->Orb4.SetFlags(1));
    ASSERT_TRUE(record.SetOcclusionParameters(-1000, 0.25f, 1.5f, 1.0f));
    g.Place(1.0f);
    Update();
    // FR = max(0.375, 0.75) = 0.75.
    ExpectLevel(record.SendGain[0], -750, "primary slot");
    ExpectLevel(record.SendGain[2], 0, "other environment slot");

    // The occlusion of send 0 (the primary slot) alone recomputes the direct level.
    const float direct = record.DirectGain;
    ASSERT_TRUE(record.SetOcclusionSendParameters(0, -2000, 0.25f, 1.5f, 1.0f));
    Update();
    EXPECT_NE(record.DirectGain, direct);
    ExpectLevel(record.DirectGain, -250 - 500, "source and send 0 occlusion");
}

}  // namespace

namespace {

// Version 3's recompute table, field by field: a change of one of the record's own fields reaches exactly
// the values whose rows list it, and the others keep their values even where their formulas read it.
TEST(Orb3Gains, EachOwnFieldReachesOnlyTheValuesItsRowsList)
{
    enum : ULONG { DG = 1, DHF = 2, RG = 4, RHF = 8 };
    const struct {
        SourceField Field;
        bool Float;
        float Value;
        ULONG Reaches;
    } rows[] = {
        {SourceDirect, false, -100, DG},
        {SourceDirectHF, false, -100, DHF},
        {SourceRoom, false, -100, RG},
        {SourceRoomHF, false, -100, RHF},
        {SourceObstruction, false, -300, DG | DHF},
        {SourceObstructionLFRatio, true, 0.9f, DG},
        {SourceOcclusion, false, -2000, DG | DHF | RG | RHF},
        {SourceOcclusionLFRatio, true, 0.9f, DG | DHF | RG},
        {SourceOcclusionRoomRatio, true, 0.5f, RG | RHF},
        // Below 1 the product wins the occlusion factor, so the HF term moves too.
        {SourceOcclusionDirectRatio, true, 0.5f, DG | DHF},
        {SourceExclusion, false, -2000, RG | RHF},
        {SourceExclusionLFRatio, true, 0.2f, RG},
        {SourceOutsideVolumeHF, false, -3000, DHF | RHF},
        {SourceDopplerFactor, true, 2.0f, 0},
        {SourceRolloffFactor, true, 2.0f, DG | DHF | RG | RHF},
        // The HF room is recomputed too, but reads no rolloff.
        {SourceRoomRolloffFactor, true, 2.0f, RG},
        // The HF room reads the air factor but its row does not list it.
        {SourceAirAbsorptionFactor, true, 3.0f, DHF},
        {SourceFlags, false, 0, DHF | RG | RHF},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Orb3BufferParams::Field(row.Field).Name);
        Geometry g;
        Orb3BufferParams record(&g.ds3d);
        ReverbParams reverb;
        reverb.SetDefaults();
        reverb.TakeChanges();
        reverb.TakeChanges();  // the reverb's latched mask is empty: nothing of it changed
        // Every term in play: occluded, excluded and obstructed, beyond the minimum distance, outside a
        // narrow cone, with air, rolloff and room rolloff.
        ASSERT_TRUE(record.SetObstructionParameters(-800, 0.4f));
        ASSERT_TRUE(record.SetOcclusionParameters(-1000, 0.5f, 1.2f, 1.5f));
        ASSERT_TRUE(record.SetExclusionParameters(-500, 0.6f));
        ASSERT_TRUE(record.SetOutsideVolumeHF(-1000));
        ASSERT_TRUE(record.SetAirAbsorptionFactor(1.0f));
        ASSERT_TRUE(record.SetRolloffFactor(0.5f));
        ASSERT_TRUE(record.SetRoomRolloffFactor(1.0f));
        ASSERT_TRUE(g.ds3d.SetConeAngles(30, 90));
        // A shallow cone, so the occlusion, not the cone's average, limits the room.
        ASSERT_TRUE(g.ds3d.SetConeOutsideVolume(-100));
        g.Place(11.0f);
        record.UpdateGains(reverb, false);
        g.Period();  // nothing of the geometry changed since
        const float before[4] = {record.DirectGain, record.DirectHFGain, record.RoomGain, record.RoomHFGain};

        ULONG word = 0;
        if (row.Float) {
            std::memcpy(&word, &row.Value, 4);
        } else {
            word = static_cast<ULONG>(static_cast<LONG>(row.Value));
        }
        ASSERT_TRUE(record.SetField(row.Field, word));
        record.UpdateGains(reverb, false);
        const float after[4] = {record.DirectGain, record.DirectHFGain, record.RoomGain, record.RoomHFGain};
        const char* const names[4] = {"DirectGain", "DirectHFGain", "RoomGain", "RoomHFGain"};
        for (int v = 0; v < 4; ++v) {
            if (row.Reaches & (1u << v)) {
                EXPECT_NE(after[v], before[v]) << names[v] << " is recomputed";
            } else {
                EXPECT_EQ(after[v], before[v]) << names[v] << " keeps its value";
            }
        }
    }
}

}  // namespace
