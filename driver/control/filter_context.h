#pragma once
// The KS filter applications open: the card's mirrored filter with the driver's own voice, decoding and
// equaliser pins and nodes merged in, every control value (configuration, persisted state, graph
// settings), the change-event lists, the render engine and the statistics block.
#include <array>
#include <atomic>

#include "driver/control/control_state.h"
#include "driver/control/effect_slot_host.h"
#include "driver/control/listener_context.h"
#include "driver/control/voice_pin_levels.h"
#include "driver/core/ks/filter_templates.h"
#include "driver/core/streams/ks_filter.h"
#include "driver/core/base/ptr_list.h"
#include "driver/engine/render_engine.h"

class CFilterDevice;
class CGlintizerNode;
class CEqualizerNode;
class CBassNode;
class CLimiterNode;
class CFormatConverterNode;
class COutputStream;
struct WmiRequest;

// The read-only values under "\Orvinta\Configuration" that the filter keeps ("MaxPCMStreams" goes into
// the descriptor; "IgnoreDSSpeakerConfiguration" is the persisted speaker field's starting value).
struct ConfigurationValues {
    ULONG StereoExpansionEnable = 1;
    ULONG LfeGenerationEnable = 1;
    ULONG ForwardSpeakerConfiguration = 0;
    ULONG RemapDSSpeakerConfiguration = 0;
    ULONG EqEnable = 0;
    ULONG DirectOutEnable = 0;
    ULONG DynamicMix = 1;
    ULONG GlintizerCap = 0;
};

class CFilterContext : public CKsFilter {
public:
    static constexpr ULONG kMainPins = CFilterTemplates::kMainPins;
    static constexpr ULONG kMainNodes = CFilterTemplates::kMainNodes;
    static constexpr ULONG kEqualiserPins = CFilterTemplates::kEqualiserPins;
    static constexpr ULONG kEqualiserNodes = CFilterTemplates::kEqualiserNodes;
    static constexpr ULONG kEventLists = 71;
    static constexpr ULONG kEqualiserBandVolumeDefault = 6159033; // 0x5DFAB9
    static constexpr ULONG kDacNode = 8;                          // of the main template
    static constexpr ULONG kPeriod = 30000;                       // 3 ms in 100-ns units

    CFilterContext(CFilterDevice* device, PDEVICE_OBJECT lowerDevice, const UNICODE_STRING& interfacePath);
    ~CFilterContext() override;

    // The construction hook the driver image installs in the core.
    static CKsFilter* Construct(CFilterDevice* device, PDEVICE_OBJECT lowerDevice, const UNICODE_STRING& interfacePath);
    // The statistics block: open voice pins, decoding pin open, output sample rate.
    static NTSTATUS WmiQuery(WmiRequest* request);
    // The driver's property and event tables (handlers of the control surface and the client stream).
    static const CDriverAutomationTables& Tables();

    NTSTATUS SetDrmContent(const DrmServiceTable* routines) override;
    // The voice pin's answer to a KS data intersection: the widest format both ranges allow. Other pins get
    // the base's answer.
    NTSTATUS IntersectDataRange(ULONG pinId, const KSDATARANGE* clientRange, const KSDATARANGE* pinRange,
                                ULONG outputLength, PVOID output, PULONG written) override;
    NTSTATUS CreatePin(CKsPin** pin, ULONG pinId, bool dataFlowOut, const KSDATAFORMAT* format) override;
    NTSTATUS ClosePin(CKsPin* pin) override;
    // 0 when the format fits one of the pin's run-time data ranges, else STATUS_NO_MATCH.
    NTSTATUS MatchDataRange(const KSDATAFORMAT* format, ULONG pinId) override;
    // With the graph mutex held: the output chain on the card's render pin, or nothing and the failure.
    NTSTATUS BuildGraph();
    void DestroyGraph();
    bool GraphBuilt() const { return m_GraphBuilt != 0; }
    COutputStream* OutputStream() const { return m_OutputStream; }
    CKsPin* DecodingPin() const { return m_DecodingPin; }
    void SetVoiceManagerMode(ULONG mode) { m_VoiceManagerMode = mode; }
    ULONG VoiceManagerMode() const { return m_VoiceManagerMode; }
    // Switches the global reverb on (when enabled, with no environmental voice, and slot 0 takes a reverb)
    // or off; the graph mutex may already be held by the caller.
    void SetGlobalReverbActive(ULONG on);
    ULONG GlobalReverbActive() const { return m_GlobalReverbActive.load(); }
    // The send level (mB) of voices without an environment to one effect slot: every open one takes it at
    // once and each new one when it opens; while the global reverb is active, its own send to slot 0 wins.
    void SetDefaultSendLevel(ULONG slot, LONG level);
    LONG DefaultSendLevel(ULONG slot) const { return m_DefaultSendLevel[slot].load(); }
    // Voice pins counted under the list's lock.
    ULONG OpenVoicePins();

