// One effect-slot period (48 kHz, 128 frames, mono bus) of every effect type whose class the slots load:
// built through the slot factory as a slot builds it, its version-5
// record at the defaults, running, with one second of noise in a loop on the bus. Beside it,
// bench_slot_effects_openal measures OpenAL Soft's effect of each type.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "driver/control/slot_effect_classes.h"

namespace {

constexpr ULONG Frames = 128;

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
        // Whole stretches: the bus's own share of the measured period stays small.
        for (size_t done = 0; done < buffer.Frames;) {
            const size_t n = std::min<size_t>(buffer.Frames - done, noise.size() - position);
            std::copy_n(noise.data() + position, n, buffer.Channel[0] + done);
            position = position + n == noise.size() ? 0 : position + n;
            done += n;
        }
        return STATUS_SUCCESS;
    }
    std::vector<float> noise = std::vector<float>(48000);
    size_t position = 0;
};

// Takes whatever the effect gives it.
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

const char* const TypeNames[EffectTypeCount] = {
    "none",   "compressor",        "auto-wah",      "chorus", "distortion",     "echo",          "equaliser",
    "flanger", "frequency shifter", "pitch shifter", "reverb", "ring modulator", "vocal morpher",
};

void SlotEffectPeriod(benchmark::State& state)
{
    const auto type = static_cast<ULONG>(state.range(0));
    InstallSlotEffectClasses();
    Bus bus;
    CSlotEffect* effect = CreateSlotEffect(type, &bus, 0, 30000);
    if (effect == nullptr) {
        state.SkipWithError("the slots do not load this type");
        return;
    }
    effect->AddRef();
    auto* end = new End(effect->GetProcessorOutput());
    effect->ResetToDefaults(5);
    effect->ApplyChanges();
    effect->GetProcessor().SetState(KSSTATE_RUN);
    alignas(16) static float storage[RenderBufferChannels][Frames];
    RenderBuffer buffer{};
    buffer.Frames = Frames;
    for (ULONG p = 0; p < RenderBufferChannels; ++p) buffer.Channel[p] = storage[p];
    INodeOutput& output = *effect->GetProcessorOutput();
    const PeriodContext period(0);
    for (int i = 0; i < 400; ++i) output.Render(buffer, period);
    for (auto _ : state) {
        output.Render(buffer, period);
        benchmark::DoNotOptimize(storage[0][Frames - 1]);
    }
    state.SetLabel(TypeNames[type]);
    delete end;
    effect->Release();
}
BENCHMARK(SlotEffectPeriod)
    ->ArgName("type")
    ->DenseRange(EffectTypeAgcCompressor, EffectTypeVocalMorpher)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
