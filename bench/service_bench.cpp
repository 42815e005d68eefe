// What the kernel host service adds: a property round trip, and a 48 kHz stereo stream's CPU per card
// period, each in process against through the service (a service of this process, reached over its socket
// as another program reaches it).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "driver/control/filter_context.h"
#include "driver/host/driver_machine.h"
#include "outside/card/testing/card_client.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"
#include "platform/service/kernel_service.h"
#include "platform/wdm/dispatcher.h"
#include "platform/win32/device_io_in_process.h"
#include "platform/win32/device_route.h"
#include "platform/win32/named_object_file.h"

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

// One write of a card period on a thread of its own (requests here are synchronous).
struct Write {
    Write(HANDLE pin, size_t bytes, bool throughService) : data(bytes)
    {
        header.Size = sizeof header;
        header.FrameExtent = header.DataUsed = static_cast<ULONG>(bytes);
        header.Data = data.data();
        const uint64_t sent = device_route::SentRequests();
        std::atomic<PKTHREAD> self{nullptr};
        thread = std::thread([this, pin, &self] {
            self = KeGetCurrentThread();
            DWORD returned = 0;
            DeviceIoControl(pin, IOCTL_KS_WRITE_STREAM, nullptr, 0, &header, sizeof header, &returned, nullptr);
            done = true;
        });
        // Queued in order: through the service once sent, in process once the driver holds it.
        for (;;) {
            const PKTHREAD thread = self;
            if (done || (throughService ? device_route::SentRequests() > sent
                                        : thread && kernel_host::IsThreadWaiting(thread)))
                break;
            std::this_thread::yield();
        }
    }
    ~Write() { thread.join(); }
    std::vector<BYTE> data;
    KSSTREAM_HEADER header{};
    std::atomic<bool> done{false};
    std::thread thread;
};

// The process's CPU per card period while a stream plays in real time, four periods queued ahead.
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
    const size_t bytes = kPeriodFrames * 4;
    std::deque<std::unique_ptr<Write>> queued;
    for (int i = 0; i < 4; ++i) queued.push_back(std::make_unique<Write>(pin, bytes, throughService));
    card_test::SetState(pin, KSSTATE_RUN);
    for (auto _ : state) {
        queued.pop_front();  // waits for the oldest write: one period has played
        queued.push_back(std::make_unique<Write>(pin, bytes, throughService));
    }
    card_test::SetState(pin, KSSTATE_STOP);
    queued.clear();
    CloseHandle(pin);
    state.counters["period_us"] = 1e6 * kPeriodFrames / 48000;
}
BENCHMARK(StreamCpuPerPeriod)->ArgName("service")->Arg(0)->Arg(1)->MeasureProcessCPUTime()->UseRealTime()
    ->Iterations(750);

}  // namespace

BENCHMARK_MAIN();
