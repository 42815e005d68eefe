#pragma once
// Real-time scheduling for the kernel threads that keep a card fed. A thread given a real-time priority
// (LOW_REALTIME_PRIORITY and up, as the driver gives its pumps) asks the system for first-in-first-out
// scheduling once a process that plays to a card has turned the asking on; each thread asks for itself, at
// its next wait after the priority was set. Where the kernel refuses (RLIMIT_RTPRIO of 0 and no right to
// raise it), the thread asks the system's real-time broker (rtkit); where that refuses too, the thread runs on
// at normal priority and the refusal is told once a process. Off by default:
// tests and tools keep the machine's ordinary scheduling.
#include <functional>
#include <string>

#include "platform/wdm/dispatcher.h"

namespace kernel_host {

// From now on real-time priorities ask for real-time scheduling; `refused` hears the first refusal, with the
// reason. Off again with an empty function.
void AskRealTimeScheduling(std::function<void(const std::string&)> refused);
bool AsksRealTimeScheduling();

// The calling thread asks for real-time scheduling at this priority (LOW_REALTIME_PRIORITY to HIGH_PRIORITY),
// when asking is on: true when the system granted it.
bool TakeRealTimeScheduling(KPRIORITY priority);

}  // namespace kernel_host
