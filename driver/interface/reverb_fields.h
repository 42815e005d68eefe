#pragma once
// The reverb record's published words in record order (the two pans as their three components): each one's
// name (its field in ReverbValues, a pan's with the component), kind, the inclusive range its setter takes and
// its default, which is preset 0. The record's setters and
// everything that describes the reverb's parameters to a user read this one table.
#include <cfloat>
#include <iterator>

#include "driver/interface/effect_fields.h"

enum ReverbRecordField : ULONG {
    ReverbFieldEnvironment,
    ReverbFieldEnvironmentSize,
    ReverbFieldEnvironmentDiffusion,
    ReverbFieldRoom,
    ReverbFieldRoomHF,
    ReverbFieldRoomLF,
    ReverbFieldDecayTime,
    ReverbFieldDecayHFRatio,
    ReverbFieldDecayLFRatio,
    ReverbFieldReflections,
    ReverbFieldReflectionsDelay,
    ReverbFieldReflectionsPanX,
    ReverbFieldReflectionsPanY,
    ReverbFieldReflectionsPanZ,
    ReverbFieldReverb,
    ReverbFieldReverbDelay,
    ReverbFieldReverbPanX,
    ReverbFieldReverbPanY,
    ReverbFieldReverbPanZ,
    ReverbFieldEchoTime,
    ReverbFieldEchoDepth,
    ReverbFieldModulationTime,
    ReverbFieldModulationDepth,
    ReverbFieldAirAbsorptionHF,
    ReverbFieldHFReference,
    ReverbFieldLFReference,
    ReverbFieldRoomRolloffFactor,
    ReverbFieldFlags,
    ReverbRecordFieldCount
};

// A pan component only has to be finite: the whole float range, which refuses NaN and the infinities.
inline constexpr EffectField ReverbRecordFields[] = {
    {"Environment", EffectFieldKind::Uint, 0, 25, 0},
    {"EnvironmentSize", EffectFieldKind::Float, 1.0f, 100.0f, 7.5f},
    {"EnvironmentDiffusion", EffectFieldKind::Float, 0.0f, 1.0f, 1.0f},
    {"Room", EffectFieldKind::Int, -10000, 0, -1000},
    {"RoomHF", EffectFieldKind::Int, -10000, 0, -100},
    {"RoomLF", EffectFieldKind::Int, -10000, 0, 0},
    {"DecayTime", EffectFieldKind::Float, 0.1f, 20.0f, 1.49f},
    {"DecayHFRatio", EffectFieldKind::Float, 0.1f, 2.0f, 0.83f},
    {"DecayLFRatio", EffectFieldKind::Float, 0.1f, 2.0f, 1.0f},
    {"Reflections", EffectFieldKind::Int, -10000, 1000, -2602},
    {"ReflectionsDelay", EffectFieldKind::Float, 0.0f, 0.3f, 0.007f},
    {"ReflectionsPanX", EffectFieldKind::Float, -FLT_MAX, FLT_MAX, 0.0f},
    {"ReflectionsPanY", EffectFieldKind::Float, -FLT_MAX, FLT_MAX, 0.0f},
    {"ReflectionsPanZ", EffectFieldKind::Float, -FLT_MAX, FLT_MAX, 0.0f},
    {"Reverb", EffectFieldKind::Int, -10000, 2000, 200},
    {"ReverbDelay", EffectFieldKind::Float, 0.0f, 0.1f, 0.011f},
    {"ReverbPanX", EffectFieldKind::Float, -FLT_MAX, FLT_MAX, 0.0f},
    {"ReverbPanY", EffectFieldKind::Float, -FLT_MAX, FLT_MAX, 0.0f},
    {"ReverbPanZ", EffectFieldKind::Float, -FLT_MAX, FLT_MAX, 0.0f},
    {"EchoTime", EffectFieldKind::Float, 0.075f, 0.25f, 0.25f},
    {"EchoDepth", EffectFieldKind::Float, 0.0f, 1.0f, 0.0f},
    {"ModulationTime", EffectFieldKind::Float, 0.04f, 4.0f, 0.25f},
    {"ModulationDepth", EffectFieldKind::Float, 0.0f, 1.0f, 0.0f},
    {"AirAbsorptionHF", EffectFieldKind::Float, -100.0f, 0.0f, -5.0f},
    {"HFReference", EffectFieldKind::Float, 1000.0f, 20000.0f, 5000.0f},
    {"LFReference", EffectFieldKind::Float, 20.0f, 1000.0f, 250.0f},
    {"RoomRolloffFactor", EffectFieldKind::Float, 0.0f, 10.0f, 0.0f},
    {"Flags", EffectFieldKind::Uint, 0, 255, 63},
};
static_assert(std::size(ReverbRecordFields) == ReverbRecordFieldCount);

// A field's bounds and default in the type its setter takes.
template <class T>
constexpr T ReverbLow(ReverbRecordField n)
{
    return static_cast<T>(ReverbRecordFields[n].Low);
}
template <class T>
constexpr T ReverbHigh(ReverbRecordField n)
{
    return static_cast<T>(ReverbRecordFields[n].High);
}
template <class T>
constexpr T ReverbDefault(ReverbRecordField n)
{
    return static_cast<T>(ReverbRecordFields[n].Default);
}
