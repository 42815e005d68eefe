/*
 * Runs gtest cases on the filter context that a DriverImage builds. A test first puts
 * configuration or state values in the registry store, then calls Start or Restart, and checks the
 * filter directly, through the opened handle, or by reading the store again. Values must be in
 * place before the start, and the filter pointer is fetched after it because a restart gives a new
 * one to look at. Later groups reuse the same setup for hand-made client streams, for DRM content
 * ids mixed through fake routines, for two processes writing one store, and for format
 * intersection up to opening a pin with the answer.
 */
#include "driver/control/filter_context.h"
#include "driver/control/voice_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "driver/control/voice_pin.h"
#include "driver/core/base/reg_key.h"
#include "driver/core/device/device_base.h"
#include "driver/core/device/filter_device.h"
#include "driver/core/device/startup.h"
#include "driver/core/device/wmi_device.h"
#include "driver/core/streams/client_stream.h"
#include "driver/core/testing/malformed_requests.h"
#include "driver/spatifex.h"
#include "outside/card/card_rig.h"
#include "outside/card/testing/card_client.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"
#include "platform/registry/registry_store.h"
#include "platform/registry/temp_registry.h"
#include "platform/wdm/testing/send_irp.h"
#include "platform/win32/device_io.h"
#include "rig/testing/driver_image.h"

