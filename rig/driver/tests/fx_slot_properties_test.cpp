// The effect-slot sets of versions 4 and 5 asked over DeviceIoControl: each slot id as a client meets it,
// the error each refusal leaves for the context's id 6, the effects' own ids, locks between listeners,
// deferred sets, requests without a listener id, and the capability each version needs.
#include "driver/control/fx_slot_properties.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <thread>
#include <vector>

#include "driver/control/effect_slot_host.h"
#include "driver/control/fx_slot_guids.h"
#include "driver/control/reverb_slot_effect.h"
#include "driver/engine/mix_bus.h"
#include "rig/testing/ds3d_client.h"

namespace {

using namespace ds3d_client;

// Ids from 0x10000 up address the slot itself, while the small ids used below (0, 1, 2, 8 and so
// on) reach the effect loaded in it.
constexpr ULONG kSlotNone = 0x10000;
constexpr ULONG kSlotAll = 0x10001;
constexpr ULONG kSlotEffect = 0x10002;
constexpr ULONG kSlotVolume = 0x10003;
constexpr ULONG kSlotLock = 0x10004;
constexpr ULONG kSlotFlags = 0x10005;
constexpr ULONG kSlotOcclusion = 0x10006;
constexpr ULONG kSlotOcclusionLFRatio = 0x10007;
// Reading this id returns the last error recorded for the listener's context and resets it to 0,
// so a second read in a row answers 0.
constexpr ULONG kContextLastError = 6;

GUID EffectGuid(ULONG type)
{
    GUID guid{};
    EffectGuidFromType(guid, type);
    return guid;
}

// Stands for an effect the driver has no type for. The effect id refuses it with -4, but the same
// GUID inside a whole block is refused with -2.
const GUID kUnknownEffect{0x0CF95C8F, 0xA3CC, 0x4849, {0xB0, 0xB6, 0x83, 0x2E, 0xCC, 0x18, 0x22, 0xDE}};

// Every capability on, so version 5 is served; listeners 1 and 2 allocated on a 3D voice.
class SlotClient : private CapabilityTable, public Ds3dClient {
public:
    // Bases are constructed in the order they are declared, so the capability record is in place
    // before Ds3dClient is built and is taken away after it.
    explicit SlotClient(const CapabilityRecord& record = AllOn()) : CapabilityTable(record)
    {
        // A fatal gtest assertion returns from the function and cannot be used in a constructor,
        // so the open is checked with EXPECT and the null test keeps Allocate from running on a
        // failed pin.
        pin = streams.Open(DsoundMono(1, 48000));
        EXPECT_NE(pin, nullptr);
        if (pin != nullptr) {
            Allocate(pin, kFirstListener);
            Allocate(pin, kSecondListener);
        }
    }
    // A version other than 5 gets version 4's set, so callers must pass 4 or 5.
    static GUID SlotSet(ULONG version, ULONG slot)
    {
        GUID guid{};
        if (version == 5) {
            Orb5FxSlotGuidFromIndex(guid, slot);
        } else {
            Orb4FxSlotGuidFromIndex(guid, slot);
        }
        return guid;
    }
    // The value is a copy, so what a get writes into it is lost to the caller, who sees just the
    // Reply; SlotGet is the helper that hands back bytes. An empty vector goes out as a null
    // buffer of size 0. A propertySize of 40 includes the 8-byte listener id at the end, and 32
    // cuts it off, which makes the request anonymous whatever listener was passed.
    Reply Slot(ULONG version, ULONG slot, ULONG id, ULONG flags, std::vector<BYTE> value,
               LONGLONG listener = kFirstListener, ULONG propertySize = 40)
    {
        return Ask(image.Handle(), SlotSet(version, slot), id, flags, listener, value.empty() ? nullptr : value.data(),
                   static_cast<ULONG>(value.size()), propertySize);
    }
    std::vector<BYTE> SlotGet(ULONG version, ULONG slot, ULONG id, ULONG size, LONGLONG listener = kFirstListener)
    {
        return Get(image.Handle(), SlotSet(version, slot), id, size, listener);
    }
    // Asks the context set of the same version as the slot request under test, because a request
    // through a context switches that context to the version of its set. Each call consumes the
    // error, so it cannot be used merely to peek.
    LONG LastError(ULONG version, LONGLONG listener = kFirstListener)
    {
        const std::vector<BYTE> bytes =
            Get(image.Handle(), version == 5 ? ORBPROPERTYID_ORB50_Context : ORBPROPERTYID_ORB40_Context,
                kContextLastError, 4, listener);
        LONG code = 0;
        std::memcpy(&code, bytes.data(), 4);
        return code;
    }
    // Goes past the request path to the driver's own slot object, so a test can look at its owner,
    // bus and change marks directly. The pointer is dereferenced unchecked, so the index must name
    // an existing slot.
    CEffectSlot& HostSlot(ULONG index) { return *filter->SlotHost().GetSlot(index); }
    // Find hands out a reference, which the calling test gives back with Release.
    CListenerContext* Context(LONGLONG listener = kFirstListener) { return filter->ListenerContexts().Find(listener); }

