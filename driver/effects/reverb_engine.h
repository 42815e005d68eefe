#pragma once
// The reverb engine: a mono signal in, a four-channel room out. An input stage with the room's high- and
// low-frequency filters feeds a long input line; four early-reflection combs read it; a late path
// (modulation, echo, two all-passes) feeds a long late line, from which a four-line feedback network with
// a Householder matrix and two tapped diffusers build the late reverberation. Every loop has a decay
// filter. A new parameter set is cross-faded in block by block. All lines live in one allocation.
#include <initializer_list>

#include "driver/core/base/pool.h"
#include "driver/effects/reverb_conversion.h"
#include "driver/effects/reverb_kernels.h"

// At most this many frames per network step.
constexpr ULONG ReverbMaxFrames = 128;
constexpr LONG ReverbFadeBlocks = 14;
constexpr LONG ReverbFadeFrames = 512;

// One delay line inside the network's allocation.
struct ReverbLine {
    float* Data = nullptr;
    ULONG Length = 0;
    ULONG Index = 0;
    // The sample `back` frames before position `index`.
    float& Back(ULONG index, ULONG back) { return Data[(index + Length - back % Length) % Length]; }
};

// Smallest odd prime not below n (n itself when it is 3 or less with its lowest bit set).
ULONG ReverbNextPrime(ULONG n);

class CReverbNetwork {
public:
    // Takes a reference to the shared kernel table; without one Configure fails.
    CReverbNetwork() : m_Kernels(AcquireReverbKernels()) {}
    ~CReverbNetwork();
    CReverbNetwork(const CReverbNetwork&) = delete;
    CReverbNetwork& operator=(const CReverbNetwork&) = delete;

    bool Configure(const ReverbConfig& config);
    void Clear();
    void ReleaseBuffers();
    void SetParameters(const ReverbNetworkParams& set, bool immediate);
    // One step of at most ReverbMaxFrames frames; adds into outputs[0..3].
    void Step(const float* input, bool present, float* const* outputs, ULONG frames);

    bool IsConfigured() const { return m_Configured; }
    ReverbKernelTable Kernels() const { return m_Kernels; }
    const ReverbConfig& Config() const { return m_Config; }
    bool IsFading() const { return m_Fading; }
    bool HasPending() const { return m_PendingValid; }
    const ReverbNetworkParams& Current() const { return m_Current; }
    // Every line and state value, for inspection (count in floats).
    const float* Storage() const { return m_Lines; }
    size_t StorageFloats() const { return m_LineFloats; }
    // Denormal values among the lines, the feed and the filter states.
    size_t CountDenormals() const;

private:
    struct FilterStates {
        ReverbFilterState InLow, InHigh;
        ReverbFilterState Fdn[4];
        ReverbFilterState Segment[3];
        ReverbFilterState Diffuser[2];
    };

    // The old setting's weight in the fading block, frame by frame.
    void FadeWeights(float* w, ULONG frames) const;
    void InputStage(const float* x, bool present, ULONG frames, const float* w);
    void Reflections(float* const* outputs, float* late, ULONG frames, const float* w);
    void LateFeed(const float* late, ULONG frames, const float* w);
    void NetworkLines(float* const* outputs, ULONG frames, const float* w);
    void Diffusers(float* const* outputs, ULONG frames, const float* w);
    // Runs sections side by side through the kernel table.
    void Filter(std::initializer_list<ReverbSectionBlock> blocks, ULONG frames) const
    {
        m_Kernels->Sections(m_Kernels, blocks.begin(), static_cast<ULONG>(blocks.size()), frames);
    }
    // Whether no segment filter reads a sample that one of them writes in a block of `frames`.
    bool SegmentsApart(const ULONG* g, ULONG frames) const;
    void CompleteBlock(LONG block);
    void ResetNextState(LONG block);

    ReverbKernelTable m_Kernels;
    ReverbConfig m_Config;
    float* m_Allocation = nullptr;
    float* m_Lines = nullptr;
    size_t m_LineFloats = 0;
    ReverbLine m_InputLine, m_LateLine, m_Reflection[4], m_Fdn[4], m_Diffuser[2], m_Echo, m_Mod, m_AllPass[2];
    float* m_Feed = nullptr;
    float m_ModPhase = 0.0f;
    FilterStates m_State, m_NextState;
    ReverbNetworkParams m_Current{}, m_Next{}, m_Pending{};
    bool m_PendingValid = false;
    bool m_Fading = false;
    LONG m_FadeBlock = -1;
    LONG m_FadeCount = 0;
    bool m_InputPresentBefore = false;
    bool m_Configured = false;
};

class CReverbEngine : public PoolAllocated {
public:
    bool Configure(ULONG rate, ULONG outputs = 4);
    // Converts the block's changes, hands the set to the network and sets the decay length.
    void ApplyParameters(ReverbEngineParams& block, bool immediate);
    // Adds the response into outputs[0..3] (front left, front right, back left, back right) in steps of at
    // most ReverbMaxFrames; false once the tail has died out or the network is not configured.
    bool Process(const float* input, bool present, float* const* outputs, ULONG frames);
    void Destroy() { m_Network.ReleaseBuffers(); }

    CReverbNetwork& Network() { return m_Network; }
    const CReverbNetwork& Network() const { return m_Network; }
    const ReverbNetworkParams& Converted() const { return m_Converted; }
    const ReverbConversionState& Conversion() const { return m_Conversion; }
    ULONG DecayFrames() const { return m_DecayFrames; }

private:
    ReverbConversionState m_Conversion;
    ReverbNetworkParams m_Converted{};
    CReverbNetwork m_Network;
    ULONG m_DecayFrames = 0;
    ULONG m_SilentFrames = 0;
};
