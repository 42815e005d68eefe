/*
 * Presents the card's audio filter to KS clients with the driver's own voice, decoding and
 * equaliser parts merged into its descriptor, and mixes the voices through a render engine onto
 * the card. Construction reads the configuration key, then the persisted state, then builds the
 * descriptor and the index maps by which later calls recognise the driver's pins. The first voice
 * pin builds the output chain, and closing the last voice or decoding pin takes it down. Opening,
 * closing, DRM changes and the statistics query share that chain under the graph mutex, which is
 * taken before the voice-pin list's lock when both are needed.
 */
#include "driver/control/filter_context.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "driver/control/control_sets.h"
#include "driver/control/decoding_pin.h"
#include "driver/control/ds3d_properties.h"
#include "driver/control/context_properties.h"
#include "driver/control/environment_properties.h"
#include "driver/control/fx_slot_properties.h"
#include "driver/control/global_reverb.h"
#include "driver/control/source_properties.h"
#include "driver/control/voice_pin.h"
#include "driver/control/voice_pin_properties.h"
#include "driver/core/streams/client_stream.h"
#include "driver/core/ks/driver_automation_tables.h"
#include "driver/core/device/filter_device.h"
#include "driver/core/ks/filter_templates.h"
#include "driver/engine/output_stream.h"
#include "driver/core/base/pool.h"
#include "driver/core/base/reg_key.h"
#include "driver/core/device/wmi_device.h"
#include "driver/effects/bass_node.h"
#include "driver/effects/equalizer_node.h"
#include "driver/effects/format_converter_node.h"
#include "driver/effects/glintizer_node.h"
#include "driver/effects/limiter_node.h"
#include "driver/engine/signal_kernel_table.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"

