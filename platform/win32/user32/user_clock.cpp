#include "platform/win32/user32/user_clock.h"

#include "platform/wdm/virtual_clock.h"
#include "platform/win32/user32/user_state.h"

namespace {

// Every change of time or mode wakes the message loops; registered once, when the window manager loads.
const int g_clockListener = kernel_host::VirtualClock::AddListener([] { NotifyUserClockAdvanced(); });

}  // namespace

ULONGLONG UserClockNow() { return static_cast<ULONGLONG>(kernel_host::VirtualClock::Now() / 10000); }

bool UserClockFollowsRealTime() { return !kernel_host::VirtualClock::IsManual(); }

void NotifyUserClockAdvanced() { user_state::WakeAllQueues(); }
