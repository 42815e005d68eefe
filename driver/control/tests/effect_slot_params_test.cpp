/*
 * Exercises the version-4 and version-5 parameter blocks of one effect slot on a real engine and
 * mix bus. Setters validate a value, publish it and mark a pending change bit; TakeChanges moves
 * those bits to the latched side, which a period then applies. Both blocks share the slot's effect
 * and lock, so several tests write through one and read the other. A whole-record set combines
 * validation, locking, effect loading and storing, and the failure tests check that a refusal
 * leaves the slot as it was.
 */
#include "driver/control/effect_slot_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include "driver/control/effect_slot_host.h"
#include "driver/control/tests/test_slot_effects.h"
#include "driver/core/device/startup.h"
#include "driver/engine/mix_bus.h"
#include "driver/engine/render_engine.h"
#include "driver/engine/testing/test_values.h"

namespace {

constexpr GUID EchoGuid{0x0E9F1BC0, 0xAC82, 0x11D2, {0x88, 0xDD, 0x00, 0xA0, 0x24, 0xD1, 0x3C, 0xE1}};
constexpr GUID kReverbTypeGuid{0x0CF95C8F, 0xA3CC, 0x4849, {0xB0, 0xB6, 0x83, 0x2E, 0xCC, 0x18, 0x22, 0xDF}};
// Used for a load that fails late: the fixture has no class for this type, so the loading step is
// what refuses it.
constexpr GUID FlangerGuid{0xA70007C0, 0x07D2, 0x11D3, {0x9B, 0x1E, 0x00, 0xA0, 0x24, 0xD1, 0x3C, 0xE1}};
constexpr GUID NoEffectGuid{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// Compares raw bytes, so 0.0 and -0.0 in the ratio count as different, which == on the floats
// would miss.
bool SameBytes(const Orb5FxSlotValues& a, const Orb5FxSlotValues& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One slot on bus 0 of an engine, with test effects for the chorus, echo and reverb types.
class SlotBlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitOrb4SlotDefaults();
        InitOrb5SlotDefaults();
        ASSERT_EQ(status, STATUS_SUCCESS);
        slot = new CEffectSlot(engine.GetBus(0));
    }
    void TearDown() override
    {
        // The slot goes while the engine that owns bus 0 still exists. Its destructor has to give
        // up the loaded effect, or the live count checked next stays above zero.
        delete slot;
        EXPECT_EQ(TestSlotEffect::Live.load(), 0);
    }
    TestSlotEffect* Effect() { return static_cast<TestSlotEffect*>(slot->Effect); }

    TestEffectClasses classes;
    // Declared before engine because members are initialised in declaration order and the engine's
    // constructor gets this address. Placed after it, this initialiser would overwrite the
    // reported result.
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    CRenderEngine engine{30000, false, &status};
    CEffectSlot* slot = nullptr;
};

TEST_F(SlotBlockTest, ConstructedBlocksHoldNothingPending)
{
    for (const Orb5FxSlotValues& v : {slot->Orb5.GetAll()}) {
        EXPECT_EQ(v.EffectGuid, GUID_NULL);
        EXPECT_EQ(v.Volume, 0);
        EXPECT_EQ(v.Lock, 0);
        EXPECT_EQ(v.Flags, 0u);
        EXPECT_EQ(v.Occlusion, 0);
        EXPECT_EQ(v.OcclusionLFRatio, 0.0f);
    }
    EXPECT_EQ(slot->Orb4.Published.Flags, 0u);
    EXPECT_EQ(slot->Orb4.Pending(), 0u);
    EXPECT_EQ(slot->Orb5.Pending(), 0u);
    EXPECT_EQ(slot->Orb4.OwnerSlot, slot);
    EXPECT_EQ(slot->Orb5.TakeChanges(), 0u) << "nothing pending: nothing latched";
}

TEST_F(SlotBlockTest, DefaultsReplaceWhateverWasPending)
{
    // These calls leave the lock, occlusion and volume bits pending. A reset that ORed its mask in
    // would keep the first two, and Pending would not equal 0x1000000A.
    ASSERT_TRUE(slot->SetOwner(7, 1));
    ASSERT_TRUE(slot->Orb5.SetOcclusion(-500));
    ASSERT_TRUE(slot->Orb5.SetVolume(-700));
    slot->Orb5.SetDefaults();
    EXPECT_EQ(slot->Orb5.Pending(), 0x1000000Au) << "one store, not an OR";
    slot->Orb5.SetDefaults();
    EXPECT_EQ(slot->Orb5.Pending(), 0x1000000Au);
    EXPECT_EQ(slot->Orb5.Published.Volume, 0);
    EXPECT_EQ(slot->Orb5.Published.Flags, 3u);
    EXPECT_EQ(slot->Orb5.Published.Lock, 1) << "the lock follows the slot";
    EXPECT_EQ(slot->Orb5.Published.Occlusion, -500) << "the defaults leave occlusion alone";
    slot->Orb4.SetDefaults();
    EXPECT_EQ(slot->Orb4.Published.Flags, 1u);
    EXPECT_EQ(slot->Orb4.Pending(), 0x1000000Au) << "the pending lock bit is replaced too";
}

TEST_F(SlotBlockTest, SettersValidateAndMarkOnlyChanges)
{
    struct Case {
        const char* what;
        std::function<bool()> set;
        bool accepted;
        ULONG bit;  // expected change bit, 0 when nothing changes
    };
    // The rows form a sequence: each expected bit depends on the value left by the rows before.
    // Volume 0 is a change because -10000 was stored just before; moved to the top it would equal
    // the constructed 0 and set no bit.
    const Case cases[] = {
        {"v4 volume -10001", [&] { return slot->Orb4.SetVolume(-10001); }, false, 0},
        {"v4 volume 1", [&] { return slot->Orb4.SetVolume(1); }, false, 0},
        {"v4 volume -10000", [&] { return slot->Orb4.SetVolume(-10000); }, true, FxSlotVolumeBit},
        {"v4 volume -10000 again", [&] { return slot->Orb4.SetVolume(-10000); }, true, 0},
        {"v4 volume 0", [&] { return slot->Orb4.SetVolume(0); }, true, FxSlotVolumeBit},
        {"v4 flags 1", [&] { return slot->Orb4.SetFlags(1); }, true, FxSlotFlagsBit},
        {"v4 flags 2", [&] { return slot->Orb4.SetFlags(2); }, false, 0},
        {"v4 flags 0x80000001", [&] { return slot->Orb4.SetFlags(0x80000001); }, false, 0},
        {"v5 flags 2", [&] { return slot->Orb5.SetFlags(2); }, true, FxSlotFlagsBit},
        {"v5 flags 3", [&] { return slot->Orb5.SetFlags(3); }, true, FxSlotFlagsBit},
        {"v5 flags 4", [&] { return slot->Orb5.SetFlags(4); }, false, 0},
        {"v5 occlusion -10001", [&] { return slot->Orb5.SetOcclusion(-10001); }, false, 0},
        {"v5 occlusion 1", [&] { return slot->Orb5.SetOcclusion(1); }, false, 0},
        {"v5 occlusion -10000", [&] { return slot->Orb5.SetOcclusion(-10000); }, true, FxSlotOcclusionBit},
        {"v5 occlusion 0", [&] { return slot->Orb5.SetOcclusion(0); }, true, FxSlotOcclusionBit},
        {"v5 ratio NaN", [&] { return slot->Orb5.SetOcclusionLFRatio(NaN); }, false, 0},
        {"v5 ratio -0.001", [&] { return slot->Orb5.SetOcclusionLFRatio(-0.001f); }, false, 0},
        {"v5 ratio 1.001", [&] { return slot->Orb5.SetOcclusionLFRatio(1.001f); }, false, 0},
        {"v5 ratio 1", [&] { return slot->Orb5.SetOcclusionLFRatio(1.0f); }, true, FxSlotOcclusionLFRatioBit},
        {"v5 ratio 1 again", [&] { return slot->Orb5.SetOcclusionLFRatio(1.0f); }, true, 0},
        {"v5 ratio 0", [&] { return slot->Orb5.SetOcclusionLFRatio(0.0f); }, true, FxSlotOcclusionLFRatioBit},
    };
    for (const Case& c : cases) {
        // Drains what the previous row left in both blocks, so the bits read after the set belong
        // to this row.
        slot->Orb4.TakeChanges();
        slot->Orb5.TakeChanges();
        const Orb4FxSlotValues before4 = slot->Orb4.GetAll();
        const Orb5FxSlotValues before5 = slot->Orb5.GetAll();
        EXPECT_EQ(c.set(), c.accepted) << c.what;
        // Both blocks use the same bit constants, so ORing the masks also catches a bit raised in
        // the block that was not written.
        EXPECT_EQ(slot->Orb4.Pending() | slot->Orb5.Pending(), c.bit) << c.what;
        if (c.bit == 0) {
            const Orb4FxSlotValues after4 = slot->Orb4.GetAll();
            EXPECT_EQ(std::memcmp(&before4, &after4, sizeof after4), 0) << c.what;
            EXPECT_TRUE(SameBytes(before5, slot->Orb5.GetAll())) << c.what;
        }
    }
}

TEST_F(SlotBlockTest, TakenVolumeBecomesAGain)
{
    // The gain is 10^(volume / 2000): -2000 gives 0.1, and -1000 gives 10^-0.5, the square root of
    // 0.1. The lowest volume is a special case: the formula would give 0.00001 for -10000, but the
    // gain must be exactly 0.
    const struct {
        LONG volume;
        float gain;
    } cases[] = {{-10000, 0.0f}, {0, 1.0f}, {-2000, 0.1f}, {-6000, 0.001f}, {-1000, std::sqrt(0.1f)}};
    for (const auto& c : cases) {
        slot->Orb4.SetVolume(c.volume == 0 ? -1 : 0);  // so that each case is a change
        slot->Orb4.TakeChanges();
        ASSERT_TRUE(slot->Orb4.SetVolume(c.volume));
        EXPECT_EQ(slot->Orb4.TakeChanges(), FxSlotVolumeBit);
        EXPECT_FLOAT_EQ(slot->Orb4.Gain, c.gain) << c.volume;
    }
}

// Two sets of one property before a period: the period applies it once, with the second value.
TEST_F(SlotBlockTest, TwoSetsBeforeAPeriodAreAppliedOnceWithTheLast)
{
    ASSERT_TRUE(slot->LoadEffect(0, EffectTypeEcho));
    CMixBus& bus = *engine.GetBus(0);
    // Uses up the changes made by loading the echo, so the next period latches the volume bit
    // alone.
    slot->Update();
    ASSERT_TRUE(slot->Orb5.SetVolume(-3000));
    ASSERT_TRUE(slot->Orb5.SetVolume(-1000));
    slot->MarkChanged();
    slot->Update();
    EXPECT_EQ(slot->Orb5.Latched(), FxSlotVolumeBit);
    EXPECT_FLOAT_EQ(bus.OutputGain[5], std::sqrt(0.1f));
    // A marker that differs from the gain of about 0.316 set by the period before. If the old
    // volume were applied again, the marker would be overwritten.
    bus.SetOutputGain(5, 0.75f);
    slot->MarkChanged();
    slot->Update();
    EXPECT_EQ(slot->Orb5.Latched(), 0u);
    EXPECT_EQ(bus.OutputGain[5], 0.75f) << "not applied a second time";
}

TEST_F(SlotBlockTest, AWholeRecordWithOneBadFieldStoresNothing)
{
    ASSERT_TRUE(slot->Orb5.SetAll(0, {EchoGuid, -100, 0, 1, -200, 0.5f}));
    const TestSlotEffect* echo = Effect();
    ASSERT_NE(echo, nullptr);
    slot->Orb5.TakeChanges();
    // Differs from the stored record in all six fields, so a store that got part of the way would
    // show in whichever field it reached. Each case then spoils one field, which makes that field
    // the reason for the refusal.
    const Orb5FxSlotValues good{kReverbTypeGuid, -300, 1, 2, -400, 0.25f};
    struct Case {
        const char* what;
        std::function<void(Orb5FxSlotValues&)> spoil;
    };
    const Case cases[] = {
        {"a GUID of no effect", [](Orb5FxSlotValues& v) { v.EffectGuid = NoEffectGuid; }},
        {"volume 1", [](Orb5FxSlotValues& v) { v.Volume = 1; }},
        {"volume -10001", [](Orb5FxSlotValues& v) { v.Volume = -10001; }},
        {"occlusion 1", [](Orb5FxSlotValues& v) { v.Occlusion = 1; }},
        {"ratio NaN", [](Orb5FxSlotValues& v) { v.OcclusionLFRatio = NaN; }},
        {"ratio 1.5", [](Orb5FxSlotValues& v) { v.OcclusionLFRatio = 1.5f; }},
        {"flags 4", [](Orb5FxSlotValues& v) { v.Flags = 4; }},
    };
    for (const Case& c : cases) {
        Orb5FxSlotValues bad = good;
        c.spoil(bad);
        const Orb5FxSlotValues before = slot->Orb5.GetAll();
        // Caller 9 asks for the lock and a reverb. Owner 0 and the unchanged echo pointer
        // afterwards show that neither request outlives the bad field.
        EXPECT_FALSE(slot->Orb5.SetAll(9, bad)) << c.what;
        EXPECT_TRUE(SameBytes(before, slot->Orb5.GetAll())) << c.what;
        EXPECT_EQ(slot->Orb5.Pending(), 0u) << c.what;
        EXPECT_EQ(slot->GetOwner(), 0) << c.what << ": the lock is not touched";
        EXPECT_EQ(Effect(), echo) << c.what;
    }
    // The version-4 record refuses version 5's flags.
    EXPECT_FALSE(slot->Orb4.SetAll(9, {EchoGuid, -100, 0, 2}));
}

TEST_F(SlotBlockTest, AWholeRecordLocksLoadsAndStoresInOneGo)
{
    ASSERT_TRUE(slot->Orb5.SetAll(9, {kReverbTypeGuid, -300, 1, 2, -400, 0.25f}));
    EXPECT_EQ(slot->GetOwner(), 9);
    ASSERT_NE(Effect(), nullptr);
    EXPECT_EQ(Effect()->GetType(), EffectTypeReverb);
    EXPECT_TRUE(Effect()->TakeResets().empty()) << "a whole-record set does not reset the effect's records";
    const Orb5FxSlotValues stored = slot->Orb5.GetAll();
    EXPECT_TRUE(SameBytes(stored, {kReverbTypeGuid, -300, 1, 2, -400, 0.25f}));
    // All six bits are due because each field differs from its constructed zero. Taking them also
    // empties the pending mask for the repeat below.
    EXPECT_EQ(slot->Orb5.TakeChanges(), FxSlotEffectGuidBit | FxSlotVolumeBit | FxSlotLockBit | FxSlotFlagsBit |
                                            FxSlotOcclusionBit | FxSlotOcclusionLFRatioBit);
    EXPECT_EQ(slot->Orb4.Published.EffectGuid, kReverbTypeGuid) << "both blocks show the slot's effect";
    EXPECT_EQ(slot->Orb4.Published.Lock, 1);

    // The same record again stores no value; only the lock is noted again.
    ASSERT_TRUE(slot->Orb5.SetAll(9, stored));
    EXPECT_EQ(slot->Orb5.Pending(), FxSlotLockBit);
}

TEST_F(SlotBlockTest, AWholeRecordOnASlotLockedByAnotherCallerChangesNothing)
{
    ASSERT_TRUE(slot->Orb4.SetAll(7, {EchoGuid, -100, 1, 1}));
    TestSlotEffect* echo = Effect();
    slot->Orb4.TakeChanges();
    const Orb4FxSlotValues before = slot->Orb4.GetAll();
    // This record is valid in itself, so the lock held by caller 7 is what refuses it. Its other
    // effect, volume, lock and flags would make a partial store visible.
    EXPECT_FALSE(slot->Orb4.SetAll(8, {kReverbTypeGuid, -900, 0, 0}));
    const Orb4FxSlotValues after = slot->Orb4.GetAll();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof after), 0);
    EXPECT_EQ(slot->GetOwner(), 7);
    EXPECT_EQ(Effect(), echo);
    EXPECT_EQ(slot->Orb4.Pending(), 0u);
}

