/*
 * Turns one mono input into a two-channel chorus. Each frame reads the feedback tap, writes input
 * plus feedback into a ring, then reads the ring for the output channels at their swept delays and
 * mixes that with the dry input. Setters and frame loop share current values, target values and
 * flag words: while Running is false a setter snaps, otherwise it starts a fade or leaves a
 * waiting flag, which makes the loop call SetDelay when the fade ends. Render drives the loop and
 * counts the tail down outside run.
 */
#include "driver/effects/chorus_effect.h"

#include <algorithm>
#include <cmath>

#include "driver/effects/linear_glide.h"
#include "driver/engine/speaker_positions.h"

namespace {

constexpr float ChorusFadeSeconds = 0.02f;
constexpr float MinimumDelayFrames = 25.0f;

}  // namespace

CChorusProcessor::CChorusProcessor(INodeOutput* upstream)
    : CModulatedDelayProcessor(upstream, 22050, 48000, SampleTypeFloat, 2)
{
    OutputFormat = {InputFormat.SampleRate, SampleTypeFloat, 2, 3};
    for (LfoOscillator& lfo : Oscillators) {
        lfo.Phase = 0.0f;
        lfo.Waveform = WaveSine;
        lfo.WaveformCode = 1;
    }
    Initialize();
    ClearDelayLine();
}

void CChorusProcessor::Initialize()
{
    Pause.Tail = 0;
    Running = false;
    Rate = static_cast<float>(InputFormat.SampleRate);
    FadeStep = 1.0f / (Rate * ChorusFadeSeconds);
    RateHz = 1.1f;
    for (ULONG k = 0; k < OutputChannels(); ++k) {
        LfoOscillator& lfo = Oscillators[k];
        lfo.TwoOverRate = 2.0f / Rate;
        const float increment = RateHz * lfo.TwoOverRate;
        // Phase counts in half cycles, so a frame advances it by 2 * RateHz / Rate: 1.1 Hz at
        // 48000 gives about 0.0000458. A step above 1, more than half a cycle per frame, is not
        // taken over.
        if (increment <= 1.0f) lfo.Increment = increment;
        lfo.Waveform = WaveTriangle;
        lfo.WaveformCode = 3;
        ChannelFadeWeight[k] = 0.0f;
    }
    TapFadeWeight = 0.0f;
    Phase = 90;
    PhaseOffset = PhaseOffsetTarget = 0.5f;
    Feedback = FeedbackTarget = 0.25f;
    SetDelay(0.016f);
    Depth = 0.1f;
    Sweep = SweepTarget = SweepValue();
    for (ULONG k = 0; k < kPositions; ++k) Wet[k] = WetTarget[k] = 1.0f;
}

float CChorusProcessor::NominalFrames() const { return std::max(Delay * Rate, MinimumDelayFrames); }

float CChorusProcessor::SweepValue() const
{
    const float d = NominalFrames();
    // The cap keeps the shortest read near 25 frames for oscillator values from -1 to 1. At 48000
    // Hz and 0.016 s, d is 768 and a depth of 0.1 gives 76.8 frames; with d = 30 and depth 1 the
    // cap gives 5, and at d = 25 the sweep is 0.
    return std::min(d * Depth, d - MinimumDelayFrames);
}

bool CChorusProcessor::AnyChannelFading() const
{
    for (ULONG k = 0; k < OutputChannels(); ++k) {
        if (Flags[k] & ChannelFade) return true;
    }
    return false;
}

// WritePosition is the next slot to be written, so a delay of 1 is the newest sample. With
// WritePosition 10 and d = 25.25, i0 is 10 + 3097 - 25 = 3082 and i1, one frame older, is 3081,
// weighted 0.75 and 0.25. The delay must not be negative, because it is converted to an unsigned
// number.
inline float CChorusProcessor::Read(float d) const
{
    const auto n = static_cast<ULONG>(d);
    const float fraction = d - static_cast<float>(n);
    ULONG i0 = WritePosition + LineLength - n % LineLength;
    if (i0 >= LineLength) i0 -= LineLength;
    const ULONG i1 = i0 == 0 ? LineLength - 1 : i0 - 1;
    return (1.0f - fraction) * Line[i0] + fraction * Line[i1];
}

