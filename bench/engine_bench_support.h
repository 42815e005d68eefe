#pragma once
// What the render engine benchmarks share: the end of the chain below the engine, a client pin that
// loops 16-bit material, and a reporter that sets the cost of one voice beside another's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bench/run_medians.h"
#include "driver/engine/stream_node.h"

class NullChain : public CStreamNode {
public:
    using CStreamNode::CStreamNode;
    NTSTATUS SetState(KSSTATE) override { return STATUS_SUCCESS; }
    NTSTATUS OnInputFormat(const SampleFormat&) override { return STATUS_SUCCESS; }
};

// A client pin that loops 16-bit material of `format` (type 2), spreading it to the channel blocks as the
// driver's voice pin spreads a client's stream.
class LoopingPin : public INodeOutput {
public:
    LoopingPin(std::vector<SHORT> interleaved, const SampleFormat& format) : m_Data(std::move(interleaved))
    {
        OutputFormat = format;
        ULONG positions[RenderBufferChannels];
        m_Channels = WalkPositions(format, positions);
        m_Frames = m_Channels != 0 ? static_cast<ULONG>(m_Data.size() / m_Channels) : 0;
    }
    NTSTATUS RequestFormat(SampleFormat&) override { return STATUS_SUCCESS; }
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext&) override
    {
        BYTE* blocks[RenderBufferChannels];
        ChannelBlocks(OutputFormat, buffer, blocks);
        const ULONG frameSize = m_Channels * sizeof(SHORT);
        for (ULONG remaining = buffer.Frames; remaining != 0 && m_Frames != 0;) {
            const ULONG n = std::min(remaining, m_Frames - m_Next);
            SpreadFrames(blocks, m_Channels, sizeof(SHORT), frameSize,
                         reinterpret_cast<const BYTE*>(m_Data.data() + size_t{m_Next} * m_Channels), n);
            m_Next = m_Next + n == m_Frames ? 0 : m_Next + n;
            remaining -= n;
        }
        return STATUS_SUCCESS;
    }

private:
    std::vector<SHORT> m_Data;
    ULONG m_Channels = 0;
    ULONG m_Frames = 0;
    ULONG m_Next = 0;
};

// Keeps each run's processor time (the machine is shared) so that a voice's cost, the difference of
// a period with it and one without, can be set beside a peer's. Each case counts at its median (see
// RunMedians; best with --benchmark_repetitions and --benchmark_enable_random_interleaving): one
// disturbed run would swing a difference.
class CostReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        m_Medians.Take(runs);
        ConsoleReporter::ReportRuns(runs);
    }
    // Median time of `with` less that of `without`, or -1 when either did not run.
    double Cost(const std::string& with, const std::string& without) const
    {
        const double a = m_Medians.Median(with), b = m_Medians.Median(without);
        return a >= 0 && b >= 0 ? a - b : -1.0;
    }
    double Time(const std::string& name) const { return m_Medians.Median(name); }

private:
    RunMedians m_Medians{[](const Run& run) { return run.GetAdjustedCPUTime(); }};
};
