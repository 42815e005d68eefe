// The six source sets asked over DeviceIoControl on a 3D voice pin: every id at its range edges, the
// groups, the per-slot arrays and active slots of versions 4 and 5, deferred and batched sets, the last
// error of versions 4 and 5, and what binds the voice and switches its context's version.
#include "driver/control/source_properties.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "driver/control/fx_slot_guids.h"
#include "driver/control/source_params.h"
#include "rig/testing/ds3d_client.h"

namespace {

using namespace ds3d_client;

std::vector<BYTE> Word(ULONG word) { return Ulongs({word}); }

// EXPECT_TRUE serves here because a function that returns a value cannot use ASSERT_TRUE. A failed
// lookup fails the test but still returns whatever guid then holds.
GUID SlotGuid(ULONG version, ULONG index)
{
    GUID guid{};
    EXPECT_TRUE(FxSlotGuidFromIndex(version, guid, index));
    return guid;
}

// A field's word one step beyond its range (the next float above a float's top), or 0 when none is.
bool BeyondRange(const EffectField& field, ULONG& word)
{
    // The limits are kept as floats. An integer limit is converted before 1 is added, since a
    // large float plus 1 can round back to itself; a float steps to its nearest neighbour, the
    // smallest excess there is.
    switch (field.Kind) {
    case EffectFieldKind::Float: word = std::bit_cast<ULONG>(std::nextafter(field.High, 1e30f)); return true;
    case EffectFieldKind::Int: word = static_cast<ULONG>(static_cast<LONG>(field.High) + 1); return true;
    case EffectFieldKind::Uint: word = static_cast<ULONG>(field.High) + 1; return true;
    }
    return false;
}
// The word one step under a field's bottom. Uint shares the integer branch: a Low of 0 gives -1,
// which is 0xFFFFFFFF as an unsigned word, so such a field has to refuse it as far above its top.
ULONG BelowRange(const EffectField& field)
{
    return field.Kind == EffectFieldKind::Float ? std::bit_cast<ULONG>(std::nextafter(field.Low, -1e30f))
                                                : static_cast<ULONG>(static_cast<LONG>(field.Low) - 1);
}
// The word of a field's top or bottom, as a client would send it. Int goes through LONG because
// converting a negative float straight to ULONG is undefined; -10000 becomes 0xFFFFD8F0.
ULONG EdgeWord(const EffectField& field, bool high)
{
    const float edge = high ? field.High : field.Low;
    switch (field.Kind) {
    case EffectFieldKind::Float: return std::bit_cast<ULONG>(edge);
    case EffectFieldKind::Int: return static_cast<ULONG>(static_cast<LONG>(edge));
    // Uint leaves the switch for the last return, which also gives the function a value for a kind
    // not listed.
    case EffectFieldKind::Uint: break;
    }
    return static_cast<ULONG>(edge);
}

// One set: its GUID, the API version it records, the id of its first field and the record's fields.
struct SourceSetCase {
    const char* Name;
    const GUID* Set;
    // Compared with the context's GetApiVersion after a request on the set; I3DL2 counts as 6
    // there.
    ULONG Version;
    ULONG FirstFieldId;
    std::vector<EffectField> Fields;
};

// Collects the limits and defaults from the driver's own record. A field added to the record is
// tested without a change here, but the tests check that the limits are enforced, not that their
// numbers are right.
template <class Record> std::vector<EffectField> FieldsOf()
{
    std::vector<EffectField> fields;
    for (ULONG n = 0; n < Record::FieldCount; ++n) {
        fields.push_back(Record::Field(n));
    }
    return fields;
}

// An allocated listener on a 3D voice, every capability on (version 5 included), the render thread stopped.
class SourcePropertiesTest : public ::testing::Test, private CapabilityTable, protected ManualClock, protected Ds3dClient {
protected:
    // Bases are built in the order listed, so the capability table is in place before the client
    // base is built. Version 5 requests depend on it: the shipped rows refuse them.
    SourcePropertiesTest() : CapabilityTable(AllOn())
    {
        pin = streams.Open(DsoundMono(KSDSOUND_BUFFER_CTRL_3D, 48000));
        EXPECT_NE(pin, nullptr);
        // Creates the listener's context. Context() does not check for null, so the helpers built
        // on it need this to have run.
        Allocate(pin, kFirstListener);
    }
    // Sends one source request in the first listener's name. The value is taken by copy, so data
    // returned by a get lands in that copy and callers check only the reply; GetOf is the way to
    // read data. An empty value is sent as a null pointer of length 0.
    Reply Src(const GUID& set, ULONG id, ULONG flags, std::vector<BYTE> value, ULONG propertySize = 40,
              HANDLE on = nullptr)
    {
        return Ask(on != nullptr ? on : pin, set, id, flags, kFirstListener, value.empty() ? nullptr : value.data(),
                   static_cast<ULONG>(value.size()), propertySize);
    }
    Reply Set(const GUID& set, ULONG id, std::vector<BYTE> value) { return Src(set, id, KSPROPERTY_TYPE_SET, value); }
    std::vector<BYTE> GetOf(const GUID& set, ULONG id, ULONG size) { return Get(pin, set, id, size); }
    // The context comes with a reference that the caller must release, as each helper below does.
    CListenerContext* Context() { return filter->ListenerContexts().Find(kFirstListener); }
    ULONG Version()
    {
        CListenerContext* context = Context();
        const ULONG version = context->GetApiVersion();
        context->Release();
        return version;
    }
    // Versions 4 and 5 keep separate errors. Any version other than 5 reads version 4's, so pass
    // only 4 or 5.
    LONG TakeLastError(ULONG version)
    {
        CListenerContext* context = Context();
        const LONG code = version == 5 ? context->Orb5.TakeLastError() : context->Orb4.TakeLastError();
        context->Release();
        return code;
    }
    // Drops the changes gathered so far, so that a later ContextMarked tells only of requests made
    // after this call.
    void TakeContextChanges()
    {
        CListenerContext* context = Context();
        context->TakeChanges();
        context->Release();
    }
    // Slot `slot`'s values in the array `id` of version 4, after its GUID.
    std::vector<BYTE> SlotValues(ULONG id, ULONG recordBytes, ULONG slot)
    {
        const std::vector<BYTE> all = GetOf(ORBPROPERTYID_ORB40_Source, id, 4 * recordBytes);
        // Each record starts with a 16-byte GUID, which is skipped. For slot 2 of 24-byte records
        // this takes bytes 64 to 71: 2 * 24 + 16 up to 3 * 24.
        return std::vector<BYTE>(all.begin() + slot * recordBytes + 16, all.begin() + (slot + 1) * recordBytes);
    }

