#pragma once
// For tests: runs a body on its own OS thread, so a test can see it block in a kernel wait and advance the
// virtual clock or signal what it waits for.
#include <atomic>
#include <thread>

#include "platform/wdm/dispatcher.h"

// Runs body on its own OS thread and hands back its kernel thread once the body is blocked in a wait.
class Waiter {
public:
    template <class F>
    explicit Waiter(F body)
    {
        worker_ = std::thread([this, body] {
            thread_ = KeGetCurrentThread();
            ready_ = true;
            result_ = body();
            done_ = true;
        });
        while (!ready_) std::this_thread::yield();
    }
    ~Waiter() { Join(); }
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
    std::atomic<bool> ready_{false};
    std::atomic<bool> done_{false};
    NTSTATUS result_ = STATUS_PENDING;
};
