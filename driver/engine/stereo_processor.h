#pragma once
// A stereo source spread over more speakers than its own two. The multichannel voice's stage owns
// one stereo processor (the frequency-domain upmix on a device that has it, the time-domain
// duplication otherwise) and the link that copies the pair to the other speakers; per period it
// makes one of them active, by the output mode and the user's switches.
#include "driver/core/base/pool.h"
#include "driver/engine/stereo_settings.h"
#include "driver/engine/stream_node.h"

class CChannelRenderer;
class CStereoSourceStage;

// The stage's change bits: all six are set when the stage is prepared and when a processor becomes
// the active one; bit 0 alone when the headphone state changes.
constexpr ULONG StageAllChanges = 0x3F;
constexpr ULONG StageHeadphonesChanged = 1;

class CStereoProcessor : public PoolAllocated {
public:
    CStereoProcessor(CStereoSourceStage& stage, CChannelRenderer& renderer) : Stage(stage), Renderer(renderer) {}
    virtual ~CStereoProcessor() = default;
    CStereoProcessor(const CStereoProcessor&) = delete;
    CStereoProcessor& operator=(const CStereoProcessor&) = delete;

    // Allocates the per-period buffers for a period in 100-ns units; false when memory is short.
    virtual bool Configure(ULONG period) = 0;
    virtual void Release() {}
    // Moves the change bits of the processor's settings record to their previous copy.
    virtual void TakeChanges() = 0;
    // Applies the stage's changed settings (its change bits `flags`).
    virtual void Apply(ULONG flags) = 0;
    virtual void RequestReset() = 0;
    // One period of the stereo pair in `source`: null when the result is in `output` already, else the
    // buffer that still has to pass the channel renderer.
    virtual RenderBuffer* Process(RenderBuffer& output, RenderBuffer& source) = 0;
    // Frames the processor still delivers after its input stops.
    virtual ULONG GetTailFrames() const { return 0; }
    virtual void ResetState() {}

    CStereoSourceStage& Stage;
    CChannelRenderer& Renderer;
};

// The two processors that spread the pair (the upmix and the duplication) keep the upmix switches;
// the voice writes the engine's into them whenever those change.
class CStereoSpreader : public CStereoProcessor {
public:
    CStereoSpreader(CStereoSourceStage& stage, CChannelRenderer& renderer) : CStereoProcessor(stage, renderer)
    {
        Settings.TakeChanges();
    }
    void TakeChanges() override { Settings.TakeChanges(); }

    StereoUpmixSettings Settings;
};

class CStereoProcessorLink;

class CStereoSourceStage {
public:
    CStereoSourceStage() = default;
    ~CStereoSourceStage() { Release(); }
    CStereoSourceStage(const CStereoSourceStage&) = delete;
    CStereoSourceStage& operator=(const CStereoSourceStage&) = delete;

    // Makes the processor (the upmix on an upmix-capable device, else the duplication) and the link,
    // each configured for the period; false when memory is short (nothing is kept then).
    bool Prepare(const SampleFormat& engineOutput, CChannelRenderer& renderer, ULONG period, ULONG mixRate,
                 bool upmixCapable);
    // 0 headphones, 1 stereo loudspeakers, 2 multichannel.
    ULONG OutputMode() const;
    // Takes the processors' setting changes, picks the active one and applies the stage's changes.
    void ApplySettings();
    void Release();
    bool StereoOutput() const { return OutputMask == 0x3 || OutputMask == 0xB; }

    CStereoSpreader* Processor = nullptr;
    CStereoProcessorLink* Link = nullptr;
    CStereoProcessor* Active = nullptr;
    bool Headphones = false;
    ULONG OutputMask = 0;
    ULONG MixRate = 0;
    ULONG Flags = 0;
};
