/*
 * Mixes the running voices once per period and steps the output chain behind the mix. Render
 * settles formats, settings and bus states, lets each running voice mix, folds the positional bus
 * into the main bus, takes in the slot buses' effect returns and then has the main bus finish.
 * Chain states follow the counts of voices and links, one step at a time under ChainStateLock; a
 * request made on the render thread is only noted, because a step into RUN waits for that thread's
 * period. The two layout converters at the end work in place on one set of blocks.
 */
#include "driver/engine/render_engine.h"

#include <cassert>
#include <cstring>

#include "driver/engine/signal_kernel_table.h"
#include "driver/engine/speaker_positions.h"
#include "driver/engine/voice.h"

namespace {

// Must stay a multiple of 4, or CPeriodBuffer::Allocate refuses it and the engine is unusable.
constexpr ULONG EngineLeadIn = 48;
constexpr float DownmixCentreGain = 0.707f;

// RequestFormat compares these for equality, so one extra bit refuses a mask. Zero is a format
// without speaker positions.
constexpr ULONG AcceptedMasks[] = {0, 0x3, 0x33, 0x3F, 0x13F, 0x60F, 0x63F, 0x70F};

ULONG CountBits(ULONG mask)
{
    ULONG n = 0;
    // Each round clears the lowest set bit, so 0x33 takes four rounds and 0 takes none.
    for (; mask != 0; mask &= mask - 1) {
        ++n;
    }
    return n;
}

// The list entry is the first member of the voice's link record.
CVoice* VoiceOf(PLIST_ENTRY entry) { return reinterpret_cast<VoiceLink*>(entry)->Voice; }

}  // namespace

// ---- settings ----

void CRenderSettings::SetHeadphones(bool flag)
{
    // An unchanged value raises no flag. The value is stored before its change bit, so a reader
    // that sees the bit also sees the new value.
    if (Headphones.load() != flag) {
        Headphones = flag;
        ChangeFlags.fetch_or(1);
    }
}

void CRenderSettings::SetDynamicMix(bool flag)
{
    if (DynamicMix.load() != flag) {
        DynamicMix = flag;
        ChangeFlags.fetch_or(2);
    }
}

// ---- construction ----

CRenderEngine::CRenderEngine(ULONG period, bool upmixCapable, NTSTATUS* status)
    : PeriodTime(period), UpmixCapable(upmixCapable)
{
    InitializeListHead(&AllVoices);
    InitializeListHead(&RunningVoices);
    OutputFormat = SampleFormat{0, SampleTypeFloat, 12, 0xFFF};
    // Ten periods at the highest rate: a voice's pitch factor is at most 10.
    const ULONG f = MaxPeriodFrames(period);
    NTSTATUS result = PullBuffer.Allocate(10 * f + 128, EngineLeadIn);
    if (NT_SUCCESS(result)) {
        result = WorkBuffer.Allocate(10 * f + 128, EngineLeadIn);
    }
    if (NT_SUCCESS(result)) {
        result = ScratchBuffer.Allocate(f + 128, EngineLeadIn);
    }
    // The first failure ends the building, and the buses after it are not made.
    for (ULONG i = 0; i < 4 && NT_SUCCESS(result); ++i) {
        SlotBus[i] = new CSlotBus(*this);
        result = SlotBus[i] == nullptr ? STATUS_INSUFFICIENT_RESOURCES : SlotBus[i]->Setup(period, i);
    }
    if (NT_SUCCESS(result)) {
        MainBus = new CMainBus(*this);
        result = MainBus == nullptr ? STATUS_INSUFFICIENT_RESOURCES : MainBus->Setup(period);
    }
    if (NT_SUCCESS(result)) {
        PositionalBus = new CSlotBus(*this);
        result = PositionalBus == nullptr ? STATUS_INSUFFICIENT_RESOURCES : PositionalBus->Setup(period, 4);
    }
    // Render, RequestFormat and CreateVoice test this before they touch a bus, since a failed
    // construction leaves some of them unbuilt.
    m_Usable = NT_SUCCESS(result);
    *status = result;
}

