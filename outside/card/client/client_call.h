#pragma once
// A user-mode client's request on a kernel thread of its own (every request here is synchronous), known to
// the kernel host so the caller can tell when it is queued and waiting. The OS threads are pooled.
#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/wdm/dispatcher.h"

class CClientCall {
public:
    explicit CClientCall(std::function<bool()> body);
    ~CClientCall();
    CClientCall(const CClientCall&) = delete;
    CClientCall& operator=(const CClientCall&) = delete;

    // Returns once the call waits in the kernel or has finished; through the service, once its request has
    // gone out (the service hands a client's requests to the driver in the order they came).
    void WaitUntilQueued() const;
    // Returns once the call's thread waits (in the kernel, or polling) or has ended.
    void WaitUntilWaitingOrEnded() const;
    bool Done() const { return done_; }
    bool Waiting() const;
    PKTHREAD Thread() const { return kernelThread_; }
    // Waits until the call has returned and its thread has ended; the call's result.
    bool Join();

private:
    kernel_host::WakeCount ended_;
    bool joined_ = false;
    std::atomic<PKTHREAD> kernelThread_{nullptr};
    std::atomic<bool> done_{false};
    uint64_t sentBefore_ = 0;  // the service's requests this process had sent before this call
    bool result_ = false;  // read after the join
};
