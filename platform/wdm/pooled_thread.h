#pragma once
// Calls that each run as a kernel thread of their own on OS threads kept for reuse: a call's
// KeGetCurrentThread is a new thread object, which ends (signalled, no longer live) as the call returns, as
// it would with an OS thread made for the call, which cost more than the short calls the clients make.
#include <functional>

#include "platform/wdm/dispatcher.h"

namespace kernel_host {

// Runs `call` on an idle pooled thread, or on a new one when none is idle, and returns at once. Once the
// call has returned and its thread object has ended, `ended` is posted; the caller may then destroy it.
void RunOnPooledThread(std::function<void()> call, WakeCount& ended);

}  // namespace kernel_host
