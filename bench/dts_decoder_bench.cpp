// Decodes 60 s of 5.1 DTS at 1509 kb/s in memory with the driver's decoder, libavcodec and libdca, and
// prints how fast each runs against real time and against each other.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <dca.h>
#include <libavcodec/avcodec.h>
}

#include "bench/bench_support.h"
#include "driver/decoders/dts_decoder.h"

namespace {

// Cuts an ffmpeg-encoded DTS stream into frames and times three decoders on the same frames held
// in memory. One benchmark iteration decodes the whole stream, which is what lets Report turn
// iterations into a real-time factor. With no frames, each benchmark is skipped with an error
// instead of being timed. The ratios in main come from the medians that the reporter gathers
// during the runs.
const std::vector<std::vector<uint8_t>>& Frames()
{
    // Built on the first call and kept, so the encoder runs once per process; the benchmarks make
    // that call ahead of their timed loops.
    static const std::vector<std::vector<uint8_t>> frames = [] {
        std::vector<std::vector<uint8_t>> out;
        const std::vector<uint8_t> data = EncodeBenchStream("5.1(side)", "-c:a dca -strict -2 -b:a 1509k", "s51.dts");
        for (size_t pos = 0; pos + 10 <= data.size();) {
            uint64_t bits = 0;
            for (int i = 4; i < 10; ++i)
                bits = (bits << 8) | data[pos + i];
            // Bytes 4 to 9 form a 48-bit number whose bits 20 to 33 hold the frame size less one:
            // the low two bits of byte 5, byte 6 and the high half of byte 7. With 0, 0x7D and 0xB
            // there, the field is 2011 and the frame 2012 bytes.
            size_t size = ((bits >> 20) & 0x3FFF) + 1;
            // Stops at a lost sync word or a frame cut short at the end; the frames found before
            // it are kept.
            if (data[pos] != 0x7F || data[pos + 1] != 0xFE || pos + size > data.size())
                break;
            out.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(pos),
                             data.begin() + static_cast<std::ptrdiff_t>(pos + size));
            pos += size;
        }
        return out;
    }();
    return frames;
}

void Report(benchmark::State& state) { ReportStream(state, Frames().size()); }

void BM_Spatifex(benchmark::State& state)
{
    const auto& frames = Frames();
    IDtsDecoder* raw = nullptr;
    // With an empty stream the decoder is not created, so this return has nothing to free.
    if (frames.empty() || CreateDtsDecoder(&raw) < 0) {
        state.SkipWithError("no stream or decoder");
        return;
    }
    std::unique_ptr<IDtsDecoder> decoder(raw);
    DtsOptions o{};
    decoder->Open(&o);
    o.outputLayout = 8;
    o.outputChannels = 6;
    o.esMatrixMode = 2;
    decoder->SetOptions(&o);
    std::vector<BYTE> pcm(4096 * 6 * 2);
    for (auto _ : state) {
        for (const auto& f : frames) {
            ULONG produced = 0;
            decoder->DecodeFrame(f.data(), static_cast<ULONG>(f.size()), pcm.data(), static_cast<ULONG>(pcm.size()),
                                 &produced);
        }
        benchmark::DoNotOptimize(pcm.data());
    }
    Report(state);
}

void BM_Libavcodec(benchmark::State& state)
{
    if (RunLibavcodec(state, AV_CODEC_ID_DTS, Frames()))
        Report(state);
}

void BM_Libdca(benchmark::State& state)
{
    const auto& frames = Frames();
    std::vector<std::vector<uint8_t>> padded;
    for (const auto& f : frames) {
        padded.push_back(f);
        // Zeros behind the frame give a bit reader that looks ahead something to read inside the
        // vector.
        padded.back().resize(f.size() + 64, 0);
    }
    dca_state_t* dca = dca_init(0);
    if (frames.empty() || !dca) {
        state.SkipWithError("no stream or decoder");
        return;
    }
    for (auto _ : state) {
        for (auto& f : padded) {
            // The frame's sync information sets libdca up for the frame.
            int flags = 0, rate = 0, bitrate = 0, length = 0;
            if (dca_syncinfo(dca, f.data(), &flags, &rate, &bitrate, &length) <= 0)
                continue;
            // dca_syncinfo has written the stream's own layout to flags. Both flags and level are
            // set anew for each frame, as dca_frame may change them.
            flags = DCA_3F2R | DCA_LFE;
            sample_t level = 1.0f;
            dca_frame(dca, f.data(), &flags, &level, 0.0f);
            // The number of blocks depends on the frame, so it is asked for after dca_frame has
            // read the header.
            for (int b = 0; b < dca_blocks_num(dca); ++b)
                dca_block(dca);
            benchmark::DoNotOptimize(dca_samples(dca));
        }
    }
    dca_free(dca);
    Report(state);
}

// The three share one time unit, since PrintRatio divides their medians as they stand.
BENCHMARK(BM_Spatifex)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Libavcodec)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Libdca)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    InterleavedArguments arguments(argc, argv);
    benchmark::Initialize(arguments.Count(), arguments.Words());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Medians of 20 ms for the first name and 30 ms for the second print as 1.50x.
    reporter.PrintRatio("BM_Spatifex", "BM_Libavcodec");
    reporter.PrintRatio("BM_Spatifex", "BM_Libdca");
    benchmark::Shutdown();
    return 0;
}