namespace {

class FilterContextTest : public ::testing::Test {
protected:
    // Declared ahead of the image on purpose: members are built in this order and destroyed in
    // reverse, so the table is in place before the image exists and outlives it. No test names it
    // again; it works by being alive while the image runs.
    CapabilityTable capabilities{AllOn()};
    DriverImage image;
};

TEST_F(FilterContextTest, EveryCapabilityOnMergesTheVoiceDecodingAndEqualiserTopologies)
{
    image.SetConfiguration(u"EQEnable", 1);
    image.Start();
    CFilterContext* filter = image.Filter();
    const CFilterDescriptor& d = filter->Descriptor();
    // These are assertions rather than expectations because the maps are indexed below. The two
    // equaliser maps are null when that topology is not merged, as the defaults test shows, so a
    // failure here has to stop the test.
    ASSERT_NE(filter->PinIndexMap(), nullptr);
    ASSERT_NE(filter->EqualiserPinMap(), nullptr);
    ASSERT_NE(filter->EqualiserNodeMap(), nullptr);

    // Every template pin and node has a place, and each place is the template's kind.
    const ULONG voice = filter->PinIndexMap()[0];
    const ULONG decoding = filter->PinIndexMap()[1];
    ASSERT_LT(voice, d.PinCount);
    ASSERT_LT(decoding, d.PinCount);
    EXPECT_NE(voice, decoding);
    EXPECT_EQ(d.Pins[voice].InstancesPossible, 65u);
    EXPECT_EQ(d.Pins[voice].GlobalInstancesPossible, 65u);
    EXPECT_EQ(d.Pins[decoding].InstancesPossible, 1u);
    // Listed in template order, so entry n is the kind expected at merged node NodeIndexMap()[n].
    // The same kind occurs several times, which is why the check goes through the map instead of
    // searching the descriptor for a type. The table must keep at least kMainNodes entries.
    const GUID* mainTypes[] = {&KSNODETYPE_VOLUME, &KSNODETYPE_3D_EFFECTS, &KSNODETYPE_SRC,
                               &KSNODETYPE_VOLUME, &KSNODETYPE_SUPERMIX,   &KSNODETYPE_VOLUME,
                               &KSNODETYPE_VOLUME, &KSNODETYPE_SUM,        &KSNODETYPE_DAC};
    for (ULONG n = 0; n < CFilterContext::kMainNodes; ++n) {
        ASSERT_LT(filter->NodeIndexMap()[n], d.NodeCount) << n;
        EXPECT_EQ(d.Nodes[filter->NodeIndexMap()[n]].Type, *mainTypes[n]) << n;
    }
    for (ULONG p = 0; p < CFilterContext::kEqualiserPins; ++p) {
        // The bound is asserted before the mapped value is used as an index, here and in the node
        // loops, so a wrong map entry ends the test instead of reading past the descriptor.
        // Template pins 0 to 9 are inputs and those after them are outputs.
        ASSERT_LT(filter->EqualiserPinMap()[p], d.PinCount) << p;
        EXPECT_EQ(d.Pins[filter->EqualiserPinMap()[p]].DataFlow,
                  p < 10 ? ULONG(KSPIN_DATAFLOW_IN) : KSPIN_DATAFLOW_OUT);
    }
    for (ULONG n = 0; n < CFilterContext::kEqualiserNodes; ++n) {
        ASSERT_LT(filter->EqualiserNodeMap()[n], d.NodeCount) << n;
        const GUID& type = d.Nodes[filter->EqualiserNodeMap()[n]].Type;
        // The template order is ten volumes at 0 to 9, the AGC node at 10, and sums after that.
        EXPECT_EQ(type, n < 10 ? KSNODETYPE_VOLUME : n == 10 ? KSNODETYPE_AGC : KSNODETYPE_SUM) << n;
    }

    // A client sees the same through the handle.
    EXPECT_EQ(image.Count(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES), d.NodeCount);
    EXPECT_EQ(image.PinCount(), d.PinCount);
    // The instance property answers with the possible count from the descriptor, so the client
    // reads the same 65 that was checked on the pin above.
    EXPECT_EQ(image.PinProperty(KSPROPERTY_PIN_CINSTANCES, voice), 65u);
}

TEST_F(FilterContextTest, WithoutAConfigurationKeyTheDefaultsHold)
{
    // Nothing is written to the store first, so the values below come from the built-in defaults.
    // Several later tests rely on them, for example 65 voice instances and DynamicMix 1.
    image.Start();
    CFilterContext* filter = image.Filter();
    const ULONG voice = filter->PinIndexMap()[0];
    EXPECT_EQ(filter->Descriptor().Pins[voice].InstancesPossible, 65u);
    EXPECT_EQ(filter->Configuration().DynamicMix, 1u);
    EXPECT_EQ(filter->Configuration().StereoExpansionEnable, 1u);
    EXPECT_EQ(filter->Configuration().EqEnable, 0u);
    EXPECT_FALSE(filter->GlintizerCapPresent());
    EXPECT_EQ(filter->EqualiserPinMap(), nullptr) << "\"EQEnable\" is 0 by default";
    EXPECT_EQ(filter->State().Values.SpeakerIgnoreDSConfiguration, 1u);
    EXPECT_EQ(filter->EqualiserBandVolume(0), CFilterContext::kEqualiserBandVolumeDefault);
    EXPECT_EQ(filter->EngineStatus(), STATUS_SUCCESS);
    for (ULONG i = 0; i < CEffectSlotHost::SlotCount; ++i) {
        const CEffectSlot* slot = filter->SlotHost().GetSlot(i);
        ASSERT_NE(slot, nullptr);
        // Slot index and engine bus index have to agree: slot i is compared with bus i, so a
        // changed order on either side fails here.
        EXPECT_EQ(slot->SlotBus, filter->Engine().GetBus(i)) << "slot " << i << " sits on its engine send bus";
        EXPECT_EQ(slot->GetOwner(), 0) << "no slot is claimed before a client sets a version";
    }
}

// The listener contexts are the engine's per-period model; the filter's end closes the ones left.
TEST_F(FilterContextTest, ListenerContextsRideTheEnginesPeriodAndCloseWithTheFilter)
{
    image.Start();
    CFilterContext* filter = image.Filter();
    CListenerContextList& contexts = filter->ListenerContexts();
    // The cast yields the address of the IParamModel part of the list, which is the pointer type
    // the engine setting is compared with.
    EXPECT_EQ(filter->Engine().Settings.Model, static_cast<IParamModel*>(&contexts));
    ASSERT_EQ(contexts.Add(77), 1);
    CListenerContext* context = contexts.Find(77);
    ASSERT_NE(context, nullptr);
    // Setting a version on the context is what claims the slot. Before it the owner is 0, as the
    // defaults test checks; afterwards slot 1 of the filter's own host shows the default routing
    // owner.
    context->SetApiVersion(ApiVersionOrb4);
    EXPECT_EQ(filter->SlotHost().GetSlot(1)->GetOwner(), DefaultRoutingOwner) << "on the filter's own slots";
    CVoiceParams voice;
    ASSERT_TRUE(context->AddVoice(voice));
    // The test gives up its hold on the context here but leaves it in the list, so that the stop
    // below has a context still to close.
    context->Release();
    // Stopped by hand instead of being left to the fixture. The voice is a local and would be gone
    // before the fixture's image is destroyed, so the detach has to happen while the voice still
    // exists and can be asked for its context.
    image.Stop();
    EXPECT_EQ(voice.GetContext(), nullptr) << "the filter's end detached the voice";
}

TEST_F(FilterContextTest, MaxPcmStreamsSetsBothVoicePinLimitsAndZeroChangesNothing)
{
    // With 8, both descriptor limits and the client's answer become 8. With 0 they are 65 again,
    // so zero means "keep the default" and not "no streams". Running 8 first also shows that the
    // earlier limit does not survive the restart.
    for (ULONG max : {8u, 0u}) {
        SCOPED_TRACE(max);
        image.SetConfiguration(u"MaxPCMStreams", max);
        image.Restart();
        CFilterContext* filter = image.Filter();
        const PinDescriptor& pin = filter->Descriptor().Pins[filter->PinIndexMap()[0]];
        EXPECT_EQ(pin.InstancesPossible, max ? max : 65u);
        EXPECT_EQ(pin.GlobalInstancesPossible, max ? max : 65u);
        EXPECT_EQ(image.PinProperty(KSPROPERTY_PIN_CINSTANCES, filter->PinIndexMap()[0]), max ? max : 65u);
    }
}

TEST_F(FilterContextTest, ConfigurationValuesAreRawBytesOfAtMostFour)
{
    // The bytes are in little-endian order. The default 1 is held as 01 00 00 00; replacing its
    // first two bytes gives CD AB 00 00, which reads as 0x0000ABCD.
    const BYTE two[2] = {0xCD, 0xAB};
    image.SetConfiguration(u"DynamicMix", two, 2, REG_BINARY);
    // All zeros, so that even a partial copy would turn the default 1 into 0. The value still
    // being 1 afterwards shows that nothing was taken.
    const BYTE six[6] = {0, 0, 0, 0, 0, 0};
    image.SetConfiguration(u"StereoExpansionEnable", six, 6, REG_BINARY);
    image.SetConfiguration(u"GlintizerCap", 60);
    image.SetConfiguration(u"IgnoreDSSpeakerConfiguration", 1);
    // The persisted 0 differs both from the configuration value 1 written above and from the
    // default 1, so reading 0 can only mean that the stored state was applied over them.
    const ULONG persisted = 0;
    image.SetState(u"SpeakerIgnoreDSConfiguration", &persisted, 4);
    image.Start();
    const ConfigurationValues& c = image.Filter()->Configuration();
    EXPECT_EQ(c.DynamicMix, 0x0000ABCDu) << "two bytes replace only the low 16 bits of the default 1";
    EXPECT_EQ(c.StereoExpansionEnable, 1u) << "six bytes are refused";
    EXPECT_TRUE(image.Filter()->GlintizerCapPresent());
    EXPECT_EQ(c.GlintizerCap, 60u);
    EXPECT_EQ(image.Filter()->State().Values.SpeakerIgnoreDSConfiguration, 0u) << "the persisted value wins";
}

TEST_F(FilterContextTest, AGlintizerCapAboveOneHundredIsNotTaken)
{
    // The value is dropped, not clamped to 100: the capability counts as absent and the field
    // stays 0. The 60 in the previous test is within the limit and is taken.
    image.SetConfiguration(u"GlintizerCap", 1000);
    image.Start();
    EXPECT_FALSE(image.Filter()->GlintizerCapPresent());
    EXPECT_EQ(image.Filter()->Configuration().GlintizerCap, 0u);
}

// The equaliser topology needs both the card's capability and "EQEnable"; the shipped profiles both have
// the capability and differ only in what the descriptor does not show (upmix or duplication, Glintizer).
TEST(FilterContextProfiles, TheEqualiserTopologyFollowsCapabilityAndConfiguration)
{
    // A copy of the full record with a single field cleared, so a difference between the two rows
    // can only come from the equaliser capability.
    CapabilityRecord noEqualiser = AllOn();
    noEqualiser.Equaliser = 0;
    struct Row {
        const char* what;
        const CapabilityRecord* capabilities; // null: the driver's own table
        bool equaliser;
    };
    const Row rows[] = {{"every capability", nullptr, true}, {"without the equaliser byte", &noEqualiser, false}};
    ULONG pinsWith = 0, pinsWithout = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const CapabilityRecord all = AllOn();
        // Built before the image in each pass and therefore destroyed after it. A row with a null
        // record gets AllOn() here. The table is gone at the end of each pass, so the image after
        // the loop runs without one.
        CapabilityTable table(row.capabilities ? *row.capabilities : all);
        DriverImage image;
        image.SetConfiguration(u"EQEnable", 1);
        image.Start();
        CFilterContext* filter = image.Filter();
        EXPECT_EQ(filter->EqualiserPinMap() != nullptr, row.equaliser);
        EXPECT_EQ(filter->EqualiserNodeMap() != nullptr, row.equaliser);
        (row.equaliser ? pinsWith : pinsWithout) = filter->Descriptor().PinCount;
    }
    // The equaliser topology accounts for the whole difference in pin count: merging it adds its
    // own pins and neither drops nor shares one of the others.
    EXPECT_EQ(pinsWith, pinsWithout + CFilterContext::kEqualiserPins);

