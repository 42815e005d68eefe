#pragma once
// The render side of one client PCM stream. Every period the engine calls RenderPeriod on each
// running voice: it pulls the source frames it needs from the pin, converts them to its working
// type, resamples them to its mixing rate with its pitch factor, mixes its channels into the main
// bus with per-position gain ramps, and mixes its four effect sends into the slot buses.
#include "driver/engine/channel_renderer.h"
#include "driver/engine/filter_sections.h"
#include "driver/engine/mix_bus.h"
#include "driver/engine/param_client.h"
#include "driver/engine/spatialiser.h"
#include "driver/engine/stereo_processor.h"
#include "driver/engine/stream_node.h"
#include "driver/engine/voice_params.h"

class CRenderEngine;
class CVoice;

// A voice's place in one of the engine's lists.
struct VoiceLink {
    LIST_ENTRY Entry;
    CVoice* Voice;
};

class CVoice : public CStreamNode, public CParamClient {
public:
    CVoice(CRenderEngine& engine, INodeOutput* pinOutput);
    ~CVoice() override;

    NTSTATUS SetState(KSSTATE state) override;
    NTSTATUS OnInputFormat(const SampleFormat& format) override;
    virtual bool Initialize() = 0;
    virtual ULONG GetRateCount() const = 0;
    // Converts in into out when the source type is not the work type; false when nothing was
    // converted (the data stays in in).
    virtual bool ConvertInput(RenderBuffer& out, RenderBuffer& in, SampleFormat& format) = 0;
    virtual void RenderChannels(RenderBuffer& buffer, SampleFormat& format) = 0;
    virtual void SaveHistory(RenderBuffer& buffer, const SampleFormat& format) = 0;
    virtual void ApplySettings() = 0;
    virtual void ResetResamplers() = 0;
    virtual void SetPitch(float step) = 0;
    virtual ULONG GetHistoryCount(const SampleFormat& format) const = 0;
    virtual void Resample(RenderBuffer& out, RenderBuffer& in, const SampleFormat& format) = 0;
    virtual bool Prepare() { return true; }
    virtual void Reset() = 0;

    // One period, called by the engine with the running-voices lock held.
    void RenderPeriod(const PeriodContext& period);
    // Steps to STOP whatever fails, which takes it off the running list: before it is deleted.
    void Retire() { StepTo(KSSTATE_STOP, false); }

    CVoiceMixParams MixParams;
    CVoiceSpatialParams SpatialParams;
    CVoiceSendParams SendParams[4];
    CRenderEngine& Engine;
    float PitchFactor = 1.0f;
    ULONG MixRate = 0;
    ULONG MixRateIndex = 0;
    struct {
        bool Active;
        bool WasActive;
    } SendActive[4] = {};
    // Send low-pass per send (by the bus's slot index) and position: the coefficient in use (b)
    // ramps to its target across a block; s1, s2 are the two sections' memories.
    TwoPoleRampSection SendFilter[4][RenderBufferChannels];
    RampedGain DirectGain[RenderBufferChannels] = {};
    RampedGain SendGain[4][RenderBufferChannels] = {};
    KSSTATE State = KSSTATE_STOP;
    bool DirectPrev = true;  // the last period needed no resampling
    bool Started = false;    // the first period after entering RUN has applied its parameters
    VoiceLink AllLink{};
    VoiceLink RunningLink{};

protected:
    void ChooseMixRate(ULONG sourceRate);
    // Pitch factor within 0.1 .. 10.
    void ClampPitch(float factor);
    // The sinks' changes are taken: masks cleared, the first period is over.
    void ClearChangeMasks();
    // Mixes the channels of `format` into the main bus's rate mix with the direct gains.
    void MixDirect(const RenderBuffer& buffer, const SampleFormat& format);
    // Per-send parameters. A multichannel voice scales the send's first gain by the direct gain of
    // `firstPosition`; a positional one scales every bus channel's gain by ChannelGain[0].
    void ApplySendParams(bool gainChanged, ULONG firstPosition, bool everyBusChannel);
    void MixSends(RenderBuffer& current, RenderBuffer& other, SampleFormat& format);

private:
    // Steps one state at a time towards `target`; returns the first failure.
    NTSTATUS StepTo(KSSTATE target, bool stepBackOnFailure);
    // The engine's SlotLayout at the last ApplySendParams that found every send unchanged, whose
    // activity a call that again finds none changed, over the same layout, would find again; ~0 after
    // any other.
    ULONG m_SteadySendLayout = ~0u;
};

