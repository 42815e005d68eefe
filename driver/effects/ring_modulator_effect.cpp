/*
 * Pulls a block from the upstream node, high-passes each channel in place and multiplies all
 * channels by one shared carrier. The setters only store a setting and its rate-dependent form;
 * the cut-off in use moves towards its target inside Render, a small step per few frames, and each
 * step redesigns the filter sections. Starting the stream or changing the rate jumps to the target
 * instead. Settings are also kept in Hz so that a new sample rate can derive them again.
 */
#include "driver/effects/ring_modulator_effect.h"

#include <algorithm>

#include "driver/effects/filter_design.h"
#include "driver/engine/signal_kernel_table.h"

namespace {

// Normalised cut-off: the glide's first step up from 0 and the floor of a glide down to 0.
constexpr float GlideStart = 0.0001f;
// One step is 1 % per block of 8 frames: from 0.0001 to 0.5 takes about 856 blocks, some 143 ms at
// 48000 Hz.
constexpr float GlideUp = 1.01f;
constexpr float GlideDown = 0.990099f;  // 1 / 1.01: up and down take as many blocks
constexpr float MaxCut = 0.5f;

ULONG CarrierShape(LONG waveform)
{
    switch (waveform) {
    case 1: return 5;  // sawtooth
    case 2: return 4;  // square
    default: return 1; // sine
    }
}

}  // namespace

CRingModulatorProcessor::CRingModulatorProcessor(INodeOutput* upstream)
    : CEffectProcessor(upstream, 200, 200000, SampleTypeFloat, 2), m_Fs(InputFormat.SampleRate)
{
    m_Carrier.WaveformCode = 1;
    m_Carrier.Waveform = LfoWaveforms[1];
    m_Carrier.Phase = 0.0f;
    m_Carrier.Increment = 440.0f * 2.0f / 48000.0f;
    // A g of 1 is what Render takes for the pass-through, which matches a current cut-off of 0.
    for (OnePoleSection& s : m_Sections) {
        s.a = 1.0f;
        s.g = 1.0f;
        s.s = 0.0f;
    }
    m_Carrier.TwoOverRate = 2.0f / static_cast<float>(m_Fs);
    m_TargetCut = 0.0f / static_cast<float>(m_Fs);
}

void CRingModulatorProcessor::SetFrequency(float frequency)
{
    // Stored even when the increment is refused, so a later rate can accept it: 30000 Hz gives
    // 1.25 at 48000 and is ignored, but 0.625 at 96000.
    m_Frequency = frequency;
    const float increment = frequency * m_Carrier.TwoOverRate;
    if (increment <= 1.0f) m_Carrier.Increment = increment;
}

void CRingModulatorProcessor::SetHighPassCutOff(float cutOff)
{
    m_CutOff = cutOff;
    // The target is a fraction of the rate: 1000 Hz at 48000 becomes 0.0208.
    m_TargetCut = std::min(cutOff / static_cast<float>(m_Fs), MaxCut);
}

void CRingModulatorProcessor::SetWaveform(LONG waveform)
{
    m_Waveform = waveform;
    m_Carrier.WaveformCode = CarrierShape(waveform);
    m_Carrier.Waveform = LfoWaveforms[m_Carrier.WaveformCode];
}

void CRingModulatorProcessor::Redesign()
{
    for (OnePoleSection& s : m_Sections) DesignOnePoleFilter(s, m_CurrentCut);
}

void CRingModulatorProcessor::StepGlide()
{
    // Multiplying can't leave 0, hence the jump to GlideStart, and would take very long to get
    // back to it, hence the snap below GlideStart. Clamping to the target makes the two values
    // exactly equal, which is how IsGliding ends. With a target of 0.00005 the first step gives
    // 0.0001 and is cut back to 0.00005.
    if (m_TargetCut > m_CurrentCut) {
        m_CurrentCut = m_CurrentCut == 0.0f ? GlideStart : m_CurrentCut * GlideUp;
        if (m_CurrentCut > m_TargetCut) m_CurrentCut = m_TargetCut;
    } else {
        m_CurrentCut = m_CurrentCut * GlideDown;
        if (m_CurrentCut < m_TargetCut) {
            m_CurrentCut = m_TargetCut;
        } else if (m_TargetCut == 0.0f && m_CurrentCut < GlideStart) {
            m_CurrentCut = 0.0f;
        }
    }
    Redesign();
}

NTSTATUS CRingModulatorProcessor::OnStateChange(KSSTATE state)
{
    if (state == KSSTATE_RUN && IsGliding()) {
        m_CurrentCut = m_TargetCut;
        Redesign();
    }
    return STATUS_SUCCESS;
}

void CRingModulatorProcessor::OnFormatChange(const SampleFormat& format)
{
    if (format.SampleRate != m_Fs) {
        m_Fs = format.SampleRate;
        // Must precede SetFrequency, which multiplies by it.
        m_Carrier.TwoOverRate = 2.0f / static_cast<float>(m_Fs);
        m_TargetCut = std::min(m_CutOff / static_cast<float>(m_Fs), MaxCut);
        SetFrequency(m_Frequency);
        if (IsGliding()) {
            m_CurrentCut = m_TargetCut;
            Redesign();
        }
    }
    // Cleared even when the rate is unchanged.
    for (OnePoleSection& s : m_Sections) s.s = 0.0f;
}

NTSTATUS CRingModulatorProcessor::Render(RenderBuffer& buffer, const PeriodContext& period)
{
    if (Upstream == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    const NTSTATUS status = Upstream->Render(buffer, period);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    const ULONG frames = buffer.Frames;
    ULONG positions[RenderBufferChannels];
    const ULONG channels = WalkPositions(OutputFormat, positions);
    KernelTable k = ActiveSignalKernels;

    // A cut-off at half the rate or above cuts everything.
    if (m_Sections[0].g == 0.0f && !IsGliding()) {
        // Returns before the carrier advances, so its phase stands still while the output is
        // silent.
        for (ULONG c = 0; c < channels; ++c) std::fill(buffer.Channel[positions[c]], buffer.Channel[positions[c]] + frames, 0.0f);
        return status;
    }
    ULONG done = 0;
    while (IsGliding() && done < frames) {
        // The last block may be shorter. A period of 480 frames has 60 steps, which move the
        // cut-off by a factor of at most about 1.82, apart from the jumps at 0.
        const ULONG n = std::min(frames - done, kGlideBlock);
        StepGlide();
        for (ULONG c = 0; c < channels; ++c) k->HighPassInPlace(k, buffer.Channel[positions[c]] + done, n, &m_Sections[c]);
        done += n;
    }
    // A cut-off of 0 passes the signal as it is.
    if (done < frames && m_Sections[0].g != 1.0f) {
        for (ULONG c = 0; c < channels; ++c) {
            k->HighPassInPlace(k, buffer.Channel[positions[c]] + done, frames - done, &m_Sections[c]);
        }
    }

    // A still carrier has one value for the whole block.
    if (m_Frequency == 0.0f) {
        const float v = m_Carrier.Waveform(&m_Carrier.Phase, 0.0f);
        for (ULONG c = 0; c < channels; ++c) k->ScaleInPlace(k, buffer.Channel[positions[c]], frames, v);
        return status;
    }
    // Frames form the outer loop so that the carrier advances once per frame; with the loops
    // swapped it would advance once per channel.
    for (ULONG i = 0; i < frames; ++i) {
        const float v = m_Carrier.Advance();
        for (ULONG c = 0; c < channels; ++c) buffer.Channel[positions[c]][i] *= v;
    }
    return status;
}
