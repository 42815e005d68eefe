#pragma once
// The last node of the render graph and the only way the driver's mix reaches the card: it pulls each
// period from the end of the output chain into channel blocks of the card's sample type, then interleaves
// the blocks into a slot buffer of its lower pin in the card's channel order.
#include "driver/core/streams/lower_pin.h"
#include "driver/core/base/mutex.h"
#include "driver/engine/stream_node.h"
#include "platform/ks/wave_format.h"

class COutputStream : public CLowerPin {
public:
    // The stream's place in the render graph: the last node, which the output chain's end feeds. The stream
    // holds it rather than being one; its state steps and formats go to the stream.
    class CGraphEnd final : public CStreamNode {
    public:
        CGraphEnd(COutputStream& stream, INodeOutput* upstream) : CStreamNode(upstream), m_Stream(stream) {}
        NTSTATUS SetState(KSSTATE state) override { return m_Stream.SetState(state); }
        NTSTATUS OnInputFormat(const SampleFormat& format) override { return m_Stream.OnInputFormat(format); }

    private:
        COutputStream& m_Stream;
    };

    COutputStream(NTSTATUS* status, INodeOutput* upstream, PDEVICE_OBJECT lowerDevice, HANDLE filterHandle, ULONG pinId,
                  const KSDATAFORMAT* dataFormat, ULONG channelMask, ULONG bufferCount, ULONG period,
                  ULONG bufferAlignment, ULONG frameGranularity);
    ~COutputStream() override;

    // Steps the card pin one state at a time; the step out of STOP first sets the period's frame count and
    // marks every card channel of every slot for one silence fill.
    NTSTATUS SetState(KSSTATE state);
    // A change of rate or sample type only.
    NTSTATUS OnInputFormat(const SampleFormat& format);
    // Re-runs the channel negotiation and block mapping for a new speaker mask.
    NTSTATUS SetChannelMask(ULONG channelMask);

    void PreparePeriod() override;
    void FillBuffer(ULONG slotIndex, PVOID buffer, ULONG bufferSize, PULONG bytesUsed) override;

    // Linked onto the upstream first: its input format is what the stream negotiates from.
    CGraphEnd Node;
    ULONG BufferCount = 0;
    ULONG Period = 0;
    ULONG PeriodBytes = 0;
    ULONG FrameGranularity = 0;
    PVOID ChannelMemory = nullptr;
    BYTE* ChannelBlocks[RenderBufferChannels] = {};
    RenderBuffer Buffer{};
    WAVEFORMATEXTENSIBLE HardwareFormat{};  // 18 + cbSize bytes of the card's format, cbSize at most 22
    SampleFormat HardwareSampleFormat{};
    CMutex Lock;
    ULONG* ChannelWritten = nullptr;  // per slot: bit i set when card channel i of that buffer holds graph data

private:
    // Frames per period at a rate: the nominal period rounded down to whole granules.
    ULONG FramesPerPeriod(ULONG rate) const;
    // The input format for a requested speaker mask; asks the upstream when it differs from the current one.
    NTSTATUS NegotiateChannels(ULONG requestedMask);
    void MapChannelBlocks();
};
