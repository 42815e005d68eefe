// The context sets of versions 4 and 5 asked over DeviceIoControl: each id as a client meets it, the error
// each refusal leaves for id 6, deferred sets, the version switch, and the capability each set needs.
#include "driver/control/context_properties.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/control/fx_slot_guids.h"
#include "rig/testing/ds3d_client.h"

namespace {

using namespace ds3d_client;

// Reading this id takes the code away, so each refusal can be checked only once; a second read
// gives 0.
constexpr ULONG kLastError = 6;

GUID Slot(ULONG version, ULONG index)
{
    GUID guid{};
    FxSlotGuidFromIndex(version, guid, index);
    return guid;
}

// Every capability on, so version 5 is served; one allocated listener on a 3D voice.
class ContextClient : private CapabilityTable, public Ds3dClient {
public:
    // The capability table is the first base, so its record is in place before Ds3dClient is
    // constructed, whatever order an initialiser list uses.
    explicit ContextClient(const CapabilityRecord& record = AllOn()) : CapabilityTable(record)
    {
        pin = streams.Open(DsoundMono(1, 48000));
        EXPECT_NE(pin, nullptr);
        // EXPECT_NE records a failure but does not leave the constructor, so this check keeps
        // Allocate from getting a null pin.
        if (pin != nullptr) {
            Allocate(pin, kFirstListener);
        }
    }
    // Sends one raw request and returns only its error and byte count. The value is taken by copy,
    // so bytes a get writes are lost; CtxGet is the way to read them. An empty vector becomes a
    // null pointer with size 0, and a property size of 32 cuts the listener id off.
    Reply Ctx(ULONG version, ULONG id, ULONG flags, std::vector<BYTE> value, ULONG propertySize = 40,
              LONGLONG listener = kFirstListener)
    {
        const GUID& set = version == 5 ? ORBPROPERTYID_ORB50_Context : ORBPROPERTYID_ORB40_Context;
        return Ask(image.Handle(), set, id, flags, listener, value.empty() ? nullptr : value.data(),
                   static_cast<ULONG>(value.size()), propertySize);
    }
    std::vector<BYTE> CtxGet(ULONG version, ULONG id, ULONG size)
    {
        return Get(image.Handle(), version == 5 ? ORBPROPERTYID_ORB50_Context : ORBPROPERTYID_ORB40_Context, id, size);
    }
    LONG LastError(ULONG version)
    {
        const std::vector<BYTE> bytes = CtxGet(version, kLastError, 4);
        LONG code = 0;
        std::memcpy(&code, bytes.data(), 4);
        return code;
    }
    // Find hands out a reference that has to be released here. Without a context the answer is 99,
    // which equals none of the versions the tests compare with.
    ULONG Version()
    {
        CListenerContext* context = filter->ListenerContexts().Find(kFirstListener);
        const ULONG version = context != nullptr ? context->GetApiVersion() : 99;
        if (context != nullptr) {
            context->Release();
        }
        return version;
    }

