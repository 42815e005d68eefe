// One 5.1 voice (48 kHz, 16-bit) on a stereo output, in a whole render engine period of 128 frames:
// folded down, as virtual speakers on headphones and on loudspeakers; beside one OpenAL Soft source
// playing a 5.1 buffer on a stereo loopback device (float, 128-frame updates) without and with HRTF.
// Each side is measured with one voice or source and with none; the table at the end sets the
// differences (the cost of the voice alone) side by side. The renderer's own period is measured on
// each kernel table too.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/engine_bench_support.h"
#include "bench/kernel_tables.h"
#include "driver/engine/channel_renderer.h"
#include "driver/engine/render_engine.h"
#include "driver/engine/voice.h"

namespace {

// Runs one second of six-channel tones through three paths, one 128-frame period per iteration:
// the render engine with a voice on a looping client pin, CChannelRenderer alone on prepared float
// blocks, and an OpenAL context on a loopback device. The engine and OpenAL cases are registered
// in pairs that differ in the last argument, 1 with the voice or source and 0 without.
// SurroundCostReporter finds these pairs by benchmark name and subtracts their medians, so
// function names and argument order have to stay in step with PrintTable.
constexpr ULONG Period = 30000;
constexpr ULONG FramesPerPeriod = 128;
constexpr ULONG Rate = 48000;
// One second at Rate. The tones have whole-number frequencies, so each channel ends on a full
// cycle and the looped material has no jump at the seam.
constexpr ULONG SourceFrames = 48000;
constexpr ULONG SourceChannels = 6;

// Six channels of tones, interleaved.
std::vector<SHORT> MakeMaterial()
{
    std::vector<SHORT> data(SourceFrames * SourceChannels);
    for (ULONG i = 0; i < SourceFrames; ++i) {
        for (ULONG c = 0; c < SourceChannels; ++c) {
            // Channel c carries 220 + 110 * c Hz, from 220 for the first to 770 for the sixth. The
            // leading double keeps the division by Rate from being an integer one.
            data[i * SourceChannels + c] =
                static_cast<SHORT>(6000 * std::sin(2 * 3.14159265 * (220 + 110 * c) * i / Rate));
        }
    }
    return data;
}

// Modes: 0 fold-down, 1 virtual headphones, 2 virtual loudspeakers.
const char* const ModeNames[] = {"fold-down", "headphones", "loudspeakers"};

// Arguments: mode, voices (0 or 1).
void EngineSurroundVoicePeriod(benchmark::State& state)
{
    ActiveTableScope scope(ActiveSignalKernels);
    const long mode = state.range(0);
    NTSTATUS status;
    auto* engine = new CRenderEngine(Period, false, &status);
    auto* chain = new NullChain(engine);
    engine->Settings.SetDynamicMix(false);
    engine->Settings.SetHeadphones(mode == 1);
    // The argument pairs are (1, 0) for fold-down, (0, 1) for headphones and (1, 1) for
    // loudspeakers.
    engine->Settings.StereoUpmix.SetEnable(mode == 1 ? 0 : 1, mode != 0 ? 1 : 0);
    SampleFormat format{Rate, 5, 2, 0x3};
    engine->RequestFormat(format);
    LoopingPin pin(MakeMaterial(), SampleFormat{Rate, 2, SourceChannels, 0x3F});
    CVoice* voice = nullptr;
    if (state.range(1) != 0) {
        voice = static_cast<CVoice*>(engine->CreateVoice(&pin, false));
        voice->SetState(KSSTATE_RUN);
    }
    CPeriodBuffer output;
    output.Allocate(FramesPerPeriod, 48);
    for (auto _ : state) {
        // A fresh copy of the buffer description each period, so changes made to its own fields do
        // not carry over into the next one.
        RenderBuffer b = output.Buffer;
        b.Frames = FramesPerPeriod;
        engine->Render(b, PeriodContext(0));
        benchmark::DoNotOptimize(b.Channel[0][17]);
    }
    state.SetLabel(ModeNames[mode]);
    if (voice != nullptr) {
        // The voice is looked up by its pin and goes before the engine that made it; the pin, a
        // local, outlives both.
        engine->DestroyVoice(&pin);
    }
    delete chain;
    delete engine;
}
BENCHMARK(EngineSurroundVoicePeriod)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The renderer's period alone. Arguments: kernel table, mode.
void RendererPeriod(benchmark::State& state)
{
    const BenchTable& table = BenchTables()[static_cast<size_t>(state.range(0))];
    const long mode = state.range(1);
    state.SetLabel(std::string(table.Name) + ", " + ModeNames[mode]);
    ActiveTableScope scope(table.Table);
    CChannelRenderer renderer;
    renderer.Setup(576);
    renderer.SetSampleRate(Rate);
    renderer.SetFormats(SampleFormat{Rate, 5, 2, 0x3}, SampleFormat{Rate, 5, SourceChannels, 0x3F});
    renderer.SetHeadphones(mode == 1);
    renderer.SetStereoProcessing(mode != 0);
    CPeriodBuffer source, output;
    source.Allocate(FramesPerPeriod, 48);
    output.Allocate(FramesPerPeriod, 48);
    const std::vector<SHORT> material = MakeMaterial();
    ULONG positions[RenderBufferChannels];
    const ULONG n = WalkPositions(SampleFormat{Rate, 5, SourceChannels, 0x3F}, positions);
    // Filled once, outside the timed loop: each iteration is handed the same first 128 frames of
    // the material.
    for (ULONG i = 0; i < FramesPerPeriod; ++i) {
        for (ULONG c = 0; c < n; ++c) {
            // WalkPositions says which channel block the c-th interleaved sample belongs to.
            // Dividing by 32768 brings the peak of 6000 to about 0.18 of full scale.
            source.Buffer.Channel[positions[c]][i] = material[i * SourceChannels + c] / 32768.0f;
        }
    }
    source.Buffer.Frames = FramesPerPeriod;
    for (auto _ : state) {
        renderer.Process(output.Buffer, source.Buffer);
        benchmark::DoNotOptimize(output.Buffer.Channel[0][17]);
    }
}
// BenchTables() is called here during static initialization, before main. Three tables would give
// 3 x 3 = 9 cases.
BENCHMARK(RendererPeriod)
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(BenchTables().size()) - 1, 1), {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

// Arguments: HRTF (0 or 1), sources (0 or 1).
void OpenAlSurroundPeriod(benchmark::State& state)
{
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (openLoopback == nullptr || renderSamples == nullptr) {
        state.SkipWithError("no loopback device");
        return;
    }
    const bool hrtf = state.range(0) != 0;
    ALCdevice* device = openLoopback(nullptr);
    // A loopback context needs its channel layout, sample type and rate stated. The refresh rate
    // asks for 128-frame updates: 48000 / 128 = 375 per second. The list ends with 0.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, static_cast<ALCint>(Rate), ALC_HRTF_SOFT, hrtf ? ALC_TRUE : ALC_FALSE,
                                 ALC_REFRESH, static_cast<ALCint>(Rate / FramesPerPeriod), 0};
    ALCcontext* context = device != nullptr ? alcCreateContext(device, attributes) : nullptr;
    if (context == nullptr) {
        state.SkipWithError("no loopback context");
        return;
    }
    alcMakeContextCurrent(context);
    ALCint hrtfOn = ALC_FALSE;
    alcGetIntegerv(device, ALC_HRTF_SOFT, 1, &hrtfOn);
    // The HRTF attribute is a request, so the state in force is read back. After SkipWithError the
    // timed loop does not run, and the function goes on to the clean-up below.
    if ((hrtfOn == ALC_TRUE) != hrtf) {
        state.SkipWithError("HRTF not as asked at 48 kHz");
    }
    // The 5.1 format belongs to an extension, so its value is looked up by name at run time.
    const ALenum format51 = alGetEnumValue("AL_FORMAT_51CHN16");
    ALuint buffer = 0;
    ALuint source = 0;
    if (state.range(1) != 0) {
        const std::vector<SHORT> data = MakeMaterial();
        alGenBuffers(1, &buffer);
        alBufferData(buffer, format51, data.data(), static_cast<ALsizei>(data.size() * sizeof(SHORT)), Rate);
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(source, AL_LOOPING, AL_TRUE);
        alSourcePlay(source);
        // OpenAL keeps the first error until it is read, so one check covers the calls from
        // alGenBuffers on, an unknown format included.
        if (alGetError() != AL_NO_ERROR) {
            state.SkipWithError("the 5.1 buffer does not play");
        }
    }
    std::vector<float> output(2 * FramesPerPeriod);
    for (auto _ : state) {
        renderSamples(device, output.data(), FramesPerPeriod);
        benchmark::DoNotOptimize(output[17]);
    }
    state.SetLabel(hrtf ? "HRTF" : "no HRTF");
    if (state.range(1) != 0) {
        // The source goes first, since a buffer still attached to a source cannot be deleted.
        alDeleteSources(1, &source);
        alDeleteBuffers(1, &buffer);
    }
    // The context is made non-current before it is destroyed, and the device is closed after its
    // context is gone.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(OpenAlSurroundPeriod)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

class SurroundCostReporter : public CostReporter {
public:
    void PrintTable() const
    {
        std::printf("\n%-34s %12s %16s %8s\n", "one 5.1 voice on stereo, per period", "engine us", "OpenAL us", "ratio");
        for (int mode = 0; mode < 3; ++mode) {
            const std::string m = std::to_string(mode);
            // With medians of 12 us with the voice and 5 us without, the cost is 7 us. Both
            // registrations use microseconds, which the column headings rely on.
            const double engine = Cost("EngineSurroundVoicePeriod/" + m + "/1", "EngineSurroundVoicePeriod/" + m + "/0");
            // Folded down beside OpenAL without HRTF, virtual speakers beside it with HRTF.
            const std::string h = mode == 0 ? "0" : "1";
            const double openal = Cost("OpenAlSurroundPeriod/" + h + "/1", "OpenAlSurroundPeriod/" + h + "/0");
            // A ratio of 0.75 means the engine's voice costs three quarters of OpenAL's source. It
            // prints as 0.00 when a case did not run, for instance under a filter.
            std::printf("%-34s %12.3f %16.3f %8.2f\n", ModeNames[mode], engine, openal,
                        openal > 0 && engine >= 0 ? engine / openal : 0.0);
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    SurroundCostReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Comes after the runs, because they fill the medians that the table reads.
    reporter.PrintTable();
    benchmark::Shutdown();
    return 0;
}
