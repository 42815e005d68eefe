/*
 * Filters each channel in place through a low shelf, two peaks and a high shelf in series. The
 * setters write targets only, the same for all channels, and the smoothed filter run called from
 * Render works from the bands they share. Filter memory is cleared on entering run and after a
 * format change, while the settings survive both.
 */
#include "driver/effects/equalizer_effect.h"

#include <algorithm>
#include <cmath>

#include "driver/effects/filter_design.h"

namespace {

constexpr float DefaultLowCutOff = 200.0f;
constexpr float DefaultHighCutOff = 6000.0f;
constexpr float DefaultCentres[2] = {500.0f, 3000.0f};
// A new peak starts as wide as the octave below its centre would make it (Q = centre / that octave's lower
// edge), gliding towards 1.
constexpr float StartQ[2] = {500.0f / 200.0f, 3000.0f / 500.0f};

// Hundredths of a decibel to a linear factor: -600 gives 10^-0.3, about 0.501. Anything below
// -9999 is exact silence instead of a tiny gain.
float EqGain(LONG mB) { return mB < -9999 ? 0.0f : std::pow(10.0f, static_cast<float>(mB) / 2000.0f); }

}  // namespace

// Value and target are set alike, so the band starts in place without a glide. The frequency in
// hertz is kept beside the normalised one so that it can be converted again for another sample
// rate.
void CEqEffectShelfBand::SetParams(float gain, float frequencyHz, float rate)
{
    FrequencyHz = frequencyHz;
    Gain = gain;
    TargetGain = gain;
    SampleRate = rate;
    Frequency = frequencyHz / rate;
    TargetFrequency = Frequency;
    Redesign();
}

void CEqEffectShelfBand::SetFrequency(float frequencyHz)
{
    // Frequency and the coefficients are left alone here; writing them directly would make the
    // filter jump.
    FrequencyHz = frequencyHz;
    TargetFrequency = frequencyHz / SampleRate;
}

// The designs read the values in use, not the targets, so the caller must have updated those
// first.
void CEqEffectLowShelf::Redesign() { DesignLowShelf(*this, Gain, Frequency); }
void CEqEffectHighShelf::Redesign() { DesignHighShelf(*this, Gain, Frequency); }
void CEqEffectPeakBand::Redesign() { DesignPeakFilter(*this, Gain, Frequency, Q); }

// The index order is the order in which the signal meets the bands. Every index above 2 yields the
// high shelf.
CSmoothedBand& CEqEffectChannel::Band(ULONG i)
{
    switch (i) {
    case 0: return LowShelf;
    case 1: return Peaks[0];
    case 2: return Peaks[1];
    default: return HighShelf;
    }
}

CEqualizerProcessor::CEqualizerProcessor(INodeOutput* upstream)
    : CEffectProcessor(upstream, 16000, 200000, SampleTypeFloat, ChannelCount)
{
    Rate = static_cast<float>(InputFormat.SampleRate);
    for (CEqEffectChannel& channel : Channels) {
        channel.LowShelf.SetParams(1.0f, DefaultLowCutOff, Rate);
        for (ULONG b = 0; b < 2; ++b) {
            CEqEffectPeakBand& peak = channel.Peaks[b];
            peak.FrequencyHz = DefaultCentres[b];
            peak.SampleRate = Rate;
            peak.Frequency = DefaultCentres[b] / Rate;
            peak.TargetFrequency = peak.Frequency;
            peak.Q = StartQ[b];
            peak.TargetQ = 1.0f;
            // Q has to be set before this call, since the peak design reads it.
            peak.Redesign();
        }
        channel.HighShelf.SetParams(1.0f, DefaultHighCutOff, Rate);
    }
}

void CEqualizerProcessor::SetLowGain(LONG mB)
{
    for (CEqEffectChannel& channel : Channels) channel.LowShelf.TargetGain = EqGain(mB);
}

void CEqualizerProcessor::SetLowCutOff(float hz)
{
    for (CEqEffectChannel& channel : Channels) channel.LowShelf.SetFrequency(hz);
}

