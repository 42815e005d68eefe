/*
 * Produces a stereo echo from a mono input with one ring buffer read at two delays. The long tap
 * is fed back through a one-pole low-pass into the ring, and the spread decides how the two taps
 * are shared between left and right. Setters store targets for Process to move towards, with a
 * shorter loop for periods in which nothing moves. SetState snaps glides and clears the line on
 * the way between states, and Render pulls the upstream only in run, otherwise playing the echoes
 * out while CountDown runs.
 */
#include "driver/effects/echo_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "driver/engine/rounding.h"

namespace {

// The longest delay plus the longest left-right delay the records take.
constexpr float EchoLineSeconds = 0.611f;
constexpr float EchoFadeSeconds = 0.2f;
constexpr float DampingStep = 0.0001f;
constexpr float FeedbackStep = 0.001f;
constexpr float SpreadStep = 0.001f;
// Caps the low-pass: at 1 it would take in no input and hold its state for ever. The coefficient
// is the square root of the damping, so the cap acts for dampings above about 0.98.
constexpr float MaxDampingCoefficient = 0.99f;

// Truncation toward zero, as the taps and the tail are taken (not the rounding rule's even neighbour:
// 0.1 s at 22050 Hz is 2205 frames).
ULONG TapFrames(float frames) { return frames > 0.0f ? static_cast<ULONG>(frames) : 0; }
LONG TailFrames(float frames) { return static_cast<LONG>(frames); }

float DampingCoefficientOf(float damping) { return std::min(std::pow(damping, 0.5f), MaxDampingCoefficient); }

}  // namespace

CEchoLine::~CEchoLine() { DriverFree(Buffer); }

// Replaces the buffer and discards its content. On failure Length keeps its old value, so Clear
// and Process test Buffer instead.
bool CEchoLine::Allocate(ULONG frames)
{
    DriverFree(Buffer);
    Buffer = static_cast<float*>(DriverAllocate(SIZE_T{frames} * sizeof(float)));
    Position = 0;
    if (Buffer == nullptr) {
        return false;
    }
    Length = frames;
    return true;
}

void CEchoLine::Clear()
{
    if (Buffer != nullptr) std::memset(Buffer, 0, SIZE_T{Length} * sizeof(float));
    Position = 0;
}

CEchoProcessor::CEchoProcessor(INodeOutput* upstream)
    : CMonoInputProcessor(upstream, 200, 200000, SampleTypeFloat), m_Math(ChooseBlockMath())
{
    ConfigureForRate(InputFormat.SampleRate);
    SetDelay(0.1f);
    LRDelay = 0.1f;
    if (LongTap == LongTapTarget) LongTapTarget = TapFrames((Delay + LRDelay) * static_cast<float>(Rate));
    Damping = DampingTarget = 0.5f;
    DampingCoefficient = DampingCoefficientOf(Damping);
    Feedback = FeedbackTarget = 0.5f;
    Pause.Tail = 0;
    Spread = -1.0f;
    SpreadMix = SpreadMixTarget = 0.0f;
}

// Working taps and targets are set equal, so a rate change starts without a fade. At 44100 Hz the
// line takes 26942 + 1 frames and a delay of 0.1 s is 4410. If the allocation fails, Process
// writes silence.
void CEchoProcessor::ConfigureForRate(ULONG rate)
{
    Rate = rate;
    const float fs = static_cast<float>(rate);
    Line.Allocate(TapFrames(fs * EchoLineSeconds) + 1);
    ShortTap = ShortTapTarget = TapFrames(Delay * fs);
    LongTap = LongTapTarget = TapFrames((Delay + LRDelay) * fs);
    FadeStep = 1.0f / (fs * EchoFadeSeconds);
}

LONG CEchoProcessor::TailEstimate(float feedbackTarget, ULONG shortTap) const
{
    return ComputeTailLength(Feedback, feedbackTarget, shortTap);
}

LONG CEchoProcessor::TailFrom(LONG estimate, ULONG shortTap, float damping) const
{
    // The added share shrinks as the damping rises: damping 0.5 with a short tap of 4800 frames
    // adds 0.5 * 4800 * 6 = 14400 frames to the estimate.
    const LONG tail = TailFrames(static_cast<float>(estimate) + (1.0f - damping) * static_cast<float>(shortTap) * 6.0f);
    return HeldTailFrames(estimate, tail, std::max(LongTap, LongTapTarget) + 1, Rate);
}

