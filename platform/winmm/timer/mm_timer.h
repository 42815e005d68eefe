#pragma once
// The multimedia timer service: periodic and one-shot timers on the virtual clock whose callbacks run on
// the service's own thread. In manual-clock runs an advance returns only after every tick it made due has
// run, so tests see the ticks at once.
#include "platform/winmm/mm_result.h"

using LPTIMECALLBACK = void (*)(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2);

constexpr UINT TIME_ONESHOT = 0x0000;
constexpr UINT TIME_PERIODIC = 0x0001;
constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;
constexpr MMRESULT TIMERR_NOERROR = 0;
// The service's limits on a delay, in milliseconds.
constexpr UINT kTimerMinimumPeriod = 1;
constexpr UINT kTimerMaximumPeriod = 1000000;

// The timer's id (never 0), or 0 when the delay is outside the limits, no procedure is given or the event
// type is neither one-shot nor periodic. Resolution is accepted and not used: ticks fall on the clock.
MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK procedure, DWORD_PTR user, UINT eventType);
// TIMERR_NOERROR, or MMSYSERR_INVALPARAM for an id that names no timer. No callback of the timer starts
// after it returns; from another thread it also waits for one that is running.
MMRESULT timeKillEvent(UINT timerId);
