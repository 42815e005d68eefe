/*
 * Supplies the static template data from which filter descriptors are built: a base template with
 * only property items, a main template with two input paths that join before one output, and an
 * equaliser template with ten inputs summed into one. Ranges, connections and name GUIDs are
 * compile-time tables, while pins and nodes are filled in by the constructor because they point to
 * automation tables passed in at run time. The templates hold pointers and indices only, so table
 * order, counts and connection numbers have to agree.
 */
#include "driver/core/ks/filter_templates.h"

#include "driver/interface/driver_property_sets.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"

namespace {

// Every entry is get-only, and one handler serves all items of a property set.
constexpr PropertyItem kBaseItems[] = {
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_CINSTANCES, KSPROPERTY_TYPE_GET, PinPropertyHandler},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET, PinPropertyHandler},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_DATAFLOW, KSPROPERTY_TYPE_GET, PinPropertyHandler},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET, PinPropertyHandler},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET, PinPropertyHandler},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_INTERFACES, KSPROPERTY_TYPE_GET, PinPropertyHandler},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_MEDIUMS, KSPROPERTY_TYPE_GET, PinPropertyHandler},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_COMMUNICATION, KSPROPERTY_TYPE_GET, PinPropertyHandler},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_GLOBALCINSTANCES, KSPROPERTY_TYPE_GET, PinPropertyHandler},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_NECESSARYINSTANCES, KSPROPERTY_TYPE_GET, PinPropertyHandler},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_PHYSICALCONNECTION, KSPROPERTY_TYPE_GET, PinPropertyHandler},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_CATEGORY, KSPROPERTY_TYPE_GET, PinPropertyHandler},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_NAME, KSPROPERTY_TYPE_GET, PinPropertyHandler},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_CONSTRAINEDDATARANGES, KSPROPERTY_TYPE_GET, PinPropertyHandler},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_PROPOSEDATAFORMAT, KSPROPERTY_TYPE_GET, PinPropertyHandler},
    {&KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CATEGORIES, KSPROPERTY_TYPE_GET, TopologyPropertyHandler},
    {&KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, KSPROPERTY_TYPE_GET, TopologyPropertyHandler},
    {&KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CONNECTIONS, KSPROPERTY_TYPE_GET, TopologyPropertyHandler},
};
// The item count comes from the array itself, so a new entry above needs no change here. The other
// two lists are empty.
constexpr AutomationTable kBaseTable{std::size(kBaseItems), kBaseItems, 0, nullptr, 0, nullptr};

// The first field is the size of the whole audio structure, not of its header. CopyRanges
// allocates and copies by that size, so the channel, bit and rate limits travel with the range.
constexpr KSDATARANGE_AUDIO AudioRange(const GUID& sub, const GUID& specifier, ULONG channels, ULONG minBits,
                                       ULONG maxBits, ULONG minRate, ULONG maxRate)
{
    return KSDATARANGE_AUDIO{{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, sub, specifier},
                             channels, minBits, maxBits, minRate, maxRate};
}

// Voice pin: float stereo, then extensible and PCM up to 8 channels, each with both specifiers.
constexpr KSDATARANGE_AUDIO kVoiceRanges[] = {
    AudioRange(KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, 2, 32, 32, 100, 192000),
    AudioRange(KSDATAFORMAT_SUBTYPE_EXTENSIBLE, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, 8, 8, 32, 100, 192000),
    AudioRange(KSDATAFORMAT_SUBTYPE_EXTENSIBLE, KSDATAFORMAT_SPECIFIER_DSOUND, 8, 8, 32, 100, 192000),
    AudioRange(KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, 8, 8, 32, 100, 192000),
    AudioRange(KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_DSOUND, 8, 8, 32, 100, 192000),
};
// Compressed-stream pin: AC-3 over S/PDIF and extensible, each with both specifiers.
constexpr KSDATARANGE_AUDIO kCompressedRanges[] = {
    AudioRange(KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, 2, 16, 16, 44100, 48000),
    AudioRange(KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF, KSDATAFORMAT_SPECIFIER_DSOUND, 2, 16, 16, 44100, 48000),
    AudioRange(KSDATAFORMAT_SUBTYPE_EXTENSIBLE, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, 2, 16, 16, 44100, 48000),
    AudioRange(KSDATAFORMAT_SUBTYPE_EXTENSIBLE, KSDATAFORMAT_SPECIFIER_DSOUND, 2, 16, 16, 44100, 48000),
};
// A bare header without audio limits. As the only range of an analog connector pin, its NONE
// specifier makes PinsMatch compare names.
constexpr KSDATARANGE kAnalogRange{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_ANALOG,
                                   KSDATAFORMAT_SPECIFIER_NONE};

