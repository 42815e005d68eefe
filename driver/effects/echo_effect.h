#pragma once
// Effect type 5: a stereo echo fed from the slot's mono bus. One circular line is read at a short tap (the
// delay) and a long tap (the delay plus the left-right delay); the long tap is fed back through a one-pole
// damping filter, and the spread pans the two taps between left and right. Tap changes cross-fade over
// 0.2 s, and leaving run lets the echoes ring out before the state goes on. The output holds the echoes
// alone.
#include "driver/effects/block_math.h"
#include "driver/effects/effect_processor.h"
#include "driver/engine/filter_sections.h"
#include "driver/effects/slot_effect.h"

// The delay line; the buffer is the pool's and goes with the line.
class CEchoLine : public CDspObject {
public:
    ~CEchoLine() override;
    // A new buffer of `frames` zeroed samples in place of the old one; false (no buffer, the length kept)
    // when the pool has none.
    bool Allocate(ULONG frames);
    void Clear();

    float* Buffer = nullptr;
    ULONG Length = 0;
    ULONG Position = 0;  // where the next sample is written
};

class CEchoProcessor : public CMonoInputProcessor {
public:
    explicit CEchoProcessor(INodeOutput* upstream);

    NTSTATUS SetState(KSSTATE target) override;
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) override;

    void SetDelay(float seconds);
    void SetLRDelay(float seconds);
    void SetDamping(float damping);
    void SetFeedback(float feedback);
    void SetSpread(float spread);

    // The line sized for `rate` (0.611 s: the longest delay plus the longest left-right delay), the taps
    // placed at their delays.
    void ConfigureForRate(ULONG rate);
    // One period in place: channel 0's block is the input (used when `withInput`), blocks 0 and 1 the
    // left and right outputs. Without a line the output is silence.
    void Process(RenderBuffer& buffer, bool withInput);
    // The damping's glide over the next frames: each frame's damping and coefficient.
    void GlideDamping(float* dampings, float* coefficients, ULONG frames) const;

    ULONG Rate = 0;
    float Delay = 0.0f;
    float LRDelay = 0.0f;
    float Damping = 0.0f;
    float Feedback = 0.0f;
    float Spread = 0.0f;
    float DampingTarget = 0.0f;
    float FeedbackTarget = 0.0f;
    ULONG ShortTap = 0;
    ULONG ShortTapTarget = 0;
    float ShortFade = 0.0f;  // weight of the old short tap during a cross-fade, 1 -> 0
    ULONG LongTap = 0;
    ULONG LongTapTarget = 0;
    float LongFade = 0.0f;
    float SpreadMix = 0.0f;
    float SpreadMixTarget = 0.0f;
    float FadeStep = 0.0f;
    CHeldPause Pause;  // the target state and the tail
    CEchoLine Line;
    float DampingCoefficient = 0.0f;
    float DampingState = 0.0f;

protected:
    void OnFormatChange(const SampleFormat& format) override;

private:
    // The tail estimate of the loop, and the tail from it (without the hold rules).
    LONG TailEstimate(float feedbackTarget, ULONG shortTap) const;
    LONG TailFrom(LONG estimate, ULONG shortTap, float damping) const;
    void SnapGlides();
    void ClearLine();

    const BlockMath& m_Math;  // the signal kernels' choice at construction
};

using CEchoEffect = CProcessorEffect<CEchoProcessor, EffectTypeEcho>;
