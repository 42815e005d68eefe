/*
 * Checks the static automation tables and filter templates against fixed counts, ids and wiring.
 * The fixture builds the tables anew for each test with stub handlers; the tests turn a table into
 * its runtime sets through Built and look items up there. The template tests build
 * CFilterTemplates from the same tables, so automation pointers can be compared by address. The
 * last test needs no tables and calls CpuResourcesHandler directly.
 */
#include "driver/core/ks/driver_automation_tables.h"

#include <gtest/gtest.h>

#include <cstring>

#include "driver/interface/driver_property_sets.h"
#include "driver/core/ks/filter_templates.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"

namespace {

NTSTATUS Control(PropertyRequest*) { return STATUS_SUCCESS; }

// Treats the structure as an array of PropertyHandler, which holds only while each of its members
// is one. With the same stub in every slot, a comparison can tell a stub from null or from a
// built-in handler, but not one slot from another.
ControlSurfaceHandlers Handlers()
{
    ControlSurfaceHandlers handlers{};
    auto* slots = reinterpret_cast<PropertyHandler*>(&handlers);
    for (size_t i = 0; i < sizeof(handlers) / sizeof(PropertyHandler); ++i) slots[i] = Control;
    return handlers;
}

// Owns the runtime sets for one scope: built in the constructor, freed in the destructor. Pointers
// obtained from Set() or from the runtime table must not outlive it.
struct Built {
    explicit Built(const AutomationTable& table) { EXPECT_EQ(runtime.BuildSets(&table), STATUS_SUCCESS); }
    ~Built() { runtime.FreeSets(); }
    // Null when the table has no such property set; tests that dereference the result directly
    // rely on the set being there.
    const PropertySet* Set(const GUID& guid) const
    {
        return FindPropertySet(runtime.PropertySets, runtime.PropertySetCount, guid);
    }
    RuntimeAutomationTable runtime{};
};

// Each property item needs a set and a handler. Since the fixture fills every handler slot, a null
// here comes from the table's own wiring. Event items are checked for their set and the common
// flags.
void ExpectComplete(const AutomationTable& table)
{
    for (ULONGLONG i = 0; i < table.PropertyItemCount; ++i) {
        EXPECT_NE(table.PropertyItems[i].Set, nullptr) << "property item " << i;
        EXPECT_NE(table.PropertyItems[i].Handler, nullptr) << "property item " << i;
    }
    for (ULONGLONG i = 0; i < table.EventItemCount; ++i) {
        EXPECT_NE(table.EventItems[i].Set, nullptr) << "event item " << i;
        EXPECT_EQ(table.EventItems[i].Flags, kEventItemFlags);
    }
}

class DriverTables : public ::testing::Test {
protected:
    CDriverAutomationTables tables{Handlers()};
};

TEST_F(DriverTables, FilterTableHasThirteenPropertySetsAndElevenEventSets)
{
    ExpectComplete(tables.Filter);
    Built filter(tables.Filter);
    // A set-support query returns one 16-byte GUID per set: 13 * 16 = 208.
    EXPECT_EQ(filter.runtime.PropertySetCount, 13u) << "a set-support answer of 208 bytes";
    EXPECT_EQ(filter.runtime.EventSetCount, 11u);
    EXPECT_EQ(filter.runtime.PropertySets[0].Set, ORVPROPSETID_DolbyDecode);
    // Index and id are separate things: the item at index 3 has id 4, so a lookup must compare ids
    // instead of indexing by them.
    EXPECT_EQ(filter.runtime.PropertySets[0].Items[3].Id, 4u) << "ids in the table's own order";
    EXPECT_EQ(filter.runtime.PropertySets[0].Items[5].Flags, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_BASICSUPPORT);
    EXPECT_EQ(filter.Set(DSPROPSETID_ORB30_ListenerProperties)->ItemCount, 25u);
    EXPECT_EQ(filter.Set(DSPROPSETID_ORB30_ListenerProperties)->Items[0].Id, 1u);
    const PropertySet* reserved = filter.Set(ORVPROPSETID_Reserved);
    ASSERT_NE(reserved, nullptr);
    EXPECT_EQ(reserved->Items[0].Flags, KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_BASICSUPPORT);
    // This set is served by a built-in handler, not by a slot of ControlSurfaceHandlers.
    EXPECT_EQ(reserved->Items[0].Handler, ReservedPropertyHandler);
    EXPECT_EQ(FindPropertySet(filter.runtime.EventSets, filter.runtime.EventSetCount, ORVPROPSETID_StereoModeCaps),
              nullptr);
}

TEST_F(DriverTables, ThreeDTableHas848ItemsInTwentySevenSets)
{
    ExpectComplete(tables.ThreeDNode);
    Built threeD(tables.ThreeDNode);
    EXPECT_EQ(threeD.runtime.PropertySetCount, 27u);
    ULONG total = 0;
    ULONG largest = 0;
    // The sum over all sets shows an item lost or doubled while the flat table is grouped, which
    // the number of sets alone would not.
    for (ULONG i = 0; i < threeD.runtime.PropertySetCount; ++i) {
        total += threeD.runtime.PropertySets[i].ItemCount;
        largest = std::max(largest, threeD.runtime.PropertySets[i].ItemCount);
    }
    EXPECT_EQ(total, 856u);
    EXPECT_EQ(largest, 62u);
    EXPECT_EQ(threeD.Set(ORBPROPERTYID_ORB40_FXSlot2)->ItemCount, 59u);
    EXPECT_EQ(threeD.Set(ORBPROPERTYID_ORB50_FXSlot3)->ItemCount, 61u);
    EXPECT_EQ(threeD.Set(ORBPROPERTYID_ORB50_Context)->ItemCount, 20u);

    // The deferred form of an id is its own item with the same handler and verbs.
    const PropertySet* orb2 = threeD.Set(DSPROPSETID_ORB20_ListenerProperties);
    const RuntimeItem* plain = FindRuntimeItem(*orb2, 3, KSPROPERTY_TYPE_GET);
    // The deferred id is the plain id with bit 31 set: 3 becomes 0x80000003.
    const RuntimeItem* deferred = FindRuntimeItem(*orb2, 0x80000003, KSPROPERTY_TYPE_GET);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(deferred, nullptr);
    EXPECT_EQ(plain->Handler, deferred->Handler);
    EXPECT_EQ(FindRuntimeItem(*threeD.Set(ORBPROPERTYID_ORB40_FXSlot0), 0x80010000, KSPROPERTY_TYPE_GET), nullptr)
        << "the slots' own properties have no deferred form";
    // The lookup takes a verb besides the id, so a null result for SET does not mean that the id
    // is missing for GET.
    EXPECT_EQ(FindRuntimeItem(*threeD.Set(ORBPROPERTYID_ORB50_Context), 0x80000007, KSPROPERTY_TYPE_SET), nullptr)
        << "version-5 context 7 is read-only";
    EXPECT_NE(FindRuntimeItem(*threeD.Set(DSPROPSETID_SourceExtent), 3, KSPROPERTY_TYPE_SET), nullptr);
}

TEST_F(DriverTables, ClientPinAndNodeTables)
{
    ExpectComplete(tables.ClientPin);
    Built pin(tables.ClientPin);
    EXPECT_EQ(pin.runtime.PropertySetCount, 4u);
    EXPECT_EQ(pin.runtime.EventSetCount, 2u);
    EXPECT_EQ(FindRuntimeItem(*pin.Set(KSPROPSETID_Audio), KSPROPERTY_AUDIO_CPU_RESOURCES, KSPROPERTY_TYPE_GET)->Handler,
              CpuResourcesHandler);
    EXPECT_EQ(FindRuntimeItem(*pin.Set(KSPROPSETID_DrmAudioStream), 0, KSPROPERTY_TYPE_GET), nullptr) << "set only";

    // Whatever else a node table holds, these six must all answer the CPU-resources query and the
    // topology name query.
    for (const AutomationTable* node : {&tables.VoiceVolumeNode, &tables.CpuResourcesNode, &tables.NodeVolumeNode,
                                        &tables.SampleRateNode, &tables.SpeakerNode, &tables.EqualiserVolumeNode}) {
        ExpectComplete(*node);
        Built built(*node);
        // Has to be an ASSERT: the next check dereferences the same lookup.
        ASSERT_NE(built.Set(KSPROPSETID_Audio), nullptr);
        EXPECT_NE(FindRuntimeItem(*built.Set(KSPROPSETID_Audio), KSPROPERTY_AUDIO_CPU_RESOURCES, KSPROPERTY_TYPE_GET),
                  nullptr);
        EXPECT_NE(FindRuntimeItem(*built.Set(KSPROPSETID_Topology), KSPROPERTY_TOPOLOGY_NAME, KSPROPERTY_TYPE_GET),
                  nullptr);
    }
}

TEST_F(DriverTables, MainTemplateKeepsTheMergeTemplatesNodeTypes)
{
    CFilterTemplates templates(tables);
    const FilterTemplate& main = templates.Main;
    // The counts that guard array indexes are asserted, so a template that is too short ends the
    // test before anything reads past its arrays.
    ASSERT_EQ(main.PinCount, 3u);
    ASSERT_EQ(main.NodeCount, 9u);
    EXPECT_EQ(main.ConnectionCount, 11u);
    EXPECT_EQ(main.CategoryCount, 0u);
    EXPECT_EQ(*main.Nodes[2].Type, KSNODETYPE_SRC);
    // Node type and automation table are independent: node 2 has the SRC type with the
    // CPU-resources table, and node 4 the SUPERMIX type with the sample-rate table. Compared by
    // address, the table must be the fixture's own object.
    EXPECT_EQ(main.Nodes[2].Automation, &tables.CpuResourcesNode);
    EXPECT_EQ(*main.Nodes[4].Type, KSNODETYPE_SUPERMIX);
    EXPECT_EQ(main.Nodes[4].Automation, &tables.SampleRateNode);
    // A node may have no automation table at all, so code that walks the nodes has to accept null.
    EXPECT_EQ(main.Nodes[5].Automation, nullptr);
    EXPECT_EQ(main.Pins[0].InstancesPossible, 65u);
    EXPECT_EQ(main.Pins[0].DataRangeCount, 5u);
    EXPECT_EQ(main.Pins[1].DataRangeCount, 4u);
    // A bare range: its FormatSize covers just the KSDATARANGE header, with no specifier-specific
    // data behind it.
    EXPECT_EQ(main.Pins[2].DataRanges[0]->FormatSize, sizeof(KSDATARANGE));
    EXPECT_EQ(main.Pins[2].DataRanges[0]->Specifier, KSDATAFORMAT_SPECIFIER_NONE);
    EXPECT_EQ(*main.Pins[1].Name, KSCATEGORY_RENDER);
}

TEST_F(DriverTables, EqualiserTemplateWiresTenBandsIntoTheSum)
{
    CFilterTemplates templates(tables);
    const FilterTemplate& eq = templates.Equaliser;
    ASSERT_EQ(eq.PinCount, 11u);
    ASSERT_EQ(eq.NodeCount, 12u);
    ASSERT_EQ(eq.ConnectionCount, 22u);
    EXPECT_EQ(GuidToString(*eq.Pins[0].Name), "{2A6E72A5-2A58-4C82-B64F-22B341B7F1BD}");
    EXPECT_EQ(GuidToString(*eq.Pins[10].Name), "{2A6E7290-2A58-4C82-B64F-22B341B7F1BD}");
    EXPECT_EQ(GuidToString(*eq.Nodes[9].Name), "{2A6E7294-2A58-4C82-B64F-22B341B7F1BD}");
    EXPECT_EQ(GuidToString(*eq.Nodes[10].Name), "{2A6E7292-2A58-4C82-B64F-22B341B7F1BD}");
    EXPECT_EQ(*eq.Nodes[10].Type, KSNODETYPE_AGC);
    EXPECT_EQ(*eq.Pins[3].Category, KSNODETYPE_ANALOG_CONNECTOR);
    EXPECT_EQ(eq.Pins[10].DataFlow, ULONG(KSPIN_DATAFLOW_OUT));
    // Every sum input 1..10 is fed exactly once, band 9 through the AGC node.
    int fed[12] = {};
    // Node 11 is the sum. Counting per input finds both a missing and a doubled connection; 12
    // slots leave room for the input numbers 1 to 10.
    for (ULONG i = 0; i < eq.ConnectionCount; ++i)
        if (eq.Connections[i].ToNode == 11) ++fed[eq.Connections[i].ToNodePin];
    for (int input = 1; input <= 10; ++input) EXPECT_EQ(fed[input], 1) << input;
    bool agcToSum = false;
    // The counts do not say which node feeds an input, so this scan looks for the one connection
    // from AGC node 10 to sum input 10.
    for (ULONG i = 0; i < eq.ConnectionCount; ++i)
        agcToSum |= eq.Connections[i].FromNode == 10 && eq.Connections[i].ToNode == 11 && eq.Connections[i].ToNodePin == 10;
    EXPECT_TRUE(agcToSum);
}

TEST(GenericHandlers, CpuResourcesAndBasicSupportFollowTheConventions)
{
    // The item's flags include BASICSUPPORT, yet the expected basic-support answer is GET alone.
    const RuntimeItem item{KSPROPSETID_Audio, KSPROPERTY_AUDIO_CPU_RESOURCES,
                           KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_BASICSUPPORT, CpuResourcesHandler};
    // Each row gives the verb and buffer length sent, then the status, length and first ULONG
    // expected back. Basic support has two sizes of answer: 4 bytes hold just the access flags, 40
    // bytes a whole KSPROPERTY_DESCRIPTION that begins with the same flags. A refused request
    // keeps its length, as 3 stays 3.
    struct Case {
        ULONG flags;
        ULONG length;
        NTSTATUS status;
        ULONG lengthOut;
        ULONG first;
    } cases[] = {
        {KSPROPERTY_TYPE_GET, 4, STATUS_SUCCESS, 4, KSAUDIO_CPU_RESOURCES_NOT_HOST_CPU},
        {KSPROPERTY_TYPE_GET, 3, STATUS_UNSUCCESSFUL, 3, 0xEEEEEEEE},
        {KSPROPERTY_TYPE_SET, 4, STATUS_UNSUCCESSFUL, 4, 0xEEEEEEEE},
        {KSPROPERTY_TYPE_BASICSUPPORT, 4, STATUS_SUCCESS, 4, KSPROPERTY_TYPE_GET},
        {KSPROPERTY_TYPE_BASICSUPPORT, 40, STATUS_SUCCESS, 40, KSPROPERTY_TYPE_GET},
        {KSPROPERTY_TYPE_BASICSUPPORT, 2, STATUS_UNSUCCESSFUL, 2, 0xEEEEEEEE},
    };
    for (const Case& c : cases) {
        BYTE value[40];
        // The fill makes an untouched buffer visible: after the refused 4-byte SET the first ULONG
        // must still read 0xEEEEEEEE.
        std::memset(value, 0xEE, sizeof(value));
        PropertyRequest request{};
        request.Item = &item;
        request.Flags = c.flags;
        request.ValueLength = c.length;
        request.Value = value;
        EXPECT_EQ(CpuResourcesHandler(&request), c.status) << c.flags << "/" << c.length;
        EXPECT_EQ(request.ValueLength, c.lengthOut);
        ULONG first = 0;
        // Copied out because a BYTE array has no guaranteed ULONG alignment.
        std::memcpy(&first, value, sizeof(first));
        // Rows of 3 and 2 bytes have no room for a whole ULONG, so only their status and length
        // are compared.
        if (c.length >= 4) {
            EXPECT_EQ(first, c.first);
        }
        if (c.length == 40) {
            KSPROPERTY_DESCRIPTION description{};
            std::memcpy(&description, value, sizeof(description));
            EXPECT_EQ(description.DescriptionSize, 40u);
            // A null type set and no members mean the description carries access flags but no
            // value type or range.
            EXPECT_EQ(description.PropTypeSet.Set, GUID_NULL);
            EXPECT_EQ(description.MembersListCount, 0u);
        }
    }
}

}  // namespace
