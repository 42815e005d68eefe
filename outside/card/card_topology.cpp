/*
 * Builds the tables that describe either the render or the capture filter of the card, and answers
 * format questions from them. The constructor fills the pins, nodes, connections and categories
 * for the one filter it is given. DataRangeList packs a pin's ranges for a client, MatchFormat
 * tests one complete format against them, and Intersect picks a format that fits both a client's
 * ranges and the pin's. Ranges are kept as raw bytes of differing sizes, so their length is
 * checked before they are copied into a struct.
 */
#include "outside/card/card_topology.h"

#include <algorithm>
#include <cstring>

namespace {

std::vector<BYTE> AudioRange(const GUID& subFormat, ULONG channels, ULONG minBits, ULONG maxBits, ULONG minRate,
                             ULONG maxRate, bool oddSize)
{
    // An odd-sized range carries a few bytes of padding a reader must step over.
    const ULONG size = sizeof(KSDATARANGE_AUDIO) + (oddSize ? 4u : 0u);
    // FormatSize includes the padding, so a reader that steps by it lands after the extra bytes,
    // which stay zero.
    KSDATARANGE_AUDIO range{{size, 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, subFormat, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX},
                            channels, minBits, maxBits, minRate, maxRate};
    std::vector<BYTE> bytes(size, 0);
    std::memcpy(bytes.data(), &range, sizeof(range));
    return bytes;
}

std::vector<BYTE> BridgeRange()
{
    // A bare range with no channel, bit or rate limits. It is shorter than KSDATARANGE_AUDIO, so
    // MatchFormat and Intersect pass over it and a bridge pin never yields a format.
    KSDATARANGE range{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_ANALOG,
                      KSDATAFORMAT_SPECIFIER_NONE};
    std::vector<BYTE> bytes(sizeof(range));
    std::memcpy(bytes.data(), &range, sizeof(range));
    return bytes;
}

bool IsWildcard(const GUID& subFormat)
{
    // Subformats that name no particular encoding; Intersect answers them with the configured
    // preferred one, except on the S/PDIF pin.
    return subFormat == KSDATAFORMAT_SUBTYPE_WAVEFORMATEX || subFormat == KSDATAFORMAT_SUBTYPE_EXTENSIBLE ||
           subFormat == GUID_NULL;
}

// The capture filter's node names of each input's volume and mute, in SimCardInput order.
constexpr const char16_t* kInputVolumeNames[kSimCardInputCount] = {u"Line In Volume", u"Microphone Volume",
                                                                   u"Digital Input Volume", u"Stereo Mix Volume"};
constexpr const char16_t* kInputMuteNames[kSimCardInputCount] = {u"Line In Mute", u"Microphone Mute", u"Digital Input Mute",
                                                                 u"Stereo Mix Mute"};

ULONG Clamp(ULONG value, ULONG low, ULONG high) { return std::min(std::max(value, low), high); }

// Lowest `count` bits of a mask, in position order.
DWORD FirstMaskBits(DWORD mask, ULONG count)
{
    DWORD kept = 0;
    // Bit 31 is not examined. Mask 0x33 with a count of 3 keeps bits 0, 1 and 4, giving 0x13; a
    // mask with fewer bits than the count is kept whole.
    for (ULONG bit = 0; bit < 31 && count; ++bit)
        if (mask & (1u << bit)) {
            kept |= 1u << bit;
            --count;
        }
    return kept;
}

} // namespace

