#pragma once
// A user-mode recording from the card's capture filter, as a recording program makes one: the device chosen
// by its name (an active capture endpoint's friendly name, or the wave-in device's name, which records what
// the recording selector chooses), a capture pin of the format asked, and blocks read one at a time with
// IOCTL_KS_READ_STREAM. The card's recording mixer is kept at the values this process's audio service
// shows (volume, mute, the selector), as the audio service keeps a card's nodes at what its endpoints and
// mixer lines show; a change is sent before the next read.
#include <atomic>
#include <string>
#include <vector>

#include "outside/card/card_format.h"
#include "platform/win32/device_io.h"

enum class CaptureOpen { Ok, NoDevice, FormatRefused };

class CCaptureClient {
public:
    CCaptureClient() = default;
    ~CCaptureClient();
    CCaptureClient(const CCaptureClient&) = delete;
    CCaptureClient& operator=(const CCaptureClient&) = delete;

    // The recording devices: every active capture endpoint's friendly name, then the wave-in device's name.
    static std::vector<std::u16string> DeviceNames();
    // Sets the recording selector (what the wave-in device records) to the input of that name ("Line In",
    // "Microphone", "Digital Input", "Stereo Mix"), as the mixer sets it; false for another name.
    static bool SelectRecordingInput(std::u16string_view name);

    // Opens the device's capture pin with the format (compared without regard to case); the pin stays in STOP.
    CaptureOpen Open(std::u16string_view device, const CardFormat& format);
    bool Run();
    // One read of `bytes` (whole frames of the format); `block` gets what the card filled. False when the
    // read failed: a stop, a reset or a device that went.
    bool Read(std::vector<BYTE>& block, ULONG bytes);
    // Back to STOP; a read that waits comes back with what it holds.
    void Stop();
    void Close();
    ULONG PinId() const { return pinId_; }

private:
    void SendMixer();
    bool SetNode(ULONG node, ULONG id, const void* value, ULONG size, LONG channel = -1);

    HANDLE filter_ = nullptr;
    HANDLE pin_ = nullptr;
    ULONG pinId_ = ~0u;
    int observer_ = 0;
    std::atomic<bool> mixerChanged_{false};
};
