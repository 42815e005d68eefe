/*
 * Drives kernel streaming filters and pins through a simulated driver stack, sending creates,
 * property, event and reset requests by file handle and checking who answers. What the filter or
 * pin does not handle travels down to stack.Card, whose log of seen requests shows the routing.
 * Recording handlers fill the control surface and append to g_calls, so a test can tell a
 * handler's answer from one given by the descriptor or the card. Event tests signal an entry
 * through g_lastEventData, the pointer the last enable delivered. The fixture clears both globals,
 * opens one filter as "\Wave" and checks at the end that no handle is left on it.
 */
#include "driver/core/ks/ks_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/core/ks/driver_automation_tables.h"
#include "driver/core/ks/ks_device_control.h"
#include "driver/interface/driver_property_sets.h"
#include "driver/core/ks/filter_templates.h"
#include "driver/core/tests/ks_test_stack.h"
#include "driver/core/testing/malformed_requests.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"

namespace {

using ks_test::KsStack;

// The fields are copied out of the request because the tests look at them after the request has
// completed.
struct Call {
    ULONG Id;
    ULONG Flags;
    ULONG PropertyLength;
    ULONG NodeId;
    PVOID Value;
    bool OnPin;
};
std::vector<Call> g_calls;
// Borrowed from the driver, never freed here. Use it only while the entry is enabled; a one-shot
// signal or a disable ends that.
KSEVENTDATA* g_lastEventData = nullptr;

void Record(const PropertyRequest* r)
{
    // The id is the matched table item's, not the number the client sent; 0xFFFF marks a call that
    // came without an item.
    g_calls.push_back({r->Item ? r->Item->Id : 0xFFFF, r->Flags, r->PropertyLength, r->NodeId, r->Value, r->Pin != nullptr});
}

// Every property handler of the control surface in these tests: records the call; a get answers 4 bytes.
NTSTATUS Recording(PropertyRequest* r)
{
    Record(r);
    // Tested before GET, so a request carrying both bits is treated as a support query.
    if (r->Flags & KSPROPERTY_TYPE_BASICSUPPORT) return AnswerBasicSupport(r);
    if (r->Flags & KSPROPERTY_TYPE_GET) {
        const ULONG answer = 0x1234;
        // Tests recognise this handler by the pair it leaves behind: the value 0x1234 and 4 bytes
        // of information.
        return AnswerValue(r, &answer, sizeof(answer));
    }
    return STATUS_SUCCESS;
}

// Every event handler: records enables and removals and keeps the data copy of the last enable.
NTSTATUS RecordingEvent(PropertyRequest* r)
{
    Record(r);
    // A removal arrives with Flags 0, so it is recorded but leaves the pointer from the last
    // enable in place.
    if (r->Flags & KSEVENT_TYPE_ENABLE) g_lastEventData = static_cast<KSEVENTDATA*>(r->Value);
    return STATUS_SUCCESS;
}

// Treats the handler struct as a plain array, which holds only while each member is a
// PropertyHandler. A new property slot is then filled without further work, but a new event slot
// has to be added to the list below: KSEVENT_TYPE_ENABLE and KSPROPERTY_TYPE_GET are both 1, so
// Recording would take an enable for a get and answer it with a value.
ControlSurfaceHandlers AllRecording()
{
    ControlSurfaceHandlers handlers{};
    auto* slots = reinterpret_cast<PropertyHandler*>(&handlers);
    for (size_t i = 0; i < sizeof(handlers) / sizeof(PropertyHandler); ++i) slots[i] = Recording;
    for (PropertyHandler* event :
         {&handlers.DolbyDecodeEvent, &handlers.DtsDecodeEvent, &handlers.EqualiserEvent, &handlers.BassBoostEvent,
          &handlers.BassManagementEvent, &handlers.GlintizerEvent, &handlers.StereoDuplicationEvent,
          &handlers.StereoUpmixEvent, &handlers.GlobalReverbEvent, &handlers.SpeakersEvent, &handlers.EndOfStreamEvent,
          &handlers.PositionEvent})
        *event = RecordingEvent;
    return handlers;
}

// Built on first use and kept until the process ends, so the tables outlive the filters made from
// them and are shared by the tests.
const CDriverAutomationTables& Tables()
{
    static const CDriverAutomationTables tables(AllRecording());
    return tables;
}

// A pin that carries no data: stream calls fail, and a reset is only remembered, so a test can see
// that it arrived.
class TestPin : public CKsPin {
public:
    using CKsPin::CKsPin;
    NTSTATUS ReadStream(PIRP, CKsObject*) override { return STATUS_UNSUCCESSFUL; }
    NTSTATUS WriteStream(PIRP, CKsObject*) override { return STATUS_UNSUCCESSFUL; }
    NTSTATUS CancelIrp(PIRP) override { return STATUS_SUCCESS; }
    NTSTATUS ResetState(ULONG value, CKsObject*) override
    {
        LastReset = value;
        return STATUS_SUCCESS;
    }
    // Differs on purpose from the card's STATUS_INVALID_DEVICE_REQUEST, so the status alone tells
    // whether the pin's routing or the card had the last word.
    NTSTATUS RouteRequest(PIRP) override { return STATUS_UNSUCCESSFUL; }
    // Starts at a value that is neither KSRESET_BEGIN (0) nor KSRESET_END (1), so a reset that
    // never arrived cannot pass for one.
    ULONG LastReset = 0xFFFF;
};

struct Intersection {
    ULONG PinId;
    const KSDATARANGE* Client;
};

// A filter with the driver's main template merged over an empty card: three pins, nine nodes.
class TestFilter : public CKsObject {
public:
    // The base constructor receives the object list, and from then on the list can find the filter
    // by name. The two maps are initialised before this body runs, so the merge can use them to
    // translate template numbers into the numbers of the merged descriptor.
    TestFilter(CRefObject* device, CKsObjectList* objects, const char16_t* name)
        : CKsObject(device, objects, CUnicodeString(name, CUnicodeString::kMeasure))
    {
        CFilterTemplates templates(Tables());
        CFilterDescriptor overlay(templates.Main, PinMap, NodeMap);
        m_Descriptor.Merge(overlay);
    }