// Besides setting the delay, this is the restart point for changes that arrived during a fade: it
// reads Depth and Phase afresh, so the latest values count. A fade in progress is not given a new
// target, since the output would jump; it is only marked as waiting.
void CChorusProcessor::SetDelay(float seconds)
{
    Delay = seconds;
    const float c = std::floor(NominalFrames() + 0.5f);
    if (!Running) {
        Centre = CentreTarget = Tap = TapTarget = c;
        Sweep = SweepTarget = SweepValue();
        for (ULONG k = 0; k < kPositions; ++k) Flags[k] &= ~ChannelFade;
        Flags[0] &= ~TapFade;
    } else {
        const bool channelFading = AnyChannelFading();
        for (ULONG k = 0; k < OutputChannels(); ++k) {
            if (Flags[k] & ChannelFade) Flags[k] |= ChannelChangeWaiting;
        }
        if (Flags[0] & TapFade) {
            Flags[0] |= DelayChangeWaiting;
        } else if (!channelFading) {
            CentreTarget = TapTarget = c;
            SweepTarget = SweepValue();
            PhaseOffsetTarget = static_cast<float>(Phase) / 180.0f;
            for (ULONG k = 0; k < OutputChannels(); ++k) {
                Flags[k] |= ChannelFade;
                ChannelFadeWeight[k] = 1.0f;
            }
            Flags[0] |= TapFade;
            TapFadeWeight = 1.0f;
        }
    }
    // The loop of the feedback tap: with |feedback| = 1 it never decays (the estimate would divide by ln 1).
    const auto tapFrames = static_cast<LONG>(TapTarget);
    LONG tail;
    if (Feedback == 0.0f) {
        tail = 0;
    } else if (std::fabs(Feedback) == 1.0f) {
        tail = -2 * tapFrames;
    } else {
        // Solves |feedback|^n = e^-5 for the round trips n and multiplies by the tap: feedback
        // 0.25 with a tap of 768 frames gives 3840 / 1.386, about 2770 frames, after which the
        // loop is down to about 0.7 percent.
        tail = static_cast<LONG>(-5.0f * static_cast<float>(tapFrames) / std::log(std::fabs(Feedback)));
    }
    Pause.Tail = HeldTailFrames(tail, tail, LineLength, InputFormat.SampleRate);
}

void CChorusProcessor::SetDepth(float depth)
{
    Depth = depth;
    if (!Running) {
        for (ULONG k = 0; k < kPositions; ++k) Flags[k] &= ~ChannelFade;
        Sweep = SweepTarget = SweepValue();
        return;
    }
    if (AnyChannelFading()) {
        for (ULONG k = 0; k < OutputChannels(); ++k) {
            if (Flags[k] & ChannelFade) Flags[k] |= ChannelChangeWaiting;
        }
        return;
    }
    SweepTarget = SweepValue();
    for (ULONG k = 0; k < OutputChannels(); ++k) {
        Flags[k] |= ChannelFade;
        ChannelFadeWeight[k] = 1.0f;
    }
}

void CChorusProcessor::SetPhase(LONG degrees)
{
    Phase = degrees;
    const float offset = static_cast<float>(degrees) / 180.0f;
    if (Running) {
        ULONG positions[RenderBufferChannels];
        const ULONG channels = std::min(WalkPositions(OutputFormat, positions), kPositions);
        bool fading = false;
        for (ULONG k = 0; k < channels; ++k) {
            if (IsRightHandSpeaker(positions[k]) && (Flags[k] & ChannelFade)) {
                Flags[k] |= ChannelChangeWaiting;
                fading = true;
            }
        }
        // Phase is already stored, and the SetDelay call at the end of the fade derives the offset
        // target from it.
        if (fading) return;
        for (ULONG k = 0; k < channels; ++k) {
            if (!IsRightHandSpeaker(positions[k])) continue;
            Flags[k] |= ChannelFade;
            ChannelFadeWeight[k] = 1.0f;
        }
    } else {
        PhaseOffset = offset;
    }
    PhaseOffsetTarget = offset;
}

void CChorusProcessor::SetFeedback(float feedback)
{
    FeedbackTarget = feedback;
    if (Running) {
        Flags[0] |= FeedbackGlide;
    } else {
        Flags[0] &= ~FeedbackGlide;
        Feedback = feedback;
    }
    const LONG estimate = ComputeTailLength(feedback, feedback, static_cast<ULONG>(Tap));
    Pause.Tail = HeldTailFrames(estimate, estimate, LineLength, InputFormat.SampleRate);
}

void CChorusProcessor::ClearDelayLine()
{
    WritePosition = 0;
    std::fill(std::begin(Line), std::end(Line), 0.0f);
    std::fill(std::begin(Flags), std::end(Flags), 0u);
}