// The band is 0 or 1 and indexes Peaks directly.
void CEqualizerProcessor::SetMidGain(ULONG band, LONG mB)
{
    for (CEqEffectChannel& channel : Channels) channel.Peaks[band].TargetGain = EqGain(mB);
}

void CEqualizerProcessor::SetMidCenter(ULONG band, float hz)
{
    for (CEqEffectChannel& channel : Channels) channel.Peaks[band].SetFrequency(hz);
}

void CEqualizerProcessor::SetMidWidth(ULONG band, float octaves)
{
    // Bandwidth in octaves to Q: one octave gives 1 / (1.414 - 0.707) = 1.414, two give 1 / (2 -
    // 0.5) = 0.667. The width must be above 0, where the divisor would vanish.
    const float q = 1.0f / (std::pow(2.0f, octaves / 2.0f) - std::pow(2.0f, -octaves / 2.0f));
    for (CEqEffectChannel& channel : Channels) channel.Peaks[band].TargetQ = q;
}

void CEqualizerProcessor::SetHighGain(LONG mB)
{
    for (CEqEffectChannel& channel : Channels) channel.HighShelf.TargetGain = EqGain(mB);
}

void CEqualizerProcessor::SetHighCutOff(float hz)
{
    for (CEqEffectChannel& channel : Channels) channel.HighShelf.SetFrequency(hz);
}

void CEqualizerProcessor::ClearStates()
{
    for (CEqEffectChannel& channel : Channels) {
        for (ULONG i = 0; i < CEqEffectChannel::BandCount; ++i) channel.Band(i).s1 = channel.Band(i).s2 = 0.0f;
    }
}

NTSTATUS CEqualizerProcessor::OnStateChange(KSSTATE state)
{
    // The hook runs before the downstream is started, so the first period does not ring with
    // signal from an earlier run.
    if (state == KSSTATE_RUN) ClearStates();
    return STATUS_SUCCESS;
}

void CEqualizerProcessor::OnFormatChange(const SampleFormat& format)
{
    const auto rate = static_cast<float>(format.SampleRate);
    if (rate != Rate) {
        Rate = rate;
        for (CEqEffectChannel& channel : Channels) {
            for (ULONG i = 0; i < CEqEffectChannel::BandCount; ++i) {
                CSmoothedBand& band = channel.Band(i);
                band.SampleRate = rate;
                // The gain does not depend on the sample rate, so it takes its target at once.
                band.Gain = band.TargetGain;
                // The normalised frequency in use glides to the new one.
                band.TargetFrequency = band.FrequencyHz / rate;
                // Designed with the old normalised frequency: going from 44100 to 48000 Hz, a 200
                // Hz shelf sits near 218 Hz until the glide brings it back.
                band.Redesign();
            }
        }
    }
    // Done even at an unchanged rate, as a new layout can put a different signal on a channel.
    ClearStates();
}

NTSTATUS CEqualizerProcessor::Render(RenderBuffer& buffer, const PeriodContext& period)
{
    const NTSTATUS status = Upstream != nullptr ? Upstream->Render(buffer, period) : STATUS_UNSUCCESSFUL;
    if (buffer.Frames == 0) return status;
    ULONG positions[RenderBufferChannels];
    // Capped because blocks and Channels hold ChannelCount entries.
    const ULONG channels = std::min(WalkPositions(InputFormat, positions), ChannelCount);
    float* blocks[ChannelCount];
    for (ULONG c = 0; c < channels; ++c) blocks[c] = buffer.Channel[positions[c]];
    // Band by band over the channels; each channel still meets its bands in order.
    for (ULONG i = 0; i < CEqEffectChannel::BandCount; ++i) {
        // Entry c here must belong to the same channel as blocks[c], since each band carries that
        // channel's filter memory.
        CSmoothedBand* bands[ChannelCount];
        for (ULONG c = 0; c < channels; ++c) bands[c] = &Channels[c].Band(i);
        RunSmoothedBands(bands, blocks, channels, buffer.Frames);
    }
    return status;
}
