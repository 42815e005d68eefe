/*
 * Ends the render graph at the card, as a lower pin that pulls audio when one of its buffers needs
 * filling. The constructor copies the card's format, settles a channel layout with the upstream
 * node and allocates one sample block per card channel. FillBuffer then has the upstream node
 * render a period into those blocks and interleaves them into the card's buffer, silencing the
 * channels that have no input. Format changes, channel mask changes and fills all hold Lock, so a
 * fill works with one format and one block mapping. SetState must be called without Lock, and it
 * prepares the frame count and the per-buffer write masks when it leaves STOP.
 */
#include "driver/engine/output_stream.h"

#include <algorithm>
#include <cstring>

#include "driver/engine/signal_kernel_table.h"
#include "platform/ks/ks_guids.h"

namespace {

// A mask bit that names no speaker; it is stripped before a mask is matched against positions.
constexpr ULONG kNoPositions = 0x80000000u;
// Speaker positions that have a block in a RenderBuffer.
constexpr ULONG kKnownPositions = (1u << RenderBufferChannels) - 1;
// Front pair, centre, LFE, back pair, side pair: the layout assumed for a card that names no positions.
constexpr ULONG kAssumedCardMask = 0x63F;
constexpr ULONG kBackPair = 0x30;
constexpr ULONG kSidePair = 0x600;
constexpr ULONG kBackCentre = 0x100;
constexpr ULONG kBackLeft = 0x10;
constexpr ULONG kSideLeft = 0x200;

ULONG BitCount(ULONG mask) { return static_cast<ULONG>(__builtin_popcount(mask)); }

// Bytes per sample of a SampleFormat type (0 for none).
ULONG SampleBytes(ULONG sampleType)
{
    switch (sampleType) {
        case 1: return 1;
        case 2: return 2;
        case 3: return 3;
        // Types 4 and 5 share a width, so the width alone does not tell them apart; OnInputFormat
        // treats 5 as float.
        case 4:
        case 5: return 4;
        default: return 0;
    }
}

// Frames in a period, rounded down to whole granules. At 44100 Hz with a period of 100000 (10 ms)
// and a granularity of 128, 441 frames hold 3 granules, giving 384. The products are 64-bit
// because 44100 x 100000 already exceeds 32 bits.
ULONG Frames(ULONG rate, ULONG period, ULONG granularity)
{
    if (granularity == 0) return 0;
    const ULONGLONG granules = ULONGLONG{rate} * period / (ULONGLONG{granularity} * kHundredNsPerSecond);
    return static_cast<ULONG>(granules * granularity);
}

// The card's format as a wave format record, or null when the data format is too short to hold one.
const WAVEFORMATEX* CardWaveFormat(const KSDATAFORMAT* dataFormat)
{
    if (dataFormat->FormatSize < KSDATAFORMAT_WAVEFORMATEX_SIZE) return nullptr;
    return &reinterpret_cast<const KSDATAFORMAT_WAVEFORMATEX*>(dataFormat)->WaveFormatEx;
}

// Slot buffer size: one nominal period at the card's format (0 for a malformed format, which the lower pin
// refuses).
ULONG PeriodBytesOf(const KSDATAFORMAT* dataFormat, ULONG period, ULONG granularity)
{
    const WAVEFORMATEX* wave = CardWaveFormat(dataFormat);
    if (!wave) return 0;
    const ULONGLONG bytes = ULONGLONG{wave->nBlockAlign} * Frames(wave->nSamplesPerSec, period, granularity);
    return bytes > 0xFFFFFFFFu ? 0 : static_cast<ULONG>(bytes);
}

// Spreads one channel's contiguous samples over the frames. dst is that channel's sample in the
// first frame, and stride counts channels, not bytes. Only the width picks the kernel, so 32-bit
// integer and float samples take the same path.
void InterleaveChannel(KernelTable k, ULONG width, BYTE* dst, const BYTE* src, ULONG frames, ULONG stride)
{
    switch (width) {
        case 1: k->InterleaveChannel8(k, dst, src, frames, stride); break;
        case 2: k->InterleaveChannel16(k, dst, src, frames, stride); break;
        case 3: k->InterleaveChannel24(k, dst, src, frames, stride); break;
        case 4: k->InterleaveChannel32x4(k, dst, src, frames, stride); break;
        default: break;
    }
}

void SilenceChannel(ULONG width, BYTE* dst, ULONG frames, ULONG blockAlign)
{
    // 8-bit PCM is unsigned with its midpoint at 0x80; the wider integer types and float are
    // silent at all-zero bytes.
    const int silence = width == 1 ? 0x80 : 0;
    for (ULONG f = 0; f < frames; ++f) std::memset(dst + SIZE_T{f} * blockAlign, silence, width);
}

}  // namespace

