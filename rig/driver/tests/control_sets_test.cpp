// The maker's control sets through the whole driver: a client asks, sets and watches the card's own
// controls on the filter handle, and the values are kept, persisted and announced.
#include "driver/control/control_sets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "driver/interface/driver_property_sets.h"
#include "rig/testing/control_client.h"

namespace {

using namespace control_client;

// One driver per test, with the filter pointer for looking behind the interface and the handle as
// the first client. The capability record and card are parameters, so a derived fixture can start
// a different driver.
class ControlSetsTest : public ::testing::Test {
protected:
    // The table is declared before the image, so the record is in place when the image is
    // constructed; swapping the two members would turn that round.
    explicit ControlSetsTest(const CapabilityRecord& record = AllOn(), CardConfig config = {})
        : capabilities(record), image(std::move(config))
    {
    }
    // BeforeStart is called from here because a base constructor could not reach a derived
    // override. It comes ahead of Start so that its configuration is already there when the driver
    // starts.
    void SetUp() override
    {
        BeforeStart();
        image.Start();
        filter = image.Filter();
        handle = image.Handle();
    }
    virtual void BeforeStart() {}

    // Reads one value and expects a full 4-byte answer. The start value matches nothing the tests
    // expect, so a get that succeeds without writing is noticed. The index is a band for the
    // equaliser and an output mode for the upmix.
    LONG Value(const GUID& set, ULONG id, std::optional<ULONG> index = {})
    {
        LONG value = 0x7E7E7E7E;
        const Reply reply = Get(handle, set, id, &value, index);
        EXPECT_EQ(reply.Error, 0u);
        EXPECT_EQ(reply.Bytes, 4u);
        return value;
    }
    // A second client of the same filter.
    HANDLE OpenClient()
    {
        // Opens the same Wave interface again, which gives a second file handle on the one filter.
        // The caller closes it, and some tests use that close to see the client's event entries
        // go.
        const std::u16string path = image.Rig().InterfacePath(u"Wave");
        HANDLE other = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(other, INVALID_HANDLE_VALUE);
        return other;
    }

    CapabilityTable capabilities;
    DriverImage image;
    CFilterContext* filter = nullptr;
    HANDLE handle = nullptr;
};

// ---- basic support ----

struct DescriptionCase {
    // Kept as a pointer, so the tests can tell a set by its address, as they do for the stereo
    // caps.
    const GUID* Set;
    ULONG Id;
    ULONG Access;
    ULONG Size;     // of the whole description
    ULONG Variant;  // 0 for the plain form
    // Checked against the last stepping range of the answer only. The equaliser has ten ranges and
    // the upmix focus three, and the earlier ones are not compared.
    LONG Min, Max;  // of the last range, for the ranged forms
};

// The sizes add up from a 40-byte head, a 16-byte header per members list, 4 bytes per value and
// 16 per range. One range gives 72, two values 64, three ranges 104. The equaliser bands have a
// list of ten values and one of ten ranges: 40 + 16 + 40 + 16 + 160 = 272.
const DescriptionCase kDescriptions[] = {
    {&ORVPROPSETID_DolbyDecode, 0, kGetSet, 40, 0, 0, 0},
    {&ORVPROPSETID_DolbyDecode, 1, kGetSet, 40, 0, 0, 0},
    {&ORVPROPSETID_DolbyDecode, 2, kGetSet, 40, 0, 0, 0},
    {&ORVPROPSETID_DolbyDecode, 3, kGetSet, 40, 0, 0, 0},
    {&ORVPROPSETID_DolbyDecode, 4, kGetSet, 40, 0, 0, 0},
    {&ORVPROPSETID_DolbyDecode, 5, kGetOnly, 40, 0, 0, 0},
    {&ORVPROPSETID_DtsDecode, 0, kGetSet, 40, 0, 0, 0},
    {&ORVPROPSETID_DtsDecode, 1, kGetSet, 40, 0, 0, 0},
    {&ORVPROPSETID_DtsDecode, 2, kGetSet, 40, 0, 0, 0},
    {&ORVPROPSETID_DtsDecode, 3, kGetOnly, 40, 0, 0, 0},
    {&ORVPROPSETID_Equaliser, 0, kGetSet, 40, 0, 0, 0},
    {&ORVPROPSETID_Equaliser, 1, kGetSet, 272, 3, -1200, 1200},
    {&ORVPROPSETID_Equaliser, 2, kGetSet, 72, 3, -2400, 0},
    {&ORVPROPSETID_BassBoost, 0, kGetSet, 40, 0, 0, 0},
    {&ORVPROPSETID_BassBoost, 1, kGetSet, 72, 3, 0, 1200},
    {&ORVPROPSETID_BassBoost, 2, kGetSet, 72, 19, 10, 200},
    {&ORVPROPSETID_BassManagement, 0, kGetSet, 40, 0, 0, 0},
    {&ORVPROPSETID_BassManagement, 1, kGetSet, 72, 19, 10, 200},
    {&ORVPROPSETID_BassManagement, 2, kGetSet, 72, 3, 0, 2000},
    {&ORVPROPSETID_Glintizer, 0, kGetSet, 40, 0, 0, 0},
    {&ORVPROPSETID_Glintizer, 1, kGetSet, 72, 19, 0, 100},
    {&ORVPROPSETID_StereoModeCaps, 0, kGetOnly, 64, 3, 0, 0},
    {&ORVPROPSETID_StereoDuplication, 0, kGetSet, 40, 0, 0, 0},
    {&ORVPROPSETID_StereoDuplication, 1, kGetSet, 72, 4, -100, 100},
    {&ORVPROPSETID_StereoUpmix, 0, kGetSet, 40, 0, 0, 0},
    {&ORVPROPSETID_StereoUpmix, 1, kGetSet, 104, 4, -100, 100},
    {&ORVPROPSETID_GlobalReverb, 0, kGetSet, 40, 0, 0, 0},
    {&ORVPROPSETID_GlobalReverb, 1, kGetSet, 72, 3, -6000, 1200},
    {&DSPROPSETID_ORB30_ListenerProperties, 1, kGetSet, 40, 0, 0, 0},
    {&DSPROPSETID_ORB30_ListenerProperties, 13, kGetSet, 40, 0, 0, 0},
    {&DSPROPSETID_ORB30_ListenerProperties, 25, kGetSet, 40, 0, 0, 0},
    {&ORVPROPSETID_Speakers, 0, kGetSet, 40, 0, 0, 0},
    {&ORVPROPSETID_Speakers, 1, kGetSet, 40, 0, 0, 0},
    {&ORVPROPSETID_Speakers, 2, kGetSet, 40, 0, 0, 0},
};

TEST_F(ControlSetsTest, EveryPropertyDescribesItselfAtEachBufferSize)
{
    for (const DescriptionCase& c : kDescriptions) {
        SCOPED_TRACE(testing::Message() << c.Set->Data1 << " id " << c.Id);
        // Three bytes cannot hold even the access flags, the smallest answer there is.
        std::vector<BYTE> three(3);
        EXPECT_EQ(Basic(handle, *c.Set, c.Id, three).Error, kRefused);

        std::vector<BYTE> four(4);
        Reply reply = Basic(handle, *c.Set, c.Id, four);
        ASSERT_EQ(reply.Error, 0u);
        EXPECT_EQ(reply.Bytes, 4u);
        ULONG access = 0;
        std::memcpy(&access, four.data(), 4);
        EXPECT_EQ(access, c.Access);

        // Forty bytes, or anything short of the whole: the description's head only.
        for (ULONG size : {40u, c.Size - 1}) {
            // For a plain 40-byte description, one byte less is 39, which no longer holds the
            // head, so only the 40-byte round is run.
            if (size < 40) continue;
            std::vector<BYTE> head(size, 0xEE);
            reply = Basic(handle, *c.Set, c.Id, head);
            ASSERT_EQ(reply.Error, 0u);
            EXPECT_EQ(reply.Bytes, 40u);
            KSPROPERTY_DESCRIPTION d;
            std::memcpy(&d, head.data(), sizeof(d));
            EXPECT_EQ(d.AccessFlags, c.Access);
            // The head names the full size even when only the head fits, so a client can ask again
            // with a buffer large enough.
            EXPECT_EQ(d.DescriptionSize, c.Size);
            EXPECT_EQ(d.PropTypeSet.Set, c.Variant ? KSPROPTYPESETID_General : GUID{});
            EXPECT_EQ(d.PropTypeSet.Id, c.Variant);
            // Plain descriptions have no members list, and the equaliser bands have two: the
            // centre frequencies and the level ranges. The other long forms have one.
            EXPECT_EQ(d.MembersListCount, c.Size == 40 ? 0u : c.Size == 272 ? 2u : 1u);
            // With exactly 40 bytes there is no byte 40 to look at.
            if (size > 40) {
                EXPECT_EQ(head[40], 0xEE) << "nothing past the head";
            }
        }

        // Eight spare bytes: the reported length has to be the description's size and not the
        // buffer's.
        std::vector<BYTE> whole(c.Size + 8, 0xEE);
        reply = Basic(handle, *c.Set, c.Id, whole);
        ASSERT_EQ(reply.Error, 0u);
        EXPECT_EQ(reply.Bytes, c.Size);
        // The stereo caps end in a list of plain values, so their last 16 bytes are not a range.
        if (c.Variant && c.Set != &ORVPROPSETID_StereoModeCaps) {
            KSPROPERTY_STEPPING_LONG last;
            // The last range ends with the description. For the equaliser it starts at 272 - 16 =
            // 256.
            std::memcpy(&last, whole.data() + c.Size - sizeof(last), sizeof(last));
            EXPECT_EQ(last.SteppingDelta, 1u);
            EXPECT_EQ(last.SignedMinimum, c.Min);
            EXPECT_EQ(last.SignedMaximum, c.Max);
        }
    }
}

TEST_F(ControlSetsTest, TheLongDescriptionsListTheBandsTheOutputModesAndTheStereoWays)
{
    std::vector<BYTE> bands(272);
    ASSERT_EQ(Basic(handle, ORVPROPSETID_Equaliser, 1, bands).Error, 0u);
    KSPROPERTY_MEMBERSHEADER header;
    // The first header lies right behind the head at 40, its ten values at 56 to 95, the second
    // header at 96 and the ranges from 112 on.
    std::memcpy(&header, bands.data() + 40, sizeof(header));
    EXPECT_EQ(header.MembersFlags, ULONG(KSPROPERTY_MEMBER_VALUES));
    EXPECT_EQ(header.MembersSize, 4u);
    EXPECT_EQ(header.MembersCount, 10u);
    LONG centres[10];
    std::memcpy(centres, bands.data() + 56, sizeof(centres));
    const LONG expected[10] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    EXPECT_EQ(std::vector<LONG>(centres, centres + 10), std::vector<LONG>(expected, expected + 10));
    std::memcpy(&header, bands.data() + 96, sizeof(header));
    EXPECT_EQ(header.MembersFlags, ULONG(KSPROPERTY_MEMBER_RANGES));
    EXPECT_EQ(header.MembersSize, 16u);
    EXPECT_EQ(header.MembersCount, 10u);

    std::vector<BYTE> focus(104);
    ASSERT_EQ(Basic(handle, ORVPROPSETID_StereoUpmix, 1, focus).Error, 0u);
    std::memcpy(&header, focus.data() + 40, sizeof(header));
    EXPECT_EQ(header.MembersCount, 3u) << "one range per output mode";

    std::vector<BYTE> ways(64);
    ASSERT_EQ(Basic(handle, ORVPROPSETID_StereoModeCaps, 0, ways).Error, 0u);
    std::memcpy(&header, ways.data() + 40, sizeof(header));
    EXPECT_EQ(header.MembersFlags, ULONG(KSPROPERTY_MEMBER_VALUES));
    EXPECT_EQ(header.MembersCount, 2u);
    LONG values[2];
    std::memcpy(values, ways.data() + 56, sizeof(values));
    // The two listed values are 1 and 3. With both stereo capabilities on, the current value is 3;
    // the gate test below gets 1 when the upmix byte is off.
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 3);
    EXPECT_EQ(Value(ORVPROPSETID_StereoModeCaps, 0), 3);
    EXPECT_EQ(Set(handle, ORVPROPSETID_StereoModeCaps, 0, 1).Error, ErrorOf(STATUS_NOT_FOUND))
        << "no set item: the request goes on to the card";
}