    HANDLE pin = nullptr;
};

// A base class instead of a member, because members are constructed after all bases and the manual
// clock has to be in force before the client is built.
struct ManualClockFirst {
    kernel_host::ManualClockScope manual;
};

// The order of the bases is the order of construction: first the clock, then the client with its
// driver. Destruction runs the other way, so the clock outlives the driver.
class ContextPropertiesTest : public ::testing::Test, protected ManualClockFirst, protected ContextClient {};

// One id with three values of the same full size. Good has to differ from Default, or a set that
// does nothing would pass; Refused fails by its content, not by its length.
struct ContextCase {
    const char* Name;
    ULONG Version;
    ULONG Id;
    std::vector<BYTE> Default;
    std::vector<BYTE> Good;
    std::vector<BYTE> Refused;
};

// Id 1 packs the single values in id order: a 16-byte slot GUID, then the floats. That makes 28
// bytes in version 4 and 32 in version 5, which adds the macro FX factor. The limits are tried
// from both sides, such as 1000 and 999 for the HF reference. A slot GUID of the other version is
// refused, while the null GUID is a valid slot.
const std::vector<ContextCase> kContextCases = {
    {"4 all", 4, 1, Concat(GuidBytes(Slot(4, 0)), Floats({1, -5, 5000})), Concat(GuidBytes(Slot(4, 3)), Floats({2, -50, 8000})),
     Concat(GuidBytes(Slot(4, 3)), Floats({0, -50, 8000}))},
    {"4 primary slot", 4, 2, GuidBytes(Slot(4, 0)), GuidBytes(GUID{}), GuidBytes(Slot(5, 1))},
    {"4 distance factor", 4, 3, Floats({1}), Floats({0.5f}), Floats({0})},
    {"4 air absorption", 4, 4, Floats({-5}), Floats({-100}), Floats({1})},
    {"4 HF reference", 4, 5, Floats({5000}), Floats({1000}), Floats({999})},
    {"5 all", 5, 1, Concat(GuidBytes(Slot(5, 0)), Floats({1, -5, 5000, 0})),
     Concat(GuidBytes(Slot(5, 2)), Floats({3, -1, 20000, 0.5f})), Concat(GuidBytes(Slot(5, 2)), Floats({3, -1, 20000, 2}))},
    {"5 primary slot", 5, 2, GuidBytes(Slot(5, 0)), GuidBytes(Slot(5, 3)), GuidBytes(Slot(4, 3))},
    {"5 HF reference", 5, 5, Floats({5000}), Floats({20000}), Floats({20001})},
    {"5 macro FX factor", 5, 9, Floats({0}), Floats({1}), Floats({1.5f})},
};

TEST_F(ContextPropertiesTest, EachIdAnswersGetAndSetAndARefusalLeavesMinus2ForOneRead)
{
    for (const ContextCase& c : kContextCases) {
        SCOPED_TRACE(c.Name);
        const ULONG size = static_cast<ULONG>(c.Default.size());
        Reply reply = Ctx(c.Version, c.Id, KSPROPERTY_TYPE_BASICSUPPORT, std::vector<BYTE>(40));
        EXPECT_EQ(reply.Error, 0u);
        EXPECT_EQ(reply.Bytes, 40u);
        EXPECT_EQ(CtxGet(c.Version, c.Id, size), c.Default);
        EXPECT_EQ(Version(), c.Version);

        EXPECT_EQ(Ctx(c.Version, c.Id, KSPROPERTY_TYPE_SET, c.Refused).Error, kRefused);
        EXPECT_EQ(LastError(c.Version), -2);
        EXPECT_EQ(LastError(c.Version), 0) << "read away";
        // The value itself is acceptable and one byte short, 27 of 28 for "4 all", so only the
        // size check can refuse it.
        std::vector<BYTE> shortValue(c.Good.begin(), c.Good.end() - 1);
        EXPECT_EQ(Ctx(c.Version, c.Id, KSPROPERTY_TYPE_SET, shortValue).Error, kRefused);
        EXPECT_EQ(LastError(c.Version), -2);
        // A full, valid value again: these two can fail only because the listener id is absent or
        // names a listener that was not allocated.
        EXPECT_EQ(Ctx(c.Version, c.Id, KSPROPERTY_TYPE_SET, c.Good, 32).Error, kRefused) << "no listener id";
        EXPECT_EQ(Ctx(c.Version, c.Id, KSPROPERTY_TYPE_SET, c.Good, 40, kSecondListener).Error, kRefused);
        EXPECT_EQ(CtxGet(c.Version, c.Id, size), c.Default) << "nothing changed";

        EXPECT_EQ(Ctx(c.Version, c.Id, KSPROPERTY_TYPE_SET, c.Good).Error, 0u);
        EXPECT_EQ(CtxGet(c.Version, c.Id, size), c.Good);
        EXPECT_EQ(LastError(c.Version), 0);
        // All rows share one listener, so the default goes back; otherwise the row after "4 all"
        // would find that row's values instead of its own defaults.
        EXPECT_EQ(Ctx(c.Version, c.Id, KSPROPERTY_TYPE_SET, c.Default).Error, 0u);
    }
}

TEST_F(ContextPropertiesTest, Version5AnswersItsSpeakersAndVersionAndIgnoresAVersionSet)
{
    // The speaker values are stored straight into the filter's state, past the control sets. Mask
    // 0x3F reads as 3; the stereo mask with geometry -1 reads as 0.
    ULONG mask = 0x3F;
    ASSERT_TRUE(filter->State().Store(StateValue::SpeakerConfiguration, &mask));
    EXPECT_EQ(CtxGet(5, 7, 4), Ulongs({3}));
    mask = 0x3;
    LONG geometry = -1;
    ASSERT_TRUE(filter->State().Store(StateValue::SpeakerConfiguration, &mask));
    ASSERT_TRUE(filter->State().Store(StateValue::SpeakerGeometry, &geometry));
    EXPECT_EQ(CtxGet(5, 7, 4), Ulongs({0}));
    EXPECT_EQ(CtxGet(5, 8, 8), Ulongs({5, 4}));
    EXPECT_EQ(Ctx(5, 8, KSPROPERTY_TYPE_SET, Ulongs({1, 1})).Error, 0u);
    EXPECT_EQ(CtxGet(5, 8, 8), Ulongs({5, 4}));
    EXPECT_EQ(Ctx(4, 7, KSPROPERTY_TYPE_GET, std::vector<BYTE>(4)).Error == 0u, false) << "version 4 has no id 7";
}

TEST_F(ContextPropertiesTest, ADeferredSetWaitsForAnId0SetAndTheNullSlotGivesIndexMinus1)
{
    CListenerContext* context = filter->ListenerContexts().Find(kFirstListener);
    ASSERT_NE(context, nullptr);
    // An empty get makes version 4 the current one, and TakeChanges then consumes what is pending,
    // so a mark seen later can come only from the sets below.
    ASSERT_EQ(CtxGet(4, 0, 0), std::vector<BYTE>{});
    context->TakeChanges();
    ASSERT_EQ(Ctx(4, 2 | kDeferred, KSPROPERTY_TYPE_SET, GuidBytes(GUID{})).Error, 0u);
    EXPECT_EQ(CtxGet(4, 2, 16), GuidBytes(GUID{})) << "read back at once";
    EXPECT_FALSE(ContextMarked(kFirstListener));
    context->TakeChanges();
    EXPECT_EQ(context->Orb4.PrimarySlotIndex(), 0) << "not taken while deferred";
    // The id 0 set carries no value. It releases the deferred slot: the context becomes marked,
    // and the next TakeChanges moves the index from 0 to -1.
    ASSERT_EQ(Ctx(4, 0, KSPROPERTY_TYPE_SET, {}).Error, 0u);
    EXPECT_TRUE(ContextMarked(kFirstListener));
    context->TakeChanges();
    EXPECT_EQ(context->Orb4.PrimarySlotIndex(), -1);
    context->Release();
}

TEST_F(ContextPropertiesTest, EveryRequestThatFindsItsContextSwitchesTheVersionAndTheGlobalReverbOff)
{
    filter->SetGlobalReverbActive(1);
    ASSERT_EQ(filter->GlobalReverbActive(), 1u);
    // 1 lies below the HF reference's lower limit of 1000. The set fails, yet the version has
    // changed, so the switch comes before the value check.
    EXPECT_EQ(Ctx(5, 5, KSPROPERTY_TYPE_SET, Floats({1})).Error, kRefused);
    EXPECT_EQ(Version(), static_cast<ULONG>(ApiVersionOrb5)) << "even a refused request";
    EXPECT_EQ(filter->GlobalReverbActive(), 0u);
    EXPECT_EQ(Ctx(4, 3, KSPROPERTY_TYPE_GET, std::vector<BYTE>(4)).Error, 0u);
    EXPECT_EQ(Version(), static_cast<ULONG>(ApiVersionOrb4));
}

TEST(ContextCapabilityTest, TheShippedRowsRefuseVersion5AndARowWithoutByte6RefusesVersion4)
{
    kernel_host::ManualClockScope manual;
    {
        // The inner scope ends this driver before the next one starts with a capability record of
        // its own.
        Ds3dClient shipped;
        std::vector<BYTE> value(4);
        EXPECT_EQ(shipped.Ask(shipped.image.Handle(), ORBPROPERTYID_ORB50_Context, 3, KSPROPERTY_TYPE_GET,
                              kFirstListener, value.data(), 4)
                      .Error,
                  kRefused);
    }
    CapabilityRecord record = AllOn();
    record.Orb4 = 0;
    // The listener is still allocated with this record, so the refusal of version 4 comes from the
    // cleared capability and not from an absent context. Version 5 has its own capability and
    // still answers.
    ContextClient rig(record);
    std::vector<BYTE> value(4);
    EXPECT_EQ(rig.Ctx(4, 3, KSPROPERTY_TYPE_GET, value).Error, kRefused);
    EXPECT_EQ(rig.Version(), static_cast<ULONG>(ApiVersionNone)) << "refused before the context was looked at";
    EXPECT_EQ(rig.Ctx(5, 3, KSPROPERTY_TYPE_GET, value).Error, 0u);
}

}  // namespace
