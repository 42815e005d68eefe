/*
 * Asks the broker over a system bus connection that is opened for each request and closed by
 * BusUnref when the function returns. Two of the broker's bounds are read first, the process's
 * RLIMIT_RTTIME is brought within one of them, and then the thread is asked for. The limit has to
 * come before the request, since the broker checks it.
 */
#include "platform/wdm/realtime_kit.h"

#include <sys/resource.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr char kService[] = "org.freedesktop.RealtimeKit1";
constexpr char kPath[] = "/org/freedesktop/RealtimeKit1";
constexpr char kInterface[] = "org.freedesktop.RealtimeKit1";
// A pump asks at its first wait: a broker that does not answer must not hold it long.
constexpr uint64_t kCallTimeoutMicroseconds = 2000000;

struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};

struct ErrorScope {
    sd_bus_error Error = SD_BUS_ERROR_NULL;
    ~ErrorScope() { sd_bus_error_free(&Error); }
    // Prefers the text that came with the error; `result` is a negative errno, so it is negated
    // for strerror.
    std::string Why(int result) const
    {
        if (Error.message) return Error.message;
        if (Error.name) return Error.name;
        return std::strerror(-result);
    }
};

}  // namespace

namespace kernel_host {

std::string AskRealtimeKit(pid_t thread, int priority)
{
    sd_bus* opened = nullptr;
    int result = sd_bus_open_system(&opened);
    if (result < 0) return std::string("no system bus: ") + std::strerror(-result);
    std::unique_ptr<sd_bus, BusUnref> bus(opened);
    sd_bus_set_method_call_timeout(bus.get(), kCallTimeoutMicroseconds);

    int32_t highest = 0;
    {
        // Each call gets a fresh error to fill in, and Why copies the reason out before the scope
        // frees it.
        ErrorScope error;
        result = sd_bus_get_property_trivial(bus.get(), kService, kPath, kInterface, "MaxRealtimePriority",
                                             &error.Error, 'i', &highest);
        if (result < 0) return error.Why(result);
    }
    int64_t rttime = 0;
    {
        ErrorScope error;
        result = sd_bus_get_property_trivial(bus.get(), kService, kPath, kInterface, "RTTIMEUSecMax", &error.Error,
                                             'x', &rttime);
        if (result < 0) return error.Why(result);
    }
    if (highest < 1) return "the broker grants no real-time priority";
    rlimit limit{};
    if (rttime > 0 && getrlimit(RLIMIT_RTTIME, &limit) == 0 &&
        (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > static_cast<rlim_t>(rttime))) {
        // With both limits unlimited and a bound of 200000, both become 200000. This holds for the
        // whole process and stays so even when the request below is refused.
        limit.rlim_max = static_cast<rlim_t>(rttime);
        limit.rlim_cur = std::min(limit.rlim_cur, limit.rlim_max);
        if (setrlimit(RLIMIT_RTTIME, &limit) != 0)
            return std::string("RLIMIT_RTTIME cannot be lowered: ") + std::strerror(errno);
    }

    ErrorScope error;
    // The variadic arguments must have the signature's widths: t reads 64 bits, u reads 32. A wish
    // of 16 against a highest of 10 is sent as 10.
    result = sd_bus_call_method(bus.get(), kService, kPath, kInterface, "MakeThreadRealtime", &error.Error, nullptr,
                                "tu", static_cast<uint64_t>(thread),
                                static_cast<uint32_t>(std::min<int>(priority, highest)));
    return result < 0 ? error.Why(result) : std::string();
}

}  // namespace kernel_host
