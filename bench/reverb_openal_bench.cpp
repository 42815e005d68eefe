// The outside reference for the reverb slot's period (bench_reverb): OpenAL Soft's EFX reverb on a loopback
// device, 48 kHz float, 128-frame updates, stereo and 5.1, one looping mono noise source. Each case runs
// with the source sending to an auxiliary slot that holds the reverb and without the slot; the reverb's own
// cost is the difference. Modes as bench_reverb's: steady, the decay time changed every 56 periods (a
// cross-fade), and after 10 s of silent input.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "openal_efx.h"

namespace {

constexpr ALCint Frames = 128;
constexpr ALCint Rate = 48000;

void OpenAlReverbPeriod(benchmark::State& state)
{
    const bool surround = state.range(0) != 0;
    const int mode = static_cast<int>(state.range(1));  // 0 steady, 1 cross-fading, 2 into silence
    const bool withSlot = state.range(2) != 0;
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, surround ? ALC_5POINT1_SOFT : ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, ALC_FREQUENCY, Rate,
                                 ALC_MAX_AUXILIARY_SENDS, 1, ALC_REFRESH, Rate / Frames, 0};
    EfxLoopback loopback(attributes);
    if (!loopback.Ready()) {
        state.SkipWithError("no loopback context with effects");
        return;
    }
    Efx& efx = loopback.Entries;

    std::vector<float> noise(Rate);
    std::mt19937 random{7};
    std::uniform_real_distribution<float> draw{-0.5f, 0.5f};
    for (float& x : noise) x = draw(random);
    ALuint buffer = 0, source = 0, effect = 0, slot = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO_FLOAT32, noise.data(), static_cast<ALsizei>(noise.size() * sizeof(float)), Rate);
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(source, AL_LOOPING, AL_TRUE);
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    if (withSlot) {
        efx.GenEffects(1, &effect);
        efx.Effecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        efx.GenSlots(1, &slot);
        efx.Sloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
        alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot), 0, AL_FILTER_NULL);
    }
    alSourcePlay(source);

    std::vector<float> output(static_cast<size_t>((surround ? 6 : 2) * Frames));
    for (int i = 0; i < 400; ++i) loopback.Render(output.data(), Frames);
    if (mode == 2) {
        alSourceStop(source);
        for (ALCint done = 0; done < 10 * Rate; done += Frames) loopback.Render(output.data(), Frames);
    }
    float decay = 1.49f;
    int period = 0;
    for (auto _ : state) {
        if (mode == 1 && withSlot && period++ % 56 == 0) {
            decay = decay == 1.49f ? 2.5f : 1.49f;
            efx.Effectf(effect, AL_EAXREVERB_DECAY_TIME, decay);
            efx.Sloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
        }
        loopback.Render(output.data(), Frames);
        benchmark::DoNotOptimize(output[Frames - 1]);
    }
    if (alGetError() != AL_NO_ERROR) state.SkipWithError("an OpenAL call failed");

    alSourceStop(source);
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
    if (withSlot) {
        efx.DeleteSlots(1, &slot);
        efx.DeleteEffects(1, &effect);
    }
}

BENCHMARK(OpenAlReverbPeriod)
    ->ArgNames({"surround", "mode", "slot"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
