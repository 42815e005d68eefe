/*
 * Lists at compile time, as runs of ids, what the filter, the client pins and the topology nodes
 * answer, and holds the tables built from those lists. A list names a handler as a member of
 * ControlSurfaceHandlers or as a generic function, so it stays constant while the real handlers
 * arrive at run time. Each list is used twice: its count sizes an array in
 * CDriverAutomationTables, and the constructor walks it to fill that array. The public tables then
 * point into these private arrays. A new property therefore needs a list entry, a handler if none
 * fits, and a new expected number where the count is asserted.
 */
#pragma once
// The property and event vocabulary of the driver's filter, its client pins and its topology nodes.
// The tables are data of the filter context, which supplies nearly all of their handlers; the
// processor-resources, pin and topology answers are the generic handlers of the KS layer.
#include <array>

#include "driver/core/ks/driver_automation_items.h"
#include "driver/core/ks/ks_property_handlers.h"
#include "driver/core/ks/runtime_automation_table.h"

// Handlers of the control surface and of the client stream that the tables point at.
struct ControlSurfaceHandlers {
    // Filter.
    PropertyHandler DolbyDecode, DolbyDecodeEvent;
    PropertyHandler DtsDecode, DtsDecodeEvent;
    PropertyHandler Equaliser, EqualiserEvent;
    PropertyHandler BassBoost, BassBoostEvent;
    PropertyHandler BassManagement, BassManagementEvent;
    PropertyHandler Glintizer, GlintizerEvent;
    // The one control-surface handler of the filter's list without an event partner; its item
    // allows only get and basic support.
    PropertyHandler StereoModeCaps;
    PropertyHandler StereoDuplication, StereoDuplicationEvent;
    PropertyHandler StereoUpmix, StereoUpmixEvent;
    // GlobalReverb is called for two sets on the filter: its own, and ids 1 to 25 of
    // DSPROPSETID_ORB30_ListenerProperties. On the 3D node that second set goes to Orb3Listener
    // instead, so a change to one handler does not reach the other path.
    PropertyHandler GlobalReverb, GlobalReverbEvent;
    // Speakers also serves two sets: ids 0 to 2 of its own set on the filter, and the
    // channel-configuration and speaker-geometry ids of KSPROPSETID_Audio on the speaker and 3D
    // nodes.
    PropertyHandler Speakers, SpeakersEvent;
    // Client pins.
    PropertyHandler StreamPosition, DrmContentId, ConnectionProperty, StreamHeaderSize;
    // These two stand in kClientPinEvents as main handlers, not as the event partner of a property
    // run.
    PropertyHandler EndOfStreamEvent, PositionEvent;
    // Nodes.
    PropertyHandler VoiceVolume, NodeVolume, SamplingRate, Quality, VolumeAgcNode;
    // The 3D node.
    PropertyHandler VoiceManagerMode, VoiceManager;
    // Each answers ids 0 to 8 of its DirectSound3D set, with no deferred ids.
    PropertyHandler DS3DBuffer, DS3DListener;
    // The first generation is listed with plain ids only. The Orb2 and Orb3 handlers are also
    // called with the deferred form of every id, so they must expect kDeferredPropertyId in the
    // id.
    PropertyHandler Orb1Listener, Orb1Buffer, Orb2Listener, Orb2Buffer, Orb3Listener, Orb3Buffer;
    // One FxSlot handler per version is installed for all four slot sets. The items of two slots
    // differ in nothing but the set GUID, so the set is what tells slot 0 from slot 3.
    PropertyHandler Orb4Context, Orb4FxSlot, Orb4Source, Orb5Context, Orb5FxSlot, Orb5Source;
    // SourceExtent and SourceExtentMode split one set between them: ids 0 to 2 go to the first, id
    // 3 to the second.
    PropertyHandler I3dl2Listener, I3dl2Buffer, SourceExtent, SourceExtentMode;
};


// Defined ahead of the lists because kClientPinEvents uses it as the flags of its runs; FillEvents
// gives the same mask to the filter's events.
constexpr ULONG kEventItemFlags = 0x203;  // enable, one-shot, basic support