// ---- get and set ----

struct ValueCase {
    const GUID* Set;
    ULONG Id;
    // A band for the equaliser, an output mode for the upmix, and empty for values that exist
    // once.
    std::optional<ULONG> Index;
    LONG Default;
    // Differs from the default in each row, because a set to the value already held writes nothing
    // and there would be nothing to find in the registry.
    LONG Good;
    // Empty for the on/off values: they take any number and store it as 0 or 1, so nothing lies
    // outside.
    std::optional<LONG> Outside;
    const char16_t* Name;
};

// In order: bass boost's level and frequency answer once it is on.
const ValueCase kValues[] = {
    {&ORVPROPSETID_DolbyDecode, 0, {}, 0, 1, {}, u"DolbyDecodeEnable"},
    {&ORVPROPSETID_DolbyDecode, 1, {}, 2, 0, 3, u"DolbyDecodePrologic"},
    {&ORVPROPSETID_DolbyDecode, 2, {}, 0, 2, -1, u"DolbyDecodeEx"},
    {&ORVPROPSETID_DolbyDecode, 3, {}, 1, 0, 3, u"DolbyDecodeDynamicRangeComp"},
    {&ORVPROPSETID_DolbyDecode, 4, {}, 0, 1, 7, u"DolbyDecodeSpeakerRemap"},
    {&ORVPROPSETID_DtsDecode, 0, {}, 0, 1, {}, u"DTSDecodeEnable"},
    {&ORVPROPSETID_DtsDecode, 1, {}, 2, 1, 3, u"DTSDecodeEs"},
    {&ORVPROPSETID_DtsDecode, 2, {}, 0, 2, 3, u"DTSDecodeSpeakerRemap"},
    {&ORVPROPSETID_Equaliser, 0, {}, 0, 1, {}, u"EqualiserEnable"},
    {&ORVPROPSETID_Equaliser, 2, {}, 0, -2400, 100, u"EqualiserPreampLevel"},
    {&ORVPROPSETID_Equaliser, 1, 0u, 0, -1200, -1201, u"EqualiserBandLevel[0]"},
    {&ORVPROPSETID_Equaliser, 1, 9u, 0, 1200, 1201, u"EqualiserBandLevel[9]"},
    {&ORVPROPSETID_BassBoost, 0, {}, 0, 1, {}, u"BassBoostEnable"},
    {&ORVPROPSETID_BassBoost, 1, {}, 0, 1200, 1201, u"BassBoostLevel"},
    {&ORVPROPSETID_BassBoost, 2, {}, 10, 200, 9, u"BassBoostFrequency"},
    {&ORVPROPSETID_Glintizer, 0, {}, 0, 1, {}, u"GlintizerEnable"},
    {&ORVPROPSETID_Glintizer, 1, {}, 0, 100, -1, u"GlintizerPercentage"},
    {&ORVPROPSETID_StereoDuplication, 0, {}, 0, 1, {}, u"PanorellStereoDuplicationEnable"},
    {&ORVPROPSETID_StereoDuplication, 1, {}, 0, -100, -101, u"PanorellStereoDuplicationFocus"},
    {&ORVPROPSETID_StereoUpmix, 0, 2u, 0, 1, {}, u"PanorellStereoUpmixEnable[Multichannel]"},
    {&ORVPROPSETID_StereoUpmix, 1, 1u, 0, 100, 101, u"PanorellStereoUpmixFocus[Stereo]"},
    {&ORVPROPSETID_GlobalReverb, 0, {}, 0, 1, {}, u"GlobalReverbEnable"},
    {&ORVPROPSETID_GlobalReverb, 1, {}, -6000, 1200, -6001, u"GlobalReverbLevel"},
};