    HANDLE pin = nullptr;
};

// ManualClock stands before SlotClient in the base list, so the clock is under the test's control
// before the pin is opened and remains so until the client is gone.
class FxSlotPropertiesTest : public ::testing::Test, protected ManualClock, protected SlotClient {};

// Default is what the empty slot reads, Good is accepted and read back byte for byte, and Refused
// has the full length but bad content, which leaves Error in the context. A whole block lists the
// effect, volume, lock and flags, and in version 5 also the occlusion and its LF ratio, so {0, 0,
// 3, 0} means volume 0, unlocked, flags 3 and occlusion 0.
struct SlotIdCase {
    const char* Name;
    ULONG Version;
    ULONG Id;
    std::vector<BYTE> Default;
    std::vector<BYTE> Good;
    std::vector<BYTE> Refused;
    LONG Error;
};

// On slot 2, which the default routing leaves empty and unclaimed.
const std::vector<SlotIdCase> kSlotIdCases = {
    {"4 all", 4, kSlotAll, Concat(GuidBytes(GUID_NULL), Longs({0, 0, 1})),
     Concat(GuidBytes(EffectGuid(EffectTypeEcho)), Longs({-100, 0, 0})),
     Concat(GuidBytes(EffectGuid(EffectTypeEcho)), Longs({-10001, 0, 0})), -2},
    {"4 all, unknown effect", 4, kSlotAll, Concat(GuidBytes(GUID_NULL), Longs({0, 0, 1})),
     Concat(GuidBytes(GUID_NULL), Longs({-100, 0, 1})), Concat(GuidBytes(kUnknownEffect), Longs({0, 0, 1})), -2},
    {"4 effect", 4, kSlotEffect, GuidBytes(GUID_NULL), GuidBytes(EffectGuid(EffectTypeEcho)), GuidBytes(kUnknownEffect),
     -4},
    {"4 volume", 4, kSlotVolume, Longs({0}), Longs({-2000}), Longs({1}), -2},
    {"4 flags", 4, kSlotFlags, Ulongs({1}), Ulongs({0}), Ulongs({2}), -2},
    {"5 all", 5, kSlotAll, Concat(GuidBytes(GUID_NULL), Longs({0, 0, 3, 0}), Floats({0})),
     Concat(GuidBytes(EffectGuid(EffectTypeDistortion)), Longs({-300, 0, 2, -700}), Floats({0.5f})),
     Concat(GuidBytes(EffectGuid(EffectTypeDistortion)), Longs({-300, 0, 2, -700}), Floats({kNotANumber})), -2},
    {"5 flags", 5, kSlotFlags, Ulongs({3}), Ulongs({2}), Ulongs({4}), -2},
    {"5 occlusion", 5, kSlotOcclusion, Longs({0}), Longs({-10000}), Longs({-10001}), -2},
    {"5 occlusion LF ratio", 5, kSlotOcclusionLFRatio, Floats({0}), Floats({1}), Floats({kNotANumber}), -2},
};

// The cases share one slot, so each must put it back before the next starts. Within a case the
// refusals come before the good value, so that the default still being read proves they changed
// nothing.
TEST_F(FxSlotPropertiesTest, EachSlotIdAnswersGetAndSetAndARefusalLeavesItsErrorForOneRead)
{
    for (const SlotIdCase& c : kSlotIdCases) {
        SCOPED_TRACE(c.Name);
        // The default's length serves as the size of the gets: 28 bytes for version 4's whole
        // block (16 + 3 * 4), 36 for version 5's (16 + 4 * 4 + 4) and 4 for a single word.
        const ULONG size = static_cast<ULONG>(c.Default.size());
        // Basic support accepts two buffer sizes: 40 bytes hold a full KSPROPERTY_DESCRIPTION, 4
        // bytes just the access flags.
        std::vector<BYTE> description(40);
        Reply reply = Slot(c.Version, 2, c.Id, KSPROPERTY_TYPE_BASICSUPPORT, description);
        EXPECT_EQ(reply.Error, 0u);
        EXPECT_EQ(reply.Bytes, 40u);
        reply = Slot(c.Version, 2, c.Id, KSPROPERTY_TYPE_BASICSUPPORT, std::vector<BYTE>(4));
        EXPECT_EQ(reply.Error, 0u);
        EXPECT_EQ(reply.Bytes, 4u);
        EXPECT_EQ(SlotGet(c.Version, 2, c.Id, size), c.Default);

        EXPECT_EQ(Slot(c.Version, 2, c.Id, KSPROPERTY_TYPE_SET, c.Refused).Error, kRefused);
        // The code is read away here, before the malformed requests, because a leftover error
        // would be mistaken for one that they recorded.
        EXPECT_EQ(LastError(c.Version), c.Error);
        EXPECT_EQ(LastError(c.Version), 0) << "read away";
        // One byte short of the full value: 27 bytes for version 4's block, 3 for a volume.
        const std::vector<BYTE> shortValue(c.Good.begin(), c.Good.end() - 1);
        EXPECT_EQ(Slot(c.Version, 2, c.Id, KSPROPERTY_TYPE_SET, shortValue).Error, kRefused);
        // Flags of 0 carry no verb at all. The test asks merely that this fails and does not fix
        // the error code.
        EXPECT_NE(Slot(c.Version, 2, c.Id, 0, c.Good).Error, 0u) << "neither get nor set";
        EXPECT_EQ(LastError(c.Version), 0) << "a malformed slot request records nothing";
        EXPECT_EQ(SlotGet(c.Version, 2, c.Id, size), c.Default) << "nothing changed";

        EXPECT_EQ(Slot(c.Version, 2, c.Id, KSPROPERTY_TYPE_SET, c.Good).Error, 0u);
        EXPECT_EQ(SlotGet(c.Version, 2, c.Id, size), c.Good);
        EXPECT_EQ(LastError(c.Version), 0);
        // Back to the start: the whole block as it was, the slot empty again.
        ASSERT_EQ(Slot(c.Version, 2, kSlotAll, KSPROPERTY_TYPE_SET,
                       c.Version == 5 ? Concat(GuidBytes(GUID_NULL), Longs({0, 0, 3, 0}), Floats({0}))
                                      : Concat(GuidBytes(GUID_NULL), Longs({0, 0, 1})))
                      .Error,
                  0u);
        // Writing the block must also reset the single field the case changed: after "5 flags" set
        // 2, this reads the block's 3 again.
        EXPECT_EQ(SlotGet(c.Version, 2, c.Id, size), c.Default);
    }
}

// The bus runs its slot's update while an effect is linked on it.
TEST_F(FxSlotPropertiesTest, AVolumeOfMinus2000BecomesReturnGain01AtTheNextPeriod)
{
    ASSERT_EQ(Slot(4, 2, kSlotEffect, KSPROPERTY_TYPE_SET, GuidBytes(EffectGuid(EffectTypeEcho))).Error, 0u);
    QueuedWrite write(pin, std::vector<BYTE>(9600 * 2));
    streams.Run(pin);
    streams.RunPeriods(2);
    CMixBus* bus = HostSlot(2).SlotBus;
    ASSERT_NE(bus, nullptr);
    // The gain must be known to be 1.0 before the set, or the same 1.0 right after it would not
    // show that the request left the bus alone.
    ASSERT_EQ(bus->OutputGain[0], 1.0f);
    ASSERT_EQ(Slot(4, 2, kSlotVolume, KSPROPERTY_TYPE_SET, Longs({-2000})).Error, 0u);
    EXPECT_EQ(bus->OutputGain[0], 1.0f) << "the request thread leaves the bus alone";
    streams.RunPeriods(2);
    // The volume is in hundredths of a decibel: -2000 is -20 dB, and 10^(-2000 / 2000) = 0.1, on
    // every channel of the bus.
    for (ULONG p = 0; p < RenderBufferChannels; ++p) {
        EXPECT_FLOAT_EQ(bus->OutputGain[p], 0.1f) << p;
    }
    // The lowest volume is silence, not a small gain: the formula alone would give 10^-5 =
    // 0.00001, which the exact comparison with 0.0 below rejects. The set goes through version 5
    // although the effect was loaded through version 4, so both versions reach the same slot
    // volume.
    ASSERT_EQ(Slot(5, 2, kSlotVolume, KSPROPERTY_TYPE_SET, Longs({-10000})).Error, 0u);
    streams.RunPeriods(2);
    EXPECT_EQ(bus->OutputGain[7], 0.0f);
    streams.Close(pin);
    write.Join();
}

// The owner recorded in a slot is the id of the listener that locked it. The test goes through
// what that stops for a second listener (loading and changing the lock), what it does not stop,
// and the return to a free slot.
TEST_F(FxSlotPropertiesTest, ASlotLockedByOneListenerRefusesAnothersLoadAndLock)
{
    ASSERT_EQ(Slot(4, 2, kSlotLock, KSPROPERTY_TYPE_SET, Longs({1})).Error, 0u);
    EXPECT_EQ(HostSlot(2).GetOwner(), kFirstListener);
    EXPECT_EQ(SlotGet(5, 2, kSlotLock, 4), Longs({1})) << "the lock shows in both versions";

    // The error belongs to the listener that asked, so it must appear in the second listener's
    // context and not in the owner's.
    EXPECT_EQ(Slot(4, 2, kSlotEffect, KSPROPERTY_TYPE_SET, GuidBytes(EffectGuid(EffectTypeEcho)), kSecondListener).Error,
              kRefused);
    EXPECT_EQ(LastError(4, kSecondListener), -4);
    EXPECT_EQ(LastError(4, kSecondListener), 0);
    EXPECT_EQ(LastError(4), 0) << "the lock's owner has no error";
    // A listener that does not hold the lock cannot take it off either. The code is -1 here, where
    // a load refused for the same reason gives -4.
    EXPECT_EQ(Slot(4, 2, kSlotLock, KSPROPERTY_TYPE_SET, Longs({0}), kSecondListener).Error, kRefused);
    EXPECT_EQ(LastError(4, kSecondListener), -1);
    EXPECT_EQ(SlotGet(4, 2, kSlotEffect, 16), GuidBytes(GUID_NULL)) << "nothing loaded";

    // Volume and the effect's parameters are not guarded.
    EXPECT_EQ(Slot(4, 2, kSlotVolume, KSPROPERTY_TYPE_SET, Longs({-500}), kSecondListener).Error, 0u);
    // The owner's own load passes while the lock is on.
    ASSERT_EQ(Slot(4, 2, kSlotEffect, KSPROPERTY_TYPE_SET, GuidBytes(EffectGuid(EffectTypeEcho))).Error, 0u);
    // The second listener sets the parameter and the first reads it back: the value belongs to the
    // slot's effect, not to the listener that sent it.
    EXPECT_EQ(Slot(4, 2, 2, KSPROPERTY_TYPE_SET, Floats({0.2f}), kSecondListener).Error, 0u);
    EXPECT_EQ(SlotGet(4, 2, 2, 4), Floats({0.2f}));

    ASSERT_EQ(Slot(4, 2, kSlotLock, KSPROPERTY_TYPE_SET, Longs({0})).Error, 0u);
    EXPECT_EQ(Slot(4, 2, kSlotEffect, KSPROPERTY_TYPE_SET, GuidBytes(GUID_NULL), kSecondListener).Error, 0u)
        << "free again";
}

TEST_F(FxSlotPropertiesTest, TheDefaultReverbAnswersItsOwnIds)
{
    EXPECT_EQ(SlotGet(4, 0, kSlotEffect, 16), GuidBytes(EffectGuid(EffectTypeReverb)));
    EXPECT_EQ(SlotGet(4, 0, 8, 4), Floats({1.49f})) << "the version-4 record's defaults";
    // On id 2 the environment is refused when it is 26, although the whole record on id 1 may
    // carry that value.
    EXPECT_EQ(Slot(4, 0, 2, KSPROPERTY_TYPE_SET, Ulongs({26})).Error, kRefused);
    EXPECT_EQ(LastError(4), -2);
    // Starts from the record as it is and replaces the first four bytes, which hold the
    // environment, so the other fields are known to be acceptable. It also leaves the decay time
    // at 1.49 for the last check of the test.
    std::vector<BYTE> all = SlotGet(4, 0, 1, sizeof(ReverbValues));
    const ULONG custom = 26;
    std::memcpy(all.data(), &custom, 4);
    EXPECT_EQ(Slot(4, 0, 1, KSPROPERTY_TYPE_SET, all).Error, 0u) << "the whole record takes environment 26";
    EXPECT_EQ(SlotGet(4, 0, 2, 4), Ulongs({26}));
    // Id 0 has no value: a get with an empty buffer succeeds and returns nothing.
    EXPECT_EQ(SlotGet(4, 0, 0, 0), std::vector<BYTE>{});
    EXPECT_NE(Slot(4, 0, 26, KSPROPERTY_TYPE_GET, std::vector<BYTE>(4)).Error, 0u) << "past the record";

    // Version 5 reaches the reverb's version-5 record, a record of its own.
    ASSERT_EQ(Slot(5, 0, 8, KSPROPERTY_TYPE_SET, Floats({3.0f})).Error, 0u);
    EXPECT_EQ(SlotGet(5, 0, 8, 4), Floats({3.0f}));
    EXPECT_EQ(SlotGet(4, 0, 8, 4), Floats({1.49f}));
}

TEST_F(FxSlotPropertiesTest, TheOtherEffectTypesAnswerTheirTablesIds)
{
    EXPECT_EQ(Slot(4, 3, 2, KSPROPERTY_TYPE_SET, Ulongs({0})).Error, kRefused);
    EXPECT_EQ(LastError(4), -3) << "an empty slot";
    // An empty slot has no effect to answer a small id, so get and set are both refused with -3,
    // whereas -2 below means that an effect is there and turned down the id or the value.
    std::vector<BYTE> value(4);
    EXPECT_EQ(Slot(4, 3, 2, KSPROPERTY_TYPE_GET, value).Error, kRefused);
    EXPECT_EQ(LastError(4), -3);

    ASSERT_EQ(Slot(4, 3, kSlotEffect, KSPROPERTY_TYPE_SET, GuidBytes(EffectGuid(EffectTypeAgcCompressor))).Error, 0u);
    // The compressor's record is one word, so id 1 (the whole record) and id 2 (its first
    // property) read the same four bytes, and a set through one shows through the other.
    EXPECT_EQ(SlotGet(4, 3, 2, 4), Ulongs({1})) << "loaded with the version's defaults";
    EXPECT_EQ(SlotGet(4, 3, 1, 4), Ulongs({1}));
    EXPECT_EQ(Slot(4, 3, 7, KSPROPERTY_TYPE_GET, value).Error, kRefused) << "the compressor has ids 0 to 2";
    EXPECT_EQ(LastError(4), -2);
    EXPECT_EQ(Slot(4, 3, 2, KSPROPERTY_TYPE_SET, Ulongs({2})).Error, kRefused);
    EXPECT_EQ(LastError(4), -2);
    // Ids that carry a value need a buffer; id 0 is the one that takes a set without data.
    EXPECT_EQ(Slot(4, 3, 2, KSPROPERTY_TYPE_SET, {}).Error, kRefused) << "no value";
    EXPECT_EQ(LastError(4), -2);
    EXPECT_EQ(Slot(4, 3, 2, KSPROPERTY_TYPE_SET, Ulongs({0})).Error, 0u);
    EXPECT_EQ(SlotGet(4, 3, 1, 4), Ulongs({0}));

    // A table of six words: the whole record and one property, through version 5's record.
    ASSERT_EQ(Slot(5, 3, kSlotEffect, KSPROPERTY_TYPE_SET, GuidBytes(EffectGuid(EffectTypeChorus))).Error, 0u);
    // Six words make 24 bytes. Property n sits at byte 4 * n and has id n + 2, so the 2.0 at byte
    // 8 is property 2 and answers on id 4.
    const std::vector<BYTE> chorus = Concat(Ulongs({0}), Longs({-90}), Floats({2.0f, 0.5f, -0.25f, 0.01f}));
    ASSERT_EQ(Slot(5, 3, 1, KSPROPERTY_TYPE_SET, chorus).Error, 0u);
    EXPECT_EQ(SlotGet(5, 3, 1, 24), chorus);
    EXPECT_EQ(SlotGet(5, 3, 4, 4), Floats({2.0f})) << "Rate is property 2, id 4";
    std::vector<BYTE> refused = chorus;
    // The delay is the last word, at byte 20. It is the one difference from the record accepted
    // above: 0.01 was taken, 0.02 is refused.
    const float delay = 0.02f;
    std::memcpy(refused.data() + 20, &delay, 4);
    EXPECT_EQ(Slot(5, 3, 1, KSPROPERTY_TYPE_SET, refused).Error, kRefused);
    EXPECT_EQ(LastError(5), -2);
    EXPECT_EQ(SlotGet(5, 3, 1, 24), chorus) << "refused whole";
}

TEST_F(FxSlotPropertiesTest, LoadingTheLoadedEffectAgainStartsTheVersionsRecordOver)
{
    // Moves the decay time off its default, since otherwise starting the record over could not be
    // seen.
    ASSERT_EQ(Slot(4, 0, 8, KSPROPERTY_TYPE_SET, Floats({5.0f})).Error, 0u);
    // The reference taken here keeps the first object alive, so an equal pointer after the reload
    // really means the same object and not a new one at a reused address.
    CSlotEffect* before = HostSlot(0).GetEffect();
    ASSERT_EQ(Slot(4, 0, kSlotEffect, KSPROPERTY_TYPE_SET, GuidBytes(EffectGuid(EffectTypeReverb))).Error, kRefused)
        << "slot 0 is the version-4 routing's";
    EXPECT_EQ(LastError(4), -4);
    // Drops the routing's claim directly on the slot: 1 as the second argument takes ownership and
    // 0 gives it up. With no owner left, the listener's load is accepted.
    ASSERT_TRUE(HostSlot(0).SetOwner(DefaultRoutingOwner, 0));
    ASSERT_EQ(Slot(4, 0, kSlotEffect, KSPROPERTY_TYPE_SET, GuidBytes(EffectGuid(EffectTypeReverb))).Error, 0u);
    CSlotEffect* after = HostSlot(0).GetEffect();
    EXPECT_EQ(after, before) << "the same object";
    EXPECT_EQ(SlotGet(4, 0, 8, 4), Floats({1.49f})) << "its version-4 record at its defaults";
    // Two GetEffect calls took two references, so both are released even though the pointers are
    // equal.
    before->Release();
    after->Release();
}

// A deferred decay time is read back at once and reaches the reverb's engine values only after an
// immediate set on the slot.
TEST_F(FxSlotPropertiesTest, ADeferredSetWaitsInTheRecordUntilAnImmediateOne)
{
    // Besides checking the start value, this first version-4 request puts the context on version
    // 4, whose routing has the reverb in slot 0.
    ASSERT_EQ(SlotGet(4, 0, 8, 4), Floats({1.49f}));
    QueuedWrite write(pin, std::vector<BYTE>(9600 * 2));
    streams.Run(pin);
    streams.RunPeriods(4);
    CSlotEffect* effect = HostSlot(0).GetEffect();
    auto* reverb = dynamic_cast<CReverbSlotEffect*>(effect);
    ASSERT_NE(reverb, nullptr);
    EXPECT_FLOAT_EQ(reverb->Block.DecayTime, 1.49f);
    // The deferral is a bit in the property id, not in the request flags. The value goes into the
    // record, which is why the get below already sees 2.0, but the context is not marked as
    // changed.
    ASSERT_EQ(Slot(4, 0, 8 | kDeferred, KSPROPERTY_TYPE_SET, Floats({2.0f})).Error, 0u);
    EXPECT_EQ(SlotGet(4, 0, 8, 4), Floats({2.0f}));
    EXPECT_FALSE(ContextMarked(kFirstListener));
    // Four periods pass to show that the value is being held back and is not just late by a
    // period.
    streams.RunPeriods(4);
    EXPECT_FLOAT_EQ(reverb->Block.DecayTime, 1.49f) << "deferred";
    // Id 0 brings no value of its own. As an immediate set it marks the context, and the 2.0
    // waiting in the record goes out with that mark.
    ASSERT_EQ(Slot(4, 0, 0, KSPROPERTY_TYPE_SET, {}).Error, 0u);
    EXPECT_TRUE(ContextMarked(kFirstListener));
    streams.RunPeriods(4);
    EXPECT_FLOAT_EQ(reverb->Block.DecayTime, 2.0f);
    effect->Release();
    streams.Close(pin);
    write.Join();
}

// Two listeners' request threads set, defer, commit, load and lock slots while the render thread plays its
// periods: nothing is torn, and once they stop the renderer holds the values each sent last.
TEST_F(FxSlotPropertiesTest, RequestThreadsRacingThePeriodsLeaveTheLastValues)
{
    // Both contexts on version 4 first, so its routing is not applied again while the threads run.
    ASSERT_EQ(SlotGet(4, 3, kSlotVolume, 4, kSecondListener), Longs({0}));
    ASSERT_EQ(Slot(4, 2, kSlotEffect, KSPROPERTY_TYPE_SET, GuidBytes(EffectGuid(EffectTypeEcho))).Error, 0u);
    QueuedWrite write(pin, std::vector<BYTE>(48000 * 2));
    streams.Run(pin);
    streams.RunPeriods(2);
    // The count is even on purpose for the checks below: the second thread loads echo on even
    // steps, so step 150 leaves echo in slot 3.
    constexpr int kSteps = 150;
    std::atomic<int> running{2};
    // Both threads use EXPECT and not ASSERT: a fatal failure would return from the lambda before
    // running is decremented, and the loop that plays periods would not end.
    std::thread first([&] {
        for (int i = 1; i <= kSteps; ++i) {
            const bool last = i == kSteps;
            // The last step sends a value outside the series before it: steps 1 to 149 go from -10
            // to -1490, then comes -2000. A stale value can therefore not pass for the final one;
            // the parameter and decay time below follow the same idea.
            EXPECT_EQ(Slot(4, 2, kSlotVolume, KSPROPERTY_TYPE_SET, Longs({last ? -2000 : -(i * 10)})).Error, 0u);
            EXPECT_EQ(Slot(4, 2, 2, KSPROPERTY_TYPE_SET, Floats({last ? 0.05f : 0.001f * static_cast<float>(i)})).Error,
                      0u);
            EXPECT_EQ(Slot(4, 0, 8 | kDeferred, KSPROPERTY_TYPE_SET, Floats({last ? 3.0f : 1.0f + 0.01f * i})).Error, 0u);
            // Commits the decay time deferred on the line above, so step 150 ends with 3.0 on its
            // way to the engine.
            EXPECT_EQ(Slot(4, 0, 0, KSPROPERTY_TYPE_SET, {}).Error, 0u);
        }
        --running;
    });
    std::thread second([&] {
        for (int i = 1; i <= kSteps; ++i) {
            const ULONG type = i % 2 != 0 ? EffectTypeDistortion : EffectTypeEcho;
            // Lock, load, volume and unlock run in this order in each step. The first thread stays
            // on slots 0 and 2, so no lock held here can refuse its requests.
            EXPECT_EQ(Slot(4, 3, kSlotLock, KSPROPERTY_TYPE_SET, Longs({1}), kSecondListener).Error, 0u);
            EXPECT_EQ(Slot(4, 3, kSlotEffect, KSPROPERTY_TYPE_SET, GuidBytes(EffectGuid(type)), kSecondListener).Error,
                      0u);
            EXPECT_EQ(Slot(4, 3, kSlotVolume, KSPROPERTY_TYPE_SET, Longs({-(i % 100)}), kSecondListener).Error, 0u);
            EXPECT_EQ(Slot(4, 3, kSlotLock, KSPROPERTY_TYPE_SET, Longs({0}), kSecondListener).Error, 0u);
        }
        --running;
    });
    // The test's own thread drives the periods for as long as either request thread is still
    // sending.
    while (running.load() != 0) {
        streams.RunPeriods(1);
    }
    first.join();
    second.join();
    // The last sets may arrive after the loop's final period, so more periods are needed for the
    // renderer to pick them up.
    streams.RunPeriods(2);

    CMixBus* bus = HostSlot(2).SlotBus;
    ASSERT_NE(bus, nullptr);
    EXPECT_FLOAT_EQ(bus->OutputGain[0], 0.1f);
    EXPECT_EQ(SlotGet(4, 2, 2, 4), Floats({0.05f}));
    CSlotEffect* effect = HostSlot(0).GetEffect();
    auto* reverb = dynamic_cast<CReverbSlotEffect*>(effect);
    ASSERT_NE(reverb, nullptr);
    EXPECT_FLOAT_EQ(reverb->Block.DecayTime, 3.0f) << "the last deferred value, committed";
    effect->Release();
    EXPECT_EQ(SlotGet(4, 3, kSlotEffect, 16), GuidBytes(EffectGuid(EffectTypeEcho)));
    EXPECT_EQ(HostSlot(3).GetOwner(), 0);
    streams.Close(pin);
    write.Join();
}

TEST_F(FxSlotPropertiesTest, ARequestWithoutAListenerIdIsServedAsNobodysAndMarksOnlyItsSlot)
{
    // The version-4 routing first, through the context.
    ASSERT_EQ(SlotGet(4, 2, kSlotVolume, 4), Longs({0}));
    CListenerContext* context = Context();
    ASSERT_NE(context, nullptr);
    // Clears the marks left by the routing, so that those checked below can come just from the
    // anonymous request.
    context->ChangeMask.TakeChanges();
    HostSlot(2).ChangeMask.TakeChanges();

    // With 32 bytes the listener id lies outside what is sent, so passing kFirstListener has no
    // effect and the lock goes to the anonymous caller.
    ASSERT_EQ(Slot(4, 2, kSlotLock, KSPROPERTY_TYPE_SET, Longs({1}), kFirstListener, 32).Error, 0u);
    EXPECT_EQ(HostSlot(2).GetOwner(), AnonymousSlotCaller);
    EXPECT_NE(HostSlot(2).ChangeMask.Pending() & 1, 0u) << "the slot itself is marked";
    EXPECT_FALSE(ContextMarked(kFirstListener));
    EXPECT_EQ(Slot(4, 2, kSlotEffect, KSPROPERTY_TYPE_SET, GuidBytes(EffectGuid(EffectTypeEcho))).Error, kRefused)
        << "a listener is not the anonymous caller";
    EXPECT_EQ(LastError(4), -4);
    EXPECT_EQ(Slot(4, 2, kSlotVolume, KSPROPERTY_TYPE_SET, Longs({1}), kFirstListener, 32).Error, kRefused);
    EXPECT_EQ(LastError(4), 0) << "no context, no error";
    // Requests without an id share one identity, so a later one can undo the lock an earlier one
    // took.
    EXPECT_EQ(Slot(4, 2, kSlotLock, KSPROPERTY_TYPE_SET, Longs({0}), kFirstListener, 32).Error, 0u);
    EXPECT_EQ(HostSlot(2).GetOwner(), 0);

    // A listener id without a context: served, nothing recorded anywhere.
    EXPECT_EQ(Slot(4, 2, kSlotVolume, KSPROPERTY_TYPE_SET, Longs({-100}), 77).Error, 0u);
    EXPECT_EQ(SlotGet(4, 2, kSlotVolume, 4), Longs({-100}));
    context->Release();
}

TEST_F(FxSlotPropertiesTest, ARequestThroughAContextSwitchesItsVersion)
{
    CListenerContext* context = Context();
    ASSERT_NE(context, nullptr);
    // The first request through a version-5 set brings in that version's routing, which has the
    // chorus in slot 1.
    EXPECT_EQ(SlotGet(5, 1, kSlotEffect, 16), GuidBytes(EffectGuid(EffectTypeChorus))) << "version 5's routing";
    EXPECT_EQ(context->GetApiVersion(), static_cast<ULONG>(ApiVersionOrb5));
    // The volume 1 is out of range and refused, yet the context ends on version 4, so the switch
    // does not depend on the request succeeding.
    EXPECT_EQ(Slot(4, 1, kSlotVolume, KSPROPERTY_TYPE_SET, Longs({1})).Error, kRefused);
    EXPECT_EQ(context->GetApiVersion(), static_cast<ULONG>(ApiVersionOrb4)) << "even a refused request";
    context->Release();
}

TEST(FxSlotCapabilityTest, TheShippedRowsRefuseVersion5AndARowWithoutByte6RefusesVersion4)
{
    // There is no fixture here, so the clock scope is declared first and outlives both clients.
    kernel_host::ManualClockScope manual;
    {
        // The inner block tears this client down before the next one is built with a different
        // capability record.
        Ds3dClient shipped;
        std::vector<BYTE> value(16);
        EXPECT_EQ(shipped.Ask(shipped.image.Handle(), ORBPROPERTYID_ORB50_FXSlot0, kSlotEffect, KSPROPERTY_TYPE_GET,
                              kFirstListener, value.data(), 16)
                      .Error,
                  kRefused);
        EXPECT_EQ(shipped.Ask(shipped.image.Handle(), ORBPROPERTYID_ORB40_FXSlot0, kSlotNone, KSPROPERTY_TYPE_GET,
                              kFirstListener, value.data(), 16)
                      .Error,
                  0u);
    }
    CapabilityRecord record = AllOn();
    // Starts from a record with everything on and takes away one capability, so the refusals below
    // can be put down to it alone. Version 5 has its own and is still served.
    record.Orb4 = 0;
    SlotClient rig(record);
    std::vector<BYTE> value(16);
    EXPECT_EQ(rig.Slot(4, 0, kSlotEffect, KSPROPERTY_TYPE_GET, value).Error, kRefused);
    // Basic support is refused too, so a client that probes the set before using it learns that
    // version 4 is not there.
    EXPECT_EQ(rig.Slot(4, 0, kSlotEffect, KSPROPERTY_TYPE_BASICSUPPORT, std::vector<BYTE>(40)).Error, kRefused);
    EXPECT_EQ(rig.Slot(5, 0, kSlotEffect, KSPROPERTY_TYPE_GET, value).Error, 0u);
}

}  // namespace
