// One reverb slot period (48 kHz, 128 frames) on stereo and 5.1: steady with noise in, with a parameter
// change cross-fading in every period, and after 10 s of silent input.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "driver/effects/reverb_effect.h"
#include "driver/engine/period_buffer.h"

namespace {

constexpr ULONG Frames = 128;

// The slot bus's place: one second of mono noise played in a loop (drawn beforehand, as the outside
// reference plays a looping buffer), or silence.
class Bus : public INodeOutput {
public:
    Bus()
    {
        OutputFormat = {48000, SampleTypeFloat, 1, 0};
        std::mt19937 random{7};
        std::uniform_real_distribution<float> draw{-0.5f, 0.5f};
        for (float& x : noise) x = draw(random);
    }
    NTSTATUS RequestFormat(SampleFormat& format) override
    {
        OutputFormat = format;
        return STATUS_SUCCESS;
    }
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext&) override
    {
        for (ULONG i = 0; i < buffer.Frames; ++i) {
            buffer.Channel[0][i] = silent ? 0.0f : noise[position];
            if (++position == noise.size()) position = 0;
        }
        return STATUS_SUCCESS;
    }
    bool silent = false;
    std::vector<float> noise = std::vector<float>(48000);
    size_t position = 0;
};

// Accepts whatever the reverb gives it.
class End : public CStreamNode {
public:
    using CStreamNode::CStreamNode;
    NTSTATUS SetState(KSSTATE) override { return STATUS_SUCCESS; }
    NTSTATUS OnInputFormat(const SampleFormat& format) override
    {
        InputFormat = format;
        return STATUS_SUCCESS;
    }
};

void ReverbPeriod(benchmark::State& state)
{
    const ULONG mask = static_cast<ULONG>(state.range(0));
    const int mode = static_cast<int>(state.range(1));  // 0 steady, 1 cross-fading, 2 into silence
    Bus bus;
    auto reverb = std::make_unique<CReverbProcessor>(&bus, 30000);
    auto end = std::make_unique<End>(reverb.get());
    SampleFormat layout{48000, SampleTypeFloat, static_cast<ULONG>(__builtin_popcount(mask)), mask};
    reverb->RequestFormat(layout);
    reverb->SetState(KSSTATE_RUN);
    alignas(16) static float storage[RenderBufferChannels][Frames];
    RenderBuffer buffer{};
    buffer.Frames = Frames;
    for (ULONG p = 0; p < RenderBufferChannels; ++p) buffer.Channel[p] = storage[p];
    for (int i = 0; i < 400; ++i) reverb->Render(buffer, PeriodContext(0));
    if (mode == 2) {
        bus.silent = true;
        for (ULONG done = 0; done < 10 * 48000; done += Frames) reverb->Render(buffer, PeriodContext(0));
    }
    ReverbEngineParams block;
    block.ChangeMask = 0;
    int period = 0;
    for (auto _ : state) {
        if (mode == 1 && period++ % 56 == 0) {
            block.DecayTime = block.DecayTime == 1.49f ? 2.5f : 1.49f;
            block.ChangeMask = 1u << 5;
            reverb->HandOver(block);
        }
        reverb->Render(buffer, PeriodContext(0));
        benchmark::DoNotOptimize(storage[0][Frames - 1]);
    }
    end.reset();
    reverb.reset();
}
BENCHMARK(ReverbPeriod)
    ->ArgNames({"mask", "mode"})
    ->Args({0x3, 0})
    ->Args({0x3F, 0})
    ->Args({0x3, 1})
    ->Args({0x3F, 1})
    ->Args({0x3, 2});

}  // namespace

BENCHMARK_MAIN();