TEST_F(ControlSetsTest, ValuesAreCheckedStoredPersistedOnceAndReadBack)
{
    for (const ValueCase& c : kValues) {
        SCOPED_TRACE(testing::Message() << c.Set->Data1 << " id " << c.Id);
        LONG value = 0;
        // Three bytes are too few for a LONG. The request fails outright and does not tell the
        // client which size it needs.
        Reply reply = Get(handle, *c.Set, c.Id, &value, c.Index, 3);
        EXPECT_EQ(reply.Error, kRefused);
        EXPECT_EQ(reply.Bytes, 0u) << "no size is reported";
        EXPECT_EQ(Value(*c.Set, c.Id, c.Index), c.Default);

        // A short good value and a full-size bad one are both tried before the first valid set, so
        // the default and the absent registry entry can be checked for both at once.
        EXPECT_EQ(Set(handle, *c.Set, c.Id, c.Good, c.Index, 3).Error, kRefused);
        if (c.Outside) {
            EXPECT_EQ(Set(handle, *c.Set, c.Id, *c.Outside, c.Index).Error, kOutOfRange);
        }
        EXPECT_EQ(Value(*c.Set, c.Id, c.Index), c.Default);
        EXPECT_FALSE(Persisted(image, c.Name)) << "nothing was written yet";

        EXPECT_EQ(Set(handle, *c.Set, c.Id, c.Good, c.Index).Error, 0u);
        EXPECT_EQ(Value(*c.Set, c.Id, c.Index), c.Good);
        EXPECT_EQ(Persisted(image, c.Name), c.Good);

        // The same value again writes nothing.
        Mark(image, c.Name);
        // Mark has put 0x5A5A5A5A in the registry behind the driver's back. If the driver wrote on
        // an unchanged set, the mark would be replaced by the good value.
        EXPECT_EQ(Set(handle, *c.Set, c.Id, c.Good, c.Index).Error, 0u);
        EXPECT_EQ(Persisted(image, c.Name), 0x5A5A5A5A);
        // Puts the real value back in place of the mark; the restarted driver below would
        // otherwise load 0x5A5A5A5A.
        image.SetState(c.Name, &c.Good, 4);
    }

    // A new filter reads every value back.
    image.Restart();
    // The restart gives a new filter and a new handle, so the old ones must not be used any more.
    // The level and frequency of the bass boost can be read right away because its enable was
    // persisted as well.
    filter = image.Filter();
    handle = image.Handle();
    for (const ValueCase& c : kValues) EXPECT_EQ(Value(*c.Set, c.Id, c.Index), c.Good) << c.Set->Data1 << " " << c.Id;
}

// A registry store that can no longer be read: each value still takes effect, but its set fails with the
// store's status instead of seeming kept. A set that changes nothing writes nothing and succeeds.
TEST_F(ControlSetsTest, AValueTheStoreCannotKeepTakesEffectAndItsSetFails)
{
    // Opening with "wb" empties the store's file, and the text put in its place cannot be read as
    // a store. The driver is already running and finds out only when it tries to write.
    std::FILE* file = std::fopen(RegistryStore::Default().FilePath().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("not a store", file);
    std::fclose(file);
    ::testing::internal::CaptureStderr();
    const DWORD unsaved = ErrorOf(STATUS_REGISTRY_CORRUPT);
    for (const ValueCase& c : kValues) {
        SCOPED_TRACE(testing::Message() << c.Set->Data1 << " id " << c.Id);
        // The error tells the client that the value will not survive a restart, while the get
        // below already returns it.
        EXPECT_EQ(Set(handle, *c.Set, c.Id, c.Good, c.Index).Error, unsaved);
        EXPECT_EQ(Value(*c.Set, c.Id, c.Index), c.Good);
        // The value in memory is equal by now, so no write is tried and nothing can fail. A client
        // that simply repeats the set therefore gets success, although the value is still not
        // persisted.
        EXPECT_EQ(Set(handle, *c.Set, c.Id, c.Good, c.Index).Error, 0u);
    }
    // The same rule for the ten-band form. The table left -1200 in band 0 and 1200 in band 9, so
    // this request changes those two as well as band 4.
    LONG levels[10] = {0, 0, 0, 0, 300, 0, 0, 0, 0, 0};
    EXPECT_EQ(Send(handle, IOCTL_KS_PROPERTY, PropertyBytes(ORVPROPSETID_Equaliser, 1, KSPROPERTY_TYPE_SET), levels,
                   sizeof(levels))
                  .Error,
              unsaved);
    EXPECT_EQ(Value(ORVPROPSETID_Equaliser, 1, 4u), 300);
    // The message on stderr has to name the store's file. Fetching the text also ends the capture.
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(RegistryStore::Default().FilePath()), std::string::npos);
}

TEST_F(ControlSetsTest, OnOffValuesAreStoredAsOneAndComparedInThatForm)
{
    ClientEvent watcher;
    ASSERT_EQ(watcher.Enable(handle, ORVPROPSETID_Glintizer, 0).Error, 0u);
    // Any value other than 0 counts as on and is kept as 1, in memory and in the registry alike.
    EXPECT_EQ(Set(handle, ORVPROPSETID_Glintizer, 0, 7).Error, 0u);
    EXPECT_EQ(Value(ORVPROPSETID_Glintizer, 0), 1);
    EXPECT_EQ(Persisted(image, u"GlintizerEnable"), 1);
    EXPECT_EQ(watcher.Taken(), 1);

    // 7 over a stored 1 is no change: nothing written, nothing announced.
    Mark(image, u"GlintizerEnable");
    // The comparison uses the stored form. Comparing the raw 7 with 1 would write and announce a
    // change that is none.
    EXPECT_EQ(Set(handle, ORVPROPSETID_Glintizer, 0, 7).Error, 0u);
    EXPECT_EQ(Persisted(image, u"GlintizerEnable"), 0x5A5A5A5A);
    EXPECT_EQ(watcher.Taken(), 0);

    // "DTSDecodeEnable" set to what it holds succeeds like every other value.
    EXPECT_EQ(Set(handle, ORVPROPSETID_DtsDecode, 0, 0).Error, 0u);
    // The default is 0 already, so the successful set leaves no entry in the registry.
    EXPECT_FALSE(Persisted(image, u"DTSDecodeEnable"));
}