    NTSTATUS RouteRequest(PIRP irp) override
    {
        PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
        // FsContext2 is set on a pin's handle and null on a filter's, so it decides which object
        // routes the request.
        if (file->FsContext2) return static_cast<CKsPin*>(file->FsContext2)->RouteRequest(irp);
        return STATUS_NOT_IMPLEMENTED;  // the card's filter answers
    }
    // Called for a pair of matching ranges. The status steers the caller's walk:
    // STATUS_NOT_IMPLEMENTED lets it go on to the next range, STATUS_SUCCESS ends it. The
    // alignment check is here because client ranges are read in place as structures with 8-byte
    // members.
    NTSTATUS IntersectDataRange(ULONG pinId, const KSDATARANGE* client, const KSDATARANGE*, ULONG, PVOID,
                                PULONG written) override
    {
        Intersections.push_back({pinId, client});
        EXPECT_EQ(reinterpret_cast<uintptr_t>(client) % 8, 0u);
        *written = 0;
        return IntersectAnswer;
    }
    // The reference taken on the new pin is the one ClosePin drops; the two must stay paired, or a
    // pin leaks or goes too early.
    NTSTATUS CreatePin(CKsPin** pin, ULONG pinId, bool dataFlowOut, const KSDATAFORMAT* format) override
    {
        LastFormatSize = format->FormatSize;
        *pin = new TestPin(this, pinId, dataFlowOut);
        (*pin)->AddRef();
        return STATUS_SUCCESS;
    }
    NTSTATUS ClosePin(CKsPin* pin) override
    {
        pin->Release();
        return STATUS_SUCCESS;
    }

