/*
 * Runs the effect slots on a real render engine, with counted test effects in place of real ones.
 * Each slot is the model of one mix bus. A request loads or removes the slot's effect, claims the
 * slot for an owner or sets a volume, and what it sets is published in the slot's version 4 and
 * version 5 records. Volumes and return gains reach the bus only when the slot's Update runs on
 * the render side, and then only if the slot is marked. The host must be built after the engine
 * and deleted before it.
 */
#include "driver/control/effect_slot_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "driver/control/tests/test_slot_effects.h"
#include "driver/core/device/startup.h"
#include "driver/engine/mix_bus.h"
#include "driver/engine/render_engine.h"
#include "driver/engine/testing/test_nodes.h"
#include "platform/wdm/pool.h"

namespace {

constexpr ULONG Period = 30000;
// Literal copies, so the mapping is checked against values kept outside the driver's own table.
constexpr GUID ReverbGuid{0x0CF95C8F, 0xA3CC, 0x4849, {0xB0, 0xB6, 0x83, 0x2E, 0xCC, 0x18, 0x22, 0xDF}};
constexpr GUID ChorusGuid{0xDE6D6FE0, 0xAC79, 0x11D2, {0x88, 0xDD, 0x00, 0xA0, 0x24, 0xD1, 0x3C, 0xE1}};
constexpr GUID VocalMorpherGuid{0xE41CF10C, 0x3383, 0x11D2, {0x88, 0xDD, 0x00, 0xA0, 0x24, 0xD1, 0x3C, 0xE1}};

// An engine, the slot host on it and test effects for the chorus, echo and reverb types.
class SlotHostTest : public ::testing::Test {
protected:
    // The default values are filled in before the host builds its slots, and the engine's result
    // is checked before the host is given the engine. If the check fails, host stays null and
    // TearDown still works.
    void SetUp() override
    {
        InitOrb4SlotDefaults();
        InitOrb5SlotDefaults();
        ASSERT_EQ(status, STATUS_SUCCESS);
        host = new CEffectSlotHost(engine);
    }
    void TearDown() override
    {
        // The engine is still alive here, so the slots can detach from its buses. Only after this
        // may the count of live effects be read.
        delete host;
        EXPECT_EQ(TestSlotEffect::Live.load(), 0) << "every effect object is released with its slot";
    }
    // GetSlot returns null from index 4 on, so i must be below 4.
    CEffectSlot& Slot(ULONG i) { return *host->GetSlot(i); }
    // Takes no reference, so the pointer is good only until the next load that replaces the
    // effect. The cast holds because the fixture's test classes are the ones that build effects
    // here; an empty slot gives null.
    TestSlotEffect* EffectIn(ULONG i) { return static_cast<TestSlotEffect*>(Slot(i).Effect); }
    CMixBus& Bus(ULONG i) { return *engine.GetBus(i); }

