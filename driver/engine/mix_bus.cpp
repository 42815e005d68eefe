/*
 * Gathers a period's samples in one mix per sample rate and carries them step by step to the rate
 * a bus runs at. Frame counts are derived first. FinishPeriod then converts the used mixes from
 * the far rates inwards, and Render hands on the mix at the bus's rate. A slot bus derives its
 * counts from the main bus's, and its effect's output is added to the main bus's mix at the slot's
 * rate. Converter history and surplus frames live on between periods. A requested format waits
 * under the mutex until TakeFormat puts it in force.
 */
#include "driver/engine/mix_bus.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "driver/engine/render_engine.h"
#include "driver/engine/rounding.h"
#include "driver/engine/signal_kernel_table.h"

// Ascending order matters: neighbours are one conversion step apart, and a bus compares indices to
// tell the mixes below its rate from those above.
const ULONG MixRateTable[MixRateCount] = {22050, 44100, 48000, 96000, 192000};

// A rate outside the table gives MixRateCount, one past the last index, so a test such as "at most
// 2" also turns unknown rates away.
ULONG MixRateIndexOf(ULONG rate)
{
    for (ULONG i = 0; i < MixRateCount; ++i) {
        if (MixRateTable[i] == rate) {
            return i;
        }
    }
    return MixRateCount;
}

namespace {

// DownRatio[i] = rate[i-1] / rate[i]; UpRatio[j] = rate[j+1] / rate[j].
constexpr double DownRatio[MixRateCount] = {0.0, 0.5, 44100.0 / 48000.0, 0.5, 0.5};
// Both tables double as cubic steps, the input frames advanced per output frame: 22050 to 44100 Hz
// goes by DownRatio[1] = 0.5, 96000 to 48000 Hz by UpRatio[2] = 2.0.
constexpr double UpRatio[MixRateCount - 1] = {2.0, 48000.0 / 44100.0, 2.0, 2.0};
// Room per channel for surplus frames kept between periods. 80 floats are 320 bytes, a multiple of
// 16, so blocks laid end to end keep the first one's alignment.
constexpr ULONG CarryBlockFloats = 80;

// A slot bus runs at 22050, 44100 or 48000 Hz: any other rate is taken as 48000.
ULONG SlotRateIndex(ULONG rate, ULONG* taken)
{
    for (ULONG i = 0; i < 3; ++i) {
        if (MixRateTable[i] == rate) {
            *taken = rate;
            return i;
        }
    }
    *taken = 48000;
    return 2;
}

// ((x - h + 4) / 32 + 1) x 32: a multiple of 32 that leaves 5 to 36 frames above what the
// converter still needs.
LONG PaddedFrames(LONG x, LONG h) { return ((x - h + 4) / 32 + 1) * 32; }

}  // namespace

// Adds the input to the output while the gain travels from Current to Target within this one
// block. From 0 to 1 over 480 frames the step is about 0.0021 and the ramp kernel runs; a change
// of 0.0001 gives about 2e-7, below the threshold, and the block is mixed at the target gain. A
// gain resting at zero mixes nothing.
void MixWithGainRamp(float* out, const float* in, ULONG n, RampedGain& gain)
{
    KernelTable k = ActiveSignalKernels;
    assert(KernelBlocksFit(n, {out, in}));
    if (gain.Current != gain.Target) {
        const float step = (gain.Target - gain.Current) / static_cast<float>(n);
        if (step >= 1e-6f || step <= -1e-6f) {
            k->MixRamp(k, out, in, n, gain.Current, step);
        } else if (gain.Target != 0.0f) {
            k->MixScaled(k, out, in, n, gain.Target);
        }
        // Setting the exact target, not the sum of the steps, keeps rounding from leaving a
        // remainder that would start another ramp next block.
        gain.Current = gain.Target;
    } else if (gain.Current != 0.0f) {
        k->MixScaled(k, out, in, n, gain.Current);
    }
}

// ---- converter sets and rate mixes ----

void CConverterSet::Initialize(ConverterKind kind)
{
    Kind = kind;
    for (RateConverterChannel& c : Channel) {
        c = RateConverterChannel{};
        // Convert places the history in front of the new input, so the first run already finds
        // three frames there.
        c.HistoryCount = 3;
        c.Cubic.Step = 1.0f;
        ResetRateConverter(c.Fixed);
    }
}

// Kind and cubic step survive; history, position and the fixed-ratio state go back to the start.
void CConverterSet::Reset()
{
    for (RateConverterChannel& c : Channel) {
        std::memset(c.History, 0, sizeof(c.History));
        c.HistoryCount = 3;
        c.Cubic.Position = 0.0f;
        ResetRateConverter(c.Fixed);
    }
}

// Lets a set be primed from one of the other kind: the main bus's up mixes are fixed-ratio, a slot
// bus's mixes are cubic, and both report their phase here for Prime.
float CConverterSet::GetPhase(ULONG position) const
{
    if (Kind == ConverterKind::Cubic) {
        return Channel[position].Cubic.Position;
    }
    return static_cast<float>(Channel[position].Fixed.Position * 0.5);
}

// Unlike Reset, this leaves HistoryCount and the cubic position alone: the samples become silence,
// but the number of pending frames, on which the frame counts rest, does not move.
void CConverterSet::ClearStates()
{
    for (RateConverterChannel& c : Channel) {
        std::memset(c.History, 0, sizeof(c.History));
        ResetRateConverter(c.Fixed);
    }
}

void CConverterSet::SetSteps(float step)
{
    for (RateConverterChannel& c : Channel) {
        c.Cubic.Step = step;
    }
}

// Starts the channels with `count` frames of silence pending and the given phase. The phase goes
// to both converter states, so the caller need not know the kind.
void CConverterSet::Prime(ULONG count, float phase)
{
    // The history lives in the lead-in: never more than it holds.
    if (count > ConverterHistoryCapacity) {
        count = ConverterHistoryCapacity;
    }
    for (RateConverterChannel& c : Channel) {
        std::memset(c.History, 0, sizeof(c.History));
        c.HistoryCount = count;
        c.Cubic.Position = phase;
        c.Fixed.Position = phase;
    }
}