// Position is identity here: a pin's id is its index in pins_, and node types and names are pushed
// in step. The order has to agree with the pin and node constants that the connections use.
CCardTopology::CCardTopology(const CardConfig& config, CardFilter filter) : config_(config), filter_(filter)
{
    const bool odd = config.OddRangeSizes;
    if (filter == CardFilter::Capture) {
        const auto ranges = [&] {
            return std::vector<std::vector<BYTE>>{
                AudioRange(KSDATAFORMAT_SUBTYPE_PCM, config.MaxChannels, 16, 32, 8000, 192000, odd),
                AudioRange(KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, config.MaxChannels, 32, 32, 8000, 192000, odd)};
        };
        const GUID categories[kSimCardCapturePinCount] = {KSNODETYPE_LINE_CONNECTOR, KSNODETYPE_MICROPHONE,
                                                          KSNODETYPE_SPDIF_INTERFACE, KSCATEGORY_AUDIO};
        for (ULONG pin = 0; pin < kSimCardCapturePinCount; ++pin)
            pins_.push_back({KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_SINK, categories[pin],
                             pin == kWaveInCapturePin ? u"Wave In" : kSimCardInputNames[pin], 1, ranges()});
        for (ULONG input = 0; input < kSimCardInputCount; ++input) {
            // Each input adds its volume and then its mute, so input 2 has nodes 4 and 5, and the
            // selector follows the last input's pair.
            nodeTypes_.push_back(KSNODETYPE_VOLUME);
            nodeTypes_.push_back(KSNODETYPE_MUTE);
            nodeNames_.push_back(kInputVolumeNames[input]);
            nodeNames_.push_back(kInputMuteNames[input]);
            connections_.push_back({CaptureVolumeNode(input), 0, CaptureMuteNode(input), 1});
            // Pin 0 of the selector is its output, so inputs start at pin 1: input 2 enters at pin
            // 3.
            connections_.push_back({CaptureMuteNode(input), 0, kCaptureSelectorNode, input + 1});
            // An input numbered below the Wave In pin also leaves through the filter pin of its
            // own number. The others are reached only through the selector.
            if (input < kWaveInCapturePin) connections_.push_back({CaptureMuteNode(input), 0, KSFILTER_NODE, input});
        }
        nodeTypes_.push_back(KSNODETYPE_MUX);
        nodeNames_.push_back(u"Input Select");
        connections_.push_back({kCaptureSelectorNode, 0, KSFILTER_NODE, kWaveInCapturePin});
        categories_ = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE};
        return;
    }
    pins_.push_back({KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, KSCATEGORY_AUDIO, u"Wave Out", config.RenderInstances,
                     {AudioRange(KSDATAFORMAT_SUBTYPE_PCM, config.MaxChannels, 16, 32, 44100, 192000, odd),
                      AudioRange(KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, config.MaxChannels, 32, 32, 44100, 192000, odd)}});
    pins_.push_back({KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, KSCATEGORY_AUDIO, u"Digital Out", 1,
                     {AudioRange(KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF, 2, 16, 16, 44100, 48000, odd)}});
    pins_.push_back({KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, KSNODETYPE_ANALOG_CONNECTOR, u"Speakers", 0,
                     {BridgeRange()}});
    pins_.push_back({KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, KSNODETYPE_SPDIF_INTERFACE, u"S/PDIF", 0,
                     {BridgeRange()}});
    nodeTypes_ = {KSNODETYPE_VOLUME, KSNODETYPE_DAC, KSNODETYPE_DAC};
    nodeNames_ = {u"Master Volume", u"DAC", u"Digital Interface"};
    // Each entry runs from a node and its pin to a node and its pin, with KSFILTER_NODE standing
    // for the filter's own pins. There are two separate paths: Wave Out passes the volume node and
    // its DAC, while Digital Out goes through its own DAC with no volume.
    connections_ = {
        {KSFILTER_NODE, kRenderPin, kVolumeNode, 1},
        {kVolumeNode, 0, kRenderDacNode, 1},
        {kRenderDacNode, 0, KSFILTER_NODE, kRenderBridgePin},
        {KSFILTER_NODE, kSpdifPin, kSpdifDacNode, 1},
        {kSpdifDacNode, 0, KSFILTER_NODE, kSpdifBridgePin},
    };
    categories_ = {KSCATEGORY_AUDIO, KSCATEGORY_RENDER};
}