    TestEffectClasses classes;
    // Must stay above the engine. Members are initialised in order and the engine's constructor
    // writes its result through this pointer, so declared below, the initialiser would overwrite
    // that result.
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    CRenderEngine engine{Period, false, &status};
    CEffectSlotHost* host = nullptr;
};

TEST(EffectTypes, GuidsMapToTypesAndBack)
{
    for (ULONG type = 0; type < EffectTypeCount; ++type) {
        GUID guid{};
        ASSERT_TRUE(EffectGuidFromType(guid, type));
        // 99 is no type, so a call that reports success without writing is noticed.
        ULONG back = 99;
        EXPECT_TRUE(EffectTypeFromGuid(back, guid));
        EXPECT_EQ(back, type);
    }
    ULONG type = 99;
    // The null GUID stands for type 0, an empty slot, and counts as a valid mapping.
    EXPECT_TRUE(EffectTypeFromGuid(type, GUID_NULL));
    EXPECT_EQ(type, 0u);
    ASSERT_TRUE(EffectTypeFromGuid(type, ReverbGuid));
    EXPECT_EQ(type, 10u);
    ASSERT_TRUE(EffectTypeFromGuid(type, VocalMorpherGuid));
    EXPECT_EQ(type, 12u);

    type = 7;
    // Differs from the reverb GUID in the last byte alone, so a comparison that stops early would
    // accept it.
    const GUID other{0x0CF95C8F, 0xA3CC, 0x4849, {0xB0, 0xB6, 0x83, 0x2E, 0xCC, 0x18, 0x22, 0xDE}};
    EXPECT_FALSE(EffectTypeFromGuid(type, other));
    EXPECT_EQ(type, 7u) << "left untouched";
    GUID guid = ChorusGuid;
    // 12 is a valid type above and 13 is not, which pins the upper end.
    EXPECT_FALSE(EffectGuidFromType(guid, 13));
    EXPECT_EQ(guid, ChorusGuid) << "left untouched";
}

TEST_F(SlotHostTest, SlotsSitOnTheirBusesAsTheirModels)
{
    for (ULONG i = 0; i < CEffectSlotHost::SlotCount; ++i) {
        EXPECT_EQ(Slot(i).SlotBus, engine.GetBus(i));
        EXPECT_EQ(Bus(i).Model, host->GetSlot(i));
        EXPECT_EQ(Slot(i).Effect, nullptr);
        EXPECT_EQ(Slot(i).GetOwner(), 0);
        EXPECT_EQ(Slot(i).ChangeMask.Pending(), 1u) << "a slot starts marked changed";
    }
    EXPECT_EQ(host->GetSlot(4), nullptr);
    // The buses outlive the host and must not keep pointers to deleted slots. host is nulled
    // afterwards so that TearDown does not delete it twice.
    delete host;
    host = nullptr;
    for (ULONG i = 0; i < CEffectSlotHost::SlotCount; ++i) {
        EXPECT_EQ(Bus(i).Model, nullptr) << "detached with the host";
    }
}

TEST_F(SlotHostTest, LoadingTheSameTypeTwiceKeepsTheObject)
{
    CEffectSlot& slot = Slot(2);
    // The first argument is the caller's owner id. The slot is unclaimed, so any id may load.
    ASSERT_TRUE(slot.LoadEffect(5, EffectTypeChorus));
    TestSlotEffect* first = EffectIn(2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetType(), EffectTypeChorus);
    EXPECT_EQ(first->SlotIndex, 2u) << "built with the bus's slot index";
    // The effect is spliced in after the bus: the bus's output feeds the processor, and the
    // processor feeds the bus's effect link.
    EXPECT_EQ(Bus(2).EffectLink->Upstream, &first->Processor) << "attached to the bus";
    EXPECT_EQ(first->Processor.Upstream, Bus(2).GetOutput()) << "built on the bus's output";
    EXPECT_EQ(first->References(), 1);
    EXPECT_EQ(slot.Orb4.Published.EffectGuid, ChorusGuid);
    EXPECT_EQ(slot.Orb5.Published.EffectGuid, ChorusGuid);

    // Empties the pending bits of the first load, so that any bit seen later comes from the
    // second.
    slot.Orb4.TakeChanges();
    EXPECT_TRUE(slot.LoadEffect(5, EffectTypeChorus));
    EXPECT_EQ(EffectIn(2), first);
    EXPECT_EQ(TestSlotEffect::Live.load(), 1);
    EXPECT_EQ(slot.Orb4.Pending(), 0u) << "nothing changes, not even the GUID bit";

    // A different type replaces the object, and the old one must be gone by the time the call
    // returns, since the slot held its only reference.
    ASSERT_TRUE(slot.LoadEffect(5, EffectTypeEcho));
    EXPECT_NE(EffectIn(2), nullptr);
    EXPECT_EQ(EffectIn(2)->GetType(), EffectTypeEcho);
    EXPECT_EQ(TestSlotEffect::Live.load(), 1) << "the chorus went";
    EXPECT_EQ(Bus(2).EffectLink->Upstream, &EffectIn(2)->Processor);

    ASSERT_TRUE(slot.LoadEffect(5, EffectTypeNone));
    EXPECT_EQ(slot.Effect, nullptr);
    EXPECT_EQ(Bus(2).EffectLink, nullptr);
    EXPECT_EQ(TestSlotEffect::Live.load(), 0);
    EXPECT_EQ(slot.Orb5.Published.EffectGuid, GUID_NULL);
}

TEST_F(SlotHostTest, RefusedLoadsLeaveTheSlotEmptyAndShowTheNullGuid)
{
    CEffectSlot& slot = Slot(0);
    // Each row arranges one way for a load to fail. The effect is allocated first and the bus's
    // link second, so FailNextPoolAllocations(1) hits the effect while (1, 1) lets one allocation
    // through and fails the next.
    struct Case {
        const char* what;
        ULONG type;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"type 13", 13, [] {}},
        {"a type without a class", EffectTypeFlanger, [] {}},
        {"no memory for the effect", EffectTypeEcho, [] { kernel_host::FailNextPoolAllocations(1); }},
        {"no memory for the bus's link", EffectTypeEcho, [] { kernel_host::FailNextPoolAllocations(1, 1); }},
        {"the processor refuses the bus's state", EffectTypeEcho, [] { TestEffectProcessor::RefuseStates = true; }},
    };
    for (const Case& c : cases) {
        // Starts from a working reverb, to show that a refused load does not bring the previous
        // effect back: the slot ends empty.
        ASSERT_TRUE(slot.LoadEffect(0, EffectTypeReverb)) << c.what;
        slot.Orb4.TakeChanges();
        c.arrange();
        EXPECT_FALSE(slot.LoadEffect(0, c.type)) << c.what;
        // Both switches are reset before the checks, or the next row's reverb could not be built.
        kernel_host::FailNextPoolAllocations(0);
        TestEffectProcessor::RefuseStates = false;
        EXPECT_EQ(slot.Effect, nullptr) << c.what;
        EXPECT_EQ(Bus(0).EffectLink, nullptr) << c.what;
        // Counts both the replaced reverb and an effect that was built but could not be attached.
        EXPECT_EQ(TestSlotEffect::Live.load(), 0) << c.what << ": nothing leaks";
        EXPECT_EQ(slot.Orb4.Published.EffectGuid, GUID_NULL) << c.what;
        EXPECT_EQ(slot.Orb5.Published.EffectGuid, GUID_NULL) << c.what;
        EXPECT_EQ(slot.Orb4.Pending(), FxSlotEffectGuidBit) << c.what;
    }
}

