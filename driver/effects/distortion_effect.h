#pragma once
// Effect type 4: per channel a one-pole pre-filter, a logarithmic soft-clipping waveshaper driven by the
// edge, the output gain and a resonant band filter at the EQ centre. Every coefficient glides to a new value
// frame by frame. The output is wholly wet.
#include "driver/effects/effect_processor.h"
#include "driver/effects/slot_effect.h"

class CDistortionProcessor : public CEffectProcessor {
public:
    static constexpr ULONG ChannelCount = 2;
    // The gliding set.
    static constexpr ULONG GlideK1 = 0x01;
    static constexpr ULONG GlideK2 = 0x02;
    static constexpr ULONG GlideDrive = 0x04;
    static constexpr ULONG GlideOutputGain = 0x08;
    static constexpr ULONG GlideP1 = 0x10;
    static constexpr ULONG GlideP2 = 0x20;

    explicit CDistortionProcessor(INodeOutput* upstream);

    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) override;

    // Edge 0 to 1 (above 0.95 taken as 0.95); gain linear; frequencies in Hz.
    void SetEdge(float edge);
    void SetGain(float gain);
    void SetLowPassCutOff(float hz);
    void SetEqCenter(float hz);
    void SetEqBandwidth(float hz);
    // The record's gain in mB, as the hand-over converts it: 0 at -10000 mB or less.
    void SetGainMb(LONG mB);

    struct ChannelState {
        float M = 0.0f;  // pre-filter
        float S1 = 0.0f;
        float S0 = 0.0f;
    };

    float EdgeGain = 0.0f;
    float EqNorm = 0.0f;
    float Rate = 0.0f;
    float Gain = 0.0f;
    float OutputGainTarget = 0.0f, OutputGain = 0.0f;
    float EqCenter = 0.0f, EqBandwidth = 0.0f;
    float P1Target = 0.0f, P1 = 0.0f;
    float P2Target = 0.0f, P2 = 0.0f;
    float DriveTarget = 0.0f, Drive = 0.0f;
    float K1Target = 0.0f, K1 = 0.0f;
    float K2Target = 0.0f, K2 = 0.0f;
    float CutOff = 0.0f;
    ChannelState States[ChannelCount];
    ULONG Gliding = 0;

protected:
    NTSTATUS OnStateChange(KSSTATE state) override;
    void OnFormatChange(const SampleFormat& format) override;

private:
    void Initialize();
    void UpdateFilters();
    void Process(RenderBuffer& buffer);
    void StepGlides();
};

using CDistortionEffect = CProcessorEffect<CDistortionProcessor, EffectTypeDistortion>;