namespace {

constexpr ACCESS_MASK kConfigurationReadAccess = 0x20019; // KEY_READ
// The size of the three ULONGs that WmiQuery returns; its block array and this constant have to
// change together.
constexpr ULONG kStatisticsBytes = 12;
// A byte offset into CapabilityRecord, checked against offsetof at compile time, so moving the
// field breaks the build rather than the reading of the record.
constexpr BYTE kEqualiserCapability = 17;
constexpr BYTE kUpmixCapability = 16;

// The kernel DRM routines the content-id property hands over, as published.
using DrmCreateContentMixedRoutine = NTSTATUS (*)(PULONG contentIds, ULONG count, PULONG mixedId);
using DrmDestroyContentRoutine = NTSTATUS (*)(ULONG contentId);
using DrmGetContentRightsRoutine = NTSTATUS (*)(ULONG contentId, DRMRIGHTS* rights);

// The handlers built so far: the client stream's, on the voice and decoding pins, the maker's control
// sets on the filter and its speaker nodes, and the voice pin's nodes. The nodes' other handlers join as
// they are built; an item without one routes like an unknown item.
ControlSurfaceHandlers BuiltHandlers()
{
    // The six client-stream handlers are assigned after the Fill calls, so they win over whatever
    // a Fill call may have put in the same members.
    ControlSurfaceHandlers handlers{};
    FillControlSetHandlers(handlers);
    FillVoicePinHandlers(handlers);
    FillDs3dHandlers(handlers);
    FillEnvironmentHandlers(handlers);
    FillContextHandlers(handlers);
    FillFxSlotHandlers(handlers);
    FillSourceHandlers(handlers);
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
    // Built on the first call. It pulls in Tables(), also a function-local static, so neither
    // depends on the order in which globals are initialised.
    static const CFilterTemplates templates(CFilterContext::Tables());
    return templates;
}

ULONG* AllocateIndexMap(ULONG entries)
{
    return static_cast<ULONG*>(AllocateZeroedPool(NonPagedPool, entries * sizeof(ULONG), kLargeObjectPoolTag));
}

// Takes the pointer by reference and clears it, so a second call does nothing and the callers'
// null tests tell whether a map exists.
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

// Members are initialised in declaration order, whatever the list here says. m_EngineStatus has to
// stay declared before m_Engine: the engine's constructor gets its address, and a later default
// initialiser would overwrite what was reported there. The slot host needs the engine and the
// listener list needs the slot host, so those follow in that order.
CFilterContext::CFilterContext(CFilterDevice* device, PDEVICE_OBJECT lowerDevice, const UNICODE_STRING& interfacePath)
    : CKsFilter(device, lowerDevice, interfacePath), m_FilterDevice(device),
      m_Engine(kPeriod, device && device->Capabilities().StereoUpmix != 0, &m_EngineStatus), m_SlotHost(m_Engine),
      m_ListenerContexts(&m_SlotHost)
{
    // The engine's settings take the contexts' changes once per period.
    m_Engine.Settings.AttachModel(&m_ListenerContexts);

    // The array has no initialiser of its own in the class, so each band gets its starting volume
    // here, even for a context without a device.
    for (std::atomic<ULONG>& volume : m_EqualiserBandVolume) volume = kEqualiserBandVolumeDefault;
    // A context without a device stops here: no state, no merged descriptor and no WMI instance.
    // The destructor makes the same test before it removes the instance.
    if (!device) return;

    ULONG maxPcmStreams = 0;
    // Has to run before the persisted state is read, because it writes a starting value into
    // m_State.Values; in the other order the configuration would overwrite the stored setting.
    // BuildDescriptor also depends on the EqEnable value and the stream limit read here.
    ReadConfiguration(&maxPcmStreams);

    // "<driver key>\Orvinta\State\<filter>": the name begins with its backslash.
    CUnicodeString statePath = CUnicodeString::Concat(device->DriverKeyPath(), Literal(u"\\Orvinta\\State"));
    // A filter without a name (the card did not open) has no key of its own: it persists nothing.
    if (device->DriverKeyPath().Length && Name().Length && statePath.Append(Name())) m_State.SetKeyPath(statePath);
    m_State.Read(device->Capabilities());

    BuildDescriptor(maxPcmStreams);
    // Hands over this object as the instance's context, which WmiQuery casts back. It comes last,
    // when the members a query reads are set up.
    device->AddWmiInstance(&g_WmiDataBlockRegistration, Name(), this);
}

CFilterContext::~CFilterContext()
{
    // The WMI instance goes first, so that statistics queries are cut off before the pins and maps
    // they might lead to are dismantled.
    if (m_FilterDevice) m_FilterDevice->RemoveWmiInstance(&g_WmiDataBlockRegistration, Name());
    // The list and then the slot host are destroyed as members, before the engine.
    m_Engine.Settings.DetachModel(&m_ListenerContexts);
    PVOID pin = nullptr;
    // Takes the head each time instead of iterating, since removal changes the list. The Release
    // gives back the reference CreatePin took for the list.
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

// Overrides defaults with what the configuration key holds. A missing driver key path, an absent
// configuration key or an absent value is no error: the fields concerned keep their defaults, and
// maxPcmStreams keeps the caller's 0.
void CFilterContext::ReadConfiguration(ULONG* maxPcmStreams)
{
    if (!m_FilterDevice->DriverKeyPath().Length) return;
    const CUnicodeString path =
        CUnicodeString::Concat(m_FilterDevice->DriverKeyPath(), Literal(u"\\Orvinta\\Configuration"));
    CRegKey key;
    if (!path.Length || !NT_SUCCESS(key.Open(path, kConfigurationReadAccess))) return;

    // Read into a local first, so that an out-of-range percentage does not reach m_Configuration.
    ULONG glintizerCap = 0;
    // Ties each value name to the field it fills. The rows are independent of each other, and a
    // new ULONG setting needs just one more row.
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
        // Copies only the bytes that were stored. With DynamicMix at its default of 1, a one-byte
        // value of 0 replaces the lowest byte and gives 0, while an empty value has length 0 and
        // leaves the 1 in place.
        std::memcpy(value.Field, &stored, length);
        // The cap reaches the Glintizer node as a percentage: anything above 100 is not one.
        if (value.Field == &glintizerCap) {
            // A stored 100 is kept and marked present; 101 is marked absent, and BuildGraph then
            // leaves the node's built-in cap alone.
            m_GlintizerCapPresent = glintizerCap <= 100;
            if (m_GlintizerCapPresent) m_Configuration.GlintizerCap = glintizerCap;
        }
    }
}

// Merges the main template, and if wanted the equaliser template, into the card's mirrored
// descriptor. Each map translates a template index into the index the part has in the merged
// descriptor: m_PinMap[0] is the voice pin and m_PinMap[1] the decoding pin.
void CFilterContext::BuildDescriptor(ULONG maxPcmStreams)
{
    m_PinMap = AllocateIndexMap(kMainPins);
    m_NodeMap = AllocateIndexMap(kMainNodes);
    // Both maps or neither. If one allocation fails the other is freed too, and the null m_PinMap
    // sends pin creation, closing and intersection to the base class.
    if (m_PinMap && m_NodeMap) {
        CFilterDescriptor overlay(Templates().Main, m_PinMap, m_NodeMap);
        m_Descriptor.Merge(overlay);
        const ULONG voice = m_PinMap[0];
        // A limit of 0 means none was configured, so the template's instance counts stand. The
        // index test keeps the write inside the pin array.
        if (maxPcmStreams && voice < m_Descriptor.PinCount) {
            m_Descriptor.Pins[voice].GlobalInstancesPossible = maxPcmStreams;
            m_Descriptor.Pins[voice].InstancesPossible = maxPcmStreams;
        }
    } else {
        FreeIndexMap(m_PinMap);
        FreeIndexMap(m_NodeMap);
    }

    // The equaliser topology needs both the card's capability and the EqEnable setting, which
    // defaults to 0. The equaliser node in the output chain depends on the capability alone.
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

// The constructor passes this field to the engine as its upmix switch; the check pins down its
// place in the record.
static_assert(offsetof(CapabilityRecord, StereoUpmix) == kUpmixCapability);

namespace {

constexpr ULONG kPinSlots = 4;
// 64 bytes of KSDATAFORMAT and 18 of WAVEFORMATEX, the shortest card answer that BuildGraph
// accepts.
constexpr ULONG kWaveFormatexFormatSize = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);  // 82
// Room for KSDATAFORMAT and a full WAVEFORMATEXTENSIBLE, 64 + 40 bytes, the longest answer
// BuildGraph takes from the card.
constexpr ULONG kCardFormatBytes = 104;

// What the output graph offers the card's render pin.
constexpr KSDATARANGE_AUDIO kCardPinRange{{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO,
                                           KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX},
                                          8, 16, 32, 44100, 192000};

bool IsNullGuid(const GUID& guid) { return guid == GUID{}; }
// An all-zero GUID is a wildcard on the range's side only; an all-zero GUID in the format fits
// nothing but such a range.
bool FieldFits(const GUID& format, const GUID& range) { return IsNullGuid(range) || format == range; }

// The speaker positions a client is offered for a channel count: mono at the centre, then stereo, quad,
// 5.1 and 7.1; no positions for any other count.
ULONG MaskOfChannelCount(ULONG channels)
{
    switch (channels) {
    case 1: return 0x4;
    case 2: return 0x3;
    case 4: return 0x33;
    case 6: return 0x3F;
    // The 5.1 mask 0x3F plus the side pair, 0x200 and 0x400.
    case 8: return 0x63F;
    default: return 0;
    }
}

// The lowest `count` set bits of the mask.
ULONG LowestBits(ULONG mask, ULONG count)
{
    // Walks up from bit 0. Mask 0x33 with a count of 3 keeps bits 0, 1 and 4, giving 0x13. A count
    // at or above the number of set bits returns the whole mask.
    ULONG kept = 0;
    for (ULONG bit = 0; bit < 32 && count; ++bit)
        if (mask & (1u << bit)) {
            kept |= 1u << bit;
            --count;
        }
    return kept;
}

} // namespace

// Tries the pin's ranges in order and accepts at the first that fits. A null format or a pin index
// past the descriptor is a plain mismatch, so CreatePin can pass its arguments on unchecked.
NTSTATUS CFilterContext::MatchDataRange(const KSDATAFORMAT* format, ULONG pinId)
{
    if (!format || pinId >= m_Descriptor.PinCount) return STATUS_NO_MATCH;
    const PinDescriptor& pin = m_Descriptor.Pins[pinId];
    // Gives null for an empty entry or one too short to hold the audio limits, so a result has to
    // be tested before the limits are read.
    const auto rangeOf = [&pin](ULONG i) -> const KSDATARANGE_AUDIO* {
        const KSDATARANGE* range = pin.DataRanges[i];
        return range && range->FormatSize >= sizeof(KSDATARANGE_AUDIO) ? reinterpret_cast<const KSDATARANGE_AUDIO*>(range)
                                                                       : nullptr;
    };
    for (ULONG i = 0; i < pin.DataRangeCount; ++i) {
        const KSDATARANGE_AUDIO* range = rangeOf(i);
        if (!range) continue;
        const KSDATARANGE& r = range->DataRange;
        // The range's major format has to be audio itself; the wildcard rule helps only the
        // sub-format and the specifier.
        if (r.MajorFormat != KSDATAFORMAT_TYPE_AUDIO || !FieldFits(format->MajorFormat, r.MajorFormat) ||
            !FieldFits(format->SubFormat, r.SubFormat) || !FieldFits(format->Specifier, r.Specifier))
            continue;
        const WAVEFORMATEX* found = nullptr;
        if (!CClientStream::TakeFormat(format, format->FormatSize, &found)) continue;
        // The wave format does not sit at a fixed place in the block, so its offset is worked out
        // from the pointer TakeFormat returns and later used to check that the extension fits.
        const ULONG offset = static_cast<ULONG>(reinterpret_cast<const BYTE*>(found) - reinterpret_cast<const BYTE*>(format));
        WAVEFORMATEXTENSIBLE wave{};
        // Only the basic part is copied at first, leaving the extension zero until the extensible
        // case has checked its length. The name w refers into this copy, not into the client's
        // memory.
        std::memcpy(&wave, reinterpret_cast<const BYTE*>(format) + offset, sizeof(WAVEFORMATEX));
        const WAVEFORMATEX& w = wave.Format;
        // Sample sizes have to be whole bytes as well as within limits: in a range of 16 to 32
        // bits, 24 passes and 20 does not.
        const bool bitsFit = w.wBitsPerSample >= range->MinimumBitsPerSample &&
                             w.wBitsPerSample <= range->MaximumBitsPerSample && w.wBitsPerSample % 8 == 0;
        const bool rateFit = w.nSamplesPerSec >= range->MinimumSampleFrequency &&
                             w.nSamplesPerSec <= range->MaximumSampleFrequency;
        const bool channelsFit = w.nChannels >= 1 && w.nChannels <= range->MaximumChannels;
        // A break in here leaves the switch and not the loop, so a format that fails this range is
        // still tried against the next one.
        switch (w.wFormatTag) {
        case WAVE_FORMAT_PCM:
            // The plain PCM tag is accepted for mono and stereo only; more PCM channels have to
            // come in the extensible form.
            if (channelsFit && w.nChannels <= 2 && bitsFit && rateFit) return STATUS_SUCCESS;
            break;
        case WAVE_FORMAT_IEEE_FLOAT:
        case WAVE_FORMAT_DOLBY_AC3_SPDIF:
            if (channelsFit && bitsFit && rateFit) return STATUS_SUCCESS;
            break;
        case WAVE_FORMAT_EXTENSIBLE: {
            // The extension is read only when the client's format holds it.
            if (w.cbSize != 22 || offset + sizeof(WAVEFORMATEXTENSIBLE) > format->FormatSize) break;
            std::memcpy(&wave, reinterpret_cast<const BYTE*>(format) + offset, sizeof(wave));
            // The valid bits may fill only part of the sample container: 24 valid bits in 32 pass,
            // 32 in 24 do not.
            if (!channelsFit || !bitsFit || !rateFit || wave.Samples.wValidBitsPerSample > w.wBitsPerSample) break;
            // The sub-format is looked up among all the pin's audio ranges, not just range i,
            // whose limits were checked above.
            for (ULONG k = 0; k < pin.DataRangeCount; ++k)
                if (rangeOf(k) && rangeOf(k)->DataRange.SubFormat == wave.SubFormat) return STATUS_SUCCESS;
            break;
        }
        default:
            break;
        }
    }
    return STATUS_NO_MATCH;
}

// Works for the caller that first asks for the size and then for the data: with no buffer or a
// short one it reports the needed length and STATUS_BUFFER_OVERFLOW. For the voice pin both ranges
// and the written pointer must be valid, as they are read or written without a null test.
NTSTATUS CFilterContext::IntersectDataRange(ULONG pinId, const KSDATARANGE* clientRange, const KSDATARANGE* pinRange,
                                            ULONG outputLength, PVOID output, PULONG written)
{
    if (!m_PinMap || pinId != m_PinMap[0])
        return CKsFilter::IntersectDataRange(pinId, clientRange, pinRange, outputLength, output, written);
    *written = 0;
    // Clears the whole buffer, since the copies at the end skip the bytes between the header and
    // the wave format.
    if (output) std::memset(output, 0, outputLength);
    // The maxima are read only from ranges that hold them.
    if (pinRange->MajorFormat != KSDATAFORMAT_TYPE_AUDIO || pinRange->FormatSize < sizeof(KSDATARANGE_AUDIO) ||
        clientRange->FormatSize < sizeof(KSDATARANGE_AUDIO))
        return STATUS_NO_MATCH;
    KSDATARANGE_AUDIO ours;
    KSDATARANGE_AUDIO theirs;
    std::memcpy(&ours, pinRange, sizeof(ours));
    std::memcpy(&theirs, clientRange, sizeof(theirs));

    KSDATAFORMAT header{};
    header.MajorFormat = ours.DataRange.MajorFormat;
    // A wildcard sub-format describes a range, but the answer has to name a concrete format, so it
    // becomes PCM.
    header.SubFormat = IsNullGuid(ours.DataRange.SubFormat) ? KSDATAFORMAT_SUBTYPE_PCM : ours.DataRange.SubFormat;
    header.Specifier = ours.DataRange.Specifier;
    // Stays 0 for a specifier that carries no wave format, and the answer is then the bare header.
    // With the WAVEFORMATEX specifier the wave format starts at 64 and the total is 64 + 40 = 104
    // bytes.
    ULONG waveOffset = 0;
    if (header.Specifier == KSDATAFORMAT_SPECIFIER_WAVEFORMATEX)
        waveOffset = sizeof(KSDATAFORMAT);
    else if (header.Specifier == KSDATAFORMAT_SPECIFIER_DSOUND)
        waveOffset = sizeof(KSDATAFORMAT) + offsetof(KSDSOUND_BUFFERDESC, WaveFormatEx);
    const ULONG total =
        waveOffset ? waveOffset + static_cast<ULONG>(sizeof(WAVEFORMATEXTENSIBLE)) : sizeof(KSDATAFORMAT);

    WAVEFORMATEXTENSIBLE wave{};
    if (waveOffset) {
        WAVEFORMATEX& w = wave.Format;
        w.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        // Takes the smaller maximum of each pair. For 8 channels, 192000 Hz and 32 bits against 2,
        // 48000 and 16, the answer is 2 channels at 48000 Hz and 16 bits, so the block is 4 bytes
        // and the rate 192000 bytes per second.
        w.nChannels = static_cast<WORD>(std::min(ours.MaximumChannels, theirs.MaximumChannels));
        w.nSamplesPerSec = std::min(ours.MaximumSampleFrequency, theirs.MaximumSampleFrequency);
        w.wBitsPerSample = static_cast<WORD>(std::min(ours.MaximumBitsPerSample, theirs.MaximumBitsPerSample));
        w.cbSize = WAVEFORMATEXTENSIBLE_EXTENSION;
        w.nBlockAlign = static_cast<WORD>(w.nChannels * w.wBitsPerSample / 8);
        w.nAvgBytesPerSec = w.nSamplesPerSec * w.nBlockAlign;
        wave.Samples.wValidBitsPerSample = w.wBitsPerSample;
        wave.dwChannelMask = MaskOfChannelCount(w.nChannels);
        wave.SubFormat = header.SubFormat;
        header.SampleSize = w.nBlockAlign;
    }
    header.FormatSize = total;

    *written = total;
    if (!output || outputLength < total) return STATUS_BUFFER_OVERFLOW;
    auto* out = static_cast<BYTE*>(output);
    std::memcpy(out, &header, sizeof(header));
    // The DirectSound buffer description's flags and control words stay 0.
    if (waveOffset) std::memcpy(out + waveOffset, &wave, sizeof(wave));
    return STATUS_SUCCESS;
}

// Checks the format, makes the pin object, then under the graph mutex ensures there is an output
// chain, gives the pin an engine voice and lists it. Each failure undoes the steps before it, and
// *pin stays null until everything has succeeded. Pins other than the voice and decoding pins go
// to the base class.
NTSTATUS CFilterContext::CreatePin(CKsPin** pin, ULONG pinId, bool dataFlowOut, const KSDATAFORMAT* format)
{
    *pin = nullptr;
    if (!m_PinMap || (pinId != m_PinMap[0] && pinId != m_PinMap[1]))
        return CKsFilter::CreatePin(pin, pinId, dataFlowOut, format);
    NTSTATUS status = MatchDataRange(format, pinId);
    if (!NT_SUCCESS(status)) return status;
    if (pinId == m_PinMap[1]) return CreateDecodingPin(pin, pinId, dataFlowOut, format);

    // The constructor reports through this variable; starting from a failure means an object that
    // reports nothing is not mistaken for a working one.
    status = STATUS_INSUFFICIENT_RESOURCES;
    auto* voicePin =
        new (NonPagedPool) CVoicePin(&status, this, pinId, dataFlowOut, format, kPinSlots, &m_ListenerContexts);
    if (!voicePin) return STATUS_INSUFFICIENT_RESOURCES;
    voicePin->AddRef();  // goes to the voice-pin list
    if (!NT_SUCCESS(status)) {
        voicePin->Release();
        return status;
    }

    // Held until the return, so the voice count and the graph's state cannot be changed by another
    // open or close in between.
    CMutexLock graph(m_GraphMutex);
    // Counted before this pin is listed, so 0 means that this is the first voice.
    const ULONG open = OpenVoicePins();
    // A pin refused on an empty filter leaves no graph behind it.
    const auto refuse = [&](NTSTATUS failure) {
        if (open == 0 && !m_DecodingPin) DestroyGraph();
        voicePin->Release();
        return failure;
    };
    if (!m_GraphBuilt) {
        status = BuildGraph();
        if (!NT_SUCCESS(status)) {
            DestroyGraph();
            voicePin->Release();
            return status;
        }
    }
    // The limit applies only in voice manager mode 0. Since the count leaves out this pin, a limit
    // of 32 admits the pin when 31 are open and refuses it when 32 are.
    if (open >= m_Descriptor.Pins[pinId].InstancesPossible && m_VoiceManagerMode == 0)
        return refuse(STATUS_INSUFFICIENT_RESOURCES);
    CParamClient* voice = m_Engine.CreateVoice(&voicePin->Node, (voicePin->DsoundControl() & KSDSOUND_BUFFER_CTRL_3D) != 0);
    if (!voice) return refuse(STATUS_INSUFFICIENT_RESOURCES);
    // The first voice brings the global reverb in when it is enabled.
    if (open == 0) ReevaluateGlobalReverb(*this);
    // The list holds untyped pointers, so the pin is stored as a CClientStream pointer, the type
    // SetDrmContent reads back and ClosePin removes by.
    if (!m_VoicePins.AddTail(static_cast<CClientStream*>(voicePin))) {
        // The voice refers to the node inside the pin, so it has to go before refuse releases the
        // pin.
        m_Engine.DestroyVoice(&voicePin->Node);
        return refuse(STATUS_INSUFFICIENT_RESOURCES);
    }
    voicePin->EngineVoice = dynamic_cast<CStreamNode*>(voice);
    // The voice is stopped, so no period reads its model before a state step publishes it.
    voicePin->VoiceParams.EngineLink = voice;
    voice->AttachModel(&voicePin->VoiceParams);
    for (ULONG send = 0; send < VoicePinLevels::SendCount; ++send)
        voicePin->VoiceParams.Levels.SetSendLevel(send, DefaultSendLevel(send));
    // The global reverb was evaluated before this pin joined the list, so its send is applied
    // here. It has to follow the loop, which would otherwise put the default level back on slot 0.
    if (m_GlobalReverbActive.load()) voicePin->VoiceParams.Levels.SetSendLevel(0, GlobalReverbSendLevel);
    *pin = voicePin;
    return STATUS_SUCCESS;
}

// Opens the single decoding pin. CreatePin has already matched the format, and the caller must not
// hold on to *pin after a failure, since it is set only on success.
NTSTATUS CFilterContext::CreateDecodingPin(CKsPin** pin, ULONG pinId, bool dataFlowOut, const KSDATAFORMAT* format)
{
    // Built under the graph mutex, so a second client is refused before it opens anything on the card.
    CMutexLock graph(m_GraphMutex);
    if (m_DecodingPin) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    auto* decodingPin = new (NonPagedPool)
        CDecodingPin(&status, this, pinId, dataFlowOut, format, LowerDevice(), LowerHandle(), kPinSlots);
    if (!decodingPin) return STATUS_INSUFFICIENT_RESOURCES;
    decodingPin->AddRef();  // goes to the decoding-pin slot
    if (!NT_SUCCESS(status)) {
        decodingPin->Release();
        return status;
    }
    // It neither builds the graph nor gets an engine voice: its direct pin plays on the card.
    m_DecodingPin = decodingPin;
    *pin = decodingPin;
    return STATUS_SUCCESS;
}

// Undoes what CreatePin did for the pin: out of the list or slot, out of the engine, and the graph
// down when nothing needs it. Pins that are not the driver's own go to the base class.
NTSTATUS CFilterContext::ClosePin(CKsPin* pin)
{
    if (!m_PinMap || (pin->PinId() != m_PinMap[0] && pin->PinId() != m_PinMap[1])) return CKsFilter::ClosePin(pin);
    CMutexLock graph(m_GraphMutex);
    // A pin object the filter does not hold is refused; the closing handle's reference still goes.
    if (pin->PinId() == m_PinMap[1]) {
        if (pin != m_DecodingPin) {
            pin->Release();
            return STATUS_UNSUCCESSFUL;
        }
        m_DecodingPin = nullptr;
        // The decoding pin does not build the graph, but a last voice that closes while it is open
        // leaves the graph standing, so it falls to this close to remove it.
        if (OpenVoicePins() == 0) DestroyGraph();
        pin->Release();
        return STATUS_SUCCESS;
    }
    auto* stream = static_cast<CClientStream*>(pin);
    if (!m_VoicePins.Remove(stream)) {
        pin->Release();
        return STATUS_UNSUCCESSFUL;
    }
    auto* voicePin = static_cast<CVoicePin*>(stream);
    // The voice uses the node embedded in the pin, so it is destroyed before the reference is
    // dropped. The two links are cleared because another reference may keep the pin object alive
    // after this.
    m_Engine.DestroyVoice(&voicePin->Node);
    voicePin->EngineVoice = nullptr;
    voicePin->VoiceParams.EngineLink = nullptr;
    if (OpenVoicePins() == 0 && !m_DecodingPin)
        DestroyGraph();
    else  // the global reverb comes back when the last environmental voice went
        ReevaluateGlobalReverb(*this);
    // Gives up the list's reference; the pin may be gone after this line.
    voicePin->Release();
    return STATUS_SUCCESS;
}

// Agrees a format with the card, sets the engine's format and settings, then stacks the effect
// nodes on the engine and puts the output stream on top. A later failure tears down what was made,
// so the caller finds either a whole chain or none.
NTSTATUS CFilterContext::BuildGraph()
{
    alignas(8) BYTE answer[kCardFormatBytes] = {};
    ULONG_PTR returned = 0;
    const KSDATARANGE* ranges[] = {&kCardPinRange.DataRange};
    const ULONG cardPin = m_PinMap[0];
    // Asks the card's render pin to choose a format from kCardPinRange, which allows up to 8
    // channels, 16 to 32 bits and 44100 to 192000 Hz.
    NTSTATUS status = LowerDataIntersection(cardPin, ranges, 1, answer, sizeof(answer), &returned);
    if (!NT_SUCCESS(status)) return status;

    auto* cardFormat = reinterpret_cast<KSDATAFORMAT*>(answer);
    auto* wave = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(answer + sizeof(KSDATAFORMAT));
    // Only an answer inside the offered range, with its wave format, drives the card.
    if (returned < kWaveFormatexFormatSize || cardFormat->FormatSize < kWaveFormatexFormatSize ||
        cardFormat->FormatSize > sizeof(answer) || !DataFormatMatches(cardFormat, &kCardPinRange.DataRange) ||
        cardFormat->Specifier != KSDATAFORMAT_SPECIFIER_WAVEFORMATEX)
        return STATUS_NOT_SUPPORTED;
    WAVEFORMATEX& w = wave->Format;
    // Pulls the answer into what the chain handles: 32000 Hz becomes 44100, and in the next line
    // one channel becomes two and ten become eight.
    w.nSamplesPerSec = std::clamp<DWORD>(w.nSamplesPerSec, 44100, 192000);
    const WORD channels = std::clamp<WORD>(w.nChannels, 2, 8);
    if (channels != w.nChannels) {
        // A mask naming more speakers than there are channels left is cut to its lowest ones: ten
        // channels with mask 0x3FF become eight with 0xFF.
        if (w.wFormatTag == WAVE_FORMAT_EXTENSIBLE && w.cbSize == 22 && wave->dwChannelMask &&
            static_cast<ULONG>(std::popcount(wave->dwChannelMask)) > channels)
            wave->dwChannelMask = LowestBits(wave->dwChannelMask, channels);
        w.nChannels = channels;
    }
    // The frame and byte rate follow the clamped layout, so the card is not told a stale frame size.
    w.nBlockAlign = static_cast<WORD>(w.nChannels * (w.wBitsPerSample / 8));
    w.nAvgBytesPerSec = w.nSamplesPerSec * w.nBlockAlign;
    cardFormat->SampleSize = w.nBlockAlign;

    // Handlers store while the graph builds; a value stored after this copy reaches the node through its
    // handler, which waits for the graph mutex.
    const ControlValues values = m_State.Snapshot();
    // The engine mixes for the configured speakers, not the card's channel count: a mask of 0x3F
    // gives six channels. With no speaker bits set, the card's count is used.
    const ULONG speakers = values.SpeakerConfiguration & 0xFFF;
    SampleFormat engineFormat{w.nSamplesPerSec, SampleTypeFloat,
                              speakers ? static_cast<ULONG>(std::popcount(speakers)) : w.nChannels, speakers};
    status = m_Engine.RequestFormat(engineFormat);
    if (!NT_SUCCESS(status)) return status;

    CRenderSettings& settings = m_Engine.Settings;
    // A speaker geometry of -1 is the KS value for headphones.
    settings.SetHeadphones(values.SpeakerGeometry == -1);
    settings.SetDynamicMix(m_Configuration.DynamicMix != 0);
    settings.StereoDuplication.SetEnable(static_cast<LONG>(values.StereoDuplicationEnable));
    settings.StereoDuplication.SetFocus(values.StereoDuplicationFocus);
    for (ULONG mode = 0; mode < 3; ++mode) {
        settings.StereoUpmix.SetEnable(mode, static_cast<LONG>(values.StereoUpmixEnable[mode]));
        settings.StereoUpmix.SetFocus(mode, values.StereoUpmixFocus[mode]);
    }

    const CapabilityRecord& capabilities = m_FilterDevice->Capabilities();
    // The end of the chain so far. Each new node takes it as input and then becomes it, which
    // gives the order engine, Glintizer, equaliser, bass, limiter, converter, output stream, with
    // stages the card lacks simply left out.
    INodeOutput* top = &m_Engine;
    // A node that could not be made ends the chain; its failure is the graph's.
    const auto place = [&](auto* node, NTSTATUS built) {
        if (!node && NT_SUCCESS(status)) status = STATUS_INSUFFICIENT_RESOURCES;
        else if (!NT_SUCCESS(built) && NT_SUCCESS(status)) status = STATUS_INSUFFICIENT_RESOURCES;
        if (node) top = node;
        // Returned even when its construction failed, so the member owns it and DestroyGraph can
        // delete it.
        return node;
    };
    NTSTATUS built = STATUS_SUCCESS;
    if (capabilities.Glintizer && NT_SUCCESS(status)) {
        m_GlintizerNode = place(new (NonPagedPool) CGlintizerNode(&built, top, kPeriod), built);
        if (NT_SUCCESS(status)) {
            // The cap first: an amount above the built-in cap but within the configured one is kept.
            if (m_GlintizerCapPresent) m_GlintizerNode->SetCap(m_Configuration.GlintizerCap);
            m_GlintizerNode->SetAmount(values.GlintizerPercentage);
            m_GlintizerNode->SetEnable(static_cast<BYTE>(values.GlintizerEnable));
        }
    }
    if (capabilities.Equaliser && NT_SUCCESS(status)) {
        m_EqualizerNode = place(new (NonPagedPool) CEqualizerNode(&built, top), built);
        if (NT_SUCCESS(status)) {
            m_EqualizerNode->SetEnable(static_cast<int>(values.EqualiserEnable));
            m_EqualizerNode->SetPreampGain(ControlLevelGain(values.EqualiserPreampLevel));
            m_EqualizerNode->SetAllBandLevels(values.EqualiserBandLevel, 0);
        }
    }
    if (capabilities.BassManagement && NT_SUCCESS(status)) {
        m_BassNode = place(new (NonPagedPool) CBassNode(&built, top), built);
        if (NT_SUCCESS(status)) {
            m_BassNode->BoostEnabled = static_cast<BYTE>(values.BassBoostEnable);
            m_BassNode->SetBoostGain(ControlLevelGain(values.BassBoostLevel));
            m_BassNode->SetBoostFrequency(static_cast<LONG>(values.BassBoostFrequency));
            m_BassNode->ManagementEnabled = static_cast<BYTE>(values.BassManagementEnable);
            m_BassNode->SetCrossoverFrequency(static_cast<LONG>(values.BassManagementFrequency));
            m_BassNode->SetSubwooferGain(ControlLevelGain(values.BassManagementSubwooferLevel));
        }
    }
    // The limiter and the converter need no capability; each graph has them, after the optional
    // effects.
    if (NT_SUCCESS(status)) m_LimiterNode = place(new (NonPagedPool) CLimiterNode(&built, top), built);
    if (NT_SUCCESS(status))
        m_FormatConverterNode = place(new (NonPagedPool) CFormatConverterNode(&built, top, kPeriod), built);
    if (NT_SUCCESS(status)) {
        const ULONG alignment = 2 * ActiveSignalKernels->GetAlignment(ActiveSignalKernels);
        built = STATUS_INSUFFICIENT_RESOURCES;
        m_OutputStream = new (NonPagedPool)
            COutputStream(&built, top, LowerDevice(), LowerHandle(), cardPin, cardFormat, values.SpeakerConfiguration,
                          4, kPeriod, alignment, 128);
        // When the object exists, the constructor's own error is passed on; a failed allocation is
        // reported as a lack of resources.
        if (!m_OutputStream || !NT_SUCCESS(built)) status = m_OutputStream ? built : STATUS_INSUFFICIENT_RESOURCES;
    }
    if (!NT_SUCCESS(status)) {
        DestroyGraph();
        return status;
    }

    // The output stream may have settled on other speakers than were asked for. The state then
    // takes the real mask, and clients are signalled if Store returns true.
    const ULONG taken = m_OutputStream->Node.InputFormat.ChannelMask;
    if (taken != values.SpeakerConfiguration && m_State.Store(StateValue::SpeakerConfiguration, &taken))
        SignalEventList(control_events::kSpeakers);
    // Applies an id that SetDrmContent obtained while no output stream existed.
    if (m_DrmContentId) m_OutputStream->SetDrmContentId(m_DrmContentId, m_DrmRights, &DrmContent());
    // Set last, so the flag stands only for a complete chain.
    m_GraphBuilt = 1;
    return status;
}

// Deletes from the output stream back to the first effect, so each stage goes before the one it
// draws from. Deleting null does nothing, which lets this clean up a half-built chain or run
// twice. The caller holds the graph mutex.
void CFilterContext::DestroyGraph()
{
    delete m_OutputStream;
    m_OutputStream = nullptr;
    delete m_FormatConverterNode;
    m_FormatConverterNode = nullptr;
    delete m_LimiterNode;
    m_LimiterNode = nullptr;
    delete m_BassNode;
    m_BassNode = nullptr;
    delete m_EqualizerNode;
    m_EqualizerNode = nullptr;
    delete m_GlintizerNode;
    m_GlintizerNode = nullptr;
    m_GraphBuilt = 0;
    // The reverb counts as off without a graph; the next first voice evaluates it again.
    m_GlobalReverbActive = 0;
}

// Mixes the content ids of the open voice pins into one id and gives that to the output stream, so
// the card's stream carries the combined rights. If a routine or the memory for the list is
// missing, the base class's status is returned and the current id stays.
NTSTATUS CFilterContext::SetDrmContent(const DrmServiceTable* routines)
{
    // The base call comes first because the routines are then read back through DrmContent().
    const NTSTATUS kept = CKsFilter::SetDrmContent(routines);
    const DrmServiceTable& drm = DrmContent();
    if (!drm.CreateContentMixed || !drm.DestroyContent || !drm.GetContentRights) return kept;
    const auto createMixed = reinterpret_cast<DrmCreateContentMixedRoutine>(drm.CreateContentMixed);
    const auto destroy = reinterpret_cast<DrmDestroyContentRoutine>(drm.DestroyContent);
    const auto rightsOf = reinterpret_cast<DrmGetContentRightsRoutine>(drm.GetContentRights);

    // Graph mutex first, then the voice-pin list's lock.
    CMutexLock graph(m_GraphMutex);
    PULONG ids = nullptr;
    ULONG filled = 0;
    {
        CPtrListLock pins(m_VoicePins);
        const ULONG count = m_VoicePins.GetCount();
        // Allocated before the old id is destroyed, so a failure here leaves that id in use. An
        // empty list still asks for one entry and so does not request zero bytes.
        ids = static_cast<PULONG>(DriverAllocate((count ? count : 1) * sizeof(ULONG)));
        if (!ids) return kept;
        // Cleared as soon as it is destroyed; if the mixing below fails, the next call does not
        // destroy the same id again.
        if (m_DrmContentId) {
            destroy(m_DrmContentId);
            m_DrmContentId = 0;
            m_DrmRights = {};
        }
        CPtrListIterator walk(&m_VoicePins);
        PVOID item = nullptr;
        for (bool more = walk.Current(&item, nullptr); more && filled < count; more = walk.Next(&item, nullptr))
            ids[filled++] = static_cast<CClientStream*>(item)->DrmContentId();
    }

    ULONG mixed = 0;
    // Runs after the list's lock is released, on the copied ids, while the graph mutex still keeps
    // pins from opening or closing.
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

// Asks the card's DAC node whether it supports the property and sets it only if that query
// succeeds. The value must point to at least four bytes.
ULONG CFilterContext::ForwardToDac(ULONG propertyId, const void* value)
{
    // Without a map, or when the node has no index of its own, there is nothing to address and the
    // answer is 0.
    if (!m_NodeMap || m_NodeMap[kDacNode] == KSFILTER_NODE) return 0;
    KSP_NODE property{{KSPROPSETID_Audio, propertyId, KSPROPERTY_TYPE_BASICSUPPORT | KSPROPERTY_TYPE_TOPOLOGY},
                      m_NodeMap[kDacNode],
                      0};
    ULONG access = 0;
    ULONG_PTR returned = 0;
    if (!NT_SUCCESS(LowerFilterProperty(&property, sizeof(property), &access, sizeof(access), &returned))) return 0;
    // The same request is sent again with only its flags changed from a support query to a set.
    property.Property.Flags = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY;
    ULONG data = 0;
    // The value is a channel mask or a signed geometry, both four bytes, so the bits are copied as
    // they are: a geometry of -1 goes out as 0xFFFFFFFF.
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

// Takes the list's lock itself. The count can change right after the return unless the caller
// holds the graph mutex, as CreatePin and ClosePin do.
ULONG CFilterContext::OpenVoicePins()
{
    CPtrListLock pins(m_VoicePins);
    return m_VoicePins.GetCount();
}

// Answers with three ULONGs: two voices at 48000 Hz without a decoding pin give 2, 0, 48000. A
// missing or short buffer gets the needed size back in BufferSize.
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
        // Keeps ClosePin from deleting the output stream while its rate is read. A rate of 0 means
        // that no output stream is up.
        CMutexLock graph(filter->m_GraphMutex);
        block[1] = filter->m_DecodingPin ? 1 : 0;
        if (filter->m_OutputStream) block[2] = filter->m_OutputStream->Node.InputFormat.SampleRate;
    }
    std::memcpy(request->Buffer, block, sizeof(block));
    request->BufferSize = kStatisticsBytes;
    return STATUS_SUCCESS;
}
