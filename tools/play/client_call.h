#pragma once
// A user-mode client's request on a thread of its own (every request here is synchronous), known to the
// kernel host so the caller can tell when it is queued and waiting.
#include <atomic>
#include <functional>
#include <thread>

#include "platform/wdm/dispatcher.h"

class CClientCall {
public:
    explicit CClientCall(std::function<bool()> body);
    ~CClientCall();
    CClientCall(const CClientCall&) = delete;
    CClientCall& operator=(const CClientCall&) = delete;

    // Returns once the call waits in the kernel or has finished.
    void WaitUntilQueued() const;
    bool Done() const { return done_; }
    bool Waiting() const;
    PKTHREAD Thread() const { return kernelThread_; }
    // Joins the thread; the call's result.
    bool Join();

private:
    std::thread thread_;
    std::atomic<PKTHREAD> kernelThread_{nullptr};
    std::atomic<bool> done_{false};
    bool result_ = false;  // read after the join
};
