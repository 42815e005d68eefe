/*
 * Checks a client's wave format, then turns its queued byte stream into per-speaker blocks, one
 * period per call. SetDataFormat fixes the frame size, sample size and silence byte that Render
 * depends on, and both hold the pin's lock, so a format cannot change in the middle of a period.
 * Format and state changes go to the downstream node first and are recorded here only once it
 * accepts them.
 */
#include "driver/control/voice_pin.h"

#include <bit>
#include <cstring>

#include "driver/control/filter_context.h"

namespace {

constexpr ULONG kAllowedMask = 0x80000FFF;
constexpr ULONG kMaxChannels = 12;  // refused from this many

// Bytes per sample, indexed by sample type. Type 0 and types past the table give 0, which
// SetDataFormat refuses.
ULONG SampleSizeOf(ULONG sampleType)
{
    constexpr ULONG sizes[] = {0, 1, 2, 3, 4, 4};
    return sampleType < std::size(sizes) ? sizes[sampleType] : 0;
}

} // namespace

ULONG CVoicePin::s_PinIndex = 0xFFFFFFFF;

CVoicePin::CVoicePin(NTSTATUS* status, CFilterContext* filter, ULONG pinId, bool dataFlowOut,
                     const KSDATAFORMAT* format, ULONG slotCount, CListenerContextList* contexts)
    : CClientStream(status, filter, pinId, dataFlowOut, format, slotCount), m_Context(filter), m_Contexts(contexts)
{
    // An accepted format has a non-zero sample type, so it differs from this empty one and the
    // first SetDataFormat cannot return early with the sizes unset.
    Node.OutputFormat = {};
    s_PinIndex = pinId;
    if (NT_SUCCESS(*status)) *status = SetDataFormat(&WaveFormat());
}

NTSTATUS CVoicePin::SetDataFormat(const WAVEFORMATEX* wave)
{
    SampleFormat format{};
    NTSTATUS status = WaveFormatToSampleFormat(&format, wave);
    if (!NT_SUCCESS(status)) return status;
    // An extensible mask that names other than one position per channel would misplace or drop channels.
    if (wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        const ULONG mask = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wave)->dwChannelMask & kPositionBits;
        if (mask && static_cast<ULONG>(std::popcount(mask)) != wave->nChannels) return STATUS_NOT_SUPPORTED;
    }
    // With speaker bits present, the mask decides the channel count: 0x3F gives 6.
    if (format.ChannelMask & kPositionBits) format.Channels = std::popcount(format.ChannelMask & kPositionBits);
    if (format.Channels >= kMaxChannels || (format.ChannelMask & ~kAllowedMask)) return STATUS_NOT_SUPPORTED;
    const ULONG sampleSize = SampleSizeOf(format.SampleType);
    const ULONG frameSize = wave->wBitsPerSample / 8 * wave->nChannels;
    // Every channel's sample must lie inside the client's frame.
    if (!sampleSize || frameSize < sampleSize * format.Channels || frameSize > kMaxFrameBytes) return STATUS_NOT_SUPPORTED;

    // An unchanged format returns before the reset below, so a partly gathered frame survives.
    if (format == Node.OutputFormat) return STATUS_SUCCESS;
    if (Node.Downstream) {
        status = Node.Downstream->OnInputFormat(format);
        if (!NT_SUCCESS(status)) return status;
    }
    // Render reads these fields under the same lock. The carried bytes are dropped because they
    // were cut to the old frame size.
    CMutexLock hold(Lock());
    Node.OutputFormat = format;
    FrameSize = frameSize;
    SampleSize = sampleSize;
    SilenceByte = format.SampleType == 1 ? 0x80 : 0;
    m_CarryBytes = 0;
    return STATUS_SUCCESS;
}

NTSTATUS CVoicePin::OnStateChange(KSSTATE state)
{
    if (!Node.Downstream) return STATUS_UNSUCCESSFUL;
    const NTSTATUS status = Node.Downstream->SetState(state);
    if (!NT_SUCCESS(status)) return status;
    Node.State = state;
    WriteParam(Stopped, ULONG{state != KSSTATE_RUN});
    return status;
}

NTSTATUS CVoicePin::RequestFormat(SampleFormat& format)
{
    return format == Node.OutputFormat ? STATUS_SUCCESS : STATUS_NOT_SUPPORTED;
}

NTSTATUS CVoicePin::Render(RenderBuffer& buffer, const PeriodContext& period)
{
    CMutexLock hold(Lock());
    CommitPeriod(period.Slot);
    BYTE* blocks[RenderBufferChannels];
    const ULONG channels = ChannelBlocks(Node.OutputFormat, buffer, blocks);

    ULONG remaining = buffer.Frames;
    while (remaining) {
        const BYTE* data = nullptr;
        ULONG length = 0;
        // When the queue has nothing, the rest of the period becomes silence. Carried bytes stay,
        // so their frame can be completed in a later period.
        if (!NT_SUCCESS(GetData(&data, &length))) {
            for (ULONG c = 0; c < channels; ++c) std::memset(blocks[c], SilenceByte, remaining * SampleSize);
            break;
        }
        // A frame split across writes is gathered here; each pass takes at least one byte, so it cannot loop.
        if (m_CarryBytes || length < FrameSize) {
            // With 6-byte frames, 2 bytes carried and 10 available, this takes 4 and completes one
            // frame.
            const ULONG take = std::min(FrameSize - m_CarryBytes, length);
            std::memcpy(m_Carry + m_CarryBytes, data, take);
            m_CarryBytes += take;
            Consume(take);
            if (m_CarryBytes == FrameSize) {
                SpreadFrames(blocks, channels, SampleSize, FrameSize, m_Carry, 1);
                m_CarryBytes = 0;
                --remaining;
            }
            continue;
        }
        // At least 1 here, since length covers a frame. With 4-byte frames and 10 bytes, n is 2
        // and the last 2 bytes are left unconsumed.
        const ULONG n = std::min(remaining, length / FrameSize);
        SpreadFrames(blocks, channels, SampleSize, FrameSize, data, n);
        Consume(n * FrameSize);
        remaining -= n;
    }
    return STATUS_SUCCESS;
}