    // The driver's own table: the card's model takes the duplication profile.
    DriverImage shipped;
    shipped.SetConfiguration(u"EQEnable", 1);
    shipped.Start();
    EXPECT_EQ(shipped.Filter()->Device()->Capabilities().StereoDuplication, 1);
    EXPECT_NE(shipped.Filter()->EqualiserPinMap(), nullptr);
    EXPECT_EQ(shipped.Filter()->Descriptor().PinCount, pinsWith);
}

TEST_F(FilterContextTest, AChangedStateValueIsPersistedAndReadBackAfterAReload)
{
    image.Start();
    // One integer and one float are stored, because the two are written with different registry
    // types: the level as REG_DWORD and the environment size as REG_BINARY, each four bytes long.
    const LONG level = -1500;
    EXPECT_TRUE(image.Filter()->State().Store(StateValue::GlobalReverbLevel, &level));
    const float size = 7.5f;
    EXPECT_TRUE(image.Filter()->State().Store(StateValue::GlobalReverbEnvironmentSize, &size));

    RegistryValue v;
    ASSERT_EQ(RegistryStore::Default().QueryValue(image.StateKey(), u"GlobalReverbLevel", &v), STATUS_SUCCESS);
    EXPECT_EQ(v.type, DWORD(REG_DWORD));
    // The size is asserted first because the copy below reads four bytes from the data.
    ASSERT_EQ(v.data.size(), 4u);
    LONG stored = 0;
    std::memcpy(&stored, v.data.data(), 4);
    EXPECT_EQ(stored, level);
    ASSERT_EQ(RegistryStore::Default().QueryValue(image.StateKey(), u"GlobalReverbEnvironmentSize", &v),
              STATUS_SUCCESS);
    EXPECT_EQ(v.type, DWORD(REG_BINARY));
    EXPECT_EQ(v.data.size(), 4u);
    RegistryKeyInfo info;
    ASSERT_EQ(RegistryStore::Default().QueryKeyInfo(image.StateKey(), &info), STATUS_SUCCESS);
    EXPECT_EQ(info.values, 2u) << "only what changed is written";

    // The restart makes the filter load its values again, so the checks below see what the store
    // kept and not what Store left in memory.
    image.Restart();
    EXPECT_EQ(image.Filter()->State().Values.GlobalReverbLevel, level);
    EXPECT_FLOAT_EQ(image.Filter()->State().Values.GlobalReverb.EnvironmentSize, size);
}

TEST_F(FilterContextTest, AnOutOfRangeStoredValueYieldsTheDefault)
{
    // The level 5000 and the percentage 1000 are outside their ranges and fall back to -6000 and
    // 0. The band value 1100 is accepted and kept, so a refused value does not discard the others
    // stored beside it.
    const LONG level = 5000;
    image.SetState(u"GlobalReverbLevel", &level, 4);
    const ULONG percent = 1000;
    image.SetState(u"GlintizerPercentage", &percent, 4);
    const ULONG band = 1100;
    image.SetState(u"EqualiserBandLevel[2]", &band, 4);
    image.Start();
    const ControlValues& values = image.Filter()->State().Values;
    EXPECT_EQ(values.GlobalReverbLevel, -6000);
    EXPECT_EQ(values.GlintizerPercentage, 0u);
    EXPECT_EQ(values.EqualiserBandLevel[2], 1100);
}

// Each card filter keeps its state under its own name: here two render interfaces of one card, the filter
// built on one or the other by "RenderFactory".
TEST(FilterContextCards, TwoCardFiltersKeepSeparateState)
{
    CapabilityTable capabilities(AllOn());
    CardConfig config;
    config.RenderInterfaces = {u"Wave", u"Wave2"};
    DriverImage image(config);
    // Writes the reference name as a string value. The length is in bytes and counts the
    // terminating zero: "Wave" is (4 + 1) * 2 = 10 bytes and "Wave2" is 12. The name given to
    // Start or Restart afterwards has to match the one chosen here.
    const auto choose = [&](const char16_t* reference) {
        image.SetConfiguration(u"RenderFactory", reference,
                               (std::char_traits<char16_t>::length(reference) + 1) * sizeof(char16_t), REG_SZ);
    };
    choose(u"Wave");
    image.Start(u"Wave");
    const ULONG remap = 2;
    image.Filter()->State().Store(StateValue::DolbyDecodeSpeakerRemap, &remap);

    choose(u"Wave2");
    image.Restart(u"Wave2");
    // The first filter stored 2. Reading 0 here shows that the second does not see it, and storing
    // 1 in the second must leave the 2 of the first alone, which is checked after switching back.
    EXPECT_EQ(image.Filter()->State().Values.DolbyDecodeSpeakerRemap, 0u);
    const ULONG other = 1;
    image.Filter()->State().Store(StateValue::DolbyDecodeSpeakerRemap, &other);

    choose(u"Wave");
    image.Restart(u"Wave");
    EXPECT_EQ(image.Filter()->State().Values.DolbyDecodeSpeakerRemap, 2u);
    EXPECT_EQ(RegistryStore::Default().OpenKey(image.StateKey(u"Wave2")), STATUS_SUCCESS);
}

TEST_F(FilterContextTest, TheStatisticsBlockAnswersTwelveBytes)
{
    image.Start();
    CFilterContext* filter = image.Filter();
    EXPECT_EQ(g_WmiDataBlockRegistration.Handler, &CFilterContext::WmiQuery);

    BYTE buffer[16];
    // A fill pattern that is not part of the expected answer, so an untouched byte can be told
    // from a written zero. It is checked at byte 0 after the refused query and at byte 12, just
    // past the answer, after the successful one.
    std::memset(buffer, 0xEE, sizeof(buffer));
    // The offered size 8 is below the 12 bytes of the block. BufferSize works in both directions:
    // it goes in as the room available and comes back as the size needed or used.
    WmiRequest request{filter, &g_WmiDataBlockRegistration, kWmiVerbQuery, 8, buffer, nullptr};
    EXPECT_EQ(CFilterContext::WmiQuery(&request), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(request.BufferSize, 12u);
    EXPECT_EQ(buffer[0], 0xEE) << "nothing written into the short buffer";

    // The request is filled in again in full because the previous call replaced BufferSize with
    // 12.
    request = {filter, &g_WmiDataBlockRegistration, kWmiVerbQuery, sizeof(buffer), buffer, nullptr};
    ASSERT_EQ(CFilterContext::WmiQuery(&request), STATUS_SUCCESS);
    EXPECT_EQ(request.BufferSize, 12u);
    ULONG words[3];
    std::memcpy(words, buffer, sizeof(words));
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2], 0u) << "no output stream yet";
    EXPECT_EQ(buffer[12], 0xEE);

    // The handler answers queries only as far as this test goes: a verb that switches collection
    // on is turned down even with enough room.
    request = {filter, &g_WmiDataBlockRegistration, kWmiVerbEnableCollection, sizeof(buffer), buffer, nullptr};
    EXPECT_NE(CFilterContext::WmiQuery(&request), STATUS_SUCCESS);
}

