// The outside reference for the slot effects' periods (bench_slot_effects): OpenAL Soft's EFX effect of each
// type at its defaults, on a loopback device, 48 kHz stereo float, 128-frame updates, one looping mono noise
// source. Each type runs with the source sending to an auxiliary slot that holds the effect and without the
// slot; the effect's own cost is the difference. Types the library does not have are skipped.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "openal_efx.h"

namespace {

constexpr ALCint Frames = 128;
constexpr ALCint Rate = 48000;

// The EFX type of each slot effect type 1 to 12 (the reverb is bench_reverb_openal's).
constexpr struct {
    const char* Name;
    ALint Type;
} EfxTypes[] = {
    {"compressor", AL_EFFECT_COMPRESSOR},
    {"auto-wah", AL_EFFECT_AUTOWAH},
    {"chorus", AL_EFFECT_CHORUS},
    {"distortion", AL_EFFECT_DISTORTION},
    {"echo", AL_EFFECT_ECHO},
    {"equaliser", AL_EFFECT_EQUALIZER},
    {"flanger", AL_EFFECT_FLANGER},
    {"frequency shifter", AL_EFFECT_FREQUENCY_SHIFTER},
    {"pitch shifter", AL_EFFECT_PITCH_SHIFTER},
    {"reverb", AL_EFFECT_EAXREVERB},
    {"ring modulator", AL_EFFECT_RING_MODULATOR},
    {"vocal morpher", AL_EFFECT_VOCAL_MORPHER},
};

void OpenAlSlotEffectPeriod(benchmark::State& state)
{
    const auto& type = EfxTypes[state.range(0) - 1];
    const bool withSlot = state.range(1) != 0;
    state.SetLabel(type.Name);
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, Rate, ALC_MAX_AUXILIARY_SENDS, 1, ALC_REFRESH, Rate / Frames, 0};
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
    bool refused = false;
    if (withSlot) {
        alGetError();
        efx.GenEffects(1, &effect);
        efx.Effecti(effect, AL_EFFECT_TYPE, type.Type);
        refused = alGetError() != AL_NO_ERROR;
        efx.GenSlots(1, &slot);
        if (!refused) {
            efx.Sloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
            alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot), 0, AL_FILTER_NULL);
        }
    }
    alSourcePlay(source);

    std::vector<float> output(static_cast<size_t>(2 * Frames));
    if (refused) {
        state.SkipWithError("the library has no effect of this type");
    } else {
        for (int i = 0; i < 400; ++i) loopback.Render(output.data(), Frames);
        for (auto _ : state) {
            loopback.Render(output.data(), Frames);
            benchmark::DoNotOptimize(output[Frames - 1]);
        }
        if (alGetError() != AL_NO_ERROR) state.SkipWithError("an OpenAL call failed");
    }

    alSourceStop(source);
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
    if (withSlot) {
        efx.DeleteSlots(1, &slot);
        efx.DeleteEffects(1, &effect);
    }
}

BENCHMARK(OpenAlSlotEffectPeriod)
    ->ArgNames({"type", "slot"})
    ->ArgsProduct({benchmark::CreateDenseRange(1, 12, 1), {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
