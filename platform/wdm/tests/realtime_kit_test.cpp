// Real-time scheduling through the system's broker, where the kernel refuses the process: a private bus
// with a stand-in broker of our own that records what it is asked and grants or refuses it.
#include "platform/wdm/realtime_kit.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/environment_scope.h"
#include "platform/base/testing/build_files.h"
#include "platform/base/testing/child_process.h"
#include "platform/wdm/real_time.h"

namespace {

constexpr char kBrokerName[] = "org.freedesktop.RealtimeKit1";
constexpr char kBrokerPath[] = "/org/freedesktop/RealtimeKit1";

// A bus of the test's own, standing in for the system bus.
class PrivateBus {
public:
    // The process id in the folder name keeps test processes that run at once apart. With --nofork
    // the daemon stays the child started here, and it prints its address to standard output.
    PrivateBus()
        : folder_(base_testing::BuildFolder("realtime-kit-" + std::to_string(getpid()))),
          daemon_({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1",
                   "--address=unix:path=" + folder_ + "/bus"},
                  base_testing::ChildEnvironment(folder_, folder_ + "/registry.dat", true))
    {
        // On failure the address stays empty, which the fixture's SetUp turns into a test failure
        // with the daemon's output.
        if (!daemon_.WaitForLine("unix:path=")) return;
        const std::string& text = daemon_.Text();
        const size_t at = text.find("unix:path=");
        // Takes the address up to the line's end: in "unix:path=/t/bus,guid=1" and a newline, at
        // is 0 and the newline is at 23, so 23 characters are kept.
        address_ = text.substr(at, text.find('\n', at) - at);
    }
    const std::string& Address() const { return address_; }
    std::string Output() const { return daemon_.Text(); }

private:
    std::string folder_;
    base_testing::Child daemon_;
    std::string address_;
};

struct BrokerCall {
    uint64_t Thread;
    uint32_t Priority;
};

// The broker's side of the bus: its highest priority and RLIMIT_RTTIME bound, and a refusal text (empty:
// it grants). It answers on a thread of its own.
class StandInBroker {
public:
    // Sets up the whole connection before the serving thread starts, because an sd_bus object must
    // not be used by two threads at once. An early return leaves serving_ false and no thread
    // running.
    StandInBroker(const std::string& address, int32_t highest, int64_t rttime, std::string refusal)
        : highest_(highest), rttime_(rttime), refusal_(std::move(refusal))
    {
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0) return;
        bus_.reset(bus);
        // The name is requested last, so a client that finds it also finds the object behind it.
        if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0 ||
            sd_bus_add_object_vtable(bus, nullptr, kBrokerPath, kBrokerName, kVtable, this) < 0 ||
            sd_bus_request_name(bus, kBrokerName, 0) < 0)
            return;
        serving_ = true;
        thread_ = std::thread([this] {
            while (!stop_) {
                // A positive result means something was handled and more may be queued, so it
                // processes again before waiting.
                if (sd_bus_process(bus_.get(), nullptr) > 0) continue;
                // The timeout is in microseconds: stop_ is looked at again after 20 ms at the
                // latest.
                sd_bus_wait(bus_.get(), 20000);
            }
        });
    }
    ~StandInBroker()
    {
        stop_ = true;
        // The join must come before the members are destroyed, since the thread still uses the
        // bus, the mutex and the call list.
        if (thread_.joinable()) thread_.join();
    }
    bool Serving() const { return serving_; }
    std::vector<BrokerCall> Calls()
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    struct BusUnref {
        void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
    };
    static int Highest(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error*)
    {
        // The variadic append trusts the type string: "i" needs a 32-bit value here, and "x" below
        // a 64-bit one.
        return sd_bus_message_append(reply, "i", static_cast<StandInBroker*>(self)->highest_);
    }
    static int Rttime(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error*)
    {
        return sd_bus_message_append(reply, "x", static_cast<StandInBroker*>(self)->rttime_);
    }
    static int MakeThreadRealtime(sd_bus_message* message, void* self, sd_bus_error* error)
    {
        auto* broker = static_cast<StandInBroker*>(self);
        BrokerCall call{};
        const int read = sd_bus_message_read(message, "tu", &call.Thread, &call.Priority);
        // A negative return from a handler makes sd-bus answer the caller with an error.
        if (read < 0) return read;
        {
            std::lock_guard lock(broker->mutex_);
            // Recorded before the answer is given, so refused calls count too and a caller that
            // has its reply finds its call in the list.
            broker->calls_.push_back(call);
        }
        if (!broker->refusal_.empty())
            return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, broker->refusal_.c_str());
        return sd_bus_reply_method_return(message, nullptr);
    }
    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("MaxRealtimePriority", "i", Highest, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("RTTIMEUSecMax", "x", Rttime, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_METHOD("MakeThreadRealtime", "tu", "", MakeThreadRealtime, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};

    int32_t highest_;
    int64_t rttime_;
    std::string refusal_;
    std::unique_ptr<sd_bus, BusUnref> bus_;
    std::atomic<bool> stop_{false};
    bool serving_ = false;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<BrokerCall> calls_;
};

// The calling thread gives up its right to raise its own scheduling (root's CAP_SYS_NICE), so that the
// kernel refuses it as it refuses an ordinary user's thread.
void DropTheNiceRight()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the capability interface splits 64 bits over two elements; CAP_SYS_NICE is bit
    // 23 and so lies in the first.
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return;
    data[0].effective &= ~(1u << CAP_SYS_NICE);
    // The raw system call changes the calling thread alone, so the callers run this on short-lived
    // threads and the test's own thread keeps its rights.
    syscall(SYS_capset, &header, data);
}

