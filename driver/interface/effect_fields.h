#pragma once
// The published properties of the effect types other than the reverb, as a client of the effect-slot sets
// of versions 4 and 5 sees them: each type's record of single 32-bit words and one table giving every
// property's name, kind, inclusive range and default. The driver's records check and store from these
// tables; the device-control server describes the parameters from them.
#include "platform/base/windows_types.h"

enum class EffectFieldKind : BYTE {
    Uint,   // unsigned 32-bit: a negative value read as unsigned is out of range
    Int,    // signed 32-bit
    Float,  // single float; NaN is never in range
};

// One published property. Integer ranges and defaults are exact in single precision. The name is the
// property's field name in its type's `...Values` record, as clients and tools name it.
struct EffectField {
    const char* Name;
    EffectFieldKind Kind;
    float Low;
    float High;
    float Default;
};

// ---- type 1: AGC compressor ----

struct AgcCompressorValues {
    ULONG OnOff;
};
struct AgcCompressorTraits {
    using Values = AgcCompressorValues;
    static constexpr EffectField Fields[] = {{"OnOff", EffectFieldKind::Uint, 0, 1, 1}};
};

// ---- type 2: auto-wah ----

struct AutoWahValues {
    float AttackTime;
    float ReleaseTime;
    LONG Resonance;
    LONG PeakLevel;
};
struct AutoWahTraits {
    using Values = AutoWahValues;
    static constexpr EffectField Fields[] = {
        {"AttackTime", EffectFieldKind::Float, 0.0001f, 1.0f, 0.06f},
        {"ReleaseTime", EffectFieldKind::Float, 0.0001f, 1.0f, 0.06f},
        {"Resonance", EffectFieldKind::Int, 600, 6000, 6000},
        {"PeakLevel", EffectFieldKind::Int, -9000, 9000, 2100},
    };
};

// ---- types 3 and 7: chorus and flanger, one layout ----

struct ModulatedDelayValues {
    ULONG Waveform;
    LONG Phase;
    float Rate;
    float Depth;
    float Feedback;
    float Delay;
};
using ChorusValues = ModulatedDelayValues;
using FlangerValues = ModulatedDelayValues;

struct ChorusTraits {
    using Values = ChorusValues;
    static constexpr EffectField Fields[] = {
        {"Waveform", EffectFieldKind::Uint, 0, 1, 1},
        {"Phase", EffectFieldKind::Int, -180, 180, 90},
        {"Rate", EffectFieldKind::Float, 0.0f, 10.0f, 1.1f},
        {"Depth", EffectFieldKind::Float, 0.0f, 1.0f, 0.1f},
        {"Feedback", EffectFieldKind::Float, -1.0f, 1.0f, 0.25f},
        {"Delay", EffectFieldKind::Float, 0.0f, 0.016f, 0.016f},
    };
};
struct FlangerTraits {
    using Values = FlangerValues;
    static constexpr EffectField Fields[] = {
        {"Waveform", EffectFieldKind::Uint, 0, 1, 1},
        {"Phase", EffectFieldKind::Int, -180, 180, 0},
        {"Rate", EffectFieldKind::Float, 0.0f, 10.0f, 0.27f},
        {"Depth", EffectFieldKind::Float, 0.0f, 1.0f, 1.0f},
        {"Feedback", EffectFieldKind::Float, -1.0f, 1.0f, -0.5f},
        {"Delay", EffectFieldKind::Float, 0.0f, 0.004f, 0.0002f},
    };
};

// ---- type 4: distortion ----

struct DistortionValues {
    float Edge;
    LONG Gain;
    float LowPassCutOff;
    float EqCenter;
    float EqBandwidth;
};
struct DistortionTraits {
    using Values = DistortionValues;
    static constexpr EffectField Fields[] = {
        {"Edge", EffectFieldKind::Float, 0.0f, 1.0f, 0.2f},
        {"Gain", EffectFieldKind::Int, -6000, 0, -2600},
        {"LowPassCutOff", EffectFieldKind::Float, 80.0f, 24000.0f, 8000.0f},
        {"EqCenter", EffectFieldKind::Float, 80.0f, 24000.0f, 3600.0f},
        {"EqBandwidth", EffectFieldKind::Float, 80.0f, 24000.0f, 3600.0f},
    };
};

// ---- type 5: echo ----