CRenderEngine::~CRenderEngine()
{
    delete PositionalBus;
    delete MainBus;
    for (CSlotBus*& bus : SlotBus) {
        delete bus;
        bus = nullptr;
    }
}

CMixBus* CRenderEngine::GetBus(ULONG index)
{
    // Indexes 0 to 3 are the slots and 4 the main bus; any higher index gives the positional bus.
    if (index < 4) {
        return SlotBus[index];
    }
    return index == 4 ? static_cast<CMixBus*>(MainBus) : PositionalBus;
}

// ---- format ----

NTSTATUS CRenderEngine::RequestFormat(SampleFormat& format)
{
    bool maskAccepted = false;
    for (ULONG mask : AcceptedMasks) {
        maskAccepted = maskAccepted || format.ChannelMask == mask;
    }
    const ULONG rateIndex = MixRateIndexOf(format.SampleRate);
    // A format without channels has nothing to mix into.
    if (!m_Usable || format.SampleType != SampleTypeFloat || format.Channels == 0 ||
        format.Channels > RenderBufferChannels || !maskAccepted || rateIndex == MixRateCount) {
        // Refused before anything was touched, so the format in force stays whole.
        return STATUS_UNSUCCESSFUL;
    }
    for (CSlotBus* bus : SlotBus) {
        bus->ResetRateMixes();
    }
    MainBus->ResetRateMixes();
    PositionalBus->ResetRateMixes();
    ClearPositionalFilters();
    const bool maskChanged = format.ChannelMask != OutputFormat.ChannelMask;
    // Only a new mask counts, not a new rate. PrepareVoices reads this to set up the positional
    // filter again, and Render clears it when the period ends.
    FormatChanged = maskChanged;
    {
        // A voice being made reads the format while it prepares (CreateVoice): it changes under the same lock.
        CMutexLock lock(AllVoicesLock);
        OutputFormat = format;
        if (maskChanged) {
            for (PLIST_ENTRY e = AllVoices.Flink; e != &AllVoices; e = e->Flink) {
                VoiceOf(e)->Prepare();
            }
        }
    }
    MainBus->SetEngineFormat(format, rateIndex);
    for (CSlotBus* bus : SlotBus) {
        bus->OnEngineFormat(format);
    }
    SampleFormat positional = format;
    positional.SampleType = 4;  // the positional voices mix 32-bit integers
    PositionalBus->SetFormat(positional);
    return STATUS_SUCCESS;
}

// ---- the period ----

NTSTATUS CRenderEngine::Render(RenderBuffer& buffer, const PeriodContext& period)
{
    // Marks the period's thread for UpdateChainState: what a period changes never steps the chain.
    struct RenderThreadMark {
        std::atomic<PKTHREAD>& Thread;
        explicit RenderThreadMark(std::atomic<PKTHREAD>& thread) : Thread(thread) { Thread = KeGetCurrentThread(); }
        ~RenderThreadMark() { Thread = nullptr; }
    } mark(m_RenderThread);
    const ULONG rateIndex = MixRateIndexOf(OutputFormat.SampleRate);
    if (!m_Usable || rateIndex == MixRateCount) {
        return STATUS_SUCCESS;
    }
    // The rate mixes hold two nominal periods: a longer call would run past them.
    const ULONG nominal = static_cast<ULONG>(ULONGLONG{OutputFormat.SampleRate} * PeriodTime / kHundredNsPerSecond);
    // At 48000 Hz and a 10 ms period the nominal count is 480: a call for 960 frames is still
    // mixed, one for 961 comes out silent.
    if (buffer.Frames > 2 * nominal) {
        ULONG positions[RenderBufferChannels];
        const ULONG n = WalkPositions(OutputFormat, positions);
        for (ULONG k = 0; k < n; ++k) {
            std::memset(buffer.Channel[positions[k]], 0, buffer.Frames * sizeof(float));
        }
        return STATUS_SUCCESS;
    }
    CurrentBuffer = buffer;
    {
        // The list has to hold still from the first settings step to the last voice's render.
        // UpdateChainState and RaiseMixRate turn back on a thread that owns this lock.
        CMutexLock lock(RunningVoicesLock);
        PrepareVoices();
        MainBus->PointAtOutput(buffer);
        ComputeRateFrames();
        for (CSlotBus* bus : SlotBus) {
            bus->BeginPeriod();
        }
        MainBus->BeginPeriod();
        PositionalBus->BeginPeriod();
        for (PLIST_ENTRY e = RunningVoices.Flink; e != &RunningVoices; e = e->Flink) {
            VoiceOf(e)->RenderPeriod(period);
        }
    }
    // The voices are done by now, so the rest of the period works on the buses without the list
    // lock.
    MixPositionalBus();
    bool carried = false;
    for (CSlotBus* bus : SlotBus) {
        bus->MixEffectReturn(period);
    }
    for (CSlotBus* bus : SlotBus) {
        carried = carried || bus->CarryFrames != 0;
    }
    // ComputeRateFrames may have raised these counts to a slot bus's larger need. They drop back
    // to the main bus's own unless a slot still carries frames, which is known only after all the
    // effect returns.
    if (!carried) {
        for (ULONG i = 0; i < MixRateCount; ++i) {
            FramesPerRate[i] = MainBus->FramesPerRate[i];
        }
    }
    MainBus->FinishPeriod();
    for (CSlotBus* bus : SlotBus) {
        bus->EndPeriod();
    }
    MainBus->EndPeriod();
    PositionalBus->EndPeriod();
    FormatChanged = false;
    return STATUS_SUCCESS;
}

