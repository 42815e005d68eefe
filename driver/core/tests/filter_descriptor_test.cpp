/*
 * Checks that a CFilterDescriptor built from static templates copies them, and that Merge lays a
 * driver-shaped template over a card's topology. Card and DriverTemplate hold small topologies;
 * Merged builds a live descriptor from the first and an overlay from the second and merges them,
 * and pinMap and nodeMap then give the live index of each template pin and node. Other tests call
 * PinsMatch and MergePin directly on single pins, look up names in a temporary registry, and merge
 * the driver's main template over the same card.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "driver/core/ks/filter_descriptor.h"
#include "platform/ks/ks_guids.h"
#include "platform/registry/registry_store.h"
#include "platform/registry/temp_registry.h"

namespace {

constexpr GUID kCardBridgeCategory{0x1234, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kCardSet{0x5E7, 0, 0, {0, 0, 0, 0, 0, 0, 0, 9}};
// In a connection this stands for the filter itself, and the pin number beside it is then a filter
// pin rather than a node pin.
constexpr ULONG F = KSFILTER_NODE;

// The tests compare these two by address and never call them. Their bodies differ, so a linker
// that folds identical functions cannot give both the same address.
NTSTATUS CardHandler(PropertyRequest*) { return 10; }
NTSTATUS DriverHandler(PropertyRequest*) { return 20; }

constexpr KSDATARANGE_AUDIO kPcm{{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
                                  KSDATAFORMAT_SPECIFIER_WAVEFORMATEX},
                                 8, 16, 32, 44100, 192000};
// Channels, sample size and rates overlap with kPcm, so the subformat is what keeps the two ranges
// from matching.
constexpr KSDATARANGE_AUDIO kAc3{{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO,
                                  KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX},
                                 2, 16, 16, 44100, 48000};
constexpr KSDATARANGE kAnalog{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_ANALOG,
                              KSDATAFORMAT_SPECIFIER_NONE};
const KSDATARANGE* const kPcmList[] = {&kPcm.DataRange};
const KSDATARANGE* const kAc3List[] = {&kAc3.DataRange};
const KSDATARANGE* const kAnalogList[] = {&kAnalog};

// Against kDriverDacItems these cover the three outcomes of a merge: Audio item 4 is in both
// tables, kCardSet is in the card's only, and Audio item 3 is in the driver's only.
const PropertyItem kCardNodeItems[] = {{&kCardSet, 1, 1, CardHandler}, {&KSPROPSETID_Audio, 4, 3, CardHandler}};
const AutomationTable kCardNodeTable{2, kCardNodeItems, 0, nullptr, 0, nullptr};
const PropertyItem kDriverDacItems[] = {{&KSPROPSETID_Audio, 4, 3, DriverHandler}, {&KSPROPSETID_Audio, 3, 3, DriverHandler}};
const AutomationTable kDriverDacTable{2, kDriverDacItems, 0, nullptr, 0, nullptr};
const PropertyItem kDriverPinItems[] = {{&KSPROPSETID_Connection, 0, 3, DriverHandler}};
const AutomationTable kDriverPinTable{1, kDriverPinItems, 0, nullptr, 0, nullptr};

PinTemplate Pin(ULONG flow, const GUID* category, const KSDATARANGE* const* ranges, ULONG instances = 0,
                const AutomationTable* table = nullptr)
{
    // The instance count goes in twice, as the possible and the global limit. The range count is
    // fixed at 1, so ranges must point to a list of at least one entry.
    return PinTemplate{instances, instances, 0, table, 0, nullptr, 0, nullptr, 1, ranges,
                       flow, flow == KSPIN_DATAFLOW_IN ? ULONG(KSPIN_COMMUNICATION_SINK) : ULONG(KSPIN_COMMUNICATION_NONE),
                       category, nullptr, 0};
}

// The card: render pin -> DAC -> bridge pin.
struct Card {
    PinTemplate pins[2] = {Pin(KSPIN_DATAFLOW_IN, &KSCATEGORY_AUDIO, kPcmList, 4),
                           Pin(KSPIN_DATAFLOW_OUT, &kCardBridgeCategory, kAnalogList)};
    NodeTemplate nodes[1] = {{0, &kCardNodeTable, &KSNODETYPE_DAC, nullptr}};
    // Each entry reads from node, from pin, to node, to pin; on a node, pin 0 is the output and
    // pins from 1 up are inputs. So filter pin 0 feeds the DAC, and the DAC feeds filter pin 1.
    KSTOPOLOGY_CONNECTION connections[2] = {{F, 0, 0, 1}, {0, 0, F, 1}};
    // The filter points into the arrays above, in this same object; a copied Card would still
    // point into the one it was copied from.
    FilterTemplate filter{nullptr, 2, pins, 1, nodes, 2, connections, 1, &KSCATEGORY_AUDIO};
};

// A driver template shaped like the real one: voice pin -> volume -> sum -> DAC -> bridge,
// compressed pin -> volume -> sum input 2.
struct DriverTemplate {
    PinTemplate pins[3] = {Pin(KSPIN_DATAFLOW_IN, &KSCATEGORY_AUDIO, kPcmList, 65, &kDriverPinTable),
                           Pin(KSPIN_DATAFLOW_IN, &KSCATEGORY_AUDIO, kAc3List, 1, &kDriverPinTable),
                           Pin(KSPIN_DATAFLOW_OUT, &GUID_NULL, kAnalogList)};
    NodeTemplate nodes[4] = {{0, nullptr, &KSNODETYPE_VOLUME, nullptr},
                             {0, nullptr, &KSNODETYPE_SUM, nullptr},
                             {7, &kDriverDacTable, &KSNODETYPE_DAC, nullptr},
                             {0, nullptr, &KSNODETYPE_VOLUME, nullptr}};
    // Node 3 is the compressed pin's volume. Both paths meet in node 1, the sum: the voice path at
    // its input 1 through {0, 0, 1, 1}, the compressed one at input 2 through {3, 0, 1, 2}.
    KSTOPOLOGY_CONNECTION connections[6] = {{F, 0, 0, 1}, {0, 0, 1, 1}, {F, 1, 3, 1},
                                            {3, 0, 1, 2}, {1, 0, 2, 1}, {2, 0, F, 2}};
    FilterTemplate filter{nullptr, 3, pins, 4, nodes, 6, connections, 0, nullptr};
};

using Connection = std::tuple<ULONG, ULONG, ULONG, ULONG>;
std::vector<Connection> Connections(const CFilterDescriptor& d)
{
    std::vector<Connection> list;
    for (ULONG i = 0; i < d.ConnectionCount; ++i) {
        const auto& c = d.Connections[i];
        list.emplace_back(c.FromNode, c.FromNodePin, c.ToNode, c.ToNodePin);
    }
    // Sorted, so that tests compare the set of connections and not the order in which Merge left
    // them.
    std::sort(list.begin(), list.end());
    return list;
}

TEST(FilterDescriptor, TemplateBuildCopiesPinsNodesConnectionsAndCategories)
{
    Card card;
    CFilterDescriptor d(card.filter, nullptr, nullptr);
    ASSERT_EQ(d.PinCount, 2u);
    EXPECT_EQ(d.Pins[0].InstancesPossible, 4u);
    ASSERT_EQ(d.Pins[0].DataRangeCount, 1u);
    EXPECT_NE(d.Pins[0].DataRanges[0], &kPcm.DataRange);  // its own block
    EXPECT_EQ(d.Pins[0].DataRanges[0]->FormatSize, sizeof(KSDATARANGE_AUDIO));
    EXPECT_EQ(reinterpret_cast<const KSDATARANGE_AUDIO*>(d.Pins[0].DataRanges[0])->MaximumChannels, 8u);
    ASSERT_EQ(d.NodeCount, 1u);
    EXPECT_EQ(d.Nodes[0].Type, KSNODETYPE_DAC);
    EXPECT_EQ(d.Nodes[0].Automation.PropertySetCount, 2u);
    EXPECT_EQ(d.ConnectionCount, 2u);
    ASSERT_EQ(d.CategoryCount, 1u);
    d.Clear();
    EXPECT_EQ(d.PinCount + d.NodeCount + d.ConnectionCount + d.CategoryCount, 0u);
}

// The driver-shaped template merged over the card.
struct Merged {
    Card card;
    DriverTemplate driver;
    // Members are initialised in the order they are declared, and the order matters: the templates
    // must exist before the descriptors, the maps must be zeroed before overlay receives them, and
    // status comes last because its initialiser runs the merge.
    CFilterDescriptor live{card.filter, nullptr, nullptr};
    ULONG pinMap[3] = {};
    ULONG nodeMap[4] = {};
    CFilterDescriptor overlay{driver.filter, pinMap, nodeMap};
    NTSTATUS status = live.Merge(overlay);
};

TEST(FilterDescriptor, MergeMakesTheRenderPinTheVoicePinAndSplicesTheNodesIn)
{
    Merged merged;
    ASSERT_EQ(merged.status, STATUS_SUCCESS);
    const CFilterDescriptor& live = merged.live;
    const ULONG* pinMap = merged.pinMap;
    const ULONG* nodeMap = merged.nodeMap;

    // The card's render pin is template pin 0, its bridge the end of the path; the compressed pin is new.
    EXPECT_EQ(pinMap[0], 0u);
    // PinsMatch rejects this pair, since the template's category is GUID_NULL and the card's is
    // not; Merge pairs them because both end the path after the DAC.
    EXPECT_EQ(pinMap[2], 1u);
    EXPECT_EQ(pinMap[1], 2u);
    ASSERT_EQ(live.PinCount, 3u);
    EXPECT_EQ(live.Pins[0].InstancesPossible, 65u);
    EXPECT_EQ(live.Pins[0].Automation.PropertySetCount, 1u);
    EXPECT_EQ(live.Pins[2].Automation.PropertySetCount, 1u);
    EXPECT_EQ(live.Pins[2].DataRanges[0]->SubFormat, KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF);
    EXPECT_EQ(live.Pins[1].Category, kCardBridgeCategory);  // the card's pin keeps its category

    // The card's DAC stands for the template DAC; the other nodes are added, the sum joined once.
    EXPECT_EQ(nodeMap[2], 0u);
    // The unmatched nodes 0, 1 and 3 are appended in template order after the card's single node,
    // giving 1, 2 and 3.
    EXPECT_EQ(nodeMap[0], 1u);
    EXPECT_EQ(nodeMap[1], 2u);
    EXPECT_EQ(nodeMap[3], 3u);
    ASSERT_EQ(live.NodeCount, 4u);
    EXPECT_EQ(live.Nodes[1].Type, KSNODETYPE_VOLUME);
    EXPECT_EQ(live.Nodes[2].Type, KSNODETYPE_SUM);
    EXPECT_EQ(live.Nodes[3].Type, KSNODETYPE_VOLUME);

    // The template's connections with both maps applied: {F, 1, 3, 1} becomes {F, 2, 3, 1}, and
    // {1, 0, 2, 1} becomes {2, 0, 0, 1}. {2, 0, F, 2} becomes {0, 0, F, 1}, which the card already
    // has, so it appears once. The card's direct link {F, 0, 0, 1} must be gone, or the voice
    // would bypass the new nodes.
    const std::vector<Connection> expected = {
        {0, 0, F, 1}, {1, 0, 2, 1}, {2, 0, 0, 1}, {3, 0, 2, 2}, {F, 0, 1, 1}, {F, 2, 3, 1}};
    std::vector<Connection> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Connections(live), sorted);
}

TEST(FilterDescriptor, AMatchedNodeGainsTheTemplateItemsAndKeepsTheCardSet)
{
    Merged merged;
    ASSERT_EQ(merged.status, STATUS_SUCCESS);
    const CFilterDescriptor& live = merged.live;
    const NodeDescriptor& dac = live.Nodes[0];
    EXPECT_EQ(dac.Word, 7u);
    const PropertySet* audio = FindPropertySet(dac.Automation.PropertySets, dac.Automation.PropertySetCount,
                                               KSPROPSETID_Audio);
    ASSERT_NE(audio, nullptr);
    // Item 4 from both sides counts once and item 3 is added, so there are two and not three.
    ASSERT_EQ(audio->ItemCount, 2u);
    EXPECT_EQ(FindRuntimeItem(*audio, 4, 1)->Handler, DriverHandler);  // the template's item wins
    EXPECT_EQ(FindRuntimeItem(*audio, 3, 1)->Handler, DriverHandler);
    const PropertySet* card_set = FindPropertySet(dac.Automation.PropertySets, dac.Automation.PropertySetCount, kCardSet);
    ASSERT_NE(card_set, nullptr);
    EXPECT_EQ(FindRuntimeItem(*card_set, 1, 1)->Handler, CardHandler);
}

TEST(FilterDescriptor, PinsMatchNeedsFlowCategoryAndACompatibleRange)
{
    Card card;
    DriverTemplate driver;
    CFilterDescriptor live(card.filter, nullptr, nullptr);
    CFilterDescriptor overlay(driver.filter, nullptr, nullptr);
    EXPECT_TRUE(CFilterDescriptor::PinsMatch(live.Pins[0], overlay.Pins[0]));
    EXPECT_FALSE(CFilterDescriptor::PinsMatch(live.Pins[0], overlay.Pins[1])) << "AC-3 range";
    EXPECT_FALSE(CFilterDescriptor::PinsMatch(live.Pins[1], overlay.Pins[2])) << "category";
    live.Pins[1].Category = GUID_NULL;
    EXPECT_TRUE(CFilterDescriptor::PinsMatch(live.Pins[1], overlay.Pins[2]));
}

TEST(FilterDescriptor, AnAnalogConnectorBridgeMatchesOnlyByEqualName)
{
    Card card;
    // Both descriptors come from this same card, so flow, category and range are equal and the
    // names alone decide.
    card.pins[1] = Pin(KSPIN_DATAFLOW_OUT, &KSNODETYPE_ANALOG_CONNECTOR, kAnalogList);
    CFilterDescriptor live(card.filter, nullptr, nullptr);
    CFilterDescriptor other(card.filter, nullptr, nullptr);
    EXPECT_FALSE(CFilterDescriptor::PinsMatch(live.Pins[1], other.Pins[1])) << "both unnamed";

    WCHAR line[] = u"Line";
    WCHAR lineLower[] = u"line";
    // The lengths are in bytes: four characters of two bytes, no terminator.
    const UNICODE_STRING lineName{8, 8, line};
    const UNICODE_STRING lowerName{8, 8, lineLower};
    ASSERT_TRUE(CopyCountedString(live.Pins[1].Name, lineName));
    EXPECT_FALSE(CFilterDescriptor::PinsMatch(live.Pins[1], other.Pins[1])) << "one unnamed";
    ASSERT_TRUE(CopyCountedString(other.Pins[1].Name, lowerName));
    EXPECT_FALSE(CFilterDescriptor::PinsMatch(live.Pins[1], other.Pins[1])) << "names compare case-sensitively";
    FreeCountedString(other.Pins[1].Name);
    ASSERT_TRUE(CopyCountedString(other.Pins[1].Name, lineName));
    EXPECT_TRUE(CFilterDescriptor::PinsMatch(live.Pins[1], other.Pins[1]));
}

TEST(FilterDescriptor, MergePinKeepsTheLiveNameAndTakesTheTemplatesLists)
{
    Card card;
    DriverTemplate driver;
    CFilterDescriptor live(card.filter, nullptr, nullptr);
    CFilterDescriptor overlay(driver.filter, nullptr, nullptr);
    WCHAR cardName[] = u"Speakers";
    WCHAR templateName[] = u"Voice";
    ASSERT_TRUE(CopyCountedString(live.Pins[0].Name, UNICODE_STRING{16, 16, cardName}));
    ASSERT_TRUE(CopyCountedString(overlay.Pins[0].Name, UNICODE_STRING{10, 10, templateName}));
    ASSERT_EQ(CFilterDescriptor::MergePin(live.Pins[0], overlay.Pins[0]), STATUS_SUCCESS);
    EXPECT_EQ(live.Pins[0].Name.Length, 16u);
    EXPECT_EQ(live.Pins[0].InstancesPossible, 65u);
    EXPECT_EQ(live.Pins[0].Automation.PropertySetCount, 1u);
}


const char16_t kMediaCategories[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories\\";

TEST(FilterDescriptor, PinAndNodeNamesComeFromTheMediaCategoryOfTheirNameGuid)
{
    TempRegistry temp;
    RegistryStore& store = RegistryStore::Default();
    const std::u16string render = kMediaCategories + GuidToWideString(KSCATEGORY_RENDER);
    ASSERT_EQ(store.CreateKey(render, true), STATUS_SUCCESS);
    const char16_t name[] = u"Render";
    // sizeof(name) is 14 bytes with the terminator; the pin's name must come out as 12, without
    // it.
    ASSERT_EQ(store.SetValue(render, u"Name", REG_SZ, name, sizeof(name)), STATUS_SUCCESS);
    // A one-byte value is no name at all.
    const std::u16string odd = kMediaCategories + GuidToWideString(KSNODETYPE_SUM);
    ASSERT_EQ(store.CreateKey(odd, true), STATUS_SUCCESS);
    ASSERT_EQ(store.SetValue(odd, u"Name", REG_SZ, "x", 1), STATUS_SUCCESS);

    PinTemplate pins[1] = {Pin(KSPIN_DATAFLOW_IN, &KSCATEGORY_AUDIO, kPcmList)};
    pins[0].Name = &KSCATEGORY_RENDER;
    // The sum names a key whose value is too short for one character, the DAC a category without a
    // key; both must end up unnamed.
    NodeTemplate nodes[2] = {{0, nullptr, &KSNODETYPE_SUM, &KSNODETYPE_SUM}, {0, nullptr, &KSNODETYPE_DAC, &KSNODETYPE_DAC}};
    const FilterTemplate filter{nullptr, 1, pins, 2, nodes, 0, nullptr, 0, nullptr};
    CFilterDescriptor d(filter, nullptr, nullptr);
    ASSERT_EQ(d.Pins[0].Name.Length, 12u);
    EXPECT_EQ(std::u16string(d.Pins[0].Name.Buffer, 6), u"Render");
    EXPECT_EQ(d.Nodes[0].Name.Length, 0u);
    EXPECT_EQ(d.Nodes[0].Name.Buffer, nullptr);
    EXPECT_EQ(d.Nodes[1].Name.Buffer, nullptr) << "no key";
}

}  // namespace

#include "driver/core/ks/driver_automation_tables.h"
#include "driver/core/ks/filter_templates.h"

namespace {

NTSTATUS NoControl(PropertyRequest*) { return STATUS_SUCCESS; }

TEST(FilterDescriptor, TheMainTemplateTurnsTheCardsRenderPathIntoTheVoicePath)
{
    ControlSurfaceHandlers handlers{};
    auto* slots = reinterpret_cast<PropertyHandler*>(&handlers);
    // Fills the structure as if it were an array, which holds only while every member is a
    // PropertyHandler; a member of another type would be overwritten with this address.
    for (size_t i = 0; i < sizeof(handlers) / sizeof(PropertyHandler); ++i) slots[i] = NoControl;
    static const CDriverAutomationTables tables(handlers);
    CFilterTemplates templates(tables);

    Card card;
    CFilterDescriptor live(card.filter, nullptr, nullptr);
    ULONG pinMap[3] = {};
    ULONG nodeMap[9] = {};
    CFilterDescriptor overlay(templates.Main, pinMap, nodeMap);
    ASSERT_EQ(live.Merge(overlay), STATUS_SUCCESS);

    EXPECT_EQ(pinMap[0], 0u) << "the card's render pin is the voice pin";
    EXPECT_EQ(live.Pins[0].InstancesPossible, 65u);
    EXPECT_EQ(live.Pins[0].GlobalInstancesPossible, 65u);
    EXPECT_EQ(live.Pins[0].DataRangeCount, 5u);
    EXPECT_EQ(pinMap[2], 1u) << "the end of the path is the card's bridge";
    EXPECT_EQ(pinMap[1], 2u) << "no compressed pin on the card: appended";
    EXPECT_EQ(nodeMap[8], 0u) << "the template's DAC is the card's";
    EXPECT_EQ(live.Automation.PropertySetCount, 13u);

    // Walk the voice path: render pin, the five processing nodes, the sum, the card's DAC, the bridge.
    const GUID expected[] = {KSNODETYPE_VOLUME, KSNODETYPE_3D_EFFECTS, KSNODETYPE_SRC, KSNODETYPE_VOLUME,
                             KSNODETYPE_SUPERMIX, KSNODETYPE_SUM, KSNODETYPE_DAC};
    ULONG node = F;
    ULONG pin = 0;
    for (const GUID& type : expected) {
        const KSTOPOLOGY_CONNECTION* next = nullptr;
        // Takes the first connection that leaves the current node. The source pin is compared only
        // at the filter, where several pins start paths.
        for (ULONG i = 0; i < live.ConnectionCount && !next; ++i)
            if (live.Connections[i].FromNode == node && (node != F || live.Connections[i].FromNodePin == pin))
                next = &live.Connections[i];
        ASSERT_NE(next, nullptr);
        // F is no index into Nodes; a path that reached the bridge early has to stop here.
        ASSERT_NE(next->ToNode, F);
        EXPECT_EQ(live.Nodes[next->ToNode].Type, type);
        node = next->ToNode;
    }
    EXPECT_EQ(node, 0u);
    // The compressed path joins the sum at its second input.
    const ULONG sum = nodeMap[7];
    bool joined = false;
    for (ULONG i = 0; i < live.ConnectionCount; ++i)
        joined |= live.Connections[i].FromNode == nodeMap[6] && live.Connections[i].ToNode == sum &&
                  live.Connections[i].ToNodePin == 2;
    EXPECT_TRUE(joined);
    // Six links lead from the voice pin through the five processing nodes to the sum, one on to
    // the DAC and one to the bridge; the other three belong to the compressed path.
    EXPECT_EQ(live.ConnectionCount, 11u);
}

}  // namespace
