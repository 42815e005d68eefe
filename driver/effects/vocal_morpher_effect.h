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
        alignas(16) float f[kFormants];
        alignas(16) float q[kFormants];
    };
    const Formants& PhonemeA() const { return m_A; }
    const Formants& PhonemeB() const { return m_B; }
    // The oscillator's value S: -1 is phoneme A alone, +1 phoneme B alone.
    float OscillatorValue() const { return m_Osc.S; }
    float OscillatorIncrement() const { return m_Osc.K; }
    // Whether the formant bank runs four formants side by side (the signal kernels' SIMD choice, made at
    // construction); both ways give the same bits.
    bool Simd() const { return m_Simd; }

protected:
    NTSTATUS OnStateChange(KSSTATE state) override;
    void OnFormatChange(const SampleFormat& format) override;

private:
    // The sweep: value S (kept within -1 and 1), companion W, triangle direction, increment K.
    struct Oscillator {
        LONG Waveform = 0;
        float Dir = 1.0f;
        float S = 1.0f;
        float W = 0.0f;
        float K = 0.0f;

        // One step; returns the blend, 0 for phoneme A alone and 1 for phoneme B alone.
        float Step();
        template <LONG Shape>
        float StepAs();
    };

    void Design(Formants& formants, ULONG index, LONG tuning) const;
    void UpdateIncrement();
    void ClearFilters();
    template <ULONG Channels>
    void RunPortable(float* const* blocks, ULONG frames);
    template <ULONG Channels>
    void RunSimdShape(float* const* blocks, ULONG frames);
    template <ULONG Channels, LONG Shape>
    void RunSimd(float* const* blocks, ULONG frames);

    float m_Fs;
    float m_FsOsc = 48000.0f;
    float m_OscRate = 0.0f;
    Oscillator m_Osc;
    bool m_Simd;
    Formants m_A{};
    Formants m_B{};
    ULONG m_PhonemeA = 0;
    LONG m_TuningA = 0;
    ULONG m_PhonemeB = 10;
    LONG m_TuningB = 0;
    alignas(16) float m_Low[kChannels][kFormants] = {};
    alignas(16) float m_Band[kChannels][kFormants] = {};
    float m_Mix = 1.0f;
};

using CVocalMorpherEffect = CProcessorEffect<CVocalMorpherProcessor, EffectTypeVocalMorpher>;