TEST_F(SlotHostTest, TheEffectFollowsTheBussState)
{
    // The state is set before there is an effect, so the load itself has to pass it on.
    Bus(1).SetState(KSSTATE_PAUSE);
    ASSERT_TRUE(Slot(1).LoadEffect(0, EffectTypeEcho));
    EXPECT_EQ(EffectIn(1)->Processor.State.load(), KSSTATE_PAUSE);
}

TEST_F(SlotHostTest, AClaimedSlotRefusesOtherOwners)
{
    CEffectSlot& slot = Slot(1);
    // The second argument is the lock: 1 claims the slot for the id, 0 releases it.
    ASSERT_TRUE(slot.SetOwner(7, 1));
    EXPECT_EQ(slot.GetOwner(), 7);
    EXPECT_EQ(slot.Orb4.Published.Lock, 1);
    EXPECT_EQ(slot.Orb5.Published.Lock, 1);

    EXPECT_FALSE(slot.LoadEffect(8, EffectTypeEcho));
    EXPECT_FALSE(slot.SetOwner(8, 1));
    EXPECT_FALSE(slot.SetOwner(8, 0)) << "nor may another id release it";
    // Version 4 would put a chorus in slot 1, but the routing acts under its own owner id and is
    // refused like any other.
    host->ApplyDefaultRouting(4);
    EXPECT_EQ(slot.Effect, nullptr) << "the routing's load was refused";
    host->ApplyDefaultRouting(0);
    EXPECT_EQ(slot.GetOwner(), 7) << "the routing's release was refused";

    EXPECT_TRUE(slot.LoadEffect(7, EffectTypeEcho));
    // Releasing gives up the claim, after which another id may take the slot.
    EXPECT_TRUE(slot.SetOwner(7, 0));
    EXPECT_EQ(slot.GetOwner(), 0);
    EXPECT_EQ(slot.Orb5.Published.Lock, 0);
    EXPECT_TRUE(slot.SetOwner(8, 1));
}

