/*
 * Judges two parts of a client's request before the driver sees them: the control code and the
 * stream headers. RouteOfControl sorts a code into a route and RefusalOf turns that route into a
 * status, while HeadersInside checks offsets against the size of the shared memory. Nothing here
 * keeps state.
 */
#include "platform/service/request_check.h"

#include <algorithm>
#include <cstring>

#include "platform/ks/ks_types.h"
#include "platform/ks/stream_header_chain.h"

namespace request_check {
namespace {

// The KS functions the driver's dispatch knows, each under its one code, by function number.
constexpr ULONG kKsCodes[] = {IOCTL_KS_PROPERTY,     IOCTL_KS_ENABLE_EVENT, IOCTL_KS_DISABLE_EVENT, IOCTL_KS_METHOD,
                              IOCTL_KS_WRITE_STREAM, IOCTL_KS_READ_STREAM,  IOCTL_KS_RESET_STATE,   IOCTL_KS_HANDSHAKE};
constexpr bool FunctionsInOrder()
{
    // RouteOfControl uses the function number as an index into the table, so a code out of place
    // would compare requests with the wrong entry; the build stops instead.
    for (ULONG function = 0; function < std::size(kKsCodes); ++function)
        if (KsIoctlFunction(kKsCodes[function]) != function || KsIoctlDeviceType(kKsCodes[function]) != KS_DEVICE_TYPE)
            return false;
    return true;
}
static_assert(FunctionsInOrder());

}  // namespace

ControlRoute RouteOfControl(ULONG code, bool enables)
{
    const ULONG function = KsIoctlFunction(code);
    // Other devices' codes and functions past the KS ones are routed on as they are, on the service's copies.
    if (KsIoctlDeviceType(code) != KS_DEVICE_TYPE || function >= std::size(kKsCodes)) return ControlRoute::Plain;
    if (code != kKsCodes[function]) return ControlRoute::Refused;
    if (code == IOCTL_KS_WRITE_STREAM || code == IOCTL_KS_READ_STREAM || code == IOCTL_KS_DISABLE_EVENT ||
        (code == IOCTL_KS_ENABLE_EVENT && enables))
        return ControlRoute::OwnMessage;
    return ControlRoute::Plain;
}

NTSTATUS RefusalOf(ControlRoute route)
{
    switch (route) {
    case ControlRoute::Plain: return STATUS_SUCCESS;
    case ControlRoute::OwnMessage: return STATUS_NOT_SUPPORTED;
    case ControlRoute::Refused: break;
    }
    return STATUS_INVALID_DEVICE_REQUEST;
}

bool HeadersInside(const std::vector<uint8_t>& headers, uint64_t size)
{
    const CStreamHeaderChain chain(headers.data(), headers.size());
    if (!chain.Whole()) return false;
    bool inside = true;
    chain.ForEach([&](size_t, const KSSTREAM_HEADER& header) {
        uint64_t offset;
        // The Data field carries an offset here, not an address, so its bytes are copied out and
        // never followed.
        std::memcpy(&offset, &header.Data, sizeof offset);
        const uint64_t extent = std::max(header.FrameExtent, header.DataUsed);
        // Subtracting from size keeps the sum from wrapping. With size 4096, offset 4033 leaves 63
        // bytes, so an extent of 64 is outside.
        if (offset != ~uint64_t{0} && (offset > size || extent > size - offset)) inside = false;
    });
    return inside;
}

}  // namespace request_check