TEST_F(ControlSetsTest, TheDecodersReadOnlyIdsHaveNoValueAndTheirEventsNeverFire)
{
    LONG value = 0;
    // Both ids have a description that offers a get, and yet the get itself is refused.
    EXPECT_EQ(Get(handle, ORVPROPSETID_DolbyDecode, 5, &value).Error, kRefused);
    EXPECT_EQ(Get(handle, ORVPROPSETID_DtsDecode, 3, &value).Error, kRefused);
    ClientEvent dolby;
    // Enabling the event succeeds. The loop then sets the five other Dolby ids, and none of those
    // changes may signal this one.
    ASSERT_EQ(dolby.Enable(handle, ORVPROPSETID_DolbyDecode, 5).Error, 0u);
    for (ULONG id = 0; id < 5; ++id) EXPECT_EQ(Set(handle, ORVPROPSETID_DolbyDecode, id, 1).Error, 0u);
    EXPECT_EQ(dolby.Taken(), 0);
}

TEST_F(ControlSetsTest, ShortRequestsAndBadIndexesChangeNothing)
{
    // A property shorter than a KSPROPERTY never reaches a handler.
    std::vector<BYTE> shortProperty = PropertyBytes(ORVPROPSETID_Glintizer, 1, KSPROPERTY_TYPE_SET);
    // A KSPROPERTY is 24 bytes long; with 20 the flags at its end are missing.
    shortProperty.resize(20);
    LONG value = 50;
    EXPECT_NE(Send(handle, IOCTL_KS_PROPERTY, shortProperty, &value, 4).Error, 0u);
    EXPECT_EQ(Value(ORVPROPSETID_Glintizer, 1), 0);

    // There are ten bands, so 10 is the first index too many. It gives the range error for a set
    // and for a get.
    EXPECT_EQ(Set(handle, ORVPROPSETID_Equaliser, 1, 100, 10u).Error, kOutOfRange);
    EXPECT_EQ(Get(handle, ORVPROPSETID_Equaliser, 1, &value, 10u).Error, kOutOfRange);
    EXPECT_EQ(Set(handle, ORVPROPSETID_Equaliser, 1, 100, 10u, 3).Error, kRefused) << "the size is checked first";
    // An output mode outside 0 to 2 is answered with the plain refusal, unlike a band index.
    // Enabling an event for such a mode gives the range error instead.
    EXPECT_EQ(Set(handle, ORVPROPSETID_StereoUpmix, 1, 50, 3u).Error, kRefused);
    EXPECT_EQ(Get(handle, ORVPROPSETID_StereoUpmix, 1, &value, 3u).Error, kRefused);
    LONG bands[10] = {};
    EXPECT_EQ(Get(handle, ORVPROPSETID_Equaliser, 1, bands, {}, 39).Error, kRefused) << "all bands need 40 bytes";
    // The three values are joined with OR, so the result is 0 only if none of them was changed.
    EXPECT_EQ(filter->State().Values.StereoUpmixFocus[0] | filter->State().Values.StereoUpmixFocus[1] |
                  filter->State().Values.StereoUpmixFocus[2],
              0);
    // The structure starts zeroed and the status is not checked, so a state key that does not
    // exist yet also counts as no values.
    RegistryKeyInfo info{};
    RegistryStore::Default().QueryKeyInfo(image.StateKey(), &info);
    EXPECT_EQ(info.values, 0u);
}

TEST_F(ControlSetsTest, AllTenBandsAreCheckedFirstAndOnlyTheChangedOnesWritten)
{
    // 1201 is one above the limit. It sits in the middle, so the bands before it are valid and
    // would be changed if each band were stored as soon as it was checked.
    LONG levels[10] = {0, 0, 0, 0, 1201, 0, 0, 0, 0, 0};
    Reply reply = Send(handle, IOCTL_KS_PROPERTY, PropertyBytes(ORVPROPSETID_Equaliser, 1, KSPROPERTY_TYPE_SET),
                       levels, sizeof(levels));
    EXPECT_EQ(reply.Error, kOutOfRange);
    // Now band 4 is good and band 7 is bad. Band 4 comes first and still has to stay at 0, so all
    // ten are checked before the first is stored.
    levels[4] = 300;
    levels[7] = -1201;
    reply = Send(handle, IOCTL_KS_PROPERTY, PropertyBytes(ORVPROPSETID_Equaliser, 1, KSPROPERTY_TYPE_SET), levels,
                 sizeof(levels));
    EXPECT_EQ(reply.Error, kOutOfRange);
    EXPECT_EQ(Value(ORVPROPSETID_Equaliser, 1, 4u), 0) << "one bad band changes none";

    // Three watchers: the band that changes, a neighbour that does not, and one without an index
    // that hears of a change in any band.
    ClientEvent band4, band3, all;
    ASSERT_EQ(band4.Enable(handle, ORVPROPSETID_Equaliser, 1, false, 4u).Error, 0u);
    ASSERT_EQ(band3.Enable(handle, ORVPROPSETID_Equaliser, 1, false, 3u).Error, 0u);
    ASSERT_EQ(all.Enable(handle, ORVPROPSETID_Equaliser, 1).Error, 0u);
    levels[7] = 0;
    reply = Send(handle, IOCTL_KS_PROPERTY, PropertyBytes(ORVPROPSETID_Equaliser, 1, KSPROPERTY_TYPE_SET), levels,
                 sizeof(levels));
    ASSERT_EQ(reply.Error, 0u);
    RegistryKeyInfo info{};
    ASSERT_EQ(RegistryStore::Default().QueryKeyInfo(image.StateKey(), &info), STATUS_SUCCESS);
    // Nine of the ten levels equal what is held, so the key gets a single value.
    EXPECT_EQ(info.values, 1u);
    EXPECT_EQ(Persisted(image, u"EqualiserBandLevel[4]"), 300);
    EXPECT_EQ(band4.Taken(), 1);
    EXPECT_EQ(band3.Taken(), 0);
    EXPECT_EQ(all.Taken(), 1) << "the all-bands list once per request";

    LONG read[10] = {};
    reply = Send(handle, IOCTL_KS_PROPERTY, PropertyBytes(ORVPROPSETID_Equaliser, 1, KSPROPERTY_TYPE_GET), read,
                 sizeof(read));
    EXPECT_EQ(reply.Bytes, 40u);
    EXPECT_EQ(std::vector<LONG>(read, read + 10), std::vector<LONG>(levels, levels + 10));

    // The same ten again: no write, no event.
    reply = Send(handle, IOCTL_KS_PROPERTY, PropertyBytes(ORVPROPSETID_Equaliser, 1, KSPROPERTY_TYPE_SET), levels,
                 sizeof(levels));
    EXPECT_EQ(reply.Error, 0u);
    // Taken hands out the signals since the last call, so both counts start from 0 here.
    EXPECT_EQ(band4.Taken() + all.Taken(), 0);

    // One band by its index: its own list and the all-bands list.
    EXPECT_EQ(Set(handle, ORVPROPSETID_Equaliser, 1, -500, 3u).Error, 0u);
    EXPECT_EQ(band3.Taken(), 1);
    EXPECT_EQ(band4.Taken(), 0);
    EXPECT_EQ(all.Taken(), 1);
}