// The base is constructed before any member is set, so the buffer size it needs is computed from
// the arguments by a free function. Failure is reported through status, and each return leaves the
// later stages undone.
COutputStream::COutputStream(NTSTATUS* status, INodeOutput* upstream, PDEVICE_OBJECT lowerDevice, HANDLE filterHandle,
                             ULONG pinId, const KSDATAFORMAT* dataFormat, ULONG channelMask, ULONG bufferCount,
                             ULONG period, ULONG bufferAlignment, ULONG frameGranularity)
    : CLowerPin(status, lowerDevice, filterHandle, pinId, dataFormat, bufferCount,
                PeriodBytesOf(dataFormat, period, frameGranularity)),
      Node(*this, upstream)
{
    BufferCount = bufferCount;
    Period = period;
    FrameGranularity = frameGranularity;
    PeriodBytes = PeriodBytesOf(dataFormat, period, frameGranularity);

    const WAVEFORMATEX* wave = CardWaveFormat(dataFormat);
    if (wave) {
        // Only the extension the data format really holds is copied.
        const ULONG room = dataFormat->FormatSize - KSDATAFORMAT_WAVEFORMATEX_SIZE;
        const WORD extra = static_cast<WORD>(std::min<ULONG>({wave->cbSize, WAVEFORMATEXTENSIBLE_EXTENSION, room}));
        std::memcpy(&HardwareFormat, wave, sizeof(WAVEFORMATEX) + extra);
        // cbSize must match what was copied: OnInputFormat later sizes its request and its copy
        // back by this value.
        HardwareFormat.Format.cbSize = extra;
    }
    if (!NT_SUCCESS(*status)) return;

    *status = WaveFormatToSampleFormat(&HardwareSampleFormat, &HardwareFormat.Format);
    if (!NT_SUCCESS(*status)) return;
    // The interleave writes channels x sample width per frame: a card whose block align says otherwise
    // would be written past its buffers.
    const WAVEFORMATEX& card = HardwareFormat.Format;
    // For example, 6 channels of 24 bits need a block align of 18.
    if (card.nChannels == 0 || card.nBlockAlign != card.nChannels * (card.wBitsPerSample / 8)) {
        *status = STATUS_INVALID_PARAMETER;
        return;
    }
    HardwareSampleFormat.ChannelMask &= ~kNoPositions;
    // Positions without a render block are dropped and the channel count follows the mask: 0x1003
    // becomes 0x003 with 2 channels. HardwareFormat keeps the card's own channel count, which
    // remains the interleave stride.
    if (HardwareSampleFormat.ChannelMask & ~kKnownPositions) {
        HardwareSampleFormat.ChannelMask &= kKnownPositions;
        HardwareSampleFormat.Channels = BitCount(HardwareSampleFormat.ChannelMask);
    }

    *status = NegotiateChannels(channelMask);
    if (!NT_SUCCESS(*status)) return;

    // An alignment of 0 counts as 1, since the rounding below divides by it.
    const ULONG alignment = std::max<ULONG>(bufferAlignment, 1);
    // One channel's share of a period. PeriodBytes covers all the card's channels, so this uses
    // the card's own count, not the reduced one.
    const ULONG blockBytes = PeriodBytes / card.nChannels;
    const ULONG cardChannels = std::min<ULONG>(HardwareSampleFormat.Channels, RenderBufferChannels);
    // Rounding a block's start up moves it by at most alignment - 1 bytes; the spare bytes keep
    // the last block inside the allocation.
    ChannelMemory = DriverAllocate(SIZE_T{blockBytes} * cardChannels + alignment - 1);
    // One mask per card buffer: bit s is set while channel s of that buffer may hold something
    // other than silence.
    ChannelWritten = static_cast<ULONG*>(DriverAllocate(SIZE_T{BufferCount} * sizeof(ULONG)));
    if (!ChannelMemory || !ChannelWritten) {
        *status = STATUS_INSUFFICIENT_RESOURCES;
        return;
    }
    const auto start = reinterpret_cast<ULONG_PTR>(ChannelMemory);
    for (ULONG i = 0; i < cardChannels; ++i) {
        const ULONG_PTR at = start + ULONG_PTR{i} * blockBytes;
        ChannelBlocks[i] = reinterpret_cast<BYTE*>((at + alignment - 1) / alignment * alignment);
    }
    MapChannelBlocks();
    // A failed slot is sent again a period later.
    RetryInterval = Period;
}

