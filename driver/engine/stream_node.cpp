/*
 * Routes sample frames into per-speaker blocks and gives chain nodes their shared handling of
 * links, state, formats and audio. A format announced from upstream is offered downstream before
 * the node adopts it, while a request from downstream is settled upstream first, so a refusal by a
 * neighbour leaves this node's own formats as they were. State steps go down the chain and are
 * recorded on the way back. Audio is pulled the other way: a node renders its upstream into the
 * caller's buffer, then works on that buffer in place.
 */
#include "driver/engine/stream_node.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "driver/engine/signal_kernel_table.h"

ULONG ChannelBlocks(const SampleFormat& format, const RenderBuffer& buffer, BYTE* (&blocks)[RenderBufferChannels])
{
    ULONG positions[RenderBufferChannels];
    const ULONG channels = WalkPositions(format, positions);
    // Blocks are packed by channel ordinal: two channels with mask 0x9 give Channel[0] and
    // Channel[3] in entries 0 and 1. Entries from the returned count on are left unwritten.
    for (ULONG c = 0; c < channels; ++c) blocks[c] = reinterpret_cast<BYTE*>(buffer.Channel[positions[c]]);
    return channels;
}

void SpreadFrames(BYTE* (&blocks)[RenderBufferChannels], ULONG channels, ULONG sampleSize, ULONG frameSize,
                  const BYTE* frames, ULONG count)
{
    // Equality means no padding, as with 2 channels of 3 bytes in a 6-byte frame; only then can
    // the mover step through the frames without being told a frame size.
    if (frameSize == channels * sampleSize) {
        if (channels == 1) {
            std::memcpy(blocks[0], frames, size_t{count} * sampleSize);
        } else {
            KernelTable k = ActiveSignalKernels;
            const auto mover = sampleSize == 4   ? k->DeinterleaveFrames32
                               : sampleSize == 3 ? k->DeinterleaveFrames24
                               : sampleSize == 2 ? k->DeinterleaveFrames16
                                                 : k->DeinterleaveFrames8;
            void* to[RenderBufferChannels];
            std::copy(blocks, blocks + channels, to);
            mover(k, to, frames, count, channels);
        }
        // The movers were given a copy of the pointers, so the caller's are advanced here, ready
        // for the next run of frames to append.
        for (ULONG c = 0; c < channels; ++c) blocks[c] += size_t{count} * sampleSize;
        return;
    }
    // A frame wider than its samples: a copy of a size known here is moved as one value, a copy of a size
    // known only at run time would be a library call per sample.
    const auto copy = [&](auto size) {
        for (ULONG i = 0; i < count; ++i) {
            // The stride is the whole frame: with 8-byte frames of two 3-byte samples, bytes 0-2
            // and 3-5 are copied and 6-7 skipped.
            const BYTE* frame = frames + size_t{i} * frameSize;
            for (ULONG c = 0; c < channels; ++c) {
                std::memcpy(blocks[c], frame + c * size, size);
                blocks[c] += size;
            }
        }
    };
    switch (sampleSize) {
    case 1: return copy(std::integral_constant<ULONG, 1>{});
    case 2: return copy(std::integral_constant<ULONG, 2>{});
    case 3: return copy(std::integral_constant<ULONG, 3>{});
    case 4: return copy(std::integral_constant<ULONG, 4>{});
    default: return copy(sampleSize);
    }
}


CStreamNode::CStreamNode(INodeOutput* upstream) : Upstream(upstream)
{
    if (upstream != nullptr) {
        upstream->Downstream = this;
        InputFormat = upstream->OutputFormat;
    }
}

CStreamNode::~CStreamNode()
{
    // A node constructed later on the same upstream takes over its Downstream pointer, so the link
    // is cleared only while it still points here.
    if (Upstream != nullptr && Upstream->Downstream == this) {
        Upstream->Downstream = nullptr;
    }
}

CChainNode::CChainNode(INodeOutput* upstream) : CStreamNode(upstream) {}