// A tap in mid-fade keeps its target, because moving it would make the output jump. The new delay
// is still stored, and Process takes it up when that fade ends. If the frame count comes out the
// same, tap and target stay equal and no fade starts.
void CEchoProcessor::SetDelay(float seconds)
{
    Delay = seconds;
    const float fs = static_cast<float>(Rate);
    if (ShortTap == ShortTapTarget) {
        ShortFade = 1.0f;
        ShortTapTarget = TapFrames(fs * seconds);
    }
    if (LongTap == LongTapTarget) {
        LongFade = 1.0f;
        LongTapTarget = TapFrames((seconds + LRDelay) * fs);
    }
    Pause.Tail = TailFrom(ComputeTailLength(Feedback, Feedback, ShortTapTarget), ShortTapTarget, Damping);
}

void CEchoProcessor::SetLRDelay(float seconds)
{
    LRDelay = seconds;
    if (LongTap == LongTapTarget) {
        LongFade = 1.0f;
        LongTapTarget = TapFrames((seconds + Delay) * static_cast<float>(Rate));
    }
}

void CEchoProcessor::SetDamping(float damping)
{
    DampingTarget = damping;
    const LONG estimate = TailEstimate(FeedbackTarget, ShortTapTarget);
    // The tail is taken with the new damping at once, while Damping itself only glides towards it
    // frame by frame.
    const LONG tail =
        TailFrames(static_cast<float>(estimate) + static_cast<float>(ShortTapTarget) * 6.0f * (1.0f - damping));
    Pause.Tail = HeldTailFrames(estimate, tail, std::max(LongTap, LongTapTarget) + 1, Rate);
}

void CEchoProcessor::SetFeedback(float feedback)
{
    FeedbackTarget = feedback;
    Pause.Tail = TailFrom(ComputeTailLength(feedback, feedback, ShortTap), ShortTap, Damping);
}

void CEchoProcessor::SetSpread(float spread)
{
    Spread = spread;
    // Maps -1..1 to 0..1. At 0 the left output is the long tap and the right the short one, at 1
    // the reverse, and at 0.5 both carry the same mix.
    SpreadMixTarget = (spread + 1.0f) * 0.5f;
}

void CEchoProcessor::SnapGlides()
{
    // The taps settle where the delays put them now: a fade still pending from before (the construction
    // leaves one) would otherwise land the long tap at a delay no parameter asks for.
    const float fs = static_cast<float>(Rate);
    ShortTap = ShortTapTarget = TapFrames(fs * Delay);
    LongTap = LongTapTarget = TapFrames((Delay + LRDelay) * fs);
    ShortFade = LongFade = 1.0f;
    Damping = DampingTarget;
    Feedback = FeedbackTarget;
    DampingCoefficient = DampingCoefficientOf(Damping);
}

void CEchoProcessor::ClearLine()
{
    Line.Clear();
    DampingState = 0.0f;
}

void CEchoProcessor::Process(RenderBuffer& buffer, bool withInput)
{
    const ULONG frames = buffer.Frames;
    float* left = buffer.Channel[0];
    float* right = buffer.Channel[1];
    float* const line = Line.Buffer;
    if (line == nullptr) {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        return;
    }
    const ULONG length = Line.Length;
    ULONG position = Line.Position;
    // A tap of n frames reads the sample written n frames ago; the line is one longer than the longest tap.
    auto read = [&](ULONG tap) {
        tap = std::min(tap, length);
        // The slot at position is the one about to be written. At position 100 in a line of 26943,
        // a tap of 4800 reads slot 100 + 26943 - 4800 = 22243. A tap of 0 reads the oldest sample,
        // because its slot has not been overwritten yet.
        return line[position >= tap ? position - tap : position + length - tap];
    };
    if (ShortTap == ShortTapTarget && LongTap == LongTapTarget && Damping == DampingTarget &&
        Feedback == FeedbackTarget && SpreadMix == SpreadMixTarget) {
        // Nothing moves: the same steps with the values held in registers, not re-read after every store.
        const ULONG shortTap = ShortTap;
        const ULONG longTap = LongTap;
        const float feedback = Feedback;
        const float c = DampingCoefficient;
        const float m = SpreadMix;
        float state = DampingState;
        for (ULONG i = 0; i < frames; ++i) {
            const float s = read(shortTap);
            const float l = read(longTap);
            float v = l * feedback;
            // The left buffer holds the mono input and also receives an output, so the sample is
            // taken before the store below replaces it.
            if (withInput) v += left[i];
            const float w = (1.0f - c) * v + c * state;
            state = w;
            line[position] = w;
            if (++position == length) position = 0;
            left[i] = m * s + (1.0f - m) * l;
            right[i] = m * l + (1.0f - m) * s;
        }
        DampingState = state;
        Line.Position = position;
        return;
    }
    constexpr ULONG Stretch = 32;
    float dampings[Stretch];
    float coefficients[Stretch];
    for (ULONG start = 0; start < frames; start += Stretch) {
        const ULONG end = std::min(frames, start + Stretch);
        // The damping is worked out ahead for up to 32 frames, so that the square roots can be
        // taken as a block. Writing Damping back in the loop below leaves the start value for the
        // next stretch.
        GlideDamping(dampings, coefficients, end - start);
        for (ULONG i = start; i < end; ++i) {
            Damping = dampings[i - start];
            DampingCoefficient = coefficients[i - start];
            float s;
            if (ShortTap == ShortTapTarget) {
                s = read(ShortTap);
            } else {
                s = (1.0f - ShortFade) * read(ShortTapTarget) + ShortFade * read(ShortTap);
                ShortFade -= FadeStep;
                if (ShortFade <= 0.0f) {
                    ShortTap = ShortTapTarget;
                    // Puts the fade weight back to 1 and picks up a delay that was set during the
                    // fade; if there was none, the tap is now at rest.
                    SetDelay(Delay);
                }
            }
            float l;
            if (LongTap == LongTapTarget) {
                l = read(LongTap);
            } else {
                l = (1.0f - LongFade) * read(LongTapTarget) + LongFade * read(LongTap);
                LongFade -= FadeStep;
                if (LongFade <= 0.0f) {
                    LongTap = LongTapTarget;
                    LongFade = 1.0f;
                    LongTapTarget = TapFrames((LRDelay + Delay) * static_cast<float>(Rate));
                }
            }
            Feedback = GlideLinear(Feedback, FeedbackTarget, FeedbackStep);
            SpreadMix = GlideLinear(SpreadMix, SpreadMixTarget, SpreadStep);

            float v = l * Feedback;
            if (withInput) v += left[i];
            const float c = DampingCoefficient;
            const float w = (1.0f - c) * v + c * DampingState;
            DampingState = w;
            line[position] = w;
            if (++position == length) position = 0;

            const float m = SpreadMix;
            left[i] = m * s + (1.0f - m) * l;
            right[i] = m * l + (1.0f - m) * s;
        }
    }
    Line.Position = position;
}