// The entries point to the header at the start of each audio range, and FormatSize tells how much
// follows. The pins take their range count from this list, so a range added above also needs an
// entry here.
constexpr const KSDATARANGE* kVoiceRangeList[] = {&kVoiceRanges[0].DataRange, &kVoiceRanges[1].DataRange,
                                                  &kVoiceRanges[2].DataRange, &kVoiceRanges[3].DataRange,
                                                  &kVoiceRanges[4].DataRange};
constexpr const KSDATARANGE* kCompressedRangeList[] = {&kCompressedRanges[0].DataRange, &kCompressedRanges[1].DataRange,
                                                       &kCompressedRanges[2].DataRange, &kCompressedRanges[3].DataRange};
constexpr const KSDATARANGE* kAnalogRangeList[] = {&kAnalogRange};

// The pins below state the lengths of this list and the next as literal 2 and 1, which have to
// follow any change here.
constexpr KSIDENTIFIER kStreamingInterfaces[] = {
    {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0},
    {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_LOOPED_STREAMING, 0},
};
constexpr KSIDENTIFIER kAnyInstanceMedium[] = {{KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0}};

// Fields are from node, from pin, to node, to pin. Pin 0 runs through nodes 0, 1, 2, 3, 4, 7 and 8
// to filter pin 2; pin 1 runs through 5 and 6 and joins at input 2 of node 7. Node outputs are pin
// 0 and inputs start at 1. Each node has one outgoing connection, so a forward walk is
// unambiguous.
constexpr KSTOPOLOGY_CONNECTION kMainConnectionList[] = {
    {KSFILTER_NODE, 0, 0, 1}, {0, 0, 1, 1}, {1, 0, 2, 1}, {2, 0, 3, 1}, {3, 0, 4, 1}, {4, 0, 7, 1},
    {KSFILTER_NODE, 1, 5, 1}, {5, 0, 6, 1}, {6, 0, 7, 2},
    {7, 0, 8, 1}, {8, 0, KSFILTER_NODE, 2},
};

// Inputs 0 to 8 each pass one node into the sum, node 11: k = 3 gives {KSFILTER_NODE, 3, 3, 1} and
// {3, 0, 11, 4}. Input 9 passes node 9 and then node 10 before it reaches sum input 10. That makes
// 2 * 9 + 4 = 22 connections, which the array size has to match.
constexpr std::array<KSTOPOLOGY_CONNECTION, CFilterTemplates::kEqualiserConnections> EqualiserConnections()
{
    std::array<KSTOPOLOGY_CONNECTION, CFilterTemplates::kEqualiserConnections> c{};
    size_t n = 0;
    for (ULONG k = 0; k <= 8; ++k) {
        c[n++] = {KSFILTER_NODE, k, k, 1};
        c[n++] = {k, 0, 11, k + 1};
    }
    c[n++] = {KSFILTER_NODE, 9, 9, 1};
    c[n++] = {9, 0, 10, 1};
    c[n++] = {10, 0, 11, 10};
    c[n++] = {11, 0, KSFILTER_NODE, 10};
    return c;
}
constexpr auto kEqualiserConnectionList = EqualiserConnections();

// Name GUIDs {2A6E72xx-...} of the equaliser template.
constexpr BYTE kEqualiserPinNames[] = {0xA5, 0xA3, 0xA1, 0x9F, 0x9D, 0x9B, 0x99, 0x97, 0x95, 0x93, 0x90};
constexpr BYTE kEqualiserNodeNames[] = {0xA6, 0xA4, 0xA2, 0xA0, 0x9E, 0x9C, 0x9A, 0x98, 0x96, 0x94, 0x92, 0x91};
// The templates keep the address of each GUID, so the values need static storage and cannot be
// temporaries. Entry i belongs to pin i.
constexpr std::array<GUID, 11> kEqualiserPinNameGuids = [] {
    std::array<GUID, 11> g{};
    for (size_t i = 0; i < g.size(); ++i) g[i] = EqualiserNameGuid(kEqualiserPinNames[i]);
    return g;
}();
// Entry i belongs to node i, in the numbering of the equaliser connections.
constexpr std::array<GUID, 12> kEqualiserNodeNameGuids = [] {
    std::array<GUID, 12> g{};
    for (size_t i = 0; i < g.size(); ++i) g[i] = EqualiserNameGuid(kEqualiserNodeNames[i]);
    return g;
}();

}  // namespace

// A descriptor built from this has no pins, nodes or connections, so merging it adds automation
// items and leaves the topology as it is.
const FilterTemplate BaseFilterTemplate{&kBaseTable, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr};

