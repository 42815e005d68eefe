/*
 * Implements a flanger: each channel writes its input plus feedback into a circular line and
 * outputs a tap swept by an oscillator, mixed with the dry signal. Render pulls the upstream, or
 * marks the input as ended outside RUN so that the line rings out on silence, and calls Process.
 * While Running is set, parameter changes cross-fade or glide from Current to Pending; otherwise
 * they apply at once. A delay, depth or phase change that meets a fade in progress waits behind a
 * flag, and Process calls SetDelay again when the fade ends.
 */
#include "driver/effects/flanger_effect.h"

#include <algorithm>
#include <cmath>

#include "driver/effects/linear_glide.h"
#include "driver/engine/rounding.h"
#include "driver/engine/speaker_positions.h"

namespace {

constexpr float FlangerFadeSeconds = 0.02f;
// A base of at least 10 frames and a depth at least 8 below it keep the swept tap behind the write
// position. At 48000 Hz a 2 ms delay is 96 frames, so the depth is at most 88 and an oscillator
// within -1 to 1 sweeps from 8 to 184 frames.
constexpr float MinimumBaseFrames = 10.0f;
constexpr float DepthMarginFrames = 8.0f;

}  // namespace

CFlangerProcessor::CFlangerProcessor(INodeOutput* upstream)
    : CModulatedDelayProcessor(upstream, 22050, 48000, SampleTypeFloat, 2)
{
    for (LfoOscillator& lfo : Oscillators) {
        lfo.Phase = 0.0f;
        lfo.Waveform = WaveSine;
        lfo.WaveformCode = 1;
        lfo.TwoOverRate = 2.0f / 48000.0f;
        lfo.Increment = 440.0f * lfo.TwoOverRate;
    }
    Initialize();
    ClearLines();
}

void CFlangerProcessor::Initialize()
{
    Pause.Tail = 0;
    // Must precede the setters below, so that they store their values directly instead of starting
    // fades.
    Running = false;
    Fs = static_cast<float>(InputFormat.SampleRate);
    FadeStep = 1.0f / (FlangerFadeSeconds * Fs);
    RateHz = 0.27f;
    for (ULONG k = 0; k < OutputChannels(); ++k) {
        LfoOscillator& lfo = Oscillators[k];
        lfo.TwoOverRate = 2.0f / Fs;
        const float increment = RateHz * lfo.TwoOverRate;
        // A cycle spans 2 in phase, so an increment of 1 is half the sample rate; anything faster
        // leaves the old increment. 0.27 Hz at 48000 Hz gives 0.00001125 per frame.
        if (increment <= 1.0f) lfo.Increment = increment;
        lfo.Waveform = WaveTriangle;
        lfo.WaveformCode = 3;
        if (k < LineCount) DelayFade[k] = ModFade[k] = 0.0f;
    }
    PhaseDeg = 0.0f;
    ModPhase = {};
    SetFeedback(-0.5f);
    // Follows SetFeedback because its tail estimate reads the feedback gain. The depth it derives
    // uses the old DepthParam, so ModDepth is set again below.
    SetDelay(0.002f);
    DepthParam = 1.0f;
    ModDepth.Current = ModDepth.Pending = DepthFrames(Base());
    for (ULONG k = 0; k < LineCount; ++k) Wet[k] = WetTarget[k] = 1.0f;
}

void CFlangerProcessor::ClearLines()
{
    for (ULONG k = 0; k < LineCount; ++k) {
        std::fill(std::begin(Lines[k]), std::end(Lines[k]), 0.0f);
        WriteIndex[k] = 0;
        // This also drops InputEnded and any fade, glide or waiting change.
        Flags[k] = 0;
    }
}

float CFlangerProcessor::Base() const { return std::max(DelayParam * Fs, MinimumBaseFrames); }

float CFlangerProcessor::DepthFrames(float base) const { return std::min(DepthParam * base, base - DepthMarginFrames); }