// Many clients claim one slot at the same moment: exactly one gets it.
TEST_F(SlotHostTest, ConcurrentClaimsLetOneOwnerWin)
{
    CEffectSlot& slot = Slot(3);
    constexpr int Clients = 4;
    for (int round = 0; round < 200; ++round) {
        // Only the present owner can release, so its id is read first. On the first round nobody
        // owns the slot and the id is 0.
        ASSERT_TRUE(slot.SetOwner(slot.GetOwner(), 0));
        std::atomic<bool> go{false};
        std::atomic<int> wins{0};
        std::atomic<LONGLONG> winner{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < Clients; ++c) {
            // The id is captured by value because c changes while the threads start. The ids run
            // from 100 to 103, so none equals 0, the id of an unclaimed slot.
            clients.emplace_back([&, id = LONGLONG{100 + c}] {
                // Holds every thread until all are started, so that the claims collide instead of
                // running one after another.
                while (!go.load()) {
                    std::this_thread::yield();
                }
                if (slot.SetOwner(id, 1)) {
                    ++wins;
                    winner = id;
                }
            });
        }
        go = true;
        for (std::thread& t : clients) {
            t.join();
        }
        // More than one win would mean that checking the owner and setting it are separate steps.
        // The winner's id is compared too, as a loser could otherwise have overwritten it.
        ASSERT_EQ(wins.load(), 1) << "round " << round;
        ASSERT_EQ(slot.GetOwner(), winner.load());
    }
}

// The stages build on one another: the effects loaded for version 4 are the very objects that
// versions 0 and 5 must keep. Reordering the stages would break the pointer comparisons.
TEST_F(SlotHostTest, DefaultRoutingOfEachVersion)
{
    // Version 4 on empty slots: reverb and chorus, both claimed by the routing; every slot reset for 4.
    host->ApplyDefaultRouting(4);
    ASSERT_NE(EffectIn(0), nullptr);
    ASSERT_NE(EffectIn(1), nullptr);
    TestSlotEffect* reverb = EffectIn(0);
    TestSlotEffect* chorus = EffectIn(1);
    EXPECT_EQ(reverb->GetType(), EffectTypeReverb);
    EXPECT_EQ(chorus->GetType(), EffectTypeChorus);
    EXPECT_EQ(Slot(0).GetOwner(), DefaultRoutingOwner);
    EXPECT_EQ(Slot(1).GetOwner(), DefaultRoutingOwner);
    EXPECT_EQ(Slot(0).Orb4.Published.EffectGuid, ReverbGuid);
    EXPECT_EQ(Slot(1).Orb5.Published.EffectGuid, ChorusGuid);
    // TakeResets hands over the versions the effect was reset for since the last call, so this
    // also proves there was just one reset.
    EXPECT_EQ(reverb->TakeResets(), std::vector<LONG>{4});
    EXPECT_EQ(chorus->TakeResets(), std::vector<LONG>{4});
    for (ULONG i = 0; i < 4; ++i) {
        EXPECT_EQ(Slot(i).Orb4.Pending() & 0x1000000A, 0x1000000Au) << "slot " << i << " reset for 4";
        EXPECT_EQ(Slot(i).Orb4.Published.Flags, 1u);
        EXPECT_EQ(Slot(i).Orb5.Pending() & DefaultsLoadedBit, 0u) << "version 5 untouched";
        // Only the two slots that were given effects are claimed.
        EXPECT_EQ(Slot(i).GetOwner(), i < 2 ? DefaultRoutingOwner : 0);
    }

    // Version 0 releases every slot and keeps the effects.
    host->ApplyDefaultRouting(0);
    for (ULONG i = 0; i < 4; ++i) {
        EXPECT_EQ(Slot(i).GetOwner(), 0);
        EXPECT_EQ(Slot(i).Orb4.Published.Lock, 0);
    }
    EXPECT_EQ(EffectIn(0), reverb);
    EXPECT_EQ(EffectIn(1), chorus);

    // Version 5 loads the same effects without claiming.
    host->ApplyDefaultRouting(5);
    EXPECT_EQ(EffectIn(0), reverb) << "already a reverb: kept";
    EXPECT_EQ(EffectIn(1), chorus);
    EXPECT_EQ(Slot(0).GetOwner(), 0);
    EXPECT_EQ(Slot(1).GetOwner(), 0);
    // Holds only 5 although the version 0 routing ran in between: that routing releases the slots
    // without resetting their effects.
    EXPECT_EQ(reverb->TakeResets(), std::vector<LONG>{5});
    for (ULONG i = 0; i < 4; ++i) {
        EXPECT_EQ(Slot(i).Orb5.Published.Flags, 3u) << "slot " << i << " reset for 5";
    }

    // Versions 1, 2, 3 and 6: a claimed reverb in slot 0, reset for the version, unity return gains;
    // the other slots unchanged.
    for (ULONG version : {1u, 2u, 3u, 6u}) {
        // The previous pass left slot 0 claimed by the routing, and the loads below, made with id
        // 0, would be refused.
        Slot(0).SetOwner(DefaultRoutingOwner, 0);
        Slot(1).LoadEffect(0, EffectTypeEcho);
        // Puts a chorus where the routing wants a reverb, so that each pass has to replace it and
        // starts with an empty reset list.
        Slot(0).LoadEffect(0, EffectTypeChorus);
        // Half gain on every channel, so a write by the routing and the later one by Update can be
        // told apart.
        for (ULONG p = 0; p < RenderBufferChannels; ++p) {
            Bus(0).SetOutputGain(p, 0.5f);
        }
        host->ApplyDefaultRouting(version);
        ASSERT_NE(EffectIn(0), nullptr);
        EXPECT_EQ(EffectIn(0)->GetType(), EffectTypeReverb) << version;
        EXPECT_EQ(EffectIn(0)->TakeResets(), std::vector<LONG>{static_cast<LONG>(version)});
        EXPECT_EQ(Slot(0).GetOwner(), DefaultRoutingOwner) << version;
        EXPECT_EQ(Bus(0).OutputGain[0], 0.5f) << version << ": the request thread leaves the bus's gains alone";
        EXPECT_EQ(Slot(0).RequestedReturnGain(), 1.0f) << version;
        // Stands in for the render thread, which alone may write the bus's gains; until then the
        // requested 1.0 just waits in the slot.
        Slot(0).Update();
        for (ULONG p = 0; p < RenderBufferChannels; ++p) {
            EXPECT_EQ(Bus(0).OutputGain[p], 1.0f) << version << ": given at the render thread's update";
        }
        EXPECT_EQ(EffectIn(1)->GetType(), EffectTypeEcho) << version << ": slot 1 unchanged";
        EXPECT_EQ(Slot(1).GetOwner(), 0) << version;
    }

    // Version 7 and above: nothing.
    Slot(0).SetOwner(DefaultRoutingOwner, 0);
    Slot(0).LoadEffect(0, EffectTypeEcho);
    host->ApplyDefaultRouting(7);
    EXPECT_EQ(EffectIn(0)->GetType(), EffectTypeEcho);
    EXPECT_EQ(Slot(0).GetOwner(), 0);
}

