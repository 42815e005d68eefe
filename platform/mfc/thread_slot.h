#pragma once
// A pointer per thread, kept under a thread key rather than in the module's thread-local block. The class
// library is linked into component libraries that are loaded at run time, and the leak checker's walk of
// such libraries' thread-local blocks at exit can fault; a thread key has no such block.
#include <pthread.h>

template <class T>
class ThreadSlot {
public:
    ThreadSlot() { pthread_key_create(&key_, nullptr); }
    ~ThreadSlot() { pthread_key_delete(key_); }
    ThreadSlot(const ThreadSlot&) = delete;
    ThreadSlot& operator=(const ThreadSlot&) = delete;

    T* Get() const { return static_cast<T*>(pthread_getspecific(key_)); }
    void Set(T* value) { pthread_setspecific(key_, const_cast<void*>(static_cast<const void*>(value))); }

private:
    pthread_key_t key_{};
};
