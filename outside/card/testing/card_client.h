#pragma once
// A user-mode KS client of the simulated card: opens the render filter by its interface path, asks
// properties, creates pins and streams with DeviceIoControl, as an application does. Linked by tests.
#include <thread>
#include <vector>

#include "outside/card/card_rig.h"
#include "platform/ks/ks_create_pin.h"
#include "platform/ks/ks_ids.h"
#include "platform/win32/device_io.h"

namespace card_test {

struct Reply {
    BOOL Ok;
    DWORD Error;
    DWORD Bytes;
};

Reply Ioctl(HANDLE handle, ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength);
Reply Property(HANDLE handle, const GUID& set, ULONG id, ULONG flags, void* out, ULONG outLength);
Reply PinProperty(HANDLE handle, ULONG pinId, ULONG id, void* out, ULONG outLength);

// A reply of unknown size: probe with no buffer, then fetch.
std::vector<BYTE> Fetch(HANDLE handle, const void* property, ULONG length);

KSDATAFORMAT_WAVEFORMATEX PcmFormat(WORD channels, DWORD rate, WORD bits);

// The pin-create request a user-mode client makes on its filter handle: a user-mode handle back.
HANDLE CreatePin(HANDLE filter, ULONG pinId, const void* format, ULONG formatSize, DWORD* error);

Reply SetState(HANDLE pin, KSSTATE state);

// One write-stream request on its own thread (DeviceIoControl waits for the card to complete it).
class Writer {
public:
    Writer(HANDLE pin, std::vector<BYTE> data) : data_(std::move(data))
    {
        header_.Size = sizeof(header_);
        header_.FrameExtent = static_cast<ULONG>(data_.size());
        header_.DataUsed = static_cast<ULONG>(data_.size());
        header_.Data = data_.data();
        thread_ = std::thread(
            [this, pin] { reply_ = Ioctl(pin, IOCTL_KS_WRITE_STREAM, nullptr, 0, &header_, sizeof(header_)); });
    }
    ~Writer() { Join(); }
    Reply Join()
    {
        if (thread_.joinable()) thread_.join();
        return reply_;
    }

private:
    std::vector<BYTE> data_;
    KSSTREAM_HEADER header_{};
    Reply reply_{};
    std::thread thread_;
};

// Interleaved 16-bit frames whose sample (frame f, channel c) is base + f * channels + c.
std::vector<BYTE> Ramp16(ULONG frames, ULONG channels, int16_t base);

} // namespace card_test
