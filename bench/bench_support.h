#pragma once
// What the decoder benchmarks share: libavcodec decoding the same frames, and a report that prints how the
// driver's code compares with the outside references after the table.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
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

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                times[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Prints "a is N x as fast as b" when both ran.
    void PrintRatio(const char* a, const char* b)
    {
        if (times.count(a) && times.count(b) && times[a] > 0)
            std::printf("%s is %.2fx as fast as %s\n", a, times[b] / times[a], b);
    }
    std::map<std::string, double> times;
};