NTSTATUS CRateMix::Allocate(ULONG rate, ULONG period, ConverterKind kind)
{
    // Room for two periods and 80 frames more: at 48000 Hz and a period of 100000 units (10 ms)
    // that is 960 + 80 = 1040 frames. The product is formed in 64 bits because 192000 x 2 x 100000
    // no longer fits in 32.
    const ULONG capacity = static_cast<ULONG>(ULONGLONG{rate} * 2 * period / kHundredNsPerSecond) + 80;
    const NTSTATUS status = Storage.Allocate(capacity, RateMixLeadIn);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    BlockOwner = this;
    OwnsAllocation = true;
    Buffer = Storage.Buffer;
    Converters.Initialize(kind);
    return STATUS_SUCCESS;
}

// Takes the owner's block pointers but keeps converters of its own, so samples written through
// either mix are seen by both. The owner must have been allocated before, and its storage must
// outlast this mix.
void CRateMix::ShareBlocks(CRateMix& owner, ConverterKind kind)
{
    BlockOwner = &owner;
    OwnsAllocation = false;
    Buffer = owner.Storage.Buffer;
    Converters.Initialize(kind);
}

// Undoes PointAtOutput: the pointers come from the owner's storage again, which for an allocated
// mix is its own. A mix that has no owner is left as it is.
void CRateMix::RestoreBlocks()
{
    if (BlockOwner != nullptr) {
        for (ULONG p = 0; p < RenderBufferChannels; ++p) {
            Buffer.Channel[p] = BlockOwner->Storage.Buffer.Channel[p];
        }
    }
}

void CRateMix::Release()
{
    Storage.Free();
    Buffer = RenderBuffer{};
    BlockOwner = nullptr;
    OwnsAllocation = false;
}

void CRateMix::Reset()
{
    Converters.Reset();
    Used = true;  // so that the next BeginPeriod clears the blocks
    // Tells SyncConverters that this mix is starting afresh, so a slot bus takes over the main
    // bus's phase at its next use.
    WasUsed = false;
}

// The first channel speaks for the rest, since Convert runs the channels of a format over the same
// frame counts.
ULONG CRateMix::GetPending(const SampleFormat& format) const { return Converters.GetPending(FirstPosition(format)); }

// ---- effect link ----

CEffectLink::CEffectLink(INodeOutput* effectOutput, CMixBus& bus) : CStreamNode(effectOutput), Bus(bus)
{
    // The link counts itself under STOP, its starting state; StepTo moves that count along and the
    // destructor takes it away.
    InterlockedIncrement(&Bus.Engine.LinkCount[KSSTATE_STOP]);
    SampleFormat request = Bus.Engine.OutputFormat;
    // Before the first stream the engine has no rate: an effect asked for 0 Hz would settle on its lowest rate
    // and never leave it. It is asked when the engine's format arrives (OnEngineFormat).
    if (request.SampleRate == 0) {
        return;
    }
    // A slot bus runs at 48000 Hz at most, so with the engine at 96000 Hz the effect is asked for
    // 48000. If it refuses, InputFormat keeps its former value.
    if (request.SampleRate > 48000) {
        request.SampleRate = 48000;
    }
    if (request != InputFormat && NT_SUCCESS(Upstream->RequestFormat(request))) {
        InputFormat = request;
    }
}

CEffectLink::~CEffectLink()
{
    // Stepping down first brings the count back under STOP, where the next line removes it;
    // without it the count would stay in the state the link was in.
    StepTo(KSSTATE_STOP);
    InterlockedDecrement(&Bus.Engine.LinkCount[KSSTATE_STOP]);
}

// Walks one state at a time and moves the engine's count with each step, so STOP to RUN passes
// through ACQUIRE and PAUSE. The result is that of the last chain update made here, or success if
// there was none.
NTSTATUS CEffectLink::StepTo(KSSTATE target)
{
    NTSTATUS status = STATUS_SUCCESS;
    while (State != target) {
        const KSSTATE next = static_cast<KSSTATE>(State < target ? State + 1 : State - 1);
        InterlockedDecrement(&Bus.Engine.LinkCount[State]);
        InterlockedIncrement(&Bus.Engine.LinkCount[next]);
        State = next;
        // A request thread under the bus's mutex (the bus passing its state down) leaves the step to the bus,
        // which takes it once the mutex is let go: a step into RUN waits for a period, and the period's effect
        // return takes that mutex.
        if (Bus.Engine.OnRenderThread() || !Bus.Mutex.IsOwnedByCurrentThread()) {
            status = Bus.Engine.UpdateChainState();
        }
    }
    return status;
}

NTSTATUS CEffectLink::SetState(KSSTATE state) { return StepTo(state); }

NTSTATUS CEffectLink::OnInputFormat(const SampleFormat& format)
{
    InputFormat = format;
    return STATUS_SUCCESS;
}

// ---- the bus base ----

CMixBus::CMixBus(CRenderEngine& engine) : Engine(engine)
{
    for (float& g : OutputGain) {
        g = 1.0f;
    }
}

CMixBus::~CMixBus()
{
    // The link refers to this bus and, through it, to the engine, and its destructor uses both, so
    // it goes while the bus still stands.
    delete EffectLink;
    EffectLink = nullptr;
    DriverFree(m_CarryAllocation);
}