COutputStream::~COutputStream()
{
    // The pump must be gone before the blocks it fills.
    Close();
    DriverFree(ChannelMemory);
    DriverFree(ChannelWritten);
}

ULONG COutputStream::FramesPerPeriod(ULONG rate) const { return Frames(rate, Period, FrameGranularity); }

// Picks the input layout and asks the upstream node for it at the card's rate and sample type.
// Without requested positions, channels go by number. With a card mask the two are intersected:
// 0x3F on a 0x3 card gives 0x3 and 2 channels. A card without a mask keeps the requested positions
// but caps the count at its own channels.
NTSTATUS COutputStream::NegotiateChannels(ULONG requestedMask)
{
    // Only the positions a render buffer has blocks for can carry a channel.
    requestedMask &= kKnownPositions;
    const ULONG cardMask = HardwareSampleFormat.ChannelMask;
    SampleFormat wanted{HardwareSampleFormat.SampleRate, HardwareSampleFormat.SampleType, 0, 0};
    if (requestedMask == 0) {
        wanted.Channels = HardwareSampleFormat.Channels;
    } else if (cardMask != 0) {
        wanted.ChannelMask = requestedMask & cardMask;
        wanted.Channels = BitCount(wanted.ChannelMask);
    } else {
        wanted.ChannelMask = requestedMask;
        wanted.Channels = std::min(BitCount(requestedMask), HardwareSampleFormat.Channels);
    }
    if (wanted == Node.InputFormat) return STATUS_SUCCESS;
    if (!Node.Upstream) return STATUS_UNSUCCESSFUL;
    // RequestFormat takes its argument by reference and may change it, so wanted stays apart for
    // recording and comparing.
    SampleFormat request = wanted;
    const NTSTATUS status = Node.Upstream->RequestFormat(request);
    if (NT_SUCCESS(status)) {
        Node.InputFormat = wanted;
        return status;
    }
    // The formats differed before the request, so they can only match here if the input format
    // changed while it ran; the layout is then in place despite the error.
    return Node.InputFormat == wanted ? STATUS_SUCCESS : status;
}

// Hands the blocks out in ascending position order, without gaps: mask 0x33 puts blocks 0 to 3 at
// positions 0, 1, 4 and 5, and the other positions stay null. FillBuffer counts blocks in the same
// order, so the two must agree. The float pointers are only a carrier; the blocks hold the card's
// sample type.
void COutputStream::MapChannelBlocks()
{
    std::fill(std::begin(Buffer.Channel), std::end(Buffer.Channel), nullptr);
    const ULONG mask = Node.InputFormat.ChannelMask & ~kNoPositions;
    // Blocks were allocated for the card's channels only, so the input cannot be given more.
    const ULONG blocks = std::min<ULONG>(Node.InputFormat.Channels, HardwareSampleFormat.Channels);
    ULONG placed = 0;
    for (ULONG p = 0; p < RenderBufferChannels && placed < blocks; ++p) {
        if (mask == 0 || (mask & (1u << p))) Buffer.Channel[p] = reinterpret_cast<float*>(ChannelBlocks[placed++]);
    }
}

// Moves one state at a time until the goal is reached. If a step up fails, the goal becomes the
// starting state: a failed step from PAUSE to RUN in a call begun at STOP goes back through
// ACQUIRE to STOP. The first error is the one returned, even if the walk back succeeds.
NTSTATUS COutputStream::SetState(KSSTATE state)
{
    // The step into RUN waits for the pump, whose fill takes Lock: a caller holding it would never return.
    if (Lock.IsOwnedByCurrentThread()) return STATUS_INVALID_DEVICE_STATE;
    const ULONG start = CLowerPin::State.load();
    ULONG goal = state;
    NTSTATUS result = STATUS_SUCCESS;
    while (CLowerPin::State.load() != goal) {
        const ULONG from = CLowerPin::State.load();
        if (goal > from) {
            if (from == KSSTATE_STOP) {
                Buffer.Frames = FramesPerPeriod(Node.InputFormat.SampleRate);
                // The buffers' contents are unknown at this point, so every channel counts as
                // written and the first fill of each buffer clears those without input.
                for (ULONG i = 0; i < BufferCount; ++i) ChannelWritten[i] = 0xFFFFFFFFu;
            }
            const NTSTATUS status = CLowerPin::SetState(static_cast<KSSTATE>(from + 1));
            if (!NT_SUCCESS(status)) {
                if (!NT_SUCCESS(result)) break;
                // Walk back down to where the call started.
                result = status;
                goal = start;
            }
        } else {
            const NTSTATUS status = CLowerPin::SetState(static_cast<KSSTATE>(from - 1));
            if (!NT_SUCCESS(status)) {
                if (NT_SUCCESS(result)) result = status;
                break;
            }
        }
    }
    return result;
}