// ---- the capability gate ----

struct GateCase {
    // Offsets into the capability record. Where two are listed, either byte alone is enough to
    // open the set, so both have to be cleared.
    std::vector<size_t> Cleared;  // capability bytes set to 0
    const GUID* Set;
    // For most sets these are all the ids; for the listener properties they are samples.
    std::vector<ULONG> Ids;
    // False for the stereo caps, where no event is tried.
    bool Events;
};

// Starts a new driver for each row with one capability taken away. Description, get and event are
// tried on each listed id, and a set on the first; all have to be refused.
TEST(ControlSetGates, ARowWithoutTheSetsCapabilityByteRefusesAllOfIt)
{
    const GateCase cases[] = {
        {{0}, &ORVPROPSETID_DolbyDecode, {0, 1, 2, 3, 4, 5}, true},
        {{1}, &ORVPROPSETID_DtsDecode, {0, 1, 2, 3}, true},
        {{17}, &ORVPROPSETID_Equaliser, {0, 1, 2}, true},
        {{12}, &ORVPROPSETID_BassBoost, {0, 1, 2}, true},
        {{13}, &ORVPROPSETID_BassManagement, {0, 1, 2}, true},
        {{14}, &ORVPROPSETID_Glintizer, {0, 1}, true},
        {{15, 16}, &ORVPROPSETID_StereoModeCaps, {0}, false},
        {{15, 16}, &ORVPROPSETID_StereoDuplication, {0, 1}, true},
        {{15, 16}, &ORVPROPSETID_StereoUpmix, {0, 1}, true},
        {{11}, &ORVPROPSETID_GlobalReverb, {0, 1}, true},
        {{11}, &DSPROPSETID_ORB30_ListenerProperties, {2, 3, 25}, true},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Set->Data1);
        // Built anew for each row, so a byte cleared for one set does not stay cleared for the
        // next.
        CapabilityRecord record = AllOn();
        for (size_t byte : c.Cleared) reinterpret_cast<BYTE*>(&record)[byte] = 0;
        // The table comes before the image, so the driver starts with this record. Both end with
        // the loop's body, before the next row makes its own.
        CapabilityTable capabilities(record);
        DriverImage image;
        image.Start();
        for (ULONG id : c.Ids) {
            std::vector<BYTE> description(40);
            EXPECT_EQ(Basic(image.Handle(), *c.Set, id, description).Error, kRefused) << id;
            LONG value = 0;
            EXPECT_EQ(Get(image.Handle(), *c.Set, id, &value).Error, kRefused) << id;
            if (c.Events) {
                ClientEvent watcher;
                EXPECT_EQ(watcher.Enable(image.Handle(), *c.Set, id).Error, kRefused) << id;
            }
        }
        // The stereo caps have no set item; a set there goes on to the card and fails with another
        // error, so it says nothing about the gate.
        if (c.Set != &ORVPROPSETID_StereoModeCaps) {
            EXPECT_EQ(Set(image.Handle(), *c.Set, c.Ids.front(), 1).Error, kRefused);
        }
    }
    // One of the two stereo bytes opens the stereo sets; byte 15 alone offers duplication only.
    CapabilityRecord record = AllOn();
    record.StereoUpmix = 0;
    CapabilityTable capabilities(record);
    DriverImage image;
    image.Start();
    LONG ways = 0;
    ASSERT_EQ(Get(image.Handle(), ORVPROPSETID_StereoModeCaps, 0, &ways).Error, 0u);
    // Only duplication is left, so the value drops from 3 to 1.
    EXPECT_EQ(ways, 1);
    std::vector<BYTE> description(64);
    ASSERT_EQ(Basic(image.Handle(), ORVPROPSETID_StereoModeCaps, 0, description).Error, 0u);
    KSPROPERTY_DESCRIPTION d;
    std::memcpy(&d, description.data(), sizeof(d));
    // One value fewer in the list: 40 + 16 + 4 = 60 instead of 64. The head has to follow the
    // capabilities and not a fixed size.
    EXPECT_EQ(d.DescriptionSize, 60u);
    // The upmix set still takes values with its own byte off, because the gate is open as long as
    // one of the two stereo bytes is set.
    EXPECT_EQ(Set(image.Handle(), ORVPROPSETID_StereoUpmix, 1, 40, 0u).Error, 0u);
}

// ---- bass ----

TEST_F(ControlSetsTest, BassBoostWantsNoLowFrequencySpeakerAndBassManagementOne)
{
    LONG value = 0;
    // Stereo: boost answers, management does not (a range error still comes first).
    EXPECT_EQ(Set(handle, ORVPROPSETID_BassBoost, 0, 1).Error, 0u);
    // The speaker mask starts as stereo, 0x3, which has no low frequency speaker.
    EXPECT_EQ(Get(handle, ORVPROPSETID_BassManagement, 0, &value).Error, kRefused);
    EXPECT_EQ(Set(handle, ORVPROPSETID_BassManagement, 0, 1).Error, kRefused);
    EXPECT_EQ(Set(handle, ORVPROPSETID_BassManagement, 2, 2001).Error, kOutOfRange);
    std::vector<BYTE> description(72);
    // The description depends on the capability only, so it is there even while get and set are
    // refused for this speaker layout.
    EXPECT_EQ(Basic(handle, ORVPROPSETID_BassManagement, 2, description).Error, 0u);

    // 0x3F contains the low frequency bit 0x8, which turns the two sets round: boost is refused
    // from here on and management answers.
    ASSERT_EQ(Set(handle, ORVPROPSETID_Speakers, 0, 0x3F).Error, 0u);
    EXPECT_EQ(Get(handle, ORVPROPSETID_BassBoost, 0, &value).Error, kRefused);
    // 600 is a valid level and meets the plain refusal; 1300 on the next line gets the range
    // error, because the range is checked before the speakers.
    EXPECT_EQ(Set(handle, ORVPROPSETID_BassBoost, 1, 600).Error, kRefused);
    EXPECT_EQ(Set(handle, ORVPROPSETID_BassBoost, 1, 1300).Error, kOutOfRange);
    // Management's level and crossover answer only while it is on.
    EXPECT_EQ(Get(handle, ORVPROPSETID_BassManagement, 1, &value).Error, kRefused);
    // The enable comes first. Setting the crossover and the level in front of it would be refused
    // like the get above.
    EXPECT_EQ(Set(handle, ORVPROPSETID_BassManagement, 0, 1).Error, 0u);
    EXPECT_EQ(Set(handle, ORVPROPSETID_BassManagement, 1, 80).Error, 0u);
    EXPECT_EQ(Set(handle, ORVPROPSETID_BassManagement, 2, 2000).Error, 0u);
    EXPECT_EQ(Value(ORVPROPSETID_BassManagement, 1), 80);
    EXPECT_EQ(Persisted(image, u"BassManagementSubwooferLevel"), 2000);
    EXPECT_EQ(Value(ORVPROPSETID_Speakers, 0), 0x3F);
}

TEST_F(ControlSetsTest, ReadingTheBoostLevelWhileBoostIsOffFails)
{
    LONG value = 0;
    EXPECT_EQ(Get(handle, ORVPROPSETID_BassBoost, 1, &value).Error, kRefused);
    EXPECT_EQ(Get(handle, ORVPROPSETID_BassBoost, 2, &value).Error, kRefused);
    // The switch itself can always be read with this stereo layout; a client asks it first to
    // learn whether level and frequency will answer.
    EXPECT_EQ(Value(ORVPROPSETID_BassBoost, 0), 0);
}

