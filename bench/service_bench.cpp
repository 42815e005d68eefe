// What the kernel host service adds: a property round trip, and a 48 kHz stereo stream's CPU per card
// period, each in process against through the service (a service of this process, reached over its socket
// as another program reaches it).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "driver/control/filter_context.h"
#include "outside/card/testing/card_client.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"
#include "platform/service/kernel_service.h"
#include "platform/wdm/dispatcher.h"
#include "platform/win32/device_io_in_process.h"
#include "platform/win32/device_route.h"
#include "platform/win32/named_object_file.h"
#include "rig/host/driver_machine.h"

namespace {

// The driver on the card in real time, one filter handle in process and one through the service.
struct Machine {
    Machine()
    {
        char pattern[] = "/tmp/spx-service-bench-XXXXXX";
        folder = mkdtemp(pattern);
        setenv(NamedObjectFile::kFolderVariable, folder.c_str(), 1);
        unsetenv(device_route::kInProcessVariable);
        std::string error;
        service = CKernelService::Start(error);
        CardConfig config;
        // Played into nothing: a memory sink's growth would be most of what a period costs.
        config.Sink = CardSinkKind::None;
        machine = std::make_unique<CDriverMachine>(config);
        // The machine's own open is the process's first: with the service up, it goes through it.
        if (!service || !NT_SUCCESS(machine->Start()) || !device_route::UseService()) return;
        remote = machine->Filter();
        voicePin = machine->FilterContext()->PinIndexMap()[0];
        const std::u16string path = machine->Rig().InterfacePath(u"Wave");
        if (!NT_SUCCESS(in_process::OpenDevice(path, GENERIC_READ | GENERIC_WRITE, 0, &local))) local = nullptr;
    }
    ~Machine()
    {
        if (local) CloseHandle(local);
        machine.reset();
        service.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    bool Ready() const { return local && remote; }

    std::string folder;
    std::unique_ptr<CKernelService> service;
    std::unique_ptr<CDriverMachine> machine;
    HANDLE local = nullptr;
    HANDLE remote = nullptr;
    ULONG voicePin = 0;
};

Machine& TheMachine()
{
    static Machine machine;
    return machine;
}

HANDLE FilterOf(bool throughService)
{
    Machine& m = TheMachine();
    return throughService ? m.remote : m.local;
}

void PropertyRoundTrip(benchmark::State& state)
{
    if (!TheMachine().Ready()) return state.SkipWithError("the machine or the service did not start");
    const HANDLE filter = FilterOf(state.range(0) != 0);
    KSP_PIN property{{KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET}, 0, 0};
    for (auto _ : state) {
        ULONG pins = 0;
        DWORD returned = 0;
        if (!DeviceIoControl(filter, IOCTL_KS_PROPERTY, &property, sizeof property, &pins, sizeof pins, &returned,
                             nullptr))
            return state.SkipWithError("the property failed");
        benchmark::DoNotOptimize(pins);
    }
}
BENCHMARK(PropertyRoundTrip)->ArgName("service")->Arg(0)->Arg(1)->UseRealTime();

// A stream's writer with no thread made per write: eight threads, each writing a block and, once the card
// has played it, the next, so eight blocks stay queued. A write comes back once the card has played it,
// some periods after the driver took it: four writes of one period each ran dry every fifth period.
class Streamer {
public:
    static constexpr int kQueued = 8;