// Follows a change of rate or sample type, reprogramming the card to match. The channel layout
// must stay the same; SetChannelMask is the way to change it. Nothing stored changes until the pin
// has accepted the format, so a refusal leaves the old one in force.
NTSTATUS COutputStream::OnInputFormat(const SampleFormat& format)
{
    CMutexLock guard(Lock);
    if (format == Node.InputFormat) return STATUS_SUCCESS;
    if (format.Channels != Node.InputFormat.Channels || format.ChannelMask != Node.InputFormat.ChannelMask)
        return STATUS_UNSUCCESSFUL;
    const ULONG frames = FramesPerPeriod(format.SampleRate);
    const ULONG width = SampleBytes(format.SampleType);
    if (frames == 0 || width == 0) return STATUS_INVALID_PARAMETER;
    const WAVEFORMATEX& card = HardwareFormat.Format;
    // Buffers and blocks keep the size they got at construction. If that was 1920 bytes (480
    // frames of 16-bit stereo), 441 frames need 1764 and fit, while 960 frames need 3840 and are
    // refused.
    if (ULONGLONG{width} * card.nChannels * frames > PeriodBytes) return STATUS_INSUFFICIENT_RESOURCES;

    struct {
        KSDATAFORMAT DataFormat;
        WAVEFORMATEXTENSIBLE Wave;
    } request{};
    // The wave format must directly follow the 64-byte header for the pair to be read as one wave
    // format record.
    static_assert(sizeof(request.DataFormat) == 64);
    const GUID& subFormat = format.SampleType == 5 ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    const WORD blockAlign = static_cast<WORD>(card.nChannels * width);
    request.DataFormat.FormatSize = KSDATAFORMAT_WAVEFORMATEX_SIZE + card.cbSize;
    request.DataFormat.SampleSize = blockAlign;
    request.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    request.DataFormat.SubFormat = subFormat;
    request.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    WAVEFORMATEX& wave = request.Wave.Format;
    wave.wFormatTag = card.wFormatTag;
    // A plain wave format names its sample type by its tag alone: keep the tag true to the new type.
    if (wave.wFormatTag != WAVE_FORMAT_EXTENSIBLE)
        wave.wFormatTag = format.SampleType == 5 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    wave.nChannels = card.nChannels;
    wave.nSamplesPerSec = format.SampleRate;
    wave.nBlockAlign = blockAlign;
    wave.nAvgBytesPerSec = format.SampleRate * blockAlign;
    wave.wBitsPerSample = static_cast<WORD>(8 * width);
    wave.cbSize = card.cbSize;
    request.Wave.Samples.wValidBitsPerSample = static_cast<WORD>(8 * width);
    request.Wave.dwChannelMask = HardwareFormat.dwChannelMask;
    request.Wave.SubFormat = subFormat;
    const NTSTATUS status = SetDataFormat(&request.DataFormat);
    if (!NT_SUCCESS(status)) return status;

    // Only the header and the extension the card came with are taken over, matching the FormatSize
    // sent above.
    std::memcpy(&HardwareFormat, &request.Wave, sizeof(WAVEFORMATEX) + card.cbSize);
    Node.InputFormat.SampleRate = HardwareSampleFormat.SampleRate = format.SampleRate;
    Node.InputFormat.SampleType = HardwareSampleFormat.SampleType = format.SampleType;
    // The period follows the new rate at once, so a fill never outgrows what was checked above.
    Buffer.Frames = frames;
    return STATUS_SUCCESS;
}

// Holding Lock across both steps keeps a fill from seeing a new layout with the old mapping. A
// failed negotiation leaves the mapping alone.
NTSTATUS COutputStream::SetChannelMask(ULONG channelMask)
{
    CMutexLock guard(Lock);
    const NTSTATUS status = NegotiateChannels(channelMask);
    if (!NT_SUCCESS(status)) return status;
    MapChannelBlocks();
    return STATUS_SUCCESS;
}

