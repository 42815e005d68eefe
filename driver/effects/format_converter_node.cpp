/*
 * Refuses input that is not float, sizes a float work buffer for one period, then on each Render
 * pulls the upstream into that buffer and converts it, channel by channel, with the kernel the
 * output sample type selects. m_Capacity, the frame count of the allocation, bounds each
 * conversion.
 */
#include "driver/effects/format_converter_node.h"

#include "driver/engine/signal_kernel_table.h"

namespace {

constexpr ULONGLONG HighestMixingRate = 192000;

}  // namespace

CFormatConverterNode::CFormatConverterNode(NTSTATUS* status, INodeOutput* upstream, ULONG period)
    : CChainNode(upstream)
{
    if (InputFormat.SampleType != SampleTypeFloat) {
        *status = STATUS_NOT_SUPPORTED;
        return;
    }
    OutputFormat = InputFormat;
    // A 10 ms period is 100000 units, so 100000 x 192000 / 10000000 gives 1920 frames; the product
    // needs 64 bits.
    m_Capacity = static_cast<ULONG>(ULONGLONG{period} * HighestMixingRate / kHundredNsPerSecond);
    *status = WorkBuffer.Allocate(m_Capacity, 0);
    // With a capacity of 0, Render turns away any buffer that has frames.
    if (!NT_SUCCESS(*status)) m_Capacity = 0;
}

SampleFormat CFormatConverterNode::DeriveOutputFormat(const SampleFormat& input) const
{
    SampleFormat output = input;
    // The sample type stays as set while rate and channels follow the input.
    output.SampleType = OutputFormat.SampleType;
    return output;
}

NTSTATUS CFormatConverterNode::Render(RenderBuffer& buffer, const PeriodContext& period)
{
    if (Upstream == nullptr) return STATUS_UNSUCCESSFUL;
    // A period longer than the work buffer would be rendered past its end.
    if (buffer.Frames > m_Capacity) return STATUS_BUFFER_TOO_SMALL;
    RenderBuffer& work = WorkBuffer.Buffer;
    work.Frames = buffer.Frames;
    const NTSTATUS status = Upstream->Render(work, period);
    if (!NT_SUCCESS(status)) return status;

    KernelTable k = ActiveSignalKernels;
    // Upstream gets work by reference and may change Frames, so the count is bounded again.
    const ULONG frames = work.Frames < m_Capacity ? work.Frames : m_Capacity;
    ULONG positions[RenderBufferChannels];
    const ULONG channels = WalkPositions(OutputFormat, positions);
    for (ULONG c = 0; c < channels; ++c) {
        const ULONG p = positions[c];
        const float* from = work.Channel[p];
        void* to = buffer.Channel[p];
        if (to == nullptr) continue;  // the consumer has no block for this position
        switch (OutputFormat.SampleType) {
            case 1: k->FloatToUInt8(k, static_cast<BYTE*>(to), from, frames); break;
            case 2: k->FloatToInt16(k, static_cast<SHORT*>(to), from, frames); break;
            case 3: k->FloatToInt24(k, static_cast<BYTE*>(to), from, frames); break;
            case 4: k->FloatToInt32(k, static_cast<LONG*>(to), from, frames); break;
            case 5: k->CopyFloat(k, to, from, frames); break;
            default: break;
        }
    }
    return status;
}