namespace automation_items {

using H = ControlSurfaceHandlers;

// The filter's properties; the runs with an event handler raise change events for the same ids.
inline constexpr auto kFilter = std::to_array<ItemRun>({
    WithEvents(ORVPROPSETID_DolbyDecode, 0, 2, kGetSetBasic, &H::DolbyDecode, &H::DolbyDecodeEvent),
    WithEvents(ORVPROPSETID_DolbyDecode, 4, 4, kGetSetBasic, &H::DolbyDecode, &H::DolbyDecodeEvent),
    WithEvents(ORVPROPSETID_DolbyDecode, 3, 3, kGetSetBasic, &H::DolbyDecode, &H::DolbyDecodeEvent),
    WithEvents(ORVPROPSETID_DolbyDecode, 5, 5, kGetBasic, &H::DolbyDecode, &H::DolbyDecodeEvent),
    WithEvents(ORVPROPSETID_DtsDecode, 0, 2, kGetSetBasic, &H::DtsDecode, &H::DtsDecodeEvent),
    WithEvents(ORVPROPSETID_DtsDecode, 3, 3, kGetBasic, &H::DtsDecode, &H::DtsDecodeEvent),
    WithEvents(ORVPROPSETID_Equaliser, 0, 0, kGetSetBasic, &H::Equaliser, &H::EqualiserEvent),
    WithEvents(ORVPROPSETID_Equaliser, 2, 2, kGetSetBasic, &H::Equaliser, &H::EqualiserEvent),
    WithEvents(ORVPROPSETID_Equaliser, 1, 1, kGetSetBasic, &H::Equaliser, &H::EqualiserEvent),
    WithEvents(ORVPROPSETID_BassBoost, 0, 2, kGetSetBasic, &H::BassBoost, &H::BassBoostEvent),
    WithEvents(ORVPROPSETID_BassManagement, 0, 2, kGetSetBasic, &H::BassManagement, &H::BassManagementEvent),
    WithEvents(ORVPROPSETID_Glintizer, 0, 1, kGetSetBasic, &H::Glintizer, &H::GlintizerEvent),
    One(ORVPROPSETID_StereoModeCaps, 0, kGetBasic, Surface(&H::StereoModeCaps)),
    WithEvents(ORVPROPSETID_StereoDuplication, 0, 1, kGetSetBasic, &H::StereoDuplication, &H::StereoDuplicationEvent),
    WithEvents(ORVPROPSETID_StereoUpmix, 0, 1, kGetSetBasic, &H::StereoUpmix, &H::StereoUpmixEvent),
    WithEvents(ORVPROPSETID_GlobalReverb, 0, 1, kGetSetBasic, &H::GlobalReverb, &H::GlobalReverbEvent),
    WithEvents(DSPROPSETID_ORB30_ListenerProperties, 1, 25, kGetSetBasic, &H::GlobalReverb, &H::GlobalReverbEvent),
    WithEvents(ORVPROPSETID_Speakers, 0, 2, kGetSetBasic, &H::Speakers, &H::SpeakersEvent),
    One(ORVPROPSETID_Reserved, 0, kSet | kBasic, Generic(ReservedPropertyHandler)),
});

// Related ids share a handler: latency and position both go to StreamPosition, and the four
// connection ids to ConnectionProperty, so these handlers have to branch on the id. Access differs
// by item: latency is read-only where position can also be set, and the DRM content id can be set
// but not read.
inline constexpr auto kClientPin = std::to_array<ItemRun>({
    One(KSPROPSETID_Audio, KSPROPERTY_AUDIO_LATENCY, kGetBasic, Surface(&H::StreamPosition)),
    One(KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, kGetSetBasic, Surface(&H::StreamPosition)),
    One(KSPROPSETID_Audio, KSPROPERTY_AUDIO_CPU_RESOURCES, kGetBasic, Generic(CpuResourcesHandler)),
    One(KSPROPSETID_DrmAudioStream, KSPROPERTY_DRMAUDIOSTREAM_CONTENTID, kSet | kBasic, Surface(&H::DrmContentId)),
    One(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, kGetSetBasic, Surface(&H::ConnectionProperty)),
    One(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, kGetSetBasic, Surface(&H::ConnectionProperty)),
    One(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_ALLOCATORFRAMING, kGetBasic, Surface(&H::ConnectionProperty)),
    One(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX, kGetBasic, Surface(&H::ConnectionProperty)),
    One(KSPROPSETID_StreamInterface, KSPROPERTY_STREAMINTERFACE_HEADERSIZE, kGetBasic, Surface(&H::StreamHeaderSize)),
});

// The client pin's events (items of their own: they have no property beside them).
inline constexpr auto kClientPinEvents = std::to_array<ItemRun>({
    One(KSEVENTSETID_Connection, KSEVENT_CONNECTION_ENDOFSTREAM, kEventItemFlags, Surface(&H::EndOfStreamEvent)),
    One(KSEVENTSETID_LoopedStreaming, KSEVENT_LOOPEDSTREAMING_POSITION, kEventItemFlags, Surface(&H::PositionEvent)),
});

// The processor-resources and node-name items every node table ends with.
inline constexpr auto kNodeTail = std::to_array<ItemRun>({
    One(KSPROPSETID_Audio, KSPROPERTY_AUDIO_CPU_RESOURCES, kGetBasic, Generic(CpuResourcesHandler)),
    One(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NAME, kGet, Generic(TopologyPropertyHandler)),
});
// The same volume property appears in three node lists with three different handlers (VoiceVolume,
// NodeVolume and VolumeAgcNode). The table a node uses therefore decides who answers, not the
// property id. With the tail this list makes 3 items.
inline constexpr auto kVoiceVolume = Join(
    std::to_array<ItemRun>({One(KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, kGetSetBasic, Surface(&H::VoiceVolume))}),
    kNodeTail);
// Nothing but the shared tail, so a change to kNodeTail changes this table and every list joined
// with it, the 3D node's included.
inline constexpr auto kCpuResources = kNodeTail;
inline constexpr auto kNodeVolume = Join(
    std::to_array<ItemRun>({One(KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, kGetSetBasic, Surface(&H::NodeVolume))}),
    kNodeTail);
// Two items with a handler each, plus the tail, make 4.
inline constexpr auto kSampleRate = Join(std::to_array<ItemRun>({
    One(KSPROPSETID_Audio, KSPROPERTY_AUDIO_SAMPLING_RATE, kGetSetBasic, Surface(&H::SamplingRate)),
    One(KSPROPSETID_Audio, KSPROPERTY_AUDIO_QUALITY, kGetSetBasic, Surface(&H::Quality)),
}), kNodeTail);
// Kept apart from kSpeakers because the 3D node joins the same two items into its own list; an
// edit here changes both tables.
inline constexpr auto kSpeakerConfig = std::to_array<ItemRun>({
    One(KSPROPSETID_Audio, KSPROPERTY_AUDIO_CHANNEL_CONFIG, kGetSetBasic, Surface(&H::Speakers)),
    One(KSPROPSETID_Audio, KSPROPERTY_AUDIO_STEREO_SPEAKER_GEOMETRY, kGetSetBasic, Surface(&H::Speakers)),
});
// The same four items, in the same order, open the 3D node's list.
inline constexpr auto kSpeakers = Join(kSpeakerConfig, kNodeTail);
// Volume here and gain control in the next list share VolumeAgcNode, which has to tell the two ids
// apart.
inline constexpr auto kEqualiserVolume = Join(
    std::to_array<ItemRun>({One(KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, kGetSetBasic, Surface(&H::VolumeAgcNode))}),
    kNodeTail);
// A single item without the node tail, so a node with this table gets no processor-resources or
// name item from it.
inline constexpr auto kEqualiserAgc =
    std::to_array<ItemRun>({One(KSPROPSETID_Audio, KSPROPERTY_AUDIO_AGC, kGetSetBasic, Surface(&H::VolumeAgcNode))});
// For a node that answers only its name. The item allows get alone, without basic support, as in
// the node tail.
inline constexpr auto kTopologyName =
    std::to_array<ItemRun>({One(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NAME, kGet, Generic(TopologyPropertyHandler))});

// The 3D node: the speaker items and the node tail first, then the positional-audio sets.
inline constexpr auto kThreeD = Join(Join(kSpeakerConfig, kNodeTail), std::to_array<ItemRun>({
    One(DSPROPSETID_VoiceManager, 0, kGetSetBasic, Surface(&H::VoiceManagerMode)),
    One(DSPROPSETID_VoiceManager, 1, kGetSetBasic, Surface(&H::VoiceManager)),
    One(DSPROPSETID_VoiceManager, 2, kGetBasic, Surface(&H::VoiceManager)),
    One(DSPROPSETID_VoiceManager2, 0, kGetSetBasic, Surface(&H::VoiceManagerMode)),
    One(DSPROPSETID_VoiceManager2, 1, kGetSetBasic, Surface(&H::VoiceManager)),
    One(DSPROPSETID_VoiceManager2, 2, kGetBasic, Surface(&H::VoiceManager)),
    Ids(KSPROPSETID_DirectSound3DBuffer, 0, 8, kGetSetBasic, Surface(&H::DS3DBuffer)),
    Ids(KSPROPSETID_DirectSound3DListener, 0, 8, kGetSetBasic, Surface(&H::DS3DListener)),
    Ids(DSPROPSETID_ORB_ReverbProperties, 0, 4, kGetSetBasic, Surface(&H::Orb1Listener)),
    Ids(DSPROPSETID_ORBBUFFER_ReverbProperties, 0, 1, kGetSetBasic, Surface(&H::Orb1Buffer)),
    DeferredIds(DSPROPSETID_ORB20_ListenerProperties, 0, 15, kGetSetBasic, Surface(&H::Orb2Listener)),
    DeferredIds(DSPROPSETID_ORB20_BufferProperties, 0, 14, kGetSetBasic, Surface(&H::Orb2Buffer)),
    DeferredIds(DSPROPSETID_ORB30_ListenerProperties, 0, 25, kGetSetBasic, Surface(&H::Orb3Listener)),
    DeferredIds(DSPROPSETID_ORB30_BufferProperties, 0, 22, kGetSetBasic, Surface(&H::Orb3Buffer)),
    DeferredIds(ORBPROPERTYID_ORB40_Context, 0, 6, kGetSetBasic, Surface(&H::Orb4Context)),
    // Each effect slot: its deferrable properties, then its own ones (no deferred form), the last of them the
    // default send of voices without an environment (0x10008; version 5's own ones run up to it).
    DeferredIds(ORBPROPERTYID_ORB40_FXSlot0, 0, 25, kGetSetBasic, Surface(&H::Orb4FxSlot)),
    Ids(ORBPROPERTYID_ORB40_FXSlot0, 0x10000, 0x10005, kGetSetBasic, Surface(&H::Orb4FxSlot)),
    Ids(ORBPROPERTYID_ORB40_FXSlot0, 0x10008, 0x10008, kGetSetBasic, Surface(&H::Orb4FxSlot)),
    DeferredIds(ORBPROPERTYID_ORB40_FXSlot1, 0, 25, kGetSetBasic, Surface(&H::Orb4FxSlot)),
    Ids(ORBPROPERTYID_ORB40_FXSlot1, 0x10000, 0x10005, kGetSetBasic, Surface(&H::Orb4FxSlot)),
    Ids(ORBPROPERTYID_ORB40_FXSlot1, 0x10008, 0x10008, kGetSetBasic, Surface(&H::Orb4FxSlot)),
    DeferredIds(ORBPROPERTYID_ORB40_FXSlot2, 0, 25, kGetSetBasic, Surface(&H::Orb4FxSlot)),
    Ids(ORBPROPERTYID_ORB40_FXSlot2, 0x10000, 0x10005, kGetSetBasic, Surface(&H::Orb4FxSlot)),
    Ids(ORBPROPERTYID_ORB40_FXSlot2, 0x10008, 0x10008, kGetSetBasic, Surface(&H::Orb4FxSlot)),
    DeferredIds(ORBPROPERTYID_ORB40_FXSlot3, 0, 25, kGetSetBasic, Surface(&H::Orb4FxSlot)),
    Ids(ORBPROPERTYID_ORB40_FXSlot3, 0x10000, 0x10005, kGetSetBasic, Surface(&H::Orb4FxSlot)),
    Ids(ORBPROPERTYID_ORB40_FXSlot3, 0x10008, 0x10008, kGetSetBasic, Surface(&H::Orb4FxSlot)),
    DeferredIds(ORBPROPERTYID_ORB40_Source, 0, 27, kGetSetBasic, Surface(&H::Orb4Source)),
    // Version-5 context, plain then deferred: 6 and 7 are read-only.
    Ids(ORBPROPERTYID_ORB50_Context, 0, 5, kGetSetBasic, Surface(&H::Orb5Context)),
    Ids(ORBPROPERTYID_ORB50_Context, 6, 7, kGetBasic, Surface(&H::Orb5Context)),
    Ids(ORBPROPERTYID_ORB50_Context, 8, 9, kGetSetBasic, Surface(&H::Orb5Context)),
    Ids(ORBPROPERTYID_ORB50_Context, kDeferred | 0, kDeferred | 5, kGetSetBasic, Surface(&H::Orb5Context)),
    Ids(ORBPROPERTYID_ORB50_Context, kDeferred | 6, kDeferred | 7, kGetBasic, Surface(&H::Orb5Context)),
    Ids(ORBPROPERTYID_ORB50_Context, kDeferred | 8, kDeferred | 9, kGetSetBasic, Surface(&H::Orb5Context)),
    DeferredIds(ORBPROPERTYID_ORB50_FXSlot0, 0, 25, kGetSetBasic, Surface(&H::Orb5FxSlot)),
    Ids(ORBPROPERTYID_ORB50_FXSlot0, 0x10000, 0x10008, kGetSetBasic, Surface(&H::Orb5FxSlot)),
    DeferredIds(ORBPROPERTYID_ORB50_FXSlot1, 0, 25, kGetSetBasic, Surface(&H::Orb5FxSlot)),
    Ids(ORBPROPERTYID_ORB50_FXSlot1, 0x10000, 0x10008, kGetSetBasic, Surface(&H::Orb5FxSlot)),
    DeferredIds(ORBPROPERTYID_ORB50_FXSlot2, 0, 25, kGetSetBasic, Surface(&H::Orb5FxSlot)),
    Ids(ORBPROPERTYID_ORB50_FXSlot2, 0x10000, 0x10008, kGetSetBasic, Surface(&H::Orb5FxSlot)),
    DeferredIds(ORBPROPERTYID_ORB50_FXSlot3, 0, 25, kGetSetBasic, Surface(&H::Orb5FxSlot)),
    Ids(ORBPROPERTYID_ORB50_FXSlot3, 0x10000, 0x10008, kGetSetBasic, Surface(&H::Orb5FxSlot)),
    DeferredIds(ORBPROPERTYID_ORB50_Source, 0, 30, kGetSetBasic, Surface(&H::Orb5Source)),
    Ids(DSPROPSETID_I3DL2_ListenerProperties, 0, 12, kGetSetBasic, Surface(&H::I3dl2Listener)),
    Ids(DSPROPSETID_I3DL2_BufferProperties, 0, 11, kGetSetBasic, Surface(&H::I3dl2Buffer)),
    Ids(DSPROPSETID_SourceExtent, 0, 2, kGetSetBasic, Surface(&H::SourceExtent)),
    One(DSPROPSETID_SourceExtent, 3, kGetSetBasic, Surface(&H::SourceExtentMode)),
}));

}  // namespace automation_items