struct Asked {
    bool Granted;
    pid_t Thread;
};

// A thread without the right asks for real-time scheduling at the highest priority.
Asked AskWithoutTheRight()
{
    return std::async(std::launch::async, [] {
        DropTheNiceRight();
        // gettid runs on the thread that asked, so the id can be compared with the one the broker
        // recorded.
        return Asked{kernel_host::TakeRealTimeScheduling(HIGH_PRIORITY), gettid()};
    }).get();
}

// Whether the kernel refuses a thread without the right (it grants any thread under an RLIMIT_RTPRIO).
bool KernelRefuses()
{
    return std::async(std::launch::async, [] {
        DropTheNiceRight();
        sched_param param{};
        param.sched_priority = 1;
        return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0;
    }).get();
}

struct BrokerCase {
    const char* what;
    bool broker;
    const char* refusal;
    bool granted;
    const char* told;  // a part of the one message said, empty when none
};

class RealtimeKitTest : public ::testing::TestWithParam<BrokerCase> {
protected:
    void SetUp() override
    {
        // Skips where an RLIMIT_RTPRIO lets the thread through, as the broker would then not be
        // needed.
        if (!KernelRefuses()) GTEST_SKIP() << "the kernel grants real-time scheduling here without the broker";
        ASSERT_FALSE(bus.Address().empty()) << bus.Output();
        kernel_host::AskRealTimeScheduling([this](const std::string& why) {
            std::lock_guard lock(mutex);
            told.push_back(why);
        });
    }
    void TearDown() override { kernel_host::AskRealTimeScheduling({}); }

    PrivateBus bus;
    // Declared after bus, whose address it needs; destruction in reverse order ends the override
    // before the daemon goes.
    std::optional<EnvironmentScope> systemBus{std::in_place, "DBUS_SYSTEM_BUS_ADDRESS", bus.Address()};
    std::mutex mutex;
    std::vector<std::string> told;
};

// The broker's bound on RLIMIT_RTTIME: an hour, so the lowered limit never stops a test's thread.
constexpr int64_t kRttimeBound = 3600LL * 1000000;
// Lies below the 16 that the asking thread wants, so that the lowering shows in the recorded call.
constexpr int32_t kBrokerHighest = 10;

const BrokerCase kBrokerCases[] = {
    {"grants", true, "", true, ""},
    {"refuses", true, "the stand-in says no", false, "rtkit: the stand-in says no"},
    {"absent", false, "", false, "RealtimeKit1"},
};

TEST_P(RealtimeKitTest, AThreadTheKernelRefusesAsksTheBrokerAndOnlyItsRefusalIsToldOnce)
{
    const BrokerCase& c = GetParam();
    std::optional<StandInBroker> broker;
    if (c.broker) {
        // Being local to the test, the broker disconnects before the fixture's bus is destroyed.
        broker.emplace(bus.Address(), kBrokerHighest, kRttimeBound, c.refusal);
        ASSERT_TRUE(broker->Serving());
    }
    const Asked first = AskWithoutTheRight();
    // The first request has finished by now, which fixes the order of the recorded calls.
    const Asked second = AskWithoutTheRight();
    EXPECT_EQ(first.Granted, c.granted);
    EXPECT_EQ(second.Granted, c.granted);
    if (broker) {
        const std::vector<BrokerCall> calls = broker->Calls();
        ASSERT_EQ(calls.size(), 2u) << "each thread asks for itself";
        EXPECT_EQ(calls[0].Thread, static_cast<uint64_t>(first.Thread));
        EXPECT_EQ(calls[1].Thread, static_cast<uint64_t>(second.Thread));
        EXPECT_EQ(calls[0].Priority, static_cast<uint32_t>(kBrokerHighest)) << "16 wanted, lowered to the broker's";
        rlimit limit{};
        // Resource limits belong to the process, so a limit lowered on the asking thread is
        // visible here.
        ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &limit), 0);
        EXPECT_LE(limit.rlim_max, static_cast<rlim_t>(kRttimeBound)) << "the broker takes no unlimited process";
        EXPECT_LE(limit.rlim_cur, limit.rlim_max);
    }
    std::lock_guard lock(mutex);
    if (*c.told == '\0') {
        // front() is evaluated only when the expectation fails, and then the list has an entry.
        EXPECT_TRUE(told.empty()) << told.front();
    } else {
        ASSERT_EQ(told.size(), 1u) << "told once, however many threads ask";
        EXPECT_NE(told[0].find("real-time scheduling was refused"), std::string::npos) << told[0];
        EXPECT_NE(told[0].find(c.told), std::string::npos) << told[0];
    }
}

// The what texts become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Broker, RealtimeKitTest, ::testing::ValuesIn(kBrokerCases),
                         [](const auto& info) { return std::string(info.param.what); });

} // namespace
