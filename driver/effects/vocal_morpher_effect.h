#pragma once
// Effect type 12: the formants of a spoken phoneme imposed on the signal. Four state-variable band-passes
// per channel, their coefficients blended between phoneme A's and phoneme B's, a low-frequency oscillator
// sweeping the blend.
#include "driver/effects/effect_processor.h"
#include "driver/effects/slot_effect.h"

class CVocalMorpherProcessor : public CEffectProcessor {
public:
    static constexpr ULONG kFormants = 4;
    static constexpr ULONG kChannels = 2;

    explicit CVocalMorpherProcessor(INodeOutput* upstream);

    // Indexes into PhonemeTable (the records keep them in range) and tunings in semitones.
    void SetPhonemeA(ULONG index);
    void SetPhonemeACoarseTuning(LONG semitones);
    void SetPhonemeB(ULONG index);
    void SetPhonemeBCoarseTuning(LONG semitones);
    // 0 sine, 1 triangle, 2 sawtooth.
    void SetWaveform(LONG waveform);
    void SetRate(float rate);

    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) override;

    // A phoneme's formant coefficients: frequency coefficients f and dampings q = 1/Q.
    struct Formants {
        float f[kFormants];
        float q[kFormants];
    };
    const Formants& PhonemeA() const { return m_A; }
    const Formants& PhonemeB() const { return m_B; }
    // The oscillator's value S: -1 is phoneme A alone, +1 phoneme B alone.
    float OscillatorValue() const { return m_S; }
    float OscillatorIncrement() const { return m_K; }

protected:
    NTSTATUS OnStateChange(KSSTATE state) override;
    void OnFormatChange(const SampleFormat& format) override;

private:
    void Design(Formants& formants, ULONG index, LONG tuning) const;
    void UpdateIncrement();
    void ClearFilters();
    float StepOscillator();

    float m_Fs;
    float m_FsOsc = 48000.0f;
    LONG m_Waveform = 0;
    float m_OscRate = 0.0f;
    float m_Dir = 1.0f;
    float m_S = 1.0f;
    float m_W = 0.0f;
    float m_K = 0.0f;
    Formants m_A{};
    Formants m_B{};
    ULONG m_PhonemeA = 0;
    LONG m_TuningA = 0;
    ULONG m_PhonemeB = 10;
    LONG m_TuningB = 0;
    float m_Low[kChannels][kFormants] = {};
    float m_Band[kChannels][kFormants] = {};
    float m_Mix = 1.0f;
};

using CVocalMorpherEffect = CProcessorEffect<CVocalMorpherProcessor, EffectTypeVocalMorpher>;