TEST_F(SlotBlockTest, AWholeRecordWhoseEffectCannotLoadGivesTheLockBack)
{
    // Owner 0 and volume 0 afterwards show that the requested lock is not kept and the -100 is not
    // stored when the load fails.
    ASSERT_FALSE(slot->Orb4.SetAll(7, {FlangerGuid, -100, 1, 1})) << "the flanger has no class in this scope";
    EXPECT_EQ(slot->GetOwner(), 0);
    EXPECT_EQ(slot->Orb4.Published.Lock, 0);
    EXPECT_EQ(slot->Orb4.Published.Volume, 0);

    // Now caller 7 holds the lock beforehand and the failing record asks for lock 0. The slot must
    // end up with owner 7 again, not merely unlocked.
    ASSERT_TRUE(slot->Orb4.SetLock(7, 1));
    ASSERT_FALSE(slot->Orb4.SetAll(7, {FlangerGuid, -100, 0, 1}));
    EXPECT_EQ(slot->GetOwner(), 7) << "the caller's earlier claim is back";
    EXPECT_EQ(slot->Orb5.Published.Lock, 1);
}

TEST_F(SlotBlockTest, LoadEffectStartsThisVersionsRecordOver)
{
    EXPECT_FALSE(slot->Orb4.LoadEffect(0, NoEffectGuid));
    EXPECT_EQ(slot->Orb4.Pending(), 0u) << "refused before the slot is touched";

    ASSERT_TRUE(slot->Orb4.LoadEffect(0, EchoGuid));
    TestSlotEffect* echo = Effect();
    ASSERT_NE(echo, nullptr);
    // The list names the versions whose record was reset. Taking it empties it, so the later check
    // sees just the 5.
    EXPECT_EQ(echo->TakeResets(), std::vector<LONG>{4});
    ASSERT_TRUE(slot->Orb5.LoadEffect(0, EchoGuid));
    EXPECT_EQ(Effect(), echo) << "the same effect stays";
    EXPECT_EQ(echo->TakeResets(), std::vector<LONG>{5}) << "its version-5 record starts over";
    // The remaining reference is the slot's own. An extra one would keep the effect alive after
    // the slot lets go and fail the live count in TearDown.
    EXPECT_EQ(echo->References(), 1) << "the reference taken for the reset is dropped";

    ASSERT_TRUE(slot->Orb5.LoadEffect(0, GUID_NULL));
    EXPECT_EQ(slot->Effect, nullptr);
    ASSERT_TRUE(slot->SetOwner(3, 1));
    EXPECT_FALSE(slot->Orb5.LoadEffect(4, EchoGuid)) << "locked by another caller";
}

