#include "platform/service/request_check.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/ks/ks_types.h"

namespace {

using request_check::ControlRoute;

// The dispatch routes on the function alone: each KS function is taken under its own code only, and those
// whose buffers name the caller's memory or objects never run as plain controls, whatever bits come with them.
TEST(RequestCheck, AControlIsJudgedByItsWholeCode)
{
    struct Case {
        ULONG code;
        bool enables;
        ControlRoute route;
    };
    const Case cases[] = {
        {IOCTL_KS_PROPERTY, false, ControlRoute::Plain},
        {IOCTL_KS_METHOD, false, ControlRoute::Plain},
        {IOCTL_KS_RESET_STATE, false, ControlRoute::Plain},
        {IOCTL_KS_HANDSHAKE, false, ControlRoute::Plain},
        {IOCTL_KS_ENABLE_EVENT, false, ControlRoute::Plain},  // a support query
        {IOCTL_KS_ENABLE_EVENT, true, ControlRoute::OwnMessage},
        {IOCTL_KS_DISABLE_EVENT, false, ControlRoute::OwnMessage},
        {IOCTL_KS_WRITE_STREAM, false, ControlRoute::OwnMessage},
        {IOCTL_KS_READ_STREAM, false, ControlRoute::OwnMessage},
        // The write-stream function under other access and method bits.
        {0x002F0013, false, ControlRoute::Refused},
        {0x002FC013, false, ControlRoute::Refused},
        {0x002F4013, false, ControlRoute::Refused},
        {0x002F8010, false, ControlRoute::Refused},
        {0x002F8011, false, ControlRoute::Refused},
        // The read-stream and the event functions likewise.
        {0x002F0017, false, ControlRoute::Refused},
        {0x002FC017, false, ControlRoute::Refused},
        {0x002F4007, true, ControlRoute::Refused},
        {0x002F0008, false, ControlRoute::Refused},
        {0x002FC003, false, ControlRoute::Refused},
        // Past the KS functions, and other devices' codes, the driver routes them on: plain data.
        {0x002F0023, false, ControlRoute::Plain},
        {0x002FC023, false, ControlRoute::Plain},
        {0x00228013, false, ControlRoute::Plain},
        {0x802F8013, false, ControlRoute::Plain},
    };
    for (const Case& c : cases)
        EXPECT_EQ(request_check::RouteOfControl(c.code, c.enables), c.route) << std::hex << c.code << " " << c.enables;
    EXPECT_EQ(request_check::RefusalOf(ControlRoute::Refused), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(request_check::RefusalOf(ControlRoute::OwnMessage), STATUS_NOT_SUPPORTED);
}

std::vector<uint8_t> Headers(std::initializer_list<std::pair<uint64_t, ULONG>> spans, size_t extra = 0)
{
    std::vector<uint8_t> bytes;
    for (const auto& [offset, used] : spans) {
        KSSTREAM_HEADER header{};
        header.Size = sizeof header;
        header.FrameExtent = header.DataUsed = used;
        std::memcpy(&header.Data, &offset, sizeof offset);
        const auto* raw = reinterpret_cast<const uint8_t*>(&header);
        bytes.insert(bytes.end(), raw, raw + sizeof header);
    }
    bytes.resize(bytes.size() + extra);
    return bytes;
}

TEST(RequestCheck, EveryHeadersDataLiesInsideTheSharedMemory)
{
    constexpr uint64_t kSize = 4096;
    constexpr uint64_t kNone = ~uint64_t{0};
    struct Case {
        const char* what;
        std::vector<uint8_t> headers;
        bool inside;
    };
    const Case cases[] = {
        {"one header, the whole memory", Headers({{0, kSize}}), true},
        {"two headers inside", Headers({{0, 64}, {kSize - 64, 64}}), true},
        {"no data", Headers({{kNone, 0}}), true},
        {"one byte past the end", Headers({{kSize - 63, 64}}), false},
        {"the second past the end", Headers({{0, 64}, {kSize, 1}}), false},
        {"starts past the end", Headers({{kSize + 1, 0}}), false},
        {"an extent that wraps", Headers({{64, 0xFFFFFFFF}}), false},
        {"an offset that wraps with its extent", Headers({{kNone - 8, 64}}), false},
        {"no header", {}, false},
        {"bytes past the last header", Headers({{0, 64}}, 8), false},
    };
    for (const Case& c : cases) EXPECT_EQ(request_check::HeadersInside(c.headers, kSize), c.inside) << c.what;
}

}  // namespace
