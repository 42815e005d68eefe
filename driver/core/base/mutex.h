#pragma once
// A kernel mutex that remembers which thread holds it. Passive level only: Lock waits.
#include <atomic>

#include "platform/wdm/wdm.h"

class CMutex {
public:
    CMutex();
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    virtual void Lock();
    virtual void Unlock();
    virtual bool IsOwnedByCurrentThread();

private:
    // Written by the holder, read by anyone asking whether they hold it.
    std::atomic<PKTHREAD> m_Owner{nullptr};
    KMUTEX m_Mutex;
};

// Holds a CMutex from construction to the end of the scope, whatever path leaves it. Unlock and Lock
// let a stretch in the middle run without the mutex (a callback that may take it again).
class CMutexLock {
public:
    explicit CMutexLock(CMutex& mutex) : m_Mutex(mutex) { m_Mutex.Lock(); }
    ~CMutexLock()
    {
        if (m_Held) m_Mutex.Unlock();
    }
    CMutexLock(const CMutexLock&) = delete;
    CMutexLock& operator=(const CMutexLock&) = delete;

    void Unlock()
    {
        m_Mutex.Unlock();
        m_Held = false;
    }
    void Lock()
    {
        m_Mutex.Lock();
        m_Held = true;
    }

private:
    CMutex& m_Mutex;
    bool m_Held = true;
};
