/*
 * Turns a WAV file into the requests that play it on a voice pin, and finds pins and nodes by
 * asking the filter. OpenWaveInput fixes the format, the connect builders wrap it for pin
 * creation, and NextWaveBlock yields data in that same format for one StreamWrite at a time.
 * Replies of unknown length are fetched with two calls, the first for the size and the second for
 * the data.
 */
#include "outside/card/client/voice_client.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"
#include "platform/ks/user/ks_user.h"
#include "platform/ks/wave_format.h"

DWORD DefaultChannelMask(WORD channels)
{
    // Each mask has one bit per channel: 0x33 has four bits set, 0x3F six and 0x63F eight.
    switch (channels) {
    case 1: return SPEAKER_FRONT_CENTER;
    case 2: return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    case 4: return 0x33;
    case 6: return 0x3F;
    case 8: return 0x63F;
    default: return 0;
    }
}

WaveFileError OpenWaveInput(const std::filesystem::path& path, WaveInput& input)
{
    // A reused input starts afresh at offset 0; after a failed open wav is null, so DataLeft is
    // false.
    input = WaveInput{};
    input.wav = std::make_unique<CWaveFileReader>();
    const WaveFileError opened = input.wav->Open(path);
    if (opened != WaveFileError::None) {
        input.wav.reset();
        return opened;
    }
    const WaveFileFormat& f = input.wav->Format();
    // The pin is told 32 bits for both container and valid bits of a 64-bit float file, so
    // NextWaveBlock has to narrow the samples to match.
    input.widen = f.Float && f.ContainerBits == 64;
    const WORD bits = input.widen ? 32 : f.ContainerBits;
    // A plain header states no speakers: its channels take the usual positions (mono the centre).
    input.format = {f.Float ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM,
                    f.Channels,
                    f.Extensible ? f.ChannelMask : DefaultChannelMask(f.Channels),
                    bits,
                    input.widen ? WORD(32) : f.ValidBits,
                    f.SampleRate,
                    true};
    input.frames = input.wav->Frames();
    return WaveFileError::None;
}

std::vector<BYTE> NextWaveBlock(WaveInput& input, ULONG frames)
{
    const WaveFileFormat& f = input.wav->Format();
    std::vector<BYTE> block(static_cast<size_t>(frames) * f.BlockAlign());
    const size_t read = input.wav->Read(block.data(), frames);
    input.offset += read;
    // Moving offset to the end makes DataLeft false even if fewer frames could be read than
    // Frames() gave, so a loop on it ends.
    if (read < frames) input.offset = input.frames;  // a short read ends the file
    block.resize(read * f.BlockAlign());
    if (input.widen) {
        const size_t samples = block.size() / 8;
        // Narrowing in place works from front to back: sample i is read at byte 8i and written at
        // byte 4i, so a write never lands on samples still to be read.
        for (size_t i = 0; i < samples; ++i) {
            double wide;
            std::memcpy(&wide, block.data() + i * 8, 8);
            const float narrow = static_cast<float>(wide);
            std::memcpy(block.data() + i * 4, &narrow, 4);
        }
        block.resize(samples * 4);
    }
    return block;
}

ULONG FramesPerWrite(ULONG rate, uint64_t frames)
{
    constexpr uint64_t kMostWrites = 16;
    // At 48000 Hz, 96000 frames give max(48000, 6001) = 48000, two writes. 1600001 frames give
    // 100001 a write and so 16 writes; without the + 1 the division would round down to 100000 and
    // a 17th write would be needed.
    return static_cast<ULONG>(std::max<uint64_t>(rate, frames / kMostWrites + 1));
}

std::vector<BYTE> SilenceBlock(const CardFormat& format, ULONG frames)
{
    return std::vector<BYTE>(static_cast<size_t>(frames) * format.BlockAlign(),
                             format.ContainerBits == 8 && !format.IsFloat() ? 0x80 : 0);
}

// The extensible sub-type heads a float format of more than two channels: the float range of the voice pin
// is stereo.
std::vector<BYTE> VoiceConnectRequest(ULONG pinId, const CardFormat& cardFormat)
{
    struct {
        KSDATAFORMAT header;
        WAVEFORMATEXTENSIBLE wave;
    } format{};
    const ULONG size = BuildWaveDataFormat(cardFormat, &format, sizeof(format));
    if (cardFormat.IsFloat() && cardFormat.Channels > 2) format.header.SubFormat = KSDATAFORMAT_SUBTYPE_EXTENSIBLE;
    return KsStreamingConnect(pinId, &format, size);
}

std::vector<BYTE> DsoundVoiceConnectRequest(ULONG pinId, const CardFormat& cardFormat, ULONG control)
{
    struct {
        KSDATAFORMAT header;
        WAVEFORMATEXTENSIBLE wave;
    } format{};
    const ULONG size = BuildWaveDataFormat(cardFormat, &format, sizeof(format));
    const ULONG waveBytes = size - sizeof(KSDATAFORMAT);
    KSDSOUND_BUFFERDESC desc{};
    desc.Control = control;
    // KSDSOUND_BUFFERDESC ends in a wave format of its own, so only the bytes before that member
    // are added and the voice's format takes its place.
    std::vector<BYTE> dsound(size + offsetof(KSDSOUND_BUFFERDESC, WaveFormatEx));
    // FormatSize has to count the buffer description too, so the header is changed before it is
    // copied out.
    format.header.FormatSize = static_cast<ULONG>(dsound.size());
    format.header.Specifier = KSDATAFORMAT_SPECIFIER_DSOUND;
    std::memcpy(dsound.data(), &format.header, sizeof(KSDATAFORMAT));
    std::memcpy(dsound.data() + sizeof(KSDATAFORMAT), &desc, offsetof(KSDSOUND_BUFFERDESC, WaveFormatEx));
    std::memcpy(dsound.data() + sizeof(KSDATAFORMAT) + offsetof(KSDSOUND_BUFFERDESC, WaveFormatEx), &format.wave,
                waveBytes);
    return KsStreamingConnect(pinId, dsound.data(), static_cast<ULONG>(dsound.size()));
}

