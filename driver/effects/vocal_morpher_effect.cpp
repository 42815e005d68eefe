#include "driver/effects/vocal_morpher_effect.h"

#include <algorithm>
#include <cmath>

#include "driver/effects/phoneme_table.h"

namespace {

constexpr float Pi = 3.1415927f;
constexpr float TwoPi = 6.2831855f;
// f + q at or below this keeps f^2 + 2fq below 4, where the state-variable filter is stable, for the
// phonemes and for every blend of two (f + q is linear in the blend).
constexpr float StableSum = 1.9f;

}  // namespace

CVocalMorpherProcessor::CVocalMorpherProcessor(INodeOutput* upstream)
    : CEffectProcessor(upstream, 200, 200000, SampleTypeFloat, 2), m_Fs(static_cast<float>(InputFormat.SampleRate))
{
    Design(m_A, m_PhonemeA, m_TuningA);
    Design(m_B, m_PhonemeB, m_TuningB);
    m_FsOsc = m_Fs;
    UpdateIncrement();
    m_Waveform = 0;
    m_OscRate = 1.41f;
    UpdateIncrement();
}

void CVocalMorpherProcessor::Design(Formants& formants, ULONG index, LONG tuning) const
{
    const PhonemeFormants& row = PhonemeTable[std::min<ULONG>(index, PhonemeCount - 1)];
    const float c = std::pow(2.0f, static_cast<float>(tuning) / 12.0f);
    for (ULONG j = 0; j < kFormants; ++j) {
        const float f = 2.0f * std::sin(Pi * static_cast<float>(row.F[j]) * c / m_Fs);
        formants.q[j] = static_cast<float>(1.0 / row.Q[j]);
        // A formant tuned up near half the rate would make the filter diverge (Inf, then NaN in the mix).
        formants.f[j] = std::min(f, StableSum - formants.q[j]);
    }
}

void CVocalMorpherProcessor::UpdateIncrement()
{
    switch (m_Waveform) {
    case 0: m_K = std::sin(TwoPi * m_OscRate / m_FsOsc); break;
    case 1:
    case 2: m_K = 2.0f * m_OscRate / m_FsOsc; break;
    default: break;
    }
}

void CVocalMorpherProcessor::SetPhonemeA(ULONG index)
{
    m_PhonemeA = index;
    Design(m_A, m_PhonemeA, m_TuningA);
}

void CVocalMorpherProcessor::SetPhonemeACoarseTuning(LONG semitones)
{
    m_TuningA = semitones;
    Design(m_A, m_PhonemeA, m_TuningA);
}

void CVocalMorpherProcessor::SetPhonemeB(ULONG index)
{
    m_PhonemeB = index;
    Design(m_B, m_PhonemeB, m_TuningB);
}

void CVocalMorpherProcessor::SetPhonemeBCoarseTuning(LONG semitones)
{
    m_TuningB = semitones;
    Design(m_B, m_PhonemeB, m_TuningB);
}

void CVocalMorpherProcessor::SetWaveform(LONG waveform)
{
    m_Waveform = waveform;
    UpdateIncrement();
}

void CVocalMorpherProcessor::SetRate(float rate)
{
    m_OscRate = rate;
    UpdateIncrement();
}

void CVocalMorpherProcessor::ClearFilters()
{
    for (ULONG k = 0; k < kChannels; ++k) {
        std::fill(std::begin(m_Low[k]), std::end(m_Low[k]), 0.0f);
        std::fill(std::begin(m_Band[k]), std::end(m_Band[k]), 0.0f);
    }
}

NTSTATUS CVocalMorpherProcessor::OnStateChange(KSSTATE state)
{
    if (state == KSSTATE_RUN) ClearFilters();
    return STATUS_SUCCESS;
}

void CVocalMorpherProcessor::OnFormatChange(const SampleFormat& format)
{
    const auto rate = static_cast<float>(format.SampleRate);
    if (rate != m_Fs) {
        m_Fs = rate;
        Design(m_A, m_PhonemeA, m_TuningA);
        Design(m_B, m_PhonemeB, m_TuningB);
        m_FsOsc = m_Fs;
        UpdateIncrement();
    }
    ClearFilters();
}

// One step of the oscillator; returns the blend, 0 for phoneme A alone and 1 for phoneme B alone.
float CVocalMorpherProcessor::StepOscillator()
{
    const float w = m_W + m_K * m_S;
    float s = m_S;
    switch (m_Waveform) {
    case 0: s = m_S - m_K * m_W; break;
    case 1:
        s = m_S + m_K * m_Dir;
        if (s <= -1.0f) m_Dir = 1.0f;
        if (s >= 1.0f) m_Dir = -1.0f;
        break;
    case 2:
        s = m_S + m_K;
        if (s >= 1.0f) s = -1.0f;
        break;
    default: break;
    }
    m_S = std::clamp(s, -1.0f, 1.0f);
    m_W = std::clamp(w, -1.0f, 1.0f);
    return 0.5f * m_S + 0.5f;
}

NTSTATUS CVocalMorpherProcessor::Render(RenderBuffer& buffer, const PeriodContext& period)
{
    if (Upstream == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    const NTSTATUS status = Upstream->Render(buffer, period);
    ULONG positions[RenderBufferChannels];
    const ULONG channels = std::min(WalkPositions(InputFormat, positions), kChannels);
    float* blocks[kChannels] = {};
    for (ULONG k = 0; k < channels; ++k) blocks[k] = buffer.Channel[positions[k]];

    for (ULONG i = 0; i < buffer.Frames; ++i) {
        float x[kChannels];
        float acc[kChannels];
        for (ULONG k = 0; k < channels; ++k) {
            x[k] = 0.25f * blocks[k][i];
            acc[k] = 0.0f;
        }
        const float m = StepOscillator();
        for (ULONG j = 0; j < kFormants; ++j) {
            const float f = (1.0f - m) * m_A.f[j] + m * m_B.f[j];
            const float q = m * m_B.q[j] + (1.0f - m) * m_A.q[j];
            for (ULONG k = 0; k < channels; ++k) {
                const float low = m_Low[k][j] + f * m_Band[k][j];
                m_Band[k][j] = m_Band[k][j] + f * (x[k] - q * m_Band[k][j] - low);
                m_Low[k][j] = low;
                acc[k] += m_Band[k][j];
            }
        }
        for (ULONG k = 0; k < channels; ++k) blocks[k][i] = (1.0f - m_Mix) * blocks[k][i] + m_Mix * acc[k];
    }
    return status;
}
