// The environmental listener sets of versions 1, 2, 3 and I3DL2 asked over DeviceIoControl: each set's ids
// as a client meets them, the capability each needs, the version switch every request makes, deferred
// sets, and the reverb of slot 0 that keeps their values.
#include "driver/control/environment_properties.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "driver/control/effect_slot_host.h"
#include "driver/control/reverb_slot_effect.h"
#include "rig/testing/ds3d_client.h"

namespace {

using namespace ds3d_client;


// A started driver with one allocated listener on a 3D voice; the sets are asked on the filter handle.
class EnvironmentClient : public Ds3dClient {
public:
    // Opens the pin that Context() and the requests depend on: kFirstListener is allocated on it,
    // and Env sends that id unless a test passes another.
    EnvironmentClient()
    {
        pin = streams.Open(DsoundMono(1, 48000));
        EXPECT_NE(pin, nullptr);
        // A failed EXPECT does not leave the constructor, so the null check is what keeps a failed
        // open out of Allocate.
        if (pin != nullptr) {
            Allocate(pin, kFirstListener);
        }
    }
    // Sends one property request. The default property size of 40 carries the listener id; with 32
    // the request ends before it, so the listener argument no longer counts. An empty value goes
    // out as a null pointer with length 0, the form the commits through id 0 use.
    Reply Env(const GUID& set, ULONG id, ULONG flags, std::vector<BYTE> value, ULONG propertySize = 40,
              LONGLONG listener = kFirstListener)
    {
        return Ask(image.Handle(), set, id, flags, listener, value.empty() ? nullptr : value.data(),
                   static_cast<ULONG>(value.size()), propertySize);
    }
    std::vector<BYTE> EnvGet(const GUID& set, ULONG id, ULONG size) { return Get(image.Handle(), set, id, size); }
    // The context comes with a reference: each test checks it for null and releases it when done.
    CListenerContext* Context() { return filter->ListenerContexts().Find(kFirstListener); }
    // Slot 0's reverb, with a reference the caller releases, or null.
    CReverbSlotEffect* Reverb()
    {
        CSlotEffect* effect = filter->SlotHost().GetSlot(0)->GetEffect();
        auto* reverb = dynamic_cast<CReverbSlotEffect*>(effect);
        // An effect of another type is released here, because the caller gets null and has nothing
        // left to release.
        if (reverb == nullptr && effect != nullptr) {
            effect->Release();
        }
        return reverb;
    }

