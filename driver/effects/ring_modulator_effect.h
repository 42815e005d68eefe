#pragma once
// Effect type 11: a first-order high-pass whose cut-off glides towards its setting, then a carrier
// (sine, sawtooth or square) multiplied into every channel.
#include "driver/effects/effect_processor.h"
#include "driver/effects/slot_effect.h"
#include "driver/engine/filter_sections.h"

class CRingModulatorProcessor : public CEffectProcessor {
public:
    explicit CRingModulatorProcessor(INodeOutput* upstream);

    // The carrier's frequency in Hz; one whose increment would pass 1 (above half the rate) is ignored.
    void SetFrequency(float frequency);
    // The high-pass cut-off in Hz, reached by gliding; limited to half the rate.
    void SetHighPassCutOff(float cutOff);
    // 0 sine, 1 sawtooth, 2 square; any other code is the sine.
    void SetWaveform(LONG waveform);
    bool IsGliding() const { return m_CurrentCut != m_TargetCut; }

    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) override;

    float CurrentCut() const { return m_CurrentCut; }
    float TargetCut() const { return m_TargetCut; }
    const LfoOscillator& Carrier() const { return m_Carrier; }

protected:
    NTSTATUS OnStateChange(KSSTATE state) override;
    void OnFormatChange(const SampleFormat& format) override;

private:
    static constexpr ULONG kGlideBlock = 8;

    void Redesign();
    void StepGlide();

    ULONG m_Fs;
    float m_Frequency = 0.0f;
    float m_CutOff = 0.0f;
    LONG m_Waveform = 0;
    float m_CurrentCut = 0.0f;
    float m_TargetCut = 0.0f;
    LfoOscillator m_Carrier;
    OnePoleSection m_Sections[RenderBufferChannels];
};

using CRingModulatorEffect = CProcessorEffect<CRingModulatorProcessor, EffectTypeRingModulator>;
