#pragma once
// The ten-band graphic equaliser of the output chain. Each channel runs a preamp and ten sections
// in series (a low shelf, eight peaks, a high shelf); a solver turns the wanted levels into band
// gains and bandwidths so that the overlapping bands sum to the wanted level at every centre.
// Gains, frequencies and Q glide in small multiplicative steps so that changes never click.
#include <atomic>

#include "driver/effects/in_place_node.h"
#include "driver/engine/filter_sections.h"

constexpr ULONG EqBandCount = 10;
constexpr float EqBandFrequencies[EqBandCount] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

// A section whose gain, frequency and Q glide towards their targets. The targets are written by
// the property handlers and read by the render thread.
class CSmoothedBand : public BiquadSection {
public:
    virtual bool IsGliding() const;
    virtual void StepTowardsTarget();
    virtual void Redesign() = 0;

    float Gain = 1.0f;
    std::atomic<float> TargetGain{1.0f};
    float Frequency = 0;  // normalised
    std::atomic<float> TargetFrequency{0.0f};
    float FrequencyHz = 0;
    float SampleRate = 0;
    float Q = 1.0f;
    std::atomic<float> TargetQ{1.0f};
    std::atomic<float> Bandwidth{0.0f};  // Hz; target Q = frequency in Hz / bandwidth
};

// One band of `count` channels, each over its block of `frames`: a gliding band takes one step and a
// redesign per 8 frames, then (settled) runs over the rest; a settled band not at exactly unity runs over the
// whole block. The channels' sections run side by side.
void RunSmoothedBands(CSmoothedBand* const* bands, float* const* blocks, ULONG count, ULONG frames);

class CEqLowShelfBand : public CSmoothedBand {
public:
    void Redesign() override;
};

class CEqPeakBand : public CSmoothedBand {
public:
    void Redesign() override;
};

class CEqHighShelfBand : public CSmoothedBand {
public:
    void Redesign() override;
};

// A gain that ramps to its target over one period when changed.
struct EqPreamp : CDspObject {
    std::atomic<float> Gain{1.0f};
    std::atomic<float> Target{1.0f};
    std::atomic<BYTE> Changed{0};
};

class CEqChannel : public CDspObject {
public:
    CSmoothedBand& Band(ULONG i);

    CEqLowShelfBand Band0;
    CEqPeakBand PeakBands[8];
    CEqHighShelfBand Band9;
    EqPreamp Preamp;
};

struct EqSolverState {
    double WantedDb[EqBandCount];
    double CentreHz[EqBandCount];
    double GainDb[EqBandCount];
    double BandwidthHz[EqBandCount];
};

class CEqualizerNode : public CInPlaceNode {
public:
    // Takes the upstream's format as input and output format; does not fail.
    CEqualizerNode(NTSTATUS* status, INodeOutput* upstream);

    void SetEnable(int value);
    // Linear gain, on every channel and on the LFE.
    void SetPreampGain(float gain);
    // One band's level in millibels; the bands glide to the new solution.
    void SetBandLevel(ULONG band, LONG level);
    // All ten levels in hundredths of a dB; glide 0 applies them at once.
    void SetAllBandLevels(const LONG (&levels)[EqBandCount], int glide);

    // The solver, in 64-bit floats: band gains in dB and bandwidths in Hz for the wanted levels.
    static void SolveBandGains(EqSolverState& solver);
    // The response in dB of a section at the ten centres (cosines of omega and 2 omega given).
    static void EvaluateResponse(const BiquadSection& section, const double (&cosOmega)[EqBandCount],
                                 const double (&cos2Omega)[EqBandCount], double (&out)[EqBandCount]);

    CEqChannel Channels[RenderBufferChannels];
    EqPreamp LfePreamp;
    EqSolverState Solver{};
    std::atomic<BYTE> Enabled{0};
    std::atomic<BYTE> ResetPending{1};

protected:
    void OnRun() override { ResetPending = 1; }
    // A new rate retunes every band.
    void OnFormatAgreed(const SampleFormat& format) override;
    void ProcessPeriod(RenderBuffer& buffer) override;

private:
    void UpdateBandLevel(ULONG band, double wantedDb);
    void UpdateAllBandLevels(const double (&wantedDb)[EqBandCount]);
    void Retune(ULONG rate);
    void Process(RenderBuffer& buffer);
};