// A WMI query of one instance as the system sends it to the driver's device.
wdm_testing::SendResult QueryStatistics(PDEVICE_OBJECT device, std::vector<BYTE>& buffer)
{
    // The caller's buffer is both request and reply: the node header is laid over its start, and
    // the answer's data is wanted at offset 64. The buffer must therefore be at least 64 bytes
    // long, and whatever it has beyond that is the room for data.
    auto* node = reinterpret_cast<WNODE_SINGLE_INSTANCE*>(buffer.data());
    node->WnodeHeader.Guid = g_WmiDataBlockRegistration.Guid;
    node->DataBlockOffset = 64;
    PIRP irp = wdm_testing::NewIrp(device, IRP_MJ_SYSTEM_CONTROL, IRP_MN_QUERY_SINGLE_INSTANCE);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->Parameters.WMI.ProviderId = reinterpret_cast<ULONG_PTR>(device);
    next->Parameters.WMI.DataPath = reinterpret_cast<PVOID>(WMIREGISTER);
    next->Parameters.WMI.BufferSize = static_cast<ULONG>(buffer.size());
    next->Parameters.WMI.Buffer = buffer.data();
    return wdm_testing::SendIrpAndWait(device, irp);
}

// The driver ships no MOF data, which keeps its WMI layer inert; a test's MOF switches it on.
struct TestMof {
    // The data is set through a global, so the destructor clears it again; otherwise later tests
    // in the same process would start with WMI switched on. An object of this type has to exist
    // before the image starts.
    TestMof() { g_WmiMofData = {kMof, sizeof(kMof)}; }
    ~TestMof() { g_WmiMofData = {nullptr, 0}; }
    static constexpr BYTE kMof[4] = {1, 2, 3, 4};
};

TEST_F(FilterContextTest, WithMofDataTheStatisticsInstanceAnswersTheSystem)
{
    const TestMof mof;
    image.Start();
    EXPECT_EQ(image.Device()->WmiInstanceCount(), 2u) << "the MOF block and the filter's statistics";
    PDEVICE_OBJECT device = image.Device()->DeviceObject();

    // Leaves 8 bytes after the offset where 12 are needed. At this level a short buffer is not an
    // error status: the request succeeds, but the reply is a WNODE_TOO_SMALL that names 64 + 12 =
    // 76 bytes.
    std::vector<BYTE> small(64 + 8);
    wdm_testing::SendResult result = QueryStatistics(device, small);
    EXPECT_EQ(result.Final.Status, STATUS_SUCCESS);
    EXPECT_EQ(result.Final.Information, sizeof(WNODE_TOO_SMALL));
    EXPECT_EQ(reinterpret_cast<WNODE_TOO_SMALL*>(small.data())->SizeNeeded, 64u + 12u);

    // The data part starts as 0xEE and only the first 64 bytes are cleared, so the twelve zeros
    // compared below must have been written by the query.
    std::vector<BYTE> room(64 + 12, 0xEE);
    std::memset(room.data(), 0, 64);
    result = QueryStatistics(device, room);
    EXPECT_EQ(result.Final.Status, STATUS_SUCCESS);
    EXPECT_EQ(result.Final.Information, 64u + 12u);
    EXPECT_EQ(reinterpret_cast<WNODE_SINGLE_INSTANCE*>(room.data())->SizeDataBlock, 12u);
    EXPECT_EQ(std::vector<BYTE>(room.begin() + 64, room.end()), std::vector<BYTE>(12, 0));
    // The image is stopped while the MOF object is still alive. That object is a local and would
    // clear the global before the fixture destroyed the image.
    image.Stop();
}

TEST(FilterContextSpeakers, SpeakerSettingsAreMirroredOnlyWhenTheCardsDacNodeTakesThem)
{
    CapabilityTable capabilities{AllOn()};
    {
        // A DAC node that takes them: each value after a basic support, as the card records it.
        DriverImage image;
        image.Start();
        CFilterContext* filter = image.Filter();
        const ULONG mask = 0x3F;
        EXPECT_EQ(filter->ForwardChannelConfig(&mask), 1u);
        EXPECT_EQ(filter->ForwardSpeakerGeometry(-1), 1u);
        const std::vector<CardSpeakerSetting> taken = image.Rig().Card().SpeakerSettings();
        ASSERT_EQ(taken.size(), 2u);
        EXPECT_EQ(taken[0].Id, ULONG(KSPROPERTY_AUDIO_CHANNEL_CONFIG));
        EXPECT_EQ(taken[0].Value, 0x3F);
        EXPECT_EQ(taken[1].Id, ULONG(KSPROPERTY_AUDIO_STEREO_SPEAKER_GEOMETRY));
        EXPECT_EQ(taken[1].Value, -1);
    }
    CardConfig refusing;
    refusing.SpeakerProperties = false;
    DriverImage image(refusing);
    image.Start();
    CFilterContext* filter = image.Filter();
    // The card has already logged requests from the start, so only the entries after this count
    // belong to the two calls below.
    const size_t before = image.Rig().Card().Requests().size();
    const ULONG mask = 0x3F;
    EXPECT_EQ(filter->ForwardChannelConfig(&mask), 0u);
    EXPECT_EQ(filter->ForwardSpeakerGeometry(-1), 0u);
    const std::vector<CardRequestRecord> seen = image.Rig().Card().Requests();
    // Each call sends one basic-support request and stops when it is refused, which adds two
    // entries. Following each with a set would have added four.
    ASSERT_EQ(seen.size(), before + 2) << "a refused basic support is not followed by a set";
    for (size_t i = before; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].Set, KSPROPSETID_Audio);
        EXPECT_EQ(seen[i].Flags, ULONG(KSPROPERTY_TYPE_BASICSUPPORT | KSPROPERTY_TYPE_TOPOLOGY));
        // The node is addressed by its mapped index, not by the template constant kDacNode itself.
        EXPECT_EQ(seen[i].NodeId, filter->NodeIndexMap()[CFilterContext::kDacNode]);
    }
    EXPECT_EQ(seen[before].Id, ULONG(KSPROPERTY_AUDIO_CHANNEL_CONFIG));
    EXPECT_EQ(seen[before + 1].Id, ULONG(KSPROPERTY_AUDIO_STEREO_SPEAKER_GEOMETRY));
}