TEST_F(SlotHostTest, ARoutingWhoseEffectIsNotBuiltStillClaimsAndResets)
{
    // With no class the reverb load fails, and the routing must not stop there.
    SetSlotEffectClass(EffectTypeReverb, nullptr);  // restored by the fixture
    host->ApplyDefaultRouting(3);
    EXPECT_EQ(Slot(0).Effect, nullptr);
    EXPECT_EQ(Slot(0).GetOwner(), DefaultRoutingOwner);
    EXPECT_EQ(Slot(0).Orb4.Published.EffectGuid, GUID_NULL);
}

TEST_F(SlotHostTest, ResetForVersionTouchesOnlyThatVersion)
{
    ASSERT_TRUE(Slot(2).LoadEffect(0, EffectTypeEcho));
    for (ULONG p = 0; p < RenderBufferChannels; ++p) {
        Bus(2).SetOutputGain(p, 0.25f);
    }
    // 0 and 7 lie just outside the versions 1 to 6 that have defaults, so neither record may
    // change. The one pending bit in each comes from the load above.
    Slot(2).ResetForVersion(0);
    Slot(2).ResetForVersion(7);
    EXPECT_EQ(Bus(2).OutputGain[3], 0.25f);
    EXPECT_EQ(Slot(2).Orb4.Pending(), FxSlotEffectGuidBit);
    EXPECT_EQ(Slot(2).Orb5.Pending(), FxSlotEffectGuidBit);
    EXPECT_EQ(EffectIn(2)->TakeResets(), (std::vector<LONG>{0, 7})) << "the effect ignores them itself";
}

