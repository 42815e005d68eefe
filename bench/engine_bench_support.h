#pragma once
// What the render engine benchmarks share: the end of the chain below the engine, and a client pin
// that loops 16-bit material.
#include <vector>

#include "driver/engine/stream_node.h"

class NullChain : public CStreamNode {
public:
    using CStreamNode::CStreamNode;
    NTSTATUS SetState(KSSTATE) override { return STATUS_SUCCESS; }
    NTSTATUS OnInputFormat(const SampleFormat&) override { return STATUS_SUCCESS; }
};

// A client pin that de-interleaves a looping 16-bit buffer of `format` (type 2), as the voice pin does.
class LoopingPin : public INodeOutput {
public:
    LoopingPin(std::vector<SHORT> interleaved, const SampleFormat& format) : m_Data(std::move(interleaved))
    {
        OutputFormat = format;
        m_Channels = WalkPositions(format, m_Positions);
        m_Frames = m_Channels != 0 ? m_Data.size() / m_Channels : 0;
    }
    NTSTATUS RequestFormat(SampleFormat&) override { return STATUS_SUCCESS; }
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext&) override
    {
        for (ULONG i = 0; i < buffer.Frames; ++i) {
            for (ULONG c = 0; c < m_Channels; ++c) {
                reinterpret_cast<SHORT*>(buffer.Channel[m_Positions[c]])[i] = m_Data[m_Next * m_Channels + c];
            }
            m_Next = m_Next + 1 == m_Frames ? 0 : m_Next + 1;
        }
        return STATUS_SUCCESS;
    }

private:
    std::vector<SHORT> m_Data;
    ULONG m_Positions[RenderBufferChannels] = {};
    ULONG m_Channels = 0;
    size_t m_Frames = 0;
    size_t m_Next = 0;
};
