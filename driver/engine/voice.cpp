/*
 * Pulls a source's samples period by period, brings them to a mixing rate and adds them to the
 * main mix or the positional bus, and to the effect sends. RenderPeriod drives the path: pull,
 * convert, resample or pass straight through, render the channels, feed the sends. The derived
 * voices supply the steps, one in floats over several channels, the other in 16-bit mono. The
 * pull, work and scratch buffers belong to the engine, so what must outlast a period sits in the
 * resampler histories and filter states. Parameter changes set gain and filter targets, which the
 * mixing then ramps toward.
 */
#include "driver/engine/voice.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "driver/engine/render_engine.h"
#include "driver/engine/rounding.h"
#include "driver/engine/signal_kernel_table.h"
#include "driver/engine/stereo_duplication.h"

namespace {

// Indexed by SampleType; RenderPeriod uses it to step a channel pointer over whole source samples
// before they are converted.
constexpr ULONG BytesPerSample[6] = {0, 1, 2, 3, 4, 4};
constexpr float SilentGain = 1e-5f;

// Anything under 1e-5 (-100 dB), negative gains included, becomes exactly zero, so the tests of a
// send's target against 0.0f can tell a closed send from an open one.
float AudibleOrZero(float gain) { return gain < SilentGain ? 0.0f : gain; }

// Neither +0.0 nor a denormal of either sign (-0.0 counts as signal).
bool HasSignal(const float* block, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        ULONG bits;
        std::memcpy(&bits, &block[i], sizeof(bits));
        // The exponent bits are zero and the mantissa bits are not: that is a denormal. Testing
        // the bits keeps the answer independent of any flush-to-zero mode of the processor.
        if (bits != 0 && !((bits & 0x7F800000u) == 0 && (bits & 0x007FFFFFu) != 0)) {
            return true;
        }
    }
    return false;
}

// Coefficient b of each one-pole section (s = b x + (1 - b) s) of the two-pole low-pass whose gain
// at the cut-off c (a fraction of the rate) is g.
float LowPassCoefficient(float g, float c)
{
    // The formula below divides by 1 - g, so unity gain has to leave here; b = 1 passes the input
    // unchanged.
    if (g == 1.0f) {
        return 1.0f;
    }
    // At c = 0 the cosine is 1 and the formula would give b = 0 as well, a filter that only holds
    // its state.
    if (c == 0.0f) {
        return 0.0f;
    }
    // With a = 1 - b, two equal sections have the gain b^2 / (1 - 2 a d + a^2) at the cut-off.
    // Setting that to g gives a quadratic in a, and the smaller root is the stable one. For g =
    // 0.5 and c = 0.25, d is 0, a = (1 - sqrt(0.75)) / 0.5 = 0.268 and b = 0.732; putting these
    // back gives 0.536 / 1.072 = 0.5.
    const float d = std::cos(2.0f * std::numbers::pi_v<float> * c);
    return 1.0f - ((1.0f - d * g) - std::sqrt(((1.0f - d) * 2.0f - (1.0f - d * d) * g) * g)) / (1.0f - g);
}

}  // namespace

// ---- the base ----

CVoice::CVoice(CRenderEngine& engine, INodeOutput* pinOutput) : CStreamNode(pinOutput), Engine(engine)
{
    // The send filters start fully open, since ApplySendParams writes a coefficient only once a
    // send reports a changed cut-off or high-frequency gain.
    for (auto& send : SendFilter) {
        for (TwoPoleRampSection& f : send) {
            f.b = 1.0f;
            f.target = 1.0f;
        }
    }
    // The voice is counted under KSSTATE_STOP from the start; StepTo moves this count along with
    // State, and the destructor takes it back.
    InterlockedIncrement(&Engine.VoiceCount[KSSTATE_STOP]);
    AllLink.Voice = this;
    RunningLink.Voice = this;
    CMutexLock lock(Engine.AllVoicesLock);
    InsertTailList(&Engine.AllVoices, &AllLink.Entry);
}

CVoice::~CVoice()
{
    // Steps down without turning back on a failure, so the voice has left the running list before
    // it is unlinked. Going down does not enter KSSTATE_RUN, so Reset, which the derived class
    // implements and which is already gone here, is not called.
    StepTo(KSSTATE_STOP, false);
    CMutexLock lock(Engine.AllVoicesLock);
    RemoveEntryList(&AllLink.Entry);
    InterlockedDecrement(&Engine.VoiceCount[State]);
}

NTSTATUS CVoice::SetState(KSSTATE state) { return StepTo(state, true); }

// Walks to the target one state at a time and asks the engine to update its chain after each step.
// The first failure is the one returned. With stepBackOnFailure it also turns the walk round: a
// start from KSSTATE_STOP that fails on reaching KSSTATE_PAUSE goes back down to KSSTATE_STOP.
// Failures on the way back do not change the target again, so the loop ends.
NTSTATUS CVoice::StepTo(KSSTATE target, bool stepBackOnFailure)
{
    const KSSTATE entry = State;
    NTSTATUS failure = STATUS_SUCCESS;
    while (State != target) {
        const KSSTATE old = State;
        const KSSTATE next = static_cast<KSSTATE>(old < target ? old + 1 : old - 1);
        InterlockedDecrement(&Engine.VoiceCount[old]);
        InterlockedIncrement(&Engine.VoiceCount[next]);
        State = next;
        // The voice is made ready before it is linked into the running list: old history is
        // dropped, the mixing rate is announced, and Started = false makes the first settings take
        // effect at once instead of ramping from the gains of an earlier run.
        if (next == KSSTATE_RUN) {
            Started = false;
            Reset();
            Engine.RaiseMixRate(MixRate);
            CMutexLock lock(Engine.RunningVoicesLock);
            InsertTailList(&Engine.RunningVoices, &RunningLink.Entry);
        } else if (old == KSSTATE_RUN) {
            // The lock ends with this block, so UpdateChainState below runs without it.
            CMutexLock lock(Engine.RunningVoicesLock);
            RemoveEntryList(&RunningLink.Entry);
        }
        const NTSTATUS status = Engine.UpdateChainState();
        // Testing failure as well keeps the first error and lets the target be turned back just
        // once.
        if (!NT_SUCCESS(status) && NT_SUCCESS(failure)) {
            failure = status;
            if (stepBackOnFailure) {
                target = entry;
            }
        }
    }
    return failure;
}