TEST_F(SlotHostTest, GetEffectHandsOutAReference)
{
    EXPECT_EQ(Slot(0).GetEffect(), nullptr);
    ASSERT_TRUE(Slot(0).LoadEffect(0, EffectTypeReverb));
    // The caller now owns a reference and has to release it.
    CSlotEffect* effect = Slot(0).GetEffect();
    ASSERT_EQ(effect, Slot(0).Effect);
    // One reference is the slot's, the other the caller's.
    EXPECT_EQ(EffectIn(0)->References(), 2);
    ASSERT_TRUE(Slot(0).LoadEffect(0, EffectTypeNone));
    EXPECT_EQ(TestSlotEffect::Live.load(), 1) << "the user's reference keeps it alive";
    // Release returns the references left, and at 0 the object is gone.
    EXPECT_EQ(effect->Release(), 0);
    EXPECT_EQ(TestSlotEffect::Live.load(), 0);
}

// GetEffect takes no mutex: while loads keep replacing the slot's effect, every reader holds the effect
// it was given alive until it lets go, and nothing outlives its last reference.
TEST_F(SlotHostTest, ReadersKeepTheEffectTheyTookWhileLoadsReplaceIt)
{
    std::atomic<bool> done{false};
    std::thread loads([&] {
        for (int n = 0; n < 6000; ++n) {
            // Cycles through chorus, reverb and none, so readers also meet an empty slot. The last
            // pass, n = 5999, leaves it empty.
            Slot(0).LoadEffect(0, n % 3 == 0 ? EffectTypeChorus : n % 3 == 1 ? EffectTypeReverb : EffectTypeNone);
        }
        done = true;
    });
    bool known = true;
    // Reads at least 100 times even if the loads finish first.
    for (int n = 0; !done.load() || n < 100; ++n) {
        if (CSlotEffect* effect = Slot(0).GetEffect()) {
            // The slot may have dropped this effect by now, and only the reader's reference keeps
            // it valid. Any other type would mean the object was read after it was destroyed.
            const ULONG type = effect->GetType();
            known = known && (type == EffectTypeChorus || type == EffectTypeReverb);
            Slot(0).ReleaseEffect(effect);
        }
    }
    loads.join();
    EXPECT_TRUE(known);
    ASSERT_TRUE(Slot(0).LoadEffect(0, EffectTypeNone));
    EXPECT_EQ(TestSlotEffect::Live.load(), 0);
}

TEST_F(SlotHostTest, UpdateAppliesOnlyAMarkedSlot)
{
    ASSERT_TRUE(Slot(1).LoadEffect(0, EffectTypeChorus));
    TestSlotEffect* effect = EffectIn(1);
    Slot(1).Update();
    EXPECT_EQ(effect->Applied.load(), 1) << "marked at construction";
    Slot(1).Update();
    EXPECT_EQ(effect->Applied.load(), 1);

    // Stores the volume in the version 4 record only. Update looks at the slot's own mark, which
    // setting a volume does not touch.
    ASSERT_TRUE(Slot(1).Orb4.SetVolume(-2000));
    Slot(1).Update();
    EXPECT_EQ(Bus(1).OutputGain[0], 1.0f) << "a volume change waits until the slot is marked";
    Slot(1).MarkChanged();
    Slot(1).Update();
    EXPECT_EQ(effect->Applied.load(), 2);
    for (ULONG p = 0; p < RenderBufferChannels; ++p) {
        // -2000 hundredths of a decibel is 10^(-2000/2000) = 0.1, written to every channel.
        EXPECT_FLOAT_EQ(Bus(1).OutputGain[p], 0.1f);
    }

    // Both versions in one period: version 5 wins.
    ASSERT_TRUE(Slot(1).Orb5.SetVolume(-10000));
    ASSERT_TRUE(Slot(1).Orb4.SetVolume(0));
    Slot(1).MarkChanged();
    Slot(1).Update();
    EXPECT_EQ(Bus(1).OutputGain[11], 0.0f);
}

