#include "platform/winmm/timer/mm_timer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/wdm/dispatcher.h"
#include "platform/wdm/virtual_clock.h"

namespace {

using kernel_host::VirtualClock;

constexpr LONGLONG kTicksPerMillisecond = 10000;

struct Timer {
    LPTIMECALLBACK Procedure;
    DWORD_PTR User;
    LONGLONG Period;  // 100-ns units
    bool Periodic;
    LONGLONG Due;
};

// One service thread for the process, started with the first timer and kept for the process's life.
class TimerService {
public:
    static TimerService& Instance()
    {
        // Never destroyed: callbacks may still run while statics of other libraries go away.
        static TimerService* service = new TimerService;
        return *service;
    }

    MMRESULT Set(UINT delay, LPTIMECALLBACK procedure, DWORD_PTR user, bool periodic)
    {
        std::lock_guard lock(lock_);
        UINT id = nextId_++;
        if (nextId_ == 0) nextId_ = 1;
        const LONGLONG period = static_cast<LONGLONG>(delay) * kTicksPerMillisecond;
        timers_[id] = Timer{procedure, user, period, periodic, VirtualClock::Now() + period};
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        ++generation_;
        changed_.notify_all();
        return id;
    }

    MMRESULT Kill(UINT id)
    {
        std::unique_lock lock(lock_);
        if (timers_.erase(id) == 0) return MMSYSERR_INVALPARAM;
        // A callback of this timer that already started ends before the kill returns, unless the kill comes
        // from that callback itself.
        if (std::this_thread::get_id() != thread_.get_id() && running_ == id) {
            kernel_host::PollingWaitScope waiting;  // seen as a wait, as the kernel host's own waits are
            idle_.wait(lock, [&] { return running_ != id; });
        }
        ++generation_;
        changed_.notify_all();
        return TIMERR_NOERROR;
    }

private:
    TimerService()
    {
        VirtualClock::AddListener([this] { OnClockChanged(); });
    }

    // On the thread that moved the clock: wake the service, and in manual runs wait until it has caught up.
    void OnClockChanged()
    {
        std::unique_lock lock(lock_);
        ++generation_;
        changed_.notify_all();
        if (!thread_.joinable() || std::this_thread::get_id() == thread_.get_id() || !VirtualClock::IsManual()) return;
        const unsigned long long wanted = generation_;
        caughtUp_.wait(lock, [&] { return served_ >= wanted; });
    }

    // The earliest timer due at or before now, or 0.
    UINT FindDue(LONGLONG now) const
    {
        UINT found = 0;
        LONGLONG earliest = 0;
        for (const auto& [id, timer] : timers_)
            if (timer.Due <= now && (!found || timer.Due < earliest)) {
                found = id;
                earliest = timer.Due;
            }
        return found;
    }

    void Run()
    {
        std::unique_lock lock(lock_);
        for (;;) {
            const unsigned long long seen = generation_;
            const LONGLONG now = VirtualClock::Now();
            if (const UINT id = FindDue(now)) {
                Timer& timer = timers_[id];
                const Timer fired = timer;
                if (timer.Periodic) timer.Due += timer.Period;
                else timers_.erase(id);
                running_ = id;
                lock.unlock();
                fired.Procedure(id, 0, fired.User, 0, 0);
                lock.lock();
                running_ = 0;
                idle_.notify_all();
                continue;
            }
            served_ = seen;
            caughtUp_.notify_all();
            LONGLONG next = 0;
            for (const auto& entry : timers_)
                if (!next || entry.second.Due < next) next = entry.second.Due;
            auto pending = [&] { return generation_ != seen; };
            if (next && !VirtualClock::IsManual()) {
                lock.unlock();
                const auto until = VirtualClock::RealInstant(next);
                lock.lock();
                changed_.wait_until(lock, until, pending);
            } else {
                changed_.wait(lock, pending);
            }
        }
    }

    std::mutex lock_;
    std::condition_variable changed_, caughtUp_, idle_;
    std::map<UINT, Timer> timers_;
    UINT nextId_ = 1;
    UINT running_ = 0;
    unsigned long long generation_ = 0, served_ = 0;
    std::thread thread_;
};

}  // namespace

MMRESULT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK procedure, DWORD_PTR user, UINT eventType)
{
    const UINT kind = eventType & (TIME_ONESHOT | TIME_PERIODIC);
    if (!procedure || delay < kTimerMinimumPeriod || delay > kTimerMaximumPeriod || eventType != kind) return 0;
    return TimerService::Instance().Set(delay, procedure, user, kind == TIME_PERIODIC);
}

MMRESULT timeKillEvent(UINT timerId) { return TimerService::Instance().Kill(timerId); }