// Runs at the head of the period with RunningVoicesLock held. The slot states come last, because
// they depend on which sends the voices have active once their settings are applied.
void CRenderEngine::PrepareVoices()
{
    // The period boundary: formats the slots' effects negotiated since the last period take effect.
    for (CSlotBus* bus : SlotBus) {
        bus->TakeFormat();
    }
    // The model goes ahead of TakeChanges below, so that what it sets can count in this same
    // period.
    if (Settings.Model != nullptr) {
        Settings.Model->UpdatePeriod(Settings);
    }
    // Taken once: a state step clearing it meanwhile makes the next period the first again.
    const bool started = Started.load() || Started.exchange(true);
    // StepChainToTarget clears Started on the way into RUN, so this reset comes once per run,
    // before any voice mixes.
    if (!started) {
        for (CSlotBus* bus : SlotBus) {
            bus->ResetRateMixes();
        }
        MainBus->ResetRateMixes();
        PositionalBus->ResetRateMixes();
        ClearPositionalFilters();
    }
    Settings.TakeChanges();
    // Decided again only when the headphone bit is up or the mask is new. The states are cleared
    // on the way in, since they stood still while the filter was off and would bring back old
    // sound.
    if ((Settings.PeriodFlags & 1) || FormatChanged) {
        PositionalFilterOn = !Settings.Headphones;
        if (PositionalFilterOn) {
            ClearPositionalFilters();
        }
    }
    // Enable is read at 0 for headphones and 1 for loudspeakers when the output is plain stereo,
    // and at 2 for every other mask, where duplication alone is enough too.
    if (OutputFormat.ChannelMask == 0x3) {
        StereoProcessing = Settings.StereoUpmix.Enable[Settings.Headphones ? 0 : 1] != 0;
    } else {
        StereoProcessing = Settings.StereoDuplication.Enable != 0 || Settings.StereoUpmix.Enable[2] != 0;
    }
    for (CSlotBus* bus : SlotBus) {
        bus->UpdateGains(started);
    }
    // SlotLayout is a change count. Two slots with new layouts raise it by 2, and only its
    // difference from this copy matters below.
    const ULONG layout = SlotLayout;
    for (ULONG i = 0; i < 4; ++i) {
        const SampleFormat& format = SlotBus[i]->OutputFormat;
        auto& walked = m_WalkedSlotFormat[i];
        // Rate and sample type are left out because they don't move a position: a slot that
        // changes only its rate keeps its walked list.
        if (walked.ChannelMask != format.ChannelMask || walked.Channels != format.Channels) {
            walked = {format.ChannelMask, format.Channels};
            SlotPositionCount[i] = WalkPositions(format, SlotPositions[i]);
            ++SlotLayout;
        }
    }
    // The comparisons are strict, so the lowest slot wins a tie: channel counts 2, 6, 6, 2 give a
    // maximum of 6 at slot 1 and a minimum of 2 at slot 0.
    if (SlotLayout != layout) {
        MaxSlotChannels = SlotBus[0]->OutputFormat.Channels;
        MinSlotChannels = MaxSlotChannels;
        MaxSlotIndex = MinSlotIndex = 0;
        for (ULONG i = 1; i < 4; ++i) {
            const ULONG channels = SlotBus[i]->OutputFormat.Channels;
            if (channels > MaxSlotChannels) {
                MaxSlotChannels = channels;
                MaxSlotIndex = i;
            }
            if (channels < MinSlotChannels) {
                MinSlotChannels = channels;
                MinSlotIndex = i;
            }
        }
    }
    Settings.StereoDuplication.TakeChanges();
    Settings.StereoUpmix.TakeChanges();
    // A slot counts as used when at least one running voice has its send to it active.
    bool sendUsed[4] = {};
    for (PLIST_ENTRY e = RunningVoices.Flink; e != &RunningVoices; e = e->Flink) {
        CVoice* voice = VoiceOf(e);
        voice->ApplySettings();
        for (ULONG i = 0; i < 4; ++i) {
            sendUsed[i] = sendUsed[i] || voice->SendActive[i].Active;
        }
    }
    for (ULONG i = 0; i < 4; ++i) {
        CSlotBus& bus = *SlotBus[i];
        const bool active = bus.IsActive();
        if (sendUsed[i]) {
            // A bus about to start or resume must first get its converters in step: with the main
            // bus if their rate indexes allow it, else with another running slot. This has to come
            // before the step to RUN below.
            if (!bus.Fed || (active && bus.State != KSSTATE_RUN)) {
                if (bus.RateIndex == MainBus->RateIndex || (bus.RateIndex == 2 && MainBus->RateIndex > 2)) {
                    bus.AlignConvertersWith(*MainBus);
                } else {
                    // The lowest other slot in RUN is taken, which can be one this same loop has
                    // just started.
                    CSlotBus* running = nullptr;
                    for (ULONG j = 0; j < 4 && running == nullptr; ++j) {
                        if (j != i && SlotBus[j]->State == KSSTATE_RUN) {
                            running = SlotBus[j];
                        }
                    }
                    if (running != nullptr) {
                        bus.AlignConvertersWith(*running);
                    } else {
                        bus.ResetRateMixes();
                    }
                }
            }
            // A bus that was paused because it was fed but silent runs again once a voice sends.
            bus.SetState(KSSTATE_RUN);
            bus.PausedIdle = false;
        } else if (bus.Fed) {
            // Fed still holds the last period's answer, so the pause comes once, in the first
            // period without a sender. That is why Fed is updated only at the end of the loop
            // body.
            bus.SetState(KSSTATE_PAUSE);
        }
        // In the first period of a run an unused slot goes on to STOP, even if it was only paused
        // just above.
        if (!started && !sendUsed[i]) {
            bus.SetState(KSSTATE_STOP);
        }
        bus.Fed = sendUsed[i];
    }
}