    // Mirror a speaker setting to the card's DAC node: 1 when the card took it, 0 otherwise.
    ULONG ForwardChannelConfig(const ULONG* channelMask);
    ULONG ForwardSpeakerGeometry(LONG geometry);

    // The write-through of one persisted value to the state key (opened with create for it).
    void WriteStateValue(PCWSTR valueName, ULONG type, const void* field, ULONG size);
    // Signals every event enabled on one change-event list; a one-shot entry leaves it.
    void SignalEventList(ULONG index);

    CFilterDevice* Device() const { return m_FilterDevice; }
    const ULONG* PinIndexMap() const { return m_PinMap; }
    const ULONG* NodeIndexMap() const { return m_NodeMap; }
    const ULONG* EqualiserPinMap() const { return m_EqualiserPinMap; }
    const ULONG* EqualiserNodeMap() const { return m_EqualiserNodeMap; }
    const ConfigurationValues& Configuration() const { return m_Configuration; }
    bool GlintizerCapPresent() const { return m_GlintizerCapPresent; }
    CControlState& State() { return m_State; }
    CRenderEngine& Engine() { return m_Engine; }
    CEffectSlotHost& SlotHost() { return m_SlotHost; }
    CListenerContextList& ListenerContexts() { return m_ListenerContexts; }
    NTSTATUS EngineStatus() const { return m_EngineStatus; }
    CMutex& GraphMutex() { return m_GraphMutex; }
    CLockedPtrList& VoicePins() { return m_VoicePins; }
    CLockedPtrList& EventList(ULONG index) { return m_EventLists[index]; }
    ULONG DrmContentId() const { return m_DrmContentId; }
    const DRMRIGHTS& DrmRights() const { return m_DrmRights; }
    // The equaliser topology's raw band volumes and AGC value, as its clients last set them.
    ULONG EqualiserBandVolume(ULONG band) const { return m_EqualiserBandVolume[band].load(); }
    void SetEqualiserBandVolume(ULONG band, ULONG volume) { m_EqualiserBandVolume[band].store(volume); }
    ULONG EqualiserAgc() const { return m_EqualiserAgc.load(); }
    void SetEqualiserAgc(ULONG value) { m_EqualiserAgc.store(value); }
    // The output chain's stages, null while the graph is down; used with the graph mutex held.
    CGlintizerNode* GlintizerNode() const { return m_GlintizerNode; }
    CEqualizerNode* EqualizerNode() const { return m_EqualizerNode; }
    CBassNode* BassNode() const { return m_BassNode; }

private:
    NTSTATUS CreateDecodingPin(CKsPin** pin, ULONG pinId, bool dataFlowOut, const KSDATAFORMAT* format);
    void ReadConfiguration(ULONG* maxPcmStreams);
    void BuildDescriptor(ULONG maxPcmStreams);
    ULONG ForwardToDac(ULONG propertyId, const void* value);

    CFilterDevice* m_FilterDevice;
    ULONG* m_PinMap = nullptr;
    ULONG* m_NodeMap = nullptr;
    ULONG* m_EqualiserPinMap = nullptr;
    ULONG* m_EqualiserNodeMap = nullptr;
    CLockedPtrList m_VoicePins;
    CKsPin* m_DecodingPin = nullptr;
    std::atomic<ULONG> m_VoiceManagerMode{0};
    ULONG m_DrmContentId = 0;
    DRMRIGHTS m_DrmRights{};
    CControlState m_State;
    ConfigurationValues m_Configuration;
    bool m_GlintizerCapPresent = false;
    CMutex m_GraphMutex;
    ULONG m_GraphBuilt = 0;
    std::atomic<ULONG> m_GlobalReverbActive{0}; // set under the graph mutex, read by the level and record sets
    std::atomic<LONG> m_DefaultSendLevel[VoicePinLevels::SendCount]{
        VoicePinLevels::SilentSendLevel, VoicePinLevels::SilentSendLevel, VoicePinLevels::SilentSendLevel,
        VoicePinLevels::SilentSendLevel};  // set under the graph mutex
    std::atomic<ULONG> m_EqualiserAgc{0};
    std::atomic<ULONG> m_EqualiserBandVolume[10];
    // Declared before the engine, so they outlive it.
    std::array<CLockedPtrList, kEventLists> m_EventLists;
    NTSTATUS m_EngineStatus = STATUS_UNSUCCESSFUL;
    CRenderEngine m_Engine;
    CGlintizerNode* m_GlintizerNode = nullptr;
    CEqualizerNode* m_EqualizerNode = nullptr;
    CBassNode* m_BassNode = nullptr;
    CLimiterNode* m_LimiterNode = nullptr;
    CFormatConverterNode* m_FormatConverterNode = nullptr;
    COutputStream* m_OutputStream = nullptr;
    // After the engine, so it goes first; the listener contexts release slots, so their list goes before.
    CEffectSlotHost m_SlotHost;
    CListenerContextList m_ListenerContexts;
};