    // Sized for the main template's three pins; a template with more pins needs a larger array,
    // since the descriptor writes through it.
    ULONG PinMap[3] = {};
    // Indexed by the template's node number. Requests must name the merged number, so tests read
    // it from here and do not assume the two are equal.
    ULONG NodeMap[9] = {};
    std::vector<Intersection> Intersections;
    NTSTATUS IntersectAnswer = STATUS_NOT_IMPLEMENTED;
    std::atomic<ULONG> LastFormatSize = 0;  // written by concurrent creates
};

// Connect and format lie next to each other, as they do in the binary part of a pin's file name.
struct PinCreate {
    KSPIN_CONNECT Connect;
    KSDATAFORMAT_WAVEFORMATEX Format;
};

// Builds the name a client opens to create a pin: the pin prefix, then the connect structure and
// the format as raw bytes. The format is 48 kHz 16-bit stereo, so a frame is 2 * 2 = 4 bytes and a
// second 48000 * 4 = 192000.
std::u16string PinName(ULONG pinId)
{
    PinCreate c{};
    c.Connect.PinId = pinId;
    c.Format.DataFormat = {KSDATAFORMAT_WAVEFORMATEX_SIZE, 0, 4, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
                           KSDATAFORMAT_SPECIFIER_WAVEFORMATEX};
    c.Format.WaveFormatEx = {WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
    // Only the header is passed, so its FormatSize has to cover the WAVEFORMATEX behind it.
    return KsPinCreateName(c.Connect, c.Format.DataFormat);
}

KSP_PIN PinProperty(ULONG id, ULONG pinId) { return KSP_PIN{{KSPROPSETID_Pin, id, KSPROPERTY_TYPE_GET}, pinId, 0}; }

// Gives each test its own stack, one filter and one open handle. A test that closes the handle
// itself must set it to null, or TearDown closes it a second time.
class KsObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        g_lastEventData = nullptr;
        // The pointer is borrowed: the filter lives on the device's reference, which ReleaseAll
        // drops in TearDown.
        filter = new TestFilter(stack.Device(), &stack.Objects(), u"\\Wave");
        // Opened in a different case from the registered name, so each fixture test also depends
        // on the case-blind match.
        ASSERT_EQ(stack.Open(u"\\wAVE", &handle), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        if (handle) KsStack::Close(handle);
        // Has to come before ReleaseAll, which may destroy the filter. An open handle makes it not
        // idle, so a test that leaves one behind fails here.
        EXPECT_EQ(filter->IsIdle(), STATUS_SUCCESS);
        stack.Objects().ReleaseAll();
    }

    // Asks for the instance counts by a real request on the open handle, as a client would,
    // instead of reading the object's counters.
    KSPIN_CINSTANCES Instances(ULONG pinId)
    {
        const KSP_PIN property = PinProperty(KSPROPERTY_PIN_CINSTANCES, pinId);
        // Seeded with 0xFFFF so that an answer that was never written is not mistaken for a count
        // of 0.
        KSPIN_CINSTANCES answer{0xFFFF, 0xFFFF};
        EXPECT_EQ(stack.Control(handle, IOCTL_KS_PROPERTY, &property, sizeof(property), &answer, sizeof(answer)),
                  STATUS_SUCCESS);
        return answer;
    }

    KsStack stack;
    TestFilter* filter = nullptr;
    PFILE_OBJECT handle = nullptr;
};

TEST_F(KsObjectTest, TheFilterOpensByItsReferenceNameInAnyAsciiCase)
{
    // FsContext names the filter that owns the handle; FsContext2 stays null because no pin is
    // involved.
    EXPECT_EQ(handle->FsContext, filter);
    EXPECT_EQ(handle->FsContext2, nullptr);
    EXPECT_EQ(filter->IsIdle(), STATUS_DEVICE_NOT_READY);

    // Another name is the card's: the create goes down.
    PFILE_OBJECT other = nullptr;
    ASSERT_EQ(stack.Open(u"\\Wave2", &other), STATUS_SUCCESS);
    EXPECT_EQ(other->FsContext, nullptr);
    // Exactly one request, the create of "\Wave2": the fixture's own open was answered by the
    // filter and never got this far.
    ASSERT_EQ(stack.Card.Seen().size(), 1u);
    EXPECT_EQ(stack.Card.Seen()[0].Major, IRP_MJ_CREATE);
    KsStack::Close(other);
    // The close goes the same way as the create did, so the card sees both ends of a handle it
    // owns.
    EXPECT_EQ(stack.Card.Seen().back().Major, IRP_MJ_CLOSE);
}

TEST_F(KsObjectTest, PinInstancesAreCountedPerPinId)
{
    ASSERT_EQ(filter->Descriptor().PinCount, 3u);
    EXPECT_EQ(Instances(0).CurrentCount, 0u) << "before any pin create";
    EXPECT_EQ(Instances(0).PossibleCount, 65u);

    PFILE_OBJECT first = nullptr;
    PFILE_OBJECT second = nullptr;
    ASSERT_EQ(stack.OpenPin(handle, PinName(0), &first), STATUS_SUCCESS);
    ASSERT_EQ(stack.OpenPin(handle, PinName(0), &second), STATUS_SUCCESS);
    // Shows that the format behind the connect structure came through the file name intact.
    EXPECT_EQ(filter->LastFormatSize.load(), KSDATAFORMAT_WAVEFORMATEX_SIZE);
    EXPECT_EQ(static_cast<CKsPin*>(first->FsContext2)->PinId(), 0u);
    KsStack::Close(first);
    // Two opens and one close leave one. The count goes down per closed handle, and pin 1 next to
    // it is not touched.
    EXPECT_EQ(Instances(0).CurrentCount, 1u);
    EXPECT_EQ(Instances(1).CurrentCount, 0u);
    KsStack::Close(second);
    EXPECT_EQ(Instances(0).CurrentCount, 0u);
}

// Sends names that are wrong in one respect each and checks that a refused create leaves neither a
// file object nor a raised count nor a reference on the filter.
TEST_F(KsObjectTest, BadPinCreatesChangeNoCounter)
{
    struct Case {
        const char* what;
        std::u16string name;
        NTSTATUS expected;
    };
    // 100 characters are 200 bytes. After the 78-byte prefix 122 remain, fewer than the 72 of
    // KSPIN_CONNECT plus the 64 of KSDATAFORMAT, 136 in all.
    std::u16string shortName = PinName(0).substr(0, 100);
    // FormatSize sits at byte 150: the prefix is 38 characters of GUID string and a backslash, 39
    // * 2 = 78 bytes, followed by 72 bytes of KSPIN_CONNECT on a 64-bit build.
    std::u16string longFormat = PinName(0);
    const ULONG tooBig = static_cast<ULONG>(longFormat.size() * 2);  // larger than what follows byte 150
    // Copied bytewise, because 150 is not a multiple of 4 and a ULONG store there would be
    // misaligned.
    std::memcpy(reinterpret_cast<BYTE*>(longFormat.data()) + 150, &tooBig, sizeof(tooBig));
    std::u16string tinyFormat = PinName(0);
    // Less than the 64 bytes of the KSDATAFORMAT header that holds the field.
    const ULONG tiny = 8;
    std::memcpy(reinterpret_cast<BYTE*>(tinyFormat.data()) + 150, &tiny, sizeof(tiny));
    // Two statuses are told apart: STATUS_UNSUCCESSFUL for a pin id or prefix that matches
    // nothing, STATUS_INVALID_PARAMETER for a pin name whose bytes do not add up. Pin ids run from
    // 0 to 2, so 3 is the first one out of range.
    const Case cases[] = {
        {"pin id equal to the pin count", PinName(3), STATUS_UNSUCCESSFUL},
        {"pin id far beyond", PinName(0xFFFFFFFF), STATUS_UNSUCCESSFUL},
        {"not a pin name", u"{00000000-0000-0000-0000-000000000000}\\", STATUS_UNSUCCESSFUL},
        {"too short for connect and format", shortName, STATUS_INVALID_PARAMETER},
        {"format size beyond the name", longFormat, STATUS_INVALID_PARAMETER},
        {"format size below a KSDATAFORMAT", tinyFormat, STATUS_INVALID_PARAMETER},
        {"only the pin name", std::u16string(KSSTRING_Pin), STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        PFILE_OBJECT pin = nullptr;
        EXPECT_EQ(stack.OpenPin(handle, c.name, &pin), c.expected) << c.what;
        EXPECT_EQ(pin, nullptr) << c.what;
    }
    for (ULONG id = 0; id < 3; ++id) EXPECT_EQ(Instances(id).CurrentCount, 0u);
    // Closed here, not in TearDown, so the idle check that follows can show that no failed create
    // kept a reference.
    KsStack::Close(handle);
    handle = nullptr;
    EXPECT_EQ(filter->IsIdle(), STATUS_SUCCESS);
}

// Follows the usual two-step query: a call without room reports the bytes needed, a second one
// with that much room gets the list.
TEST_F(KsObjectTest, SetSupportAnswersTheSizeNeededThenTheSets)
{
    const KSPROPERTY property{GUID_NULL, 0, KSPROPERTY_TYPE_SETSUPPORT};
    ULONG_PTR information = 0;
    EXPECT_EQ(stack.Control(handle, IOCTL_KS_PROPERTY, &property, sizeof(property), nullptr, 0, &information),
              STATUS_BUFFER_OVERFLOW);
    const ULONG sets = filter->Descriptor().Automation.PropertySetCount;
    EXPECT_EQ(sets, 15u) << "KS pin and topology sets plus the 13 of the filter table";
    // One 16-byte GUID per set, 15 * 16 = 240 bytes.
    EXPECT_EQ(information, 16u * sets);

    std::vector<GUID> guids(sets);
    // Room for 14 GUIDs, 224 bytes of the 240 needed. A buffer that is present but too small is
    // refused outright, not filled in part, and gets a different status from a missing one.
    std::vector<GUID> small(sets - 1);
    EXPECT_EQ(stack.Control(handle, IOCTL_KS_PROPERTY, &property, sizeof(property), small.data(),
                            static_cast<ULONG>(small.size() * 16)),
              STATUS_INVALID_PARAMETER);
    ASSERT_EQ(stack.Control(handle, IOCTL_KS_PROPERTY, &property, sizeof(property), guids.data(), sets * 16,
                            &information),
              STATUS_SUCCESS);
    EXPECT_EQ(information, 16u * sets);
    // The order matters to the checks: the two KS sets lead, then the filter table's sets follow
    // in their own order, with the reserved one last.
    EXPECT_EQ(guids[0], KSPROPSETID_Pin);
    EXPECT_EQ(guids[2], ORVPROPSETID_DolbyDecode);
    EXPECT_EQ(guids.back(), ORVPROPSETID_Reserved);
}

// The lookup can miss at three levels, set, id and verb, and each miss has to end the same way:
// the request goes on to the card with the caller's pointers and lengths untouched.
TEST_F(KsObjectTest, ARequestNoItemAnswersReachesTheCardUnchanged)
{
    const GUID unknown{0xDEADBEEF, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    struct Cases {
        KSPROPERTY property;
        const char* what;
    } cases[] = {
        {{unknown, 0, KSPROPERTY_TYPE_GET}, "a set the driver does not own"},
        {{ORVPROPSETID_DolbyDecode, 77, KSPROPERTY_TYPE_GET}, "an id the set does not list"},
        {{ORVPROPSETID_StereoModeCaps, 0, KSPROPERTY_TYPE_SET}, "a verb the item does not take"},
    };
    for (auto& c : cases) {
        // Without this, entry 0 below would still be the first case's request.
        stack.Card.ClearSeen();
        ULONG value = 0;
        EXPECT_EQ(stack.Control(handle, IOCTL_KS_PROPERTY, &c.property, sizeof(c.property), &value, sizeof(value)),
                  STATUS_INVALID_DEVICE_REQUEST)
            << c.what;
        ASSERT_EQ(stack.Card.Seen().size(), 1u) << c.what;
        const wdm_testing::SeenIrp seen = stack.Card.Seen()[0];
        EXPECT_EQ(seen.Code(), IOCTL_KS_PROPERTY);
        EXPECT_EQ(seen.File, handle);
        EXPECT_EQ(seen.Input(), &c.property) << "the caller's own buffers, not the driver's copies";
        EXPECT_EQ(seen.InputLength(), sizeof(KSPROPERTY));
        EXPECT_EQ(seen.UserBuffer, &value);
        EXPECT_EQ(seen.OutputLength(), sizeof(value));
    }
    // A miss must not run a handler on the way, not even where the set or the id was found.
    EXPECT_TRUE(g_calls.empty());
}

// The counterpart of a set nobody owns: this one is in the table, so its refusal is final and the
// card does not get to see the request.
TEST_F(KsObjectTest, TheReservedSetIsFoundAndRefused)
{
    const KSPROPERTY property{ORVPROPSETID_Reserved, 0, KSPROPERTY_TYPE_SET};
    ULONG value = 1;
    EXPECT_EQ(stack.Control(handle, IOCTL_KS_PROPERTY, &property, sizeof(property), &value, sizeof(value)),
              STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(stack.Card.Seen().empty());
}

TEST_F(KsObjectTest, NodeRequestsUseTheNodeTable)
{
    // Node 1 of the template is the 3D node; the deferred form of an id reaches the same handler.
    const ULONG node = filter->NodeMap[1];
    for (ULONG id : {3u, 0x80000003u}) {
        g_calls.clear();
        // KSPROPERTY_TYPE_TOPOLOGY marks the input as a KSP_NODE, so the node's own table is
        // searched and not the filter's.
        const KSP_NODE property{{DSPROPSETID_ORB20_ListenerProperties, id, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY},
                                node, 0};
        ULONG value = 0;
        ULONG_PTR information = 0;
        ASSERT_EQ(stack.Control(handle, IOCTL_KS_PROPERTY, &property, sizeof(property), &value, sizeof(value),
                                &information),
                  STATUS_SUCCESS);
        EXPECT_EQ(value, 0x1234u);
        EXPECT_EQ(information, 4u);
        ASSERT_EQ(g_calls.size(), 1u);
        // Record stores the item's id, so this also shows that the item matched for the deferred
        // form carries the high bit itself.
        EXPECT_EQ(g_calls[0].Id, id);
        EXPECT_EQ(g_calls[0].NodeId, node);
    }
    // Node 5 has no table: nothing is found and the card answers.
    const KSP_NODE property{{KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY},
                            filter->NodeMap[5], 0};
    LONG level = 0;
    EXPECT_EQ(stack.Control(handle, IOCTL_KS_PROPERTY, &property, sizeof(property), &level, sizeof(level)),
              STATUS_INVALID_DEVICE_REQUEST);
    // The two requests answered by the node's handler never went down; the one seen is the volume
    // request.
    EXPECT_EQ(stack.Card.Seen().size(), 1u);
}

// These answers are built from the merged descriptor. The lists start with a KSMULTIPLE_ITEM, 8
// bytes of size and count, and the entries follow directly.
TEST_F(KsObjectTest, PinAndTopologyPropertiesAnswerFromTheDescriptor)
{
    ULONG_PTR information = 0;
    const KSP_PIN ranges = PinProperty(KSPROPERTY_PIN_DATARANGES, 0);
    ASSERT_EQ(stack.Control(handle, IOCTL_KS_PROPERTY, &ranges, sizeof(ranges), nullptr, 0, &information),
              STATUS_BUFFER_OVERFLOW);
    // With a KSDATARANGE_AUDIO of 88 bytes this is 8 + 5 * 88 = 448.
    EXPECT_EQ(information, 8u + 5 * sizeof(KSDATARANGE_AUDIO));
    std::vector<BYTE> buffer(information);
    ASSERT_EQ(stack.Control(handle, IOCTL_KS_PROPERTY, &ranges, sizeof(ranges), buffer.data(),
                            static_cast<ULONG>(buffer.size())),
              STATUS_SUCCESS);
    KSMULTIPLE_ITEM header{};
    std::memcpy(&header, buffer.data(), sizeof(header));
    EXPECT_EQ(header.Count, 5u);
    KSDATARANGE_AUDIO first{};
    // The first range begins right after the 8-byte header.
    std::memcpy(&first, buffer.data() + 8, sizeof(first));
    EXPECT_EQ(first.DataRange.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    EXPECT_EQ(first.MaximumSampleFrequency, 192000u);

    // Pin 99 does not exist, but the number of pin types concerns the whole filter, so the id is
    // not checked.
    const KSP_PIN types = PinProperty(KSPROPERTY_PIN_CTYPES, 99);
    ULONG count = 0;
    ASSERT_EQ(stack.Control(handle, IOCTL_KS_PROPERTY, &types, sizeof(types), &count, sizeof(count)), STATUS_SUCCESS);
    EXPECT_EQ(count, 3u) << "any pin id for CTYPES";
    const KSP_PIN flow = PinProperty(KSPROPERTY_PIN_DATAFLOW, 2);
    ULONG dataFlow = 0;
    ASSERT_EQ(stack.Control(handle, IOCTL_KS_PROPERTY, &flow, sizeof(flow), &dataFlow, sizeof(dataFlow)), STATUS_SUCCESS);
    EXPECT_EQ(dataFlow, ULONG(KSPIN_DATAFLOW_OUT));
    const KSP_PIN name = PinProperty(KSPROPERTY_PIN_NAME, 0);
    // The missing name is reported even to a call without a buffer, so no size is offered for
    // something that does not exist.
    EXPECT_EQ(stack.Control(handle, IOCTL_KS_PROPERTY, &name, sizeof(name), nullptr, 0), STATUS_OBJECT_NAME_NOT_FOUND);

    const KSPROPERTY nodes{KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, KSPROPERTY_TYPE_GET};
    // Exact room for the header and nine node GUIDs, 8 + 144 = 152 bytes.
    std::vector<BYTE> list(8 + 16 * 9);
    ASSERT_EQ(stack.Control(handle, IOCTL_KS_PROPERTY, &nodes, sizeof(nodes), list.data(), static_cast<ULONG>(list.size()),
                            &information),
              STATUS_SUCCESS);
    EXPECT_EQ(information, list.size());
    GUID node2{};
    // The list is in merged order, so the template's node 2 is looked up at the place the map
    // gives for it.
    std::memcpy(&node2, list.data() + 8 + 16 * filter->NodeMap[2], sizeof(node2));
    EXPECT_EQ(node2, KSNODETYPE_SRC) << "node 2 of the merge template is the rate converter";
    const KSPROPERTY connections{KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CONNECTIONS, KSPROPERTY_TYPE_GET};
    ASSERT_EQ(stack.Control(handle, IOCTL_KS_PROPERTY, &connections, sizeof(connections), nullptr, 0, &information),
              STATUS_BUFFER_OVERFLOW);
    // Each of the 11 connections takes four ULONGs: 8 + 176 = 184 bytes.
    EXPECT_EQ(information, 8u + 16 * 11);
}

TEST_F(KsObjectTest, DataIntersectionWalksOnlyWholeAlignedRangesInsideTheProperty)
{
    // Laid out as the client sends it: 32 bytes of KSP_PIN, 8 of list header, then the ranges at
    // offsets 40 and 128. Both are multiples of 8, which the filter's alignment check relies on.
    struct Request {
        KSP_PIN Pin;
        KSMULTIPLE_ITEM List;
        KSDATARANGE_AUDIO Ranges[2];
    };
    Request request{};
    request.Pin = PinProperty(KSPROPERTY_PIN_DATAINTERSECTION, 0);
    // The size includes the header itself: 8 + 176 = 184.
    request.List = {8 + 2 * 88, 2};
    // 88 is the structure's full size with its tail padding; its members end at 84.
    const KSDATARANGE_AUDIO pcm{{88, 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
                                 KSDATAFORMAT_SPECIFIER_WAVEFORMATEX},
                                2, 16, 16, 48000, 48000};
    request.Ranges[0] = pcm;
    request.Ranges[1] = pcm;
    BYTE out[128];
    // Both client ranges match; the filter declines, so each pair is tried and then the card answers.
    EXPECT_EQ(stack.Control(handle, IOCTL_KS_PROPERTY, &request, sizeof(request), out, sizeof(out)),
              STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(filter->Intersections.size(), 2u);
    EXPECT_EQ(stack.Card.Seen().size(), 1u);

    // A range claiming 0 bytes, one running past the end, a count beyond the data: nothing is read twice or outside.
    filter->Intersections.clear();
    // A step of 0 would never leave the first range, and the count promises 998 ranges more than
    // are there. The walk has to stop at once, so the valid second range is not tried either.
    request.Ranges[0].DataRange.FormatSize = 0;
    request.List.Count = 1000;
    EXPECT_EQ(stack.Control(handle, IOCTL_KS_PROPERTY, &request, sizeof(request), out, sizeof(out)),
              STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_TRUE(filter->Intersections.empty());
    request.Ranges[0].DataRange.FormatSize = 88;
    // The first range is still whole and is tried; the second claims 4000 bytes where 88 are left
    // and ends the walk.
    request.Ranges[1].DataRange.FormatSize = 4000;
    EXPECT_EQ(stack.Control(handle, IOCTL_KS_PROPERTY, &request, sizeof(request), out, sizeof(out)),
              STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(filter->Intersections.size(), 1u);

    // An answer stops the walk.
    filter->Intersections.clear();
    request.Ranges[1].DataRange.FormatSize = 88;
    request.List.Count = 2;
    // With the filter now accepting, one recorded pair instead of two shows that the second range
    // was not tried, and the request completes without the card.
    filter->IntersectAnswer = STATUS_SUCCESS;
    EXPECT_EQ(stack.Control(handle, IOCTL_KS_PROPERTY, &request, sizeof(request), out, sizeof(out)), STATUS_SUCCESS);
    EXPECT_EQ(filter->Intersections.size(), 1u);
}

// A KS request whose code asks for buffered transfer: the I/O manager copies the input to the start of one
// system buffer as long as the larger of the two and takes the output from its start, so the property and
// the value are both read from there, never past its end.
TEST_F(KsObjectTest, ABufferedRequestReadsItsPropertyFromTheStartOfTheSystemBuffer)
{
    // The low two bits of a control code are the transfer method. Replacing them leaves the same
    // device, function and access, but lets the I/O manager buffer the data.
    constexpr ULONG kBufferedProperty = (IOCTL_KS_PROPERTY & ~3u) | METHOD_BUFFERED;
    const KSPROPERTY glintizer{ORVPROPSETID_Glintizer, 0, KSPROPERTY_TYPE_GET};
    struct Case {
        const char* what;
        ULONG outLength;
    };
    // Output room below, equal to and above the 24 bytes of the property, since the system buffer
    // takes the larger of the two lengths.
    for (const Case& c : {Case{"a 4-byte answer", 4}, Case{"an answer room as large as the property", sizeof(glintizer)},
                          Case{"an answer room larger than the property", 64}}) {
        g_calls.clear();
        BYTE out[64];
        // Filled with a pattern, so a value that was not copied back cannot look like an answer.
        std::memset(out, 0xEE, sizeof(out));
        ULONG_PTR information = 0;
        EXPECT_EQ(stack.Control(handle, kBufferedProperty, &glintizer, sizeof(glintizer), out, c.outLength, &information),
                  STATUS_SUCCESS)
            << c.what;
        ASSERT_EQ(g_calls.size(), 1u) << c.what;
        // Stays 24 even when the buffer behind it is 64 bytes long: the length comes from the
        // input, not from the buffer.
        EXPECT_EQ(g_calls[0].PropertyLength, sizeof(glintizer)) << c.what;
        EXPECT_EQ(g_calls[0].Flags, ULONG(KSPROPERTY_TYPE_GET)) << c.what;
        EXPECT_EQ(information, 4u) << c.what;
        ULONG answer = 0;
        std::memcpy(&answer, out, sizeof(answer));
        EXPECT_EQ(answer, 0x1234u) << c.what;
    }
    EXPECT_TRUE(stack.Card.Seen().empty());
}

// Adds a user-mode event handle and a referenced pointer to the same object. Requests pass the
// handle as a client would; the pointer is for reading the state.
class EventTest : public KsObjectTest {
protected:
    void SetUp() override
    {
        KsObjectTest::SetUp();
        ASSERT_EQ(kernel_host::CreateEventHandle(NotificationEvent, FALSE, UserMode, &eventHandle), STATUS_SUCCESS);
        PVOID object = nullptr;
        ASSERT_EQ(ObReferenceObjectByHandle(eventHandle, SYNCHRONIZE, *ExEventObjectType, UserMode, &object, nullptr),
                  STATUS_SUCCESS);
        event = static_cast<PKEVENT>(object);
    }
    void TearDown() override
    {
        // The test's own pointer reference and handle are separate and each has to be given back;
        // the base class then closes the filter's handle.
        ObDereferenceObject(event);
        ObCloseHandle(eventHandle, UserMode);
        KsObjectTest::TearDown();
    }
    // The event request is the input and the event data travels as the output buffer. Length and
    // flags can be overridden to send data of a wrong size or an entry that stays after a signal.
    NTSTATUS Enable(KSEVENTDATA* data, ULONG length = sizeof(KSEVENTDATA), ULONG flags = KSEVENT_TYPE_ENABLE | KSEVENT_TYPE_ONESHOT)
    {
        const KSEVENT request{ORVPROPSETID_Equaliser, 0, flags};
        return stack.Control(handle, IOCTL_KS_ENABLE_EVENT, &request, sizeof(request), data, length);
    }
    // The data is the input here, and the entry is found by its address, so pass the same variable
    // that was enabled; a copy with equal contents does not match.
    NTSTATUS Disable(KSEVENTDATA* data)
    {
        return stack.Control(handle, IOCTL_KS_DISABLE_EVENT, data, sizeof(KSEVENTDATA), nullptr, 0);
    }

    HANDLE eventHandle = nullptr;
    PKEVENT event = nullptr;
};

TEST_F(EventTest, AOneShotEventIsSignalledOnceAndRemovedAndALaterDisableGoesDown)
{
    KSEVENTDATA data{};
    data.NotificationType = KSEVENTF_EVENT_HANDLE;
    // The client names the event by handle; the driver has to resolve it at enable time, because a
    // handle means something only in the client's process.
    data.EventHandle.Event = eventHandle;
    ASSERT_EQ(Enable(&data), STATUS_SUCCESS);
    ASSERT_EQ(g_calls.size(), 1u);
    ASSERT_NE(g_lastEventData, nullptr);
    EXPECT_NE(static_cast<PVOID>(g_lastEventData), static_cast<PVOID>(&data)) << "the handler sees the driver's copy";
    EXPECT_EQ(g_lastEventData->NotificationType, KSEVENTF_EVENT_OBJECT) << "the handle became an object";
    EXPECT_EQ(data.NotificationType, KSEVENTF_EVENT_HANDLE) << "the caller's data is left alone";

    EXPECT_EQ(KeReadStateEvent(event), 0);
    // SignalEvent takes the driver's copy the handler was given, not the client's structure.
    EXPECT_EQ(filter->SignalEvent(g_lastEventData), STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateEvent(event), 1);
    // The second call is the removal: a one-shot entry leaves during its first signal, and the
    // handler hears of it with no flags and no property.
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].Flags, 0u) << "the removal";
    EXPECT_EQ(g_calls[1].PropertyLength, 0u);

    // The entry is gone: a disable of the same data is not the driver's and reaches the card.
    ASSERT_TRUE(stack.Card.Seen().empty());
    EXPECT_EQ(Disable(&data), STATUS_INVALID_DEVICE_REQUEST);
    ASSERT_EQ(stack.Card.Seen().size(), 1u);
    EXPECT_EQ(stack.Card.Seen()[0].Code(), IOCTL_KS_DISABLE_EVENT);
    // The forwarded request still carries the client's own address.
    EXPECT_EQ(stack.Card.Seen()[0].Input(), &data);
    EXPECT_EQ(g_calls.size(), 2u);
}

TEST_F(EventTest, ADisableRemovesTheEntryOnceAndACloseRemovesTheRest)
{
    KSEVENTDATA first{};
    first.NotificationType = KSEVENTF_EVENT_HANDLE;
    first.EventHandle.Event = eventHandle;
    // Same contents, different address, so the two entries can only be told apart by where the
    // data lies.
    KSEVENTDATA second = first;
    ASSERT_EQ(Enable(&first, sizeof(first), KSEVENT_TYPE_ENABLE), STATUS_SUCCESS);
    ASSERT_EQ(Enable(&second, sizeof(second), KSEVENT_TYPE_ENABLE), STATUS_SUCCESS);
    EXPECT_EQ(Disable(&first), STATUS_SUCCESS);
    // Two enables and one removal.
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[2].Flags, 0u);
    EXPECT_EQ(Disable(&first), STATUS_INVALID_DEVICE_REQUEST) << "already gone: routed";

    KsStack::Close(handle);
    // The handle is closed already, and TearDown must not close it again.
    handle = nullptr;
    ASSERT_EQ(g_calls.size(), 4u) << "the second entry is removed with its handle";
    EXPECT_EQ(g_calls[3].Flags, 0u);
}

// A buffered disable has no address of the client's data to find an entry by: it reaches the card, read
// from the system buffer's start whatever room for output it names, and the entry stays for a disable that
// names it.
TEST_F(EventTest, ABufferedDisableIsRoutedAndLeavesTheEntry)
{
    // With buffering, the driver sees the address of a system buffer in place of the client's,
    // which is what the entry is matched by.
    constexpr ULONG kBufferedDisable = (IOCTL_KS_DISABLE_EVENT & ~3u) | METHOD_BUFFERED;
    KSEVENTDATA data{};
    data.NotificationType = KSEVENTF_EVENT_HANDLE;
    data.EventHandle.Event = eventHandle;
    ASSERT_EQ(Enable(&data, sizeof(data), KSEVENT_TYPE_ENABLE), STATUS_SUCCESS);
    BYTE out[64] = {};
    // No room, less room than the input and more than the input: in none of them may the output
    // length change what is read or where the request goes.
    for (ULONG outLength : {0u, 8u, ULONG(sizeof(out))})
        EXPECT_EQ(stack.Control(handle, kBufferedDisable, &data, sizeof(data), out, outLength),
                  STATUS_INVALID_DEVICE_REQUEST)
            << outLength;
    EXPECT_EQ(stack.Card.Seen().size(), 3u);
    EXPECT_EQ(g_calls.size(), 1u) << "no removal";
    // A disable that carries the client's address still finds the entry, so the three before it
    // left it alone.
    EXPECT_EQ(Disable(&data), STATUS_SUCCESS);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].Flags, 0u);
}

// From user mode an event has to be named by handle: an object pointer would be a kernel address
// the client made up. The data's length is bounded at both ends, and a refusal has to come before
// any handler runs.
TEST_F(EventTest, KernelObjectPointersAndOverlongDataAreRefusedFromUserMode)
{
    KEVENT kernelEvent;
    KeInitializeEvent(&kernelEvent, NotificationEvent, FALSE);
    KSEVENTDATA object{};
    object.NotificationType = KSEVENTF_EVENT_OBJECT;
    object.EventObject.Event = &kernelEvent;
    EXPECT_EQ(Enable(&object), STATUS_INVALID_PARAMETER);
    object.NotificationType = KSEVENTF_SEMAPHORE_OBJECT;
    EXPECT_EQ(Enable(&object), STATUS_INVALID_PARAMETER);

    // Eight bytes over the limit, with valid event data at the front, so the length is the one
    // thing wrong with it.
    BYTE big[kMaxEventDataLength + 8] = {};
    KSEVENTDATA handleData{};
    handleData.NotificationType = KSEVENTF_EVENT_HANDLE;
    handleData.EventHandle.Event = eventHandle;
    std::memcpy(big, &handleData, sizeof(handleData));
    EXPECT_EQ(Enable(reinterpret_cast<KSEVENTDATA*>(big), sizeof(big)), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Enable(&handleData, 16), STATUS_INVALID_PARAMETER) << "shorter than a KSEVENTDATA";
    KSEVENTDATA bogus = handleData;
    // A handle that names nothing. Only the failure is checked, because the status comes from the
    // handle lookup.
    bogus.EventHandle.Event = reinterpret_cast<HANDLE>(0x4444);
    EXPECT_NE(Enable(&bogus), STATUS_SUCCESS);
    EXPECT_TRUE(g_calls.empty()) << "no handler saw any of them";

    // A kernel-mode client may hand over its own event object.
    const KSEVENT request{ORVPROPSETID_Equaliser, 0, KSEVENT_TYPE_ENABLE | KSEVENT_TYPE_ONESHOT};
    object.NotificationType = KSEVENTF_EVENT_OBJECT;
    PFILE_OBJECT kernelHandle = nullptr;
    // Enable() cannot serve here: it goes through the fixture's handle and in user mode, while
    // this case needs both the open and the request in kernel mode.
    ASSERT_EQ(stack.Open(u"\\Wave", &kernelHandle, KernelMode), STATUS_SUCCESS);
    ASSERT_EQ(stack.Control(kernelHandle, IOCTL_KS_ENABLE_EVENT, &request, sizeof(request), &object, sizeof(object),
                            nullptr, KernelMode),
              STATUS_SUCCESS);
    ASSERT_NE(g_lastEventData, nullptr);
    // The one-shot signal also removes the entry, so nothing refers to the event on this stack
    // frame when the test returns.
    EXPECT_EQ(filter->SignalEvent(g_lastEventData), STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateEvent(&kernelEvent), 1);
    KsStack::Close(kernelHandle);
}

}  // namespace

#include "platform/win32/device_io.h"

namespace {

// Malformed requests of every kind, as a user-mode client sends them: each fails, none crashes.
TEST_F(KsObjectTest, MalformedRequestsThroughDeviceIoControlAllFail)
{
    HANDLE user = nullptr;
    // DeviceIoControl takes a handle, not a file object, so the fixture's file object gets a
    // user-mode handle with its own lifetime.
    ASSERT_EQ(kernel_host::CreateHandle(handle, FILE_READ_DATA | FILE_WRITE_DATA | SYNCHRONIZE, UserMode, &user),
              STATUS_SUCCESS);

    ks_test::MalformedRequests requests;
    for (const ks_test::MalformedRequest& c : requests.Cases()) {
        DWORD returned = 0xFFFF;
        EXPECT_FALSE(DeviceIoControl(user, c.code, const_cast<void*>(c.in), c.inLength, c.out, c.outLength, &returned,
                                     nullptr))
            << c.what;
        EXPECT_NE(GetLastError(), DWORD(ERROR_SUCCESS)) << c.what;
    }
    // Each case has to fail while the request is being checked, before it can reach a control
    // handler or the filter's intersection.
    EXPECT_TRUE(g_calls.empty()) << "no control handler ran for any of them";
    EXPECT_TRUE(filter->Intersections.empty());

    // The handle still works afterwards.
    const KSPROPERTY glintizer{ORVPROPSETID_Glintizer, 0, KSPROPERTY_TYPE_GET};
    ULONG out4 = 0;
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(user, IOCTL_KS_PROPERTY, const_cast<KSPROPERTY*>(&glintizer), sizeof(glintizer), &out4,
                                4, &returned, nullptr));
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(out4, 0x1234u);
    // Closes just the extra handle; the fixture closes its own in TearDown.
    EXPECT_EQ(ObCloseHandle(user, UserMode), STATUS_SUCCESS);
}

}  // namespace

#include <future>
#include <thread>

namespace {

TEST_F(KsObjectTest, PinHandlesUseThePinTableAndReachThePin)
{
    PFILE_OBJECT pin = nullptr;
    ASSERT_EQ(stack.OpenPin(handle, PinName(0), &pin), STATUS_SUCCESS);
    const KSPROPERTY state{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_GET};
    ULONG value = 0;
    // The state property is in the pin's table, and the handler learns the pin from the request,
    // which OnPin records.
    ASSERT_EQ(stack.Control(pin, IOCTL_KS_PROPERTY, &state, sizeof(state), &value, sizeof(value)), STATUS_SUCCESS);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_TRUE(g_calls[0].OnPin);
    // The filter's own sets are not the pin's: a Dolby request on the pin goes to the pin's routing.
    const KSPROPERTY dolby{ORVPROPSETID_DolbyDecode, 0, KSPROPERTY_TYPE_GET};
    // This status is TestPin::RouteRequest's, so the request went to the pin; the card would have
    // answered STATUS_INVALID_DEVICE_REQUEST.
    EXPECT_EQ(stack.Control(pin, IOCTL_KS_PROPERTY, &dolby, sizeof(dolby), &value, sizeof(value)), STATUS_UNSUCCESSFUL);

    const ULONG reset = KSRESET_END;
    EXPECT_EQ(stack.Control(pin, IOCTL_KS_RESET_STATE, &reset, sizeof(reset), nullptr, 0), STATUS_SUCCESS);
    EXPECT_EQ(static_cast<TestPin*>(pin->FsContext2)->LastReset, ULONG(KSRESET_END));
    // The input is a bare ULONG, so 2 bytes are half a value and must not reach ResetState.
    EXPECT_EQ(stack.Control(pin, IOCTL_KS_RESET_STATE, &reset, 2, nullptr, 0), STATUS_INVALID_DEVICE_REQUEST)
        << "a short reset is not the driver's: the card answers";
    KsStack::Close(pin);
}

// An object whose destructor is held up after its last reference went: the list must not hand it out.
class DyingFilter : public TestFilter {
public:
    using TestFilter::TestFilter;
    // A derived destructor runs before its base's, so while this one waits the base has not yet
    // unlinked the object. That keeps open the moment in which the list holds an object without
    // references.
    ~DyingFilter() override
    {
        InDestructor.set_value();
        Proceed.get_future().wait();
    }
    std::promise<void> InDestructor;
    std::promise<void> Proceed;
};

TEST(KsObjectList, AnObjectBeingDestroyedIsNeverHandedOut)
{
    KsStack stack;
    auto* dying = new DyingFilter(stack.Device(), &stack.Objects(), u"\\Dying");
    auto* other = new TestFilter(stack.Device(), &stack.Objects(), u"\\Other");
    ASSERT_EQ(stack.Objects().GetCount(), 2u);
    // Taken before the teardown starts, so the promise is not touched for the first time while the
    // object is already being destroyed.
    std::future<void> inDestructor = dying->InDestructor.get_future();
    // Its only reference, the device's, goes while it is still linked (its destructor unlinks it).
    std::thread teardown([&] { dying->Release(); });
    inDestructor.wait();
    // Still counted but no longer obtainable: linked is not the same as alive, and a reference
    // taken now would point at freed memory later.
    EXPECT_EQ(stack.Objects().GetCount(), 2u);
    EXPECT_EQ(stack.Objects().Reference(dying), nullptr);
    CKsObject* live[4] = {};
    // Snapshot returns its objects referenced, so each one has to be released after use.
    const ULONG count = stack.Objects().Snapshot(live, 4);
    for (ULONG i = 0; i < count; ++i) {
        EXPECT_NE(live[i], static_cast<CKsObject*>(dying));
        live[i]->Release();
    }
    // Must come before the join, or the two threads wait for each other.
    dying->Proceed.set_value();
    teardown.join();
    EXPECT_EQ(stack.Objects().GetCount(), 1u);
    EXPECT_EQ(stack.Objects().Reference(other), other);
    // Returns the reference that Reference() added; the device's own stays with the list.
    other->Release();
}

// Counts destructions in a static, since the object itself cannot be asked once it is gone.
class CountedFilter : public TestFilter {
public:
    using TestFilter::TestFilter;
    ~CountedFilter() override { ++Destroyed; }
    static inline int Destroyed = 0;
};

TEST(KsObjectList, AnObjectLetGoWithAHandleOpenServesThatHandleAndGoesOnItsClose)
{
    KsStack stack;
    // The counter outlives a test, so a repeated run would otherwise start with the old value.
    CountedFilter::Destroyed = 0;
    // No pointer is kept: the list holds the filter on the device's reference.
    new CountedFilter(stack.Device(), &stack.Objects(), u"\\Wave");
    PFILE_OBJECT handle = nullptr;
    ASSERT_EQ(stack.Open(u"\\Wave", &handle), STATUS_SUCCESS);

    // Two tear-downs (surprise removal, then a remove after a restart): the device's reference goes once.
    stack.Objects().ReleaseAll();
    stack.Objects().ReleaseAll();
    // The open handle keeps the filter alive after the device's reference has gone; a second
    // ReleaseAll that dropped one more would destroy it here.
    EXPECT_EQ(CountedFilter::Destroyed, 0);
    EXPECT_EQ(stack.Objects().GetCount(), 1u) << "listed until its destructor runs";

    // The open handle still reaches its object.
    const KSP_PIN property = PinProperty(KSPROPERTY_PIN_CINSTANCES, 0);
    KSPIN_CINSTANCES answer{0xFFFF, 0xFFFF};
    EXPECT_EQ(stack.Control(handle, IOCTL_KS_PROPERTY, &property, sizeof(property), &answer, sizeof(answer)),
              STATUS_SUCCESS);
    EXPECT_EQ(answer.CurrentCount, 0u);
    // A filter that was let go takes no new handle: the create goes to the card.
    stack.Card.ClearSeen();
    PFILE_OBJECT second = nullptr;
    ASSERT_EQ(stack.Open(u"\\Wave", &second), STATUS_SUCCESS);
    ASSERT_FALSE(stack.Card.Seen().empty());
    EXPECT_EQ(stack.Card.Seen()[0].Major, IRP_MJ_CREATE);
    // The open succeeded, but no filter claimed the file, although one of that name is still
    // listed.
    EXPECT_EQ(second->FsContext, nullptr);
    KsStack::Close(second);

    stack.Card.ClearSeen();
    KsStack::Close(handle);
    // The close belongs to the filter that owns the handle and ends there. It drops the last
    // reference, which is why the destructor count and the list change right after it.
    for (const wdm_testing::SeenIrp& seen : stack.Card.Seen()) EXPECT_NE(seen.Major, IRP_MJ_CLOSE);
    EXPECT_EQ(CountedFilter::Destroyed, 1);
    EXPECT_EQ(stack.Objects().GetCount(), 0u);
}

}  // namespace

namespace {

TEST_F(EventTest, ASemaphoreHandleIsReleasedOncePerSignal)
{
    HANDLE semaphoreHandle = nullptr;
    // Starts at 0 with a limit of 10, so the count read later is the number of releases.
    ASSERT_EQ(kernel_host::CreateSemaphoreHandle(0, 10, UserMode, &semaphoreHandle), STATUS_SUCCESS);
    PVOID semaphore = nullptr;
    ASSERT_EQ(ObReferenceObjectByHandle(semaphoreHandle, SYNCHRONIZE, *ExSemaphoreObjectType, UserMode, &semaphore,
                                        nullptr),
              STATUS_SUCCESS);
    KSEVENTDATA data{};
    data.NotificationType = KSEVENTF_SEMAPHORE_HANDLE;
    data.SemaphoreHandle.Semaphore = semaphoreHandle;
    ASSERT_EQ(Enable(&data, sizeof(data), KSEVENT_TYPE_ENABLE), STATUS_SUCCESS);
    ASSERT_NE(g_lastEventData, nullptr);
    EXPECT_EQ(g_lastEventData->NotificationType, KSEVENTF_SEMAPHORE_OBJECT);
    EXPECT_EQ(filter->SignalEvent(g_lastEventData), STATUS_SUCCESS);
    EXPECT_EQ(filter->SignalEvent(g_lastEventData), STATUS_SUCCESS) << "not one-shot: stays enabled";
    // 0 plus two signals. Unlike a notification event, which just stays set, a semaphore shows
    // that each signal had its effect.
    EXPECT_EQ(KeReadStateSemaphore(static_cast<PRKSEMAPHORE>(semaphore)), 2);
    EXPECT_EQ(Disable(&data), STATUS_SUCCESS);
    ObDereferenceObject(semaphore);
    ObCloseHandle(semaphoreHandle, UserMode);
}

// Clients on several threads open and close pins and ask for instance counts at once; the counts
// come out exact and nothing is freed under anyone.
TEST_F(KsObjectTest, ConcurrentPinCreatesClosesAndRequestsKeepExactCounts)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::vector<std::thread> clients;
    // Failures are counted atomically and checked once after the join, not asserted inside the
    // client threads.
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        clients.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                PFILE_OBJECT pin = nullptr;
                if (stack.OpenPin(handle, PinName(0), &pin) != STATUS_SUCCESS) {
                    ++failures;
                    // No pin was created, so there is nothing to ask about or to close in this
                    // round.
                    continue;
                }
                const KSP_PIN property = PinProperty(KSPROPERTY_PIN_CINSTANCES, 0);
                // The thread's own pin is open, so the count is at least 1; a thread holds one pin
                // at a time, so it is at most 4. Anything outside that range is a lost or doubled
                // update.
                KSPIN_CINSTANCES answer{};
                if (stack.Control(handle, IOCTL_KS_PROPERTY, &property, sizeof(property), &answer, sizeof(answer)) !=
                        STATUS_SUCCESS ||
                    answer.CurrentCount < 1 || answer.CurrentCount > kThreads)
                    ++failures;
                KsStack::Close(pin);
            }
        });
    }
    // The threads use locals of this test by reference, so they have to end before it goes on.
    for (auto& client : clients) client.join();
    EXPECT_EQ(failures.load(), 0);
    // After up to 4 * 50 = 200 creates and as many closes, a single missed step would show here.
    EXPECT_EQ(Instances(0).CurrentCount, 0u);
}

}  // namespace
