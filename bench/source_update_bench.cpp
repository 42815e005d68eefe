// The per-period update of 3D voices in an environment (CVoiceParams::UpdatePeriod) for 64 and 256 voices
// heard through one listener on API version 3 (the room of slot 0) and version 5 (four sends), moving every
// period or still, beside OpenAL Soft moving as many sources with a direct filter and two auxiliary sends on a
// loopback device (48 kHz stereo, 128-frame updates). OpenAL renders as it updates, so its update cost is
// its moving period minus its still one; the engine's update runs alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "driver/control/effect_slot_host.h"
#include "driver/control/fx_slot_guids.h"
#include "driver/control/listener_context.h"
#include "driver/control/slot_effect_classes.h"
#include "driver/control/voice_params.h"
#include "driver/core/device/startup.h"
#include "driver/engine/render_engine.h"
#include "driver/engine/voice_params.h"
#include "bench/run_medians.h"
#include "openal_efx.h"

namespace {

constexpr ALCint Frames = 128;
constexpr ALCint Rate = 48000;

// A point on a circle of radius 3 around the listener, one step a period.
Ds3dVector OnCircle(int voice, int step)
{
    // A step turns a voice by 0.01 rad and neighbours stand 0.1 rad apart, so voice 0 reaches at
    // step 100 the angle 1.0 that voice 10 has at step 0. The height stays 0.5, so the distance
    // stays at about 3.04 and only the direction changes.
    const float a = 0.01f * static_cast<float>(step) + 0.1f * static_cast<float>(voice);
    return {3.0f * std::sin(a), 0.5f, 3.0f * std::cos(a)};
}

// One engine voice's parameter sinks.
struct Sinks {
    CVoiceMixParams Mix;
    CVoiceSpatialParams Spatial;
    CVoiceSendParams Send[4];
    // The result points into this object's Send array, so it may be used only while this Sinks
    // exists at the same address.
    VoiceSinks Of() { return {Mix, Spatial, {&Send[0], &Send[1], &Send[2], &Send[3]}}; }
};

// Arguments: voices, API version (3 or 5), moving (0 or 1).
void VoiceUpdatePeriod(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const ULONG version = static_cast<ULONG>(state.range(1));
    const bool moving = state.range(2) != 0;
    InitOrb4SlotDefaults();
    InitOrb5SlotDefaults();
    InstallSlotEffectClasses();
    // Starts as a failure, so only a success reported by the constructor lets the run go on.
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    CRenderEngine engine(30000, false, &status);
    if (status != STATUS_SUCCESS) {
        state.SkipWithError("no engine");
        return;
    }
    auto host = std::make_unique<CEffectSlotHost>(engine);
    auto list = std::make_unique<CListenerContextList>(host.get());
    list->Add(1);
    CListenerContext* context = list->Find(1);
    context->SetApiVersion(version);
    for (ULONG i = 0; i < CEffectSlotHost::SlotCount; ++i) {
        host->GetSlot(i)->Update();
    }
    // Voices and sinks each have their own allocation: their addresses hold while the vectors
    // grow, after AddVoice has been given the voice.
    std::vector<std::unique_ptr<CVoiceParams>> voices;
    std::vector<std::unique_ptr<Sinks>> sinks;
    for (int v = 0; v < count; ++v) {
        voices.push_back(std::make_unique<CVoiceParams>());
        sinks.push_back(std::make_unique<Sinks>());
        CVoiceParams& voice = *voices.back();
        voice.Ds3d.SetMode(Ds3dBufferParams::ModeNormal);
        voice.Ds3d.SetPosition(OnCircle(v, 0));
        // Set in both property sets, so the voice is occluded under either API version.
        voice.Orb3.SetOcclusion(-500);
        voice.Orb5.SetOcclusion(-500);
        // Entry n gets the GUID made from index n, so the four entries name the slots by index 0
        // to 3.
        for (ULONG entry = 0; entry < 4; ++entry) {
            GUID slot{};
            Orb5FxSlotGuidFromIndex(slot, entry);
            voice.Orb5.SetActiveFxSlot(entry, slot);
        }
        context->AddVoice(voice);
    }
    context->MarkChanged(CListenerContext::ListenerChanged);
    // The first period computes everything; the timed ones only what moved.
    list->UpdateAll();
    for (int v = 0; v < count; ++v) voices[v]->UpdatePeriod(sinks[v]->Of());

    // Setup placed the voices at step 0, so starting at 1 makes the first timed period a real
    // move.
    int step = 1;
    for (auto _ : state) {
        // A moving period changes both the voices and the listener, and the cost of setting the
        // positions is timed with the update. A still period skips this block and times the update
        // calls with nothing newly set.
        if (moving) {
            for (int v = 0; v < count; ++v) voices[v]->Ds3d.SetPosition(OnCircle(v, step));
            context->MarkChanged(CListenerContext::ListenerChanged);
            ++step;
        }
        list->UpdateAll();
        for (int v = 0; v < count; ++v) voices[v]->UpdatePeriod(sinks[v]->Of());
        benchmark::DoNotOptimize(sinks[0]->Spatial.Gain);
    }
    // The count is multiplied by the iterations and divided by the time, then inverted, which
    // gives seconds per voice: 64 voices in 32 us per iteration show as 500 ns.
    state.counters["per voice"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // The voices leave the context while both still exist. The list then goes before the host
    // whose pointer it was given, and the engine, declared first, outlives both.
    for (auto& voice : voices) context->RemoveVoice(*voice);
    context->Release();
    list.reset();
    host.reset();
}

// Arguments: sources, moving (0 or 1).
void OpenAlSourcePeriod(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool moving = state.range(1) != 0;
    // Pairs of attribute and value, ended by the 0. The refresh is 48000 / 128 = 375 updates a
    // second, one for each rendered block, and the mono source count asks for enough sources for
    // the largest run.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, Rate, ALC_MAX_AUXILIARY_SENDS, 2, ALC_MONO_SOURCES, count,
                                 ALC_REFRESH, Rate / Frames, 0};
    EfxLoopback loopback(attributes);
    if (!loopback.Ready()) {
        state.SkipWithError("no loopback context with effects");
        return;
    }
    Efx& efx = loopback.Entries;
    // One second of a sine at 0.05 rad per sample, about 382 Hz at 48 kHz. Its low level of 0.1
    // leaves room for many sources in the mix.
    std::vector<float> tone(Rate);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.1f * std::sin(0.05f * static_cast<float>(i));
    ALuint buffer = 0, effects[2] = {}, slots[2] = {}, filter = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO_FLOAT32, tone.data(), static_cast<ALsizei>(tone.size() * sizeof(float)), Rate);
    efx.GenEffects(2, effects);
    efx.Effecti(effects[0], AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    efx.Effecti(effects[1], AL_EFFECT_TYPE, AL_EFFECT_CHORUS);
    efx.GenSlots(2, slots);
    for (int s = 0; s < 2; ++s) efx.Sloti(slots[s], AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effects[s]));
    efx.GenFilters(1, &filter);
    // The gains are set before the filter is attached below, because OpenAL copies a filter's
    // settings when it is attached; a later change would not reach the sources. The direct path
    // and both sends share this one filter.
    efx.Filteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    efx.Filterf(filter, AL_LOWPASS_GAIN, 0.9f);
    efx.Filterf(filter, AL_LOWPASS_GAINHF, 0.5f);
    std::vector<ALuint> sources(static_cast<size_t>(count));
    alGenSources(count, sources.data());
    for (int v = 0; v < count; ++v) {
        const ALuint s = sources[v];
        alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(s, AL_LOOPING, AL_TRUE);
        alSourcei(s, AL_DIRECT_FILTER, static_cast<ALint>(filter));
        for (int send = 0; send < 2; ++send) {
            alSource3i(s, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slots[send]), send, static_cast<ALint>(filter));
        }
        const Ds3dVector p = OnCircle(v, 0);
        // Z changes sign because DirectSound's axes are left-handed and OpenAL's right-handed.
        // Voice 0 starts at Z = 3, in front of the listener, which is -3 here.
        alSource3f(s, AL_POSITION, p.X, p.Y, -p.Z);
        alSourcePlay(s);
    }
    // There is no return: after this error the timed loop runs no iterations, and the deletions
    // below still take place.
    if (alGetError() != AL_NO_ERROR) {
        state.SkipWithError("the sources were refused");
    }
    std::vector<float> output(2 * Frames);
    int step = 1;
    for (auto _ : state) {
        if (moving) {
            for (int v = 0; v < count; ++v) {
                const Ds3dVector p = OnCircle(v, step);
                alSource3f(sources[v], AL_POSITION, p.X, p.Y, -p.Z);
            }
            ++step;
        }
        loopback.Render(output.data(), Frames);
        benchmark::DoNotOptimize(output[17]);
    }
    state.counters["per source"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Sources go first, since OpenAL refuses to delete a buffer or slot that a source still uses.
    // The slots go before the effects they hold.
    alDeleteSources(count, sources.data());
    efx.DeleteFilters(1, &filter);
    efx.DeleteSlots(2, slots);
    efx.DeleteEffects(2, effects);
    alDeleteBuffers(1, &buffer);
}

