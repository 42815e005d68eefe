#pragma once
// The Glintizer, first node of the output chain: a static tonal curve on every channel but the LFE
// and, on the front channels, a transient boost decided every 128 frames by a detector on the low
// and top bands of the front mid signal. The front channels pass a weighted overlap-add stage and
// come out 128 frames late.
#include <atomic>

#include "driver/engine/filter_sections.h"
#include "driver/engine/period_buffer.h"
#include "driver/engine/stream_node.h"

constexpr ULONG GlintizerParameterCount = 18;
constexpr ULONG GlintizerParameterSetCount = 4;
constexpr ULONG GlintizerRateCount = 5;
constexpr ULONG GlintizerBlockFrames = 128;
constexpr ULONG GlintizerHistoryLength = 40;

// J (low-shelf pole) per rate index, K (high-shelf pole) per rate index, then the boost depths,
// release factors, detector scale and threshold and the static shelf gains in dB.
struct GlintizerParameterSet {
    float Values[GlintizerParameterCount];
};

// The four built-in sets, filled once at driver start.
extern GlintizerParameterSet GlintizerParameterSets[GlintizerParameterSetCount];
void InitGlintizerParameterSets();

class CGlintizerNode : public CChainNode {
public:
    // period in 100 ns units. STATUS_NOT_SUPPORTED for anything but float at a supported rate.
    CGlintizerNode(NTSTATUS* status, INodeOutput* upstream, LONG period);

    NTSTATUS SetState(KSSTATE state) override;

    void SetEnable(BYTE value);
    void SetAmount(ULONG percent);
    void SetCap(ULONG percent);

    // Rate set-up: work buffers, rate index, analysis coefficients, histories.
    bool Configure(ULONG rate);

    // The front channels' overlap-add memories: previous input blocks, then pending output halves.
    alignas(16) float OverlapArea[2 * 3 * GlintizerBlockFrames] = {};
    float* Overlap = OverlapArea;
    // The windowed frames of the front channels, filtered side by side.
    alignas(16) float FrameArea[3][2 * GlintizerBlockFrames] = {};
    GlintizerParameterSet Current{};
    float LowHistory[GlintizerHistoryLength] = {};
    float HighHistory[GlintizerHistoryLength] = {};
    ULONG RingIndex = 0;
    CubicSection LowBand;
    CubicSection HighBand;
    PoleZeroSection DynamicHighShelves[3];
    BiquadSection DynamicLowShelves[3];
    BiquadSection StaticSections[RenderBufferChannels];
    float LowLevel = 0;
    float LowEnvelope = 0;   // E
    float HighEnvelope = 0;  // F
    float Peak = 0.03f;
    std::atomic<ULONG> Amount{0};
    std::atomic<ULONG> Cap{75};
    std::atomic<BYTE> Enabled{0};
    std::atomic<BYTE> ResetPending{0};
    std::atomic<BYTE> AmountChanged{0};
    float SampleRate = 0;
    LONG RateIndex = 2;
    CPeriodBuffer Work;
    LONG Period = 0;

protected:
    NTSTATUS OnRateChange(const SampleFormat& input) override;
    void Process(RenderBuffer& buffer) override;

private:
    void ApplyAmount(float x);
    void Reset();
    void AnalyseBlock(const float* left, const float* right);
    // The dynamic shelves on the blocks of the first count slots (left, right, centre).
    void FilterBlocks(float* const* blocks, ULONG count);
};
