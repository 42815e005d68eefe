/*
 * Feeds CStreamHeaderChain buffers that are whole chains and buffers broken in one way each, and
 * checks count, offsets, order and first header. Chain builds the buffers and Cut shortens them,
 * so a header can claim more than is there.
 */
#include "platform/ks/stream_header_chain.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A buffer of headers of the given sizes, each marked in FrameExtent with its index, then `tail` bytes.
std::vector<BYTE> Chain(std::vector<ULONG> sizes, size_t tail = 0)
{
    std::vector<BYTE> bytes;
    for (size_t k = 0; k < sizes.size(); ++k) {
        KSSTREAM_HEADER header{};
        header.Size = sizes[k];
        header.FrameExtent = static_cast<ULONG>(k + 1);
        const size_t at = bytes.size();
        // Room for a full header is made even when its Size claims less, so the copy below stays
        // inside the vector.
        bytes.resize(at + std::max<size_t>(sizes[k], sizeof header), 0xA5);
        std::memcpy(bytes.data() + at, &header, sizeof header);
        if (sizes[k] < sizeof header) bytes.resize(at + sizeof header);
    }
    bytes.resize(bytes.size() + tail, 0);
    return bytes;
}

std::vector<BYTE> Cut(std::vector<BYTE> bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

TEST(StreamHeaderChain, TakesWholeChainsOnlyAndVisitsEachHeaderInOrder)
{
    constexpr ULONG H = sizeof(KSSTREAM_HEADER);
    // A Size of 0 must be refused, or the walk would never advance. With H at 56, the cut cases
    // leave 60 bytes for a header claiming 64, and 55 bytes for a second header.
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        size_t count;              // 0: refused
        std::vector<size_t> offsets;
    } cases[] = {
        {"one header", Chain({H}), 1, {0}},
        {"two headers", Chain({H, H}), 2, {0, H}},
        {"an extended header then a plain one", Chain({H + 8, H}), 2, {0, H + 8}},
        {"nothing", {}, 0, {}},
        {"less than a header", std::vector<BYTE>(H - 1), 0, {}},
        {"bytes after the last header", Chain({H}, 8), 0, {}},
        {"a header that says it is shorter than a header", Chain({H, 0}), 0, {}},
        {"a size that runs past the buffer", Cut(Chain({H + 8}), H + 4), 0, {}},
        {"a second header that runs past the buffer", Cut(Chain({H, H}), 2 * H - 1), 0, {}},
    };
    for (const Case& c : cases) {
        const CStreamHeaderChain chain(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(chain.Count(), c.count) << c.what;
        EXPECT_EQ(chain.Whole(), c.count != 0) << c.what;
        std::vector<size_t> offsets;
        chain.ForEach([&](size_t at, const KSSTREAM_HEADER& header) {
            offsets.push_back(at);
            // The offset was pushed first, so offsets.size() is the one-based index that Chain
            // stored.
            EXPECT_EQ(header.FrameExtent, offsets.size()) << c.what << ": the header at " << at;
        });
        EXPECT_EQ(offsets, c.offsets) << c.what;
        EXPECT_EQ(chain.First().FrameExtent, c.count ? 1u : 0u) << c.what;
    }
    // A null buffer holds no chain even when the length says otherwise.
    EXPECT_FALSE(CStreamHeaderChain(nullptr, H).Whole());
}

}  // namespace
