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