NTSTATUS PassStateDown(INodeOutput& node, KSSTATE state, bool restart)
{
    if (node.Downstream == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    const NTSTATUS status = restart ? node.Downstream->Restart(state) : node.Downstream->SetState(state);
    if (NT_SUCCESS(status)) {
        node.State = state;
    }
    return status;
}

NTSTATUS CChainNode::SetState(KSSTATE state) { return PassStateDown(*this, state, false); }

NTSTATUS CChainNode::Restart(KSSTATE state) { return PassStateDown(*this, state, true); }

NTSTATUS CChainNode::OnInputFormat(const SampleFormat& format)
{
    if (format.SampleType != SampleTypeFloat) {
        return STATUS_NOT_SUPPORTED;
    }
    if (State == KSSTATE_RUN) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    const SampleFormat output = DeriveOutputFormat(format);
    // An unchanged output needs no agreement from below, so a node without a downstream can still
    // take such a format.
    if (output != OutputFormat) {
        if (Downstream == nullptr) {
            return STATUS_UNSUCCESSFUL;
        }
        const NTSTATUS status = Downstream->OnInputFormat(output);
        if (!NT_SUCCESS(status)) {
            return status;
        }
    }
    if (!NT_SUCCESS(AdoptInputFormat(format))) {
        return STATUS_NOT_SUPPORTED;
    }
    OutputFormat = output;
    return STATUS_SUCCESS;
}

NTSTATUS CChainNode::RequestFormat(SampleFormat& format)
{
    if (State == KSSTATE_RUN && format.SampleType != OutputFormat.SampleType) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    SampleFormat input = BuildInputRequest(format);
    if (input != InputFormat) {
        if (Upstream == nullptr) {
            return STATUS_UNSUCCESSFUL;
        }
        // The request is passed by reference, so what is adopted below is whatever the upstream
        // left in it.
        const NTSTATUS status = Upstream->RequestFormat(input);
        if (!NT_SUCCESS(status)) {
            return status;
        }
    }
    if (!NT_SUCCESS(AdoptInputFormat(input))) {
        return STATUS_NOT_SUPPORTED;
    }
    OutputFormat = format;
    return STATUS_SUCCESS;
}

NTSTATUS CChainNode::AdoptInputFormat(const SampleFormat& input)
{
    // Compared before InputFormat is overwritten. Going from 48000 to 44100 calls OnRateChange; a
    // new channel count or mask at the same rate does not.
    const bool rateChanged = input.SampleRate != InputFormat.SampleRate;
    InputFormat = input;
    return rateChanged ? OnRateChange(input) : STATUS_SUCCESS;
}

NTSTATUS CChainNode::Render(RenderBuffer& buffer, const PeriodContext& period)
{
    if (Upstream == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    const NTSTATUS status = Upstream->Render(buffer, period);
    // A failed pull returns before Process, so filter memories do not advance over a period that
    // was never rendered.
    if (!NT_SUCCESS(status)) {
        return status;
    }
    Process(buffer);
    return STATUS_SUCCESS;
}

SampleFormat CChainNode::DeriveOutputFormat(const SampleFormat& input) const
{
    SampleFormat output = input;
    output.SampleType = SampleTypeFloat;
    return output;
}

SampleFormat CChainNode::BuildInputRequest(const SampleFormat& output) const
{
    SampleFormat input = output;
    input.SampleType = SampleTypeFloat;
    return input;
}

NTSTATUS CChainNode::OnRateChange(const SampleFormat&) { return STATUS_SUCCESS; }

void CChainNode::Process(RenderBuffer& buffer)
{
    ULONG positions[RenderBufferChannels];
    const ULONG channels = WalkPositions(InputFormat, positions);
    for (ULONG k = 0; k < channels; ++k) {
        // The callee gets the speaker position, not the ordinal, so per-channel state must be
        // indexed by position. Blocks outside the input format's walk stay untouched.
        ProcessChannel(positions[k], buffer.Channel[positions[k]], buffer.Frames);
    }
}

void CChainNode::ProcessChannel(ULONG, float*, ULONG) {}
