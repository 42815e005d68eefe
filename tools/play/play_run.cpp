#include "tools/play/play_run.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>
#include <thread>

#include "driver/control/decoding_pin.h"
#include "driver/control/effect_slot_host.h"
#include "driver/control/filter_context.h"
#include "driver/engine/output_stream.h"
#include "outside/card/card_pin.h"
#include "outside/card/client/voice_client.h"
#include "outside/card/paced_clock.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"
#include "platform/ks/ks_types.h"
#include "platform/ks/user/ks_user.h"
#include "platform/wavefile/wave_file.h"
#include "platform/wdm/virtual_clock.h"
#include "platform/win32/device_route.h"
#include "rig/host/driver_machine.h"
#include "tools/decode/compressed_input.h"
#include "tools/play/setting_properties.h"

namespace {

// Each input is read ahead of the driver by a bounded amount, so memory does not grow with its length: a
// write of 1/kWritesPerSecond s is queued whenever less than kReadAheadWrites of them is queued and not yet
// played.
// Writes are queued between periods, while the clock stands still, and the read-ahead is many times what the
// driver takes ahead of its card: no write ever comes after the period it is due in, and the run is exact.
// Each write costs its own hand-offs between threads (the call, its wait in the driver, its completion),
// so the writes are as long as the read-ahead lets two of them be.
constexpr ULONG kWritesPerSecond = 8;
constexpr ULONG kReadAheadWrites = 2;
// Played on after the last data: the periods the driver and the card hold queued, then the output chain's
// delay.
constexpr ULONG kQueuedPeriods = 8;
// IEC 61937 bursts are sought for their rate a window of the file at a time; bursts are far shorter than
// the overlap between windows.
constexpr size_t kIecWindow = 1 << 20;
constexpr size_t kIecOverlap = 1 << 16;
constexpr ULONG kIecFrameBytes = 4;  // 16-bit stereo

// One input file and the pin it plays through.
struct Stream {
    std::string path;
    bool iec = false;
    WaveInput wave;            // PCM
    std::ifstream bursts;      // IEC 61937
    uint64_t burstBytes = 0;   // IEC 61937: the file's whole frames
    uint64_t offset = 0;       // IEC 61937: bytes read so far
    CardFormat format{};       // as the pin is told it
    ULONG rate = 0;
    uint64_t frames = 0;
    HANDLE pin = nullptr;
    std::deque<std::unique_ptr<StreamWrite>> writes;
    size_t queuedBytes = 0;    // in `writes`

    bool DataLeft() const { return iec ? offset < burstBytes : wave.DataLeft(); }
};

std::string StatusText(NTSTATUS status)
{
    std::ostringstream text;
    text << "status 0x" << std::hex << std::setw(8) << std::setfill('0') << static_cast<ULONG>(status);
    return text.str();
}

// Up to `bytes` bytes of the file from `at`; false when it cannot be read.
bool ReadBytes(std::ifstream& file, uint64_t at, size_t bytes, std::vector<uint8_t>& data)
{
    data.resize(bytes);
    file.clear();
    file.seekg(static_cast<std::streamoff>(at));
    file.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(bytes));
    if (file.bad()) return false;
    data.resize(static_cast<size_t>(file.gcount()));
    return true;
}

