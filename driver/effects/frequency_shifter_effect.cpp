#include "driver/effects/frequency_shifter_effect.h"

#include <cmath>
#include <numbers>

#include "driver/effects/filter_design.h"

CFrequencyShifterProcessor::CFrequencyShifterProcessor(INodeOutput* upstream)
    : CEffectProcessor(upstream, 200, 200000, SampleTypeFloat, 2),
      m_Fs(static_cast<float>(InputFormat.SampleRate)),
      m_A{{-0.15379697f, 0.8426227f, -0.99681336f}, {}},
      m_B{{-0.50392324f, 0.97345358f, -0.99970812f}, {}}
{
}

// The carrier turns by 2 pi x frequency / rate per frame. (Twice that would shift by twice the setting.)
void CFrequencyShifterProcessor::SetFrequency(float frequency)
{
    m_Frequency = frequency;
    m_PhaseStep = frequency * (2.0f * std::numbers::pi_v<float>) / m_Fs;
}

void CFrequencyShifterProcessor::SetLeftDirection(LONG direction) { m_LeftDirection = direction; }
void CFrequencyShifterProcessor::SetRightDirection(LONG direction) { m_RightDirection = direction; }

void CFrequencyShifterProcessor::ClearStates()
{
    for (Chain* chain : {&m_A, &m_B}) {
        for (auto& frame : chain->state) {
            for (float& s : frame) s = 0.0f;
        }
    }
    m_XPrev = 0.0f;
}

NTSTATUS CFrequencyShifterProcessor::OnStateChange(KSSTATE state)
{
    if (state == KSSTATE_RUN) ClearStates();
    return STATUS_SUCCESS;
}

// A new rate keeps the frequency in Hz: the carrier's step follows it.
void CFrequencyShifterProcessor::OnFormatChange(const SampleFormat& format)
{
    const auto rate = static_cast<float>(format.SampleRate);
    if (rate != m_Fs) {
        m_Fs = rate;
        SetFrequency(m_Frequency);
    }
    ClearStates();
}

// The chains' coefficients make a quadrature pair only when every state is held for two frames (each
// section then works in z^-2, and chain B's one-frame input delay supplies the odd half): within 1.5
// degrees of 90 from 100 Hz to 20 kHz. States held one frame are 5 degrees off at 1 kHz and 74 at 20 kHz,
// and the mirror sideband comes through.
float CFrequencyShifterProcessor::Chain::Run(float x, ULONG parity)
{
    float* p = state[parity];
    const float u1 = (1.0f + c[0]) * x - c[0] * p[0];
    const float out = (1.0f - c[0]) * p[0] + c[0] * x;
    const float u2 = (1.0f + c[1]) * u1 - c[1] * p[1];
    const float p0 = (1.0f - c[1]) * p[1] + c[1] * u1;
    const float u3 = (1.0f + c[2]) * u2 - c[2] * p[2];
    const float p1 = (1.0f - c[2]) * p[2] + c[2] * u2;
    p[0] = p0;
    p[1] = p1;
    p[2] = u3;
    return out;
}

NTSTATUS CFrequencyShifterProcessor::Render(RenderBuffer& buffer, const PeriodContext& period)
{
    if (Upstream == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    const NTSTATUS status = Upstream->Render(buffer, period);
    ULONG inputs[RenderBufferChannels];
    const ULONG n = WalkPositions(InputFormat, inputs);
    ULONG outputs[RenderBufferChannels];
    const ULONG channels = WalkPositions(OutputFormat, outputs);
    if (n == 0) {
        return status;
    }
    const float mean = 1.0f / static_cast<float>(n);
    for (ULONG i = 0; i < buffer.Frames; ++i) {
        float sum = 0.0f;
        for (ULONG c = 0; c < n; ++c) sum += buffer.Channel[inputs[c]][i];
        const float x = sum * mean * 0.5f;

        const float outA = m_A.Run(x, m_Parity);
        const float outB = m_B.Run(m_XPrev, m_Parity);
        m_XPrev = x;
        m_Parity ^= 1;

        m_PhaseCount += 1.0f;
        float phi = m_PhaseStep * m_PhaseCount;
        if (phi >= (2.0f * std::numbers::pi_v<float>)) {
            phi -= (2.0f * std::numbers::pi_v<float>);
            m_PhaseCount = phi / m_PhaseStep;
        }
        const float ps = std::sin(phi) * outA;
        const float pc = std::cos(phi) * outB;
        const float down = ps - pc;
        const float up = ps + pc;
        for (ULONG c = 0; c < channels; ++c) {
            const LONG direction = (outputs[c] & 1) == 0 ? m_LeftDirection : m_RightDirection;
            if (direction == 0) {
                buffer.Channel[outputs[c]][i] = down;
            } else if (direction == 1) {
                buffer.Channel[outputs[c]][i] = up;
            }
        }
    }
    return status;
}
