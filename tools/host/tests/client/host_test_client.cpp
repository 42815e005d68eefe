// A second program for the host's tests: a client of the driver through the routing, as any program is.
//   host-test-client PATH set NAME=VALUE   sets a control value through its property on the filter
//   host-test-client PATH get NAME         prints the value's first 32-bit word, signed
//   host-test-client PATH watch NAME       enables two change events of the value on events of its own,
//                                          says "events enabled", waits for a change to signal both, says
//                                          "first disabled" once it has disabled the first, then waits for
//                                          the next change on the second and says whether the first stayed
//                                          quiet (exit 1 when it did not)
//   host-test-client PATH hold STATE       creates a voice pin, leaves it stopped (STATE "stop") or paused
//                                          ("pause"), writes a block to it, which the driver holds, says "a
//                                          write is held" once the write has gone out, and waits to be killed
//   host-test-client PATH write FRAMES     plays one write of FRAMES frames of silence on a running voice
//                                          pin and says how many requests it was counted as
//   host-test-client PATH stream SECONDS   plays SECONDS of a sine on a running voice pin, four writes of a
//                                          tenth of a second in flight, and says how many writes it made
//   host-test-client PATH chain SHAPE      sends one write on a running voice pin whose buffer holds one
//                                          header ("1"), two ("2") or one and 8 bytes more ("tail"), and
//                                          prints its status; in process (no service) it runs the driver
//                                          over a card of its own and writes to that
//   host-test-client PATH control CODE     sends the control CODE (hex) on a paused voice pin with a stream
//                                          header whose data names an address of nothing, as a write would
//                                          come, and prints its status
//   host-test-client PATH prop [L@]SET.NAME=VALUE
//                                          sends one value of the 3D node's sets (spatifex-play's --prop
//                                          names; a slot's effect ids as the effect the slot holds names
//                                          them) to the filter's 3D node as another program does: without a
//                                          listener id, or as listener L; prints the status
//   host-test-client - studio open         opens the device-control server in this process as a console
//                                          does (it sends the stored Studio setup to the driver), says "the
//                                          server is open" and waits to be killed
//   host-test-client - volume DB           sets the speakers' volume of the audio service to DB
//   host-test-client - mute 0|1            mutes the speakers, or not
//   host-test-client - hear master         says "listening", waits for another process to change the
//                                          speakers' volume or mute, and says what it heard and from whom
// Exit 0 on success, 1 when the driver refused, 2 for a bad command line, 3 when no service was used.
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/control/effect_slot_host.h"
#include "outside/card/client/voice_client.h"
#include "outside/devicecontrol/dcs_test.h"
#include "outside/devicecontrol/kiva_interfaces.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_types.h"
#include "platform/ks/user/ks_user.h"
#include "platform/wdm/object_manager.h"
#include "platform/win32/device_route.h"
#include "platform/win32/sync_objects.h"
#include "rig/host/driver_machine.h"
#include "tools/play/play_command.h"
#include "tools/play/prop_sets.h"
#include "tools/play/setting_properties.h"