std::vector<BYTE> CCardTopology::DataRangeList(ULONG pinId) const
{
    const auto& ranges = pins_[pinId].Ranges;
    // Room for the header is kept here and filled in last, once the total size is known.
    std::vector<BYTE> list(sizeof(KSMULTIPLE_ITEM), 0);
    for (const auto& range : ranges) {
        // Each range starts on an 8-byte boundary: after the 8-byte header, a 92-byte range ends
        // at 100 and the next begins at 104. Nothing is padded after the last one, and the
        // header's size counts the gaps.
        list.resize(AlignUp8(static_cast<ULONG>(list.size())), 0);
        list.insert(list.end(), range.begin(), range.end());
    }
    KSMULTIPLE_ITEM header{static_cast<ULONG>(list.size()), static_cast<ULONG>(ranges.size())};
    std::memcpy(list.data(), &header, sizeof(header));
    return list;
}

NTSTATUS CCardTopology::MatchFormat(ULONG pinId, const void* format, ULONG available, CardFormat* parsed) const
{
    if (pinId >= pins_.size()) return STATUS_INVALID_PARAMETER;
    CardFormat wave;
    NTSTATUS status = ParseWaveDataFormat(format, available, &wave);
    // Whatever the parser objects to, the caller sees a plain mismatch.
    if (!NT_SUCCESS(status)) return STATUS_NO_MATCH;
    for (const auto& bytes : pins_[pinId].Ranges) {
        if (bytes.size() < sizeof(KSDATARANGE_AUDIO)) continue;
        KSDATARANGE_AUDIO range;
        std::memcpy(&range, bytes.data(), sizeof(range));
        if (range.DataRange.SubFormat != wave.SubFormat) continue;
        if (wave.Channels > range.MaximumChannels) continue;
        // The container width is what counts, so 24 valid bits in a 32-bit container are tested as
        // 32.
        if (wave.ContainerBits < range.MinimumBitsPerSample || wave.ContainerBits > range.MaximumBitsPerSample) continue;
        if (wave.SampleRate < range.MinimumSampleFrequency || wave.SampleRate > range.MaximumSampleFrequency) continue;
        *parsed = wave;
        return STATUS_SUCCESS;
    }
    return STATUS_NO_MATCH;
}