float CFlangerProcessor::Read(ULONG k, float t) const
{
    // t counts frames back from the write index and must not be negative. 96.25 takes 0.75 of the
    // frame 96 back and 0.25 of the one 97 back.
    const float whole = std::floor(t);
    const float fraction = t - whole;
    const auto n = static_cast<ULONG>(whole) % LineLength;
    const ULONG w = WriteIndex[k];
    // The indices are unsigned, so the line length is added before n is taken away when the read
    // wraps past the start.
    const ULONG i0 = w >= n ? w - n : w + LineLength - n;
    const ULONG i1 = i0 == 0 ? LineLength - 1 : i0 - 1;
    return (1.0f - fraction) * Lines[k][i0] + fraction * Lines[k][i1];
}

void CFlangerProcessor::SetDelay(float seconds)
{
    DelayParam = seconds;
    const float base = Base();
    // Rounded to whole frames, so the feedback tap reads a single frame without interpolation.
    const auto d = static_cast<float>(std::floor(static_cast<double>(base) + 0.5));
    const float depth = DepthFrames(base);
    const ULONG channels = std::min(OutputChannels(), LineCount);
    if (!Running) {
        ModDelay.Current = ModDelay.Pending = d;
        FbDelay.Current = FbDelay.Pending = d;
        ModDepth.Current = ModDepth.Pending = depth;
        for (ULONG k = 0; k < LineCount; ++k) Flags[k] &= ~(OutputFade | FeedbackFade);
    } else {
        bool fading = false;
        for (ULONG k = 0; k < channels; ++k) {
            // Redirecting a running fade would make a jump, so the new value only stays in
            // DelayParam and each fading channel gets a flag. Several changes during one fade end
            // as one further fade to the latest value.
            if (Flags[k] & OutputFade) Flags[k] |= OutputChangeWaiting;
            if (Flags[k] & FeedbackFade) Flags[k] |= DelayChangeWaiting;
            fading = fading || (Flags[k] & (OutputFade | FeedbackFade)) != 0;
        }
        if (!fading) {
            ModDelay.Pending = FbDelay.Pending = d;
            ModDepth.Pending = depth;
            // Depth and phase are taken again with the delay because waiting changes from SetDepth
            // and SetPhase are also started through this method.
            ModPhase.Pending = PhaseDeg / 180.0f;
            for (ULONG k = 0; k < channels; ++k) {
                Flags[k] |= OutputFade | FeedbackFade;
                ModFade[k] = DelayFade[k] = 1.0f;
            }
        }
    }
    const LONG estimate =
        ComputeTailLength(FbGain[0].Current, FbGain[0].Current, static_cast<ULONG>(TruncateToInt(FbDelay.Pending)));
    Pause.Tail = HeldTailFrames(estimate, estimate, LineLength, InputFormat.SampleRate);
}

void CFlangerProcessor::SetDepth(float depth)
{
    DepthParam = depth;
    const float frames = DepthFrames(Base());
    const ULONG channels = std::min(OutputChannels(), LineCount);
    if (!Running) {
        ModDepth.Current = ModDepth.Pending = frames;
        for (ULONG k = 0; k < LineCount; ++k) Flags[k] &= ~OutputFade;
        return;
    }
    bool fading = false;
    for (ULONG k = 0; k < channels; ++k) {
        // Only the swept tap depends on the depth, so a feedback fade does not hold the change
        // back.
        if (Flags[k] & OutputFade) {
            Flags[k] |= OutputChangeWaiting;
            fading = true;
        }
    }
    if (fading) return;
    ModDepth.Pending = frames;
    for (ULONG k = 0; k < channels; ++k) {
        Flags[k] |= OutputFade;
        ModFade[k] = 1.0f;
    }
}