    HANDLE pin = nullptr;
};

// The sets whose fields can be walked one by one. Version 1 is left out, having a single value
// under two ids and a test of its own.
const std::vector<SourceSetCase>& SetCases()
{
    static const std::vector<SourceSetCase> cases = {
        {"orb2", &DSPROPSETID_ORB20_BufferProperties, 2, 2, FieldsOf<Orb2BufferParams>()},
        {"orb3", &DSPROPSETID_ORB30_BufferProperties, 3, 5, FieldsOf<Orb3BufferParams>()},
        {"orb4", &ORBPROPERTYID_ORB40_Source, 4, 5, FieldsOf<Orb4SourceParams>()},
        {"orb5", &ORBPROPERTYID_ORB50_Source, 5, 5, FieldsOf<Orb5SourceParams>()},
        {"i3dl2", &DSPROPSETID_I3DL2_BufferProperties, 6, 3, FieldsOf<I3dl2BufferParams>()},
    };
    return cases;
}

// The id of field n: versions 3 to 5 number their eighteen words from 5; version 5's macro factor is 28.
ULONG FieldId(const SourceSetCase& c, ULONG n) { return c.Version == 5 && n == SourceMacroFxFactor ? 28 : c.FirstFieldId + n; }

// Each field goes through the same steps: its default, both edges, a step beyond each, a NaN for
// floats, a short value, and the default again. The trace names the set and field, since one loop
// body serves them all.
TEST_F(SourcePropertiesTest, EveryFieldIdTakesItsEdgesAndRefusesOneStepBeyond)
{
    for (const SourceSetCase& c : SetCases()) {
        for (ULONG n = 0; n < c.Fields.size(); ++n) {
            const EffectField& field = c.Fields[n];
            const ULONG id = FieldId(c, n);
            SCOPED_TRACE(std::string(c.Name) + " " + field.Name);
            const std::vector<BYTE> initial = Word(EffectFieldDefault(field));
            EXPECT_EQ(GetOf(*c.Set, id, 4), initial);
            EXPECT_EQ(Version(), c.Version) << "a get switches the context";
            for (bool high : {false, true}) {
                EXPECT_EQ(Set(*c.Set, id, Word(EdgeWord(field, high))).Error, 0u);
                EXPECT_EQ(GetOf(*c.Set, id, 4), Word(EdgeWord(field, high)));
            }
            ULONG beyond = 0;
            ASSERT_TRUE(BeyondRange(field, beyond));
            // The loop above ends on the high edge, so that is the value each refused set must
            // leave in place. A set that clamped a low word instead of refusing it would show here
            // as the low edge.
            const std::vector<BYTE> kept = GetOf(*c.Set, id, 4);
            for (ULONG refused : {beyond, BelowRange(field)}) {
                EXPECT_EQ(Set(*c.Set, id, Word(refused)).Error, kRefused);
                EXPECT_EQ(GetOf(*c.Set, id, 4), kept);
                if (c.Version == 4 || c.Version == 5) {
                    EXPECT_EQ(TakeLastError(c.Version), -2);
                }
            }
            // A NaN compares false with both limits, so a check that only looks for too low or too
            // high would let it through.
            if (field.Kind == EffectFieldKind::Float) {
                EXPECT_EQ(Set(*c.Set, id, Floats({kNotANumber})).Error, kRefused);
            }
            EXPECT_EQ(Src(*c.Set, id, KSPROPERTY_TYPE_SET, std::vector<BYTE>(3)).Error, kRefused) << "a short value";
            // Puts the default back, so the edge values are not left behind for the fields and
            // sets that follow.
            EXPECT_EQ(Set(*c.Set, id, initial).Error, 0u);
        }
    }
}

// Covers ids that carry several fields at once. They share storage with the single-field ids, so a
// group written through one id is read back through the other. Versions 2, 3 and 5 refuse the
// whole value for one fault; I3DL2 skips the bad field and keeps the rest.
TEST_F(SourcePropertiesTest, WholeAndGroupValuesAreAllOrNothingExceptI3dl2s)
{
    // Version 3's occlusion group: all four or none.
    const GUID& orb3 = DSPROPSETID_ORB30_BufferProperties;
    EXPECT_EQ(GetOf(orb3, 3, 16), Concat(Ulongs({0}), Floats({0.25f, 1.5f, 1.0f})));
    // Only the last word, 11.0, is out of range. The three before it are acceptable, so storing
    // field by field would leave -500 behind for the next read to find.
    EXPECT_EQ(Set(orb3, 3, Concat(Longs({-500}), Floats({0.5f, 2.0f, 11.0f}))).Error, kRefused);
    EXPECT_EQ(GetOf(orb3, 3, 16), Concat(Ulongs({0}), Floats({0.25f, 1.5f, 1.0f})));
    EXPECT_EQ(Set(orb3, 3, Concat(Longs({-500}), Floats({0.5f, 2.0f, 3.0f}))).Error, 0u);
    // Id 11 is the first word of the group under id 3, and id 15 below is the first word of the
    // group under id 4. The group under id 2 must stay at its defaults.
    EXPECT_EQ(GetOf(orb3, 11, 4), Longs({-500}));
    EXPECT_EQ(GetOf(orb3, 2, 8), Concat(Ulongs({0}), Floats({0.0f})));
    EXPECT_EQ(Set(orb3, 4, Concat(Longs({-300}), Floats({0.5f}))).Error, 0u);
    EXPECT_EQ(GetOf(orb3, 15, 4), Longs({-300}));

    // Version 2's whole value refused for one bad field.
    std::vector<BYTE> all = GetOf(DSPROPSETID_ORB20_BufferProperties, 1, 52);
    std::vector<BYTE> bad = all;
    const LONG tooLoud = 1001;
    // Overwrites the first of the thirteen words alone; the other twelve are as the driver
    // returned them, so the refusal can only come from this one.
    std::memcpy(bad.data(), &tooLoud, 4);
    EXPECT_EQ(Set(DSPROPSETID_ORB20_BufferProperties, 1, bad).Error, kRefused);
    EXPECT_EQ(GetOf(DSPROPSETID_ORB20_BufferProperties, 1, 52), all);

    // Version 5's whole value holds its macro factor.
    std::vector<BYTE> five = GetOf(ORBPROPERTYID_ORB50_Source, 1, 76);
    // The macro factor is the last of the nineteen words (76 bytes), although its own id, 28, lies
    // apart from the other fields' ids.
    EXPECT_EQ(std::vector<BYTE>(five.end() - 4, five.end()), Floats({1.0f}));
    EXPECT_EQ(Src(ORBPROPERTYID_ORB50_Source, 1, KSPROPERTY_TYPE_SET, std::vector<BYTE>(five.begin(), five.end() - 4)).Error,
              kRefused) << "72 bytes are version 4's";

    // I3DL2: the whole value with one invalid field stores the others and succeeds.
    const GUID& i3dl2 = DSPROPSETID_I3DL2_BufferProperties;
    // Nine words, 36 bytes. The third, 2000, is the invalid one and sits at byte 8, where the
    // expected record below has the default 0 instead.
    std::vector<BYTE> record = Concat(Longs({-100, -200, 2000,
                                              -400}),
                                      Floats({0.5f}), Longs({-600}), Floats({0.7f}),
                                      Longs({-800}), Floats({0.9f}));
    EXPECT_EQ(Set(i3dl2, 0, record).Error, 0u);
    std::vector<BYTE> expected = record;
    const LONG roomDefault = 0;
    std::memcpy(expected.data() + 8, &roomDefault, 4);
    EXPECT_EQ(GetOf(i3dl2, 0, 36), expected) << "Room 2000 skipped";
    // A group follows the same rule: -100 replaces the -800 stored above, while 2.0 is skipped and
    // 0.9 stays, yet the request succeeds.
    EXPECT_EQ(Set(i3dl2, 2, Concat(Longs({-100}), Floats({2.0f}))).Error, 0u);
    EXPECT_EQ(GetOf(i3dl2, 2, 8), Concat(Longs({-100}), Floats({0.9f})));
}

// Version 1 clamps where the later versions refuse: 1.5 is stored as 1.0. A NaN has no nearest
// limit and is refused, as is either id with the deferred flag, and the stored 0.25 survives both.
TEST_F(SourcePropertiesTest, VersionOneHasOneValueUnderTwoIdsAndNoDeferredForm)
{
    const GUID& set = DSPROPSETID_ORBBUFFER_ReverbProperties;
    EXPECT_EQ(GetOf(set, 0, 4), Floats({-1.0f}));
    EXPECT_EQ(Version(), static_cast<ULONG>(ApiVersionOrb1));
    EXPECT_EQ(Set(set, 1, Floats({1.5f})).Error, 0u);
    EXPECT_EQ(GetOf(set, 0, 4), Floats({1.0f})) << "clamped";
    EXPECT_EQ(Set(set, 0, Floats({0.25f})).Error, 0u);
    EXPECT_EQ(GetOf(set, 1, 4), Floats({0.25f}));
    EXPECT_EQ(Set(set, 0, Floats({kNotANumber})).Error, kRefused);
    EXPECT_EQ(Set(set, 1 | kDeferred, Floats({0.5f})).Error, kRefused);
    EXPECT_EQ(GetOf(set, 1, 4), Floats({0.25f}));
    EXPECT_EQ(Src(set, 1, KSPROPERTY_TYPE_BASICSUPPORT, std::vector<BYTE>(40)).Error, 0u);
}

TEST_F(SourcePropertiesTest, RequestsAreRefusedAtTheBoundary)
{
    const GUID& set = DSPROPSETID_ORB30_BufferProperties;
    // Basic support: the access flags in 4 bytes, the whole description in 40.
    std::vector<BYTE> access(4);
    Reply reply = Src(set, 5, KSPROPERTY_TYPE_BASICSUPPORT, access);
    EXPECT_EQ(reply.Error, 0u);
    EXPECT_EQ(reply.Bytes, 4u);
    reply = Src(set, 5, KSPROPERTY_TYPE_BASICSUPPORT, std::vector<BYTE>(40));
    EXPECT_EQ(reply.Error, 0u);
    EXPECT_EQ(reply.Bytes, 40u);

    // A voice opened without the 3D flag, to show that even basic support is refused on it.
    HANDLE flat = streams.Open(DsoundMono(0, 48000));
    ASSERT_NE(flat, nullptr);
    for (const SourceSetCase& c : SetCases()) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Src(*c.Set, c.FirstFieldId, KSPROPERTY_TYPE_BASICSUPPORT, std::vector<BYTE>(40)).Error, 0u);
        EXPECT_EQ(Src(*c.Set, 5, KSPROPERTY_TYPE_BASICSUPPORT, std::vector<BYTE>(40), 40, flat).Error, kRefused)
            << "not a 3D voice";
        // One byte less than the 40 that Src sends by default.
        EXPECT_EQ(Src(*c.Set, 5, KSPROPERTY_TYPE_GET, std::vector<BYTE>(4), 39).Error, kRefused) << "no listener id";
        EXPECT_EQ(Src(*c.Set, 5, KSPROPERTY_TYPE_GET, {}).Error, kRefused) << "no value";
        // 80 bytes are more than the largest whole value used here, version 5's 76, so the refusal
        // comes from the id and not from the buffer's size.
        EXPECT_EQ(Src(*c.Set, 40, KSPROPERTY_TYPE_GET, std::vector<BYTE>(80)).Error, kRefused) << "no such id";
    }
    EXPECT_EQ(Src(ORBPROPERTYID_ORB50_Source, 29, KSPROPERTY_TYPE_GET, std::vector<BYTE>(64)).Error, kRefused);
    EXPECT_EQ(TakeLastError(5), -2);
    EXPECT_EQ(Src(ORBPROPERTYID_ORB50_Source, 30, KSPROPERTY_TYPE_SET, std::vector<BYTE>(64)).Error, kRefused);
    EXPECT_EQ(TakeLastError(5), -2);
    // Id 28 is the macro factor in version 5 and does not exist in version 4.
    EXPECT_EQ(Src(ORBPROPERTYID_ORB40_Source, 28, KSPROPERTY_TYPE_GET, std::vector<BYTE>(4)).Error, kRefused);
}

