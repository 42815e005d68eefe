// One effect-slot period (48 kHz, 128 frames, mono bus) of every effect type whose class the slots load:
// built through the slot factory as a slot builds it, its version-5
// record at the defaults, running, with one second of noise in a loop on the bus. Settled, the record stays
// at its defaults; gliding, every fourth period moves each float property between its default and halfway
// to its maximum, so the processor's glides are under way. Beside it, bench_slot_effects_openal measures
// OpenAL Soft's effect of each type.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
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
    const bool gliding = state.range(1) != 0;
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
    auto* records = dynamic_cast<IEffectTypeRecords*>(effect);
    const EffectRecordView record = records != nullptr ? records->RecordView(5) : EffectRecordView();
    // A float property's two values as words: its default and halfway to its maximum.
    std::vector<std::pair<ULONG, ULONG>> moves;
    for (ULONG n = 0; gliding && record && n < record.PropertyCount(); ++n) {
        const EffectField& field = record.Field(n);
        if (field.Kind != EffectFieldKind::Float) continue;
        moves.emplace_back(n, std::bit_cast<ULONG>(0.5f * (field.Default + field.High)));
    }
    ULONG count = 0;
    auto step = [&] {
        if (!moves.empty() && count % 4 == 0) {
            for (const auto& [n, word] : moves) {
                record.SetProperty(n, count % 8 == 0 ? word : EffectFieldDefault(record.Field(n)));
            }
            effect->ApplyChanges();
        }
        ++count;
        output.Render(buffer, period);
    };
    for (int i = 0; i < 400; ++i) step();
    for (auto _ : state) {
        step();
        benchmark::DoNotOptimize(storage[0][Frames - 1]);
    }
    state.SetLabel(std::string(TypeNames[type]) + (gliding ? ", gliding" : ""));
    delete end;
    effect->Release();
}
BENCHMARK(SlotEffectPeriod)
    ->ArgNames({"type", "gliding"})
    ->ArgsProduct({benchmark::CreateDenseRange(EffectTypeAgcCompressor, EffectTypeVocalMorpher, 1), {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
