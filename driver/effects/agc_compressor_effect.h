#pragma once
// Effect type 1: an automatic gain control. The power of each channel after a 200 Hz high-pass is smoothed,
// the loudest channel sets a gain that gives full make-up below a fixed threshold and compresses above it,
// and the gain is applied to the input delayed 20 ms, so that it moves before the sound that causes it
// arrives. Switched off, the input passes at unity on a short delay; a change of delay cross-fades.
#include "driver/effects/block_math.h"
#include "driver/effects/effect_processor.h"
#include "driver/effects/slot_effect.h"
#include "driver/engine/filter_sections.h"

// One channel's look-ahead: 50 ms at 48 kHz.
struct AgcLookAheadLine : CDspObject {
    static constexpr ULONG Length = 2400;
    float Samples[Length] = {};
    ULONG Position = 0;  // where the next sample is written

    // Stores each frame and replaces it with the cross-fade of the two taps, times the frame's gain.
    void Delay(float* samples, ULONG frames, ULONG tapA, ULONG tapB, const float* fades, const float* gains);
};

class CAgcCompressorProcessor : public CEffectProcessor {
public:
    static constexpr ULONG ChannelCount = 2;

    explicit CAgcCompressorProcessor(INodeOutput* upstream);

    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) override;

    void SetOnOff(ULONG on);
    // The look-ahead in seconds: the tap not in use takes its delay in frames and the cross-fade moves to it.
    void ApplyLimitValue(float seconds);

    struct HighPass {
        float B;
        float A;
    };
    // The detector high-pass for a rate: -3 dB at 200 Hz (at 8000 Hz below 11025 Hz), unit gain at half the rate.
    static HighPass LookupRateCoefficients(ULONG rate);

    AgcLookAheadLine Lines[ChannelCount];
    ULONG TapA = 0;
    ULONG TapB = 0;
    bool On = true;
    float AttackCoefficient = 0.0f;
    float ReleaseCoefficient = 0.0f;
    float Slope = 0.0f;
    float MakeUpGain = 0.0f;
    float Threshold = 0.0f;  // bels of power
    float Weight = 0.0f;
    float PowerCoefficient = 0.0f;
    float OutputCoefficient = 0.0f;
    float SavedWeight = 0.0f;
    float SavedMakeUpGain = 0.0f;
    ULONG RestoreDelay = 0;
    ULONG Rate = 0;
    bool FadingUp = false;
    bool FadingDown = false;
    HighPass Detector{};
    float Fade = 1.0f;  // 1 reads tap A alone, 0 tap B alone
    float FadeStep = 0.0f;
    float PreviousInput[ChannelCount] = {};
    float PreviousOutput[ChannelCount] = {};
    float Power[ChannelCount] = {};
    float Envelope = 1.0f;
    float SmoothedGain = 1.0f;
    float OutputGain = 1.0f;
    float LookAheadTime = 0.0f;
    float ReleaseTime = 0.0f;
    float AttackTime = 0.0f;

protected:
    NTSTATUS OnStateChange(KSSTATE state) override;
    void OnFormatChange(const SampleFormat& format) override;

private:
    void Initialize();
    void Process(RenderBuffer& buffer);
    // Each frame's largest smoothed power after the detector high-pass.
    template <ULONG Channels>
    void Detect(const float* const* in, ULONG frames, float* peaks);
    // The envelope, smoothed and output gains and the cross-fade step by step: for each frame the output
    // gain and cross-fade position it is played with.
    void Smooth(const float* mapped, ULONG frames, float* applied, float* fades);

    // Each frame's largest power becomes the amplitude gain d of that level.
    void MapLevels(float* values, ULONG frames) const;

    const BlockMath& m_Math;  // the signal kernels' choice at construction
};

using CAgcCompressorEffect = CProcessorEffect<CAgcCompressorProcessor, EffectTypeAgcCompressor>;
