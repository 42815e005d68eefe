#pragma once
// The bass stage of the output chain. Without an LFE channel it boosts the bass of every channel;
// with one it manages the bass: the satellites are high-passed at 1.5 times the crossover and the
// subwoofer feed is rebuilt from the LFE and a share of every other channel, low-passed.
#include <atomic>

#include "driver/effects/in_place_node.h"
#include "driver/engine/filter_sections.h"

class CBassSectionBank : public CDspObject {
public:
    BassBoostSection Sections[RenderBufferChannels];
};

class CBassNode : public CInPlaceNode {
public:
    // Links behind the upstream; only float periods are supported (STATUS_NOT_SUPPORTED otherwise).
    CBassNode(NTSTATUS* status, INodeOutput* upstream);

    // Control: only stored; the design follows at the next period.
    void SetBoostFrequency(LONG hz) { BoostFrequency = hz; }
    void SetBoostGain(float gain) { BoostGain = gain; }
    void SetCrossoverFrequency(LONG hz) { CrossoverFrequency = hz; }
    void SetSubwooferGain(float gain) { SubwooferGain = gain; }

    // What the last period was prepared for.
    ULONG AppliedChannelCount = 0;
    ULONG AppliedRate = 0;
    BYTE Active = 0;
    LONG AppliedFrequency = 0;
    float AppliedBoostGain = 1.0f;
    float AppliedSubwooferGain = 1.0f;
    CBassSectionBank BoostBank;
    // Per position: previous input and output of the satellite high-pass; position 3 holds the
    // subwoofer low-pass instead: previous two inputs, previous two outputs.
    float ChannelStates[RenderBufferChannels][4] = {};
    // hp_b0, hp_b1, hp_a1, then lp_b0, lp_b1, lp_b2, lp_a1, lp_a2.
    float Crossover[8] = {};
    // Bit 0 clears every filter state, bit 1 redesigns.
    LONG Pending = -1;

    // Written by the property handlers, read once per period by the render thread.
    std::atomic<BYTE> BoostEnabled{0};
    std::atomic<LONG> BoostFrequency{100};
    std::atomic<float> BoostGain{1.0f};
    std::atomic<BYTE> ManagementEnabled{0};
    std::atomic<LONG> CrossoverFrequency{100};
    std::atomic<float> SubwooferGain{1.0f};

    // Which job the filters were last prepared for (with LFE: management).
    bool AppliedManagement = false;

protected:
    void OnRun() override { ClearRequested = true; }
    void ProcessPeriod(RenderBuffer& buffer) override;

private:
    void UpdateCoefficients();
    void DesignFilters(CBassSectionBank& bank, float G, float fn);
    void DesignCrossover(float fn);
    void Process(RenderBuffer& buffer);
    void ProcessChannels(RenderBuffer& buffer);

    // Set by a transition to run, consumed by the next period.
    std::atomic<bool> ClearRequested{false};
};
