// The host's memory over a long stream, on the card's virtual clock: the host runs in the test's process with
// its card paced by the test's clock, so ten minutes of sound take what the machine needs to render them, not
// ten minutes; its client is host-test-client in a process of its own, so what it holds is not counted.
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/sanitizer.h"
#include "platform/wdm/virtual_clock.h"
#include "platform/win32/named_object_file.h"
#include "tools/host/host_run.h"
#include "tools/host/tests/host_process.h"

namespace host_test {
namespace {

// What the host says, read by the test while the host's threads write it.
class HostSaid : public std::streambuf {
public:
    std::string Text()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return text_;
    }
    // Waits (in real time, at most a minute) until the host has said `words`.
    bool WaitFor(const std::string& words)
    {
        for (int i = 0; i < 6000; ++i) {
            if (Text().find(words) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // How many times it has said `words`.
    size_t Count(const std::string& words)
    {
        const std::string text = Text();
        size_t count = 0;
        for (size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + 1)) ++count;
        return count;
    }

protected:
    int overflow(int c) override
    {
        if (c == traits_type::eof()) return c;
        std::lock_guard<std::mutex> hold(lock_);
        text_.push_back(static_cast<char>(c));
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        text_.append(s, static_cast<size_t>(n));
        return n;
    }

private:
    std::mutex lock_;
    std::string text_;
};

// Set in the process that runs the host.
constexpr const char* kOwnProcess = "SPX_HOST_MEMORY_RUN";

// One period of the card at 48 kHz, 128 frames, in 100-ns units.
constexpr LONGLONG kPeriod = 128 * 10000000LL / 48000;

class HostMemoryTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        setenv(NamedObjectFile::kFolderVariable, runtime_.c_str(), 1);
        setenv("SPX_REGISTRY_FILE", registry_.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv(NamedObjectFile::kFolderVariable);
        unsetenv("SPX_REGISTRY_FILE");
        HostTest::TearDown();
    }
};

// A client streams ten minutes of a sine through the host. Idle is the host's size after a first one-second
// stream (the driver keeps a few things once it has made its first pin); the largest is read through the
// stream and after it. The card's output goes to /dev/null: the sink's file is not what is measured.
TEST_F(HostMemoryTest, ATenMinuteStreamKeepsTheHostWithinSixteenMiBOfItsIdleSize)
{
#if defined(SPX_ADDRESS_SANITIZER) || defined(SPX_THREAD_SANITIZER)
    GTEST_SKIP() << "the sanitizer's own bookkeeping (freed blocks held back, each thread's history) grows with the run";
#endif
    // A host in a process decides for good that the process reaches drivers in process: the run goes to a
    // process of its own, so this binary's other tests still reach their hosts as clients.
    if (!std::getenv(kOwnProcess)) {
        std::vector<std::string> environment = ChildEnvironment(runtime_, registry_, false);
        environment.push_back(std::string(kOwnProcess) + "=1");
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        Child run({"/proc/self/exe", std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
                  environment);
        const int code = run.Wait();
        EXPECT_EQ(code, 0) << run.Text();
        EXPECT_NE(run.Text().find("[  PASSED  ] 1 test"), std::string::npos) << run.Text();
        return;
    }
    kernel_host::ManualClockScope manual;
    // The card's clock moves on three periods at a time while the host runs: its pump fills the card's four
    // buffers whenever one is free, so a step never finds the card without the driver's data unless the
    // machine is slower than the steps. Then the card plays silence and the stream takes longer: what is
    // measured is memory, not time.
    std::atomic<bool> stepping{true};
    std::atomic<size_t> largest{0};
    std::thread clock([&] {
        for (unsigned long step = 0; stepping; ++step) {
            kernel_host::VirtualClock::Advance(3 * kPeriod);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            if (step % 300 == 0) largest = std::max<size_t>(largest, base_testing::ResidentKiB(getpid()));
        }
    });
    struct Stepping {
        std::atomic<bool>& on;
        std::thread& thread;
        ~Stepping()
        {
            on = false;
            thread.join();
        }
    } stepper{stepping, clock};

    HostSaid said;
    std::ostream log(&said);
    HostCommand command;
    command.wavPath = "/dev/null";
    command.verbose = true;
    std::atomic<int> code{-1};
    size_t idle = 0;
    {
        std::thread host([&] {
            // The host's stop signals come to it alone, as sigwait takes them in the program.
            BlockStopSignals();
            code = RunHost(command, log);
        });
        struct Stopping {
            std::thread& thread;
            ~Stopping()
            {
                pthread_kill(thread.native_handle(), SIGTERM);
                thread.join();
            }
        } stopper{host};
        ASSERT_TRUE(said.WaitFor("spatifex-host: the filter is ")) << said.Text();
        filter_ = ValueAfter(said.Text(), "the filter is ");
        const auto stream = [&](const std::string& seconds) {
            const std::pair<int, std::string> result = Client({"stream", seconds});
            EXPECT_EQ(result.first, 0) << result.second;
            return result.first == 0;
        };
        const auto ended = [&](size_t clients) {
            for (int i = 0; i < 6000 && said.Count("a client ended") < clients; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return said.Count("a client ended") >= clients;
        };
        bool streamed = stream("1") && ended(1);
        idle = base_testing::ResidentKiB(getpid());
        largest = idle;
        streamed = streamed && stream("600") && ended(2);
        largest = std::max<size_t>(largest, base_testing::ResidentKiB(getpid()));
        ASSERT_TRUE(streamed) << said.Text();
    }
    EXPECT_EQ(code, 0) << "the host's exit code";
    EXPECT_GT(idle, 0u);
    EXPECT_LT(largest - idle, 16u * 1024) << "idle " << idle << " KiB, largest " << largest << " KiB";
}

}  // namespace
}  // namespace host_test
