#pragma once
// What a client's request may make the driver do. The driver's KS dispatch routes a control on its function
// number alone, whatever the method and access bits, and reads the stream headers' addresses and the event
// data's handles as its caller's. So a control is judged by its whole code: a KS function is taken only under
// its own code, and the functions whose buffers name the caller's memory or objects (stream writes and
// reads, event enables and disables) come only as their own messages, where the service puts its own
// addresses and objects in their place; a stream header's data must lie inside the client's shared memory.
#include <cstdint>
#include <vector>

#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"

namespace request_check {

enum class ControlRoute {
    Plain,       // runs on copies of its buffers: the driver sees nothing of the client's
    OwnMessage,  // a stream or event request sent as a plain control
    Refused,     // a KS function under a code that is not its own
};

// `enables`: the event request's KSEVENT asks for an enable (support queries are plain data).
ControlRoute RouteOfControl(ULONG code, bool enables);

// The status a client gets for a control of that route.
NTSTATUS RefusalOf(ControlRoute route);

// Each stream header's data as an offset into shared memory of `size` bytes (~0 for none): its whole extent
// lies inside. The headers must make a whole chain.
bool HeadersInside(const std::vector<uint8_t>& headers, uint64_t size);

}  // namespace request_check