namespace {

std::vector<BYTE> PinDataRanges(HANDLE filter, ULONG pinId)
{
    KSP_PIN property{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET}, pinId, 0};
    DWORD size = 0;
    // Called without a buffer just to learn the size; the result is ignored, and a size of 0
    // counts as failure below.
    DeviceIoControl(filter, IOCTL_KS_PROPERTY, &property, sizeof(property), nullptr, 0, &size, nullptr);
    std::vector<BYTE> reply(size);
    if (!size || !DeviceIoControl(filter, IOCTL_KS_PROPERTY, &property, sizeof(property), reply.data(), size, &size,
                                  nullptr))
        return {};
    reply.resize(size);
    return reply;
}

} // namespace

ClientPins FindClientPins(HANDLE filter)
{
    ClientPins found;
    KSP_PIN count{{KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET}, 0, 0};
    ULONG pins = 0;
    DWORD returned = 0;
    if (!DeviceIoControl(filter, IOCTL_KS_PROPERTY, &count, sizeof(count), &pins, sizeof(pins), &returned, nullptr))
        return found;
    for (ULONG id = 0; id < pins; ++id) {
        const std::vector<BYTE> reply = PinDataRanges(filter, id);
        // A pin whose ranges could not be read gives an empty reply and is passed over, while the
        // search goes on.
        if (reply.size() < sizeof(KSMULTIPLE_ITEM)) continue;
        KSMULTIPLE_ITEM items;
        std::memcpy(&items, reply.data(), sizeof(items));
        bool extensible = false, pcm = false, compressed = false;
        size_t at = sizeof(items);
        // Count comes from the reply, so the walk is also bounded by the bytes received.
        for (ULONG i = 0; i < items.Count && at + sizeof(KSDATARANGE) <= reply.size(); ++i) {
            KSDATARANGE range;
            std::memcpy(&range, reply.data() + at, sizeof(range));
            extensible |= range.SubFormat == KSDATAFORMAT_SUBTYPE_EXTENSIBLE;
            pcm |= range.SubFormat == KSDATAFORMAT_SUBTYPE_PCM;
            compressed |= range.SubFormat == KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF;
            // A size smaller than the record itself, such as 0, would not carry the walk past this
            // range.
            if (range.FormatSize < sizeof(KSDATARANGE)) break;
            // Ranges start on 8-byte boundaries: a FormatSize of 84 moves on by (84 + 7) / 8 * 8 =
            // 88 bytes.
            at += (range.FormatSize + 7) / 8 * 8;
        }
        // The lowest matching id wins, and one pin may fill both places.
        if (extensible && pcm && found.voice == ~0u) found.voice = id;
        if (extensible && compressed && found.compressed == ~0u) found.compressed = id;
    }
    return found;
}

ULONG FindNode(HANDLE filter, const GUID& type)
{
    KSPROPERTY property{KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, KSPROPERTY_TYPE_GET};
    DWORD size = 0;
    DeviceIoControl(filter, IOCTL_KS_PROPERTY, &property, sizeof(property), nullptr, 0, &size, nullptr);
    std::vector<BYTE> reply(size);
    // size is checked again after the second call, which overwrites it with the length returned.
    if (size < sizeof(KSMULTIPLE_ITEM) ||
        !DeviceIoControl(filter, IOCTL_KS_PROPERTY, &property, sizeof(property), reply.data(), size, &size, nullptr) ||
        size < sizeof(KSMULTIPLE_ITEM))
        return ~0u;
    KSMULTIPLE_ITEM items;
    std::memcpy(&items, reply.data(), sizeof(items));
    for (ULONG i = 0; i < items.Count && sizeof(items) + (i + 1) * sizeof(GUID) <= size; ++i) {
        GUID node;
        std::memcpy(&node, reply.data() + sizeof(items) + i * sizeof(GUID), sizeof(node));
        // The index in the list is the node id that KS node properties take.
        if (node == type) return i;
    }
    return ~0u;
}

bool SetPinState(HANDLE pin, KSSTATE state)
{
    KSPROPERTY property{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
    // For a set request the output buffer carries the value to the driver.
    ULONG value = state;
    DWORD returned = 0;
    return DeviceIoControl(pin, IOCTL_KS_PROPERTY, &property, sizeof(property), &value, sizeof(value), &returned,
                           nullptr) != FALSE;
}

StreamWrite::StreamWrite(HANDLE pin, std::vector<BYTE> block) : data(std::move(block))
{
    header.Size = sizeof(header);
    header.PresentationTime = {0, 1, 1};
    // The block is sent full, so the buffer's extent and the data used are the same.
    header.FrameExtent = header.DataUsed = static_cast<ULONG>(data.size());
    header.Data = data.data();
    // The request uses header, and through it data, until it completes. call is declared last, so
    // it is destroyed first, and its destructor joins the thread while both still exist.
    call = std::make_unique<CClientCall>([this, pin] {
        DWORD returned = 0;
        if (DeviceIoControl(pin, IOCTL_KS_WRITE_STREAM, nullptr, 0, &header, sizeof(header), &returned, nullptr))
            return true;
        error = GetLastError();
        return false;
    });
    call->WaitUntilQueued();
}