void COutputStream::PreparePeriod() { ActiveSignalKernels->EnterFloatMode(ActiveSignalKernels); }

// Renders one period and lays it out in the card's channel order. The loop walks speaker positions
// while s counts card channels and n counts input blocks, so each channel receives the block of
// its position or silence.
void COutputStream::FillBuffer(ULONG slotIndex, PVOID buffer, ULONG, PULONG bytesUsed)
{
    CMutexLock guard(Lock);
    // Render errors have no meaning here: whatever the graph left in the blocks is sent.
    if (Node.Upstream) Node.Upstream->Render(Buffer, PeriodContext(slotIndex));

    const WAVEFORMATEX& card = HardwareFormat.Format;
    const ULONG width = card.wBitsPerSample / 8;
    const ULONG stride = card.nChannels;
    const ULONG frames = Buffer.Frames;
    const ULONG cardChannels = HardwareSampleFormat.Channels;
    const ULONG inputChannels = std::min({Node.InputFormat.Channels, cardChannels, RenderBufferChannels});
    ULONG hw = HardwareSampleFormat.ChannelMask;
    ULONG in = Node.InputFormat.ChannelMask & ~kNoPositions;
    // A card without a mask gets the assumed layout if the input fits it. An input with both back
    // and side pairs keeps hw at 0 and is placed by the last branch of the loop.
    if (hw == 0 && in != 0 && Node.InputFormat.Channels <= cardChannels &&
        !((in & kBackPair) == kBackPair && (in & kSidePair) == kSidePair)) {
        hw = kAssumedCardMask;
        // The assumed layout has no back centre, so that block goes to side left, or to back left
        // when the side pair is in use: 0x107 becomes 0x207 and 0x703 becomes 0x613. Both moves
        // keep the block order that n relies on.
        if (in & kBackCentre) in = (in & ~kBackCentre) | ((in & kSidePair) == kSidePair ? kBackLeft : kSideLeft);
    }

    KernelTable k = ActiveSignalKernels;
    BYTE* out = static_cast<BYTE*>(buffer);
    ULONG& written = ChannelWritten[slotIndex];
    ULONG s = 0;
    ULONG n = 0;
    // n advances even if the card has no channel for the block, so later positions still get their
    // own blocks. The limit of 32 keeps the shift within the mask.
    auto copy = [&] {
        if (s < cardChannels && s < 32) {
            InterleaveChannel(k, width, out + SIZE_T{s} * width, ChannelBlocks[n], frames, stride);
            written |= 1u << s;
        }
        ++n;
    };
    // Clears a channel only if this buffer still holds earlier samples of it; once cleared, it
    // costs nothing in later fills.
    auto silence = [&] {
        if (s < cardChannels && s < 32 && (written & (1u << s))) {
            SilenceChannel(width, out + SIZE_T{s} * width, frames, card.nBlockAlign);
            written &= ~(1u << s);
        }
    };
    for (ULONG pos = 0; pos < 32; ++pos) {
        const ULONG bit = 1u << pos;
        if (hw & bit) {
            // A position the input names beyond its blocks has nothing to copy.
            if ((in & bit) && n < inputChannels)
                copy();
            else
                silence();
            ++s;
        } else if (hw >> pos) {
            // A gap below the card's highest position takes up no channel, so s stays put.
            continue;
        } else {
            if (s >= cardChannels) {
                // Drops the bits of channels the card does not have, left over from the all-ones
                // start: with s at 2, only bits 0 and 1 survive.
                if (s < 32) written &= (1u << s) - 1;
                break;
            }
            const ULONG slotsLeft = cardChannels - s;
            // True when the input names positions past those the remaining channels would reach
            // one by one; the blocks are then packed in order. With hw at 0, input 0x633 and 8
            // channels, in >> 8 is nonzero, so blocks 0 to 5 fill channels 0 to 5, and channels 6
            // and 7 are silenced.
            const bool laterInput = pos + slotsLeft < 32 && (in >> (pos + slotsLeft)) != 0;
            if (n < inputChannels && (in == 0 || (s < 32 && (in & (1u << s))) || laterInput))
                copy();
            else
                silence();
            ++s;
        }
    }
    *bytesUsed = card.nBlockAlign * frames;
}