void CFlangerProcessor::SetPhase(float degrees)
{
    PhaseDeg = degrees;
    // Half a turn is 1 in a phase span of 2, so 90 degrees becomes 0.5.
    const float p = degrees / 180.0f;
    if (!Running) {
        ModPhase.Current = ModPhase.Pending = p;
        return;
    }
    ULONG positions[RenderBufferChannels];
    const ULONG channels = std::min(WalkPositions(OutputFormat, positions), LineCount);
    bool fading = false;
    for (ULONG k = 0; k < channels; ++k) {
        if (Flags[k] & OutputFade) {
            fading = true;
            if (IsRightHandSpeaker(positions[k])) Flags[k] |= OutputChangeWaiting;
        }
    }
    if (fading) return;
    for (ULONG k = 0; k < channels; ++k) {
        // Process gives left-hand speakers phase 0 whatever the setting, so they need no fade
        // here.
        if (!IsRightHandSpeaker(positions[k])) continue;
        Flags[k] |= OutputFade;
        ModFade[k] = 1.0f;
    }
    ModPhase.Pending = p;
}

void CFlangerProcessor::SetFeedback(float feedback)
{
    for (ULONG k = 0; k < LineCount; ++k) {
        if (!Running) {
            FbGain[k].Current = FbGain[k].Pending = feedback;
            Flags[k] &= ~FeedbackGlide;
        } else {
            // A glide can take a new goal midway, so unlike the delay this needs no waiting flag.
            FbGain[k].Pending = feedback;
            Flags[k] |= FeedbackGlide;
        }
    }
    const LONG estimate = ComputeTailLength(feedback, feedback, static_cast<ULONG>(TruncateToInt(FbDelay.Current)));
    Pause.Tail = HeldTailFrames(estimate, estimate, LineLength, InputFormat.SampleRate);
}

void CFlangerProcessor::Process(RenderBuffer& buffer)
{
    ULONG positions[RenderBufferChannels];
    const ULONG channels = std::min(WalkPositions(OutputFormat, positions), LineCount);
    for (ULONG i = 0; i < buffer.Frames; ++i) {
        for (ULONG k = 0; k < channels; ++k) {
            const ULONG p = positions[k];
            float* const block = buffer.Channel[p];
            // InputEnded is kept in Flags[0] but silences the input of every channel, leaving just
            // the line's contents to ring out.
            if (Flags[0] & InputEnded) block[i] = 0.0f;
            const float x = block[i];

            float fb;
            if (Flags[k] & FeedbackFade) {
                // Lowered before use, so the last frame of a fade is entirely the new tap. At
                // 48000 Hz FadeStep is 1 / 960, a fade of about 960 frames.
                DelayFade[k] -= FadeStep;
                if (DelayFade[k] <= 0.0f) {
                    DelayFade[k] = 0.0f;
                    Flags[k] &= ~FeedbackFade;
                }
                const float old = Read(k, FbDelay.Current);
                const float next = Read(k, FbDelay.Pending);
                fb = next * (1.0f - DelayFade[k]) + old * DelayFade[k];
                if (!(Flags[k] & FeedbackFade)) {
                    // Current takes Pending before SetDelay runs, because SetDelay may write a new
                    // Pending at once.
                    FbDelay.Current = FbDelay.Pending;
                    if (Flags[k] & DelayChangeWaiting) {
                        Flags[k] &= ~DelayChangeWaiting;
                        SetDelay(DelayParam);
                    }
                }
            } else {
                fb = Read(k, FbDelay.Current);
            }
            // The feedback read comes before this write and the output read after the index has
            // moved on, so the same t reaches one frame less far back in the output tap.
            Lines[k][WriteIndex[k]] = fb * FbGain[k].Current + x;
            if (++WriteIndex[k] == LineLength) WriteIndex[k] = 0;

            LfoOscillator& lfo = Oscillators[k];
            const bool left = IsLeftHandSpeaker(p);
            const float v = lfo.Waveform(&lfo.Phase, left ? 0.0f : ModPhase.Current);
            float y;
            if (Flags[k] & OutputFade) {
                const float vp = lfo.Waveform(&lfo.Phase, left ? 0.0f : ModPhase.Pending);
                ModFade[k] -= FadeStep;
                if (ModFade[k] <= 0.0f) {
                    ModFade[k] = 0.0f;
                    Flags[k] &= ~OutputFade;
                }
                const float old = Read(k, v * ModDepth.Current + ModDelay.Current);
                const float next = Read(k, vp * ModDepth.Pending + ModDelay.Pending);
                y = next * (1.0f - ModFade[k]) + old * ModFade[k];
                if (!(Flags[k] & OutputFade)) {
                    // These values are shared by the channels. As above, they must settle before
                    // SetDelay can start the waiting change.
                    ModPhase.Current = ModPhase.Pending;
                    ModDelay.Current = ModDelay.Pending;
                    ModDepth.Current = ModDepth.Pending;
                    if (Flags[k] & OutputChangeWaiting) {
                        Flags[k] &= ~OutputChangeWaiting;
                        SetDelay(DelayParam);
                    }
                }
            } else {
                y = Read(k, v * ModDepth.Current + ModDelay.Current);
            }
            block[i] = (1.0f - Wet[k]) * x + Wet[k] * y;
            lfo.Step();
            if (Flags[k] & WetGlide) {
                Wet[k] = GlideLinear(Wet[k], WetTarget[k], FadeStep);
                if (Wet[k] == WetTarget[k]) Flags[k] &= ~WetGlide;
            }
            if (Flags[k] & FeedbackGlide) {
                FbGain[k].Current = GlideLinear(FbGain[k].Current, FbGain[k].Pending, FadeStep);
                if (FbGain[k].Current == FbGain[k].Pending) Flags[k] &= ~FeedbackGlide;
            }
        }
    }
    // From here on setters fade or glide, as there is now sound that a sudden change would break.
    Running = true;
}

