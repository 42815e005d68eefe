#pragma once
// The engine's mix buses. Voices mix at their own mixing rate, so a bus keeps one sub-mix per rate
// of MixRateTable (its rate mixes) and converts the used ones to its own rate at the end of the
// period. The main bus runs at the engine rate and sums straight into the output buffer; a slot bus
// runs at 22050, 44100 or 48000 Hz and feeds the effect of its slot, whose output comes back into
// the main bus (the effect return); the positional bus is a slot bus of 32-bit integer rate mixes.
#include <atomic>

#include "driver/core/base/mutex.h"
#include "driver/engine/param_client.h"
#include "driver/engine/period_buffer.h"
#include "driver/engine/resampling_state.h"
#include "driver/engine/stream_node.h"

class CRenderEngine;
class CMixBus;

constexpr ULONG MixRateCount = 5;
// Every engine output rate, bus rate and voice mixing rate is one of these.
extern const ULONG MixRateTable[MixRateCount];
// Index of a rate in MixRateTable, or MixRateCount when it is none of them.
ULONG MixRateIndexOf(ULONG rate);

// Converter history lives in the 80-float lead-in in front of a rate-mix block, so a conversion
// reads history and block as one run without copying the block.
constexpr ULONG RateMixLeadIn = 80;
constexpr ULONG ConverterHistoryCapacity = 80;

enum class ConverterKind { Cubic, FixedRatio };

// A gain that moves linearly across one period from Current to Target.
struct RampedGain {
    float Current;
    float Target;
};

// Adds in x gain into out: ramped across the n samples when the step is at least 1e-6, else at the
// target; Current becomes Target. A zero gain adds nothing.
void MixWithGainRamp(float* out, const float* in, ULONG n, RampedGain& gain);

// One channel's converter: history plus the kernel state of its kind.
struct RateConverterChannel {
    float History[ConverterHistoryCapacity];
    ULONG HistoryCount;
    ResampleStateFloat Cubic;  // slot 55
    RateConverterState Fixed;  // slots 56 to 60
};

// The 12 per-position converters of one rate mix.
class CConverterSet {
public:
    void Initialize(ConverterKind kind);
    // Three zero history samples and a fresh position; a cubic converter keeps its step.
    void Reset();
    ULONG GetPending(ULONG position) const { return Channel[position].HistoryCount; }
    float GetPhase(ULONG position) const;
    // Fixed-ratio first use: history samples and kernel state cleared, history count kept.
    void ClearStates();
    void SetSteps(float step);
    // Gives every channel `count` zero history samples and `phase` as its position.
    void Prime(ULONG count, float phase);

    ConverterKind Kind = ConverterKind::Cubic;
    RateConverterChannel Channel[RenderBufferChannels];
};

// One sub-mix at one rate.
class CRateMix {
public:
    // Own blocks: two periods at the rate plus 80 frames, with the 80-float lead-in.
    NTSTATUS Allocate(ULONG rate, ULONG period, ConverterKind kind);
    // Blocks of another rate mix (the main bus's down converters on its up converters' blocks).
    void ShareBlocks(CRateMix& owner, ConverterKind kind);
    // Points the channels back at the blocks the rate mix was built on.
    void RestoreBlocks();
    void Release();

    void Reset();
    // History count of the converter of the format's first position.
    ULONG GetPending(const SampleFormat& format) const;
    CConverterSet& GetConverters() { return Converters; }

    RenderBuffer Buffer{};
    CPeriodBuffer Storage;
    CRateMix* BlockOwner = nullptr;  // this rate mix, or the one whose blocks it shares
    bool OwnsAllocation = false;
    bool Used = false;
    bool WasUsed = false;
    CConverterSet Converters;
};

// The sink at the end of a slot's chain (bus output, effect processor, link): it stands for the
// effect in the engine's per-state link counts.
class CEffectLink : public CStreamNode {
public:
    CEffectLink(INodeOutput* effectOutput, CMixBus& bus);
    ~CEffectLink() override;

    NTSTATUS SetState(KSSTATE state) override;
    NTSTATUS OnInputFormat(const SampleFormat& format) override;

    CMixBus& Bus;
    // Stepped by request threads, read by the render thread each period.
    std::atomic<KSSTATE> State{KSSTATE_STOP};

private:
    NTSTATUS StepTo(KSSTATE state);
};

class CMixBus : public CParamClient, public INodeOutput, public PoolAllocated {
public:
    explicit CMixBus(CRenderEngine& engine);
    ~CMixBus() override;