TEST_F(FilterContextTest, TheMalformedRequestsStillAllFailThroughTheFilterContext)
{
    image.Start();
    ks_test::MalformedRequests requests;
    for (const ks_test::MalformedRequest& c : requests.Cases()) {
        // Each malformed request must fail with an error set, and the property request after the
        // loop shows that none of them left the handle unusable.
        DWORD returned = 0xFFFF;
        EXPECT_FALSE(DeviceIoControl(image.Handle(), c.code, const_cast<void*>(c.in), c.inLength, c.out, c.outLength,
                                     &returned, nullptr))
            << c.what;
        EXPECT_NE(GetLastError(), DWORD(ERROR_SUCCESS)) << c.what;
    }
    // The handle still works afterwards.
    EXPECT_EQ(image.PinCount(), image.Filter()->Descriptor().PinCount);
}

} // namespace

namespace {

// The voice and decoding pins are client streams: their tables reach the client stream's handlers, and no
// other kind of pin is ever made on them.
class ClientPinTest : public FilterContextTest {
protected:
    // Runs before each test of this class. The filter pointer and pin index are cached here, so a
    // test that restarts the image would have to fetch both again.
    void SetUp() override
    {
        image.Start();
        filter = image.Filter();
        voice = filter->PinIndexMap()[0];
    }
    void TearDown() override
    {
        // Runs before the fixture's image is destroyed, so the filter is still there to close the
        // pin. Tests that never call MakeStream have no stream, and for them there is nothing to
        // close.
        if (stream) filter->Close(&file);
    }
    void MakeStream()
    {
        format = card_test::PcmFormat(2, 48000, 16);
        // Preset to a value that is not success, so a constructor that never reports its status is
        // caught by the assertion below.
        NTSTATUS status = STATUS_PENDING;
        stream = new (NonPagedPool) CClientStream(&status, filter, voice, false, &format.DataFormat, 4);
        ASSERT_NE(stream, nullptr);
        // The stream is made directly rather than by a create request, so the test takes the
        // references itself, one on the stream and one on the filter, before handing both to the
        // file object that TearDown closes.
        stream->AddRef();
        filter->AddRef(); // the pin handle's reference, as a create takes it
        ASSERT_EQ(status, STATUS_SUCCESS);
        file.FsContext = filter;
        file.FsContext2 = stream;
    }
    // A property request on the pin, looked up in the filter's tables as the KS layer does.
    NTSTATUS PinRequest(const GUID& set, ULONG id, ULONG flags, void* value, ULONG* length)
    {
        // The length is used in both directions: it goes in as the size of the value buffer and
        // comes back as what the dispatch left in the request. Callers set it again before each
        // call for that reason.
        KSPROPERTY property{set, id, flags};
        PropertyRequest request{filter,           stream,    0xFFFFFFFF, nullptr, flags,
                                sizeof(property), &property, *length,    value,   nullptr};
        const NTSTATUS status = filter->PropertyRequestDispatch(&request);
        *length = request.ValueLength;
        return status;
    }

