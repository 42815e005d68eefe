#pragma once
// The reverb's physical parameter block and its conversion into the network's settings: delays in
// frames, filter designs and gains. Only the fields marked changed are recomputed; some changes pull
// others in (a density change redoes the diffusion gains, an echo time the decay filters).
#include "driver/engine/filter_sections.h"
#include "platform/base/windows_types.h"

constexpr ULONG ReverbFieldCount = 22;
constexpr ULONG ReverbAllFields = (1u << ReverbFieldCount) - 1;  // 0x3FFFFF

struct ReverbEngineParams : CDspObject {
    float Density = 1.0f;
    float Diffusion = 1.0f;
    float Gain = 0.3162278f;
    float GainHF = 0.8912509f;
    float GainLF = 1.0f;
    float DecayTime = 1.49f;
    float DecayTimeHF = 1.2367f;
    float DecayTimeLF = 1.49f;
    float ReflectionsGain = 0.0500035f;
    float ReflectionsDelay = 0.007f;
    float ReflectionsAzimuth = 0.0f;
    float ReflectionsSpread = 1.0f;
    float LateGain = 1.2589254f;
    float LateDelay = 0.011f;
    float LateAzimuth = 0.0f;
    float LateSpread = 1.0f;
    float EchoTime = 0.25f;
    float EchoDepth = 0.0f;
    float ModulationTime = 0.25f;
    float ModulationDepth = 0.0f;
    float HFReference = 5000.0f;
    float LFReference = 250.0f;
    ULONG ChangeMask = ReverbAllFields;

    // Field n in table order.
    float& Field(ULONG n);
    float Field(ULONG n) const;
};

// One biased second-order section: u = x + A1 u1 + A2 u2; y = B0 u + B1 u1 + B2 u2, times Gain.
struct ReverbFilterRecord {
    float Gain = 1.0f;
    float Reserved = 1.0f;
    float A1 = 0.0f;
    float A2 = 0.0f;
    float B0 = 1.0f;
    float B1 = 0.0f;
    float B2 = 0.0f;
};

struct ReverbConfig {
    ULONG Outputs = 0;
    ULONG Rate = 0;
    ULONG InputLineLength = 0;
    ULONG ReflectionBase = 0;
    ULONG OneSecond = 0;
    ULONG FourSeconds = 0;
    ULONG FdnLength[4] = {};

    bool operator==(const ReverbConfig&) const = default;
};
// The lengths of a rate (4 outputs).
ReverbConfig MakeReverbConfig(ULONG rate, ULONG outputs = 4);

struct ReverbReflection {
    ULONG Tap0, Tap1, CombLength;
    float CombCoef, Gain;
};
struct ReverbFdnLine {
    ULONG TapA, TapB;
    float DiffA, DiffB;
    ReverbFilterRecord Damp;
    float OutGain;
};
struct ReverbDiffuser {
    ULONG Tap[4];
    float Scale, FeedScale;
    ReverbFilterRecord Damp;
    ULONG Length;
    float OutGain;
};

struct ReverbNetworkParams {
    ReverbFilterRecord InputLowPass;
    ReverbFilterRecord InputHighPass;
    ReverbReflection Reflection[4];
    ReverbFdnLine Fdn[4];
    ULONG SegmentSource[3];
    ReverbFilterRecord SegmentFilter[3];
    ReverbDiffuser Diffuser[2];
    float ModPeriod, ModDepth;
    ULONG EchoLength;
    float EchoFeedback, EchoMix;
};

// What the conversion keeps between calls.
struct ReverbConversionState {
    float R[4] = {};
    float L4[4] = {};
    float L2[2] = {};
    ReverbConfig Config;
};

// Applies every change marked in the block to the set, then clears the mask.
void ConvertReverbParameters(ReverbConversionState& state, ReverbNetworkParams& set, ReverbEngineParams& block);

void DesignInputLowPass(ReverbFilterRecord& record, LONG mB, float f, float rate);
void DesignInputHighPass(ReverbFilterRecord& record, LONG mB, float f, float rate);
void DesignDecayShelf(ReverbFilterRecord& record, float a, float fL, float c, float fH, float rate);
void ComputeReverbPanGains(float azimuth, float spread, float* gains, ULONG count, ULONG outputs = 4);
// A level in mB of a linear gain, nearest with ties to even, not below -10000.
LONG ReverbGainToMillibels(float gain);

// n rounded up to a multiple of 4.
constexpr ULONG Ceil4(ULONG n) { return (n + 3u) & ~3u; }
