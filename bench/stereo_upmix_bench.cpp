// The stereo upmix from stereo to 5.1 at 48 kHz per 128-frame period: on average (eight periods, one
// of which analyses a block), and the block alone, on each kernel table; beside ffmpeg's `surround`
// filter (libavfilter) upmixing the same pair to 5.1 in 128-frame frames.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/kernel_tables.h"
#include "driver/engine/channel_renderer.h"
#include "driver/engine/period_buffer.h"
#include "driver/engine/stereo_upmix.h"

namespace {

constexpr ULONG Rate = 48000;
constexpr ULONG FramesPerPeriod = 128;
constexpr ULONG PeriodsPerBlock = 8;  // 1024-frame blocks at 48 kHz
constexpr ULONG MaterialFrames = 48000;

// A pair with a common and a separate part.
struct Material {
    Material() : Left(MaterialFrames), Right(MaterialFrames)
    {
        std::mt19937 rng(11);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        for (ULONG i = 0; i < MaterialFrames; ++i) {
            const float common = 0.2f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / Rate));
            Left[i] = common + noise(rng);
            Right[i] = common + noise(rng);
        }
    }
    std::vector<float> Left, Right;
};

// The upmix of a stereo voice on a 5.1 output, as the voice's stage sets it up.
struct UpmixBench {
    UpmixBench()
    {
        const SampleFormat output{Rate, 5, 6, 0x3F};
        Stage.Prepare(output, Renderer, 30000, Rate, true);
        Renderer.Setup(576);
        Stage.Processor->Settings.SetEnable(2, 1);
        Stage.ApplySettings();
        Source.Allocate(FramesPerPeriod, 48);
        Output.Allocate(FramesPerPeriod, 48);
        Source.Buffer.Frames = Output.Buffer.Frames = FramesPerPeriod;
    }
    void Period()
    {
        std::memcpy(Source.Buffer.Channel[0], &M.Left[At], FramesPerPeriod * sizeof(float));
        std::memcpy(Source.Buffer.Channel[1], &M.Right[At], FramesPerPeriod * sizeof(float));
        At = (At + FramesPerPeriod) % (MaterialFrames - FramesPerPeriod);
        Stage.Active->Process(Output.Buffer, Source.Buffer);
    }
    Material M;
    ULONG At = 0;
    CStereoSourceStage Stage;
    CChannelRenderer Renderer;
    CPeriodBuffer Source, Output;
};

// Eight periods per iteration, reported per period. Argument: kernel table.
void UpmixAveragePeriod(benchmark::State& state)
{
    const BenchTable& table = BenchTables()[static_cast<size_t>(state.range(0))];
    state.SetLabel(table.Name);
    ActiveTableScope scope(table.Table);
    auto b = std::make_unique<UpmixBench>();
    for (auto _ : state) {
        for (ULONG p = 0; p < PeriodsPerBlock; ++p) {
            b->Period();
        }
        benchmark::DoNotOptimize(b->Output.Buffer.Channel[0][7]);
    }
    state.counters["us_per_period"] = benchmark::Counter(
        static_cast<double>(state.iterations() * PeriodsPerBlock), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(UpmixAveragePeriod)->DenseRange(0, static_cast<int>(BenchTables().size()) - 1)->Unit(benchmark::kMicrosecond);

// The block alone: what the period that analyses it adds. Argument: kernel table.
void UpmixBlock(benchmark::State& state)
{
    const BenchTable& table = BenchTables()[static_cast<size_t>(state.range(0))];
    state.SetLabel(table.Name);
    ActiveTableScope scope(table.Table);
    auto b = std::make_unique<UpmixBench>();
    for (ULONG p = 0; p < 4 * PeriodsPerBlock; ++p) {
        b->Period();  // the smoothed gains settle
    }
    auto& engine = static_cast<CStereoUpmixProcessor*>(b->Stage.Active)->Engine;
    for (auto _ : state) {
        std::memcpy(engine.InputBlock[0], b->M.Left.data(), 1024 * sizeof(float));
        std::memcpy(engine.InputBlock[1], b->M.Right.data(), 1024 * sizeof(float));
        engine.ProcessBlock();
        benchmark::DoNotOptimize(engine.OutputBlock[0][7]);
    }
}
BENCHMARK(UpmixBlock)->DenseRange(0, static_cast<int>(BenchTables().size()) - 1)->Unit(benchmark::kMicrosecond);

// ffmpeg's surround filter, stereo in, 5.1 out, fed 128-frame frames; each iteration pushes one frame
// and takes what comes out.
void FfmpegSurroundPeriod(benchmark::State& state)
{
    AVFilterGraph* graph = avfilter_graph_alloc();
    AVFilterContext* source = nullptr;
    AVFilterContext* surround = nullptr;
    AVFilterContext* sink = nullptr;
    const std::string args = "sample_rate=" + std::to_string(Rate) + ":sample_fmt=fltp:channel_layout=stereo";
    if (avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"), "in", args.c_str(), nullptr, graph) < 0 ||
        avfilter_graph_create_filter(&surround, avfilter_get_by_name("surround"), "surround", "chl_out=5.1", nullptr,
                                     graph) < 0 ||
        avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, graph) < 0 ||
        avfilter_link(source, 0, surround, 0) < 0 || avfilter_link(surround, 0, sink, 0) < 0 ||
        avfilter_graph_config(graph, nullptr) < 0) {
        state.SkipWithError("no surround filter graph");
        avfilter_graph_free(&graph);
        return;
    }
    Material m;
    AVFrame* out = av_frame_alloc();
    ULONG at = 0;
    int64_t pts = 0;
    for (auto _ : state) {
        AVFrame* in = av_frame_alloc();
        in->format = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&in->ch_layout, 2);
        in->sample_rate = Rate;
        in->nb_samples = FramesPerPeriod;
        in->pts = pts;
        pts += FramesPerPeriod;
        av_frame_get_buffer(in, 0);
        std::memcpy(in->extended_data[0], &m.Left[at], FramesPerPeriod * sizeof(float));
        std::memcpy(in->extended_data[1], &m.Right[at], FramesPerPeriod * sizeof(float));
        at = (at + FramesPerPeriod) % (MaterialFrames - FramesPerPeriod);
        const int added = av_buffersrc_add_frame(source, in);
        av_frame_free(&in);
        if (added < 0) {
            state.SkipWithError("the surround filter refused a frame");
            break;
        }
        while (av_buffersink_get_frame(sink, out) >= 0) {
            benchmark::DoNotOptimize(out->extended_data[0][0]);
            av_frame_unref(out);
        }
    }
    av_frame_free(&out);
    avfilter_graph_free(&graph);
}
BENCHMARK(FfmpegSurroundPeriod)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