// Takes an input that is not a WAV file as IEC 61937 bursts: the rate the first of its payloads states
// (48 kHz when none does). False with a message when it is no such file.
bool OpenBursts(Stream& stream, std::string& error)
{
    stream.bursts.open(stream.path, std::ios::binary | std::ios::ate);
    if (!stream.bursts) {
        error = "cannot read " + stream.path;
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(stream.bursts.tellg());
    std::vector<uint8_t> window;
    if (!ReadBytes(stream.bursts, 0, std::min<uint64_t>(size, kIecWindow), window)) {
        error = "cannot read " + stream.path;
        return false;
    }
    if (!LooksLikeIec61937(window)) {
        error = stream.path + " is neither a WAV file nor IEC 61937 bursts";
        return false;
    }
    stream.iec = true;
    stream.rate = 0;
    for (uint64_t at = 0; !stream.rate;) {
        const CompressedInput bursts = ReadIec61937(window);
        for (const CompressedPayload& p : bursts.payloads)
            if (const int rate = PayloadSampleRate(bursts.codec, p)) {
                stream.rate = static_cast<ULONG>(rate);
                break;
            }
        if (stream.rate || at + window.size() >= size) break;
        at += kIecWindow - kIecOverlap;
        if (!ReadBytes(stream.bursts, at, std::min<uint64_t>(size - at, kIecWindow), window)) {
            error = "cannot read " + stream.path;
            return false;
        }
    }
    if (!stream.rate) stream.rate = 48000;
    stream.format = {KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF, 2, 0, 16, 16, stream.rate, false};
    stream.burstBytes = size / kIecFrameBytes * kIecFrameBytes;  // whole 16-bit stereo frames
    stream.frames = stream.burstBytes / kIecFrameBytes;
    return true;
}

// Opens one input: a WAV file, or else a file of IEC 61937 bursts. False with a message when it is neither.
bool OpenInput(Stream& stream, std::string& error)
{
    const WaveFileError opened = OpenWaveInput(stream.path, stream.wave);
    if (opened == WaveFileError::None) {
        stream.format = stream.wave.format;
        stream.rate = stream.format.SampleRate;
        stream.frames = stream.wave.frames;
        return true;
    }
    if (opened == WaveFileError::CannotOpen) {
        error = "cannot open " + stream.path;
        return false;
    }
    if (opened != WaveFileError::NotRiff) {
        error = stream.path + ": " + WaveFileErrorText(opened);
        return false;
    }
    return OpenBursts(stream, error);
}

// The next write's data: whole frames of the file (none when it cannot be read further).
std::vector<BYTE> NextBlock(Stream& stream, ULONG frames)
{
    if (!stream.iec) return NextWaveBlock(stream.wave, frames);
    const size_t bytes = static_cast<size_t>(
        std::min<uint64_t>(static_cast<uint64_t>(frames) * kIecFrameBytes, stream.burstBytes - stream.offset));
    std::vector<BYTE> block;
    if (!ReadBytes(stream.bursts, stream.offset, bytes, block)) block.clear();
    block.resize(block.size() / kIecFrameBytes * kIecFrameBytes);
    stream.offset = block.empty() ? stream.burstBytes : stream.offset + block.size();
    return block;
}

// CPU time the kernel thread has used so far, in microseconds (-1 when it cannot be read).
double ThreadCpuMicroseconds(PKTHREAD thread)
{
    static_assert(sizeof(std::thread::id) == sizeof(pthread_t));
    pthread_t native;
    std::memcpy(&native, &thread->Id, sizeof(native));
    clockid_t clock;
    timespec now{};
    if (pthread_getcpuclockid(native, &clock) != 0 || clock_gettime(clock, &now) != 0) return -1;
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

// The run's threads take turns: the clock waits for the render thread, the render thread for the clock,
// and the writes' threads wait in the driver. On the one processor the run starts on, each hand-off is a
// switch there rather than a wake of another processor, which cost more than the run's own work. Threads
// made while it holds (the driver's among them) take the calling thread's processor; it gives the calling
// thread back its own at the end.
class OneProcessorScope {
public:
    OneProcessorScope()
    {
        const int processor = sched_getcpu();
        if (processor < 0 || pthread_getaffinity_np(pthread_self(), sizeof(previous_), &previous_) != 0) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(processor, &one);
        held_ = pthread_setaffinity_np(pthread_self(), sizeof(one), &one) == 0;
    }
    ~OneProcessorScope()
    {
        if (held_) pthread_setaffinity_np(pthread_self(), sizeof(previous_), &previous_);
    }
    OneProcessorScope(const OneProcessorScope&) = delete;
    OneProcessorScope& operator=(const OneProcessorScope&) = delete;

private:
    cpu_set_t previous_{};
    bool held_ = false;
};

class Player {
public:
    Player(const PlayCommand& command, std::ostream& log, bool progress)
        : command_(command), log_(log), progress_(progress)
    {
    }

    int Run()
    {
        for (const std::string& path : command_.inputs) {
            streams_.emplace_back();
            streams_.back().path = path;
            std::string error;
            if (!OpenInput(streams_.back(), error)) return Fail(1, error);
        }
        const bool iec = streams_.front().iec;
        for (const Stream& s : streams_)
            if (s.iec && streams_.size() > 1)
                return Fail(2, s.path + " holds IEC 61937 bursts: it plays alone, through the compressed pin");
        if (iec && command_.threeD)
            return Fail(2, streams_.front().path + " holds IEC 61937 bursts: they play through the compressed pin, "
                           "not as a 3D voice");
        if (device_route::UseService()) return RunThroughService(iec);
        if (std::FILE* out = std::fopen(command_.output.c_str(), "wb"))
            std::fclose(out);
        else
            return Fail(1, "cannot write " + command_.output);

        OneProcessorScope oneProcessor;
        kernel_host::ManualClockScope manual;
        if (!iec) sink_ = std::make_shared<CWavFileSink>(command_.output);
        machine_ = std::make_unique<CDriverMachine>(Card());
        if (int code = StoreCardLayout()) return code;
        const NTSTATUS started = machine_->Start();
        if (!NT_SUCCESS(started)) {
            machine_->Stop();
            return Fail(1, "the simulated card with the driver did not start (" + StatusText(started) + ")");
        }
        int code = SendSettings();
        if (!code) code = OpenPins(iec);
        const int played = code ? code : Play(iec ? kSpdifPin : kRenderPin);
        // Pins close and the machine stops whatever happened; only a full run reports its file.
        const int closed = Close(iec, played == 0);
        return played ? played : closed;
    }

private:
    // With spatifex-host running: its driver plays the files on its card, in real time, into its sink.
    int RunThroughService(bool iec)
    {
        if (iec) return Fail(2, "IEC 61937 bursts play in this process only (--in-process --out OUT.wav)");
        if (!command_.configuration.empty())
            return Fail(2, "--set " + command_.configuration.front().Text + " is read as the driver starts, and "
                           "spatifex-host's driver runs already (--in-process --out OUT.wav plays the files here with it)");
        if (!command_.output.empty())
            log_ << "spatifex-play: " << command_.output << " is not written: the files play on spatifex-host's card, "
                 << "into its sink (--in-process plays them here, into " << command_.output << ")\n";
        std::u16string path;
        for (const std::u16string& candidate : DeviceInterfacePaths(KSCATEGORY_RENDER))
            if (candidate.size() > 5 && candidate.substr(candidate.size() - 5) == u"\\Wave") path = candidate;
        if (path.empty()) return Fail(1, "the service offers no render filter");
        filter_ = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (filter_ == INVALID_HANDLE_VALUE) return Fail(1, "the service's filter did not open (error " +
                                                              std::to_string(GetLastError()) + ")");
        int code = SendSettings();
        if (!code) code = OpenPins(false);
        for (const Stream* s : RunOrder())
            if (!code && !SetPinState(s->pin, KSSTATE_RUN)) code = Fail(1, "the driver did not run " + s->path);
        if (!code) {
            log_ << "spatifex-play: playing through the service" << std::endl;
            // A write comes back once the card has played it; the service's card runs in real time, and the
            // read-ahead lasts far longer than a look for finished writes takes.
            for (TopUp(); !code && Busy(); TopUp()) {
                if (!Reap()) code = Fail(1, writeFailure_);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        for (Stream& s : streams_) {
            if (!s.pin) continue;
            SetPinState(s.pin, KSSTATE_STOP);
            s.writes.clear();
            CloseHandle(s.pin);
        }
        CloseHandle(filter_);
        if (!code)
            log_ << "spatifex-play: " << streams_.size() << " voice" << (streams_.size() > 1 ? "s" : "")
                 << " played through the service (its card's sink holds the output)\n";
        return code;
    }

    HANDLE Filter() const { return filter_ != INVALID_HANDLE_VALUE ? filter_ : machine_->Filter(); }

    CardConfig Card() const
    {
        CardConfig config = CardConfigOf(command_);
        if (sink_) {
            config.Sink = CardSinkKind::Given;
            config.RenderSink = sink_;
        }
        return config;
    }

    bool ModelReads(const StoredSetting& setting) const
    {
        return StateValueGateOpen(StateValueTable[setting.Index], *CardModels()[command_.cardModel - 1]->Capabilities);
    }
    static std::string NameOf(const StoredSetting& setting) { return setting.Text.substr(0, setting.Text.find('=')); }

    // The card's speaker layout goes in first, so the driver renders for every speaker the card has.
    int StoreCardLayout()
    {
        if (!NT_SUCCESS(StoreCardSpeakers(*machine_, command_)))
            return Fail(1, "the speaker configuration could not be stored");
        // The configuration is read as the driver's filter is made.
        for (const ConfigurationSetting& setting : command_.configuration)
            if (!NT_SUCCESS(machine_->StoreConfiguration(setting.Name, setting.Value)))
                return Fail(1, "--set " + setting.Text + " could not be stored");
        return 0;
    }

    // The --set values, through their properties on the open filter before any stream, as a client
    // sets them: in the table's order, each name's values in the order given. A value the card model has no
    // place for is refused with a warning; any other refusal ends the run.
    int SendSettings()
    {
        for (const SettingProperty& row : SettingProperties)
            for (const StoredSetting& setting : command_.settings) {
                if (setting.Index != static_cast<ULONG>(row.Value)) continue;
                const NTSTATUS status = SendSetting(Filter(), row, setting.Data.data());
                if (NT_SUCCESS(status)) continue;
                if (ModelReads(setting))
                    return Fail(1, "the driver refused --set " + setting.Text + " (" + StatusText(status) + ")");
                log_ << "spatifex-play: warning: card model " << command_.cardModel << " does not read "
                     << NameOf(setting) << " (" << StatusText(status) << ")\n";
            }
        return 0;
    }

    static std::string Describe(const Stream& s)
    {
        if (s.iec) return "IEC 61937 at " + std::to_string(s.rate) + " Hz";
        const WaveFileFormat& f = s.wave.wav->Format();
        std::ostringstream text;
        text << f.SampleRate << " Hz, " << f.Channels << " channels, " << f.ContainerBits << "-bit "
             << (f.Float ? "float" : "integer");
        if (f.ChannelMask) text << ", mask 0x" << std::hex << f.ChannelMask;
        return text.str();
    }

    // The order the streams are run in: the fastest first. The driver retunes the card as each runs, never
    // down: run first, the fastest takes the card to its rate at once, rather than after a slower one has
    // started it at another.
    std::vector<const Stream*> RunOrder() const
    {
        std::vector<const Stream*> order;
        for (const Stream& s : streams_) order.push_back(&s);
        std::stable_sort(order.begin(), order.end(), [](const Stream* a, const Stream* b) { return a->rate > b->rate; });
        return order;
    }

    // Queues each stream's next writes, up to its read-ahead.
    void TopUp()
    {
        for (Stream& s : streams_) {
            const ULONG frames = std::max<ULONG>(1, s.rate / kWritesPerSecond);
            const size_t readAhead = static_cast<size_t>(frames) * kReadAheadWrites * s.format.BlockAlign();
            while (s.DataLeft() && s.queuedBytes < readAhead) {
                std::vector<BYTE> block = NextBlock(s, frames);
                if (block.empty()) break;
                s.queuedBytes += block.size();
                s.writes.push_back(std::make_unique<StreamWrite>(s.pin, std::move(block)));
            }
        }
    }

    void PopWrite(Stream& s)
    {
        s.queuedBytes -= s.writes.front()->data.size();
        s.writes.pop_front();
    }

    // Takes the writes the driver has played; false when one failed.
    bool Reap()
    {
        for (Stream& s : streams_) {
            while (!s.writes.empty() && s.writes.front()->call->Done()) {
                if (!s.writes.front()->call->Join()) {
                    writeFailure_ = "writing " + s.path + " to the driver failed (error " +
                                    std::to_string(s.writes.front()->error) + ")";
                    return false;
                }
                PopWrite(s);
            }
        }
        return true;
    }

    bool AllDataLeft() const
    {
        for (const Stream& s : streams_)
            if (!s.DataLeft()) return false;
        return true;
    }

    bool Busy() const
    {
        for (const Stream& s : streams_)
            if (s.DataLeft() || !s.writes.empty()) return true;
        return false;
    }

    void ShowProgress(double played, double total, bool last)
    {
        if (!progress_) return;
        log_ << "\rspatifex-play: " << SecondsText(std::min(played, total)) << " of " << SecondsText(total) << " ("
             << static_cast<int>(total > 0 ? std::min(100.0, 100.0 * played / total) : 100) << " %)"
             << (last ? "\n" : "") << std::flush;
    }

    int Play(ULONG cardPinId)
    {
        double total = 0;
        for (const Stream& s : streams_) total = std::max(total, double(s.frames) / s.rate);
        // Every stream runs before any data goes in: the first to run has the driver fill the card's first
        // periods, and a stream with data already queued would be in them alone. So all start together, in
        // the first period the clock brings.
        start_ = kernel_host::VirtualClock::Now();
        output_ = streams_.front().iec ? nullptr : machine_->OutputStream();
        renderThread_ = output_ ? output_->Thread : DirectPinThread();
        SetClock(cardPinId);
        for (const Stream* s : RunOrder())
            if (!CallWithClock([s] { return SetPinState(s->pin, KSSTATE_RUN); }))
                return Fail(1, "the driver did not run " + s->path + " (" + Describe(*s) + ")");
        if (!SetClock(cardPinId)) return Fail(1, "the driver opened no card pin");
        if (renderThread_ && !kernel_host::WaitUntilThreadWaits(renderThread_))
            return Fail(1, "the driver's render thread did not start");
        TopUp();
        const ULONG period = period_, rate = rate_;
        COutputStream* output = output_;
        const uint64_t tail = static_cast<uint64_t>(std::ceil(kOutputDelaySeconds * rate / period)) + kQueuedPeriods;
        // The run lasts at least the data and the tail by the clock: how soon a finished write is seen to
        // have finished (its thread has to run) only ever lengthens it.
        const uint64_t least = static_cast<uint64_t>(std::ceil(total * rate / period)) + tail;
        // A driver that stops taking data must not keep the tool running for ever.
        const uint64_t limit = static_cast<uint64_t>(total * rate / period) * 2 + 1000;
        // While every input has data left to read, the clock goes on as many periods at a time as the card
        // holds queued: the card plays what the render thread had sent before the step, and the render
        // thread is woken once a step rather than once a period. The writes that decide the run's end are
        // only seen done once some input has been read whole, and from then on the clock goes a period at a
        // time, so the run has the same periods as a run that always did.
        const ULONG perStep = output ? std::max<ULONG>(1, output->BufferCount) : 1;
        double cpuStart = output ? ThreadCpuMicroseconds(output->Thread) : -1;
        uint64_t after = 0, shown = 0;
        while (after < tail || periods_ < least) {
            if (!Reap()) return Fail(1, writeFailure_);
            TopUp();
            if (!Busy()) ++after;
            if (periods_ >= limit) return Fail(1, "the driver stopped taking data");
            if (!StepPeriods(AllDataLeft() ? perStep : 1))
                return Fail(1, "the driver's render thread did not finish its period");
            if (periods_ >= shown + 256) {
                shown = periods_ / 256 * 256;
                ShowProgress(double(periods_) * period / rate, total, false);
            }
        }
        const uint64_t periods = periods_;
        ShowProgress(total, total, true);
        if (output && cpuStart >= 0) {
            const double used = ThreadCpuMicroseconds(output->Thread) - cpuStart;
            const double budget = 1e6 * period / rate;
            std::ostringstream text;
            text << std::fixed << std::setprecision(1) << "spatifex-play: render thread: " << used / periods
                 << " us of CPU per period, of the period's " << budget << " us (" << std::setprecision(2)
                 << 100.0 * used / periods / budget << " %)\n";
            log_ << text.str();
        }
        return 0;
    }

    int OpenPins(bool iec)
    {
        const ClientPins pins = FindClientPins(Filter());
        const ULONG pinId = iec ? pins.compressed : pins.voice;
        if (pinId == ~0u) return Fail(1, iec ? "the driver offers no compressed pin" : "the driver offers no voice pin");
        for (Stream& s : streams_) {
            std::vector<BYTE> request = command_.threeD && !iec
                                            ? DsoundVoiceConnectRequest(pinId, s.format, KSDSOUND_BUFFER_CTRL_3D)
                                            : VoiceConnectRequest(pinId, s.format);
            const DWORD error = KsCreatePin(Filter(), reinterpret_cast<KSPIN_CONNECT*>(request.data()),
                                            GENERIC_WRITE | GENERIC_READ, &s.pin);
            if (error != ERROR_SUCCESS) {
                s.pin = nullptr;
                return Fail(1, "the driver refused " + s.path + " (" + Describe(s) + "): error " + std::to_string(error));
            }
        }
        return command_.threeD && !iec ? PlaceVoices() : 0;
    }

    // One request to the 3D node with listener 1 on the pin; STATUS_SUCCESS or the driver's status.
    NTSTATUS AskNode(HANDLE pin, const GUID& set, ULONG id, ULONG verb, std::vector<BYTE>& value)
    {
        struct {
            KSP_NODE Node;
            LONGLONG Listener;
        } property{{{set, id, verb | KSPROPERTY_TYPE_TOPOLOGY}, threeDNode_, 0}, kListener};
        DWORD returned = 0;
        if (DeviceIoControl(pin, IOCTL_KS_PROPERTY, &property, sizeof(property), value.data(),
                            static_cast<DWORD>(value.size()), &returned, nullptr)) {
            value.resize(returned);
            return STATUS_SUCCESS;
        }
        return RtlGetLastNtStatus();
    }

    // Listener 1 on the first voice, every voice bound to it by a get of its 3D values, then the --prop
    // values in order: buffer and extent values on every voice, the listener's own on the first, the
    // environment's on the filter.
    int PlaceVoices()
    {
        threeDNode_ = FindNode(Filter(), KSNODETYPE_3D_EFFECTS);
        if (threeDNode_ == ~0u) return Fail(1, "the driver offers no 3D node");
        HANDLE first = streams_.front().pin;
        std::vector<BYTE> allocate{1, 0, 0, 0};
        NTSTATUS status = AskNode(first, KSPROPSETID_DirectSound3DListener, kListenerAllocation, KSPROPERTY_TYPE_SET,
                                  allocate);
        if (!NT_SUCCESS(status)) return Fail(1, "the driver did not allocate listener 1 (" + StatusText(status) + ")");
        for (const Stream& s : streams_) {
            std::vector<BYTE> values(kBufferAllBytes);
            status = AskNode(s.pin, KSPROPSETID_DirectSound3DBuffer, 0, KSPROPERTY_TYPE_GET, values);
            if (!NT_SUCCESS(status))
                return Fail(1, "the driver did not bind " + s.path + " to listener 1 (" + StatusText(status) + ")");
        }
        for (PropSetting prop : command_.props) {
            if (!prop.Resolved) {
                std::vector<BYTE> guid(sizeof(GUID));
                status = AskNode(Filter(), prop.Set->Set, kSlotEffectGuid, KSPROPERTY_TYPE_GET, guid);
                GUID effect{};
                ULONG type = 0;
                if (NT_SUCCESS(status) && guid.size() == sizeof(GUID)) std::memcpy(&effect, guid.data(), sizeof(effect));
                if (!NT_SUCCESS(status))
                    return Fail(1, "the driver did not say which effect " + std::string(prop.Set->Name) + " holds (" +
                                       StatusText(status) + ")");
                std::string error;
                if (!EffectTypeFromGuid(type, effect) || !ResolveEffectProp(prop, type, error))
                    return Fail(2, error.empty() ? "--prop " + prop.Text + ": the slot's effect is not known" : error);
            }
            std::vector<HANDLE> targets{prop.Set->Target == PropTarget::Filter ? Filter() : first};
            if (prop.Set->Target == PropTarget::EveryVoice)
                for (size_t i = 1; i < streams_.size(); ++i) targets.push_back(streams_[i].pin);
            for (HANDLE target : targets) {
                std::vector<BYTE> value = prop.Value;
                status = AskNode(target, prop.Set->Set, prop.Id, KSPROPERTY_TYPE_SET, value);
                if (!NT_SUCCESS(status))
                    return Fail(1, "the driver refused --prop " + prop.Text + " (" + StatusText(status) + ")");
            }
        }
        return 0;
    }

    // Stops and closes the pins, unloads the machine and, after a full run, reports what was written.
    int Close(bool iec, bool report)
    {
        for (Stream& s : streams_) {
            if (!s.pin) continue;
            CallWithClock([&s] { return SetPinState(s.pin, KSSTATE_STOP); });
            s.writes.clear();
            CloseHandle(s.pin);
            s.pin = nullptr;
        }
        kernel_host::RunPendingDpcs();
        std::vector<BYTE> spdif;
        CardFormat spdifFormat{};
        if (iec) {
            if (CMemorySink* sink = machine_->Rig().Card().MemorySink(kSpdifPin)) {
                spdif = sink->Raw();
                const std::vector<CardFormat> formats = sink->Formats();
                if (!formats.empty()) spdifFormat = formats.front();
            }
        }
        machine_->Stop();
        if (!report) return 0;
        if (iec) {
            if (!spdifFormat.Channels) spdifFormat = streams_.front().format;
            CWaveFileWriter wav;
            if (!wav.Open(command_.output, {spdifFormat.Channels, spdifFormat.SampleRate, spdifFormat.ContainerBits,
                                            spdifFormat.ContainerBits, false, 0, false}) ||
                !wav.Write(spdif.data(), spdif.size()) || !wav.Close())
                return Fail(1, "writing " + command_.output + " failed");
        }
        std::vector<WavSinkFile> files{{command_.output}};
        if (sink_) {
            const bool written = sink_->Close();
            files = sink_->Files();
            if (!written || files.empty()) return Fail(1, "writing " + command_.output + " failed");
        }
        const std::string what = std::to_string(streams_.size()) + (iec ? " IEC 61937 stream" : " voice") +
                                 (streams_.size() > 1 ? "s" : "");
        if (files.size() > 1)
            log_ << "spatifex-play: " << what << " to " << files.size()
                 << " files: the card's format changed while it played, and each file holds one format\n";
        for (const WavSinkFile& file : files) {
            CWaveFileReader written;
            const std::string path = file.Path.string();
            const WaveFileError error = written.Open(path);
            if (error != WaveFileError::None)
                return Fail(1, "writing " + path + " failed (" + WaveFileErrorText(error) + ")");
            const WaveFileFormat& f = written.Format();
            log_ << "spatifex-play: " << (files.size() > 1 ? "  " : what + " to ") << path << ": " << f.SampleRate
                 << " Hz, " << f.Channels << " channels, " << written.Frames() << " frames ("
                 << SecondsText(double(written.Frames()) / f.SampleRate) << ")"
                 << (iec ? ", the card's S/PDIF output" : "") << "\n";
        }
        return 0;
    }

    // The card pin's period and rate, once the driver has opened it; false before.
    bool SetClock(ULONG cardPinId)
    {
        const std::shared_ptr<CCardPin> cardPin = machine_->Rig().Card().LatestPin(cardPinId);
        if (!cardPin) return false;
        period_ = cardPin->PeriodFrames();
        rate_ = cardPin->Format().SampleRate;
        return true;
    }

    // A client request that may wait for the driver's clock (a stop drains the card, a refused run walks
    // back down): while the request and the render thread both wait, only time can end it, and the clock
    // goes on a period at a time.
    bool CallWithClock(std::function<bool()> body)
    {
        CClientCall call(std::move(body));
        while (!call.Done()) {
            if (kernel_host::AreThreadsWaiting({call.Thread(), renderThread_})) {
                if (period_)
                    StepPeriods();
                else
                    kernel_host::VirtualClock::Advance(10000);
            } else {
                std::this_thread::yield();
            }
        }
        return call.Join();
    }

    // `count` card periods of virtual time in one advance (the card plays each of them in turn before it
    // returns, and the render thread finds their slots free together); with a render thread, returns once
    // it has rendered what they played.
    bool StepPeriods(ULONG count = 1)
    {
        periods_ += count;
        CPeriodGrid grid;
        grid.Reset(period_, rate_);
        const LONGLONG due = start_ + grid.At(periods_);
        kernel_host::VirtualClock::Advance(due - kernel_host::VirtualClock::Now());
        // A write the period completed is let finish first: its way out of the driver may hold what the
        // render thread waits for, and the render thread is only done once nothing else holds it up.
        // Once the render thread waits, the writes it completed are let finish too, so each is seen done
        // in the period that played it and the run's length does not depend on how threads were scheduled.
        const auto settle = [this] {
            for (const Stream& s : streams_)
                for (const auto& write : s.writes) write->call->WaitUntilWaitingOrEnded();
        };
        settle();
        const bool rendered = !renderThread_ || kernel_host::WaitUntilThreadWaits(renderThread_);
        settle();
        return rendered;
    }

    // The thread that hands the compressed pin's bursts to the card, one card period at a time.
    PKTHREAD DirectPinThread()
    {
        CFilterContext* filter = machine_->FilterContext();
        auto* pin = filter ? dynamic_cast<CDecodingPin*>(filter->DecodingPin()) : nullptr;
        return pin && pin->DirectPin() ? pin->DirectPin()->Thread : nullptr;
    }

    int Fail(int code, const std::string& message)
    {
        log_ << "spatifex-play: " << message << "\n";
        return code;
    }

    const PlayCommand& command_;
    std::ostream& log_;
    bool progress_;
    std::deque<Stream> streams_;
    // What the card's render pin plays (PCM inputs in this process); declared before the machine, which
    // plays into it.
    std::shared_ptr<CWavFileSink> sink_;
    std::unique_ptr<CDriverMachine> machine_;
    HANDLE filter_ = INVALID_HANDLE_VALUE;  // the service's filter, when it plays there
    std::string writeFailure_;  // what Reap found, for the user
    // The virtual clock: the run's start, the card's period and rate, the periods stepped.
    LONGLONG start_ = 0;
    ULONG period_ = 0, rate_ = 0;
    uint64_t periods_ = 0;
    // The 3D node the --3d voices are placed through.
    static constexpr LONGLONG kListener = 1;
    static constexpr ULONG kListenerAllocation = 8;
    static constexpr ULONG kBufferAllBytes = 60;
    static constexpr ULONG kSlotEffectGuid = 0x10002;
    ULONG threeDNode_ = ~0u;
    COutputStream* output_ = nullptr;
    // Renders each period: the output stream's thread, or the compressed pin's direct pin.
    PKTHREAD renderThread_ = nullptr;
};

} // namespace

NTSTATUS StoreCardSpeakers(CDriverMachine& machine, const CardOptions& card)
{
    if (!card.cardMask) return STATUS_SUCCESS;
    return machine.StoreState(InfoOf(StateValue::SpeakerConfiguration), &card.cardMask);
}

std::string SecondsText(double seconds)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << seconds << " s";
    return text.str();
}

int RunPlay(const PlayCommand& command, std::ostream& log, bool progress)
{
    Player player(command, log, progress);
    const int code = player.Run();
    return code;
}
