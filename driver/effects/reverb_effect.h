#pragma once
// Effect type 10: one parameter block in physical units feeds the reverb engine; the processor takes the
// slot bus's mono signal and renders a room image in up to eight channels (front, centre, back, sides).
// A pause asked for while running is held until the tail has rung out.
#include "driver/core/base/mutex.h"
#include "driver/effects/effect_processor.h"
#include "driver/effects/reverb_engine.h"
#include "driver/effects/slot_effect.h"

// Front left, front right, front centre, LFE, back left, back right, side left, side right.
constexpr ULONG ReverbOutputMask = 0x63F;

class CReverbProcessor : public CMonoInputProcessor {
public:
    // period: the engine's render period in 100-ns units (sizes the input block).
    CReverbProcessor(INodeOutput* upstream, ULONG period);
    ~CReverbProcessor() override;

    NTSTATUS SetState(KSSTATE target) override;
    NTSTATUS RequestFormat(SampleFormat& format) override;
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) override;

    // Render thread: takes a block's values and ORs its changes into those not yet applied.
    void HandOver(const ReverbEngineParams& block);

    const CReverbEngine& Engine() const { return m_Engine; }
    KSSTATE RequestedState() const { return m_RequestedState; }
    ULONG BlockFrames() const { return m_BlockFrames; }

private:
    void ReleaseBuffers();

    const ULONG m_BlockFrames;
    float* m_InputAllocation = nullptr;
    float* m_InputBlock = nullptr;
    CReverbEngine m_Engine;
    ReverbEngineParams m_Params;
    bool m_FirstParameters = true;
    CMutex m_Mutex;  // the engine's configuration and buffers, and the input block
    KSSTATE m_RequestedState = KSSTATE_STOP;
    // Back outputs of a layout that has neither back nor side positions; folded into the front pair.
    alignas(16) float m_Scratch[2][ReverbMaxFrames];
};

// The effect without parameter records of its own: it hands over whatever its block receives. The control
// surface derives the effect that carries the records of the API versions and converts them into the block.
class CReverbEffect : public CSlotEffect {
public:
    CReverbEffect(INodeOutput* busOutput, ULONG period);

    void ResetToDefaults(LONG) override {}
    // The records' changes into the block, then the block's changes to the processor.
    void ApplyChanges() override;
    CStreamNode& GetProcessor() override { return Processor; }
    INodeOutput* GetProcessorOutput() override { return &Processor; }

    CReverbProcessor Processor;
    // Written by the record converters; handed to the processor once per changed period.
    ReverbEngineParams Block;

protected:
    // Converts every record's changes into Block (none here).
    virtual void ConvertRecords() {}
};