// Puts the bus in its starting state: stopped, at 22050 Hz, with nothing carried. The channel
// layout is kept, so the derived Setup must have filled it in before. A second call reuses the
// carry memory.
NTSTATUS CMixBus::Configure(ULONG period)
{
    PeriodTime = period;
    SetFormatNow(SampleFormat{22050, SampleTypeFloat, OutputFormat.Channels, OutputFormat.ChannelMask}, 0);
    CarryFrames = 0;
    if (m_CarryAllocation == nullptr) {
        m_CarryAllocation = DriverAllocate(RenderBufferChannels * CarryBlockFloats * sizeof(float) + 16);
        if (m_CarryAllocation == nullptr) {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    // Rounds up to a multiple of 16: an address ending in 8 moves on by 8 bytes. At most 15 bytes
    // are skipped, which the 16 spare ones in the allocation cover.
    float* first = reinterpret_cast<float*>((reinterpret_cast<ULONG_PTR>(m_CarryAllocation) + 15) & ~ULONG_PTR{15});
    for (ULONG p = 0; p < RenderBufferChannels; ++p) {
        CarryBlock[p] = first + p * CarryBlockFloats;
    }
    if (State != KSSTATE_STOP) {
        State = KSSTATE_STOP;
        if (Downstream != nullptr) {
            Downstream->SetState(KSSTATE_STOP);
        }
    }
    Fed = false;
    PausedIdle = false;
    // Comes after the format is set, because the steps depend on RateIndex.
    SetConverterSteps();
    return STATUS_SUCCESS;
}

void CMixBus::ReleaseBuffers()
{
    DriverFree(m_CarryAllocation);
    // A null pointer makes the next Configure allocate again, and clearing the block pointers
    // leaves none into freed memory.
    m_CarryAllocation = nullptr;
    for (float*& block : CarryBlock) {
        block = nullptr;
    }
}

// The old link goes after the mutex: its end steps the engine's chain (UpdateChainState), which sets the slot
// buses' states under their mutexes.
bool CMixBus::AttachEffect(INodeOutput* effectOutput)
{
    CEffectLink* old = nullptr;
    CEffectLink* link = nullptr;
    {
        CMutexLock lock(Mutex);
        old = EffectLink;
        // The pointer is stored atomically although the mutex is held, because MixEffectReturn
        // asks for an effect before it takes the mutex. It looks again once it holds it.
        std::atomic_ref<CEffectLink*>(EffectLink).store(nullptr, std::memory_order_relaxed);
        link = new CEffectLink(effectOutput, *this);
        std::atomic_ref<CEffectLink*>(EffectLink).store(link, std::memory_order_relaxed);
    }
    delete old;
    return link != nullptr;
}

void CMixBus::DetachEffect()
{
    CEffectLink* old = nullptr;
    {
        CMutexLock lock(Mutex);
        old = EffectLink;
        std::atomic_ref<CEffectLink*>(EffectLink).store(nullptr, std::memory_order_relaxed);
    }
    delete old;
}

// Settles the format of a coming period. A mono float format at one of the three slot rates is
// taken as it stands. Otherwise the nearest thing the bus can do is offered downstream and becomes
// the next format if accepted there. Asked for 96000 Hz stereo while 48000 Hz mono float is
// already next, the offer would change nothing and the answer is STATUS_NOT_SUPPORTED.
NTSTATUS CMixBus::RequestFormat(SampleFormat& format)
{
    // The render thread reads the period's format without the mutex: a request only negotiates the next one.
    CMutexLock lock(Mutex);
    if (format == m_NextFormat) {
        return STATUS_SUCCESS;
    }
    ULONG taken = MixRateTable[m_NextRateIndex];
    if (format.SampleRate != MixRateTable[m_NextRateIndex]) {
        m_NextRateIndex = SlotRateIndex(format.SampleRate, &taken);
        m_FormatPending = true;
    }
    // Indices 0 to 2 are the slot rates; an unlisted rate has index 5 and fails here.
    if (MixRateIndexOf(format.SampleRate) <= 2 && format.SampleType == SampleTypeFloat && format.Channels <= 1 &&
        format.ChannelMask == 0) {
        m_NextFormat = format;
        m_FormatPending = true;
        return STATUS_SUCCESS;
    }
    const SampleFormat offer{taken, SampleTypeFloat, format.Channels < 1 ? format.Channels : 1, 0};
    if (offer != m_NextFormat) {
        if (Downstream == nullptr) {
            return STATUS_UNSUCCESSFUL;
        }
        const NTSTATUS status = Downstream->OnInputFormat(offer);
        if (!NT_SUCCESS(status)) {
            return status;
        }
        m_NextFormat = offer;
        m_FormatPending = true;
        return STATUS_SUCCESS;
    }
    // The rate index may have followed the refused request above; deriving it again from the next
    // format keeps the two in agreement.
    m_NextRateIndex = SlotRateIndex(m_NextFormat.SampleRate, &taken);
    m_FormatPending = true;
    return STATUS_NOT_SUPPORTED;
}

// Called between periods. The flag is read without the mutex, so a period with no request pending
// takes no lock. Format, rate index and converter steps change together, since the conversions
// rely on all three matching.
void CMixBus::TakeFormat()
{
    if (!m_FormatPending.load()) {
        return;
    }
    CMutexLock lock(Mutex);
    OutputFormat = m_NextFormat;
    RateIndex = m_NextRateIndex;
    m_FormatPending = false;
    SetConverterSteps();
}

SampleFormat CMixBus::NegotiatedFormat()
{
    CMutexLock lock(Mutex);
    return m_NextFormat;
}

// Puts a format in force at once and drops a pending request. Converter steps are left to the
// caller, as Configure and OnEngineFormat set them right afterwards.
void CMixBus::SetFormatNow(const SampleFormat& format, ULONG rateIndex)
{
    CMutexLock lock(Mutex);
    OutputFormat = m_NextFormat = format;
    RateIndex = m_NextRateIndex = rateIndex;
    m_FormatPending = false;
}

NTSTATUS CMixBus::Render(RenderBuffer& buffer, const PeriodContext&)
{
    FinishPeriod();
    CRateMix& mix = GetRateMix(RateIndex);
    // Equal pointers mean the mix was already written in the caller's blocks, as after
    // PointAtOutput, and there is nothing to copy.
    if (buffer.Channel[0] != mix.Buffer.Channel[0]) {
        ULONG positions[RenderBufferChannels];
        const ULONG n = WalkPositions(OutputFormat, positions);
        for (ULONG k = 0; k < n; ++k) {
            std::memcpy(buffer.Channel[positions[k]], mix.Buffer.Channel[positions[k]], buffer.Frames * sizeof(float));
        }
    }
    return STATUS_SUCCESS;
}

void CMixBus::SetLinkedState(KSSTATE state)
{
    // The render thread renders the effect under the mutex (MixEffectReturn): a request thread stepping the
    // engine's chain changes the effect's state between periods, never in the middle of one.
    {
        CMutexLock lock(Mutex);
        if (state == State) {
            return;
        }
        State = state;
        if (Downstream != nullptr) {
            Downstream->SetState(state);
        }
    }
    // The chain step the effect link's new state asks for (on the render thread it is only noted).
    Engine.UpdateChainState();
}

// Only notes the gain; UpdateLinkedGains turns it into ramp targets when it finds bit 0 set.
void CMixBus::SetOutputGain(ULONG position, float gain)
{
    if (!(OutputGain[position] == gain)) {
        OutputGain[position] = gain;
        GainsChanged |= 1;
    }
}

void CMixBus::UpdateLinkedGains(bool started)
{
    if (!started) {
        Fed = false;
    }
    if (Model != nullptr) {
        // Runs before the flag is tested, so a gain the model sets on this bus counts in the same
        // period.
        Model->UpdatePeriod(*this);
    }
    if (GainsChanged & 1) {
        for (ULONG p = 0; p < RenderBufferChannels; ++p) {
            // Below 1e-5, that is -100 dB, the target becomes exactly zero, which lets
            // MixWithGainRamp skip the channel once the fade is over.
            GainRamp[p].Target = OutputGain[p] < 1e-5f ? 0.0f : OutputGain[p];
            // A bus that was not running jumps to its gain; a ramp would begin from a value left
            // over from earlier playing.
            if (!started) {
                GainRamp[p].Current = GainRamp[p].Target;
            }
        }
    }
    GainsChanged = 0;
}

void CMixBus::PauseWhenIdle()
{
    // Needs both: the bus has been fed, and none of its mixes holds anything now. PausedIdle sets
    // this pause apart from one requested elsewhere.
    if (Fed && !IsActive()) {
        SetState(KSSTATE_PAUSE);
        PausedIdle = true;
    } else {
        PausedIdle = false;
    }
}

void CMixBus::MixEffectReturn(const PeriodContext& period)
{
    // Without an effect there is nothing to render under the mutex.
    if (!HasEffect()) {
        PauseWhenIdle();
        return;
    }
    CMutexLock lock(Mutex);
    PauseWhenIdle();
    // An effect offered a format the period has not taken yet waits for the next period.
    if (EffectLink == nullptr || EffectLink->State != KSSTATE_RUN || m_FormatPending.load()) {
        return;
    }
    const SampleFormat& engineFormat = Engine.OutputFormat;
    SampleFormat fmt = EffectLink->InputFormat;
    // With one output channel the effect renders into this bus's own mix, otherwise into the
    // engine's work buffer, which has room for the other channels. `target` is a copy of the block
    // pointers, so setting its frame count leaves the source buffer's count alone.
    RenderBuffer target = engineFormat.Channels == 1 ? GetRateMix(RateIndex).Buffer : Engine.WorkBuffer.Buffer;
    target.Frames = GetRateFrames(RateIndex);
    // A bus without a count of its own for this rate takes the engine's.
    if (target.Frames == 0) {
        target.Frames = Engine.FramesPerRate[RateIndex];
    }
    EffectLink->Upstream->Render(target, period);
    // Bit 31 does not count as a difference in layout. If the layouts differ, the channel counts
    // decide whether the return is spread or folded.
    if ((engineFormat.ChannelMask & 0x7FFFFFFF) != (fmt.ChannelMask & 0x7FFFFFFF)) {
        if (engineFormat.Channels > fmt.Channels) {
            Engine.UpmixFromStereo(target, engineFormat, fmt);
        } else {
            Engine.DownmixToStereo(target, engineFormat, fmt);
        }
    }
    CMixBus& main = *Engine.MainBus;
    ULONG positions[RenderBufferChannels];
    const ULONG n = WalkPositions(engineFormat, positions);
    const ULONG frames = target.Frames;
    for (ULONG c = 0; c < n; ++c) {
        const ULONG p = positions[c];
        // The return goes into the main bus at this bus's rate, not the engine's; the main bus's
        // own converters take it the rest of the way.
        float* out = main.GetRateMixChannel(RateIndex, p);
        MixWithGainRamp(out, target.Channel[p], frames, GainRamp[p]);
    }
    // Without the mark the main bus's FinishPeriod would pass over this mix and the effect would
    // be lost.
    main.MarkRateMixUsed(RateIndex, true);
}

// Takes over the carry, pending counts and phases of the other bus, so both consume input in step
// from here on. The samples are not copied: Prime fills the pending frames with silence.
void CMixBus::AlignConvertersWith(CMixBus& target)
{
    CarryFrames = target.CarryFrames;
    const ULONG first = FirstPosition(target.OutputFormat);
    for (ULONG k = 0; k < MixRateCount; ++k) {
        const CConverterSet& theirs =
            (k < RateIndex ? target.GetRateMix(k) : target.GetRateMixBlocks(k)).GetConverters();
        GetRateMix(k).GetConverters().Prime(theirs.GetPending(first), theirs.GetPhase(first));
    }
}

// Works out from the count at the bus's own rate how many frames each other mix needs. At 48000 Hz
// with 480 frames, no carry and 3 pending, 441 frames are needed at 44100 and padded to 448, which
// gives 224 at 22050; upwards come 960 and 1920.
void CMixBus::DeriveRateFrames(ULONG top)
{
    const ULONG r = RateIndex;
    // The one step that is not a halving or doubling, 44.1 to 48 kHz, pads by the history of its
    // target's converters: down to the 44.1 kHz mix from a bus at 48 kHz or more, else up to the 48 kHz mix.
    const LONG pending =
        static_cast<LONG>((r >= 2 ? GetRateMix(1) : GetRateMixBlocks(2)).GetPending(OutputFormat));
    // The counts follow from the top count, the carry and the rate, which fix the step's count before
    // padding, and from its padded count, which a steady stream moves between two values.
    for (const DerivedFrames& kept : m_DerivedFrames) {
        // The padded count is recomputed with today's pending frames and must match too. For 441
        // frames, 3 pending gives 448 and 31 pending gives 416, so the same top count can lead to
        // different results.
        if (kept.Top == top && kept.Carry == CarryFrames && kept.Rate == r &&
            PaddedFrames(kept.Unpadded, pending) == kept.Padded) {
            std::memcpy(FramesPerRate, kept.Frames, sizeof FramesPerRate);
            return;
        }
    }
    LONG unpadded = 0;
    LONG padded = 0;
    // A signed view of the same array: subtracting the carry may go below zero, which the clamp to
    // 0 then catches.
    LONG* f = reinterpret_cast<LONG*>(FramesPerRate);
    f[r] = static_cast<LONG>(top);
    for (ULONG i = r; i >= 1; --i) {
        LONG v;
        if (DownRatio[i] == 0.5) {
            // Carried frames are already at the bus's rate, so the mix below has that many fewer
            // to supply: 448 frames with 8 carried need 220 at 22050 Hz.
            const LONG c = (i == r && r == 1) ? static_cast<LONG>(CarryFrames) : 0;
            v = TruncateToInt(static_cast<float>(f[i] - c) * 0.5f);
        } else {
            assert(i == 2);
            // The cast to float absorbs a tiny excess in the double product, so 480 x 0.91875
            // gives 441 and is not rounded up to 442.
            unpadded = CeilToInt(static_cast<float>(f[i] * DownRatio[i]));
            v = padded = PaddedFrames(unpadded, pending);
        }
        f[i - 1] = v < 1 ? 0 : v;
    }
    for (ULONG j = r; j <= 3; ++j) {
        LONG v;
        if (UpRatio[j] == 2.0) {
            // The same deduction upwards for a bus at 48000 Hz: 480 frames with 10 carried need
            // 940 at 96000 Hz.
            const LONG c = (j == r && r == 2) ? static_cast<LONG>(CarryFrames) : 0;
            v = TruncateToInt(static_cast<float>(f[j] - c) * 2.0f);
        } else {
            assert(j == 1);
            unpadded = CeilToInt(static_cast<float>(f[j] * UpRatio[j]));
            v = padded = PaddedFrames(unpadded, pending);
        }
        f[j + 1] = v < 1 ? 0 : v;
    }
    DerivedFrames& keep = m_DerivedFrames[m_NextDerived];
    // The two entries are overwritten in turn, so both padded counts of a steady stream stay at
    // hand.
    m_NextDerived ^= 1;
    keep = {top, CarryFrames, r, unpadded, padded, {}};
    std::memcpy(keep.Frames, FramesPerRate, sizeof keep.Frames);
}

// Moves one mix a step towards the bus's rate. Per channel, the history is laid directly before
// the new input, the kernel runs into a scratch block, the input it did not use becomes the new
// history, and the result is added to the target mix.
void CMixBus::Convert(CRateMix& source, ULONG sourceIndex, ULONG targetIndex, ULONG targetFrames, Kernel kernel,
                      float* work)
{
    KernelTable k = ActiveSignalKernels;
    const ULONG written = Engine.FramesPerRate[sourceIndex];
    CConverterSet& converters = source.GetConverters();
    // With too little input for the kernel, the history is replaced by silence covering the
    // shortfall: 448 needed, 416 written and 3 pending gives 32 silent frames. The condition
    // implies fewer written than needed, so the subtraction cannot wrap.
    if (source.GetPending(OutputFormat) + written < FramesPerRate[sourceIndex]) {
        converters.Prime(FramesPerRate[sourceIndex] - written, 0.0f);
    }
    ULONG positions[RenderBufferChannels];
    const ULONG n = WalkPositions(OutputFormat, positions);
    // The 44.1 kHz converters take the channels two at a time, each with its own output and work block.
    const bool pairs = kernel == Kernel::Up48000 || kernel == Kernel::Up96000;
    ULONG group = 1;
    for (ULONG c = 0; c < n; c += group) {
        group = pairs && c + 1 < n ? 2 : 1;
        RateConverterChannel* conv[2] = {};
        float* src[2] = {};
        float* out[2] = {};
        LONG consumed[2] = {};
        RateConverterRun runs[2] = {};
        for (ULONG g = 0; g < group; ++g) {
            const ULONG p = positions[c + g];
            conv[g] = &converters.Channel[p];
            // The lead-in in front of each block has room for the history, so the kernel reads old
            // and new frames as one run.
            src[g] = source.Buffer.Channel[p] - conv[g]->HistoryCount;
            std::memcpy(src[g], conv[g]->History, conv[g]->HistoryCount * sizeof(float));
            out[g] = Engine.ScratchBuffer.Buffer.Channel[g];
            assert(KernelBlocksFit(targetFrames, {out[g], GetRateMixChannel(targetIndex, p)}));
            if (pairs) {
                runs[g] = {out[g], src[g], work + g * ConverterWorkFloats, &conv[g]->Fixed};
            }
        }
        // With no output due no kernel runs, nothing is consumed, and the input is kept as
        // history.
        if (targetFrames != 0) {
            switch (kernel) {
            case Kernel::Cubic:
                k->ResampleCubicFloatStep(k, out[0], src[0], targetFrames, &conv[0]->Cubic);
                // The whole part of the cubic position is the number of input frames used up.
                consumed[0] = TruncateToInt(conv[0]->Cubic.Position);
                break;
            case Kernel::UpA:
                k->UpsampleByTwoA(k, out[0], src[0], targetFrames, &conv[0]->Fixed);
                consumed[0] = conv[0]->Fixed.InputFramesUsed;
                break;
            case Kernel::UpB:
                k->UpsampleByTwoB(k, out[0], src[0], targetFrames, &conv[0]->Fixed);
                consumed[0] = conv[0]->Fixed.InputFramesUsed;
                break;
            case Kernel::UpC:
                k->UpsampleByTwoC(k, out[0], src[0], targetFrames, &conv[0]->Fixed);
                consumed[0] = conv[0]->Fixed.InputFramesUsed;
                break;
            case Kernel::Up48000:
            case Kernel::Up96000:
                if (kernel == Kernel::Up48000) {
                    k->Resample44100To48000(k, runs, group, targetFrames);
                } else {
                    k->Resample44100To96000(k, runs, group, targetFrames);
                }
                for (ULONG g = 0; g < group; ++g) {
                    consumed[g] = conv[g]->Fixed.InputFramesUsed;
                }
                break;
            }
        }
        for (ULONG g = 0; g < group; ++g) {
            RateConverterChannel& channel = *conv[g];
            // Of 3 history and 448 new frames, a run that uses 441 leaves 10 for the next period.
            const LONG available = static_cast<LONG>(channel.HistoryCount + written);
            LONG keep = available - consumed[g];
            // The history must fit the lead-in; the frame accounting keeps it far below that.
            if (keep < 0) {
                keep = 0;
            } else if (keep > static_cast<LONG>(ConverterHistoryCapacity)) {
                keep = ConverterHistoryCapacity;
            }
            // The newest frames are kept; if the count was capped, the oldest are dropped.
            std::memmove(channel.History, src[g] + (available - keep), static_cast<size_t>(keep) * sizeof(float));
            channel.HistoryCount = static_cast<ULONG>(keep);
            if (targetFrames != 0) {
                // Adds rather than copies, since the target may already hold samples mixed at its
                // own rate.
                k->Mix(k, GetRateMixChannel(targetIndex, positions[c + g]), out[g], targetFrames);
            }
        }
    }
    // Marking the target lets the caller's loop pick it up for the following step.
    MarkRateMixUsed(targetIndex, true);
}

// Compares where the blocks lie, not what they hold.
bool CMixBus::SameBlocks(const CRateMix& a, const CRateMix& b)
{
    return std::equal(std::begin(a.Buffer.Channel), std::end(a.Buffer.Channel), b.Buffer.Channel);
}

void CMixBus::ClearUsedBlocks(CRateMix& mix, ULONG frames)
{
    // `left &= left - 1` drops the lowest set bit, so a mask of 5 visits positions 0 and 2.
    // Positions outside the format are not touched.
    for (ULONG left = PositionMask(OutputFormat); left != 0; left &= left - 1) {
        std::memset(mix.Buffer.Channel[std::countr_zero(left)], 0, frames * sizeof(float));
    }
    mix.Used = false;
}

// ---- slot bus ----

CSlotBus::CSlotBus(CRenderEngine& engine) : CMixBus(engine) {}

// The mono layout is set before Configure, which keeps it. After a failure the mixes already
// allocated stay until ReleaseBuffers.
NTSTATUS CSlotBus::Setup(ULONG period, ULONG slotIndex)
{
    OutputFormat.Channels = 1;
    OutputFormat.ChannelMask = 1;
    SlotIndex = slotIndex;
    for (ULONG i = 0; i < MixRateCount; ++i) {
        const NTSTATUS status = RateMix[i].Allocate(MixRateTable[i], period, ConverterKind::Cubic);
        if (!NT_SUCCESS(status)) {
            return status;
        }
    }
    return Configure(period);
}

void CSlotBus::ReleaseBuffers()
{
    for (CRateMix& mix : RateMix) {
        mix.Release();
    }
    CMixBus::ReleaseBuffers();
}

// Reads the main bus's count at this bus's rate, so the main bus must have computed its own counts
// first.
void CSlotBus::ComputeRateFrames() { DeriveRateFrames(Engine.MainBus->FramesPerRate[RateIndex]); }

void CSlotBus::ClearLiveMixes()
{
    for (ULONG live = LiveMixes; live != 0; live &= live - 1) {
        const ULONG i = static_cast<ULONG>(std::countr_zero(live));
        if (RateMix[i].Used) {
            ClearUsedBlocks(RateMix[i], Engine.FramesPerRate[i]);
        }
    }
}

// Mixes below the bus's rate advance less than one input frame per output frame, mixes above it
// more than one. The mix at the rate itself is not converted and keeps its step.
void CSlotBus::SetConverterSteps()
{
    for (ULONG i = 0; i < RateIndex; ++i) {
        RateMix[i].Converters.SetSteps(static_cast<float>(DownRatio[i + 1]));
    }
    for (ULONG i = MixRateCount - 1; i > RateIndex; --i) {
        RateMix[i].Converters.SetSteps(static_cast<float>(UpRatio[i - 1]));
    }
}

void CSlotBus::ResetRateMixes()
{
    CarryFrames = 0;
    for (ULONG i = 0; i < MixRateCount; ++i) {
        RateMix[i].Reset();
        FramesPerRate[i] = 0;
    }
    // Sets all five bits. Reset marked the mixes used, and ClearLiveMixes visits live ones only,
    // so this is what gets their blocks cleared.
    LiveMixes = (1u << MixRateCount) - 1;
}

float* CSlotBus::GetRateMixChannel(ULONG rateIndex, ULONG position) { return RateMix[rateIndex].Buffer.Channel[position]; }

bool CSlotBus::IsActive()
{
    for (ULONG live = LiveMixes; live != 0; live &= live - 1) {
        if (RateMix[std::countr_zero(live)].Used) {
            return true;
        }
    }
    return false;
}

void CSlotBus::FinishPeriod()
{
    const ULONG r = RateIndex;
    const ULONG a = Engine.FramesPerRate[r];
    ULONG positions[RenderBufferChannels];
    const ULONG n = WalkPositions(OutputFormat, positions);
    // Last period's surplus comes before the new frames. The block is shifted within itself, hence
    // memmove.
    if (CarryFrames != 0) {
        for (ULONG c = 0; c < n; ++c) {
            float* block = RateMix[r].Buffer.Channel[positions[c]];
            std::memmove(block + CarryFrames, block, a * sizeof(float));
            std::memcpy(block, CarryBlock[positions[c]], CarryFrames * sizeof(float));
        }
    }
    // Read before the conversions, because Convert marks the mixes it writes to as used.
    const bool lowUsed = RateMix[0].Used || RateMix[1].Used;
    const bool highUsed = RateMix[2].Used || RateMix[3].Used || RateMix[4].Used;
    // Between 44100 and 48000 Hz the bus's own count is used when it differs.
    auto targetFrames = [this](ULONG s, ULONG t) {
        if ((s == 1 && t == 2) || (s == 2 && t == 1)) {
            return FramesPerRate[t];
        }
        return Engine.FramesPerRate[t];
    };
    // Upwards in order, so that 22050 Hz input reaches the 44100 Hz mix before that mix is itself
    // converted to 48000.
    for (ULONG k = 0; k < r; ++k) {
        if (RateMix[k].Used) {
            // Must come before the conversion: a mix starting this period first takes the main
            // bus's phase.
            SyncConverters(k);
            RateMix[k].Converters.SetSteps(static_cast<float>(DownRatio[k + 1]));
            Convert(RateMix[k], k, k + 1, targetFrames(k, k + 1), Kernel::Cubic);
        }
    }
    // Downwards from the top for the same reason: 192000 Hz goes through 96000 on its way.
    for (ULONG u = MixRateCount - 1; u > r; --u) {
        if (RateMix[u].Used) {
            SyncConverters(u);
            Convert(RateMix[u], u, u - 1, targetFrames(u, u - 1), Kernel::Cubic);
        }
    }
    const ULONG d = FramesPerRate[r];
    // `d` is what this period needs and a + CarryFrames what the block holds. A surplus is carried
    // on only for a bus at 44100 Hz with a mix in use at or below that rate, or one at 48000 Hz
    // with a mix in use at or above it.
    if (a + CarryFrames == d || (!(r == 1 && lowUsed) && !(r == 2 && highUsed)) || a + CarryFrames < d) {
        CarryFrames = 0;
        return;
    }
    // With 4 frames carried in, 448 mixed and 440 due, 12 go over to the next period.
    ULONG carry = CarryFrames + a - d;
    // The carry blocks hold 80 frames; the frame accounting keeps the surplus far below that.
    if (carry > CarryBlockFloats) {
        carry = CarryBlockFloats;
    }
    CarryFrames = carry;
    for (ULONG c = 0; c < n; ++c) {
        std::memcpy(CarryBlock[positions[c]], RateMix[r].Buffer.Channel[positions[c]] + d, carry * sizeof(float));
    }
}

// When a mix starts, its converters take the main bus's pending count and phase at the same rate,
// so both buses' outputs line up. A mix used last period keeps its own state, and at different bus
// rates there is nothing to match.
void CSlotBus::SyncConverters(ULONG rateIndex)
{
    CMainBus& main = *Engine.MainBus;
    if (RateIndex != main.RateIndex || RateMix[rateIndex].WasUsed) {
        return;
    }
    const CConverterSet& theirs = main.GetRateMix(rateIndex).GetConverters();
    const ULONG first = FirstPosition(main.OutputFormat);
    RateMix[rateIndex].Converters.Prime(theirs.GetPending(first), theirs.GetPhase(first));
}

void CSlotBus::EndLiveMixes()
{
    for (ULONG live = LiveMixes; live != 0; live &= live - 1) {
        const ULONG i = static_cast<ULONG>(std::countr_zero(live));
        CRateMix& mix = RateMix[i];
        if (SlotIndex == 4) {
            mix.WasUsed = mix.Used;  // the positional bus has no converters of its own to reset
        } else {
            EndPeriodOf(mix);
        }
        // A mix stays live through its first unused period, so its end-of-period work is done once
        // more before it drops out.
        if (!mix.Used) {
            LiveMixes &= ~(1u << i);
        }
    }
}

// Follows the engine to a new format. With an effect attached, the effect is asked and the bus
// takes what that negotiation left pending; without one, the bus narrows the format to one channel
// and a slot rate.
NTSTATUS CSlotBus::OnEngineFormat(const SampleFormat& engineFormat)
{
    CMutexLock lock(Mutex);
    if (EffectLink != nullptr) {
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        if (EffectLink->InputFormat != engineFormat) {
            SampleFormat request = engineFormat;
            status = EffectLink->Upstream->RequestFormat(request);
            if (NT_SUCCESS(status)) {
                EffectLink->InputFormat = request;
            }
        }
        // The engine changes its format where no period runs, so the bus takes the result at once.
        TakeFormat();
        // Judged by the outcome: if the effect delivers the bus's rate, that is success even when
        // no request was made because the formats already agreed.
        return EffectLink->InputFormat.SampleRate == MixRateTable[RateIndex] ? STATUS_SUCCESS : status;
    }
    SampleFormat narrowed = engineFormat;
    if (narrowed.Channels > 1) {
        narrowed.Channels = 1;
        narrowed.ChannelMask = 1;
    }
    // Also writes the rate taken back into the format: 192000 Hz becomes 48000 with index 2.
    const ULONG rateIndex = SlotRateIndex(narrowed.SampleRate, &narrowed.SampleRate);
    SetFormatNow(narrowed, rateIndex);
    SetConverterSteps();
    return STATUS_SUCCESS;
}

// ---- main bus ----

CMainBus::CMainBus(CRenderEngine& engine) : CMixBus(engine) {}

// Rates 22050 to 96000 get an up mix with fixed-ratio converters. The down mixes from 44100 to
// 96000 Hz share those blocks with cubic converters, so the up mixes must be allocated first.
// 192000 Hz has a down mix only, with blocks of its own, as no higher rate exists to convert to.
NTSTATUS CMainBus::Setup(ULONG period)
{
    OutputFormat.Channels = RenderBufferChannels;
    OutputFormat.ChannelMask = 0;
    for (ULONG i = 0; i < 4; ++i) {
        const NTSTATUS status = UpMix[i].Allocate(MixRateTable[i], period, ConverterKind::FixedRatio);
        if (!NT_SUCCESS(status)) {
            return status;
        }
    }
    for (ULONG i = 1; i < 4; ++i) {
        DownMix[i].ShareBlocks(UpMix[i], ConverterKind::Cubic);
    }
    const NTSTATUS status = DownMix[4].Allocate(MixRateTable[4], period, ConverterKind::Cubic);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    return Configure(period);
}

void CMainBus::ReleaseBuffers()
{
    for (CRateMix& mix : DownMix) {
        mix.Release();
    }
    for (CRateMix& mix : UpMix) {
        mix.Release();
    }
    CMixBus::ReleaseBuffers();
}

// Starts from the output buffer's frame count, so the engine must have set CurrentBuffer for this
// period.
void CMainBus::ComputeRateFrames() { DeriveRateFrames(Engine.CurrentBuffer.Frames); }

void CMainBus::BeginPeriod()
{
    ULONG cleared = 0;
    for (ULONG i = 0; i < 4; ++i) {
        // The mix at the engine's rate is cleared even if unused: it is what Render delivers, and
        // a period without voices must come out as silence.
        if (UpMix[i].Used || i == RateIndex) {
            ClearUsedBlocks(UpMix[i], Engine.FramesPerRate[i]);
            cleared |= 1u << i;
        }
    }
    for (ULONG i = 1; i < MixRateCount; ++i) {
        if (DownMix[i].Used || i == RateIndex) {
            // A down mix on the blocks its up mix has just cleared (both at the engine rate are the output's).
            if ((cleared & (1u << i)) != 0 && SameBlocks(DownMix[i], UpMix[i])) {
                DownMix[i].Used = false;
            } else {
                ClearUsedBlocks(DownMix[i], Engine.FramesPerRate[i]);
            }
        }
    }
}

// Only the down mixes need steps; the up mixes' kernels have their ratio built in.
void CMainBus::SetConverterSteps()
{
    for (ULONG i = MixRateCount - 1; i > RateIndex; --i) {
        DownMix[i].Converters.SetSteps(static_cast<float>(UpRatio[i - 1]));
    }
}

void CMainBus::ResetRateMixes()
{
    CarryFrames = 0;
    for (CRateMix& mix : UpMix) {
        mix.Reset();
    }
    for (ULONG i = 1; i < MixRateCount; ++i) {
        DownMix[i].Reset();
    }
    for (ULONG& f : FramesPerRate) {
        f = 0;
    }
}

CRateMix& CMainBus::GetRateMix(ULONG rateIndex) { return rateIndex < 4 ? UpMix[rateIndex] : DownMix[4]; }

CRateMix& CMainBus::GetRateMixBlocks(ULONG rateIndex) { return rateIndex == 0 ? UpMix[0] : DownMix[rateIndex]; }

float* CMainBus::GetRateMixChannel(ULONG rateIndex, ULONG position)
{
    return GetRateMix(rateIndex).Buffer.Channel[position];
}

// Above the engine's rate a mix has to come down, otherwise it goes up or is the output itself;
// index 4 has no up mix. The flag set on the chosen mix decides which converters FinishPeriod
// runs, while the samples lie in blocks both share.
CRateMix& CMainBus::Picked(ULONG rateIndex)
{
    return (rateIndex > RateIndex || rateIndex == 4) ? DownMix[rateIndex] : UpMix[rateIndex];
}

void CMainBus::MarkRateMixUsed(ULONG rateIndex, bool flag) { Picked(rateIndex).Used = flag; }

void CMainBus::SetRateMixFrames(ULONG rateIndex, ULONG frames) { Picked(rateIndex).Buffer.Frames = frames; }

bool CMainBus::IsActive()
{
    for (const CRateMix& mix : UpMix) {
        if (mix.Used) {
            return true;
        }
    }
    for (ULONG i = 1; i < MixRateCount; ++i) {
        if (DownMix[i].Used) {
            return true;
        }
    }
    return false;
}

// Brings the used mixes to the engine's rate, from below in ascending and from above in descending
// order, so each step's result is there before the next step reads it.
void CMainBus::FinishPeriod()
{
    const ULONG r = RateIndex;
    for (ULONG k = 0; k < r; ++k) {
        if (!UpMix[k].Used) {
            continue;
        }
        switch (k) {
        case 0:
            Convert(UpMix[0], 0, 1, FramesPerRate[1], Kernel::UpA);
            break;
        case 1:
            // 44100 Hz goes straight to 96000 Hz while the output is above 48000 and the 48000 Hz
            // mix is unused. Once the path through 48000 has been taken, this function stays on
            // it.
            if (!UpMix[2].Used && r != 2 && !Use48000Path) {
                // The two paths run different kernels on the same converter state, so it is
                // cleared when the path changes.
                if (!Direct96000Path) {
                    UpMix[1].Converters.ClearStates();
                }
                Direct96000Path = true;
                Convert(UpMix[1], 1, 3, FramesPerRate[3], Kernel::Up96000, m_ConverterWork);
            } else {
                if (!Use48000Path) {
                    UpMix[1].Converters.ClearStates();
                }
                Use48000Path = true;
                Direct96000Path = false;
                Convert(UpMix[1], 1, 2, FramesPerRate[2], Kernel::Up48000, m_ConverterWork);
            }
            break;
        case 2:
            Convert(UpMix[2], 2, 3, FramesPerRate[3], Kernel::UpB);
            break;
        default:
            // 96 kHz reaches a 192 kHz output through the third two-times upsampler, as 48 kHz
            // reaches 96 kHz; without it every voice below 192 kHz would be silent there.
            Convert(UpMix[3], 3, 4, FramesPerRate[4], Kernel::UpC);
            break;
        }
    }
    for (ULONG c = MixRateCount - 1; c > r; --c) {
        if (DownMix[c].Used) {
            // The step from 48000 to 44100 Hz uses the bus's own derived count; the other steps
            // use the engine's.
            const ULONG frames = c == 2 ? FramesPerRate[1] : Engine.FramesPerRate[c - 1];
            DownMix[c].Converters.SetSteps(static_cast<float>(UpRatio[c - 1]));
            Convert(DownMix[c], c, c - 1, frames, Kernel::Cubic);
        }
    }
}

void CMainBus::EndPeriod()
{
    for (CRateMix& mix : UpMix) {
        EndPeriodOf(mix);
    }
    for (ULONG i = 1; i < MixRateCount; ++i) {
        EndPeriodOf(DownMix[i]);
    }
}

void CMainBus::SetEngineFormat(const SampleFormat& format, ULONG rateIndex)
{
    OutputFormat = format;
    RateIndex = rateIndex;
    SetConverterSteps();
    // The mix at the former rate may still point at an output buffer. All go back to their own
    // storage, so PointAtOutput has to be called after this, not before.
    for (CRateMix& mix : UpMix) {
        mix.RestoreBlocks();
    }
    for (ULONG i = 1; i < MixRateCount; ++i) {
        DownMix[i].RestoreBlocks();
    }
}

// Lets the mixes at the engine's rate write straight into the output, which spares Render its
// copy. Up and down mix are both redirected where both exist, since they must go on sharing the
// same blocks.
void CMainBus::PointAtOutput(const RenderBuffer& buffer)
{
    const ULONG r = RateIndex;
    if (r <= 3) {
        std::copy(std::begin(buffer.Channel), std::end(buffer.Channel), UpMix[r].Buffer.Channel);
    }
    if (r >= 1) {
        std::copy(std::begin(buffer.Channel), std::end(buffer.Channel), DownMix[r].Buffer.Channel);
    }
}