TEST_F(SlotBlockTest, ALockThroughOneVersionShowsInTheOther)
{
    ASSERT_TRUE(slot->Orb4.SetLock(7, 1));
    EXPECT_EQ(slot->Orb5.Published.Lock, 1);
    EXPECT_EQ(slot->Orb5.Pending(), FxSlotLockBit);
    // Caller 8 may not release a lock held by 7. The owner's own release then clears it for both
    // versions.
    EXPECT_FALSE(slot->Orb5.SetLock(8, 0));
    EXPECT_TRUE(slot->Orb5.SetLock(7, 0));
    EXPECT_EQ(slot->Orb4.Published.Lock, 0);
    EXPECT_EQ(slot->GetOwner(), 0);
}

// Two request threads write different fields of one record while the render thread takes its changes:
// every last value reaches the reader.
TEST_F(SlotBlockTest, ConcurrentWritersAndTheReaderLoseNoChange)
{
    // Each writer counts from -3000 up to 0, so the reader can recognise an older value by its
    // size. The writers use different fields but share one pending mask, so a non-atomic update of
    // it could drop the other writer's bit.
    constexpr LONG Steps = 3000;
    Orb5FxSlotParams& block = slot->Orb5;
    std::atomic<int> writing{2};
    std::thread volume([&] {
        for (LONG i = 0; i <= Steps; ++i) {
            block.SetVolume(-Steps + i);
        }
        --writing;
    });
    std::thread occlusion([&] {
        for (LONG i = 0; i <= Steps; ++i) {
            block.SetOcclusion(-Steps + i);
        }
        --writing;
    });
    // Starts one below the lowest value written. Starting at 0 would let the final check pass even
    // if no change had been seen.
    LONG seenVolume = -Steps - 1;
    LONG seenOcclusion = -Steps - 1;
    bool ordered = true;
    // The value is read after its bit is taken. A writer may store a newer value in between, and
    // its bit then brings the same value again in a later period, so equal readings are allowed
    // and a smaller one is the error.
    auto period = [&] {
        const ULONG latched = block.TakeChanges();
        if (latched & FxSlotVolumeBit) {
            const LONG v = ReadParam(block.Published.Volume);
            ordered = ordered && v >= seenVolume;
            seenVolume = v;
        }
        if (latched & FxSlotOcclusionBit) {
            const LONG v = ReadParam(block.Published.Occlusion);
            ordered = ordered && v >= seenOcclusion;
            seenOcclusion = v;
        }
    };
    while (writing.load() != 0) {
        period();
    }
    volume.join();
    occlusion.join();
    // The loop can end with the last sets still pending, so one more period after both joins
    // collects them.
    period();
    EXPECT_TRUE(ordered) << "a period never went back to an older value";
    EXPECT_EQ(seenVolume, 0);
    EXPECT_EQ(seenOcclusion, 0);
    EXPECT_EQ(block.Pending(), 0u);
}

}  // namespace
