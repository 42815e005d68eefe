/*
 * Wraps a kernel mutex and records the holding thread, so that a thread can ask whether the mutex
 * is already its own.
 */
#include "driver/core/base/mutex.h"

CMutex::CMutex() { KeInitializeMutex(&m_Mutex, 0); }

void CMutex::Lock()
{
    KeWaitForSingleObject(&m_Mutex, Executive, KernelMode, FALSE, nullptr);
    m_Owner.store(KeGetCurrentThread(), std::memory_order_relaxed);
}

void CMutex::Unlock()
{
    // Cleared while the mutex is still held; clearing it after the release could erase the next
    // holder's entry.
    m_Owner.store(nullptr, std::memory_order_relaxed);
    KeReleaseMutex(&m_Mutex, FALSE);
}

bool CMutex::IsOwnedByCurrentThread() { return m_Owner.load(std::memory_order_relaxed) == KeGetCurrentThread(); }
