/*
 * Carries out one parsed command with a single Recording object: it brings up the simulated card
 * unless the service has it, creates the recorder, hands it device, format and file, and waits for
 * the end. The recorder reports on its own thread; OnEvent stores what it says under lock_, and
 * the main thread reads it through HasEnded and Ended or waits on changed_. With the card in this
 * process time is virtual, and the main thread moves it one card period at a time through
 * StepWhenWaiting. With the service the waits are in real time. Finish takes everything down
 * again, whether the recording succeeded or not.
 */
#include "tools/rec/rec_run.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "outside/card/card_pin.h"
#include "outside/card/client/client_call.h"
#include "outside/card/client/voice_client.h"
#include "outside/card/paced_clock.h"
#include "outside/card/recording/capture_client.h"
#include "outside/linkbase/linkbase.h"
#include "outside/weft/load/weftload_api.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/user/ks_user.h"
#include "platform/wdm/dispatcher.h"
#include "platform/wdm/virtual_clock.h"
#include "platform/win32/device_route.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "rig/host/driver_machine.h"
#include "studio/recorder/kv_rec.h"

namespace {

// What the recorder's error codes mean here.
const char* ErrorText(DWORD code)
{
    // Callers print the number beside this text, so the default case loses nothing.
    switch (code) {
    case 1:
        return "the device cannot be opened";
    case 2:
        return "the file cannot be written";
    case 3:
        return "the format was refused";
    case 4:
        return "writing the file failed";
    default:
        return "the recording failed";
    }
}

// One input played through the driver while the recording runs.
struct PlayStream {
    std::string path;
    WaveInput wave;
    // Null until the driver has accepted the stream; Finish stops and closes exactly the streams
    // whose pin is set.
    HANDLE pin = nullptr;
    // Writes handed to the pin, kept until Finish has stopped it.
    std::deque<std::unique_ptr<StreamWrite>> writes;
};

// Keeps references to the command and the log, so both must outlive it. One object serves one Run:
// the event flags and the step count are never reset.
class Recording {
public:
    Recording(const RecCommand& command, std::ostream& log) : command_(command), log_(log) {}

    // The inputs are opened first, so an unreadable file fails before a card or the framework is
    // started.
    int Run()
    {
        for (const std::string& path : command_.plays) {
            plays_.emplace_back();
            plays_.back().path = path;
            if (OpenWaveInput(path, plays_.back().wave) != WaveFileError::None) return Fail(1, "cannot play " + path);
        }
        if (!device_route::UseService()) {
            // Taken before the machine is built, so that the card starts with its time already
            // under this thread's control.
            manual_ = std::make_unique<kernel_host::ManualClockScope>();
            CardConfig config = CardConfigOf(command_);
            // Set after CardConfigOf, so it holds whatever the card options said about a sink.
            config.Sink = CardSinkKind::None;
            machine_ = std::make_unique<CDriverMachine>(config);
            if (!NT_SUCCESS(machine_->Start())) return Fail(1, "the simulated card with the driver did not start");
            period_ = CardPeriodFrames(0, command_.cardRate);
            grid_.Reset(period_, command_.cardRate);
            clockStart_ = kernel_host::VirtualClock::Now();
        } else if (!command_.list) {
            // Left out for --list, whose log is standard output: the note would land among the
            // device names.
            log_ << "spatifex-rec: recording through spatifex-host (its card's options apply)\n";
        }
        // The devices are the running card's: the machine shows them once it has the card.
        if (command_.list) return List();
        CoInitialize(nullptr);
        // Record runs only when StartFramework returned 0, but Finish runs in both cases and must
        // cope with a half-built state. It comes before CoUninitialize because it releases the
        // recorder.
        int code = StartFramework();
        if (!code) code = Record();
        Finish();
        CoUninitialize();
        return code;
    }

private:
    int List()
    {
        for (const std::u16string& name : CCaptureClient::DeviceNames()) log_ << Utf16ToUtf8Lossy(name) << "\n";
        return 0;
    }

    int StartFramework()
    {
        const std::u16string loader = LinuxPathToWindows(std::string(STUDIO_FOLDER) + "/Weftload.so");
        weftload_ = LoadLibraryW(loader.c_str());
        // A library that did not load gives a null `start`, so one check covers a missing library,
        // a missing export and a refused start.
        auto start = weftload_ ? reinterpret_cast<LoadWeftSystemProc>(GetProcAddress(weftload_, "LoadWeftSystem")) : nullptr;
        if (!start || !start()) return Fail(1, "the recording framework did not start");
        // Set only after a successful start; Finish calls UnloadWeftSystem only then.
        started_system_ = true;
        tagKVINTRFCRESULT created = Create();
        if (created == KVINTRFC_NOT_REGISTERED) {
            // Registered as the installer registers it, then created again.
            const std::u16string library = LinuxPathToWindows(std::string(STUDIO_FOLDER) + "/Studiotape.so");
            // Loaded just to call its DllRegisterServer. The second Create runs before the library
            // is let go, and if registration fails `created` keeps its first value, which the
            // check below reports.
            HMODULE module = LoadLibraryW(library.c_str());
            auto registerServer = module ? reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer")) : nullptr;
            if (registerServer && SUCCEEDED(registerServer())) created = Create();
            if (module) FreeLibrary(module);
        }
        if (created != KVINTRFC_OK || !recorder_) return Fail(1, "the recorder cannot be created (Linkbase " + std::to_string(created) + ")");
        return 0;
    }