NTSTATUS CFlangerProcessor::Render(RenderBuffer& buffer, const PeriodContext& period)
{
    NTSTATUS status = STATUS_SUCCESS;
    if (Pause.Requested == KSSTATE_RUN) {
        // With no upstream, or a failing one, Process still runs, so the line and its fades
        // advance, and the failure is returned at the end.
        status = Upstream != nullptr ? Upstream->Render(buffer, period) : STATUS_UNSUCCESSFUL;
        Flags[0] &= ~InputEnded;
    } else {
        Flags[0] |= InputEnded;
    }
    Process(buffer);
    if (Flags[0] & InputEnded) {
        bool ended = false;
        // Counted after Process, so the last tail frames are rendered before ClearLines wipes the
        // line. A failure from the countdown is returned in place of the success set above.
        const NTSTATUS passed = Pause.CountDown(*this, buffer.Frames, ended);
        if (ended) ClearLines();
        if (!NT_SUCCESS(passed)) return passed;
    }
    return status;
}

NTSTATUS CFlangerProcessor::SetState(KSSTATE target)
{
    return Pause.SetState(*this, target, [this](KSSTATE step) {
        switch (step) {
        case KSSTATE_STOP:
            Running = false;
            break;
        case KSSTATE_ACQUIRE:
            ClearLines();
            break;
        case KSSTATE_PAUSE: {
            // A feedback glide may still be under way, so the estimate gets both its current and
            // its pending gain.
            const LONG estimate = ComputeTailLength(FbGain[0].Current, FbGain[0].Pending,
                                                    static_cast<ULONG>(TruncateToInt(FbDelay.Current)));
            Pause.Tail = HeldTailFrames(estimate, estimate, LineLength, InputFormat.SampleRate);
            break;
        }
        default:
            break;
        }
    });
}

void CFlangerProcessor::OnFormatChange(const SampleFormat& format)
{
    const auto rate = static_cast<float>(format.SampleRate);
    if (rate != Fs) {
        Fs = rate;
        FadeStep = 1.0f / (FlangerFadeSeconds * Fs);
        // The oscillators keep their rate in Hz.
        SetOscillatorSampleRate(Fs);
        // Makes SetDelay store the new frame counts at once: when 48000 Hz becomes 24000, 2 ms
        // falls from 96 frames to 48.
        Running = false;
        SetDelay(DelayParam);
    }
    ClearLines();
}
