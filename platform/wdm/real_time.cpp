/*
 * Moves the calling thread to SCHED_FIFO, trying the kernel first and the broker behind
 * AskRealtimeKit second. AskRealTimeScheduling sets a shared switch and stores a callback; while
 * the switch is off, TakeRealTimeScheduling returns false without a system call. When both ways
 * fail, the callback gets one message carrying both reasons.
 */
#include "platform/wdm/real_time.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/wdm/realtime_kit.h"

namespace {

struct Asking {
    std::mutex Lock;
    std::function<void(const std::string&)> Refused;
    bool Told = false;
};

Asking& TheAsking()
{
    static Asking asking;
    return asking;
}

std::atomic<bool> g_asking{false};

}  // namespace

namespace kernel_host {

void AskRealTimeScheduling(std::function<void(const std::string&)> refused)
{
    Asking& asking = TheAsking();
    std::lock_guard lock(asking.Lock);
    // Read before the move below, which leaves `refused` in an unspecified state.
    g_asking = static_cast<bool>(refused);
    asking.Refused = std::move(refused);
    asking.Told = false;
}

bool AsksRealTimeScheduling() { return g_asking; }

bool TakeRealTimeScheduling(KPRIORITY priority)
{
    if (!g_asking) return false;
    // The kernel's real-time band, 16 to 31, as the system's lowest real-time priorities, within what the
    // process may take.
    int wanted = std::clamp(priority, LOW_REALTIME_PRIORITY, HIGH_PRIORITY) - LOW_REALTIME_PRIORITY + 1;
    rlimit limit{};
    // Priority 24 maps to 24 - 16 + 1 = 9, and a soft limit of 5 cuts that to 5. A limit of 0 cuts
    // nothing, so the broker is still asked for 9.
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0)
        wanted = std::min<int>(wanted, static_cast<int>(limit.rlim_cur));
    sched_param param{};
    param.sched_priority = wanted;
    const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    if (error == 0) return true;
    // Where the kernel refuses the process, the system's broker may still grant the thread.
    const std::string broker = AskRealtimeKit(gettid(), wanted);
    if (broker.empty()) return true;
    Asking& asking = TheAsking();
    std::function<void(const std::string&)> tell;
    {
        std::lock_guard lock(asking.Lock);
        // Asking may have been turned off since the check at the top, which leaves Refused empty.
        if (asking.Told || !asking.Refused) return false;
        asking.Told = true;
        tell = asking.Refused;
    }
    // Called outside the lock, so the callback may itself call AskRealTimeScheduling without
    // deadlocking on the mutex.
    tell(std::string("real-time scheduling was refused (") + std::strerror(error) + ", RLIMIT_RTPRIO " +
         (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? std::to_string(limit.rlim_cur)
                                                                                    : std::string("unlimited")) +
         "; rtkit: " + broker + "): the card's threads run at normal priority");
    return false;
}

}  // namespace kernel_host