    tagKVINTRFCRESULT Create()
    {
        return KVCreateInstance(CLSID_KVRecorder, nullptr, 0, IID_IKVRec, recorder_.OutVoid());
    }

    // Fed as the mixer pane feeds it: format, writer format (MP3, WMA), output file, then Record.
    int Record()
    {
        // Registered before the device and the file are set, so that no event is missed. Finish
        // must pass the same function and value to take it off.
        recorder_->AddCallback(&Recording::Callback, reinterpret_cast<ULONG_PTR>(this));
        // Without --input the selector stays as the card has it.
        if (!command_.input.empty()) CCaptureClient::SelectRecordingInput(Utf8ToUtf16Lossy(command_.input));
        const std::u16string device = Utf8ToUtf16Lossy(command_.device);
        if (!recorder_->SetRecordingDevice(device.c_str())) return Fail(1, "the recording framework does not answer");
        recorder_->SetMonitorState(1, nullptr);
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.cbSize = sizeof(WAVEFORMATEX);
        DWORD extra = 0;
        if (command_.kind == RecFileKind::Wav) {
            format.nChannels = command_.channels;
            format.nSamplesPerSec = command_.rate;
            format.wBitsPerSample = command_.bits;
            extra = command_.mask;
        } else {
            // MP3 and WMA are captured in this one format whatever --channels says; the file's own
            // channel count goes to SetFileWriterFormat below.
            format.nChannels = 2;
            format.nSamplesPerSec = 44100;
            format.wBitsPerSample = 16;
        }
        // Bytes per frame: 24 bits on 6 channels give 3 * 6 = 18, and at 48000 Hz the line below
        // makes that 864000 bytes a second.
        format.nBlockAlign = static_cast<WORD>(format.wBitsPerSample / 8 * format.nChannels);
        format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
        recorder_->SetRecordFormatEx(&format, extra);
        if (command_.kind != RecFileKind::Wav) {
            _KVSTRUCT_ENCODER_FORMAT encoder{};
            // Word 0 is the size of the structure in bytes, word 1 selects quality mode, and word
            // 2 is read accordingly as a percentage or as bits per second.
            encoder.dwWords[0] = sizeof encoder;
            encoder.dwWords[1] = command_.qualityMode ? 1 : 0;
            encoder.dwWords[2] = command_.qualityMode ? command_.quality : command_.bitrate;
            recorder_->SetFileWriterFormat(&encoder, command_.channels);
        }
        std::error_code ignored;
        // Resolved against the working directory and tidied before the conversion: "take/../a.wav"
        // in /tmp becomes /tmp/a.wav.
        const std::filesystem::path out = std::filesystem::absolute(command_.output, ignored);
        const std::u16string file = LinuxPathToWindows(out.lexically_normal().string());
        recorder_->SetOutputFile(file.c_str());
        const bool multichannel = command_.kind == RecFileKind::Wav && command_.channels > 2;
        if (!recorder_->Record(reinterpret_cast<ULONG_PTR>(this), multichannel ? 1 : 0))
            return Fail(1, "the recording framework does not answer");
        log_ << "spatifex-rec: recording " << command_.device << " into " << command_.output << "\n";

        // The device and the file are opened on the framework's thread: nothing moves the clock before.
        {
            std::unique_lock guard(lock_);
            // ended_ is in the condition too, so an error raised before the start wakes this wait
            // instead of letting it run its full minute.
            if (!changed_.wait_for(guard, std::chrono::seconds(60), [this] { return started_ || ended_; }))
                return Fail(1, "the recording did not start");
        }
        if (HasEnded()) return Ended();
        if (int code = StartPlays()) return code;
        if (manual_) {
            // A card that stops delivering must not keep the tool running for ever.
            const auto limit = steps_ + static_cast<unsigned long long>(command_.seconds + 2) * command_.cardRate / period_ * 2 + 1000;
            // The limit is twice the periods of the length asked plus two seconds, and 1000 more.
            // For 10 s at 48000 Hz with periods of, say, 480 frames that is 12 * 48000 / 480 * 2 +
            // 1000 = 3400 steps. Only steps taken count, not the rounds that merely yield.
            while (!HasEnded())
                if (StepWhenWaiting() && steps_ > limit) return Fail(1, "the recording did not end");
        } else {
            // The service's card keeps its own time, so the wait is the length asked plus a
            // minute.
            std::unique_lock guard(lock_);
            if (!changed_.wait_for(guard, std::chrono::seconds(command_.seconds + 60), [this] { return ended_; }))
                return Fail(1, "the recording did not end");
        }
        return Ended();
    }