void CRenderEngine::ComputeRateFrames()
{
    // Each rate gets the largest count asked for by the main bus or a running slot with an effect:
    // if the main bus needs 441 frames at a rate and a slot 480, the result is 480. Slots can
    // raise indexes 0 to 2 only, and one at the main bus's own rate index raises nothing.
    MainBus->ComputeRateFrames();
    for (ULONG i = 0; i < MixRateCount; ++i) {
        FramesPerRate[i] = MainBus->FramesPerRate[i];
    }
    // A bus's counts follow from the main bus's alone, so each is taken as it is made.
    for (CSlotBus* bus : SlotBus) {
        if (bus->State != KSSTATE_RUN || !bus->HasEffect()) {
            continue;
        }
        bus->ComputeRateFrames();
        if (bus->RateIndex != MainBus->RateIndex) {
            for (ULONG i = 0; i < 3; ++i) {
                if (bus->FramesPerRate[i] > FramesPerRate[i]) {
                    FramesPerRate[i] = bus->FramesPerRate[i];
                }
            }
        }
    }
}

void CRenderEngine::ClearPositionalFilters()
{
    for (auto& rate : PositionalFilter) {
        for (DampedDelayState& state : rate) {
            state = DampedDelayState{};
        }
    }
}

void CRenderEngine::MixPositionalBus()
{
    // The loudspeakers' damped cross-coupling of each pair, per rate index 0..2.
    static constexpr DampedDelayParams PositionalFilterRows[3] = {{-495, 643, 5}, {-258, 335, 10}, {-239, 311, 11}};
    // Bits 0 to 2 stand for the three rate indexes that the loop below visits.
    if ((PositionalBus->LiveMixes & 0x7) == 0) {
        return;  // no positional voice mixed at the direction tables' rates this period
    }
    KernelTable k = ActiveSignalKernels;
    ULONG positions[RenderBufferChannels];
    const SampleFormat& busFormat = PositionalBus->OutputFormat;
    ULONG n = 0;
    for (ULONG i = 0; i < 3; ++i) {
        CRateMix& mix = PositionalBus->RateMix[i];
        if (!mix.Used) {
            continue;
        }
        // The positions are the same at each rate, so they are walked once, for the first mix in
        // use.
        if (n == 0) {
            n = WalkPositions(busFormat, positions);
        }
        // A mix taken up anew starts its filters from zero instead of from the sound of an earlier
        // use.
        if (!mix.WasUsed) {
            PositionalFilter[i][0] = DampedDelayState{};
            PositionalFilter[i][1] = DampedDelayState{};
        }
        const ULONG frames = mix.Buffer.Frames;
        // The filter works on the integer blocks in place, so it must run before they are added to
        // the main bus. The casts are there because this bus keeps 32-bit integers in blocks typed
        // as float.
        if (PositionalFilterOn) {
            auto pair = [&](ULONG a, ULONG b, DampedDelayState& state) {
                k->DampedDelayPairInt32(k, reinterpret_cast<LONG*>(mix.Buffer.Channel[a]),
                                        reinterpret_cast<LONG*>(mix.Buffer.Channel[b]), frames,
                                        &PositionalFilterRows[i], &state);
            };
            pair(FrontLeft, FrontRight, PositionalFilter[i][0]);
            if (busFormat.Channels >= 4) {
                pair(BackLeft, BackRight, PositionalFilter[i][1]);
            }
        }
        for (ULONG c = 0; c < n; ++c) {
            const ULONG p = positions[c];
            assert(KernelBlocksFit(frames, {MainBus->GetRateMixChannel(i, p), mix.Buffer.Channel[p]}));
            k->MixMix15ToFloat(k, MainBus->GetRateMixChannel(i, p), reinterpret_cast<const LONG*>(mix.Buffer.Channel[p]),
                               frames);
        }
        MainBus->MarkRateMixUsed(i, true);
    }
}