// The arguments form the run names in this order, such as VoiceUpdatePeriod/64/3/1. PrintTable
// looks the medians up by those names, so a change of order, counts or argument names must be made
// there too.
BENCHMARK(VoiceUpdatePeriod)->ArgsProduct({{64, 256}, {3, 5}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenAlSourcePeriod)->ArgsProduct({{64, 256}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The medians side by side: per count, each version's moving update against OpenAL's moving period minus
// its still one, and the still update per voice.
class UpdateReporter : public benchmark::ConsoleReporter {
public:
    // Keeps the runs for the table, then passes them on so the usual console lines still appear.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        m_Medians.Take(runs);
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintTable() const
    {
        std::printf("\n%7s %8s %12s %12s %10s %14s\n", "voices", "version", "moving us", "OpenAL us", "ratio",
                    "still ns/voice");
        for (int count : {64, 256}) {
            const std::string n = std::to_string(count);
            const double openal =
                m_Medians.Median("OpenAlSourcePeriod/" + n + "/1") - m_Medians.Median("OpenAlSourcePeriod/" + n + "/0");
            for (int version : {3, 5}) {
                const std::string name = "VoiceUpdatePeriod/" + n + "/" + std::to_string(version);
                const double moving = m_Medians.Median(name + "/1");
                const double still = m_Medians.Median(name + "/0");
                // A negative median leaves the row out.
                if (moving < 0 || still < 0) continue;
                // The ratio prints as 0.00 when OpenAL's difference is not positive, which also
                // avoids a division by zero. Times are in the microseconds the benchmarks are
                // registered with, so 32 us for 64 still voices gives 1000 * 32 / 64 = 500 ns
                // each.
                std::printf("%7d %8d %12.2f %12.2f %10.2f %14.1f\n", count, version, moving, openal,
                            openal > 0 ? moving / openal : 0.0, 1000.0 * still / count);
            }
        }
    }

private:
    // Compares CPU time, not wall time, in the unit of each run.
    RunMedians m_Medians{[](const Run& run) { return run.GetAdjustedCPUTime(); }};
};

}  // namespace

int main(int argc, char** argv)
{
    InterleavedArguments arguments(argc, argv);
    benchmark::Initialize(arguments.Count(), arguments.Words());
    UpdateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the runs, since the table reads what ReportRuns has gathered.
    reporter.PrintTable();
    benchmark::Shutdown();
    return 0;
}
