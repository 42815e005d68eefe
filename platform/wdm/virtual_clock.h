#pragma once
// The one clock under every kernel timer and wait with a time-out. Normal runs let it follow real time;
// tests switch it to manual and advance it by hand.
#include <chrono>
#include <functional>

#include "platform/wdm/kernel_types.h"

namespace kernel_host {

class VirtualClock {
public:
    // 100-ns units since 1601-01-01, as the kernel's system time.
    static LONGLONG Now();
    static bool IsManual();
    // Manual: time stands still until Advance. Real: time runs on from the current value.
    static void SetManual(bool manual);
    // Manual mode only: moves time forward, then expires what became due (timers, their DPCs, time-outs)
    // before returning.
    static void Advance(LONGLONG ticks);
    template <class Rep, class Period>
    static void Advance(std::chrono::duration<Rep, Period> delta)
    {
        Advance(static_cast<LONGLONG>(std::chrono::duration_cast<std::chrono::nanoseconds>(delta).count() / 100));
    }
    // The steady-clock instant at which real-time mode reaches a virtual time.
    static std::chrono::steady_clock::time_point RealInstant(LONGLONG virtualTime);
    // Called after every change of time or mode (on the changing thread), so every layer's timers and
    // waits see it. Returns an id for RemoveListener.
    static int AddListener(std::function<void()> listener);
    static void RemoveListener(int id);
};

// RAII helper for tests: manual time for the scope, real time afterwards.
class ManualClockScope {
public:
    ManualClockScope() { VirtualClock::SetManual(true); }
    ~ManualClockScope() { VirtualClock::SetManual(false); }
    ManualClockScope(const ManualClockScope&) = delete;
    ManualClockScope& operator=(const ManualClockScope&) = delete;
};

} // namespace kernel_host

void KeQuerySystemTime(PLARGE_INTEGER currentTime);
ULONGLONG KeQueryInterruptTime();
