#pragma once
// The render graph's node model. Every node that consumes audio is a CStreamNode; a node that
// produces audio has an INodeOutput (behind its CStreamNode part, or alone for a pure source).
// Formats travel downstream (OnInputFormat) and requests upstream (RequestFormat); state travels
// downstream (SetState); audio is pulled from the end of the chain (Render).
#include <atomic>
#include <bit>

#include "driver/core/base/pool.h"
#include "driver/core/base/sample_format.h"
#include "platform/base/ntstatus.h"
#include "platform/ks/ks_types.h"

constexpr ULONG RenderBufferChannels = 12;
constexpr ULONG SampleTypeFloat = 5;

// One period of audio. Channel blocks are addressed by speaker position, never by channel ordinal.
struct RenderBuffer {
    ULONG Frames;  // frames in each block for this call
    float* Channel[RenderBufferChannels];  // float for sample type 5; other types are cast
};

// The period being rendered, as the end of the graph started it. Every Render of the period is handed the
// same context beside its buffer, so a node that renders its upstream into a buffer of its own passes the
// period on without copying anything. Made only by whoever starts a period; never copied.
class PeriodContext {
public:
    explicit PeriodContext(ULONG slot) : Slot(slot) {}
    PeriodContext(const PeriodContext&) = delete;
    PeriodContext& operator=(const PeriodContext&) = delete;

    // The output ring slot this period fills: the client streams commit what they read against it.
    const ULONG Slot;
};

// The position walk: the speaker position of each channel of a format, in channel order. With a
// mask of 0 the positions are 0 .. Channels-1; bit 31 is ignored. Stops at the last block, so a
// format whose mask names too few positions walks only the channels it can place.

// The walked positions as a mask: the mask's lowest Channels positions below the last block, or
// without a mask the first Channels blocks. Inline, as every node asks for it every period.
inline ULONG PositionMask(const SampleFormat& format)
{
    constexpr ULONG Blocks = (1u << RenderBufferChannels) - 1;
    const ULONG mask = format.ChannelMask & 0x7FFFFFFFu;
    if (mask == 0) {
        return format.Channels >= RenderBufferChannels ? Blocks : (1u << format.Channels) - 1;
    }
    // The lowest `Channels` bits of the mask: those the walk leaves once it has cleared as many.
    const ULONG present = mask & Blocks;
    ULONG left = present;
    for (ULONG k = format.Channels; k != 0 && left != 0; --k) {
        left &= left - 1;
    }
    return present ^ left;
}

// Returns the number of channels walked.
inline ULONG WalkPositions(const SampleFormat& format, ULONG (&positions)[RenderBufferChannels])
{
    ULONG walked = 0;
    for (ULONG left = PositionMask(format); left != 0; left &= left - 1) {
        positions[walked++] = static_cast<ULONG>(std::countr_zero(left));
    }
    return walked;
}

// A source's destination blocks in a buffer: the block of each walked channel's position, as bytes.
// Returns the number of channels walked.
ULONG ChannelBlocks(const SampleFormat& format, const RenderBuffer& buffer, BYTE* (&blocks)[RenderBufferChannels]);

// `count` interleaved frames of `frameSize` bytes, each holding `channels` samples of `sampleSize` bytes
// (1 to 4) first, to the channel blocks, each block advanced past them. What a client pin does with its
// stream: packed frames go through the active kernel table's mover.
void SpreadFrames(BYTE* (&blocks)[RenderBufferChannels], ULONG channels, ULONG sampleSize, ULONG frameSize,
                  const BYTE* frames, ULONG count);

// The first walked position (0 when the format walks none).
inline ULONG FirstPosition(const SampleFormat& format)
{
    // PositionMask's lowest bit without its walk: a format with channels walks its mask's lowest position
    // first, and one without a mask walks from 0.
    const ULONG mask = format.ChannelMask & 0x7FFFFFFFu & ((1u << RenderBufferChannels) - 1);
    return format.Channels != 0 && mask != 0 ? static_cast<ULONG>(std::countr_zero(mask)) : 0;
}

class INodeOutput;

class CStreamNode : public PoolAllocated {
public:
    // Links onto the upstream output (null for a node nothing links, such as a voice): stores it,
    // becomes its downstream and takes its output format as this node's input format.
    explicit CStreamNode(INodeOutput* upstream);
    CStreamNode(const CStreamNode&) = delete;
    CStreamNode& operator=(const CStreamNode&) = delete;
    // Unlinks from the upstream; the nodes downstream of this one must be gone already.
    virtual ~CStreamNode();

    virtual NTSTATUS SetState(KSSTATE state) = 0;
    virtual NTSTATUS OnInputFormat(const SampleFormat& format) = 0;
    // Steps back to `state` after a stop that only offered the chain a format it refused: the signal goes on
    // where it was, so a node keeps what it holds of it (look-ahead, filter memories) instead of starting a
    // run afresh. A node that holds nothing steps as SetState does.
    virtual NTSTATUS Restart(KSSTATE state) { return SetState(state); }

    INodeOutput* Upstream = nullptr;
    SampleFormat InputFormat{};
};

class INodeOutput {
public:
    virtual NTSTATUS RequestFormat(SampleFormat& format) = 0;
    virtual NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) = 0;

    CStreamNode* Downstream = nullptr;
    // Stepped by request threads, read by the render thread each period.
    std::atomic<KSSTATE> State{KSSTATE_STOP};
    SampleFormat OutputFormat{};

protected:
    ~INodeOutput() = default;
};

// A node's step passed downstream (as a restart when asked), kept as the node's state only when that
// succeeded; without a downstream, STATUS_UNSUCCESSFUL.
NTSTATUS PassStateDown(INodeOutput& node, KSSTATE state, bool restart);

// A node of the output chain or an effect processor: consumes and produces, and follows the rules
// shared by all of them. A node adds its own output type, its input request, its rate-dependent
// set-up and its in-place processing.
class CChainNode : public CStreamNode, public INodeOutput {
public:
    explicit CChainNode(INodeOutput* upstream);

    // Passes the state downstream first and keeps it only when that succeeded.
    NTSTATUS SetState(KSSTATE state) override;
    // The same, passed down as a restart.
    NTSTATUS Restart(KSSTATE state) override;
    NTSTATUS OnInputFormat(const SampleFormat& format) override;
    NTSTATUS RequestFormat(SampleFormat& format) override;
    // Renders the upstream into the same buffer, then processes it in place.
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) override;

protected:
    // The output format for an announced input (default: the input, as float).
    virtual SampleFormat DeriveOutputFormat(const SampleFormat& input) const;
    // What to ask of the upstream for a requested output (default: the request, as float).
    virtual SampleFormat BuildInputRequest(const SampleFormat& output) const;
    // Re-initialises rate-dependent state; a failure refuses the format.
    virtual NTSTATUS OnRateChange(const SampleFormat& input);
    // Processes one rendered period in place (default: each channel in position-walk order).
    virtual void Process(RenderBuffer& buffer);
    virtual void ProcessChannel(ULONG position, float* block, ULONG frames);

private:
    // Stores the agreed input format and re-initialises when its rate changed.
    NTSTATUS AdoptInputFormat(const SampleFormat& input);
};