// Owns the item arrays and the tables that point into them. The tables carry raw pointers, so
// whoever uses one must let go of it before this object is destroyed.
class CDriverAutomationTables {
public:
    // Comes to 57: each run adds Last - First + 1, so the reverb listener run 1 to 25 adds 25, and
    // no run here is deferred.
    static constexpr size_t kFilterPropertyItems = automation_items::PropertyCount(automation_items::kFilter);
    // Two fewer than the properties, 55, because the StereoModeCaps and reserved items have no
    // event handler.
    static constexpr size_t kFilterEventItems = automation_items::EventCount(automation_items::kFilter);
    static constexpr size_t kClientPinPropertyItems = automation_items::PropertyCount(automation_items::kClientPin);
    // Counted with PropertyCount because these runs leave their Event field null; EventCount would
    // give 0 and size the array to nothing.
    static constexpr size_t kClientPinEventItems = automation_items::PropertyCount(automation_items::kClientPinEvents);
    // Comes to 856: 4 speaker and tail items, 6 voice manager, 18 DirectSound3D, then 7, 62 and 98
    // for the ORB, ORB20 and ORB30 sets, 14 + 4 x 59 + 56 for ORB40, 20 + 4 x 61 + 62 for ORB50,
    // and 29 for the I3DL2 and source-extent sets. An ORB40 slot has 26 ids twice plus 6 and 1, an
    // ORB50 slot 26 twice plus 9.
    static constexpr size_t k3DItems = automation_items::PropertyCount(automation_items::kThreeD);