class CMultichannelVoice : public CVoice {
public:
    CMultichannelVoice(CRenderEngine& engine, INodeOutput* pinOutput);

    bool Initialize() override;
    ULONG GetRateCount() const override { return 5; }
    bool ConvertInput(RenderBuffer& out, RenderBuffer& in, SampleFormat& format) override;
    void RenderChannels(RenderBuffer& buffer, SampleFormat& format) override;
    void SaveHistory(RenderBuffer& buffer, const SampleFormat& format) override;
    void ApplySettings() override;
    void ResetResamplers() override;
    void SetPitch(float step) override;
    ULONG GetHistoryCount(const SampleFormat& format) const override;
    void Resample(RenderBuffer& out, RenderBuffer& in, const SampleFormat& format) override;
    bool Prepare() override;
    void Reset() override;

    // Per position: history in front of the next block (up to the engine buffers' 48-float lead-in).
    struct ResamplerState {
        float History[48];
        ULONG HistoryCount;
        ResampleState16 Kernel;
    } Resampler[RenderBufferChannels];
    CStereoSourceStage Stage;
    CChannelRenderer Renderer;
    bool Silent = false;
    ULONG TailFrames = 0;

private:
    // Positions of the source that the output lacks: the period goes through the renderer.
    bool NeedsRenderer(const SampleFormat& format) const;
    // The period through the renderer into the engine's scratch buffer, mixed in the output's layout.
    void RenderThroughRenderer(const RenderBuffer& buffer);
    // The period through the active stereo processor (and the renderer after it when it asks).
    void RenderThroughStage(RenderBuffer& buffer);
    // The stereo switches that changed this period, into the stage's processors.
    void PassStereoSettings();
    // The step every resampler's kernel has (nothing else sets it).
    LONG m_ResamplerStep = 0x10000;
    // Whether the last format NeedsRenderer looked at has positions the output lacks (none yet: masks 0).
    struct LackedPositions {
        ULONG ChannelMask;
        ULONG Channels;
        ULONG OutputMask;
        ULONG OutputChannels;
        bool Any;
    };
    mutable LackedPositions m_LackedPositions{};
};

// A positional source: mono 16-bit work data, one resampler, a low-pass and the spatialiser into
// the positional bus; with its positional switch off it mixes its low-passed mono into every
// main-bus position with ChannelGain[0].
class CPositionalVoice : public CVoice {
public:
    CPositionalVoice(CRenderEngine& engine, INodeOutput* pinOutput);

    bool Initialize() override;
    ULONG GetRateCount() const override { return 3; }  // the rates of the direction tables
    bool ConvertInput(RenderBuffer& out, RenderBuffer& in, SampleFormat& format) override;
    void RenderChannels(RenderBuffer& buffer, SampleFormat& format) override;
    void SaveHistory(RenderBuffer& buffer, const SampleFormat& format) override;
    void ApplySettings() override { ApplySpatialParams(); }
    void ApplySpatialParams();
    void ResetResamplers() override;
    void SetPitch(float step) override;
    ULONG GetHistoryCount(const SampleFormat&) const override { return Resampler.HistoryCount; }
    void Resample(RenderBuffer& out, RenderBuffer& in, const SampleFormat& format) override;
    bool Prepare() override;
    void Reset() override;

    struct {
        SHORT History[48];
        ULONG HistoryCount;
        ResampleState16 Kernel;
    } Resampler{};
    // Two-pole low-pass in Q15 (0x8000 = 1.0): the coefficient in use (b) ramps to its target across
    // a block; s1, s2 are the two sections' memories.
    TwoPoleRampSectionQ15 LowPass;
    ULONG PosMask = 3;
    CSpatialiser Spatialiser;
    bool Positional = false;
};
