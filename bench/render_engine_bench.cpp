// One whole period of the render engine (48 kHz stereo float, 128 frames) with 1 to 256 resampled
// stereo voices on the table the driver chooses, beside the same number of non-positional sources
// rendered by OpenAL Soft through a loopback device (48 kHz stereo float, 128-frame updates); and the
// period with 64 voices on each kernel table. The tables at the end give the costs per period
// against the 2,667 us budget, and their ratios.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/engine_bench_support.h"
#include "bench/kernel_tables.h"
#include "driver/engine/render_engine.h"
#include "driver/engine/voice.h"

namespace {

constexpr ULONG Period = 30000;
constexpr ULONG FramesPerPeriod = 128;
constexpr double BudgetUs = 1e6 * FramesPerPeriod / 48000.0;
constexpr ULONG SourceRate = 44100;
// On the OpenAL side this steps 44100 * 1.01 / 48000, about 0.928 source frames per output frame,
// so read positions keep falling between samples and interpolation can't be skipped.
constexpr float Pitch = 1.01f;  // every voice and source resamples
// Exactly one second at SourceRate. The tones are whole numbers of hertz, so each completes whole
// cycles in the buffer and a loop joins without a jump.
constexpr ULONG SourceFrames = 44100;

// Two channels of 16-bit test material, a different tone per voice.
std::vector<SHORT> MakeMaterial(int voice)
{
    std::vector<SHORT> data(2 * SourceFrames);
    for (ULONG i = 0; i < SourceFrames; ++i) {
        const double t = static_cast<double>(i) / SourceRate;
        // Voice 0 gets 220 Hz left and 330 Hz right; voice 255 gets 2005 and 1605 Hz, still far
        // below half the source rate.
        data[2 * i] = static_cast<SHORT>(6000 * std::sin(2 * 3.14159265 * (220 + 7 * voice) * t));
        data[2 * i + 1] = static_cast<SHORT>(6000 * std::sin(2 * 3.14159265 * (330 + 5 * voice) * t));
    }
    return data;
}

class PitchModel : public IParamModel {
public:
    // The downcast is unchecked, so this model may be attached only to a CVoice, as
    // RunEnginePeriod does.
    void UpdatePeriod(CParamClient& client) override { static_cast<CVoice&>(client).MixParams.SetFrequencyRatio(Pitch); }
};

// Sets up the engine and its voices outside the timed loop, so only Render and the small buffer
// copy are measured. The kernel table is the caller's business: its ActiveTableScope stays alive
// until this returns.
void RunEnginePeriod(benchmark::State& state, int voices)
{
    NTSTATUS status;
    auto* engine = new CRenderEngine(Period, false, &status);
    auto* chain = new NullChain(engine);
    engine->Settings.SetDynamicMix(false);
    SampleFormat format{48000, 5, 2, 0x3};
    engine->RequestFormat(format);
    PitchModel model;
    // Each voice is created and later destroyed by its pin's address. Holding pins through
    // unique_ptr keeps those addresses fixed while the vector grows.
    std::vector<std::unique_ptr<LoopingPin>> pins;
    for (int v = 0; v < voices; ++v) {
        pins.push_back(std::make_unique<LoopingPin>(MakeMaterial(v), SampleFormat{SourceRate, 2, 2, 0x3}));
        auto* voice = static_cast<CVoice*>(engine->CreateVoice(pins.back().get(), false));
        voice->AttachModel(&model);
        voice->MixParams.SetChannelGain(0, 0.5f);
        voice->SetState(KSSTATE_RUN);
    }
    CPeriodBuffer output;
    output.Allocate(FramesPerPeriod, 48);
    for (auto _ : state) {
        // A fresh copy each pass, so nothing Render changes in the structure itself carries into
        // the next period.
        RenderBuffer b = output.Buffer;
        b.Frames = FramesPerPeriod;
        engine->Render(b, PeriodContext(0));
        benchmark::DoNotOptimize(b.Channel[0][17]);
    }
    // Voices go while their pins and the shared model still exist; both are locals that die only
    // when the function returns.
    for (auto& pin : pins) {
        engine->DestroyVoice(pin.get());
    }
    // The chain was constructed on the engine, so it is deleted first.
    delete chain;
    delete engine;
}

// On the table the selection chooses at load, as the driver runs (SPX_SIGNAL_KERNELS forces one).
void EnginePeriod(benchmark::State& state)
{
    ActiveTableScope scope(ActiveSignalKernels);
    RunEnginePeriod(state, static_cast<int>(state.range(0)));
}

// Arguments: voices, table.
void EnginePeriodOnTable(benchmark::State& state)
{
    // The index comes from the registration below, which covers 0 to size - 1. PrintTable reads
    // the same index back out of the benchmark's name.
    const BenchTable& table = BenchTables()[static_cast<size_t>(state.range(1))];
    state.SetLabel(table.Name);
    ActiveTableScope scope(table.Table);
    RunEnginePeriod(state, static_cast<int>(state.range(0)));
}

void OpenAlPeriod(benchmark::State& state)
{
    const int sources = static_cast<int>(state.range(0));
    // These are extension functions, looked up at run time. If either is absent the case is
    // reported as skipped rather than crashing on a null pointer.
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (openLoopback == nullptr || renderSamples == nullptr) {
        state.SkipWithError("no loopback device");
        return;
    }
    ALCdevice* device = openLoopback(nullptr);
    // Key and value pairs ended by a zero. The 256 stereo sources match the largest benchmark
    // argument, so raising that means raising this too. The refresh is 48000 / 128 = 375 updates a
    // second.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, 48000, ALC_STEREO_SOURCES, 256, ALC_MONO_SOURCES, 0,
                                 ALC_REFRESH, 48000 / static_cast<ALCint>(FramesPerPeriod), 0};
    ALCcontext* context = device != nullptr ? alcCreateContext(device, attributes) : nullptr;
    if (context == nullptr) {
        state.SkipWithError("no loopback context");
        return;
    }
    // The al calls below act on the current context, so this has to come before the first of them.
    alcMakeContextCurrent(context);
    // The same four-point cubic interpolation as the voices, when the mixer offers it.
    ALint resampler = alGetInteger(AL_DEFAULT_RESAMPLER_SOFT);
    auto resamplerName = reinterpret_cast<LPALGETSTRINGISOFT>(alGetProcAddress("alGetStringiSOFT"));
    // There is no break, so the last name containing "Cubic" wins; with no match the default
    // resampler stays. The label then shows which one was measured.
    for (ALint i = 0; resamplerName != nullptr && i < alGetInteger(AL_NUM_RESAMPLERS_SOFT); ++i) {
        if (std::strstr(resamplerName(AL_RESAMPLER_NAME_SOFT, i), "Cubic") != nullptr) {
            resampler = i;
        }
    }
    if (resamplerName != nullptr) {
        state.SetLabel(resamplerName(AL_RESAMPLER_NAME_SOFT, resampler));
    }
    std::vector<ALuint> buffers(static_cast<size_t>(sources));
    std::vector<ALuint> ids(static_cast<size_t>(sources));
    alGenBuffers(sources, buffers.data());
    alGenSources(sources, ids.data());
    for (int v = 0; v < sources; ++v) {
        const std::vector<SHORT> data = MakeMaterial(v);
        // OpenAL copies the samples during this call, so the vector may die at the end of each
        // pass.
        alBufferData(buffers[v], AL_FORMAT_STEREO16, data.data(), static_cast<ALsizei>(data.size() * sizeof(SHORT)),
                     SourceRate);
        alSourcei(ids[v], AL_BUFFER, static_cast<ALint>(buffers[v]));
        alSourcei(ids[v], AL_LOOPING, AL_TRUE);
        alSourcei(ids[v], AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(ids[v], AL_PITCH, Pitch);
        alSourcef(ids[v], AL_GAIN, 0.5f);
        alSourcei(ids[v], AL_SOURCE_RESAMPLER_SOFT, resampler);
        alSourcePlay(ids[v]);
    }
    // Interleaved, unlike the engine's separate channels: 256 floats for 128 frames, where index
    // 17 is the right sample of frame 8.
    std::vector<float> output(2 * FramesPerPeriod);
    for (auto _ : state) {
        renderSamples(device, output.data(), FramesPerPeriod);
        benchmark::DoNotOptimize(output[17]);
    }
    // Sources go first because a buffer still attached to a source can't be deleted. Likewise the
    // context is released before it is destroyed, and the device closes last.
    alDeleteSources(sources, ids.data());
    alDeleteBuffers(sources, buffers.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

// Both engines need the same voice counts, since PrintTable pairs them by that number; its second
// table also looks up the OpenAL time at 64.
BENCHMARK(EnginePeriod)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenAlPeriod)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(EnginePeriodOnTable)
    ->ArgsProduct({{64}, benchmark::CreateDenseRange(0, static_cast<int>(BenchTables().size()) - 1, 1)})
    ->Unit(benchmark::kMicrosecond);

// Keeps each case's processor time per period (the median of its runs; the machine is shared) so the two
// engines can be set side by side.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        m_Medians.Take(runs);
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintTable()
    {
        for (const std::string& name : m_Medians.Names()) {
            const double us = m_Medians.Median(name);
            const auto slash = name.find('/');
            // "EnginePeriod/16" has one slash and lands in m_Times["EnginePeriod"][16];
            // "EnginePeriodOnTable/64/2" has two and lands in m_TableTimes[2]. Every benchmark
            // here therefore needs plain numeric arguments: std::stoi throws on a name without one
            // or on a named argument such as "voices:16".
            const auto second = name.find('/', slash + 1);
            if (second != std::string::npos) {
                m_TableTimes[std::stoi(name.substr(second + 1))] = us;  // 64 voices on one table
            } else {
                m_Times[name.substr(0, slash)][std::stoi(name.substr(slash + 1))] = us;
            }
        }
        const auto engine = m_Times.find("EnginePeriod");
        const auto openal = m_Times.find("OpenAlPeriod");
        std::printf("\n%8s %14s %14s %10s %14s %14s %9s\n", "voices", "engine us", "OpenAL us", "budget us",
                    "engine/voice", "OpenAL/voice", "ratio");
        // Without EnginePeriod results, as under a filter, only the heading appears and the kernel
        // table comparison is left out too.
        if (engine == m_Times.end()) {
            return;
        }
        for (const auto& [voices, us] : engine->second) {
            // Zero marks an OpenAL case that did not run, and its ratio prints as 0.00. Otherwise
            // 40 us against 50 us gives 0.80, so below 1 the engine is cheaper.
            double other = 0;
            if (openal != m_Times.end() && openal->second.count(voices) != 0) {
                other = openal->second.at(voices);
            }
            std::printf("%8d %14.2f %14.2f %10.0f %14.3f %14.3f %9.2f\n", voices, us, other, BudgetUs, us / voices,
                        other / voices, other > 0 ? us / other : 0.0);
        }
        if (m_TableTimes.empty()) {
            return;
        }
        double openal64 = 0;
        if (openal != m_Times.end() && openal->second.count(64) != 0) {
            openal64 = openal->second.at(64);
        }
        // Table 0 is the baseline. If it took 80 us and another table 20 us, that row shows 4.00;
        // if it did not run, the column shows 0.00.
        const double portable = m_TableTimes.count(0) != 0 ? m_TableTimes.at(0) : 0.0;
        std::printf("\n64 voices %10s %14s %14s %14s\n", "table", "engine us", "portable/this", "this/OpenAL");
        for (const auto& [table, us] : m_TableTimes) {
            std::printf("%9s %10s %14.2f %14.2f %14.2f\n", "", BenchTables()[static_cast<size_t>(table)].Name, us,
                        us > 0 ? portable / us : 0.0, openal64 > 0 ? us / openal64 : 0.0);
        }
    }

private:
    // The time comes in the run's own unit. Every registration above asks for microseconds, which
    // the "us" headings and the budget rely on.
    RunMedians m_Medians{[](const Run& run) { return run.GetAdjustedCPUTime(); }};
    std::map<std::string, std::map<int, double>> m_Times;
    std::map<int, double> m_TableTimes;
};

}  // namespace

// Initialize must take the benchmark flags before the run, and PrintTable must follow it, because
// the reporter gathers its medians only as runs are reported.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTable();
    benchmark::Shutdown();
    return 0;
}
