#pragma once
// Effect type 7: each channel writes its input plus a fed-back tap into a short line and outputs a second
// tap whose delay an oscillator sweeps around the set delay. Changes made while running cross-fade or glide
// over 20 ms, and a pause lets the feedback tail ring out before it goes on.
#include "driver/effects/effect_processor.h"
#include "driver/effects/slot_effect.h"

class CFlangerProcessor : public CModulatedDelayProcessor {
public:
    static constexpr ULONG LineLength = 778;
    static constexpr ULONG LineCount = 2;
    // Channel flag bits; bit 9 lives in channel 0's word.
    static constexpr ULONG WetGlide = 0x01;
    static constexpr ULONG FeedbackGlide = 0x08;
    static constexpr ULONG OutputFade = 0x10;
    static constexpr ULONG FeedbackFade = 0x20;
    static constexpr ULONG OutputChangeWaiting = 0x40;
    static constexpr ULONG DelayChangeWaiting = 0x80;
    static constexpr ULONG InputEnded = 0x200;

    explicit CFlangerProcessor(INodeOutput* upstream);

    NTSTATUS SetState(KSSTATE target) override;
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) override;

    void SetPhase(float degrees);
    void SetDepth(float depth);
    void SetFeedback(float feedback);
    void SetDelay(float seconds);

    void Process(RenderBuffer& buffer);

    // A value as it is now and as a fade or glide will leave it.
    struct Pair {
        float Current = 0.0f;
        float Pending = 0.0f;
    };

    float Fs = 0.0f;
    float FadeStep = 0.0f;
    float Lines[LineCount][LineLength] = {};
    ULONG WriteIndex[LineCount] = {};
    float PhaseDeg = 0.0f;
    float DepthParam = 0.0f;
    float DelayParam = 0.0f;
    Pair ModPhase;  // half cycles
    Pair ModDepth;  // frames
    Pair ModDelay;  // frames: the centre of the output tap
    Pair FbDelay;   // frames: the feedback tap
    Pair FbGain[LineCount];
    float Wet[LineCount] = {};
    float WetTarget[LineCount] = {};
    float DelayFade[LineCount] = {};
    float ModFade[LineCount] = {};
    ULONG Flags[LineCount] = {};
    bool Running = false;
    CHeldPause Pause;  // the requested state and the tail

protected:
    void OnFormatChange(const SampleFormat& format) override;

private:
    void Initialize();
    void ClearLines();
    float Base() const;
    float DepthFrames(float base) const;
    // Line k read `t` frames behind its write index, between its two nearest samples.
    float Read(ULONG k, float t) const;
};

using CFlangerEffect = CProcessorEffect<CFlangerProcessor, EffectTypeFlanger>;
