#pragma once
// What the decoder benchmarks share: libavcodec decoding the same frames, and a report that prints how the
// driver's code compares with the outside references after the table, from the medians of interleaved
// repetitions.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "bench/run_medians.h"

// Length of the benchmark streams, for the real-time factor.
constexpr double kStreamSeconds = 60.0;

// A 60 s 5.1 programme (pink noise and a tone mixed differently into each channel) encoded by ffmpeg with
// `encoder` (codec and rate options) into a file named `name` with channel layout `layout`; its bytes,
// empty when ffmpeg fails.
inline std::vector<uint8_t> EncodeBenchStream(const char* layout, const char* encoder, const char* name)
{
    char dir[] = "/tmp/spx-bench-XXXXXX";
    if (!mkdtemp(dir))
        return {};
    const std::string path = std::string(dir) + "/" + name;
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i \"anoisesrc=c=pink:r=48000:a=0.4:d=60\" "
        "-f lavfi -i \"sine=f=440:r=48000:d=60\" -filter_complex "
        "\"[0][1]amerge=inputs=2,pan=" + std::string(layout) +
        "|c0=c0|c1=2*c1+0.2*c0|c2=0.5*c0+c1|c3=c1|c4=0.4*c0|c5=0.3*c0+c1\" " + encoder + " " + path;
    std::vector<uint8_t> data;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(path, std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::remove(path.c_str());
    rmdir(dir);
    return data;
}

// Items and the real-time factor of a decoder benchmark over `frames`.
inline void ReportStream(benchmark::State& state, size_t frames)
{
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames));
    state.counters["x_realtime"] =
        benchmark::Counter(kStreamSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Decodes every frame with libavcodec's decoder for `id`, one thread, once per benchmark iteration.
// False when the decoder cannot be opened.
inline bool RunLibavcodec(benchmark::State& state, AVCodecID id, const std::vector<std::vector<uint8_t>>& frames)
{
    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    if (frames.empty() || avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        state.SkipWithError("no stream or decoder");
        return false;
    }
    std::vector<AVPacket*> packets;
    for (const auto& f : frames) {
        AVPacket* p = av_packet_alloc();
        av_new_packet(p, static_cast<int>(f.size()));
        std::memcpy(p->data, f.data(), f.size());
        packets.push_back(p);
    }
    AVFrame* frame = av_frame_alloc();
    for (auto _ : state) {
        for (AVPacket* p : packets) {
            avcodec_send_packet(ctx, p);
            while (avcodec_receive_frame(ctx, frame) == 0)
                benchmark::DoNotOptimize(frame->extended_data[0]);
        }
    }
    for (AVPacket* p : packets)
        av_packet_free(&p);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return true;
}

// Sets the medians of the runs side by side after the table, in processor time: the decoders run on one
// thread, and wall time swings with the shared machine's load.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        m_Medians.Take(runs);
        ConsoleReporter::ReportRuns(runs);
    }
    // Prints "a is N x as fast as b" when both ran.
    void PrintRatio(const char* a, const char* b) const
    {
        const double ta = m_Medians.Median(a), tb = m_Medians.Median(b);
        if (ta > 0 && tb > 0) std::printf("%s is %.2fx as fast as %s (CPU time medians)\n", a, tb / ta, b);
    }

private:
    RunMedians m_Medians{[](const Run& run) { return run.GetAdjustedCPUTime(); }};
};