    virtual NTSTATUS Configure(ULONG period);
    virtual void ReleaseBuffers();
    virtual void ComputeRateFrames() = 0;
    virtual void BeginPeriod() = 0;
    virtual void SetConverterSteps() = 0;
    virtual void ResetRateMixes() = 0;
    virtual CRateMix& GetRateMix(ULONG rateIndex) = 0;
    virtual CRateMix& GetRateMixBlocks(ULONG rateIndex) = 0;
    virtual float* GetRateMixChannel(ULONG rateIndex, ULONG position) = 0;
    virtual void MarkRateMixUsed(ULONG rateIndex, bool flag) = 0;
    virtual void SetRateMixFrames(ULONG rateIndex, ULONG frames) = 0;
    virtual ULONG GetRateFrames(ULONG rateIndex) = 0;
    virtual bool IsActive() = 0;
    virtual void FinishPeriod() = 0;
    virtual void SyncConverters(ULONG rateIndex) = 0;
    // End of period: a rate mix fed last period but not in this one resets its converters.
    virtual void EndPeriod() = 0;

    // The effect-slot interface.
    INodeOutput* GetOutput() { return this; }
    ULONG GetPeriod() const { return PeriodTime; }
    ULONG GetSlotIndex() const { return SlotIndex; }
    bool AttachEffect(INodeOutput* effectOutput);
    void DetachEffect();

    // The output side, pulled by the effect of the slot. A request negotiates the next format under the
    // mutex; the render thread takes it at the start of a period (TakeFormat).
    NTSTATUS RequestFormat(SampleFormat& format) override;
    // Render thread, at a period boundary: the negotiated format and rate become the period's, so one
    // period's sends, converters and effect return all see the same format.
    void TakeFormat();
    // The format the last request negotiated, which the next period takes.
    SampleFormat NegotiatedFormat();
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) override;

    // Stores a changed state and passes it to the effect, under the mutex.
    void SetState(KSSTATE state)
    {
        if (state == State) {
            return;
        }
        // Without an effect no period can be split by the step (an effect loading takes the bus's state once
        // linked); a slot without one is paused and run again every period its voices send, so this stays
        // free of the mutex, and inline.
        if (!HasEffect()) {
            State.store(state, std::memory_order_release);
            return;
        }
        SetLinkedState(state);
    }
    void SetOutputGain(ULONG position, float gain);
    // A bus without an effect has no return to ramp: inline, as every period asks each slot bus.
    void UpdateGains(bool started)
    {
        if (HasEffect()) {
            UpdateLinkedGains(started);
        }
    }
    void MixEffectReturn(const PeriodContext& period);
    void AlignConvertersWith(CMixBus& target);

    // The bus format and rate of the current period (OutputFormat and RateIndex are the render thread's).
    const SampleFormat& Format() const { return OutputFormat; }

    CRenderEngine& Engine;
    ULONG GainsChanged = 1;
    float OutputGain[RenderBufferChannels];
    ULONG RateIndex = 0;
    ULONG CarryFrames = 0;
    float* CarryBlock[RenderBufferChannels] = {};
    RampedGain GainRamp[RenderBufferChannels] = {};
    ULONG PeriodTime = 0;
    ULONG SlotIndex = 0;
    bool Fed = false;
    bool PausedIdle = false;
    CMutex Mutex;  // the effect link, the format and the effect return
    // Replaced under the mutex by whichever thread loads the slot; the render thread asks whether there is
    // one without the mutex, so the pointer itself is read and written whole.
    CEffectLink* EffectLink = nullptr;
    bool HasEffect() const
    {
        return std::atomic_ref<CEffectLink*>(const_cast<CEffectLink*&>(EffectLink)).load(std::memory_order_relaxed) !=
               nullptr;
    }
    ULONG FramesPerRate[MixRateCount] = {};

protected:
    // Both the period's and the negotiated format and rate, where nothing renders (setup, the engine's
    // own format change).
    void SetFormatNow(const SampleFormat& format, ULONG rateIndex);
    // Frame accounting shared by both kinds: F[top] given, the rest derived from it.
    void DeriveRateFrames(ULONG top);
    // The common conversion of rate mix `source` into `target`: history in front of each block,
    // the kernel into the engine's scratch block, the unconsumed tail back into history, and the
    // result added into the target block. The 44.1 kHz kernels take the channels in pairs: work holds
    // a block of ConverterWorkFloats for each of the two (8 + 1 + twice the inputs of the largest call).
    enum class Kernel { Cubic, UpA, UpB, UpC, Up48000, Up96000 };
    static constexpr ULONG ConverterWorkFloats = 1536;
    void Convert(CRateMix& source, ULONG sourceIndex, ULONG targetIndex, ULONG targetFrames, Kernel kernel,
                 float* work = nullptr);
    void ClearUsedBlocks(CRateMix& mix, ULONG frames);
    static bool SameBlocks(const CRateMix& a, const CRateMix& b);
    static void EndPeriodOf(CRateMix& mix)
    {
        if (mix.WasUsed && !mix.Used) {
            mix.Converters.Reset();
        }
        mix.WasUsed = mix.Used;
    }
    // A bus its voices feed but that got nothing this period pauses its effect.
    void PauseWhenIdle();

