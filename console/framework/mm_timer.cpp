#include "console/framework/mm_timer.h"

BOOL CMMTimer::Start(UINT delay, UINT resolution, void* context, TimerCallback callback)
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = false;
    }
    m_delay = delay;
    m_resolution = resolution;
    m_context = context;
    m_callback = callback;
    m_timerId = timeSetEvent(delay, resolution, &CMMTimer::TimerProc, reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
    return m_timerId != 0 ? TRUE : FALSE;
}

void CMMTimer::Stop()
{
    if (m_timerId == 0) return;
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    timeKillEvent(m_timerId);
    m_timerId = 0;
    // Killing a timer does not wait for a callback already running on the service's thread.
    std::unique_lock lock(m_lock);
    if (m_running && m_callbackThread == std::this_thread::get_id()) return;
    m_idle.wait(lock, [this] { return m_running == 0; });
}

void CMMTimer::TimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    auto* timer = reinterpret_cast<CMMTimer*>(user);
    {
        std::lock_guard lock(timer->m_lock);
        // A timer started without a callback has nothing to call; a stopping one calls nothing more.
        if (!timer->m_callback || timer->m_stopping) return;
        ++timer->m_running;
        timer->m_callbackThread = std::this_thread::get_id();
    }
    timer->m_callback(timer->m_context);
    std::lock_guard lock(timer->m_lock);
    --timer->m_running;
    timer->m_idle.notify_all();
}