// ---- state ----

NTSTATUS CRenderEngine::UpdateChainState()
{
    // Until a downstream node is linked there is no chain to step.
    if (Downstream == nullptr) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    if (OnRenderThread()) {
        // A step into RUN would wait for the very period that asks for it.
        m_ChainStatePending = true;
        return STATUS_SUCCESS;
    }
    // Render needs this lock, and a step into RUN waits for a period, so a caller holding it would
    // wait on itself.
    if (RunningVoicesLock.IsOwnedByCurrentThread()) {
        return STATUS_POSSIBLE_DEADLOCK;
    }
    CMutexLock lock(ChainStateLock);
    NTSTATUS status;
    // Counts that a period changed while the chain stepped are followed before the lock goes.
    do {
        // Cleared before the counts are read: a request noted during the steps sets it again, and
        // the loop then reads the counts afresh.
        m_ChainStatePending = false;
        status = StepChainToTarget();
    } while (NT_SUCCESS(status) && m_ChainStatePending);
    return status;
}

NTSTATUS CRenderEngine::StepChainToTarget()
{
    ULONG v = 0;
    ULONG l = 0;
    // Going upwards, the last hit is the highest state with a count, taken separately for voices
    // and links.
    for (ULONG s = 0; s < 4; ++s) {
        if (ReadInterlocked(&VoiceCount[s]) > 0) {
            v = s;
        }
        if (ReadInterlocked(&LinkCount[s]) > 0) {
            l = s;
        }
    }
    const KSSTATE entry = State;
    // Links can raise the target but not start the chain alone. A voice in ACQUIRE (1) with a link
    // in RUN (3) gives RUN; the same link with no voice above STOP gives STOP.
    KSSTATE target = static_cast<KSSTATE>(v == 0 ? 0 : (v > l ? v : l));
    NTSTATUS failure = STATUS_SUCCESS;
    // The engine's own part of each step comes before the downstream call, and State moves only
    // when that call succeeds, so it names the state the chain really reached.
    while (State != target) {
        const bool up = State < target;
        const KSSTATE next = static_cast<KSSTATE>(up ? State + 1 : State - 1);
        // A floor of 0 lets RaiseMixRate set any rate while the chain rests in PAUSE, even a lower
        // one. From the step into RUN on, only a rate above the current one gets through.
        if (up && next == KSSTATE_PAUSE) {
            MixRateFloor = 0;
        } else if (up && next == KSSTATE_RUN) {
            // Has to precede the downstream step, during which the first period may already
            // render.
            Started = false;
            MixRateFloor = OutputFormat.SampleRate;
        } else if (!up && next == KSSTATE_STOP) {
            for (CSlotBus* bus : SlotBus) {
                bus->SetState(KSSTATE_STOP);
            }
        } else if (!up && next == KSSTATE_PAUSE) {
            // Only running slots are paused; one that is stopped stays stopped.
            for (CSlotBus* bus : SlotBus) {
                if (bus->State == KSSTATE_RUN) {
                    bus->SetState(KSSTATE_PAUSE);
                }
            }
        }
        const NTSTATUS status = Downstream->SetState(next);
        if (NT_SUCCESS(status)) {
            State = next;
        } else if (NT_SUCCESS(failure)) {
            // The first failure is kept as the result and the chain heads back to where it came
            // in. From ACQUIRE towards RUN, with PAUSE taken and RUN refused, it returns to
            // ACQUIRE and reports the refusal of RUN.
            failure = status;
            target = entry;
        } else {
            break;  // stepping back failed too: stay where the chain is
        }
    }
    return failure;
}