// Takes a new source format unless the voice is running, when it refuses. InputFormat and the
// mixing rate are set before Prepare, which reads both; if Prepare fails, both go back to the old
// values.
NTSTATUS CVoice::OnInputFormat(const SampleFormat& format)
{
    if (State == KSSTATE_RUN) {
        return STATUS_UNSUCCESSFUL;
    }
    if (format == InputFormat) {
        return STATUS_SUCCESS;
    }
    const SampleFormat old = InputFormat;
    InputFormat = format;
    ChooseMixRate(format.SampleRate);
    if (!Prepare()) {
        InputFormat = old;
        ChooseMixRate(old.SampleRate);
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

// Takes the first table rate that is not below the source's, so that the source is not resampled
// downward where that can be avoided. With a table of 22050, 44100 and 48000, a 32000 Hz source
// would mix at 44100. A source above every entry gets the last one.
void CVoice::ChooseMixRate(ULONG sourceRate)
{
    const ULONG count = GetRateCount();
    MixRateIndex = count - 1;
    for (ULONG i = 0; i < count; ++i) {
        if (MixRateTable[i] >= sourceRate) {
            MixRateIndex = i;
            break;
        }
    }
    MixRate = MixRateTable[MixRateIndex];
}

// Produces one period of this voice. A source at the mixing rate with a pitch of exactly 1
// bypasses the resampler; otherwise enough source frames are pulled to yield n output frames. The
// two buffers swap roles whenever a step writes its result into the other one, so current points
// at the latest data.
void CVoice::RenderPeriod(const PeriodContext& period)
{
    // A copy, because the steps below rewrite the format as they convert, fold or drop channels,
    // while InputFormat must keep describing the source.
    SampleFormat fmt = InputFormat;
    const ULONG n = Engine.FramesPerRate[MixRateIndex];
    RenderBuffer& pull = Engine.PullBuffer.Buffer;
    RenderBuffer& work = Engine.WorkBuffer.Buffer;
    const ULONG capacity = Engine.PullBuffer.Capacity;
    const bool direct = MixRate == fmt.SampleRate && PitchFactor == 1.0f;
    if (direct) {
        pull.Frames = n;
        if (DirectPrev) {
            Upstream->Render(pull, period);
        } else {
            // The frames the history already holds are not pulled again.
            const ULONG h = GetHistoryCount(fmt);
            // Just after a resampled period the first two history samples are already played; the
            // rest are still due. With 19 samples held, 17 are skipped and only n - 17 are pulled,
            // to a place 17 samples into the block. SaveHistory later fills the gap at the front.
            ULONG skip = h >= 2 ? h - 2 : 0;
            if (skip > n) {
                skip = n;
            }
            RenderBuffer shifted = pull;
            ULONG positions[RenderBufferChannels];
            const ULONG count = WalkPositions(fmt, positions);
            for (ULONG k = 0; k < count; ++k) {
                // The buffers still hold the source's own sample type here, so the offset is
                // counted in bytes: 17 samples of 24-bit data are 51 bytes.
                shifted.Channel[positions[k]] = reinterpret_cast<float*>(
                    reinterpret_cast<BYTE*>(pull.Channel[positions[k]]) + skip * BytesPerSample[fmt.SampleType % 6]);
            }
            shifted.Frames = n - skip;
            if (shifted.Frames != 0) {
                Upstream->Render(shifted, period);
            }
        }
    } else {
        // Source frames consumed per output frame: a 48000 Hz source mixed at 48000 Hz with a
        // pitch of 2 gives a step of 2.
        float step = static_cast<float>(fmt.SampleRate) * PitchFactor / static_cast<float>(MixRate);
        // A source rate far above every mixing rate must not pull past the engine's buffers.
        const float maxStep = static_cast<float>(capacity - 64) / static_cast<float>(n == 0 ? 1 : n);
        // Written as a negated test so that a NaN step takes the limit too.
        if (!(step <= maxStep)) {
            step = maxStep;
        }
        // Finds the frames still missing beyond the history, with four spare for the cubic's
        // neighbours, then goes up to the next multiple of 16. With n = 480, a step of 2 and 3
        // samples held, x is 960, 961 are missing and 61 * 16 = 976 are pulled. The rounding and
        // the spare add at most 20 to x, which the 64 taken off the capacity above covers. A long
        // enough history needs no pull at all.
        const LONG x = CeilToInt(static_cast<float>(n) * step);
        const LONG h = static_cast<LONG>(GetHistoryCount(fmt));
        pull.Frames = x - h + 4 < 0 ? 0 : static_cast<ULONG>(((x - h + 4) / 16 + 1) * 16);
        SetPitch(step);
        if (pull.Frames != 0) {
            Upstream->Render(pull, period);
        }
    }
    RenderBuffer* current = &pull;
    RenderBuffer* other = &work;
    // ConvertInput returns true when its result went into work, and false when the data stayed in
    // pull.
    if (ConvertInput(work, pull, fmt)) {
        std::swap(current, other);
    }
    if (direct) {
        // This comes after the conversion because the history holds converted samples; it writes
        // the carried ones over the front of the block.
        SaveHistory(*current, fmt);
    } else {
        Resample(*other, *current, fmt);
        std::swap(current, other);
    }
    // Must come after SaveHistory, which still needs to know how the previous period was made.
    DirectPrev = direct;
    RenderChannels(*current, fmt);
    // Channels by number have no speaker positions to send from; a silent multichannel period also
    // arrives here with a zero mask.
    if (fmt.ChannelMask == 0) {
        return;
    }
    MixSends(*current, *other, fmt);
}

// Keeps the factor within 0.1 .. 10. A factor of exactly 1 passes through untouched, which
// RenderPeriod relies on to choose the direct path.
void CVoice::ClampPitch(float factor)
{
    // NaN takes the low limit, so the pull size stays defined.
    if (!(factor >= 0.1f)) {
        factor = 0.1f;
    } else if (factor > 10.0f) {
        factor = 10.0f;
    }
    PitchFactor = factor;
}

// Adds each position that both the format and the output have to the main bus, in the buffer of
// this voice's mixing rate, under that position's ramped gain.
void CVoice::MixDirect(const RenderBuffer& buffer, const SampleFormat& format)
{
    CMainBus& main = *Engine.MainBus;
    // Positions the output lacks would go through the channel renderer; they are not mixed here.
    const ULONG outputPositions = PositionMask(Engine.OutputFormat);
    ULONG positions[RenderBufferChannels];
    const ULONG count = WalkPositions(format, positions);
    for (ULONG k = 0; k < count; ++k) {
        const ULONG p = positions[k];
        if (outputPositions & (1u << p)) {
            MixWithGainRamp(main.GetRateMixChannel(MixRateIndex, p), buffer.Channel[p], buffer.Frames, DirectGain[p]);
        } else {
            // No samples are mixed here to carry the ramp, so the gain jumps to its target and no
            // stale value is left to ramp from.
            DirectGain[p].Current = DirectGain[p].Target;
        }
    }
    main.MarkRateMixUsed(MixRateIndex, true);
}

// Turns changed send parameters into gain targets, filter coefficients and activity flags.
// firstPosition picks the voice gain that scales the sends. With everyBusChannel each channel of
// the bus gets its own target; without it only entry 0 is set. It has to run before
// ClearChangeMasks, since it reads the send masks and Started.
void CVoice::ApplySendParams(bool gainChanged, ULONG firstPosition, bool everyBusChannel)
{
    // Only a changed gain moves a send's targets, so with none changed, over the layout the last such
    // call walked, each send finds the activity it found then.
    bool changed = gainChanged;
    for (const CVoiceSendParams& send : SendParams) {
        changed = changed || send.ChangeMask != 0;
    }
    // The shortcut needs one full walk without changes first. A change in period 1 stores ~0,
    // period 2 walks everything and stores the layout, and from period 3 on only WasActive is
    // brought up to date.
    if (!changed && m_SteadySendLayout == Engine.SlotLayout) {
        for (auto& active : SendActive) {
            active.WasActive = active.Active;
        }
        return;
    }
    m_SteadySendLayout = changed ? ~0u : Engine.SlotLayout;
    for (ULONG i = 0; i < 4; ++i) {
        CVoiceSendParams& send = SendParams[i];
        const ULONG* positions = Engine.SlotPositions[i];
        const ULONG channels = Engine.SlotPositionCount[i];
        SendActive[i].WasActive = SendActive[i].Active;
        SendActive[i].Active = false;
        // Bit 0 marks changed send gains. A change of the voice's own gain counts too, as the
        // target is the product of both.
        if ((send.ChangeMask & 1) || gainChanged) {
            const ULONG count = everyBusChannel ? channels : 1;
            for (ULONG k = 0; k < count; ++k) {
                const ULONG j = everyBusChannel ? positions[k] : 0;
                RampedGain& gain = SendGain[i][j];
                gain.Target = AudibleOrZero(MixParams.ChannelGain[firstPosition] * send.ChannelGain[j]);
                // Before the first period there is nothing to ramp from, so the gain starts at its
                // target rather than fading in.
                if (!Started) {
                    gain.Current = gain.Target;
                }
                SendActive[i].Active = SendActive[i].Active || gain.Target != 0.0f;
            }
        } else {
            for (ULONG k = 0; k < channels; ++k) {
                SendActive[i].Active = SendActive[i].Active || SendGain[i][positions[k]].Target != 0.0f;
            }
        }
        // A send that opens again starts its filters from zero; otherwise what they held when it
        // closed would be heard now.
        if (SendActive[i].Active && !SendActive[i].WasActive) {
            for (ULONG k = 0; k < channels; ++k) {
                SendFilter[i][positions[k]].s1 = 0.0f;
                SendFilter[i][positions[k]].s2 = 0.0f;
            }
        }
        if (send.ChangeMask & 6) {
            float c = send.Cutoff / static_cast<float>(MixRate);
            // Half the mixing rate is the highest frequency there is: a cut-off of 30000 Hz at
            // 48000 Hz would be 0.625 and is held at 0.5.
            if (c > 0.5f) {
                c = 0.5f;
            }
            const float coefficient = LowPassCoefficient(send.HighFrequencyGain, c);
            for (ULONG k = 0; k < channels; ++k) {
                TwoPoleRampSection& f = SendFilter[i][positions[k]];
                f.target = coefficient;
                if (!Started) {
                    f.b = coefficient;
                    // With b = 0 a section computes s = 0 * x + s and holds its state for good, so
                    // any remainder would stay as a constant offset.
                    if (f.b == 0.0f) {
                        f.s1 = 0.0f;
                        f.s2 = 0.0f;
                    }
                }
            }
        }
    }
}

// Feeds the rendered voice to each slot bus that is ready to take it: low-pass into the scratch
// buffer, fit the channels to the bus, then mix with the send gain. It overwrites current and
// other, so it must be the last user of both in a period.
void CVoice::MixSends(RenderBuffer& current, RenderBuffer& other, SampleFormat& fmt)
{
    auto eligible = [](const CSlotBus& bus) {
        return bus.HasEffect() && (bus.State == KSSTATE_RUN || bus.PausedIdle);
    };
    bool any = false;
    for (CSlotBus* bus : Engine.SlotBus) {
        any = any || eligible(*bus);
    }
    if (!any) {
        return;
    }
    KernelTable k = ActiveSignalKernels;
    // A source wider than the widest bus is folded once here, to that bus's format, rather than
    // again for each bus.
    if (fmt.Channels > Engine.MaxSlotChannels) {
        Engine.DownmixToStereo(current, Engine.SlotBus[Engine.MaxSlotIndex]->OutputFormat, fmt);
    }
    ULONG positions[RenderBufferChannels];
    ULONG count = WalkPositions(fmt, positions);
    // Runs ahead of the recursive low-passes, whose states would otherwise decay into denormals on
    // quiet input.
    for (ULONG c = 0; c < count && c < Engine.MaxSlotChannels; ++c) {
        k->AntiDenormalAdd(k, current.Channel[positions[c]], current.Frames);
    }
    SampleFormat narrow = fmt;
    RenderBuffer* narrowSource = &current;
    // When the buses differ in width, a second, narrower version is made. The fold changes the
    // buffer and the format it is given, so it works on a copy in other and on narrow, while
    // current and fmt stay as they are for the wider buses.
    if (Engine.MinSlotChannels != Engine.MaxSlotChannels && fmt.Channels > 1) {
        for (ULONG c = 0; c < count; ++c) {
            k->CopyFloat(k, other.Channel[positions[c]], current.Channel[positions[c]], current.Frames);
        }
        other.Frames = current.Frames;
        Engine.DownmixToStereo(other, Engine.SlotBus[Engine.MinSlotIndex]->OutputFormat, narrow);
        narrowSource = &other;
    }
    RenderBuffer& scratch = Engine.ScratchBuffer.Buffer;
    scratch.Frames = current.Frames;
    for (ULONG i = 0; i < 4; ++i) {
        CSlotBus& bus = *Engine.SlotBus[i];
        if (!eligible(bus)) {
            continue;
        }
        const SampleFormat& busFormat = bus.OutputFormat;
        ULONG busPositions[RenderBufferChannels];
        const ULONG busCount = WalkPositions(busFormat, busPositions);
        // Source channel c lands on the bus's c-th position: a mono source at front centre feeds a
        // bus whose one channel is front left.
        auto filterInto = [&](RenderBuffer& source, const SampleFormat& format) {
            ULONG from[RenderBufferChannels];
            const ULONG n = WalkPositions(format, from);
            for (ULONG c = 0; c < n; ++c) {
                const ULONG to = c < busCount ? busPositions[c] : from[c];
                k->TwoPoleLowPassRamp(k, scratch.Channel[to], source.Channel[from[c]], scratch.Frames,
                                      &SendFilter[bus.SlotIndex][to]);
            }
        };
        // A source narrower than the bus is filtered first, so just its own channels take a
        // filter, and then spread over the bus's channels inside scratch. The format goes in as a
        // copy because the buses still to come compare against fmt.
        if (fmt.Channels < busFormat.Channels) {
            filterInto(current, fmt);
            SampleFormat expanded = fmt;
            Engine.UpmixFromStereo(scratch, busFormat, expanded);
        } else if (fmt.Channels == Engine.MaxSlotChannels) {
            filterInto(current, fmt);
        } else if (fmt.Channels == Engine.MinSlotChannels || narrow.Channels == Engine.MinSlotChannels) {
            filterInto(*narrowSource, narrow);
        } else {
            continue;
        }
        // The ramp runs per bus position, in the buffer of this voice's mixing rate, so the bus
        // can gather voices of one rate together.
        for (ULONG c = 0; c < busCount; ++c) {
            const ULONG p = busPositions[c];
            MixWithGainRamp(bus.GetRateMixChannel(MixRateIndex, p), scratch.Channel[p], scratch.Frames, SendGain[i][p]);
        }
        if (SendGain[i][0].Target != 0.0f) {
            bus.MarkRateMixUsed(MixRateIndex, true);
        }
    }
}

// ---- multichannel voice ----

CMultichannelVoice::CMultichannelVoice(CRenderEngine& engine, INodeOutput* pinOutput) : CVoice(engine, pinOutput)
{
    ResetResamplers();
}

// The mixing rate is chosen first because Prepare hands it to the stereo stage and the renderer.
bool CMultichannelVoice::Initialize()
{
    ChooseMixRate(InputFormat.SampleRate);
    Silent = false;
    return Prepare();
}

// Brings the pulled block to floats. True means the floats are in out, false that in can be used
// as it is.
bool CMultichannelVoice::ConvertInput(RenderBuffer& out, RenderBuffer& in, SampleFormat& fmt)
{
    // Nothing was pulled because the history covers the period. It already holds floats, so the
    // format has to say float even though no sample was converted.
    if (in.Frames == 0) {
        fmt.SampleType = SampleTypeFloat;
        if (fmt.Channels > Engine.MainBus->OutputFormat.Channels) {
            fmt.Channels = Engine.MainBus->OutputFormat.Channels;
        }
        return false;
    }
    if (fmt.SampleType == SampleTypeFloat) {
        return false;
    }
    KernelTable k = ActiveSignalKernels;
    ULONG positions[RenderBufferChannels];
    const ULONG count = WalkPositions(fmt, positions);
    for (ULONG c = 0; c < count; ++c) {
        float* dst = out.Channel[positions[c]];
        const void* src = in.Channel[positions[c]];
        assert(KernelBlocksFit(in.Frames, {dst, src}));
        switch (fmt.SampleType) {
        case 1:
            k->UInt8ToFloat(k, dst, static_cast<const BYTE*>(src), in.Frames);
            break;
        case 2:
            k->Int16ToFloat(k, dst, static_cast<const SHORT*>(src), in.Frames);
            break;
        case 3:
            k->Int24ToFloat(k, dst, static_cast<const BYTE*>(src), in.Frames);
            break;
        default:
            k->Int32ToFloat(k, dst, static_cast<const LONG*>(src), in.Frames);
            break;
        }
    }
    out.Frames = in.Frames;
    fmt.SampleType = SampleTypeFloat;
    return true;
}

// Resamples each channel to n frames. The history is copied directly in front of the pulled block,
// so the kernel reads one unbroken run of samples; the channel buffers therefore need writable
// room before their start.
void CMultichannelVoice::Resample(RenderBuffer& out, RenderBuffer& in, const SampleFormat& fmt)
{
    KernelTable k = ActiveSignalKernels;
    const ULONG n = Engine.FramesPerRate[MixRateIndex];
    ULONG positions[RenderBufferChannels];
    const ULONG count = WalkPositions(fmt, positions);
    float* sources[RenderBufferChannels];
    for (ULONG c = 0; c < count; ++c) {
        ResamplerState& r = Resampler[positions[c]];
        sources[c] = in.Channel[positions[c]] - r.HistoryCount;
        std::memcpy(sources[c], r.History, r.HistoryCount * sizeof(float));
        // Position is 16.16 fixed point. Its whole part restarts at 1, since index 0 is the
        // neighbour before the current sample, and the fraction is kept so the phase runs on
        // without a click.
        r.Kernel.Position = (1u << 16) | (r.Kernel.Position & 0xFFFF);
        assert(KernelBlocksFit(n, {out.Channel[positions[c]]}));
    }
    // A stereo pair whose channels stand at one position takes one walk for both.
    if (count == 2 && Resampler[positions[0]].Kernel.Step == Resampler[positions[1]].Kernel.Step &&
        Resampler[positions[0]].Kernel.Position == Resampler[positions[1]].Kernel.Position) {
        ResampleState16& walk = Resampler[positions[0]].Kernel;
        k->ResampleCubicFloatPair(k, out.Channel[positions[0]], out.Channel[positions[1]], sources[0], sources[1], n,
                                  &walk);
        // The pair kernel moves only the first channel's position; the second must follow, or the
        // two would drift apart and fail the test above next time.
        Resampler[positions[1]].Kernel.Position = walk.Position;
    } else {
        for (ULONG c = 0; c < count; ++c) {
            k->ResampleCubicFloat(k, out.Channel[positions[c]], sources[c], n, &Resampler[positions[c]].Kernel);
        }
    }
    for (ULONG c = 0; c < count; ++c) {
        ResamplerState& r = Resampler[positions[c]];
        float* src = sources[c];
        // The whole part of the position is the next sample to read, and the one before it is kept
        // as its neighbour. With 3 + 976 samples at hand and a step of 2 over 480 frames, the
        // position goes from 1 to 961, so samples 960 to 978 are kept: 19 of them.
        const LONG u = static_cast<LONG>(r.Kernel.Position >> 16);
        const LONG available = static_cast<LONG>(r.HistoryCount + in.Frames);
        LONG from = u - 1;
        // The history lives in the 48-float lead-in; the pull sizes keep it far below that.
        if (from < available - 48) {
            from = available - 48;
        }
        // Keeps the count below from turning negative if the walk ended beyond the data; the
        // history is then empty.
        if (from > available) {
            from = available;
        }
        const LONG keep = available - from;
        std::memmove(r.History, src + from, static_cast<size_t>(keep) * sizeof(float));
        r.HistoryCount = static_cast<ULONG>(keep);
    }
    out.Frames = n;
}

// Joins a direct period to its neighbours. After a resampled period, the unplayed samples go into
// the front of the block, where RenderPeriod left room for them.
void CMultichannelVoice::SaveHistory(RenderBuffer& buffer, const SampleFormat& fmt)
{
    ULONG positions[RenderBufferChannels];
    const ULONG count = WalkPositions(fmt, positions);
    const ULONG n = buffer.Frames;
    for (ULONG c = 0; c < count; ++c) {
        ResamplerState& r = Resampler[positions[c]];
        float* block = buffer.Channel[positions[c]];
        if (!DirectPrev && r.HistoryCount > 2) {
            ULONG carried = r.HistoryCount - 2;
            if (carried > n) {
                carried = n;
            }
            std::memcpy(block, r.History + 2, carried * sizeof(float));
        }
        if (n >= 2) {
            // The last two samples are kept so that a later resampled period has a current sample
            // and its left neighbour to start from. A block shorter than two leaves the history as
            // it was.
            r.History[0] = block[n - 2];
            r.History[1] = block[n - 1];
            r.HistoryCount = 2;
        }
    }
}

void CVoice::ClearChangeMasks()
{
    MixParams.ChangeMask = 0;
    SpatialParams.ChangeMask = 0;
    for (CVoiceSendParams& send : SendParams) {
        send.ChangeMask = 0;
    }
    // From here on changed gains and filters ramp, until the voice is started again.
    Started = true;
}

// Takes up this period's parameter changes and clears their masks at the end, after each user has
// read them.
void CMultichannelVoice::ApplySettings()
{
    // The model goes first, so what it changes in the voice's parameters counts in this same
    // period.
    if (Model != nullptr) {
        Model->UpdatePeriod(*this);
    }
    const bool gainChanged = (MixParams.ChangeMask & 1) != 0;
    if (gainChanged) {
        for (ULONG p = 0; p < RenderBufferChannels; ++p) {
            // In a bit mask of changes, bit 0 stands for the gains and bit 1, tested below, for
            // the frequency ratio.
            DirectGain[p].Target = AudibleOrZero(MixParams.ChannelGain[p]);
            if (!Started) {
                DirectGain[p].Current = DirectGain[p].Target;
            }
        }
    }
    if (MixParams.ChangeMask & 2) {
        ClampPitch(MixParams.FrequencyRatio);
    }
    // Without a stereo processor the renderer follows the switches that decide its virtualiser.
    if (Stage.Processor != nullptr) {
        PassStereoSettings();
    } else if (Renderer.InUse()) {
        const CRenderSettings& settings = Engine.Settings;
        bool switched = (settings.StereoDuplication.PreviousFlags & 1) != 0;
        for (ULONG m = 0; m < 3; ++m) {
            switched = switched || (settings.StereoUpmix.PreviousFlags[m] & 1) != 0;
        }
        const bool headphonesChanged = (settings.PeriodFlags & 1) != 0;
        if (switched || headphonesChanged) {
            Renderer.SetStereoProcessing(Engine.StereoProcessing);
        }
        if (headphonesChanged) {
            Renderer.SetHeadphones(settings.Headphones);
        }
    }
    // The sends take the gain of the source's first position, and only entry 0 of each send's
    // gains is given a target.
    ApplySendParams(gainChanged, FirstPosition(InputFormat), false);
    ClearChangeMasks();
}

// Starts with three zero samples: the left neighbour, the current sample and the one after it. The
// step is 1.0 in 16.16, and m_ResamplerStep has to be reset with it, or SetPitch would take an old
// step for the present one.
void CMultichannelVoice::ResetResamplers()
{
    for (ResamplerState& r : Resampler) {
        std::memset(r.History, 0, sizeof(r.History));
        r.HistoryCount = 3;
        r.Kernel.Step = 0x10000;
        r.Kernel.Position = 0;
    }
    m_ResamplerStep = 0x10000;
}

// Stores the step as 16.16 fixed point, so 0.5 becomes 0x8000, and gives every channel the same
// one.
void CMultichannelVoice::SetPitch(float step)
{
    const LONG fixed = RoundToInt(step * 65536.0f + RoundingBias);
    // Every period sets it, and it seldom changes.
    if (fixed == m_ResamplerStep) {
        return;
    }
    m_ResamplerStep = fixed;
    for (ResamplerState& r : Resampler) {
        r.Kernel.Step = fixed;
    }
}

// The channels of a format are resampled and saved together, so the first one's count stands for
// the others.
ULONG CMultichannelVoice::GetHistoryCount(const SampleFormat& format) const
{
    return Resampler[FirstPosition(format)].HistoryCount;
}

// Rebuilds the stereo stage and the channel renderer for the current input format, mixing rate and
// output. False means that one of them could not be set up.
bool CMultichannelVoice::Prepare()
{
    Stage.Release();
    const SampleFormat& output = Engine.OutputFormat;
    const ULONG mask = InputFormat.ChannelMask;
    // Front left and right, the same pair with a low-frequency channel (0x3 | 0x8 = 0xB), or the
    // 0x80000000 mask with two channels.
    const bool stereoSource = mask == 0x3 || mask == 0xB || (mask == 0x80000000 && InputFormat.Channels == 2);
    if (output.ChannelMask != 0 && stereoSource &&
        !Stage.Prepare(output, Renderer, Engine.PeriodTime, MixRate, Engine.UpmixCapable)) {
        return false;
    }
    Renderer.Release();
    // Without speaker positions on both sides there is no mapping to make, and the renderer stays
    // released.
    if (mask != 0 && output.ChannelMask != 0) {
        if (!Renderer.Setup(CRenderEngine::MaxPeriodFrames(Engine.PeriodTime))) {
            return false;
        }
        Renderer.SetSampleRate(static_cast<LONG>(MixRate));
        Renderer.SetFormats(output, InputFormat);
        Renderer.SetHeadphones(Engine.Settings.Headphones);
        Renderer.SetStereoProcessing(Engine.StereoProcessing);
    }
    // A new stage gets the complete settings here, because PassStereoSettings later passes on only
    // those flagged as changed.
    if (Stage.Processor != nullptr) {
        const CRenderSettings& settings = Engine.Settings;
        Stage.Link->Settings.SetEnable(settings.StereoDuplication.Enable);
        Stage.Link->Settings.SetFocus(settings.StereoDuplication.Focus);
        for (ULONG m = 0; m < 3; ++m) {
            Stage.Processor->Settings.SetEnable(m, settings.StereoUpmix.Enable[m]);
            Stage.Processor->Settings.SetFocus(m, settings.StereoUpmix.Focus[m]);
        }
        if (Stage.Headphones != settings.Headphones) {
            Stage.Headphones = settings.Headphones;
            Stage.Flags |= StageHeadphonesChanged;
        }
        Stage.ApplySettings();
    }
    return true;
}

// Forwards the switches and focus values flagged as changed, bit 0 for an enable and bit 1 for a
// focus, and applies them together once, so several changes in one period cost a single
// ApplySettings.
void CMultichannelVoice::PassStereoSettings()
{
    const CRenderSettings& settings = Engine.Settings;
    bool changed = false;
    const ULONG duplication = settings.StereoDuplication.PreviousFlags;
    if (duplication & 1) {
        Stage.Link->Settings.SetEnable(settings.StereoDuplication.Enable);
        changed = true;
    }
    if (duplication & 2) {
        Stage.Link->Settings.SetFocus(settings.StereoDuplication.Focus);
        changed = true;
    }
    for (ULONG m = 0; m < 3; ++m) {
        const ULONG upmix = settings.StereoUpmix.PreviousFlags[m];
        if (upmix & 1) {
            Stage.Processor->Settings.SetEnable(m, settings.StereoUpmix.Enable[m]);
            changed = true;
        }
        if (upmix & 2) {
            Stage.Processor->Settings.SetFocus(m, settings.StereoUpmix.Focus[m]);
            changed = true;
        }
    }
    if (settings.PeriodFlags & 1) {
        Stage.Headphones = settings.Headphones;
        Stage.Flags |= StageHeadphonesChanged;
        changed = true;
    }
    if (changed) {
        Stage.ApplySettings();
    }
}

// Called on entering KSSTATE_RUN, before the voice joins the running list, so that nothing left
// from an earlier run is heard.
void CMultichannelVoice::Reset()
{
    ResetResamplers();
    if (Stage.Active != nullptr) {
        Stage.Active->RequestReset();
    }
    Renderer.RequestHistoryReset();
}

// The renderer's result is laid out in the output's format, so it is mixed by that format and not
// the source's.
void CMultichannelVoice::RenderThroughRenderer(const RenderBuffer& buffer)
{
    RenderBuffer& scratch = Engine.ScratchBuffer.Buffer;
    scratch.Frames = buffer.Frames;
    Renderer.Process(scratch, buffer);
    MixDirect(scratch, Engine.OutputFormat);
}

void CMultichannelVoice::RenderThroughStage(RenderBuffer& buffer)
{
    RenderBuffer& scratch = Engine.ScratchBuffer.Buffer;
    scratch.Frames = buffer.Frames;
    // The stage may hand back a buffer that still needs the channel renderer; null means scratch
    // is already complete.
    RenderBuffer* rest = Stage.Active->Process(scratch, buffer);
    if (rest != nullptr) {
        Renderer.Process(scratch, *rest);
    }
    MixDirect(scratch, Engine.OutputFormat);
}

// True if the source has a position that the output lacks. A 5.1 source (0x3F) on stereo (0x3)
// leaves 0x3C over and needs the renderer; stereo on 5.1 leaves nothing and can be mixed directly.
bool CMultichannelVoice::NeedsRenderer(const SampleFormat& format) const
{
    const ULONG outputMask = Engine.OutputFormat.ChannelMask;
    if (format.ChannelMask == 0 || format.ChannelMask == 0x80000000 || outputMask == 0 || !Renderer.InUse()) {
        return false;
    }
    // The same formats every period, as a rule: their masks are walked again only when one changed.
    LackedPositions& last = m_LackedPositions;
    if (last.ChannelMask != format.ChannelMask || last.Channels != format.Channels ||
        last.OutputMask != outputMask || last.OutputChannels != Engine.OutputFormat.Channels) {
        last = {format.ChannelMask, format.Channels, outputMask, Engine.OutputFormat.Channels,
                (PositionMask(format) & ~PositionMask(Engine.OutputFormat)) != 0};
    }
    return last.Any;
}

// Chooses the path for the period: through the stereo stage, through the renderer, or straight
// into the main mix. Positions without signal are found first; when none has any, the voice plays
// out the tail of its filters and then mixes silence.
void CMultichannelVoice::RenderChannels(RenderBuffer& buffer, SampleFormat& fmt)
{
    ULONG positions[RenderBufferChannels];
    const ULONG count = WalkPositions(fmt, positions);
    ULONG liveMask = 0;
    ULONG liveCount = 0;
    for (ULONG c = 0; c < count; ++c) {
        if (HasSignal(buffer.Channel[positions[c]], buffer.Frames)) {
            liveMask |= 1u << positions[c];
            ++liveCount;
        }
    }
    SampleFormat live = fmt;
    live.Channels = liveCount;
    // Channels by number keep their numbering: a live source mixes all of them.
    live.ChannelMask = fmt.ChannelMask == 0 ? 0 : liveMask;
    if (fmt.ChannelMask == 0 && liveCount != 0) {
        live.Channels = fmt.Channels;
    }
    if (liveCount != 0) {
        TailFrames = 0;
        // A lone channel of this mask becomes a front pair. The gain is copied whole, with its
        // current value as well as its target, so both sides ramp alike.
        if (fmt.ChannelMask == 0x80000000 && fmt.Channels == 1) {
            KernelTable k = ActiveSignalKernels;
            k->CopyFloat(k, buffer.Channel[1], buffer.Channel[0], buffer.Frames);
            DirectGain[1] = DirectGain[0];
            fmt.Channels = 2;
            fmt.ChannelMask = 0x3;
            live = fmt;
        }
        if (Stage.Active != nullptr) {
            RenderThroughStage(buffer);
        } else if (NeedsRenderer(fmt)) {
            RenderThroughRenderer(buffer);
        } else {
            // Only the positions that carry signal are mixed here, while the stage and the
            // renderer above take the whole buffer.
            MixDirect(buffer, live);
        }
        Silent = false;
        return;
    }
    // The tail is measured once, in the first silent period; Silent then keeps the later ones from
    // starting it afresh until signal returns.
    if (!Silent) {
        // What the stereo processor still holds plays out, and the virtual speakers' filters,
        // reflections and diffusers ring on after it: the tail plays before the voice mixes plain
        // silence.
        if (Stage.Active != nullptr) {
            // The renderer's own tail is added only when the stage puts out stereo.
            TailFrames = Stage.Active->GetTailFrames() + (Stage.StereoOutput() ? Renderer.GetTailFrames() : 0);
        } else {
            TailFrames = NeedsRenderer(fmt) ? Renderer.GetTailFrames() : 0;
        }
        Silent = true;
    }
    if (TailFrames == 0) {
        MixDirect(buffer, fmt);  // the gains keep moving
    } else {
        if (Stage.Active != nullptr) {
            RenderThroughStage(buffer);
        } else {
            RenderThroughRenderer(buffer);
        }
        // Stops at zero, since an unsigned count would wrap. A tail of 1000 frames in blocks of
        // 480 goes to 520, 40 and 0, so it plays for three periods.
        TailFrames = TailFrames > buffer.Frames ? TailFrames - buffer.Frames : 0;
    }
    fmt = live;  // no channels: the silent period sends nothing
}

// ---- positional voice ----

CPositionalVoice::CPositionalVoice(CRenderEngine& engine, INodeOutput* pinOutput) : CVoice(engine, pinOutput)
{
    // 0x8000 is 1.0 with 15 fraction bits: the low-pass starts out passing everything.
    LowPass.b = 0x8000;
    LowPass.target = 0x8000;
    ResetResamplers();
}

// Sets the spatialiser up for a stereo bus; ApplySpatialParams configures it again once the
// positional bus shows another mask.
bool CPositionalVoice::Initialize()
{
    ChooseMixRate(InputFormat.SampleRate);
    Spatialiser.SetSampleRate(static_cast<LONG>(MixRate));
    PosMask = 3;
    Spatialiser.Configure(3, 2);
    Positional = false;
    return true;
}

// A new source format may move the mixing rate: the filters follow it, or the delays and responses
// of another rate's table would play.
bool CPositionalVoice::Prepare()
{
    if (Spatialiser.SampleRate != static_cast<LONG>(MixRate)) {
        Spatialiser.SetSampleRate(static_cast<LONG>(MixRate));
        // A record is set only if a response was chosen before, and that one belongs to the old
        // rate. The voice cannot be running here, so false is passed where a running voice passes
        // Started.
        if (Spatialiser.LeftRecord != nullptr) {
            Spatialiser.SelectHrtf(SpatialParams.Azimuth, SpatialParams.Elevation, false);
        }
    }
    return true;
}

// Reduces the source to 16-bit mono in channel 0, whichever buffer holds it. Samples are converted
// first, so the averaging and copying below deal with one type. True means the result is in out.
bool CPositionalVoice::ConvertInput(RenderBuffer& out, RenderBuffer& in, SampleFormat& fmt)
{
    KernelTable k = ActiveSignalKernels;
    // The history already holds 16-bit mono, so the format must say so even when nothing was
    // pulled.
    if (in.Frames == 0) {
        fmt.Channels = 1;
        fmt.ChannelMask = 1;
        fmt.SampleType = 2;
        return false;
    }
    ULONG positions[RenderBufferChannels];
    const ULONG count = WalkPositions(fmt, positions);
    bool converted = false;
    if (fmt.SampleType != 2) {
        for (ULONG c = 0; c < count; ++c) {
            auto* dst = reinterpret_cast<SHORT*>(out.Channel[positions[c]]);
            const void* src = in.Channel[positions[c]];
            assert(KernelBlocksFit(in.Frames, {dst, src}));
            switch (fmt.SampleType) {
            case 1:
                k->UInt8ToInt16(k, dst, static_cast<const BYTE*>(src), in.Frames);
                break;
            case 3:
                k->Int24ToInt16(k, dst, static_cast<const BYTE*>(src), in.Frames);
                break;
            case 4:
                k->Int32ToInt16(k, dst, static_cast<const LONG*>(src), in.Frames);
                break;
            default:
                k->FloatToInt16(k, dst, static_cast<const float*>(src), in.Frames);
                break;
            }
        }
        out.Frames = in.Frames;
        fmt.SampleType = 2;
        converted = true;
    }
    RenderBuffer& data = converted ? out : in;
    auto* block0 = reinterpret_cast<SHORT*>(data.Channel[0]);
    if (count == 2) {
        const auto* a = reinterpret_cast<const SHORT*>(data.Channel[positions[0]]);
        const auto* b = reinterpret_cast<const SHORT*>(data.Channel[positions[1]]);
        // When the first of the two channels is already block 0, the average is written over it;
        // otherwise both are read from elsewhere and block 0 is just the target.
        if (positions[0] == 0) {
            k->AverageInt16InPlace(k, block0, b, data.Frames);
        } else {
            k->AverageInt16(k, block0, a, b, data.Frames);
        }
    } else if (count != 0 && positions[0] != 0) {
        k->CopyInt16(k, block0, data.Channel[positions[0]], data.Frames);
    }
    // Three or more channels render their first one alone: the format says so, so the sends read
    // only what was rendered.
    fmt.Channels = 1;
    fmt.ChannelMask = 1;
    return converted;
}

// The same scheme as the multichannel resampler, on one channel of 16-bit samples: history in
// front of the block, the position restarted at 1, and up to 48 unread samples kept for the next
// period.
void CPositionalVoice::Resample(RenderBuffer& out, RenderBuffer& in, const SampleFormat&)
{
    KernelTable k = ActiveSignalKernels;
    const ULONG n = Engine.FramesPerRate[MixRateIndex];
    SHORT* src = reinterpret_cast<SHORT*>(in.Channel[0]) - Resampler.HistoryCount;
    std::memcpy(src, Resampler.History, Resampler.HistoryCount * sizeof(SHORT));
    Resampler.Kernel.Position = (1u << 16) | (Resampler.Kernel.Position & 0xFFFF);
    k->ResampleCubicInt16(k, reinterpret_cast<SHORT*>(out.Channel[0]), src, n, &Resampler.Kernel);
    const LONG available = static_cast<LONG>(Resampler.HistoryCount + in.Frames);
    LONG from = static_cast<LONG>(Resampler.Kernel.Position >> 16) - 1;
    if (from < available - 48) {
        from = available - 48;
    }
    if (from > available) {
        from = available;
    }
    std::memmove(Resampler.History, src + from, static_cast<size_t>(available - from) * sizeof(SHORT));
    Resampler.HistoryCount = static_cast<ULONG>(available - from);
    out.Frames = n;
}

void CPositionalVoice::SaveHistory(RenderBuffer& buffer, const SampleFormat&)
{
    auto* block = reinterpret_cast<SHORT*>(buffer.Channel[0]);
    const ULONG n = buffer.Frames;
    // The samples that a resampled period left unplayed fill the front of the block, as
    // RenderPeriod pulled that many fewer.
    if (!DirectPrev && Resampler.HistoryCount > 2) {
        ULONG carried = Resampler.HistoryCount - 2;
        if (carried > n) {
            carried = n;
        }
        std::memcpy(block, Resampler.History + 2, carried * sizeof(SHORT));
    }
    if (n >= 2) {
        Resampler.History[0] = block[n - 2];
        Resampler.History[1] = block[n - 1];
        Resampler.HistoryCount = 2;
    }
}

// Takes up the period's spatial, mix and send changes. The spatialiser is configured for the bus
// before gains or responses are set, since the gains depend on the bus's channel count and mask.
void CPositionalVoice::ApplySpatialParams()
{
    if (Model != nullptr) {
        Model->UpdatePeriod(*this);
    }
    const SampleFormat& bus = Engine.PositionalBus->Format();
    if (bus.ChannelMask != PosMask || Engine.FormatChanged) {
        PosMask = bus.ChannelMask;
        Spatialiser.Configure(PosMask, bus.Channels);
    }
    const ULONG spatial = SpatialParams.ChangeMask;
    const ULONG mix = MixParams.ChangeMask;
    if (spatial != 0 || mix != 0 || Engine.FormatChanged) {
        // 0xA1 is bits 0, 5 and 7. Bit 5 also reselects the response below, so a change of
        // direction moves both the panning and the filters.
        if ((spatial & 0xA1) || (mix & 1) || Engine.FormatChanged) {
            const float g = SpatialParams.Gain * MixParams.ChannelGain[0];
            SpeakerGains gains{};
            // On a bus of fewer than four channels, left and right get the same gain and the
            // difference between the ears is left to the HRTF filters; wider buses have the gains
            // panned over their speakers.
            gains[0] = g;
            gains[1] = g;
            if (bus.Channels >= 4) {
                ComputeSpeakerPanGains(gains, bus.Channels, PosMask, SpatialParams.Azimuth, SpatialParams.Elevation,
                                       SpatialParams.Blend);
            }
            Spatialiser.ApplyGains(gains, Started);
            // These gains serve the path without positioning, so the spatial gain does not enter
            // them.
            const float gain = AudibleOrZero(MixParams.ChannelGain[0]);
            for (RampedGain& r : DirectGain) {
                r.Target = gain;
                if (!Started) {
                    r.Current = gain;
                }
            }
        }
        if (spatial & 0xC) {
            float c = SpatialParams.Cutoff / static_cast<float>(MixRate);
            if (c > 0.5f) {
                c = 0.5f;
            }
            const float coefficient = LowPassCoefficient(SpatialParams.HighFrequencyGain, c);
            // The coefficient has 15 fraction bits, so 0.5 becomes 16384. Exactly 1 is mapped to
            // 0x8000 without rounding, so an open filter stays fully open.
            LowPass.target = coefficient == 1.0f ? 0x8000 : RoundToInt(coefficient * 32768.0f + RoundingBias);
            if (!Started) {
                LowPass.b = LowPass.target;
                // A zero coefficient would hold the old state as a constant offset.
                if (LowPass.b == 0) {
                    LowPass.s1 = 0;
                    LowPass.s2 = 0;
                }
            }
        }
        if ((spatial & 2) || (mix & 2)) {
            ClampPitch(SpatialParams.PitchFactor * MixParams.FrequencyRatio);
        }
        if (spatial & 0x10) {
            Positional = SpatialParams.Positional != 0;
        }
        if (spatial & 0x20) {
            Spatialiser.SelectHrtf(SpatialParams.Azimuth, SpatialParams.Elevation, Started);
        }
    }
    // The mono source has its gain in entry 0, and each channel of a send bus receives its own
    // target.
    ApplySendParams((mix & 1) != 0, 0, true);
    ClearChangeMasks();
}

void CPositionalVoice::ResetResamplers()
{
    std::memset(Resampler.History, 0, sizeof(Resampler.History));
    Resampler.HistoryCount = 3;
    Resampler.Kernel.Step = 0x10000;
    Resampler.Kernel.Position = 0;
}

// The step is 16.16 fixed point; a ratio of 2 is stored as 0x20000.
void CPositionalVoice::SetPitch(float step) { Resampler.Kernel.Step = RoundToInt(step * 65536.0f + RoundingBias); }

void CPositionalVoice::Reset()
{
    ResetResamplers();
    // The low-pass states and the spatialiser's past input are cleared along with the resampler,
    // or a restarted voice would begin with the end of its last run.
    std::memset(Spatialiser.History, 0, sizeof(Spatialiser.History));
    LowPass.s1 = 0;
    LowPass.s2 = 0;
}

// Low-passes the mono source, then either spatialises it into the positional bus or mixes it
// evenly into each output position. Both branches leave a float copy in channel 0, because
// MixSends reads floats.
void CPositionalVoice::RenderChannels(RenderBuffer& buffer, SampleFormat& fmt)
{
    KernelTable k = ActiveSignalKernels;
    RenderBuffer& scratch = Engine.ScratchBuffer.Buffer;
    const ULONG n = buffer.Frames;
    // The filtered mono sits 64 samples into scratch block 1: the spatialiser keeps its history in
    // front of it.
    SHORT* work = reinterpret_cast<SHORT*>(scratch.Channel[1]);
    SHORT* filtered = work + CSpatialiser::HistoryLength;
    const auto* source = reinterpret_cast<const SHORT*>(buffer.Channel[0]);
    k->TwoPoleLowPassInt16Ramp(k, filtered, source, n, &LowPass);
    if (Positional) {
        CSlotBus& bus = *Engine.PositionalBus;
        LONG* outputs[RenderBufferChannels];
        for (ULONG p = 0; p < RenderBufferChannels; ++p) {
            // The positional bus's mix is addressed as 32-bit integers here, unlike the float
            // mixes that MixWithGainRamp adds to.
            outputs[p] = reinterpret_cast<LONG*>(bus.GetRateMixChannel(MixRateIndex, p));
        }
        // It is given work, not filtered: the room in front of the filtered samples is where the
        // history goes.
        Spatialiser.MixHrtf(outputs, work, n);
        bus.SetRateMixFrames(MixRateIndex, n);
        bus.MarkRateMixUsed(MixRateIndex, true);
        // The sends take the unfiltered source, widened through scratch: in place the floats would
        // overrun the samples still to be read.
        k->Int16ToFloat(k, scratch.Channel[0], source, n);
        k->CopyFloat(k, buffer.Channel[0], scratch.Channel[0], n);
    } else {
        k->Int16ToFloat(k, scratch.Channel[0], filtered, n);
        CMainBus& main = *Engine.MainBus;
        ULONG positions[RenderBufferChannels];
        const ULONG count = WalkPositions(Engine.OutputFormat, positions);
        for (ULONG c = 0; c < count; ++c) {
            MixWithGainRamp(main.GetRateMixChannel(MixRateIndex, positions[c]), scratch.Channel[0], n,
                            DirectGain[positions[c]]);
        }
        main.MarkRateMixUsed(MixRateIndex, true);
        // Without positioning the sends get the low-passed signal, whereas the branch above gives
        // them the unfiltered one.
        k->CopyFloat(k, buffer.Channel[0], scratch.Channel[0], n);
    }
    // The samples were widened above, so the format must follow before RenderPeriod passes it to
    // MixSends.
    fmt.SampleType = SampleTypeFloat;
}
