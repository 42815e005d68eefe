#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/win32/device_channel.h"

namespace {

// Both ends of a local stream socket, closed at the end.
struct ChannelPair {
    ChannelPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); }
    ~ChannelPair()
    {
        for (int fd : ends)
            if (fd >= 0) close(fd);
    }
    void CloseSender()
    {
        close(ends[1]);
        ends[1] = -1;
    }
    int ends[2] = {-1, -1};
};

std::vector<uint8_t> Body(size_t size, uint8_t salt)
{
    std::vector<uint8_t> body(size);
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<uint8_t>(i * 31 + salt);
    return body;
}

// The reader's buffer starts small and grows as bytes arrive: bodies around and far beyond its first size,
// sent back to back in uneven parts, still come out whole and in order.
TEST(MessageReader, ReadsEveryBodyWholeWhateverItsSize)
{
    const std::vector<size_t> sizes = {0,           1,       65532,          65536, 3, 200000, 7,
                                       device_channel::kMaxBody, 65535, 131072 + 5};
    std::vector<uint8_t> stream;
    std::vector<std::vector<uint8_t>> bodies;
    for (size_t k = 0; k < sizes.size(); ++k) {
        bodies.push_back(Body(sizes[k], static_cast<uint8_t>(k)));
        const std::vector<uint8_t> frame = device_channel::Frame(bodies.back());
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    ChannelPair pair;
    std::thread sender([&] {
        for (size_t at = 0, part = 1; at < stream.size(); part = part * 7 % 100003 + 1) {
            const size_t take = std::min(part, stream.size() - at);
            ASSERT_EQ(device_channel::SendBytes(pair.ends[1], stream.data() + at, take, true), static_cast<long>(take));
            at += take;
        }
        pair.CloseSender();
    });
    device_channel::CMessageReader reader(pair.ends[0]);
    std::vector<uint8_t> body;
    for (size_t k = 0; k < bodies.size(); ++k) {
        ASSERT_TRUE(reader.Next(body)) << "body " << k;
        EXPECT_EQ(body, bodies[k]) << "body " << k;
    }
    EXPECT_FALSE(reader.Next(body));
    sender.join();
}

// A length that claims more than the peer sends before it goes, or more than the bound, ends the reading.
TEST(MessageReader, RefusesAClaimTheBytesDoNotKeep)
{
    struct Case {
        uint32_t claimed;
        size_t sent;
    };
    for (const Case& c : {Case{device_channel::kMaxBody, 100}, Case{300000, 299999}, Case{device_channel::kMaxBody + 1, 64}}) {
        ChannelPair pair;
        std::vector<uint8_t> bytes(sizeof c.claimed + c.sent, 0x11);
        std::memcpy(bytes.data(), &c.claimed, sizeof c.claimed);
        std::thread sender([&] {
            device_channel::SendBytes(pair.ends[1], bytes.data(), bytes.size(), true);
            pair.CloseSender();
        });
        device_channel::CMessageReader reader(pair.ends[0]);
        std::vector<uint8_t> body;
        EXPECT_FALSE(reader.Next(body)) << c.claimed;
        sender.join();
    }
}

}  // namespace
