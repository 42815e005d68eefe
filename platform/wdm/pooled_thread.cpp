#include "platform/wdm/pooled_thread.h"

#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// An OS thread of the pool: between calls it sleeps on its wake count, on the idle list.
struct PooledThread {
    kernel_host::WakeCount Wake;
    std::function<void()> Call;
    kernel_host::WakeCount* Ended = nullptr;
};

struct CallThreads {
    std::mutex Lock;
    std::vector<PooledThread*> Idle;
};

// Never destroyed: its idle threads sleep on through the process's end.
CallThreads& TheCallThreads()
{
    static CallThreads* const threads = new CallThreads;
    return *threads;
}

[[noreturn]] void Serve(PooledThread* self)
{
    for (;;) {
        self->Call();
        self->Call = nullptr;  // what the call captured goes before the caller hears it ended
        kernel_host::EndCurrentThreadObject();
        kernel_host::WakeCount* const ended = std::exchange(self->Ended, nullptr);
        {
            std::lock_guard lock(TheCallThreads().Lock);
            TheCallThreads().Idle.push_back(self);
        }
        ended->Post();
        self->Wake.Take();
    }
}

}  // namespace

namespace kernel_host {

void RunOnPooledThread(std::function<void()> call, WakeCount& ended)
{
    PooledThread* idle = nullptr;
    {
        std::lock_guard lock(TheCallThreads().Lock);
        if (!TheCallThreads().Idle.empty()) {
            idle = TheCallThreads().Idle.back();  // the last to finish: its stack is the likeliest in the cache
            TheCallThreads().Idle.pop_back();
        }
    }
    if (idle) {
        idle->Call = std::move(call);
        idle->Ended = &ended;
        idle->Wake.Post();
        return;
    }
    auto made = std::make_unique<PooledThread>();
    made->Call = std::move(call);
    made->Ended = &ended;
    std::thread(Serve, made.get()).detach();
    made.release();  // the thread's own from now on
}

}  // namespace kernel_host