// The initialisers only take the addresses of the pin and node arrays, which the body then fills.
// Both templates point into this object and into t, so both must live as long as descriptors are
// built from them.
CFilterTemplates::CFilterTemplates(const CDriverAutomationTables& t)
    : Main{&t.Filter, kMainPins, mainPins_.data(), kMainNodes, mainNodes_.data(), kMainConnections, kMainConnectionList,
           0, nullptr},
      Equaliser{nullptr, kEqualiserPins, equaliserPins_.data(), kEqualiserNodes, equaliserNodes_.data(),
                kEqualiserConnections, kEqualiserConnectionList.data(), 0, nullptr}
{
    mainPins_[0] = PinTemplate{65, 65, 0, &t.ClientPin, 2, kStreamingInterfaces, 1, kAnyInstanceMedium,
                               std::size(kVoiceRangeList), kVoiceRangeList, KSPIN_DATAFLOW_IN,
                               KSPIN_COMMUNICATION_SINK, &KSCATEGORY_AUDIO, &KSCATEGORY_RENDER, 0};
    // One instance at a time, against 65 on the voice pin. Flow, category and name are the same,
    // so only the data ranges let PinsMatch tell the two apart.
    mainPins_[1] = PinTemplate{1, 1, 0, &t.ClientPin, 2, kStreamingInterfaces, 1, kAnyInstanceMedium,
                               std::size(kCompressedRangeList), kCompressedRangeList, KSPIN_DATAFLOW_IN,
                               KSPIN_COMMUNICATION_SINK, &KSCATEGORY_AUDIO, &KSCATEGORY_RENDER, 0};
    // No instances are allowed, so this output is a fixed end of the path and not a pin to open.
    // It has no name; the name rule of PinsMatch covers analog connectors only, so it can match
    // without one.
    mainPins_[2] = PinTemplate{0, 0, 0, nullptr, 0, nullptr, 1, kAnyInstanceMedium, 1, kAnalogRangeList,
                               KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, &GUID_NULL, nullptr, 0};

    // Nodes 2 and 4 as the merge template has them: 2 is the rate converter, 4 the supermix.
    mainNodes_[0] = NodeTemplate{0, &t.VoiceVolumeNode, &KSNODETYPE_VOLUME, &KSNODETYPE_VOLUME};
    mainNodes_[1] = NodeTemplate{0, &t.ThreeDNode, &KSNODETYPE_3D_EFFECTS, &KSNODETYPE_3D_EFFECTS};
    mainNodes_[2] = NodeTemplate{0, &t.CpuResourcesNode, &KSNODETYPE_SRC, &KSNODETYPE_SRC};
    // Nodes 0, 3, 5 and 6 share type and name GUID, so SameNode cannot tell them apart. Their
    // order on the path decides which live volume node each one takes.
    mainNodes_[3] = NodeTemplate{0, &t.NodeVolumeNode, &KSNODETYPE_VOLUME, &KSNODETYPE_VOLUME};
    mainNodes_[4] = NodeTemplate{0, &t.SampleRateNode, &KSNODETYPE_SUPERMIX, &KSNODETYPE_SUPERMIX};
    // Nodes 5 and 6 have no automation table; they hold the places on the path from pin 1.
    mainNodes_[5] = NodeTemplate{0, nullptr, &KSNODETYPE_VOLUME, &KSNODETYPE_VOLUME};
    mainNodes_[6] = NodeTemplate{0, nullptr, &KSNODETYPE_VOLUME, &KSNODETYPE_VOLUME};
    mainNodes_[7] = NodeTemplate{0, &t.CpuResourcesNode, &KSNODETYPE_SUM, &KSNODETYPE_SUM};
    mainNodes_[8] = NodeTemplate{0, &t.SpeakerNode, &KSNODETYPE_DAC, &KSNODETYPE_DAC};

    // The ten inputs differ only in their name GUIDs, and those names pair each one with its live
    // connector.
    for (ULONG k = 0; k < 10; ++k)
        equaliserPins_[k] = PinTemplate{0, 0, 0, nullptr, 0, nullptr, 0, nullptr, 1, kAnalogRangeList,
                                        KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_NONE, &KSNODETYPE_ANALOG_CONNECTOR,
                                        &kEqualiserPinNameGuids[k], 0};
    equaliserPins_[10] = PinTemplate{0, 0, 0, nullptr, 0, nullptr, 0, nullptr, 1, kAnalogRangeList,
                                     KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, &EqualiserBridgeOutputCategory,
                                     &kEqualiserPinNameGuids[10], 0};
    // One volume node for each input, with the same index as the pin that feeds it.
    for (ULONG k = 0; k < 10; ++k)
        equaliserNodes_[k] = NodeTemplate{0, &t.EqualiserVolumeNode, &KSNODETYPE_VOLUME, &kEqualiserNodeNameGuids[k]};
    equaliserNodes_[10] = NodeTemplate{0, &t.EqualiserAgcNode, &KSNODETYPE_AGC, &kEqualiserNodeNameGuids[10]};
    equaliserNodes_[11] = NodeTemplate{0, &t.TopologyNameNode, &KSNODETYPE_SUM, &kEqualiserNodeNameGuids[11]};
}
