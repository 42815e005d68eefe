#pragma once
// The root of the render graph: a pure source whose output is the first link of the output chain.
// One Render call mixes one period: the running voices pull, convert, resample and mix into the
// buses, the effect returns come back into the main bus, and the main bus's per-rate sub-mixes are
// converted into the caller's buffer at the engine rate.
#include <atomic>

#include "driver/core/base/mutex.h"
#include "driver/engine/filter_sections.h"
#include "driver/engine/mix_bus.h"
#include "driver/engine/param_client.h"
#include "driver/engine/period_buffer.h"
#include "driver/engine/stereo_settings.h"
#include "driver/engine/stream_node.h"

class CVoice;

// The render settings that voices read; its model is the listener context list.
class CRenderSettings : public CParamClient {
public:
    void SetHeadphones(bool flag);  // change bit 0
    void SetDynamicMix(bool flag);  // change bit 1
    // The changes since the last take, for this period.
    void TakeChanges() { PeriodFlags = TakeChangeBits(ChangeFlags); }

    StereoDuplicationSettings StereoDuplication;
    StereoUpmixSettings StereoUpmix;
    std::atomic<ULONG> ChangeFlags{3};
    ULONG PeriodFlags = 0;  // the render thread's: what this period acts on
    std::atomic<bool> Headphones{false};
    std::atomic<bool> DynamicMix{true};
};

class CRenderEngine : public INodeOutput, public PoolAllocated {
public:
    // Period in 100-ns units. `status` receives whether every allocation succeeded; an engine that
    // failed is not used.
    CRenderEngine(ULONG period, bool upmixCapable, NTSTATUS* status);
    virtual ~CRenderEngine();
    CRenderEngine(const CRenderEngine&) = delete;
    CRenderEngine& operator=(const CRenderEngine&) = delete;

    // The bus list: 0..3 the effect-slot buses, 4 the main bus, 5 the positional bus.
    ULONG GetSlotBusCount() const { return 4; }
    CMixBus* GetBus(ULONG index);

    NTSTATUS RequestFormat(SampleFormat& format) override;
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) override;

    // Returns the voice's parameter link (the control surface attaches the pin's parameters to it),
    // or null.
    CParamClient* CreateVoice(INodeOutput* pinOutput, bool positional);
    void DestroyVoice(INodeOutput* pinOutput);

    // Both may wait for the render pump (the output chain's step into RUN waits for a period), so
    // neither steps the chain for a caller the pump would wait on: a holder of the running-voices
    // lock is refused (STATUS_POSSIBLE_DEADLOCK; a rate raise is skipped), and the render thread's
    // own calls (effect links stepped by a period) leave the step to the next request. Steps from
    // request threads are serialised by ChainStateLock, which the render thread never takes. A slot
    // bus's mutex is held by the pump too: a bus steps the chain for its effect after letting it go.
    void RaiseMixRate(ULONG rate);
    NTSTATUS UpdateChainState();
    bool OnRenderThread() const { return KeGetCurrentThread() == m_RenderThread.load(); }

    // Layout converters of a buffer whose format is `current`, to `target`; `current` follows.
    void UpmixFromStereo(RenderBuffer& buffer, const SampleFormat& target, SampleFormat& current);
    void DownmixToStereo(RenderBuffer& buffer, const SampleFormat& target, SampleFormat& current);

    // Frames of the engine's period buffers for a period: the nominal period at 192 kHz.
    static ULONG MaxPeriodFrames(ULONG period) { return static_cast<ULONG>(ULONGLONG{period} * 192000 / kHundredNsPerSecond); }

    CRenderSettings Settings;
    ULONG PeriodTime;
    bool UpmixCapable;

    LIST_ENTRY AllVoices;
    CMutex AllVoicesLock;  // creation, destruction, re-preparation after a layout change
    LIST_ENTRY RunningVoices;
    CMutex RunningVoicesLock;  // held for the voice phase of each period
    volatile LONG VoiceCount[4] = {};
    volatile LONG LinkCount[4] = {};

    CPeriodBuffer PullBuffer;     // what a voice pulls from its pin
    CPeriodBuffer WorkBuffer;     // second work buffer of the voices, effect returns on wide outputs
    CPeriodBuffer ScratchBuffer;  // converters, sends, channel rendering
    ULONG FramesPerRate[MixRateCount] = {};
    RenderBuffer CurrentBuffer{};

    CSlotBus* SlotBus[4] = {};
    CMainBus* MainBus = nullptr;
    CSlotBus* PositionalBus = nullptr;

    // Cleared by a state step on a request thread, read and set by the render thread.
    std::atomic<bool> Started{false};
    DampedDelayState PositionalFilter[3][2];  // per rate index 0..2: front pair, back pair
    bool PositionalFilterOn = false;
    bool FormatChanged = true;
    ULONG MaxSlotChannels = 0;
    ULONG MaxSlotIndex = 0;
    ULONG MinSlotChannels = 0;
    ULONG MinSlotIndex = 0;
    // The slot buses' positions this period (and the widest and narrowest bus above): their formats
    // change only at a period's start. Walked again only when a bus's channel mask or count changed,
    // which steps SlotLayout.
    ULONG SlotPositions[4][RenderBufferChannels] = {};
    ULONG SlotPositionCount[4] = {};
    ULONG SlotLayout = 0;
    CMutex RateRaiseLock;  // taken before ChainStateLock
    ULONG MixRateFloor = 0;
    CMutex ChainStateLock;  // the chain's state steps; taken before AllVoicesLock
    // Written each period by the render thread, read by a pin's voice as it is created.
    std::atomic<bool> StereoProcessing{false};

private:
    void PrepareVoices();
    void ComputeRateFrames();
    void MixPositionalBus();
    void ClearPositionalFilters();
    NTSTATUS StepChainToTarget();
    bool m_Usable = false;  // every allocation of the construction succeeded
    // The channel mask and count each slot bus's positions were walked from (none yet: count ~0).
    struct {
        ULONG ChannelMask;
        ULONG Channels;
    } m_WalkedSlotFormat[4] = {{0, ~0u}, {0, ~0u}, {0, ~0u}, {0, ~0u}};
    std::atomic<PKTHREAD> m_RenderThread{nullptr};  // the thread inside Render, while it is there
    std::atomic<bool> m_ChainStatePending{false};   // counts changed on the render thread
};