void CRenderEngine::RaiseMixRate(ULONG rate)
{
    // The restart below may wait for a period, which a thread holding the voice list's lock would
    // block.
    if (!Settings.DynamicMix || RunningVoicesLock.IsOwnedByCurrentThread()) {
        return;
    }
    // Lower rates count as 44100, so a 22050 Hz client asks for 44100.
    const ULONG r = rate > 44100 ? rate : 44100;
    CMutexLock lock(RateRaiseLock);
    CMutexLock chain(ChainStateLock);  // the floor and the chain's state belong to the state steps
    if (r <= MixRateFloor || Downstream == nullptr) {
        return;
    }
    // The floor stays raised even if the chain refuses the rate, so the same request doesn't
    // interrupt the sound again while that floor holds.
    MixRateFloor = r;
    KSSTATE kept[4];
    // The states are kept because the slots are stopped for the change and have to return to where
    // each one was.
    for (ULONG i = 0; i < 4; ++i) {
        kept[i] = SlotBus[i]->State;
        SlotBus[i]->SetState(KSSTATE_STOP);
    }
    bool raised = false;
    if (NT_SUCCESS(Downstream->SetState(KSSTATE_STOP))) {
        SampleFormat format = OutputFormat;
        format.SampleRate = r;
        // The chain is asked first; the engine takes the new rate only once the chain has accepted
        // it.
        if (NT_SUCCESS(Downstream->OnInputFormat(format))) {
            raised = true;
            RequestFormat(format);
        }
    }
    for (ULONG i = 0; i < 4; ++i) {
        SlotBus[i]->SetState(kept[i]);
    }
    // State was not touched by the STOP above, so it still names the state to bring the chain back
    // to.
    if (State != KSSTATE_STOP) {
        // A refused rate changed nothing: the chain goes on with what it held of the other clients' sound (a
        // fresh run would drop the limiter's look-ahead, a gap in every other stream).
        if (raised) {
            Downstream->SetState(State);
        } else {
            Downstream->Restart(State);
        }
    }
}