    HANDLE pin = nullptr;
};

// Bases are constructed in the order listed and destroyed in reverse, so the manual clock is there
// before the driver starts and stays until it is gone.
class EnvironmentPropertiesTest : public ::testing::Test, protected ManualClock, protected EnvironmentClient {};

// One property as the tests drive it: Default is what a first get returns, Good is accepted and
// read back, Refused must change nothing. Default and Good need the same length, since the size of
// Default is also used to read Good back.
struct EnvironmentCase {
    const char* Name;
    const GUID* Set;
    // Points at the capability byte that gates the set, so a test can clear just that byte with
    // record.*Gate.
    BYTE CapabilityRecord::*Gate;
    ULONG Version;
    ULONG Id;
    std::vector<BYTE> Default;
    std::vector<BYTE> Good;
    std::vector<BYTE> Refused;
};

// Every ordered comparison with a NaN is false, so a range check that asks only whether a value is
// too small or too large would let it through.
const float kNotANumber = std::numeric_limits<float>::quiet_NaN();

// Values are compared as bytes, so a float has to come back bit for bit. Where a row holds several
// fields, the refused value has one bad field among good ones: in "version 1 all" the NaN stands
// beside 2.0 and 1.0, which differ from the defaults and would show a partial store.
const std::vector<EnvironmentCase> kEnvironmentCases = {
    {"version 1 all", &DSPROPSETID_ORB_ReverbProperties, &CapabilityRecord::Orb1, 1, 0,
     Concat(Ulongs({0}), Floats({0.5f, 1.493f, 0.5f})), Concat(Ulongs({0}), Floats({0.25f, 2.0f, 1.0f})),
     Concat(Ulongs({0}), Floats({kNotANumber, 2.0f, 1.0f}))},
    {"version 1 volume", &DSPROPSETID_ORB_ReverbProperties, &CapabilityRecord::Orb1, 1, 2, Floats({0.5f}),
     Floats({0.75f}), Floats({kNotANumber})},
    {"version 2 decay time", &DSPROPSETID_ORB20_ListenerProperties, &CapabilityRecord::Orb2, 2, 5, Floats({1.49f}),
     Floats({3.0f}), Floats({25.0f})},
    {"version 2 room", &DSPROPSETID_ORB20_ListenerProperties, &CapabilityRecord::Orb2, 2, 2, Ulongs({ULONG(-1000)}),
     Ulongs({ULONG(-2000)}), Ulongs({1})},
    {"version 3 echo time", &DSPROPSETID_ORB30_ListenerProperties, &CapabilityRecord::Orb3, 3, 17, Floats({0.25f}),
     Floats({0.1f}), Floats({0.3f})},
    {"version 3 reflections pan", &DSPROPSETID_ORB30_ListenerProperties, &CapabilityRecord::Orb3, 3, 13,
     Floats({0, 0, 0}), Floats({0.5f, 0, -0.5f}), Floats({0, kNotANumber, 0})},
    {"I3DL2 decay time", &DSPROPSETID_I3DL2_ListenerProperties, &CapabilityRecord::I3dl2, 6, 4, Floats({1.0f}),
     Floats({0.5f}), Floats({0.01f})},
};

TEST_F(EnvironmentPropertiesTest, EachSetAnswersBasicSupportGetAndSetAndRefusesBadRequestsWithoutAChange)
{
    for (const EnvironmentCase& c : kEnvironmentCases) {
        SCOPED_TRACE(c.Name);
        const ULONG size = static_cast<ULONG>(c.Default.size());
        std::vector<BYTE> answer(40, 0xEE);
        Reply reply = Env(*c.Set, c.Id, KSPROPERTY_TYPE_BASICSUPPORT, std::vector<BYTE>(4));
        EXPECT_EQ(reply.Error, 0u);
        EXPECT_EQ(reply.Bytes, 4u);
        reply = Env(*c.Set, c.Id, KSPROPERTY_TYPE_BASICSUPPORT, std::vector<BYTE>(40));
        EXPECT_EQ(reply.Error, 0u);
        EXPECT_EQ(reply.Bytes, 40u);

        // The get has to come before the version check, because the request itself moves the
        // context to the set's version.
        EXPECT_EQ(EnvGet(*c.Set, c.Id, size), c.Default);
        CListenerContext* context = Context();
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->GetApiVersion(), c.Version) << "the get switched the context";
        context->Release();

        // One byte less than the property needs: 3 instead of 4 for a single float, 15 instead of
        // 16 for the whole version 1 block.
        std::vector<BYTE> shortValue(c.Good.begin(), c.Good.end() - 1);
        EXPECT_EQ(Env(*c.Set, c.Id, KSPROPERTY_TYPE_SET, shortValue).Error, kRefused) << "short value";
        EXPECT_NE(Env(*c.Set, c.Id, 0, c.Good).Error, 0u) << "no verb";
        EXPECT_EQ(Env(*c.Set, c.Id, KSPROPERTY_TYPE_SET, c.Refused).Error, kRefused) << "refused value";
        // The I3DL2 set is left out because it also works without a listener id, on slot 0
        // directly.
        if (c.Version != ApiVersionI3dl2) {
            EXPECT_EQ(Env(*c.Set, c.Id, KSPROPERTY_TYPE_SET, c.Good, 32).Error, kRefused) << "no listener id";
            EXPECT_EQ(Env(*c.Set, c.Id, KSPROPERTY_TYPE_SET, c.Good, 40, kSecondListener).Error, kRefused)
                << "no context";
        }
        EXPECT_EQ(EnvGet(*c.Set, c.Id, size), c.Default) << "nothing changed";

        EXPECT_EQ(Env(*c.Set, c.Id, KSPROPERTY_TYPE_SET, c.Good).Error, 0u);
        EXPECT_EQ(EnvGet(*c.Set, c.Id, size), c.Good);
        // The rows share one listener and one reverb, so the default goes back before the next row
        // reads its own.
        EXPECT_EQ(Env(*c.Set, c.Id, KSPROPERTY_TYPE_SET, c.Default).Error, 0u);
    }
}

