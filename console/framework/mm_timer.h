#pragma once
// A periodic multimedia timer whose callback runs on the timer service's own thread.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/winmm/timer/mm_timer.h"

using TimerCallback = void (*)(void* context);

class CMMTimer {
public:
    CMMTimer() = default;
    CMMTimer(const CMMTimer&) = delete;
    CMMTimer& operator=(const CMMTimer&) = delete;

    BOOL Start(UINT delay, UINT resolution, void* context, TimerCallback callback);
    // Returns once no callback runs any more (unless called from the callback itself), so the caller may
    // free the callback's context.
    void Stop();

private:
    static void TimerProc(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

    TimerCallback m_callback = nullptr;
    void* m_context = nullptr;
    UINT m_delay = 0;
    UINT m_resolution = 0;
    UINT m_timerId = 0;
    std::mutex m_lock;
    std::condition_variable m_idle;
    bool m_stopping = false;
    int m_running = 0;
    std::thread::id m_callbackThread;
};
