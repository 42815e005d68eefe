/*
 * Checks how stream nodes in a chain hand samples, formats and states to one another, using a root
 * that makes numbers, two doubling nodes and an end that records. Rendering and format requests
 * start at a late node and are pulled from the root, while input formats and state changes run
 * down towards the end. Links are made as a node is constructed on its upstream and cut as it is
 * destroyed, so a chain is built from the root and taken down from the end. The remaining tests
 * cover the walk over channel positions, the period buffer's layout and the parameter client's
 * link to its model.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "driver/engine/param_client.h"
#include "driver/engine/period_buffer.h"
#include "driver/engine/stream_node.h"
#include "driver/engine/testing/test_formats.h"

namespace {

// The root of a test chain: fills every block of the walked positions with 1, 2, 3 ...
class TestSource : public INodeOutput {
public:
    // Counts the call before judging it, so a refused request counts too. The refusal returns
    // ahead of the assignment, so OutputFormat still holds the last format accepted.
    NTSTATUS RequestFormat(SampleFormat& format) override
    {
        ++requests;
        if (format.SampleRate == 22050) {
            return STATUS_UNSUCCESSFUL;  // a rate the root refuses
        }
        OutputFormat = format;
        return STATUS_SUCCESS;
    }
    // OutputFormat decides which blocks are filled; the others stay untouched. With failRender set
    // it returns before any write, so a test can see that the buffer is unchanged.
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext&) override
    {
        if (failRender) {
            return STATUS_DEVICE_NOT_READY;
        }
        ULONG positions[RenderBufferChannels];
        const ULONG n = WalkPositions(OutputFormat, positions);
        for (ULONG k = 0; k < n; ++k) {
            for (ULONG i = 0; i < buffer.Frames; ++i) {
                buffer.Channel[positions[k]][i] = static_cast<float>(i + 1);
            }
        }
        return STATUS_SUCCESS;
    }
    int requests = 0;
    bool failRender = false;
};

// A node that doubles every sample and counts its rate set-ups.
class Doubler : public CChainNode {
public:
    using CChainNode::CChainNode;
    int rateChanges = 0;
    bool refuseRate = false;

protected:
    NTSTATUS OnRateChange(const SampleFormat&) override
    {
        ++rateChanges;
        return refuseRate ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
    }
    // Overwrites the block it reads, so two of these nodes in a row turn a source sample of 3 into
    // 12.
    void ProcessChannel(ULONG, float* block, ULONG frames) override
    {
        for (ULONG i = 0; i < frames; ++i) {
            block[i] = 2.0f * block[i];
        }
    }
};

// The end of a chain, like the output stream: consumes only.
class TestSink : public CStreamNode {
public:
    using CStreamNode::CStreamNode;
    // A refused state is not recorded, so states lists only the accepted ones, in order of
    // arrival.
    NTSTATUS SetState(KSSTATE state) override
    {
        if (refuse) {
            return STATUS_DEVICE_NOT_READY;
        }
        states.push_back(state);
        return STATUS_SUCCESS;
    }
    NTSTATUS OnInputFormat(const SampleFormat& format) override
    {
        if (refuse) {
            return STATUS_DEVICE_NOT_READY;
        }
        InputFormat = format;
        return STATUS_SUCCESS;
    }
    std::vector<KSSTATE> states;
    bool refuse = false;
};

// The nodes refer to their neighbours by pointer, so source is a direct member declared first and
// outlives the nodes hung on it.
struct Chain {
    TestSource source;
    std::unique_ptr<Doubler> first, second;
    std::unique_ptr<TestSink> sink;

    Chain()
    {
        // Set before the first node is built, because a node copies its upstream's output format
        // as its own input format at construction.
        source.OutputFormat = Stereo48k;
        first.reset(new Doubler(&source));
        first->OutputFormat = Stereo48k;
        second.reset(new Doubler(first.get()));
        sink.reset(new TestSink(second.get()));
    }
    // Runs from the end towards the root: a node being destroyed clears its upstream's Downstream
    // pointer, so that upstream must still exist.
    ~Chain()
    {
        sink.reset();
        second.reset();
        first.reset();
    }
};

TEST(WalkPositions, PositionsFollowTheMask)
{
    struct Case {
        ULONG mask;
        ULONG channels;
        std::vector<ULONG> positions;
    };
    // The channel count caps the walk, and mask bits without a block are passed over: 0x3006 sets
    // bits 1, 2, 12 and 13, so three channels still give only positions 1 and 2. A zero mask
    // counts up from position 0 instead.
    const Case cases[] = {
        {0x33, 4, {0, 1, 4, 5}},           {0, 4, {0, 1, 2, 3}},      {0x80000003, 2, {0, 1}},
        {0x60F, 6, {0, 1, 2, 3, 9, 10}},   {0x3, 0, {}},              {0x1, 3, {0}},  // too few positions
        {0x800, 1, {11}},                  {0, 14, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {0x3F, 2, {0, 1}},                 {0x3006, 3, {1, 2}},       {0x3000, 2, {}},  // no block above 11
        {0xFFF, 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},          {0x30, 1, {4}},
    };
    for (const Case& c : cases) {
        const SampleFormat format{48000, 5, c.channels, c.mask};
        ULONG positions[RenderBufferChannels];
        const ULONG n = WalkPositions(format, positions);
        EXPECT_EQ(std::vector<ULONG>(positions, positions + n), c.positions) << std::hex << c.mask;
        // Built from the expected positions and not taken from c.mask, as the two differ when the
        // walk stops early: 0x3F with two channels must give 0x3.
        ULONG mask = 0;
        for (ULONG p : c.positions) {
            mask |= 1u << p;
        }
        EXPECT_EQ(PositionMask(format), mask) << std::hex << c.mask;
        // An empty walk answers 0, the same as one that starts at position 0, so the value alone
        // does not tell them apart.
        EXPECT_EQ(FirstPosition(format), c.positions.empty() ? 0 : c.positions[0]) << std::hex << c.mask;
    }
}

TEST(StreamNode, ChainLinksInOrderAndUnlinksFromTheEnd)
{
    Chain chain;
    EXPECT_EQ(chain.first->Upstream, &chain.source);
    EXPECT_EQ(chain.source.Downstream, chain.first.get());
    EXPECT_EQ(chain.first->InputFormat, Stereo48k);
    EXPECT_EQ(chain.second->Upstream, static_cast<INodeOutput*>(chain.first.get()));
    EXPECT_EQ(chain.first->Downstream, chain.second.get());
    EXPECT_EQ(chain.second->InputFormat, Stereo48k);  // the first node's output at construction
    EXPECT_EQ(chain.sink->Upstream, static_cast<INodeOutput*>(chain.second.get()));
    // A new node's own output side starts clear.
    EXPECT_EQ(chain.second->Downstream, chain.sink.get());
    EXPECT_EQ(chain.second->State, KSSTATE_STOP);
    EXPECT_EQ(chain.second->OutputFormat, SampleFormat{});

    chain.sink.reset();
    EXPECT_EQ(chain.second->Downstream, nullptr);
    chain.second.reset();
    EXPECT_EQ(chain.first->Downstream, nullptr);
    chain.first.reset();
    EXPECT_EQ(chain.source.Downstream, nullptr);
}

TEST(StreamNode, RenderPullsThroughTheChainAndWorksInPlace)
{
    Chain chain;
    const SampleFormat quad{48000, SampleTypeFloat, 4, 0x33};
    // The formats are written straight into the nodes, without an announcement, so each has to be
    // set by hand for the chain to agree on the blocks.
    chain.source.OutputFormat = quad;
    chain.first->InputFormat = quad;
    chain.second->InputFormat = quad;

    CPeriodBuffer period;
    ASSERT_EQ(period.Allocate(8, 0), STATUS_SUCCESS);
    // Copies the descriptor, not the samples: its channel pointers still lead into period, which
    // must outlive it. Frames can then be cut to 4 without changing period's own count.
    RenderBuffer buffer = period.Buffer;
    buffer.Frames = 4;
    for (ULONG p = 0; p < RenderBufferChannels; ++p) {
        buffer.Channel[p][0] = -1.0f;
    }
    ASSERT_EQ(chain.second->Render(buffer, PeriodContext(0)), STATUS_SUCCESS);
    for (ULONG p = 0; p < RenderBufferChannels; ++p) {
        const bool walked = p == 0 || p == 1 || p == 4 || p == 5;
        // The source's first sample is 1 and is doubled twice, giving 4; its fourth sample is 4
        // and ends as 16.
        EXPECT_EQ(buffer.Channel[p][0], walked ? 4.0f : -1.0f) << "block " << p;
    }
    EXPECT_EQ(buffer.Channel[5][3], 16.0f);

    // An upstream failure comes back unchanged and nothing is processed.
    buffer.Channel[0][0] = 7.0f;
    chain.source.failRender = true;
    EXPECT_EQ(chain.second->Render(buffer, PeriodContext(0)), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(buffer.Channel[0][0], 7.0f);
}

// The raw codes are STATUS_NOT_SUPPORTED (0xC00000BB) for the changed sample type,
// STATUS_INVALID_DEVICE_STATE (0xC0000184) for a running node and STATUS_UNSUCCESSFUL (0xC0000001)
// for a missing downstream.
TEST(StreamNode, OnInputFormatRefusals)
{
    Chain chain;
    chain.first->OutputFormat = Stereo48k;
    const SampleFormat before = chain.first->InputFormat;

    SampleFormat int16 = Stereo48k;
    int16.SampleType = 2;
    EXPECT_EQ(static_cast<ULONG>(chain.first->OnInputFormat(int16)), 0xC00000BBu);
    EXPECT_EQ(chain.first->InputFormat, before);
    EXPECT_EQ(chain.first->OutputFormat, Stereo48k);

    chain.first->State = KSSTATE_RUN;
    EXPECT_EQ(static_cast<ULONG>(chain.first->OnInputFormat(SampleFormat{44100, 5, 2, 3})), 0xC0000184u);
    EXPECT_EQ(chain.first->InputFormat, before);
    // Leaves RUN again, so that the next refusal comes from the sink and not from the state check.
    chain.first->State = KSSTATE_PAUSE;

    // A downstream refusal comes back unchanged and the node keeps its formats.
    chain.sink->refuse = true;
    const SampleFormat quad{48000, 5, 4, 0x33};
    EXPECT_EQ(chain.first->OnInputFormat(quad), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(chain.first->InputFormat, before);
    EXPECT_EQ(chain.first->OutputFormat, Stereo48k);

    // Without a downstream a changed output cannot be announced.
    chain.sink.reset();
    // Stereo here makes quad a change of output, which needs a downstream to take it.
    chain.second->OutputFormat = Stereo48k;
    EXPECT_EQ(static_cast<ULONG>(chain.second->OnInputFormat(quad)), 0xC0000001u);
}

TEST(StreamNode, OnInputFormatTravelsDownstream)
{
    Chain chain;
    const SampleFormat surround{44100, 5, 6, 0x3F};
    ASSERT_EQ(chain.first->OnInputFormat(surround), STATUS_SUCCESS);
    EXPECT_EQ(chain.first->InputFormat, surround);
    EXPECT_EQ(chain.first->OutputFormat, surround);
    EXPECT_EQ(chain.second->OutputFormat, surround);
    EXPECT_EQ(chain.sink->InputFormat, surround);
    EXPECT_EQ(chain.first->rateChanges, 1);
    EXPECT_EQ(chain.second->rateChanges, 1);

    // Same rate again: no rate set-up; nothing new to announce stops at the first node.
    chain.sink->InputFormat = SampleFormat{};
    ASSERT_EQ(chain.first->OnInputFormat(surround), STATUS_SUCCESS);
    EXPECT_EQ(chain.first->rateChanges, 1);
    // The format cleared above is still empty, which shows that the repeated announcement never
    // reached the sink.
    EXPECT_EQ(chain.sink->InputFormat, SampleFormat{});

    // A refused rate set-up answers STATUS_NOT_SUPPORTED and keeps the old output format.
    chain.second->refuseRate = true;
    // The hook's own STATUS_UNSUCCESSFUL is not passed on: the second node answers
    // STATUS_NOT_SUPPORTED in its place, and the first hands that back.
    EXPECT_EQ(chain.first->OnInputFormat(SampleFormat{96000, 5, 6, 0x3F}), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(chain.second->OutputFormat, surround);
}

TEST(StreamNode, RequestFormatTravelsUpstreamToTheRoot)
{
    Chain chain;
    SampleFormat request{96000, 5, 2, 3};
    ASSERT_EQ(chain.second->RequestFormat(request), STATUS_SUCCESS);
    EXPECT_EQ(chain.source.OutputFormat, request);
    EXPECT_EQ(chain.first->InputFormat, request);
    EXPECT_EQ(chain.second->OutputFormat, request);
    EXPECT_EQ(chain.source.requests, 1);

    // An agreed input format is not asked again.
    ASSERT_EQ(chain.second->RequestFormat(request), STATUS_SUCCESS);
    EXPECT_EQ(chain.source.requests, 1);

    // The root's refusal comes back unchanged and every node keeps its formats.
    SampleFormat refused{22050, 5, 2, 3};
    EXPECT_EQ(chain.second->RequestFormat(refused), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(chain.second->OutputFormat, request);
    EXPECT_EQ(chain.first->InputFormat, request);

    // While running, another sample type is refused.
    chain.second->State = KSSTATE_RUN;
    // Differs from the agreed format in the sample type alone, so neither rate nor layout can be
    // the cause of the refusal.
    SampleFormat int16{96000, 2, 2, 3};
    EXPECT_EQ(chain.second->RequestFormat(int16), STATUS_INVALID_DEVICE_STATE);
}

// A node takes on a state only after its downstream has accepted it, so a refusal at the sink
// leaves both doublers in RUN.
TEST(StreamNode, SetStateTravelsDownstreamFirst)
{
    Chain chain;
    for (KSSTATE s : {KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN}) {
        ASSERT_EQ(chain.first->SetState(s), STATUS_SUCCESS);
    }
    EXPECT_EQ(chain.first->State, KSSTATE_RUN);
    EXPECT_EQ(chain.second->State, KSSTATE_RUN);
    EXPECT_EQ(chain.sink->states, (std::vector<KSSTATE>{KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN}));

    chain.sink->refuse = true;
    EXPECT_EQ(chain.first->SetState(KSSTATE_STOP), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(chain.first->State, KSSTATE_RUN);
    EXPECT_EQ(chain.second->State, KSSTATE_RUN);

    chain.sink.reset();
    EXPECT_EQ(static_cast<ULONG>(chain.second->SetState(KSSTATE_STOP)), 0xC0000001u);
    EXPECT_EQ(chain.second->State, KSSTATE_RUN);
}

TEST(PeriodBuffer, BlocksAreAlignedAtTheStrideBehindTheLeadIn)
{
    for (ULONG capacity : {128u, 130u, 5888u}) {
        for (ULONG leadIn : {0u, 48u, 80u}) {
            CPeriodBuffer buffer;
            ASSERT_EQ(buffer.Allocate(capacity, leadIn), STATUS_SUCCESS);
            EXPECT_EQ(buffer.Buffer.Frames, capacity);
            // Rounds up to whole groups of four floats, or 16 bytes, so that an aligned first
            // block keeps the later ones aligned: a capacity of 130 gives 132.
            const ULONG stride = (capacity + 3) / 4 * 4;
            for (ULONG p = 0; p < RenderBufferChannels; ++p) {
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.Buffer.Channel[p]) % 16, 0u);
                if (p > 0) {
                    EXPECT_EQ(buffer.Buffer.Channel[p] - buffer.Buffer.Channel[p - 1], stride);
                }
            }
            // History goes into the lead-in, and kernels may run 7 samples past the last block.
            float* first = buffer.Buffer.Channel[0];
            for (ULONG i = 1; i <= leadIn; ++i) {
                // The cast comes before the minus because negating the unsigned i would wrap to a
                // huge positive value.
                first[-static_cast<long>(i)] = 1.0f;
            }
            float* last = buffer.Buffer.Channel[RenderBufferChannels - 1];
            // Rounds up to a multiple of eight: 130 gives 136, four samples beyond the stride of
            // 132, so the allocation has to reach past the last block.
            for (ULONG i = 0; i < (capacity + 7) / 8 * 8; ++i) {
                EXPECT_EQ(last[i], 0.0f);  // zero-filled
                last[i] = 1.0f;
            }
        }
    }
    CPeriodBuffer buffer;
    // Six floats are 24 bytes, not a multiple of 16; the lead-ins accepted above are multiples of
    // four floats.
    EXPECT_EQ(buffer.Allocate(128, 6), STATUS_INVALID_PARAMETER);  // blocks would lose alignment
    EXPECT_EQ(buffer.Allocation, nullptr);
}

class CountingModel : public IParamModel {
public:
    void UpdatePeriod(CParamClient&) override { ++updates; }
    int updates = 0;
};

// The client links to a model without owning it: both models live on this test's stack, declared
// ahead of the client so that they outlast it. Detaching names the model, so one that is no longer
// linked cannot drop its successor.
TEST(ParamClient, AttachAndDetachTheModel)
{
    CountingModel first, second;
    CParamClient client;
    client.AttachModel(&first);
    EXPECT_EQ(client.Model, &first);
    client.Model->UpdatePeriod(client);
    EXPECT_EQ(first.updates, 1);
    client.DetachModel(&second);  // not the linked one: stays
    EXPECT_EQ(client.Model, &first);
    client.DetachModel(&first);
    EXPECT_EQ(client.Model, nullptr);
}

}  // namespace
