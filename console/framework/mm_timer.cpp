#include "console/framework/mm_timer.h"

BOOL CMMTimer::Start(UINT delay, UINT resolution, void* context, TimerCallback callback)
{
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
    timeKillEvent(m_timerId);
    m_timerId = 0;
}

void CMMTimer::TimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    auto* timer = reinterpret_cast<CMMTimer*>(user);
    // A timer started without a callback has nothing to call.
    if (timer->m_callback) timer->m_callback(timer->m_context);
}
