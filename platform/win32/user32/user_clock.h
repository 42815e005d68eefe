#pragma once
// The time window timers run on: the kernel host's clock, so one Advance of a test's manual clock moves
// kernel timers, multimedia timers and window timers alike.
#include "platform/base/windows_types.h"

// Milliseconds of the kernel host's clock.
ULONGLONG UserClockNow();
// False while the clock is manual (time moves only through Advance, nothing to wait for).
bool UserClockFollowsRealTime();
// Wakes every thread that waits in a message loop so that it looks at its timers again.
void NotifyUserClockAdvanced();
