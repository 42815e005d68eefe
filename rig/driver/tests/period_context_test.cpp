// The period a client stream commits its reads against reaches it through every node of the graph, also
// through a node that renders into a buffer of its own and hands on nothing but audio.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "driver/control/voice_pin.h"
#include "driver/engine/output_stream.h"
#include "driver/engine/period_buffer.h"
#include "outside/card/card_pin.h"
#include "rig/testing/driver_image.h"
#include "rig/testing/driver_streams.h"

namespace {

using driver_streams::kLimiterDelay;

// Renders its upstream into its own blocks, then copies the samples across: no field of the caller's
// buffer goes up, and nothing of the period is copied.
class OwnBufferNode : public CChainNode {
public:
    explicit OwnBufferNode(INodeOutput* upstream) : CChainNode(upstream)
    {
        OutputFormat = InputFormat;
        EXPECT_EQ(m_Own.Allocate(4096, 0), STATUS_SUCCESS);
    }
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) override
    {
        RenderBuffer own{};
        own.Frames = buffer.Frames;
        for (ULONG p = 0; p < RenderBufferChannels; ++p) own.Channel[p] = m_Own.Buffer.Channel[p];
        const NTSTATUS status = Upstream->Render(own, period);
        ULONG positions[RenderBufferChannels];
        const ULONG channels = WalkPositions(InputFormat, positions);
        for (ULONG k = 0; k < channels; ++k)
            std::copy_n(own.Channel[positions[k]], buffer.Frames, buffer.Channel[positions[k]]);
        ++Renders;
        return status;
    }
    ULONG Renders = 0;

private:
    CPeriodBuffer m_Own;
};

class PeriodContextTest : public ::testing::Test {
protected:
    void SetUp() override { image.Start(); }
    void TearDown() override { streams.CloseAll(); }

    // Puts the node between the engine and the first node of the output chain, as a stage of the chain.
    void Splice(OwnBufferNode*& node)
    {
        CMutexLock graph(image.Filter()->GraphMutex());
        CRenderEngine& engine = image.Filter()->Engine();
        CStreamNode* first = engine.Downstream;
        ASSERT_NE(first, nullptr);
        node = new OwnBufferNode(&engine);
        owned.reset(node);
        node->Downstream = first;
        first->Upstream = node;
    }

    // Queues `count` writes of one card period each on a stopped pin and plays them one period at a time:
    // the client bytes the pin has counted as played after each period. The writes are kept.
    std::vector<ULONGLONG> PlayedPerPeriod(HANDLE pin, ULONG count)
    {
        PVOID head = nullptr;
        EXPECT_TRUE(image.Filter()->VoicePins().GetHead(&head, nullptr));
        auto* stream = static_cast<CClientStream*>(head);
        const ULONG frames = streams.PeriodFrames();
        writes.clear();
        for (ULONG w = 0; w < count; ++w) {
            writes.push_back(std::make_unique<QueuedWrite>(
                pin, Frames16(frames, 2, [w, frames](ULONG c, ULONG i) {
                    return static_cast<int16_t>(1000 + w * frames + i + 7 * c);
                })));
        }
        streams.Run(pin);
        std::vector<ULONGLONG> played;
        for (ULONG p = 0; p < count + 8; ++p) {
            streams.RunPeriods(1);
            CMutexLock hold(stream->Lock());
            played.push_back(stream->PlayOffset());
        }
        return played;
    }

    kernel_host::ManualClockScope manual;
    DriverImage image;
    driver_streams::Streams streams{image};
    std::vector<std::unique_ptr<QueuedWrite>> writes;
    std::unique_ptr<OwnBufferNode> owned;  // outlives the graph: declared after the streams, it goes last
};

TEST_F(PeriodContextTest, ANodeWithItsOwnBufferStillLetsClientWritesCompletePeriodByPeriod)
{
    constexpr ULONG kWrites = 12;
    std::vector<ULONGLONG> plain;
    {
        HANDLE pin = streams.Open(card_test::PcmFormat(2, 48000, 16));
        ASSERT_NE(pin, nullptr);
        plain = PlayedPerPeriod(pin, kWrites);
        streams.Close(pin);
        for (auto& write : writes) EXPECT_EQ(write->Join(), STATUS_SUCCESS);
    }

    HANDLE pin = streams.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(pin, nullptr);
    OwnBufferNode* node = nullptr;
    Splice(node);
    ASSERT_NE(node, nullptr);
    const size_t before = streams.Sink()->Frames();
    const std::vector<ULONGLONG> spliced = PlayedPerPeriod(pin, kWrites);
    EXPECT_GT(node->Renders, kWrites) << "every period went through the node";

    // The pin counts its bytes played as it does without the node: one period's worth a period once the
    // ring is full, until all of them are.
    EXPECT_EQ(spliced, plain);
    const ULONG periodBytes = streams.PeriodFrames() * 4;
    ASSERT_EQ(spliced.back(), ULONGLONG{kWrites} * periodBytes);
    size_t first = 0;
    while (spliced[first] == 0) ++first;
    for (size_t p = first; p < first + kWrites; ++p)
        EXPECT_EQ(spliced[p], (p - first + 1) * periodBytes) << "period " << p;

    // And the audio it copied is the client's, sample for sample.
    const ULONG frames = streams.PeriodFrames();
    for (ULONG c = 0; c < 2; ++c) {
        const std::vector<double> played = streams.Sink()->Channel(c);
        ASSERT_GE(played.size(), before + kLimiterDelay + kWrites * frames);
        for (size_t i = 0; i < kWrites * frames; ++i)
            ASSERT_EQ(played[before + kLimiterDelay + i], (1000.0 + i + 7 * c) / 32768.0) << c << " " << i;
    }
    // A write still queued is cancelled by the close: it fails here instead of waiting forever.
    streams.Close(pin);
    for (auto& write : writes) EXPECT_EQ(write->Join(), STATUS_SUCCESS) << "each write completed";
}

}  // namespace