// Uses Ask directly because Src names the first listener in each request. The refused request must
// leave the voice unbound: the same request succeeds once the context exists.
TEST_F(SourcePropertiesTest, TheFirstRequestBindsTheVoiceToItsListener)
{
    HANDLE other = streams.Open(DsoundMono(KSDSOUND_BUFFER_CTRL_3D, 48000));
    ASSERT_NE(other, nullptr);
    std::vector<BYTE> value(4);
    const GUID& set = DSPROPSETID_ORB20_BufferProperties;
    EXPECT_EQ(Ask(other, set, 2, KSPROPERTY_TYPE_GET, kSecondListener, value.data(), 4).Error, kRefused)
        << "no context for the listener yet";
    // Allocated through the first pin, not through the voice under test: any voice of the filter
    // can then bind to the context.
    Allocate(pin, kSecondListener);
    EXPECT_EQ(Ask(other, set, 2, KSPROPERTY_TYPE_GET, kSecondListener, value.data(), 4).Error, 0u);
    // Bound now: a later request's listener id is not looked at again.
    EXPECT_EQ(Ask(other, set, 2, KSPROPERTY_TYPE_GET, 77, value.data(), 4).Error, 0u);
}

// Storing a value and marking the context are separate steps. A deferred set does the first at
// once and leaves the second to a set of id 0; an I3DL2 set has no such flag here and goes by the
// listener's batch property. Changes are taken before each check so that an older mark cannot
// answer for the new set.
TEST_F(SourcePropertiesTest, DeferredSetsWaitForId0AndI3dl2SetsForTheBatch)
{
    // A version-2 get of id 0 returns nothing and switches the context.
    EXPECT_EQ(GetOf(DSPROPSETID_ORB20_BufferProperties, 0, 0), std::vector<BYTE>{});
    EXPECT_EQ(Version(), static_cast<ULONG>(ApiVersionOrb2));

    const GUID& orb3 = DSPROPSETID_ORB30_BufferProperties;
    TakeContextChanges();
    ASSERT_EQ(Set(orb3, 5 | kDeferred, Longs({-700})).Error, 0u);
    EXPECT_EQ(GetOf(orb3, 5, 4), Longs({-700})) << "stored at once";
    EXPECT_FALSE(ContextMarked(kFirstListener));
    ASSERT_EQ(Set(orb3, 0, {}).Error, 0u);
    EXPECT_TRUE(ContextMarked(kFirstListener));

    for (const GUID* set : {&ORBPROPERTYID_ORB40_Source, &ORBPROPERTYID_ORB50_Source}) {
        TakeContextChanges();
        ASSERT_EQ(Set(*set, 7 | kDeferred, Longs({-70})).Error, 0u);
        EXPECT_FALSE(ContextMarked(kFirstListener));
        ASSERT_EQ(Set(*set, 0, {}).Error, 0u);
        EXPECT_TRUE(ContextMarked(kFirstListener));
    }

    // I3DL2 waits for the listener's batch instead.
    const GUID& i3dl2 = DSPROPSETID_I3DL2_BufferProperties;
    TakeContextChanges();
    ASSERT_EQ(Listener(pin, kBatch, KSPROPERTY_TYPE_SET, Ulongs({1})).Error, 0u);
    // Taken again because setting the batch property is itself a request on the listener and could
    // leave a mark.
    TakeContextChanges();
    ASSERT_EQ(Set(i3dl2, 6, Longs({-900})).Error, 0u);
    EXPECT_FALSE(ContextMarked(kFirstListener));
    EXPECT_EQ(GetOf(i3dl2, 6, 4), Longs({-900}));
    ASSERT_EQ(Listener(pin, kBatch, KSPROPERTY_TYPE_SET, Ulongs({0})).Error, 0u);
    ASSERT_EQ(Set(i3dl2, 6, Longs({-800})).Error, 0u);
    EXPECT_TRUE(ContextMarked(kFirstListener));
}

