#pragma once
// What one client of the service may hold at once. A request past a limit is refused with a status (a
// client that leaves its replies unread is not read until it reads); the other clients are not touched.
#include <cstddef>

#include "platform/wdm/dispatcher.h"

namespace service_limits {

// A client's stream writes the driver holds at once.
constexpr size_t kMostWrites = 256;
// Bytes of replies waiting for a client that does not read; past that its connection is not read either.
constexpr size_t kMostBacklog = 1 << 20;
// A client's enabled events: one wait takes them all, beside the watcher's own wake-up.
constexpr size_t kMostEvents = MAXIMUM_WAIT_OBJECTS - 1;

}  // namespace service_limits
