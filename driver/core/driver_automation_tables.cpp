/*
 * Builds the tables that tell which property and event requests the filter, the client pin and the
 * kinds of node accept, and which handler serves each. The constructor first points the tables at
 * the object's own fixed-size arrays, then fills the arrays, one block per array. Handlers come
 * from the structure passed in, apart from a few shared ones named directly. A table's count is
 * the size of its array, so a block has to add just that many items.
 */
#include "driver/core/driver_automation_tables.h"

#include "driver/core/driver_property_sets.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"
#include "platform/ks/ks_types.h"

namespace {

constexpr ULONG kGet = KSPROPERTY_TYPE_GET;
constexpr ULONG kSet = KSPROPERTY_TYPE_SET;
constexpr ULONG kBasic = KSPROPERTY_TYPE_BASICSUPPORT;
constexpr ULONG kGetSetBasic = kGet | kSet | kBasic;
constexpr ULONG kGetBasic = kGet | kBasic;

// Keeps the array's address and its size N, not its contents, so it can run before the array is
// filled. The table is valid as long as the array stays where it is.
template <size_t N>
constexpr AutomationTable Table(const std::array<PropertyItem, N>& properties)
{
    return AutomationTable{N, properties.data(), 0, nullptr, 0, nullptr};
}

// Appends items to one fixed-size list whose size is the table's published count; an item past
// the end is dropped (and the tests' look at the last items shows it).
template <size_t N>
class Writer {
public:
    explicit Writer(std::array<PropertyItem, N>& items) : items_(items) {}

    Writer& Add(const GUID& set, ULONG id, ULONG flags, PropertyHandler handler)
    {
        // The item stores the address of the GUID, so set must refer to an object that outlives
        // the tables, never to a temporary.
        if (count_ < N) items_[count_++] = PropertyItem{&set, id, flags, handler};
        return *this;
    }
    // Both ends are included: 0 to 25 adds 26 items. The last id must be below the largest ULONG,
    // or the loop condition would hold forever.
    Writer& Range(const GUID& set, ULONG first, ULONG last, ULONG flags, PropertyHandler handler)
    {
        for (ULONG id = first; id <= last; ++id) Add(set, id, flags, handler);
        return *this;
    }
    // Each id, then each id again in its deferred form.
    Writer& Deferred(const GUID& set, ULONG first, ULONG last, ULONG flags, PropertyHandler handler)
    {
        // Example: 0 to 6 adds 14 items, the seven ids and then the same seven with
        // kDeferredPropertyId set. Ids passed in must not carry that bit already, or the second
        // run would repeat the first.
        Range(set, first, last, flags, handler);
        for (ULONG id = first; id <= last; ++id) Add(set, kDeferredPropertyId | id, flags, handler);
        return *this;
    }
private:
    std::array<PropertyItem, N>& items_;
    size_t count_ = 0;
};

// The processor-resources and node-name items every node table ends with.
template <size_t N>
void NodeTail(Writer<N>& w)
{
    // These two handlers are not taken from the control surface. The equaliser AGC, topology-name
    // and 3D tables do not go through here; the last two add what they need themselves.
    w.Add(KSPROPSETID_Audio, KSPROPERTY_AUDIO_CPU_RESOURCES, kGetBasic, CpuResourcesHandler)
        .Add(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NAME, kGet, TopologyPropertyHandler);
}

}  // namespace

