// Decodes 60 s of 5.1 AC-3 at 448 kb/s in memory with the driver's decoder, libavcodec and liba52,
// and prints how fast each runs against real time and against each other; and the driver's decoder
// again as the compressed pin sets it up, eight channels.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <a52dec/a52.h>
#include <libavcodec/avcodec.h>
}

#include "driver/control/decoding_pin.h"
#include "driver/decoders/ac3_decoder.h"
#include "driver/decoders/ac3_tables.h"
#include "bench/bench_support.h"

namespace {

const std::vector<std::vector<uint8_t>>& Frames()
{
    static const std::vector<std::vector<uint8_t>> frames = [] {
        std::vector<std::vector<uint8_t>> out;
        const std::vector<uint8_t> data = EncodeBenchStream("5.1", "-c:a ac3 -b:a 448k", "s51.ac3");
        for (size_t pos = 0; pos + 6 <= data.size();) {
            int words = ac3::FrameWords(data[pos + 4] >> 6, data[pos + 4] & 0x3F);
            if (data[pos] != 0x0B || data[pos + 1] != 0x77 || words == 0 || pos + words * 2 > data.size())
                break;
            out.emplace_back(data.begin() + pos, data.begin() + pos + words * 2);
            pos += words * 2;
        }
        return out;
    }();
    return frames;
}

void Report(benchmark::State& state) { ReportStream(state, Frames().size()); }

// Decodes the stream with the driver's decoder set up by `configure`, into frames of `channels` 16-bit samples.
template <class Configure>
void RunSpatifex(benchmark::State& state, bool sse2, int channels, Configure configure)
{
    const auto& frames = Frames();
    std::vector<std::vector<uint16_t>> words;
    for (const auto& f : frames) {
        words.emplace_back(f.size() / 2);
        std::memcpy(words.back().data(), f.data(), f.size());
    }
    std::unique_ptr<IAc3Decoder> decoder(new CAc3Decoder(sse2));
    if (frames.empty() || !decoder) {
        state.SkipWithError("no stream or decoder");
        return;
    }
    configure(*decoder);
    std::vector<int16_t> pcm(static_cast<size_t>(1536) * channels);
    for (auto _ : state) {
        for (const auto& w : words)
            decoder->DecodeFrame(w.data(), static_cast<ULONG>(w.size() * 2), pcm.data());
        benchmark::DoNotOptimize(pcm.data());
    }
    Report(state);
}

void BM_Spatifex(benchmark::State& state)
{
    // Argument 1: the SSE2 routines, 0: the portable ones.
    RunSpatifex(state, state.range(0) != 0, 6, [](IAc3Decoder& decoder) {
        Ac3Options o;
        decoder.Open(&o);
        o.OutputChannels = 6;
        o.OutputMode = 7;
        o.SurroundDelay = o.BackSurroundDelay = 0.0f;
        decoder.SetOptions(&o);
    });
}

// As the compressed pin decodes: eight channels, which the windowing keeps in 64-bit rows for the
// arrangement after it.
void BM_SpatifexEightChannels(benchmark::State& state)
{
    RunSpatifex(state, Ac3UsesSse2(), 8, [](IAc3Decoder& decoder) { CDecodingPin::ConfigureAc3(decoder); });
}

void BM_Libavcodec(benchmark::State& state)
{
    if (RunLibavcodec(state, AV_CODEC_ID_AC3, Frames()))
        Report(state);
}

void BM_Liba52(benchmark::State& state)
{
    const auto& frames = Frames();
    std::vector<std::vector<uint8_t>> padded;
    for (const auto& f : frames) {
        padded.push_back(f);
        padded.back().resize(3840, 0);
    }
    a52_state_t* a52 = a52_init(0);
    if (frames.empty() || !a52) {
        state.SkipWithError("no stream or decoder");
        return;
    }
    for (auto _ : state) {
        for (auto& f : padded) {
            int flags = A52_3F2R | A52_LFE;
            sample_t level = 1.0f;
            a52_frame(a52, f.data(), &flags, &level, 0.0f);
            for (int b = 0; b < 6; ++b)
                a52_block(a52);
            benchmark::DoNotOptimize(a52_samples(a52));
        }
    }
    a52_free(a52);
    Report(state);
}

BENCHMARK(BM_Spatifex)->ArgName("sse2")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SpatifexEightChannels)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Libavcodec)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Liba52)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    InterleavedArguments arguments(argc, argv);
    benchmark::Initialize(arguments.Count(), arguments.Words());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_Spatifex/sse2:1", "BM_Libavcodec");
    reporter.PrintRatio("BM_Spatifex/sse2:0", "BM_Libavcodec");
    reporter.PrintRatio("BM_Spatifex/sse2:1", "BM_Liba52");
    benchmark::Shutdown();
    return 0;
}
