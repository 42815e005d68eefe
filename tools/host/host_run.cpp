#include "tools/host/host_run.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "outside/card/alsa_sink.h"
#include "outside/card/levels/card_audio_levels.h"
#include "platform/base/wide_string.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/service/kernel_service.h"
#include "platform/wdm/pool.h"
#include "platform/wdm/real_time.h"
#include "platform/win32/device_route.h"
#include "rig/host/driver_machine.h"
#include "tools/play/play_run.h"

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
    // What a client's end leaves: the clients still connected and, with --verbose, the handles still open
    // and the pool blocks outstanding, beside the figures of the idle host.
    CKernelService* running = nullptr;
    std::mutex logLock;
    // The audio service's values are this process's: the card plays at them, clients are answered from them
    // and told of every change. The card starts at full volume, so what a program plays reaches the sink
    // unchanged until somebody turns it.
    cardaudio::CardAudio& audio = cardaudio::CardAudio::Get();
    audio.SetMaster(cardaudio::kSpeakers, 0.0f, cardaudio::OwnChange(nullptr));
    AudioValuesServer audioServer{[&audio] { return audio.SharedValues(); },
                                  [&audio](const device_channel::AudioChange& change, device_channel::AudioValue* now) {
                                      return audio.SetShared(change, now);
                                  }};
    std::unique_ptr<CKernelService> service = CKernelService::Start(error, [&] {
        std::lock_guard<std::mutex> lock(logLock);
        if (!running) return;
        log << "spatifex-host: a client ended; " << running->Clients() << " clients";
        if (command.verbose)
            log << ", " << running->OpenHandles() << " handles open, " << kernel_host::OutstandingPoolBlocks()
                << " pool blocks outstanding, " << running->EnabledEvents() << " events enabled";
        log << std::endl;
    }, audioServer);
    if (!service) {
        log << "spatifex-host: " << error << "\n";
        return 1;
    }
    // The card's pumps and, with a sound device, the thread that keeps its time run at real-time priority
    // where the system grants it; a refusal is said once. Asked no more once the host has stopped.
    kernel_host::AskRealTimeScheduling([&](const std::string& why) {
        std::lock_guard<std::mutex> lock(logLock);
        log << "spatifex-host: " << why << std::endl;
    });
    struct AskingEnds {
        ~AskingEnds() { kernel_host::AskRealTimeScheduling({}); }
    } askingEnds;
    // The service as the card's thread and the audio service's may reach it, until the service goes.
    CKernelService* serving = service.get();
    const int audioObserver = audio.AddObservers(
        [&](int control, const cardaudio::ChangeSource& source) {
            device_channel::AudioChange change;
            if (!audio.SharedValue(control, &change.value)) return;
            change.process = source.ProcessId;
            std::memcpy(change.context, &source.Context, sizeof change.context);
            std::lock_guard<std::mutex> lock(logLock);
            if (serving) serving->AudioChanged(change);
        },
        nullptr);
    struct ObserverEnds {
        cardaudio::CardAudio& audio;
        int cookie;
        ~ObserverEnds() { audio.RemoveObservers(cookie); }
    } observerEnds{audio, audioObserver};
    CardConfig config = CardConfigOf(command);
    std::shared_ptr<CAlsaSink> device;
    std::shared_ptr<CWavFileSink> file;
    if (!command.alsaDevice.empty()) {
        device = CAlsaSink::Open(command.alsaDevice, config.Preferred, config.PeriodFrames, &error);
        if (!device) {
            log << "spatifex-host: " << error << "\n";
            return 1;
        }
        config.RenderSink = device;
    } else {
        // The card's format changes as the driver retunes it to its players: each format gets a file.
        file = std::make_shared<CWavFileSink>(command.wavPath, [&](const WavSinkFile& finished, const WavSinkFile& next) {
            std::lock_guard<std::mutex> lock(logLock);
            log << "spatifex-host: the card now plays " << next.SampleRate << " Hz, " << next.Channels
                << " channels: " << finished.Path.string() << " is finished (" << finished.SampleRate << " Hz, "
                << SecondsText(double(finished.Frames) / finished.SampleRate) << "); " << next.Path.string()
                << " goes on at " << next.SampleRate << " Hz" << std::endl;
        }, [&](NTSTATUS status, const std::string& why) {
            // The host stays up for its clients' other requests; what they play can no longer be kept.
            std::lock_guard<std::mutex> lock(logLock);
            if (serving) serving->RefuseWrites(status);
            log << "spatifex-host: " << why << "; the card's output is no longer kept and players' writes are "
                << "refused (status 0x" << std::hex << static_cast<ULONG>(status) << std::dec << ")" << std::endl;
        });
        if (!file->IsOpen()) {
            log << "spatifex-host: cannot write " << command.wavPath << "\n";
            return 1;
        }
        config.RenderSink = file;
    }
    config.Sink = CardSinkKind::Given;
    auto machine = std::make_unique<CDriverMachine>(config, false);
    if (!NT_SUCCESS(StoreCardSpeakers(*machine, command))) {
        log << "spatifex-host: the speaker configuration could not be stored\n";
        return 1;
    }
    const NTSTATUS started = machine->Start();
    if (!NT_SUCCESS(started)) {
        log << "spatifex-host: the simulated card with the driver did not start (status 0x" << std::hex
            << static_cast<ULONG>(started) << std::dec << ")\n";
        return 1;
    }
    // The card plays at the audio service's levels from its first period.
    auto levels = std::make_unique<CCardAudioLevels>(machine->Rig().Card());
    // With a sound device the card keeps the device's time; a device that fails stops the host.
    std::unique_ptr<CPacedClock> pace;
    std::atomic<bool> deviceFailed{false};
    if (device) {
        pace = std::make_unique<CPacedClock>(*device);
        pace->Start([&](const std::string& why) {
            {
                std::lock_guard<std::mutex> lock(logLock);
                log << "spatifex-host: " << why << std::endl;
            }
            deviceFailed = true;
            kill(getpid(), SIGTERM);
        });
    }
    const std::string sinkName = device ? "ALSA device " + command.alsaDevice : command.wavPath;
    {
        std::lock_guard<std::mutex> lock(logLock);
        running = service.get();
        log << "spatifex-host: ready: the card " << DescribeCard(command) << " plays into " << sinkName
            << "; programs reach it through " << service->SocketPath() << std::endl;
        if (command.verbose)
            log << "spatifex-host: the filter is " << Utf16ToUtf8Lossy(machine->Rig().InterfacePath(u"Wave")) << "; "
                << kernel_host::OutstandingPoolBlocks() << " pool blocks outstanding" << std::endl;
    }
    const sigset_t signals = StopSignals();
    int received = 0;
    sigwait(&signals, &received);
    log << "spatifex-host: stopping (" << (received == SIGINT ? "SIGINT" : "SIGTERM") << ")" << std::endl;
    // The clients' handles first (their pins close), then the driver's own filter and devices.
    {
        std::lock_guard<std::mutex> lock(logLock);
        running = nullptr;
        serving = nullptr;
    }
    if (pace) pace->Stop();
    service.reset();
    levels.reset();
    machine.reset();
    const bool fileFailed = file && !NT_SUCCESS(file->Failure());
    if (file && !file->Close() && !fileFailed)
        log << "spatifex-host: writing " << command.wavPath << " failed" << std::endl;
    // Where the driver's data came late, the card played silence: said with the figures, file by file.
    if (file && command.verbose) {
        for (const WavSinkFile& written : file->Files()) {
            if (written.Underruns.empty()) continue;
            log << "spatifex-host: " << written.Path.string() << " holds silence where the driver's data came late:";
            for (const SinkSilence& silence : written.Underruns)
                log << " " << silence.Frames << " frames at frame " << silence.At << ";";
            log << std::endl;
        }
    }
    log << "spatifex-host: stopped" << std::endl;
    return deviceFailed || fileFailed ? 1 : 0;
}
