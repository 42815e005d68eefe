/*
 * Runs a blocking client call on a pooled kernel thread while the creating thread follows it. The
 * constructor returns once the new thread has published its PKTHREAD, which the wait methods then
 * watch. The destructor joins before it drops the thread reference, as the body works on this
 * object.
 */
#include "outside/card/client/client_call.h"

#include <thread>
#include <utility>

#include "platform/wdm/object_manager.h"
#include "platform/wdm/pooled_thread.h"
#include "platform/win32/device_route.h"

CClientCall::CClientCall(std::function<bool()> body) : sentBefore_(device_route::SentRequests())
{
    kernel_host::RunOnPooledThread(
        [this, body = std::move(body)] {
            PKTHREAD self = KeGetCurrentThread();
            ObReferenceObject(self);  // readable after the thread has ended
            kernelThread_ = self;
            kernelThread_.notify_one();
            result_ = body();
            done_ = true;
        },
        ended_);
    kernelThread_.wait(nullptr);  // blocks: a loaded machine can take long to start the thread
}

CClientCall::~CClientCall()
{
    Join();
    ObDereferenceObject(kernelThread_.load());
}

bool CClientCall::Waiting() const { return kernel_host::IsThreadWaiting(kernelThread_); }

void CClientCall::WaitUntilQueued() const
{
    // A count above the one taken before the thread started means a request has gone out; done_
    // ends the loop for a body that sends none.
    if (device_route::UseService()) {
        while (!done_ && device_route::SentRequests() <= sentBefore_) std::this_thread::yield();
        return;
    }
    WaitUntilWaitingOrEnded();
}

void CClientCall::WaitUntilWaitingOrEnded() const
{
    while (!kernel_host::WaitUntilThreadWaitsOrEnds(kernelThread_)) {
    }
}

bool CClientCall::Join()
{
    // joined_ makes a second Join, such as the destructor's, skip the wait and return the same
    // result.
    if (!std::exchange(joined_, true)) ended_.Take();
    return result_;
}
