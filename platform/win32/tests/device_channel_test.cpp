#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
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

// A property request names a link as whole UTF-16 code units within the name's bound: it comes back as it
// went, and any other shape (no name, half a code unit, past the bound, a field missing or bytes left over)
// is refused whole.
TEST(ChannelRequest, APropertyRequestIsTakenOnlyWhole)
{
    device_channel::Request request;
    request.op = device_channel::Op::InterfaceProperty;
    request.id = 9;
    request.code = 1;
    const std::u16string link = u"\\\\?\\ROOT#MEDIA#0000#{x}";
    request.payload.resize(link.size() * 2);
    std::memcpy(request.payload.data(), link.data(), request.payload.size());
    const std::vector<uint8_t> good = device_channel::Encode(request);
    const std::optional<device_channel::Request> parsed = device_channel::ParseRequest(good.data(), good.size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->op, device_channel::Op::InterfaceProperty);
    EXPECT_EQ(parsed->id, 9u);
    EXPECT_EQ(parsed->code, 1u);
    EXPECT_EQ(parsed->payload, request.payload);

    auto with = [&](size_t payloadBytes) {
        device_channel::Request bad = request;
        bad.payload.assign(payloadBytes, 0x41);
        return device_channel::Encode(bad);
    };
    std::vector<uint8_t> extra = good;
    extra.push_back(0);
    std::vector<uint8_t> lying = good;  // the name's length says two bytes more than follow
    lying[good.size() - request.payload.size() - 4] += 2;
    struct Case {
        const char* What;
        std::vector<uint8_t> Body;
    };
    const Case cases[] = {
        {"no name", with(0)},
        {"half a code unit", with(7)},
        {"past the bound", with(device_channel::kMaxName + 2)},
        {"a byte left over", extra},
        {"a length past the body", lying},
        {"cut in the property", std::vector<uint8_t>(good.begin(), good.begin() + 18)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(device_channel::ParseRequest(c.Body.data(), c.Body.size())) << c.What;
    EXPECT_TRUE(device_channel::ParseRequest(with(device_channel::kMaxName).data(), with(device_channel::kMaxName).size()));
}

}  // namespace
