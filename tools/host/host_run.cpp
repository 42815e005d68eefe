#include "tools/host/host_run.h"

#include <signal.h>
#include <stdlib.h>

#include <memory>
#include <mutex>

#include "driver/host/driver_machine.h"
#include "platform/base/wide_string.h"
#include "platform/service/kernel_service.h"
#include "platform/wdm/pool.h"
#include "platform/win32/device_route.h"

namespace {

sigset_t StopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

}  // namespace

void BlockStopSignals()
{
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int RunHost(const HostCommand& command, std::ostream& log)
{
    // The host is the kernel: its own device requests never go looking for a service.
    setenv(device_route::kInProcessVariable, "1", 1);
    std::string error;
    // What a client's end leaves: the handles still open and the pool blocks outstanding, beside the
    // figures of the idle host in the ready line.
    CKernelService* running = nullptr;
    std::mutex logLock;
    std::unique_ptr<CKernelService> service = CKernelService::Start(error, [&] {
        std::lock_guard<std::mutex> lock(logLock);
        if (!running) return;
        log << "spatifex-host: a client ended; " << running->Clients() << " clients, " << running->OpenHandles()
            << " handles open, " << kernel_host::OutstandingPoolBlocks() << " pool blocks outstanding" << std::endl;
    });
    if (!service) {
        log << "spatifex-host: " << error << "\n";
        return 1;
    }
    CardConfig config = CardConfigOf(command);
    config.Sink = CardSinkKind::WavFile;
    config.WavPath = command.wavPath;
    auto machine = std::make_unique<CDriverMachine>(config, false);
    const NTSTATUS started = machine->Start();
    if (!NT_SUCCESS(started)) {
        log << "spatifex-host: the simulated card with the driver did not start (status 0x" << std::hex
            << static_cast<ULONG>(started) << std::dec << ")\n";
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(logLock);
        running = service.get();
        log << "spatifex-host: ready: the card plays into " << command.wavPath << "; clients connect at "
            << service->SocketPath() << "; the filter is " << Utf16ToUtf8Lossy(machine->Rig().InterfacePath(u"Wave"))
            << "; " << kernel_host::OutstandingPoolBlocks() << " pool blocks outstanding" << std::endl;
    }
    const sigset_t signals = StopSignals();
    int received = 0;
    sigwait(&signals, &received);
    log << "spatifex-host: stopping (" << (received == SIGINT ? "SIGINT" : "SIGTERM") << ")" << std::endl;
    // The clients' handles first (their pins close), then the driver's own filter and devices.
    {
        std::lock_guard<std::mutex> lock(logLock);
        running = nullptr;
    }
    service.reset();
    machine.reset();
    log << "spatifex-host: stopped" << std::endl;
    return 0;
}
