// One positional voice (48 kHz mono 16-bit) through the head-related filters, in a whole render
// engine period (128 frames, stereo and 6-channel output; the direction steady or new every
// period), beside one OpenAL Soft source rendered with HRTF on a loopback device (stereo float,
// 128-frame updates). Each side is measured with one voice or source and with none, and the table
// at the end sets the differences (the cost of the voice alone) side by side.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/engine_bench_support.h"
#include "bench/kernel_tables.h"
#include "driver/engine/render_engine.h"
#include "driver/engine/voice.h"

namespace {

constexpr ULONG Period = 30000;
constexpr ULONG FramesPerPeriod = 128;
constexpr ULONG Rate = 48000;
// One second at Rate, so the material's 440 Hz and 3100 Hz tones both end on a whole cycle and
// loop without a jump.
constexpr ULONG SourceFrames = 48000;
// Directions visited one per period when moving: every step changes the left record.
constexpr float Path[][2] = {{30, 0}, {-45, 10}, {90, -20}, {150, 30}, {-120, 0}, {10, 60}, {-80, -35}};
constexpr int PathLength = sizeof(Path) / sizeof(Path[0]);

std::vector<SHORT> MakeMaterial()
{
    std::vector<SHORT> data(SourceFrames);
    for (ULONG i = 0; i < SourceFrames; ++i) {
        data[i] = static_cast<SHORT>(8000 * std::sin(2 * 3.14159265 * 440 * i / Rate) +
                                     2000 * std::sin(2 * 3.14159265 * 3100 * i / Rate));
    }
    return data;
}

// Stands in for the game or application that places the voice: each update marks the voice
// positional and gives it a direction, taken from the same Path the OpenAL side uses.
class SteeringModel : public IParamModel {
public:
    explicit SteeringModel(bool moving) : m_Moving(moving) {}
    void UpdatePeriod(CParamClient& client) override
    {
        auto& voice = static_cast<CVoice&>(client);
        voice.SpatialParams.SetPositional(1);
        // The step advances only when moving, so updates take entries 0 to 6 and then start again
        // at 0. A steady voice stays at entry 0, 30 degrees to the side and level.
        const float* d = Path[m_Moving ? m_Step++ % PathLength : 0];
        voice.SpatialParams.SetDirection(d[0], d[1]);
    }

private:
    bool m_Moving;
    int m_Step = 0;
};

// Arguments: output channels (2 or 6), moving (0 or 1), voices (0 or 1).
void EnginePositionalPeriod(benchmark::State& state)
{
    // Passing the table that is already active keeps the choice of kernels; the scope is here to
    // enter its float mode and to put the control register back at the end.
    ActiveTableScope scope(ActiveSignalKernels);
    const bool six = state.range(0) == 6;
    NTSTATUS status;
    auto* engine = new CRenderEngine(Period, false, &status);
    auto* chain = new NullChain(engine);
    engine->Settings.SetDynamicMix(false);
    // The channel count and the mask have to agree: 0x3 has two bits set and 0x3F has six.
    SampleFormat format{Rate, 5, six ? 6u : 2u, six ? 0x3Fu : 0x3u};
    engine->RequestFormat(format);
    // The model and the pin are locals that the voice is given by address, so the voice is
    // destroyed below while both still exist.
    SteeringModel model(state.range(1) != 0);
    LoopingPin pin(MakeMaterial(), SampleFormat{Rate, 2, 1, 0x4});
    CVoice* voice = nullptr;
    // With no voice the loop times the engine's period alone, which is the baseline subtracted in
    // the final table.
    if (state.range(2) != 0) {
        voice = static_cast<CVoice*>(engine->CreateVoice(&pin, true));
        voice->AttachModel(&model);
        voice->SetState(KSSTATE_RUN);
    }
    CPeriodBuffer output;
    output.Allocate(FramesPerPeriod, 48);
    for (auto _ : state) {
        // A fresh copy each time, so every period starts from 128 frames whatever the render does
        // to its own descriptor.
        RenderBuffer b = output.Buffer;
        b.Frames = FramesPerPeriod;
        engine->Render(b, PeriodContext(0));
        benchmark::DoNotOptimize(b.Channel[0][17]);
    }
    if (voice != nullptr) {
        // The voice is found by its pin, and goes before the chain and the engine that made it.
        engine->DestroyVoice(&pin);
    }
    delete chain;
    delete engine;
}

// Arguments: moving (0 or 1), sources (0 or 1).
void OpenAlHrtfPeriod(benchmark::State& state)
{
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (openLoopback == nullptr || renderSamples == nullptr) {
        state.SkipWithError("no loopback device");
        return;
    }
    ALCdevice* device = openLoopback(nullptr);
    // Pairs ended by a zero. The refresh rate is 48000 / 128 = 375 updates a second, which asks
    // for the engine's 128-frame period.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, static_cast<ALCint>(Rate), ALC_HRTF_SOFT, ALC_TRUE,
                                 ALC_REFRESH, static_cast<ALCint>(Rate / FramesPerPeriod), 0};
    ALCcontext* context = device != nullptr ? alcCreateContext(device, attributes) : nullptr;
    if (context == nullptr) {
        state.SkipWithError("no loopback context");
        return;
    }
    alcMakeContextCurrent(context);
    // ALC_HRTF_SOFT above is only a request, so the device is asked what it granted. After the
    // error the timing loop runs no iterations, and control still reaches the cleanup at the end.
    ALCint hrtf = ALC_FALSE;
    alcGetIntegerv(device, ALC_HRTF_SOFT, 1, &hrtf);
    if (hrtf != ALC_TRUE) {
        state.SkipWithError("HRTF not available at 48 kHz");
    }
    const bool moving = state.range(0) != 0;
    const int sources = static_cast<int>(state.range(1));
    ALuint buffer = 0;
    ALuint source = 0;
    if (sources != 0) {
        const std::vector<SHORT> data = MakeMaterial();
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_MONO16, data.data(), static_cast<ALsizei>(data.size() * sizeof(SHORT)), Rate);
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(source, AL_LOOPING, AL_TRUE);
        // The position is relative to the listener, so the direction depends on nothing else.
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        // 30 degrees to the right and level: sin 30 is 0.5 and -cos 30 is -0.866. This is entry 0
        // of Path, so the steady cases of both sides use one direction.
        alSource3f(source, AL_POSITION, 0.5f, 0.0f, -0.866f);
        alSourcePlay(source);
    }
    std::vector<float> output(2 * FramesPerPeriod);
    int step = 0;
    for (auto _ : state) {
        if (moving && sources != 0) {
            // Its frame: x right, z behind; degrees to a unit vector.
            const float* d = Path[step++ % PathLength];
            // For {90, -20} this gives x = 0.940, y = -0.342 and z close to 0: right of the
            // listener and a little below.
            const float a = d[0] * 0.017453293f, e = d[1] * 0.017453293f;
            alSource3f(source, AL_POSITION, std::sin(a) * std::cos(e), std::sin(e), -std::cos(a) * std::cos(e));
        }
        renderSamples(device, output.data(), FramesPerPeriod);
        benchmark::DoNotOptimize(output[17]);
    }
    if (sources != 0) {
        // The source goes first, since a buffer still attached to a source cannot be deleted.
        alDeleteSources(1, &source);
        alDeleteBuffers(1, &buffer);
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

// The arguments become part of each name in this order, as in EnginePositionalPeriod/6/1/1, and
// PrintTable builds the same names to find its figures. A change of order here has to be made
// there too.
BENCHMARK(EnginePositionalPeriod)->ArgsProduct({{2, 6}, {0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenAlHrtfPeriod)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The cost of one voice beside one OpenAL source.
class VoiceCostReporter : public CostReporter {
public:
    // Each figure comes from a pair of runs, with one voice or source and with none. The OpenAL
    // figure is stereo in both channel rows, so the 6-channel engine cost is also set against
    // stereo. A ratio of 0.00 means that the OpenAL cost was not positive or the engine cost was
    // negative, not that the voice was free.
    void PrintTable() const
    {
        std::printf("\n%-22s %16s %16s %8s\n", "one voice, per period", "engine us", "OpenAL HRTF us", "ratio");
        for (int moving = 0; moving < 2; ++moving) {
            const std::string m = std::to_string(moving);
            const double openal = Cost("OpenAlHrtfPeriod/" + m + "/1", "OpenAlHrtfPeriod/" + m + "/0");
            for (int channels : {2, 6}) {
                const std::string c = std::to_string(channels);
                const double engine =
                    Cost("EnginePositionalPeriod/" + c + "/" + m + "/1", "EnginePositionalPeriod/" + c + "/" + m + "/0");
                const std::string name = c + " ch, " + (moving != 0 ? "new direction" : "steady");
                std::printf("%-22s %16.3f %16.3f %8.2f\n", name.c_str(), engine, openal,
                            openal > 0 && engine >= 0 ? engine / openal : 0.0);
            }
        }
    }
};

}  // namespace

// The table needs the reporter to have seen the runs, so it is printed after they finish.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    VoiceCostReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTable();
    benchmark::Shutdown();
    return 0;
}
