#pragma once
// The property and event vocabulary of the driver's filter, its client pins and its topology nodes.
// The tables are data of the filter context, which supplies nearly all of their handlers; the
// processor-resources, pin and topology answers are the generic handlers of the KS layer.
#include <array>

#include "driver/core/ks_property_handlers.h"
#include "driver/core/runtime_automation_table.h"

// Handlers of the control surface and of the client stream that the tables point at.
struct ControlSurfaceHandlers {
    // Filter.
    PropertyHandler DolbyDecode, DolbyDecodeEvent;
    PropertyHandler DtsDecode, DtsDecodeEvent;
    PropertyHandler Equaliser, EqualiserEvent;
    PropertyHandler BassBoost, BassBoostEvent;
    PropertyHandler BassManagement, BassManagementEvent;
    PropertyHandler Glintizer, GlintizerEvent;
    PropertyHandler StereoModeCaps;
    PropertyHandler StereoDuplication, StereoDuplicationEvent;
    PropertyHandler StereoUpmix, StereoUpmixEvent;
    PropertyHandler GlobalReverb, GlobalReverbEvent;
    PropertyHandler Speakers, SpeakersEvent;
    // Client pins.
    PropertyHandler StreamPosition, DrmContentId, ConnectionProperty, StreamHeaderSize;
    PropertyHandler EndOfStreamEvent, PositionEvent;
    // Nodes.
    PropertyHandler VoiceVolume, NodeVolume, SamplingRate, Quality, VolumeAgcNode;
    // The 3D node.
    PropertyHandler VoiceManagerMode, VoiceManager;
    PropertyHandler DS3DBuffer, DS3DListener;
    PropertyHandler Orb1Listener, Orb1Buffer, Orb2Listener, Orb2Buffer, Orb3Listener, Orb3Buffer;
    PropertyHandler Orb4Context, Orb4FxSlot, Orb4Source, Orb5Context, Orb5FxSlot, Orb5Source;
    PropertyHandler I3dl2Listener, I3dl2Buffer, SourceExtent, SourceExtentMode;
};


constexpr ULONG kEventItemFlags = 0x203;  // enable, one-shot, basic support

class CDriverAutomationTables {
public:
    static constexpr size_t kFilterPropertyItems = 57;
    static constexpr size_t kFilterEventItems = 55;
    static constexpr size_t kClientPinPropertyItems = 9;
    static constexpr size_t kClientPinEventItems = 2;
    static constexpr size_t k3DItems = 848;

    explicit CDriverAutomationTables(const ControlSurfaceHandlers& handlers);
    CDriverAutomationTables(const CDriverAutomationTables&) = delete;
    CDriverAutomationTables& operator=(const CDriverAutomationTables&) = delete;

private:
    // Declared first: the tables below point into them.
    std::array<PropertyItem, kFilterPropertyItems> filterProperties_{};
    std::array<PropertyItem, kFilterEventItems> filterEvents_{};
    std::array<PropertyItem, kClientPinPropertyItems> pinProperties_{};
    std::array<PropertyItem, kClientPinEventItems> pinEvents_{};
    std::array<PropertyItem, 3> voiceVolume_{};
    std::array<PropertyItem, k3DItems> threeD_{};
    std::array<PropertyItem, 2> cpuResources_{};
    std::array<PropertyItem, 3> nodeVolume_{};
    std::array<PropertyItem, 4> sampleRate_{};
    std::array<PropertyItem, 4> speakers_{};
    std::array<PropertyItem, 3> equaliserVolume_{};
    std::array<PropertyItem, 1> equaliserAgc_{};
    std::array<PropertyItem, 1> topologyName_{};

public:
    const AutomationTable Filter;
    const AutomationTable ClientPin;
    const AutomationTable VoiceVolumeNode;   // main template node 0
    const AutomationTable ThreeDNode;        // node 1
    const AutomationTable CpuResourcesNode;  // nodes 2 and 7
    const AutomationTable NodeVolumeNode;    // node 3
    const AutomationTable SampleRateNode;    // node 4
    const AutomationTable SpeakerNode;       // node 8
    const AutomationTable EqualiserVolumeNode;
    const AutomationTable EqualiserAgcNode;
    const AutomationTable TopologyNameNode;

};