    CFilterContext* filter = nullptr;
    ULONG voice = 0;
    KSDATAFORMAT_WAVEFORMATEX format{};
    CClientStream* stream = nullptr;
    FILE_OBJECT file{};
};

TEST_F(ClientPinTest, TheClientStreamHandlersAnswerThroughTheVoicePinsTable)
{
    MakeStream();
    ULONG state = KSSTATE_RUN;
    ULONG length = sizeof(state);
    ASSERT_EQ(PinRequest(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET, &state, &length),
              STATUS_SUCCESS);
    EXPECT_EQ(stream->State(), KSSTATE_RUN);
    // Overwritten so that reading KSSTATE_RUN back proves that the get wrote the value, and not
    // that the earlier set's variable was left as it was.
    state = 0xFFFF;
    length = sizeof(state);
    ASSERT_EQ(PinRequest(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_GET, &state, &length),
              STATUS_SUCCESS);
    EXPECT_EQ(state, ULONG(KSSTATE_RUN));

    // The data format answers as the client stream always has: the size needed first.
    length = 0;
    EXPECT_EQ(
        PinRequest(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, KSPROPERTY_TYPE_GET, nullptr, &length),
        STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(length, ULONG(KSDATAFORMAT_WAVEFORMATEX_SIZE));

    // Starts at 1 so that the expected play offset of 0 has to be written by the handler.
    KSAUDIO_POSITION position{1, 1};
    length = sizeof(position);
    ASSERT_EQ(PinRequest(KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, KSPROPERTY_TYPE_GET, &position, &length),
              STATUS_SUCCESS);
    EXPECT_EQ(position.PlayOffset, 0u);
    // The stream is put back to stop before TearDown closes it.
    state = KSSTATE_STOP;
    length = sizeof(state);
    EXPECT_EQ(PinRequest(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET, &state, &length),
              STATUS_SUCCESS);
}

TEST_F(ClientPinTest, NoPassThroughPinIsMadeOnTheVoiceOrDecodingPin)
{
    const KSDATAFORMAT_WAVEFORMATEX pcm = card_test::PcmFormat(2, 48000, 16);
    DWORD error = 0;
    HANDLE handle = card_test::CreatePin(image.Handle(), filter->PinIndexMap()[0], &pcm, sizeof(pcm), &error);
    ASSERT_NE(handle, nullptr) << error;
    PVOID head = nullptr;
    ASSERT_TRUE(filter->VoicePins().GetHead(&head, nullptr));
    // The list hands out an untyped pointer, so it is first cast to the client stream type and
    // only then tested for the derived type; dynamic_cast does not accept a void pointer as its
    // source.
    EXPECT_NE(dynamic_cast<CVoicePin*>(static_cast<CClientStream*>(head)), nullptr) << "a voice pin, not a pass-through";
    CloseHandle(handle);

    // The compressed-stream pin is refused rather than passed through to the card.
    const ULONG decoding = filter->PinIndexMap()[1];
    EXPECT_EQ(card_test::CreatePin(image.Handle(), decoding, &pcm, sizeof(pcm), &error), nullptr);
    EXPECT_NE(error, DWORD(ERROR_SUCCESS));
    // A refused create must not leave its pin counted: this pin allows one instance, and a
    // leftover count would use it up.
    EXPECT_EQ(filter->InstanceCount(decoding), 0u);
}

} // namespace

#include <sys/wait.h>
#include <unistd.h>

namespace {

// A stand-in for the kernel's DRM routines: mixed ids count up, rights mark copy protection.
struct DrmLog {
    std::vector<ULONG> mixedFrom;
    std::vector<ULONG> destroyed;
    // The first mix returns 100 and the second 101; the test below expects exactly these two ids.
    ULONG nextId = 100;
} g_drm;

NTSTATUS FakeCreateContentMixed(PULONG ids, ULONG count, PULONG mixed)
{
    // Replaces the earlier record, so mixedFrom shows the ids of the latest mix only. The log is a
    // global because the routines are handed over as plain function pointers, with no argument
    // that could carry a test object.
    g_drm.mixedFrom.assign(ids, ids + count);
    *mixed = g_drm.nextId++;
    return STATUS_SUCCESS;
}
NTSTATUS FakeDestroyContent(ULONG id)
{
    g_drm.destroyed.push_back(id);
    return STATUS_SUCCESS;
}
NTSTATUS FakeGetContentRights(ULONG, DRMRIGHTS* rights)
{
    *rights = DRMRIGHTS{TRUE, 0, FALSE};
    return STATUS_SUCCESS;
}

TEST_F(ClientPinTest, AContentIdOnAVoicePinMixesTheOpenPinsIdsAndWaitsForTheGraph)
{
    // The log is shared by the whole process, so it is reset here. This also sets the next id back
    // to 100.
    g_drm = {};
    MakeStream();
    stream->AddRef(); // the voice-pin list's reference
    // MakeStream does not put the stream in the voice-pin list, and the mix is expected to contain
    // the ids of the pins found there, so the test adds it by hand.
    ASSERT_TRUE(filter->VoicePins().AddTail(stream));

    KSP_DRMAUDIOSTREAM_CONTENTID property{};
    property.Property = {KSPROPSETID_DrmAudioStream, KSPROPERTY_DRMAUDIOSTREAM_CONTENTID, KSPROPERTY_TYPE_SET};
    property.DrmCreateContentMixed = reinterpret_cast<PVOID>(&FakeCreateContentMixed);
    property.DrmDestroyContent = reinterpret_cast<PVOID>(&FakeDestroyContent);
    property.DrmGetContentRights = reinterpret_cast<PVOID>(&FakeGetContentRights);
    // The first pass sets content id 7 and gets mixed id 100. The second replaces the pin's id
    // with 9, so the mix is made from {9} and not from {7, 9}; it returns 101, and 100 is
    // destroyed. The filter ends up holding 101, which is not yet destroyed.
    for (ULONG id : {7u, 9u}) {
        KSDRMAUDIOSTREAM_CONTENTID value{id, {FALSE, 0, FALSE}};
        PropertyRequest request{filter,           stream,    0xFFFFFFFF,    nullptr, KSPROPERTY_TYPE_SET,
                                sizeof(property), &property, sizeof(value), &value,  nullptr};
        // Through the pin's table; without an output stream the mixed id is kept for the next graph.
        EXPECT_EQ(filter->PropertyRequestDispatch(&request), STATUS_UNSUCCESSFUL);
        EXPECT_EQ(g_drm.mixedFrom, std::vector<ULONG>{id});
    }
    EXPECT_EQ(filter->DrmContentId(), 101u);
    EXPECT_EQ(g_drm.destroyed, std::vector<ULONG>{100}) << "the previous mixed id goes first";
    EXPECT_EQ(filter->DrmRights().CopyProtect, TRUE);

    // The list entry and its reference are given back before TearDown closes the same stream.
    ASSERT_TRUE(filter->VoicePins().Remove(stream));
    stream->Release();
}

// Another process writing the same store while the filter writes its state through: neither loses a value.
TEST_F(FilterContextTest, AStoreWrittenByAnotherProcessAtTheSameTimeKeepsBothWritersValues)
{
    constexpr LONG kWrites = 30;
    const std::u16string otherKey = image.DriverKey() + u"\\Other";
    // Taken before the fork so that both processes open the same file.
    const std::string file = RegistryStore::Default().FilePath();
    // The pipe is a starting gate: the child waits for one byte, which the parent sends only after
    // the driver has started, so that the two write loops can overlap.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    // Forked before the image starts, so the child does not carry a copy of a running driver. It
    // works only through a store object of its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char byte = 0;
        ::close(go[1]);
        // The child has closed its copy of the write end, so if the parent goes away without
        // sending the byte, the read returns 0 and the child exits instead of waiting forever.
        // Code 100 cannot be confused with a failure count, which is at most 31.
        if (::read(go[0], &byte, 1) != 1) ::_exit(100);
        RegistryStore own(file);
        // The exit code is the only way the child reports back, so it counts failures instead of
        // using gtest checks. It leaves through _exit, which skips the destructors and exit
        // handlers copied from the parent.
        int failures = own.CreateKey(otherKey, true) == STATUS_SUCCESS ? 0 : 1;
        for (LONG i = 0; i < kWrites; ++i) {
            const std::u16string name = u"Value" + std::u16string(1, static_cast<char16_t>(u'A' + i));
            if (own.SetValue(otherKey, name, REG_DWORD, &i, 4) != STATUS_SUCCESS) ++failures;
        }
        ::_exit(failures);
    }
    ::close(go[0]);
    image.Start();
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    CControlState& state = image.Filter()->State();
    for (LONG i = 0; i < kWrites; ++i) {
        // Climbs from -6000 in steps of 100, so the last of the 30 writes is -6000 + 2900 = -3100,
        // the value expected in the store at the end.
        const LONG level = -6000 + 100 * i;
        state.Store(StateValue::GlobalReverbLevel, &level);
        const LONG band = i % 2 ? 600 : -600;
        // The remainder runs through the ten bands three times. Ten is even, so a band gets the
        // same value each time: odd bands 600, even bands -600. This relies on the band entries of
        // StateValue following one another.
        state.Store(static_cast<StateValue>(ULONG(StateValue::EqualiserBandLevel0) + ULONG(i % 10)), &band);
    }
    int status = 0;
    // The child has to be finished before the store is read; otherwise its last values might not
    // be there yet.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // A fresh store object on the same file, so the check does not depend on the object the filter
    // wrote through.
    RegistryStore reader(file);
    for (LONG i = 0; i < kWrites; ++i) {
        const std::u16string name = u"Value" + std::u16string(1, static_cast<char16_t>(u'A' + i));
        RegistryValue v;
        ASSERT_EQ(reader.QueryValue(otherKey, name, &v), STATUS_SUCCESS) << i;
    }
    RegistryValue v;
    ASSERT_EQ(reader.QueryValue(image.StateKey(), u"GlobalReverbLevel", &v), STATUS_SUCCESS);
    LONG level = 0;
    std::memcpy(&level, v.data.data(), 4);
    EXPECT_EQ(level, -6000 + 100 * (kWrites - 1));
    for (ULONG band = 0; band < 10; ++band) {
        const std::u16string name =
            u"EqualiserBandLevel[" + std::u16string(1, static_cast<char16_t>(u'0' + band)) + u"]";
        ASSERT_EQ(reader.QueryValue(image.StateKey(), name, &v), STATUS_SUCCESS) << band;
    }
}

} // namespace

