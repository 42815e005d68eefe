#pragma once
// A periodic multimedia timer whose callback runs on the timer service's own thread.
#include "platform/winmm/timer/mm_timer.h"

using TimerCallback = void (*)(void* context);

class CMMTimer {
public:
    CMMTimer() = default;
    CMMTimer(const CMMTimer&) = delete;
    CMMTimer& operator=(const CMMTimer&) = delete;

    BOOL Start(UINT delay, UINT resolution, void* context, TimerCallback callback);
    void Stop();

private:
    static void TimerProc(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

    TimerCallback m_callback = nullptr;
    void* m_context = nullptr;
    UINT m_delay = 0;
    UINT m_resolution = 0;
    UINT m_timerId = 0;
};