struct EchoValues {
    float Delay;
    float LRDelay;
    float Damping;
    float Feedback;
    float Spread;
};
struct EchoTraits {
    using Values = EchoValues;
    static constexpr EffectField Fields[] = {
        {"Delay", EffectFieldKind::Float, 0.0f, 0.207f, 0.1f},
        {"LRDelay", EffectFieldKind::Float, 0.0f, 0.404f, 0.1f},
        {"Damping", EffectFieldKind::Float, 0.0f, 0.99f, 0.5f},
        {"Feedback", EffectFieldKind::Float, 0.0f, 1.0f, 0.5f},
        {"Spread", EffectFieldKind::Float, -1.0f, 1.0f, -1.0f},
    };
};

// ---- type 6: equaliser ----

struct EqualizerValues {
    LONG LowGain;
    float LowCutOff;
    LONG Mid1Gain;
    float Mid1Center;
    float Mid1Width;
    LONG Mid2Gain;
    float Mid2Center;
    float Mid2Width;
    LONG HighGain;
    float HighCutOff;
};
struct EqualizerTraits {
    using Values = EqualizerValues;
    static constexpr EffectField Fields[] = {
        {"LowGain", EffectFieldKind::Int, -1800, 1800, 0},
        {"LowCutOff", EffectFieldKind::Float, 50.0f, 800.0f, 200.0f},
        {"Mid1Gain", EffectFieldKind::Int, -1800, 1800, 0},
        {"Mid1Center", EffectFieldKind::Float, 200.0f, 3000.0f, 500.0f},
        {"Mid1Width", EffectFieldKind::Float, 0.01f, 1.0f, 1.0f},
        {"Mid2Gain", EffectFieldKind::Int, -1800, 1800, 0},
        {"Mid2Center", EffectFieldKind::Float, 1000.0f, 8000.0f, 3000.0f},
        {"Mid2Width", EffectFieldKind::Float, 0.01f, 1.0f, 1.0f},
        {"HighGain", EffectFieldKind::Int, -1800, 1800, 0},
        {"HighCutOff", EffectFieldKind::Float, 4000.0f, 16000.0f, 6000.0f},
    };
};

// ---- type 8: frequency shifter ----

struct FrequencyShifterValues {
    float Frequency;
    ULONG LeftDirection;
    ULONG RightDirection;
};
struct FrequencyShifterTraits {
    using Values = FrequencyShifterValues;
    static constexpr EffectField Fields[] = {
        {"Frequency", EffectFieldKind::Float, 0.0f, 24000.0f, 0.0f},
        {"LeftDirection", EffectFieldKind::Uint, 0, 2, 0},
        {"RightDirection", EffectFieldKind::Uint, 0, 2, 0},
    };
};

// ---- type 9: pitch shifter ----

struct PitchShifterValues {
    LONG CoarseTune;
    LONG FineTune;
};
struct PitchShifterTraits {
    using Values = PitchShifterValues;
    static constexpr EffectField Fields[] = {
        {"CoarseTune", EffectFieldKind::Int, -12, 12, 12},
        {"FineTune", EffectFieldKind::Int, -50, 50, 0},
    };
};

// ---- type 11: ring modulator ----

struct RingModulatorValues {
    float Frequency;
    float HighPassCutOff;
    ULONG Waveform;
};
struct RingModulatorTraits {
    using Values = RingModulatorValues;
    static constexpr EffectField Fields[] = {
        {"Frequency", EffectFieldKind::Float, 0.0f, 8000.0f, 440.0f},
        {"HighPassCutOff", EffectFieldKind::Float, 0.0f, 24000.0f, 800.0f},
        {"Waveform", EffectFieldKind::Uint, 0, 2, 0},
    };
};

// ---- type 12: vocal morpher ----

struct VocalMorpherValues {
    ULONG PhonemeA;
    LONG PhonemeACoarseTuning;
    ULONG PhonemeB;
    LONG PhonemeBCoarseTuning;
    ULONG Waveform;
    float Rate;
};
struct VocalMorpherTraits {
    using Values = VocalMorpherValues;
    static constexpr EffectField Fields[] = {
        {"PhonemeA", EffectFieldKind::Uint, 0, 29, 0},
        {"PhonemeACoarseTuning", EffectFieldKind::Int, -24, 24, 0},
        {"PhonemeB", EffectFieldKind::Uint, 0, 29, 10},
        {"PhonemeBCoarseTuning", EffectFieldKind::Int, -24, 24, 0},
        {"Waveform", EffectFieldKind::Uint, 0, 2, 0},
        {"Rate", EffectFieldKind::Float, 0.0f, 10.0f, 1.41f},
    };
};
