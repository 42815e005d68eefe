#pragma once
// Effect type 8: single-sideband frequency shifting. The mono mean of the input goes through two all-pass
// chains whose outputs are a quadrature pair; combined with a quadrature carrier they give the "down" and
// the "up" sideband, and each output channel takes one of them or keeps its input, by the direction set for
// its side (even positions left, odd right).
#include "driver/effects/effect_processor.h"
#include "driver/effects/slot_effect.h"

class CFrequencyShifterProcessor : public CEffectProcessor {
public:
    explicit CFrequencyShifterProcessor(INodeOutput* upstream);

    void SetFrequency(float frequency);
    // 0 down, 1 up, anything else leaves the channel's input.
    void SetLeftDirection(LONG direction);
    void SetRightDirection(LONG direction);

    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) override;

    float PhaseStep() const { return m_PhaseStep; }

protected:
    NTSTATUS OnStateChange(KSSTATE state) override;
    void OnFormatChange(const SampleFormat& format) override;

private:
    static constexpr ULONG kStages = 3;

    // One all-pass chain: its coefficients, and each stage's state as written on the last two frames (the
    // one written on the frame of the same parity is read, then replaced).
    struct Chain {
        float c[kStages];
        float state[2][kStages];

        float Run(float x, ULONG parity);
    };

    void ClearStates();

    LONG m_LeftDirection = 0;
    LONG m_RightDirection = 0;
    float m_Fs;
    float m_Frequency = 0.0f;
    Chain m_A;
    Chain m_B;
    float m_XPrev = 0.0f;
    ULONG m_Parity = 0;
    float m_PhaseStep = 0.0f;
    float m_PhaseCount = 0.0f;
};

using CFrequencyShifterEffect = CProcessorEffect<CFrequencyShifterProcessor, EffectTypeFrequencyShifter>;