    bool HasEnded()
    {
        std::lock_guard guard(lock_);
        return ended_;
    }

    // The verdict once the recording has ended.
    int Ended()
    {
        // An error outranks a completed file. Fail takes no lock itself, so it may be called with
        // lock_ held, as here.
        std::lock_guard guard(lock_);
        if (error_) {
            std::ostringstream text;
            text << "the recording framework reported error " << error_ << " (" << ErrorText(error_) << ")";
            log_ << "spatifex-rec: " << text.str() << "\n";
            return 1;
        }
        // Reached when an error event carried the value 0: it ends the run but leaves both error_
        // and complete_ unset.
        if (!complete_) return Fail(1, "the recording stopped without its file");
        log_ << "spatifex-rec: " << seconds_ << " s recorded into " << command_.output << "\n";
        return 0;
    }

    // The framework takes a plain function, so the object travels as the `user` number given to
    // AddCallback.
    static DWORD Callback(DWORD code, DWORD value, void* data, ULONG_PTR user)
    {
        static_cast<Recording*>(reinterpret_cast<void*>(user))->OnEvent(code, value, data);
        return 0;
    }

    // On the framework's thread.
    void OnEvent(DWORD code, DWORD value, void* data)
    {
        std::lock_guard guard(lock_);
        switch (code) {
        case KVREC_STARTED:
            started_ = true;
            log_ << "spatifex-rec: started\n";
            break;
        case KVREC_ELAPSED: {
            seconds_ = value;
            log_ << "spatifex-rec: " << value << " s";
            // No channels until a KVREC_LEVELS block has arrived, so early lines carry no levels.
            if (levels_.nChannels > 0) {
                log_ << ", levels";
                for (LONG c = 0; c < levels_.nChannels; ++c) log_ << " " << levels_.nLevels[c];
                log_ << " dB";
            }
            log_ << "\n";
            // Stopped from its own message: the file ends at exactly the length asked.
            if (value >= command_.seconds && !stopAsked_) {
                // Keeps the stop to a single request even if more elapsed messages follow.
                stopAsked_ = true;
                recorder_->StopRecording();
            }
            break;
        }
        case KVREC_LEVELS:
            // `value` is the size of the block in bytes; a block of another size is ignored. The
            // copy lets later messages print it.
            if (data && value == sizeof(RecordLevelBlock)) levels_ = *static_cast<const RecordLevelBlock*>(data);
            break;
        case KVREC_ERROR:
            // The first non-zero code decides the verdict; later ones are only logged.
            if (!error_) error_ = value;
            log_ << "spatifex-rec: error " << value << " (" << ErrorText(value) << ")\n";
            ended_ = true;
            break;
        case KVREC_STOPPED:
            // Not yet the end: ended_ waits for KVREC_FILECOMPLETE, which says that the file is
            // finished.
            log_ << "spatifex-rec: stopped\n";
            break;
        case KVREC_FILECOMPLETE:
            complete_ = true;
            ended_ = true;
            break;
        default:
            break;
        }
        changed_.notify_all();
    }

    // The inputs, as voices of the driver's filter, running from now on.
    int StartPlays()
    {
        if (plays_.empty()) return 0;
        std::u16string path;
        // Picks the interface whose path ends in "\Wave" in any case; if several do, the last one
        // wins.
        for (const std::u16string& candidate : DeviceInterfacePaths(KSCATEGORY_RENDER))
            if (candidate.size() > 5 && WideEqualNoCase(candidate.substr(candidate.size() - 5), u"\\Wave")) path = candidate;
        filter_ = path.empty() ? INVALID_HANDLE_VALUE
                               : CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (filter_ == INVALID_HANDLE_VALUE) return Fail(1, "the driver's filter did not open");
        const ClientPins pins = FindClientPins(filter_);
        if (pins.voice == ~0u) return Fail(1, "the driver offers no voice pin");
        // Every pin is created before any is run, so a refused format leaves no stream playing.
        for (PlayStream& s : plays_) {
            std::vector<BYTE> request = VoiceConnectRequest(pins.voice, s.wave.format);
            if (KsCreatePin(filter_, reinterpret_cast<KSPIN_CONNECT*>(request.data()), GENERIC_READ | GENERIC_WRITE, &s.pin) !=
                ERROR_SUCCESS) {
                // Finish takes any non-null pin as open, so a refused one must be null whatever
                // the call left there.
                s.pin = nullptr;
                return Fail(1, "the driver refused " + s.path);
            }
        }
        for (PlayStream& s : plays_) {
            if (!SetPinState(s.pin, KSSTATE_RUN)) return Fail(1, "the driver did not run " + s.path);
            const ULONG frames = FramesPerWrite(s.wave.format.SampleRate, s.wave.frames);
            // The pin is already running, and the whole input is handed over here rather than fed
            // as it plays. An empty block ends the loop even if data seems left, so it cannot
            // spin.
            while (s.wave.DataLeft()) {
                std::vector<BYTE> block = NextWaveBlock(s.wave, frames);
                if (block.empty()) break;
                s.writes.push_back(std::make_unique<StreamWrite>(s.pin, std::move(block)));
            }
        }
        return 0;
    }

