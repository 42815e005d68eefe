#pragma once
// Effect type 3: one mono delay line, fed by the slot's mono bus plus feedback from a fixed tap at the
// nominal delay, read by every output channel at a delay its own oscillator sweeps; the right-hand channels
// read with a phase offset, so the two sides of the stereo image move against each other. Changes made while
// running cross-fade over 20 ms, and leaving run lets the feedback tail ring out before the state goes on.
#include "driver/effects/effect_processor.h"
#include "driver/effects/slot_effect.h"

class CChorusProcessor : public CModulatedDelayProcessor {
public:
    static constexpr ULONG LineLength = 3097;
    // Channel flag bits; the global ones live in channel 0's word.
    static constexpr ULONG WetGlide = 0x01;
    static constexpr ULONG FeedbackGlide = 0x08;     // global
    static constexpr ULONG ChannelFade = 0x10;
    static constexpr ULONG TapFade = 0x20;           // global
    static constexpr ULONG ChannelChangeWaiting = 0x40;
    static constexpr ULONG DelayChangeWaiting = 0x80;  // global
    static constexpr ULONG InputMuted = 0x200;         // global

    explicit CChorusProcessor(INodeOutput* upstream);

    NTSTATUS SetState(KSSTATE target) override;
    NTSTATUS OnInputFormat(const SampleFormat& format) override { return MonoInputOnInputFormat(format); }
    NTSTATUS RequestFormat(SampleFormat& format) override { return MonoInputRequestFormat(format); }
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) override;

    void SetPhase(LONG degrees);
    void SetDepth(float depth);
    void SetFeedback(float feedback);
    void SetDelay(float seconds);

    void Process(RenderBuffer& buffer);
    void ClearDelayLine();

    float Rate = 0.0f;
    float Line[LineLength] = {};
    ULONG WritePosition = 0;
    float PhaseOffset = 0.0f;  // half cycles, added to the right-hand channels' oscillator phase
    float PhaseOffsetTarget = 0.0f;
    LONG Phase = 0;            // degrees
    float Depth = 0.0f;
    float Sweep = 0.0f;        // frames
    float SweepTarget = 0.0f;
    float Delay = 0.0f;        // seconds
    float Centre = 0.0f;       // frames
    float CentreTarget = 0.0f;
    float Tap = 0.0f;          // the feedback tap, frames
    float TapTarget = 0.0f;
    float TapFadeWeight = 0.0f;  // weight of the old tap, 1 -> 0
    float ChannelFadeWeight[kPositions] = {};
    float Feedback = 0.0f;
    float FeedbackTarget = 0.0f;
    float Wet[kPositions] = {};
    float WetTarget[kPositions] = {};
    float FadeStep = 0.0f;
    ULONG Flags[kPositions] = {};
    bool Running = false;
    CHeldPause Pause;  // the target state and the tail

protected:
    void OnFormatChange(const SampleFormat& format) override;

private:
    void Initialize();
    // D: the nominal delay in frames, at least 25; the sweep the depth gives at it.
    float NominalFrames() const;
    float SweepValue() const;
    bool AnyChannelFading() const;
    // The line read `d` frames behind the write position, between its two nearest samples.
    float Read(float d) const;
};

using CChorusEffect = CProcessorEffect<CChorusProcessor, EffectTypeChorus>;
