#pragma once
// The system's real-time broker (RealtimeKit1 on the system bus), for a process the kernel does not let
// raise its own threads: it makes a thread of ours first-in-first-out on our behalf.
#include <sys/types.h>

#include <string>

namespace kernel_host {

// Asks the broker to make `thread` (a thread id of this process) first-in-first-out at `priority`, lowered
// to the broker's highest. The broker takes only processes whose RLIMIT_RTTIME is within its own bound:
// the process's limit is lowered to that bound first. Empty when granted, else the reason.
std::string AskRealtimeKit(pid_t thread, int priority);

}  // namespace kernel_host
