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

// Holds a CMutex for the life of a scope, so no return path can leave it held.
class CMutexLock {
public:
    explicit CMutexLock(CMutex& mutex) : m_Mutex(mutex) { m_Mutex.Lock(); }
    ~CMutexLock() { m_Mutex.Unlock(); }
    CMutexLock(const CMutexLock&) = delete;
    CMutexLock& operator=(const CMutexLock&) = delete;

private:
    CMutex& m_Mutex;
};
