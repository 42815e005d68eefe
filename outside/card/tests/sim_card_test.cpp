/*
 * Drives the simulated card from outside, through device handles and KS requests, and compares the
 * replies with what the card recorded and played. A test fills in a CardConfig, Open starts a rig
 * with it and opens the Wave interface, and pins are then created on that filter handle. Streaming
 * tests take hold of the virtual clock before Open, wait until a write has reached the card, and
 * then advance the clock to the period end at which it should complete. The card's own records and
 * its memory sink show what happened behind the replies.
 */
#include "outside/card/sim_card.h"

#include <gtest/gtest.h>

#include <cstring>

#include "outside/card/card_rig.h"
#include "outside/card/testing/card_client.h"
#include "platform/wdm/testing/send_irp.h"

namespace {

using namespace card_test;

// Holds one running card, its open filter and the pins created on it. A test that wants a second
// card must close the handles and drop the rig before it calls Open again, because Open overwrites
// rig_ and filter_ without closing anything.
class SimCardTest : public ::testing::Test {
protected:
    // The config is moved into the rig before Start, so a test sets its knobs before this call.
    void Open(CardConfig config = {})
    {
        rig_ = std::make_unique<CCardRig>(std::move(config));
        ASSERT_EQ(rig_->Start(), STATUS_SUCCESS);
        filter_ = CreateFileW(reinterpret_cast<LPCWSTR>(rig_->InterfacePath(u"Wave").c_str()), GENERIC_READ | GENERIC_WRITE,
                              0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(filter_, INVALID_HANDLE_VALUE);
    }
    void TearDown() override
    {
        // Pins go before the filter they were created on, and both before the rig that runs their
        // driver. The members pins_ and filter_ keep their old values, which matters to a test
        // that calls this by hand.
        for (HANDLE pin : pins_) CloseHandle(pin);
        // Null means the test closed the filter itself; INVALID_HANDLE_VALUE means that opening it
        // failed.
        if (filter_ && filter_ != INVALID_HANDLE_VALUE) CloseHandle(filter_);
        rig_.reset();
    }
    // Creates a pin with the full length its format states and hands the handle to pins_ for
    // closing. A failure is reported with the Win32 error and gives null, but does not end the
    // test.
    HANDLE Pin(ULONG pinId, const KSDATAFORMAT_WAVEFORMATEX& format)
    {
        DWORD error = 0;
        HANDLE pin = CreatePin(filter_, pinId, &format, format.DataFormat.FormatSize, &error);
        EXPECT_NE(pin, nullptr) << error;
        if (pin) pins_.push_back(pin);
        return pin;
    }
    CCardRecord& Card() { return rig_->Card(); }
    // A stereo 16-bit 48 kHz render pin, stepped to the state.
    HANDLE StereoPin(KSSTATE state)
    {
        HANDLE pin = Pin(kRenderPin, PcmFormat(2, 48000, 16));
        // One request is enough for a distant state: a set to RUN passes through ACQUIRE and PAUSE
        // on the way.
        EXPECT_TRUE(SetState(pin, state).Ok);
        return pin;
    }

    std::unique_ptr<CCardRig> rig_;
    HANDLE filter_ = nullptr;
    // Handles TearDown will close. A test that closes one earlier must take it out, or it would be
    // closed twice.
    std::vector<HANDLE> pins_;
};

TEST_F(SimCardTest, OpensItsRenderInterfacesByReferenceStringInAnyCase)
{
    CardConfig config;
    config.RenderInterfaces = {u"Wave", u"SPDIF"};
    Open(config);
    ASSERT_EQ(rig_->RenderInterfacePaths().size(), 2u);
    std::u16string spdif = rig_->InterfacePath(u"SPDIF");
    ASSERT_FALSE(spdif.empty());
    // The reference string ends the path, so replacing the last five characters changes nothing
    // but its case.
    spdif.replace(spdif.size() - 5, 5, u"sPdIf");
    HANDLE other = CreateFileW(reinterpret_cast<LPCWSTR>(spdif.c_str()), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    CloseHandle(other);

    std::u16string unknown = rig_->InterfacePath(u"Wave");
    // The card was configured with Wave and SPDIF; a path that ends in another reference string
    // must not open.
    unknown.replace(unknown.size() - 4, 4, u"Topology");
    EXPECT_EQ(CreateFileW(reinterpret_cast<LPCWSTR>(unknown.c_str()), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
}

TEST_F(SimCardTest, RemovedCardListsNoInterfaces)
{
    Open();
    // The handle is closed before the device is removed, and filter_ is cleared so that TearDown
    // does not close it again.
    CloseHandle(filter_);
    filter_ = nullptr;
    ASSERT_EQ(rig_->Pnp().RemoveDevice(rig_->Pdo()), STATUS_SUCCESS);
    EXPECT_TRUE(rig_->RenderInterfacePaths().empty());
}

TEST_F(SimCardTest, AnswersPinPropertiesPerPin)
{
    Open();
    ULONG count = 0;
    ASSERT_TRUE(Property(filter_, KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET, &count, 4).Ok);
    EXPECT_EQ(count, 4u);
    struct Row {
        ULONG Pin;
        ULONG DataFlow;
        ULONG Communication;
        GUID Category;
        ULONG Possible;
        const char16_t* Name;
    };
    // The two sink pins take streams, up to 8 at once on the render pin and one on the digital
    // pin. The bridge pins stand for the connectors, so they have no communication and no possible
    // instances.
    const Row rows[] = {
        {kRenderPin, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, KSCATEGORY_AUDIO, 8, u"Wave Out"},
        {kSpdifPin, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, KSCATEGORY_AUDIO, 1, u"Digital Out"},
        {kRenderBridgePin, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, KSNODETYPE_ANALOG_CONNECTOR, 0, u"Speakers"},
        {kSpdifBridgePin, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, KSNODETYPE_SPDIF_INTERFACE, 0, u"S/PDIF"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Pin);
        ULONG value = 0;
        ASSERT_TRUE(PinProperty(filter_, row.Pin, KSPROPERTY_PIN_DATAFLOW, &value, 4).Ok);
        EXPECT_EQ(value, row.DataFlow);
        ASSERT_TRUE(PinProperty(filter_, row.Pin, KSPROPERTY_PIN_COMMUNICATION, &value, 4).Ok);
        EXPECT_EQ(value, row.Communication);
        GUID category{};
        ASSERT_TRUE(PinProperty(filter_, row.Pin, KSPROPERTY_PIN_CATEGORY, &category, 16).Ok);
        EXPECT_EQ(category, row.Category);
        KSPIN_CINSTANCES instances{};
        ASSERT_TRUE(PinProperty(filter_, row.Pin, KSPROPERTY_PIN_CINSTANCES, &instances, 8).Ok);
        EXPECT_EQ(instances.PossibleCount, row.Possible);
        // No pin has been created yet, so the current count is 0 for each row.
        EXPECT_EQ(instances.CurrentCount, 0u);
        KSP_PIN name{{KSPROPSETID_Pin, KSPROPERTY_PIN_NAME, KSPROPERTY_TYPE_GET}, row.Pin, 0};
        std::vector<BYTE> text = Fetch(filter_, &name, sizeof(name));
        // The string is built from a bare pointer, so this relies on the card sending the
        // terminating null with the name.
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text.data())), row.Name);
        KSP_PIN interfaces{{KSPROPSETID_Pin, KSPROPERTY_PIN_INTERFACES, KSPROPERTY_TYPE_GET}, row.Pin, 0};
        std::vector<BYTE> list = Fetch(filter_, &interfaces, sizeof(interfaces));
        // An 8-byte KSMULTIPLE_ITEM and one 24-byte KSIDENTIFIER, 32 bytes: each pin offers
        // exactly one interface.
        ASSERT_EQ(list.size(), sizeof(KSMULTIPLE_ITEM) + sizeof(KSIDENTIFIER));
        KSIDENTIFIER item;
        std::memcpy(&item, list.data() + 8, sizeof(item));
        EXPECT_EQ(item.Set, KSINTERFACESETID_Standard);
    }
    // A pin id past the count, and the optional requests a card may leave out.
    ULONG value = 0;
    // Four pins have the ids 0 to 3, so 4 is the first id out of range.
    Reply past = PinProperty(filter_, 4, KSPROPERTY_PIN_DATAFLOW, &value, 4);
    EXPECT_FALSE(past.Ok);
    EXPECT_EQ(past.Error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(PinProperty(filter_, 0, KSPROPERTY_PIN_PHYSICALCONNECTION, nullptr, 0).Ok);
}

TEST_F(SimCardTest, PinNamesCanBeRefused)
{
    CardConfig config;
    config.FailPinNames = true;
    Open(config);
    Reply reply = PinProperty(filter_, 0, KSPROPERTY_PIN_NAME, nullptr, 0);
    EXPECT_FALSE(reply.Ok);
    EXPECT_EQ(reply.Error, static_cast<DWORD>(ERROR_NOT_FOUND));
}

TEST_F(SimCardTest, SizeProbeAnswersOverflowWithTheSize)
{
    Open();
    // With no buffer the request fails, yet it still reports the 72 bytes needed; callers use this
    // to size their buffer before asking again.
    Reply probe = Property(filter_, KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID, KSPROPERTY_TYPE_GET, nullptr, 0);
    EXPECT_FALSE(probe.Ok);
    EXPECT_EQ(probe.Error, static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(probe.Bytes, sizeof(KSCOMPONENTID));
    KSCOMPONENTID id{};
    // 40 bytes is neither a probe nor enough for the 72-byte answer, and it gets a different error
    // from the empty buffer. A caller can thus tell a size answer from a buffer that is too short.
    Reply shortReply = Property(filter_, KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID, KSPROPERTY_TYPE_GET, &id, 40);
    EXPECT_EQ(shortReply.Error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_TRUE(Property(filter_, KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID, KSPROPERTY_TYPE_GET, &id, 72).Ok);
    EXPECT_EQ(id.Manufacturer, kSimCardManufacturer);
    EXPECT_EQ(id.Product, kSimCardProduct);
}

TEST_F(SimCardTest, ComponentIdCanFail)
{
    CardConfig config;
    // The configured NTSTATUS reaches the client as its Win32 counterpart, ERROR_NOT_SUPPORTED.
    config.ComponentIdStatus = STATUS_NOT_SUPPORTED;
    Open(config);
    KSCOMPONENTID id{};
    Reply reply = Property(filter_, KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID, KSPROPERTY_TYPE_GET, &id, 72);
    EXPECT_FALSE(reply.Ok);
    EXPECT_EQ(reply.Error, static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST_F(SimCardTest, TopologyListsNodesConnectionsAndCategories)
{
    Open();
    KSPROPERTY nodes{KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, KSPROPERTY_TYPE_GET};
    std::vector<BYTE> list = Fetch(filter_, &nodes, sizeof(nodes));
    // An 8-byte header and three 16-byte node type GUIDs, 56 bytes. A node's place in this list is
    // its node id.
    ASSERT_EQ(list.size(), 8u + 3 * 16);
    GUID types[3];
    std::memcpy(types, list.data() + 8, sizeof(types));
    EXPECT_EQ(types[0], KSNODETYPE_VOLUME);
    EXPECT_EQ(types[1], KSNODETYPE_DAC);
    EXPECT_EQ(types[2], KSNODETYPE_DAC);

    KSPROPERTY connections{KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CONNECTIONS, KSPROPERTY_TYPE_GET};
    list = Fetch(filter_, &connections, sizeof(connections));
    // Five connections of four ULONGs each behind the header, 88 bytes.
    ASSERT_EQ(list.size(), 8u + 5 * 16);
    KSTOPOLOGY_CONNECTION first, last;
    std::memcpy(&first, list.data() + 8, 16);
    std::memcpy(&last, list.data() + 8 + 4 * 16, 16);
    // KSFILTER_NODE stands for the filter itself, and the pin number beside it is then a filter
    // pin. The first connection leads from the filter into the volume node, the last one out to
    // the digital bridge pin.
    EXPECT_EQ(first.FromNode, KSFILTER_NODE);
    EXPECT_EQ(first.ToNode, static_cast<ULONG>(kVolumeNode));
    EXPECT_EQ(last.ToNode, KSFILTER_NODE);
    EXPECT_EQ(last.ToNodePin, static_cast<ULONG>(kSpdifBridgePin));

    KSPROPERTY categories{KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CATEGORIES, KSPROPERTY_TYPE_GET};
    list = Fetch(filter_, &categories, sizeof(categories));
    ASSERT_EQ(list.size(), 8u + 2 * 16);
    GUID category;
    // Offset 24 skips the 8-byte header and the first category.
    std::memcpy(&category, list.data() + 24, 16);
    EXPECT_EQ(category, KSCATEGORY_RENDER);

    KSP_NODE name{{KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NAME, KSPROPERTY_TYPE_GET}, kRenderDacNode, 0};
    list = Fetch(filter_, &name, sizeof(name));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(list.data())), u"DAC");
}

TEST_F(SimCardTest, SetSupportOfFilterPinAndNode)
{
    Open();
    // A null set GUID with SETSUPPORT asks which property sets exist. The answer is a bare array
    // of GUIDs with no KSMULTIPLE_ITEM in front, so the fourth set is at byte 48.
    KSPROPERTY filterSets{GUID_NULL, 0, KSPROPERTY_TYPE_SETSUPPORT};
    std::vector<BYTE> sets = Fetch(filter_, &filterSets, sizeof(filterSets));
    ASSERT_EQ(sets.size(), 4u * 16);
    GUID last;
    std::memcpy(&last, sets.data() + 48, 16);
    EXPECT_EQ(last, kSimCardControlSet);

    // The TOPOLOGY flag turns the request to the node named behind the property; without it the
    // filter would be the one asked.
    KSP_NODE nodeSets{{GUID_NULL, 0, KSPROPERTY_TYPE_SETSUPPORT | KSPROPERTY_TYPE_TOPOLOGY}, kVolumeNode, 0};
    sets = Fetch(filter_, &nodeSets, sizeof(nodeSets));
    ASSERT_EQ(sets.size(), 16u);
    GUID audio;
    std::memcpy(&audio, sets.data(), 16);
    EXPECT_EQ(audio, KSPROPSETID_Audio);
    // The filter has three nodes, 0 to 2, so node 3 does not exist.
    nodeSets.NodeId = 3;
    EXPECT_FALSE(Ioctl(filter_, IOCTL_KS_PROPERTY, &nodeSets, sizeof(nodeSets), nullptr, 0).Ok);

    // A pin answers for itself: its list starts with the connection set, which is about the state
    // and format of a stream.
    HANDLE pin = Pin(kRenderPin, PcmFormat(2, 48000, 16));
    KSPROPERTY pinSets{GUID_NULL, 0, KSPROPERTY_TYPE_SETSUPPORT};
    sets = Fetch(pin, &pinSets, sizeof(pinSets));
    ASSERT_EQ(sets.size(), 4u * 16);
    GUID first;
    std::memcpy(&first, sets.data(), 16);
    EXPECT_EQ(first, KSPROPSETID_Connection);
}

TEST_F(SimCardTest, CardControlAndVolumeNodeKeepTheirValues)
{
    Open();
    ULONG value = 7;
    ASSERT_TRUE(Property(filter_, kSimCardControlSet, 0, KSPROPERTY_TYPE_SET, &value, 4).Ok);
    EXPECT_EQ(Card().ControlValue(), 7u);
    // A node's volume request carries the channel behind the node id, so the three parts must lie
    // together in this order.
    struct {
        KSP_NODE Node;
        LONG Channel;
        ULONG Reserved;
    } volume{{{KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY}, kVolumeNode, 0},
             1, 0};
    // Volume levels are in steps of 1/65536 dB, so -6 dB is -393216.
    LONG level = -6 * 65536;
    ASSERT_TRUE(Ioctl(filter_, IOCTL_KS_PROPERTY, &volume, sizeof(volume), &level, 4).Ok);
    // The same request is turned from set to get, so it reads back the channel just written.
    volume.Node.Property.Flags = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;
    LONG read = 0;
    ASSERT_TRUE(Ioctl(filter_, IOCTL_KS_PROPERTY, &volume, sizeof(volume), &read, 4).Ok);
    EXPECT_EQ(read, level);
    // Channel 8 has no level, so the read fails and must not answer with another channel's value.
    volume.Channel = 8;
    EXPECT_FALSE(Ioctl(filter_, IOCTL_KS_PROPERTY, &volume, sizeof(volume), &read, 4).Ok);

    std::vector<CardRequestRecord> seen = Card().Requests();
    ASSERT_FALSE(seen.empty());
    // Records are in order of arrival, and the control set was the first property asked for.
    // Opening the card therefore adds no property request of its own.
    EXPECT_EQ(seen.front().Set, kSimCardControlSet);
    EXPECT_EQ(seen.front().RequestorMode, UserMode);
    EXPECT_EQ(seen.back().NodeId, static_cast<ULONG>(kVolumeNode));
}

TEST_F(SimCardTest, DataRangesStayEightByteAlignedWhateverTheirSize)
{
    for (bool odd : {false, true}) {
        SCOPED_TRACE(odd);
        CardConfig config;
        config.OddRangeSizes = odd;
        Open(config);
        KSP_PIN ranges{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET}, kRenderPin, 0};
        std::vector<BYTE> list = Fetch(filter_, &ranges, sizeof(ranges));
        const ULONG size = odd ? 92 : 88;
        // Ranges start on 8-byte boundaries, but the last one is not padded. With 88-byte ranges
        // the list is 8 + 88 + 88 = 184 bytes; with 92-byte ranges it is 8 + 96 + 92 = 196.
        ASSERT_EQ(list.size(), 8u + AlignUp8(size) + size);
        KSMULTIPLE_ITEM header;
        std::memcpy(&header, list.data(), 8);
        EXPECT_EQ(header.Count, 2u);
        EXPECT_EQ(header.Size, list.size());
        KSDATARANGE_AUDIO first, second;
        std::memcpy(&first, list.data() + 8, sizeof(first));
        // The second range is found by the rounded size, at byte 104 for 92-byte ranges. A reader
        // that stepped by FormatSize alone would land 4 bytes early.
        std::memcpy(&second, list.data() + 8 + AlignUp8(size), sizeof(second));
        EXPECT_EQ(first.DataRange.FormatSize, size);
        EXPECT_EQ(first.DataRange.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
        EXPECT_EQ(first.MaximumChannels, 8u);
        EXPECT_EQ(first.MinimumSampleFrequency, 44100u);
        EXPECT_EQ(first.MaximumSampleFrequency, 192000u);
        EXPECT_EQ(second.DataRange.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
        EXPECT_EQ(second.MinimumBitsPerSample, 32u);
        // The card of this round must be gone before Open starts the next one; clearing filter_
        // keeps TearDown from closing a dead handle after the last round.
        CloseHandle(filter_);
        filter_ = nullptr;
        rig_.reset();
    }
}

// One question to the data intersection: the format the card prefers, the range the client offers
// and the answer due. For a failing Status the Size and Expected fields are not looked at.
struct IntersectionCase {
    const char* Name;
    CardFormat Preferred;
    GUID ClientSub;
    ULONG ClientChannels, ClientMinBits, ClientMaxBits, ClientMinRate, ClientMaxRate;
    NTSTATUS Status;
    // 82 is a 64-byte KSDATAFORMAT with an 18-byte WAVEFORMATEX, 104 the same with a 40-byte
    // WAVEFORMATEXTENSIBLE. The last field of the preferred format decides between them.
    ULONG Size;  // of the answer
    CardFormat Expected;
};

TEST_F(SimCardTest, DataIntersectionPicksThePreferredFormatInsideTheClientRange)
{
    const GUID pcm = KSDATAFORMAT_SUBTYPE_PCM;
    const GUID flt = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    // The preferred format is fitted to the client where it can be. Eight channels with mask 0x63F
    // become two with the lowest two mask bits, 0x3, and 192000 Hz drops to the client's maximum
    // of 96000. Sample size is not adjusted, so a client limited to 8 bits gets no match, nor does
    // one at 22050 Hz, below the card's 44100 minimum.
    const IntersectionCase cases[] = {
        {"stereo 16-bit 48k without mask", {pcm, 2, 0, 16, 16, 48000, false}, pcm, 8, 16, 32, 44100, 192000, STATUS_SUCCESS, 82,
         {pcm, 2, 0, 16, 16, 48000, false}},
        {"5.1 extensible with mask", {pcm, 6, 0x3F, 16, 16, 48000, true}, pcm, 8, 16, 32, 44100, 192000, STATUS_SUCCESS, 104,
         {pcm, 6, 0x3F, 16, 16, 48000, true}},
        {"7.1 cut to the client's 2 channels", {pcm, 8, 0x63F, 16, 16, 48000, true}, pcm, 2, 16, 32, 44100, 192000,
         STATUS_SUCCESS, 104, {pcm, 2, 0x3, 16, 16, 48000, true}},
        {"24-bit packed", {pcm, 2, 0x3, 24, 24, 96000, true}, KSDATAFORMAT_SUBTYPE_WAVEFORMATEX, 8, 16, 32, 44100, 192000,
         STATUS_SUCCESS, 104, {pcm, 2, 0x3, 24, 24, 96000, true}},
        {"192k clamped to the client", {pcm, 2, 0, 16, 16, 192000, false}, pcm, 2, 16, 16, 44100, 96000, STATUS_SUCCESS, 82,
         {pcm, 2, 0, 16, 16, 96000, false}},
        {"float", {flt, 2, 0, 32, 32, 48000, false}, flt, 2, 32, 32, 44100, 48000, STATUS_SUCCESS, 82,
         {flt, 2, 0, 32, 32, 48000, false}},
        {"8-bit client", {pcm, 2, 0, 16, 16, 48000, false}, pcm, 2, 8, 8, 44100, 48000, STATUS_NO_MATCH, 0, {}},
        {"22 kHz client", {pcm, 2, 0, 16, 16, 48000, false}, pcm, 2, 16, 16, 22050, 22050, STATUS_NO_MATCH, 0, {}},
    };
    for (const IntersectionCase& row : cases) {
        SCOPED_TRACE(row.Name);
        CardConfig config;
        config.Preferred = row.Preferred;
        Open(config);
        // The client's range list follows the pin property directly. Its header counts its own 8
        // bytes as well as the range.
        struct {
            KSP_PIN Pin;
            KSMULTIPLE_ITEM Header;
            KSDATARANGE_AUDIO Range;
        } request{{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET}, kRenderPin, 0},
                  {8 + sizeof(KSDATARANGE_AUDIO), 1},
                  {{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, row.ClientSub, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX},
                   row.ClientChannels, row.ClientMinBits, row.ClientMaxBits, row.ClientMinRate, row.ClientMaxRate}};
        BYTE answer[128] = {};
        Reply reply = Ioctl(filter_, IOCTL_KS_PROPERTY, &request, sizeof(request), answer, sizeof(answer));
        if (NT_SUCCESS(row.Status)) {
            ASSERT_TRUE(reply.Ok) << reply.Error;
            EXPECT_EQ(reply.Bytes, row.Size);
            CardFormat parsed;
            // The answer is read back by the same parser the card's formats use, so fields are
            // compared and not raw bytes.
            ASSERT_EQ(ParseWaveDataFormat(reinterpret_cast<KSDATAFORMAT*>(answer), reply.Bytes, &parsed), STATUS_SUCCESS);
            EXPECT_EQ(parsed, row.Expected);
        } else {
            EXPECT_FALSE(reply.Ok);
        }
        CloseHandle(filter_);
        filter_ = nullptr;
        rig_.reset();
    }
}

TEST_F(SimCardTest, DataIntersectionReadsOnlyRangesInsideTheRequest)
{
    Open();
    // The header claims three ranges while just one is there, so the walk has to end by size and
    // not by count. The null GUIDs are wildcards that match the card's formats.
    struct {
        KSP_PIN Pin;
        KSMULTIPLE_ITEM Header;
        KSDATARANGE_AUDIO Range;
    } request{{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET}, kRenderPin, 0},
              {8 + sizeof(KSDATARANGE_AUDIO), 3},
              {{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, GUID_NULL, GUID_NULL, GUID_NULL}, 2, 16, 16, 48000, 48000}};
    BYTE answer[128];
    // A range claiming more than the request holds, and one claiming nothing, end the walk.
    for (ULONG size : {0u, 4096u}) {
        request.Range.DataRange.FormatSize = size;
        EXPECT_FALSE(Ioctl(filter_, IOCTL_KS_PROPERTY, &request, sizeof(request), answer, sizeof(answer)).Ok);
    }
    request.Header.Size = 8;  // the list's own size excludes the range
    request.Range.DataRange.FormatSize = sizeof(KSDATARANGE_AUDIO);
    EXPECT_FALSE(Ioctl(filter_, IOCTL_KS_PROPERTY, &request, sizeof(request), answer, sizeof(answer)).Ok);
    // With both sizes right the same request succeeds, though the count still says three: the
    // first range matches. The failures above therefore came from the sizes alone.
    request.Header.Size = 8 + sizeof(KSDATARANGE_AUDIO);
    EXPECT_TRUE(Ioctl(filter_, IOCTL_KS_PROPERTY, &request, sizeof(request), answer, sizeof(answer)).Ok);
}

TEST_F(SimCardTest, PinCreatesAreCheckedAgainstPinsRangesAndLimits)
{
    Open();
    struct Row {
        const char* Name;
        ULONG Pin;
        KSDATAFORMAT_WAVEFORMATEX Format;
        // May be less than the format's own FormatSize, to give the card a format that is cut off.
        ULONG Passed;  // bytes of format given with the create
        DWORD Error;
    };
    KSDATAFORMAT_WAVEFORMATEX badExtension = PcmFormat(2, 48000, 16);
    badExtension.WaveFormatEx.cbSize = 22;  // more than FormatSize holds
    KSDATAFORMAT_WAVEFORMATEX spdif = PcmFormat(2, 48000, 16);
    spdif.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF;
    spdif.WaveFormatEx.wFormatTag = WAVE_FORMAT_DOLBY_AC3_SPDIF;
    // The order matters, because pins opened by earlier rows stay open. The digital pin allows one
    // instance, taken by the third row, so the last row finds none left. Formats outside the
    // ranges give ERROR_MR_MID_NOT_FOUND, the Win32 code for an NTSTATUS that has no counterpart.
    // The 40 bytes of the short format do not even hold the 64-byte KSDATAFORMAT.
    const Row rows[] = {
        {"render stereo", kRenderPin, PcmFormat(2, 48000, 16), 82, ERROR_SUCCESS},
        {"render 8 channels 24-bit 192k", kRenderPin, PcmFormat(8, 192000, 24), 82, ERROR_SUCCESS},
        {"digital burst pin", kSpdifPin, spdif, 82, ERROR_SUCCESS},
        {"pin id past the count", 4, PcmFormat(2, 48000, 16), 82, ERROR_INVALID_PARAMETER},
        {"bridge pin", kRenderBridgePin, PcmFormat(2, 48000, 16), 82, ERROR_INVALID_FUNCTION},
        {"ten channels", kRenderPin, PcmFormat(10, 48000, 16), 82, ERROR_MR_MID_NOT_FOUND},
        {"32 kHz", kRenderPin, PcmFormat(2, 32000, 16), 82, ERROR_MR_MID_NOT_FOUND},
        {"extension past the format", kRenderPin, badExtension, 82, ERROR_MR_MID_NOT_FOUND},
        {"format cut short", kRenderPin, PcmFormat(2, 48000, 16), 40, ERROR_INVALID_PARAMETER},
        {"second digital pin", kSpdifPin, spdif, 82, ERROR_NO_SYSTEM_RESOURCES},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        DWORD error = 0;
        HANDLE pin = CreatePin(filter_, row.Pin, &row.Format, row.Passed, &error);
        EXPECT_EQ(error, row.Error);
        EXPECT_EQ(pin != nullptr, row.Error == ERROR_SUCCESS);
        if (pin) pins_.push_back(pin);
    }
    KSPIN_CINSTANCES instances{};
    ASSERT_TRUE(PinProperty(filter_, kRenderPin, KSPROPERTY_PIN_CINSTANCES, &instances, 8).Ok);
    // The two render rows that succeeded; refused creates take up no instance.
    EXPECT_EQ(instances.CurrentCount, 2u);
}

// A card kept for as long as a fuzzer runs forgets its records and the pins closed since, yet answers as
// before: the open pins, each pin id's latest instance and each speaker property's last setting stay.
TEST_F(SimCardTest, ForgettingThePastKeepsWhatTheCardAnswersFrom)
{
    Open();
    KSDATAFORMAT_WAVEFORMATEX spdif = PcmFormat(2, 48000, 16);
    spdif.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF;
    spdif.WaveFormatEx.wFormatTag = WAVE_FORMAT_DOLBY_AC3_SPDIF;
    // Takes the handle out of pins_ too, so TearDown does not close it a second time.
    auto close = [&](HANDLE pin) {
        CloseHandle(pin);
        std::erase(pins_, pin);
    };
    // Render instances: A stays open, B and D close, D last; the digital pin's only instance C closes.
    const HANDLE a = StereoPin(KSSTATE_PAUSE);
    // The shared pointer lets the pin object be compared by identity later, even when its handle
    // has been closed.
    const std::shared_ptr<CCardPin> pinA = Card().LatestPin(kRenderPin);
    close(StereoPin(KSSTATE_STOP));
    close(Pin(kSpdifPin, spdif));
    const std::shared_ptr<CCardPin> pinC = Card().LatestPin(kSpdifPin);
    close(StereoPin(KSSTATE_STOP));
    const std::shared_ptr<CCardPin> pinD = Card().LatestPin(kRenderPin);
    // Closing a handle does not drop the card's pin object; three of these four are closed
    // already.
    ASSERT_EQ(Card().Pins().size(), 4u);
    // The channel config is set twice, 0x3F and then 0x33, so the three settings must shrink to
    // two with 0x33 kept.
    Card().AddSpeakerSetting({KSPROPERTY_AUDIO_CHANNEL_CONFIG, 0x3F});
    Card().AddSpeakerSetting({KSPROPERTY_AUDIO_STEREO_SPEAKER_GEOMETRY, 5});
    Card().AddSpeakerSetting({KSPROPERTY_AUDIO_CHANNEL_CONFIG, 0x33});
    // The records must hold something first, or finding them empty afterwards would prove nothing.
    ASSERT_FALSE(Card().Requests().empty());
    ASSERT_FALSE(Card().Creates().empty());

    Card().ForgetPast();
    // Only B goes, being closed and not the latest of its pin id. A is open, C and D are the
    // latest of theirs, and the order of creation is kept.
    EXPECT_EQ(Card().Pins(), (std::vector<std::shared_ptr<CCardPin>>{pinA, pinC, pinD}));
    EXPECT_EQ(Card().LatestPin(kRenderPin), pinD);
    EXPECT_EQ(Card().LatestPin(kSpdifPin), pinC);
    EXPECT_EQ(Card().SpeakerValue(KSPROPERTY_AUDIO_CHANNEL_CONFIG), 0x33);
    EXPECT_EQ(Card().SpeakerValue(KSPROPERTY_AUDIO_STEREO_SPEAKER_GEOMETRY), 5);
    EXPECT_EQ(Card().SpeakerSettings().size(), 2u);
    EXPECT_TRUE(Card().Requests().empty());
    EXPECT_TRUE(Card().StateSteps().empty());
    EXPECT_TRUE(Card().Creates().empty());
    EXPECT_TRUE(Card().Irps().empty());

    // Once closed, an instance that is not its pin id's latest goes too.
    close(a);
    Card().ForgetPast();
    // C and D stay although both are closed, since LatestPin still answers from them.
    EXPECT_EQ(Card().Pins(), (std::vector<std::shared_ptr<CCardPin>>{pinC, pinD}));
}

TEST_F(SimCardTest, StreamsOnePeriodPerClockPeriodAndCompletesPlayedWrites)
{
    // The clock is held before the card opens, so stream time passes only through the Advance
    // calls below.
    kernel_host::ManualClockScope manual;
    Open();
    HANDLE pin = StereoPin(KSSTATE_PAUSE);
    Writer first(pin, Ramp16(128, 2, 0));
    ASSERT_TRUE(Card().WaitForWrites(kRenderPin, 1));  // queued in this order
    // Each Writer sends from its own side while the test goes on, so the second starts only after
    // the first has arrived. Otherwise the two could be queued in either order.
    Writer second(pin, Ramp16(128, 2, 1000));
    ASSERT_TRUE(Card().WaitForWrites(kRenderPin, 2));
    auto cardPin = Card().LatestPin(kRenderPin);
    EXPECT_EQ(cardPin->PeriodFrames(), 128u);
    const LONGLONG start = kernel_host::VirtualClock::Now();
    ASSERT_TRUE(SetState(pin, KSSTATE_RUN).Ok);

    // Period k ends at start + k * 128 / 48000 s, in whole 100-ns ticks.
    auto advanceTo = [start](LONGLONG k) {
        // Counting from start keeps rounding from adding up: a period is 26666.67 ticks, and the
        // ends fall at 26666, 53333 and 80000.
        kernel_host::VirtualClock::Advance(start + k * 128 * 10000000LL / 48000 - kernel_host::VirtualClock::Now());
    };
    CMemorySink* sink = Card().MemorySink(kRenderPin);
    // One tick short of the period end, where nothing may have been played yet.
    kernel_host::VirtualClock::Advance(128 * 10000000LL / 48000 - 1);
    EXPECT_EQ(sink->Frames(), 0u);
    advanceTo(1);
    EXPECT_TRUE(first.Join().Ok);
    EXPECT_EQ(sink->Frames(), 128u);
    EXPECT_EQ(cardPin->QueuedWrites(), 1u);
    advanceTo(2);
    EXPECT_TRUE(second.Join().Ok);
    advanceTo(3);  // nothing queued: an underrun
    EXPECT_EQ(sink->Underruns(), 1u);

    // The ramp counts samples across both channels, so left holds the even steps and right the odd
    // ones. Index 255 is frame 127 of the second write: 1000 + 127 * 2 + 1 = 1255.
    std::vector<double> left = sink->Channel(0), right = sink->Channel(1);
    ASSERT_EQ(left.size(), 256u);
    EXPECT_EQ(left[0], 0.0);
    EXPECT_EQ(right[0], 1 / 32768.0);
    EXPECT_EQ(left[127], 254 / 32768.0);
    EXPECT_EQ(left[128], 1000 / 32768.0);
    EXPECT_EQ(right[255], (1000 + 255) / 32768.0);
    KSAUDIO_POSITION position{};
    ASSERT_TRUE(Property(pin, KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, KSPROPERTY_TYPE_GET, &position, 16).Ok);
    // The position is in bytes: 256 frames of 4 bytes. The underrun period adds nothing to it.
    EXPECT_EQ(position.PlayOffset, 1024u);
}

// A card in a long-running host takes a write every period: writes are counted, and the request and IRP
// records, which grow for every entry, stay as they were.
TEST_F(SimCardTest, CountsStreamWritesWithoutRecordingEach)
{
    kernel_host::ManualClockScope manual;
    Open();
    HANDLE pin = StereoPin(KSSTATE_PAUSE);
    // Taken after the pin is set up, so whatever Open and StereoPin recorded is left out of the
    // comparison.
    const size_t requests = Card().Requests().size(), irps = Card().Irps().size();
    {
        Writer first(pin, Ramp16(128, 2, 0));
        Writer second(pin, Ramp16(128, 2, 0));
        ASSERT_TRUE(Card().WaitForWrites(kRenderPin, 2));
        EXPECT_EQ(Card().Requests().size(), requests);
        EXPECT_EQ(Card().Irps().size(), irps);
        // The clock is held and the pin paused, so the writes would never play. Stopping gives
        // them back while the writers still exist.
        ASSERT_TRUE(SetState(pin, KSSTATE_STOP).Ok);
    }
    const std::vector<CardRequestRecord> seen = Card().Requests();
    ASSERT_EQ(seen.size(), requests + 1) << "the state set is still recorded";
    EXPECT_EQ(seen.back().Code, ULONG(IOCTL_KS_PROPERTY));
    EXPECT_EQ(Card().Irps().size(), irps + 1);
}

TEST_F(SimCardTest, StopAndResetGiveBackQueuedWrites)
{
    kernel_host::ManualClockScope manual;
    Open();
    HANDLE pin = StereoPin(KSSTATE_PAUSE);
    {
        Writer queued(pin, Ramp16(128, 2, 0));
        ASSERT_TRUE(Card().WaitForWrites(kRenderPin, 1));
        ULONG reset = KSRESET_BEGIN;
        // Beginning a reset aborts the write that is queued; the pin's state is not touched.
        ASSERT_TRUE(Ioctl(pin, IOCTL_KS_RESET_STATE, &reset, 4, nullptr, 0).Ok);
        EXPECT_EQ(queued.Join().Error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
        // A write without a stream header is called invalid even during a reset, when a proper one
        // gets ERROR_NOT_READY. The header is thus judged first.
        EXPECT_EQ(Ioctl(pin, IOCTL_KS_WRITE_STREAM, nullptr, 0, nullptr, 0).Error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        Writer refused(pin, Ramp16(128, 2, 0));
        EXPECT_EQ(refused.Join().Error, static_cast<DWORD>(ERROR_NOT_READY));
        reset = KSRESET_END;
        ASSERT_TRUE(Ioctl(pin, IOCTL_KS_RESET_STATE, &reset, 4, nullptr, 0).Ok);
    }
    Writer queued(pin, Ramp16(128, 2, 0));
    // The count is not started afresh by the reset, and refused writes are in it: the two writes
    // that were queued could not bring it to 3 by themselves.
    ASSERT_TRUE(Card().WaitForWrites(kRenderPin, 3));
    ASSERT_TRUE(SetState(pin, KSSTATE_STOP).Ok);
    EXPECT_EQ(queued.Join().Error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    // A write to a stopped pin is refused at once and not kept for the next run.
    Writer stopped(pin, Ramp16(128, 2, 0));
    EXPECT_EQ(stopped.Join().Error, static_cast<DWORD>(ERROR_BAD_COMMAND));
    // The pin never ran and the clock never moved, so no frame may have reached the sink.
    EXPECT_EQ(Card().MemorySink(kRenderPin)->Frames(), 0u);
    std::vector<CardResetRecord> resets = Card().Resets();
    ASSERT_EQ(resets.size(), 2u);
    EXPECT_EQ(resets[0].Value, static_cast<ULONG>(KSRESET_BEGIN));
}

TEST_F(SimCardTest, RefusedStateStepStopsTheWalkThere)
{
    CardConfig config;
    // Refuses one step, from ACQUIRE to PAUSE; the step before it still succeeds.
    config.RefusedStateSteps = {{KSSTATE_ACQUIRE, KSSTATE_PAUSE}};
    config.RefusedStateStatus = STATUS_INVALID_DEVICE_STATE;
    Open(config);
    HANDLE pin = Pin(kRenderPin, PcmFormat(2, 48000, 16));
    Reply reply = SetState(pin, KSSTATE_RUN);
    EXPECT_FALSE(reply.Ok);
    EXPECT_EQ(reply.Error, static_cast<DWORD>(ERROR_BAD_COMMAND));
    // 99 is no KS state, so the comparison shows that the card wrote the answer.
    ULONG state = 99;
    ASSERT_TRUE(Property(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_GET, &state, 4).Ok);
    EXPECT_EQ(state, static_cast<ULONG>(KSSTATE_ACQUIRE));
    std::vector<CardStateStep> steps = Card().StateSteps();
    // The refused step is recorded with its status, and the step to RUN was never tried. The pin
    // stays in the last state it reached.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].To, KSSTATE_ACQUIRE);
    EXPECT_EQ(steps[0].Status, STATUS_SUCCESS);
    EXPECT_EQ(steps[1].To, KSSTATE_PAUSE);
    EXPECT_EQ(steps[1].Status, STATUS_INVALID_DEVICE_STATE);
}

TEST_F(SimCardTest, WriteKnobsFailDelayOrHoldWrites)
{
    kernel_host::ManualClockScope manual;
    // A period is 26666.67 ticks. Rounding up makes one Advance pass the period end; 26666 would
    // fall short of later ends when repeated.
    const LONGLONG period = 26667;  // one 48 kHz period of 128 frames, rounded up to whole ticks
    {
        CardConfig config;
        config.WriteMode = CardWriteMode::FailAtOnce;
        Open(config);
        HANDLE pin = StereoPin(KSSTATE_PAUSE);
        // The pin is only paused and the clock stands still, so the failure cannot have come from
        // a period end.
        EXPECT_EQ(Writer(pin, Ramp16(128, 2, 0)).Join().Error, static_cast<DWORD>(ERROR_GEN_FAILURE));
        // Each block needs a card with its own config, so this one is taken down by hand. TearDown
        // leaves the closed handles in pins_, and clearing them keeps the next TearDown from
        // closing them again.
        TearDown();
        pins_.clear();
    }
    {
        CardConfig config;
        config.WriteMode = CardWriteMode::FailAtPeriod;
        config.WriteFailStatus = STATUS_DEVICE_NOT_READY;
        Open(config);
        HANDLE pin = StereoPin(KSSTATE_RUN);
        Writer write(pin, Ramp16(128, 2, 0));
        ASSERT_TRUE(Card().WaitForWrites(kRenderPin, 1));
        // In this mode the write is accepted and queued, and fails with the configured status when
        // its period ends.
        kernel_host::VirtualClock::Advance(period);
        EXPECT_EQ(write.Join().Error, static_cast<DWORD>(ERROR_NOT_READY));
        TearDown();
        pins_.clear();
    }
    {
        CardConfig config;
        // The data plays at the end of the first period and completes three periods later. After
        // three advances, 80001 ticks, the write is still held; the fourth, at 106668, lets it go.
        config.CompletionDelay = 3 * period;
        Open(config);
        HANDLE pin = StereoPin(KSSTATE_RUN);
        Writer write(pin, Ramp16(128, 2, 0));
        ASSERT_TRUE(Card().WaitForWrites(kRenderPin, 1));
        auto cardPin = Card().LatestPin(kRenderPin);
        for (int i = 0; i < 3; ++i) kernel_host::VirtualClock::Advance(period);
        EXPECT_EQ(cardPin->QueuedWrites(), 1u);  // played, its completion still held back
        EXPECT_EQ(Card().MemorySink(kRenderPin)->Frames(), 128u);
        kernel_host::VirtualClock::Advance(period);
        EXPECT_TRUE(write.Join().Ok);
        TearDown();
        pins_.clear();
    }
    {
        CardConfig config;
        config.WriteMode = CardWriteMode::NeverComplete;
        Open(config);
        HANDLE pin = StereoPin(KSSTATE_RUN);
        Writer write(pin, Ramp16(128, 2, 0));
        ASSERT_TRUE(Card().WaitForWrites(kRenderPin, 1));
        kernel_host::VirtualClock::Advance(100 * period);
        EXPECT_EQ(Card().LatestPin(kRenderPin)->QueuedWrites(), 1u);
        // Stopping gives back even a write the card never completes. Without it the Join below
        // would wait for good.
        ASSERT_TRUE(SetState(pin, KSSTATE_STOP).Ok);
        EXPECT_EQ(write.Join().Error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    }
}

TEST_F(SimCardTest, RefusesAHeaderThatUsesMoreThanItsFrame)
{
    Open();
    HANDLE pin = StereoPin(KSSTATE_PAUSE);
    std::vector<BYTE> data(512);
    KSSTREAM_HEADER header{};
    header.Size = sizeof(header);
    header.Data = data.data();
    // The buffer does hold 512 bytes; the header is refused because it uses more than the 256 it
    // declares as its frame.
    header.FrameExtent = 256;
    header.DataUsed = 512;
    // The stream header travels in the output buffer of the request, and the input buffer stays
    // empty.
    Reply reply = Ioctl(pin, IOCTL_KS_WRITE_STREAM, nullptr, 0, &header, sizeof(header));
    EXPECT_EQ(reply.Error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The length is now valid, so the missing data pointer is the reason for the second refusal.
    header.DataUsed = 16;
    header.Data = nullptr;
    EXPECT_EQ(Ioctl(pin, IOCTL_KS_WRITE_STREAM, nullptr, 0, &header, sizeof(header)).Error,
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SimCardTest, DataFormatChangesOutsideRun)
{
    kernel_host::ManualClockScope manual;
    Open();
    HANDLE pin = Pin(kRenderPin, PcmFormat(2, 48000, 16));
    KSDATAFORMAT_WAVEFORMATEX wide = PcmFormat(6, 96000, 32);
    ASSERT_TRUE(Property(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, KSPROPERTY_TYPE_SET, &wide, 82).Ok);
    // Room for the longer, extensible form of the format, whichever the card answers with.
    BYTE answer[104];
    Reply reply = Property(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, KSPROPERTY_TYPE_GET, answer, 104);
    ASSERT_TRUE(reply.Ok);
    CardFormat parsed;
    ASSERT_EQ(ParseWaveDataFormat(reinterpret_cast<KSDATAFORMAT*>(answer), reply.Bytes, &parsed), STATUS_SUCCESS);
    EXPECT_EQ(parsed.Channels, 6);
    EXPECT_EQ(parsed.SampleRate, 96000u);
    // The period keeps its length in time: 128 frames at 48 kHz and 256 at 96 kHz are both about
    // 2.67 ms.
    EXPECT_EQ(Card().LatestPin(kRenderPin)->PeriodFrames(), 256u);
    ASSERT_TRUE(SetState(pin, KSSTATE_RUN).Ok);
    EXPECT_EQ(Property(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, KSPROPERTY_TYPE_SET, &wide, 82).Error,
              static_cast<DWORD>(ERROR_BAD_COMMAND));
    // The format the pin was created with and the one accepted change; the change refused in RUN
    // leaves no trace.
    EXPECT_EQ(Card().MemorySink(kRenderPin)->Formats().size(), 2u);
}

// A kernel client (as the driver's render pump is) describes its data with an MDL and completes
// asynchronously; at 44.1 kHz the periods have a fractional length and must not drift.
TEST_F(SimCardTest, KernelWritesWithAnMdlKeepTheRateOverManyPeriods)
{
    kernel_host::ManualClockScope manual;
    Open();
    PFILE_OBJECT filterFile = nullptr;
    ASSERT_EQ(kernel_host::OpenDevicePath(rig_->InterfacePath(u"Wave"), GENERIC_WRITE, 0, KernelMode, &filterFile),
              STATUS_SUCCESS);
    HANDLE filterHandle = nullptr;
    ASSERT_EQ(kernel_host::CreateHandle(filterFile, GENERIC_WRITE, KernelMode, &filterHandle), STATUS_SUCCESS);
    // The handle holds its own reference to the file object, so the one from opening the path can
    // go.
    ObDereferenceObject(filterFile);
    // KsCreatePin expects the data format directly behind the connect structure.
    struct {
        KSPIN_CONNECT Connect;
        KSDATAFORMAT_WAVEFORMATEX Format;
    } connect{};
    connect.Connect.PinId = kRenderPin;
    connect.Format = PcmFormat(2, 44100, 16);
    HANDLE pinHandle = nullptr;
    ASSERT_EQ(KsCreatePin(filterHandle, &connect.Connect, GENERIC_WRITE, &pinHandle), STATUS_SUCCESS);
    PVOID object = nullptr;
    // The IRPs below need the file object and not the handle. This reference is given back at the
    // end.
    ASSERT_EQ(ObReferenceObjectByHandle(pinHandle, 0, *IoFileObjectType, KernelMode, &object, nullptr), STATUS_SUCCESS);
    auto* pinFile = static_cast<PFILE_OBJECT>(object);
    ULONG run = KSSTATE_RUN;
    KSPROPERTY state{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
    ULONG_PTR information = 0;
    ASSERT_EQ(kernel_host::DeviceControlFile(pinFile, IOCTL_KS_PROPERTY, &state, sizeof(state), &run, 4, KernelMode,
                                             &information),
              STATUS_SUCCESS);

    const int periods = 441;  // 441 periods of 128 frames at 44.1 kHz are exactly 1.28 s
    std::vector<BYTE> data = Ramp16(128, 2, 0);
    PDEVICE_OBJECT device = kernel_host::RelatedDeviceObject(pinFile);
    LONGLONG start = kernel_host::VirtualClock::Now();
    for (int i = 0; i < periods; ++i) {
        // The completion and the header live for one round, which is enough because the write must
        // have completed before the round ends.
        wdm_testing::IrpCompletion write;
        KSSTREAM_HEADER header{};
        header.Size = sizeof(header);
        header.FrameExtent = header.DataUsed = static_cast<ULONG>(data.size());
        PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
        irp->RequestorMode = KernelMode;
        irp->UserBuffer = &header;
        // The MDL carries the data and header.Data stays null, which the card refuses in a write
        // that has no MDL.
        irp->MdlAddress = IoAllocateMdl(data.data(), static_cast<ULONG>(data.size()), FALSE, FALSE, nullptr);
        MmBuildMdlForNonPagedPool(irp->MdlAddress);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_DEVICE_CONTROL;
        next->FileObject = pinFile;
        next->Parameters.DeviceIoControl.IoControlCode = IOCTL_KS_WRITE_STREAM;
        next->Parameters.DeviceIoControl.OutputBufferLength = sizeof(header);
        write.Attach(irp);
        // The card keeps the write until its period ends, and the clock has not moved yet.
        ASSERT_EQ(IoCallDriver(device, irp), STATUS_PENDING);
        // Due at the next whole period from the start, wherever the clock stands.
        const LONGLONG due = start + (static_cast<LONGLONG>(i) + 1) * 128 * 10000000LL / 44100;
        kernel_host::VirtualClock::Advance(due - kernel_host::VirtualClock::Now());
        // Checked at the exact tick, so a card that drifted late by even one tick would fail here.
        ASSERT_TRUE(write.Completed()) << i;
        EXPECT_EQ(write.Final.Status, STATUS_SUCCESS);
        // The MDL is reached through the IRP, so it is freed first.
        IoFreeMdl(irp->MdlAddress);
        IoFreeIrp(irp);
    }
    EXPECT_EQ(kernel_host::VirtualClock::Now() - start, 12800000);
    EXPECT_EQ(Card().MemorySink(kRenderPin)->Frames(), 128u * periods);
    ObDereferenceObject(pinFile);
    ObCloseHandle(pinHandle, KernelMode);
    ObCloseHandle(filterHandle, KernelMode);
}

TEST_F(SimCardTest, DigitalPinPlaysBurstsAsTheyCame)
{
    kernel_host::ManualClockScope manual;
    Open();
    KSDATAFORMAT_WAVEFORMATEX spdif = PcmFormat(2, 48000, 16);
    spdif.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF;
    spdif.WaveFormatEx.wFormatTag = WAVE_FORMAT_DOLBY_AC3_SPDIF;
    HANDLE pin = Pin(kSpdifPin, spdif);
    ASSERT_TRUE(SetState(pin, KSSTATE_RUN).Ok);
    // 128 stereo frames of 4 bytes, one whole period; behind the four words the burst is zeros.
    std::vector<BYTE> burst(128 * 4, 0);
    const WORD preamble[4] = {0xF872, 0x4E1F, 0x0001, 0x3800};
    std::memcpy(burst.data(), preamble, sizeof(preamble));
    Writer write(pin, burst);
    ASSERT_TRUE(Card().WaitForWrites(kSpdifPin, 1));
    kernel_host::VirtualClock::Advance(128 * 10000000LL / 48000);
    EXPECT_TRUE(write.Join().Ok);
    // The raw bytes must match: any scaling or conversion on the way would damage an encoded
    // stream.
    EXPECT_EQ(Card().MemorySink(kSpdifPin)->Raw(), burst);
}

TEST_F(SimCardTest, PlaysInRealTimeWhenNoTestDrivesTheClock)
{
    // No ManualClockScope here, so the write has to complete by itself for Join to return.
    Open();
    HANDLE pin = StereoPin(KSSTATE_RUN);
    EXPECT_TRUE(Writer(pin, Ramp16(480, 2, 0)).Join().Ok);  // 10 ms of audio
    // 480 frames are 3.75 periods of 128, so the write ends within the fourth. The sink counts the
    // frames that were written and nothing for the rest of that period.
    EXPECT_EQ(Card().MemorySink(kRenderPin)->Frames(), 480u);
    ASSERT_TRUE(SetState(pin, KSSTATE_STOP).Ok);
}

} // namespace