// ---- voices ----

CParamClient* CRenderEngine::CreateVoice(INodeOutput* pinOutput, bool positional)
{
    CVoice* voice = nullptr;
    if (!m_Usable) {
        return nullptr;  // an engine whose buses were not all built takes no voice
    }
    if (positional) {
        // The top bit is no speaker position, so a mask with nothing else set is treated like 0
        // and gets no positional voice.
        if ((PositionalBus->OutputFormat.ChannelMask & 0x7FFFFFFF) == 0) {
            return nullptr;
        }
        voice = new CPositionalVoice(*this, pinOutput);
    } else {
        voice = new CMultichannelVoice(*this, pinOutput);
    }
    if (voice == nullptr) {
        return nullptr;
    }
    bool ready = false;
    {
        // Another client's rate raise may be changing the engine's format meanwhile (RequestFormat).
        CMutexLock lock(AllVoicesLock);
        ready = voice->Initialize();
    }
    // Deleted only after AllVoicesLock is released, because a voice's deletion steps the chain and
    // the chain-state lock must be taken first.
    if (!ready) {
        delete voice;
        return nullptr;
    }
    return voice;
}

void CRenderEngine::DestroyVoice(INodeOutput* pinOutput)
{
    CMutexLock lock(AllVoicesLock);
    for (PLIST_ENTRY e = AllVoices.Flink; e != &AllVoices; e = e->Flink) {
        CVoice* voice = VoiceOf(e);
        if (voice->Upstream == pinOutput) {
            // The deletion steps the chain: the chain-state lock comes before this one.
            lock.Unlock();
            // The render thread lets it go first: in the base's destructor it would still be rendered
            // after its derived part had gone.
            voice->Retire();
            delete voice;
            // The walk can't go on from here: its entry went with the voice, and the lock is no
            // longer held.
            return;
        }
    }
}

// ---- layout converters ----

void CRenderEngine::DownmixToStereo(RenderBuffer& b, const SampleFormat& t, SampleFormat& c)
{
    // Folded positions are added into the target's blocks without a limit, so sums can pass full
    // scale. The source blocks keep their samples, and only the format written at the end says
    // which blocks count.
    KernelTable k = ActiveSignalKernels;
    const ULONG n = b.Frames;
    assert(KernelBlocksFit(n, {b.Channel[0]}));
    const ULONG targetMask = t.ChannelMask & 0x7FFFFFFF;
    const ULONG present = PositionMask(c);
    if (targetMask == 0) {
        // Starts at 1 because block 0 is the sum itself.
        for (ULONG p = 1; p < RenderBufferChannels; ++p) {
            if (present & (1u << p)) {
                k->Mix(k, b.Channel[0], b.Channel[p], n);
            }
        }
    } else if (targetMask == 0x3) {
        struct Fold {
            ULONG From;
            ULONG To;
        };
        static constexpr Fold Sides[] = {{BackLeft, FrontLeft},          {SideLeft, FrontLeft},
                                         {FrontLeftOfCentre, FrontLeft}, {BackRight, FrontRight},
                                         {SideRight, FrontRight},        {FrontRightOfCentre, FrontRight}};
        for (const Fold& f : Sides) {
            if (present & (1u << f.From)) {
                k->Mix(k, b.Channel[f.To], b.Channel[f.From], n);
            }
        }
        // Each of these goes to both sides at about 1/√2, half its power to each: a centre sample
        // of 0.5 adds 0.3535 left and right.
        static constexpr ULONG Centres[] = {FrontCentre, BackCentre, TopCentre, LowFrequency};
        for (ULONG p : Centres) {
            if (present & (1u << p)) {
                k->MixScaled(k, b.Channel[FrontLeft], b.Channel[p], n, DownmixCentreGain);
                k->MixScaled(k, b.Channel[FrontRight], b.Channel[p], n, DownmixCentreGain);
            }
        }
    }
    c = t;
}

