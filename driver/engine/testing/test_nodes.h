#pragma once
// For tests: the ends of a render graph. The source stands where the engine's root does: it renders a
// signal given per speaker position and running frame index into every position its output format walks.
// The sink ends a chain and accepts every state and format. The pin stands for a client stream above a voice.
#include <atomic>
#include <functional>
#include <vector>

#include "driver/engine/rounding.h"
#include "driver/engine/stream_node.h"

class CTestSourceNode final : public INodeOutput {
public:
    using Signal = std::function<float(ULONG position, ULONGLONG frame)>;

    CTestSourceNode(const SampleFormat& format, Signal signal) : m_Signal(std::move(signal)) { OutputFormat = format; }

    // Float formats only, as the engine's root; a refusal can be forced.
    NTSTATUS RequestFormat(SampleFormat& format) override
    {
        ++Requests;
        if (RefuseRequests || format.SampleType != SampleTypeFloat) return STATUS_NOT_SUPPORTED;
        OutputFormat = format;
        return STATUS_SUCCESS;
    }
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext&) override
    {
        Renders.fetch_add(1);
        if (FailRender) return STATUS_DEVICE_NOT_READY;
        ULONG positions[RenderBufferChannels];
        const ULONG channels = WalkPositions(OutputFormat, positions);
        for (ULONG c = 0; c < channels; ++c) {
            for (ULONG i = 0; i < buffer.Frames; ++i) buffer.Channel[positions[c]][i] = m_Signal(positions[c], Frame + i);
        }
        Frame += buffer.Frames;
        return STATUS_SUCCESS;
    }
    // The engine's root starts state changes at the top of the chain.
    NTSTATUS SetState(KSSTATE state)
    {
        if (!Downstream) return STATUS_UNSUCCESSFUL;
        const NTSTATUS status = Downstream->SetState(state);
        if (NT_SUCCESS(status)) State = state;
        return status;
    }

    ULONGLONG Frame = 0;
    int Requests = 0;
    std::atomic<int> Renders{0};
    bool RefuseRequests = false;
    std::atomic<bool> FailRender{false};

private:
    Signal m_Signal;
};

class CTestSinkNode : public CStreamNode {
public:
    using CStreamNode::CStreamNode;
    NTSTATUS SetState(KSSTATE) override { return STATUS_SUCCESS; }
    NTSTATUS OnInputFormat(const SampleFormat&) override { return STATUS_SUCCESS; }
};

// A client pin as a voice's upstream: each channel k delivers Signal(k, i) for its running sample
// index i, in the pin's sample type (2: 16-bit, otherwise float).
class CTestPin final : public INodeOutput {
public:
    explicit CTestPin(SampleFormat format) { OutputFormat = format; }
    NTSTATUS RequestFormat(SampleFormat&) override { return STATUS_SUCCESS; }
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext&) override
    {
        Pulls.push_back(buffer.Frames);
        ULONG positions[RenderBufferChannels];
        const ULONG n = WalkPositions(OutputFormat, positions);
        for (ULONG k = 0; k < n; ++k) {
            for (ULONG i = 0; i < buffer.Frames; ++i) {
                const float v = Signal ? Signal(k, Next + i) : 0.0f;
                void* block = buffer.Channel[positions[k]];
                if (OutputFormat.SampleType == 2) {
                    static_cast<SHORT*>(block)[i] = static_cast<SHORT>(RoundToIntSaturated(v * 32768.0f, -32768, 32767));
                } else {
                    static_cast<float*>(block)[i] = v;
                }
            }
        }
        Next += buffer.Frames;
        return STATUS_SUCCESS;
    }
    std::function<float(ULONG channel, ULONGLONG index)> Signal;
    ULONGLONG Next = 0;
    std::vector<ULONG> Pulls;
};
