#pragma once
// What one client of the service may hold at once. A request past a limit is refused with a status (a
// client that leaves its replies unread is not read until it reads); the other clients are not touched.
#include <cstddef>
#include <cstdint>

#include "platform/wdm/dispatcher.h"

namespace service_limits {

// Connections of one client process (its device layer keeps one); a connection past them is closed unread.
constexpr size_t kMostConnections = 16;
// Handles one connection holds open.
constexpr size_t kMostHandles = 1024;
// Objects one connection creates on another (pins on a filter, the objects of a pin): the card's pins are
// shared by every program, and one program must leave the others theirs.
constexpr size_t kMostPins = 16;
// A client's stream writes the driver holds at once.
constexpr size_t kMostWrites = 256;
// Shared memory one connection has mapped at once: its arena and the writes in flight outside it.
constexpr uint64_t kMostSharedBytes = uint64_t{256} << 20;
// Bytes of replies waiting for a client that does not read; past that its connection is not read either.
constexpr size_t kMostBacklog = 1 << 20;
// A client's enabled events: one wait takes them all, beside the watcher's own wake-up.
constexpr size_t kMostEvents = MAXIMUM_WAIT_OBJECTS - 1;

}  // namespace service_limits
