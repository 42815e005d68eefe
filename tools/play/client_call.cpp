/*
 * Runs a blocking request on its own thread so that another thread can watch it: the constructor
 * returns once the worker has published its referenced kernel thread, WaitUntilQueued polls it,
 * and the destructor joins before dropping that reference.
 */
#include "tools/play/client_call.h"

#include "platform/wdm/object_manager.h"

CClientCall::CClientCall(std::function<bool()> body)
{
    thread_ = std::thread([this, body = std::move(body)] {
        PKTHREAD self = KeGetCurrentThread();
        ObReferenceObject(self);  // readable after the thread has ended
        kernelThread_ = self;
        result_ = body();
        done_ = true;
    });
    while (!kernelThread_) std::this_thread::yield();
}

CClientCall::~CClientCall()
{
    Join();
    ObDereferenceObject(kernelThread_.load());
}

bool CClientCall::Waiting() const { return kernel_host::IsThreadWaiting(kernelThread_); }

void CClientCall::WaitUntilQueued() const
{
    while (!done_ && !Waiting()) std::this_thread::yield();
}

bool CClientCall::Join()
{
    if (thread_.joinable()) thread_.join();
    return result_;
}
