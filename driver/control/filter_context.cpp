#include "driver/control/filter_context.h"

#include <cstring>

#include "driver/core/client_stream.h"
#include "driver/core/driver_automation_tables.h"
#include "driver/core/filter_device.h"
#include "driver/core/filter_templates.h"
#include "driver/core/output_stream.h"
#include "driver/core/pool.h"
#include "driver/core/reg_key.h"
#include "driver/core/wmi_device.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"

namespace {

constexpr ACCESS_MASK kConfigurationReadAccess = 0x20019; // KEY_READ
constexpr ULONG kStatisticsBytes = 12;
constexpr BYTE kEqualiserCapability = 17;
constexpr BYTE kUpmixCapability = 16;

// The kernel DRM routines the content-id property hands over, as published.
using DrmCreateContentMixedRoutine = NTSTATUS (*)(PULONG contentIds, ULONG count, PULONG mixedId);
using DrmDestroyContentRoutine = NTSTATUS (*)(ULONG contentId);
using DrmGetContentRightsRoutine = NTSTATUS (*)(ULONG contentId, DRMRIGHTS* rights);

// The handlers built so far: the client stream's, on the voice and decoding pins. The control sets' and
// nodes' handlers join as they are built; an item without one routes like an unknown item.
ControlSurfaceHandlers BuiltHandlers()
{
    ControlSurfaceHandlers handlers{};
    handlers.StreamPosition = CClientStream::StreamPositionHandler;
    handlers.DrmContentId = CClientStream::DrmContentIdHandler;
    handlers.ConnectionProperty = CClientStream::ConnectionPropertyHandler;
    handlers.StreamHeaderSize = CClientStream::StreamHeaderSizeHandler;
    handlers.EndOfStreamEvent = CClientStream::EndOfStreamEventHandler;
    handlers.PositionEvent = CClientStream::PositionEventHandler;
    return handlers;
}

const CFilterTemplates& Templates()
{
    static const CFilterTemplates templates(CFilterContext::Tables());
    return templates;
}

ULONG* AllocateIndexMap(ULONG entries)
{
    return static_cast<ULONG*>(AllocateZeroedPool(NonPagedPool, entries * sizeof(ULONG), kLargeObjectPoolTag));
}

void FreeIndexMap(ULONG*& map)
{
    if (map) ExFreePool(map);
    map = nullptr;
}

CUnicodeString Literal(PCWSTR text) { return CUnicodeString(text, CUnicodeString::kMeasure); }

} // namespace

const CDriverAutomationTables& CFilterContext::Tables()
{
    static const CDriverAutomationTables tables(BuiltHandlers());
    return tables;
}

CKsFilter* CFilterContext::Construct(CFilterDevice* device, PDEVICE_OBJECT lowerDevice, const UNICODE_STRING& path)
{
    return new (NonPagedPool) CFilterContext(device, lowerDevice, path);
}

CFilterContext::CFilterContext(CFilterDevice* device, PDEVICE_OBJECT lowerDevice, const UNICODE_STRING& interfacePath)
    : CKsFilter(device, lowerDevice, interfacePath), m_FilterDevice(device),
      m_Engine(kPeriod, device && device->Capabilities().StereoUpmix != 0, &m_EngineStatus), m_SlotHost(m_Engine),
      m_ListenerContexts(&m_SlotHost)
{
    // The engine's settings take the contexts' changes once per period.
    m_Engine.Settings.AttachModel(&m_ListenerContexts);

    for (ULONG& volume : m_EqualiserBandVolume) volume = kEqualiserBandVolumeDefault;
    if (!device) return;

    ULONG maxPcmStreams = 0;
    ReadConfiguration(&maxPcmStreams);

    // "<driver key>\Orvinta\State\<filter>": the name begins with its backslash.
    CUnicodeString statePath = CUnicodeString::Concat(device->DriverKeyPath(), Literal(u"\\Orvinta\\State"));
    // A filter without a name (the card did not open) has no key of its own: it persists nothing.
    if (device->DriverKeyPath().Length && Name().Length && statePath.Append(Name())) m_State.SetKeyPath(statePath);
    m_State.Read(device->Capabilities());

    BuildDescriptor(maxPcmStreams);
    device->AddWmiInstance(&g_WmiDataBlockRegistration, Name(), this);
}

CFilterContext::~CFilterContext()
{
    if (m_FilterDevice) m_FilterDevice->RemoveWmiInstance(&g_WmiDataBlockRegistration, Name());
    // The list and then the slot host are destroyed as members, before the engine.
    m_Engine.Settings.DetachModel(&m_ListenerContexts);
    PVOID pin = nullptr;
    while (m_VoicePins.GetHead(&pin, nullptr)) {
        m_VoicePins.Remove(pin);
        static_cast<CKsPin*>(pin)->Release();
    }
    if (m_DecodingPin) m_DecodingPin->Release();
    m_DecodingPin = nullptr;
    FreeIndexMap(m_PinMap);
    FreeIndexMap(m_NodeMap);
    FreeIndexMap(m_EqualiserPinMap);
    FreeIndexMap(m_EqualiserNodeMap);
}