// Uses a plain TEST because the fixture would start the driver before the body could change the
// capabilities. The table and the clock are declared ahead of the rig, so both are in place when
// its constructor runs and outlive it.
TEST(EnvironmentCapabilityTest, ADeviceWithoutTheSetsByteRefusesIt)
{
    for (const EnvironmentCase& c : kEnvironmentCases) {
        SCOPED_TRACE(c.Name);
        CapabilityRecord record = AllOn();
        // A single byte is cleared in an otherwise full record, which ties the refusal to that
        // byte.
        record.*c.Gate = 0;
        CapabilityTable capabilities(record);
        kernel_host::ManualClockScope manual;
        EnvironmentClient rig;
        const ULONG size = static_cast<ULONG>(c.Default.size());
        std::vector<BYTE> value(size);
        EXPECT_EQ(rig.Env(*c.Set, c.Id, KSPROPERTY_TYPE_GET, value).Error, kRefused);
        EXPECT_EQ(rig.Env(*c.Set, c.Id, KSPROPERTY_TYPE_BASICSUPPORT, std::vector<BYTE>(4)).Error, kRefused);
        CListenerContext* context = rig.Context();
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->GetApiVersion(), ApiVersionNone) << "a refused set switches nothing";
        context->Release();
    }
}

TEST_F(EnvironmentPropertiesTest, AFirstVersion2GetLoadsSlot0sReverbAndTurnsTheGlobalReverbOff)
{
    // Turned on first, so that the drop to 0 after the get can be seen.
    filter->SetGlobalReverbActive(1);
    ASSERT_EQ(filter->GlobalReverbActive(), 1u);
    // Id 0 returns no data, yet the request still switches the version and loads the reverb.
    EXPECT_EQ(EnvGet(DSPROPSETID_ORB20_ListenerProperties, 0, 0), std::vector<BYTE>{});
    EXPECT_EQ(filter->GlobalReverbActive(), 0u);
    CListenerContext* context = Context();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetApiVersion(), ApiVersionOrb2);
    context->Release();
    CEffectSlot* slot = filter->SlotHost().GetSlot(0);
    EXPECT_EQ(slot->GetOwner(), DefaultRoutingOwner) << "claimed";
    CReverbSlotEffect* reverb = Reverb();
    ASSERT_NE(reverb, nullptr);
    reverb->Release();
}

TEST_F(EnvironmentPropertiesTest, WithoutAReverbInSlot0EveryRequestFails)
{
    // This get puts the context on version 1 before the slot is emptied. The requests after it are
    // refused rather than answered from a newly loaded reverb.
    ASSERT_EQ(EnvGet(DSPROPSETID_ORB_ReverbProperties, 1, 4), Ulongs({0}));
    ASSERT_TRUE(filter->SlotHost().GetSlot(0)->LoadEffect(DefaultRoutingOwner, EffectTypeNone));
    std::vector<BYTE> value(4);
    EXPECT_EQ(Env(DSPROPSETID_ORB_ReverbProperties, 1, KSPROPERTY_TYPE_GET, value).Error, kRefused);
    EXPECT_EQ(Env(DSPROPSETID_ORB_ReverbProperties, 1, KSPROPERTY_TYPE_SET, Ulongs({3})).Error, kRefused);
}

TEST_F(EnvironmentPropertiesTest, ADeferredSetIsStoredAndWaitsForACommit)
{
    CListenerContext* context = Context();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(EnvGet(DSPROPSETID_ORB20_ListenerProperties, 5, 4), Floats({1.49f}));
    // Takes whatever marks the get and its version switch may have left, so a mark seen later
    // comes from the sets below.
    context->ChangeMask.TakeChanges();
    ASSERT_EQ(Env(DSPROPSETID_ORB20_ListenerProperties, 5 | kDeferred, KSPROPERTY_TYPE_SET, Floats({2.0f})).Error, 0u);
    EXPECT_EQ(EnvGet(DSPROPSETID_ORB20_ListenerProperties, 5, 4), Floats({2.0f})) << "read back at once";
    EXPECT_FALSE(ContextMarked(kFirstListener));
    ASSERT_EQ(Env(DSPROPSETID_ORB20_ListenerProperties, 0, KSPROPERTY_TYPE_SET, {}).Error, 0u);
    EXPECT_TRUE(ContextMarked(kFirstListener)) << "id 0 commits";
    context->ChangeMask.TakeChanges();
    // Version 1 has no deferred form: every set announces.
    ASSERT_EQ(Env(DSPROPSETID_ORB_ReverbProperties, 2, KSPROPERTY_TYPE_SET, Floats({0.25f})).Error, 0u);
    EXPECT_TRUE(ContextMarked(kFirstListener));
    context->Release();
}

