// The global reverb through the whole driver: its record on the version-3 listener ids of the filter, kept,
// persisted and announced field by field, and slot 0's reverb, return level and voice sends while it is on.
#include "driver/control/global_reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <atomic>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "driver/control/reverb_slot_effect.h"
#include "driver/control/voice_pin.h"
#include "driver/effects/testing/reverb_test_support.h"
#include "driver/interface/driver_property_sets.h"
#include "rig/testing/control_client.h"
#include "rig/testing/driver_streams.h"

namespace {

using namespace control_client;

// In this set id 1 is the whole record, id 2 its environment, and ids 3 to 25 the remaining fields
// in record order.
const GUID& kRecordSet = DSPROPSETID_ORB30_ListenerProperties;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Listener ids of some fields.
constexpr ULONG kEnvironmentSizeId = 3;
constexpr ULONG kRoomLFId = 7;
constexpr ULONG kDecayTimeId = 8;
constexpr ULONG kReflectionsPanId = 13;
constexpr ULONG kReverbPanId = 16;
constexpr ULONG kFlagsId = 25;

// Compares bits, not numbers: 0.0 and -0.0 differ, and a NaN would equal itself. This works
// because the fields fill the record without gaps, as the sum of their sizes in the first test
// shows.
bool SameBytes(const ReverbValues& a, const ReverbValues& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

class GlobalReverbTest : public ::testing::Test {
protected:
    explicit GlobalReverbTest(CardConfig config = {}) : image(std::move(config)) {}
    // The filter and handle exist once the image has started, and belong to that start. A test
    // that calls Restart must fetch both again.
    void SetUp() override
    {
        image.Start();
        filter = image.Filter();
        handle = image.Handle();
    }

    // Send has one buffer parameter for both directions and it is not const, hence the cast on a
    // set.
    Reply SetBytes(ULONG id, const void* value, ULONG size)
    {
        return Send(handle, IOCTL_KS_PROPERTY, PropertyBytes(kRecordSet, id, KSPROPERTY_TYPE_SET),
                    const_cast<void*>(value), size);
    }
    Reply GetBytes(ULONG id, void* value, ULONG size)
    {
        return Send(handle, IOCTL_KS_PROPERTY, PropertyBytes(kRecordSet, id, KSPROPERTY_TYPE_GET), value, size);
    }
    Reply SetRecord(const ReverbValues& record) { return SetBytes(1, &record, sizeof(record)); }
    Reply SetFloat(ULONG id, float value) { return SetBytes(id, &value, sizeof(value)); }
    ReverbValues Record()
    {
        // The record is filled with 0xEE first, so a field the driver failed to write differs from
        // any expected row instead of matching by chance as a zero.
        ReverbValues record;
        std::memset(&record, 0xEE, sizeof(record));
        const Reply reply = GetBytes(1, &record, sizeof(record));
        EXPECT_EQ(reply.Error, 0u);
        EXPECT_EQ(reply.Bytes, sizeof(record));
        return record;
    }
    std::optional<float> PersistedFloat(const char16_t* name)
    {
        // Floats are persisted as the 32 bits of an integer value, so 2.0 is stored as 0x40000000.
        // The bits are copied, not converted; no result means that the value has not been written.
        const std::optional<LONG> bits = Persisted(image, name);
        if (!bits) return std::nullopt;
        float value = 0.0f;
        std::memcpy(&value, &*bits, sizeof(value));
        return value;
    }

    // Finds an open voice by its place in the filter's list, which the tests rely on to follow the
    // order of opening. Closing a stream moves the later ones down by one. Returns null when the
    // list is shorter.
    CVoicePin* PinAt(ULONG index)
    {
        CPtrListIterator walk(&filter->VoicePins());
        PVOID item = nullptr;
        for (bool more = walk.Next(&item, nullptr); more; more = walk.Next(&item, nullptr))
            if (index-- == 0) return static_cast<CVoicePin*>(static_cast<CClientStream*>(item));
        return nullptr;
    }
    CEffectSlot& Slot0() { return *filter->SlotHost().GetSlot(0); }
    // Slot 0's reverb with a reference the caller releases, or null.
    CReverbSlotEffect* SlotReverb()
    {
        CSlotEffect* effect = Slot0().GetEffect();
        auto* reverb = dynamic_cast<CReverbSlotEffect*>(effect);
        // With another kind of effect in the slot the caller gets null and has nothing to release,
        // so the reference is given back here.
        if (effect && !reverb) effect->Release();
        return reverb;
    }
    // Checks the version-3 record inside the slot's reverb, which is where the global record ends
    // up. A fatal failure here leaves just this helper, and the calling test goes on.
    void ExpectSlotRecord(const ReverbValues& expected)
    {
        CReverbSlotEffect* reverb = SlotReverb();
        ASSERT_NE(reverb, nullptr);
        EXPECT_TRUE(SameBytes(reverb->Orb3.GetAll(), expected));
        reverb->Release();
    }
    // The return gain slot 0 hands its bus at the render thread's next period.
    float ReturnGain() { return Slot0().RequestedReturnGain(); }

    // The order of these members matters: the clock and the capabilities are in place before the
    // image is built, and as members are destroyed in reverse, the streams go before the image
    // they play on.
    kernel_host::ManualClockScope manual;
    CapabilityTable capabilities{AllOn()};
    DriverImage image;
    driver_streams::Streams streams{image};
    CFilterContext* filter = nullptr;
    HANDLE handle = nullptr;
};

// ---- the record ----

TEST_F(GlobalReverbTest, TheRecordStartsAsEnvironmentZeroAndEachIdReadsItsField)
{
    const ReverbValues defaults = GlobalReverbPresetTable[0];
    GlobalReverbBlock block;
    // Comparing the raw bytes also ties the layout of the persisted block to that of a table row.
    EXPECT_EQ(std::memcmp(&block, &defaults, sizeof(block)), 0) << "the persisted defaults are row 0";
    EXPECT_TRUE(SameBytes(Record(), defaults));

    // Ids 2 to 25 read the fields in record order, the pans three words wide.
    const auto* bytes = reinterpret_cast<const BYTE*>(&defaults);
    // The offset grows by the size of each field: 22 ids of 4 bytes and two pans of 12 make 112,
    // which must come out as the size of the whole record.
    ULONG offset = 0;
    for (ULONG id = 2; id <= kFlagsId; ++id) {
        const ULONG size = id == kReflectionsPanId || id == kReverbPanId ? 12 : 4;
        BYTE value[16];
        std::memset(value, 0xEE, sizeof(value));
        const Reply reply = GetBytes(id, value, size);
        ASSERT_EQ(reply.Error, 0u) << id;
        EXPECT_EQ(reply.Bytes, size) << id;
        EXPECT_EQ(std::memcmp(value, bytes + offset, size), 0) << id;
        offset += size;
    }
    EXPECT_EQ(offset, sizeof(ReverbValues));

    float pan[3] = {};
    EXPECT_EQ(GetBytes(kReflectionsPanId, pan, 8).Error, kRefused) << "a pan needs all three words";
    ReverbValues whole;
    // One byte less than the record is refused outright; it is not answered in part. The 3-byte
    // set below shows the same for a single field.
    EXPECT_EQ(GetBytes(1, &whole, sizeof(whole) - 1).Error, kRefused);
    EXPECT_EQ(SetBytes(kDecayTimeId, pan, 3).Error, kRefused);
}

TEST_F(GlobalReverbTest, SettingTheEnvironmentLoadsItsRowWritingAndAnnouncingOnlyWhatChanged)
{
    // Taken returns the signals since the previous call and starts the count again, so each group
    // of checks sees just the requests made since the last one.
    ClientEvent whole, environment, size, roomLF, flags;
    ASSERT_EQ(whole.Enable(handle, kRecordSet, 1).Error, 0u);
    ASSERT_EQ(environment.Enable(handle, kRecordSet, 2).Error, 0u);
    ASSERT_EQ(size.Enable(handle, kRecordSet, kEnvironmentSizeId).Error, 0u);
    ASSERT_EQ(roomLF.Enable(handle, kRecordSet, kRoomLFId).Error, 0u);
    ASSERT_EQ(flags.Enable(handle, kRecordSet, kFlagsId).Error, 0u);

    EXPECT_EQ(Set(handle, kRecordSet, 2, 3).Error, 0u);
    EXPECT_TRUE(SameBytes(Record(), GlobalReverbPresetTable[3]));
    EXPECT_EQ(Persisted(image, u"GlobalReverbEnvironment"), 3);
    EXPECT_EQ(PersistedFloat(u"GlobalReverbEnvironmentSize"), 10.0f);
    EXPECT_EQ(PersistedFloat(u"GlobalReverbAirAbsorptionHF"), -9.0f);
    // A field that has the same value in the old and the new row is neither written nor announced,
    // so its absence from storage is the evidence.
    EXPECT_FALSE(Persisted(image, u"GlobalReverbRoomLF")) << "0 in both rows";
    EXPECT_FALSE(Persisted(image, u"GlobalReverbFlags"));
    // The whole-record event fires once per request, however many fields the row changed.
    EXPECT_EQ(whole.Taken(), 1);
    EXPECT_EQ(environment.Taken(), 1);
    EXPECT_EQ(size.Taken(), 1);
    EXPECT_EQ(roomLF.Taken(), 0);
    EXPECT_EQ(flags.Taken(), 0);

    // The same row again changes nothing.
    Mark(image, u"GlobalReverbEnvironment");
    EXPECT_EQ(Set(handle, kRecordSet, 2, 3).Error, 0u);
    EXPECT_EQ(Persisted(image, u"GlobalReverbEnvironment"), 0x5A5A5A5A);
    EXPECT_EQ(whole.Taken() + environment.Taken() + size.Taken(), 0);

    // 15 names a custom record: no row on id 2, but a whole record may carry it.
    EXPECT_EQ(Set(handle, kRecordSet, 2, 15).Error, kRefused);
    // Differs from the current record in the environment alone, so the environment and
    // whole-record events fire and the size event does not.
    ReverbValues custom = GlobalReverbPresetTable[3];
    custom.Environment = 15;
    EXPECT_EQ(SetRecord(custom).Error, 0u);
    EXPECT_EQ(Record().Environment, 15u);
    EXPECT_EQ(environment.Taken(), 1);
    EXPECT_EQ(size.Taken(), 0);
    EXPECT_EQ(whole.Taken(), 1);
}

TEST_F(GlobalReverbTest, ASingleFieldMakesTheRecordCustomOnce)
{
    ClientEvent whole, environment, decay;
    ASSERT_EQ(whole.Enable(handle, kRecordSet, 1).Error, 0u);
    ASSERT_EQ(environment.Enable(handle, kRecordSet, 2).Error, 0u);
    ASSERT_EQ(decay.Enable(handle, kRecordSet, kDecayTimeId).Error, 0u);

    // Starting from environment 0, a single changed field also turns the environment into 15, so
    // one request writes two values and signals three events.
    EXPECT_EQ(SetFloat(kDecayTimeId, 2.0f).Error, 0u);
    EXPECT_EQ(PersistedFloat(u"GlobalReverbDecayTime"), 2.0f);
    EXPECT_EQ(Persisted(image, u"GlobalReverbEnvironment"), 15);
    EXPECT_EQ(decay.Taken(), 1);
    EXPECT_EQ(environment.Taken(), 1);
    EXPECT_EQ(whole.Taken(), 1);

    Mark(image, u"GlobalReverbEnvironment");
    EXPECT_EQ(SetFloat(kDecayTimeId, 3.0f).Error, 0u);
    EXPECT_EQ(PersistedFloat(u"GlobalReverbDecayTime"), 3.0f);
    EXPECT_EQ(Persisted(image, u"GlobalReverbEnvironment"), 0x5A5A5A5A) << "already custom";
    EXPECT_EQ(decay.Taken(), 1);
    EXPECT_EQ(environment.Taken(), 0);
    EXPECT_EQ(whole.Taken(), 1);

    // An unchanged field (a pan: all three words) ends the request as a success with nothing announced.
    EXPECT_EQ(SetFloat(kDecayTimeId, 3.0f).Error, 0u);
    // Row 0 has zeros here, and -0.0 counts as unchanged: the fields are compared as numbers, not
    // as bits. Nothing is stored for the pan.
    const float pan[3] = {0.0f, -0.0f, 0.0f};
    EXPECT_EQ(SetBytes(kReverbPanId, pan, sizeof(pan)).Error, 0u);
    EXPECT_FALSE(Persisted(image, u"GlobalReverbReverbPan"));
    EXPECT_EQ(decay.Taken() + environment.Taken() + whole.Taken(), 0);

    // Moves two of the three words, and the pan still counts as one change with one whole-record
    // event.
    const float moved[3] = {0.25f, 0.0f, -1.0f};
    EXPECT_EQ(SetBytes(kReflectionsPanId, moved, sizeof(moved)).Error, 0u);
    const ReverbValues record = Record();
    EXPECT_EQ(std::memcmp(&record.ReflectionsPan, moved, sizeof(moved)), 0);
    EXPECT_EQ(whole.Taken(), 1);
}

// Words of Value that a case leaves out are zero. With Integer set, the first word is sent as a
// whole number, so 2001.0f goes out as 2001.
struct FieldRefusal {
    ULONG Id;
    float Value[3];
    bool Integer;  // the first word as a 32-bit integer
};

TEST_F(GlobalReverbTest, AFieldOutsideItsRangeOrNotANumberIsRefusedAndChangesNothing)
{
    const FieldRefusal cases[] = {
        {kDecayTimeId, {25.0f}, false},
        {kDecayTimeId, {kNaN}, false},
        {kEnvironmentSizeId, {0.5f}, false},
        {kEnvironmentSizeId, {kInf}, false},
        {21, {0.5f}, false},            // AirAbsorptionHF
        {22, {999.0f}, false},          // HFReference
        {5, {1.0f}, true},              // Room
        {14, {2001.0f}, true},          // Reverb
        {kFlagsId, {256.0f}, true},
        {2, {15.0f}, true},             // Environment
        {kReflectionsPanId, {0.0f, kInf, 0.0f}, false},
        {kReverbPanId, {kNaN, 0.0f, 0.0f}, false},
    };
    ClientEvent whole;
    ASSERT_EQ(whole.Enable(handle, kRecordSet, 1).Error, 0u);
    for (const FieldRefusal& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.Id << " " << c.Value[0]);
        BYTE value[12];
        // All three words are copied first, which serves the pans; an integer case then overwrites
        // the first word.
        std::memcpy(value, c.Value, sizeof(value));
        if (c.Integer) {
            // Sent as raw float bits, 256.0 would be 0x43800000, and the refusal would say nothing
            // about the limit just above 255 that the case is there for.
            const LONG word = static_cast<LONG>(c.Value[0]);
            std::memcpy(value, &word, sizeof(word));
        }
        const ULONG size = c.Id == kReflectionsPanId || c.Id == kReverbPanId ? 12 : 4;
        EXPECT_EQ(SetBytes(c.Id, value, size).Error, kRefused);
        // Every case must leave the record at row 0, so none needs a reset before the next.
        EXPECT_TRUE(SameBytes(Record(), GlobalReverbPresetTable[0]));
    }
    EXPECT_EQ(whole.Taken(), 0);
    EXPECT_FALSE(Persisted(image, u"GlobalReverbEnvironment"));
}

TEST_F(GlobalReverbTest, AWholeRecordWithOneBadFieldChangesNothingNotEvenItsGoodFields)
{
    using Damage = void (*)(ReverbValues&);
    // The lambdas capture nothing and so convert to plain function pointers. Each spoils one field
    // of an otherwise valid record.
    const Damage cases[] = {
        [](ReverbValues& r) { r.Environment = 16; },
        [](ReverbValues& r) { r.DecayTime = 25.0f; },
        [](ReverbValues& r) { r.EnvironmentDiffusion = kNaN; },
        [](ReverbValues& r) { r.Flags = 256; },
        [](ReverbValues& r) { r.LFReference = 1000.5f; },
        [](ReverbValues& r) { r.Reflections = 1001; },
        // Non-finite pans would reach the engine's direction arithmetic and the state key.
        [](ReverbValues& r) { r.ReflectionsPan.X = kInf; },
        [](ReverbValues& r) { r.ReverbPan.Z = kNaN; },
    };
    ClientEvent whole;
    ASSERT_EQ(whole.Enable(handle, kRecordSet, 1).Error, 0u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // Row 4 is used while the driver holds row 0, so a good field applied ahead of the bad one
        // would show up as a difference.
        ReverbValues record = GlobalReverbPresetTable[4];
        cases[i](record);
        EXPECT_EQ(SetRecord(record).Error, kRefused);
        EXPECT_TRUE(SameBytes(Record(), GlobalReverbPresetTable[0]));
    }
    EXPECT_EQ(whole.Taken(), 0);
    EXPECT_FALSE(Persisted(image, u"GlobalReverbEnvironment"));
    // The decay time is checked as well as the environment, because a record saved field by field
    // could leave part of itself in storage.
    EXPECT_FALSE(Persisted(image, u"GlobalReverbDecayTime"));
    // The return level ends at -6000 on its low side. This set answers with kOutOfRange, where the
    // record's set answers with kRefused.
    EXPECT_EQ(Set(handle, ORVPROPSETID_GlobalReverb, 1, -6001).Error, kOutOfRange);

    // The bounds are inclusive.
    ReverbValues edge = GlobalReverbPresetTable[0];
    // Each value sits on the accepted side of a limit whose other side is refused above: flags 255
    // against 256, reverb 2000 against 2001. The record keeps environment 0 as sent: a whole
    // record is not turned into environment 15 the way a single changed field is.
    edge.DecayTime = 20.0f;
    edge.EnvironmentSize = 1.0f;
    edge.Flags = 255;
    edge.Reverb = 2000;
    EXPECT_EQ(SetRecord(edge).Error, 0u);
    EXPECT_TRUE(SameBytes(Record(), edge));
    EXPECT_EQ(whole.Taken(), 1);
}

TEST_F(GlobalReverbTest, ARestartReadsTheRecordBackButNeverANonFinitePan)
{
    ReverbValues custom = GlobalReverbPresetTable[9];
    custom.Environment = 15;
    // These finite pan values must come back bit for bit, which shows that the pans are persisted
    // in full.
    custom.ReverbPan = {0.5f, -0.25f, 1.0f};
    ASSERT_EQ(SetRecord(custom).Error, 0u);
    ASSERT_EQ(Set(handle, ORVPROPSETID_GlobalReverb, 1, -300).Error, 0u);

    // The handle and filter of the first run end with the restart, so both are fetched again
    // before the next request.
    image.Restart();
    filter = image.Filter();
    handle = image.Handle();
    EXPECT_TRUE(SameBytes(Record(), custom));

    const float bad[3] = {kInf, 0.0f, 0.0f};
    // An infinite pan cannot get in through a request, so it is put straight into storage, as
    // three words of binary data.
    image.SetState(u"GlobalReverbReflectionsPan", bad, sizeof(bad), REG_BINARY);
    image.Restart();
    filter = image.Filter();
    handle = image.Handle();
    // The bad pan is dropped and the other fields still load, the reverb pan beside it included.
    // The return level, stored separately, survives as well.
    EXPECT_TRUE(SameBytes(Record(), custom));
    LONG level = 0;
    ASSERT_EQ(Get(handle, ORVPROPSETID_GlobalReverb, 1, &level).Error, 0u);
    EXPECT_EQ(level, -300);
}

// ---- slot 0 while the global reverb is on ----

TEST_F(GlobalReverbTest, TheFirstStreamBringsTheEnabledReverbInAndDisablingSilencesItsSends)
{
    ClientEvent enable;
    ASSERT_EQ(enable.Enable(handle, ORVPROPSETID_GlobalReverb, 0).Error, 0u);
    // Set with no stream open, the enable is persisted and announced at once; slot 0 is looked at
    // after the first stream has been opened.
    ASSERT_EQ(Set(handle, ORVPROPSETID_GlobalReverb, 0, 1).Error, 0u);
    EXPECT_EQ(Persisted(image, u"GlobalReverbEnable"), 1);
    EXPECT_EQ(enable.Taken(), 1);
    ASSERT_EQ(Set(handle, kRecordSet, 2, 7).Error, 0u);

    HANDLE first = streams.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(filter->GlobalReverbActive(), 1u);
    EXPECT_EQ(Slot0().GetOwner(), DefaultRoutingOwner);
    ExpectSlotRecord(GlobalReverbPresetTable[7]);
    EXPECT_EQ(PinAt(0)->VoiceParams.Levels.SendLevel[0], GlobalReverbSendLevel);
    // Nobody has set a level yet, so this is the default of -6000: 10^(-6000 / 2000) = 0.001.
    EXPECT_EQ(ReturnGain(), MillibelsToGain(-6000));

    // A second stream sends to it too; the level and the record follow while it is on.
    HANDLE second = streams.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(PinAt(1)->VoiceParams.Levels.SendLevel[0], GlobalReverbSendLevel);
    // 600 is +6 dB: 10^(600 / 2000) = 10^0.3, about 2.0, so the return can also amplify.
    ASSERT_EQ(Set(handle, ORVPROPSETID_GlobalReverb, 1, 600).Error, 0u);
    EXPECT_EQ(ReturnGain(), std::pow(10.0f, 0.3f));
    // Takes the pending marks away, so the one found below is due to the decay time alone.
    Slot0().ChangeMask.TakeChanges();
    ASSERT_EQ(SetFloat(kDecayTimeId, 2.5f).Error, 0u);
    EXPECT_NE(Slot0().ChangeMask.Pending() & 1, 0u);
    ReverbValues expected = GlobalReverbPresetTable[7];
    // The single field made the global record custom, and the copy in the slot must follow in both
    // fields.
    expected.Environment = 15;
    expected.DecayTime = 2.5f;
    ExpectSlotRecord(expected);

    ASSERT_EQ(Set(handle, ORVPROPSETID_GlobalReverb, 0, 0).Error, 0u);
    EXPECT_EQ(filter->GlobalReverbActive(), 0u);
    // Turning it off lowers the voices' sends and leaves the reverb loaded, which the unchanged
    // slot record confirms.
    EXPECT_EQ(PinAt(0)->VoiceParams.Levels.SendLevel[0], GlobalReverbSilentSend);
    EXPECT_EQ(PinAt(1)->VoiceParams.Levels.SendLevel[0], GlobalReverbSilentSend);
    ExpectSlotRecord(expected);  // the slot keeps its reverb

    // Off, the record and level are only stored.
    ASSERT_EQ(Set(handle, ORVPROPSETID_GlobalReverb, 1, 0).Error, 0u);
    ASSERT_EQ(Set(handle, kRecordSet, 2, 1).Error, 0u);
    // The level was set to 0, which would be a gain of 1.0, but the slot still has the gain from
    // before the reverb was turned off.
    EXPECT_EQ(ReturnGain(), std::pow(10.0f, 0.3f));
    ExpectSlotRecord(expected);

    // The last stream's close takes the graph down with the flag; the next first stream brings it back.
    ASSERT_EQ(Set(handle, ORVPROPSETID_GlobalReverb, 0, 1).Error, 0u);
    EXPECT_EQ(filter->GlobalReverbActive(), 1u);
    // Turning it on again picks up what was stored meanwhile: row 1, and level 0 as a gain of 10^0
    // = 1.0.
    ExpectSlotRecord(GlobalReverbPresetTable[1]);
    EXPECT_EQ(ReturnGain(), 1.0f);
    // The flag is read after both closes, when no stream is left. The enable setting itself
    // remains, which is why the next open turns the reverb on without another request.
    streams.Close(second);
    streams.Close(first);
    EXPECT_EQ(filter->GlobalReverbActive(), 0u);
    ASSERT_NE(streams.Open(card_test::PcmFormat(2, 48000, 16)), nullptr);
    EXPECT_EQ(filter->GlobalReverbActive(), 1u);
    EXPECT_EQ(PinAt(0)->VoiceParams.Levels.SendLevel[0], GlobalReverbSendLevel);
}

TEST_F(GlobalReverbTest, AnEnvironmentalVoiceKeepsItOffUntilItCloses)
{
    HANDLE plain = streams.Open(card_test::PcmFormat(2, 48000, 16));
    HANDLE environmental = streams.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(environmental, nullptr);
    ASSERT_EQ(Set(handle, ORVPROPSETID_GlobalReverb, 0, 1).Error, 0u);
    ASSERT_EQ(filter->GlobalReverbActive(), 1u);

    // What an environmental request does: its voice joins a context of version 3, the reverb goes off.
    constexpr LONGLONG kListener = 0x1234;
    ASSERT_EQ(filter->ListenerContexts().Add(kListener), 1);
    CListenerContext* context = filter->ListenerContexts().Find(kListener);
    ASSERT_NE(context, nullptr);
    // The reverb is still on at this point: the voice's membership in a version-3 context does not
    // by itself turn it off, so the test does that below.
    ASSERT_TRUE(context->AddVoice(PinAt(1)->VoiceParams));
    context->SetApiVersion(ApiVersionOrb3);
    context->Release();
    // Gives the voice a send that differs from both of the global reverb's levels, so a change by
    // the switch would be noticed.
    PinAt(1)->VoiceParams.Levels.SetSendLevel(0, -100);
    filter->SetGlobalReverbActive(0);
    EXPECT_EQ(PinAt(0)->VoiceParams.Levels.SendLevel[0], GlobalReverbSilentSend);
    EXPECT_EQ(PinAt(1)->VoiceParams.Levels.SendLevel[0], -100) << "its context's send stays";

    // Asking for it again has no effect while a voice belongs to an environmental context: the
    // flag reads 0 and the plain voice remains at the silent send.
    filter->SetGlobalReverbActive(1);
    EXPECT_EQ(filter->GlobalReverbActive(), 0u);
    EXPECT_EQ(PinAt(0)->VoiceParams.Levels.SendLevel[0], GlobalReverbSilentSend);

    // Closing the environmental voice, with the plain one left, re-evaluates the stored enable.
    streams.Close(environmental);
    EXPECT_EQ(filter->GlobalReverbActive(), 1u);
    EXPECT_EQ(PinAt(0)->VoiceParams.Levels.SendLevel[0], GlobalReverbSendLevel);
    EXPECT_EQ(filter->ListenerContexts().Remove(kListener), 1);
}

TEST_F(GlobalReverbTest, ASlotHeldByAnotherOwnerLeavesItOffButTheEnableIsKept)
{
    ASSERT_NE(streams.Open(card_test::PcmFormat(2, 48000, 16)), nullptr);
    // 77 is an owner other than the default routing, under which the global reverb holds the slot.
    ASSERT_TRUE(Slot0().SetOwner(77, 1));
    // The request succeeds because it concerns the stored setting. Whether the reverb can run is a
    // separate question, answered by GlobalReverbActive.
    EXPECT_EQ(Set(handle, ORVPROPSETID_GlobalReverb, 0, 1).Error, 0u);
    EXPECT_EQ(Persisted(image, u"GlobalReverbEnable"), 1);
    EXPECT_EQ(filter->GlobalReverbActive(), 0u);
    EXPECT_EQ(PinAt(0)->VoiceParams.Levels.SendLevel[0], VoicePinLevels::SilentSendLevel);
    ASSERT_EQ(Set(handle, ORVPROPSETID_GlobalReverb, 1, -3000).Error, 0u);
    EXPECT_EQ(ReturnGain(), 1.0f) << "an inactive global reverb leaves the bus alone";
}

// The global reverb turns on and off while another thread reloads slot 0: when the load lets go of the
// reverb the switch still holds, the switch's release frees it, and it unlinks from the bus under the slot's
// mutex so it never meets the load linking the next effect.
// A slot's default send, set on its slot set without a listener id as a control program does: each
// voice without an environment sends at that level, the open ones at once and a new one from its start; a
// voice of an environmental context keeps its own; while the global reverb is active its -900 holds slot 0.
TEST_F(GlobalReverbTest, ASlotsDefaultSendReachesEveryVoiceWithoutAnEnvironment)
{
    constexpr ULONG kDefaultSendId = 0x10008;
    constexpr ULONG kThreeDNode = 1;  // of the filter's template
    // Indexed by slot number, so the order of the entries must be that of the slots.
    const GUID* const slotSets[] = {&ORBPROPERTYID_ORB50_FXSlot0, &ORBPROPERTYID_ORB50_FXSlot1,
                                    &ORBPROPERTYID_ORB50_FXSlot2, &ORBPROPERTYID_ORB50_FXSlot3};
    // The request goes to a node and not to the filter. The map turns the template's node number
    // into the one this filter really uses. On a set the level is read through the pointer; on a
    // get it is filled in.
    const auto ask = [&](const GUID& set, ULONG flags, LONG* level) {
        return Send(handle, IOCTL_KS_PROPERTY, NodeBytes(set, kDefaultSendId, flags, filter->NodeIndexMap()[kThreeDNode]),
                    level, sizeof *level);
    };
    const auto setSend = [&](ULONG slot, LONG level) { return ask(*slotSets[slot], KSPROPERTY_TYPE_SET, &level).Error; };
    const auto sendOf = [&](ULONG slot) {
        // Starts at 1, which the range refuses as a send, so an answer that was not written cannot
        // pass for a real level.
        LONG level = 1;
        EXPECT_EQ(ask(*slotSets[slot], KSPROPERTY_TYPE_GET, &level).Error, 0u);
        return level;
    };

    HANDLE first = streams.Open(card_test::PcmFormat(2, 48000, 16));
    HANDLE environmental = streams.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(environmental, nullptr);
    for (ULONG slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(sendOf(slot), -10000);
        EXPECT_EQ(PinAt(0)->VoiceParams.Levels.SendLevel[slot], -10000);
    }
    constexpr LONGLONG kListener = 0x4321;
    ASSERT_EQ(filter->ListenerContexts().Add(kListener), 1);
    CListenerContext* context = filter->ListenerContexts().Find(kListener);
    ASSERT_NE(context, nullptr);
    // Puts the second voice into a context, which makes it environmental and exempt from the
    // default send.
    ASSERT_TRUE(context->AddVoice(PinAt(1)->VoiceParams));
    context->SetApiVersion(ApiVersionOrb5);
    context->Release();

    ASSERT_EQ(setSend(1, -600), 0u);
    EXPECT_EQ(sendOf(1), -600);
    EXPECT_EQ(PinAt(0)->VoiceParams.Levels.SendLevel[1], -600);
    EXPECT_EQ(PinAt(0)->VoiceParams.Levels.SendLevel[2], -10000) << "only that slot's send";
    EXPECT_EQ(PinAt(1)->VoiceParams.Levels.SendLevel[1], -10000) << "the environmental voice keeps its own";
    // The values just outside both ends of the range -10000 to 0. A refusal must leave both the
    // stored default and the open voice as they were.
    for (LONG refused : {1, -10001}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(setSend(1, refused), kRefused);
        EXPECT_EQ(sendOf(1), -600);
        EXPECT_EQ(PinAt(0)->VoiceParams.Levels.SendLevel[1], -600);
    }
    // The version-4 set holds the same value (cards without version 5 have only that one).
    LONG level = 1;
    ASSERT_EQ(ask(ORBPROPERTYID_ORB40_FXSlot1, KSPROPERTY_TYPE_GET, &level).Error, 0u);
    EXPECT_EQ(level, -600);
    // Now the other way round: set through version 4 and read through version 5. The value is then
    // put back to -600 for the stream opened next.
    level = -700;
    ASSERT_EQ(ask(ORBPROPERTYID_ORB40_FXSlot1, KSPROPERTY_TYPE_SET, &level).Error, 0u);
    EXPECT_EQ(sendOf(1), -700);
    EXPECT_EQ(PinAt(0)->VoiceParams.Levels.SendLevel[1], -700);
    ASSERT_EQ(setSend(1, -600), 0u);

    HANDLE later = streams.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(PinAt(2)->VoiceParams.Levels.SendLevel[1], -600) << "a new voice starts at the default";

    // Slot 0: the global reverb's send while it is active, the default again once it goes off.
    ASSERT_EQ(setSend(0, -300), 0u);
    EXPECT_EQ(PinAt(0)->VoiceParams.Levels.SendLevel[0], -300);
    // An environmental voice would keep the global reverb off, so it is closed before the enable.
    streams.Close(environmental);
    ASSERT_EQ(Set(handle, ORVPROPSETID_GlobalReverb, 0, 1).Error, 0u);
    ASSERT_EQ(filter->GlobalReverbActive(), 1u);
    EXPECT_EQ(PinAt(0)->VoiceParams.Levels.SendLevel[0], GlobalReverbSendLevel);
    // The new default is stored while the reverb's own send stays in force, and it comes into
    // effect at the moment the reverb goes off, in place of a silent send.
    ASSERT_EQ(setSend(0, -200), 0u);
    EXPECT_EQ(PinAt(0)->VoiceParams.Levels.SendLevel[0], GlobalReverbSendLevel);
    ASSERT_EQ(Set(handle, ORVPROPSETID_GlobalReverb, 0, 0).Error, 0u);
    EXPECT_EQ(PinAt(0)->VoiceParams.Levels.SendLevel[0], -200);
    // With the environmental stream closed, index 1 is now the stream opened last.
    EXPECT_EQ(PinAt(1)->VoiceParams.Levels.SendLevel[0], -200);
    filter->ListenerContexts().Remove(kListener);
}

TEST_F(GlobalReverbTest, TurningItOnRacesReloadsOfSlot0)
{
    ASSERT_NE(streams.Open(card_test::PcmFormat(2, 48000, 16)), nullptr);
    std::atomic<bool> done{false};
    std::thread loads([&] {
        for (int n = 0; n < 1000; ++n) {
            // The loads use the default routing's owner, the same one the global reverb uses, so
            // ownership does not keep the two threads apart and they really meet in the slot.
            Slot0().LoadEffect(DefaultRoutingOwner, n % 2 == 0 ? EffectTypeChorus : EffectTypeReverb);
        }
        done = true;
    });
    // Runs for as long as the loads last, and at least 50 times in case they finish early.
    for (int n = 0; !done.load() || n < 50; ++n) {
        filter->SetGlobalReverbActive(n % 2 == 0 ? 1 : 0);
    }
    loads.join();
    // The race can end with the switch in either position and either effect loaded. Going off and
    // then on gives a defined last step, after which the slot must hold the global record.
    filter->SetGlobalReverbActive(0);
    filter->SetGlobalReverbActive(1);
    EXPECT_EQ(filter->GlobalReverbActive(), 1u);
    ExpectSlotRecord(GlobalReverbPresetTable[0]);
}

// ---- heard ----

// The card's front-left output for an impulse on both channels after a silent second. The card takes 32-bit
// samples, so the tail is measured far below what 16 bits would keep.
std::vector<double> PlayImpulse(bool reverb, LONG level, double* rate)
{
    // This helper builds its own driver for each run, in the same order as the fixture: clock,
    // capabilities, image, streams.
    kernel_host::ManualClockScope manual;
    CapabilityTable capabilities{AllOn()};
    CardConfig config;
    config.Preferred = {KSDATAFORMAT_SUBTYPE_PCM, 2, 0x3, 32, 32, 48000, false};
    DriverImage image(config);
    image.Start();
    driver_streams::Streams streams{image};
    HANDLE filter = image.Handle();
    // The switch, level and environment are set before the stream opens, so the reverb has its
    // final values from the first sample.
    EXPECT_EQ(Set(filter, ORVPROPSETID_GlobalReverb, 0, reverb ? 1 : 0).Error, 0u);
    EXPECT_EQ(Set(filter, ORVPROPSETID_GlobalReverb, 1, level).Error, 0u);
    EXPECT_EQ(Set(filter, kRecordSet, 2, 2).Error, 0u);
    HANDLE pin = streams.Open(card_test::PcmFormat(2, 48000, 16));
    EXPECT_NE(pin, nullptr);
    // The function returns a value, so a fatal assertion cannot be used; an empty result makes the
    // size checks in the test fail instead.
    if (!pin) return {};
    constexpr ULONG kFrames = 48000 * 4;
    // The impulse falls on frame 48000, after exactly one second, at 8192 / 32768 = a quarter of
    // full scale.
    QueuedWrite write(pin, Frames16(kFrames, 2, [](ULONG, ULONG i) { return static_cast<int16_t>(i == 48000 ? 8192 : 0); }));
    streams.Run(pin);
    *rate = image.Filter()->OutputStream()->HardwareSampleFormat.SampleRate;
    // The four seconds are converted to the card's own rate and then to periods. The division is
    // cut down to a whole number, so playback stops within the queued data.
    streams.RunPeriods(static_cast<ULONG>(kFrames / 48000.0 * *rate / streams.PeriodFrames()));
    return streams.Sink()->Channel(0);
}

TEST(GlobalReverbHeard, EnvironmentTwoDecaysInItsOwnTimeAtTwoHundredFiftyHertzAndTheLevelScalesIt)
{
    double rate = 0.0;
    // The three runs differ just in the switch and the level, so subtracting one from another
    // leaves the reverb's part.
    const std::vector<double> wet = PlayImpulse(true, 0, &rate);
    const std::vector<double> dry = PlayImpulse(false, 0, &rate);
    const std::vector<double> lower = PlayImpulse(true, -600, &rate);
    // The impulse comes at one second, so 2.5 seconds leave 1.5 for the tail, about one full decay
    // time of 1.49.
    ASSERT_GT(wet.size(), static_cast<size_t>(2.5 * rate));
    ASSERT_GE(wet.size(), dry.size() - 1024);
    // The reverb alone, from the impulse on.
    const size_t from = static_cast<size_t>(rate * 0.99);
    const size_t length = std::min(wet.size(), dry.size()) - from;
    std::vector<float> tail(length);
    double peak = 0.0;
    for (size_t i = 0; i < length; ++i) {
        // The direct sound is the same in both runs and cancels, which leaves the reverb alone.
        tail[i] = static_cast<float>(wet[from + i] - dry[from + i]);
        peak = std::max(peak, std::abs(static_cast<double>(tail[i])));
    }
    // Must hold before the decay is measured, because a decay time taken from silence would mean
    // nothing.
    ASSERT_GT(peak, 1e-4) << "the reverb is heard";
    const double t60 = reverb_test::OctaveT60({tail}, 250.0, rate);
    // The decay time is 1.49 s, and the measured one may lie between about 1.42 and 1.71 s.
    EXPECT_GE(t60, 1.49 * 0.95);
    EXPECT_LE(t60, 1.49 * 1.15);

    // The level is slot 0's return: -600 mB halves the tail (10^-0.3) and leaves the dry sound alone.
    ASSERT_GE(lower.size(), from + length);
    double full = 0.0, reduced = 0.0;
    for (size_t i = 0; i < length; ++i) {
        full += static_cast<double>(tail[i]) * tail[i];
        // Subtracts the dry run from the quieter one too. If the level also scaled the direct
        // sound, a rest of it would remain here and spoil the ratio.
        const double d = lower[from + i] - dry[from + i];
        reduced += d * d;
    }
    // The sums are energies, so the root turns their ratio into one of amplitudes: 10^(-600 /
    // 2000) is about 0.501, where the energies themselves would give about 0.251.
    EXPECT_NEAR(std::sqrt(reduced / full), std::pow(10.0, -0.3), 0.005);
}

} // namespace
