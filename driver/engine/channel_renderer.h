#pragma once
// Puts a multichannel voice's period onto the engine's output layout: fold-downs with fixed gains
// to stereo, quad, 5.1 or 7.1, or, on a stereo output with the virtualiser wanted, virtual speakers
// through head-related filter pairs: with early reflections and a diffuser on headphones, or with a
// crosstalk canceller on a pair of loudspeakers. The output stage then spreads an LFE the output
// lacks and folds the front-of-centre pair into the front.
//
// Everything the renderer touches in a period is allocated by Setup: its work blocks, the eight
// reflection lines at their longest and the diffusers' rings.
#include "driver/engine/filter_sections.h"
#include "driver/engine/stream_node.h"
#include "driver/engine/virtual_speaker_tables.h"

enum class RenderMode { None, VirtualHeadphones, VirtualSpeakers, Stereo, Quad, Surround };

// One circular delay line with eight taps: taps 0 to 3 feed the left output, 4 to 7 the right.
struct ReflectionLine {
    float* Buffer = nullptr;  // a slice of the renderer's memory, or null while unassigned
    ULONG Capacity = 0;       // (length rounded down to 8) + 8
    ULONG WritePosition = 0;
    ULONG TapDelay[8] = {};
    float TapGain[8] = {};
};

// A ring of float samples with one write and one read pointer.
struct CircularBuffer {
    float* Samples = nullptr;
    ULONG Length = 0;
    ULONG Read = 0;
    ULONG Write = 0;

    void Clear();
    float ReadSample() const { return Samples[Read]; }
    void WriteSample(float v) { Samples[Write] = v; }
    void Advance()
    {
        if (Length != 0) {
            Read = Read + 1 == Length ? 0 : Read + 1;
            Write = Write + 1 == Length ? 0 : Write + 1;
        }
    }
};

// A Schroeder all-pass of one delay: y = r + g x, the ring stores x - g y.
struct AllPassDiffuser {
    float Gain = 0.0f;
    LONG Delay = 0;
    CircularBuffer Ring;
};

class CChannelRenderer : public PoolAllocated {
public:
    // Change bits.
    static constexpr ULONG FormatsChanged = 1;
    static constexpr ULONG StereoProcessingChanged = 2;
    static constexpr ULONG RateChanged = 4;
    static constexpr ULONG HeadphonesChanged = 8;

    CChannelRenderer() = default;
    ~CChannelRenderer();
    CChannelRenderer(const CChannelRenderer&) = delete;
    CChannelRenderer& operator=(const CChannelRenderer&) = delete;

    // Memory for periods of up to `frames` frames; every setting counts as changed. False when
    // memory is short.
    bool Setup(ULONG frames);
    void Release();
    void SetFormats(const SampleFormat& output, const SampleFormat& source);
    void SetHeadphones(bool headphones);
    void SetStereoProcessing(bool on);
    void SetSampleRate(LONG rate);
    // Clears every history before the next period (a reset of the voice).
    void RequestHistoryReset() { ResetHistory = true; }
    // One period of `source` into `output` (distinct buffers); the output gets the source's frames.
    void Process(RenderBuffer& output, const RenderBuffer& source);
    bool InUse() const { return m_Memory != nullptr; }
    // Frames the renderer still plays after its source falls silent: the virtual speakers' filters,
    // reflections and diffusers ring on (the fold-downs keep nothing).
    ULONG GetTailFrames() const;

    bool ResetHistory = false;
    bool Headphones = false;
    bool StereoProcessing = false;
    LONG SampleRate = 0;
    RenderMode Mode = RenderMode::None;
    ULONG OutputMask = 0;
    ULONG SourceMask = 0;
    ULONG OutputCount = 0;
    ULONG SourceCount = 0;
    ULONG ChangeFlags = 0;
    // Histories of the filter pairs (left, right) and of the back-centre filter.
    float FrontHistory[2][VirtualFrontMax] = {};
    float SideHistory[2][VirtualSideMax] = {};
    float RearHistory[2][VirtualRearMax] = {};
    float BackCentreHistory[VirtualBackCentreMax] = {};
    const VirtualSpeakerArrays* FilterSet = nullptr;
    ReflectionLine Lines[8];
    AllPassDiffuser Diffusers[2];
    float SmoothState[2] = {};
    CrossfeedState Crossfeed;

private:
    void SelectMode();
    void ClearHistories();
    void LoadReflections();
    void RenderStereo(RenderBuffer& o, const RenderBuffer& s);
    void RenderQuad(RenderBuffer& o, const RenderBuffer& s);
    void RenderSurround(RenderBuffer& o, const RenderBuffer& s);
    void RenderVirtual(RenderBuffer& o, const RenderBuffer& s, bool headphones);
    // One speaker pair's sum and difference filters over its history and this period, added into
    // the output's front pair; the history keeps the period's last samples.
    void ShufflerPair(RenderBuffer& o, const RenderBuffer& s, ULONG left, ULONG right, float* historyLeft,
                      float* historyRight, const float* sum, const float* difference, ULONG length);
    void Reflections(RenderBuffer& o, const RenderBuffer& s);
    void OutputStage(RenderBuffer& o, const RenderBuffer& s);
    bool SourceHas(ULONG position) const { return (SourceMask & (1u << position)) != 0; }
    bool OutputHas(ULONG position) const { return (OutputMask & (1u << position)) != 0; }

    PVOID m_Memory = nullptr;
    ULONG m_Frames = 0;
    float* m_Work[4] = {};  // left and right work blocks, and the pair filters' two results
    float* m_LineStorage = nullptr;
    float* m_RingStorage = nullptr;
};