void CChorusProcessor::Process(RenderBuffer& buffer)
{
    ULONG positions[RenderBufferChannels];
    const ULONG channels = std::min(WalkPositions(OutputFormat, positions), kPositions);
    float* const input = buffer.Channel[0];
    for (ULONG i = 0; i < buffer.Frames; ++i) {
        if (Flags[0] & InputMuted) input[i] = 0.0f;
        // Copied first, because an output channel at position 0 is written into this same buffer
        // further down.
        const float x = input[i];

        float t;
        if (!(Flags[0] & TapFade)) {
            t = Read(Tap);
        } else {
            TapFadeWeight -= FadeStep;
            if (TapFadeWeight <= 0.0f) {
                TapFadeWeight = 0.0f;
                Flags[0] &= ~TapFade;
            }
            t = Read(TapTarget) * (1.0f - TapFadeWeight) + Read(Tap) * TapFadeWeight;
            if (!(Flags[0] & TapFade)) {
                Tap = TapTarget;
                if (Flags[0] & DelayChangeWaiting) {
                    Flags[0] &= ~DelayChangeWaiting;
                    SetDelay(Delay);
                }
            }
        }
        // The tap is read before this write and the channels after the position has moved on, so a
        // delay of d frames reaches back d frames for the tap but d - 1 for the channels.
        Line[WritePosition] = t * Feedback + x;
        if (++WritePosition == LineLength) WritePosition = 0;
        if (Flags[0] & FeedbackGlide) {
            Feedback = GlideLinear(Feedback, FeedbackTarget, FadeStep);
            if (Feedback == FeedbackTarget) Flags[0] &= ~FeedbackGlide;
        }

        for (ULONG k = 0; k < channels; ++k) {
            const ULONG p = positions[k];
            LfoOscillator& lfo = Oscillators[k];
            const bool left = IsLeftHandSpeaker(p);
            const float v = lfo.Waveform(&lfo.Phase, left ? 0.0f : PhaseOffset);
            float y;
            if (!(Flags[k] & ChannelFade)) {
                y = Read(v * Sweep + Centre);
            } else {
                const float pending = left ? v : lfo.Waveform(&lfo.Phase, PhaseOffsetTarget);
                ChannelFadeWeight[k] -= FadeStep;
                if (ChannelFadeWeight[k] <= 0.0f) {
                    ChannelFadeWeight[k] = 0.0f;
                    Flags[k] &= ~ChannelFade;
                }
                const float fade = ChannelFadeWeight[k];
                y = Read(pending * SweepTarget + CentreTarget) * (1.0f - fade) + Read(v * Sweep + Centre) * fade;
                if (!(Flags[k] & ChannelFade)) {
                    Centre = CentreTarget;
                    Sweep = SweepTarget;
                    PhaseOffset = PhaseOffsetTarget;
                    if (Flags[k] & ChannelChangeWaiting) {
                        Flags[k] &= ~ChannelChangeWaiting;
                        // While another channel is still fading, SetDelay only marks that one as
                        // waiting again, so the last channel to finish starts the next fade.
                        SetDelay(Delay);
                    }
                }
            }
            buffer.Channel[p][i] = (1.0f - Wet[k]) * x + Wet[k] * y;
            lfo.Step();
            if (Flags[k] & WetGlide) {
                Wet[k] = GlideLinear(Wet[k], WetTarget[k], FadeStep);
                if (Wet[k] == WetTarget[k]) Flags[k] &= ~WetGlide;
            }
        }
    }
    Running = true;
}

// Outside run the upstream is not pulled: the input is zeroed and the loop rings out until
// CountDown reports the end, when the line is cleared so that no old echo survives. A failing
// upstream does not skip Process, so line and fades keep advancing.
NTSTATUS CChorusProcessor::Render(RenderBuffer& buffer, const PeriodContext& period)
{
    NTSTATUS status = STATUS_SUCCESS;
    if (Pause.Requested == KSSTATE_RUN) {
        status = Upstream != nullptr ? Upstream->Render(buffer, period) : STATUS_UNSUCCESSFUL;
        Flags[0] &= ~InputMuted;
    } else {
        Flags[0] |= InputMuted;
    }
    Process(buffer);
    if (Flags[0] & InputMuted) {
        bool ended = false;
        const NTSTATUS passed = Pause.CountDown(*this, buffer.Frames, ended);
        if (ended) ClearDelayLine();
        if (!NT_SUCCESS(passed)) return passed;
    }
    return status;
}

NTSTATUS CChorusProcessor::SetState(KSSTATE target)
{
    return Pause.SetState(*this, target, [this](KSSTATE step) {
        switch (step) {
        case KSSTATE_STOP:
            Running = false;
            break;
        case KSSTATE_ACQUIRE:
            ClearDelayLine();
            break;
        case KSSTATE_PAUSE: {
            // Feedback may still be gliding when run is left, so both its current and its target
            // value go into the estimate.
            const LONG estimate = ComputeTailLength(Feedback, FeedbackTarget, static_cast<ULONG>(Tap));
            Pause.Tail = HeldTailFrames(estimate, estimate, LineLength, InputFormat.SampleRate);
            break;
        }
        default:
            break;
        }
    });
}

void CChorusProcessor::OnFormatChange(const SampleFormat& format)
{
    const auto rate = static_cast<float>(format.SampleRate);
    if (rate != Rate) {
        Rate = rate;
        FadeStep = 1.0f / (Rate * ChorusFadeSeconds);
        // The oscillators keep their rate in Hz.
        SetOscillatorSampleRate(Rate);
        // Makes SetDelay snap instead of fade. The delay in seconds stays while its frame count
        // changes: 0.016 s is 768 frames at 48000 Hz and 353 at 22050 Hz. The line is cleared
        // below, so there is no old sound to fade from.
        Running = false;
        SetDelay(Delay);
        Sweep = SweepTarget = SweepValue();
    }
    ClearDelayLine();
}
