#pragma once
// Effect type 9: a two-tap delay-line pitch shifter. The first channel is written into a line of 2052
// samples; two taps half a cycle apart sweep through it and a sine/cosine crossfade hides each tap's jump.
// Line length and tap range are counted in samples, whatever the rate.
#include "driver/effects/effect_processor.h"
#include "driver/effects/slot_effect.h"

class CPitchShifterProcessor : public CEffectProcessor {
public:
    static constexpr ULONG kLineLength = 2052;

    explicit CPitchShifterProcessor(INodeOutput* upstream);

    // Semitones and cents; the new step takes over at the crossfade's next wrap.
    void SetCoarseTune(LONG semitones);
    void SetFineTune(LONG cents);

    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) override;

    double Step() const { return m_Step; }
    double TargetStep() const { return m_TargetStep; }
    double FadeStep() const { return m_FadeStep; }
    double TargetFadeStep() const { return m_TargetFadeStep; }

protected:
    NTSTATUS OnStateChange(KSSTATE state) override;
    void OnFormatChange(const SampleFormat& format) override;

private:
    void UpdateTargets();
    void ClearLine();
    float ReadTap(float offset) const;

    float m_Line[kLineLength] = {};
    ULONG m_Write = 0;
    ULONG m_Rate;
    LONG m_Coarse = 12;
    LONG m_Fine = 0;
    double m_TapPos = 0.0;
    double m_Step = 0.0;
    double m_TargetStep = 0.0;
    double m_FadeCount = 0.0;
    double m_FadeStep = 0.0;
    double m_TargetFadeStep = 0.0;
};

using CPitchShifterEffect = CProcessorEffect<CPitchShifterProcessor, EffectTypePitchShifter>;