// A requested return gain reaches the bus in the render thread's update, on its own bit or with the slot's.
TEST_F(SlotHostTest, ARequestedReturnGainReachesEveryChannelInTheNextUpdate)
{
    // Uses up the mark from construction, so the next update acts on the gain request's bit alone.
    Slot(2).Update();
    Slot(2).RequestReturnGain(0.25f);
    EXPECT_EQ(Bus(2).OutputGain[0], 1.0f) << "not before the render thread's update";
    EXPECT_EQ(Slot(2).RequestedReturnGain(), 0.25f);
    Slot(2).Update();
    for (ULONG p = 0; p < RenderBufferChannels; ++p) EXPECT_EQ(Bus(2).OutputGain[p], 0.25f) << p;
    EXPECT_EQ(Slot(2).ChangeMask.Pending(), 0u);
}

// The engine runs the slot's update in its period, before the bus mixes.
TEST_F(SlotHostTest, TheEnginesPeriodRunsTheSlotUpdate)
{
    CTestSinkNode sink(&engine);
    SampleFormat format{48000, SampleTypeFloat, 2, 0x3};
    ASSERT_EQ(engine.RequestFormat(format), STATUS_SUCCESS);
    ASSERT_TRUE(Slot(0).LoadEffect(0, EffectTypeReverb));
    ASSERT_TRUE(Slot(0).Orb5.SetVolume(-2000));
    Slot(0).MarkChanged();
    CPeriodBuffer output;
    ASSERT_EQ(output.Allocate(144 * 2, 48), STATUS_SUCCESS);
    RenderBuffer buffer = output.Buffer;
    buffer.Frames = 144;
    // No test code calls Update here; the engine has to reach it through the bus.
    ASSERT_EQ(engine.Render(buffer, PeriodContext(0)), STATUS_SUCCESS);
    EXPECT_EQ(EffectIn(0)->Applied.load(), 1);
    EXPECT_FLOAT_EQ(Bus(0).OutputGain[0], 0.1f);
    // The ramp's target is set when the bus mixes, so finding the new gain there shows that the
    // update ran before the mix.
    EXPECT_FLOAT_EQ(Bus(0).GainRamp[0].Target, 0.1f) << "the bus took the gain in the same period";
}

// A request thread keeps changing the slot's volume while the render thread runs periods: the last
// value is the one in place once the writer is done, and no period goes back to an older value.
TEST_F(SlotHostTest, AConcurrentWriterLosesNoChange)
{
    ASSERT_TRUE(Slot(0).LoadEffect(0, EffectTypeReverb));
    CMixBus& bus = Bus(0);
    // Starts from silence, the lowest gain there is, so that every later value can only be higher.
    // No MarkChanged is needed, because the slot is still marked from construction.
    ASSERT_TRUE(Slot(0).Orb4.SetVolume(-10000));
    bus.UpdateGains(true);
    ASSERT_EQ(bus.OutputGain[0], 0.0f);
    constexpr LONG Steps = 4000;
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (LONG i = 0; i <= Steps; ++i) {
            // Rises from -10000 to 0 in steps of 2 or 3 after integer division: i = 1 gives -9998,
            // i = 2 gives -9995 and i = 4000 gives 0. The product peaks at 40,000,000, which fits
            // a LONG.
            Slot(0).Orb4.SetVolume(-10000 + i * 10000 / Steps);
            // Marking has to follow the store. The other way round, the render side could take the
            // mark, read the old volume, and leave the last value waiting with nothing to announce
            // it.
            Slot(0).MarkChanged();
        }
        writing = false;
    });
    float last = 0.0f;
    bool ordered = true;
    int periods = 0;
    while (writing.load()) {
        bus.UpdateGains(true);
        // The writer only raises the volume, so a gain that drops would mean an older value was
        // applied after a newer one.
        ordered = ordered && bus.OutputGain[0] >= last;
        last = bus.OutputGain[0];
        ++periods;
    }
    writer.join();
    // The writer may have marked the slot after the loop's last pass, so one more period picks up
    // whatever is left.
    bus.UpdateGains(true);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(bus.OutputGain[0], 1.0f) << "the last volume, 0 mB, after " << periods << " periods";
    EXPECT_EQ(Slot(0).Orb4.Published.Volume, 0);
}

}  // namespace
