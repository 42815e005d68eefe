/*
 * Checks the node that turns float audio from upstream into the sample type its consumer requests.
 * Each test builds a Converter, usually requests a format, renders one period into poisoned byte
 * blocks, and then compares both the converted samples and the bytes that should not have been
 * written. The remaining tests cover the work buffer's size, failures from upstream, and the
 * formats and states in which the node refuses a change.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/effects/format_converter_node.h"
#include "driver/engine/testing/test_nodes.h"

namespace {

// A fill byte that shows where nothing was written; a block still full of it was never touched.
constexpr BYTE kPoison = 0xA5;

// The converter on a source, with the consumer's 12 blocks of poisoned bytes.
struct Converter {
    Converter(SampleFormat format, std::function<float(ULONG, ULONGLONG)> signal) : source(format, std::move(signal))
    {
        // Starts as a failure so that the check below passes only if the constructor itself
        // reports success.
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        node = std::make_unique<CFormatConverterNode>(&status, &source, 30000);
        EXPECT_EQ(status, STATUS_SUCCESS);
        sink = std::make_unique<CTestSinkNode>(node.get());
        // Room for the longest period, 576 frames, at the widest sample, 4 bytes. Positions
        // missing from the format get a block too, so a stray write there shows up in the poison.
        blocks.assign(RenderBufferChannels, std::vector<BYTE>(576 * 4, kPoison));
        for (ULONG p = 0; p < RenderBufferChannels; ++p) buffer.Channel[p] = reinterpret_cast<float*>(blocks[p].data());
    }
    ~Converter()
    {
        // The sink was built on the node and the node on the source, so they go in the reverse
        // order.
        sink.reset();
        node.reset();
    }
    NTSTATUS Render(ULONG frames)
    {
        buffer.Frames = frames;
        return node->Render(buffer, PeriodContext(0));
    }
    bool Untouched(ULONG p) const
    {
        for (BYTE b : blocks[p])
            if (b != kPoison) return false;
        return true;
    }
    CTestSourceNode source;
    std::unique_ptr<CFormatConverterNode> node;
    std::unique_ptr<CTestSinkNode> sink;
    std::vector<std::vector<BYTE>> blocks;
    RenderBuffer buffer{};
};

template <class T>
T Sample(const std::vector<BYTE>& block, ULONG index, ULONG width = sizeof(T))
{
    // Copying bytes avoids reading a T through a pointer into a byte vector.
    T value{};
    std::memcpy(&value, block.data() + index * width, width);
    return value;
}

LONG Int24(const std::vector<BYTE>& block, ULONG index)
{
    // The three little-endian bytes go into the top of the word, so the arithmetic shift back by 8
    // carries the sign down: 00 00 80 becomes 0x80000000 and then -8388608.
    const ULONG word = ULONG{block[index * 3]} << 8 | ULONG{block[index * 3 + 1]} << 16 | ULONG{block[index * 3 + 2]} << 24;
    return static_cast<LONG>(word) >> 8;
}

TEST(FormatConverterNode, ConvertsIntoEverySampleTypeTheConsumerAsks)
{
    // Full scale both ways, silence and half scale; the signal repeats every 4 frames, so sample
    // indexes 0 to 3 below match this order.
    const float values[] = {1.0f, -1.0f, 0.0f, 0.5f};
    auto signal = [&](ULONG, ULONGLONG f) { return values[f % 4]; };
    for (ULONG type = 1; type <= 5; ++type) {
        Converter c({48000, SampleTypeFloat, 1, 0}, signal);
        SampleFormat request{48000, type, 1, 0};
        ASSERT_EQ(c.node->RequestFormat(request), STATUS_SUCCESS) << type;
        EXPECT_EQ(c.node->OutputFormat.SampleType, type);
        EXPECT_EQ(c.source.OutputFormat.SampleType, SampleTypeFloat);  // asked upstream as float
        ASSERT_EQ(c.Render(128), STATUS_SUCCESS);
        const auto& b = c.blocks[0];
        switch (type) {
            case 1:
                // Type 1 is unsigned with silence at 128, so 0.5 lands on 128 + 64 = 192 and full
                // scale is limited to 255.
                EXPECT_EQ(b[0], 255);
                EXPECT_EQ(b[1], 0);
                EXPECT_EQ(b[2], 128);
                EXPECT_EQ(b[3], 192);
                // 128 frames of one byte fill bytes 0 to 127; the next one must keep its poison.
                // The other cases check the same edge at 128 times their sample width.
                EXPECT_EQ(b[128], kPoison);
                break;
            case 2:
                // 1.0 x 32768 does not fit in 16 bits and is clamped to 32767, while -1.0 reaches
                // -32768 exactly.
                EXPECT_EQ(Sample<SHORT>(b, 0), 32767);
                EXPECT_EQ(Sample<SHORT>(b, 1), -32768);
                EXPECT_EQ(Sample<SHORT>(b, 2), 0);
                EXPECT_EQ(Sample<SHORT>(b, 3), 16384);
                EXPECT_EQ(b[256], kPoison);
                break;
            case 3:
                // Packed in 3 bytes per sample, with a scale of 2^23: 0.5 gives 4194304.
                EXPECT_EQ(Int24(b, 0), 8388607);
                EXPECT_EQ(Int24(b, 1), -8388608);
                EXPECT_EQ(Int24(b, 3), 4194304);
                EXPECT_EQ(b[384], kPoison);
                break;
            case 4:
                EXPECT_EQ(Sample<LONG>(b, 0), 0x7FFFFFFF);
                EXPECT_EQ(Sample<LONG>(b, 1), static_cast<LONG>(0x80000000u));
                EXPECT_EQ(Sample<LONG>(b, 3), 0x40000000);
                EXPECT_EQ(b[512], kPoison);
                break;
            case 5:
                // Float to float must be bit-exact, with no scaling or clamping visible.
                for (ULONG i = 0; i < 128; ++i) ASSERT_EQ(Sample<float>(b, i), values[i % 4]) << i;
                EXPECT_EQ(b[512], kPoison);
                break;
        }
    }
}

TEST(FormatConverterNode, ConvertsThePresentPositionsIntoTheSameBlocks)
{
    struct Case {
        ULONG channels, mask;
        // Positions expected to hold samples, one for each mask bit: 0x60F sets bits 0 to 3, 9 and
        // 10. With mask 0 the channels take the positions from 0 upwards.
        std::vector<ULONG> converted;
    } cases[] = {
        {6, 0x3F, {0, 1, 2, 3, 4, 5}},
        {6, 0x60F, {0, 1, 2, 3, 9, 10}},
        {2, 0, {0, 1}},
    };
    for (const Case& k : cases) {
        // Each position has its own constant, so a swapped block is noticed: position 9 gives 10 /
        // 16 x 32768 = 20480, which is 10 x 2048.
        Converter c({48000, SampleTypeFloat, k.channels, k.mask}, [](ULONG p, ULONGLONG) { return (p + 1) / 16.0f; });
        SampleFormat request{48000, 2, k.channels, k.mask};
        ASSERT_EQ(c.node->RequestFormat(request), STATUS_SUCCESS);
        ASSERT_EQ(c.Render(128), STATUS_SUCCESS);
        for (ULONG p = 0; p < RenderBufferChannels; ++p) {
            const bool present = std::find(k.converted.begin(), k.converted.end(), p) != k.converted.end();
            // Index 127 is the last frame of the period, so a conversion that ended early would
            // fail here.
            if (present)
                EXPECT_EQ(Sample<SHORT>(c.blocks[p], 127), static_cast<SHORT>((p + 1) * 2048)) << k.mask << " " << p;
            else
                EXPECT_TRUE(c.Untouched(p)) << k.mask << " " << p;
        }
    }
}

TEST(FormatConverterNode, WorkBufferHoldsAPeriodAtTheHighestRate)
{
    Converter c({48000, SampleTypeFloat, 2, 0x3}, [](ULONG, ULONGLONG) { return 0.0f; });
    // 3 ms at 192 kHz is 576 frames, although the source runs at 48 kHz; a later rate change
    // therefore needs no larger buffer.
    EXPECT_EQ(c.node->WorkBuffer.Buffer.Frames, 576u);
    // The channels lie back to back, one full period of floats apart, and the first starts on a
    // 16-byte boundary.
    EXPECT_EQ(c.node->WorkBuffer.Buffer.Channel[1] - c.node->WorkBuffer.Buffer.Channel[0], 576);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(c.node->WorkBuffer.Buffer.Channel[0]) % 16, 0u);
    EXPECT_EQ(c.Render(576), STATUS_SUCCESS);
    // A longer period would be rendered past the work buffer: refused, nothing converted.
    EXPECT_EQ(c.Render(577), STATUS_BUFFER_TOO_SMALL);
}

TEST(FormatConverterNode, UpstreamFailureLeavesTheBlocksUntouched)
{
    Converter c({48000, SampleTypeFloat, 2, 0x3}, [](ULONG, ULONGLONG) { return 0.5f; });
    c.source.FailRender = true;
    // The upstream status comes back unchanged, and the poison shows that no conversion ran on the
    // failed period.
    EXPECT_EQ(c.Render(128), STATUS_DEVICE_NOT_READY);
    EXPECT_TRUE(c.Untouched(0));
    EXPECT_TRUE(c.Untouched(1));
}

TEST(FormatConverterNode, ConstructionAndFormatRefusals)
{
    {
        // The node takes float input; a type 4 source is refused in the constructor before a work
        // buffer is allocated.
        CTestSourceNode source({48000, 4, 2, 0x3}, [](ULONG, ULONGLONG) { return 0.0f; });
        // Starts as success here, so the expected error can only have been written by the
        // constructor.
        NTSTATUS status = STATUS_SUCCESS;
        CFormatConverterNode node(&status, &source, 30000);
        EXPECT_EQ(status, STATUS_NOT_SUPPORTED);
        EXPECT_EQ(node.WorkBuffer.Allocation, nullptr);
    }
    {
        CTestSourceNode source({48000, SampleTypeFloat, 2, 0x3}, [](ULONG, ULONGLONG) { return 0.0f; });
        NTSTATUS status = STATUS_SUCCESS;
        // Armed after the source exists, so that the failure hits the node's own allocation.
        kernel_host::FailNextPoolAllocations(1);
        CFormatConverterNode node(&status, &source, 30000);
        EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
    }
    Converter c({48000, SampleTypeFloat, 2, 0x3}, [](ULONG, ULONGLONG) { return 0.0f; });
    SampleFormat request{48000, 2, 2, 0x3};
    ASSERT_EQ(c.node->RequestFormat(request), STATUS_SUCCESS);
    // Written directly instead of through SetState, which is enough to make the node refuse a
    // format change. The earlier output type must survive the refusal.
    c.node->State = KSSTATE_RUN;
    SampleFormat other{48000, 4, 2, 0x3};
    EXPECT_EQ(c.node->RequestFormat(other), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(c.node->OutputFormat.SampleType, 2u);
    // A new rate from upstream keeps the output type.
    c.node->State = KSSTATE_PAUSE;
    EXPECT_EQ(c.node->OnInputFormat({44100, SampleTypeFloat, 2, 0x3}), STATUS_SUCCESS);
    EXPECT_EQ(c.node->OutputFormat, (SampleFormat{44100, 2, 2, 0x3}));
}

}  // namespace
