#pragma once
// What the effect-node tests share: responses of sections and of impulse responses, the outside
// reference (ffmpeg's filters, run on an impulse), and the two ends of a test chain.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/effects/testing/signal_measures.h"
#include "driver/engine/filter_sections.h"
#include "driver/engine/signal_kernel_table.h"
#include "driver/engine/stream_node.h"

namespace effects_test {

// |H| in dB of a rational transfer function b(z^-1)/a(z^-1) at f Hz (coefficients as doubles).
double PolynomialResponseDb(const std::vector<double>& b, const std::vector<double>& a, double f, double rate);
// |H| in dB of a stored section: (b0 + b1 z^-1 + b2 z^-2) / (1 - A1 z^-1 - A2 z^-2).
double SectionResponseDb(const BiquadSection& s, double f, double rate);
// Both poles strictly inside the unit circle.
bool PolesInside(const BiquadSection& s);

// The impulse response of an ffmpeg audio filter chain in double precision; empty when ffmpeg
// failed. Kept per command in the build folder.
std::vector<double> FfmpegImpulseResponse(const std::string& filters, int rate, int samples);
// The impulse responses of several chains from one ffmpeg run (each on its own branch of the same impulse),
// in the order given; empty when ffmpeg failed.
std::vector<std::vector<double>> FfmpegImpulseResponses(const std::vector<std::string>& chains, int rate, int samples);

// The root of a test chain: every walked position's block gets generate(position, frame index),
// the frame index counting on across periods.
class SignalSource : public INodeOutput {
public:
    explicit SignalSource(const SampleFormat& format);
    NTSTATUS RequestFormat(SampleFormat& format) override;
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) override;

    std::function<float(ULONG position, ULONG frame)> generate;
    ULONG frame = 0;
    NTSTATUS renderStatus = STATUS_SUCCESS;
};

// The end of a test chain: records what reaches it.
class RecordingSink : public CStreamNode {
public:
    using CStreamNode::CStreamNode;
    NTSTATUS SetState(KSSTATE state) override;
    NTSTATUS OnInputFormat(const SampleFormat& format) override;

    std::vector<KSSTATE> states;
    std::vector<SampleFormat> formats;
    NTSTATUS status = STATUS_SUCCESS;
};

// Twelve 16-byte-aligned blocks with room for the kernels' groups past the count.
struct PeriodBlocks {
    explicit PeriodBlocks(ULONG frames);
    RenderBuffer buffer{};
    std::vector<float> storage;
    std::vector<float> Channel(ULONG position) const;
};

// Pulls `periods` periods of `frames` through the node's output and returns each position's
// output concatenated.
std::vector<std::vector<float>> Pull(INodeOutput& output, ULONG frames, ULONG periods);

// Source, node under test and sink, linked; the node is built as Node(&status, &source, extra...).
template <typename Node>
struct NodeChain {
    SignalSource source;
    std::unique_ptr<Node> node;
    std::unique_ptr<RecordingSink> sink;
    NTSTATUS status = STATUS_UNSUCCESSFUL;

    template <typename... Extra>
    explicit NodeChain(const SampleFormat& format, Extra... extra) : source(format)
    {
        node.reset(new Node(&status, &source, extra...));
        sink.reset(new RecordingSink(node.get()));
    }
    ~NodeChain()
    {
        sink.reset();
        node.reset();
    }
    // What the source alone gives for the same periods.
    std::vector<std::vector<float>> Reference(ULONG frames, ULONG periods)
    {
        SignalSource plain(source.OutputFormat);
        plain.generate = source.generate;
        return Pull(plain, frames, periods);
    }
};

// Source, effect processor and sink, linked; the processor is built on the source alone.
template <typename Processor>
struct ProcessorChain {
    SignalSource source;
    std::unique_ptr<Processor> node;
    std::unique_ptr<RecordingSink> sink;

    explicit ProcessorChain(const SampleFormat& format) : source(format)
    {
        node.reset(new Processor(&source));
        sink.reset(new RecordingSink(node.get()));
    }
    ~ProcessorChain()
    {
        sink.reset();
        node.reset();
    }
    // Every position's output of `periods` periods of `frames`.
    std::vector<std::vector<float>> Run(ULONG frames, ULONG periods) { return Pull(*node, frames, periods); }
    // What the source alone gives for the same periods.
    std::vector<std::vector<float>> Reference(ULONG frames, ULONG periods)
    {
        SignalSource plain(source.OutputFormat);
        plain.generate = source.generate;
        return Pull(plain, frames, periods);
    }
};

constexpr SampleFormat MonoAt(ULONG rate) { return {rate, SampleTypeFloat, 1, 0}; }

// Every position's blocks of the same length, and the difference's power at least `db` below the expected
// signal's, per position (none where the expected is silent).
void ExpectDifferenceBelow(const std::vector<std::vector<float>>& actual,
                           const std::vector<std::vector<float>>& expected, double db);

// A processor built while `table` is the signal kernels' choice (which it keeps), fed `generate`, running,
// `set` applied once it runs: each position's output of `periods` periods of `frames`.
template <typename Processor>
std::vector<std::vector<float>> RunBuiltWith(KernelTable table, const SampleFormat& format,
                                             std::function<float(ULONG position, ULONG frame)> generate,
                                             ULONG frames, ULONG periods,
                                             const std::function<void(Processor&)>& set = {})
{
    const KernelTable saved = ActiveSignalKernels;
    ActiveSignalKernels = table;
    ProcessorChain<Processor> chain(format);
    ActiveSignalKernels = saved;
    chain.source.generate = std::move(generate);
    chain.node->SetState(KSSTATE_RUN);
    if (set) set(*chain.node);
    return chain.Run(frames, periods);
}


}  // namespace effects_test