    // Reads the handlers out of the struct while it fills the arrays. Set every member before the
    // call, since a later change to the struct does not reach the tables.
    explicit CDriverAutomationTables(const ControlSurfaceHandlers& handlers);
    // A member-wise copy would carry over table pointers that still lead into the source object's
    // arrays.
    CDriverAutomationTables(const CDriverAutomationTables&) = delete;
    CDriverAutomationTables& operator=(const CDriverAutomationTables&) = delete;

private:
    // Takes the list itself as a template argument, which works because the lists are inline
    // constexpr objects with static storage. The array then follows its list: adding an id resizes
    // it with no number to edit here.
    template <const auto& Runs>
    using PropertiesOf = std::array<PropertyItem, automation_items::PropertyCount(Runs)>;

    // Declared first: the tables below point into them.
    PropertiesOf<automation_items::kFilter> filterProperties_{};
    // Sized by the event count, because a property array of the same list would leave two empty
    // items at the end.
    std::array<PropertyItem, kFilterEventItems> filterEvents_{};
    PropertiesOf<automation_items::kClientPin> pinProperties_{};
    // Holds event items although its type says properties: both kinds share the PropertyItem
    // layout, and only the flags and the table slot they hang from differ.
    PropertiesOf<automation_items::kClientPinEvents> pinEvents_{};
    PropertiesOf<automation_items::kVoiceVolume> voiceVolume_{};
    PropertiesOf<automation_items::kThreeD> threeD_{};
    // Two items, the bare node tail.
    PropertiesOf<automation_items::kCpuResources> cpuResources_{};
    PropertiesOf<automation_items::kNodeVolume> nodeVolume_{};
    PropertiesOf<automation_items::kSampleRate> sampleRate_{};
    PropertiesOf<automation_items::kSpeakers> speakers_{};
    PropertiesOf<automation_items::kEqualiserVolume> equaliserVolume_{};
    PropertiesOf<automation_items::kEqualiserAgc> equaliserAgc_{};
    PropertiesOf<automation_items::kTopologyName> topologyName_{};

public:
    // Together with ClientPin the only tables with an event part; the node tables are built by
    // Table(), which leaves it empty.
    const AutomationTable Filter;
    const AutomationTable ClientPin;
    const AutomationTable VoiceVolumeNode;   // main template node 0
    const AutomationTable ThreeDNode;        // node 1
    // One table serves both nodes, so an item added for one of them appears on the other.
    const AutomationTable CpuResourcesNode;  // nodes 2 and 7
    const AutomationTable NodeVolumeNode;    // node 3
    const AutomationTable SampleRateNode;    // node 4
    const AutomationTable SpeakerNode;       // node 8
    // Volume and gain control are separate tables with 3 items and 1, though one handler answers
    // both.
    const AutomationTable EqualiserVolumeNode;
    const AutomationTable EqualiserAgcNode;
    const AutomationTable TopologyNameNode;

};
