#pragma once
// Keeps the finished mix below full scale before it is converted to the card's sample type: every channel
// is delayed by 3 ms and its gain moved so that the largest magnitude of the window leaving now and the
// 3 ms behind it comes out at the ceiling. Channels are limited on their own, never linked.
#include <atomic>

#include "driver/engine/filter_sections.h"
#include "driver/engine/stream_node.h"

// 3 ms at the highest mixing rate, 192000 Hz.
constexpr ULONG LimiterDelayCapacity = 576;

struct LimiterChannel : CDspObject {
    float DelayLine[LimiterDelayCapacity] = {};
    LONG WriteIndex = 0;    // next entry to read and overwrite, 0 .. LookAhead - 1
    ULONG LookAhead = 0;    // delay in samples: rate x 3 / 1000
    float AttackStep = 0;   // largest gain change per sample while attacking (1.0 in 5 ms)
    float ReleaseStep = 0;  // release slope (1.0 in 50 ms)
    float Gain = 1.0f;
};

// The peaks of a channel's window (its delay line, oldest first, then the block) as positions in it: the
// whole window's, and that of its first `frames` positions, the samples that leave in this block.
// The earliest position wins a tie; a NaN is no peak; with no sample above zero the peak is 0 at 0.
struct LimiterPeaks {
    float Peak = 0.0f;
    ULONG At = 0;
    float Leaving = 0.0f;
    ULONG LeavingAt = 0;
};

class CLimiterNode : public CChainNode {
public:
    CLimiterNode(NTSTATUS* status, INodeOutput* upstream);

    NTSTATUS SetState(KSSTATE state) override;
    void Process(RenderBuffer& buffer) override;

    static void SetRate(LimiterChannel& channel, ULONG rate);
    static void ResetChannel(LimiterChannel& channel);
    // Limits one channel of one period in place.
    static void TrackPeaks(LimiterChannel& channel, float* block, ULONG frames);
    static LimiterPeaks FindPeaks(const LimiterChannel& channel, const float* block, ULONG frames);

    LimiterChannel ChannelStates[RenderBufferChannels];
    // Set by request threads, taken by the render thread at the start of a period.
    std::atomic<bool> ResetPending{false};

protected:
    NTSTATUS OnRateChange(const SampleFormat& input) override;
    void ProcessChannel(ULONG position, float* block, ULONG frames) override;

private:
    void SetRateAll(ULONG rate);
};