namespace {

// The KSEVENT of the value's change event, with its index after it as a property carries it.
std::vector<BYTE> ChangeEvent(const SettingProperty& row)
{
    const KSEVENT event{*row.Set, row.Id, KSEVENT_TYPE_ENABLE};
    std::vector<BYTE> bytes(sizeof event);
    std::memcpy(bytes.data(), &event, sizeof event);
    if (row.Index != SettingProperty::kNoIndex) {
        bytes.resize(sizeof event + sizeof row.Index);
        std::memcpy(bytes.data() + sizeof event, &row.Index, sizeof row.Index);
    }
    return bytes;
}

int Watch(HANDLE filter, const SettingProperty& row)
{
    std::vector<BYTE> event = ChangeEvent(row);
    KSEVENTDATA data[2] = {};
    HANDLE events[2] = {};
    for (int i = 0; i < 2; ++i) {
        if (!NT_SUCCESS(kernel_host::CreateEventHandle(SynchronizationEvent, FALSE, UserMode, &events[i]))) return 1;
        data[i].NotificationType = KSEVENTF_EVENT_HANDLE;
        data[i].EventHandle.Event = events[i];
        DWORD returned = 0;
        if (!DeviceIoControl(filter, IOCTL_KS_ENABLE_EVENT, event.data(), static_cast<DWORD>(event.size()), &data[i],
                             sizeof data[i], &returned, nullptr)) {
            std::fprintf(stderr, "the driver refused the event: status 0x%08x\n", static_cast<unsigned>(RtlGetLastNtStatus()));
            return 1;
        }
    }
    std::printf("events enabled\n");
    std::fflush(stdout);
    // A guard against a signal that never comes, far past any the test waits for.
    constexpr DWORD kLimit = 60000;
    if (WaitForSingleObject(events[0], kLimit) != WAIT_OBJECT_0 || WaitForSingleObject(events[1], kLimit) != WAIT_OBJECT_0) {
        std::printf("no signal came\n");
        return 1;
    }
    DWORD returned = 0;
    if (!DeviceIoControl(filter, IOCTL_KS_DISABLE_EVENT, &data[0], sizeof data[0], nullptr, 0, &returned, nullptr)) {
        std::fprintf(stderr, "the disable failed: status 0x%08x\n", static_cast<unsigned>(RtlGetLastNtStatus()));
        return 1;
    }
    std::printf("first disabled\n");
    std::fflush(stdout);
    // The service passes on the driver's signals in the order they were enabled: once the second is here,
    // the first would be too.
    if (WaitForSingleObject(events[1], kLimit) != WAIT_OBJECT_0) {
        std::printf("no second signal came\n");
        return 1;
    }
    const bool quiet = WaitForSingleObject(events[0], 0) == WAIT_TIMEOUT;
    std::printf(quiet ? "the disabled event stayed quiet\n" : "the disabled event was signalled\n");
    // A second disable of the same data finds nothing, as the kernel finds nothing.
    const bool again = DeviceIoControl(filter, IOCTL_KS_DISABLE_EVENT, &data[0], sizeof data[0], nullptr, 0, &returned, nullptr);
    std::printf(again ? "a second disable succeeded\n" : "a second disable failed\n");
    for (HANDLE handle : events) CloseHandle(handle);
    return quiet ? 0 : 1;
}

CardFormat Stereo16()
{
    CardFormat format;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    format.Channels = 2;
    format.ChannelMask = DefaultChannelMask(2);
    format.ContainerBits = format.ValidBits = 16;
    format.SampleRate = 48000;
    format.Extensible = true;
    return format;
}

// A voice pin of the format, or null with a message.
HANDLE VoicePin(HANDLE filter, const CardFormat& format)
{
    const ClientPins pins = FindClientPins(filter);
    if (pins.voice == ~0u) return nullptr;
    std::vector<BYTE> request = VoiceConnectRequest(pins.voice, format);
    HANDLE pin = nullptr;
    if (KsCreatePin(filter, reinterpret_cast<KSPIN_CONNECT*>(request.data()), GENERIC_WRITE | GENERIC_READ, &pin) !=
        ERROR_SUCCESS) {
        std::fprintf(stderr, "the driver refused the pin\n");
        return nullptr;
    }
    return pin;
}

// A voice pin of the format in KSSTATE_RUN, or null with a message.
HANDLE RunningVoicePin(HANDLE filter, const CardFormat& format)
{
    const HANDLE pin = VoicePin(filter, format);
    if (!pin) return nullptr;
    if (!SetPinState(pin, KSSTATE_ACQUIRE) || !SetPinState(pin, KSSTATE_PAUSE) || !SetPinState(pin, KSSTATE_RUN)) {
        std::fprintf(stderr, "the driver did not run the pin\n");
        return nullptr;
    }
    return pin;
}

int WriteOnce(HANDLE filter, ULONG frames)
{
    const CardFormat format = Stereo16();
    const HANDLE pin = RunningVoicePin(filter, format);
    if (!pin) return 1;
    const uint64_t before = device_route::SentRequests();
    StreamWrite write(pin, SilenceBlock(format, frames));
    if (!write.call->Join()) {
        std::fprintf(stderr, "the write failed\n");
        return 1;
    }
    std::printf("requests counted for one write: %llu\n",
                static_cast<unsigned long long>(device_route::SentRequests() - before));
    return 0;
}

int Stream(HANDLE filter, unsigned long seconds)
{
    const CardFormat format = Stereo16();
    const HANDLE pin = RunningVoicePin(filter, format);
    if (!pin) return 1;
    constexpr ULONG kFrames = 4800;
    constexpr size_t kInFlight = 4;
    const unsigned long writes = seconds * (format.SampleRate / kFrames);
    std::deque<std::unique_ptr<StreamWrite>> queued;
    const auto finish = [&queued] {
        const bool ok = queued.front()->call->Join() && queued.front()->error == 0;
        queued.pop_front();
        return ok;
    };
    for (unsigned long w = 0; w < writes; ++w) {
        if (queued.size() == kInFlight && !finish()) {
            std::fprintf(stderr, "write %lu failed\n", w - kInFlight);
            return 1;
        }
        std::vector<BYTE> block(kFrames * 4);
        for (ULONG i = 0; i < kFrames; ++i) {
            const auto sample = static_cast<int16_t>(8000 * std::sin(2 * 3.14159265358979 * 440 * double(i) / format.SampleRate));
            std::memcpy(&block[4 * i], &sample, 2);
            std::memcpy(&block[4 * i + 2], &sample, 2);
        }
        queued.push_back(std::make_unique<StreamWrite>(pin, std::move(block)));
    }
    while (!queued.empty())
        if (!finish()) {
            std::fprintf(stderr, "a last write failed\n");
            return 1;
        }
    SetPinState(pin, KSSTATE_STOP);
    CloseHandle(pin);
    std::printf("streamed %lu writes\n", writes);
    return 0;
}

int Hold(HANDLE filter, const std::string& state)
{
    const CardFormat format = Stereo16();
    const HANDLE pin = VoicePin(filter, format);
    if (!pin) return 1;
    if (state == "pause" && (!SetPinState(pin, KSSTATE_ACQUIRE) || !SetPinState(pin, KSSTATE_PAUSE))) {
        std::fprintf(stderr, "the driver did not pause the pin\n");
        return 1;
    }
    StreamWrite write(pin, SilenceBlock(format, 4800));
    std::printf("a write is held\n");
    std::fflush(stdout);
    for (;;) pause();
}

int WriteChain(HANDLE filter, const std::string& shape)
{
    const CardFormat format = Stereo16();
    const HANDLE pin = RunningVoicePin(filter, format);
    if (!pin) return 1;
    std::vector<BYTE> block = SilenceBlock(format, 480);
    const size_t headers = shape == "2" ? 2 : 1;
    std::vector<BYTE> buffer(headers * sizeof(KSSTREAM_HEADER) + (shape == "tail" ? 8 : 0));
    for (size_t k = 0; k < headers; ++k) {
        KSSTREAM_HEADER header{};
        header.Size = sizeof header;
        header.FrameExtent = header.DataUsed = static_cast<ULONG>(block.size());
        header.Data = block.data();
        std::memcpy(buffer.data() + k * sizeof header, &header, sizeof header);
    }
    DWORD returned = 0;
    const bool taken = DeviceIoControl(pin, IOCTL_KS_WRITE_STREAM, nullptr, 0, buffer.data(),
                                       static_cast<DWORD>(buffer.size()), &returned, nullptr);
    std::printf("status 0x%08x\n", taken ? 0u : static_cast<unsigned>(RtlGetLastNtStatus()));
    SetPinState(pin, KSSTATE_STOP);
    CloseHandle(pin);
    return 0;
}

int ControlWithHeader(HANDLE filter, ULONG code)
{
    const CardFormat format = Stereo16();
    const HANDLE pin = VoicePin(filter, format);
    if (!pin) return 1;
    if (!SetPinState(pin, KSSTATE_ACQUIRE) || !SetPinState(pin, KSSTATE_PAUSE)) {
        std::fprintf(stderr, "the driver did not pause the pin\n");
        return 1;
    }
    KSSTREAM_HEADER header{};
    header.Size = sizeof header;
    header.FrameExtent = header.DataUsed = 1920;
    header.Data = reinterpret_cast<PVOID>(uintptr_t{0x10});
    DWORD returned = 0;
    const bool taken = DeviceIoControl(pin, code, &header, sizeof header, &header, sizeof header, &returned, nullptr);
    std::printf("status 0x%08x\n", taken ? 0u : static_cast<unsigned>(RtlGetLastNtStatus()));
    SetPinState(pin, KSSTATE_STOP);
    CloseHandle(pin);
    return 0;
}

// One value to the filter's 3D node, as another program sends it: "[L@]SET.NAME=VALUE".
int SendProp(HANDLE filter, const std::string& text)
{
    const size_t at = text.find('@');
    const bool asListener = at != std::string::npos;
    const LONGLONG listener = asListener ? std::strtoll(text.substr(0, at).c_str(), nullptr, 0) : 0;
    PropSetting prop;
    std::string error;
    if (!ParseProp(asListener ? text.substr(at + 1) : text, prop, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const ULONG node = FindNode(filter, KSNODETYPE_3D_EFFECTS);
    if (node == ~0u) {
        std::fprintf(stderr, "the driver offers no 3D node\n");
        return 1;
    }
    const auto ask = [&](ULONG id, ULONG verb, std::vector<BYTE>& value) {
        struct {
            KSP_NODE Node;
            LONGLONG Listener;
        } property{{{prop.Set->Set, id, verb | KSPROPERTY_TYPE_TOPOLOGY}, node, 0}, listener};
        DWORD returned = 0;
        const DWORD size = asListener ? sizeof property : sizeof property.Node;
        return DeviceIoControl(filter, IOCTL_KS_PROPERTY, &property, size, value.data(), static_cast<DWORD>(value.size()),
                               &returned, nullptr)
                   ? STATUS_SUCCESS
                   : RtlGetLastNtStatus();
    };
    if (!prop.Resolved) {
        constexpr ULONG kSlotEffectGuid = 0x10002;
        std::vector<BYTE> guid(sizeof(GUID));
        GUID effect{};
        ULONG type = 0;
        if (!NT_SUCCESS(ask(kSlotEffectGuid, KSPROPERTY_TYPE_GET, guid))) return 1;
        std::memcpy(&effect, guid.data(), sizeof effect);
        if (!EffectTypeFromGuid(type, effect) || !ResolveEffectProp(prop, type, error)) {
            std::fprintf(stderr, "%s\n", error.empty() ? "the slot's effect is not known" : error.c_str());
            return 2;
        }
    }
    const NTSTATUS status = ask(prop.Id, KSPROPERTY_TYPE_SET, prop.Value);
    std::printf("status 0x%08x\n", static_cast<unsigned>(status));
    return NT_SUCCESS(status) ? 0 : 1;
}

// The device-control server in this process, as a console has it, until the process is killed.
int OpenStudioServer()
{
    CoInitialize(nullptr);
    if (FAILED(DcsRegisterClassObjects())) return 1;
    CoreAudioSim_Register();
    IKVDeviceEnum* server = nullptr;
    if (FAILED(CoCreateInstance(CLSID_KIVAServer, nullptr, CLSCTX_INPROC_SERVER, IID_IKVDeviceEnum,
                                reinterpret_cast<void**>(&server))))
        return 1;
    IKVApi* device = nullptr;
    server->Reset();
    if (server->Next() != S_OK || server->GetCurrent(&device) != S_OK) return 1;
    if (!device_route::UseService()) return 3;
    std::printf("the server is open\n");
    std::fflush(stdout);
    for (;;) pause();
}

// The audio service's values, as every program has them: the service's when one runs.
int Audio(const std::string& verb, const std::string& text)
{
    using namespace cardaudio;
    CardAudio& audio = CardAudio::Get();
    if (!audio.Shared()) return 3;
    const NamedControls& named = audio.Named();
    if (verb == "volume") {
        char* end = nullptr;
        const float db = std::strtof(text.c_str(), &end);
        if (end == text.c_str() || *end) return 2;
        return SUCCEEDED(audio.SetMaster(kSpeakers, db, OwnChange(nullptr))) ? 0 : 1;
    }
    if (verb == "mute") {
        if (text != "0" && text != "1") return 2;
        return SUCCEEDED(audio.SetOn(named.MasterMute, text == "1", OwnChange(nullptr))) ? 0 : 1;
    }
    if (text != "master") return 2;
    std::mutex lock;
    std::condition_variable heard;
    bool done = false;
    const int cookie = audio.AddObservers(
        [&](int control, const ChangeSource& source) {
            if ((control != named.MasterVolume && control != named.MasterMute) || source.ProcessId == DWORD(getpid())) return;
            ControlState mute{};
            audio.Control(named.MasterMute, &mute);
            std::printf("heard master %.1f dB muted %d from process %u\n", audio.MasterDb(kSpeakers), mute.On ? 1 : 0,
                        static_cast<unsigned>(source.ProcessId));
            std::fflush(stdout);
            std::lock_guard<std::mutex> guard(lock);
            done = true;
            heard.notify_all();
        },
        nullptr);
    std::printf("listening\n");
    std::fflush(stdout);
    std::unique_lock<std::mutex> guard(lock);
    heard.wait(guard, [&] { return done; });
    guard.unlock();
    audio.RemoveObservers(cookie);
    return 0;
}

// Runs `body` on the filter opened through the service: 3 when no service was used, 1 when it did not open.
int OnServiceFilter(const std::u16string& path, const std::function<int(HANDLE)>& body)
{
    const HANDLE filter = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!device_route::UseService()) return 3;
    if (filter == INVALID_HANDLE_VALUE) return 1;
    const int result = body(filter);
    CloseHandle(filter);
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return 2;
    if (std::string(argv[2]) == "volume" || std::string(argv[2]) == "mute" || std::string(argv[2]) == "hear")
        return Audio(argv[2], argv[3]);
    if (std::string(argv[2]) == "studio") return std::string(argv[3]) == "open" ? OpenStudioServer() : 2;
    const std::optional<std::u16string> path = Utf8ToUtf16(argv[1]);
    if (!path) return 2;
    const std::string verb = argv[2];
    std::string text = argv[3];
    if (verb == "hold" || verb == "write") {
        const unsigned long frames = verb == "write" ? std::strtoul(text.c_str(), nullptr, 10) : 0;
        if (verb == "hold" ? text != "stop" && text != "pause" : frames == 0 || frames > 48000) return 2;
        return OnServiceFilter(*path, [&](HANDLE filter) { return verb == "hold" ? Hold(filter, text) : WriteOnce(filter, frames); });
    }
    if (verb == "stream") {
        const unsigned long seconds = std::strtoul(text.c_str(), nullptr, 10);
        if (seconds == 0 || seconds > 3600) return 2;
        return OnServiceFilter(*path, [&](HANDLE filter) { return Stream(filter, seconds); });
    }
    if (verb == "prop") return OnServiceFilter(*path, [&](HANDLE filter) { return SendProp(filter, text); });
    if (verb == "control") {
        const ULONG code = static_cast<ULONG>(std::strtoul(text.c_str(), nullptr, 16));
        return OnServiceFilter(*path, [&](HANDLE filter) { return ControlWithHeader(filter, code); });
    }
    if (verb == "chain") {
        if (text != "1" && text != "2" && text != "tail") return 2;
        if (device_route::UseService()) {
            const HANDLE filter = CreateFileW(reinterpret_cast<LPCWSTR>(path->c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (filter == INVALID_HANDLE_VALUE) return 1;
            const int code = WriteChain(filter, text);
            CloseHandle(filter);
            return code;
        }
        CDriverMachine machine{CardConfig{}};
        if (!NT_SUCCESS(machine.Start())) return 1;
        return WriteChain(machine.Filter(), text);
    }
    if (verb == "get" || verb == "watch") text += "=0";
    StoredSetting setting;
    std::string error;
    if (!ParseSetting(text, setting, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const SettingProperty* row = nullptr;
    for (const SettingProperty& candidate : SettingProperties)
        if (static_cast<ULONG>(candidate.Value) == setting.Index) row = &candidate;
    if (!row) return 2;
    const HANDLE filter = CreateFileW(reinterpret_cast<LPCWSTR>(path->c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!device_route::UseService()) return 3;
    if (filter == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open the filter: error %u\n", GetLastError());
        return 1;
    }
    int code = 0;
    if (verb == "watch") {
        code = Watch(filter, *row);
    } else if (verb == "set") {
        const NTSTATUS status = SendSetting(filter, *row, setting.Data.data());
        if (!NT_SUCCESS(status)) std::fprintf(stderr, "the driver refused the value: status 0x%08x\n", static_cast<unsigned>(status));
        code = NT_SUCCESS(status) ? 0 : 1;
    } else {
        KSPROPERTY property{*row->Set, row->Id, KSPROPERTY_TYPE_GET};
        BYTE request[sizeof property + sizeof(ULONG)];
        std::memcpy(request, &property, sizeof property);
        std::memcpy(request + sizeof property, &row->Index, sizeof(ULONG));
        const DWORD requestSize = row->Index == SettingProperty::kNoIndex ? sizeof property : sizeof request;
        BYTE value[12] = {};
        DWORD returned = 0;
        if (DeviceIoControl(filter, IOCTL_KS_PROPERTY, request, requestSize, value, InfoOf(row->Value).Size, &returned,
                            nullptr)) {
            ULONG word;
            std::memcpy(&word, value, sizeof word);
            std::printf("%d\n", static_cast<int32_t>(word));
        } else {
            std::fprintf(stderr, "the driver refused the value: status 0x%08x\n", static_cast<unsigned>(RtlGetLastNtStatus()));
            code = 1;
        }
    }
    CloseHandle(filter);
    return code;
}
