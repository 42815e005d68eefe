// The tone stages of the output chain (Glintizer, graphic equaliser, bass management) on 7.1 at
// 48 kHz, per 128-frame period: settled, and with every band of the equaliser gliding.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "driver/effects/bass_node.h"
#include "driver/effects/equalizer_node.h"
#include "driver/effects/glintizer_node.h"
#include "driver/engine/period_buffer.h"

namespace {

constexpr ULONG Frames = 128;
constexpr SampleFormat Surround71{48000, SampleTypeFloat, 8, 0x63F};

// The engine's place: copies a fixed programme into the period.
class Programme : public INodeOutput {
public:
    Programme()
    {
        OutputFormat = Surround71;
        for (ULONG p = 0; p < RenderBufferChannels; ++p) {
            for (ULONG i = 0; i < Frames; ++i) {
                samples[p][i] = static_cast<float>(0.3 * std::sin(0.002 * (p + 1) * i) + 0.05 * std::sin(0.9 * i + p));
            }
        }
    }
    NTSTATUS RequestFormat(SampleFormat& format) override
    {
        OutputFormat = format;
        return STATUS_SUCCESS;
    }
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext&) override
    {
        for (ULONG p = 0; p < RenderBufferChannels; ++p) {
            for (ULONG i = 0; i < buffer.Frames; ++i) {
                buffer.Channel[p][i] = samples[p][i];
            }
        }
        return STATUS_SUCCESS;
    }
    float samples[RenderBufferChannels][Frames];
};

struct Chain {
    Programme source;
    std::unique_ptr<CGlintizerNode> glintizer;
    std::unique_ptr<CEqualizerNode> equaliser;
    std::unique_ptr<CBassNode> bass;
    CPeriodBuffer period;

    Chain()
    {
        InitGlintizerParameterSets();
        NTSTATUS status;
        glintizer.reset(new CGlintizerNode(&status, &source, 30000));
        equaliser.reset(new CEqualizerNode(&status, glintizer.get()));
        bass.reset(new CBassNode(&status, equaliser.get()));
        period.Allocate(Frames, 0);
        glintizer->SetAmount(50);
        glintizer->SetEnable(1);
        const LONG levels[EqBandCount] = {300, -200, 600, 0, 400, -500, 0, 900, 100, -300};
        equaliser->SetAllBandLevels(levels, 0);
        equaliser->SetEnable(1);
        bass->ManagementEnabled = 1;
    }
    ~Chain()
    {
        bass.reset();
        equaliser.reset();
        glintizer.reset();
    }
    void Render()
    {
        period.Buffer.Frames = Frames;
        bass->Render(period.Buffer, PeriodContext(0));
    }
};

void OutputChainSettled(benchmark::State& state)
{
    Chain chain;
    for (auto _ : state) {
        chain.Render();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(OutputChainSettled);

// Every band of every channel glides for the whole period (a redesign per 8 frames): the targets
// swing between +12 and -12 dB, further than one period's steps reach.
void OutputChainAllBandsGliding(benchmark::State& state)
{
    Chain chain;
    const LONG up[EqBandCount] = {1200, -1200, 1200, -1200, 1200, -1200, 1200, -1200, 1200, -1200};
    const LONG down[EqBandCount] = {-1200, 1200, -1200, 1200, -1200, 1200, -1200, 1200, -1200, 1200};
    bool flip = false;
    ULONG periods = 0;
    for (auto _ : state) {
        if (periods++ % 8 == 0) {
            state.PauseTiming();
            chain.equaliser->SetAllBandLevels(flip ? up : down, 1);
            flip = !flip;
            state.ResumeTiming();
        }
        chain.Render();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(OutputChainAllBandsGliding);

}  // namespace

BENCHMARK_MAIN();