void CRenderEngine::UpmixFromStereo(RenderBuffer& b, const SampleFormat& t, SampleFormat& c)
{
    KernelTable k = ActiveSignalKernels;
    const ULONG n = b.Frames;
    const ULONG targetMask = t.ChannelMask & 0x7FFFFFFF;
    if (targetMask == 0) {
        return;
    }
    if ((c.ChannelMask & 0x7FFFFFFF) == 0) {
        // Several channels without positions can't be placed, so the blocks and the current format
        // stay as they were.
        if (c.Channels != 1) {
            return;
        }
        ULONG positions[RenderBufferChannels];
        const ULONG count = WalkPositions(t, positions);
        for (ULONG i = 1; i < count; ++i) {
            k->CopyFloat(k, b.Channel[positions[i]], b.Channel[0], n);
        }
        c = t;
        return;
    }
    // Grows as the steps below fill blocks, so their order matters. The sides average a front and
    // a back channel and need the backs first: from stereo with 0.4 at front left, back left
    // becomes 0.4 and side left (0.4 + 0.4) x 0.5 = 0.4.
    ULONG have = PositionMask(c);
    auto has = [&have](ULONG p) { return (have & (1u << p)) != 0; };
    auto clear = [&b, n](ULONG p) { std::memset(b.Channel[p], 0, n * sizeof(float)); };
    // A single positioned channel is treated as mono and put on both fronts, which the later steps
    // draw on. The search ends because exactly one bit is set.
    if (CountBits(have) == 1 && (targetMask & (1u << FrontLeft))) {
        ULONG p = 0;
        while (!has(p)) {
            ++p;
        }
        if (p != FrontRight) {
            k->CopyFloat(k, b.Channel[FrontRight], b.Channel[p], n);
        }
        if (p != FrontLeft) {
            k->CopyFloat(k, b.Channel[FrontLeft], b.Channel[p], n);
        }
        have |= (1u << FrontLeft) | (1u << FrontRight);
    }
    auto wants = [targetMask, &has](ULONG p) { return (targetMask & (1u << p)) != 0 && !has(p); };
    // Goes ahead of the derived positions so that only the channels present so far feed it: fronts
    // of 0.4 and 0.2 give 0.3. The copy of the mask keeps the block out of its own sum.
    if (wants(LowFrequency)) {
        const ULONG sources = have;
        clear(LowFrequency);
        for (ULONG p = 0; p < RenderBufferChannels; ++p) {
            if (sources & (1u << p)) {
                k->MixScaled(k, b.Channel[LowFrequency], b.Channel[p], n, 0.5f);
            }
        }
        have |= 1u << LowFrequency;
    }
    // A position derived from a pair: half their sum, or silence when either is missing.
    auto fromPair = [&](ULONG target, ULONG a, ULONG d) {
        if (has(a) && has(d)) {
            k->SumScaled(k, b.Channel[target], b.Channel[a], b.Channel[d], n, 0.5f);
        } else {
            // A silent position counts as present from here on, so a later step can draw on it.
            clear(target);
        }
        have |= 1u << target;
    };
    auto copyOf = [&](ULONG target, ULONG source) {
        if (has(source)) {
            k->CopyFloat(k, b.Channel[target], b.Channel[source], n);
        } else {
            clear(target);
        }
        have |= 1u << target;
    };
    if (wants(FrontCentre)) {
        fromPair(FrontCentre, FrontLeft, FrontRight);
    }
    if (wants(BackLeft)) {
        copyOf(BackLeft, FrontLeft);
    }
    if (wants(BackRight)) {
        copyOf(BackRight, FrontRight);
    }
    if (wants(SideLeft)) {
        fromPair(SideLeft, FrontLeft, BackLeft);
    }
    if (wants(SideRight)) {
        fromPair(SideRight, FrontRight, BackRight);
    }
    if (wants(BackCentre)) {
        // Comes last so that backs or sides filled above can feed it; the sides serve when either
        // back is absent.
        if (has(BackLeft) && has(BackRight)) {
            fromPair(BackCentre, BackLeft, BackRight);
        } else {
            fromPair(BackCentre, SideLeft, SideRight);
        }
    }
    c = t;
}
