#include "outside/openal/card_device.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "outside/card/card_identity.h"
#include "platform/base/wide_string.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/user/ks_user.h"
#include "platform/wdm/dispatcher.h"
#include "platform/win32/device_io.h"

namespace openal_card {

namespace {

constexpr ULONG kListenerAllocation = 8;

const std::string& WinmmName()
{
    static const std::string name = Utf16ToUtf8Lossy(kSimCardName);
    return name;
}

// The name without its bracket tag.
const std::string& PlainName()
{
    static const std::string name = [] {
        const std::string& full = WinmmName();
        const size_t tag = full.rfind(" [");
        return tag == std::string::npos ? full : full.substr(0, tag);
    }();
    return name;
}

CardFormat MixFormat(WORD channels)
{
    CardFormat format;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    format.Channels = channels;
    format.ContainerBits = format.ValidBits = 16;
    format.SampleRate = kMixRate;
    return format;
}

// Each library that carries this code counts from a base of its own (its counter's address), so the
// listeners of OpenAL's contexts and DirectSound's objects never share an id on the driver.
LONGLONG NextListenerId()
{
    static std::atomic<LONGLONG> next{0};
    static const LONGLONG base = static_cast<LONGLONG>(reinterpret_cast<uintptr_t>(&next) << 8);
    return base + ++next;
}

}  // namespace

const char* CardDeviceName() { return WinmmName().c_str(); }

bool IsCardDeviceName(const char* name) { return name && (WinmmName() == name || PlainName() == name); }

std::unique_ptr<CardDevice> CardDevice::Open()
{
    auto link = dcs::DriverLink::Open(kSimCardInstanceId);
    if (!link || link->ThreeDNode() == ~0u) return nullptr;
    const ClientPins pins = FindClientPins(link->Filter());
    if (pins.voice == ~0u) return nullptr;
    return std::unique_ptr<CardDevice>(new CardDevice(std::move(link), pins.voice));
}

CardDevice::~CardDevice()
{
    StopStream();
    if (listenerPin_) CloseHandle(listenerPin_);
}

bool CardDevice::StartStream(Render render)
{
    if (pin_) return true;
    std::vector<BYTE> request = VoiceConnectRequest(voicePin_, MixFormat(kMixChannels));
    HANDLE pin = nullptr;
    if (KsCreatePin(link_->Filter(), reinterpret_cast<KSPIN_CONNECT*>(request.data()), GENERIC_WRITE | GENERIC_READ,
                    &pin) != ERROR_SUCCESS)
        return false;
    if (!SetPinState(pin, KSSTATE_RUN)) {
        CloseHandle(pin);
        return false;
    }
    pin_ = pin;
    render_ = std::move(render);
    {
        std::lock_guard hold(lock_);
        stopping_ = false;
    }
    writer_ = std::thread([this] { Run(); });
    return true;
}

void CardDevice::StopStream()
{
    if (!pin_) return;
    {
        // No write is queued after this; stopping the pin then gives back every write queued before.
        std::lock_guard hold(lock_);
        stopping_ = true;
    }
    SetPinState(pin_, KSSTATE_STOP);
    writer_.join();
    CloseHandle(pin_);
    pin_ = nullptr;
    render_ = nullptr;
}

// The writer is a kernel thread that waits while it waits for a write: a card stepped by hand moves on
// only once the writer has queued what it is ahead by.
void CardDevice::Run()
{
    KeGetCurrentThread();
    std::deque<std::unique_ptr<StreamWrite>> queued;
    const ULONG blockBytes = kBlockFrames * kMixChannels * sizeof(int16_t);
    for (;;) {
        while (queued.size() < kBlocksAhead) {
            std::vector<BYTE> block(blockBytes);
            render_(block.data(), kBlockFrames);
            std::lock_guard hold(lock_);
            if (stopping_) break;
            queued.push_back(std::make_unique<StreamWrite>(pin_, std::move(block)));
        }
        if (queued.empty()) break;
        // A write given back unplayed (the stop, or a failure) ends the stream.
        bool played = false;
        {
            kernel_host::PollingWaitScope waiting;
            played = queued.front()->call->Join();
        }
        queued.pop_front();
        if (!played) break;
    }
    kernel_host::PollingWaitScope waiting;
    for (auto& write : queued) write->call->Join();
}

LONGLONG CardDevice::AllocateListener()
{
    if (!listenerPin_) {
        std::vector<BYTE> request = DsoundVoiceConnectRequest(voicePin_, MixFormat(1), KSDSOUND_BUFFER_CTRL_3D);
        if (KsCreatePin(link_->Filter(), reinterpret_cast<KSPIN_CONNECT*>(request.data()), GENERIC_WRITE | GENERIC_READ,
                        &listenerPin_) != ERROR_SUCCESS) {
            listenerPin_ = nullptr;
            return 0;
        }
    }
    const LONGLONG listener = NextListenerId();
    ULONG on = 1, returned = 0;
    if (Property(listener, KSPROPSETID_DirectSound3DListener, kListenerAllocation, true, &on, sizeof on, &returned) !=
        STATUS_SUCCESS)
        return 0;
    return listener;
}

void CardDevice::FreeListener(LONGLONG listener)
{
    ULONG off = 0, returned = 0;
    if (listener) Property(listener, KSPROPSETID_DirectSound3DListener, kListenerAllocation, true, &off, sizeof off, &returned);
}

NTSTATUS CardDevice::Property(LONGLONG listener, const GUID& set, ULONG id, bool set_, void* value, ULONG size, ULONG* returned)
{
    struct {
        KSP_NODE Node;
        LONGLONG Listener;
    } property{{{set, id, (set_ ? KSPROPERTY_TYPE_SET : KSPROPERTY_TYPE_GET) | KSPROPERTY_TYPE_TOPOLOGY}, link_->ThreeDNode(), 0},
               listener};
    static_assert(sizeof(property) == 40);
    // The listener's own sets go to its voice; the others to the filter.
    HANDLE target = set == KSPROPSETID_DirectSound3DListener ? listenerPin_ : link_->Filter();
    DWORD bytes = 0;
    *returned = 0;
    if (!DeviceIoControl(target, IOCTL_KS_PROPERTY, &property, sizeof property, value, size, &bytes, nullptr))
        return static_cast<NTSTATUS>(STATUS_UNSUCCESSFUL);
    *returned = bytes;
    return STATUS_SUCCESS;
}

}  // namespace openal_card