// ---- change events ----

TEST_F(ControlSetsTest, TwoClientsAreBothSignalledAndAOneShotFiresOnce)
{
    HANDLE second = OpenClient();
    ClientEvent first(false), other(false), once(false);
    ASSERT_EQ(first.Enable(handle, ORVPROPSETID_Equaliser, 2).Error, 0u);
    ASSERT_EQ(other.Enable(second, ORVPROPSETID_Equaliser, 2).Error, 0u);
    ASSERT_EQ(once.Enable(second, ORVPROPSETID_Equaliser, 2, true).Error, 0u);
    // The entries of both clients share one list, since they watch the same property of the same
    // filter.
    EXPECT_EQ(filter->EventList(control_events::kEqualiserPreamp).GetCount(), 3u);

    ASSERT_EQ(Set(handle, ORVPROPSETID_Equaliser, 2, -600).Error, 0u);
    EXPECT_EQ(first.Taken(), 1);
    EXPECT_EQ(other.Taken(), 1);
    EXPECT_EQ(once.Taken(), 1);
    EXPECT_EQ(filter->EventList(control_events::kEqualiserPreamp).GetCount(), 2u) << "the one-shot left its list";

    // The second change shows the difference: the two lasting entries are signalled again, the
    // one-shot is not.
    ASSERT_EQ(Set(handle, ORVPROPSETID_Equaliser, 2, -700).Error, 0u);
    EXPECT_EQ(first.Taken(), 1);
    EXPECT_EQ(other.Taken(), 1);
    EXPECT_EQ(once.Taken(), 0);

    // The other client's close drops its entry; the first client is still told.
    CloseHandle(second);
    // Three entries at first, less the one-shot that fired and the one that went with the closed
    // handle.
    EXPECT_EQ(filter->EventList(control_events::kEqualiserPreamp).GetCount(), 1u);
    ASSERT_EQ(Set(handle, ORVPROPSETID_Equaliser, 2, -800).Error, 0u);
    EXPECT_EQ(first.Taken(), 1);
    EXPECT_EQ(other.Taken(), 0);
}

TEST_F(ControlSetsTest, ABandEntryLeavesItsOwnListOnDisableOnFiringAndOnClose)
{
    // Each band has a list of its own, found by adding the band to the first list's number.
    const ULONG band5 = control_events::kEqualiserBand0 + 5;
    ClientEvent watcher;
    ASSERT_EQ(watcher.Enable(handle, ORVPROPSETID_Equaliser, 1, false, 5u).Error, 0u);
    EXPECT_EQ(filter->EventList(band5).GetCount(), 1u);
    EXPECT_EQ(watcher.Disable(handle).Error, 0u);
    EXPECT_EQ(filter->EventList(band5).GetCount(), 0u);
    // The change is real, so the silence below comes from the disable and not from an unchanged
    // value. The levels 300 and 400 further down differ for the same reason.
    EXPECT_EQ(Set(handle, ORVPROPSETID_Equaliser, 1, 200, 5u).Error, 0u);
    EXPECT_EQ(watcher.Taken(), 0);

    ASSERT_EQ(watcher.Enable(handle, ORVPROPSETID_Equaliser, 1, true, 5u).Error, 0u);
    EXPECT_EQ(Set(handle, ORVPROPSETID_Equaliser, 1, 300, 5u).Error, 0u);
    EXPECT_EQ(watcher.Taken(), 1);
    EXPECT_EQ(filter->EventList(band5).GetCount(), 0u);
    EXPECT_EQ(Set(handle, ORVPROPSETID_Equaliser, 1, 400, 5u).Error, 0u);
    EXPECT_EQ(watcher.Taken(), 0);

    // The entry belongs to the handle it was enabled on. Closing that handle has to remove it from
    // the band's list, not only from a list without an index.
    HANDLE second = OpenClient();
    ASSERT_EQ(watcher.Enable(second, ORVPROPSETID_Equaliser, 1, false, 5u).Error, 0u);
    CloseHandle(second);
    EXPECT_EQ(filter->EventList(band5).GetCount(), 0u);

    // Band 10, short event data, and the event's own basic support.
    EXPECT_EQ(watcher.Enable(handle, ORVPROPSETID_Equaliser, 1, false, 10u).Error, kOutOfRange);
    EXPECT_NE(watcher.Enable(handle, ORVPROPSETID_Equaliser, 0, false, {}, {}, 31).Error, 0u);
    ULONG flags = 0;
    // A basic support request on the event returns flags saying how it may be enabled: lasting or
    // one-shot.
    const Reply reply = Send(handle, IOCTL_KS_ENABLE_EVENT,
                             PropertyBytes(ORVPROPSETID_Equaliser, 1, KSEVENT_TYPE_BASICSUPPORT), &flags, sizeof(flags));
    EXPECT_EQ(reply.Error, 0u);
    EXPECT_EQ(flags, ULONG(KSEVENT_TYPE_ENABLE | KSEVENT_TYPE_ONESHOT));
    // Also covers the two enables that failed: a refused request must not leave an entry behind.
    for (ULONG i = 0; i < CFilterContext::kEventLists; ++i) EXPECT_EQ(filter->EventList(i).GetCount(), 0u) << i;
}

TEST_F(ControlSetsTest, AnUpmixEventForOneOutputModeIgnoresTheOthers)
{
    ClientEvent headphone, any;
    // The last argument is the output mode, here 0 for headphones; the empty one before it is the
    // band. The other watcher gives no mode and hears of all three.
    ASSERT_EQ(headphone.Enable(handle, ORVPROPSETID_StereoUpmix, 1, false, {}, 0u).Error, 0u);
    ASSERT_EQ(any.Enable(handle, ORVPROPSETID_StereoUpmix, 1).Error, 0u);
    EXPECT_EQ(filter->EventList(control_events::kUpmixFocusMode0).GetCount(), 1u);
    ClientEvent wrong;
    EXPECT_EQ(wrong.Enable(handle, ORVPROPSETID_StereoUpmix, 1, false, {}, 3u).Error, kOutOfRange);

    // Mode 2 changes, so only the watcher without a mode is told. The same focus for mode 0 below
    // is a change again, because each mode keeps its own value.
    EXPECT_EQ(Set(handle, ORVPROPSETID_StereoUpmix, 1, 30, 2u).Error, 0u);
    EXPECT_EQ(headphone.Taken(), 0);
    EXPECT_EQ(any.Taken(), 1);
    EXPECT_EQ(Set(handle, ORVPROPSETID_StereoUpmix, 1, 30, 0u).Error, 0u);
    EXPECT_EQ(headphone.Taken(), 1);
    EXPECT_EQ(any.Taken(), 1);
    EXPECT_EQ(Set(handle, ORVPROPSETID_StereoUpmix, 0, 1, 0u).Error, 0u);
    EXPECT_EQ(headphone.Taken() + any.Taken(), 0) << "the enable has lists of its own";
}

// ---- speakers ----

// A speaker property as the audio set offers it on one of the filter's nodes (by its template index).
class SpeakerClient {
public:
    // Keeps the handle and the filter without owning them, so it must not outlive the fixture's
    // image or be used after a restart.
    SpeakerClient(HANDLE handle, CFilterContext* filter) : handle_(handle), filter_(filter) {}
    static constexpr ULONG kThreeD = 1;
    static constexpr ULONG kDac = CFilterContext::kDacNode;

