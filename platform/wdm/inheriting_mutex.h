#pragma once
// A mutex whose holder runs at the priority of the highest thread waiting for it. The card's pump and
// clock run at real-time priority where the system grants it and share the host's kernel locks with the
// clients' threads, which run at normal priority: a client's thread preempted while it held one would
// hold up the pump for as long as it waited for a processor.
#include <pthread.h>

namespace kernel_host {

class CInheritingMutex {
public:
    CInheritingMutex()
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&mutex_, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~CInheritingMutex() { pthread_mutex_destroy(&mutex_); }
    CInheritingMutex(const CInheritingMutex&) = delete;
    CInheritingMutex& operator=(const CInheritingMutex&) = delete;

    void lock() { pthread_mutex_lock(&mutex_); }
    bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};

}  // namespace kernel_host