// Array requests work in whole records: the count is the buffer's size divided by the record's,
// rounded down. With 24-byte records, 100 bytes give four (96 returned), 30 give one, and 23 give
// none and are refused.
TEST_F(SourcePropertiesTest, SendArraysHandleAsManyRecordsAsTheBufferHolds)
{
    const GUID& set = ORBPROPERTYID_ORB40_Source;
    std::vector<BYTE> value(100, 0xEE);
    Reply reply = Src(set, 23, KSPROPERTY_TYPE_GET, value);
    EXPECT_EQ(reply.Error, 0u);
    EXPECT_EQ(reply.Bytes, 96u);
    reply = Src(set, 23, KSPROPERTY_TYPE_GET, std::vector<BYTE>(30));
    EXPECT_EQ(reply.Bytes, 24u);
    EXPECT_EQ(Src(set, 23, KSPROPERTY_TYPE_GET, std::vector<BYTE>(23)).Error, kRefused) << "not one record";
    EXPECT_EQ(TakeLastError(4), -2);

    // A get fills in the GUIDs itself, from slot 0 upwards; the caller does not choose the slots.
    EXPECT_EQ(GetOf(set, 23, 48), Concat(GuidBytes(SlotGuid(4, 0)), Ulongs({0, 0}), GuidBytes(SlotGuid(4, 1)), Ulongs({0, 0})));

    // Two records, the second naming no slot: the first is stored, the request fails.
    const std::vector<BYTE> two = Concat(GuidBytes(SlotGuid(4, 2)), Longs({-500, -50}),
                                         GuidBytes(GUID_NULL), Longs({-600, 0}));
    // Unlike a group of fields, an array is stored record by record, so a failed request may
    // already have changed the slots named before the bad record.
    EXPECT_EQ(Set(set, 23, two).Error, kRefused);
    EXPECT_EQ(TakeLastError(4), -2);
    EXPECT_EQ(SlotValues(23, 24, 2), Longs({-500, -50}));

    // The whole send, the occlusion and the exclusion records address a slot by its GUID.
    const std::vector<BYTE> allSend = Concat(GuidBytes(SlotGuid(4, 3)),
                                             Longs({-100, -200,
                                                     -300}),
                                             Floats({0.5f, 2.0f, 3.0f}), Longs({-400}), Floats({0.75f}));
    EXPECT_EQ(Set(set, 24, allSend).Error, 0u);
    // Slot 3's 32 bytes of values, with the GUID put back in front, must equal the 48 bytes sent.
    EXPECT_EQ(Concat(GuidBytes(SlotGuid(4, 3)), SlotValues(24, 48, 3)), allSend);
    EXPECT_EQ(Set(set, 25, Concat(GuidBytes(SlotGuid(4, 1)), Longs({-1000}), Floats({0.1f, 0.2f, 0.3f})))
                  .Error,
              0u);
    EXPECT_EQ(SlotValues(25, 32, 1), Concat(Longs({-1000}), Floats({0.1f, 0.2f, 0.3f})));
    EXPECT_EQ(Set(set, 26, Concat(GuidBytes(SlotGuid(4, 1)), Longs({-2000}), Floats({1.5f}))).Error,
              kRefused) << "ratio beyond 1";
    EXPECT_EQ(Set(set, 26, Concat(GuidBytes(SlotGuid(5, 1)), Longs({-2000}), Floats({0.5f}))).Error,
              kRefused) << "another version's slot";
    // Both refused records named slot 1 or its version 5 counterpart and began with -2000. Reading
    // 0 shows that a record is checked whole before any of it is stored.
    EXPECT_EQ(SlotValues(26, 24, 1), Concat(Ulongs({0}), Floats({1.0f}))) << "the defaults stay";
}