namespace {

KSDATARANGE_AUDIO AudioRange(const GUID& subFormat, const GUID& specifier, ULONG channels, ULONG bits, ULONG rate)
{
    // The caller chooses only the maxima. The minima are fixed at 8 bits and 100 Hz, so each
    // client range built here reaches down to those values.
    return {{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, subFormat, specifier}, channels, 8, bits, 100,
            rate};
}

// The voice pin's run-time range with this sub-format and specifier.
const KSDATARANGE* VoiceRange(CFilterContext* filter, const GUID& subFormat, const GUID& specifier)
{
    const PinDescriptor& pin = filter->Descriptor().Pins[filter->PinIndexMap()[0]];
    for (ULONG i = 0; i < pin.DataRangeCount; ++i) {
        // An entry of the range array may be null and is skipped. When nothing matches, the
        // failure is recorded and null is returned, so callers assert on the result before using
        // it.
        const KSDATARANGE* range = pin.DataRanges[i];
        if (range && range->SubFormat == subFormat && range->Specifier == specifier) return range;
    }
    ADD_FAILURE() << "no such voice range";
    return nullptr;
}

TEST_F(FilterContextTest, TheVoicePinIntersectsToTheWidestFormatBothRangesAllow)
{
    image.Start();
    CFilterContext* filter = image.Filter();
    const ULONG voice = filter->PinIndexMap()[0];
    const GUID& wfx = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    const GUID& dsound = KSDATAFORMAT_SPECIFIER_DSOUND;
    struct Row {
        const char* what;
        GUID pinSub, pinSpec;
        KSDATARANGE_AUDIO client;
        // The total is the 64-byte KSDATAFORMAT plus the 40-byte WAVEFORMATEXTENSIBLE, 104 bytes.
        // The DirectSound form places 8 more bytes between them, so its wave format starts at 72
        // and the total is 112.
        ULONG total, waveOffset;
        WORD channels;
        DWORD mask;
        WORD bits;
        DWORD rate;
        GUID subFormat;
    };
    // Each limit is the smaller of the two ranges. The client asking for 16 channels, 64 bits and
    // 384000 Hz gets 8, 32 and 192000, and the float client asking for 8 channels gets 2. The
    // channel mask follows from the resulting channel count, and is 0 for 3 channels.
    const Row rows[] = {
        {"5.1 at 24 bits", KSDATAFORMAT_SUBTYPE_PCM, wfx, AudioRange(KSDATAFORMAT_SUBTYPE_PCM, wfx, 6, 24, 96000), 104,
         64, 6, 0x3F, 24, 96000, KSDATAFORMAT_SUBTYPE_PCM},
        {"3 channels have no positions", KSDATAFORMAT_SUBTYPE_PCM, wfx,
         AudioRange(KSDATAFORMAT_SUBTYPE_PCM, wfx, 3, 16, 48000), 104, 64, 3, 0, 16, 48000, KSDATAFORMAT_SUBTYPE_PCM},
        {"a client wider than the pin gets the pin's maxima", KSDATAFORMAT_SUBTYPE_PCM, wfx,
         AudioRange(KSDATAFORMAT_SUBTYPE_PCM, wfx, 16, 64, 384000), 104, 64, 8, 0x63F, 32, 192000,
         KSDATAFORMAT_SUBTYPE_PCM},
        {"mono", KSDATAFORMAT_SUBTYPE_PCM, wfx, AudioRange(KSDATAFORMAT_SUBTYPE_PCM, wfx, 1, 8, 22050), 104, 64, 1, 0x4,
         8, 22050, KSDATAFORMAT_SUBTYPE_PCM},
        {"float is at most stereo", KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, wfx,
         AudioRange(KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, wfx, 8, 32, 48000), 104, 64, 2, 0x3, 32, 48000,
         KSDATAFORMAT_SUBTYPE_IEEE_FLOAT},
        {"a DirectSound description", KSDATAFORMAT_SUBTYPE_EXTENSIBLE, dsound,
         AudioRange(KSDATAFORMAT_SUBTYPE_EXTENSIBLE, dsound, 4, 16, 44100), 112, 72, 4, 0x33, 16, 44100,
         KSDATAFORMAT_SUBTYPE_EXTENSIBLE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const KSDATARANGE* pinRange = VoiceRange(filter, row.pinSub, row.pinSpec);
        ASSERT_NE(pinRange, nullptr);
        // Larger than the longest answer and filled with 0xCC, so the zero checks at the end show
        // that the call cleared the rest of the buffer.
        std::vector<BYTE> out(128, 0xCC);
        ULONG written = 0;
        ASSERT_EQ(filter->IntersectDataRange(voice, &row.client.DataRange, pinRange, static_cast<ULONG>(out.size()),
                                             out.data(), &written),
                  STATUS_SUCCESS);
        EXPECT_EQ(written, row.total);
        KSDATAFORMAT header;
        std::memcpy(&header, out.data(), sizeof(header));
        EXPECT_EQ(header.FormatSize, row.total);
        EXPECT_EQ(header.MajorFormat, KSDATAFORMAT_TYPE_AUDIO);
        EXPECT_EQ(header.SubFormat, row.subFormat);
        EXPECT_EQ(header.Specifier, row.pinSpec);
        WAVEFORMATEXTENSIBLE wave;
        std::memcpy(&wave, out.data() + row.waveOffset, sizeof(wave));
        const WAVEFORMATEX& w = wave.Format;
        EXPECT_EQ(w.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
        EXPECT_EQ(w.nChannels, row.channels);
        EXPECT_EQ(w.nSamplesPerSec, row.rate);
        EXPECT_EQ(w.wBitsPerSample, row.bits);
        EXPECT_EQ(wave.Samples.wValidBitsPerSample, row.bits);
        EXPECT_EQ(w.cbSize, 22);
        // The derived fields must agree with the chosen format: 6 channels at 24 bits give 6 * 24
        // / 8 = 18 bytes per frame, and at 96000 Hz that is 1728000 bytes per second.
        EXPECT_EQ(w.nBlockAlign, row.channels * row.bits / 8);
        EXPECT_EQ(w.nAvgBytesPerSec, row.rate * w.nBlockAlign);
        EXPECT_EQ(header.SampleSize, w.nBlockAlign);
        EXPECT_EQ(wave.dwChannelMask, row.mask);
        EXPECT_EQ(wave.SubFormat, row.subFormat);
        // Between the header and the wave format only zeros (the DirectSound flags and control words); nothing
        // of the caller's buffer is left beyond the answer.
        for (ULONG i = sizeof(KSDATAFORMAT); i < row.waveOffset; ++i) EXPECT_EQ(out[i], 0) << i;
        for (ULONG i = row.total; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
    }
}

TEST_F(FilterContextTest, AVoiceIntersectionTellsItsSizeAndRefusesWhatItCannotRead)
{
    image.Start();
    CFilterContext* filter = image.Filter();
    const ULONG voice = filter->PinIndexMap()[0];
    const GUID& wfx = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    const KSDATARANGE_AUDIO client = AudioRange(KSDATAFORMAT_SUBTYPE_PCM, wfx, 2, 16, 48000);
    const KSDATARANGE* pcm = VoiceRange(filter, KSDATAFORMAT_SUBTYPE_PCM, wfx);
    ASSERT_NE(pcm, nullptr);

    ULONG written = 0;
    EXPECT_EQ(filter->IntersectDataRange(voice, &client.DataRange, pcm, 0, nullptr, &written), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(written, 104u) << "no buffer: the size";
    // One byte less than the 104 needed. The call still reports the full size, as it does without
    // a buffer.
    std::vector<BYTE> small(103, 0xCC);
    written = 0;
    EXPECT_EQ(filter->IntersectDataRange(voice, &client.DataRange, pcm, 103, small.data(), &written),
              STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(written, 104u);
    EXPECT_EQ(std::count(small.begin(), small.end(), 0), 103) << "a short buffer is zeroed";

    struct Row {
        const char* what;
        // These pin ranges are made by the test instead of being taken from the descriptor, so
        // that cases such as another major format can be tried on the voice pin.
        KSDATARANGE_AUDIO pinRange;
        ULONG clientSize;
        NTSTATUS status;
        ULONG total;
        GUID subFormat;
    };
    KSDATARANGE_AUDIO other = AudioRange(KSDATAFORMAT_SUBTYPE_PCM, wfx, 2, 16, 48000);
    other.DataRange.MajorFormat = KSDATAFORMAT_SUBTYPE_PCM;  // any GUID but the audio type
    const Row rows[] = {
        {"a pin range of another major format", other, sizeof(KSDATARANGE_AUDIO), STATUS_NO_MATCH, 0, {}},
        {"a client range without the audio maxima", AudioRange(KSDATAFORMAT_SUBTYPE_PCM, wfx, 2, 16, 48000),
         sizeof(KSDATARANGE), STATUS_NO_MATCH, 0, {}},
        {"another specifier gives the bare header", AudioRange(KSDATAFORMAT_SUBTYPE_PCM, GUID{}, 2, 16, 48000),
         sizeof(KSDATARANGE_AUDIO), STATUS_SUCCESS, 64, KSDATAFORMAT_SUBTYPE_PCM},
        {"a wildcard sub-format becomes PCM", AudioRange(GUID{}, wfx, 2, 16, 48000), sizeof(KSDATARANGE_AUDIO),
         STATUS_SUCCESS, 104, KSDATAFORMAT_SUBTYPE_PCM},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        KSDATARANGE_AUDIO theirs = client;
        // Only the declared size changes; the memory behind it is still a complete audio range. A
        // client that declares just the base KSDATARANGE is refused, so the size field decides
        // whether the maxima are read.
        theirs.DataRange.FormatSize = row.clientSize;
        std::vector<BYTE> out(128, 0xCC);
        written = 0xFFFF;
        EXPECT_EQ(filter->IntersectDataRange(voice, &theirs.DataRange, &row.pinRange.DataRange,
                                             static_cast<ULONG>(out.size()), out.data(), &written),
                  row.status);
        EXPECT_EQ(written, row.total);
        KSDATAFORMAT header;
        // Read after refused calls too: the output is cleared even then, so the header's size and
        // sub-format come out as zero, which is what the STATUS_NO_MATCH rows expect.
        std::memcpy(&header, out.data(), sizeof(header));
        EXPECT_EQ(header.FormatSize, row.total);
        EXPECT_EQ(header.SubFormat, row.subFormat);
        if (row.total == 64) {
            EXPECT_EQ(header.SampleSize, 0u);
        }
        EXPECT_EQ(std::count(out.begin() + row.total, out.end(), 0), static_cast<long>(out.size() - row.total));
    }

    // The decoding pin has no intersection of its own.
    EXPECT_EQ(filter->IntersectDataRange(filter->PinIndexMap()[1], &client.DataRange, pcm, 0, nullptr, &written),
              STATUS_NOT_IMPLEMENTED);
}

TEST_F(FilterContextTest, AClientAsksTheVoicePinForAFormatAndOpensAPinWithIt)
{
    image.Start();
    CFilterContext* filter = image.Filter();
    const ULONG voice = filter->PinIndexMap()[0];
    // The pin property is followed directly by a list head and one range. The list head's size
    // covers itself and the range, and its count is 1. The assertion below rules out padding,
    // which would move the parts away from where they are read.
    struct {
        KSP_PIN Pin;
        KSMULTIPLE_ITEM List;
        KSDATARANGE_AUDIO Range;
    } request{{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET}, voice, 0},
              {sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE_AUDIO), 1},
              AudioRange(KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, 2, 16, 48000)};
    static_assert(sizeof(request) == sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE_AUDIO));

    // Asking without an output buffer returns the size first. The driver's STATUS_BUFFER_OVERFLOW
    // reaches the Win32 caller as ERROR_MORE_DATA.
    card_test::Reply reply = card_test::Ioctl(image.Handle(), IOCTL_KS_PROPERTY, &request, sizeof(request), nullptr, 0);
    EXPECT_FALSE(reply.Ok);
    EXPECT_EQ(reply.Error, DWORD(ERROR_MORE_DATA));
    EXPECT_EQ(reply.Bytes, 104u);

    std::vector<BYTE> format(104);
    reply = card_test::Ioctl(image.Handle(), IOCTL_KS_PROPERTY, &request, sizeof(request), format.data(), 104);
    ASSERT_TRUE(reply.Ok) << reply.Error;
    EXPECT_EQ(reply.Bytes, 104u);
    WAVEFORMATEXTENSIBLE wave;
    std::memcpy(&wave, format.data() + sizeof(KSDATAFORMAT), sizeof(wave));
    EXPECT_EQ(wave.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE) << "the filter's own answer, not the card's";
    EXPECT_EQ(wave.dwChannelMask, 0x3u);
    DWORD error = 0;
    // The answer is passed on unchanged as the format of the new pin, so whatever the intersection
    // offers must also be accepted by a create. Opening this first voice pin also leaves the graph
    // built.
    HANDLE pin = card_test::CreatePin(image.Handle(), voice, format.data(), 104, &error);
    ASSERT_NE(pin, nullptr) << error;
    EXPECT_EQ(filter->OpenVoicePins(), 1u);
    EXPECT_TRUE(filter->GraphBuilt());
    CloseHandle(pin);
    // Work queued by the close is run here, before the count of open voice pins is read.
    kernel_host::RunPendingDpcs();
    EXPECT_EQ(filter->OpenVoicePins(), 0u);
}

}  // namespace