// The tables point into this object's arrays, so the object must stay at one address while they
// are in use. Handlers are copied from h without a null check, and h is not needed afterwards.
CDriverAutomationTables::CDriverAutomationTables(const ControlSurfaceHandlers& h)
    : Filter{kFilterPropertyItems, filterProperties_.data(), 0, nullptr, kFilterEventItems, filterEvents_.data()},
      ClientPin{kClientPinPropertyItems, pinProperties_.data(), 0, nullptr, kClientPinEventItems, pinEvents_.data()},
      VoiceVolumeNode(Table(voiceVolume_)),
      ThreeDNode(Table(threeD_)),
      CpuResourcesNode(Table(cpuResources_)),
      NodeVolumeNode(Table(nodeVolume_)),
      SampleRateNode(Table(sampleRate_)),
      SpeakerNode(Table(speakers_)),
      EqualiserVolumeNode(Table(equaliserVolume_)),
      EqualiserAgcNode(Table(equaliserAgc_)),
      TopologyNameNode(Table(topologyName_))
{
    {
        // 57 items. Id 5 of the Dolby set, id 3 of the DTS set and the stereo mode capabilities
        // are read-only, and the reserved set takes no get. Ids do not always rise: 4 comes before
        // 3, and 2 before 1.
        Writer w(filterProperties_);
        // The ORB30 listener ids 1 to 25 go to the global reverb handler here, but to Orb3Listener
        // in the 3D node's table, which also has id 0.
        w.Add(ORVPROPSETID_DolbyDecode, 0, kGetSetBasic, h.DolbyDecode)
            .Add(ORVPROPSETID_DolbyDecode, 1, kGetSetBasic, h.DolbyDecode)
            .Add(ORVPROPSETID_DolbyDecode, 2, kGetSetBasic, h.DolbyDecode)
            .Add(ORVPROPSETID_DolbyDecode, 4, kGetSetBasic, h.DolbyDecode)
            .Add(ORVPROPSETID_DolbyDecode, 3, kGetSetBasic, h.DolbyDecode)
            .Add(ORVPROPSETID_DolbyDecode, 5, kGetBasic, h.DolbyDecode)
            .Range(ORVPROPSETID_DtsDecode, 0, 2, kGetSetBasic, h.DtsDecode)
            .Add(ORVPROPSETID_DtsDecode, 3, kGetBasic, h.DtsDecode)
            .Add(ORVPROPSETID_Equaliser, 0, kGetSetBasic, h.Equaliser)
            .Add(ORVPROPSETID_Equaliser, 2, kGetSetBasic, h.Equaliser)
            .Add(ORVPROPSETID_Equaliser, 1, kGetSetBasic, h.Equaliser)
            .Range(ORVPROPSETID_BassBoost, 0, 2, kGetSetBasic, h.BassBoost)
            .Range(ORVPROPSETID_BassManagement, 0, 2, kGetSetBasic, h.BassManagement)
            .Range(ORVPROPSETID_Glintizer, 0, 1, kGetSetBasic, h.Glintizer)
            .Add(ORVPROPSETID_StereoModeCaps, 0, kGetBasic, h.StereoModeCaps)
            .Range(ORVPROPSETID_StereoDuplication, 0, 1, kGetSetBasic, h.StereoDuplication)
            .Range(ORVPROPSETID_StereoUpmix, 0, 1, kGetSetBasic, h.StereoUpmix)
            .Range(ORVPROPSETID_GlobalReverb, 0, 1, kGetSetBasic, h.GlobalReverb)
            .Range(DSPROPSETID_ORB30_ListenerProperties, 1, 25, kGetSetBasic, h.GlobalReverb)
            .Range(ORVPROPSETID_Speakers, 0, 2, kGetSetBasic, h.Speakers)
            .Add(ORVPROPSETID_Reserved, 0, kSet | kBasic, ReservedPropertyHandler);
    }
    {
        // Same sets, ids and order as the filter's properties, less the stereo mode capabilities
        // and the reserved set: 55 items. A control that gains an id needs it in both blocks. One
        // flag value serves all events, so the DTS ids form a single range here.
        Writer w(filterEvents_);
        const ULONG e = kEventItemFlags;
        w.Add(ORVPROPSETID_DolbyDecode, 0, e, h.DolbyDecodeEvent)
            .Add(ORVPROPSETID_DolbyDecode, 1, e, h.DolbyDecodeEvent)
            .Add(ORVPROPSETID_DolbyDecode, 2, e, h.DolbyDecodeEvent)
            .Add(ORVPROPSETID_DolbyDecode, 4, e, h.DolbyDecodeEvent)
            .Add(ORVPROPSETID_DolbyDecode, 3, e, h.DolbyDecodeEvent)
            .Add(ORVPROPSETID_DolbyDecode, 5, e, h.DolbyDecodeEvent)
            .Range(ORVPROPSETID_DtsDecode, 0, 3, e, h.DtsDecodeEvent)
            .Add(ORVPROPSETID_Equaliser, 0, e, h.EqualiserEvent)
            .Add(ORVPROPSETID_Equaliser, 2, e, h.EqualiserEvent)
            .Add(ORVPROPSETID_Equaliser, 1, e, h.EqualiserEvent)
            .Range(ORVPROPSETID_BassBoost, 0, 2, e, h.BassBoostEvent)
            .Range(ORVPROPSETID_BassManagement, 0, 2, e, h.BassManagementEvent)
            .Range(ORVPROPSETID_Glintizer, 0, 1, e, h.GlintizerEvent)
            .Range(ORVPROPSETID_StereoDuplication, 0, 1, e, h.StereoDuplicationEvent)
            .Range(ORVPROPSETID_StereoUpmix, 0, 1, e, h.StereoUpmixEvent)
            .Range(ORVPROPSETID_GlobalReverb, 0, 1, e, h.GlobalReverbEvent)
            .Range(DSPROPSETID_ORB30_ListenerProperties, 1, 25, e, h.GlobalReverbEvent)
            .Range(ORVPROPSETID_Speakers, 0, 2, e, h.SpeakersEvent);
    }
    {
        // The DRM content id can be set but not read; position, state and data format go both
        // ways, and the other items are read-only.
        Writer w(pinProperties_);
        w.Add(KSPROPSETID_Audio, KSPROPERTY_AUDIO_LATENCY, kGetBasic, h.StreamPosition)
            .Add(KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, kGetSetBasic, h.StreamPosition)
            .Add(KSPROPSETID_Audio, KSPROPERTY_AUDIO_CPU_RESOURCES, kGetBasic, CpuResourcesHandler)
            .Add(KSPROPSETID_DrmAudioStream, KSPROPERTY_DRMAUDIOSTREAM_CONTENTID, kSet | kBasic, h.DrmContentId)
            .Add(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, kGetSetBasic, h.ConnectionProperty)
            .Add(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, kGetSetBasic, h.ConnectionProperty)
            .Add(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_ALLOCATORFRAMING, kGetBasic, h.ConnectionProperty)
            .Add(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX, kGetBasic, h.ConnectionProperty)
            .Add(KSPROPSETID_StreamInterface, KSPROPERTY_STREAMINTERFACE_HEADERSIZE, kGetBasic, h.StreamHeaderSize);
    }
    {
        Writer w(pinEvents_);
        w.Add(KSEVENTSETID_Connection, KSEVENT_CONNECTION_ENDOFSTREAM, kEventItemFlags, h.EndOfStreamEvent)
            .Add(KSEVENTSETID_LoopedStreaming, KSEVENT_LOOPEDSTREAMING_POSITION, kEventItemFlags, h.PositionEvent);
    }
    {
        // The volume property also appears in the node volume and equaliser volume tables, each
        // time with another handler: the table, not the id, tells whose volume is meant.
        Writer w(voiceVolume_);
        w.Add(KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, kGetSetBasic, h.VoiceVolume);
        NodeTail(w);
    }
    {
        Writer w(cpuResources_);
        NodeTail(w);
    }
    {
        Writer w(nodeVolume_);
        w.Add(KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, kGetSetBasic, h.NodeVolume);
        NodeTail(w);
    }
    {
        Writer w(sampleRate_);
        w.Add(KSPROPSETID_Audio, KSPROPERTY_AUDIO_SAMPLING_RATE, kGetSetBasic, h.SamplingRate)
            .Add(KSPROPSETID_Audio, KSPROPERTY_AUDIO_QUALITY, kGetSetBasic, h.Quality);
        NodeTail(w);
    }
    {
        Writer w(speakers_);
        w.Add(KSPROPSETID_Audio, KSPROPERTY_AUDIO_CHANNEL_CONFIG, kGetSetBasic, h.Speakers)
            .Add(KSPROPSETID_Audio, KSPROPERTY_AUDIO_STEREO_SPEAKER_GEOMETRY, kGetSetBasic, h.Speakers);
        NodeTail(w);
    }
    {
        Writer w(equaliserVolume_);
        // Unlike the other volume items, this one does not list basic support. The same handler
        // also serves the AGC item of the next table.
        w.Add(KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, kGet | kSet, h.VolumeAgcNode);
        NodeTail(w);
    }
    {
        Writer w(equaliserAgc_);
        w.Add(KSPROPSETID_Audio, KSPROPERTY_AUDIO_AGC, kGet | kSet, h.VolumeAgcNode);
    }
    {
        Writer w(topologyName_);
        w.Add(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NAME, kGet, TopologyPropertyHandler);
    }
    {
        Writer w(threeD_);
        // This block adds 848 items. The first four are those of the speaker node's table, so a
        // change to them belongs in both places.
        w.Add(KSPROPSETID_Audio, KSPROPERTY_AUDIO_CHANNEL_CONFIG, kGetSetBasic, h.Speakers)
            .Add(KSPROPSETID_Audio, KSPROPERTY_AUDIO_STEREO_SPEAKER_GEOMETRY, kGetSetBasic, h.Speakers)
            .Add(KSPROPSETID_Audio, KSPROPERTY_AUDIO_CPU_RESOURCES, kGetBasic, CpuResourcesHandler)
            .Add(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NAME, kGet, TopologyPropertyHandler);
        // Both voice manager sets get the same three ids: 0 has a handler of its own and 2 is
        // read-only. The loop variable points at the global GUID, so the stored address stays
        // valid after the loop.
        for (const GUID* set : {&DSPROPSETID_VoiceManager, &DSPROPSETID_VoiceManager2})
            w.Add(*set, 0, kGetSetBasic, h.VoiceManagerMode)
                .Add(*set, 1, kGetSetBasic, h.VoiceManager)
                .Add(*set, 2, kGetBasic, h.VoiceManager);
        w.Range(KSPROPSETID_DirectSound3DBuffer, 0, 8, kGetSetBasic, h.DS3DBuffer)
            .Range(KSPROPSETID_DirectSound3DListener, 0, 8, kGetSetBasic, h.DS3DListener)
            .Range(DSPROPSETID_ORB_ReverbProperties, 0, 4, kGetSetBasic, h.Orb1Listener)
            .Range(DSPROPSETID_ORBBUFFER_ReverbProperties, 0, 1, kGetSetBasic, h.Orb1Buffer)
            .Deferred(DSPROPSETID_ORB20_ListenerProperties, 0, 15, kGetSetBasic, h.Orb2Listener)
            .Deferred(DSPROPSETID_ORB20_BufferProperties, 0, 14, kGetSetBasic, h.Orb2Buffer)
            .Deferred(DSPROPSETID_ORB30_ListenerProperties, 0, 25, kGetSetBasic, h.Orb3Listener)
            .Deferred(DSPROPSETID_ORB30_BufferProperties, 0, 22, kGetSetBasic, h.Orb3Buffer)
            .Deferred(ORBPROPERTYID_ORB40_Context, 0, 6, kGetSetBasic, h.Orb4Context);
        // Each slot gets 26 ids in both forms and six more from 0x10000 without a deferred form:
        // 52 + 6 = 58 items, 232 for the four slots.
        for (const GUID* slot : {&ORBPROPERTYID_ORB40_FXSlot0, &ORBPROPERTYID_ORB40_FXSlot1,
                                 &ORBPROPERTYID_ORB40_FXSlot2, &ORBPROPERTYID_ORB40_FXSlot3})
            w.Deferred(*slot, 0, 25, kGetSetBasic, h.Orb4FxSlot).Range(*slot, 0x10000, 0x10005, kGetSetBasic, h.Orb4FxSlot);
        w.Deferred(ORBPROPERTYID_ORB40_Source, 0, 27, kGetSetBasic, h.Orb4Source);
        // Version-5 context: 6 and 7 are read-only.
        for (ULONG deferred : {0u, kDeferredPropertyId}) {
            w.Range(ORBPROPERTYID_ORB50_Context, deferred | 0, deferred | 5, kGetSetBasic, h.Orb5Context)
                .Range(ORBPROPERTYID_ORB50_Context, deferred | 6, deferred | 7, kGetBasic, h.Orb5Context)
                .Range(ORBPROPERTYID_ORB50_Context, deferred | 8, deferred | 9, kGetSetBasic, h.Orb5Context);
        }
        // Eight ids from 0x10000 instead of six make 60 items per slot, 240 in all.
        for (const GUID* slot : {&ORBPROPERTYID_ORB50_FXSlot0, &ORBPROPERTYID_ORB50_FXSlot1,
                                 &ORBPROPERTYID_ORB50_FXSlot2, &ORBPROPERTYID_ORB50_FXSlot3})
            w.Deferred(*slot, 0, 25, kGetSetBasic, h.Orb5FxSlot).Range(*slot, 0x10000, 0x10007, kGetSetBasic, h.Orb5FxSlot);
        // The sets after the source set have no deferred form, and source extent id 3 goes to a
        // separate mode handler. Anything appended here also needs a larger array, since Writer
        // drops what does not fit.
        w.Deferred(ORBPROPERTYID_ORB50_Source, 0, 30, kGetSetBasic, h.Orb5Source)
            .Range(DSPROPSETID_I3DL2_ListenerProperties, 0, 12, kGetSetBasic, h.I3dl2Listener)
            .Range(DSPROPSETID_I3DL2_BufferProperties, 0, 11, kGetSetBasic, h.I3dl2Buffer)
            .Range(DSPROPSETID_SourceExtent, 0, 2, kGetSetBasic, h.SourceExtent)
            .Add(DSPROPSETID_SourceExtent, 3, kGetSetBasic, h.SourceExtentMode);
    }
}
