#pragma once
// Effect type 6: a four-band parametric equaliser (low shelf, two peaks, high shelf) on up to two channels of
// a slot bus. Every change glides: gains by 2 % and frequencies and widths by 0.1 % per 8 frames.
#include "driver/effects/effect_processor.h"
#include "driver/effects/equalizer_node.h"
#include "driver/effects/slot_effect.h"

// A band whose gain and frequency glide (Q stays 1, which the shelf designs do not use).
class CEqEffectShelfBand : public CSmoothedBand {
public:
    // Gain (linear) and frequency (Hz) taken at once at `rate`, and designed.
    void SetParams(float gain, float frequencyHz, float rate);
    // A new frequency to glide to.
    void SetFrequency(float frequencyHz);
};

class CEqEffectLowShelf : public CEqEffectShelfBand {
public:
    void Redesign() override;
};

class CEqEffectHighShelf : public CEqEffectShelfBand {
public:
    void Redesign() override;
};

// A peak whose Q glides too.
class CEqEffectPeakBand : public CEqEffectShelfBand {
public:
    void Redesign() override;
};

class CEqEffectChannel : public CDspObject {
public:
    static constexpr ULONG BandCount = 4;
    CSmoothedBand& Band(ULONG i);

    CEqEffectLowShelf LowShelf;
    CEqEffectPeakBand Peaks[2];
    CEqEffectHighShelf HighShelf;
};

class CEqualizerProcessor : public CEffectProcessor {
public:
    static constexpr ULONG ChannelCount = 2;

    explicit CEqualizerProcessor(INodeOutput* upstream);

    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) override;

    // Gains in mB, frequencies in Hz, widths in octaves; each acts on both channels and glides.
    void SetLowGain(LONG mB);
    void SetLowCutOff(float hz);
    void SetMidGain(ULONG band, LONG mB);
    void SetMidCenter(ULONG band, float hz);
    void SetMidWidth(ULONG band, float octaves);
    void SetHighGain(LONG mB);
    void SetHighCutOff(float hz);
    // The record's properties in order name the two peaks apart.
    void SetMid1Gain(LONG mB) { SetMidGain(0, mB); }
    void SetMid1Center(float hz) { SetMidCenter(0, hz); }
    void SetMid1Width(float octaves) { SetMidWidth(0, octaves); }
    void SetMid2Gain(LONG mB) { SetMidGain(1, mB); }
    void SetMid2Center(float hz) { SetMidCenter(1, hz); }
    void SetMid2Width(float octaves) { SetMidWidth(1, octaves); }

    CEqEffectChannel Channels[ChannelCount];
    float Rate = 0.0f;  // the rate the bands are designed for

protected:
    NTSTATUS OnStateChange(KSSTATE state) override;
    void OnFormatChange(const SampleFormat& format) override;

private:
    void ClearStates();
};

using CEqualizerEffect = CProcessorEffect<CEqualizerProcessor, EffectTypeEqualizer>;
