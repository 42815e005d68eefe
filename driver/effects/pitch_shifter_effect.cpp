#include "driver/effects/pitch_shifter_effect.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "driver/effects/filter_design.h"

namespace {

constexpr float BaseDelay = 1026.0f;
constexpr double TapRange = 1024.0;
constexpr float OneOver2048 = 0.00048828125f;

}  // namespace

CPitchShifterProcessor::CPitchShifterProcessor(INodeOutput* upstream)
    : CEffectProcessor(upstream, 22050, 48000, SampleTypeFloat, 2), m_Rate(InputFormat.SampleRate)
{
    UpdateTargets();
    m_Step = m_TargetStep;
    m_FadeStep = m_TargetFadeStep;
}

// The taps' delays grow by R = ratio + 1 frames per frame, so they read the line backwards at ratio times
// real time: the pitch moves by the interval and each grain is heard reversed (coarse 0 is unity pitch).
void CPitchShifterProcessor::UpdateTargets()
{
    const float semitones = static_cast<float>(m_Coarse) + static_cast<float>(m_Fine) / 100.0f;
    const float r = std::pow(2.0f, semitones / 12.0f) + 1.0f;
    m_TargetStep = r;
    m_TargetFadeStep = r * std::numbers::pi_v<float> * OneOver2048;
}

void CPitchShifterProcessor::SetCoarseTune(LONG semitones)
{
    m_Coarse = semitones;
    UpdateTargets();
}

void CPitchShifterProcessor::SetFineTune(LONG cents)
{
    m_Fine = cents;
    UpdateTargets();
}

void CPitchShifterProcessor::ClearLine()
{
    m_Write = 0;
    std::fill(std::begin(m_Line), std::end(m_Line), 0.0f);
}

NTSTATUS CPitchShifterProcessor::OnStateChange(KSSTATE state)
{
    if (state == KSSTATE_RUN) ClearLine();
    return STATUS_SUCCESS;
}

void CPitchShifterProcessor::OnFormatChange(const SampleFormat& format)
{
    if (format.SampleRate != m_Rate) {
        m_Rate = format.SampleRate;
        UpdateTargets();
    }
    ClearLine();
}

// The sample `offset` + BaseDelay frames back, interpolated linearly; the index W - n is the sample
// written n - 1 frames before the newest.
float CPitchShifterProcessor::ReadTap(float offset) const
{
    const float x = BaseDelay + offset;
    const auto n = static_cast<LONG>(std::floor(x));
    const float fr = x - static_cast<float>(n);
    constexpr auto length = static_cast<LONG>(kLineLength);
    LONG newer = static_cast<LONG>(m_Write) - n;
    if (newer < 0) newer += length;
    const LONG older = newer == 0 ? length - 1 : newer - 1;
    return (1.0f - fr) * m_Line[newer] + fr * m_Line[older];
}

NTSTATUS CPitchShifterProcessor::Render(RenderBuffer& buffer, const PeriodContext& period)
{
    if (Upstream == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    const NTSTATUS status = Upstream->Render(buffer, period);
    ULONG positions[RenderBufferChannels];
    const ULONG channels = WalkPositions(OutputFormat, positions);
    if (channels == 0) {
        return status;
    }
    const float* input = buffer.Channel[FirstPosition(InputFormat)];
    for (ULONG i = 0; i < buffer.Frames; ++i) {
        m_Line[m_Write] = input[i];
        if (++m_Write == kLineLength) m_Write = 0;

        const auto dA = static_cast<float>(m_TapPos);
        float dB = dA - 1024.0f;
        if (dB < -1024.0f) dB += 2048.0f;
        m_TapPos += m_Step;
        if (m_TapPos > TapRange) m_TapPos -= 2 * TapRange;

        // A new step starts where both gains have come round, at the crossfade's wrap.
        m_FadeCount += 1.0;
        auto phi = static_cast<float>(m_FadeStep * m_FadeCount);
        if (phi >= (2.0f * std::numbers::pi_v<float>)) {
            phi -= (2.0f * std::numbers::pi_v<float>);
            m_FadeCount = static_cast<double>(phi) / m_FadeStep;
            if (m_Step != m_TargetStep) {
                m_Step = m_TargetStep;
                m_FadeStep = m_TargetFadeStep;
            }
        }
        const float a = std::cos(phi) * ReadTap(dA);
        const float b = std::sin(phi) * ReadTap(dB);
        const float out = 0.5f * (a + b);
        for (ULONG c = 0; c < channels; ++c) buffer.Channel[positions[c]][i] = out;
    }
    return status;
}