void CFilterContext::ReadConfiguration(ULONG* maxPcmStreams)
{
    if (!m_FilterDevice->DriverKeyPath().Length) return;
    const CUnicodeString path =
        CUnicodeString::Concat(m_FilterDevice->DriverKeyPath(), Literal(u"\\Orvinta\\Configuration"));
    CRegKey key;
    if (!path.Length || !NT_SUCCESS(key.Open(path, kConfigurationReadAccess))) return;

    ULONG glintizerCap = 0;
    const struct {
        PCWSTR Name;
        ULONG* Field;
    } values[] = {
        {u"MaxPCMStreams", maxPcmStreams},
        {u"StereoExpansionEnable", &m_Configuration.StereoExpansionEnable},
        {u"LFEGenerationEnable", &m_Configuration.LfeGenerationEnable},
        {u"ForwardSpeakerConfiguration", &m_Configuration.ForwardSpeakerConfiguration},
        {u"IgnoreDSSpeakerConfiguration", &m_State.Values.SpeakerIgnoreDSConfiguration},
        {u"RemapDSSpeakerConfiguration", &m_Configuration.RemapDSSpeakerConfiguration},
        {u"EQEnable", &m_Configuration.EqEnable},
        {u"DirectOutEnable", &m_Configuration.DirectOutEnable},
        {u"DynamicMix", &m_Configuration.DynamicMix},
        {u"GlintizerCap", &glintizerCap},
    };
    for (const auto& value : values) {
        const CUnicodeString name = Literal(value.Name);
        ULONG stored = 0;
        ULONG length = 0;
        // Raw bytes whatever the type: up to 4 replace as many leading bytes of the field; longer is refused.
        if (!name.Length || !NT_SUCCESS(key.QueryValue(name, &stored, sizeof(stored), &length)) || length > 4) continue;
        std::memcpy(value.Field, &stored, length);
        // The cap reaches the Glintizer node as a percentage: anything above 100 is not one.
        if (value.Field == &glintizerCap) {
            m_GlintizerCapPresent = glintizerCap <= 100;
            if (m_GlintizerCapPresent) m_Configuration.GlintizerCap = glintizerCap;
        }
    }
}

void CFilterContext::BuildDescriptor(ULONG maxPcmStreams)
{
    m_PinMap = AllocateIndexMap(kMainPins);
    m_NodeMap = AllocateIndexMap(kMainNodes);
    if (m_PinMap && m_NodeMap) {
        CFilterDescriptor overlay(Templates().Main, m_PinMap, m_NodeMap);
        m_Descriptor.Merge(overlay);
        const ULONG voice = m_PinMap[0];
        if (maxPcmStreams && voice < m_Descriptor.PinCount) {
            m_Descriptor.Pins[voice].GlobalInstancesPossible = maxPcmStreams;
            m_Descriptor.Pins[voice].InstancesPossible = maxPcmStreams;
        }
    } else {
        FreeIndexMap(m_PinMap);
        FreeIndexMap(m_NodeMap);
    }

    if (!m_FilterDevice->Capabilities().Equaliser || !m_Configuration.EqEnable) return;
    static_assert(offsetof(CapabilityRecord, Equaliser) == kEqualiserCapability);
    m_EqualiserPinMap = AllocateIndexMap(kEqualiserPins);
    m_EqualiserNodeMap = AllocateIndexMap(kEqualiserNodes);
    if (m_EqualiserPinMap && m_EqualiserNodeMap) {
        CFilterDescriptor overlay(Templates().Equaliser, m_EqualiserPinMap, m_EqualiserNodeMap);
        m_Descriptor.Merge(overlay);
    } else {
        FreeIndexMap(m_EqualiserPinMap);
        FreeIndexMap(m_EqualiserNodeMap);
    }
}

static_assert(offsetof(CapabilityRecord, StereoUpmix) == kUpmixCapability);

NTSTATUS CFilterContext::CreatePin(CKsPin** pin, ULONG pinId, bool dataFlowOut, const KSDATAFORMAT* format)
{
    *pin = nullptr;
    // SEAM (client pins): the voice and decoding pins are client streams, whose tables assume one; until
    // those pins exist they are refused, never passed through to the card.
    if (m_PinMap && (pinId == m_PinMap[0] || pinId == m_PinMap[1])) return STATUS_NOT_IMPLEMENTED;
    return CKsFilter::CreatePin(pin, pinId, dataFlowOut, format);
}