private:
    void SetLinkedState(KSSTATE state);
    void UpdateLinkedGains(bool started);
    // The last two counts DeriveRateFrames derived, and from what (none yet: Top ~0).
    struct DerivedFrames {
        ULONG Top;
        ULONG Carry;
        ULONG Rate;
        LONG Unpadded;  // the 44.1 to 48 kHz step's count, and padded
        LONG Padded;
        ULONG Frames[MixRateCount];
    } m_DerivedFrames[2] = {{~0u, 0, 0, 0, 0, {}}, {~0u, 0, 0, 0, 0, {}}};
    ULONG m_NextDerived = 0;
    PVOID m_CarryAllocation = nullptr;
    // Negotiated under Mutex by request threads; m_FormatPending says the period has not taken them.
    SampleFormat m_NextFormat{};
    ULONG m_NextRateIndex = 0;
    std::atomic<bool> m_FormatPending{false};
};

class CSlotBus final : public CMixBus {
public:
    explicit CSlotBus(CRenderEngine& engine);
    // Channels 1 at front left, the five rate mixes, then Configure.
    NTSTATUS Setup(ULONG period, ULONG slotIndex);
    void ReleaseBuffers() override;

    void ComputeRateFrames() override;
    // Inline: most slot buses have no live rate mix in a period, and the engine asks each of them.
    void BeginPeriod() override
    {
        if (LiveMixes != 0) {
            ClearLiveMixes();
        }
    }
    void SetConverterSteps() override;
    void ResetRateMixes() override;
    CRateMix& GetRateMix(ULONG rateIndex) override { return RateMix[rateIndex]; }
    CRateMix& GetRateMixBlocks(ULONG rateIndex) override { return RateMix[rateIndex]; }
    float* GetRateMixChannel(ULONG rateIndex, ULONG position) override;
    void MarkRateMixUsed(ULONG rateIndex, bool flag) override
    {
        RateMix[rateIndex].Used = flag;
        if (flag) {
            LiveMixes |= 1u << rateIndex;
        }
    }
    void SetRateMixFrames(ULONG rateIndex, ULONG frames) override { RateMix[rateIndex].Buffer.Frames = frames; }
    ULONG GetRateFrames(ULONG rateIndex) override { return FramesPerRate[rateIndex]; }
    bool IsActive() override;
    void FinishPeriod() override;
    void SyncConverters(ULONG rateIndex) override;
    void EndPeriod() override
    {
        if (LiveMixes != 0) {
            EndLiveMixes();
        }
    }

    // The engine's format reaches the slot: the effect is asked for it, or the bus narrows it.
    NTSTATUS OnEngineFormat(const SampleFormat& engineFormat);
    // The positional bus takes the engine's format directly.
    void SetFormat(const SampleFormat& format) { SetFormatNow(format, RateIndex); }

    CRateMix RateMix[MixRateCount];
    // The rate mixes used this period or the last, a bit per rate index: a bus nothing feeds clears and
    // ends none.
    ULONG LiveMixes = 0;

private:
    void ClearLiveMixes();
    void EndLiveMixes();
};

class CMainBus final : public CMixBus {
public:
    explicit CMainBus(CRenderEngine& engine);
    // Twelve channels by number, the up and down rate mixes, then Configure.
    NTSTATUS Setup(ULONG period);
    void ReleaseBuffers() override;

    void ComputeRateFrames() override;
    void BeginPeriod() override;
    void SetConverterSteps() override;
    void ResetRateMixes() override;
    CRateMix& GetRateMix(ULONG rateIndex) override;
    CRateMix& GetRateMixBlocks(ULONG rateIndex) override;
    float* GetRateMixChannel(ULONG rateIndex, ULONG position) override;
    void MarkRateMixUsed(ULONG rateIndex, bool flag) override;
    void SetRateMixFrames(ULONG rateIndex, ULONG frames) override;
    ULONG GetRateFrames(ULONG rateIndex) override { return FramesPerRate[rateIndex]; }
    bool IsActive() override;
    void FinishPeriod() override;
    void SyncConverters(ULONG) override {}
    void EndPeriod() override;

    // Takes the engine's format and rate and lays its rate mixes out on their own blocks again.
    void SetEngineFormat(const SampleFormat& format, ULONG rateIndex);
    // The rate mix at the engine rate sums straight into the caller's blocks for this period.
    void PointAtOutput(const RenderBuffer& buffer);

    CRateMix UpMix[4];    // rate indexes 0..3, converted up with the fixed-ratio kernels
    CRateMix DownMix[5];  // rate indexes 1..4 (0 unused), converted down with the cubic kernel
    bool Use48000Path = false;
    bool Direct96000Path = false;

private:
    CRateMix& Picked(ULONG rateIndex);  // DownMix above the engine rate or at 192 kHz, else UpMix
    // Work areas of the 44.1 kHz converters, one per channel of a pair.
    alignas(16) float m_ConverterWork[2 * ConverterWorkFloats];
};