// Fills one stretch: first the frames in which the damping still moves, then its end value for the
// rest. Going from 0.5 to 0.6 takes about 1000 frames, so roughly 31 stretches move throughout and
// the next comes to rest partway.
void CEchoProcessor::GlideDamping(float* dampings, float* coefficients, ULONG frames) const
{
    // The coefficient follows the damping; while the damping rests it keeps the value it had (every other
    // change of the damping computes it too).
    float damping = Damping;
    ULONG moving = 0;
    while (moving < frames && damping != DampingTarget) {
        damping = GlideLinear(damping, DampingTarget, DampingStep);
        dampings[moving] = coefficients[moving] = damping;
        ++moving;
    }
    m_Math.SquareRoot(coefficients, moving);
    for (ULONG i = 0; i < moving; ++i) coefficients[i] = std::min(coefficients[i], MaxDampingCoefficient);
    std::fill(dampings + moving, dampings + frames, damping);
    std::fill(coefficients + moving, coefficients + frames, moving != 0 ? coefficients[moving - 1] : DampingCoefficient);
}

NTSTATUS CEchoProcessor::SetState(KSSTATE target)
{
    return Pause.SetState(*this, target, [this](KSSTATE step) {
        switch (step) {
        case KSSTATE_RUN:
            SnapGlides();
            break;
        case KSSTATE_PAUSE:
            Pause.Tail = TailFrom(TailEstimate(FeedbackTarget, ShortTap), ShortTap, Damping);
            break;
        case KSSTATE_ACQUIRE:
            // The echoes are dropped here only when the requested state is stop; passing through
            // acquire otherwise keeps the line.
            if (Pause.Requested == KSSTATE_STOP) {
                SnapGlides();
                ClearLine();
            }
            break;
        default:
            break;
        }
    });
}

NTSTATUS CEchoProcessor::Render(RenderBuffer& buffer, const PeriodContext& period)
{
    const bool withInput = Pause.Requested == KSSTATE_RUN;
    if (withInput) {
        const NTSTATUS status = Upstream != nullptr ? Upstream->Render(buffer, period) : STATUS_UNSUCCESSFUL;
        // Returns before Process, so a failed period advances neither the line nor the fades.
        if (!NT_SUCCESS(status)) {
            return status;
        }
    }
    Process(buffer, withInput);
    if (withInput) {
        return STATUS_SUCCESS;
    }
    bool ended = false;
    const NTSTATUS status = Pause.CountDown(*this, buffer.Frames, ended);
    if (ended) ClearLine();
    return status;
}

void CEchoProcessor::OnFormatChange(const SampleFormat& format)
{
    if (format.SampleRate != Rate) ConfigureForRate(format.SampleRate);
    // The stored samples belong to the previous format, and after a rate change the buffer has
    // just been replaced, so the line is cleared in both cases.
    ClearLine();
}
