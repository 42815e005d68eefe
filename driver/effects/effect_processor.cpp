/*
 * Keeps a slot effect's node in agreement with its neighbours in the render graph, walks its
 * stream state, times the tail that rings out after run, and supplies the oscillators of the
 * modulated delays. A format change is settled with the neighbours first; once they agree, Adopt
 * stores both formats and tells the derived class. When one neighbour has switched and the other
 * refuses, the first is told the old format again. The mono-input rules follow the same scheme but
 * send only rate and type across the node, since the two sides differ in layout.
 */
#include "driver/effects/effect_processor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "driver/engine/rounding.h"

CEffectProcessor::CEffectProcessor(INodeOutput* upstream, ULONG minRate, ULONG maxRate, ULONG sampleType,
                                   ULONG maxChannels)
    : CStreamNode(upstream), MinRate(minRate), MaxRate(maxRate), SampleType(sampleType), MaxChannels(maxChannels)
{
    // Example: with a range of 16000 to 200000, an upstream at 8000 Hz is asked for 16000 Hz. If
    // it refuses, its own format stays, even outside the range. OnFormatChange is not called here,
    // so a derived constructor has to read InputFormat itself.
    const SampleFormat wanted{ClampRate(InputFormat.SampleRate), SampleType,
                              std::min(InputFormat.Channels, MaxChannels), 0};
    if (wanted != InputFormat && NT_SUCCESS(AskUpstream(wanted))) {
        InputFormat = wanted;
    }
    OutputFormat = InputFormat;
}

ULONG CEffectProcessor::ClampRate(ULONG rate) const
{
    return rate < MinRate ? MinRate : std::min(rate, MaxRate);
}

bool CEffectProcessor::RateAndTypeInRange(const SampleFormat& f) const
{
    return f.SampleRate >= MinRate && f.SampleRate <= MaxRate && f.SampleType == SampleType;
}

NTSTATUS CEffectProcessor::OfferDownstream(const SampleFormat& format)
{
    return Downstream != nullptr ? Downstream->OnInputFormat(format) : STATUS_SUCCESS;
}