// The render thread sees a deferred version-3 decay time only after the commit, as the reverb's own value.
TEST_F(EnvironmentPropertiesTest, ADeferredDecayTimeReachesTheReverbOnlyAfterTheCommit)
{
    ASSERT_EQ(EnvGet(DSPROPSETID_ORB30_ListenerProperties, 8, 4), Floats({1.49f}));
    QueuedWrite write(pin, std::vector<BYTE>(9600 * 2));
    streams.Run(pin);
    streams.RunPeriods(4);
    CReverbSlotEffect* reverb = Reverb();
    ASSERT_NE(reverb, nullptr);
    // Block holds the value rendering works with, while EnvGet reads the stored one; a deferred
    // set makes the two differ until the commit.
    EXPECT_FLOAT_EQ(reverb->Block.DecayTime, 1.49f);
    ASSERT_EQ(Env(DSPROPSETID_ORB30_ListenerProperties, 8 | kDeferred, KSPROPERTY_TYPE_SET, Floats({2.0f})).Error,
              0u);
    EXPECT_EQ(EnvGet(DSPROPSETID_ORB30_ListenerProperties, 8, 4), Floats({2.0f}));
    // Running periods without a commit shows that the old value stays because the set is deferred,
    // not because rendering has yet to catch up.
    streams.RunPeriods(4);
    EXPECT_FLOAT_EQ(reverb->Block.DecayTime, 1.49f) << "deferred";
    ASSERT_EQ(Env(DSPROPSETID_ORB30_ListenerProperties, 0, KSPROPERTY_TYPE_SET, {}).Error, 0u);
    streams.RunPeriods(4);
    EXPECT_FLOAT_EQ(reverb->Block.DecayTime, 2.0f);
    reverb->Release();
    streams.Close(pin);
    write.Join();
}

TEST_F(EnvironmentPropertiesTest, AnI3dl2SetWithoutAListenerIdChangesSlot0sReverbAndMarksTheSlot)
{
    filter->SetGlobalReverbActive(1);
    CEffectSlot* slot = filter->SlotHost().GetSlot(0);
    // Empties the mask so that the bit checked below comes from this set.
    slot->ChangeMask.TakeChanges();
    // The node header alone: no listener id, so the set runs on slot 0 without a context.
    ASSERT_EQ(Env(DSPROPSETID_I3DL2_ListenerProperties, 4, KSPROPERTY_TYPE_SET, Floats({3.5f}), 32).Error, 0u);
    EXPECT_NE(slot->ChangeMask.Pending() & 1, 0u);
    CReverbSlotEffect* reverb = Reverb();
    ASSERT_NE(reverb, nullptr);
    EXPECT_EQ(reverb->I3dl2.GetAll().DecayTime, 3.5f);
    reverb->Release();
    CListenerContext* context = Context();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetApiVersion(), ApiVersionNone) << "no context, no version";
    EXPECT_EQ(filter->GlobalReverbActive(), 1u);
    context->Release();
}

// A request thread sets the reverb of slot 0 while another reloads the slot: when the load lets go of the
// reverb the request still holds, the request's release frees it, and it unlinks from the bus under the
// slot's mutex so it never meets the load linking the next effect.
TEST_F(EnvironmentPropertiesTest, RequestsOnSlot0sReverbRaceItsReloads)
{
    filter->SetGlobalReverbActive(1);
    CEffectSlot* slot = filter->SlotHost().GetSlot(0);
    std::atomic<bool> done{false};
    std::thread loads([&] {
        // Even passes load a chorus and odd ones a reverb. The last pass is 2999, which is odd, so
        // the slot ends with a reverb for the checks after the join.
        for (int n = 0; n < 3000; ++n) {
            slot->LoadEffect(DefaultRoutingOwner, n % 2 == 0 ? EffectTypeChorus : EffectTypeReverb);
        }
        done = true;
    });
    // Requests go on until the loads finish, and at least 50 are made even if the loads finish
    // early. Results are not checked, because a request may meet the chorus and fail.
    for (int n = 0; !done.load() || n < 50; ++n) {
        Env(DSPROPSETID_I3DL2_ListenerProperties, 4, KSPROPERTY_TYPE_SET, Floats({1.0f + static_cast<float>(n % 4)}), 32);
    }
    // After the join nothing reloads the slot, so the reverb fetched next is the one the final set
    // reaches.
    loads.join();
    CReverbSlotEffect* reverb = Reverb();
    ASSERT_NE(reverb, nullptr);
    ASSERT_EQ(Env(DSPROPSETID_I3DL2_ListenerProperties, 4, KSPROPERTY_TYPE_SET, Floats({3.5f}), 32).Error, 0u);
    EXPECT_EQ(reverb->I3dl2.GetAll().DecayTime, 3.5f);
    reverb->Release();
}

}  // namespace