    // Returns the reply unchecked, because the tests look at refusals too. GetOn, in contrast,
    // expects success and returns the value.
    Reply SetOn(ULONG node, ULONG id, LONG value)
    {
        return Send(handle_, IOCTL_KS_PROPERTY, NodeBytes(KSPROPSETID_Audio, id, KSPROPERTY_TYPE_SET, Node(node)),
                    &value, sizeof(value));
    }
    Reply ChannelConfig(ULONG node, LONG mask) { return SetOn(node, KSPROPERTY_AUDIO_CHANNEL_CONFIG, mask); }
    Reply Geometry(ULONG node, LONG geometry) { return SetOn(node, KSPROPERTY_AUDIO_STEREO_SPEAKER_GEOMETRY, geometry); }
    LONG GetOn(ULONG node, ULONG id)
    {
        LONG value = 0x7E7E7E7E;
        const Reply reply = Send(handle_, IOCTL_KS_PROPERTY,
                                 NodeBytes(KSPROPSETID_Audio, id, KSPROPERTY_TYPE_GET, Node(node)), &value, sizeof(value));
        EXPECT_EQ(reply.Error, 0u);
        return value;
    }

private:
    // Clients address nodes by the index the filter really gave them. The map turns the template's
    // index into that one, which need not be the same number.
    ULONG Node(ULONG templateNode) const { return filter_->NodeIndexMap()[templateNode]; }
    HANDLE handle_;
    CFilterContext* filter_;
};

TEST_F(ControlSetsTest, AudioPropertyRequestsFollowTheIgnoreFlagAndTheirOwnRules)
{
    SpeakerClient audio(handle, filter);
    using S = SpeakerClient;
    ClientEvent mask, geometry, ignore;
    ASSERT_EQ(mask.Enable(handle, ORVPROPSETID_Speakers, 0).Error, 0u);
    ASSERT_EQ(geometry.Enable(handle, ORVPROPSETID_Speakers, 1).Error, 0u);
    ASSERT_EQ(ignore.Enable(handle, ORVPROPSETID_Speakers, 2).Error, 0u);

    // The ignore flag starts at 1: audio requests change nothing, on the 3D node still "successfully".
    EXPECT_EQ(Value(ORVPROPSETID_Speakers, 2), 1);
    // With the flag on, the DAC node refuses openly while the 3D node reports success. In both
    // cases the mask stays 0x3 and no event comes.
    EXPECT_EQ(audio.ChannelConfig(S::kDac, 0x3F).Error, kRefused);
    EXPECT_EQ(audio.ChannelConfig(S::kThreeD, 0x3F).Error, 0u);
    EXPECT_EQ(audio.GetOn(S::kDac, KSPROPERTY_AUDIO_CHANNEL_CONFIG), 0x3);
    EXPECT_EQ(mask.Taken(), 0);

    // The flag is written and announced on every set, also to the value it holds.
    ASSERT_EQ(Set(handle, ORVPROPSETID_Speakers, 2, 5).Error, 0u);
    EXPECT_EQ(Value(ORVPROPSETID_Speakers, 2), 1);
    EXPECT_EQ(Persisted(image, u"SpeakerIgnoreDSConfiguration"), 1);
    EXPECT_EQ(ignore.Taken(), 1);
    // The 0 takes effect here: from now on requests through the audio set are looked at and no
    // longer dropped.
    ASSERT_EQ(Set(handle, ORVPROPSETID_Speakers, 2, 0).Error, 0u);
    EXPECT_EQ(ignore.Taken(), 1);

    // The wide form 0xFF is stored and persisted as 0x63F, so side speakers take the place of the
    // two extra front ones.
    EXPECT_EQ(audio.ChannelConfig(S::kDac, 0xFF).Error, 0u);
    EXPECT_EQ(Value(ORVPROPSETID_Speakers, 0), 0x63F) << "7.1 through the audio set is 7.1 surround";
    EXPECT_EQ(Persisted(image, u"SpeakerConfiguration"), 0x63F);
    EXPECT_EQ(mask.Taken(), 1);
    EXPECT_EQ(audio.ChannelConfig(S::kThreeD, 0x3).Error, 0u);
    EXPECT_EQ(Value(ORVPROPSETID_Speakers, 0), 0x63F) << "stereo from the 3D node is ignored";
    EXPECT_EQ(mask.Taken(), 0);

    // 0x60F is 5.1 with side speakers. While it is set, a 5.1 request with back speakers through
    // the audio set is refused, so the client's own choice is not overwritten.
    ASSERT_EQ(Set(handle, ORVPROPSETID_Speakers, 0, 0x60F).Error, 0u);
    EXPECT_EQ(audio.ChannelConfig(S::kDac, 0x3F).Error, kRefused);
    // With 0x13F set, both forms of 7.1 are refused through the audio set.
    ASSERT_EQ(Set(handle, ORVPROPSETID_Speakers, 0, 0x13F).Error, 0u);
    EXPECT_EQ(audio.ChannelConfig(S::kDac, 0xFF).Error, kRefused);
    EXPECT_EQ(audio.ChannelConfig(S::kDac, 0x63F).Error, kRefused);
    EXPECT_EQ(Set(handle, ORVPROPSETID_Speakers, 0, 0).Error, kRefused) << "no direct output configured";
    EXPECT_EQ(Value(ORVPROPSETID_Speakers, 0), 0x13F);
    // Two events for the two successful maker sets, 0x60F and 0x13F; none of the four refusals was
    // announced.
    EXPECT_EQ(mask.Taken(), 2);

    // Geometry: only with the stereo mask; the maker set keeps -1 or 20, the audio set rounds to them.
    EXPECT_EQ(Set(handle, ORVPROPSETID_Speakers, 1, -1).Error, kRefused);
    ASSERT_EQ(Set(handle, ORVPROPSETID_Speakers, 0, 0x3).Error, 0u);
    EXPECT_EQ(Set(handle, ORVPROPSETID_Speakers, 1, 10).Error, kRefused);
    EXPECT_EQ(Set(handle, ORVPROPSETID_Speakers, 1, 181).Error, kRefused);
    EXPECT_EQ(audio.Geometry(S::kDac, 4).Error, kRefused);
    // -1 means headphones: the value is stored, and the engine's render settings follow at once.
    EXPECT_EQ(audio.Geometry(S::kDac, -1).Error, 0u);
    EXPECT_EQ(Value(ORVPROPSETID_Speakers, 1), -1);
    EXPECT_TRUE(filter->Engine().Settings.Headphones);
    EXPECT_EQ(geometry.Taken(), 1);
    // The audio set accepts 10 and stores 20, where the maker's set refused the same 10 above. The
    // engine leaves its headphone setting.
    EXPECT_EQ(audio.Geometry(S::kDac, 10).Error, 0u);
    EXPECT_EQ(Value(ORVPROPSETID_Speakers, 1), 20);
    EXPECT_FALSE(filter->Engine().Settings.Headphones);
    // Reported as a success although nothing is stored, as with the 3D node's stereo mask above.
    EXPECT_EQ(audio.Geometry(S::kThreeD, -1).Error, 0u);
    EXPECT_EQ(Value(ORVPROPSETID_Speakers, 1), 20) << "the 3D node never sets the geometry";
    EXPECT_EQ(audio.GetOn(S::kThreeD, KSPROPERTY_AUDIO_STEREO_SPEAKER_GEOMETRY), 20);
    // One event for the step from -1 to 20; the request on the 3D node adds none.
    EXPECT_EQ(geometry.Taken(), 1);
    EXPECT_EQ(Persisted(image, u"SpeakerGeometry"), 20);
}

