#pragma once
// The time-domain stereo processors: the duplication processor, which takes the upmix's place on a
// device without the upmix capability (a front pair, a centre share and a cross-mixed, shelved,
// delayed and all-pass-filtered rear pair on multichannel outputs; a widened pair on loudspeakers; the
// pair unchanged on headphones), and the link, which copies the pair to the other speakers with
// fixed gains steered by the duplication focus. Both ramp their gains over one period on a change.
#include "driver/engine/filter_sections.h"
#include "driver/engine/period_buffer.h"
#include "driver/engine/stereo_processor.h"

// A gain that moves from Current to Target across one period when Ramp is set.
struct StereoGain {
    float Current = 0.0f;
    float Target = 0.0f;
};

class CStereoDuplicationProcessor : public CStereoSpreader {
public:
    static constexpr ULONG RingLength = 4096;

    CStereoDuplicationProcessor(CStereoSourceStage& stage, CChannelRenderer& renderer);

    bool Configure(ULONG period) override;
    void Release() override;
    void Apply(ULONG flags) override;
    void RequestReset() override {}
    RenderBuffer* Process(RenderBuffer& output, RenderBuffer& source) override;
    void ResetState() override;

    struct DelayRing {
        float Samples[RingLength];
        ULONG Write;
    };

    bool Ramp = false;
    DelayRing DelayLeft{}, DelayRight{};
    ULONG DelaySamplesLeft = 0, DelaySamplesRight = 0;
    // The first-order section y = b0 x + s, s = b1 x - a1 y: states of left, right, rear left, rear right.
    float FilterState[4] = {};
    float FilterB0 = 0.0f, FilterB1 = 0.0f, FilterA1 = 0.0f;
    StereoGain Front, Rear, RearCross, Centre;
    AllPassSection AllPassLeft, AllPassRight;
    CPeriodBuffer StereoBuffer;

private:
    // Writes n samples into the ring, then reads them back `delay` samples late into `block`.
    static void Delay(DelayRing& ring, float* block, ULONG n, ULONG delay);
    float Section(ULONG state, float x);
    void ProcessLoudspeakers(RenderBuffer& source, ULONG n);
    void ProcessMultichannel(RenderBuffer& output, RenderBuffer& source, ULONG n);
};

class CStereoProcessorLink : public CStereoProcessor {
public:
    CStereoProcessorLink(CStereoSourceStage& stage, CChannelRenderer& renderer);

    bool Configure(ULONG period) override;
    void TakeChanges() override { Settings.TakeChanges(); }
    void Apply(ULONG flags) override;
    void RequestReset() override {}
    RenderBuffer* Process(RenderBuffer& output, RenderBuffer& source) override;
    void ResetState() override;

    StereoDuplicationSettings Settings;
    bool Ramp = false;
    StereoGain Front, Rear, Centre, BackCentre;
};

// The pole of the first-order shelf of `gain` (linear) at `corner` Hz: y = b0 s[n] + b1 s[n-1] with
// s[n] = x[n] + w s[n-1]; b0 = g - w l, b1 = l - w g for g = (gain + 1) / 2, l = (1 - gain) / 2.
float FirstOrderShelfPole(float gain, float corner, float rate);