    Streamer(HANDLE pin, size_t bytes, bool throughService)
    {
        const uint64_t sentBefore = device_route::SentRequests();
        for (int i = 0; i < kQueued; ++i)
            writers_.emplace_back([this, pin, bytes, &thread = threads_[i]] { Write(pin, bytes, thread); });
        // Queued before the pin runs: sent to the service, or held by the driver in process.
        for (bool queued = false; !queued; std::this_thread::yield()) {
            queued = throughService ? device_route::SentRequests() >= sentBefore + kQueued : true;
            for (auto& thread : threads_) {
                const PKTHREAD t = thread;
                if (!throughService) queued = queued && t && kernel_host::IsThreadWaiting(t);
            }
        }
    }
    ~Streamer() { Finish(); }
    // No write after the ones in flight, which the running pin plays: a write sent as the pin stopped
    // would wait for it to run again.
    void Finish()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        for (std::thread& writer : writers_)
            if (writer.joinable()) writer.join();
    }
    // Waits until this many periods have played; false when a write failed.
    bool WaitPlayed(uint64_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        played_changed_.wait(lock, [&] { return played_ >= count || failed_; });
        return !failed_;
    }

private:
    void Write(HANDLE pin, size_t bytes, std::atomic<PKTHREAD>& self)
    {
        self = KeGetCurrentThread();
        std::vector<BYTE> data(bytes);
        KSSTREAM_HEADER header{};
        for (;;) {
            header = {};
            header.Size = sizeof header;
            header.FrameExtent = header.DataUsed = static_cast<ULONG>(bytes);
            header.Data = data.data();
            DWORD returned = 0;
            const bool ok = DeviceIoControl(pin, IOCTL_KS_WRITE_STREAM, nullptr, 0, &header, sizeof header, &returned,
                                            nullptr);
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
            if (!ok) failed_ = true;
            ++played_;
            played_changed_.notify_all();
            if (!ok) return;
        }
    }

    std::mutex mutex_;
    std::condition_variable played_changed_;
    uint64_t played_ = 0;
    bool stopping_ = false, failed_ = false;
    std::atomic<PKTHREAD> threads_[kQueued] = {};  // each writer's, set as it starts
    std::vector<std::thread> writers_;
};

// The process's CPU per card period while a stream plays in real time, eight writes queued ahead: the
// client, the driver, the card and, through the service, the service's threads (it runs in this process).
void StreamCpuPerPeriod(benchmark::State& state)
{
    if (!TheMachine().Ready()) return state.SkipWithError("the machine or the service did not start");
    const bool throughService = state.range(0) != 0;
    const HANDLE filter = FilterOf(throughService);
    const KSDATAFORMAT_WAVEFORMATEX format = card_test::PcmFormat(2, 48000, 16);
    DWORD error = 0;
    const HANDLE pin = card_test::CreatePin(filter, TheMachine().voicePin, &format, sizeof format, &error);
    if (!pin) return state.SkipWithError("no voice pin");
    constexpr size_t kPeriodFrames = 128;  // the card's period at 48 kHz
    const size_t periodsPerWrite = static_cast<size_t>(state.range(1)) / kPeriodFrames;
    Streamer streamer(pin, periodsPerWrite * kPeriodFrames * 4, throughService);
    card_test::SetState(pin, KSSTATE_RUN);
    // A few writes first, so the figures start in the steady state.
    uint64_t played = 8;
    bool ok = streamer.WaitPlayed(played);
    // An iteration is a period: a write's wait spreads over its periods.
    size_t period = 0;
    for (auto _ : state)
        if (ok && ++period % periodsPerWrite == 0) ok = streamer.WaitPlayed(++played);
    streamer.Finish();
    card_test::SetState(pin, KSSTATE_STOP);
    CloseHandle(pin);
    if (!ok) state.SkipWithError("a write failed");
    state.counters["period_us"] = 1e6 * kPeriodFrames / 48000;
}
// Writes of one card period each, and of four (a client that keeps about 10 ms per write).
BENCHMARK(StreamCpuPerPeriod)->ArgNames({"service", "frames"})->ArgsProduct({{0, 1}, {128, 512, 1024}})
    ->MeasureProcessCPUTime()->UseRealTime()->Iterations(1500);

// The least a request to another process can cost here: a byte sent over a Unix socket to a thread that
// waits for it and sends one back, each side woken once. A stream write through the service takes one such
// round trip (the write out, its completion back), whatever the service does with it.
void SocketRoundTripFloor(benchmark::State& state)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return state.SkipWithError("no socket pair");
    std::thread echo([fd = ends[1]] {
        char byte;
        while (read(fd, &byte, 1) == 1 && write(fd, &byte, 1) == 1) {
        }
    });
    char byte = 1;
    for (auto _ : state)
        if (write(ends[0], &byte, 1) != 1 || read(ends[0], &byte, 1) != 1) break;
    shutdown(ends[0], SHUT_RDWR);
    echo.join();
    close(ends[0]);
    close(ends[1]);
}
BENCHMARK(SocketRoundTripFloor)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