// Tries the client's ranges in order and returns the first fit, so an earlier range has priority.
// `chosen` is written only on success.
NTSTATUS CCardTopology::Intersect(ULONG pinId, const BYTE* ranges, ULONG count, ULONG length, CardFormat* chosen) const
{
    if (pinId >= pins_.size()) return STATUS_INVALID_PARAMETER;
    ULONG offset = 0;
    for (ULONG index = 0; index < count; ++index) {
        offset = AlignUp8(offset);
        // Aligning can carry the offset past the end: after one 92-byte range in a 92-byte buffer
        // it is 96. That is tested first, because the unsigned subtraction would wrap.
        if (offset > length || length - offset < sizeof(KSDATARANGE)) break;
        KSDATARANGE client;
        std::memcpy(&client, ranges + offset, sizeof(client));
        // A range must be a whole record inside the buffer; a short one ends the walk.
        if (client.FormatSize < sizeof(KSDATARANGE) || client.FormatSize > length - offset) break;
        const ULONG next = offset + client.FormatSize;
        KSDATARANGE_AUDIO audio{};
        // A client may send a bare KSDATARANGE; its limits are then left wide open, so the pin's
        // own decide.
        const bool hasLimits = client.FormatSize >= sizeof(KSDATARANGE_AUDIO);
        if (hasLimits) std::memcpy(&audio, ranges + offset, sizeof(audio));
        // Advanced before the checks below, so that a range skipped by `continue` is still stepped
        // over.
        offset = next;
        if (client.MajorFormat != KSDATAFORMAT_TYPE_AUDIO && client.MajorFormat != GUID_NULL) continue;
        if (client.Specifier != KSDATAFORMAT_SPECIFIER_WAVEFORMATEX && client.Specifier != GUID_NULL) continue;
        const ULONG clientChannels = hasLimits ? audio.MaximumChannels : 0xFFFFFFFFu;
        const ULONG clientMinBits = hasLimits ? audio.MinimumBitsPerSample : 0;
        const ULONG clientMaxBits = hasLimits ? audio.MaximumBitsPerSample : 0xFFFFFFFFu;
        const ULONG clientMinRate = hasLimits ? audio.MinimumSampleFrequency : 0;
        const ULONG clientMaxRate = hasLimits ? audio.MaximumSampleFrequency : 0xFFFFFFFFu;

        const bool spdif = filter_ == CardFilter::Render && pinId == kSpdifPin;
        const GUID wanted = spdif ? KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF
                            : IsWildcard(client.SubFormat) ? config_.Preferred.SubFormat
                                                           : client.SubFormat;
        for (const auto& bytes : pins_[pinId].Ranges) {
            if (bytes.size() < sizeof(KSDATARANGE_AUDIO)) continue;
            KSDATARANGE_AUDIO own;
            std::memcpy(&own, bytes.data(), sizeof(own));
            if (own.DataRange.SubFormat != wanted) continue;
            // This matters only on the S/PDIF pin, where `wanted` is fixed; elsewhere a subformat
            // the client names is itself `wanted`.
            if (!IsWildcard(client.SubFormat) && client.SubFormat != wanted) continue;
            // The overlap of both ranges. A client asking for 16 to 24 bits at 8000 to 48000 Hz,
            // against a pin with 16 to 32 bits at 44100 to 192000 Hz, leaves 16 to 24 bits at
            // 44100 to 48000 Hz.
            const ULONG maxChannels = std::min(own.MaximumChannels, clientChannels);
            const ULONG minBits = std::max(own.MinimumBitsPerSample, clientMinBits);
            const ULONG maxBits = std::min(own.MaximumBitsPerSample, clientMaxBits);
            const ULONG minRate = std::max(own.MinimumSampleFrequency, clientMinRate);
            const ULONG maxRate = std::min(own.MaximumSampleFrequency, clientMaxRate);
            if (maxChannels == 0 || minBits > maxBits || minRate > maxRate) continue;

            CardFormat format;
            format.SubFormat = wanted;
            if (spdif) {
                format.Channels = 2;
                format.ContainerBits = format.ValidBits = 16;
                // 48000 Hz unless the overlap excludes it: a client that stops at 44100 gets
                // 44100.
                format.SampleRate = Clamp(48000, minRate, maxRate);
            } else {
                const CardFormat& preferred = config_.Preferred;
                format.Channels = static_cast<WORD>(std::min<ULONG>(preferred.Channels, maxChannels));
                // The preferred value is moved to the nearest one in the overlap: 32 bits becomes
                // 24 when the client stops at 24.
                format.ContainerBits = static_cast<WORD>(Clamp(preferred.ContainerBits, minBits, maxBits));
                // Zero valid bits in the preferred format means the full container. The cap
                // matters when the container was narrowed: 24 valid bits in a container cut to 16
                // become 16.
                format.ValidBits = std::min(preferred.ValidBits ? preferred.ValidBits : format.ContainerBits,
                                            format.ContainerBits);
                format.SampleRate = Clamp(preferred.SampleRate, minRate, maxRate);
                // With this setting the preferred channels and rate are answered even outside the
                // overlap, while the bit widths stay clamped. It comes before the mask so that the
                // mask follows the final channel count.
                if (config_.UnclampedAnswers) {
                    format.Channels = preferred.Channels;
                    format.SampleRate = preferred.SampleRate;
                }
                // Keeps no more speakers than channels: mask 0x3F cut to two channels becomes 0x3.
                // A nonzero mask makes the answer extensible, since the plain wave header has no
                // field for it.
                format.ChannelMask = FirstMaskBits(preferred.ChannelMask, format.Channels);
                format.Extensible = preferred.Extensible || format.ChannelMask != 0;
            }
            *chosen = format;
            return STATUS_SUCCESS;
        }
    }
    // Reached when no client range overlaps the pin's, or when the walk ended at a malformed one
    // before a fit was found.
    return STATUS_NO_MATCH;
}