    // Takes down whatever was built, in an order that matters: streams and filter while the card
    // still runs, then the recorder, the framework, the loader library, the machine, and the
    // manual clock last. Each part checks for itself whether there is anything to undo.
    void Finish()
    {
        for (PlayStream& s : plays_) {
            if (!s.pin) continue;
            // A stop gives back what is still queued once the driver's periods have drained the card.
            CallWithClock([&s] { return SetPinState(s.pin, KSSTATE_STOP); });
            // Only after the stop has returned, and before the handle they were made with is
            // closed.
            s.writes.clear();
            CloseHandle(s.pin);
            s.pin = nullptr;
        }
        if (filter_ != INVALID_HANDLE_VALUE) CloseHandle(filter_);
        filter_ = INVALID_HANDLE_VALUE;
        if (recorder_) {
            recorder_->RemoveCallback(&Recording::Callback, reinterpret_cast<ULONG_PTR>(this));
            recorder_.Reset();
        }
        // Follows the release of the recorder, which until then keeps its library in use.
        KVFreeUnusedLibraries();
        if (started_system_) {
            if (auto stop = reinterpret_cast<UnloadWeftSystemProc>(GetProcAddress(weftload_, "UnloadWeftSystem"))) stop();
        }
        // UnloadWeftSystem lives in this library, so it is freed only after that call.
        if (weftload_) FreeLibrary(weftload_);
        weftload_ = nullptr;
        if (machine_) machine_->Stop();
        machine_.reset();
        manual_.reset();
    }

    // One card period of virtual time, once everything else in the kernel waits: only time moves it on.
    bool StepWhenWaiting()
    {
        // False means that no time passed; callers simply try again.
        if (!kernel_host::AreOtherThreadsWaiting()) {
            std::this_thread::yield();
            return false;
        }
        ++steps_;
        // The target is counted from the fixed start and the number of steps, not added up period
        // by period, so rounding in a period cannot pile up.
        kernel_host::VirtualClock::Advance(clockStart_ + grid_.At(steps_) - kernel_host::VirtualClock::Now());
        return true;
    }

    // A request that may wait for the driver's clock, with the clock moved on while it waits.
    bool CallWithClock(std::function<bool()> body)
    {
        if (!manual_) return body();
        // The request runs in a CClientCall so that this thread stays free to move the clock;
        // waiting for it directly would leave the clock standing still.
        CClientCall call(std::move(body));
        while (!call.Done()) StepWhenWaiting();
        return call.Join();
    }

    int Fail(int code, const std::string& message)
    {
        log_ << "spatifex-rec: " << message << "\n";
        return code;
    }

    const RecCommand& command_;
    std::ostream& log_;
    // Declared before machine_, so that destruction in reverse order ends the machine first and
    // the manual clock after it.
    std::unique_ptr<kernel_host::ManualClockScope> manual_;
    std::unique_ptr<CDriverMachine> machine_;
    // Frames in one card period. Stays 0 when the service has the card; only the stepping branch
    // divides by it.
    ULONG period_ = 0;
    CPeriodGrid grid_;         // the card's periods
    LONGLONG clockStart_ = 0;  // the virtual clock: the run's start, and the periods stepped since
    // Periods stepped since clockStart_.
    unsigned long long steps_ = 0;
    HMODULE weftload_ = nullptr;
    bool started_system_ = false;
    ComRef<IKVRec> recorder_;
    std::deque<PlayStream> plays_;
    HANDLE filter_ = INVALID_HANDLE_VALUE;

    // What the callbacks said, guarded: they come on the framework's thread.
    std::mutex lock_;
    std::condition_variable changed_;
    // ended_ is set by an error or a completed file, complete_ by the file alone.
    bool started_ = false, ended_ = false, complete_ = false, stopAsked_ = false;
    DWORD error_ = 0;
    DWORD seconds_ = 0;
    RecordLevelBlock levels_{};
};

} // namespace

int RunRec(const RecCommand& command, std::ostream& log)
{
    Recording recording(command, log);
    return recording.Run();
}
