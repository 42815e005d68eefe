#pragma once
// For tests: run a body on its own OS thread and know when it is blocked in a kernel wait, so a test
// acts on a waiting thread instead of sleeping and hoping.
#include <atomic>
#include <thread>

#include "platform/wdm/wdm.h"

namespace wdm_testing {

class Waiter {
public:
    template <class F> explicit Waiter(F body)
    {
        worker_ = std::thread([this, body] {
            PKTHREAD self = KeGetCurrentThread();
            ObReferenceObject(self); // readable after the thread has ended
            thread_ = self;
            result_ = body();
            done_ = true;
        });
        while (!thread_) std::this_thread::yield();
    }
    ~Waiter()
    {
        Join();
        ObDereferenceObject(thread_);
    }
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // True once the body waits (false if it did not within the host's limit).
    bool Blocked() { return kernel_host::WaitUntilThreadWaits(thread_); }
    PKTHREAD Thread() const { return thread_; }
    NTSTATUS Join()
    {
        if (worker_.joinable()) worker_.join();
        return result_;
    }
    bool Done() const { return done_; }

private:
    std::thread worker_;
    std::atomic<PKTHREAD> thread_{nullptr};
    std::atomic<bool> done_{false};
    NTSTATUS result_ = STATUS_PENDING; // read after the join
};

} // namespace wdm_testing