NTSTATUS CFilterContext::SetDrmContent(const DrmServiceTable* routines)
{
    const NTSTATUS kept = CKsFilter::SetDrmContent(routines);
    const DrmServiceTable& drm = DrmContent();
    if (!drm.CreateContentMixed || !drm.DestroyContent || !drm.GetContentRights) return kept;
    const auto createMixed = reinterpret_cast<DrmCreateContentMixedRoutine>(drm.CreateContentMixed);
    const auto destroy = reinterpret_cast<DrmDestroyContentRoutine>(drm.DestroyContent);
    const auto rightsOf = reinterpret_cast<DrmGetContentRightsRoutine>(drm.GetContentRights);

    // Graph mutex first, then the voice-pin list's lock.
    CMutexLock graph(m_GraphMutex);
    m_VoicePins.Lock();
    const ULONG count = m_VoicePins.GetCount();
    auto* ids = static_cast<PULONG>(DriverAllocate((count ? count : 1) * sizeof(ULONG)));
    if (!ids) {
        m_VoicePins.Unlock();
        return kept;
    }
    if (m_DrmContentId) {
        destroy(m_DrmContentId);
        m_DrmContentId = 0;
        m_DrmRights = {};
    }
    CPtrListIterator walk(&m_VoicePins);
    PVOID item = nullptr;
    ULONG filled = 0;
    for (bool more = walk.Current(&item, nullptr); more && filled < count; more = walk.Next(&item, nullptr))
        ids[filled++] = static_cast<CClientStream*>(item)->DrmContentId();
    m_VoicePins.Unlock();

    ULONG mixed = 0;
    NTSTATUS status = createMixed(ids, filled, &mixed);
    DriverFree(ids);
    if (!NT_SUCCESS(status)) return status;
    m_DrmContentId = mixed;
    status = rightsOf(mixed, &m_DrmRights);
    if (!NT_SUCCESS(status)) return status;
    // Without an output stream the id waits for the next graph.
    if (!m_OutputStream) return STATUS_UNSUCCESSFUL;
    return m_OutputStream->SetDrmContentId(m_DrmContentId, m_DrmRights, &drm);
}

ULONG CFilterContext::ForwardToDac(ULONG propertyId, const void* value)
{
    if (!m_NodeMap || m_NodeMap[kDacNode] == KSFILTER_NODE) return 0;
    KSP_NODE property{{KSPROPSETID_Audio, propertyId, KSPROPERTY_TYPE_BASICSUPPORT | KSPROPERTY_TYPE_TOPOLOGY},
                      m_NodeMap[kDacNode],
                      0};
    ULONG access = 0;
    ULONG_PTR returned = 0;
    if (!NT_SUCCESS(LowerFilterProperty(&property, sizeof(property), &access, sizeof(access), &returned))) return 0;
    property.Property.Flags = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY;
    ULONG data = 0;
    std::memcpy(&data, value, sizeof(data));
    return NT_SUCCESS(LowerFilterProperty(&property, sizeof(property), &data, sizeof(data), &returned)) ? 1 : 0;
}

ULONG CFilterContext::ForwardChannelConfig(const ULONG* channelMask)
{
    return ForwardToDac(KSPROPERTY_AUDIO_CHANNEL_CONFIG, channelMask);
}

ULONG CFilterContext::ForwardSpeakerGeometry(LONG geometry)
{
    return ForwardToDac(KSPROPERTY_AUDIO_STEREO_SPEAKER_GEOMETRY, &geometry);
}

void CFilterContext::WriteStateValue(PCWSTR valueName, ULONG type, const void* field, ULONG size)
{
    WriteRegistryValue(m_State.KeyPath(), valueName, type, field, size);
}

ULONG CFilterContext::OpenVoicePins()
{
    m_VoicePins.Lock();
    const ULONG count = m_VoicePins.GetCount();
    m_VoicePins.Unlock();
    return count;
}

NTSTATUS CFilterContext::WmiQuery(WmiRequest* request)
{
    // Only a query has an answer; the block collects nothing.
    if (!(request->Verb & kWmiVerbQuery)) return STATUS_INVALID_DEVICE_REQUEST;
    if (!request->Buffer || request->BufferSize < kStatisticsBytes) {
        request->BufferSize = kStatisticsBytes;
        return STATUS_BUFFER_TOO_SMALL;
    }
    auto* filter = static_cast<CFilterContext*>(request->Context);
    ULONG block[3] = {filter->OpenVoicePins(), 0, 0};
    {
        CMutexLock graph(filter->m_GraphMutex);
        block[1] = filter->m_DecodingPin ? 1 : 0;
        if (filter->m_OutputStream) block[2] = filter->m_OutputStream->InputFormat.SampleRate;
    }
    std::memcpy(request->Buffer, block, sizeof(block));
    request->BufferSize = kStatisticsBytes;
    return STATUS_SUCCESS;
}