TEST_F(SourcePropertiesTest, TheActiveSlotListTakesTwoEntriesInVersion4AndFourInVersion5)
{
    for (ULONG version : {4u, 5u}) {
        SCOPED_TRACE(version);
        const GUID& set = version == 5 ? ORBPROPERTYID_ORB50_Source : ORBPROPERTYID_ORB40_Source;
        // Slots 3 and 2 are listed in descending order, so reading them back also shows that the
        // caller's order is kept.
        const std::vector<BYTE> three =
            Concat(GuidBytes(SlotGuid(version, 3)), GuidBytes(SlotGuid(version, 2)), GuidBytes(ORB_PrimaryFXSlotID));
        // The same 48 bytes succeed in both versions. Version 4 has room for two entries of 16
        // bytes and ignores the third; version 5 has room for four and leaves the last as it was.
        EXPECT_EQ(Set(set, 27, three).Error, 0u);
        const std::vector<BYTE> back = GetOf(set, 27, version == 5 ? 64 : 32);
        if (version == 4) {
            EXPECT_EQ(back, std::vector<BYTE>(three.begin(), three.begin() + 32)) << "two entries";
        } else {
            EXPECT_EQ(back, Concat(three, GuidBytes(GUID_NULL))) << "three entries and the fourth's default";
        }
        // The GUID belongs to the other version's slot 0: a slot is known only by the GUID of the
        // version whose set is asked.
        EXPECT_EQ(Set(set, 27, GuidBytes(SlotGuid(version == 5 ? 4 : 5, 0))).Error, kRefused);
        EXPECT_EQ(TakeLastError(version), -2);
    }
}

}  // namespace

namespace {

// Runs without the fixture, whose table turns every capability on. The version 4 request differs
// only in its set and succeeds, so the version 5 refusal is not due to the pin, the listener or
// the buffer.
TEST(SourceCapabilityTest, TheShippedRowsRefuseVersion5Sources)
{
    // Declared before the client so that it outlives it: locals are destroyed in reverse order.
    kernel_host::ManualClockScope manual;
    Ds3dClient shipped;
    HANDLE pin = shipped.streams.Open(DsoundMono(KSDSOUND_BUFFER_CTRL_3D, 48000));
    ASSERT_NE(pin, nullptr);
    shipped.Allocate(pin, kFirstListener);
    std::vector<BYTE> value(4);
    EXPECT_EQ(shipped.Ask(pin, ORBPROPERTYID_ORB50_Source, 5, KSPROPERTY_TYPE_GET, kFirstListener, value.data(), 4).Error,
              kRefused);
    EXPECT_EQ(shipped.Ask(pin, ORBPROPERTYID_ORB40_Source, 5, KSPROPERTY_TYPE_GET, kFirstListener, value.data(), 4).Error,
              0u);
}

}  // namespace