// Speaker settings mirrored to the card, 5.1 remapped, the empty mask allowed, the ignore flag off.
class ForwardingSpeakersTest : public ControlSetsTest {
protected:
    // All four switches have to be in the configuration before the start. The last one starts the
    // ignore flag at 0, so audio requests work without being enabled first.
    void BeforeStart() override
    {
        image.SetConfiguration(u"ForwardSpeakerConfiguration", 1);
        image.SetConfiguration(u"RemapDSSpeakerConfiguration", 1);
        image.SetConfiguration(u"DirectOutEnable", 1);
        image.SetConfiguration(u"IgnoreDSSpeakerConfiguration", 0);
    }
    // Picks one kind of setting out of the card's record and keeps the order of arrival, so the
    // tests can compare the whole sequence and notice an extra message as well as a missing one.
    std::vector<LONG> Mirrored(ULONG id)
    {
        std::vector<LONG> values;
        for (const CardSpeakerSetting& s : image.Rig().Card().SpeakerSettings())
            if (s.Id == id) values.push_back(s.Value);
        return values;
    }
};

TEST_F(ForwardingSpeakersTest, TakenValuesReachTheCardAsRequestedAndRefusedOnesNever)
{
    SpeakerClient audio(handle, filter);
    // The stored mask becomes 0x60F, while the card is told the 0x3F that was asked for.
    EXPECT_EQ(audio.ChannelConfig(SpeakerClient::kDac, 0x3F).Error, 0u);
    EXPECT_EQ(Value(ORVPROPSETID_Speakers, 0), 0x60F);
    EXPECT_EQ(Set(handle, ORVPROPSETID_Speakers, 0, 0x3F).Error, 0u);
    EXPECT_EQ(Value(ORVPROPSETID_Speakers, 0), 0x3F) << "the maker set is not remapped";
    EXPECT_EQ(audio.ChannelConfig(SpeakerClient::kThreeD, 0x3).Error, 0u);
    // An empty mask is accepted because direct output is configured; without that it is refused.
    EXPECT_EQ(Set(handle, ORVPROPSETID_Speakers, 0, 0).Error, 0u);
    EXPECT_EQ(Value(ORVPROPSETID_Speakers, 0), 0);
    // Three entries for four requests: the audio set's 5.1, the maker's 5.1 and the empty mask.
    // The 3D node's stereo request reported success but was ignored, so it must not show up here.
    EXPECT_EQ(Mirrored(KSPROPERTY_AUDIO_CHANNEL_CONFIG), (std::vector<LONG>{0x3F, 0x3F, 0}));

    ASSERT_EQ(Set(handle, ORVPROPSETID_Speakers, 0, 0x3).Error, 0u);
    // Refused by the maker's set, so the 10 found in the record can only be the one from the audio
    // set on the next line.
    EXPECT_EQ(Set(handle, ORVPROPSETID_Speakers, 1, 10).Error, kRefused);
    EXPECT_EQ(audio.Geometry(SpeakerClient::kDac, 10).Error, 0u);
    EXPECT_EQ(audio.Geometry(SpeakerClient::kThreeD, -1).Error, 0u);
    EXPECT_EQ(Set(handle, ORVPROPSETID_Speakers, 1, -1).Error, 0u);
    // The card gets the requested 10 and not a rounded value. The -1 is the maker's; the one from
    // the 3D node before it would show as a third entry.
    EXPECT_EQ(Mirrored(KSPROPERTY_AUDIO_STEREO_SPEAKER_GEOMETRY), (std::vector<LONG>{10, -1}));
    EXPECT_EQ(image.Rig().Card().SpeakerValue(KSPROPERTY_AUDIO_STEREO_SPEAKER_GEOMETRY), -1);
}

// ---- stereo upmix and duplication ----

TEST_F(ControlSetsTest, AnUpmixRequestWithoutAModeFollowsTheSpeakerLayout)
{
    // A reference to the engine's live settings, so each check below sees what the latest set did
    // there.
    const CRenderSettings& settings = filter->Engine().Settings;
    EXPECT_EQ(CurrentStereoOutputMode(0x3, 20), StereoOutputStereo);
    // No mode is given. The stereo mask with geometry 20 means stereo output, so the focus goes to
    // mode 1, and the registry name says so.
    ASSERT_EQ(Set(handle, ORVPROPSETID_StereoUpmix, 1, 40).Error, 0u);
    EXPECT_EQ(Persisted(image, u"PanorellStereoUpmixFocus[Stereo]"), 40);
    EXPECT_EQ(settings.StereoUpmix.Focus[StereoOutputStereo], 40);

    // Geometry -1 turns the same mask into headphone output. Requests without a mode now go to
    // mode 0.
    ASSERT_EQ(Set(handle, ORVPROPSETID_Speakers, 1, -1).Error, 0u);
    ASSERT_EQ(Set(handle, ORVPROPSETID_StereoUpmix, 0, 1).Error, 0u);
    EXPECT_EQ(Persisted(image, u"PanorellStereoUpmixEnable[Headphone]"), 1);
    EXPECT_EQ(settings.StereoUpmix.Enable[StereoOutputHeadphone], 1);
    EXPECT_EQ(Value(ORVPROPSETID_StereoUpmix, 1), 0) << "the headphone mode keeps its own focus";

    // Six speakers mean multichannel output, mode 2, although the geometry stored before was the
    // headphone one.
    ASSERT_EQ(Set(handle, ORVPROPSETID_Speakers, 0, 0x3F).Error, 0u);
    ASSERT_EQ(Set(handle, ORVPROPSETID_StereoUpmix, 1, -30).Error, 0u);
    EXPECT_EQ(Persisted(image, u"PanorellStereoUpmixFocus[Multichannel]"), -30);
    EXPECT_EQ(Value(ORVPROPSETID_StereoUpmix, 1), -30);
    // Reading with an explicit index shows that the change of layout left the other modes' values
    // where they were.
    EXPECT_EQ(Value(ORVPROPSETID_StereoUpmix, 1, 1u), 40);
    EXPECT_EQ(Value(ORVPROPSETID_StereoUpmix, 0, 0u), 1);

    // Duplication has one focus and one enable for all layouts, so it needs no mode.
    ASSERT_EQ(Set(handle, ORVPROPSETID_StereoDuplication, 1, 55).Error, 0u);
    EXPECT_EQ(settings.StereoDuplication.Focus, 55);
    ASSERT_EQ(Set(handle, ORVPROPSETID_StereoDuplication, 0, 1).Error, 0u);
    EXPECT_EQ(settings.StereoDuplication.Enable, 1);
    LONG value = 0;
    // A get with two bytes is refused with or without modes, even though both values were set
    // successfully before.
    EXPECT_EQ(Get(handle, ORVPROPSETID_StereoDuplication, 1, &value, {}, 2).Error, kRefused);
    EXPECT_EQ(Get(handle, ORVPROPSETID_StereoUpmix, 1, &value, {}, 2).Error, kRefused);
}

} // namespace