NTSTATUS CEffectProcessor::AskUpstream(const SampleFormat& format)
{
    if (Upstream == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    // RequestFormat takes a reference it may write to; the copy keeps the caller's format as it
    // was.
    SampleFormat request = format;
    return Upstream->RequestFormat(request);
}

// Both formats are stored before the hook runs, so an override already sees the new pair.
void CEffectProcessor::Adopt(const SampleFormat& input, const SampleFormat& output, const SampleFormat& changed)
{
    InputFormat = input;
    OutputFormat = output;
    OnFormatChange(changed);
}

NTSTATUS CEffectProcessor::TakeOutputInRange(const SampleFormat& output)
{
    // Only rate and type cross the node: a stereo request at 48000 Hz over a mono input asks the
    // upstream for mono at 48000 Hz.
    const SampleFormat request{output.SampleRate, output.SampleType, InputFormat.Channels, InputFormat.ChannelMask};
    NTSTATUS status = STATUS_SUCCESS;
    if (request != InputFormat) {
        status = AskUpstream(request);
        if (!NT_SUCCESS(status)) {
            return status;
        }
    }
    Adopt(request, output, output);
    return status;
}

NTSTATUS CEffectProcessor::TakeClampedOutput(const SampleFormat& wanted)
{
    if (wanted == OutputFormat || !NT_SUCCESS(OfferDownstream(wanted))) {
        return STATUS_NOT_SUPPORTED;
    }
    const SampleFormat request{wanted.SampleRate, wanted.SampleType, InputFormat.Channels, InputFormat.ChannelMask};
    if (!NT_SUCCESS(AskUpstream(request))) {
        // The downstream has already switched to the clamped format, so it must be told the old
        // one to match this node again.
        OfferDownstream(OutputFormat);
        return STATUS_NOT_SUPPORTED;
    }
    Adopt(request, wanted, wanted);
    // The node has moved, but to the clamped format and not the one requested, so the caller still
    // gets a refusal.
    return STATUS_NOT_SUPPORTED;
}

// A refused step is stored like any other and then walked back. Going from stop to run with pause
// refused, State reaches pause, the goal becomes stop, and the walk returns through acquire; the
// refusal is returned.
NTSTATUS CEffectProcessor::SetState(KSSTATE target)
{
    if (Downstream == nullptr || InputFormat.SampleRate != OutputFormat.SampleRate ||
        InputFormat.SampleType != OutputFormat.SampleType) {
        return STATUS_UNSUCCESSFUL;
    }
    const KSSTATE entry = State.load();
    if (entry == target) {
        return STATUS_SUCCESS;
    }
    NTSTATUS remembered = STATUS_SUCCESS;
    KSSTATE goal = target;
    while (State.load() != goal) {
        const ULONG now = State.load();
        const auto step = static_cast<KSSTATE>(goal > now ? now + 1 : now - 1);
        const NTSTATUS hook = OnStateChange(step);
        const NTSTATUS down = Downstream->SetState(step);
        State.store(step);
        // Only the first failure turns the walk round. Failures on the way back are ignored,
        // otherwise the loop might not end; when both refuse, the hook's status wins over the
        // downstream's.
        if (NT_SUCCESS(remembered) && (!NT_SUCCESS(hook) || !NT_SUCCESS(down))) {
            remembered = !NT_SUCCESS(hook) ? hook : down;
            goal = entry;
        }
    }
    return remembered;
}

NTSTATUS CEffectProcessor::OnInputFormat(const SampleFormat& format)
{
    if (format == InputFormat) {
        return STATUS_SUCCESS;
    }
    if (RateAndTypeInRange(format) && format.Channels <= MaxChannels && format.ChannelMask == 0) {
        const NTSTATUS status = OfferDownstream(format);
        if (!NT_SUCCESS(status)) {
            return status;
        }
        Adopt(format, format, format);
        return status;
    }
    const SampleFormat wanted{ClampRate(format.SampleRate), SampleType, std::min(format.Channels, MaxChannels), 0};
    if (wanted == InputFormat || !NT_SUCCESS(AskUpstream(wanted))) {
        return STATUS_NOT_SUPPORTED;
    }
    if (!NT_SUCCESS(OfferDownstream(wanted))) {
        // InputFormat still holds the old format because Adopt has not run, so this takes the
        // upstream back to it.
        AskUpstream(InputFormat);
        return STATUS_NOT_SUPPORTED;
    }
    Adopt(wanted, wanted, wanted);
    return STATUS_NOT_SUPPORTED;
}

NTSTATUS CEffectProcessor::RequestFormat(SampleFormat& format)
{
    if (format == OutputFormat) {
        return STATUS_SUCCESS;
    }
    if (RateAndTypeInRange(format) && format.Channels <= MaxChannels && format.ChannelMask == 0) {
        const NTSTATUS status = AskUpstream(format);
        if (!NT_SUCCESS(status)) {
            return status;
        }
        Adopt(format, format, format);
        return status;
    }
    const SampleFormat wanted{ClampRate(format.SampleRate), SampleType, std::min(format.Channels, MaxChannels), 0};
    if (wanted == OutputFormat) {
        return STATUS_NOT_SUPPORTED;
    }
    // The downstream asked for something else, so it has to accept the clamped format before the
    // upstream is troubled with it.
    NTSTATUS status = OfferDownstream(wanted);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    status = AskUpstream(wanted);
    if (!NT_SUCCESS(status)) {
        OfferDownstream(OutputFormat);
        return status;
    }
    Adopt(wanted, wanted, wanted);
    return status;
}

CMonoInputProcessor::CMonoInputProcessor(INodeOutput* upstream, ULONG minRate, ULONG maxRate, ULONG sampleType)
    : CEffectProcessor(upstream, minRate, maxRate, sampleType, 1)
{
    // The base constructor copied the one-channel input format; only the layout is replaced, so
    // rate and type stay equal on both sides, as SetState requires.
    OutputFormat.Channels = 2;
    OutputFormat.ChannelMask = 3;
}

NTSTATUS CMonoInputProcessor::OnInputFormat(const SampleFormat& format) { return MonoInputOnInputFormat(format); }

NTSTATUS CMonoInputProcessor::RequestFormat(SampleFormat& format) { return MonoInputRequestFormat(format); }

NTSTATUS CEffectProcessor::MonoInputOnInputFormat(const SampleFormat& format)
{
    if (format == InputFormat) {
        return STATUS_SUCCESS;
    }
    if (RateAndTypeInRange(format) && format.Channels <= 1 && format.ChannelMask == 0) {
        const SampleFormat proposal{format.SampleRate, format.SampleType, OutputFormat.Channels,
                                    OutputFormat.ChannelMask};
        NTSTATUS status = STATUS_SUCCESS;
        // An input that differs from the old one only in layout leaves the output unchanged, so
        // the downstream is not asked.
        if (Downstream != nullptr && proposal != OutputFormat) {
            status = Downstream->OnInputFormat(proposal);
            if (!NT_SUCCESS(status)) {
                return status;
            }
        }
        // The hook gets the input's layout here but the output's after a format request. An
        // override can rely on rate and type, not on the channels.
        Adopt(format, proposal, format);
        return status;
    }
    const SampleFormat wanted{ClampRate(format.SampleRate), SampleType, std::min(format.Channels, ULONG{1}), 0};
    if (wanted == InputFormat || !NT_SUCCESS(AskUpstream(wanted))) {
        return STATUS_NOT_SUPPORTED;
    }
    const SampleFormat proposal{wanted.SampleRate, wanted.SampleType, OutputFormat.Channels,
                                OutputFormat.ChannelMask};
    if (!NT_SUCCESS(OfferDownstream(proposal))) {
        AskUpstream(InputFormat);
        return STATUS_NOT_SUPPORTED;
    }
    Adopt(wanted, proposal, wanted);
    return STATUS_NOT_SUPPORTED;
}

NTSTATUS CEffectProcessor::MonoInputRequestFormat(SampleFormat& format)
{
    if (format == OutputFormat) {
        return STATUS_SUCCESS;
    }
    if (RateAndTypeInRange(format) && format.Channels == 2 && format.ChannelMask == 3) {
        return TakeOutputInRange(format);
    }
    return TakeClampedOutput({ClampRate(format.SampleRate), SampleType, 2, 3});
}

// Capped at the size of Oscillators, so loops up to this count stay inside the array.
ULONG CModulatedDelayProcessor::OutputChannels() const { return std::min<ULONG>(OutputFormat.Channels, kPositions); }

void CModulatedDelayProcessor::SetWaveform(LONG waveform)
{
    const ULONG code = waveform == 0 ? 1 : 3;
    for (ULONG i = 0; i < OutputChannels(); ++i) {
        Oscillators[i].WaveformCode = code;
        Oscillators[i].Waveform = LfoWaveforms[code];
    }
}

void CModulatedDelayProcessor::SetRate(float rate)
{
    bool taken = false;
    for (ULONG i = 0; i < OutputChannels(); ++i) {
        // A full cycle is 2 phase units, hence 2 / sample rate: 3 Hz at 48000 Hz gives 0.000125
        // per sample, 16000 samples a cycle.
        const float increment = rate * Oscillators[i].TwoOverRate;
        if (increment <= 1.0f) {  // a NaN rate keeps the old one too
            Oscillators[i].Increment = increment;
            taken = true;
        }
    }
    // A rate that no channel took is not remembered, so a later change of sample rate cannot bring
    // it back.
    if (taken) RateHz = rate;
}

void CModulatedDelayProcessor::SetOscillatorSampleRate(float sampleRate)
{
    // Oscillators beyond the present output channels get the factor too, so SetRate finds it valid
    // if the channel count grows.
    for (LfoOscillator& lfo : Oscillators) lfo.TwoOverRate = 2.0f / sampleRate;
    for (ULONG i = 0; i < OutputChannels(); ++i) {
        const float increment = RateHz * Oscillators[i].TwoOverRate;
        if (increment <= 1.0f) Oscillators[i].Increment = increment;
    }
}

LONG ComputeTailLength(float a, float b, ULONG d)
{
    if (a == 0.0f || b == 0.0f) {
        return 0;
    }
    const LONG frames = static_cast<LONG>(d);
    // The logarithm of 1 is 0, so these cases must leave before the division.
    if (a == 1.0f || b == 1.0f || a == -1.0f) {
        return -2 * frames;
    }
    // Each pass scales the signal by |a|, so it takes -5 / ln|a| passes of d frames. With a = 0.5
    // and d = 4800 that is about 7.21 passes, or 34624 frames. Above 1 in magnitude the result is
    // negative, which HeldTailFrames reads as never decaying.
    const float t = -5.0f * static_cast<float>(d) / std::log(std::fabs(a));
    return TruncateToInt(t);
}

LONG HeldTailFrames(LONG estimate, LONG tail, ULONG drainFrames, ULONG rate)
{
    const LONG longest = static_cast<LONG>(MaxHeldTailSeconds * rate);
    if (estimate < 0) {
        return tail > 0 ? std::min(tail, longest) : longest;
    }
    if (tail <= 0) {
        // At least one frame, because CountDown ignores a tail of 0 and would never pass the state
        // on.
        return std::max<LONG>(static_cast<LONG>(drainFrames), 1);
    }
    return tail;
}

NTSTATUS CHeldPause::CountDown(CEffectProcessor& node, ULONG frames, bool& ended)
{
    ended = false;
    if (!InputCut() || Tail <= 0) {
        return STATUS_SUCCESS;
    }
    // The tail ends on a period boundary: 1000 frames in periods of 480 leave 520, then 40, and
    // end in the third period.
    Tail -= static_cast<LONG>(frames);
    if (Tail > 0) {
        return STATUS_SUCCESS;
    }
    Tail = 0;
    if (node.Downstream == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    const NTSTATUS status = node.Downstream->SetState(Requested);
    if (NT_SUCCESS(status)) {
        // State stays at run until the downstream has taken the noted state, so the node never
        // claims a pause the downstream refused.
        node.State.store(Requested);
        ended = true;
    }
    return status;
}

namespace {

// Folds phase plus offset back into -1 to 1: 0.75 + 0.5 = 1.25 becomes -0.75. One correction is
// enough while the phase is in range and the offset is at most 2 either way.
float WrapPhase(const float* phase, float offset)
{
    float p = *phase + offset;
    if (p > 1.0f) p -= 2.0f;
    if (p < -1.0f) p += 2.0f;
    return p;
}

}  // namespace

float WaveSilence(const float*, float) { return 0.0f; }
float WaveSine(const float* phase, float offset) { return std::sin(std::numbers::pi_v<float> * WrapPhase(phase, offset)); }
float WaveParabola(const float* phase, float offset)
{
    const float p = WrapPhase(phase, offset);
    return 4.0f * p * (1.0f - std::fabs(p));
}
// Starts in its trough, -1 at phase 0, and peaks at either end of the range, unlike the sine,
// which starts at 0.
float WaveTriangle(const float* phase, float offset) { return 2.0f * std::fabs(WrapPhase(phase, offset)) - 1.0f; }
float WaveSquare(const float* phase, float offset) { return WrapPhase(phase, offset) < 0.0f ? -1.0f : 1.0f; }
float WaveSawtooth(const float* phase, float offset) { return WrapPhase(phase, offset); }

// The order is fixed: SetWaveform picks the sine as entry 1 and the triangle as entry 3.
const LfoWaveformFunction LfoWaveforms[6] = {WaveSilence, WaveSine, WaveParabola,
                                             WaveTriangle, WaveSquare, WaveSawtooth};

float LfoOscillator::Advance(float offset)
{
    const float value = Waveform(&Phase, offset);
    Step();
    return value;
}

void LfoOscillator::Step()
{
    Phase += Increment;
    // Subtracting a whole cycle instead of resetting keeps the overshoot, 1.1 becoming -0.9, so
    // the frequency does not drift.
    if (Phase >= 1.0f) Phase -= 2.0f;
    if (Phase <= -1.0f) Phase += 2.0f;
}
