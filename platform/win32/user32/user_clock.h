#pragma once
// The time window timers run on. Normal runs follow real time; a test installs a clock that it
// moves by hand, and timers fire only when that clock has moved far enough.
#include "platform/base/windows_types.h"

class IUserClock {
public:
    virtual ~IUserClock() = default;
    virtual ULONGLONG NowMilliseconds() = 0;
    // False when time only moves through NotifyUserClockAdvanced (nothing to wait for).
    virtual bool FollowsRealTime() = 0;
};

// nullptr puts back the real-time clock.
void SetUserClock(IUserClock* clock);
ULONGLONG UserClockNow();
bool UserClockFollowsRealTime();
// Wakes every thread that waits in a message loop so that it looks at its timers again.
void NotifyUserClockAdvanced();

// A clock that stands still until Advance.
class ManualUserClock : public IUserClock {
public:
    explicit ManualUserClock(ULONGLONG start = 0) : now_(start) {}
    ULONGLONG NowMilliseconds() override;
    bool FollowsRealTime() override { return false; }
    void Advance(ULONGLONG milliseconds);

private:
    ULONGLONG now_;
};
